// The hero, upgrades, bullets that carve, debris particles and walking enemies on small
// hand-built worlds.
#include <gtest/gtest.h>
#include <string.h>

#include "game/bullet.h"
#include "game/enemy.h"
#include "game/hero.h"
#include "game/movement.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/world.h"
#include "kiln/random.h"

namespace {

// A hero whose input and aim come from the test instead of the window.
class TestHero : public Hero {
 public:
  float move = 0;
  bool jump = false, fire = false;
  vec4 aim = vec4(1000, 0, 8, 1);
  void getInput(float& m, bool& j, bool& f) override {
    m = move, j = jump, f = fire;
  }
  vec4 calcTargetPos() override { return aim; }
};

struct CacheRect {
  int calls, x0, y0, x1, y1;
} cacheRect;

void recordRect(VoxelCache*, int x0, int y0, int x1, int y1) {
  cacheRect.calls++;
  cacheRect.x0 = x0, cacheRect.y0 = y0, cacheRect.x1 = x1, cacheRect.y1 = y1;
}

// Fills the inclusive box on every layer.
void solid(int x0, int y0, int x1, int y1, uint8_t v) {
  for (int z = 0; z < WORLD_D; z++)
    for (int y = y0; y <= y1; y++) memset(&worldGrid[z][y][x0], v, x1 - x0 + 1);
}

class World : public ::testing::Test {
 protected:
  TestHero* hero;
  void SetUp() override {
    memset(worldGrid, 0, sizeof(worldGrid));
    solid(0, 0, 400, 19, 5);  // a floor whose top is y = 20
    particles.clear();
    levelComplete = false;
    hero = new TestHero;
    theHero = hero;
    newGame();
    placeHero(100, 20);
  }
  void TearDown() override {
    removeAllBullets();
    removeLevelActors();
    theHero = nullptr;
    hero->remove();
    flushRemovedObjects();
    particles.clear();
    worldCache = nullptr;
    levelSystemHooks.invalidateCacheRect = nullptr;
  }
  void step(int n = 1) {
    for (int i = 0; i < n; i++) updateObjects(0.05f);
  }
};

// ---- bullets carve

struct CarveCase {
  int level, side;
};

class Carve : public World, public ::testing::WithParamInterface<CarveCase> {};

TEST_P(Carve, SquareHoleLessCornersReachesTheCache) {
  const CarveCase c = GetParam();
  wallDestructionLevel = c.level;
  solid(200, 20, 260, 80, 7);  // a wall right of the hero
  worldGrid[10][50][200 + 1] = 130;  // an indestructible cell inside the hole's reach
  worldCache = reinterpret_cast<VoxelCache*>(&cacheRect);
  levelSystemHooks.invalidateCacheRect = recordRect;
  cacheRect = CacheRect{};
  gameRandom.state = 7;
  static WorldGrid before;
  memcpy(before, worldGrid, sizeof(before));
  Bullet* b = new Bullet(vec4(150, 50, 10, 1), vec4(200, 0, 0, 0), 0xFF14FF14, 5, hero);
  for (int i = 0; i < 10 && !(b->flags & BULLET_SPENT); i++) b->update(0.05f);
  ASSERT_TRUE(b->flags & BULLET_SPENT);
  // the cache learns the square; inside it every wall cell of layers 0..14 is gone but
  // the corners and the indestructible one, and nothing outside it changed
  ASSERT_EQ(1, cacheRect.calls);
  EXPECT_EQ(c.side, cacheRect.x1 - cacheRect.x0 + 1);
  EXPECT_EQ(c.side, cacheRect.y1 - cacheRect.y0 + 1);
  int changed = 0, expected = 0;
  for (int z = 0; z < WORLD_D; z++)
    for (int y = 0; y < 100; y++)
      for (int x = 140; x < 270; x++) {
        if (worldGrid[z][y][x] != before[z][y][x]) changed++;
        bool inside = x >= cacheRect.x0 && x <= cacheRect.x1 && y >= cacheRect.y0 && y <= cacheRect.y1;
        bool corner = (x == cacheRect.x0 || x == cacheRect.x1) && (y == cacheRect.y0 || y == cacheRect.y1);
        if (!inside || corner || z > 14) continue;
        if (before[z][y][x] == 7) {
          EXPECT_EQ(0, worldGrid[z][y][x]) << x << "," << y << "," << z;
          expected++;
        }
        if (before[z][y][x] == 130) EXPECT_EQ(130, worldGrid[z][y][x]);
      }
  EXPECT_GT(expected, 0);
  EXPECT_GE(changed, expected);
  EXPECT_LE(changed, expected + c.side * c.side * 3);  // layers 15..17 by the random depth
  EXPECT_EQ(130, worldGrid[10][50][201]);
  EXPECT_GT(particles.num, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, Carve, ::testing::Values(CarveCase{2, 5}, CarveCase{3, 7}, CarveCase{4, 9}));

TEST_F(World, DebrisSamplesOnePerEightCellsOfTheBox) {
  solid(200, 20, 260, 80, 7);
  Bullet* dig = new Bullet(vec4(0, 0, 0, 1), vec4(0, 0, 0, 0), 0, 5, hero);
  Bullet* plain = new Bullet(vec4(0, 0, 0, 1), vec4(0, 0, 0, 0), 0, 2, hero);
  struct {
    Bullet* b;
    int draws;
  } cases[] = {{dig, 182}, {plain, 9 * 9 * 18 / 64}};
  for (auto& c : cases) {
    particles.clear();
    int d = 0, ind = 0;
    c.b->spawnLevelJunk(226, 46, 0, 234, 54, 17, d, ind);  // W = 4, zmax = 17, all wall
    EXPECT_EQ(c.draws, d);
    EXPECT_EQ(0, ind);
    EXPECT_EQ(c.draws, particles.num);
  }
  // indestructible cells count but make no debris; empty cells count nothing
  solid(226, 46, 234, 54, 140);
  particles.clear();
  int d = 0, ind = 0;
  dig->spawnLevelJunk(226, 46, 0, 234, 54, 17, d, ind);
  EXPECT_EQ(0, d);
  EXPECT_EQ(182, ind);
  EXPECT_EQ(0, particles.num);
  d = ind = 0;
  dig->spawnLevelJunk(226, 200, 0, 234, 208, 17, d, ind);
  EXPECT_EQ(0, d + ind);
}

// ---- particles

TEST(Particles, AtRestKeepsItsPlaceOneStepThenFalls) {
  particles.clear();
  spawnParticle(vec4(10, 20, 5, 1), vec4::zero(), 0xFFFFFFFF, 1.0f);
  updateParticles(0.05f);
  ASSERT_EQ(1, particles.num);
  EXPECT_EQ(20.0f, particles[0].position.y());
  EXPECT_EQ(-25.0f, particles[0].velocity.y());
  EXPECT_EQ(0.0f, particles[0].velocity.x());
  updateParticles(0.05f);
  EXPECT_FLOAT_EQ(20.0f - 1.25f, particles[0].position.y());
  particles.clear();
}

TEST(Particles, ExpiredRecordsGoAndTheRestStepOnce) {
  particles.clear();
  spawnParticle(vec4::zero(), vec4(1, 0, 0, 0), 1, 0.05f);
  spawnParticle(vec4::zero(), vec4(1, 0, 0, 0), 2, 0.05f);
  spawnParticle(vec4::zero(), vec4(1, 0, 0, 0), 3, 1.0f);
  spawnParticle(vec4::zero(), vec4(1, 0, 0, 0), 4, 0.04f);
  updateParticles(0.05f);
  ASSERT_EQ(1, particles.num);
  EXPECT_EQ(3u, particles[0].colour);
  EXPECT_FLOAT_EQ(0.05f, particles[0].position.x());
  Particle* storage = particles.data;
  clearParticles();
  spawnParticle(vec4::zero(), vec4::zero(), 5, 1.0f);
  EXPECT_EQ(storage, particles.data);
  freeParticles();
  EXPECT_EQ(nullptr, particles.data);
  EXPECT_EQ(0, particles.cap);
}

// ---- the hero

TEST_F(World, JumpRisesAboutFortyVoxelsOnce) {
  step(4);  // settle on the floor
  EXPECT_NEAR(20.0f, hero->pos.y(), 0.02f);
  hero->jump = true;
  step(1);
  hero->jump = false;
  float top = hero->pos.y();
  for (int i = 0; i < 40; i++) {
    step(1);
    if (hero->pos.y() > top) top = hero->pos.y();
  }
  // 195 up against 500 down: about 195^2 / 1000 = 38 voxels
  EXPECT_GT(top - 20.0f, 34.0f);
  EXPECT_LT(top - 20.0f, 42.0f);
  EXPECT_NEAR(20.0f, hero->pos.y(), 0.02f);
}

TEST_F(World, WalkingClimbsStepsOfFourButNotFive) {
  solid(120, 20, 400, 23, 5);  // a step of 4
  solid(160, 24, 400, 28, 5);  // then one of 5
  hero->move = 1;
  step(40);
  EXPECT_NEAR(24.0f, hero->pos.y(), 0.05f);
  EXPECT_LT(hero->pos.x(), 160.0f - 3.9f);
  EXPECT_GT(hero->pos.x(), 150.0f);
  EXPECT_TRUE(hero->contacts & CONTACT_RIGHT);
}

TEST_F(World, FireDelayFollowsTheFireRate) {
  struct {
    float rate;
    int shotsInOneSecond;
  } cases[] = {{10.0f, 10}, {12.0f, 12}, {5.0f, 5}};
  for (auto& c : cases) {
    fireRate = c.rate;
    hero->fireDelay = 0;
    removeAllBullets();
    flushRemovedObjects();
    hero->fire = true;
    int shots = 0;
    for (int i = 0; i < 20; i++) {
      int before = bullets.getNum();
      hero->update(0.05f);
      for (int k = before; k < bullets.getNum(); k++) shots++;
    }
    EXPECT_NEAR(c.shotsInOneSecond, shots, 1) << c.rate;
  }
}

TEST_F(World, FirstShotFlagsAndSpeed) {
  hero->fire = true;
  hero->update(0.05f);
  ASSERT_EQ(1, bullets.getNum());
  Bullet* b = bullets[0];
  EXPECT_EQ(5, b->flags);
  EXPECT_EQ(0xFF14FF14u, b->colour);
  EXPECT_NEAR(200.0f, length3(b->vel).x(), 0.01f);
  EXPECT_GT(b->vel.x(), 199.0f);
  // shot in the first sub-step, then three more sub-steps of the delay ran
  EXPECT_FLOAT_EQ(0.1f - 3 * 0.0125f, hero->fireDelay);
}

TEST_F(World, EnemyTouchHurtsTheHeroOncePerSecond) {
  step(2);
  GameObj* e = new BaseEnemy;
  e->setPos(115, 20);
  e->wakeUp();  // walks left into the hero
  int before = hero->health;
  step(10);
  EXPECT_EQ(before - 1, hero->health);
  EXPECT_GT(hero->invulnTime, 0.0f);
  // the enemy turned away at the touch; a hit while invulnerable changes nothing
  EXPECT_FALSE(static_cast<BaseEnemy*>(e)->movingRight == 0 && (static_cast<BaseEnemy*>(e)->contacts & CONTACT_LEFT));
  hero->hit(hero->pos, 1);
  EXPECT_EQ(before - 1, hero->health);
}

TEST_F(World, SleepingEnemyHangsUntilWoken) {
  BaseEnemy* e = new BaseEnemy;
  e->setPos(300, 60);
  step(5);
  EXPECT_EQ(60.0f, e->pos.y());
  e->wakeUp();
  step(20);
  EXPECT_NEAR(20.0f, e->pos.y(), 0.05f);
}

TEST_F(World, EnemyDiesFromShotsInABurst) {
  BaseEnemy* e = new BaseEnemy;
  e->setPos(160, 20);
  hero->aim = vec4(160, 28, 8, 1);
  hero->fire = true;
  for (int i = 0; i < 20 && enemies.getNum(); i++) step(1);
  EXPECT_EQ(0, enemies.getNum());
  EXPECT_GE(particles.num, 150);
}

// ---- upgrades

TEST_F(World, NewGameAndUpgradeEffects) {
  EXPECT_EQ(1, currentLevel);
  EXPECT_EQ(0, upgradePoints);
  EXPECT_EQ(4, getHeroHealth());
  EXPECT_EQ(10.0f, fireRate);
  EXPECT_EQ(2, wallDestructionLevel);
  yx_dynArray<Upgrade*> offer;
  collectAvailableUpgrades(offer);
  EXPECT_EQ(0, offer.num);
  nextLevel();
  EXPECT_EQ(2, currentLevel);
  EXPECT_EQ(5, upgradePoints);
  collectAvailableUpgrades(offer);
  ASSERT_EQ(3, offer.num);
  EXPECT_STREQ("Health", offer[0]->getName().text);
  EXPECT_STREQ("Fire rate", offer[1]->getName().text);
  EXPECT_STREQ("Wall destruction", offer[2]->getName().text);
  for (int i = 0; i < 3; i++) offer[i]->apply();
  EXPECT_EQ(5, getHeroHealth());
  EXPECT_EQ(11.0f, fireRate);
  EXPECT_EQ(3, wallDestructionLevel);
  wallDestrUp.apply();
  EXPECT_FALSE(wallDestrUp.canUpgrade());
  upgradePoints = 100;
  offer.clear();
  collectAvailableUpgrades(offer);
  EXPECT_EQ(2, offer.num);
  upgradePoints = 3;
  offer.clear();
  collectAvailableUpgrades(offer);
  ASSERT_EQ(1, offer.num);
  EXPECT_EQ(&fireRateUp, offer[0]);
  newGame();
  EXPECT_EQ(4, getHeroHealth());
  EXPECT_EQ(10.0f, fireRate);
  EXPECT_EQ(2, wallDestructionLevel);
  EXPECT_EQ(1, currentLevel);
}

}  // namespace
