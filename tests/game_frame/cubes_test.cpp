// The cube batch, voxel grids and the voxel cache against the engine's real device.
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "d3d_fixture.h"
#include "game/dynCubeRender.h"
#include "game/game.h"
#include "game/voxelCache.h"
#include "kiln/d3d_shaders.h"
#include "voxel_reference.h"

namespace {

// A device and the cube buffers, inside a scene. The cube shader is not needed for what is
// tested here (counts, records, constants), so none is set.
class Cubes : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(openTestDevice());
    createCubeBuffers();
  }
  static void TearDownTestSuite() {
    freeCubeRenderer();
    closeTestDevice();
  }
  void SetUp() override {
    ASSERT_TRUE(beginScene());
    setViewTransform(mat4::identity());
    setProjectionTransform(mat4::identity());
  }
  void TearDown() override {
    if (cubeBatchLocked()) endCubes();
    endScene();
  }

  static vec4 vsConstant(int r) {
    float f[4];
    d3dDevice->GetVertexShaderConstantF(r, f, 1);
    return vec4(f[0], f[1], f[2], f[3]);
  }
  static void setConstant(int r, vec4 v) { setVSConstants(r, reinterpret_cast<const float*>(&v), 1); }
  // The instance n records back from the write pointer.
  static CubeInstance queued(int back) {
    CubeInstance c;
    memcpy(&c, cubeBatchWritePointer() - back * sizeof(CubeInstance), sizeof c);
    return c;
  }
};

TEST_F(Cubes, MeshAndDeclarationTables) {
  // the near face's first corner, and a far-face vertex
  const uint8_t v0[8] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x76, 0x76, 0xFF};
  const uint8_t v23[8] = {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x76, 0x8A, 0xFF};
  EXPECT_EQ(0, memcmp(v0, cubeVertices[0], 8));
  EXPECT_EQ(0, memcmp(v23, cubeVertices[23], 8));
  // every triangle is wound with its normal out of the cube
  for (int t = 0; t < 12; t++) {
    const uint8_t* a = cubeVertices[cubeIndices[3 * t]];
    const uint8_t* b = cubeVertices[cubeIndices[3 * t + 1]];
    const uint8_t* c = cubeVertices[cubeIndices[3 * t + 2]];
    int p[3][3];
    for (int k = 0; k < 3; k++) {
      // corner bytes are z, y, x
      p[0][k] = a[2 - k] / 255, p[1][k] = b[2 - k] / 255, p[2][k] = c[2 - k] / 255;
    }
    int e1[3], e2[3];
    for (int k = 0; k < 3; k++) e1[k] = p[1][k] - p[0][k], e2[k] = p[2][k] - p[0][k];
    int n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // the face code's own axis: 0 for the low side, 255 for the high side
    const uint8_t* f = a + 4;
    for (int k = 0; k < 3; k++) {
      uint8_t code = f[2 - k];
      if (code == 0) EXPECT_EQ(-1, n[k]) << "triangle " << t;
      if (code == 255) EXPECT_EQ(1, n[k]) << "triangle " << t;
      if (code != 0 && code != 255) EXPECT_EQ(0, n[k]) << "triangle " << t;
    }
  }
}

TEST_F(Cubes, FullBufferIsDrawnBeforeTheNextCube) {
  beginCubes();
  int calls = cubeDrawCalls, drawn = cubeDrawnInstances;
  for (int i = 0; i < CUBE_BATCH_INSTANCES; i++) addCube(16 * i, 0, 0, 0xFF00FF00);
  EXPECT_EQ(calls, cubeDrawCalls);
  EXPECT_EQ(CUBE_BATCH_INSTANCES, cubeBatchCount);
  addCube(0, 0, 0, 0xFF00FF00);
  EXPECT_EQ(calls + 1, cubeDrawCalls);
  EXPECT_EQ(drawn + CUBE_BATCH_INSTANCES, cubeDrawnInstances);
  EXPECT_EQ(1, cubeBatchCount);
  endCubes();
  EXPECT_EQ(calls + 2, cubeDrawCalls);
  EXPECT_FALSE(cubeBatchLocked());
}

