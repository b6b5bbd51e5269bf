// Level data files: the voxel tiles of "tiles.bin" and the world palette of "level.pal".
//
// Both files are read once by the level system's start-up; every failure is fatal
// ("can't open %s", "error reading %s : %s"). The tile table is one block: the records
// first, then the voxel bytes and names they point into.
#pragma once

#include <cstdint>

// Address of bytes inside the tile block, held in 32 bits like the file offset it
// replaces. A 32-bit program keeps the address itself; on a 64-bit host (the tests)
// it keeps the offset from the start of the block.
template <class T>
struct LevelTileRef {
  uint32_t bits;
  T* get() const;
  operator T*() const { return get(); }
};

// One voxel tile. w x h x d tile voxels at data, x fastest, then y (upward), then z
// (z = 0 nearest the viewer). x, y, z offset the stamp in world voxels; z is the first
// world layer. Bytes: 0 transparent, 64/128/192 erase, others written as they are.
struct LevelTile {
  uint16_t w, h, d;
  int16_t x, y, z;
  LevelTileRef<uint8_t> data;
  LevelTileRef<const char> name;
};
static_assert(sizeof(LevelTile) == 20, "a tile record is 20 bytes as in the file");

extern uint8_t* levelTiles;  // the unpacked block, records first; null when not loaded
extern int levelTileCount;

template <class T>
inline T* LevelTileRef<T>::get() const {
  if (sizeof(void*) == 4) return (T*)(uintptr_t)bits;
  return (T*)(levelTiles + bits);
}

// Reads a palette file of at most capacity colours into palette; entries beyond the
// file's count keep their values. Returns the count.
int loadLevelPalette(const char* name, uint32_t* palette, int capacity);
// Reads a tile file into the tile table and logs "loaded %d level tiles from %s".
void loadLevelTiles(const char* name);
// The first tile of that name; fatal when the table is not loaded or has no such tile.
LevelTile* findLevelTile(const char* name);
// Frees the table; safe when nothing is loaded.
void freeLevelTiles();
