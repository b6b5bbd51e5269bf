// Instanced cube renderer: the shared cube mesh, the game's vertex declaration and the dynamic
// cube batch.
#include "game/dynCubeRender.h"

#include <emmintrin.h>
#include <cstring>

#include "game/voxelScan.h"
#include "kiln/d3d.h"
#include "kiln/d3d_shaders.h"
#include "kiln/log.h"

// Corner (z, y, x, 255) and face code (z, y, x, 255) of each vertex, four per face, faces in
// the order z = 0 (near), y = 1 (top), x = 0, x = 1, y = 0, z = 1 (far). On its own axis the
// face code is 0 or 255; on the other two 0x76 where the corner is 0, 0x8A where it is 1.
const uint8_t cubeVertices[24][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x76, 0x76, 0xFF},  // 0
    {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x76, 0x8A, 0xFF},  // 1
    {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x8A, 0x76, 0xFF},  // 2
    {0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x8A, 0x8A, 0xFF},  // 3
    {0x00, 0xFF, 0x00, 0xFF, 0x76, 0xFF, 0x76, 0xFF},  // 4
    {0x00, 0xFF, 0xFF, 0xFF, 0x76, 0xFF, 0x8A, 0xFF},  // 5
    {0xFF, 0xFF, 0x00, 0xFF, 0x8A, 0xFF, 0x76, 0xFF},  // 6
    {0xFF, 0xFF, 0xFF, 0xFF, 0x8A, 0xFF, 0x8A, 0xFF},  // 7
    {0x00, 0x00, 0x00, 0xFF, 0x76, 0x76, 0x00, 0xFF},  // 8
    {0x00, 0xFF, 0x00, 0xFF, 0x76, 0x8A, 0x00, 0xFF},  // 9
    {0xFF, 0x00, 0x00, 0xFF, 0x8A, 0x76, 0x00, 0xFF},  // 10
    {0xFF, 0xFF, 0x00, 0xFF, 0x8A, 0x8A, 0x00, 0xFF},  // 11
    {0xFF, 0x00, 0xFF, 0xFF, 0x8A, 0x76, 0xFF, 0xFF},  // 12
    {0xFF, 0xFF, 0xFF, 0xFF, 0x8A, 0x8A, 0xFF, 0xFF},  // 13
    {0x00, 0x00, 0xFF, 0xFF, 0x76, 0x76, 0xFF, 0xFF},  // 14
    {0x00, 0xFF, 0xFF, 0xFF, 0x76, 0x8A, 0xFF, 0xFF},  // 15
    {0xFF, 0x00, 0x00, 0xFF, 0x8A, 0x00, 0x76, 0xFF},  // 16
    {0xFF, 0x00, 0xFF, 0xFF, 0x8A, 0x00, 0x8A, 0xFF},  // 17
    {0x00, 0x00, 0x00, 0xFF, 0x76, 0x00, 0x76, 0xFF},  // 18
    {0x00, 0x00, 0xFF, 0xFF, 0x76, 0x00, 0x8A, 0xFF},  // 19
    {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x8A, 0x76, 0xFF},  // 20
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x8A, 0x8A, 0xFF},  // 21
    {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x76, 0x76, 0xFF},  // 22
    {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x76, 0x8A, 0xFF},  // 23

};

// Two triangles a face, wound so that (b - a) x (c - a) points out of the cube. The far face
// comes last, so 20 vertices and 10 triangles draw all faces but it, and 4 and 2 the near one.
const uint16_t cubeIndices[36] = {
    0,  2,  1,  3,  1,  2,  4,  6,  5,  7,  5,  6,  8,  10, 9,  11, 9,  10,
    12, 14, 13, 15, 13, 14, 16, 18, 17, 19, 17, 18, 20, 22, 21, 23, 21, 22,
};