TEST_F(Cubes, InstanceWordsKeepNegativeAndLargeX) {
  struct {
    int x16;
    uint16_t word0;
    int16_t word3;
  } cases[] = {{0, 0, 0},           {65520, 0x7FF0, 1}, {32767, 0x7FFF, 0}, {32768, 0, 1},
               {-1, 0x7FFF, -1},    {-16, 0x7FF0, -1},  {-32768, 0, -1},   {-32769, 0x7FFF, -2}};
  beginCubes();
  for (auto c : cases) {
    addCube(c.x16, -48, 320, 0x80123456);
    CubeInstance q = queued(1);
    EXPECT_EQ(c.word0, q.x16Low) << c.x16;
    EXPECT_EQ(c.word3, q.x16High) << c.x16;
    EXPECT_EQ(c.x16, (int)q.x16Low + 32768 * q.x16High);
    EXPECT_EQ(-48, q.y16);
    EXPECT_EQ(320, q.z16);
    EXPECT_EQ(0x80123456u, q.colour);
  }
  endCubes();
}

TEST_F(Cubes, EqualTransformNeitherDrawsNorUploads) {
  beginCubes();
  addCube(0, 0, 0, 0xFFFFFFFF);
  vec4 sentinel(7, 7, 7, 7);
  setConstant(0, sentinel);
  int calls = cubeDrawCalls;
  setCubeTransform(mat4::identity());
  EXPECT_EQ(calls, cubeDrawCalls);
  EXPECT_EQ(1, cubeBatchCount);
  EXPECT_EQ(7.0f, vsConstant(0).x());

  // a new matrix: the cube queued before is drawn, then the constants follow the object
  mat4 m = mat4::identity();
  m.r[3] = vec4(100, 50, 8, 1);
  setCubeTransform(m);
  EXPECT_EQ(calls + 1, cubeDrawCalls);
  EXPECT_EQ(0, cubeBatchCount);
  EXPECT_EQ(100.0f, vsConstant(3).x());  // identity view x projection: c3 = the translation
  EXPECT_EQ(8.0f, vsConstant(3).z());
  // light unchanged by a translation; the depth plane gives 0.05 x world z
  EXPECT_FLOAT_EQ(lightDirection.y(), vsConstant(5).y());
  vec4 plane = vsConstant(6);
  EXPECT_FLOAT_EQ(0.05f, plane.z());
  EXPECT_FLOAT_EQ(0.4f, plane.z() * 0 + plane.w());  // object z 0 is world z 8

  addCube(0, 0, 0, 0xFFFFFFFF);
  endCubes();
  // a non-identity transform was set: the frame's constants come back
  EXPECT_EQ(0.0f, vsConstant(3).x());
  EXPECT_FLOAT_EQ(0.05f, vsConstant(6).z());
  EXPECT_EQ(0.0f, vsConstant(6).w());
}

TEST_F(Cubes, RotatedTransformTurnsTheLightIntoObjectSpace) {
  beginCubes();
  mat4 m = mat4::rotationZ(1.5707963f);
  setCubeTransform(m);
  vec4 l = vsConstant(5);
  vec4 back = m.transform(l);  // object direction back into the world
  EXPECT_NEAR(lightDirection.x(), back.x(), 1e-5);
  EXPECT_NEAR(lightDirection.y(), back.y(), 1e-5);
  EXPECT_NEAR(lightDirection.z(), back.z(), 1e-5);
  endCubes();
}

struct Grid {
  int w, h, d;
  std::vector<uint8_t> v;
  Grid(int w, int h, int d, uint8_t fill) : w(w), h(h), d(d), v(w * h * d, fill) {}
  uint8_t& at(int x, int y, int z) { return v[x + w * (y + h * z)]; }
};

uint32_t identityPalette[256];

