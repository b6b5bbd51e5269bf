// The generator: fixed levels from a fixed random state, the room-grid rules, coordinate
// sets, stamping and the world edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/levelData.h"
#include "game/world.h"
#include "gen/levelGenRuntime.h"
#include "gen/levelTemplates.h"
#include "kiln/random.h"
#include "support.h"

namespace {

std::string placements;

void recordObject(int type, float x, float y) {
  char line[64];
  snprintf(line, sizeof line, "object %d cell %d %d\n", type, ((int)x - 8) / 16, (int)y / 16);
  placements += line;
}
void recordHero(float x, float y) {
  char line[64];
  snprintf(line, sizeof line, "hero cell %d %d\n", ((int)x - 8) / 16, (int)y / 16);
  placements += line;
}

class Generator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeFile("gen_tiles.bin", tileFile(LEVEL_TILE_NAMES, tileBlock(namedTestTiles())));
    loadLevelTiles("gen_tiles.bin");
    bindLevelTiles();
  }
  static void TearDownTestSuite() { freeLevelTiles(); }
  void SetUp() override {
    createLevelObjectHook = recordObject;
    placeHeroHook = recordHero;
    placements.clear();
  }
  void TearDown() override { currentLevel = 1; }

  // The grid dump, the placements and the final random state of one level.
  std::string build(int level, uint64_t state) {
    currentLevel = level;
    gameRandom.state = state;
    placements.clear();
    capturedLog.clear();
    captureLog = true;
    buildLevel();
    captureLog = false;
    char tail[80];
    snprintf(tail, sizeof tail, "exit cell %d %d\nrandom state %016llx\n", exitCell.x, exitCell.y,
             (unsigned long long)gameRandom.state);
    return capturedLog + placements + tail;
  }
};