// stream 0: the cube (corner, face code); stream 1: the instances (position words, colour)
const VertexDeclElement cubeVertexDecl[] = {
    {0, 0, 5, 0, 0}, {4, 0, 5, 1, 0}, {0, 1, 7, 0, 1}, {8, 1, 5, 2, 0}, {0, VDECL_END_STREAM, 0, 0, 0},
};

IDirect3DVertexDeclaration9* cubeDecl;
Shader* cubeShader;
VertexBuffer* cubeInstanceVB;
VertexBuffer* cubeVB;
IndexBuffer* cubeIB;
int cubeBatchCount;
mat4 cubeViewProj = mat4::identity();
mat4 cubeTransform = mat4::identity();
// (0, 2, -1) / sqrt(5): from above and from the viewer's side
vec4 lightDirection(0.0f, 0.894427191f, -0.447213595f, 0.0f);
int cubeDrawCalls;
int cubeDrawnInstances;

static uint8_t* vbPtr;  // into the locked instance buffer; null while unlocked

bool cubeBatchLocked() { return vbPtr != nullptr; }
const uint8_t* cubeBatchWritePointer() { return vbPtr; }

void initCubeRenderer() {
  cubeDecl = getVertexDecl(cubeVertexDecl);
  cubeShader = createShader("cube.sh", nullptr);
  createCubeBuffers();
}

void createCubeBuffers() {
  cubeDecl = getVertexDecl(cubeVertexDecl);
  cubeInstanceVB = createVertexBuffer(CUBE_INSTANCE_VB_SIZE, 0);
  if (!cubeInstanceVB) fatalError("Can't create cube VB");
  cubeVB = createVertexBuffer(sizeof cubeVertices, BUFFER_STATIC);
  cubeIB = createIndexBuffer(36, BUFFER_STATIC);
  if (!cubeVB || !cubeIB) fatalError("Can't create cube VB");
  void* vp = lockVertexBuffer(cubeVB, 0, 0);
  ASSERT(vp);
  memcpy(vp, cubeVertices, sizeof cubeVertices);
  unlockVertexBuffer(cubeVB);
  void* ip = lockIndexBuffer(cubeIB, 0, 0);
  ASSERT(ip);
  memcpy(ip, cubeIndices, sizeof cubeIndices);
  unlockIndexBuffer(cubeIB);
}

void freeCubeRenderer() {
  vbPtr = nullptr;
  releaseIndexBuffer(cubeIB);
  cubeIB = nullptr;
  releaseVertexBuffer(cubeVB);
  cubeVB = nullptr;
  releaseVertexBuffer(cubeInstanceVB);
  cubeInstanceVB = nullptr;
  releaseShader(cubeShader);
  cubeShader = nullptr;
}

void beginCubes() {
  ASSERT(!vbPtr);
  cubeViewProj = getViewProjection();
  cubeTransform = mat4::identity();
  setVertexDecl(cubeDecl);
  setStreamSource(0, cubeVB, 0, 8);
  setIndices(cubeIB);
  setShader(cubeShader);
  setCulling(true);
  cubeBatchCount = 0;
}

// The one flush sequence: unlock, draw what is queued, start counting again.
static void flushBatch() {
  _mm_sfence();  // the streaming stores reach the buffer before the driver reads it
  unlockVertexBuffer(cubeInstanceVB);
  vbPtr = nullptr;
  if (cubeBatchCount > 0) {
    setStreamSource(1, cubeInstanceVB, 0, sizeof(CubeInstance));
    setInstancing(cubeBatchCount);
    drawIndexed(4, 0, 0, 24, 0, 12);
    cubeDrawCalls++;
    cubeDrawnInstances += cubeBatchCount;
  }
  cubeBatchCount = 0;
}

void flushCubes(bool force) {
  if (!vbPtr) return;
  if (cubeBatchCount <= 0 && !force) return;
  flushBatch();
}

void lockCubeBatch() {
  if (vbPtr) return;
  vbPtr = static_cast<uint8_t*>(lockVertexBuffer(cubeInstanceVB, 0, 0));
  ASSERT(vbPtr);
}

