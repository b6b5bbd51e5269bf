// Cube batch: queueing the exposed voxels of large grids with drawVoxels into the locked
// instance buffer, against copying the same instance bytes there with memcpy.
#include <windows.h>

#include <cstring>
#include <vector>

#include "bench.h"
#include "game/dynCubeRender.h"
#include "kiln/app.h"
#include "kiln/d3d.h"
#include "kiln/random.h"
#include "kiln/window.h"

static LRESULT CALLBACK benchWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

static bool openBenchDevice() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = benchWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VoxriseBenchCubes";
  RegisterClassA(&wc);
  mainWindow = CreateWindowExA(0, wc.lpszClassName, "bench cubes", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                               nullptr, wc.hInstance, nullptr);
  if (!mainWindow) return false;
  fullscreenNow = false;
  return initD3D(mainWindow, 320, 240);
}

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
  long long queued = 0;
  double t0 = benchSeconds();
  for (int r = 0; r < reps; r++) {
    for (Grid& g : grids) {
      drawVoxels(g.v.data(), 1, g.w, g.w * g.h, g.w, g.h, g.d, palette, 100, 20, 0, 0);
      queued += cubeBatchCount;
      dropBatch();
    }
  }
  double queueSeconds = benchSeconds() - t0;

  // the same bytes, copied into the same locked buffer
  int perRep = (int)(queued / reps);
  std::vector<uint8_t> source((size_t)perRep * sizeof(CubeInstance), 0x5A);
  t0 = benchSeconds();
  for (int r = 0; r < reps; r++) {
    size_t offset = 0;
    for (Grid& g : grids) {
      (void)g;
      lockCubeBatch();
      size_t n = source.size() / 2;
      memcpy(const_cast<uint8_t*>(cubeBatchWritePointer()), source.data() + offset, n);
      offset += n;
      dropBatch();
    }
  }
  double copySeconds = benchSeconds() - t0;
  endCubes();
  endScene();
  freeCubeRenderer();
  closeD3D();

  benchReport("cubes_ns_per_instance", queueSeconds * 1e9 / (double)queued);
  benchReport("cubes_vs_memcpy", queueSeconds / copySeconds);
  return 0;
}
