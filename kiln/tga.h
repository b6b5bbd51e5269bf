// Uncompressed 32-bit TGA images, and PNG output through stb_image_write.
// Pixels are 0xAARRGGBB words (blue, green, red, alpha in memory), as a TGA stores them.
#pragma once

#include <cstdint>

#include "cont/yx_dynArray.h"

class InputStream;
class OutputStream;

// Throws InputStream::Exception on a format the reader does not take or a short file.
// Rows come in the order stored (bottom row first for the usual files).
void readTga(InputStream& in, int& width, int& height, yx_dynArray<uint32_t>& pixels);
// False when the file cannot be opened or read; nothing is logged.
bool loadTga(const char* path, int& width, int& height, yx_dynArray<uint32_t>& pixels);
// Writes a top-down buffer bottom-up; throws OutputStream::Exception.
void writeTga(OutputStream& out, const uint32_t* pixels, int width, int height, int pitch);
bool saveTga(const char* path, const uint32_t* pixels, int width, int height, int pitch);
// Pixels as red, green, blue(, alpha) bytes; false when encoding, opening, writing or
// closing fails.
bool savePng(const char* path, int width, int height, int components, const void* pixels, int pitch);
