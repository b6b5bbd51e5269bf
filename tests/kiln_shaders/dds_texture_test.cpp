// The DDS loader through a real device: every level's bytes reach their level, and refused
// files end the program (in the helper program, see fatal_test.cpp).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "dds_files.h"
#include "ddsTexture.h"
#include "test_files.h"

namespace {

// rows x rowBytes of a level as locked (block formats: rows of blocks).
std::string levelBytes(Texture* t, uint32_t level, uint32_t rowBytes, uint32_t rows) {
  D3DLOCKED_RECT r;
  if (FAILED(getD3DTexture(t)->LockRect(level, &r, nullptr, D3DLOCK_READONLY))) return "lock failed";
  std::string s;
  for (uint32_t y = 0; y < rows; y++) s.append((const char*)r.pBits + y * r.Pitch, rowBytes);
  getD3DTexture(t)->UnlockRect(level);
  return s;
}

TEST(DdsTexture, Dxt1LevelsCopyTheirBlocks) {
  TestDds dds = TestDds::dxt1(256, 256, 9);
  const std::string file = dds.file();
  writeTestFile("kst_dxt1.dds", file);
  LogCapture log;
  Texture* t = loadDdsTexture("kst_dxt1.dds");
  EXPECT_EQ(log.text(), "loaded DDS texture '" + programPath("kst_dxt1.dds") + "'\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, (int)D3DFMT_DXT1);
  EXPECT_EQ(getD3DTexture(t)->GetLevelCount(), 9u);
  const uint32_t runs[9] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
  size_t at = 128;
  for (uint32_t i = 0; i < 9; i++) {
    // rows of blocks follow each other in the file
    uint32_t blocksAcross = (256 >> i) >= 4 ? (256 >> i) / 4 : 1;
    uint32_t blockRows = blocksAcross;
    EXPECT_EQ(levelBytes(t, i, blocksAcross * 8, blockRows), file.substr(at, runs[i])) << "level " << i;
    at += runs[i];
  }
  EXPECT_EQ(at, file.size());
  releaseTexture(t);
}

TEST(DdsTexture, RgbLevelsCopyTheirRows) {
  for (bool alpha : {true, false}) {
    TestDds dds = TestDds::rgb(256, 64, 9, alpha);
    const std::string file = dds.file();
    writeTestFile("kst_rgb.dds", file);
    Texture* t = loadDdsTexture("kst_rgb.dds");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, alpha ? (int)D3DFMT_A8R8G8B8 : (int)D3DFMT_X8R8G8B8);
    size_t at = 128;
    for (uint32_t i = 0; i < 9; i++) {
      uint32_t w = 256 >> i, h = i < 6 ? 64 >> i : 1;
      D3DSURFACE_DESC d;
      getD3DTexture(t)->GetLevelDesc(i, &d);
      EXPECT_EQ(d.Width, w);
      EXPECT_EQ(d.Height, h);
      EXPECT_EQ(levelBytes(t, i, w * 4, h), file.substr(at, w * h * 4)) << "level " << i;
      at += w * h * 4;
    }
    EXPECT_EQ(at, file.size());
    releaseTexture(t);
  }
}

TEST(DdsTexture, AHeaderWithoutPitchOrLinearSizeLoadsTheSame) {
  TestDds dds = TestDds::dxt1(16, 8, 3);
  dds.h.flags &= ~DDSD_LINEARSIZE;
  dds.h.pitchOrLinearSize = 0;
  const std::string file = dds.file();
  writeTestFile("kst_nosize.dds", file);
  Texture* t = loadDdsTexture("kst_nosize.dds");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(levelBytes(t, 0, 4 * 8, 2), file.substr(128, 64));
  EXPECT_EQ(levelBytes(t, 1, 2 * 8, 1), file.substr(192, 16));
  EXPECT_EQ(levelBytes(t, 2, 8, 1), file.substr(208, 8));
  releaseTexture(t);
}

TEST(DdsTexture, ReadWholeFile) {
  yx_dynArray<uint8_t> bytes;
  writeTestFile("kst_whole.bin", std::string("abc\0def", 7));
  EXPECT_TRUE(readWholeFile(programPath("kst_whole.bin").c_str(), bytes));
  EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getNum()), std::string("abc\0def", 7));
  writeTestFile("kst_whole.bin", "");
  EXPECT_TRUE(readWholeFile(programPath("kst_whole.bin").c_str(), bytes));
  EXPECT_EQ(bytes.getNum(), 0);
  removeTestFile("kst_whole.bin");
  EXPECT_FALSE(readWholeFile(programPath("kst_whole.bin").c_str(), bytes));
}

}  // namespace
