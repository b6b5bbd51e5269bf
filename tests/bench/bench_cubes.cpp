// Cube batch: queueing the exposed voxels of large grids with drawVoxels into the locked
// instance buffer, against copying the same instance bytes there with memcpy.
#include <cstring>
#include <vector>

#include "bench.h"
#include "bench_device.h"
#include "game/dynCubeRender.h"
#include "kiln/random.h"

// Unlocks the batch without drawing it: only the queueing is measured.
static void dropBatch() {
  cubeBatchCount = 0;
  flushCubes(true);
}

VOXRISE_BENCH(cubes) {
  (void)argc, (void)argv;
  if (!openBenchDevice()) {
    benchReport("cubes_no_device", 1);
    return 1;
  }
  createCubeBuffers();
  beginScene();

  // a solid box (surface only) and a half-filled random block (almost all exposed)
  struct Grid {
    int w, h, d;
    std::vector<uint8_t> v;
  } grids[2] = {{48, 48, 16, {}}, {24, 24, 24, {}}};
  grids[0].v.assign(48 * 48 * 16, 5);
  gameRandom.state = 99;
  grids[1].v.resize(24 * 24 * 24);
  for (uint8_t& b : grids[1].v) b = (gameRandom.nextU32() >> 31) ? (uint8_t)(1 + (gameRandom.nextU32() & 127)) : 0;
  uint32_t palette[256];
  for (int i = 0; i < 256; i++) palette[i] = 0xFF000000u | (uint32_t)(i * 0x010101);

  beginCubes();
  const int reps = 200;
  long long perRep = 0;
  for (Grid& g : grids) {
    drawVoxels(g.v.data(), 1, g.w, g.w * g.h, g.w, g.h, g.d, palette, 100, 20, 0, 0);
    perRep += cubeBatchCount;
    dropBatch();
  }
  auto queueAll = [&] {
    for (int r = 0; r < reps; r++) {
      for (Grid& g : grids) {
        drawVoxels(g.v.data(), 1, g.w, g.w * g.h, g.w, g.h, g.d, palette, 100, 20, 0, 0);
        dropBatch();
      }
    }
  };
  // the same bytes, copied into the same locked buffer
  std::vector<uint8_t> source((size_t)perRep * sizeof(CubeInstance), 0x5A);
  auto copyAll = [&] {
    for (int r = 0; r < reps; r++) {
      size_t offset = 0;
      for (int half = 0; half < 2; half++) {
        lockCubeBatch();
        size_t n = source.size() / 2;
        memcpy(const_cast<uint8_t*>(cubeBatchWritePointer()), source.data() + offset, n);
        offset += n;
        dropBatch();
      }
    }
  };
  // Under Wine the first few hundred discarding locks of a dynamic buffer take about a
  // millisecond each (fresh memory); they are made before anything is timed. Each side is
  // then timed three times, interleaved, and its best time taken.
  copyAll();
  copyAll();
  double queueSeconds = 1e30, copySeconds = 1e30;
  for (int round = 0; round < 3; round++) {
    double t0 = benchSeconds();
    queueAll();
    double t1 = benchSeconds();
    copyAll();
    double t2 = benchSeconds();
    if (t1 - t0 < queueSeconds) queueSeconds = t1 - t0;
    if (t2 - t1 < copySeconds) copySeconds = t2 - t1;
  }
  long long queued = perRep * reps;
  endCubes();
  endScene();
  freeCubeRenderer();
  closeBenchDevice();

  benchReport("cubes_ns_per_instance", queueSeconds * 1e9 / (double)queued);
  benchReport("cubes_vs_memcpy", queueSeconds / copySeconds);
  return 0;
}
