#include "ddsload.h"

bool ddsIsBlockFormat(uint32_t format) {
  return format == DDS_FORMAT_DXT1 || format == DDS_FORMAT_DXT3 || format == DDS_FORMAT_DXT5;
}

static uint32_t blocks(uint32_t pixels) { return pixels == 0 ? 1 : (pixels + 3) / 4; }

static bool readWord(const uint8_t*& cursor, uint32_t& remaining, uint32_t& out) {
  if (remaining < 4) {
    remaining = 0;
    return false;
  }
  out = (uint32_t)cursor[0] | (uint32_t)cursor[1] << 8 | (uint32_t)cursor[2] << 16 | (uint32_t)cursor[3] << 24;
  cursor += 4;
  remaining -= 4;
  return true;
}

bool parseDdsHeader(const uint8_t*& cursor, uint32_t& remaining, DdsHeader& h, uint32_t& format,
                    uint32_t& mipCount) {
  uint32_t magic;
  if (!readWord(cursor, remaining, magic) || magic != DDS_MAGIC) return false;
  if (remaining < 124) return false;
  uint32_t* words = &h.size;
  for (int i = 0; i < 31; i++) readWord(cursor, remaining, words[i]);

  const uint32_t required = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  if (h.size != 124 || (h.flags & required) != required) return false;
  if ((h.flags & DDSD_PITCH) && (h.flags & DDSD_LINEARSIZE)) return false;
  if (h.pfSize != 32 || !(h.caps & DDSCAPS_TEXTURE) || h.caps2 != 0) return false;

  uint32_t blockBytes = 0;
  if (h.pfFlags & DDPF_FOURCC) {
    if (h.pfFourCC == DDS_FORMAT_DXT1) blockBytes = 8;
    else if (h.pfFourCC == DDS_FORMAT_DXT3 || h.pfFourCC == DDS_FORMAT_DXT5) blockBytes = 16;
    else return false;
    format = h.pfFourCC;
  } else if (h.pfFlags & DDPF_RGB) {
    if (h.pfRGBBitCount != 32 || h.pfRBitMask != 0xFF0000 || h.pfGBitMask != 0xFF00 || h.pfBBitMask != 0xFF)
      return false;
    if (h.pfFlags & DDPF_ALPHAPIXELS) {
      if (h.pfABitMask != 0xFF000000) return false;
      format = DDS_FORMAT_A8R8G8B8;
    } else {
      format = DDS_FORMAT_X8R8G8B8;
    }
  } else {
    return false;
  }
  mipCount = (h.caps & DDSCAPS_MIPMAP) ? h.mipMapCount : 1;

  uint32_t size, flag;
  if (blockBytes) {
    size = blocks(h.width) * blocks(h.height) * blockBytes;
    flag = DDSD_LINEARSIZE;
  } else {
    size = (32 * h.width + 7) / 8;
    flag = DDSD_PITCH;
  }
  if (!(h.flags & (DDSD_PITCH | DDSD_LINEARSIZE))) {
    h.pitchOrLinearSize = size;
    h.flags |= flag;
  }
  return true;
}

uint64_t ddsLevelSize(uint32_t format, uint32_t width, uint32_t height, uint32_t level) {
  uint32_t w = level < 32 ? width >> level : 0, h = level < 32 ? height >> level : 0;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (ddsIsBlockFormat(format)) return (uint64_t)blocks(w) * blocks(h) * (format == DDS_FORMAT_DXT1 ? 8 : 16);
  return (uint64_t)w * h * 4;
}

bool getDdsInfo(const uint8_t* bytes, uint32_t length, const uint8_t*& dataStart, uint32_t& topLevelSize,
                uint32_t& format, uint32_t& width, uint32_t& height, uint32_t& mipCount) {
  const uint8_t* cursor = bytes;
  uint32_t remaining = length;
  DdsHeader h;
  if (!parseDdsHeader(cursor, remaining, h, format, mipCount)) return false;
  // the loader copies every level: the data must hold them all
  uint64_t need = 0;
  for (uint32_t i = 0; i < mipCount; i++) {
    need += ddsLevelSize(format, h.width, h.height, i);
    if (need > remaining) return false;
  }
  dataStart = cursor;
  topLevelSize = (h.flags & DDSD_PITCH) ? h.pitchOrLinearSize * h.height : h.pitchOrLinearSize;
  width = h.width;
  height = h.height;
  return true;
}

bool isDdsFile(const uint8_t* bytes, uint32_t length) {
  return length >= 4 && bytes[0] == 'D' && bytes[1] == 'D' && bytes[2] == 'S' && bytes[3] == ' ';
}
