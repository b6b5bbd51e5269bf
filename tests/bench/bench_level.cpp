// Level start: generating and stamping a whole level, and rebuilding (and drawing) the whole
// world cache, each against one memset of the world. The rebuild is split into its parts,
// each timed on its own over the same records: the scan of the voxels into records in plain
// memory, the locks of the chunk buffers with the copy of the records, and the draws.
#include <emmintrin.h>
#include <cstring>
#include <vector>

#include "bench.h"
#include "bench_device.h"
#include "game/dynCubeRender.h"
#include "game/voxelCache.h"
#include "game/voxelScan.h"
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
  double rebuildMs = -1, firstSweepMs = 0, scanMs = 0, lockMs = 0, drawMs = 0;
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
    firstSweepMs = sweep() * 1000.0;  // the chunk buffers are created here
    // under Wine the first discarding locks of each buffer are slow (fresh memory): more
    // untimed sweeps let every buffer pass them
    for (int i = 0; i < 3; i++) sweep();
    double spent = 0;
    for (int i = 0; i < rebuilds; i++) spent += sweep();
    rebuildMs = spent * 1000.0 / rebuilds;

    // the parts: every chunk's records in the order a sweep makes them, into one block of
    // plain memory; the second scan is timed (the first one faults the block's pages in)
    struct Scanned {
      std::vector<uint32_t> words;
      static void take(void* self, const uint32_t* w, int n) {
        auto& v = static_cast<Scanned*>(self)->words;
        v.insert(v.end(), w, w + 3 * n);
      }
    };
    static VoxelStage stage;
    Scanned all;
    std::vector<size_t> chunkStart;
    for (int pass = 0; pass < 2; pass++) {
      all.words.clear();
      chunkStart.clear();
      double s0 = benchSeconds();
      for (int x = 0; x < WORLD_W; x += strip)
        for (int cy = 0; cy < WORLD_H / 16; cy++)
          for (int cx = x / 16; cx < (x + strip) / 16; cx++) {
            chunkStart.push_back(all.words.size());
            stage.begin(Scanned::take, &all);
            scanVoxelChunk(&worldGrid[0][0][0], 1, WORLD_W, WORLD_W * WORLD_H, WORLD_W, WORLD_H, WORLD_D,
                           levelPalette, cx, cy, stage);
            stage.flush();
          }
      chunkStart.push_back(all.words.size());
      scanMs = (benchSeconds() - s0) * 1000.0;
    }
    benchReport("cache_instances", (double)(all.words.size() / 3));
    // each record into one of the cache's buffers, as the build fills them
    int buffers = cache->chunks.getNum(), next = 0;
    flushCubes(true);
    for (int pass = 0; pass < 2; pass++) {
      double spentPass = 0;
      int c = 0;
      for (int x = 0; x < WORLD_W; x += strip) {
        for (int k = 0; k < WORLD_H / 16 * (strip / 16); k++, c++) {
          const uint32_t* w = all.words.data() + chunkStart[c];
          size_t size = chunkStart[c + 1] - chunkStart[c];
          for (size_t at = 0; at < size; at += 3 * CHUNK_VB_INSTANCES) {
            int n = (int)((size - at) / 3 < CHUNK_VB_INSTANCES ? (size - at) / 3 : CHUNK_VB_INSTANCES);
            ChunkVB& r = cache->chunks[next++ % buffers];
            double p0 = benchSeconds();
            if (pass == 0) {
              uint8_t* bp = static_cast<uint8_t*>(lockVertexBuffer(r.vb, 0, 0));
              streamInstances(bp, w + at, n);
              _mm_sfence();
              unlockVertexBuffer(r.vb);
            } else {
              r.count = n;
              r.draw();
            }
            spentPass += benchSeconds() - p0;
          }
        }
        waitForGpu();
      }
      (pass == 0 ? lockMs : drawMs) = spentPass * 1000.0;
    }
    cache->invalidateAll();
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
    benchReport("cache_first_sweep_ms", firstSweepMs);
    benchReport("cache_scan_ms", scanMs);
    benchReport("cache_lock_copy_ms", lockMs);
    benchReport("cache_draw_ms", drawMs);
  }
  return 0;
}