std::string readText(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

TEST_F(Generator, FixedStateGivesTheGoldenLevels) {
  for (int level : {1, 2, 4}) {
    std::string actual = build(level, 12345);
    std::string path = std::string(GOLDEN_DIR) + "/level" + std::to_string(level) + ".txt";
    if (getenv("VOXRISE_UPDATE_GOLDEN")) {
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_TRUE(f) << path;
      fwrite(actual.data(), 1, actual.size(), f);
      fclose(f);
    }
    EXPECT_EQ(readText(path), actual) << "level " << level;
  }
}

TEST_F(Generator, SameStateSameLevel) {
  std::string a = build(2, 0x1234567887654321ull);
  std::vector<uint8_t> first(&worldGrid[0][0][0], &worldGrid[0][0][0] + 4096 * 256 * 20);
  std::string b = build(2, 0x1234567887654321ull);
  EXPECT_EQ(a, b);
  EXPECT_EQ(0, memcmp(first.data(), worldGrid, first.size()));
}

// The room bytes after a level, printed as in the dump's middle line.
int roomAt(int column, int row) { return roomGrid.rooms[row][column]; }

TEST_F(Generator, FixedRoomsStandWhereTheLevelSays) {
  for (uint64_t seed = 1; seed <= 40; seed++) {
    build(1, seed * 7919);
    for (int r = 0; r < 3; r++) EXPECT_EQ(0, roomAt(16, r)) << "closing column, seed " << seed;
    for (int c = 17; c < 32; c++)
      for (int r = 0; r < 3; r++) EXPECT_EQ(0, roomAt(c, r));
    // end rooms: 29 (mask 1 at row 0) or 30 (mask 1 at row 0, 0 above)
    EXPECT_EQ(1, roomAt(15, 0));
    EXPECT_EQ(2, roomAt(0, 0)) << "start room";
    // nothing of the level lies right of room column 16's wall
    for (int z = 0; z < 20; z++)
      for (int y = 0; y < 256; y++)
        for (int x = 16 * 129; x < 4096; x++) ASSERT_EQ(0, worldGrid[z][y][x]);

    build(2, seed * 104729);
    for (int r = 0; r < 3; r++) EXPECT_EQ(0, roomAt(31, r));
    EXPECT_EQ(1, roomAt(30, 0));

    build(4, seed * 15485863);
    // the boss room: masks 0 0 0; 0 0 0; 3 3 1 at columns 28..30
    EXPECT_EQ(3, roomAt(28, 0));
    EXPECT_EQ(3, roomAt(29, 0));
    EXPECT_EQ(1, roomAt(30, 0));
    for (int c = 28; c <= 30; c++) {
      EXPECT_EQ(0, roomAt(c, 1));
      EXPECT_EQ(0, roomAt(c, 2));
    }
    // every room is placed and its exits agree with its neighbours'
    for (int r = 0; r < 3; r++) {
      for (int c = 0; c < 32; c++) {
        int b = roomAt(c, r);
        ASSERT_EQ(0, b & ROOM_OPEN);
        if (c < 31) {
          EXPECT_EQ(!!(b & ROOM_EXIT_RIGHT), !!(roomAt(c + 1, r) & ROOM_EXIT_LEFT));
        }
        if (r < 2) {
          EXPECT_EQ(!!(b & ROOM_EXIT_UP), !!(roomAt(c, r + 1) & ROOM_EXIT_DOWN));
        }
      }
    }
  }
}

TEST_F(Generator, OneEntryListsTakeTheirEntryWithoutADraw) {
  LevelTemplate* one[1] = {&levelTemplates[5]};
  gameRandom.state = 99;
  EXPECT_EQ(&levelTemplates[5], pickRandomTemplate(one, 1));
  EXPECT_EQ(nullptr, pickRandomTemplate(one, 0));
  EXPECT_EQ(99u, gameRandom.state);

  uint8_t pair[2] = {3, 1};
  LevelGenCoordList cell(pair, 1, 8, 0);
  stampRandomTiles(exitChoice, 1, cell);
  LevelGenCoordPair c;
  cell.getRandom(&c);
  EXPECT_EQ(11, c.x);
  EXPECT_EQ(1, c.y);
  chooseExitPlace(exitChoice, 1, cell);
  EXPECT_EQ(99u, gameRandom.state);
  EXPECT_EQ(exitChoice[0], exitTile);

  // object placement draws even for one cell
  placeRandomObjects(7, 1, cell);
  EXPECT_NE(99u, gameRandom.state);
  EXPECT_EQ("object 7 cell 11 1\n", placements);
}

TEST_F(Generator, MoreObjectsThanCellsFillEveryCell) {
  uint8_t pairs[] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0, 1};
  LevelGenCoordList cells(pairs, 9, 0, 0);
  gameRandom.state = 5;
  placeRandomObjects(7, 20, cells);
  EXPECT_EQ(9, (int)std::count(placements.begin(), placements.end(), '\n'));
  for (int i = 0; i < 9; i++) {
    char line[64];
    snprintf(line, sizeof line, "object 7 cell %d %d\n", pairs[2 * i], pairs[2 * i + 1]);
    EXPECT_NE(std::string::npos, placements.find(line)) << line;
  }
}

TEST_F(Generator, CoordinateSets) {
  LevelGenCoordRect ceiling(0, 15, 129, 16);
  EXPECT_EQ(129, ceiling.count());
  LevelGenCoordPair c;
  ceiling.get(&c, 128);
  EXPECT_EQ(128, c.x);
  EXPECT_EQ(15, c.y);
  LevelGenCoordRect rect(2, 3, 5, 5);  // 3 x 2, lowest row first
  rect.get(&c, 4);
  EXPECT_EQ(3, c.x);
  EXPECT_EQ(4, c.y);
  LevelGenCoordRect empty(5, 5, 2, 9);
  EXPECT_EQ(0, empty.count());
}

