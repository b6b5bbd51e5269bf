// Level start: generating and stamping a whole level, and rebuilding (and drawing) the whole
// world cache, each against one memset of the world.
#include <cstring>

#include "bench.h"
#include "bench_device.h"
#include "game/dynCubeRender.h"
#include "game/voxelCache.h"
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

  // the last level built, through a cache over the whole world
  double rebuildMs = -1;
  if (openBenchDevice()) {
    createCubeBuffers();
    VoxelCache* cache = createVoxelCache(&worldGrid[0][0][0], 1, WORLD_W, WORLD_W * WORLD_H, WORLD_W, WORLD_H,
                                         WORLD_D, levelPalette);
    // the table of buffers holds fewer than the world's 4096 chunks: the sweep draws strips of
    // 128 columns, each draw freeing the strip before it for reuse, as scrolling does; the
    // software renderer is waited for between strips, outside the measured time
    const int rebuilds = 3, strip = 128;
    auto sweep = [&] {
      double spent = 0;
      for (int x = 0; x < WORLD_W; x += strip) {
        double s0 = benchSeconds();
        drawVoxelCacheRect(cache, x, 0, x + strip - 1, WORLD_H - 1);
        spent += benchSeconds() - s0;
        waitForGpu();
      }
      return spent;
    };
    beginScene();
    beginCubes();
    sweep();  // the chunk buffers exist from here on
    double spent = 0;
    for (int i = 0; i < rebuilds; i++) spent += sweep();
    rebuildMs = spent * 1000.0 / rebuilds;
    endCubes();
    endScene();
    freeVoxelCache(&cache);
    freeCubeRenderer();
    closeBenchDevice();
  }
  currentLevel = 1;
  freeLevelTiles();

  benchReport("level_memset_ms", memsetMs);
  benchReport("level_build_ms", buildMs);
  benchReport("level_build_vs_memset", buildMs / memsetMs);
  if (rebuildMs >= 0) {
    benchReport("cache_rebuild_ms", rebuildMs);
    benchReport("cache_rebuild_vs_memset", rebuildMs / memsetMs);
  }
  return 0;
}
