// Voxel sprite PNGs, in both slice orders: a file that loads gives a grid whose every voxel
// indexes its palette; a damaged one gives none.
#include "fuzz_support.h"
#include "game/dynCubeRender.h"
#include "game/loadSprite.h"
#include "game/world.h"

// what the loader's other operations reach (the fuzzed load uses neither)
WorldGrid worldGrid;
LevelPalette levelPalette;
void drawVoxels(const uint8_t*, int, int, int, int, int, int, const uint32_t*, int, int, int, int) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzInputFile(data, size);
  for (int flags = 0; flags <= VOXEL_PNG_REVERSE_Z; flags += VOXEL_PNG_REVERSE_Z) {
    VoxelGrid* g;
    try {
      g = loadVoxelPng(path, flags);
    } catch (const FuzzFatal&) {
      __builtin_trap();  // no assertion fails on a file's content
    }
    if (!g) return 0;
    if (g->w <= 0 || g->h <= 0 || g->d <= 0) __builtin_trap();
    volatile uint32_t sum = 0;
    size_t n = (size_t)g->w * g->h * g->d;
    for (size_t i = 0; i < n; i++) sum += g->palette[g->voxels[i]];
    g->freeData();
    delete g;
  }
  return 0;
}
