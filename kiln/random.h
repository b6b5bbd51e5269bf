// The game's one random generator: a 64-bit linear congruential generator whose output is
// the high 32 bits of the new state.
#pragma once

#include <cstdint>

struct Random {
  uint64_t state;

  uint32_t nextU32() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(state >> 32);
  }
  float nextFloat() { return (float)nextU32() * (1.0f / 4294967296.0f); }
  float nextSigned() { return 2.0f * nextFloat() - 1.0f; }
  float nextRange(float a, float b) { return a + nextFloat() * (b - a); }
};

extern Random gameRandom;
