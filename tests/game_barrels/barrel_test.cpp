// Exploding barrels and bombs on small hand-built worlds, and on a level built by the
// generator from the shipped tiles.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "barrels_support.h"
#include "game/barrel.h"
#include "game/bullet.h"
#include "game/enemy.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "game/world.h"
#include "gen/levelGenRuntime.h"
#include "kiln/platform.h"
#include "kiln/random.h"

namespace {

ExplBarrel* barrelAt(float x, float y) {
  ExplBarrel* b = new ExplBarrel;
  b->setPos(x, y);
  return b;
}

Bomb* bombAt(float x, float y) {
  Bomb* b = new Bomb;
  b->setPos(x, y);
  return b;
}

static WorldGrid before;

using Blast = ObjectWorld;

TEST_F(Blast, ABarrelExplodesOnceAndGoesWithTheFlush) {
  ExplBarrel* b = barrelAt(200, 20);
  step(2);  // resting on the floor
  EXPECT_NEAR(20.0f, b->pos.y(), 0.02f);
  particles.clear();
  b->hit(vec4(195, 25, 8, 1), 1);
  EXPECT_EQ(0, b->health);
  EXPECT_TRUE(b->isRemoved());
  EXPECT_EQ(1, removedObjects.getNum());
  EXPECT_EQ(400, particles.num);
  EXPECT_EQ(1, soundEvents("barrel_explode"));
  // fire-coloured debris around the blast centre
  for (int i = 0; i < particles.num; i++) {
    const Particle& p = particles[i];
    EXPECT_EQ(0xFFFF0000u, p.colour & 0xFFFF00FFu);
    EXPECT_LE(fabsf(p.position.x() - 200), 20.0f);
    EXPECT_LE(fabsf(p.position.y() - 25), 20.0f);
    EXPECT_GE(p.life, 0.8f);
    EXPECT_LT(p.life, 1.2f + 1e-6f);
  }
  // a second hit, or another blast, finds it spent: no draw, no carving, no debris
  memcpy(before, worldGrid, sizeof before);
  uint64_t state = gameRandom.state;
  b->hit(vec4(195, 25, 8, 1), 1);
  b->explode();
  EXPECT_EQ(state, gameRandom.state);
  EXPECT_EQ(0, memcmp(before, worldGrid, sizeof before));
  EXPECT_EQ(400, particles.num);
  EXPECT_EQ(1, soundEvents("barrel_explode"));
  EXPECT_EQ(1, removedObjects.getNum());
  step(1);
  EXPECT_EQ(0, barrels.getNum());
  EXPECT_EQ(0, removedObjects.getNum());
}

TEST_F(Blast, ABulletSetsOffAChainInOnePass) {
  barrelAt(200, 20);
  barrelAt(230, 20);  // within the damage radius (40) of the first
  ExplBarrel* far = barrelAt(275, 20);  // 45 from the second: visited, pushed by nothing
  step(2);
  particles.clear();
  new Bullet(vec4(150, 25, 8, 1), vec4(200, 0, 0, 0), 0xFF14FF14, 5, hero);
  int passes = 0;
  while (barrels.getNum() == 3 && passes < 10) step(1), passes++;
  // both went in the pass in which the bullet arrived, the far one is untouched
  ASSERT_EQ(1, barrels.getNum());
  EXPECT_EQ(far, barrels[0]);
  EXPECT_EQ(2, soundEvents("barrel_explode"));
  EXPECT_EQ(1, far->health);
  EXPECT_EQ(0.0f, far->vel[0]);
  EXPECT_GE(passes, 2);  // the bullet flew ten voxels a step
  EXPECT_LE(passes, 6);
}

struct ReachCase {
  bool bomb;
  float dx;         // the explosive's x from the hero's (100)
  bool invulnerable;
  int healthAfter;  // from 4
  bool pushed;
};

class HeroInReach : public ObjectWorld, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(HeroInReach, LosesOnePointAndIsPushedAway) {
  const ReachCase c = GetParam();
  hero->invulnTime = c.invulnerable ? 1.0f : 0.0f;
  GameObj* e = c.bomb ? static_cast<GameObj*>(bombAt(100 + c.dx, 20)) : barrelAt(100 + c.dx, 20);
  e->explode();
  EXPECT_EQ(c.healthAfter, hero->health);
  // the hero's box centre (100, 27.5) from the blast centre (+5 above a barrel's feet, +4
  // above a bomb's), with the push of the table
  float dx = -c.dx, dy = c.bomb ? 3.5f : 2.5f;
  float d2 = dx * dx + dy * dy, d = sqrtf(d2);
  float s = fmaxf(0.0f, (c.bomb ? 200.0f : 400.0f) - d2 / 2);
  if (c.pushed) {
    EXPECT_LT(hero->vel[0], -50.0f);
    EXPECT_NEAR(s * dx / d, hero->vel[0], 0.2f);
    EXPECT_NEAR(s * dy / d, hero->vel[1], 0.2f);
    step(2);
    EXPECT_LT(hero->pos.x(), 95.0f);  // away from the blast
  } else {
    EXPECT_EQ(0.0f, hero->vel[0]);
    EXPECT_EQ(0.0f, hero->vel[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeroInReach,
    ::testing::Values(ReachCase{false, 20, false, 3, true},   // damaged and pushed
                      ReachCase{false, 20, true, 4, true},    // invulnerable: only pushed
                      ReachCase{false, 35, false, 3, false},  // damaged, the push is spent
                      ReachCase{false, 45, false, 4, false},  // in the push radius, no push
                      ReachCase{false, 100, false, 4, false},
                      ReachCase{true, 10, false, 3, true},
                      ReachCase{true, 25, false, 4, false}));

TEST_F(Blast, EnemiesInReachAreHitBombsAndBarrelsGoOff) {
  BaseEnemy* enemy = new BaseEnemy;
  enemy->setPos(180, 20);
  Bomb* bomb = bombAt(215, 20);
  ExplBarrel* b = barrelAt(200, 20);
  particles.clear();
  b->explode();
  EXPECT_EQ(0, enemy->health);
  EXPECT_EQ(0, enemy->asleep);
  EXPECT_TRUE(bomb->isRemoved());
  EXPECT_EQ(2, soundEvents("barrel_explode"));
  EXPECT_EQ(400 + 100 + 200, particles.num);  // barrel, bomb, the enemy's burst
}

// The mend: an object whose box centre is the blast centre is pushed straight up with the
// full strength, never by a NaN.
struct Target : GameObj {
  vec4 box;
  int hits = 0;
  float vx = 0, vy = 0;
  explicit Target(const vec4& b) : box(b) { enemies.pushBase(this); }
  vec4 getBox() override { return box; }
  void hit(const vec4&, int) override { hits++; }
  void addVel(float dx, float dy) override { vx += dx, vy += dy; }
  void update(float) override {}
};

TEST_F(Blast, ABoxCentredOnTheBlastIsThrownUp) {
  struct Case {
    bool bomb;
    float offset;  // of the box centre from the blast centre along x
    float vx, vy;
  } cases[] = {
      {false, 0, 0, 400},     {true, 0, 0, 200},
      {false, 1e-20f, 0, 400},  // d^2 is a denormal
      {false, 3, 395.5f, 0},
  };
  for (const Case& c : cases) {
    float cx = 300, cy = 20 + (c.bomb ? 4.0f : 5.0f);
    Target* t = new Target(vec4(cx + c.offset - 2, cy - 2, cx + c.offset + 2, cy + 2));
    GameObj* e = c.bomb ? static_cast<GameObj*>(bombAt(cx, 20)) : barrelAt(cx, 20);
    e->explode();
    EXPECT_EQ(1, t->hits);
    EXPECT_FALSE(isnan(t->vx) || isnan(t->vy)) << c.offset;
    EXPECT_NEAR(c.vx, t->vx, 0.2f) << c.offset;
    EXPECT_NEAR(c.vy, t->vy, 0.2f) << c.offset;
    t->remove();
    flushRemovedObjects();
  }
  // a bomb inside a barrel, its box centred on the barrel's blast, is thrown up finite
  Bomb* inner = bombAt(400, 21);
  ExplBarrel* outer = barrelAt(400, 20);
  outer->explode();
  EXPECT_TRUE(inner->isRemoved());
  EXPECT_EQ(0.0f, inner->vel[0]);
  EXPECT_NEAR(400.0f, inner->vel[1], 0.2f);
}

TEST_F(Blast, TheDamageReachEndsAtItsRadius) {
  // a box centred at the blast centre + (dx, dy): hit within the damage radius, bounds included
  struct Case {
    bool bomb;
    float dx, dy;
    bool hit;
  } cases[] = {
      {false, 40, 0, true},  {false, 40.25f, 0, false},
      {false, -24, 32, true}, {false, -24.25f, 32, false},  // squared 1600 over both axes
      {false, 0, -40, true}, {false, 0, -40.25f, false},    // from 5 above the barrel's feet
      {true, 20, 0, true},   {true, 20.25f, 0, false},
      {true, 0, -20, true},  {true, 0, -20.25f, false},     // from 4 above the bomb's
  };
  for (const Case& c : cases) {
    float cx = 300 + c.dx, cy = 20 + (c.bomb ? 4.0f : 5.0f) + c.dy;
    Target* t = new Target(vec4(cx - 2, cy - 2, cx + 2, cy + 2));
    GameObj* e = c.bomb ? static_cast<GameObj*>(bombAt(300, 20)) : barrelAt(300, 20);
    e->explode();
    EXPECT_EQ(c.hit ? 1 : 0, t->hits) << c.bomb << " " << c.dx << " " << c.dy;
    t->remove();
    flushRemovedObjects();
  }
}

struct CarveCase {
  bool bomb;
  int reach;  // the cache rectangle's half size
};

class Carve : public ObjectWorld, public ::testing::WithParamInterface<CarveCase> {};

TEST_P(Carve, FiveDrawnBoxesKeepCellsOf128AndAbove) {
  const CarveCase c = GetParam();
  // a wall with indestructible and exit-marker cells strewn through it
  for (int z = 0; z < WORLD_D; z++)
    for (int y = 20; y < 90; y++)
      for (int x = 250; x < 350; x++) {
        int k = x * 7 + y * 3 + z;
        worldGrid[z][y][x] = k % 11 == 0 ? 130 : k % 13 == 0 ? 200 : 7;
      }
  recordCacheRects();
  const int cx = 300, cy = 40 + (c.bomb ? 4 : 5);
  GameObj* e = c.bomb ? static_cast<GameObj*>(bombAt(cx, 40)) : barrelAt(cx, 40);
  gameRandom.state = 0x5EED;
  // the expected carving: five boxes, each from five draws in order
  Random r = gameRandom;
  memcpy(before, worldGrid, sizeof before);
  static WorldGrid expected;
  memcpy(expected, worldGrid, sizeof expected);
  int base = c.bomb ? 1 : 5, mask = c.bomb ? 1 : 15;
  for (int i = 0; i < 5; i++) {
    uint32_t h[5];
    for (uint32_t& v : h) v = r.nextU32();
    int zmax = 14 + (h[0] & 3);
    for (int z = 0; z <= zmax; z++)
      for (int y = cy - base - (int)(h[2] & mask); y <= cy + base + (int)(h[4] & mask); y++)
        for (int x = cx - base - (int)(h[1] & mask); x <= cx + base + (int)(h[3] & mask); x++)
          if (expected[z][y][x] < 128) expected[z][y][x] = 0;
  }
  e->explode();
  EXPECT_EQ(0, memcmp(expected, worldGrid, sizeof expected));
  int cleared = 0, kept = 0;
  for (int z = 0; z < WORLD_D; z++)
    for (int y = 0; y < WORLD_H; y++)
      for (int x = 0; x < 512; x++) {
        uint8_t was = before[z][y][x], now = worldGrid[z][y][x];
        if (was >= 128) {
          EXPECT_EQ(was, now);
          kept++;
        }
        if (was == now) continue;
        cleared++;
        EXPECT_EQ(0, now);
        EXPECT_LE(abs(x - cx), c.reach);
        EXPECT_LE(abs(y - cy), c.reach);
        EXPECT_LE(z, 17);
      }
  EXPECT_GT(cleared, 0);
  EXPECT_GT(kept, 0);
  ASSERT_EQ(1, cacheRects.size());
  EXPECT_EQ((CacheRect{cx - c.reach, cy - c.reach, cx + c.reach, cy + c.reach}), cacheRects[0]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Carve, ::testing::Values(CarveCase{false, 20}, CarveCase{true, 2}));

// ---- bombs

// Steps until the bomb explodes (its health drops), at most `limit`.
int stepsUntilExploded(Bomb* b, int limit) {
  for (int i = 1; i <= limit; i++) {
    b->update(0.05f);
    if (b->health <= 0) return i;
  }
  return -1;
}

TEST_F(Blast, ABombGoesOffAfterTwoSecondsAlone) {
  Bomb* b = bombAt(300, 20);
  // 2 s of 0.05 s steps; the float sum of forty steps leaves the fuse a hair above 0, so it
  // may take the forty-first
  int n = stepsUntilExploded(b, 60);
  EXPECT_GE(n, 40);
  EXPECT_LE(n, 41);
  EXPECT_EQ(1, soundEvents("barrel_explode"));
}

TEST_F(Blast, TheHeroNearCutsTheFuseToAFifthOfASecond) {
  Bomb* b = bombAt(300, 20);
  EXPECT_EQ(-1, stepsUntilExploded(b, 10));  // half a second with the hero far
  placeHero(290, 20);                        // (10, 4) from the bomb: within 15 voxels
  b->update(0.05f);
  EXPECT_LE(b->fuse, 0.2f);
  EXPECT_EQ(1, b->health);
  // 0.2 s more, and a step for the float sum of four
  int n = stepsUntilExploded(b, 10);
  EXPECT_GE(n, 4);
  EXPECT_LE(n, 5);
  // the hero outside 15 voxels leaves the fuse alone
  Bomb* other = bombAt(330, 20);  // (40, 4) away
  other->update(0.05f);
  EXPECT_FLOAT_EQ(1.95f, other->fuse);
}

TEST_F(Blast, TheFuseIsCutBelowFifteenVoxelsFromAPointFourAboveTheHerosFeet) {
  // the hero's feet at the bomb's place (300, 20, 8) + (dx, dy, dz)
  struct Case {
    float dx, dy, dz;
    bool cut;
  } cases[] = {
      {14.75f, -4, 0, true}, {15, -4, 0, false},  // squared distance 217.6, and 225 exactly
      {0, 10.75f, 0, true},  {0, 11, 0, false},
      {0, -18.75f, 0, true}, {0, -19, 0, false},
      {0, -4, 14.75f, true}, {0, -4, 15, false},  // z counts
  };
  for (const Case& c : cases) {
    Bomb* b = bombAt(300, 20);
    hero->pos = vec4(300 + c.dx, 20 + c.dy, 8 + c.dz, 1);
    b->update(0.05f);
    EXPECT_FLOAT_EQ(c.cut ? 0.2f : 1.95f, b->fuse) << c.dx << " " << c.dy << " " << c.dz;
    b->remove();
    flushRemovedObjects();
  }
}

TEST_F(Blast, ABombWhoseFuseEndsInTheAirExplodesThereAndStillMoves) {
  Bomb* b = bombAt(300, 200);
  b->fuse = 0.1f;
  b->update(0.05f);
  EXPECT_EQ(1, b->health);
  float y = b->pos.y();
  b->update(0.05f);
  EXPECT_EQ(0, b->health);
  EXPECT_TRUE(b->isRemoved());
  EXPECT_LT(b->pos.y(), y);  // the rest of the step ran
  EXPECT_GT(b->pos.y(), 100.0f);
  step(1);
  EXPECT_EQ(0, bombs.getNum());
}

TEST_F(Blast, BarrelsAndBombsFallLandAndCarry) {
  ExplBarrel* b = barrelAt(200, 60);
  for (int i = 0; i < 30; i++) step(1);
  EXPECT_NEAR(20.0f, b->pos.y(), 0.02f);
  EXPECT_NE(0, b->contacts & 2);
  // pushed sideways it slides to a stop (100 voxels/s^2 towards the carrier's 0)
  b->addVel(50, 0);
  for (int i = 0; i < 12; i++) step(1);
  EXPECT_EQ(0.0f, b->vel[0]);
  EXPECT_GT(b->pos.x(), 210.0f);
  // the hero stands on it
  placeHero(b->pos.x(), 40);
  for (int i = 0; i < 20; i++) step(1);
  EXPECT_NEAR(31.0f, hero->pos.y(), 0.05f);
  // dropped onto a walking enemy it lands there and is carried at the enemy's pace
  BaseEnemy* carrier = new BaseEnemy;
  carrier->setPos(350, 20);
  carrier->wakeUp();
  ExplBarrel* rider = barrelAt(350, 40);
  step(12);
  EXPECT_NE(0, rider->contacts & 2);
  EXPECT_NEAR(34.01f, rider->pos.y(), 0.02f);  // on the enemy's box, 14 high
  EXPECT_EQ(-30.0f, carrier->vel[0]);
  EXPECT_EQ(carrier->vel[0], rider->carrierVx);
  EXPECT_EQ(carrier->vel[0], rider->vel[0]);
  float riderX = rider->pos.x(), carrierX = carrier->pos.x();
  step(10);
  EXPECT_NEAR(-15.0f, carrier->pos.x() - carrierX, 0.1f);
  EXPECT_NEAR(-15.0f, rider->pos.x() - riderX, 0.1f);
  EXPECT_NEAR(34.01f, rider->pos.y(), 0.02f);
  // fallen out of the level it goes without a blast
  Bomb* lost = bombAt(600, 20);  // no floor there
  lost->fuse = 1000;
  for (int i = 0; i < 60 && !lost->isRemoved(); i++) lost->update(0.05f);
  EXPECT_TRUE(lost->isRemoved());
  EXPECT_EQ(0, soundEvents("barrel_explode"));
}

// ---- drawing

using Drawing = ObjectWorld;

TEST_F(Drawing, OnlyWhereTheRoundedDrawingPlaceIsInView) {
  uint8_t voxel[4] = {1, 1, 1, 1};
  VoxelGrid sprites[4];
  VoxelGrid** globals[4] = {&barrel, &bomb, &heart_bonus, &up_point};
  for (int i = 0; i < 4; i++) sprites[i].voxels = &voxel[i], *globals[i] = &sprites[i];
  const int view[4] = {400, 50, 500, 150};
  memcpy(visibleCellRect, view, sizeof view);
  struct Case {
    int kind;  // index into globals
    float prevX, x, y, t;
    bool drawn;
    float drawnX;
  } cases[] = {
      {0, 500.4f, 500.4f, 100, 0, true, 500.4f},  // rounded to the last column
      {0, 500.6f, 500.6f, 100, 0, false},
      {0, 496, 506, 100, 0.02f, true, 500},  // at 500 on its way to 506
      {1, 506, 496, 100, 0.02f, false},      // at 502 on its way back to 496
      {1, 450, 450, 49.6f, 0, true, 450},
      {1, 450, 450, 49.4f, 0, false},
      {2, 0, 399.6f, 100, 0, true, 399.6f},  // bonuses do not move
      {2, 0, 399.4f, 100, 0, false},
      {3, 0, 450, 150.4f, 0, true, 450},
      {3, 0, 450, 150.6f, 0, false},
  };
  const int codes[4] = {LEVEL_OBJECT_BARREL, LEVEL_OBJECT_BOMB, LEVEL_OBJECT_HEART_BONUS, LEVEL_OBJECT_UP_BONUS};
  for (const Case& c : cases) {
    GameObj* o = createLevelObject(codes[c.kind], c.x, c.y);
    if (c.kind == 0) static_cast<ExplBarrel*>(o)->prevPos = vec4(c.prevX, c.y, 8, 1);
    if (c.kind == 1) static_cast<Bomb*>(o)->prevPos = vec4(c.prevX, c.y, 8, 1);
    drawnSprites.clear();
    o->render(c.t);
    EXPECT_EQ(c.drawn ? 1u : 0u, drawnSprites.size()) << c.kind << " " << c.x << " " << c.y;
    if (c.drawn && drawnSprites.size() == 1) {
      EXPECT_EQ(&voxel[c.kind], drawnSprites[0].voxels);
      EXPECT_FLOAT_EQ(c.drawnX, drawnSprites[0].transform.r[3].x());
      EXPECT_FLOAT_EQ(c.y, drawnSprites[0].transform.r[3].y());
    }
    o->remove();
    flushRemovedObjects();
  }
  for (VoxelGrid** g : globals) *g = nullptr;
}

// ---- a generated level

TEST(KnownLevel, EveryPlacedObjectIsMadeAndEveryBarrelBlastKeepsTheHardCells) {
  LevelSystem level(12345);
  EXPECT_EQ(std::string::npos, level.buildLog.find("no class ExplBarrel"));
  EXPECT_EQ(std::string::npos, level.buildLog.find("no class HeartBonus"));
  EXPECT_EQ(std::string::npos, level.buildLog.find("no class UpBonus"));
  EXPECT_EQ(std::string::npos, level.buildLog.find("no class"));
  // every object the generator asked for is there, of its class; no template places a bomb
  EXPECT_EQ(level.asked[LEVEL_OBJECT_BARREL], barrels.getNum());
  EXPECT_EQ(level.asked[LEVEL_OBJECT_HEART_BONUS], heartBonuses.getNum());
  EXPECT_EQ(level.asked[LEVEL_OBJECT_UP_BONUS], upBonuses.getNum());
  EXPECT_EQ(0, level.asked[LEVEL_OBJECT_BOMB]);
  EXPECT_EQ(0, bombs.getNum());
  ASSERT_GT(barrels.getNum(), 0);
  ASSERT_GT(heartBonuses.getNum(), 0);
  ASSERT_GT(upBonuses.getNum(), 0);
  std::vector<vec4> placed;
  for (int i = 0; i < barrels.getNum(); i++) {
    ExplBarrel* b = barrels[i];
    EXPECT_EQ(8.0f, fmodf(b->pos.x(), 16.0f));
    EXPECT_EQ(0.0f, fmodf(b->pos.y(), 16.0f));
    placed.push_back(b->pos);
  }
  // a second later every barrel has come to rest below its place (some tiles leave it a drop)
  for (int i = 0; i < 20; i++) updateObjects(0.05f);
  ASSERT_EQ((int)placed.size(), barrels.getNum());
  for (int i = 0; i < barrels.getNum(); i++) {
    ExplBarrel* b = barrels[i];
    EXPECT_NE(0, b->contacts & 2) << i;
    EXPECT_NEAR(placed[i].x(), b->pos.x(), 0.5f) << i;
    EXPECT_LE(b->pos.y(), placed[i].y() + 0.02f) << i;
    EXPECT_GT(b->pos.y(), placed[i].y() - 48) << i;
    EXPECT_EQ(1, b->health) << i;
  }
  memcpy(before, worldGrid, sizeof before);
  int count = barrels.getNum();
  for (int i = 0; i < count; i++) barrels[i]->hit(barrels[i]->pos, 1);
  for (int i = 0; i < count; i++) EXPECT_EQ(0, barrels[i]->health);
  for (int i = 0; i < 40; i++) updateObjects(0.05f);
  EXPECT_EQ(0, barrels.getNum());
  int changed = 0;
  for (int z = 0; z < WORLD_D; z++)
    for (int y = 0; y < WORLD_H; y++)
      for (int x = 0; x < WORLD_W; x++) {
        uint8_t was = before[z][y][x], now = worldGrid[z][y][x];
        if (was == now) continue;
        changed++;
        ASSERT_LT(was, 128) << x << "," << y << "," << z;
        ASSERT_EQ(0, now);
      }
  EXPECT_GT(changed, 0);
  // whatever the blasts threw is somewhere
  for (GameObj* o : {static_cast<GameObj*>(theHero)}) {
    vec4 b = o->getBox();
    EXPECT_FALSE(isnan(b.x()) || isnan(b.y()) || isnan(b.z()) || isnan(b.w()));
  }
  for (int i = 0; i < enemies.getNum(); i++) {
    vec4 b = enemies.at(i)->getBox();
    EXPECT_FALSE(isnan(b.x()) || isnan(b.y()) || isnan(b.z()) || isnan(b.w()));
  }
}

}  // namespace
