#include "tga.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"
#include "streams.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

// Largest image the reader takes: its pixels must be countable in an int and addressable
// in a 32-bit process.
static const int64_t MAX_TGA_PIXELS = 1 << 26;

void readTga(InputStream& in, int& width, int& height, yx_dynArray<uint32_t>& pixels) {
  uint8_t h[18];
  in.read(h, 18);
  int idLength = h[0], mapType = h[1], type = h[2];
  int mapLength = h[5] | h[6] << 8, mapEntryBits = h[7];
  int w = h[12] | h[13] << 8, ht = h[14] | h[15] << 8, depth = h[16];
  if (type != 2 || depth != 32) throw InputStream::Exception("unsupported TGA format", in.tell());
  if (w == 0 || ht == 0) throw InputStream::Exception("zero-sized TGA image", in.tell());
  if ((int64_t)w * ht > MAX_TGA_PIXELS) throw InputStream::Exception("TGA image too large", in.tell());
  int skip = idLength;
  if (mapType == 1) skip += mapLength * ((mapEntryBits + 7) / 8);
  if (skip) in.seekRelative(skip);
  // a header is no reason to size the pixels beyond what the file holds (a failed growth
  // would end the program): a short file fails here as its read would
  int start = in.tell();
  in.seekFromEnd(0);
  int end = in.tell();
  in.seek(start);
  if ((int64_t)end - start < (int64_t)w * ht * 4) throw InputStream::Exception("error reading file", end);
  width = w;
  height = ht;
  pixels.resize(w * ht);
  in.read(pixels.getData(), w * ht * 4);
}

bool loadTga(const char* path, int& width, int& height, yx_dynArray<uint32_t>& pixels) {
  char full[260];
  FileInputStream in;
  if (!in.open(resolvePath(full, path), "rb")) return false;
  try {
    readTga(in, width, height, pixels);
  } catch (InputStream::Exception&) {
    return false;
  }
  return true;
}

void writeTga(OutputStream& out, const uint32_t* pixels, int width, int height, int pitch) {
  uint8_t h[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint8_t)width, (uint8_t)(width >> 8),
                   (uint8_t)height, (uint8_t)(height >> 8), 32, 8};
  out.write(h, 18);
  for (int y = height - 1; y >= 0; y--) out.write((const uint8_t*)pixels + (size_t)y * pitch, width * 4);
}

bool saveTga(const char* path, const uint32_t* pixels, int width, int height, int pitch) {
  char full[260];
  FileOutputStream out;
  if (!out.open(resolvePath(full, path), "wb")) return false;
  try {
    writeTga(out, pixels, width, height, pitch);
  } catch (OutputStream::Exception&) {
    return false;
  }
  return true;
}

bool savePng(const char* path, int width, int height, int components, const void* pixels, int pitch) {
  int length = 0;
  unsigned char* png = stbi_write_png_to_mem((const unsigned char*)pixels, pitch, width, height, components, &length);
  if (!png) return false;
  char full[260];
  FILE* f = fopen(resolvePath(full, path), "wb");
  if (!f) {
    free(png);
    return false;
  }
  bool ok = fwrite(png, 1, (size_t)length, f) == (size_t)length;
  ok = fclose(f) == 0 && ok;
  free(png);
  return ok;
}
