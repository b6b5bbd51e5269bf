#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "streams.h"
#include "tga.h"

namespace {

std::string tempPath(const char* name) {
  char dir[260];
  GetTempPathA(sizeof dir, dir);
  return std::string(dir) + name;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

std::vector<uint8_t> tgaHeader(int type, int w, int h, int depth, int idLength = 0, int mapType = 0,
                               int mapLength = 0, int mapBits = 0) {
  return {(uint8_t)idLength, (uint8_t)mapType, (uint8_t)type, 0, 0, (uint8_t)mapLength, (uint8_t)(mapLength >> 8),
          (uint8_t)mapBits, 0, 0, 0, 0, (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8),
          (uint8_t)depth, 8};
}

// Loads bytes through loadTga from a file; returns ok and fills the outputs.
bool loadBytes(const std::vector<uint8_t>& bytes, int& w, int& h, yx_dynArray<uint32_t>& px) {
  std::string p = tempPath("kiln_font_test.tga");
  writeFile(p, bytes);
  bool ok = loadTga(p.c_str(), w, h, px);
  remove(p.c_str());
  return ok;
}

std::string readError(const std::vector<uint8_t>& bytes) {
  std::string p = tempPath("kiln_font_test_err.tga");
  writeFile(p, bytes);
  FileInputStream in;
  in.open(p.c_str(), "rb");
  int w, h;
  yx_dynArray<uint32_t> px;
  std::string msg;
  try {
    readTga(in, w, h, px);
  } catch (InputStream::Exception& e) {
    msg = e.message;
  }
  in.close();
  remove(p.c_str());
  return msg;
}

TEST(Tga, RoundTripReversesRows) {
  uint32_t top[16 * 16];
  for (int i = 0; i < 256; i++) top[i] = 0x80000000u | (uint32_t)i * 0x010203u;
  std::string p = tempPath("kiln_font_rt.tga");
  ASSERT_TRUE(saveTga(p.c_str(), top, 16, 16, 64));
  int w = 0, h = 0;
  yx_dynArray<uint32_t> px;
  ASSERT_TRUE(loadTga(p.c_str(), w, h, px));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  ASSERT_EQ(px.getNum(), 256);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(px[y * 16 + x], top[(15 - y) * 16 + x]) << x << "," << y;
  auto bytes = readFile(p);
  EXPECT_EQ(bytes.size(), 18u + 1024u);
  EXPECT_EQ(bytes[2], 2);
  EXPECT_EQ(bytes[16], 32);
  EXPECT_EQ(bytes[17], 8);
  remove(p.c_str());
}

TEST(Tga, IdFieldAndColourMapAreSkipped) {
  std::vector<uint8_t> plain = tgaHeader(2, 2, 1, 32);
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  plain.insert(plain.end(), pixels.begin(), pixels.end());
  std::vector<uint8_t> withId = tgaHeader(2, 2, 1, 32, 5, 1, 3, 15);  // 3 entries of 2 bytes
  withId.insert(withId.end(), {9, 9, 9, 9, 9, 7, 7, 7, 7, 7, 7});
  withId.insert(withId.end(), pixels.begin(), pixels.end());
  int w, h;
  yx_dynArray<uint32_t> a, b;
  ASSERT_TRUE(loadBytes(plain, w, h, a));
  ASSERT_TRUE(loadBytes(withId, w, h, b));
  ASSERT_EQ(b.getNum(), 2);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  EXPECT_EQ(b[0], 0x04030201u);
}

TEST(Tga, RefusedFiles) {
  EXPECT_EQ(readError(tgaHeader(2, 4, 4, 24)), "unsupported TGA format");
  EXPECT_EQ(readError(tgaHeader(10, 4, 4, 32)), "unsupported TGA format");  // run-length encoded
  EXPECT_EQ(readError(tgaHeader(2, 0, 10, 32)), "zero-sized TGA image");
  EXPECT_EQ(readError(tgaHeader(2, 10, 0, 32)), "zero-sized TGA image");
  // the largest header claims 65535 x 65535: refused before anything is sized
  EXPECT_EQ(readError(tgaHeader(2, 65535, 65535, 32)), "TGA image too large");

  int w, h;
  yx_dynArray<uint32_t> px;
  std::vector<uint8_t> cut = tgaHeader(2, 4, 4, 32);
  cut.resize(cut.size() + 60);  // 4 bytes short
  EXPECT_FALSE(loadBytes(cut, w, h, px));
  std::vector<uint8_t> headerOnly = tgaHeader(2, 4, 4, 32);
  headerOnly.resize(10);
  EXPECT_FALSE(loadBytes(headerOnly, w, h, px));
  EXPECT_FALSE(loadTga("no such folder\\none.tga", w, h, px));
  // a header of 8192 x 8192 (256 MB of pixels) over a few bytes: no sizing beyond the file
  std::vector<uint8_t> big = tgaHeader(2, 8192, 8192, 32);
  big.resize(big.size() + 100);
  EXPECT_EQ(readError(big), "error reading file");
  EXPECT_FALSE(loadBytes(big, w, h, px));
  EXPECT_EQ(px.getNum(), 0);
}

TEST(Png, SaveWritesAFileAndReportsFailures) {
  uint8_t rgba[4 * 3 * 2];
  for (int i = 0; i < (int)sizeof rgba; i++) rgba[i] = (uint8_t)(i * 10);
  std::string p = tempPath("kiln_font_test.png");
  ASSERT_TRUE(savePng(p.c_str(), 3, 2, 4, rgba, 12));
  auto bytes = readFile(p);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  remove(p.c_str());
  EXPECT_FALSE(savePng(tempPath("no such folder\\x.png").c_str(), 3, 2, 4, rgba, 12));
}

}  // namespace
