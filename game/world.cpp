// The voxel world and the level system's entry points.
#include "game/world.h"

#include <cmath>

#include "game/levelData.h"
#include "gen/levelGenRuntime.h"
#include "gen/levelTemplates.h"

WorldGrid worldGrid;
LevelPalette levelPalette;
VoxelCache* worldCache;
int visibleCellRect[4];
bool levelComplete;
LevelSystemHooks levelSystemHooks;

void fillWorldBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (z0 < 0) z0 = 0;
  if (x1 >= WORLD_W) x1 = WORLD_W - 1;
  if (y1 >= WORLD_H) y1 = WORLD_H - 1;
  if (z1 >= WORLD_D) z1 = WORLD_D - 1;
  for (int z = z0; z <= z1; z++) {
    for (int y = y0; y <= y1; y++) {
      uint8_t* row = worldGrid[z][y];
      for (int x = x0; x <= x1; x++)
        if (row[x] < 128) row[x] = value;
    }
  }
}

void invalidateWorldRect(int x0, int y0, int, int x1, int y1, int) {
  if (worldCache && levelSystemHooks.invalidateCacheRect)
    levelSystemHooks.invalidateCacheRect(worldCache, x0, y0, x1, y1);
}

void invalidateWorld() {
  if (worldCache && levelSystemHooks.invalidateCache) levelSystemHooks.invalidateCache(worldCache);
}

void updateVisibleCellRect(float cx, float cy, int pixelScale, int width, int height) {
  // 0.49999991 makes the rounding a floor except just below an integer; in double, since the
  // float difference already rounds 3.0 - 0.49999991 to 2.5, which would give 2
  const double bias = 0.49999991f;
  int ix = (int)nearbyint((double)cx - bias);
  int iy = (int)nearbyint((double)cy - bias);
  int w = width / pixelScale + 80;
  int h = height / pixelScale + 60;
  visibleCellRect[0] = ix - w / 2;
  visibleCellRect[1] = iy - h / 2;
  visibleCellRect[2] = visibleCellRect[0] + w;
  visibleCellRect[3] = visibleCellRect[1] + h;
}

void initLevelSystem() {
  loadLevelPalette("level.pal", levelPalette, 256);
  loadLevelTiles("tiles.bin");
  bindLevelTiles();
  if (levelSystemHooks.createWorldCache) worldCache = levelSystemHooks.createWorldCache();
  if (levelSystemHooks.startObjects) levelSystemHooks.startObjects();
}

void shutdownLevelSystem() {
  if (levelSystemHooks.stopObjects) levelSystemHooks.stopObjects();
  if (worldCache && levelSystemHooks.freeWorldCache) levelSystemHooks.freeWorldCache(&worldCache);
  worldCache = nullptr;
  freeLevelTiles();
}

void startLevel() {
  levelComplete = false;
  if (levelSystemHooks.removeLevelActors) levelSystemHooks.removeLevelActors();
  buildLevel();
  invalidateWorld();
  if (levelSystemHooks.levelStarted) levelSystemHooks.levelStarted();
}
