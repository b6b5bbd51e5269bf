// Boss parts: rigid voxel bodies that a boss drives and its joints hold together.
//
//   BossPart* leg = new BossPart(boss, "boss1/leg.png", 0, -16, 0);  // pivot from the centre
//   leg->setPos(x, y);
//   leg->startUpdate(dt); leg->endUpdate(dt) ...                     // the boss's step
//
// Each part owns a voxel grid (loaded with its slices reversed) and a voxel cache over it.
// The transform maps a point of the part's voxel space into the world: it turns about the
// pivot by -angle in the x/y plane and puts the pivot at pos. Shape queries (box, sweeps,
// traces) read the middle slice z = depth / 2 only. Cells 64 to 127 mark subparts, reported to
// the boss when a bullet carves them; cells of 128 and above are never carved.
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

struct VoxelGrid;
struct VoxelCache;

enum {
  PART_CELL_SUBPART = 64,   // 64..127: subpart cells
  PART_CELL_SOLID = 128,    // 128..255: never carved
};

class BossPart : public GameObj {
 public:
  vec4 pos;      // the pivot in the world, (x, y, 8, 1)
  vec4 prevPos;  // pos at the start of the step
  mat4 transform;
  mat4 invTransform;
  float vel[2];
  int contacts;  // flags of the last move
  float angle;
  float prevAngle;
  VoxelGrid* grid;
  VoxelCache* cache;
  vec4 pivot;  // voxel space: the grid centre plus the constructor's offset, w = 0
  vec4 box;    // world box of the middle slice: x0, y0, x1, y1
  yx_weakRef<Boss> boss;
  bool pinned;  // not moved against the world

  // Joins the boss's part list, loads the sprite (fatal "can't load boss part sprite from
  // '<path>'" when it does not load), builds the cache, then joins bossParts.
  BossPart(Boss* owner, const char* sprite, float pivotX, float pivotY, float pivotZ);
  ~BossPart() override;

  void onRemove() override;
  OBJECT_CLASS_INFO(BossPart, BITS_BOSS_PART)
  // Carves the columns around a world point out of the grid (damage is not used).
  void hit(const vec4& point, int damage) override;
  void render(float t) override;
  void renderDebug(float t) override;
  void calcTM() override;
  vec4 interpPos(float t) override;
  vec4 getBox() override { return box; }
  float traceRay(const vec4& from, const vec4& d, float radius, float dt, float maxT) override;
  int scanX(float from, float& to, float y0, float y1) override;
  int scanY(float x0, float x1, float from, float& to, float carrier[2]) override;
  void setPos(float x, float y) override;
  void setAngle(float a) override;
  void calcBox() override;
  void startUpdate(float dt) override;
  void endUpdate(float dt) override;
  // The bounding box of the 6-connected region of the colour of cell (x, y, z); the cell
  // must lie in the grid (fatal assertions otherwise).
  void getSubpartBox(int x, int y, int z, int min[3], int max[3]) override;
  // Every cell of the inclusive box, clamped to the grid, becomes value.
  void fillBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value) override;
  // Every non-empty cell of the inclusive box, clamped to the grid, becomes value.
  void recolorBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value) override;

  // Layer depth / 2 of the grid: height rows of width bytes.
  const uint8_t* middleSlice() const;
};

// The extent of the solid cells of one slice (W x H cells, rows `stride` bytes apart) under the
// 2 x 2 map m (cell (x, y) to (x m0 + y m2, x m1 + y m3)): (minX, minY, maxX, maxY), or
// (FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX) when the slice has no solid cell.
vec4 calcSliceBox(const uint8_t* slice, int width, const float m[4], int height, int stride);

// Widens min and max over the 6-connected region of cells equal to colour that holds (x, y, z),
// marking what it visits in `visited` (one byte per cell, zero on entry: 1 in the region, 2
// seen outside it). Walks with a stack of its own, so a large region cannot exhaust the
// program's stack.
void floodFillGrid(const VoxelGrid* grid, int x, int y, int z, int min[3], int max[3], uint8_t colour,
                   uint8_t* visited);
