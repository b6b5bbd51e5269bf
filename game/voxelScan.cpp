// Exposed-voxel scans over row bit masks, and the streaming copy of finished records.
#include "game/voxelScan.h"

#include <emmintrin.h>
#include <cstring>

#include "cont/yx_dynArray.h"

namespace {

// Scratch of the scans; it only grows.
yx_dynArray<uint32_t> maskScratch;
yx_dynArray<uint8_t> chunkScratch;

uint32_t* scratchWords(int n) {
  maskScratch.reserve(n);
  return maskScratch.getData();
}

inline int lowestBit(uint32_t m) { return __builtin_ctz(m); }

// Bit t of the result: byte t of the 16 at p is not 0.
inline uint32_t solid16(const uint8_t* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return ~(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & 0xFFFF;
}

struct BitReverse {
  uint8_t byte[256];
  BitReverse() {
    for (int i = 0; i < 256; i++) {
      int r = 0;
      for (int b = 0; b < 8; b++)
        if (i & (1 << b)) r |= 0x80 >> b;
      byte[i] = (uint8_t)r;
    }
  }
};
const BitReverse bitReverse;

inline uint32_t reverse16(uint32_t m) {
  return (uint32_t)bitReverse.byte[m & 255] << 8 | bitReverse.byte[m >> 8];
}

// The solid cells of one row of w voxels, voxel k at p + k * step, into words of 32 (bit k of
// the row in word k / 32). Contiguous rows, forwards or backwards, go 16 bytes at a time; the
// loads stay inside the row. Returns whether any cell is solid.
bool rowMask(const uint8_t* p, ptrdiff_t step, int w, int words, uint32_t* out) {
  for (int t = 0; t < words; t++) out[t] = 0;
  int k = 0;
  // the last piece of a row of 16 or more is loaded overlapping the one before it, so that
  // only rows shorter than 16 are read cell by cell
  if (step == 1) {
    for (; k + 16 <= w; k += 16) out[k >> 5] |= solid16(p + k) << (k & 31);
    if (k < w && w >= 16) {
      out[k >> 5] |= solid16(p + w - 16) >> (k - (w - 16)) << (k & 31);
      k = w;
    }
  } else if (step == -1) {
    for (; k + 16 <= w; k += 16) out[k >> 5] |= reverse16(solid16(p - k - 15)) << (k & 31);
    if (k < w && w >= 16) {
      out[k >> 5] |= reverse16(solid16(p - (w - 1))) >> (k - (w - 16)) << (k & 31);
      k = w;
    }
  }
  for (; k < w; k++) out[k >> 5] |= (uint32_t)(p[k * step] != 0) << (k & 31);
  uint32_t any = 0;
  for (int t = 0; t < words; t++) any |= out[t];
  return any != 0;
}

inline uint32_t lowHalf(int v) { return (uint32_t)v & 0xFFFF; }

// The exposed cells of one word of a row as single cubes; cell b lies at cells + b * step
// (kStep when it is known here), x16 is the first cell's.
template <int kStep>
inline void emitCells(uint32_t exposed, const uint8_t* cells, ptrdiff_t step, int x16, uint32_t yPart,
                      uint32_t zPart, const uint32_t* palette, VoxelStageWriter& put) {
  put.reserve(32);
  if ((x16 & 0x7FFF) + 16 * 31 <= 0x7FFF) {
    // the word's cells share the high part of x16, and the low part just grows
    const uint32_t low = lowHalf(x16 & 0x7FFF) | yPart;
    const uint32_t high = zPart | (uint32_t)(x16 >> 15) << 16;
    do {
      int b = lowestBit(exposed);
      exposed &= exposed - 1;
      uint8_t v = kStep ? cells[kStep * b] : cells[b * step];
      put.put(low + 16 * b, high, palette[v]);
    } while (exposed);
    return;
  }
  do {
    int b = lowestBit(exposed);
    exposed &= exposed - 1;
    int cx16 = x16 + 16 * b;
    uint8_t v = kStep ? cells[kStep * b] : cells[b * step];
    put.put(lowHalf(cx16 & 0x7FFF) | yPart, zPart | (uint32_t)(cx16 >> 15) << 16, palette[v]);
  } while (exposed);
}

}  // namespace

void scanExposedVoxels(const uint8_t* start, int stepX, int stepY, int stepZ, int w, int h, int d,
                       const uint32_t* palette, int x, int y, int z, VoxelStage& out) {
  if (w <= 0 || h <= 0 || d <= 0) return;
  const int words = (w + 31) >> 5;
  const int layerWords = h * words;
  // three layers of row masks (i - 1, i, i + 1 in turn), a zero row, and whether each of
  // the three layers holds anything
  uint32_t* scratch = scratchWords(3 * layerWords + words);
  uint32_t* layers[3] = {scratch, scratch + layerWords, scratch + 2 * layerWords};
  uint32_t* zeroRow = scratch + 3 * layerWords;
  for (int t = 0; t < words; t++) zeroRow[t] = 0;
  bool layerAny[3] = {false, false, false};

  auto buildLayer = [&](int i) {
    uint32_t* m = layers[i % 3];
    bool any = false;
    const uint8_t* layer = start + (ptrdiff_t)i * stepZ;
    for (int j = 0; j < h; j++) any |= rowMask(layer + (ptrdiff_t)j * stepY, stepX, w, words, m + j * words);
    layerAny[i % 3] = any;
  };

  VoxelStageWriter put(out);
  buildLayer(0);
  for (int i = 0; i < d; i++) {
    if (i + 1 < d) buildLayer(i + 1);
    if (!layerAny[i % 3]) continue;
    const uint32_t* cur = layers[i % 3];
    const uint32_t* front = i > 0 && layerAny[(i + 2) % 3] ? layers[(i + 2) % 3] : nullptr;
    const uint32_t* back = i + 1 < d && layerAny[(i + 1) % 3] ? layers[(i + 1) % 3] : nullptr;
    const uint32_t zPart = lowHalf(16 * (z + i));
    const uint8_t* layer = start + (ptrdiff_t)i * stepZ;
    for (int j = 0; j < h; j++) {
      const uint32_t* s = cur + j * words;
      const uint32_t* up = j + 1 < h ? s + words : zeroRow;
      const uint32_t* down = j > 0 ? s - words : zeroRow;
      const uint32_t* f = front ? front + j * words : zeroRow;
      const uint32_t* b = back ? back + j * words : zeroRow;
      const uint32_t yPart = lowHalf(16 * (y + j)) << 16;
      const uint8_t* row = layer + (ptrdiff_t)j * stepY;
      for (int t = 0; t < words; t++) {
        uint32_t m = s[t];
        if (!m) continue;
        uint32_t left = m << 1 | (t > 0 ? s[t - 1] >> 31 : 0);
        uint32_t right = m >> 1 | (t + 1 < words ? s[t + 1] << 31 : 0);
        // cells past the row's end are 0, so the last cell's right neighbour reads empty
        uint32_t exposed = m & ~(left & right & up[t] & down[t] & f[t] & b[t]);
        if (!exposed) continue;
        const uint8_t* cells = row + (ptrdiff_t)32 * t * stepX;
        int x16 = 16 * (x + 32 * t);
        if (stepX == 1)
          emitCells<1>(exposed, cells, 1, x16, yPart, zPart, palette, put);
        else if (stepX == -1)
          emitCells<-1>(exposed, cells, -1, x16, yPart, zPart, palette, put);
        else
          emitCells<0>(exposed, cells, stepX, x16, yPart, zPart, palette, put);
      }
    }
  }
}

// ---- chunks of a voxel cache ----
//
// The chunk's voxels with a margin of one cell on every side are copied into a local block:
// layer zl (z = zl - 1, two zero layers past the last), row yl (y = 16 cy + yl - 1, 18 rows),
// 32 bytes a row with byte xl for x = 16 cx + xl - 1 (18 used). Cells outside the grid are 0.
// Each local row has a mask of its solid bytes. Block (x, y, z) then has its first column at
// bit c = x - 16 cx + 1 of the masks of rows (y, y + 1) in layers (z, z + 1).

namespace {

enum { CHUNK_ROWS = 18, CHUNK_ROW_BYTES = 32 };

// The order of the eight voxels of a mixed block: (dx, dy, dz).
const int8_t blockOrder[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

inline uint32_t rowMask32(const uint8_t* r) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
  __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(r + 16));
  uint32_t empty = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) |
                   (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero)) << 16;
  return ~empty;
}

