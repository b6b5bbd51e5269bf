// Level generator: rooms, paths, template placement, stamping and placement.
#include "gen/levelGenRuntime.h"

#include <emmintrin.h>
#include <cstring>

#include "game/levelData.h"
#include "game/world.h"
#include "gen/levelTemplates.h"
#include "kiln/log.h"
#include "kiln/random.h"

RoomGrid roomGrid;
LevelGenCoordPair exitCell;
LevelTile* exitTile;

static void logCreateLevelObject(int type, float x, float y) {
  logMessage("no object classes: level object %d at (%g, %g) skipped", type, x, y);
}
static void logPlaceHero(float x, float y) {
  logMessage("no hero: hero start (%g, %g) skipped", x, y);
}
void (*createLevelObjectHook)(int type, float x, float y) = logCreateLevelObject;
void (*placeHeroHook)(float x, float y) = logPlaceHero;

static inline uint32_t pick(uint32_t n) { return gameRandom.nextU32() % n; }

// ---- coordinate sets ----

void ILevelGenCoords::getRandom(LevelGenCoordPair* out) {
  int n = count();
  get(out, n > 1 ? (int)pick(n) : 0);
}

void ILevelGenCoords::placeHeroAtRandom() {
  LevelGenCoordPair c;
  getRandom(&c);
  placeHeroHook((float)(16 * c.x + 8), (float)(16 * c.y));
}

LevelGenCoordRect::LevelGenCoordRect(int x0, int y0, int x1, int y1) : x0(x0), y0(y0) {
  w = x1 - x0 > 0 ? x1 - x0 : 0;
  h = y1 - y0 > 0 ? y1 - y0 : 0;
  num = w * h;
}

int LevelGenCoordRect::count() { return num; }

void LevelGenCoordRect::get(LevelGenCoordPair* out, int i) {
  ASSERT(i>=0 && i<num);
  out->x = x0 + i % w;
  out->y = y0 + i / w;
}

int LevelGenCoordList::count() { return num; }

void LevelGenCoordList::get(LevelGenCoordPair* out, int i) {
  ASSERT(i>=0 && i<num);
  out->x = pairs[2 * i] + baseX;
  out->y = pairs[2 * i + 1] + baseY;
}

// ---- building a level ----

void buildLevel() {
  memset(&roomGrid, ROOM_OPEN, sizeof roomGrid);
  memset(worldGrid, 0, sizeof worldGrid);
  levelTemplateRoot(0, 0);
}

static void placeExtraColumn(LevelTemplate* const* list, int column) {
  placeTemplate(pickRandomTemplate(list, extraColumnCount), column, 0);
}

void levelTemplateRoot(int, int) {
  bool first = currentLevel == 1;
  placeTemplate(startTemplates[0], 0, 0);

  LevelGenCoordRect ceiling(0, 15, first ? 129 : 249, 16);
  stampRandomTiles(machChoice, machChoiceCount, ceiling);

  if (first) {
    placeTemplate(closingTemplatesFirst[0], 16, 0);
    LevelTemplate* t = pickRandomTemplate(endTemplatesFirst, endTemplateCount);
    placeTemplate(t, 16 - t->width, 0);
  } else {
    placeTemplate(closingTemplatesLater[0], 31, 0);
    LevelTemplate* t = (currentLevel - 1) % 4 == 3
                           ? bossRoomTemplates[0]
                           : pickRandomTemplate(endTemplatesLater, endTemplateCount);
    placeTemplate(t, 31 - t->width, 0);
  }

  if (gameRandom.nextU32() >= 0x40000000u) placeExtraColumn(extraTemplates8, 8);
  if (!first) {
    if (gameRandom.nextU32() >= 0x40000000u) placeExtraColumn(extraTemplates16, 16);
    if (gameRandom.nextU32() >= 0x40000000u) placeExtraColumn(extraTemplates24, 24);
  }

  carveRoomPaths();
  fillRooms(fillerTemplates, fillerTemplateCount);
}

LevelTemplate* placeTemplate(LevelTemplate* t, int x, int y) {
  if (!t) return nullptr;
  if (x < 0) x = ROOM_COLUMNS - t->width;
  if (y < 0) y = ROOM_ROWS - t->height;
  if (t->masks) {
    for (int k = 0; k < t->height; k++) {
      int row = y + t->height - 1 - k;
      for (int i = 0; i < t->width; i++) {
        int column = x + i;
        if (row >= 0 && row < ROOM_ROWS && column >= 0 && column < ROOM_COLUMNS)
          roomGrid.rooms[row][column] = t->masks[k * t->width + i];
      }
    }
  }
  if (t->function) t->function(x, y);
  return t;
}