std::vector<CubeInstance> queueGrid(Grid& g, int x, int y, int z, int flags) {
  for (int i = 0; i < 256; i++) identityPalette[i] = 0xFF000000u | i;
  beginCubes();
  drawVoxels(g.v.data(), 1, g.w, g.w * g.h, g.w, g.h, g.d, identityPalette, x, y, z, flags);
  std::vector<CubeInstance> out;
  int n = cubeBatchCount;
  for (int i = n; i > 0; i--) out.push_back(Cubes::queued(i));
  endCubes();
  return out;
}

TEST_F(Cubes, ExposedVoxelsOfAGrid) {
  struct {
    int w, h, d;
    bool hollow;
    size_t cubes;
  } cases[] = {{1, 1, 1, false, 1}, {3, 3, 3, false, 26}, {3, 3, 3, true, 26}, {4, 4, 4, false, 56},
               {5, 5, 5, false, 98}};
  for (auto c : cases) {
    Grid g(c.w, c.h, c.d, 9);
    if (c.hollow) g.at(1, 1, 1) = 0;
    EXPECT_EQ(c.cubes, queueGrid(g, 0, 0, 0, 0).size()) << c.w << (c.hollow ? " hollow" : "");
  }
  Grid empty(2, 2, 2, 0);
  EXPECT_EQ(0u, queueGrid(empty, 0, 0, 0, 0).size());
}

TEST_F(Cubes, MirrorFlagDrawsTheLastColumnFirst) {
  Grid g(3, 1, 1, 0);
  g.at(0, 0, 0) = 1, g.at(1, 0, 0) = 2, g.at(2, 0, 0) = 3;
  auto plain = queueGrid(g, 10, 4, 2, 0);
  ASSERT_EQ(3u, plain.size());
  EXPECT_EQ(16 * 10, plain[0].x16Low);
  EXPECT_EQ(0xFF000001u, plain[0].colour);
  auto mirrored = queueGrid(g, 10, 4, 2, VOXELS_MIRROR_X);
  ASSERT_EQ(3u, mirrored.size());
  EXPECT_EQ(16 * 10, mirrored[0].x16Low);
  EXPECT_EQ(0xFF000003u, mirrored[0].colour);
  EXPECT_EQ(16 * 12, mirrored[2].x16Low);
  EXPECT_EQ(0xFF000001u, mirrored[2].colour);
  EXPECT_EQ(16 * 4, mirrored[2].y16);
  EXPECT_EQ(16 * 2, mirrored[2].z16);
}

TEST_F(Cubes, DrawVoxelsQueuesTheRecordsOfTheReferenceWalk) {
  // a start that leaves the write pointer off 16 bytes, odd extents, x past 2048 and the
  // mirror flag; then a grid that fills the batch and goes on in the next one
  voxelref::Dice dice{31};
  uint32_t palette[256];
  voxelref::testPalette(palette);
  beginCubes();
  addCube(0, 0, 0, 1);
  voxelref::Grid g = voxelref::randomGrid(dice, 37, 21, 9, 0, 60, 2);
  for (int flags : {0, 1}) {
    int before = cubeBatchCount;
    drawVoxels(g.bytes.data(), g.sx, g.sy, g.sz, g.w, g.h, g.d, palette, 2030, -5, 3, flags);
    auto want = voxelref::drawVoxels(g.bytes.data(), g.sx, g.sy, g.sz, g.w, g.h, g.d, palette, 2030, -5, 3, flags);
    ASSERT_EQ((int)want.size(), cubeBatchCount - before);
    for (size_t i = 0; i < want.size(); i++) {
      voxelref::Record got;
      memcpy(&got, cubeBatchWritePointer() - (want.size() - i) * sizeof(CubeInstance), sizeof got);
      ASSERT_TRUE(want[i] == got) << "flags " << flags << " record " << i;
    }
  }
  voxelref::Grid big = voxelref::randomGrid(dice, 64, 64, 10, 0, 50, 0);
  auto want = voxelref::drawVoxels(big.bytes.data(), 1, big.sy, big.sz, 64, 64, 10, palette, 0, 0, 0, 0);
  int queued = cubeBatchCount, drawn = cubeDrawnInstances;
  ASSERT_GT(queued + (int)want.size(), CUBE_BATCH_INSTANCES);
  drawVoxels(big.bytes.data(), 1, big.sy, big.sz, 64, 64, 10, palette, 0, 0, 0, 0);
  EXPECT_EQ(drawn + CUBE_BATCH_INSTANCES, cubeDrawnInstances);
  ASSERT_EQ(queued + (int)want.size() - CUBE_BATCH_INSTANCES, cubeBatchCount);
  for (int i = 0; i < cubeBatchCount; i++) {
    voxelref::Record got;
    memcpy(&got, cubeBatchWritePointer() - (cubeBatchCount - i) * sizeof(CubeInstance), sizeof got);
    ASSERT_TRUE(want[want.size() - cubeBatchCount + i] == got) << i;
  }
  endCubes();
}

