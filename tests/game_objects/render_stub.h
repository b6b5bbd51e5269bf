// Records of the cube-batch and debug-drawing calls that the object code makes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

extern std::vector<std::string> renderCalls;

struct DrawVoxelsCall {
  const uint8_t* data;
  int sx, sy, sz, w, h, d;
  const uint32_t* palette;
  int x, y, z, flags;
};
extern DrawVoxelsCall lastDrawVoxels;
