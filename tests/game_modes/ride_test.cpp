// The elevator and game over in-process: the ride on hand-built exit platforms and on levels
// the real level system builds, the game-over timer and keys.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>

#include "game/elevatorMode.h"
#include "game/gameOverMode.h"
#include "game/loadSprite.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "kiln/random.h"
#include "modes_fixture.h"

namespace {

struct CacheRect {
  int calls, x0, y0, x1, y1;
} cacheRect;

void recordRect(VoxelCache*, int x0, int y0, int x1, int y1) {
  cacheRect.calls++;
  cacheRect.x0 = x0, cacheRect.y0 = y0, cacheRect.x1 = x1, cacheRect.y1 = y1;
}

// Fills the inclusive box on the layers z0..z1.
void fill(int x0, int y0, int x1, int y1, uint8_t v, int z0 = 0, int z1 = WORLD_D - 1) {
  for (int z = z0; z <= z1; z++)
    for (int y = y0; y <= y1; y++) memset(&worldGrid[z][y][x0], v, x1 - x0 + 1);
}

class Ride : public Modes {
 protected:
  void SetUp() override {
    Modes::SetUp();
    removeLevelActors();
    memset(worldGrid, 0, sizeof worldGrid);
    cacheRect = CacheRect{};
    worldCache = reinterpret_cast<VoxelCache*>(&cacheRect);
    levelSystemHooks.invalidateCacheRect = recordRect;
  }
  void TearDown() override {
    worldCache = nullptr;
    levelSystemHooks.invalidateCacheRect = nullptr;
    Modes::TearDown();
    startLevel();  // a real level again for the tests after these
  }
  // An exit platform of x0..x1 whose top row is top, six rows deep, with the hero above it.
  void platform(int x0, int x1, int top) {
    fill(x0, top - 5, x1, top, 200);
    placeHero((float)(x0 + x1) * 0.5f, (float)(top < 200 ? top + 1 : 200));
    setGameMode(playMode);
  }
  // Steps until the mode is no longer the elevator; the number of steps.
  int ride() {
    int steps = 0;
    while (currentMode == elevatorMode && steps < 100) {
      step();
      steps++;
    }
    return steps;
  }
};

// Objects of a list that are not marked for removal.
template <typename List>
int live(List& list) {
  int n = 0;
  for (int i = 0; i < list.getNum(); i++) n += !list.at(i)->removed;
  return n;
}

TEST_F(Ride, ThePlatformIsTheBoxOfTheExitCellsWithinReach) {
  // a ride before this one leaves its speed at 10
  int level = currentLevel;
  platform(1000, 1011, 100);
  levelComplete = true;
  step();
  ride();
  ASSERT_EQ(10, theElevatorMode.speed);
  leaveAll();
  currentLevel = level;
  memset(worldGrid, 0, sizeof worldGrid);
  cacheRect = CacheRect{};

  platform(3000, 3015, 100);
  // an actor, a bullet and a particle in the level, for the elevator to clear
  ASSERT_NE(nullptr, createLevelObject(7, 3100, 50));
  ASSERT_NE(nullptr, spawnBullet(5, nullptr, vec4(3100, 60, 8, 1), vec4(200, 0, 0, 0), 0xFF14FF14));
  spawnParticle(vec4(3100, 60, 8, 1), vec4(0, 0, 0, 0), 0xFFC8C8C8, 10);
  worldGrid[3][90][2990] = 195;        // another layer, within 32 of the first exit cell found
  worldGrid[10][95][2950] = 195;       // too far left
  fill(3005, 150, 3006, 151, 7);       // wall in the shaft
  fill(2985, 200, 2999, 201, 7);       // wall across the shaft's left edge
  fill(3000, 240, 3015, 241, 130);     // indestructible cells in the shaft go too
  clearScreenLog();
  levelComplete = true;
  step();
  ASSERT_EQ(elevatorMode, currentMode);
  EXPECT_EQ(std::vector<std::string>{"voxrise_elevator"}, soundsRaised());
  ElevatorGameMode& e = theElevatorMode;
  EXPECT_EQ(2990, e.minX);
  EXPECT_EQ(3015, e.maxX);
  EXPECT_EQ(90, e.minY);
  EXPECT_EQ(100, e.maxY);
  EXPECT_EQ(1, e.speed);
  ASSERT_NE(nullptr, e.platform);
  EXPECT_EQ(26, e.platform->w);
  EXPECT_EQ(11, e.platform->h);
  EXPECT_EQ(19, e.platform->d);
  // the grid holds layers 1..19 of the box: the exit cell of layer 3 is at z = 2
  EXPECT_EQ(195, e.platform->voxels[0 + 26 * (0 + 11 * 2)]);
  EXPECT_EQ(200, e.platform->voxels[10 + 26 * (5 + 11 * 0)]);
  // the shaft above the box is empty in layers 0..15, the back layers and the rest stay
  for (int z = 0; z < WORLD_D; z++) {
    uint8_t keep = z >= 16 ? 7 : 0;
    EXPECT_EQ(keep, worldGrid[z][150][3005]) << z;
    EXPECT_EQ(z >= 16 ? 130 : 0, worldGrid[z][240][3000]) << z;
    EXPECT_EQ(7, worldGrid[z][200][2989]) << z;
  }
  EXPECT_EQ(0, worldGrid[10][200][2990]);
  EXPECT_EQ(200, worldGrid[10][100][3010]);  // the platform itself stays in the world
  ASSERT_EQ(1, cacheRect.calls);
  EXPECT_EQ(2990, cacheRect.x0);
  EXPECT_EQ(100, cacheRect.y0);
  EXPECT_EQ(3015, cacheRect.x1);
  EXPECT_EQ(255, cacheRect.y1);
  // the level's actors went with the elevator
  EXPECT_EQ(0, enemies.getNum());
  EXPECT_EQ(0, live(bullets));
  EXPECT_EQ(0, particles.num);
}

TEST_F(Ride, ATopAtRow100RisesForTwentyStepsAndTheModeChangesInTheNext) {
  platform(1000, 1011, 100);
  levelComplete = true;
  step();
  ASSERT_EQ(elevatorMode, currentMode);
  ElevatorGameMode& e = theElevatorMode;
  // 1 + 2 + ... + 10 rows, then 10 a step up to 255
  int expected[20] = {101, 103, 106, 110, 115, 121, 128, 136, 145, 155,
                      165, 175, 185, 195, 205, 215, 225, 235, 245, 255};
  for (int i = 0; i < 20; i++) {
    step();
    ASSERT_EQ(elevatorMode, currentMode) << i;
    EXPECT_EQ(expected[i], e.maxY) << i;
    EXPECT_FLOAT_EQ(1005.5f, getHeroPos().x());
    EXPECT_FLOAT_EQ((float)expected[i], getHeroPos().y());
  }
  EXPECT_EQ(10, e.speed);
  int level = currentLevel, points = upgradePoints;
  step();
  EXPECT_EQ(upgradeMode, currentMode);
  EXPECT_EQ(nullptr, e.platform);
  EXPECT_EQ(level + 1, currentLevel);
  EXPECT_EQ(points + 5, upgradePoints);
}

TEST_F(Ride, APlatformAtTheTopEndsTheRideInTheFirstStep) {
  platform(500, 510, 255);
  currentLevel = 1;
  levelComplete = true;
  step();
  ASSERT_EQ(elevatorMode, currentMode);
  EXPECT_EQ(1, ride());
  EXPECT_EQ(upgradeMode, currentMode);
}

TEST_F(Ride, TheSecondLevelEndsInTheEndScreen) {
  struct {
    int level;
    GameMode* next;
  } cases[] = {{1, upgradeMode}, {2, endDemoMode}, {5, endDemoMode}};
  for (auto& c : cases) {
    leaveAll();
    memset(worldGrid, 0, sizeof worldGrid);
    platform(2000, 2010, 200);
    currentLevel = c.level;
    upgradePoints = 1;
    levelComplete = true;
    step();
    ride();
    EXPECT_EQ(c.next, currentMode) << c.level;
    EXPECT_EQ(c.level + 1, currentLevel);
    EXPECT_EQ(6, upgradePoints);
  }
}

TEST_F(Ride, DeadAndAtTheExitInOneStepTheElevatorWins) {
  platform(2000, 2010, 200);
  setHeroHealth(0);
  levelComplete = true;
  clearScreenLog();
  step();
  EXPECT_EQ(elevatorMode, currentMode);
  EXPECT_EQ((std::vector<std::string>{"hero_dead", "voxrise_elevator"}), soundsRaised());
}

// The world's step in game over starts the elevator (the dead hero's half second on the exit,
// or Ctrl+F1): the rest of game over's step does not run, so neither a release in that step
// nor the end of the half second takes the ride away.
TEST_F(Ride, AnElevatorStartedInGameOverRidesOnToTheNextLevel) {
  struct {
    float timer;
    int key;
  } cases[] = {{0, VK_SPACE}, {0, VK_RETURN}, {0, VK_LBUTTON}, {0, VK_RBUTTON}, {0.05f, 0}};
  for (auto& c : cases) {
    leaveAll();
    memset(worldGrid, 0, sizeof worldGrid);
    platform(2000, 2010, 100);
    currentLevel = 1;
    levelComplete = false;
    setHeroHealth(0);
    step();
    ASSERT_EQ(gameOverMode, currentMode);
    theGameOverMode.timer = c.timer;
    levelComplete = true;
    if (c.key) pushInputEvent(c.key == VK_LBUTTON || c.key == VK_RBUTTON ? INPUT_BUTTON_UP : INPUT_KEY_UP, c.key, 0, 0, 0, 0);
    clearScreenLog();
    step();
    EXPECT_EQ(elevatorMode, currentMode) << c.key;
    EXPECT_EQ(std::vector<std::string>{"voxrise_elevator"}, soundsRaised()) << c.key;
    ride();
    EXPECT_EQ(upgradeMode, currentMode) << c.key;
    EXPECT_EQ(2, currentLevel) << c.key;
  }
}

// ---- game over

TEST_F(Modes, GameOverIgnoresReleasesForHalfASecondThenReturnsToTheTitle) {
  setGameMode(playMode);
  setHeroHealth(0);
  step();
  ASSERT_EQ(gameOverMode, currentMode);
  EXPECT_EQ(std::vector<std::string>{"hero_dead"}, soundsRaised());
  // a release in every step of the half second counts for nothing
  int steps = 0;
  while (soundsRaised().size() < 2 && steps < 20) {
    pushInputEvent(INPUT_KEY_DOWN, VK_SPACE, 0, 0, 0, 0);
    pushInputEvent(INPUT_KEY_UP, VK_SPACE, 0, 0, 0, 0);
    step();
    steps++;
    ASSERT_EQ(gameOverMode, currentMode) << steps;
  }
  EXPECT_GE(steps, 10);
  EXPECT_LE(steps, 11);
  EXPECT_EQ((std::vector<std::string>{"hero_dead", "game_over"}), soundsRaised());
  // a step without a release stays; then each of the four keys returns to the title
  step();
  EXPECT_EQ(gameOverMode, currentMode);
  const int keys[] = {VK_SPACE, VK_LBUTTON, VK_RBUTTON, VK_RETURN};
  for (int key : keys) {
    int kind = key == VK_LBUTTON || key == VK_RBUTTON ? INPUT_BUTTON_UP : INPUT_KEY_UP;
    pushInputEvent(kind, key, 0, 0, 0, 0);
    step();
    EXPECT_EQ(titleMode, currentMode) << key;
    // the title screen does not start a game by itself
    EXPECT_EQ(0, getHeroHealth());
    leaveAll();
    setGameMode(gameOverMode);
    theGameOverMode.timer = 0;
  }
  // any other key does nothing
  pushInputEvent(INPUT_KEY_UP, 'A', 0, 0, 0, 0);
  step();
  EXPECT_EQ(gameOverMode, currentMode);
}

// Ctrl+F1 in the next step: the level counts as complete.
void queueCtrlF1() {
  windowActive = true;
  BYTE state[256];
  GetKeyboardState(state);
  state[VK_CONTROL] = 0x80;
  SetKeyboardState(state);
  pushInputEvent(INPUT_KEY_DOWN, VK_F1, 0, 0, 0, 0);
}

void releaseCtrl() {
  BYTE state[256];
  GetKeyboardState(state);
  state[VK_CONTROL] = 0;
  SetKeyboardState(state);
}

TEST_F(Modes, TheWorldGoesOnInGameOverAndCtrlF1StartsTheElevator) {
  setGameMode(playMode);
  setHeroHealth(0);
  step();
  ASSERT_EQ(gameOverMode, currentMode);
  queueCtrlF1();
  step();
  releaseCtrl();
  EXPECT_EQ(elevatorMode, currentMode);
}

// Generated levels from known states: the exit is found, the ride ends above the world, and
// the two levels of the edition lead to the upgrade screen and then the end screen.
TEST_F(Modes, GeneratedLevelsRideOutToTheUpgradeAndEndScreens) {
  for (uint64_t seed : {1ull, 777ull, 20240611ull}) {
    leaveAll();
    gameRandom.state = seed;
    newGame();
    startLevel();
    setGameMode(playMode);
    for (int level = 1; level <= 2; level++) {
      queueCtrlF1();
      step();
      releaseCtrl();
      ASSERT_EQ(elevatorMode, currentMode) << seed;
      ElevatorGameMode& e = theElevatorMode;
      // the box's top row holds exit cells of the collision layer, and it is clear above
      int exitCells = 0;
      for (int x = e.minX; x <= e.maxX; x++) exitCells += worldGrid[10][e.maxY][x] >= 192;
      EXPECT_GT(exitCells, 0) << seed;
      EXPECT_EQ(0, worldGrid[10][255][(e.minX + e.maxX) / 2]) << seed;
      int steps = 0;
      while (currentMode == elevatorMode && steps < 40) step(), steps++;
      EXPECT_LE(steps, 31) << seed;
      if (level == 1) {
        ASSERT_EQ(upgradeMode, currentMode) << seed;
        EXPECT_EQ(2, currentLevel);
        EXPECT_EQ(5, upgradePoints);
        click(byId(1));  // GO!
        ASSERT_EQ(playMode, currentMode) << seed;
      } else {
        EXPECT_EQ(endDemoMode, currentMode) << seed;
        EXPECT_EQ(3, currentLevel);
      }
    }
  }
}

}  // namespace
