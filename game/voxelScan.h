// Exposed-voxel scans: the inner loops of drawVoxels and of the voxel cache's chunk build.
//
//   VoxelStage out;                         // staging records in the cache
//   out.begin(takeRecords, &context);       // takeRecords(context, words, n) gets them in runs
//   scanExposedVoxels(start, 1, w, w * h, w, h, d, palette, x, y, z, out);
//   out.flush();
//
// Both scans test many voxels at a time: every row of the grid becomes a bit mask of its
// solid cells (SSE2 compares over contiguous rows), so the six neighbour tests are shifts and
// ANDs of masks and empty rows cost one test. The palette is read only for a record that is
// written. Records are CubeInstance layouts as three 32-bit words; the sink copies them to the
// instance buffer with streamInstances. Portable: no Direct3D here.
#pragma once

#include <cstddef>
#include <cstdint>

enum { VOXEL_STAGE_RECORDS = 256 };

// Takes n > 0 records of three words each, in the order they were made.
typedef void (*VoxelSink)(void* context, const uint32_t* words, int n);

struct VoxelStage {
  alignas(16) uint32_t words[3 * VOXEL_STAGE_RECORDS];
  int n;
  VoxelSink sink;
  void* context;

  void begin(VoxelSink s, void* c) {
    n = 0;
    sink = s;
    context = c;
  }
  void flush() {
    if (n > 0) sink(context, words, n);
    n = 0;
  }
};

// The scans' writer: the write position stays in a register, the stage learns it at the end.
struct VoxelStageWriter {
  VoxelStage& stage;
  uint32_t* p;

  explicit VoxelStageWriter(VoxelStage& s) : stage(s), p(s.words + 3 * s.n) {}
  ~VoxelStageWriter() { stage.n = (int)(p - stage.words) / 3; }
  // Room for n more records (n <= VOXEL_STAGE_RECORDS): the records so far go to the sink
  // when they would not fit.
  void reserve(int n) {
    if (p + 3 * n > stage.words + 3 * VOXEL_STAGE_RECORDS) {
      stage.n = (int)(p - stage.words) / 3;
      stage.flush();
      p = stage.words;
    }
  }
  // One record into the room that reserve made: word 0 | word 1 << 16, word 2 | word 3 << 16,
  // colour.
  void put(uint32_t low, uint32_t high, uint32_t colour) {
    p[0] = low;
    p[1] = high;
    p[2] = colour;
    p += 3;
  }
};

// The exposed non-empty voxels of a w x h x d grid whose voxel (k, j, i) is the byte at
// start + k * stepX + j * stepY + i * stepZ, as single cubes at (x + k, y + j, z + i), i
// outermost and k innermost. Exposed: on the grid's border or next to an empty voxel.
void scanExposedVoxels(const uint8_t* start, int stepX, int stepY, int stepZ, int w, int h, int d,
                       const uint32_t* palette, int x, int y, int z, VoxelStage& out);

// The records of chunk (cx, cy) (16 x 16 columns, all layers) of a voxel cache's grid, in the
// cache's block order: aligned uniform 2 x 2 x 2 blocks as one double-size record unless all
// 24 voxels touching them are filled, the exposed voxels of mixed blocks one by one. Voxels
// outside the grid count as empty, so extents may be odd.
void scanVoxelChunk(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d, const uint32_t* palette,
                    int cx, int cy, VoxelStage& out);

// Copies n records to dst (4-byte aligned) with streaming stores, whole 16-byte stores where
// dst allows; the caller fences before the buffer is handed over.
void streamInstances(uint8_t* dst, const uint32_t* words, int n);