LevelTemplate* pickRandomTemplate(LevelTemplate* const* list, int count) {
  if (count <= 0) return nullptr;
  if (count == 1) return list[0];
  return list[pick(count)];
}

// ---- paths ----

static inline uint8_t& room(int column, int row) { return roomGrid.rooms[row][column]; }

void carveRoomPaths() {
  // spread the exits of the placed rooms into their open neighbours
  for (int r = 0; r < ROOM_ROWS; r++) {
    for (int c = 0; c < ROOM_COLUMNS; c++) {
      uint8_t& b = room(c, r);
      if (!(b & ROOM_OPEN)) continue;
      if (c > 0 && (room(c - 1, r) & ROOM_EXIT_RIGHT)) b |= ROOM_EXIT_LEFT;
      if (c < ROOM_COLUMNS - 1 && (room(c + 1, r) & ROOM_EXIT_LEFT)) b |= ROOM_EXIT_RIGHT;
      if (r > 0 && (room(c, r - 1) & ROOM_EXIT_UP)) b |= ROOM_EXIT_DOWN;
      if (r < ROOM_ROWS - 1 && (room(c, r + 1) & ROOM_EXIT_DOWN)) b |= ROOM_EXIT_UP;
    }
  }

  // join the rows column by column into one path from left to right
  for (int c = 1; c <= ROOM_COLUMNS - 2; c++) {
    int left[ROOM_ROWS], right[ROOM_ROWS], nl = 0, nr = 0;
    for (int r = 0; r < ROOM_ROWS; r++) {
      uint8_t b = room(c, r);
      if ((b & ROOM_OPEN) && (b & ROOM_EXIT_LEFT)) left[nl++] = r;
      if ((b & ROOM_OPEN) && (b & ROOM_EXIT_RIGHT)) right[nr++] = r;
    }
    if (nl == 0) {
      if (room(c, 0) == 0 && room(c, 1) == 0 && room(c, 2) == 0) {
        // the closing column: everything right of it stays empty
        for (int cc = c + 1; cc < ROOM_COLUMNS; cc++)
          for (int r = 0; r < ROOM_ROWS; r++) room(cc, r) &= ~ROOM_OPEN;
        break;
      }
      continue;
    }
    if (nr == 0) {
      int both[ROOM_ROWS], ns = 0;
      for (int r = 0; r < ROOM_ROWS; r++)
        if ((room(c, r) & ROOM_OPEN) && (room(c + 1, r) & ROOM_OPEN)) both[ns++] = r;
      if (ns == 0) continue;
      int s = both[pick(ns)];
      room(c, s) |= ROOM_EXIT_RIGHT;
      room(c + 1, s) |= ROOM_EXIT_LEFT;
      right[nr++] = s;
    }
    int a = left[pick(nl)];
    int b = right[pick(nr)];
    if (a != b) {
      int lo = a < b ? a : b, hi = a < b ? b : a;
      room(c, lo) |= ROOM_EXIT_UP;
      for (int r = lo + 1; r < hi; r++) room(c, r) |= ROOM_EXIT_UP | ROOM_EXIT_DOWN;
      room(c, hi) |= ROOM_EXIT_DOWN;
    }
  }

  while (growPathBranch()) {
  }

  logMessage("final path:");
  printRoomGrid();
}

static bool isFresh(int c, int r) {
  return c >= 0 && c < ROOM_COLUMNS && r >= 0 && r < ROOM_ROWS && room(c, r) == ROOM_OPEN;
}