// Solid cells of a row whose neighbours along the row, the two rows beside it in its layer and
// the same row of the two layers beside it are not all solid.
inline uint32_t exposedCells(const uint32_t* m, int at, int layerStride) {
  uint32_t s = m[at];
  return s & ~((s << 1) & (s >> 1) & m[at - 1] & m[at + 1] & m[at - layerStride] & m[at + layerStride]);
}

}  // namespace

void scanVoxelChunk(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d, const uint32_t* palette,
                    int cx, int cy, VoxelStage& out) {
  if (d <= 0) return;
  const int x0 = 16 * cx, y0 = 16 * cy;
  if (x0 >= w || y0 >= h) return;
  const int layers = d + 3;
  const int layerBytes = CHUNK_ROWS * CHUNK_ROW_BYTES;
  // 16 bytes of slack so that the block is 16-byte aligned whatever the heap gives
  chunkScratch.reserve(layers * layerBytes + 16);
  uint8_t* local = chunkScratch.getData();
  local += (16 - ((uintptr_t)local & 15)) & 15;
  // the rows' masks, then one word per layer: whether it holds anything
  uint32_t* masks = scratchWords(layers * CHUNK_ROWS + layers);
  uint32_t* layerAny = masks + layers * CHUNK_ROWS;

  // the copy: whole rows of 16 where the grid is contiguous along x and the chunk is whole
  const int across = w - x0 < 16 ? w - x0 : 16;
  const bool wide = sx == 1 && across == 16;
  const __m128i zero = _mm_setzero_si128();
  for (int zl = 0; zl < layers; zl++) {
    int vz = zl - 1;
    bool inZ = vz >= 0 && vz < d;
    uint32_t any = 0;
    for (int yl = 0; yl < CHUNK_ROWS; yl++) {
      uint8_t* r = local + zl * layerBytes + yl * CHUNK_ROW_BYTES;
      _mm_store_si128(reinterpret_cast<__m128i*>(r), zero);
      _mm_store_si128(reinterpret_cast<__m128i*>(r + 16), zero);
      int vy = y0 + yl - 1;
      uint32_t m = 0;
      if (inZ && vy >= 0 && vy < h) {
        const uint8_t* p = data + (ptrdiff_t)vy * sy + (ptrdiff_t)vz * sz;
        if (wide) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(r + 1),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x0)));
        } else {
          for (int i = 0; i < across; i++) r[1 + i] = p[(ptrdiff_t)(x0 + i) * sx];
        }
        if (x0 > 0) r[0] = p[(ptrdiff_t)(x0 - 1) * sx];
        if (x0 + 16 < w) r[17] = p[(ptrdiff_t)(x0 + 16) * sx];
        m = rowMask32(r);
      }
      masks[zl * CHUNK_ROWS + yl] = m;
      any |= m;
    }
    layerAny[zl] = any;
  }

  const int yEnd = h - y0 < 16 ? h - y0 : 16;
  VoxelStageWriter put(out);
  for (int z = 0; z < d; z += 2) {
    const int zl = z + 1;
    if (!(layerAny[zl] | layerAny[zl + 1])) continue;
    const uint32_t zPart = lowHalf(16 * z);
    for (int by = 0; by < yEnd; by += 2) {
      const int yl = by + 1;
      const uint32_t* m = masks + zl * CHUNK_ROWS + yl;  // (y, z); +1: y + 1; +CHUNK_ROWS: z + 1
      const uint32_t m00 = m[0], m10 = m[1], m01 = m[CHUNK_ROWS], m11 = m[CHUNK_ROWS + 1];
      const uint32_t any = (m00 | m10 | m01 | m11) & 0x1FFFE;
      if (!any) continue;
      const uint8_t* r00 = local + zl * layerBytes + yl * CHUNK_ROW_BYTES;
      const uint8_t* r10 = r00 + CHUNK_ROW_BYTES;
      const uint8_t* r01 = r00 + layerBytes;
      const uint8_t* r11 = r01 + CHUNK_ROW_BYTES;

      // uniform blocks: the four rows agree column by column, and each pair of columns agrees
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r00 + 1));
      __m128i same = _mm_and_si128(
          _mm_cmpeq_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r10 + 1))),
          _mm_and_si128(_mm_cmpeq_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r01 + 1))),
                        _mm_cmpeq_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r11 + 1)))));
      uint32_t columns = (uint32_t)_mm_movemask_epi8(same);
      uint32_t pairs = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_srli_si128(a, 1)));
      // bit c = 2n + 1 for block n
      uint32_t uniform = (columns & columns >> 1 & pairs & 0x5555) << 1;

      // a uniform block is hidden when the 24 cells touching it are all solid
      uint32_t all4 = m00 & m10 & m01 & m11;
      uint32_t sidesX = (all4 << 1) & (all4 >> 2);
      uint32_t sidesYZ = m[-1] & m[CHUNK_ROWS - 1] & m[2] & m[CHUNK_ROWS + 2] & m[-CHUNK_ROWS] &
                         m[1 - CHUNK_ROWS] & m[2 * CHUNK_ROWS] & m[2 * CHUNK_ROWS + 1];
      uint32_t covered = sidesX & sidesYZ & (sidesYZ >> 1);
      uint32_t doubles = uniform & m00 & ~covered;
      uint32_t mixed = (any | any >> 1) & 0xAAAA & ~uniform;
      uint32_t todo = doubles | mixed;
      if (!todo) continue;

      uint32_t exposed[8];
      if (mixed) {
        const int at = zl * CHUNK_ROWS + yl;
        const uint32_t e00 = exposedCells(masks, at, CHUNK_ROWS);
        const uint32_t e10 = exposedCells(masks, at + 1, CHUNK_ROWS);
        const uint32_t e01 = exposedCells(masks, at + CHUNK_ROWS, CHUNK_ROWS);
        const uint32_t e11 = exposedCells(masks, at + CHUNK_ROWS + 1, CHUNK_ROWS);
        const uint32_t byRow[2][2] = {{e00, e01}, {e10, e11}};  // [dy][dz]
        for (int k = 0; k < 8; k++) exposed[k] = byRow[blockOrder[k][1]][blockOrder[k][2]] >> blockOrder[k][0];
      }
      const uint8_t* rows[2][2] = {{r00, r01}, {r10, r11}};
      const int y = y0 + by;
      while (todo) {
        int c = lowestBit(todo);
        todo &= todo - 1;
        int x = x0 + c - 1;
        put.reserve(8);
        if (doubles >> c & 1) {
          put.put(lowHalf(((x & 0x7FF) * 16) | 0x8000) | lowHalf(16 * y) << 16, zPart | (uint32_t)(x >> 11) << 16,
                  palette[r00[c]]);
          continue;
        }
        for (int k = 0; k < 8; k++) {
          if (!(exposed[k] >> c & 1)) continue;
          int dx = blockOrder[k][0], dy = blockOrder[k][1], dz = blockOrder[k][2];
          int ux = x + dx;
          put.put(lowHalf((ux & 0x7FF) * 16) | lowHalf(16 * (y + dy)) << 16,
                  lowHalf(16 * (z + dz)) | (uint32_t)(ux >> 11) << 16, palette[rows[dy][dz][c + dx]]);
        }
      }
    }
  }
}

void streamInstances(uint8_t* dst, const uint32_t* words, int n) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(words);
  size_t bytes = (size_t)n * 12;
  auto word = [](const uint8_t* p) {
    int v;
    memcpy(&v, p, 4);
    return v;
  };
  for (; bytes && ((uintptr_t)dst & 15); bytes -= 4, dst += 4, src += 4)
    _mm_stream_si32(reinterpret_cast<int*>(dst), word(src));
  for (; bytes >= 64; bytes -= 64, dst += 64, src += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), e);
  }
  for (; bytes >= 16; bytes -= 16, dst += 16, src += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
  for (; bytes; bytes -= 4, dst += 4, src += 4) _mm_stream_si32(reinterpret_cast<int*>(dst), word(src));
}
