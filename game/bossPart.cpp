// Boss parts: transform, gravity and world collision, carving, slices and subpart regions.
#include "game/bossPart.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "game/boss.h"
#include "game/dynCubeRender.h"
#include "game/loadSprite.h"
#include "game/movement.h"
#include "game/progress.h"
#include "game/trace.h"
#include "game/voxelCache.h"
#include "kiln/debugVis.h"
#include "kiln/log.h"

static float bitsToFloat(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}
static const float CELL_BIAS = bitsToFloat(0x3EFFFFFD);  // 0.49999991

BossPart::BossPart(Boss* owner, const char* sprite, float pivotX, float pivotY, float pivotZ)
    : pos(vec4::zero()),
      prevPos(vec4::zero()),
      transform(mat4::identity()),
      invTransform(mat4::identity()),
      contacts(0),
      angle(0),
      prevAngle(0),
      grid(0),
      cache(0),
      pivot(vec4::zero()),
      box(vec4::zero()),
      boss(owner),
      pinned(false) {
  vel[0] = vel[1] = 0;
  if (owner) owner->parts.push(this);
  grid = loadVoxelPng(sprite, VOXEL_PNG_REVERSE_Z);
  if (!grid) fatalError("can't load boss part sprite from '%s'", sprite);
  pivot = vec4(grid->w * 0.5f + pivotX, grid->h * 0.5f + pivotY, grid->d * 0.5f + pivotZ, 0);
  cache = createVoxelCache(grid->voxels, 1, grid->w, grid->w * grid->h, grid->w, grid->h, grid->d,
                           grid->palette);
  bossParts.push(this);
}

BossPart::~BossPart() { boss.unlink(); }

void BossPart::onRemove() {
  freeVoxelCache(&cache);
  if (grid) {
    grid->freeData();
    delete grid;
    grid = 0;
  }
}

const uint8_t* BossPart::middleSlice() const {
  return grid->voxels + (size_t)grid->w * grid->h * (grid->d / 2);
}

void BossPart::setPos(float x, float y) {
  pos = prevPos = vec4(x, y, 8, 1);
  calcTM();
  calcBox();
}

void BossPart::setAngle(float a) {
  angle = a;
  calcTM();
  calcBox();
}

// Rows (cos a, -sin a, 0, 0), (sin a, cos a, 0, 0), (0, 0, 1, 0) and the translation that puts
// the pivot at p.
static mat4 partMatrix(float a, const vec4& pivot, const vec4& p) {
  float c = cosf(a), s = sinf(a);
  vec4 r0(c, -s, 0, 0), r1(s, c, 0, 0), r2(0, 0, 1, 0);
  vec4 t = p - (pivot.xxxx() * r0 + pivot.yyyy() * r1 + pivot.zzzz() * r2 +
                pivot.wwww() * vec4(0, 0, 0, 1));
  return mat4(r0, r1, r2, t);
}

void BossPart::calcTM() {
  transform = partMatrix(angle, pivot, pos);
  transform.inverse(invTransform);
}

vec4 BossPart::interpPos(float t) { return prevPos + (pos - prevPos) * vec4::splat(t * 20.0f); }

void BossPart::calcBox() {
  if (!grid) return;
  const vec4 r0 = transform.r[0], r1 = transform.r[1], t = transform.r[3];
  const float m[4] = {r0.x(), r0.y(), r1.x(), r1.y()};
  box = calcSliceBox(middleSlice(), grid->w, m, grid->h, grid->w) + t.xyxy();
}

vec4 calcSliceBox(const uint8_t* slice, int width, const float m[4], int height, int stride) {
  // the extent of one cell under the map
  float ex0 = 0, ey0 = 0, ex1 = 0, ey1 = 0;
  for (int i = 0; i < 4; i++) {
    float x = (float)(i & 1), y = (float)(i >> 1);
    float ox = x * m[0] + y * m[2], oy = x * m[1] + y * m[3];
    if (i == 0 || ox < ex0) ex0 = ox;
    if (i == 0 || ox > ex1) ex1 = ox;
    if (i == 0 || oy < ey0) ey0 = oy;
    if (i == 0 || oy > ey1) ey1 = oy;
  }
  float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
  for (int y = 0; y < height; y++) {
    const uint8_t* row = slice + (size_t)y * stride;
    for (int x = 0; x < width; x++) {
      if (!row[x]) continue;
      float ox = x * m[0] + y * m[2], oy = x * m[1] + y * m[3];
      minX = minf(minX, ox + ex0);
      minY = minf(minY, oy + ey0);
      maxX = maxf(maxX, ox + ex1);
      maxY = maxf(maxY, oy + ey1);
    }
  }
  return vec4(minX, minY, maxX, maxY);
}