// ---- voxel cache ----

struct Seen {
  int cx, cy;
  CubeInstance c;
};
std::vector<Seen> seen;
void probe(int cx, int cy, const CubeInstance& c) { seen.push_back({cx, cy, c}); }

class Cache : public Cubes {
 protected:
  void SetUp() override {
    Cubes::SetUp();
    seen.clear();
    voxelCacheInstanceProbe = probe;
    for (int i = 0; i < 256; i++) identityPalette[i] = 0xFF000000u | i;
  }
  void TearDown() override {
    voxelCacheInstanceProbe = nullptr;
    Cubes::TearDown();
  }
  // live records of one chunk
  static int records(VoxelCache* c, int cx, int cy) {
    int n = 0;
    for (int i = 0; i < c->chunks.getNum(); i++)
      if (c->chunks[i].count > 0 && c->chunks[i].chunkX == cx && c->chunks[i].chunkY == cy) n++;
    return n;
  }
  static void drawAll(VoxelCache* c) {
    beginCubes();
    drawVoxelCacheAll(c);
    endCubes();
  }
};

TEST_F(Cache, InvalidatingOneVoxelFreesTheChunksOfItsMargin) {
  Grid g(64, 32, 2, 0);
  for (int x = 0; x < 64; x++)
    for (int y = 0; y < 32; y++) g.at(x, y, 0) = 3;
  VoxelCache* c = createVoxelCache(g.v.data(), 1, 64, 64 * 32, 64, 32, 2, identityPalette);
  drawAll(c);
  for (int cy = 0; cy < 2; cy++)
    for (int cx = 0; cx < 4; cx++) ASSERT_EQ(1, records(c, cx, cy));
  invalidateVoxelCacheRect(c, 16, 0, 16, 0);
  EXPECT_EQ(0, records(c, 0, 0));
  EXPECT_EQ(0, records(c, 1, 0));
  EXPECT_EQ(1, records(c, 2, 0));
  EXPECT_EQ(1, records(c, 0, 1));
  EXPECT_EQ(1, records(c, 1, 1));
  // the next draw rebuilds exactly those two, into the freed records
  int before = c->chunks.getNum();
  seen.clear();
  drawAll(c);
  EXPECT_EQ(before, c->chunks.getNum());
  for (const Seen& s : seen) EXPECT_TRUE(s.cy == 0 && s.cx <= 1);
  EXPECT_FALSE(seen.empty());
  freeVoxelCache(&c);
  EXPECT_EQ(nullptr, c);
}

