// One frame of play on a generated level: the game's update step and the frame's render
// submission (renderFrame: the scene, the post effect and the overlay handed to Direct3D),
// without waiting for the graphics card. The game starts as game.exe does, in a 1280 x 720
// window, on the level that a fixed generator state builds, with the hero at its start.
#include <algorithm>
#include <vector>

#include "bench.h"
#include "bench_device.h"
#include "game/game.h"
#include "game/gameMode.h"
#include "kiln/font.h"
#include "kiln/input.h"
#include "kiln/platform.h"
#include "kiln/random.h"

VOXRISE_BENCH(frame) {
  (void)argc, (void)argv;
  getExeFolder(programFolder, sizeof programFolder);
  if (!openBenchDevice(1280, 720)) {
    benchReport("frame_no_device", 1);
    return 1;
  }
  initInput(mainWindow);
  setInputBounds(&backBufferWidth, &backBufferHeight, &fullscreenNow);
  initFont();
  gameRandom.state = 12345;
  gameInit();
  setGameMode(playMode);

  // the graphics card is waited for between frames, outside the measured time
  const int warmFrames = 40, frames = 100;
  std::vector<double> update, render, total;
  for (int f = 0; f < warmFrames + frames; f++) {
    double t0 = benchSeconds();
    gameUpdate(0.05f);
    double t1 = benchSeconds();
    bool drawn = renderFrame(0.025f);
    double t2 = benchSeconds();
    presentFrame();
    waitForGpu();
    if (f >= warmFrames && drawn) update.push_back(t1 - t0), render.push_back(t2 - t1), total.push_back(t2 - t0);
  }
  gameShutdown();
  closeFont();
  closeBenchDevice();
  if (render.empty()) {
    benchReport("frame_not_rendered", 1);
    return 1;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] * 1000.0;
  };
  benchReport("frame_update_ms", median(update));
  benchReport("frame_render_ms", median(render));
  benchReport("frame_cpu_ms", median(total));
  return 0;
}