bool growPathBranch() {
  // candidates: open rooms on a path with a fresh neighbour, row by row from the lowest
  LevelGenCoordPair candidates[ROOM_ROWS * ROOM_COLUMNS];
  int n = 0;
  for (int r = 0; r < ROOM_ROWS; r++) {
    for (int c = 0; c < ROOM_COLUMNS; c++) {
      uint8_t b = room(c, r);
      if (!(b & ROOM_OPEN) || b == ROOM_OPEN) continue;
      if (isFresh(c - 1, r) || isFresh(c + 1, r) || isFresh(c, r - 1) || isFresh(c, r + 1))
        candidates[n++] = {c, r};
    }
  }
  if (n == 0) return false;
  LevelGenCoordPair at = candidates[pick(n)];
  for (;;) {
    int directions[4], nd = 0;
    if (isFresh(at.x - 1, at.y)) directions[nd++] = ROOM_EXIT_LEFT;
    if (isFresh(at.x + 1, at.y)) directions[nd++] = ROOM_EXIT_RIGHT;
    if (isFresh(at.x, at.y - 1)) directions[nd++] = ROOM_EXIT_DOWN;
    if (isFresh(at.x, at.y + 1)) directions[nd++] = ROOM_EXIT_UP;
    if (nd == 0) return true;
    int d = directions[pick(nd)];
    room(at.x, at.y) |= d;
    switch (d) {
      case ROOM_EXIT_LEFT: at.x--; room(at.x, at.y) |= ROOM_EXIT_RIGHT; break;
      case ROOM_EXIT_RIGHT: at.x++; room(at.x, at.y) |= ROOM_EXIT_LEFT; break;
      case ROOM_EXIT_DOWN: at.y--; room(at.x, at.y) |= ROOM_EXIT_UP; break;
      case ROOM_EXIT_UP: at.y++; room(at.x, at.y) |= ROOM_EXIT_DOWN; break;
      default: ASSERT(0);
    }
  }
}

// ---- filling the rooms ----

static bool templateFits(const LevelTemplate* t, int x, int y) {
  if (!t->masks || x + t->width > ROOM_COLUMNS || y + t->height > ROOM_ROWS) return false;
  int k = 0;
  for (int r = y + t->height - 1; r >= y; r--) {
    for (int c = x; c < x + t->width; c++, k++) {
      uint8_t b = room(c, r);
      if (!(b & ROOM_OPEN) || (b & ~ROOM_OPEN) != t->masks[k]) return false;
    }
  }
  return true;
}

void fillRooms(LevelTemplate* const* list, int count) {
  LevelGenCoordPair open[ROOM_ROWS * ROOM_COLUMNS];  // (column, row)
  int numOpen = 0;
  for (int r = 0; r < ROOM_ROWS; r++)
    for (int c = 0; c < ROOM_COLUMNS; c++)
      if (room(c, r) & ROOM_OPEN) open[numOpen++] = {c, r};

  LevelTemplate* applicable[64];
  while (numOpen > 0) {
    LevelGenCoordPair at = open[pick(numOpen)];
    int n = 0;
    for (int i = 0; i < count && n < 64; i++)
      if (templateFits(list[i], at.x, at.y)) applicable[n++] = list[i];
    if (n == 0) fatalError("no applicable level generator templates!");
    LevelTemplate* t = n == 1 ? applicable[0] : applicable[pick(n)];
    placeTemplate(t, at.x, at.y);
    for (int i = numOpen - 1; i >= 0; i--) {
      if (open[i].x >= at.x && open[i].x < at.x + t->width && open[i].y >= at.y &&
          open[i].y < at.y + t->height)
        open[i] = open[--numOpen];
    }
  }
}

// ---- the grid dump ----

void printRoomGrid() {
  char line[3 * ROOM_COLUMNS + 1];
  for (int r = ROOM_ROWS - 1; r >= 0; r--) {
    for (int part = 0; part < 3; part++) {
      for (int c = 0; c < ROOM_COLUMNS; c++) {
        uint8_t b = room(c, r);
        char side = (b & ROOM_OPEN) ? '-' : '+';
        char* p = line + 3 * c;
        if (part == 1) {
          p[0] = (b & ROOM_EXIT_LEFT) ? '#' : side;
          p[1] = (b & 0x1F) == ROOM_OPEN ? ' ' : '#';
          p[2] = (b & ROOM_EXIT_RIGHT) ? '#' : side;
        } else {
          int exit = part == 0 ? ROOM_EXIT_UP : ROOM_EXIT_DOWN;
          p[0] = p[2] = side;
          p[1] = (b & exit) ? '#' : side;
        }
      }
      line[3 * ROOM_COLUMNS] = 0;
      logMessage("%s", line);
    }
  }
}

// ---- stamping and placement ----

