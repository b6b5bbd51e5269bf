// Generated levels are playable: from the hero's start the exit can be reached by walking
// and jumping, without digging, over the collision layer of levels built from the game's
// own tiles.bin.
//
// The walker follows the hero's movement: a box 8 wide and 15 high (it covers 9 columns
// and 16 rows off the grid), steps of up to 4 voxels, a jump of 195 voxels/s against a
// gravity of 500 voxels/s^2 (about 38 voxels high), running at up to 100 voxels/s with an
// acceleration of 500 (braking 1500), in sub-steps of 1/80 s. Jumps and falls are tried
// with a handful of steering patterns from every standing place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/levelData.h"
#include "game/world.h"
#include "gen/levelGenRuntime.h"
#include "gen/levelTemplates.h"
#include "kiln/platform.h"
#include "kiln/random.h"

namespace {

const int BOX_COLUMNS = 9, BOX_ROWS = 16, STEP_UP = 4;
const float DT = 0.0125f;

struct Walker {
  std::vector<uint64_t> solid;  // layer 10, one bit a cell, 64 words a row
  std::vector<uint8_t> seen;    // standing places (left column, feet row)
  std::vector<int> queue;
  bool exitReached = false;
  int farthestX = 0;

  Walker() : solid(256 * 64), seen(4096 * 256) {
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 4096; x++)
        if (worldGrid[10][y][x]) solid[y * 64 + x / 64] |= 1ull << (x & 63);
  }

  bool cell(int x, int y) const {
    if (x < 0 || x >= 4096) return true;  // the world's sides are walls
    if (y < 0 || y >= 256) return false;
    return solid[y * 64 + x / 64] >> (x & 63) & 1;
  }
  bool rowHits(int y, int x0) const {
    for (int x = x0; x < x0 + BOX_COLUMNS; x++)
      if (cell(x, y)) return true;
    return false;
  }
  bool columnHits(int x, int y0) const {
    for (int y = y0; y < y0 + BOX_ROWS; y++)
      if (cell(x, y)) return true;
    return false;
  }
  bool boxFree(int x0, int y0) const {
    for (int y = y0; y < y0 + BOX_ROWS; y++)
      if (rowHits(y, x0)) return false;
    return true;
  }
  bool onExit(int x0, int y) const {
    if (y < 1) return false;
    for (int x = x0; x < x0 + BOX_COLUMNS; x++)
      if (x >= 0 && x < 4096 && worldGrid[10][y - 1][x] >= 192) return true;
    return false;
  }

  void stand(int x0, int y) {
    if (x0 < 0 || x0 > 4096 - BOX_COLUMNS || y < 1 || y > 255) return;
    int key = y * 4096 + x0;
    if (seen[key]) return;
    seen[key] = 1;
    if (onExit(x0, y)) exitReached = true;
    if (x0 > farthestX) farthestX = x0;
    queue.push_back(key);
  }

  // Steering: input -1, 0 or +1 at sub-step k.
  struct Steer {
    int before, after, switchAt;
    int at(int k) const { return k < switchAt ? before : after; }
  };

