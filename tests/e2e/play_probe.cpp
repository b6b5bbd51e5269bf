// The game itself for the long end-to-end runs: once a second it logs its memory figures,
//   "probe: heap <KB in use> KB, process <private KB> KB, video <free MB> MB, <frames> fps"
// and, when VOXRISE_PROBE_STATE holds a random state (decimal), every level is built from
// that state: a known level, after which it logs
//   "probe: level <n> built, heap <KB> KB, debris room <KB> KB, process <KB> KB, video <MB> MB, <w>x<h>"
// At every change of mode it logs
//   "probe: mode <title|play|upgrade|end|over|elevator|view>, level <n>"
// It wraps three of the game's functions at link time.
#include <windows.h>
#include <psapi.h>

#include <cstdlib>

#include "app.h"
#include "game/gameMode.h"
#include "game/particles.h"
#include "game/progress.h"
#include "d3d.h"
#include "kiln/alloc.h"
#include "kiln/log.h"
#include "kiln/random.h"

extern "C" void __real__Z14gameSecondTickv();
extern "C" void __real__Z10buildLevelv();
extern "C" void __real__Z11setGameModeP8GameMode(GameMode* mode);

// the process's private bytes, in KB
static unsigned processKB() {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return (unsigned)(pmc.PagefileUsage >> 10);
}

extern "C" void __wrap__Z14gameSecondTickv() {
  logMessage("probe: heap %u KB, process %u KB, video %u MB, %d fps", (unsigned)(dlmallinfo().uordblks >> 10),
             processKB(), getFreeVideoMemory() >> 20, framesPerSecond);
  __real__Z14gameSecondTickv();
}

extern "C" void __wrap__Z10buildLevelv() {
  if (const char* state = getenv("VOXRISE_PROBE_STATE")) gameRandom.state = strtoull(state, nullptr, 10);
  __real__Z10buildLevelv();
  // the debris list keeps the room it grew to: heap in use less that room compares levels
  logMessage("probe: level %d built, heap %u KB, debris room %u KB, process %u KB, video %u MB, %dx%d", currentLevel,
             (unsigned)(dlmallinfo().uordblks >> 10), (unsigned)(particles.cap * sizeof(Particle) >> 10),
             processKB(), getFreeVideoMemory() >> 20, backBufferWidth, backBufferHeight);
}

extern "C" void __wrap__Z11setGameModeP8GameMode(GameMode* mode) {
  GameMode* before = currentMode;
  __real__Z11setGameModeP8GameMode(mode);
  if (currentMode == before) return;
  const char* name = mode == titleMode      ? "title"
                     : mode == playMode     ? "play"
                     : mode == upgradeMode  ? "upgrade"
                     : mode == endDemoMode  ? "end"
                     : mode == gameOverMode ? "over"
                     : mode == elevatorMode ? "elevator"
                     : mode == viewLevelMode ? "view"
                                             : "other";
  logMessage("probe: mode %s, level %d", name, currentLevel);
}
