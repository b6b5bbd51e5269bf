// The game's random numbers: a 64-bit linear congruential generator (the MMIX multiplier and
// increment) whose output is the high 32 bits of the state.
//
//   int i = gameRandom.nextU32() % count;       // an index in [0, count)
//   float t = gameRandom.nextRange(0.5f, 2.0f);
//
// Every operation advances the state exactly once, so the order of draws decides the
// sequences. One thread draws; there is no locking.
#pragma once

#include <stdint.h>

struct Random {
  uint64_t state;

  uint32_t nextU32() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(state >> 32);
  }
  // output * 2^-32 in single precision: [0, 1], reaching 1 only by rounding (outputs from
  // 2^32 - 128 upward)
  float nextFloat() { return (float)nextU32() * 0x1p-32f; }
  // 2 * nextFloat() - 1
  float nextSigned() { return 2.0f * nextFloat() - 1.0f; }
  // (b - a) * nextFloat() + a
  float nextRange(float a, float b) { return (b - a) * nextFloat() + a; }
};

// The program's generator: 12345 in the image; the start-up seeds it from the
// performance counter.
extern Random gameRandom;
