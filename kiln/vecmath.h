// Vector, matrix and colour math: four-lane single-precision vectors in SSE registers, 4 x 4
// matrices of four such rows, packed 0xAARRGGBB colours, and the scalar rounding helpers.
//
//   vec4 p = vec4(x, y, 8, 1);
//   vec4 q = m.transform(p);                  // row vector times matrix: p x M
//   ivec4 cell = floorToIvec4(q);             // world position to voxel cell
//   Color c = Color(vec4(1, 0.5f, 0, 1));     // 0xFFFF8000
//
// Matrices are used with row vectors: rows 0 to 2 are the transformed axes, row 3 the
// translation. Rounding is to nearest with ties to even (the processor's default mode).
// Everything is inline and single precision; results where an order of additions is given
// match bit for bit. Comparisons give lane masks (all ones or all zeros per lane).
#pragma once

#include <emmintrin.h>
#include <math.h>
#include <stdint.h>
#include <xmmintrin.h>

// ---- vec4

struct alignas(16) vec4 {
  __m128 m;

  vec4() {}  // unset
  vec4(__m128 v) : m(v) {}
  vec4(float x, float y, float z, float w) : m(_mm_setr_ps(x, y, z, w)) {}
  operator __m128() const { return m; }

  static vec4 zero() { return _mm_setzero_ps(); }
  static vec4 splat(float s) { return _mm_set1_ps(s); }
  static vec4 make(float x, float y, float z, float w) { return vec4(x, y, z, w); }

  float x() const { return _mm_cvtss_f32(m); }
  float y() const { return _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1))); }
  float z() const { return _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2))); }
  float w() const { return _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 3))); }

  // one lane in all four
  vec4 xxxx() const { return _mm_shuffle_ps(m, m, _MM_SHUFFLE(0, 0, 0, 0)); }
  vec4 yyyy() const { return _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)); }
  vec4 zzzz() const { return _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2)); }
  vec4 wwww() const { return _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 3)); }
  vec4 xyxy() const { return _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 1, 0)); }
  vec4 xzyw() const { return _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 1, 2, 0)); }
  vec4 zwxy() const { return _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)); }

  vec4& operator+=(vec4 b) { m = _mm_add_ps(m, b.m); return *this; }
  vec4& operator-=(vec4 b) { m = _mm_sub_ps(m, b.m); return *this; }
  vec4& operator/=(vec4 b) { m = _mm_div_ps(m, b.m); return *this; }
  vec4& operator*=(float s) { m = _mm_mul_ps(m, _mm_set1_ps(s)); return *this; }
  vec4& operator&=(vec4 b) { m = _mm_and_ps(m, b.m); return *this; }
  vec4& operator^=(vec4 b) { m = _mm_xor_ps(m, b.m); return *this; }
};

// 0 - v in every lane, so a zero lane gives +0
inline vec4 operator-(vec4 a) { return _mm_sub_ps(_mm_setzero_ps(), a.m); }
inline vec4 operator+(vec4 a, vec4 b) { return _mm_add_ps(a.m, b.m); }
inline vec4 operator-(vec4 a, vec4 b) { return _mm_sub_ps(a.m, b.m); }
inline vec4 operator*(vec4 a, vec4 b) { return _mm_mul_ps(a.m, b.m); }
inline vec4 operator/(vec4 a, vec4 b) { return _mm_div_ps(a.m, b.m); }
inline vec4 operator+(float s, vec4 v) { return _mm_add_ps(_mm_set1_ps(s), v.m); }
inline vec4 operator-(float s, vec4 v) { return _mm_sub_ps(_mm_set1_ps(s), v.m); }
inline vec4 operator-(vec4 v, float s) { return _mm_sub_ps(v.m, _mm_set1_ps(s)); }
inline vec4 operator*(float s, vec4 v) { return _mm_mul_ps(_mm_set1_ps(s), v.m); }
inline vec4 operator/(vec4 v, float s) { return _mm_div_ps(v.m, _mm_set1_ps(s)); }
inline vec4 operator&(vec4 a, vec4 b) { return _mm_and_ps(a.m, b.m); }
inline vec4 operator|(vec4 a, vec4 b) { return _mm_or_ps(a.m, b.m); }
inline vec4 operator^(vec4 a, vec4 b) { return _mm_xor_ps(a.m, b.m); }

