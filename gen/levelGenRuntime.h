// Level generator: the room grid, path carving, template placement, tile stamping and the
// placement of objects, hero and exit.
//
// A level is 32 x 3 rooms of 8 x 5 tile cells; a tile cell is 16 x 16 world voxels.
// Every choice comes from gameRandom, so a level depends only on its state at the start.
#pragma once

#include <cstdint>

#include "kiln/vecmath.h"

struct LevelTile;

// Rooms: 3 rows of 32, row 0 lowest. Bits of a room byte.
enum {
  ROOM_EXIT_LEFT = 0x01,
  ROOM_EXIT_RIGHT = 0x02,
  ROOM_EXIT_UP = 0x04,
  ROOM_EXIT_DOWN = 0x08,
  ROOM_OPEN = 0x10,  // still needs a template
};
enum { ROOM_COLUMNS = 32, ROOM_ROWS = 3 };

struct RoomGrid {
  uint8_t rooms[ROOM_ROWS][ROOM_COLUMNS];
};
extern RoomGrid roomGrid;

// A set of tile cells.
struct LevelGenCoordPair {
  int x, y;
};
class ILevelGenCoords {
 public:
  virtual int count() = 0;
  virtual void get(LevelGenCoordPair* out, int i) = 0;
  // A random cell: drawn only when the set has more than one.
  void getRandom(LevelGenCoordPair* out);
  // Puts the hero on getRandom's cell.
  void placeHeroAtRandom();
};

// The cells x0 <= x < x1, y0 <= y < y1, walked row by row from the lowest.
class LevelGenCoordRect : public ILevelGenCoords {
 public:
  int x0, y0, w, h, num;
  LevelGenCoordRect(int x0, int y0, int x1, int y1);
  int count() override;
  void get(LevelGenCoordPair* out, int i) override;
};

// num cells given as byte pairs (x, y) relative to a base.
class LevelGenCoordList : public ILevelGenCoords {
 public:
  const uint8_t* pairs;
  int num, baseX, baseY;
  LevelGenCoordList(const uint8_t* pairs, int num, int baseX, int baseY)
      : pairs(pairs), num(num), baseX(baseX), baseY(baseY) {}
  int count() override;
  void get(LevelGenCoordPair* out, int i) override;
};

// A room template: a function run on its room (column, row), its size in rooms and its
// exit masks, top row first, each row left to right (null for the root).
struct LevelTemplate {
  void (*function)(int cellX, int cellY);
  int16_t width, height;
  const uint8_t* masks;
};

// Number of the level being built, 1 for the first.
extern int currentLevel;

// Remembered by chooseExitPlace for openExit.
extern LevelGenCoordPair exitCell;
extern LevelTile* exitTile;

void buildLevel();
void levelTemplateRoot(int cellX, int cellY);
LevelTemplate* placeTemplate(LevelTemplate* t, int x, int y);
LevelTemplate* pickRandomTemplate(LevelTemplate* const* list, int count);
void carveRoomPaths();
bool growPathBranch();
void fillRooms(LevelTemplate* const* list, int count);
void printRoomGrid();
void stampLevelTile(const LevelTile* tile, int wx, int wy);
void stampRandomTiles(LevelTile* const* list, int count, ILevelGenCoords& coords);
void placeRandomObjects(int type, int n, ILevelGenCoords& coords);
void chooseExitPlace(LevelTile* const* list, int count, ILevelGenCoords& coords);
// Stamps the remembered exit tile, invalidates its cell and returns its corner (x, y, 0, 1).
vec4 openExit();

// Where generated objects and the hero go. The object classes install their entry points
// (createLevelObject, placeHero) here; until then the defaults log the request and place
// nothing.
extern void (*createLevelObjectHook)(int type, float x, float y);
extern void (*placeHeroHook)(float x, float y);
