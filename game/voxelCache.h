// Voxel cache: ready-made instance buffers for a large voxel array that changes rarely.
//
//   VoxelCache* c = createVoxelCache(grid, 1, w, w * h, w, h, d, palette);
//   beginCubes();
//   drawVoxelCacheRect(c, x0, y0, x1, y1);     // builds the chunks it lacks
//   endCubes();
//   invalidateVoxelCacheRect(c, x0, y0, x1, y1); // after changing those voxels
//   freeVoxelCache(&c);
//
// The array is cut into chunks of 16 x 16 columns (all layers); each chunk's exposed voxels
// are written once into buffers of up to 2048 CubeInstance records, an aligned uniform
// 2 x 2 x 2 block as one double-size instance. Voxels outside the array count as empty, so
// extents may be odd. Draw between beginCubes and endCubes, with the transform set.
#pragma once

#include <cstdint>

#include "cont/yx_dynArray.h"

struct VertexBuffer;

enum {
  CHUNK_VB_INSTANCES = 2048,
  CHUNK_VB_SIZE = 0x6000,
};

struct ChunkVB {
  VertexBuffer* vb;
  int count;  // valid instances; 0 or less: free for reuse, buffer kept
  int chunkX, chunkY;

  void draw();
};

struct VoxelCache {
  const uint8_t* data;
  int sx, sy, sz;
  int w, h, d;
  const uint32_t* palette;
  int chunksX, chunksY;
  yx_dynArray<ChunkVB> chunks;
  yx_dynArray<uint8_t> drawnFlags;
  // every live cache, so that a device reset can invalidate them all
  VoxelCache* nextCache;
  VoxelCache* prevCache;
  // no more buffers could be had: records are taken from other drawn chunks
  bool full = false;
  int buildingX = -1, buildingY = -1;

  VoxelCache(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d, const uint32_t* palette);
  ~VoxelCache();

  // Draws the chunks that the inclusive rectangle touches, building the missing ones; the
  // records of other chunks are freed.
  void draw(int x0, int y0, int x1, int y1);
  // Frees the records of every chunk that the inclusive rectangle grown by one voxel touches.
  void invalidate(int x0, int y0, int x1, int y1);
  void invalidateAll();
  // Index of a free record, or of a new one with a new buffer, or once no buffer can be made
  // the first record of another chunk than the one being built, that chunk's records freed
  // ("Can't create voxel cache VB" only when there is none).
  int allocChunkVB();
  void destroy();

 private:
  void buildChunk(int cx, int cy);
};

VoxelCache* createVoxelCache(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d,
                             const uint32_t* palette);
// The wrappers accept a null cache and then do nothing.
void drawVoxelCacheRect(VoxelCache* c, int x0, int y0, int x1, int y1);
void drawVoxelCacheAll(VoxelCache* c);
void invalidateVoxelCacheRect(VoxelCache* c, int x0, int y0, int x1, int y1);
void invalidateVoxelCache(VoxelCache* c);
void freeVoxelCache(VoxelCache** c);
// Every live cache: dynamic buffers lose their contents when a device reset recreates them.
void invalidateAllVoxelCaches();

struct CubeInstance;
// Tests: sees every instance a chunk build writes, null in the game.
extern void (*voxelCacheInstanceProbe)(int chunkX, int chunkY, const CubeInstance& instance);

// Cached draws and the instances they drew, since start (tests, statistics).
extern int voxelCacheDrawCalls;
extern int voxelCacheDrawnInstances;