// Room for one more instance: a full buffer is drawn first.
static inline uint8_t* reserveInstance() {
  if (cubeBatchCount >= CUBE_BATCH_INSTANCES && vbPtr) flushBatch();
  if (!vbPtr) lockCubeBatch();
  uint8_t* p = vbPtr;
  vbPtr += sizeof(CubeInstance);
  cubeBatchCount++;
  return p;
}

void addCube(int x16, int y16, int z16, uint32_t colour) {
  storeCubeInstance(reserveInstance(), x16 & 0x7FFF, y16, z16, x16 >> 15, colour);
}

static void uploadConstants(const mat4& transform, const vec4& light, const vec4& depthPlane) {
  setVSConstants(0, reinterpret_cast<const float*>(&transform), 4);
  setVSConstants(5, reinterpret_cast<const float*>(&light), 1);
  setVSConstants(6, reinterpret_cast<const float*>(&depthPlane), 1);
}

void setCubeTransform(const mat4& m) {
  if (m == cubeTransform) return;  // the queued cubes share the draw
  if (vbPtr && cubeBatchCount > 0) flushBatch();
  cubeTransform = m;
  mat4 inv = m.inverse();
  vec4 l = lightDirection;
  vec4 light = (l.xxxx() * inv.r[0] + l.yyyy() * inv.r[1]) + (l.zzzz() * inv.r[2] + l.wwww() * inv.r[3]);
  vec4 plane = vec4::splat(0.05f) * inv.r[2];
  float w = -dot3(plane, inv.r[3]).x();
  plane = vec4(plane.x(), plane.y(), plane.z(), w);
  uploadConstants(m * cubeViewProj, light, plane);
}

void endCubes() {
  if (vbPtr) flushBatch();
  setInstancing(0);
  if (cubeTransform != mat4::identity()) uploadConstants(cubeViewProj, lightDirection, vec4(0, 0, 0.05f, 0));
}

// Takes records of a scan into the batch in runs, drawing a full buffer first as single
// cubes do.
static void queueRecords(void*, const uint32_t* words, int n) {
  while (n > 0) {
    if (cubeBatchCount >= CUBE_BATCH_INSTANCES && vbPtr) flushBatch();
    if (!vbPtr) lockCubeBatch();
    int room = CUBE_BATCH_INSTANCES - cubeBatchCount;
    ASSERT(room > 0);
    int m = n < room ? n : room;
    streamInstances(vbPtr, words, m);
    vbPtr += m * sizeof(CubeInstance);
    cubeBatchCount += m;
    words += 3 * m;
    n -= m;
  }
}

static VoxelStage voxelStage;

void drawVoxels(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d, const uint32_t* palette, int x,
                int y, int z, int flags) {
  ASSERT(data);
  ASSERT(palette);
  if (w <= 0 || h <= 0 || d <= 0) return;
  const uint8_t* start = data;
  int stepX = sx, stepY = sy, stepZ = sz;
  if (flags & VOXELS_MIRROR_X) start += (w - 1) * sx, stepX = -sx;
  if (flags & VOXELS_MIRROR_Y) start += (h - 1) * sy, stepY = -sy;
  if (flags & VOXELS_MIRROR_Z) start += (d - 1) * sz, stepZ = -sz;
  int t;
  if (flags & VOXELS_SWAP_XY) t = stepX, stepX = stepY, stepY = t;
  if (flags & VOXELS_SWAP_YZ) t = stepY, stepY = stepZ, stepZ = t;
  if (flags & VOXELS_SWAP_ZX) t = stepZ, stepZ = stepX, stepX = t;

  voxelStage.begin(queueRecords, nullptr);
  scanExposedVoxels(start, stepX, stepY, stepZ, w, h, d, palette, x, y, z, voxelStage);
  voxelStage.flush();
}
