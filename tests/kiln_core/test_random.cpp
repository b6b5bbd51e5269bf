#include <gtest/gtest.h>

#include <string.h>

#include "random.h"

namespace {

const uint64_t MUL = 6364136223846793005ull;
const uint64_t INC = 1442695040888963407ull;

// The state whose next output is u.
uint64_t stateBefore(uint32_t u) {
  uint64_t inv = MUL;  // Newton: inv = inv * (2 - MUL * inv), exact after six steps
  for (int i = 0; i < 6; ++i) inv *= 2 - MUL * inv;
  return (((uint64_t)u << 32) - INC) * inv;
}

}  // namespace

TEST(Random, KnownSequenceFrom12345) {
  Random r = {12345};
  const uint32_t outputs[] = {470636529u, 1139821166u, 3803726085u};
  const uint64_t states[] = {0x1C0D57F10C894254ull, 0x43F04A6ECE53D613ull, 0xE2B8410510668FA6ull};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.nextU32(), outputs[i]);
    EXPECT_EQ(r.state, states[i]);
  }
}

TEST(Random, TheProgramGeneratorStartsAt12345) { EXPECT_EQ(gameRandom.state, 12345u); }

TEST(Random, FractionsRoundToSinglePrecision) {
  struct {
    uint32_t u;
    float f;
  } cases[] = {
      {0, 0.0f},
      {0x80000000u, 0.5f},
      {0xFFFFFF7Fu, 0.99999994f},  // the largest float below 1
      {0xFFFFFF80u, 1.0f},
      {0xFFFFFFFFu, 1.0f},
  };
  for (auto& c : cases) {
    Random r = {stateBefore(c.u)};
    Random copy = r;
    ASSERT_EQ(copy.nextU32(), c.u);
    EXPECT_EQ(r.nextFloat(), c.f) << std::hex << c.u;
    EXPECT_EQ(r.state, copy.state);
  }
  Random r = {stateBefore(0xFFFFFF80u)};
  EXPECT_EQ(r.nextSigned(), 1.0f);
  r.state = stateBefore(0);
  EXPECT_EQ(r.nextSigned(), -1.0f);
  r.state = stateBefore(0xFFFFFF80u);
  EXPECT_EQ(r.nextRange(2.0f, 5.0f), 5.0f);  // a fraction of 1 gives b itself
}

TEST(Random, RangesAndPicks) {
  Random r = {987654321};
  for (int i = 0; i < 1000; ++i) {
    Random copy = r;
    float f = copy.nextFloat();
    float v = r.nextRange(3.0f, 1.0f);  // b < a: from a down toward b
    EXPECT_EQ(v, (1.0f - 3.0f) * f + 3.0f);
    EXPECT_LE(v, 3.0f);
    EXPECT_GE(v, 1.0f);
    float s = copy.nextSigned();
    EXPECT_GE(s, -1.0f);
    EXPECT_LE(s, 1.0f);
    r.nextSigned();
    EXPECT_EQ(r.state, copy.state);
  }
  EXPECT_EQ(r.nextRange(4.5f, 4.5f), 4.5f);
  // u % 1 is always 0, yet the draw advances the state
  uint64_t before = r.state;
  EXPECT_EQ(r.nextU32() % 1, 0u);
  EXPECT_NE(r.state, before);
}
