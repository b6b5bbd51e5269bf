// Ray traces through the world, against actors and through voxel slices.
#include "game/trace.h"

#include <math.h>
#include <string.h>

#include "game/world.h"
#include "gen/gameobj.h"

static float bitsToFloat(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}
static const float TINY = bitsToFloat(0x34000000);      // 2^-23
static const float HUGE_INV = bitsToFloat(0x7149F2CA);  // 1e30
static const float CELL_BIAS = bitsToFloat(0x3EFFFFFD); // 0.49999991

static inline float invAbs(float d) { return fabsf(d) > TINY ? 1.0f / fabsf(d) : HUGE_INV; }

// The per-axis state of a cell walk.
struct WalkAxis {
  int cell, end, step;
  float tMax, tDelta;
};

// Sets up one axis from the start a, the end b, the displacement d and the size along it.
// tEnter is the parameter at which the walk starts. False when the entry cell already lies
// at or beyond the end cell. The end cell (exclusive) is the floor of b + 1 or b - 1 kept
// within the world: a segment moving down that ends in [0, 1) still reaches cell 0.
static bool setupAxis(WalkAxis& w, float a, float b, float d, float size, float tEnter) {
  w.step = d >= 0 ? 1 : -1;
  w.tDelta = invAbs(d);
  float e = a + tEnter * d;
  w.cell = roundToInt(e - CELL_BIAS);
  float frac = e - (float)w.cell;
  w.end = d >= 0 ? (int)floorf(minf(b + 1, size)) : (int)floorf(maxf(b - 1, -1));
  w.tMax = tEnter + (d >= 0 ? 1 - frac : frac) * w.tDelta;
  return d >= 0 ? w.cell < w.end : w.cell > w.end;
}

static inline float entryT(float a, float d, float size) {
  return d >= 0 ? (0 - a) * invAbs(d) : (a - size) * invAbs(d);
}

bool traceWorldRay(int r, vec4* hitOut, const vec4& a, const vec4& b, int cellOut[4], float* tOut) {
  const float ax = a.x(), ay = a.y(), az = a.z();
  const float dx = b.x() - ax, dy = b.y() - ay, dz = b.z() - az;
  const float size[3] = {(float)WORLD_W, (float)WORLD_H, (float)WORLD_D};
  float tEnter = maxf(0, maxf(entryT(ax, dx, size[0]), maxf(entryT(ay, dy, size[1]), entryT(az, dz, size[2]))));
  if (tEnter >= 1) return false;
  WalkAxis w[3];
  if (!setupAxis(w[0], ax, b.x(), dx, size[0], tEnter)) return false;
  if (!setupAxis(w[1], ay, b.y(), dy, size[1], tEnter)) return false;
  if (!setupAxis(w[2], az, b.z(), dz, size[2], tEnter)) return false;
  // flatter than the diagonal: the probe stands across y, else across x
  const bool acrossY = w[1].tDelta > w[0].tDelta;
  float t = tEnter;
  for (;;) {
    const int x = w[0].cell, y = w[1].cell, z = w[2].cell;
    // probe cells outside the world are empty, never the other side's
    for (int zz = z - r; zz <= z + r; zz++) {
      if (zz < 0 || zz >= WORLD_D) continue;
      for (int yy = acrossY ? y - r : y; yy <= (acrossY ? y + r : y); yy++) {
        if (yy < 0 || yy >= WORLD_H) continue;
        const uint8_t* row = worldGrid[zz][yy];
        for (int xx = acrossY ? x : x - r; xx <= (acrossY ? x : x + r); xx++) {
          if (xx < 0 || xx >= WORLD_W || !row[xx]) continue;
          if (hitOut) *hitOut = a + vec4(dx, dy, dz, b.w() - a.w()) * vec4::splat(t);
          if (cellOut) cellOut[0] = x, cellOut[1] = y, cellOut[2] = z, cellOut[3] = 0;
          if (tOut) *tOut = t;
          return true;
        }
      }
    }
    int s;
    if (w[1].tMax > w[0].tMax)
      s = w[2].tMax > w[0].tMax ? 0 : 2;
    else
      s = w[2].tMax > w[1].tMax ? 1 : 2;
    w[s].cell += w[s].step;
    if (w[s].cell == w[s].end) return false;
    t = w[s].tMax;
    w[s].tMax += w[s].tDelta;
  }
}

