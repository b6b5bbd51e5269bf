// The world's fixed step and frame, and the world cache behind the level system.
#include "game/worldRender.h"

#include "game/camera.h"
#include "game/dynCubeRender.h"
#include "game/gameMain.h"
#include "game/gameMode.h"
#include "game/objectPasses.h"
#include "game/sceneFx.h"
#include "game/voxelCache.h"
#include "game/world.h"
#include "kiln/d3d.h"

void updateWorld(float dt) {
  updateObjects(dt);
  updateParticles(dt);
  if (getHeroHealth() <= 0) setGameMode(gameOverMode);
  if (levelComplete) setGameMode(elevatorMode);
}

void renderWorld(float t) {
  updateVisibleCellRect(renderCameraPos.x(), renderCameraPos.y(), pixelScale, backBufferWidth, backBufferHeight);
  int x0 = visibleCellRect[0], y0 = visibleCellRect[1], x1 = visibleCellRect[2], y1 = visibleCellRect[3];
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > WORLD_W) x1 = WORLD_W;
  if (y1 > WORLD_H) y1 = WORLD_H;

  drawBackground(0x725020, 0x99723F);
  beginCubes();
  drawVoxelCacheRect(worldCache, x0, y0, x1 - 1, y1 - 1);
  renderObjects(t);
  drawParticles(t);
  endCubes();
  if (showObjectDebug) renderObjectsDebug(t);
}

static VoxelCache* createWorldCache() {
  return createVoxelCache(&worldGrid[0][0][0], 1, WORLD_W, WORLD_W * WORLD_H, WORLD_W, WORLD_H, WORLD_D,
                          levelPalette);
}

void installWorldCacheHooks() {
  levelSystemHooks.createWorldCache = createWorldCache;
  levelSystemHooks.freeWorldCache = freeVoxelCache;
  levelSystemHooks.invalidateCacheRect = invalidateVoxelCacheRect;
  levelSystemHooks.invalidateCache = invalidateVoxelCache;
}