TEST_F(Cache, EnclosedUniformBlockIsDrawnOnceANeighbourGoes) {
  Grid g(8, 8, 8, 5);
  VoxelCache* c = createVoxelCache(g.v.data(), 1, 8, 64, 8, 8, 8, identityPalette);
  auto blockAt = [](int x, int y, int z) {
    for (const Seen& s : seen)
      if (s.c.x16Low == ((16 * x) | CUBE_DOUBLE_SIZE) && s.c.y16 == 16 * y && s.c.z16 == 16 * z) return true;
    return false;
  };
  drawAll(c);
  // 64 blocks, the 8 inner ones hidden
  EXPECT_EQ(56u, seen.size());
  EXPECT_FALSE(blockAt(2, 2, 2));
  EXPECT_TRUE(blockAt(0, 0, 0));
  EXPECT_TRUE(blockAt(6, 2, 2));  // x + 1 is the last column: on the border

  g.at(1, 2, 3) = 0;  // touches the block at (2, 2, 2) from its low x side
  seen.clear();
  drawAll(c);
  EXPECT_TRUE(seen.empty());  // not yet told
  invalidateVoxelCacheRect(c, 1, 2, 1, 2);
  drawAll(c);
  EXPECT_TRUE(blockAt(2, 2, 2));
  // the block that lost the voxel is mixed now: its seven others come one by one
  int singles = 0;
  for (const Seen& s : seen)
    if (!(s.c.x16Low & CUBE_DOUBLE_SIZE) && s.c.x16Low < 32 && s.c.y16 >= 32 && s.c.y16 < 64 && s.c.z16 >= 32 &&
        s.c.z16 < 64)
      singles++;
  EXPECT_EQ(6, singles);  // (1, 3, 2) stays enclosed
  freeVoxelCache(&c);
}

TEST_F(Cache, OddExtentsReadNothingOutsideTheGrid) {
  // 3 x 3 x 3 in a buffer with guard bytes behind it: the walk must not see them
  std::vector<uint8_t> buf(27 + 64, 7);
  for (int i = 0; i < 27; i++) buf[i] = 1;
  VoxelCache* c = createVoxelCache(buf.data(), 1, 3, 9, 3, 3, 3, identityPalette);
  drawAll(c);
  // all blocks touch the border: the first is uniform only if it lies inside; others mixed
  int cubes = 0;
  for (const Seen& s : seen) {
    EXPECT_EQ(0xFF000001u, s.c.colour);
    cubes += (s.c.x16Low & CUBE_DOUBLE_SIZE) ? 8 : 1;
  }
  EXPECT_EQ(26 + 1, cubes);  // the double block covers the centre voxel too
  freeVoxelCache(&c);
}

TEST_F(Cache, BigChunkSpreadsOverRecordsAndScrollingFreesThem) {
  // a 16 x 16 x 20 chunk of a checkerboard: every voxel is a single exposed instance
  Grid g(32, 16, 20, 0);
  for (int z = 0; z < 20; z++)
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) g.at(x, y, z) = ((x + y + z) & 1) ? 2 : 0;
  VoxelCache* c = createVoxelCache(g.v.data(), 1, 32, 32 * 16, 32, 16, 20, identityPalette);
  drawAll(c);
  EXPECT_EQ(16 * 16 * 20 / 2, (int)seen.size());
  EXPECT_EQ(2, records(c, 0, 0));  // 2560 instances: 2048 + 512
  invalidateVoxelCacheRect(c, 5, 5, 5, 5);
  EXPECT_EQ(0, records(c, 0, 0));
  drawAll(c);
  // drawing only chunk 1 frees chunk 0; drawing it again rebuilds it
  beginCubes();
  drawVoxelCacheRect(c, 16, 0, 31, 15);
  endCubes();
  EXPECT_EQ(0, records(c, 0, 0));
  drawAll(c);
  EXPECT_EQ(2, records(c, 0, 0));
  // a rectangle wholly left of the grid returns before flushing
  beginCubes();
  addCube(0, 0, 0, 1);
  drawVoxelCacheRect(c, -40, 0, -1, 15);
  EXPECT_TRUE(cubeBatchLocked());
  endCubes();
  freeVoxelCache(&c);
}