  // One flight from (x, y) with velocity vx; lands on a standing place or leaves the world.
  void fly(float x, float y, float vx, bool jump, Steer steer) {
    float vy = 0, air = jump ? 0.0f : 0.16f;
    for (int k = 0; k < 600; k++) {
      vy -= DT * (air > 0.15f ? 500.0f : 50.0f);
      int move = steer.at(k);
      float wanted = move * 100.0f, step = (move ? 500.0f : 1500.0f) * DT;
      if (wanted - vx < -step) vx -= step;
      else if (wanted - vx > step) vx += step;
      else vx = wanted;
      if (jump && k == 0) {
        air += 0.15f;
        vy += 195.0f;
      }
      if (vy > 300) vy = 300;
      if (vy < -300) vy = -300;

      int cx = (int)floorf(x);
      float ny = y + vy * DT;
      if (vy > 0) {
        for (int r = (int)floorf(y) + BOX_ROWS; r <= (int)floorf(ny) + BOX_ROWS - 1; r++)
          if (rowHits(r, cx)) {
            ny = (float)(r - BOX_ROWS) + 0.99f;
            vy = 0;
            break;
          }
      } else {
        for (int r = (int)floorf(y) - 1; r >= (int)floorf(ny); r--)
          if (rowHits(r, cx)) {
            stand(cx, r + 1);
            return;
          }
      }
      y = ny;
      if (y < -16) return;

      float nx = x + vx * DT;
      int cy = (int)floorf(y);
      int from = (int)floorf(x), to = (int)floorf(nx);
      for (int c = from; c != to; c += to > from ? 1 : -1) {
        int next = to > from ? c + 1 : c - 1;
        int edge = to > from ? next + BOX_COLUMNS - 1 : next;
        if (!columnHits(edge, cy)) continue;
        int lift = 0;
        for (int s = 1; s <= STEP_UP && !lift; s++)
          if (!columnHits(edge, cy + s) && boxFree(c, cy + s)) lift = s;
        if (lift) {
          y += lift;
          cy += lift;
          continue;
        }
        nx = (float)c + (to > from ? 0.99f : 0.01f);
        vx = 0;
        break;
      }
      x = nx;
      air += DT;
    }
  }

  void fall(int x0, int y, int direction) {
    float x = x0 + 0.01f;
    fly(x, y + 0.01f, direction * 100.0f, false, {direction, direction, 0});
    fly(x, y + 0.01f, 0, false, {0, 0, 0});
    fly(x, y + 0.01f, direction * 100.0f, false, {-direction, -direction, 0});
  }

  bool supported(int x0, int y) const { return rowHits(y - 1, x0); }

  void settle(int x0, int y, int direction) {
    if (supported(x0, y)) stand(x0, y);
    else fall(x0, y, direction);
  }

  bool runway(int x0, int y, int direction) const {
    for (int k = 1; k <= 12; k++) {
      int x = x0 - k * direction;
      if (!boxFree(x, y) || !supported(x, y)) return false;
    }
    return true;
  }

  void expand(int key) {
    int x0 = key % 4096, y = key / 4096;
    for (int d : {-1, 1}) {
      int nx = x0 + d;
      if (boxFree(nx, y)) {
        settle(nx, y, d);
      } else {
        for (int s = 1; s <= STEP_UP; s++)
          if (boxFree(nx, y + s) && boxFree(x0, y + s)) {
            settle(nx, y + s, d);
            break;
          }
      }
    }
    float x = x0 + 0.01f, fy = y + 0.01f;
    fly(x, fy, 0, true, {0, 0, 0});
    for (int d : {-1, 1}) {
      // from a standstill: straight over, up then across, across then up
      for (Steer s : {Steer{d, d, 0}, Steer{0, d, 16}, Steer{0, d, 31}, Steer{d, 0, 16}})
        fly(x, fy, 0, true, s);
      // running: far, or stopping short
      if (runway(x0, y, d))
        for (Steer s : {Steer{d, d, 0}, Steer{d, 0, 16}, Steer{d, 0, 31}}) fly(x, fy, 100.0f * d, true, s);
    }
  }

  bool run(float heroX, float heroY) {
    int x0 = (int)floorf(heroX - 4.0f);
    settle(x0, (int)heroY, 0);
    for (size_t i = 0; i < queue.size() && !exitReached; i++) expand(queue[i]);
    return exitReached;
  }
};

// Templates with '?' cells draw walls there half the time: walls the player is meant to
// dig through. The walker digs exactly those; every other way must be walkable.
struct Placement {
  int index, column, row;
};
std::vector<Placement> placements;
void (*originalFunctions[LEVEL_TEMPLATE_COUNT])(int, int);

template <int I>
void recordPlacement(int column, int row) {
  placements.push_back({I, column, row});
  originalFunctions[I](column, row);
}

template <int... I>
void wrapTemplates(std::integer_sequence<int, I...>) {
  ((originalFunctions[I] = levelTemplates[I].function, levelTemplates[I].function = recordPlacement<I>), ...);
}

void unwrapTemplates() {
  for (int i = 0; i < LEVEL_TEMPLATE_ROOT; i++) levelTemplates[i].function = originalFunctions[i];
}