inline vec4 operator==(vec4 a, vec4 b) { return _mm_cmpeq_ps(a.m, b.m); }
inline vec4 operator<(vec4 a, vec4 b) { return _mm_cmplt_ps(a.m, b.m); }
inline vec4 operator<=(vec4 a, vec4 b) { return _mm_cmple_ps(a.m, b.m); }
inline vec4 operator>(vec4 a, vec4 b) { return _mm_cmpgt_ps(a.m, b.m); }
inline vec4 operator>=(vec4 a, vec4 b) { return _mm_cmpge_ps(a.m, b.m); }
inline vec4 operator<(vec4 a, float s) { return _mm_cmplt_ps(a.m, _mm_set1_ps(s)); }
inline vec4 operator<=(vec4 a, float s) { return _mm_cmple_ps(a.m, _mm_set1_ps(s)); }
inline vec4 operator>(vec4 a, float s) { return _mm_cmpgt_ps(a.m, _mm_set1_ps(s)); }
inline vec4 operator>=(vec4 a, float s) { return _mm_cmpge_ps(a.m, _mm_set1_ps(s)); }

// bit i = sign bit of lane i
inline int signMask(vec4 v) { return _mm_movemask_ps(v.m); }
// a where the mask is set, else b
inline vec4 select(vec4 mask, vec4 a, vec4 b) {
  return _mm_or_ps(_mm_and_ps(mask.m, a.m), _mm_andnot_ps(mask.m, b.m));
}
inline vec4 abs(vec4 v) { return _mm_and_ps(v.m, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
inline vec4 sqrt(vec4 v) { return _mm_sqrt_ps(v.m); }
// the processor's estimate: relative error below 1.5 * 2^-12
inline vec4 rsqrt(vec4 v) { return _mm_rsqrt_ps(v.m); }
inline vec4 min(vec4 a, vec4 b) { return _mm_min_ps(a.m, b.m); }
inline vec4 max(vec4 a, vec4 b) { return _mm_max_ps(a.m, b.m); }
// min with 1 first, then max with 0: a NaN lane becomes 1
inline vec4 saturate(vec4 v) {
  return _mm_max_ps(_mm_min_ps(v.m, _mm_set1_ps(1.0f)), _mm_setzero_ps());
}
inline vec4 lerp(vec4 a, vec4 b, float t) { return a + (b - a) * vec4::splat(t); }

// ---- reductions: the value in all four lanes; lanes are added pairwise, (x + y) + (z + w)

inline vec4 hsum(vec4 v) {
  __m128 s = _mm_add_ps(v.m, _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
}
inline vec4 dot4(vec4 a, vec4 b) { return hsum(a * b); }
inline vec4 dot3(vec4 a, vec4 b) {
  __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  return hsum(_mm_and_ps(_mm_mul_ps(a.m, b.m), xyz));
}
inline vec4 dot2(vec4 a, vec4 b) {
  __m128 p = _mm_mul_ps(a.m, b.m);
  __m128 s = _mm_add_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_shuffle_ps(s, s, _MM_SHUFFLE(0, 0, 0, 0));
}
inline vec4 lengthSq3(vec4 v) { return dot3(v, v); }
inline vec4 lengthSq2(vec4 v) { return dot2(v, v); }
inline vec4 length3(vec4 v) { return sqrt(dot3(v, v)); }
// approximate; all four lanes scaled; the zero vector gives NaN
inline vec4 normalize3(vec4 v) { return v * rsqrt(dot3(v, v)); }
inline vec4 cross(vec4 a, vec4 b) {
  __m128 ayzx = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(3, 0, 2, 1));
  __m128 bzxy = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(3, 1, 0, 2));
  __m128 azxy = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(3, 1, 0, 2));
  __m128 byzx = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(3, 0, 2, 1));
  __m128 c = _mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx));
  return _mm_and_ps(c, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
}

// ---- ivec4

struct alignas(16) ivec4 {
  __m128i m;

  ivec4() {}  // unset
  ivec4(__m128i v) : m(v) {}
  ivec4(int x, int y, int z, int w) : m(_mm_setr_epi32(x, y, z, w)) {}
  operator __m128i() const { return m; }

  static ivec4 splat(int s) { return _mm_set1_epi32(s); }

  int x() const { return _mm_cvtsi128_si32(m); }
  int y() const { return _mm_cvtsi128_si32(_mm_shuffle_epi32(m, _MM_SHUFFLE(1, 1, 1, 1))); }
  int z() const { return _mm_cvtsi128_si32(_mm_shuffle_epi32(m, _MM_SHUFFLE(2, 2, 2, 2))); }
  int w() const { return _mm_cvtsi128_si32(_mm_shuffle_epi32(m, _MM_SHUFFLE(3, 3, 3, 3))); }

  ivec4& operator&=(ivec4 b) { m = _mm_and_si128(m, b.m); return *this; }
};

