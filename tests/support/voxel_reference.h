// Plain reference walks of the cube batch's drawVoxels and the voxel cache's chunk build,
// voxel by voxel as the rules state them, and random grids to compare the real paths with.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace voxelref {

struct Record {
  uint32_t low, high, colour;
  bool operator==(const Record& o) const { return low == o.low && high == o.high && colour == o.colour; }
};

inline Record record(int word0, int word1, int word2, int word3, uint32_t colour) {
  return {((uint32_t)word0 & 0xFFFF) | (uint32_t)(word1 & 0xFFFF) << 16,
          ((uint32_t)word2 & 0xFFFF) | (uint32_t)(word3 & 0xFFFF) << 16, colour};
}

// drawVoxels: every exposed non-empty voxel as a single cube, flags applied.
inline std::vector<Record> drawVoxels(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d,
                                      const uint32_t* palette, int x, int y, int z, int flags) {
  std::vector<Record> out;
  if (w <= 0 || h <= 0 || d <= 0) return out;
  const uint8_t* start = data;
  int stepX = sx, stepY = sy, stepZ = sz, t;
  if (flags & 1) start += (w - 1) * sx, stepX = -sx;
  if (flags & 2) start += (h - 1) * sy, stepY = -sy;
  if (flags & 4) start += (d - 1) * sz, stepZ = -sz;
  if (flags & 8) t = stepX, stepX = stepY, stepY = t;
  if (flags & 0x10) t = stepY, stepY = stepZ, stepZ = t;
  if (flags & 0x20) t = stepZ, stepZ = stepX, stepX = t;
  for (int i = 0; i < d; i++)
    for (int j = 0; j < h; j++)
      for (int k = 0; k < w; k++) {
        const uint8_t* p = start + k * stepX + j * stepY + i * stepZ;
        if (!*p) continue;
        bool border = k == 0 || k == w - 1 || j == 0 || j == h - 1 || i == 0 || i == d - 1;
        if (!border && p[stepX] && p[-stepX] && p[stepY] && p[-stepY] && p[stepZ] && p[-stepZ]) continue;
        int x16 = 16 * (x + k);
        out.push_back(record(x16 & 0x7FFF, 16 * (y + j), 16 * (z + i), x16 >> 15, palette[*p]));
      }
  return out;
}

// The voxel cache's build of chunk (cx, cy): 2 x 2 x 2 blocks, voxels outside the grid empty.
inline std::vector<Record> buildChunk(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d,
                                      const uint32_t* palette, int cx, int cy) {
  std::vector<Record> out;
  auto at = [&](int ux, int uy, int uz) -> uint8_t {
    if (ux < 0 || uy < 0 || uz < 0 || ux >= w || uy >= h || uz >= d) return 0;
    return data[ux * sx + uy * sy + uz * sz];
  };
  static const int order[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int z = 0; z < d; z += 2)
    for (int y = 16 * cy; y < 16 * cy + 16 && y < h; y += 2)
      for (int x = 16 * cx; x < 16 * cx + 16 && x < w; x += 2) {
        uint8_t u[8];
        bool uniform = true;
        for (int i = 0; i < 8; i++) {
          u[i] = at(x + order[i][0], y + order[i][1], z + order[i][2]);
          uniform &= u[i] == u[0];
        }
        uint8_t v = u[0];
        if (uniform) {
          if (!v) continue;
          if (x != 0 && x + 1 != w - 1 && y != 0 && y + 1 != h - 1 && z != 0 && z + 1 != d - 1) {
            bool covered = true;
            for (int a = 0; a < 2; a++)
              for (int b = 0; b < 2; b++)
                covered = covered && at(x - 1, y + a, z + b) && at(x + 2, y + a, z + b) && at(x + a, y - 1, z + b) &&
                          at(x + a, y + 2, z + b) && at(x + a, y + b, z - 1) && at(x + a, y + b, z + 2);
            if (covered) continue;
          }
          out.push_back(record(((x & 0x7FF) * 16) | 0x8000, 16 * y, 16 * z, x >> 11, palette[v]));
          continue;
        }
        for (int i = 0; i < 8; i++) {
          if (!u[i]) continue;
          int ux = x + order[i][0], uy = y + order[i][1], uz = z + order[i][2];
          bool exposed = ux == 0 || ux == w - 1 || uy == 0 || uy == h - 1 || uz == 0 || uz == d - 1 ||
                         !at(ux + 1, uy, uz) || !at(ux - 1, uy, uz) || !at(ux, uy + 1, uz) || !at(ux, uy - 1, uz) ||
                         !at(ux, uy, uz + 1) || !at(ux, uy, uz - 1);
          if (exposed) out.push_back(record((ux & 0x7FF) * 16, 16 * uy, 16 * uz, ux >> 11, palette[u[i]]));
        }
      }
  return out;
}

// A small generator of its own, so that grids do not depend on the game's.
struct Dice {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int below(int n) { return (int)(next() % (uint32_t)n); }
};

// A grid of w x h x d bytes with its rows padded by pad bytes of guard value 0xEE (so that a
// read past a row shows). Kinds: 0 noise of the given percentage of solid cells in few
// colours; 1 the same stamped as 2 x 2 x 2 blocks (as the level's tiles are), with a few
// cells changed; 2 solid with a few holes.
struct Grid {
  int w, h, d, sx, sy, sz;
  std::vector<uint8_t> bytes;
  uint8_t* at(int x, int y, int z) { return &bytes[x * sx + y * sy + z * sz]; }
};

inline Grid randomGrid(Dice& dice, int w, int h, int d, int kind, int percent, int pad) {
  Grid g{w, h, d, 1, w + pad, (w + pad) * h, {}};
  g.bytes.assign((size_t)g.sz * d, 0xEE);
  auto pick = [&](int cut) -> uint8_t {
    if (dice.below(100) >= cut) return 0;
    return (uint8_t)(dice.below(3) == 0 ? 128 + dice.below(4) : 1 + dice.below(5));
  };
  for (int z = 0; z < d; z++)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) *g.at(x, y, z) = 0;
  if (kind == 1) {
    for (int z = 0; z < d; z += 2)
      for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
          uint8_t v = pick(percent);
          for (int c = 0; c < 8; c++) {
            int ux = x + (c & 1), uy = y + (c >> 1 & 1), uz = z + (c >> 2);
            if (ux < w && uy < h && uz < d) *g.at(ux, uy, uz) = v;
          }
        }
    for (int n = w * h * d / 40; n > 0; n--) *g.at(dice.below(w), dice.below(h), dice.below(d)) = pick(50);
  } else {
    for (int z = 0; z < d; z++)
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) *g.at(x, y, z) = kind == 2 ? (dice.below(50) ? 7 : 0) : pick(percent);
  }
  return g;
}

inline void testPalette(uint32_t* palette) {
  for (int i = 0; i < 256; i++) palette[i] = 0xFF000000u | (uint32_t)i * 0x010203u;
}

}  // namespace voxelref