// Clears the '?' cells of every placed template from the walker's collision layer.
void digOptionalWalls(std::vector<uint64_t>& solid) {
  for (const Placement& p : placements) {
    const char* map = levelTemplateMap(p.index);
    int columns = 8 * levelTemplates[p.index].width, rows = 5 * levelTemplates[p.index].height;
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < columns; c++) {
        if (map[r * columns + c] != '?') continue;
        int cx = 8 * p.column + c, cy = 5 * p.row + rows - 1 - r;
        for (int y = 16 * cy; y < 16 * cy + 16; y++)
          for (int x = 16 * cx; x < 16 * cx + 16; x++) solid[y * 64 + x / 64] &= ~(1ull << (x & 63));
      }
  }
}

float heroX, heroY;
void noObject(int, float, float) {}
void recordHero(float x, float y) { heroX = x, heroY = y; }

class Reach : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    snprintf(programFolder, sizeof programFolder, "%s", LEVEL_DATA_DIR);
    loadLevelTiles("tiles.bin");
    bindLevelTiles();
    programFolder[0] = 0;
  }
  static void TearDownTestSuite() { freeLevelTiles(); }
  void SetUp() override {
    createLevelObjectHook = noObject;
    placeHeroHook = recordHero;
    wrapTemplates(std::make_integer_sequence<int, LEVEL_TEMPLATE_ROOT>());
  }
  void TearDown() override {
    unwrapTemplates();
    currentLevel = 1;
  }
};

std::string roomDump() {
  std::string s;
  for (int r = 2; r >= 0; r--) {
    for (int c = 0; c < 32; c++) {
      char b[4];
      snprintf(b, sizeof b, "%x", roomGrid.rooms[r][c] & 15);
      s += b;
    }
    s += "\n";
  }
  return s;
}

TEST_F(Reach, EveryLevelLeadsFromTheStartToTheExit) {
  int seeds = 12;
  if (const char* n = getenv("VOXRISE_REACH_SEEDS")) seeds = atoi(n);
  int failures = 0;
  for (int level = 1; level <= 3; level++) {
    for (int seed = 0; seed < seeds; seed++) {
      currentLevel = level;
      gameRandom.state = 0x9E3779B97F4A7C15ull * (uint64_t)(seed + 1) + (uint64_t)level;
      placements.clear();
      buildLevel();
      Walker w;
      digOptionalWalls(w.solid);
      bool ok = w.run(heroX, heroY);
      if (!ok) failures++;
      if (!ok && getenv("VOXRISE_REACH_DUMP")) {
        // the collision layer and the standing places reached, one character a voxel
        char name[64];
        snprintf(name, sizeof name, "reach_%d_%d.txt", level, seed);
        FILE* f = fopen(name, "w");
        for (int y = 255; y >= 0; y--) {
          for (int x = 0; x < 4096; x++) {
            char c = worldGrid[10][y][x] >= 192 ? 'E' : worldGrid[10][y][x] ? '#' : '.';
            if (c == '.' && w.seen[y * 4096 + x]) c = 'o';
            fputc(c, f);
          }
          fputc('\n', f);
        }
        fclose(f);
      }
      EXPECT_TRUE(ok) << "level " << level << " seed " << seed << ": stuck at x " << w.farthestX
                      << " (room " << w.farthestX / 128 << ")\n"
                      << roomDump();
    }
  }
  EXPECT_EQ(0, failures);
}

TEST_F(Reach, AWallAcrossTheLevelStopsTheWalker) {
  currentLevel = 2;
  gameRandom.state = 4242;
  placements.clear();
  buildLevel();
  Walker open;
  digOptionalWalls(open.solid);
  ASSERT_TRUE(open.run(heroX, heroY));
  // a wall one cell thick from the floor to the ceiling, right of the start room
  for (int y = 0; y < 256; y++)
    for (int x = 160; x < 176; x++) worldGrid[10][y][x] = 1;
  Walker blocked;
  EXPECT_FALSE(blocked.run(heroX, heroY));
  EXPECT_LT(blocked.farthestX, 160);
}

