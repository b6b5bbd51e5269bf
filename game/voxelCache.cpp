// Voxel cache: per-chunk instance buffers, double-size blocks, invalidation and rebuild.
#include "game/voxelCache.h"

#include <emmintrin.h>
#include <cstring>

#include "game/dynCubeRender.h"
#include "game/voxelScan.h"
#include "kiln/d3d.h"
#include "kiln/log.h"

extern bool fastVoxels;  // the display setting: cached cubes show their near face only

int voxelCacheDrawCalls;
int voxelCacheDrawnInstances;

void (*voxelCacheInstanceProbe)(int chunkX, int chunkY, const CubeInstance& instance);

static VoxelCache* firstCache;

void ChunkVB::draw() {
  setStreamSource(1, vb, 0, sizeof(CubeInstance));
  setInstancing(count);
  // the far face (z = 1) of a cached cube is never seen
  if (fastVoxels)
    drawIndexed(4, 0, 0, 4, 0, 2);
  else
    drawIndexed(4, 0, 0, 20, 0, 10);
  voxelCacheDrawCalls++;
  voxelCacheDrawnInstances += count;
}

VoxelCache::VoxelCache(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d, const uint32_t* palette)
    : data(data), sx(sx), sy(sy), sz(sz), w(w), h(h), d(d), palette(palette), chunksX((w + 15) / 16),
      chunksY((h + 15) / 16), nextCache(firstCache), prevCache(nullptr) {
  if (firstCache) firstCache->prevCache = this;
  firstCache = this;
}

VoxelCache::~VoxelCache() {
  for (int i = 0; i < chunks.getNum(); i++) releaseVertexBuffer(chunks[i].vb);
  if (prevCache)
    prevCache->nextCache = nextCache;
  else if (firstCache == this)
    firstCache = nextCache;
  if (nextCache) nextCache->prevCache = prevCache;
}

void VoxelCache::destroy() { delete this; }

VoxelCache* createVoxelCache(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d,
                             const uint32_t* palette) {
  return new VoxelCache(data, sx, sy, sz, w, h, d, palette);
}

int VoxelCache::allocChunkVB() {
  for (int i = 0; i < chunks.getNum(); i++)
    if (chunks[i].count <= 0) return i;
  if (!full) {
    VertexBuffer* vb = createVertexBuffer(CHUNK_VB_SIZE, 0);
    if (vb) {
      ChunkVB fresh = {vb, 0, -1, -1};
      chunks.push(fresh);
      return chunks.getNum() - 1;
    }
    full = true;
  }
  // No buffer left (a tiny pixel scale shows more chunks than the buffer table holds): every
  // live record has been drawn in this frame, so another chunk's records are given up and
  // that chunk is built again when it is drawn next.
  for (int i = 0; i < chunks.getNum(); i++) {
    ChunkVB& victim = chunks[i];
    if (victim.count <= 0 || (victim.chunkX == buildingX && victim.chunkY == buildingY)) continue;
    int vx = victim.chunkX, vy = victim.chunkY;
    for (int j = 0; j < chunks.getNum(); j++)
      if (chunks[j].chunkX == vx && chunks[j].chunkY == vy) chunks[j].count = 0;
    return i;
  }
  fatalError("Can't create voxel cache VB");
  return -1;
}

void VoxelCache::invalidate(int x0, int y0, int x1, int y1) {
  // one voxel of margin: a change on a chunk's edge may expose its neighbour's voxels
  int cx0 = (x0 - 1) >> 4, cy0 = (y0 - 1) >> 4;
  int cx1 = (x1 + 1) >> 4, cy1 = (y1 + 1) >> 4;
  if (cx0 < 0) cx0 = 0;
  if (cy0 < 0) cy0 = 0;
  if (cx1 > chunksX - 1) cx1 = chunksX - 1;
  if (cy1 > chunksY - 1) cy1 = chunksY - 1;
  for (int i = 0; i < chunks.getNum(); i++) {
    ChunkVB& c = chunks[i];
    if (c.count > 0 && c.chunkX >= cx0 && c.chunkX <= cx1 && c.chunkY >= cy0 && c.chunkY <= cy1) c.count = 0;
  }
}

void VoxelCache::invalidateAll() {
  for (int i = 0; i < chunks.getNum(); i++) chunks[i].count = 0;
}

