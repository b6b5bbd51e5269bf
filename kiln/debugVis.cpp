// Debug drawing.
#include "debugVis.h"

#include "d3d.h"
#include "d3d_shaders.h"
#include "log.h"

enum { LINE_LIST = 2, TRIANGLE_LIST = 4 };

static const VertexDeclElement debugVertexDecl[] = {
    {0, 0, 3, 0, 0}, {12, 0, 5, 2, 0}, {0, VDECL_END_STREAM, 0, 0, 0},
};

static IDirect3DVertexDeclaration9* debugDecl;
static Shader* debugShader;
static VertexBuffer* debugVB;
static DebugVertex* vbPtr;  // into the locked buffer; null while no batch is open
static int primitiveCount;
static int primitiveKind = TRIANGLE_LIST;

int debugVisDrawCalls;
int debugVisDrawnPrimitives;

void initDebugVis() {
  debugDecl = getVertexDecl(debugVertexDecl);
  debugShader = createShader("debug_vis.sh", nullptr);
  debugVB = createVertexBuffer(DEBUG_VB_SIZE, 0);
  if (!debugVB) fatalError("can't create debugVis vertex buffer");
}

void closeDebugVis() {
  if (vbPtr) unlockVertexBuffer(debugVB);
  vbPtr = nullptr;
  releaseVertexBuffer(debugVB);
  debugVB = nullptr;
  releaseShader(debugShader);
  debugShader = nullptr;
}

bool debugVisOpen() { return vbPtr != nullptr; }

static void lockBuffer() {
  vbPtr = static_cast<DebugVertex*>(lockVertexBuffer(debugVB, 0, 0));
  ASSERT(vbPtr);
}

static void drawQueued() {
  if (primitiveCount <= 0) return;
  drawPrimitive(primitiveKind, 0, primitiveCount);
  debugVisDrawCalls++;
  debugVisDrawnPrimitives += primitiveCount;
}

void beginDebugVis() {
  ASSERT(!vbPtr);
  setVertexDecl(debugDecl);
  setStreamSource(0, debugVB, 0, sizeof(DebugVertex));
  setShader(debugShader);
  setCulling(false);
  lockBuffer();
  primitiveKind = TRIANGLE_LIST;
  primitiveCount = 0;
}

void flushDebugVis(bool final) {
  ASSERT(vbPtr);
  unlockVertexBuffer(debugVB);
  vbPtr = nullptr;
  drawQueued();
  primitiveCount = 0;
  if (!final) lockBuffer();
}

void endDebugVis() {
  ASSERT(vbPtr);
  unlockVertexBuffer(debugVB);
  // closed: the next frame may open a batch again
  vbPtr = nullptr;
  drawQueued();
  primitiveCount = 0;
  setCulling(true);
}

// Room for one primitive of the kind with `vertices` vertices.
static DebugVertex* reserve(int kind, int vertices) {
  // every queue call needs an open batch, also when the buffer has room
  ASSERT(vbPtr);
  if (primitiveCount * vertices + vertices > DEBUG_VB_VERTICES || primitiveKind != kind) {
    if (primitiveCount > 0) flushDebugVis(false);
    primitiveKind = kind;
  }
  DebugVertex* p = vbPtr;
  vbPtr += vertices;
  primitiveCount++;
  return p;
}

static inline void put(DebugVertex* v, vec4 p, uint32_t colour) {
  v->x = p.x();
  v->y = p.y();
  v->z = p.z();
  v->colour = colour;
}

void debugLine(vec4 a, vec4 b, uint32_t colourA, uint32_t colourB) {
  DebugVertex* v = reserve(LINE_LIST, 2);
  put(v, a, colourA);
  put(v + 1, b, colourB);
}

void debugLine(vec4 a, vec4 b, uint32_t colour) { debugLine(a, b, colour, colour); }

void debugTriangle(vec4 a, vec4 b, vec4 c, uint32_t colourA, uint32_t colourB, uint32_t colourC) {
  DebugVertex* v = reserve(TRIANGLE_LIST, 3);
  put(v, a, colourA);
  put(v + 1, b, colourB);
  put(v + 2, c, colourC);
}

void debugFlatTriangle(vec4 a, vec4 b, vec4 c, uint32_t colour) { debugTriangle(a, b, c, colour, colour, colour); }

// Corner i of the box lo..hi: bit 0 picks x, bit 1 y, bit 2 z from hi.
static vec4 boxCorner(vec4 lo, vec4 hi, int i) {
  return vec4((i & 1 ? hi : lo).x(), (i & 2 ? hi : lo).y(), (i & 4 ? hi : lo).z(), 1.0f);
}

void debugWireBox(vec4 a, vec4 b, uint32_t colour) {
  vec4 lo = min(a, b), hi = max(a, b);
  static const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0},   // lo-z face
                                   {4, 5}, {5, 7}, {7, 6}, {6, 4},   // hi-z face
                                   {0, 4}, {1, 5}, {2, 6}, {3, 7}};  // along z
  for (const auto& e : edges) debugLine(boxCorner(lo, hi, e[0]), boxCorner(lo, hi, e[1]), colour);
}

void debugCross(vec4 p, float halfLength, uint32_t colour) {
  vec4 axes[3] = {vec4(halfLength, 0, 0, 0), vec4(0, halfLength, 0, 0), vec4(0, 0, halfLength, 0)};
  for (const vec4& d : axes) debugLine(p - d, p + d, colour);
}

void debugSolidBox(vec4 a, vec4 b, uint32_t colour, float margin) {
  vec4 m(margin, margin, margin, 0);
  vec4 lo = min(a, b) - m, hi = max(a, b) + m;
  // each face as corners c0 c1 c2 c3 around it; two triangles (c0 c1 c2) and (c0 c2 c3)
  static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                                  {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
  for (const auto& f : faces) {
    vec4 c0 = boxCorner(lo, hi, f[0]), c1 = boxCorner(lo, hi, f[1]);
    vec4 c2 = boxCorner(lo, hi, f[2]), c3 = boxCorner(lo, hi, f[3]);
    debugFlatTriangle(c0, c1, c2, colour);
    debugFlatTriangle(c0, c2, c3, colour);
  }
}

void debugSolidCube(vec4 centre, float halfSize, uint32_t colour) {
  vec4 h(halfSize, halfSize, halfSize, 0);
  debugSolidBox(centre - h, centre + h, colour, 0.0f);
}