TEST(GeneratorDeath, CoordinateOutsideTheSetIsFatal) {
  LevelGenCoordRect rect(0, 0, 2, 2);
  LevelGenCoordPair c;
  EXPECT_EXIT(rect.get(&c, 4), ::testing::ExitedWithCode(100), "levelGenRuntime.*i>=0 && i<num");
  uint8_t pairs[2] = {1, 1};
  LevelGenCoordList list(pairs, 1, 0, 0);
  EXPECT_EXIT(list.get(&c, -1), ::testing::ExitedWithCode(100), "i>=0 && i<num");
}

TEST(GeneratorDeath, FreshRoomWithoutAWayInIsFatal) {
  // room (5, 1) fresh and closed in by placed rooms without exits toward it
  memset(&roomGrid, 0, sizeof roomGrid);
  roomGrid.rooms[1][5] = ROOM_OPEN;
  EXPECT_EXIT(fillRooms(fillerTemplates, fillerTemplateCount), ::testing::ExitedWithCode(100),
              "no applicable level generator templates!");
}

TEST_F(Generator, TemplatesFillOnlyMatchingRooms) {
  // open rooms with exits set by hand: each gets a template with exactly those exits
  memset(&roomGrid, 0, sizeof roomGrid);
  for (int mask = 1; mask < 16; mask++) roomGrid.rooms[1][mask] = ROOM_OPEN | mask;
  gameRandom.state = 77;
  fillRooms(fillerTemplates, fillerTemplateCount);
  for (int mask = 1; mask < 16; mask++) EXPECT_EQ(mask, roomGrid.rooms[1][mask]);
}

TEST_F(Generator, GridDumpOfPlacedAndOpenRooms) {
  memset(&roomGrid, 0, sizeof roomGrid);
  roomGrid.rooms[2][0] = ROOM_EXIT_UP | ROOM_EXIT_RIGHT;
  roomGrid.rooms[2][1] = ROOM_OPEN;
  roomGrid.rooms[2][2] = ROOM_OPEN | ROOM_EXIT_LEFT | ROOM_EXIT_DOWN;
  capturedLog.clear();
  captureLog = true;
  printRoomGrid();
  captureLog = false;
  auto closed = [](const char* piece) {
    std::string s;
    for (int i = 0; i < 29; i++) s += piece;
    return s;
  };
  EXPECT_EQ("+#+------" + closed("+++") + "\n" + "+##- -##-" + closed("+#+") + "\n" +
                "+++----#-" + closed("+++") + "\n",
            capturedLog.substr(0, 3 * 97));
  // a placed closed room reads +++ / +#+ / +++
  EXPECT_EQ("+++", capturedLog.substr(3 * 97 + 3 * 5, 3));
  EXPECT_EQ("+#+", capturedLog.substr(4 * 97 + 3 * 5, 3));
}