inline ivec4 operator&(ivec4 a, ivec4 b) { return _mm_and_si128(a.m, b.m); }
inline ivec4 operator^(ivec4 a, ivec4 b) { return _mm_xor_si128(a.m, b.m); }
inline ivec4 operator~(ivec4 a) { return _mm_xor_si128(a.m, _mm_set1_epi32(-1)); }
inline ivec4 operator>(ivec4 a, ivec4 b) { return _mm_cmpgt_epi32(a.m, b.m); }
inline ivec4 operator<=(ivec4 a, ivec4 b) { return ~(a > b); }
inline ivec4 operator>=(ivec4 a, ivec4 b) { return ~(b > a); }
inline ivec4 select(ivec4 mask, ivec4 a, ivec4 b) {
  return _mm_or_si128(_mm_and_si128(mask.m, a.m), _mm_andnot_si128(mask.m, b.m));
}

// ---- conversions

// toward zero
inline ivec4 truncToIvec4(vec4 v) { return _mm_cvttps_epi32(v.m); }
// to nearest, ties to even
inline ivec4 roundToIvec4(vec4 v) { return _mm_cvtps_epi32(v.m); }
// v - 0.49999991 (bits 0x3EFFFFFD) rounded to nearest even per lane, never below the true
// floor: the floor, except within 3 * 2^-25 below an integer (see floorToInt)
inline ivec4 floorToIvec4(vec4 v) {
  __m128i r = _mm_cvtps_epi32(_mm_sub_ps(v.m, _mm_castsi128_ps(_mm_set1_epi32(0x3EFFFFFD))));
  __m128i t = _mm_cvttps_epi32(v.m);
  t = _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(v.m, _mm_cvtepi32_ps(t))));
  __m128i low = _mm_cmpgt_epi32(t, r);
  return _mm_or_si128(_mm_and_si128(low, t), _mm_andnot_si128(low, r));
}
inline vec4 toVec4(ivec4 v) { return _mm_cvtepi32_ps(v.m); }

// ---- scalar helpers (single precision; fabsf, sinf, cosf, atan2f and fmodf are the C ones)

// b when b > a, else a: a NaN comparison keeps a
inline float maxf(float a, float b) { return b > a ? b : a; }
// a when b > a, else b: a NaN comparison gives b
inline float minf(float a, float b) { return b > a ? a : b; }
inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }

