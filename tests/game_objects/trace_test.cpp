#include <gtest/gtest.h>

#include "game/trace.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "support.h"

namespace {

struct TraceTest : ::testing::Test {
  void SetUp() override { clearWorld(); }
  void TearDown() override { clearObjects(); }
};

TEST_F(TraceTest, ThickProbeMeetsTheWallEarly) {
  // a wall whose nearest solid cell is (107, 52, 9)
  for (int z = 9; z < WORLD_D; z++)
    for (int y = 52; y < 80; y++)
      for (int x = 107; x < 120; x++) worldGrid[z][y][x] = 3;
  vec4 hit;
  int cell[4];
  float t = -1;
  ASSERT_TRUE(traceWorldRay(2, &hit, vec4(100.5f, 50.5f, 8, 1), vec4(110.5f, 50.5f, 8, 1), cell, &t));
  EXPECT_EQ(cell[0], 107);
  EXPECT_EQ(cell[1], 50);
  EXPECT_EQ(cell[2], 8);
  EXPECT_EQ(cell[3], 0);
  EXPECT_NEAR(t, 0.65f, 1e-5);
  EXPECT_NEAR(hit.x(), 107, 1e-4);
  EXPECT_NEAR(hit.y(), 50.5f, 1e-5);
  EXPECT_NEAR(hit.z(), 8, 1e-5);
  // radius 1 does not reach row 52
  EXPECT_FALSE(traceWorldRay(1, nullptr, vec4(100.5f, 50.5f, 8, 1), vec4(110.5f, 50.5f, 8, 1), nullptr, nullptr));
}

TEST_F(TraceTest, StartInsideASolidCell) {
  worldGrid[8][50][100] = 1;
  float t = -1;
  int cell[4];
  ASSERT_TRUE(traceWorldRay(0, nullptr, vec4(100.5f, 50.5f, 8.5f, 1), vec4(104.5f, 52.5f, 8.5f, 1), cell, &t));
  EXPECT_EQ(t, 0);
  EXPECT_EQ(cell[0], 100);
}

// Segments moving towards -x or -y that end inside cell 0 probe that cell.
TEST_F(TraceTest, EndInCellZeroIsProbed) {
  worldGrid[8][50][0] = 1;
  worldGrid[8][0][60] = 1;
  int cell[4];
  float t;
  ASSERT_TRUE(traceWorldRay(0, nullptr, vec4(5.5f, 50.5f, 8.5f, 1), vec4(0.5f, 50.5f, 8.5f, 1), cell, &t));
  EXPECT_EQ(cell[0], 0);
  EXPECT_NEAR(t, 0.9f, 1e-5);
  ASSERT_TRUE(traceWorldRay(0, nullptr, vec4(60.5f, 5.5f, 8.5f, 1), vec4(60.5f, 0.5f, 8.5f, 1), cell, &t));
  EXPECT_EQ(cell[1], 0);
  // a segment ending short of the cell still misses it
  EXPECT_FALSE(traceWorldRay(0, nullptr, vec4(5.5f, 50.5f, 8.5f, 1), vec4(1.5f, 50.5f, 8.5f, 1), nullptr, nullptr));
  // the slice walk likewise
  uint8_t slice[8 * 8] = {};
  slice[3 * 8 + 0] = 1;  // cell (0, 3)
  EXPECT_NEAR(traceSlice(slice, 8, vec4(5.5f, 3.5f, 0, 1), vec4(-5, 0, 0, 0), 0, 1, 8, 8), 1.1f, 1e-5);  // leaves cell 0 at x = 0
  slice[0 * 8 + 4] = 1;  // cell (4, 0)
  EXPECT_GE(traceSlice(slice, 8, vec4(4.5f, 6.5f, 0, 1), vec4(0, -6, 0, 0), 0, 1, 8, 8), 0);
  EXPECT_EQ(traceSlice(slice, 8, vec4(4.5f, 6.5f, 0, 1), vec4(0, -4, 0, 0), 0, 1, 8, 8), -1);
}

TEST_F(TraceTest, OutsideTheWorld) {
  worldGrid[8][50][4095] = 1;
  // beyond the world in its own direction of travel: no hit
  EXPECT_FALSE(traceWorldRay(2, nullptr, vec4(4100, 50.5f, 8, 1), vec4(4110, 50.5f, 8, 1), nullptr, nullptr));
  // entering from beyond the far side
  float t;
  int cell[4];
  ASSERT_TRUE(traceWorldRay(0, nullptr, vec4(4100.5f, 50.5f, 8.5f, 1), vec4(4090.5f, 50.5f, 8.5f, 1), cell, &t));
  EXPECT_EQ(cell[0], 4095);
  EXPECT_NEAR(t, 0.45f, 1e-5);  // enters it at x = 4096
  // probe columns and rows outside the world are empty, not the other side's
  worldGrid[8][60][4095] = 1;
  worldGrid[8][255][30] = 1;
  EXPECT_FALSE(traceWorldRay(2, nullptr, vec4(1.5f, 55.5f, 8, 1), vec4(1.5f, 65.5f, 8, 1), nullptr, nullptr));
  EXPECT_FALSE(traceWorldRay(2, nullptr, vec4(25.5f, 0.5f, 8, 1), vec4(35.5f, 0.5f, 8, 1), nullptr, nullptr));
  worldGrid[8][60][4095] = 0;
  worldGrid[8][255][30] = 0;
  // probe layers outside 0..19 are empty
  worldGrid[0][10][10] = 1;
  EXPECT_TRUE(traceWorldRay(2, nullptr, vec4(5.5f, 10.5f, 1.5f, 1), vec4(15.5f, 10.5f, 1.5f, 1), nullptr, nullptr));
}

TEST_F(TraceTest, TiesStepYBeforeX) {
  // exactly diagonal: after (10, 10) the walk visits (10, 11) before (11, 10)
  worldGrid[8][11][10] = 1;
  worldGrid[8][10][11] = 2;
  int cell[4];
  ASSERT_TRUE(traceWorldRay(0, nullptr, vec4(10.5f, 10.5f, 8.5f, 1), vec4(14.5f, 14.5f, 8.5f, 1), cell, nullptr));
  EXPECT_EQ(cell[0], 10);
  EXPECT_EQ(cell[1], 11);
}

TEST(RayBox2D, HitsAndMisses) {
  const vec4 lo(-2, -2, -10, 0), hi(2, 2, 10, 0), zero(0, 0, 0, 0);
  struct Case {
    vec4 bmin, bmax, d, v;
    float maxT, t;
  } cases[] = {
      {vec4(10, -1, 0, 0), vec4(12, 1, 0, 0), vec4(20, 0, 0, 0), zero, 1, 0.4f},    // probe runs into it
      {vec4(10, 5, 0, 0), vec4(12, 7, 0, 0), vec4(20, 0, 0, 0), zero, 1, -1},       // passes below it
      {vec4(10, 2, 0, 0), vec4(12, 7, 0, 0), vec4(20, 0, 0, 0), zero, 1, 0.4f},     // touching counts
      {vec4(10, -1, 0, 0), vec4(12, 1, 0, 0), vec4(20, 0, 0, 0), zero, 0.4f, -1},   // at maxT: ignored
      {vec4(10, -1, 0, 0), vec4(12, 1, 0, 0), vec4(20, 0, 0, 0), vec4(20, 0, 0, 0), 1, -1},  // in step
      {vec4(-1, -1, 0, 0), vec4(1, 1, 0, 0), vec4(20, 0, 0, 0), zero, 1, -1},       // overlapping at 0
      {vec4(-1, 12, 0, 0), vec4(1, 14, 0, 0), zero, vec4(0, -20, 0, 0), 1, 0.5f},   // it falls onto it
      {vec4(30, -1, 0, 0), vec4(32, 1, 0, 0), vec4(20, 0, 0, 0), zero, 1, -1},      // out of reach
  };
  for (const Case& c : cases)
    EXPECT_NEAR(rayBox2D(c.bmin, c.bmax, lo, hi, c.d, c.v, c.maxT), c.t, 1e-5) << c.bmin.x() << " " << c.maxT;
}

// An enemy answering with a fixed box.
struct Target : GameObj {
  vec4 bmin, bmax;
  Target(vec4 a, vec4 b) : bmin(a), bmax(b) { enemies.pushBase(this); }
  float traceRay(const vec4& from, const vec4& d, float radius, float, float maxT) override {
    return actorTraceRay(bmin, bmax, vec4(0, 0, 0, 0), from, d, radius, maxT);
  }
};

TEST_F(TraceTest, TraceObjectsTakesTheNearestLiveOne) {
  Target* far = new Target(vec4(16, -1, 0, 0), vec4(18, 1, 0, 0));
  Target* near = new Target(vec4(8, -1, 0, 0), vec4(10, 1, 0, 0));
  GameObj* hit = nullptr;
  EXPECT_NEAR(traceObjects(nullptr, &hit, vec4(0, 0, 8, 1), vec4(20, 0, 0, 0), 2, 0.05f, 1), 0.3f, 1e-5);
  EXPECT_EQ(hit, near);
  hit = nullptr;
  EXPECT_NEAR(traceObjects(near, &hit, vec4(0, 0, 8, 1), vec4(20, 0, 0, 0), 2, 0.05f, 1), 0.7f, 1e-5);
  EXPECT_EQ(hit, far);
  near->remove();
  EXPECT_NEAR(traceObjects(nullptr, &hit, vec4(0, 0, 8, 1), vec4(20, 0, 0, 0), 2, 0.05f, 1), 0.7f, 1e-5);
  hit = nullptr;
  EXPECT_EQ(traceObjects(nullptr, &hit, vec4(0, 0, 8, 1), vec4(20, 0, 0, 0), 2, 0.05f, 0.5f), -1);
  EXPECT_EQ(hit, nullptr);
}

TEST(TraceSlice, HitReportsTheExitOfTheCell) {
  uint8_t slice[16 * 8] = {};
  slice[5 * 16 + 9] = 1;  // cell (9, 5)
  // along x in row 3 with radius 2: rows 1..5 are probed; the hit is in column 9, left at x = 10
  float t = traceSlice(slice, 16, vec4(0.5f, 3.5f, 0, 1), vec4(15, 0, 0, 0), 2, 1, 8, 16);
  EXPECT_NEAR(t, 9.5f / 15, 1e-5);
  EXPECT_EQ(traceSlice(slice, 16, vec4(0.5f, 3.5f, 0, 1), vec4(15, 0, 0, 0), 1, 1, 8, 16), -1);
  // maxT shortens the segment
  EXPECT_EQ(traceSlice(slice, 16, vec4(0.5f, 3.5f, 0, 1), vec4(15, 0, 0, 0), 2, 0.5f, 8, 16), -1);
  // starting beyond the slice towards it
  EXPECT_GE(traceSlice(slice, 16, vec4(-4.5f, 5.5f, 0, 1), vec4(20, 0, 0, 0), 0, 1, 8, 16), 0);
}

}  // namespace