TEST_F(Generator, StampingWritesTwoByTwoByTwoAndClipsAtTheEdges) {
  memset(worldGrid, 0, sizeof worldGrid);
  // 3 x 2 x 1 at x offset -2: column 0 falls left of the world
  std::vector<uint8_t> v = {5, 0, 6, 1, 64, 7};
  LevelTile t = {3, 2, 1, -2, 1, 3, {}, {}};
  uint8_t* saved = levelTiles;
  levelTiles = v.data();
  t.data.bits = sizeof(void*) == 4 ? (uint32_t)(uintptr_t)v.data() : 0;
  worldGrid[3][1][0] = 9;  // under the transparent voxel (1, 0)
  worldGrid[4][4][1] = 9;  // under the eraser (1, 1)
  stampLevelTile(&t, 0, 0);
  levelTiles = saved;
  EXPECT_EQ(9, worldGrid[3][1][0]) << "0 keeps the world";
  EXPECT_EQ(0, worldGrid[4][4][1]) << "64 erases";
  for (int z = 3; z <= 4; z++)
    for (int y = 1; y <= 4; y++)
      for (int x = 2; x <= 3; x++) EXPECT_EQ(y < 3 ? 6 : 7, worldGrid[z][y][x]) << x << y << z;
  EXPECT_EQ(0, worldGrid[3][1][4]);
  EXPECT_EQ(0, worldGrid[5][1][2]);
  EXPECT_EQ(0, worldGrid[2][1][2]);

  // the same tile wholly inside the world
  memset(worldGrid, 0, sizeof worldGrid);
  levelTiles = v.data();
  worldGrid[3][101][102] = 9;
  worldGrid[4][104][102] = 9;
  stampLevelTile(&t, 102, 100);
  levelTiles = saved;
  int written = 0;
  for (int z = 0; z < 20; z++)
    for (int y = 95; y < 110; y++)
      for (int x = 95; x < 110; x++) written += worldGrid[z][y][x] != 0;
  EXPECT_EQ(4 * 8 + 1, written);  // four blocks of 8 and the kept 9
  EXPECT_EQ(9, worldGrid[3][101][102]);
  EXPECT_EQ(0, worldGrid[4][104][102]);
  EXPECT_EQ(5, worldGrid[4][102][101]);
  EXPECT_EQ(6, worldGrid[3][102][104]);
  EXPECT_EQ(1, worldGrid[4][104][100]);
  EXPECT_EQ(7, worldGrid[4][104][105]);
  memset(worldGrid, 0, sizeof worldGrid);
}

TEST_F(Generator, StairsAreLoweredOnceByTheBinding) {
  EXPECT_EQ(-2, stairRChoice[0]->y);
  EXPECT_EQ(-2, stairLChoice[0]->y);
  EXPECT_EQ(0, exitChoice[0]->y);
}

TEST_F(Generator, ChoiceListWeights) {
  int machines = 0, walls[4] = {};
  for (int i = 0; i < machWallChoiceCount; i++) {
    const char* n = machWallChoice[i]->name;
    if (strncmp(n, "mach", 4) == 0) machines++;
    else walls[n[4] - '0']++;
  }
  EXPECT_EQ(7, machines);
  for (int w : walls) EXPECT_EQ(10, w);
  int rare = 0;
  for (int i = 0; i < backRareChoiceCount; i++) rare += strncmp(backRareChoice[i]->name, "backS", 5) == 0;
  EXPECT_EQ(3, rare);
  EXPECT_STREQ("backS1", backRareChoice[70]->name);
  EXPECT_STREQ("plat4", platChoice[4]->name);
  EXPECT_EQ(levelChoices + 155, platChoice);
}

TEST_F(Generator, StartRoomPutsTheHeroOnItsCell) {
  for (uint64_t seed : {1ull, 2ull, 3ull}) {
    build(1, seed);
    EXPECT_NE(std::string::npos, placements.find("hero cell 3 1\n"));
  }
}

TEST_F(Generator, EnemyGroupsFillTheirCells) {
  // templates 35 and 36 put one enemy on each of their 9 and 8 group cells
  for (int t : {35, 36}) {
    memset(&roomGrid, ROOM_OPEN, sizeof roomGrid);
    placements.clear();
    gameRandom.state = 3;
    placeTemplate(&levelTemplates[t], 8, 0);
    int enemies = 0;
    for (size_t p = 0; (p = placements.find("object 7 ", p)) != std::string::npos; p++) enemies++;
    EXPECT_EQ(t == 35 ? 9 : 8, enemies) << "template " << t;
  }
}

