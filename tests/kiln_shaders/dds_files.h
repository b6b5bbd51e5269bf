// DDS files built in memory for the loader's tests: the header, then level after level of data
// whose bytes count up, so that every level's bytes differ from the others'.
#pragma once

#include <cstring>
#include <string>

#include "ddsload.h"

struct TestDds {
  DdsHeader h;

  static TestDds dxt1(uint32_t w, uint32_t hgt, uint32_t mips) {
    TestDds f = base(w, hgt, mips);
    f.h.flags |= DDSD_LINEARSIZE;
    f.h.pitchOrLinearSize = ((w + 3) / 4) * ((hgt + 3) / 4) * 8;
    f.h.pfFlags = DDPF_FOURCC;
    f.h.pfFourCC = DDS_FORMAT_DXT1;
    return f;
  }
  static TestDds rgb(uint32_t w, uint32_t hgt, uint32_t mips, bool alpha, uint32_t bits = 32) {
    TestDds f = base(w, hgt, mips);
    f.h.flags |= DDSD_PITCH;
    f.h.pitchOrLinearSize = w * 4;
    f.h.pfFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
    f.h.pfRGBBitCount = bits;
    f.h.pfRBitMask = 0xFF0000;
    f.h.pfGBitMask = 0xFF00;
    f.h.pfBBitMask = 0xFF;
    f.h.pfABitMask = alpha ? 0xFF000000 : 0;
    return f;
  }
  // The file with dataBytes of level data.
  std::string bytes(size_t dataBytes) const {
    std::string b = "DDS ";
    b.append((const char*)&h, 124);
    for (size_t i = 0; i < dataBytes; i++) b += (char)(i * 7 + i / 251);
    return b;
  }
  // Bytes that every level needs together.
  size_t dataSize() const {
    size_t n = 0;
    for (uint32_t i = 0; i < mips(); i++) n += (size_t)ddsLevelSize(format(), h.width, h.height, i);
    return n;
  }
  std::string file() const { return bytes(dataSize()); }
  uint32_t mips() const { return (h.caps & DDSCAPS_MIPMAP) ? h.mipMapCount : 1; }
  uint32_t format() const {
    if (h.pfFlags & DDPF_FOURCC) return h.pfFourCC;
    return (h.pfFlags & DDPF_ALPHAPIXELS) ? DDS_FORMAT_A8R8G8B8 : DDS_FORMAT_X8R8G8B8;
  }

 private:
  static TestDds base(uint32_t w, uint32_t hgt, uint32_t mips) {
    TestDds f;
    memset(&f.h, 0, sizeof f.h);
    f.h.size = 124;
    f.h.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    f.h.width = w;
    f.h.height = hgt;
    f.h.mipMapCount = mips;
    f.h.pfSize = 32;
    f.h.caps = DDSCAPS_TEXTURE | (mips > 1 ? DDSCAPS_MIPMAP : 0);
    return f;
  }
};
