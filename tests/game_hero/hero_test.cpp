// The hero, upgrades, bullets that carve, debris particles and walking enemies on small
// hand-built worlds.
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "game/bullet.h"
#include "game/enemy.h"
#include "game/gameMain.h"
#include "game/hero.h"
#include "game/movement.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/game.h"
#include "game/gameMode.h"
#include "game/world.h"
#include "kiln/font.h"
#include "kiln/input.h"
#include "kiln/platform.h"
#include "kiln/random.h"

extern bool windowActive;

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

// The sound events raised since the last call, by name (what the F3 log puts on screen).
std::vector<std::string> raisedSounds() {
  static const char prefix[] = "sound event '";
  std::vector<std::string> names;
  for (int i = 0; i < screenLogLineCount(); i++) {
    std::string line = screenLogLine(i);
    if (line.compare(0, sizeof prefix - 1, prefix) == 0)
      names.push_back(line.substr(sizeof prefix - 1, line.size() - sizeof prefix));
  }
  clearScreenLog();
  return names;
}
typedef std::vector<std::string> Names;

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
    logSoundEvents = true;
    clearScreenLog();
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
    logSoundEvents = false;
    clearScreenLog();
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

// The first random state from which b's impact on the cell (cx, cy) samples counts that
// want accepts; the impact draws the hole's depth first, then the samples.
template <class F>
uint64_t stateWhere(Bullet* b, int cx, int cy, F want) {
  const int w = wallDestructionLevel;
  for (uint64_t s = 1; s < 20000; s++) {
    gameRandom.state = s;
    int zmax = 14 + (int)(gameRandom.nextU32() & 3);
    int d = 0, ind = 0;
    b->spawnLevelJunk(cx - w, cy - w, 0, cx + w, cy + w, zmax, d, ind);
    particles.clear();
    if (want(d, ind)) {
      gameRandom.state = s;
      return s;
    }
  }
  ADD_FAILURE() << "no such state";
  return 0;
}