void BossPart::startUpdate(float dt) {
  prevPos = pos;
  vel[1] -= 500.0f * dt;
  if (vel[1] < -400.0f) vel[1] = -400.0f;
  if (vel[1] > 400.0f) vel[1] = 400.0f;
  prevAngle = angle;
  pos += vec4(vel[0], vel[1], 0, 0) * vec4::splat(dt);
  calcTM();
}

void BossPart::endUpdate(float dt) {
  if (Boss* b = boss.get()) pos += b->calcDp(this);
  int flags = 0;
  if (!pinned) {
    vec4 target = pos;
    pos = prevPos;
    calcTM();
    calcBox();
    if (box.x() <= box.z() && box.y() <= box.w()) {
      vec4 rel = box - prevPos.xyxy();
      float carrier[2] = {0, 0};
      flags = moveBox(pos, 0, target, rel, carrier, 0.0f);
      if (flags & CONTACT_LANDED) pos = vec4(prevPos.x(), pos.y(), pos.z(), pos.w());
    } else {
      pos = target;  // a slice without solid cells meets nothing in the world
    }
  }
  if (((flags & CONTACT_LEFT) && vel[0] < 0) || ((flags & CONTACT_RIGHT) && vel[0] > 0)) vel[0] = 0;
  if (((flags & CONTACT_CEILING) && vel[1] > 0) || ((flags & CONTACT_LANDED) && vel[1] < 0)) vel[1] = 0;
  contacts = flags;
  calcTM();
}

float BossPart::traceRay(const vec4& from, const vec4& d, float radius, float, float maxT) {
  if (!grid) return -1;
  vec4 a = invTransform.transform(vec4(from.x(), from.y(), from.z(), 1));
  vec4 dl = invTransform.transform(vec4(d.x(), d.y(), d.z(), 0));
  return traceSlice(middleSlice(), grid->w, a, dl, radius, maxT, grid->h, grid->w);
}

int BossPart::scanX(float from, float& to, float y0, float y1) {
  if (!grid) return 0;
  return sliceScanX(middleSlice(), grid->w, grid->h, transform.r[0], transform.r[1], transform.r[3],
                    from, to, y0, y1);
}

int BossPart::scanY(float x0, float x1, float from, float& to, float carrier[2]) {
  if (!grid) return 0;
  vec4 v = (pos - prevPos) * vec4::splat(20.0f);
  float turnRate = (angle - prevAngle) * 20.0f;
  return sliceScanY(middleSlice(), grid->w, grid->h, transform.r[0], transform.r[1], transform.r[3],
                    pos, v, turnRate, x0, x1, from, to, carrier);
}

void BossPart::hit(const vec4& point, int) {
  if (!grid) return;
  const int w = grid->w, h = grid->h, d = grid->d;
  vec4 l = invTransform.transform(vec4(point.x(), point.y(), point.z(), 1));
  const float s = (float)wallDestructionLevel + 0.1f;
  int x0 = roundToInt(l.x() - s - CELL_BIAS), x1 = roundToInt(l.x() + s - CELL_BIAS);
  int y0 = roundToInt(l.y() - s - CELL_BIAS), y1 = roundToInt(l.y() + s - CELL_BIAS);
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > w - 1) x1 = w - 1;
  if (y1 > h - 1) y1 = h - 1;
  if (x0 > x1 || y0 > y1) return;
  const size_t layer = (size_t)w * h;
  for (int y = y0; y <= y1; y++) {
    for (int x = x0; x <= x1; x++) {
      if ((x == x0 || x == x1) && (y == y0 || y == y1)) continue;
      uint8_t* cell = grid->voxels + (size_t)y * w + x;
      int subpartZ = -1;
      for (int z = 0; z <= d - 3; z++) {
        uint8_t v = cell[z * layer];
        if (v >= PART_CELL_SOLID) continue;
        if (v >= PART_CELL_SUBPART) subpartZ = z;
        cell[z * layer] = 0;
      }
      if (subpartZ >= 0)
        if (Boss* b = boss.get()) b->onSubpartVoxelDestroyed(this, x, y, subpartZ);
    }
  }
  invalidateVoxelCacheRect(cache, x0, y0, x1, y1);
}

