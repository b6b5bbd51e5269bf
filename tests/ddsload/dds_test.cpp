#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddsload.h"

namespace {

struct DdsFile {
  DdsHeader h = {};
  std::vector<uint8_t> data;

  static DdsFile dxt1(uint32_t w, uint32_t hgt, uint32_t mips) {
    DdsFile f;
    f.h.size = 124;
    f.h.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT | DDSD_LINEARSIZE;
    f.h.width = w;
    f.h.height = hgt;
    f.h.pitchOrLinearSize = ((w + 3) / 4) * ((hgt + 3) / 4) * 8;
    f.h.mipMapCount = mips;
    f.h.pfSize = 32;
    f.h.pfFlags = DDPF_FOURCC;
    f.h.pfFourCC = DDS_FORMAT_DXT1;
    f.h.caps = DDSCAPS_TEXTURE | (mips > 1 ? DDSCAPS_MIPMAP : 0);
    return f;
  }
  static DdsFile rgb(uint32_t w, uint32_t hgt, uint32_t mips, bool alpha) {
    DdsFile f;
    f.h.size = 124;
    f.h.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_PITCH;
    f.h.width = w;
    f.h.height = hgt;
    f.h.pitchOrLinearSize = w * 4;
    f.h.mipMapCount = mips;
    f.h.pfSize = 32;
    f.h.pfFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
    f.h.pfRGBBitCount = 32;
    f.h.pfRBitMask = 0xFF0000;
    f.h.pfGBitMask = 0xFF00;
    f.h.pfBBitMask = 0xFF;
    f.h.pfABitMask = alpha ? 0xFF000000 : 0;
    f.h.caps = DDSCAPS_TEXTURE | (mips > 1 ? DDSCAPS_MIPMAP : 0);
    return f;
  }
  std::vector<uint8_t> bytes(size_t dataBytes) const {
    std::vector<uint8_t> b(4 + 124 + dataBytes, 0xAB);
    memcpy(b.data(), "DDS ", 4);
    memcpy(b.data() + 4, &h, 124);
    return b;
  }
};

struct Info {
  bool ok;
  const uint8_t* start;
  uint32_t top, format, w, h, mips;
};

Info info(const std::vector<uint8_t>& b) {
  Info i = {};
  i.ok = getDdsInfo(b.data(), (uint32_t)b.size(), i.start, i.top, i.format, i.w, i.h, i.mips);
  return i;
}

TEST(Dds, Dxt1MipChainSizes) {
  DdsFile f = DdsFile::dxt1(256, 256, 9);
  const uint32_t want[] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
  uint64_t total = 0;
  for (uint32_t i = 0; i < 9; i++) {
    EXPECT_EQ(ddsLevelSize(DDS_FORMAT_DXT1, 256, 256, i), want[i]) << i;
    total += want[i];
  }
  auto b = f.bytes(total);
  Info i = info(b);
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(i.format, (uint32_t)DDS_FORMAT_DXT1);
  EXPECT_EQ(i.mips, 9u);
  EXPECT_EQ(i.top, 32768u);
  EXPECT_EQ(i.start, b.data() + 128);
}

TEST(Dds, RgbLevelsKeepAtLeastOneRow) {
  DdsFile f = DdsFile::rgb(256, 64, 9, true);
  uint64_t total = 0;
  for (uint32_t i = 0; i < 9; i++) total += ddsLevelSize(DDS_FORMAT_A8R8G8B8, 256, 64, i);
  // 256x64, 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1
  EXPECT_EQ(ddsLevelSize(DDS_FORMAT_A8R8G8B8, 256, 64, 6), 4u * 1 * 4);
  EXPECT_EQ(ddsLevelSize(DDS_FORMAT_A8R8G8B8, 256, 64, 8), 4u);
  Info i = info(f.bytes(total));
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(i.format, (uint32_t)DDS_FORMAT_A8R8G8B8);
  EXPECT_EQ(i.top, 256u * 4 * 64);  // pitch times height
  EXPECT_EQ(info(DdsFile::rgb(4, 4, 1, false).bytes(64)).format, (uint32_t)DDS_FORMAT_X8R8G8B8);
}

TEST(Dds, RefusedHeaders) {
  struct Case {
    const char* what;
    void (*edit)(DdsHeader&);
  } cases[] = {
      {"pitch and linear size", [](DdsHeader& h) { h.flags |= DDSD_PITCH; }},
      {"cube map", [](DdsHeader& h) { h.caps2 = 0x200; }},
      {"pixel format size", [](DdsHeader& h) { h.pfSize = 24; }},
      {"header size", [](DdsHeader& h) { h.size = 128; }},
      {"no texture cap", [](DdsHeader& h) { h.caps = 0; }},
      {"missing width flag", [](DdsHeader& h) { h.flags &= ~DDSD_WIDTH; }},
      {"other fourcc", [](DdsHeader& h) { h.pfFourCC = 0x31495441; }},
      {"24-bit rgb",
       [](DdsHeader& h) {
         h.pfFlags = DDPF_RGB;
         h.pfRGBBitCount = 24;
         h.flags = (h.flags & ~DDSD_LINEARSIZE) | DDSD_PITCH;
       }},
      {"rgb masks",
       [](DdsHeader& h) {
         h.pfFlags = DDPF_RGB;
         h.pfRGBBitCount = 32;
         h.pfRBitMask = 0xFF;
         h.pfBBitMask = 0xFF0000;
         h.pfGBitMask = 0xFF00;
       }},
  };
  for (auto& c : cases) {
    DdsFile f = DdsFile::dxt1(16, 16, 1);
    c.edit(f.h);
    EXPECT_FALSE(info(f.bytes(4096)).ok) << c.what;
  }
  std::vector<uint8_t> shortFile = {'D', 'D', 'S'};
  EXPECT_FALSE(info(shortFile).ok);
  auto b = DdsFile::dxt1(16, 16, 1).bytes(128);
  b[0] = 'X';
  EXPECT_FALSE(info(b).ok);
  EXPECT_FALSE(isDdsFile(b.data(), (uint32_t)b.size()));
  b[0] = 'D';
  EXPECT_TRUE(isDdsFile(b.data(), 4));
  b.resize(100);  // cut inside the header
  EXPECT_FALSE(info(b).ok);
}

TEST(Dds, ComputedSizeWithoutPitchOrLinearSize) {
  DdsFile f = DdsFile::dxt1(64, 32, 1);
  f.h.flags &= ~DDSD_LINEARSIZE;
  f.h.pitchOrLinearSize = 0;
  Info i = info(f.bytes(16 * 8 * 8));
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(i.top, 16u * 8 * 8);
  DdsFile r = DdsFile::rgb(10, 3, 1, true);
  r.h.flags &= ~DDSD_PITCH;
  r.h.pitchOrLinearSize = 0;
  i = info(r.bytes(10 * 3 * 4));
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(i.top, 40u * 3);
  // the parser itself records the computed size and its flag
  auto b = r.bytes(120);
  const uint8_t* cur = b.data();
  uint32_t rem = (uint32_t)b.size(), fmt, mips;
  DdsHeader h;
  ASSERT_TRUE(parseDdsHeader(cur, rem, h, fmt, mips));
  EXPECT_EQ(h.pitchOrLinearSize, 40u);
  EXPECT_TRUE(h.flags & DDSD_PITCH);
  EXPECT_EQ(rem, 120u);
}

TEST(Dds, DataShorterThanItsLevelsIsRefused) {
  DdsFile f = DdsFile::dxt1(256, 256, 9);
  const uint32_t total = 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8;
  EXPECT_TRUE(info(f.bytes(total)).ok);
  EXPECT_FALSE(info(f.bytes(total - 1)).ok);
  f.h.mipMapCount = 0xFFFFFFFF;  // never loops past the data
  EXPECT_FALSE(info(f.bytes(total)).ok);
  DdsFile huge = DdsFile::rgb(0xFFFFFFFF, 0xFFFFFFFF, 1, false);
  EXPECT_FALSE(info(huge.bytes(64)).ok);
}

}  // namespace

#ifdef SHIPPED_BACKGROUND
#include <fstream>
#include <iterator>

TEST(Dds, ShippedBackgroundIsAccepted) {
  std::ifstream in(SHIPPED_BACKGROUND, std::ios::binary);
  ASSERT_TRUE(in) << SHIPPED_BACKGROUND;
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Info i = info(b);
  ASSERT_TRUE(i.ok);
  EXPECT_EQ(i.format, (uint32_t)DDS_FORMAT_A8R8G8B8);
  EXPECT_EQ(i.mips, 6u);
  EXPECT_EQ(i.w, 32u);
}
#endif
