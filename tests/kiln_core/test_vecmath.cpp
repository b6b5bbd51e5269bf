#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "vecmath.h"

namespace {

float bitsToFloat(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}
const float NaN = bitsToFloat(0x7FC00000);
const float below2 = bitsToFloat(0x3FFFFFFF);   // largest float below 2 (2 - 2^-23)
const float below2b = bitsToFloat(0x3FFFFFFE);  // 2 - 2^-22

void expectVec(vec4 v, float x, float y, float z, float w, float tol, const char* what = "") {
  EXPECT_NEAR(v.x(), x, tol) << what;
  EXPECT_NEAR(v.y(), y, tol) << what;
  EXPECT_NEAR(v.z(), z, tol) << what;
  EXPECT_NEAR(v.w(), w, tol) << what;
}
void expectIvec(ivec4 v, int x, int y, int z, int w) {
  EXPECT_EQ(v.x(), x);
  EXPECT_EQ(v.y(), y);
  EXPECT_EQ(v.z(), z);
  EXPECT_EQ(v.w(), w);
}
mat4 fromRows(const float (&m)[4][4]) {
  return mat4(vec4(m[0][0], m[0][1], m[0][2], m[0][3]), vec4(m[1][0], m[1][1], m[1][2], m[1][3]),
              vec4(m[2][0], m[2][1], m[2][2], m[2][3]), vec4(m[3][0], m[3][1], m[3][2], m[3][3]));
}

}  // namespace

TEST(Rounding, RoundFloorCeil) {
  struct {
    float x;
    int round, floor, ceil;
  } cases[] = {
      {2.5f, 2, 2, 3},    {3.5f, 4, 3, 4},     {-2.5f, -2, -3, -2}, {-0.5f, 0, -1, 0},
      {0.5f, 0, 0, 1},    {-1.5f, -2, -2, -1}, {2.0f, 2, 2, 2},     {3.7f, 4, 3, 4},
      {0.0f, 0, 0, 0},    {-2.0f, -2, -2, -2}, {1.25f, 1, 1, 2},
      // the floor constant's window: within 2^-23 below an integer gives that integer
      {below2, 2, 2, 2},  {below2b, 2, 1, 2},
  };
  for (auto& c : cases) {
    EXPECT_EQ(roundToInt(c.x), c.round) << c.x;
    EXPECT_EQ(floorToInt(c.x), c.floor) << c.x;
    EXPECT_EQ(ceilToInt(c.x), c.ceil) << c.x;
  }
  // the windows beside 0 and 1, where floats are finer than 2^-23
  EXPECT_EQ(ceilToInt(bitsToFloat(0x33800000)), 0);  // 2^-24 above 0
  EXPECT_EQ(ceilToInt(bitsToFloat(0x34800000)), 1);  // 2^-22 above 0
  EXPECT_EQ(floorToInt(bitsToFloat(0x3F7FFFFF)), 1);  // 1 - 2^-24
  EXPECT_EQ(floorToInt(bitsToFloat(0x3F7FFFFE)), 0);  // 1 - 2^-23
}

TEST(Rounding, IntegersStayThemselves) {
  // a tie after the constant is applied must not pull an integer off its own cell
  for (int k = -70000; k <= 70000; ++k) {
    float x = (float)k;
    ASSERT_EQ(floorToInt(x), k);
    ASSERT_EQ(ceilToInt(x), k);
    ASSERT_EQ(floorToIvec4(vec4::splat(x)).x(), k);
    ASSERT_EQ(floorToInt(x + 0.5f), k);
    ASSERT_EQ(ceilToInt(x - 0.5f), k);
  }
  expectIvec(floorToIvec4(vec4(3, 5, -3, 1e6f)), 3, 5, -3, 1000000);
}

TEST(Rounding, VectorConversions) {
  vec4 v(2.5f, -2.5f, 3.7f, -3.7f);
  expectIvec(truncToIvec4(v), 2, -2, 3, -3);
  expectIvec(roundToIvec4(v), 2, -2, 4, -4);
  expectIvec(floorToIvec4(vec4(2.0f, -0.5f, 3.7f, -1.5f)), 2, -1, 3, -2);
  // the vector constant 0.49999991 has the narrower window 3 * 2^-25
  expectIvec(floorToIvec4(vec4(below2, below2b, -0.0f, 7.0f)), 2, 1, 0, 7);
  vec4 back = toVec4(ivec4(1, -2, 3, 1 << 24));
  expectVec(back, 1, -2, 3, 16777216.0f, 0);
}

TEST(Scalar, MinMaxWithNaN) {
  EXPECT_EQ(maxf(1.0f, NaN), 1.0f);
  EXPECT_TRUE(isnan(minf(1.0f, NaN)));
  EXPECT_TRUE(isnan(maxf(NaN, 1.0f)));
  EXPECT_EQ(maxf(1.0f, 2.0f), 2.0f);
  EXPECT_EQ(minf(1.0f, 2.0f), 1.0f);
  EXPECT_EQ(lerpf(2.0f, 4.0f, 0.25f), 2.5f);
}