TEST_F(World, ImpactSoundFollowsTheSampledVoxels) {
  // a bullet from x = 150 at y = 50, layer 10, meets the column x = 200 (the hole's centre)
  struct {
    const char* what;
    uint8_t even, odd;  // the wall's columns x = 200, 202, ... and 201, 203, ...
    int flags;
    bool (*want)(int destructible, int indestructible);
    Names sounds;
  } cases[] = {
      {"destructible wall", 7, 7, 5, [](int d, int i) { return d > 0 && i == 0; }, {"bullet_destroys_wall"}},
      {"more destructible", 7, 130, 5, [](int d, int i) { return d == i + 1; }, {"bullet_destroys_wall"}},
      {"equal counts", 7, 130, 5, [](int d, int i) { return d == i && d > 0; }, {"bullet_hits_indestructible"}},
      {"indestructible wall", 130, 130, 5, [](int d, int i) { return i > 0; }, {"bullet_hits_indestructible"}},
      {"not digging", 7, 7, 1, [](int d, int) { return d > 0; }, {"bullet_hits_indestructible"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    solid(200, 20, 260, 80, c.even);
    for (int x = 201; x <= 260; x += 2) solid(x, 20, x, 80, c.odd);
    static WorldGrid before;
    memcpy(before, worldGrid, sizeof before);
    Bullet* b = new Bullet(vec4(150, 50, 10, 1), vec4(200, 0, 0, 0), 0xFF14FF14, c.flags, hero);
    stateWhere(b, 200, 50, c.want);
    raisedSounds();
    for (int i = 0; i < 10 && !(b->flags & BULLET_SPENT); i++) b->update(0.05f);
    ASSERT_TRUE(b->flags & BULLET_SPENT);
    EXPECT_EQ(c.sounds, raisedSounds());
    bool carved = memcmp(before, worldGrid, sizeof before) != 0;
    EXPECT_EQ((c.flags & BULLET_DIGGING) && c.even < 128, carved);
    solid(140, 20, 270, 100, 0);
    particles.clear();
  }
}

TEST_F(World, AnImpactThatSamplesNoVoxelIsSilentButStillDigs) {
  worldGrid[10][50][200] = 7;  // one voxel in a box of at least 5 x 5 x 15 cells
  Bullet* b = new Bullet(vec4(150, 50, 10, 1), vec4(200, 0, 0, 0), 0xFF14FF14, 5, hero);
  stateWhere(b, 200, 50, [](int d, int i) { return d + i == 0; });
  raisedSounds();
  for (int i = 0; i < 10 && !(b->flags & BULLET_SPENT); i++) b->update(0.05f);
  ASSERT_TRUE(b->flags & BULLET_SPENT);
  EXPECT_EQ(Names{}, raisedSounds());
  EXPECT_EQ(0, worldGrid[10][50][200]);
  EXPECT_EQ(0, particles.num);
}

TEST_F(World, TheNearerOfObjectAndWallTakesTheBulletAndATieGoesToTheObject) {
  // ten voxels a step from x = 150 in row 28: the enemy's box (x 154..166, grown by the
  // bullet's radius 2) is met at x = 152, a wall column at x = wall; a wall in front of the
  // enemy's face on the bullet's path stands between the two and takes the bullet, one beside
  // the path (rows 29, 30: in the probe, off the path) met at the same fraction does not
  struct {
    int wall, y0, y1;
    bool enemyHit;
  } cases[] = {{151, 20, 40, false}, {152, 20, 40, false}, {153, 20, 40, false},
               {152, 29, 30, true},  {153, 29, 30, true},  {157, 20, 40, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.wall);
    SCOPED_TRACE(c.y0);
    solid(c.wall, c.y0, c.wall, c.y1, 7);
    BaseEnemy* e = new BaseEnemy;
    e->setPos(160, 20);
    Bullet* b = new Bullet(vec4(150, 28, 8, 1), vec4(200, 0, 0, 0), 0xFF14FF14, 5, hero);
    b->update(0.05f);
    EXPECT_TRUE(b->flags & BULLET_SPENT);
    EXPECT_EQ(c.enemyHit ? 0 : 1, e->health);
    int row = c.y0 <= 28 && 28 <= c.y1 ? 28 : c.y0;  // the cell in the bullet's row, or beside it
    EXPECT_EQ(c.enemyHit ? 7 : 0, worldGrid[10][row][c.wall]);
    // stopped at the nearer impact
    EXPECT_NEAR(c.enemyHit ? 152.0f : (float)c.wall, b->pos.x(), 1e-4f);
    solid(140, 20, 170, 60, 0);
    removeAllBullets();
    removeLevelActors();
    flushRemovedObjects();
  }
}

TEST_F(World, ABulletBeyondItsBoundsIsSpentThenRemoved) {
  // standing bullets in empty space: the bounds are x -300..4396, y -300..556, z -40..60
  struct {
    float x, y, z;
    bool spent;
  } cases[] = {
      {4396, 200, 8, false}, {4396.5f, 200, 8, true}, {-300, 200, 8, false}, {-300.5f, 200, 8, true},
      {1000, 556, 8, false}, {1000, 556.5f, 8, true}, {1000, -300, 8, false}, {1000, -300.5f, 8, true},
      {1000, 200, 60, false}, {1000, 200, 60.5f, true}, {1000, 200, -40, false}, {1000, 200, -40.5f, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    Bullet* b = new Bullet(vec4(c.x, c.y, c.z, 1), vec4::zero(), 0xFF14FF14, 5, hero);
    b->update(0.05f);
    EXPECT_EQ(c.spent, (b->flags & BULLET_SPENT) != 0);
    flushRemovedObjects();
    ASSERT_EQ(1, bullets.getNum());  // still drawn where it stopped
    b->update(0.05f);
    flushRemovedObjects();
    EXPECT_EQ(c.spent ? 0 : 1, bullets.getNum());
    removeAllBullets();
    flushRemovedObjects();
  }
  EXPECT_EQ(Names{}, raisedSounds());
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

TEST_F(World, OneJumpSoundPerJump) {
  step(4);
  raisedSounds();
  hero->jump = true;  // pressed for the whole step: four sub-steps
  step(1);
  hero->jump = false;
  EXPECT_EQ(Names{"hero_jump"}, raisedSounds());
  step(40);
  EXPECT_EQ(Names{}, raisedSounds());
  hero->jump = true;
  step(2);  // held on: the second step is in the air
  hero->jump = false;
  EXPECT_EQ(Names{"hero_jump"}, raisedSounds());
}

// Standing still, the hero meets the floor in every second sub-step only (its small fall of
// a sub-step does not cross the 0.01 gap left above the floor every time), and the exit time
// counts in the sub-steps that meet exit voxels: half a second of it takes about a second.
TEST_F(World, HalfASecondOnTheExitCompletesTheLevel) {
  solid(80, 0, 120, 19, 200);  // an exit-marker floor under the hero
  int steps = 0;
  float last = 0;
  while (!levelComplete && steps < 40) {
    step(1), steps++;
    EXPECT_GE(hero->exitTime, last);  // never reset while it stands there
    EXPECT_EQ(hero->exitTime >= 0.5f, levelComplete) << steps;
    last = hero->exitTime;
  }
  EXPECT_TRUE(levelComplete);
  EXPECT_GE(steps, 10);  // not before 40 sub-steps on the exit
  EXPECT_LE(steps, 21);
}

TEST_F(World, JumpingAwayFromTheExitStartsTheHalfSecondAgain) {
  solid(80, 0, 120, 19, 200);
  int before = 0;
  while (hero->exitTime < 0.4f) step(1), before++;
  EXPECT_FALSE(levelComplete);
  hero->jump = true;
  step(1);
  hero->jump = false;
  int flight = 0;
  while (!(hero->contacts & CONTACT_LANDED) && flight < 40) {
    step(1), flight++;
    if (hero->airTime > 0.15f) {
      EXPECT_EQ(0.0f, hero->exitTime);
    }
  }
  ASSERT_GT(flight, 5);
  EXPECT_FALSE(levelComplete);
  // back on the exit: the whole half second again, as long as it took the first time
  int steps = 0;
  while (!levelComplete && steps < 40) step(1), steps++;
  EXPECT_GE(steps, before);
}

TEST_F(World, FallingBelowMinus400KillsWithoutParticlesOrSound) {
  placeHero(1000, 100);  // nothing below: it falls out of the world
  raisedSounds();
  int steps = 0;
  while (hero->health > 0 && steps < 200) {
    step(1), steps++;
    EXPECT_EQ(hero->pos.y() < -400.0f ? 0 : 4, hero->health) << hero->pos.y();
  }
  ASSERT_EQ(0, hero->health);
  EXPECT_GT(hero->pos.y(), -400.0f - 300.0f * 0.0125f - 0.01f);  // the sub-step that crossed
  EXPECT_EQ(0, particles.num);
  EXPECT_EQ(Names{}, raisedSounds());
  // a dead hero no longer moves
  float y = hero->pos.y();
  step(3);
  EXPECT_EQ(y, hero->pos.y());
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
  // a shaft one cell wider than the enemy keeps it on the hero's head: it lands on the hero,
  // and so touches it, at every step while it walks to and fro
  solid(80, 20, 93, 90, 5);
  solid(107, 20, 120, 90, 5);
  BaseEnemy* e = new BaseEnemy;
  e->setPos(100, 35.5f);
  e->wakeUp();
  std::vector<int> hits;
  int health = hero->health;
  for (int i = 1; i <= 46; i++) {  // 2.3 s
    step(1);
    if (hero->health != health) hits.push_back(i);
    health = hero->health;
  }
  EXPECT_NEAR(35.0f, e->pos.y(), 0.1f);
  ASSERT_EQ(3u, hits.size()) << "hits at steps " << (hits.empty() ? 0 : hits[0]);
  EXPECT_LE(hits[0], 2);
  // one second of invulnerability between hits: 80 sub-steps, one more where the float sum
  // falls short
  for (int k = 1; k < 3; k++) {
    EXPECT_GE(hits[k] - hits[k - 1], 20);
    EXPECT_LE(hits[k] - hits[k - 1], 21);
  }
  EXPECT_EQ(1, hero->health);
  // a hit while invulnerable changes nothing
  ASSERT_GT(hero->invulnTime, 0.0f);
  hero->hit(hero->pos, 1);
  EXPECT_EQ(1, hero->health);
}

TEST_F(World, AnEnemyTurnsAtTheHeroItTouches) {
  step(2);
  BaseEnemy* e = new BaseEnemy;
  e->setPos(115, 20);
  e->wakeUp();  // walks left into the hero
  int before = hero->health;
  int turnedAt = 0;
  for (int i = 1; i <= 20 && !turnedAt; i++) {
    step(1);
    if (e->movingRight) turnedAt = i;
  }
  ASSERT_GT(turnedAt, 0);
  EXPECT_EQ(before - 1, hero->health);
  step(10);
  EXPECT_GT(e->pos.x(), 115.0f);  // walking away to the right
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

// ---- the function keys of the game's update

enum { VK_CONTROL_ = 0x11, VK_SNAPSHOT_ = 0x2C, VK_F1_ = 0x70, VK_F3_ = 0x72, VK_F4_ = 0x73, VK_F5_ = 0x74 };

int levelsStarted;

struct FunctionKeys : World {
  void SetUp() override {
    World::SetUp();
    strcpy(programFolder, PROGRAM_DIR);
    initLevelSystem();  // the level files only: no cache or sprites in this program
    levelSystemHooks.levelStarted = [] { levelsStarted++; };
    levelsStarted = 0;
    windowActive = true;
    currentMode = nullptr;
    showPerfHud = showObjectDebug = false;
    logSoundEvents = false;
  }
  void TearDown() override {
    holdCtrl(false);
    levelSystemHooks.levelStarted = nullptr;
    removeBonuses();
    shutdownLevelSystem();
    World::TearDown();
  }
  // Ctrl is read as held at the moment of the test: the thread's key state, not an event.
  static void holdCtrl(bool down) {
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_CONTROL_] = down ? 0x80 : 0;
    SetKeyboardState(state);
  }
  // One update step with these key events; what it logged.
  std::string press(std::initializer_list<std::pair<int, int>> events) {
    for (auto& e : events) pushInputEvent(e.first, e.second, 0, 0, 0, 0);
    testing::internal::CaptureStdout();
    gameUpdate(0.05f);
    clearInputFrame();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(FunctionKeys, WithCtrlHeldF4BuildsALevelF1CompletesItAndNothingElseActs) {
  int level = currentLevel;
  holdCtrl(true);
  std::string log = press({{INPUT_KEY_DOWN, VK_F1_}, {INPUT_KEY_DOWN, VK_F3_}, {INPUT_KEY_DOWN, VK_F5_}});
  EXPECT_TRUE(levelComplete);
  EXPECT_FALSE(showPerfHud);
  EXPECT_FALSE(logSoundEvents);
  EXPECT_EQ(0, levelsStarted);
  // F4: a fresh level of the same number, which clears the completion
  log += press({{INPUT_KEY_DOWN, VK_F4_}, {INPUT_KEY_DOWN, VK_SNAPSHOT_}, {INPUT_KEY_UP, VK_SNAPSHOT_}});
  EXPECT_EQ(1, levelsStarted);
  EXPECT_FALSE(levelComplete);
  EXPECT_FALSE(showObjectDebug);
  EXPECT_EQ(level, currentLevel);
  EXPECT_EQ(std::string::npos, log.find("screenshot")) << log;
  // Ctrl let go: the same keys act on the displays
  holdCtrl(false);
  press({{INPUT_KEY_DOWN, VK_F1_}, {INPUT_KEY_DOWN, VK_F4_}, {INPUT_KEY_DOWN, VK_F3_}});
  EXPECT_TRUE(showPerfHud);
  EXPECT_TRUE(showObjectDebug);
  EXPECT_TRUE(logSoundEvents);
  EXPECT_EQ(1, levelsStarted);
  EXPECT_FALSE(levelComplete);
}

TEST_F(FunctionKeys, PrintScreenTakesOneShotPerRelease) {
  // no device in this program: a shot only logs its start
  EXPECT_EQ("", press({{INPUT_KEY_DOWN, VK_SNAPSHOT_}}));
  EXPECT_EQ("", press({}));
  EXPECT_EQ("screenshot...\n", press({{INPUT_KEY_UP, VK_SNAPSHOT_}}));
  EXPECT_EQ("", press({}));
  // two presses in one step, two releases: still one shot for the step
  EXPECT_EQ("screenshot...\n", press({{INPUT_KEY_DOWN, VK_SNAPSHOT_}, {INPUT_KEY_UP, VK_SNAPSHOT_},
                                       {INPUT_KEY_DOWN, VK_SNAPSHOT_}, {INPUT_KEY_UP, VK_SNAPSHOT_}}));
  // an inactive window ignores it
  windowActive = false;
  EXPECT_EQ("", press({{INPUT_KEY_DOWN, VK_SNAPSHOT_}, {INPUT_KEY_UP, VK_SNAPSHOT_}}));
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