float rayBox2D(const vec4& bmin, const vec4& bmax, const vec4& lo, const vec4& hi, const vec4& d,
               const vec4& v, float maxT) {
  const float mx = v.x() - d.x(), my = v.y() - d.y();
  float tx = -1e30f, ty = -1e30f;
  if (fabsf(mx) > TINY) tx = mx >= 0 ? (lo.x() - bmax.x()) / mx : (hi.x() - bmin.x()) / mx;
  if (fabsf(my) > TINY) ty = my >= 0 ? (lo.y() - bmax.y()) / my : (hi.y() - bmin.y()) / my;
  bool xCounts = tx >= 0 && tx < maxT && bmin.y() + tx * my <= hi.y() && bmax.y() + tx * my >= lo.y();
  bool yCounts = ty >= 0 && ty < maxT && bmin.x() + ty * mx <= hi.x() && bmax.x() + ty * mx >= lo.x();
  if (xCounts && yCounts) return minf(tx, ty);
  if (xCounts) return tx;
  if (yCounts) return ty;
  return -1;
}

float actorTraceRay(const vec4& boxMin, const vec4& boxMax, const vec4& displacement,
                    const vec4& from, const vec4& d, float radius, float maxT) {
  const vec4 probe(radius, radius, 10, 0);
  return rayBox2D(boxMin, boxMax, from - probe, from + probe, d, displacement, maxT);
}

float traceObjects(GameObj* skip, GameObj** hitOut, const vec4& from, const vec4& d, float radius,
                   float dt, float maxT) {
  float best = maxT;
  bool found = false;
  auto test = [&](GameObj* o) {
    if (o == skip || o->isRemoved()) return;
    float t = o->traceRay(from, d, radius, dt, maxT);
    if (t >= 0 && t < best) {
      best = t;
      found = true;
      if (hitOut) *hitOut = o;
    }
  };
  for (int i = 0; i < enemies.getNum(); i++) test(enemies.at(i));
  for (int i = 0; i < barrels.getNum(); i++) test(barrels.at(i));
  for (int i = 0; i < bombs.getNum(); i++) test(bombs.at(i));
  for (int i = 0; i < bossParts.getNum(); i++) test(bossParts.at(i));
  return found ? best : -1;
}

float traceSlice(const uint8_t* slice, int stride, const vec4& a, const vec4& d, float radius,
                 float maxT, int height, int width) {
  const int r = roundToInt(radius);
  const float ax = a.x(), ay = a.y(), dx = d.x(), dy = d.y();
  const float bx = ax + maxT * dx, by = ay + maxT * dy;
  float tEnter = maxf(0, maxf(entryT(ax, dx, (float)width), entryT(ay, dy, (float)height)));
  if (tEnter >= maxT) return -1;
  WalkAxis w[2];
  if (!setupAxis(w[0], ax, bx, dx, (float)width, tEnter)) return -1;
  if (!setupAxis(w[1], ay, by, dy, (float)height, tEnter)) return -1;
  const bool acrossY = w[1].tDelta > w[0].tDelta;
  for (;;) {
    const int x = w[0].cell, y = w[1].cell;
    for (int yy = acrossY ? y - r : y; yy <= (acrossY ? y + r : y); yy++) {
      if (yy < 0 || yy >= height) continue;
      for (int xx = acrossY ? x : x - r; xx <= (acrossY ? x : x + r); xx++) {
        if (xx < 0 || xx >= width) continue;
        if (slice[yy * stride + xx]) return minf(w[0].tMax, w[1].tMax);
      }
    }
    int s = w[1].tMax > w[0].tMax ? 0 : 1;
    w[s].cell += w[s].step;
    if (w[s].cell == w[s].end) return -1;
    w[s].tMax += w[s].tDelta;
  }
}
