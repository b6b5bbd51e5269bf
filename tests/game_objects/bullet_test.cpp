// Bullets against floors, ceilings and walls one voxel thick: fired along both axes and the
// diagonals, a hair off them, from starts on cell faces and between them, none gets through,
// and none hits what stands behind.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "game/bullet.h"
#include "game/particles.h"
#include "game/trace.h"
#include "game/world.h"
#include "support.h"

namespace {

enum { WALL = 130 };  // indestructible: the digging bullet leaves it standing

// A plane of one voxel across the whole world and all its layers: the row `at` (a floor or
// ceiling) when horizontal, else the column `at` (a wall).
void buildPlane(bool horizontal, int at) {
  clearWorld();
  for (int z = 0; z < WORLD_D; z++) {
    if (horizontal) {
      for (int x = 0; x < WORLD_W; x++) worldGrid[z][at][x] = WALL;
    } else {
      for (int y = 0; y < WORLD_H; y++) worldGrid[z][y][at] = WALL;
    }
  }
}

// A still enemy with a fixed box that counts the hits it takes.
struct Target : GameObj {
  vec4 bmin, bmax;
  int hits = 0;
  Target(vec4 a, vec4 b) : bmin(a), bmax(b) { enemies.pushBase(this); }
  float traceRay(const vec4& from, const vec4& d, float radius, float, float maxT) override {
    return actorTraceRay(bmin, bmax, vec4(0, 0, 0, 0), from, d, radius, maxT);
  }
  void hit(const vec4&, int) override { hits++; }
};

struct Flight {
  float reached;  // the bullet's last place along the axis of the plane's normal
  bool spent;
};

Flight fly(const vec4& from, const vec4& dir, bool horizontal) {
  Bullet* b = new Bullet(from, dir * vec4::splat(200.0f), 0xFF14FF14, BULLET_HERO | BULLET_DIGGING, nullptr);
  for (int step = 0; step < 12 && !(b->flags & BULLET_SPENT); step++) b->update(0.05f);
  Flight f = {horizontal ? b->pos.y() : b->pos.x(), (b->flags & BULLET_SPENT) != 0};
  b->remove();
  flushRemovedObjects();
  particles.clear();
  return f;
}

std::string describe(const vec4& from, const vec4& dir) {
  char text[200];
  snprintf(text, sizeof text, "from (%.8g, %.8g, %.8g) along (%.9g, %.9g, %.9g)", from.x(), from.y(), from.z(),
           dir.x(), dir.y(), dir.z());
  return text;
}

struct BulletTest : ::testing::Test {
  void SetUp() override { clearWorld(); }
  void TearDown() override {
    clearObjects();
    particles.clear();
  }
};

// Behind the plane, touching its far face, stands an enemy. Starts: along the plane's normal
// at distances over more than a whole step of ten cells, in quarter cells and on a cell face;
// across it on even and odd faces, a cell's middle and a hair beside a face. Directions: at
// the plane or along its diagonals, a hair off them, with and without a small z part.
TEST_F(BulletTest, NoneCrossesAOneVoxelPlaneOrHitsWhatStandsBehind) {
  const int plane = 100;
  const float across[] = {200.0f, 201.0f, 200.5f, 200.0001f, 199.9999f, 201.0001f, 200.99999f};
  const float offAxis[] = {0.0f, -0.0f, 1e-9f, -1e-9f, 1e-7f, -1e-7f, 1e-6f, -1e-6f, 1e-4f, -1e-4f, 0.01f, -0.01f};
  const float zParts[] = {0.0f, -0.05f};
  int shots = 0;
  std::vector<std::string> through;
  for (int horizontal = 0; horizontal < 2; horizontal++) {
    for (int side = -1; side <= 1; side += 2) {  // -1: the start is below or left of the plane
      buildPlane(horizontal, plane);
      // the enemy: 15 cells deep behind the plane, 0.01 off its far face, wide across
      float n0 = side < 0 ? plane + 1.01f : plane - 15.01f, n1 = n0 + 14;
      Target* behind = horizontal ? new Target(vec4(130, n0, 0, 0), vec4(270, n1, 0, 0))
                                  : new Target(vec4(n0, 130, 0, 0), vec4(n1, 230, 0, 0));
      for (int diagonal = -1; diagonal <= 1; diagonal++) {  // 0: straight at the plane
        for (float off : offAxis) {
          for (float dz : zParts) {
            for (int k = 0; k <= 88; k++) {
              float gap = 2.0f + 0.25f * (float)k;
              float normal = side < 0 ? plane - gap : plane + 1 + gap;
              if (k == 88) normal = side < 0 ? (float)plane - 4 : (float)plane + 5;  // a face
              for (float lateral : across) {
                float n = (float)-side, l = (float)diagonal + off;
                vec4 dir = horizontal ? vec4(l, n, dz, 0) : vec4(n, l, dz, 0);
                dir = dir / length3(dir).x();
                vec4 from = horizontal ? vec4(lateral, normal, 8, 1) : vec4(normal, lateral, 8, 1);
                int hitsBefore = behind->hits;
                Flight f = fly(from, dir, horizontal);
                // stopped on its own side, at most at the plane's near face
                bool crossed = side < 0 ? f.reached > plane + 1e-3f : f.reached < plane + 1 - 1e-3f;
                if (!f.spent || crossed || behind->hits != hitsBefore)
                  through.push_back(describe(from, dir) + (behind->hits != hitsBefore ? " hit the enemy"
                                                           : f.spent                  ? " crossed"
                                                                                      : " flew on"));
                shots++;
              }
            }
          }
        }
      }
      clearObjects();
    }
  }
  EXPECT_GT(shots, 40000);
  EXPECT_TRUE(through.empty()) << through.size() << " of " << shots << " got through, first: " << through[0];
}

// An enemy on a floor with a wall one voxel thick at its back: shots along the floor, down
// onto it and along the diagonal hit it; a shot from the wall's far side meets the wall.
TEST_F(BulletTest, EnemiesBesideOrBeforeAWallAreHit) {
  buildPlane(true, 100);
  for (int z = 0; z < WORLD_D; z++)
    for (int y = 101; y < 140; y++) worldGrid[z][y][240] = WALL;
  Target* enemy = new Target(vec4(231.99f, 101.01f, 0, 0), vec4(239.99f, 116.01f, 0, 0));
  const float d = 0.70710678f;
  struct {
    vec4 from, dir;
    int hits;
  } cases[] = {
      {vec4(160.5f, 103.5f, 8, 1), vec4(1, 0, 0, 0), 1},
      {vec4(160.5f, 110.5f, 8, 1), vec4(1, 0, 0, 0), 1},
      {vec4(235.5f, 135.5f, 8, 1), vec4(0, -1, 0, 0), 1},
      {vec4(210.5f, 140.5f, 8, 1), vec4(d, -d, 0, 0), 1},
      {vec4(300.5f, 108.5f, 8, 1), vec4(-1, 0, 0, 0), 0},
  };
  for (auto& c : cases) {
    int before = enemy->hits;
    fly(c.from, c.dir, false);
    EXPECT_EQ(enemy->hits - before, c.hits) << describe(c.from, c.dir);
  }
}

}  // namespace
