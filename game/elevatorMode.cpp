// The elevator ride out of a finished level.
#include "game/elevatorMode.h"

#include "game/dynCubeRender.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/soundEvents.h"
#include "game/world.h"
#include "game/worldRender.h"
#include "gen/gameobj.h"
#include "kiln/log.h"

ElevatorGameMode theElevatorMode;
GameMode* elevatorMode = &theElevatorMode;

static void freePlatform(VoxelGrid*& g) {
  if (!g) return;
  g->freeData();
  delete g;
  g = nullptr;
}

ElevatorGameMode::~ElevatorGameMode() { freePlatform(platform); }

enum { EXIT_CELL = 192, COLLISION_LAYER = 10, EXIT_REACH = 32 };

static int mini(int a, int b) { return a < b ? a : b; }
static int maxi(int a, int b) { return a > b ? a : b; }

void ElevatorGameMode::enter(GameMode*) {
  removeLevelActors();
  removeAllBullets();
  clearParticles();
  playSoundEvent(SE_VOXRISE_ELEVATOR);

  // the exit cell furthest right, lowest in its column
  int xp = -1, yp = -1;
  for (int x = WORLD_W - 1; x >= 0 && xp < 0; x--)
    for (int y = 0; y < WORLD_H; y++)
      if (worldGrid[COLLISION_LAYER][y][x] >= EXIT_CELL) {
        xp = x, yp = y;
        break;
      }
  ASSERT(xp>=0);

  // the bounding box of the exit cells within reach of it, grown from an inverted box
  int wx0 = maxi(xp - EXIT_REACH, 0), wx1 = mini(xp + EXIT_REACH, WORLD_W - 1);
  int wy0 = maxi(yp - EXIT_REACH, 0), wy1 = mini(yp + EXIT_REACH, WORLD_H - 1);
  minX = wx1, maxX = wx0, minY = wy1, maxY = wy0;
  for (int z = 0; z < WORLD_D; z++)
    for (int y = wy0; y <= wy1; y++)
      for (int x = wx0; x <= wx1; x++)
        if (worldGrid[z][y][x] >= EXIT_CELL) {
          minX = mini(minX, x), maxX = maxi(maxX, x);
          minY = mini(minY, y), maxY = maxi(maxY, y);
        }

  freePlatform(platform);
  platform = VoxelGrid::fromWorldBox(minX, minY, 1, maxX, maxY, 19);

  // the shaft above the platform, in front of the back layers
  for (int z = 0; z <= 15; z++)
    for (int y = maxY + 1; y < WORLD_H; y++)
      for (int x = minX; x <= maxX; x++) worldGrid[z][y][x] = 0;
  invalidateWorldRect(minX, maxY, 0, maxX, 255, 17);
  speed = 1;
}

void ElevatorGameMode::leave(GameMode*) { freePlatform(platform); }

void ElevatorGameMode::update(float dt) {
  if (maxY >= 255) {
    nextLevel();
    setGameMode(currentLevel >= 3 ? endDemoMode : upgradeMode);
    return;
  }
  for (int i = 0; i < speed && maxY < 255; i++) maxY++;
  setHeroPos(vec4((float)(minX + maxX) * 0.5f, (float)maxY, getHeroPos().z(), 1), dt);
  if (speed < 10) speed++;
}

void ElevatorGameMode::render(float t) {
  renderWorld(t);
  beginCubes();
  queuePlatformCopies(getHeroInterpPos(t).y());
  endCubes();
}

void ElevatorGameMode::queuePlatformCopies(float hy) {
  mat4 m = mat4::identity();
  m.r[3] = vec4((float)minX, hy, 0, 1);
  setCubeTransform(m);
  // whole copies of the platform stacked down from the hero's feet to where it started
  int n = floorToInt(hy) - minY;
  int h = platform ? platform->h : 1;
  for (int k = 1; platform && n >= h; k++, n -= h) platform->draw(0, -h * k, 1, 0);
}
