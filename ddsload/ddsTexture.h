// DDS files into the engine's texture table (Win32, with the Direct3D layer).
//
//   Texture* wall = loadDdsTexture("background.dds");   // never null: bad files are fatal
#pragma once

#include <cstdint>

#include "cont/yx_dynArray.h"

struct Texture;

// The whole file into bytes (resized to the file's length); false when it cannot be opened,
// sized or read to the end.
bool readWholeFile(const char* path, yx_dynArray<uint8_t>& bytes);

// A managed texture with every mip level of the file, a name relative to the program folder.
// A missing or unreadable file, a refused header (also one whose data is shorter than its
// levels), a failed creation or lock end the program; each message names the resolved path.
Texture* loadDdsTexture(const char* name);