TEST(World, FillWorldBoxKeepsIndestructibleCells) {
  memset(worldGrid, 0, sizeof worldGrid);
  worldGrid[0][0][0] = 5;
  worldGrid[19][255][4095] = 130;
  worldGrid[10][100][100] = 200;
  worldGrid[10][100][101] = 127;
  fillWorldBox(-5, -5, -5, 5000, 300, 40, 0);
  EXPECT_EQ(0, worldGrid[0][0][0]);
  EXPECT_EQ(130, worldGrid[19][255][4095]);
  EXPECT_EQ(200, worldGrid[10][100][100]);
  EXPECT_EQ(0, worldGrid[10][100][101]);

  fillWorldBox(10, 0, 0, 9, 5, 5, 3);  // x0 > x1: nothing
  EXPECT_EQ(0, worldGrid[0][0][10]);
  fillWorldBox(1, 1, 1, 2, 2, 2, 200);  // exit-marker value into empty cells
  EXPECT_EQ(200, worldGrid[2][2][2]);
  EXPECT_EQ(0, worldGrid[3][2][2]);
  memset(worldGrid, 0, sizeof worldGrid);
}

// renderWorld's own case (camera at x = 10, 1280 pixels at scale 4: x0 = -190) is in the
// frame test; here the rule across cameras and screens.
TEST(World, VisibleRectFloorsTheCameraAndGrowsByTheMargins) {
  struct {
    float cx, cy;
    int scale, width, height;
    int x0, y0, x1, y1;
  } cases[] = {
      // a whole camera keeps its cell (with a bias of exactly 0.5, 3.0 would round to 2)
      {3.0f, 2.0f, 1, 640, 360, 3 - 360, 2 - 210, 3 + 360, 2 + 210},
      {-0.5f, 100.75f, 3, 1280, 720, -1 - 253, 100 - 150, -1 + 253, 100 + 150},  // 1280 / 3 = 426
      {4095.9f, 255.99f, 4, 1280, 721, 4095 - 200, 255 - 120, 4095 + 200, 255 + 120},
      {10.0f, 10.0f, 2, 1282, 721, 10 - 360, 10 - 210, 10 - 360 + 721, 10 + 210},  // an odd width
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy);
    updateVisibleCellRect(c.cx, c.cy, c.scale, c.width, c.height);
    EXPECT_EQ(c.x0, visibleCellRect[0]);
    EXPECT_EQ(c.y0, visibleCellRect[1]);
    EXPECT_EQ(c.x1, visibleCellRect[2]);
    EXPECT_EQ(c.y1, visibleCellRect[3]);
  }
}

struct Invalidations {
  int rects = 0, wholes = 0;
  int rect[4] = {0, 0, 0, 0};
} invalidations;

TEST(World, InvalidationReachesTheCacheOnlyWhileThereIsOne) {
  levelSystemHooks.invalidateCacheRect = [](VoxelCache*, int x0, int y0, int x1, int y1) {
    invalidations.rects++;
    invalidations.rect[0] = x0, invalidations.rect[1] = y0, invalidations.rect[2] = x1, invalidations.rect[3] = y1;
  };
  levelSystemHooks.invalidateCache = [](VoxelCache*) { invalidations.wholes++; };
  invalidations = Invalidations();
  // before the level system starts (and after it stops) there is no cache
  ASSERT_EQ(nullptr, worldCache);
  invalidateWorldRect(0, 0, 0, 100, 100, 20);
  invalidateWorld();
  EXPECT_EQ(0, invalidations.rects);
  EXPECT_EQ(0, invalidations.wholes);
  // with one, the rectangle goes on as it is (no clamping; the layers do not matter)
  static char cache;
  worldCache = reinterpret_cast<VoxelCache*>(&cache);
  invalidateWorldRect(-3, 4, 7, 5000, 300, 2);
  invalidateWorld();
  worldCache = nullptr;
  levelSystemHooks.invalidateCacheRect = nullptr;
  levelSystemHooks.invalidateCache = nullptr;
  EXPECT_EQ(1, invalidations.rects);
  EXPECT_EQ(-3, invalidations.rect[0]);
  EXPECT_EQ(4, invalidations.rect[1]);
  EXPECT_EQ(5000, invalidations.rect[2]);
  EXPECT_EQ(300, invalidations.rect[3]);
  EXPECT_EQ(1, invalidations.wholes);
}

}  // namespace
