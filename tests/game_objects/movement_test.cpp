#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include "game/movement.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "support.h"

namespace {

const vec4 HERO_BOX(-4, 0, 4, 15);

void solid(int x0, int y0, int x1, int y1, uint8_t v = 1, int z = COLLISION_LAYER) {
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) worldGrid[z][y][x] = v;
}

// An actor standing in the enemies list with a fixed world box and velocity.
struct Block : GameObj {
  vec4 box, vel;
  int kind;
  Block(vec4 b, vec4 v, int k) : box(b), vel(v), kind(k) { enemies.pushBase(this); }
  vec4 getBox() override { return box; }
  int scanX(float from, float& to, float y0, float y1) override {
    return actorScanX(box, kind, from, to, y0, y1);
  }
  int scanY(float x0, float x1, float from, float& to, float carrier[2]) override {
    return actorScanY(box, kind, vel.x(), vel.y(), x0, x1, from, to, carrier);
  }
};

struct Mover : GameObj {};

struct MovementTest : ::testing::Test {
  void SetUp() override {
    clearWorld();
    solid(0, 0, 400, 99);  // the floor: its top is y = 100
  }
  void TearDown() override { clearObjects(); }
};

TEST_F(MovementTest, StepOfFourIsClimbed) {
  solid(110, 100, 140, 103);
  vec4 pos(105.5f, 100.01f, 8, 1);
  float carrier[2] = {0, 0};
  int flags = moveBox(pos, nullptr, vec4(107.5f, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_EQ(flags & CONTACT_RIGHT, 0);
  EXPECT_NEAR(pos.x(), 107.5f, 1e-4);
  EXPECT_NEAR(pos.y(), 104.01f, 1e-3);
  EXPECT_EQ(pos.z(), 8);
}

TEST_F(MovementTest, WallOfFiveStopsShortWithFlag4) {
  solid(110, 100, 140, 104);
  vec4 pos(105.5f, 100.01f, 8, 1);
  float carrier[2] = {0, 0};
  int flags = moveBox(pos, nullptr, vec4(107.5f, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_EQ(flags, CONTACT_RIGHT | CONTACT_LANDED);
  EXPECT_NEAR(pos.x() + 4, 110 - 0.01f, 1e-4);
  EXPECT_NEAR(pos.y(), 100.01f, 1e-3);
  // the same towards -x
  solid(60, 100, 90, 104);
  pos = vec4(95.5f, 100.01f, 8, 1);
  flags = moveBox(pos, nullptr, vec4(93.5f, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_EQ(flags, CONTACT_LEFT | CONTACT_LANDED);
  EXPECT_NEAR(pos.x() - 4, 91.01f, 1e-4);
}

TEST_F(MovementTest, PillarUnderHalfTheBoxPushesItOut) {
  solid(102, 0, 102, 255);  // one column wide, free on both sides
  int flags = 0;
  float dx = sweepBoxXCentred(flags, nullptr, vec4(96, 100.01f, 104, 115.01f), 0);
  EXPECT_NE(flags & CONTACT_RIGHT, 0);
  EXPECT_NEAR(96 + dx + 8, 101.99f, 1e-4);  // the right edge now clears the pillar
  vec4 pos(100, 100.01f, 8, 1);
  float carrier[2] = {0, 0};
  flags = moveBox(pos, nullptr, pos, HERO_BOX, carrier, 0);
  EXPECT_NE(flags & CONTACT_RIGHT, 0);
  EXPECT_NEAR(pos.x() + 4, 101.99f, 1e-4);
}

TEST_F(MovementTest, NoStepUpIntoACeiling) {
  solid(110, 100, 140, 103);
  solid(110, 117, 140, 130);  // room for the box beside the step, not on it
  vec4 pos(105.5f, 100.01f, 8, 1);
  float carrier[2] = {0, 0};
  int flags = moveBox(pos, nullptr, vec4(107.5f, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_NE(flags & CONTACT_RIGHT, 0);
  EXPECT_EQ(flags & CONTACT_CEILING, 0);  // the probe's flags stay out of the answer
  EXPECT_NEAR(pos.x() + 4, 109.99f, 1e-4);
  EXPECT_NEAR(pos.y(), 100.01f, 1e-3);
}

TEST_F(MovementTest, LandingAndCeiling) {
  vec4 pos(50, 105, 8, 1);
  float carrier[2] = {5, 5};
  int flags = moveBox(pos, nullptr, vec4(50, 95, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_EQ(flags, CONTACT_LANDED);
  EXPECT_NEAR(pos.y(), 100.01f, 1e-4);
  EXPECT_EQ(carrier[0], 0);
  EXPECT_EQ(carrier[1], 0);
  // resting with a small downward target lands every move
  for (int i = 0; i < 3; i++) {
    carrier[0] = carrier[1] = 5;
    EXPECT_EQ(moveBox(pos, nullptr, pos - vec4(0, 0.1f, 0, 0), HERO_BOX, carrier, 4.0f), CONTACT_LANDED);
    EXPECT_NEAR(pos.y(), 100.01f, 1e-4);
    EXPECT_EQ(carrier[1], 0);
  }
  // a free fall keeps the carrier
  pos = vec4(50, 150, 8, 1);
  carrier[0] = carrier[1] = 5;
  EXPECT_EQ(moveBox(pos, nullptr, vec4(50, 149, 8, 1), HERO_BOX, carrier, 4.0f), 0);
  EXPECT_NEAR(pos.y(), 149, 1e-4);
  EXPECT_EQ(carrier[0], 5);
  // jumping into a ceiling at row 130
  solid(0, 130, 400, 140);
  pos = vec4(50, 110, 8, 1);
  flags = moveBox(pos, nullptr, vec4(50, 120, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_EQ(flags, CONTACT_CEILING);
  EXPECT_NEAR(pos.y() + 15, 129.99f, 1e-4);
}

TEST_F(MovementTest, ExitMarkerCells) {
  solid(40, 99, 60, 99, 200);  // an exit platform in the floor
  vec4 pos(50, 105, 8, 1);
  float carrier[2] = {0, 0};
  EXPECT_EQ(moveBox(pos, nullptr, vec4(50, 95, 8, 1), HERO_BOX, carrier, 4.0f),
            CONTACT_LANDED | CONTACT_EXIT);
  solid(120, 100, 120, 120, 192);
  pos = vec4(110, 100.01f, 8, 1);
  EXPECT_EQ(moveBox(pos, nullptr, vec4(118, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f),
            CONTACT_RIGHT | CONTACT_EXIT | CONTACT_LANDED);
  // 191 is indestructible but no exit
  solid(120, 100, 120, 120, 191);
  pos = vec4(110, 100.01f, 8, 1);
  EXPECT_EQ(moveBox(pos, nullptr, vec4(118, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f),
            CONTACT_RIGHT | CONTACT_LANDED);
}

TEST_F(MovementTest, OnlyLayer10Collides) {
  for (int z = 0; z < WORLD_D; z++)
    if (z != COLLISION_LAYER) solid(110, 100, 140, 120, 5, z);
  vec4 pos(105.5f, 100.01f, 8, 1);
  float carrier[2] = {0, 0};
  EXPECT_EQ(moveBox(pos, nullptr, vec4(109.5f, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f),
            CONTACT_LANDED);
  EXPECT_NEAR(pos.x(), 109.5f, 1e-4);
}

// Beyond the world's left and right sides every cell is solid: a box stops at a side and
// never meets the cells of the other side; above and below the world every cell is empty.
TEST_F(MovementTest, TheWorldsSidesAreWallsAndItsTopIsOpen) {
  solid(3800, 0, 4095, 99);         // a floor at the right side too
  solid(4080, 100, 4095, 140, 200);  // exit cells at the right side, seen by no wrap
  solid(3000, 100, 3000, 99 + 16);   // (a pillar far from both sides)
  struct {
    float x, y, tx;
    float wantX, wantY;
    int flags;
  } cases[] = {
      {6, 100.01f, 1, 4.01f, 100.01f, CONTACT_LEFT | CONTACT_LANDED},           // the left side
      {4000, 100.01f, 4100, 4079.99f - 4, 100.01f, CONTACT_RIGHT | CONTACT_EXIT | CONTACT_LANDED},
      {50, 250, 60, 60, 250, 0},  // a box reaching above the world moves freely there
  };
  for (auto& c : cases) {
    vec4 pos(c.x, c.y, 8, 1);
    float carrier[2] = {0, 0};
    int flags = moveBox(pos, nullptr, vec4(c.tx, c.y - (c.y < 200 ? 0.1f : 0.0f), 8, 1), HERO_BOX, carrier, 4.0f);
    EXPECT_EQ(flags, c.flags) << c.x;
    EXPECT_NEAR(pos.x(), c.wantX, 1e-3) << c.x;
    EXPECT_NEAR(pos.y(), c.wantY, 1e-3) << c.x;
  }
  // the right side itself, with no exit cells before it
  solid(4080, 100, 4095, 140, 0);
  vec4 pos(4088, 100.01f, 8, 1);
  float carrier[2] = {0, 0};
  EXPECT_EQ(moveBox(pos, nullptr, vec4(4100, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f), CONTACT_RIGHT | CONTACT_LANDED);
  EXPECT_NEAR(pos.x() + 4, 4095.99f, 1e-3);
  // the sweeps alone: past the left side towards -x, and down beside the right one
  int flags = 0;
  EXPECT_NEAR(scanWorldX(flags, 2, -10, 100, 110), 0.01f, 1e-4);
  EXPECT_EQ(flags, CONTACT_LEFT);
  flags = 0;
  EXPECT_NEAR(scanWorldX(flags, 4093, 4110, 100, 110), 4095.99f, 1e-3);
  EXPECT_EQ(flags, CONTACT_RIGHT);
}

// Whatever box a scan gets, it looks at no more than the world and its one-cell border: an
// inverted box (one that overlaps nothing) meets nothing, a huge one the cells of the world.
TEST_F(MovementTest, ScansOfInvertedOrHugeBoxesReturnAtOnce) {
  const float M = FLT_MAX, INF = INFINITY;
  struct {
    const char* name;
    bool alongY;
    float a0, a1, from, to;  // the cross span, then the sweep
    float want;
    int flags;
  } cases[] = {
      {"x sweep, inverted rows", false, M, -M, 50, 60, 60, 0},
      {"x sweep, every row", false, -M, M, 50, 60, 49.99f, CONTACT_RIGHT},  // into the floor
      {"x sweep, every row, open air", false, -M, M, 500, 600, 600, 0},
      {"x sweep to infinity", false, 150, 160, 50, INF, 4095.99f, CONTACT_RIGHT},
      {"y sweep, inverted columns", true, M, -M, 150, 50, 50, 0},
      {"y sweep, every column", true, -M, M, 150, 50, 150.01f, CONTACT_LANDED},  // the sides' walls
  };
  for (auto& c : cases) {
    float got = 0;
    int flags = 0;
    failIfHangs(c.name, 20, [&] {
      float carrier[2] = {0, 0};
      got = c.alongY ? scanWorldY(flags, carrier, c.a0, c.a1, c.from, c.to)
                     : scanWorldX(flags, c.from, c.to, c.a0, c.a1);
    });
    EXPECT_NEAR(got, c.want, 1e-3) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
  }
}

TEST_F(MovementTest, StandingOnAWalkingEnemy) {
  solid(40, 99, 60, 99, 200);
  Block* enemy = new Block(vec4(44, 100, 56, 114), vec4(3, -1, 0, 0), CONTACT_ENEMY);
  Mover* me = new Mover;
  vec4 pos(50, 120, 8, 1);
  float carrier[2] = {0, 0};
  int flags = moveBox(pos, me, vec4(50, 110, 8, 1), HERO_BOX, carrier, 4.0f);
  // the enemy's answer wins over the exit floor's flags
  EXPECT_EQ(flags, CONTACT_LANDED | CONTACT_ENEMY);
  EXPECT_NEAR(pos.y(), 114.01f, 1e-4);
  EXPECT_EQ(carrier[0], 3);
  EXPECT_EQ(carrier[1], -1);
  // with no mover only the world is swept
  pos = vec4(50, 120, 8, 1);
  flags = moveBox(pos, nullptr, vec4(50, 110, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_EQ(flags, 0);
  EXPECT_NEAR(pos.y(), 110, 1e-4);
  // the mover itself and removed actors are skipped
  enemy->remove();
  pos = vec4(50, 120, 8, 1);
  EXPECT_EQ(moveBox(pos, me, vec4(50, 110, 8, 1), HERO_BOX, carrier, 4.0f), 0);
}

TEST_F(MovementTest, WalkingIntoAnActor) {
  new Block(vec4(60, 100, 70, 114), vec4(0, 0, 0, 0), CONTACT_HERO);
  Mover* me = new Mover;
  vec4 pos(50, 100.01f, 8, 1);
  float carrier[2] = {0, 0};
  int flags = moveBox(pos, me, vec4(58, 99.9f, 8, 1), HERO_BOX, carrier, 4.0f);
  EXPECT_EQ(flags, CONTACT_RIGHT | CONTACT_HERO | CONTACT_LANDED);
  EXPECT_NEAR(pos.x() + 4, 59.99f, 1e-4);
}

TEST(ActorScan, Answers) {
  const vec4 b(10, 10, 20, 20);
  float carrier[2] = {0, 0};
  struct Case {
    float from, to, lo, hi;
    int flags;
    float result;
  } xs[] = {
      {0, 15, 12, 14, 4 | 0x20, 9.99f},   // right into it
      {0, 5, 12, 14, 0, 5},               // short of it
      {0, 15, 20, 30, 0, 15},             // above it (touching spans do not overlap)
      {30, 15, 12, 14, 1 | 0x20, 20.01f}, // left into it
      {15, 30, 12, 14, 4 | 0x20, 15},     // already inside: held at from
  };
  for (const Case& c : xs) {
    float to = c.to;
    EXPECT_EQ(actorScanX(b, CONTACT_HERO, c.from, to, c.lo, c.hi), c.flags) << c.from << " " << c.to;
    EXPECT_NEAR(to, c.result, 1e-5);
    to = c.to;
    EXPECT_EQ(actorScanY(b, CONTACT_HERO, 7, 8, c.lo, c.hi, c.from, to, carrier),
              c.flags ? (c.flags & 4 ? 8 : 2) | 0x20 : 0);
    EXPECT_NEAR(to, c.result, 1e-5);
  }
  EXPECT_EQ(carrier[0], 7);
  EXPECT_EQ(carrier[1], 8);
}

// A slice of 4 x 4 with its cell (2, 1) solid, turned by a quarter turn: local u runs along
// cell y.
TEST(SliceScan, RotatedSliceBlocks) {
  uint8_t slice[16] = {};
  slice[1 * 4 + 2] = 1;
  const float identity[4] = {1, 0, 0, 1};
  float limit = 10;
  EXPECT_TRUE(scanSlice(limit, slice, identity, 0, 1.2f, 1.8f, 4, 4, 4));
  EXPECT_NEAR(limit, 1.99f, 1e-5);
  limit = 10;
  EXPECT_FALSE(scanSlice(limit, slice, identity, 0, 2.05f, 3, 4, 4, 4));  // spans shrink by 0.1
  EXPECT_EQ(limit, 10);
  const float quarter[4] = {0, 1, 1, 0};  // x = v, y = u
  limit = 10;
  EXPECT_TRUE(scanSlice(limit, slice, quarter, 0, 2.2f, 2.8f, 4, 4, 4));
  EXPECT_NEAR(limit, 0.99f, 1e-5);
  // a boss part at (100, 50) without rotation, moving an edge into it from the left
  const vec4 r0(1, 0, 0, 0), r1(0, 1, 0, 0), t(100, 50, 8, 1);
  float to = 110;
  EXPECT_EQ(sliceScanX(slice, 4, 4, r0, r1, t, 90, to, 51.2f, 51.8f), CONTACT_RIGHT);
  EXPECT_NEAR(to, 101.99f, 1e-4);
  to = 90;
  EXPECT_EQ(sliceScanX(slice, 4, 4, r0, r1, t, 110, to, 51.2f, 51.8f), CONTACT_LEFT);
  EXPECT_NEAR(to, 103.01f, 1e-4);
  // landing on it from above: the carrier is the part's surface velocity
  float carrier[2] = {0, 0};
  to = 40;
  EXPECT_EQ(sliceScanY(slice, 4, 4, r0, r1, t, vec4(100, 50, 8, 1), vec4(2, 3, 0, 0), 0.5f,
                       102.2f, 102.8f, 60, to, carrier),
            CONTACT_LANDED);
  EXPECT_NEAR(to, 52.01f, 1e-4);
  EXPECT_NEAR(carrier[0], 2 + 0.5f * (52.01f - 50), 1e-4);
  EXPECT_NEAR(carrier[1], 3 - 0.5f * (102.5f - 100), 1e-4);
}

}  // namespace