// to nearest, ties to even
inline int roundToInt(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// floorToInt is x - 0.49999988 (bits 0x3EFFFFFC) rounded to nearest even, never below the
// true floor: the floor, except that values within 2^-23 below an integer (the largest float
// below 2, say) give that integer. Without the bound, a subtraction that lands on a tie at
// k - 0.5 would give k - 1 for an odd integer k of 3 or more (floor 3.0 = 2). ceilToInt is the
// mirror image, never above the true ceiling.
inline int exactFloor(float x) {
  int t = _mm_cvttss_si32(_mm_set_ss(x));
  return x < (float)t ? t - 1 : t;
}
inline int floorToInt(float x) {
  int r = _mm_cvtss_si32(_mm_sub_ss(_mm_set_ss(x), _mm_castsi128_ps(_mm_cvtsi32_si128(0x3EFFFFFC))));
  int f = exactFloor(x);
  return r < f ? f : r;
}
inline int ceilToInt(float x) {
  int r = _mm_cvtss_si32(_mm_add_ss(_mm_set_ss(x), _mm_castsi128_ps(_mm_cvtsi32_si128(0x3EFFFFFC))));
  int c = -exactFloor(-x);
  return r > c ? c : r;
}

// A 32-bit store that bypasses the caches (vertex-buffer filling).
inline void streamStore32(void* dst, int value) { _mm_stream_si32((int*)dst, value); }

// ---- mat4

struct alignas(16) mat4 {
  vec4 r[4];

  mat4() {}  // unset
  mat4(vec4 r0, vec4 r1, vec4 r2, vec4 r3) : r{r0, r1, r2, r3} {}

  static mat4 identity() {
    return mat4(vec4(1, 0, 0, 0), vec4(0, 1, 0, 0), vec4(0, 0, 1, 0), vec4(0, 0, 0, 1));
  }
  // sine and cosine in double precision, rounded to float
  static mat4 rotationY(float a) {
    float c = (float)::cos((double)a), s = (float)::sin((double)a);
    return mat4(vec4(c, 0, s, 0), vec4(0, 1, 0, 0), vec4(-s, 0, c, 0), vec4(0, 0, 0, 1));
  }
  static mat4 rotationZ(float a) {
    float c = (float)::cos((double)a), s = (float)::sin((double)a);
    return mat4(vec4(c, -s, 0, 0), vec4(s, c, 0, 0), vec4(0, 0, 1, 0), vec4(0, 0, 0, 1));
  }

  vec4& row(int i) { return r[i]; }
  vec4 row(int i) const { return r[i]; }

  // v x M = (w * row 3 + z * row 2) + (y * row 1 + x * row 0)
  vec4 transform(vec4 v) const {
    return (v.wwww() * r[3] + v.zzzz() * r[2]) + (v.yyyy() * r[1] + v.xxxx() * r[0]);
  }

  // M^-1 by cofactors; a singular matrix gives infinities or NaN.
  void inverse(mat4& out) const;
  mat4 inverse() const {
    mat4 m;
    inverse(m);
    return m;
  }

  mat4& operator*=(float s) {
    vec4 k = vec4::splat(s);
    for (int i = 0; i < 4; ++i) r[i] = r[i] * k;
    return *this;
  }
};

// A x B: transforming by it equals transforming by A, then by B. Either factor may be `out`.
inline void multiply(mat4& out, const mat4& a, const mat4& b) {
  vec4 b0 = b.r[0], b1 = b.r[1], b2 = b.r[2], b3 = b.r[3];
  for (int i = 0; i < 4; ++i) {
    vec4 ai = a.r[i];
    out.r[i] = (ai.xxxx() * b0 + ai.yyyy() * b1) + (ai.zzzz() * b2 + ai.wwww() * b3);
  }
}
inline mat4 operator*(const mat4& a, const mat4& b) {
  mat4 m;
  multiply(m, a, b);
  return m;
}

// all sixteen elements equal (-0 equals 0, NaN never equal)
inline bool operator==(const mat4& a, const mat4& b) {
  vec4 e = (a.r[0] == b.r[0]) & (a.r[1] == b.r[1]) & (a.r[2] == b.r[2]) & (a.r[3] == b.r[3]);
  return signMask(e) == 15;
}
inline bool operator!=(const mat4& a, const mat4& b) { return !(a == b); }

inline void mat4::inverse(mat4& out) const {
  alignas(16) float m[4][4];
  for (int i = 0; i < 4; ++i) _mm_store_ps(m[i], r[i].m);
  // 2 x 2 sub-determinants of rows 0 and 1, and of rows 2 and 3
  float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  vec4 a0(m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3, -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3,
          m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3, -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3);
  vec4 a1(-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1, m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1,
          -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1, m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1);
  vec4 a2(m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0, -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0,
          m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0, -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0);
  vec4 a3(-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0, m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0,
          -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0, m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0);
  // determinant: row 0 with its cofactors (column 0 of the adjugate)
  vec4 col0(a0.x(), a1.x(), a2.x(), a3.x());
  vec4 k = vec4::splat(1.0f) / dot4(r[0], col0);
  out.r[0] = a0 * k;
  out.r[1] = a1 * k;
  out.r[2] = a2 * k;
  out.r[3] = a3 * k;
}

// ---- Color: 0xAARRGGBB; in memory blue, green, red, alpha

struct Color {
  uint32_t argb;

  Color() : argb(0) {}
  Color(uint32_t word) : argb(word) {}
  Color(int r, int g, int b, int a)
      : argb((uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b) {}
  // (r, g, b, a) in 0..1: saturated, times 255, rounded to nearest even
  explicit Color(vec4 v) {
    __m128 s = _mm_mul_ps(saturate(v).m, _mm_set1_ps(255.0f));
    __m128i i = _mm_cvtps_epi32(s);
    i = _mm_shuffle_epi32(i, _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a
    i = _mm_packs_epi32(i, i);
    i = _mm_packus_epi16(i, i);
    argb = (uint32_t)_mm_cvtsi128_si32(i);
  }
  operator uint32_t() const { return argb; }

  // (R, G, B, A) / 255, each channel scaled where it sits in the word
  vec4 toVec4() const {
    __m128i w = _mm_set1_epi32((int)argb);
    __m128i c = _mm_and_si128(w, _mm_setr_epi32(0x00FF0000, 0x0000FF00, 0x000000FF, (int)0xFF000000));
    __m128 f = _mm_cvtepi32_ps(c);
    // alpha above 0x7F reads as negative: add 2^32 to that lane
    __m128 neg = _mm_cmplt_ps(f, _mm_setzero_ps());
    f = _mm_add_ps(f, _mm_and_ps(neg, _mm_set1_ps(4294967296.0f)));
    return _mm_mul_ps(f, _mm_setr_ps(1.0f / (255.0f * 65536.0f), 1.0f / (255.0f * 256.0f),
                                     1.0f / 255.0f, 1.0f / (255.0f * 16777216.0f)));
  }
};
