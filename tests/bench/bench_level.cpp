// Level start: generating and stamping a whole level, against one memset of the world.
// (The world cache's rebuild figures join these when the cache is built.)
#include <cstring>

#include "bench.h"
#include "game/levelData.h"
#include "game/world.h"
#include "gen/levelGenRuntime.h"
#include "gen/levelTemplates.h"
#include "kiln/platform.h"
#include "kiln/random.h"

static void skipObject(int, float, float) {}
static void skipHero(float, float) {}

VOXRISE_BENCH(level) {
  (void)argc, (void)argv;
  getExeFolder(programFolder, sizeof programFolder);
  loadLevelTiles("tiles.bin");
  bindLevelTiles();
  createLevelObjectHook = skipObject;
  placeHeroHook = skipHero;

  const int memsets = 20;
  double t0 = benchSeconds();
  for (int i = 0; i < memsets; i++) memset(worldGrid, i & 1, sizeof worldGrid);
  double memsetMs = (benchSeconds() - t0) * 1000.0 / memsets;

  // later levels use the whole width; 4 holds the boss room
  const int builds = 20;
  int levels[] = {2, 3, 4, 1};
  t0 = benchSeconds();
  for (int i = 0; i < builds; i++) {
    currentLevel = levels[i % 4];
    gameRandom.state = 12345 + 7919ull * i;
    buildLevel();
  }
  double buildMs = (benchSeconds() - t0) * 1000.0 / builds;
  currentLevel = 1;
  freeLevelTiles();

  benchReport("level_memset_ms", memsetMs);
  benchReport("level_build_ms", buildMs);
  benchReport("level_build_vs_memset", buildMs / memsetMs);
  return 0;
}