TEST(Vec4, LaneArithmeticAndMasks) {
  vec4 a(1, -2, 3, 4), b(2, 2, -1, 8);
  expectVec(a + b, 3, 0, 2, 12, 0);
  expectVec(a - b, -1, -4, 4, -4, 0);
  expectVec(a * b, 2, -4, -3, 32, 0);
  expectVec(a / b, 0.5f, -1, -3, 0.5f, 0);
  expectVec(2.0f - a, 1, 4, -1, -2, 0);
  expectVec(a - 1.0f, 0, -3, 2, 3, 0);
  expectVec(a / 2.0f, 0.5f, -1, 1.5f, 2, 0);
  EXPECT_EQ(signMask(a < b), 0b1011);
  EXPECT_EQ(signMask(a >= b), 0b0100);
  EXPECT_EQ(signMask(a == vec4(1, 0, 3, 0)), 0b0101);
  EXPECT_EQ(signMask(a > 2.0f), 0b1100);
  expectVec(select(a < b, a, b), 1, -2, -1, 4, 0);
  expectVec(abs(a), 1, 2, 3, 4, 0);
  expectVec(min(a, b), 1, -2, -1, 4, 0);
  expectVec(max(a, b), 2, 2, 3, 8, 0);
  expectVec(saturate(vec4(2, -1, 0.25f, NaN)), 1, 0, 0.25f, 1, 0);
  expectVec(lerp(a, b, 0.5f), 1.5f, 0, 1, 6, 0);
  // negating zero gives +0
  EXPECT_EQ(signMask(-vec4::zero()), 0);
  EXPECT_EQ(signMask(-vec4(1, -1, 0, -0.0f)), 0b0001);
  expectVec(a.zwxy(), 3, 4, 1, -2, 0);
  expectVec(a.xzyw(), 1, 3, -2, 4, 0);
  expectVec(a.xyxy(), 1, -2, 1, -2, 0);
  expectVec(a.wwww(), 4, 4, 4, 4, 0);
}

TEST(Vec4, ReductionsAddPairwise) {
  // (x + y) + (z + w) = 1e8 + -1e8 = 0; left to right would give 1
  vec4 v(1e8f, 1.0f, -1e8f, 1.0f);
  expectVec(hsum(v), 0, 0, 0, 0, 0);
  expectVec(dot4(v, vec4::splat(1)), 0, 0, 0, 0, 0);
  // dot3 ignores w, even an infinite one
  vec4 a(1, 2, 3, INFINITY);
  expectVec(dot3(a, a), 14, 14, 14, 14, 0);
  expectVec(dot2(a, a), 5, 5, 5, 5, 0);
  expectVec(lengthSq3(vec4(3, 4, 12, 9)), 169, 169, 169, 169, 0);
  expectVec(length3(vec4(3, 4, 12, 9)), 13, 13, 13, 13, 0);
  expectVec(normalize3(vec4(3, 4, 0, 0)), 0.6f, 0.8f, 0, 0, 1e-3f);
  vec4 n = normalize3(vec4::zero());
  EXPECT_TRUE(isnan(n.x()) && isnan(n.w()));
  expectVec(cross(vec4(1, 0, 0, 5), vec4(0, 1, 0, 7)), 0, 0, 1, 0, 0);
  expectVec(cross(vec4(1, 2, 3, 0), vec4(4, 5, 6, 0)), -3, 6, -3, 0, 0);
  float r = rsqrt(vec4::splat(4)).x();
  EXPECT_NEAR(r, 0.5f, 0.5f * 1.5f / 4096);
}

TEST(Ivec4, CompareAndSelect) {
  ivec4 a(1, 5, -3, 7), b(2, 5, -4, 0);
  expectIvec(a > b, 0, 0, -1, -1);
  expectIvec(a <= b, -1, -1, 0, 0);
  expectIvec(a >= b, 0, -1, -1, -1);
  expectIvec(select(a > b, a, b), 2, 5, -3, 7);
  expectIvec(~ivec4::splat(0), -1, -1, -1, -1);
  expectIvec(a & ivec4::splat(1), 1, 1, 1, 1);
  expectIvec(a ^ a, 0, 0, 0, 0);
}

TEST(Mat4, ProductAgainstKnownValues) {
  const float A[4][4] = {{1, 2, 3, 4}, {0, 1, 4, 0}, {5, 6, 0, 0}, {0, 0, 0, 1}};
  const float B[4][4] = {{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 1, 2}, {4, 0, 0, 1}};
  const float AB[4][4] = {{20, 9, 4, 10}, {1, 7, 4, 8}, {16, 18, 5, 0}, {4, 0, 0, 1}};
  mat4 a = fromRows(A), b = fromRows(B);
  EXPECT_TRUE(a * b == fromRows(AB));
  EXPECT_TRUE(a * mat4::identity() == a);
  EXPECT_TRUE(mat4::identity() * a == a);
  // the product may be written over either factor
  mat4 c = a;
  multiply(c, c, b);
  EXPECT_TRUE(c == fromRows(AB));
  c = b;
  multiply(c, a, c);
  EXPECT_TRUE(c == fromRows(AB));
  // transforming by A x B is transforming by A, then by B
  vec4 v(1, -1, 2, 1);
  vec4 p = (a * b).transform(v), q = b.transform(a.transform(v));
  expectVec(p, q.x(), q.y(), q.z(), q.w(), 0);
}

