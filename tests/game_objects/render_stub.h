// Records of the cube-batch and debug-drawing calls that the object code makes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "kiln/vecmath.h"

extern std::vector<std::string> renderCalls;
extern mat4 lastCubeTransform;

struct DrawVoxelsCall {
  const uint8_t* data;
  int sx, sy, sz, w, h, d;
  const uint32_t* palette;
  int x, y, z, flags;
};
extern DrawVoxelsCall lastDrawVoxels;

// The voxel caches made over part grids: what each was made over and the rectangles it was
// told to rebuild.
struct StubCache {
  const uint8_t* data;
  int w, h, d;
  const uint32_t* palette;
  std::vector<std::vector<int>> invalidated;  // x0, y0, x1, y1
  int draws = 0;
};
extern std::vector<StubCache*> stubCaches;
StubCache* stubCacheOf(struct VoxelCache* c);
