// The cube batch and debug drawing as records of their calls, for the object passes.
#include "render_stub.h"

#include "game/dynCubeRender.h"
#include "game/voxelCache.h"
#include "kiln/debugVis.h"

std::vector<std::string> renderCalls;
DrawVoxelsCall lastDrawVoxels;

mat4 lastCubeTransform;

void setCubeTransform(const mat4& m) {
  lastCubeTransform = m;
  renderCalls.push_back(m == mat4::identity() ? "transform identity" : "transform");
}

void drawVoxels(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d,
                const uint32_t* palette, int x, int y, int z, int flags) {
  renderCalls.push_back("drawVoxels");
  lastDrawVoxels = {data, sx, sy, sz, w, h, d, palette, x, y, z, flags};
}

void beginDebugVis() { renderCalls.push_back("beginDebugVis"); }
void endDebugVis() { renderCalls.push_back("endDebugVis"); }

void addCube(int, int, int, uint32_t) { renderCalls.push_back("addCube"); }
void debugWireBox(vec4, vec4, uint32_t) {}
void debugCross(vec4, float, uint32_t) {}
void debugLine(vec4, vec4, uint32_t, uint32_t) {}

std::vector<StubCache*> stubCaches;

StubCache* stubCacheOf(VoxelCache* c) { return reinterpret_cast<StubCache*>(c); }

VoxelCache* createVoxelCache(const uint8_t* data, int, int, int, int w, int h, int d,
                             const uint32_t* palette) {
  StubCache* c = new StubCache;
  c->data = data, c->w = w, c->h = h, c->d = d, c->palette = palette;
  stubCaches.push_back(c);
  return reinterpret_cast<VoxelCache*>(c);
}

void invalidateVoxelCacheRect(VoxelCache* c, int x0, int y0, int x1, int y1) {
  if (c) stubCacheOf(c)->invalidated.push_back({x0, y0, x1, y1});
}

void drawVoxelCacheAll(VoxelCache* c) {
  renderCalls.push_back("drawVoxelCacheAll");
  if (c) stubCacheOf(c)->draws++;
}

void freeVoxelCache(VoxelCache** c) {
  if (!*c) return;
  StubCache* s = stubCacheOf(*c);
  for (size_t i = 0; i < stubCaches.size(); i++)
    if (stubCaches[i] == s) stubCaches.erase(stubCaches.begin() + i);
  delete s;
  *c = 0;
}
