// Loaders of "tiles.bin" and "level.pal".
#include "game/levelData.h"

#include <zlib.h>

#include <cstring>

#include "cont/yx_dynArray.h"
#include "kiln/alloc.h"
#include "kiln/log.h"
#include "kiln/platform.h"
#include "kiln/streams.h"

uint8_t* levelTiles;
int levelTileCount;

static const uint32_t tilesTag = 0x12021200;
static const uint32_t paletteTag = 0x12020900;

namespace {

typedef InputStream::Exception LevelFileError;

// Every record, voxel block and name must lie inside the block, so that nothing is read
// outside it later.
bool tileBlockIsSound(const uint8_t* block, uint32_t size, int count) {
  if (count < 0 || (uint64_t)count * sizeof(LevelTile) > size) return false;
  for (int i = 0; i < count; i++) {
    LevelTile t;
    memcpy(&t, block + sizeof(LevelTile) * i, sizeof t);
    uint64_t voxels = (uint64_t)t.w * t.h * t.d;
    if (t.data.bits > size || voxels > size - t.data.bits) return false;
    if (t.name.bits >= size || !memchr(block + t.name.bits, 0, size - t.name.bits)) return false;
  }
  return true;
}

}  // namespace

void loadLevelTiles(const char* name) {
  char path[260];
  resolvePath(path, name);
  FileInputStream in(path, "rb");
  if (!in.file) fatalError("can't open %s", path);
  yx_dynArray<uint8_t> packed;
  try {
    if ((uint32_t)in.readInt() != tilesTag) throw LevelFileError("invalid version tag", -1);
    levelTileCount = in.readInt();
    uint32_t size = (uint32_t)in.readInt();
    levelTiles = (uint8_t*)dlmalloc(size ? size : 1);
    if (!levelTiles) throw LevelFileError("not enough memory", -1);
    in.readByteArray(packed);
    uLongf unpacked = size;
    if (uncompress(levelTiles, &unpacked, packed.getData(), packed.getNum()) != Z_OK ||
        unpacked != size || !tileBlockIsSound(levelTiles, size, levelTileCount))
      throw LevelFileError("error unpacking data", -1);
    LevelTile* records = (LevelTile*)levelTiles;
    for (int i = 0; i < levelTileCount; i++) {
      if (sizeof(void*) == 4) {
        records[i].data.bits += (uint32_t)(uintptr_t)levelTiles;
        records[i].name.bits += (uint32_t)(uintptr_t)levelTiles;
      }
    }
  } catch (InputStream::Exception& e) {
    freeLevelTiles();
    fatalError("error reading %s : %s", path, e.message);
  }
  logMessage("loaded %d level tiles from %s", levelTileCount, name);
}

int loadLevelPalette(const char* name, uint32_t* palette, int capacity) {
  char path[260];
  resolvePath(path, name);
  FileInputStream in(path, "rb");
  if (!in.file) fatalError("can't open %s", path);
  yx_dynArray<uint8_t> packed;
  uint32_t count = 0;
  try {
    if ((uint32_t)in.readInt() != paletteTag) throw LevelFileError("invalid version tag", -1);
    count = (uint32_t)in.readInt();
    if (count > (uint32_t)capacity) throw LevelFileError("too many colors", -1);
    in.readByteArray(packed);
    uLongf unpacked = 4 * count;
    if (uncompress((Bytef*)palette, &unpacked, packed.getData(), packed.getNum()) != Z_OK ||
        unpacked != 4 * count)
      throw LevelFileError("error unpacking data", -1);
  } catch (InputStream::Exception& e) {
    fatalError("error reading %s : %s", path, e.message);
  }
  return (int)count;
}

LevelTile* findLevelTile(const char* name) {
  if (!levelTiles) fatalError("level tiles are not loaded!");
  LevelTile* records = (LevelTile*)levelTiles;
  for (int i = 0; i < levelTileCount; i++)
    if (strcmp(records[i].name, name) == 0) return &records[i];
  fatalError("can't find level tile '%s'", name);
}

void freeLevelTiles() {
  dlfree(levelTiles);
  levelTiles = nullptr;
  levelTileCount = 0;
}
