// "level.pal": a file that loads gives at most the capacity of colours and writes no entry
// past its count; a damaged one ends in the fatal path.
#include <string.h>

#include "fuzz_support.h"
#include "game/levelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // a palette of 256 with a guard of known colours after it
  uint32_t palette[256 + 16];
  memset(palette, 0xA5, sizeof palette);
  int n;
  try {
    n = loadLevelPalette(fuzzInputFile(data, size), palette, 256);
  } catch (const FuzzFatal&) {
    return 0;
  }
  if (n < 0 || n > 256) __builtin_trap();
  for (int i = n; i < 256 + 16; i++)
    if (palette[i] != 0xA5A5A5A5u) __builtin_trap();
  return 0;
}