TEST(Mat4, InverseAgainstKnownValues) {
  const float A[4][4] = {{1, 2, 3, 4}, {0, 1, 4, 0}, {5, 6, 0, 0}, {0, 0, 0, 1}};
  const float Ainv[4][4] = {{-24, 18, 5, 96}, {20, -15, -4, -80}, {-5, 4, 1, 20}, {0, 0, 0, 1}};
  mat4 inv = fromRows(A).inverse();
  for (int i = 0; i < 4; ++i)
    expectVec(inv.row(i), Ainv[i][0], Ainv[i][1], Ainv[i][2], Ainv[i][3], 1e-3f);
  // scale and translation: exact
  const float S[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 2, 3, 1}};
  const float Sinv[4][4] = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}, {-0.5f, -0.5f, -0.375f, 1}};
  mat4 s = fromRows(S), si;
  s.inverse(si);
  EXPECT_TRUE(si == fromRows(Sinv));
  expectVec(s.transform(vec4(1, 2, 3, 1)), 3, 10, 27, 1, 0);
  // M x M^-1 is the identity up to rounding
  mat4 m = mat4::rotationZ(0.7f) * mat4::rotationY(-1.2f) * s;
  mat4 e = m * m.inverse();
  const float I[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i) expectVec(e.row(i), I[i][0], I[i][1], I[i][2], I[i][3], 1e-5f);
  // singular: no test, infinities or NaN
  const float Z[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  mat4 zi = fromRows(Z).inverse();
  EXPECT_FALSE(isfinite(zi.row(0).x()));
}

TEST(Mat4, RotationsAndEquality) {
  float h = (float)(3.14159265358979323846 / 2);
  mat4 z = mat4::rotationZ(h);
  expectVec(z.transform(vec4(1, 0, 0, 0)), 0, -1, 0, 0, 1e-7f);
  EXPECT_EQ(z.row(0).y(), -1.0f);
  EXPECT_EQ(z.row(1).x(), 1.0f);
  mat4 y = mat4::rotationY(h);
  EXPECT_EQ(y.row(0).z(), 1.0f);
  EXPECT_EQ(y.row(2).x(), -1.0f);
  EXPECT_EQ(y.row(0).x(), (float)cos((double)h));
  mat4 m = mat4::identity();
  mat4 n = m;
  n.row(1) = vec4(-0.0f, 1, 0, 0);
  EXPECT_TRUE(m == n);
  n.row(2) = vec4(0, 0, NaN, 0);
  EXPECT_TRUE(m != n);
  n = m;
  n *= 2.0f;
  EXPECT_EQ(n.row(3).w(), 2.0f);
}

TEST(Color, PackUnpack) {
  struct {
    vec4 v;
    uint32_t word;
  } packs[] = {
      {vec4(1, 0.5f, 0, 1), 0xFFFF8000u},      // 127.5 rounds to even 128
      {vec4(2, -1, 0.25f, NaN), 0xFFFF0040u},  // saturated; NaN becomes 1
      {vec4(0, 0, 0, 0), 0u},
      {vec4(0.5f / 255, 1.5f / 255, 2.5f / 255, 0.5f), 0x80000202u},
  };
  for (auto& p : packs) EXPECT_EQ(Color(p.v).argb, p.word) << std::hex << p.word;

  vec4 v = Color(0x80FF0000u).toVec4();
  EXPECT_FLOAT_EQ(v.x(), 1.0f);
  EXPECT_EQ(v.y(), 0.0f);
  EXPECT_EQ(v.z(), 0.0f);
  EXPECT_FLOAT_EQ(v.w(), 0.5019608f);
  // every channel value survives a round trip, alpha above 0x7F included
  for (uint32_t c = 0; c < 256; ++c) {
    uint32_t words[] = {c << 24, c << 16, c << 8, c, c * 0x01010101u};
    for (uint32_t w : words) {
      vec4 f = Color(w).toVec4();
      ASSERT_EQ(Color(f).argb, w) << std::hex << w;
    }
    EXPECT_NEAR(Color(c << 24).toVec4().w(), c / 255.0f, 1e-7f);
  }
  EXPECT_EQ(Color(0x12, 0x34, 0x56, 0x78).argb, 0x78123456u);
  Color c(0x11, 0x22, 0x33, 0xFF);
  uint8_t bytes[4];
  memcpy(bytes, &c, 4);
  EXPECT_EQ(bytes[0], 0x33);  // blue first
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(Color().argb, 0u);
}

TEST(Streaming, Store32) {
  alignas(16) int out[4] = {0, 0, 0, 0};
  streamStore32(&out[1], 77);
  _mm_sfence();
  EXPECT_EQ(out[1], 77);
}
