// The game itself for the long end-to-end runs: once a second it logs its memory figures,
//   "probe: heap <KB in use> KB, process <private KB> KB, video <free MB> MB, <frames> fps"
// and, when VOXRISE_PROBE_STATE holds a random state (decimal), every level is built from
// that state: a known level. It wraps two of the game's functions at link time.
#include <windows.h>
#include <psapi.h>

#include <cstdlib>

#include "app.h"
#include "d3d.h"
#include "kiln/alloc.h"
#include "kiln/log.h"
#include "kiln/random.h"

extern "C" void __real__Z14gameSecondTickv();
extern "C" void __real__Z10buildLevelv();

extern "C" void __wrap__Z14gameSecondTickv() {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  logMessage("probe: heap %u KB, process %u KB, video %u MB, %d fps", (unsigned)(dlmallinfo().uordblks >> 10),
             (unsigned)(pmc.PagefileUsage >> 10), getFreeVideoMemory() >> 20, framesPerSecond);
  __real__Z14gameSecondTickv();
}

extern "C" void __wrap__Z10buildLevelv() {
  if (const char* state = getenv("VOXRISE_PROBE_STATE")) gameRandom.state = strtoull(state, nullptr, 10);
  __real__Z10buildLevelv();
}