// Occupancy of a bound tile stamped alone at cell (8, 8): a 16 x 16 grid of layer 10.
struct CellShape {
  bool solid[16][16];  // [y][x] relative to the cell
  int maxByte = 0, minByte = 256;
  bool below10 = false;  // anything in layers 0..10
};

CellShape stampAlone(const LevelTile* t) {
  memset(worldGrid, 0, sizeof worldGrid);
  stampLevelTile(t, 128, 128);
  CellShape s;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) s.solid[y][x] = worldGrid[10][128 + y][128 + x] != 0;
  for (int z = 0; z < 20; z++)
    for (int y = 120; y < 150; y++)
      for (int x = 120; x < 150; x++) {
        int v = worldGrid[z][y][x];
        if (!v) continue;
        if (v > s.maxByte) s.maxByte = v;
        if (v < s.minByte) s.minByte = v;
        if (z <= 10) s.below10 = true;
        EXPECT_TRUE(x >= 128 && x < 144 && y >= 126 && y < 144) << t->name << " leaves its cell";
      }
  return s;
}

TEST_F(Reach, GameTilesFollowTheCellRules) {
  for (int i = 0; i < LEVEL_TILE_NAMES; i++) {
    const char* name = levelTileNames[i];
    LevelTile* t = findLevelTile(name);
    for (int v = 0; v < t->w * t->h * t->d; v++) {
      int b = t->data[v];
      ASSERT_TRUE(b == 0 || (b & 63) != 0) << name << " holds an eraser";
      if (b >= 192) {
        ASSERT_STREQ("exit", name) << "exit bytes only in the exit";
      }
      if (b >= 128 && b < 192) {
        ASSERT_TRUE(strncmp(name, "mach", 4) == 0 || strcmp(name, "exit") == 0)
            << name << " holds indestructible voxels";
      }
    }
    CellShape s = stampAlone(t);
    int full = 0;
    for (auto& row : s.solid)
      for (bool b : row) full += b;
    bool solidTile = !strncmp(name, "wall", 4) || !strncmp(name, "floor", 5) ||
                     !strncmp(name, "hfloor", 6) || !strncmp(name, "mach", 4) || !strcmp(name, "exit");
    if (solidTile) {
      EXPECT_EQ(256, full) << name << " fills its cell in layer 10";
    }
    if (!strncmp(name, "back", 4) || !strncmp(name, "sback", 5)) {
      EXPECT_FALSE(s.below10) << name << " keeps layers 0 to 10 empty";
    }
    if (!strncmp(name, "plat", 4)) {
      for (int x = 0; x < 16; x++) EXPECT_TRUE(s.solid[15][x]) << name << " walks at the cell top";
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) EXPECT_FALSE(s.solid[y][x]) << name;
    }
    if (!strcmp(name, "exit")) {
      EXPECT_GE(s.maxByte, 193);
      for (int x = 0; x < 16; x++) EXPECT_GE(worldGrid[10][143][128 + x], 192) << "exit plate on top";
    }
    if (!strncmp(name, "stair", 5)) {
      // surface height by column, rising to the right (stairR) or left (stairL)
      int last = 0;
      for (int k = 0; k < 16; k++) {
        int x = name[5] == 'R' ? k : 15 - k, top = 0;
        for (int y = 0; y < 16; y++)
          if (s.solid[y][x]) top = y + 1;
        EXPECT_LE(top - last, 4) << name << " column " << x;
        EXPECT_GE(top, last);
        last = top;
      }
      EXPECT_LE(16 - last, 4) << name << " meets the next cell's top";
    }
  }
  memset(worldGrid, 0, sizeof worldGrid);
}

TEST_F(Reach, GamePaletteIsOpaque) {
  uint32_t palette[256] = {};
  snprintf(programFolder, sizeof programFolder, "%s", LEVEL_DATA_DIR);
  EXPECT_EQ(256, loadLevelPalette("level.pal", palette, 256));
  programFolder[0] = 0;
  for (uint32_t c : palette) EXPECT_EQ(0xFF000000u, c & 0xFF000000u);
}

// The level system's order of work, through the hooks of the modules that plug into it.
std::string calls;
VoxelCache* const fakeCache = (VoxelCache*)&calls;