void VoxelCache::draw(int x0, int y0, int x1, int y1) {
  int cx0 = x0 >> 4, cy0 = y0 >> 4, cx1 = x1 >> 4, cy1 = y1 >> 4;
  if (cx0 < 0) cx0 = 0;
  if (cy0 < 0) cy0 = 0;
  if (cx1 > chunksX - 1) cx1 = chunksX - 1;
  if (cy1 > chunksY - 1) cy1 = chunksY - 1;
  if (cx0 > cx1 || cy0 > cy1) return;

  // pending dynamic cubes go out before stream 1 changes
  flushCubes(true);
  int across = cx1 - cx0 + 1;
  drawnFlags.resize(across * (cy1 - cy0 + 1));
  drawnFlags.fillZero();
  for (int i = 0; i < chunks.getNum(); i++) {
    ChunkVB& c = chunks[i];
    if (c.count <= 0) continue;
    if (c.chunkX >= cx0 && c.chunkX <= cx1 && c.chunkY >= cy0 && c.chunkY <= cy1) {
      drawnFlags[(c.chunkY - cy0) * across + (c.chunkX - cx0)] = 1;
      c.draw();
    } else {
      c.count = 0;
    }
  }
  int f = 0;
  for (int cy = cy0; cy <= cy1; cy++)
    for (int cx = cx0; cx <= cx1; cx++, f++)
      if (!drawnFlags[f] && d > 0) buildChunk(cx, cy);
}

namespace {

// The records of one chunk as the scan hands them over: buffers taken and filled in turn.
struct ChunkWriter {
  VoxelCache* cache;
  int cx, cy;
  int q;  // record being filled, -1 for none
  int n;
  uint8_t* bp;

  static void take(void* self, const uint32_t* words, int count) {
    static_cast<ChunkWriter*>(self)->append(words, count);
  }

  void append(const uint32_t* words, int count) {
    while (count > 0) {
      if (q < 0) {
        q = cache->allocChunkVB();
        ChunkVB& c = cache->chunks[q];
        c.chunkX = cx;
        c.chunkY = cy;
        n = 0;
        bp = static_cast<uint8_t*>(lockVertexBuffer(c.vb, 0, 0));
        ASSERT(bp);
      }
      int m = CHUNK_VB_INSTANCES - n;
      if (m > count) m = count;
      streamInstances(bp + n * sizeof(CubeInstance), words, m);
      if (voxelCacheInstanceProbe) {
        for (int i = 0; i < m; i++) {
          CubeInstance seen;
          memcpy(&seen, words + 3 * i, sizeof seen);
          voxelCacheInstanceProbe(cx, cy, seen);
        }
      }
      n += m;
      words += 3 * m;
      count -= m;
      if (n == CHUNK_VB_INSTANCES) finish();
    }
  }

  void finish() {
    if (q < 0) return;
    ChunkVB& c = cache->chunks[q];
    _mm_sfence();
    unlockVertexBuffer(c.vb);
    c.count = n;
    c.draw();
    q = -1;
  }
};

VoxelStage chunkStage;

}  // namespace

void VoxelCache::buildChunk(int cx, int cy) {
  buildingX = cx;
  buildingY = cy;
  ChunkWriter out = {this, cx, cy, -1, 0, nullptr};
  chunkStage.begin(ChunkWriter::take, &out);
  scanVoxelChunk(data, sx, sy, sz, w, h, d, palette, cx, cy, chunkStage);
  chunkStage.flush();
  out.finish();
  buildingX = buildingY = -1;
}

void drawVoxelCacheRect(VoxelCache* c, int x0, int y0, int x1, int y1) {
  if (c) c->draw(x0, y0, x1, y1);
}

void drawVoxelCacheAll(VoxelCache* c) {
  if (c) c->draw(0, 0, c->w, c->h);
}

void invalidateVoxelCacheRect(VoxelCache* c, int x0, int y0, int x1, int y1) {
  if (c) c->invalidate(x0, y0, x1, y1);
}

void invalidateVoxelCache(VoxelCache* c) {
  if (c) c->invalidateAll();
}

void freeVoxelCache(VoxelCache** c) {
  if (*c) (*c)->destroy();
  *c = nullptr;
}

void invalidateAllVoxelCaches() {
  for (VoxelCache* c = firstCache; c; c = c->nextCache) c->invalidateAll();
}