// Writes f(cell) into every cell of the inclusive box, clamped to the grid (z outermost, x
// innermost), then invalidates the cache over the clamped rectangle.
template <typename F>
static void editBox(VoxelGrid* g, VoxelCache* cache, int x0, int y0, int z0, int x1, int y1, int z1, F f) {
  const int w = g->w, h = g->h;
  x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0, z0 = z0 < 0 ? 0 : z0;
  x1 = x1 > w - 1 ? w - 1 : x1, y1 = y1 > h - 1 ? h - 1 : y1, z1 = z1 > g->d - 1 ? g->d - 1 : z1;
  for (int z = z0; z <= z1; z++)
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) {
        uint8_t& v = g->voxels[x + (size_t)w * (y + (size_t)h * z)];
        v = f(v);
      }
  invalidateVoxelCacheRect(cache, x0, y0, x1, y1);
}

void BossPart::fillBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value) {
  if (grid) editBox(grid, cache, x0, y0, z0, x1, y1, z1, [=](uint8_t) { return value; });
}

// Callers pass subpart boxes, which lie in the grid; a box that reaches beyond it is clamped
// like fillBox's rather than written past the voxels.
void BossPart::recolorBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value) {
  if (grid) editBox(grid, cache, x0, y0, z0, x1, y1, z1, [=](uint8_t v) { return v ? value : v; });
}

void BossPart::getSubpartBox(int x, int y, int z, int min[3], int max[3]) {
  ASSERT(( x >= 0 ) && ( x < grid->w ));
  ASSERT(( y >= 0 ) && ( y < grid->h ));
  ASSERT(( z >= 0 ) && ( z < grid->d ));
  min[0] = max[0] = x, min[1] = max[1] = y, min[2] = max[2] = z;
  size_t n = (size_t)grid->w * grid->h * grid->d;
  uint8_t* visited = new uint8_t[n];
  ASSERT(visited);
  memset(visited, 0, n);
  floodFillGrid(grid, x, y, z, min, max, grid->voxels[x + (size_t)grid->w * (y + (size_t)grid->h * z)],
                visited);
  delete[] visited;
}

void floodFillGrid(const VoxelGrid* grid, int x, int y, int z, int min[3], int max[3], uint8_t colour,
                   uint8_t* visited) {
  const int w = grid->w, h = grid->h, d = grid->d;
  auto inside = [&](int cx, int cy, int cz) {
    return cx >= 0 && cy >= 0 && cz >= 0 && cx < w && cy < h && cz < d;
  };
  if (!inside(x, y, z)) return;
  // Cells are marked when they are pushed, so each enters the stack at most once.
  yx_dynArray<int> stack;
  auto visit = [&](int cx, int cy, int cz) {
    if (!inside(cx, cy, cz)) return;
    int i = cx + w * (cy + h * cz);
    if (visited[i]) return;
    if (grid->voxels[i] != colour) {
      visited[i] = 2;
      return;
    }
    visited[i] = 1;
    stack.push(i);
  };
  visit(x, y, z);
  while (!stack.isEmpty()) {
    int i = stack.last();
    stack.remove(stack.num - 1, 1);
    int cx = i % w, cy = (i / w) % h, cz = i / (w * h);
    const int c[3] = {cx, cy, cz};
    for (int a = 0; a < 3; a++) {
      if (c[a] < min[a])
        min[a] = c[a];
      else if (c[a] > max[a])
        max[a] = c[a];
    }
    visit(cx - 1, cy, cz);
    visit(cx + 1, cy, cz);
    visit(cx, cy - 1, cz);
    visit(cx, cy + 1, cz);
    visit(cx, cy, cz - 1);
    visit(cx, cy, cz + 1);
  }
}

void BossPart::render(float t) {
  if (!cache) return;
  float a = prevAngle + (angle - prevAngle) * t * 20.0f;
  setCubeTransform(partMatrix(a, pivot, interpPos(t)));
  drawVoxelCacheAll(cache);
}

void BossPart::renderDebug(float t) {
  debugWireBox(vec4(box.x(), box.y(), pos.z() - 6, 0), vec4(box.z(), box.w(), pos.z() + 6, 0), 0xFFFF0000);
  const vec4 r0 = transform.r[0], r1 = transform.r[1], tr = transform.r[3];
  debugCross(interpPos(t), 15.0f, 0xFFFF0000);
  debugCross(tr, 15.0f, 0xFFFFFFFF);
  debugLine(tr, tr + vec4::splat(50.0f) * r0, 0xFFFF0000, 0xFFFF0000);
  debugLine(tr, tr + vec4::splat(50.0f) * r1, 0xFF00FF00, 0xFF00FF00);
}
