// The exposed-voxel scans of drawVoxels and of the voxel cache's chunk build give the records
// of plain voxel-by-voxel walks, record for record, on random grids of every shape.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/voxelScan.h"
#include "voxel_reference.h"

using voxelref::Record;

namespace {

std::vector<Record> taken;

void take(void*, const uint32_t* words, int n) {
  EXPECT_GT(n, 0);
  for (int i = 0; i < n; i++) taken.push_back({words[3 * i], words[3 * i + 1], words[3 * i + 2]});
}

uint32_t palette[256];

// The first record that differs, for a readable failure.
::testing::AssertionResult sameRecords(const std::vector<Record>& want, const std::vector<Record>& got) {
  for (size_t i = 0; i < want.size() && i < got.size(); i++)
    if (!(want[i] == got[i]))
      return ::testing::AssertionFailure() << "record " << i << " of " << want.size() << ": want " << std::hex
                                           << want[i].low << " " << want[i].high << " " << want[i].colour << ", got "
                                           << got[i].low << " " << got[i].high << " " << got[i].colour;
  if (want.size() != got.size())
    return ::testing::AssertionFailure() << want.size() << " records wanted, " << got.size() << " made";
  return ::testing::AssertionSuccess();
}

std::vector<Record> scanGrid(voxelref::Grid& g, int x, int y, int z, int flags) {
  // the flags as drawVoxels applies them
  const uint8_t* start = g.bytes.data();
  int stepX = g.sx, stepY = g.sy, stepZ = g.sz, t;
  if (flags & 1) start += (g.w - 1) * g.sx, stepX = -g.sx;
  if (flags & 2) start += (g.h - 1) * g.sy, stepY = -g.sy;
  if (flags & 4) start += (g.d - 1) * g.sz, stepZ = -g.sz;
  if (flags & 8) t = stepX, stepX = stepY, stepY = t;
  if (flags & 0x10) t = stepY, stepY = stepZ, stepZ = t;
  if (flags & 0x20) t = stepZ, stepZ = stepX, stepX = t;
  taken.clear();
  static VoxelStage stage;
  stage.begin(take, nullptr);
  scanExposedVoxels(start, stepX, stepY, stepZ, g.w, g.h, g.d, palette, x, y, z, stage);
  stage.flush();
  return taken;
}

std::vector<Record> scanChunks(voxelref::Grid& g, bool reference) {
  std::vector<Record> all;
  static VoxelStage stage;
  for (int cy = 0; cy < (g.h + 15) / 16; cy++)
    for (int cx = 0; cx < (g.w + 15) / 16; cx++) {
      std::vector<Record> one;
      if (reference) {
        one = voxelref::buildChunk(g.bytes.data(), g.sx, g.sy, g.sz, g.w, g.h, g.d, palette, cx, cy);
      } else {
        taken.clear();
        stage.begin(take, nullptr);
        scanVoxelChunk(g.bytes.data(), g.sx, g.sy, g.sz, g.w, g.h, g.d, palette, cx, cy, stage);
        stage.flush();
        one = taken;
      }
      all.insert(all.end(), one.begin(), one.end());
      all.push_back({0xFFFFFFFFu, (uint32_t)cx, (uint32_t)cy});  // chunk boundary
    }
  return all;
}

class VoxelScan : public ::testing::Test {
 protected:
  void SetUp() override { voxelref::testPalette(palette); }
};

TEST_F(VoxelScan, DrawVoxelsMatchesTheReferenceWalk) {
  voxelref::Dice dice{12345};
  // extents around the word and SSE widths, odd and even, flat and deep
  const int sizes[][3] = {{1, 1, 1},   {2, 1, 1},  {1, 5, 3},   {3, 3, 3},   {15, 4, 2},  {16, 3, 3},
                          {17, 5, 4},  {31, 2, 3}, {32, 3, 2},  {33, 4, 5},  {47, 6, 3},  {48, 48, 4},
                          {65, 3, 2},  {7, 40, 9}, {24, 24, 24}, {100, 3, 3}, {2, 2, 30}};
  int compared = 0;
  for (auto& s : sizes) {
    for (int kind = 0; kind < 3; kind++) {
      for (int percent : {15, 60, 95}) {
        for (int pad : {0, 5}) {
          voxelref::Grid g = voxelref::randomGrid(dice, s[0], s[1], s[2], kind, percent, pad);
          for (int flags : {0, 1, 2, 4, 7}) {
            int x = dice.below(5000) - 2500, y = dice.below(300) - 40, z = dice.below(40) - 10;
            auto want = voxelref::drawVoxels(g.bytes.data(), g.sx, g.sy, g.sz, g.w, g.h, g.d, palette, x, y, z, flags);
            ASSERT_TRUE(sameRecords(want, scanGrid(g, x, y, z, flags)))
                << s[0] << "x" << s[1] << "x" << s[2] << " kind " << kind << " " << percent << "% pad " << pad
                << " flags " << flags;
            compared += (int)want.size();
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 100000);
}

TEST_F(VoxelScan, ExchangedAxesOfCubicGridsMatch) {
  voxelref::Dice dice{777};
  for (int n : {1, 4, 9, 17, 33}) {
    voxelref::Grid g = voxelref::randomGrid(dice, n, n, n, 0, 55, 3);
    for (int flags = 0; flags < 64; flags++) {
      auto want = voxelref::drawVoxels(g.bytes.data(), g.sx, g.sy, g.sz, n, n, n, palette, 3, 4, 5, flags);
      ASSERT_TRUE(sameRecords(want, scanGrid(g, 3, 4, 5, flags))) << n << " flags " << flags;
    }
  }
}

TEST_F(VoxelScan, ChunkBuildMatchesTheReferenceWalk) {
  voxelref::Dice dice{2024};
  // whole and partial chunks, odd extents on every axis, the world's depth
  const int sizes[][3] = {{1, 1, 1},   {2, 2, 2},   {3, 3, 3},   {16, 16, 20}, {17, 15, 5},
                          {32, 32, 20}, {33, 19, 7}, {48, 17, 2}, {5, 40, 11},  {64, 48, 20}};
  int compared = 0;
  for (auto& s : sizes) {
    for (int kind = 0; kind < 3; kind++) {
      for (int percent : {20, 70, 100}) {
        for (int pad : {0, 3}) {
          voxelref::Grid g = voxelref::randomGrid(dice, s[0], s[1], s[2], kind, percent, pad);
          auto want = scanChunks(g, true);
          ASSERT_TRUE(sameRecords(want, scanChunks(g, false)))
              << s[0] << "x" << s[1] << "x" << s[2] << " kind " << kind << " " << percent << "% pad " << pad;
          compared += (int)want.size();
        }
      }
    }
  }
  EXPECT_GT(compared, 20000);
}

TEST_F(VoxelScan, ChunkBuildOfAStridedGridMatches) {
  // a grid walked with its x step across rows (as a boss part's transposed view could be)
  voxelref::Dice dice{99};
  voxelref::Grid g = voxelref::randomGrid(dice, 20, 36, 6, 1, 80, 0);
  voxelref::Grid t = g;
  t.sx = g.sy, t.sy = g.sx;
  t.w = g.h, t.h = g.w;
  ASSERT_TRUE(sameRecords(scanChunks(t, true), scanChunks(t, false)));
}

TEST_F(VoxelScan, StreamedRecordsArriveWhole) {
  alignas(16) uint8_t dst[64 * 12 + 64];
  uint32_t words[3 * 64];
  for (int i = 0; i < 3 * 64; i++) words[i] = 0x01020304u * (uint32_t)(i + 1);
  for (int offset = 0; offset < 16; offset += 4) {
    for (int n : {0, 1, 2, 3, 4, 5, 16, 17, 63}) {
      memset(dst, 0xCD, sizeof dst);
      streamInstances(dst + offset, words, n);
      ASSERT_EQ(0, memcmp(dst + offset, words, 12 * (size_t)n)) << offset << " " << n;
      for (size_t i = offset + 12 * (size_t)n; i < sizeof dst; i++) ASSERT_EQ(0xCD, dst[i]) << offset << " " << n;
      for (int i = 0; i < offset; i++) ASSERT_EQ(0xCD, dst[i]);
    }
  }
}

}  // namespace