TEST_F(Cache, WithTheBufferTableFullEveryChunkIsStillDrawn) {
  // four chunks of one record each, with room for only two buffers left in the table
  Grid g(64, 16, 2, 0);
  for (int x = 0; x < 64; x++)
    for (int y = 0; y < 16; y++) g.at(x, y, 0) = 3;
  std::vector<VertexBuffer*> filler;
  while (VertexBuffer* vb = createVertexBuffer(16, 0)) filler.push_back(vb);
  ASSERT_GE(filler.size(), 2u);
  for (int i = 0; i < 2; i++) releaseVertexBuffer(filler.back()), filler.pop_back();
  VoxelCache* c = createVoxelCache(g.v.data(), 1, 64, 64 * 16, 64, 16, 2, identityPalette);
  for (int frame = 0; frame < 3; frame++) {
    seen.clear();
    voxelCacheDrawnInstances = 0;
    drawAll(c);
    // what is not cached is built again: each frame draws every chunk's instances once
    std::set<int> chunksBuilt;
    for (const Seen& s : seen) chunksBuilt.insert(s.cx);
    EXPECT_EQ(frame == 0 ? 4u : 2u, chunksBuilt.size()) << frame;
    EXPECT_EQ(64 * 16, voxelCacheDrawnInstances) << frame;
    EXPECT_EQ(2, c->chunks.getNum());
  }
  freeVoxelCache(&c);
  for (VertexBuffer* vb : filler) releaseVertexBuffer(vb);
}

TEST_F(Cache, ChunksHoldTheRecordsOfTheReferenceWalk) {
  // a level-like grid of 2 x 2 x 2 blocks with odd extents; big enough that some chunks
  // spread over two records
  voxelref::Dice dice{8};
  voxelref::Grid g = voxelref::randomGrid(dice, 45, 37, 20, 1, 70, 0);
  for (int z = 0; z < 20; z++)
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) *g.at(x, y, z) = ((x + y + z) & 1) ? 3 : 0;
  VoxelCache* c = createVoxelCache(g.bytes.data(), 1, g.sy, g.sz, g.w, g.h, g.d, identityPalette);
  drawAll(c);
  // each record's chunk is folded into its colour: order and chunk are compared at once
  std::vector<voxelref::Record> want, got;
  for (int cy = 0; cy < 3; cy++)
    for (int cx = 0; cx < 3; cx++) {
      auto one = voxelref::buildChunk(g.bytes.data(), 1, g.sy, g.sz, g.w, g.h, g.d, identityPalette, cx, cy);
      for (auto& r : one) want.push_back(r), want.back().colour ^= (uint32_t)(cx + 4 * cy) << 24;
    }
  for (const Seen& s : seen) {
    voxelref::Record r;
    memcpy(&r, &s.c, sizeof r);
    r.colour ^= (uint32_t)(s.cx + 4 * s.cy) << 24;
    got.push_back(r);
  }
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); i++) ASSERT_TRUE(want[i] == got[i]) << i;
  EXPECT_EQ(2, records(c, 0, 0));
  freeVoxelCache(&c);
}

TEST_F(Cache, ResetInvalidatesEveryCache) {
  Grid g(16, 16, 2, 4);
  VoxelCache* a = createVoxelCache(g.v.data(), 1, 16, 256, 16, 16, 2, identityPalette);
  VoxelCache* b = createVoxelCache(g.v.data(), 1, 16, 256, 16, 16, 2, identityPalette);
  drawAll(a);
  drawAll(b);
  ASSERT_EQ(1, records(a, 0, 0));
  ASSERT_EQ(1, records(b, 0, 0));
  gameOnResize();  // after every device reset
  EXPECT_EQ(0, records(a, 0, 0));
  EXPECT_EQ(0, records(b, 0, 0));
  freeVoxelCache(&a);
  drawAll(b);
  invalidateAllVoxelCaches();  // a's removal left the list sound
  EXPECT_EQ(0, records(b, 0, 0));
  freeVoxelCache(&b);
}

}  // namespace