void stampLevelTile(const LevelTile* tile, int wx, int wy) {
  if (!tile) return;
  int ox = wx + tile->x, oy = wy + tile->y, oz = tile->z;
  const uint8_t* v = tile->data;
  if (ox >= 0 && ox + 2 * tile->w <= WORLD_W && oy >= 0 && oy + 2 * tile->h <= WORLD_H &&
      oz >= 0 && oz + 2 * tile->d <= WORLD_D) {
    // wholly inside the world: one tile row fills two rows of two layers, eight tile voxels
    // (16 world bytes) at a time
    const int w = tile->w;
    const __m128i zero = _mm_setzero_si128(), low6 = _mm_set1_epi8(63);
    for (int k = 0; k < tile->d; k++) {
      for (int j = 0; j < tile->h; j++, v += w) {
        uint8_t* rows[4] = {&worldGrid[oz + 2 * k][oy + 2 * j][ox],
                            &worldGrid[oz + 2 * k][oy + 2 * j + 1][ox],
                            &worldGrid[oz + 2 * k + 1][oy + 2 * j][ox],
                            &worldGrid[oz + 2 * k + 1][oy + 2 * j + 1][ox]};
        int i = 0;
        for (; i + 8 <= w; i += 8) {
          __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i));
          __m128i keep = _mm_cmpeq_epi8(b, zero);  // transparent: the world keeps its byte
          int kept = _mm_movemask_epi8(keep) & 0xFF;
          if (kept == 0xFF) continue;
          __m128i u = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_and_si128(b, low6), zero), b);
          u = _mm_unpacklo_epi8(u, u);
          if (!kept) {
            for (uint8_t* row : rows) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * i), u);
            continue;
          }
          keep = _mm_unpacklo_epi8(keep, keep);
          for (uint8_t* row : rows) {
            __m128i* p = reinterpret_cast<__m128i*>(row + 2 * i);
            __m128i old = _mm_loadu_si128(p);
            _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, u)));
          }
        }
        for (; i < w; i++) {
          uint8_t b = v[i];
          if (!b) continue;
          uint8_t u = (b & 63) ? b : 0;
          for (uint8_t* row : rows) row[2 * i] = row[2 * i + 1] = u;
        }
      }
    }
    return;
  }
  for (int k = 0; k < tile->d; k++) {
    for (int j = 0; j < tile->h; j++) {
      for (int i = 0; i < tile->w; i++) {
        uint8_t b = *v++;
        if (!b) continue;
        uint8_t u = (b & 63) ? b : 0;
        int x = ox + 2 * i, y = oy + 2 * j, z = oz + 2 * k;
        for (int c = 0; c < 2; c++) {
          if (z + c < 0 || z + c >= WORLD_D) continue;
          for (int bb = 0; bb < 2; bb++) {
            if (y + bb < 0 || y + bb >= WORLD_H) continue;
            uint8_t* row = &worldGrid[z + c][y + bb][0];
            if (x >= 0 && x < WORLD_W) row[x] = u;
            if (x + 1 >= 0 && x + 1 < WORLD_W) row[x + 1] = u;
          }
        }
      }
    }
  }
}

static LevelTile* pickTile(LevelTile* const* list, int count) {
  if (count <= 0) return nullptr;
  if (count == 1) return list[0];
  return list[pick(count)];
}

void stampRandomTiles(LevelTile* const* list, int count, ILevelGenCoords& coords) {
  int n = coords.count();
  for (int i = 0; i < n; i++) {
    LevelGenCoordPair c;
    coords.get(&c, i);
    stampLevelTile(pickTile(list, count), 16 * c.x, 16 * c.y);
  }
}

void placeRandomObjects(int type, int n, ILevelGenCoords& coords) {
  int total = coords.count();
  if (total <= 0) return;
  int m = n < total ? n : total;
  bool taken[256] = {};
  ASSERT(total <= 256);
  while (m > 0) {
    int e = (int)pick(total);
    if (taken[e]) continue;
    taken[e] = true;
    LevelGenCoordPair c;
    coords.get(&c, e);
    createLevelObjectHook(type, (float)(16 * c.x + 8), (float)(16 * c.y));
    m--;
  }
}

void chooseExitPlace(LevelTile* const* list, int count, ILevelGenCoords& coords) {
  coords.getRandom(&exitCell);
  exitTile = pickTile(list, count);
}

vec4 openExit() {
  int x = exitCell.x, y = exitCell.y;
  stampLevelTile(exitTile, 16 * x, 16 * y);
  invalidateWorldRect(16 * x, 16 * y, 0, 16 * x + 16, 16 * y + 16, 20);
  return vec4((float)(16 * x), (float)(16 * y), 0, 1);
}
