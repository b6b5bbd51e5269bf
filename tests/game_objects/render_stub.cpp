// The cube batch and debug drawing as records of their calls, for the object passes.
#include "render_stub.h"

#include "game/dynCubeRender.h"
#include "kiln/debugVis.h"

std::vector<std::string> renderCalls;
DrawVoxelsCall lastDrawVoxels;

void setCubeTransform(const mat4& m) {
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
