// DDS header reader: DXT1, DXT3, DXT5 and 32-bit ARGB/XRGB 2D textures with mip levels.
// Parsing only reports false; the texture loader (loadDdsTexture) ends bad files fatally.
#pragma once

#include <cstdint>

enum : uint32_t {
  DDS_MAGIC = 0x20534444,  // "DDS "
  DDSD_CAPS = 0x1,
  DDSD_HEIGHT = 0x2,
  DDSD_WIDTH = 0x4,
  DDSD_PITCH = 0x8,
  DDSD_PIXELFORMAT = 0x1000,
  DDSD_MIPMAPCOUNT = 0x20000,
  DDSD_LINEARSIZE = 0x80000,
  DDPF_ALPHAPIXELS = 0x1,
  DDPF_FOURCC = 0x4,
  DDPF_RGB = 0x40,
  DDSCAPS_TEXTURE = 0x1000,
  DDSCAPS_MIPMAP = 0x400000,
  DDS_FORMAT_A8R8G8B8 = 21,
  DDS_FORMAT_X8R8G8B8 = 22,
  DDS_FORMAT_DXT1 = 0x31545844,  // "DXT1"
  DDS_FORMAT_DXT3 = 0x33545844,
  DDS_FORMAT_DXT5 = 0x35545844,
};

struct DdsHeader {
  uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
  uint32_t reserved1[11];
  uint32_t pfSize, pfFlags, pfFourCC, pfRGBBitCount, pfRBitMask, pfGBitMask, pfBBitMask, pfABitMask;
  uint32_t caps, caps2, caps3, caps4, reserved2;
};

// Reads and checks the magic and the 124-byte header at cursor, advancing it and shortening
// remaining; gives the Direct3D format and the mip count.
bool parseDdsHeader(const uint8_t*& cursor, uint32_t& remaining, DdsHeader& header, uint32_t& format,
                    uint32_t& mipCount);

// Header facts of a whole file; false when the header is refused or the data is shorter than
// its mip levels need.
bool getDdsInfo(const uint8_t* bytes, uint32_t length, const uint8_t*& dataStart, uint32_t& topLevelSize,
                uint32_t& format, uint32_t& width, uint32_t& height, uint32_t& mipCount);

bool isDdsFile(const uint8_t* bytes, uint32_t length);

// Bytes that mip level `level` of a w x h image of the format takes in the file.
uint64_t ddsLevelSize(uint32_t format, uint32_t width, uint32_t height, uint32_t level);
bool ddsIsBlockFormat(uint32_t format);
