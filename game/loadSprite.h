// Voxel grids and the voxel sprite PNG files.
//
//   VoxelGrid* g = loadVoxelPng("robot1.png", 0);   // null when missing or broken
//   g->draw(x, y, z, 0);                             // inside a cube batch
//   g->freeData(); delete g;
//
// A sprite PNG holds Z slices of X x Y pixels side by side (slice s in columns s * X ..
// s * X + X - 1; the top row is y = Y - 1) and the text keys "VoxelGridDimX", "VoxelGridDimY"
// and "VoxelGridDimZ". RGBA images get a palette of their colours in order of first
// appearance (entry 0 = 0x00000000, the empty voxel; at most 256 entries); palette images keep
// their indices (index 0 empty) and colours, with alpha from the transparency chunk, and do not
// load when an index lies past their palette.
#pragma once

#include <stdint.h>

struct VoxelGrid {
  int w, h, d;        // extents along x, y, z
  uint32_t* palette;  // 0xAARRGGBB by voxel byte (owned)
  uint8_t* voxels;    // w * h * d bytes, index x + w * (y + h * z) (owned); 0 is empty

  VoxelGrid() : w(0), h(0), d(0), palette(0), voxels(0) {}

  // Frees the old arrays, stores the extents and allocates numColors colours and w * h * d
  // voxels, both uninitialised.
  void setSize(int w, int h, int d, int numColors);
  // Frees voxels and palette; the extents and the record stay.
  void freeData();
  // Queues the grid's exposed voxels with its corner at voxel (x, y, z); flags as drawVoxels
  // (1 mirrors x).
  void draw(int x, int y, int z, int flags);
  // A new grid with a copy of the inclusive world box (x and y wrap around the world; z must
  // lie in the world) and the 256 colours of the level palette.
  static VoxelGrid* fromWorldBox(int x0, int y0, int z0, int x1, int y1, int z1);
};

enum { VOXEL_PNG_REVERSE_Z = 4 };

// A new grid from the PNG file name (resolved in the program folder), or null on any failure
// (the PNG reader writes its message to standard error). Flag 4 reverses the slice order.
// Logs "voxel PNG from '<name>' ok".
VoxelGrid* loadVoxelPng(const char* name, int flags);
