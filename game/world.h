// The voxel world: one 4096 x 256 x 20 byte array, its palette, the edit entry points and
// the level system's start and stop.
//
// Cell (x, y, z) is worldGrid[z][y][x]: x fastest, y upward, z = 0 nearest the viewer.
// Bytes: 0 empty, 1-127 destructible, 128-191 indestructible, 192-255 exit marker.
#pragma once

#include <cstdint>

enum { WORLD_W = 4096, WORLD_H = 256, WORLD_D = 20 };

typedef uint8_t WorldGrid[WORLD_D][WORLD_H][WORLD_W];
typedef uint32_t LevelPalette[256];  // 0xAARRGGBB by voxel byte

extern WorldGrid worldGrid;
extern LevelPalette levelPalette;

struct VoxelCache;
extern VoxelCache* worldCache;  // null outside initLevelSystem .. shutdownLevelSystem

// World cells shown by the last frame, grown by a margin, not clamped: x0, y0, x1, y1.
extern int visibleCellRect[4];
// Whether the cell lies in visibleCellRect (bounds inclusive): the objects' test for drawing.
inline bool cellInView(int x, int y) {
  return x >= visibleCellRect[0] && x <= visibleCellRect[2] && y >= visibleCellRect[1] &&
         y <= visibleCellRect[3];
}
extern bool levelComplete;

// The parts of the level system that other modules provide. Every entry may be null;
// the level system skips what is not there.
struct LevelSystemHooks {
  // removeLevelActors, removeBonuses, removeAllBullets, clearParticles, flushRemovedObjects
  void (*removeLevelActors)();
  // createVoxelCache over worldGrid (steps 1, 4096, 1048576) with levelPalette
  VoxelCache* (*createWorldCache)();
  void (*freeWorldCache)(VoxelCache** cache);
  void (*invalidateCacheRect)(VoxelCache* cache, int x0, int y0, int x1, int y1);
  void (*invalidateCache)(VoxelCache* cache);
  // initObjects, the particle start and loadGameSprites
  void (*startObjects)();
  // removeAllObjects, freeParticles and freeObjects
  void (*stopObjects)();
  // the "start_level" sound event
  void (*levelStarted)();
};
extern LevelSystemHooks levelSystemHooks;

// Sets every destructible or empty cell of the inclusive box to value; cells of 128 and
// above keep theirs. The box is clamped to the world.
void fillWorldBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value);
// Tells the world cache that the cells of the inclusive box changed (z is ignored: a
// chunk covers every layer). Nothing happens without a cache.
void invalidateWorldRect(int x0, int y0, int z0, int x1, int y1, int z1);
void invalidateWorld();

// Stores the cells a frame shows around the camera (cx, cy) at the given pixel scale on a
// width x height screen, grown by 40 cells left and right and 30 above and below.
void updateVisibleCellRect(float cx, float cy, int pixelScale, int width, int height);

// Loads "level.pal" and "tiles.bin", binds the tiles, creates the world cache and starts
// the objects. Fatal when a file is missing or damaged.
void initLevelSystem();
void shutdownLevelSystem();
// Clears the old level's actors and builds the next level in place.
void startLevel();
