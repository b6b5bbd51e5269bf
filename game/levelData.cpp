// Loaders of "tiles.bin" and "level.pal".
#include "game/levelData.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kiln/log.h"
#include "kiln/platform.h"

uint8_t* levelTiles;
int levelTileCount;

static const uint32_t tilesTag = 0x12021200;
static const uint32_t paletteTag = 0x12020900;

namespace {

struct LevelFileError {
  char message[512];
  explicit LevelFileError(const char* text) {
    snprintf(message, sizeof message, "%s", text);
  }
};

// A binary file read front to back; a short read throws like the engine's file stream.
struct LevelFile {
  FILE* file;
  explicit LevelFile(const char* path) : file(fopen(path, "rb")) {}
  ~LevelFile() {
    if (file) fclose(file);
  }
  void read(void* buffer, size_t n) {
    if (fread(buffer, 1, n, file) != n) throw LevelFileError("error reading file");
  }
  uint32_t readU32() {
    uint8_t b[4];
    read(b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
  }
  // A 4-byte count, then that many bytes, into a new block of malloc'd memory.
  uint8_t* readByteArray(uint32_t* size) {
    int32_t n = (int32_t)readU32();
    if (n < 0) throw LevelFileError("negative size in read()");
    uint8_t* bytes = (uint8_t*)malloc(n ? n : 1);
    if (!bytes) throw LevelFileError("not enough memory");
    try {
      read(bytes, n);
    } catch (...) {
      free(bytes);
      throw;
    }
    *size = (uint32_t)n;
    return bytes;
  }
};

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
  LevelFile in(path);
  if (!in.file) fatalError("can't open %s", path);
  uint8_t* packed = nullptr;
  try {
    if (in.readU32() != tilesTag) throw LevelFileError("invalid version tag");
    levelTileCount = (int)in.readU32();
    uint32_t size = in.readU32();
    levelTiles = (uint8_t*)malloc(size ? size : 1);
    if (!levelTiles) throw LevelFileError("not enough memory");
    uint32_t packedSize;
    packed = in.readByteArray(&packedSize);
    uLongf unpacked = size;
    if (uncompress(levelTiles, &unpacked, packed, packedSize) != Z_OK || unpacked != size ||
        !tileBlockIsSound(levelTiles, size, levelTileCount))
      throw LevelFileError("error unpacking data");
    LevelTile* records = (LevelTile*)levelTiles;
    for (int i = 0; i < levelTileCount; i++) {
      if (sizeof(void*) == 4) {
        records[i].data.bits += (uint32_t)(uintptr_t)levelTiles;
        records[i].name.bits += (uint32_t)(uintptr_t)levelTiles;
      }
    }
  } catch (const LevelFileError& e) {
    free(packed);
    freeLevelTiles();
    fatalError("error reading %s : %s", path, e.message);
  }
  free(packed);
  logMessage("loaded %d level tiles from %s", levelTileCount, name);
}

int loadLevelPalette(const char* name, uint32_t* palette, int capacity) {
  char path[260];
  resolvePath(path, name);
  LevelFile in(path);
  if (!in.file) fatalError("can't open %s", path);
  uint8_t* packed = nullptr;
  uint32_t count = 0;
  try {
    if (in.readU32() != paletteTag) throw LevelFileError("invalid version tag");
    count = in.readU32();
    if (count > (uint32_t)capacity) throw LevelFileError("too many colors");
    uint32_t packedSize;
    packed = in.readByteArray(&packedSize);
    uLongf unpacked = 4 * count;
    if (uncompress((Bytef*)palette, &unpacked, packed, packedSize) != Z_OK ||
        unpacked != 4 * count)
      throw LevelFileError("error unpacking data");
  } catch (const LevelFileError& e) {
    free(packed);
    fatalError("error reading %s : %s", path, e.message);
  }
  free(packed);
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
  free(levelTiles);
  levelTiles = nullptr;
  levelTileCount = 0;
}
