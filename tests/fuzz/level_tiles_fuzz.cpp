// "tiles.bin": a file that loads leaves a table whose every record, voxel block and name
// lie inside the block; a damaged one ends in the fatal path, never in a read outside it.
#include <string.h>

#include "fuzz_support.h"
#include "game/levelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    loadLevelTiles(fuzzInputFile(data, size));
  } catch (const FuzzFatal&) {
    if (levelTiles) __builtin_trap();  // a failed load keeps nothing
    return 0;
  }
  LevelTile* tiles = (LevelTile*)levelTiles;
  volatile unsigned sum = 0;
  for (int i = 0; i < levelTileCount; i++) {
    const uint8_t* v = tiles[i].data;
    size_t n = (size_t)tiles[i].w * tiles[i].h * tiles[i].d;
    for (size_t k = 0; k < n; k++) sum += v[k];
    sum += (unsigned)strlen(tiles[i].name);
  }
  // the lookup finds the first record of a name
  if (levelTileCount > 0 && findLevelTile(tiles[levelTileCount - 1].name) > &tiles[levelTileCount - 1])
    __builtin_trap();
  freeLevelTiles();
  return 0;
}