TEST(LevelSystem, StartsLevelsAndStopsInOrder) {
  levelSystemHooks = {};
  levelSystemHooks.removeLevelActors = [] { calls += "actors "; };
  levelSystemHooks.createWorldCache = []() -> VoxelCache* {
    calls += "cache ";
    return fakeCache;
  };
  levelSystemHooks.freeWorldCache = [](VoxelCache** c) {
    calls += *c == fakeCache ? "free " : "free? ";
    *c = nullptr;
  };
  levelSystemHooks.invalidateCacheRect = [](VoxelCache*, int x0, int y0, int x1, int y1) {
    calls += "rect " + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) +
             "," + std::to_string(y1) + " ";
  };
  levelSystemHooks.invalidateCache = [](VoxelCache*) { calls += "all "; };
  levelSystemHooks.startObjects = [] { calls += "objects "; };
  levelSystemHooks.stopObjects = [] { calls += "stop "; };
  levelSystemHooks.levelStarted = [] { calls += "sound "; };
  createLevelObjectHook = noObject;
  placeHeroHook = recordHero;

  snprintf(programFolder, sizeof programFolder, "%s", LEVEL_DATA_DIR);
  calls.clear();
  invalidateWorldRect(1, 2, 0, 3, 4, 5);
  EXPECT_EQ("", calls) << "no cache before the level system starts";
  initLevelSystem();
  EXPECT_EQ("cache objects ", calls);
  EXPECT_EQ(0xFF000000u, levelPalette[1] & 0xFF000000u);
  EXPECT_EQ(42, levelTileCount);

  calls.clear();
  levelComplete = true;
  currentLevel = 1;
  gameRandom.state = 1;
  startLevel();
  EXPECT_FALSE(levelComplete);
  EXPECT_EQ("actors all sound ", calls);

  calls.clear();
  invalidateWorldRect(1, 2, 0, 3, 4, 5);
  invalidateWorld();
  EXPECT_EQ("rect 1,2,3,4 all ", calls);

  calls.clear();
  shutdownLevelSystem();
  EXPECT_EQ("stop free ", calls);
  EXPECT_EQ(nullptr, worldCache);
  EXPECT_EQ(nullptr, levelTiles);
  programFolder[0] = 0;
  invalidateWorld();
  EXPECT_EQ("stop free ", calls) << "no cache after the level system stops";
  levelSystemHooks = {};
}

TEST(LevelSystem, BossRoomOpensItsExitWhenAsked) {
  snprintf(programFolder, sizeof programFolder, "%s", LEVEL_DATA_DIR);
  levelSystemHooks = {};
  levelSystemHooks.createWorldCache = []() -> VoxelCache* { return fakeCache; };
  levelSystemHooks.invalidateCacheRect = [](VoxelCache*, int x0, int y0, int x1, int y1) {
    calls += "rect " + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) +
             "," + std::to_string(y1) + " ";
  };
  createLevelObjectHook = noObject;
  placeHeroHook = recordHero;
  initLevelSystem();
  currentLevel = 4;
  gameRandom.state = 77;
  startLevel();
  auto exitVoxels = [] {
    int n = 0;
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 4096; x++) n += worldGrid[10][y][x] >= 192;
    return n;
  };
  EXPECT_EQ(0, exitVoxels()) << "the boss room's exit waits for the boss";
  calls.clear();
  vec4 at = openExit();
  int x = exitCell.x, y = exitCell.y;
  EXPECT_EQ(16.0f * x, at.x());
  EXPECT_EQ(16.0f * y, at.y());
  EXPECT_EQ(0.0f, at.z());
  EXPECT_EQ(1.0f, at.w());
  EXPECT_GE(x, 8 * 28);
  EXPECT_EQ(32, exitVoxels());
  EXPECT_EQ("rect " + std::to_string(16 * x) + "," + std::to_string(16 * y) + "," +
                std::to_string(16 * x + 16) + "," + std::to_string(16 * y + 16) + " ",
            calls);
  currentLevel = 1;
  shutdownLevelSystem();
  programFolder[0] = 0;
  levelSystemHooks = {};
}

}  // namespace
