// Box movement: world and object sweeps, the centred two-pass moves and step-up.
#include "game/movement.h"

#include <string.h>

#include "game/world.h"
#include "gen/gameobj.h"

// R(v + E) is the ceiling of v and R(v - E) its floor, each with a tolerance of about 1.2e-7.
static float bitsToFloat(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}
static const float E = bitsToFloat(0x3EFFFFFC);          // 0.49999988
static const float E_SLICE = bitsToFloat(0x3EFFFFFD);    // 0.49999991
static const float GAP = 0.01f;

static inline int R(float v) { return roundToInt(v); }

// Outside the world, the sweeps never see the other side's cells: beyond the left and right
// sides every cell is solid (the sides are walls), above and below every cell is empty (as
// the y sweep's clamped rows have it).
static const uint8_t OUTSIDE_SOLID = 1;

static inline uint8_t collisionCell(int x, int y) {
  if ((unsigned)x >= WORLD_W) return OUTSIDE_SOLID;
  if ((unsigned)y >= WORLD_H) return 0;
  return worldGrid[COLLISION_LAYER][y][x];
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// R(v) for any float: v is clamped in float first, far beyond the world but where the
// conversion is defined (a NaN gives the low end).
static const float CELL_LIMIT = 1073741824.0f;  // 2^30
static inline int cellOf(float v) {
  if (!(v >= -CELL_LIMIT)) return -(1 << 30);
  if (!(v <= CELL_LIMIT)) return 1 << 30;
  return R(v);
}

// The cells lo..hi (of n along the axis) that the span [a, b] overlaps with positive length,
// limited to the world and its one-cell border: the cells beyond a border cell read as it
// does. False when the span covers no cell.
static bool cellSpan(float a, float b, int n, int& lo, int& hi) {
  lo = cellOf(a - E);
  hi = cellOf(b + E) - 1;
  if (lo > hi) return false;
  lo = clampi(lo, -1, n);
  hi = clampi(hi, -1, n);
  return true;
}

float scanWorldX(int& flags, float from, float to, float y0, float y1) {
  int ylo, yhi;
  // with no rows nothing is solid: the sweep would pass every column up to `to`
  if (!cellSpan(y0, y1, WORLD_H, ylo, yhi)) return to;
  bool right = to >= from;
  int c = right ? cellOf(from + E) : cellOf(from - E) - 1;
  int end = cellOf(to - E);
  // every column beyond a side is solid, so the loop ends at a side at the latest
  for (; right ? c <= end : c >= end; c += right ? 1 : -1) {
    bool solid = false;
    for (int y = ylo; y <= yhi; y++) {
      uint8_t v = collisionCell(c, y);
      if (v >= 192) flags |= CONTACT_EXIT;
      if (v) solid = true;
    }
    if (!solid) continue;
    if (right) {
      flags |= CONTACT_RIGHT;
      return c - GAP;
    }
    flags |= CONTACT_LEFT;
    return c + 1 + GAP;
  }
  return to;
}

float scanWorldY(int& flags, float carrier[2], float x0, float x1, float from, float to) {
  int xlo, xhi;
  if (!cellSpan(x0, x1, WORLD_W, xlo, xhi)) return to;
  bool up = to >= from;
  int r, end;
  if (up) {
    r = cellOf(from + E);
    if (r < 0) r = 0;
    end = cellOf(to - E);
    if (end > WORLD_H - 1) end = WORLD_H - 1;
  } else {
    r = cellOf(from - E) - 1;
    if (r > WORLD_H - 1) r = WORLD_H - 1;
    end = cellOf(to - E);
    if (end < 0) end = 0;
  }
  for (; up ? r <= end : r >= end; r += up ? 1 : -1) {
    bool solid = false;
    for (int x = xlo; x <= xhi; x++) {
      uint8_t v = collisionCell(x, r);
      if (v >= 192) flags |= CONTACT_EXIT;
      if (v) solid = true;
    }
    if (!solid) continue;
    carrier[0] = carrier[1] = 0;
    if (up) {
      flags |= CONTACT_CEILING;
      return r - GAP;
    }
    flags |= CONTACT_LANDED;
    return r + 1 + GAP;
  }
  return to;
}

// The actors that movement collides with, in the order they are asked.
template <typename F>
static void forEachObstacle(F f) {
  for (int i = 0; i < heroes.getNum(); i++) f(heroes.at(i));
  for (int i = 0; i < enemies.getNum(); i++) f(enemies.at(i));
  for (int i = 0; i < barrels.getNum(); i++) f(barrels.at(i));
  for (int i = 0; i < bombs.getNum(); i++) f(bombs.at(i));
  for (int i = 0; i < bossParts.getNum(); i++) f(bossParts.at(i));
}

float scanObjectsX(int& flags, GameObj* mover, float from, float to, float y0, float y1) {
  int result = 0;
  forEachObstacle([&](GameObj* o) {
    if (o == mover || o->isRemoved()) return;
    if (int f = o->scanX(from, to, y0, y1)) result = f;
  });
  flags |= result;
  return to;
}

float scanObjectsY(int& flags, GameObj* mover, float x0, float x1, float from, float to,
                   float carrier[2]) {
  int result = 0;
  forEachObstacle([&](GameObj* o) {
    if (o == mover || o->isRemoved()) return;
    if (int f = o->scanY(x0, x1, from, to, carrier)) result = f;
  });
  flags |= result;
  return to;
}

float sweepBoxY(int& flags, GameObj* mover, float x0, float x1, float from, float to,
                float carrier[2]) {
  int fw = 0;
  float cw[2] = {0, 0};
  float w = scanWorldY(fw, cw, x0, x1, from, to);
  if (mover) {
    int fo = 0;
    float co[2] = {0, 0};
    float o = scanObjectsY(fo, mover, x0, x1, from, w, co);
    if (fo) {
      flags |= fo;
      if (fo & CONTACT_LANDED) carrier[0] = co[0], carrier[1] = co[1];
      return o;
    }
  }
  flags |= fw;
  if (fw & CONTACT_LANDED) carrier[0] = cw[0], carrier[1] = cw[1];
  return w;
}

// World, then the actors, whose answer replaces the world's result and flags.
static float sweepX(int& flags, GameObj* mover, float from, float to, float y0, float y1) {
  int fw = 0;
  float r = scanWorldX(fw, from, to, y0, y1);
  if (mover) {
    int fo = 0;
    float o = scanObjectsX(fo, mover, from, r, y0, y1);
    if (fo) {
      flags |= fo;
      return o;
    }
  }
  flags |= fw;
  return r;
}

float sweepBoxXCentred(int& flags, GameObj* mover, const vec4& box, float dx) {
  float x0 = box.x(), y0 = box.y(), x1 = box.z(), y1 = box.w();
  float cx = (x0 + x1) * 0.5f;
  float l = dx >= 0 ? x1 : x0;
  float r1 = sweepX(flags, mover, cx, l + dx, y0, y1);
  float r2 = sweepX(flags, mover, r1, r1 - 2 * (l - cx), y0, y1);
  return (r1 + r2) * 0.5f - cx;
}

int moveBox(vec4& pos, GameObj* mover, const vec4& target, const vec4& box, float carrier[2],
            float stepUp) {
  int flags = 0;
  float px = pos.x(), py = pos.y();
  float bx0 = box.x(), by0 = box.y(), bx1 = box.z(), by1 = box.w();

  // vertical, centred in two passes
  float dy = target.y() - py;
  float wx0 = px + bx0, wy0 = py + by0, wx1 = px + bx1, wy1 = py + by1;
  float cy = (wy0 + wy1) * 0.5f;
  float l = dy < 0 ? wy0 : wy1;
  float r1 = sweepBoxY(flags, mover, wx0, wx1, cy, l + dy, carrier);
  float r2 = sweepBoxY(flags, mover, wx0, wx1, r1, r1 - 2 * (l - cy), carrier);
  py += (r1 + r2) * 0.5f - cy;
  const float pyx = px, pyy = py;  // the position after the vertical move

  // horizontal, with the bottom raised by the step-up height
  float dx = target.x() - pyx;
  px = pyx + sweepBoxXCentred(flags, mover, vec4(pyx + bx0, pyy + by0 + stepUp, pyx + bx1, pyy + by1), dx);
  pos = vec4(px, py, pos.z(), pos.w());
  if (stepUp <= 0) return flags;

  // step-up probe: does the box stand inside a step, and is there room above it?
  int f2 = 0;
  float w2x0 = px + bx0, w2y0 = py + by0, w2x1 = px + bx1, w2y1 = py + by1;
  float c2 = (w2y0 + w2y1) * 0.5f;
  float r3 = sweepBoxY(f2, mover, w2x0, w2x1, c2, w2y0 - 1, carrier);
  float r4 = sweepBoxY(f2, mover, w2x0, w2x1, r3, r3 - 2 * (w2y0 - c2), carrier);
  float s = (r3 + r4) * 0.5f - c2;
  if (f2 & CONTACT_CEILING) {
    px = pyx + sweepBoxXCentred(flags, mover, vec4(pyx + bx0, pyy + by0, pyx + bx1, pyy + by1),
                                target.x() - pyx);
    pos = vec4(px, pyy, pos.z(), pos.w());
    return flags;
  }
  if (s > 0) pos = vec4(px, py + s, pos.z(), pos.w());
  return flags;
}

int actorScanX(const vec4& b, int kindFlag, float from, float& to, float y0, float y1) {
  float bx0 = b.x(), by0 = b.y(), bx1 = b.z(), by1 = b.w();
  if (!(y0 < by1 && by0 < y1)) return 0;
  if (to >= from) {
    if (from >= bx1 || bx0 >= to) return 0;
    to = maxf(from, bx0 - GAP);
    return CONTACT_RIGHT | kindFlag;
  }
  if (to >= bx1 || bx0 >= from) return 0;
  to = minf(from, bx1 + GAP);
  return CONTACT_LEFT | kindFlag;
}

int actorScanY(const vec4& b, int kindFlag, float vx, float vy, float x0, float x1, float from,
               float& to, float carrier[2]) {
  float bx0 = b.x(), by0 = b.y(), bx1 = b.z(), by1 = b.w();
  if (!(x0 < bx1 && bx0 < x1)) return 0;
  if (to >= from) {
    if (from >= by1 || by0 >= to) return 0;
    to = maxf(from, by0 - GAP);
    return CONTACT_CEILING | kindFlag;
  }
  if (to >= by1 || by0 >= from) return 0;
  to = minf(from, by1 + GAP);
  carrier[0] = vx;
  carrier[1] = vy;
  return CONTACT_LANDED | kindFlag;
}

bool scanSlice(float& limit, const uint8_t* slice, const float m[4], float from, float lo,
               float hi, int width, int height, int stride) {
  lo += 0.1f;
  hi -= 0.1f;
  const float us[4] = {from, limit, from, limit}, vs[4] = {lo, lo, hi, hi};
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; i++) {
    float cx = m[0] * us[i] + m[1] * vs[i], cy = m[2] * us[i] + m[3] * vs[i];
    if (i == 0 || cx < minX) minX = cx;
    if (i == 0 || cx > maxX) maxX = cx;
    if (i == 0 || cy < minY) minY = cy;
    if (i == 0 || cy > maxY) maxY = cy;
  }
  int xa = clampi(R(minX - E_SLICE), 0, width - 1), xb = clampi(R(maxX - E_SLICE), 0, width - 1);
  int ya = clampi(R(minY - E_SLICE), 0, height - 1), yb = clampi(R(maxY - E_SLICE), 0, height - 1);
  if (xa > xb || ya > yb || width <= 0 || height <= 0) return false;

  // the local extent of one cell
  float du0 = 0, dv0 = 0, du1 = 0, dv1 = 0;
  for (int i = 0; i < 4; i++) {
    float x = (float)(i & 1), y = (float)(i >> 1);
    float u = m[0] * x + m[2] * y, v = m[1] * x + m[3] * y;
    if (i == 0 || u < du0) du0 = u;
    if (i == 0 || u > du1) du1 = u;
    if (i == 0 || v < dv0) dv0 = v;
    if (i == 0 || v > dv1) dv1 = v;
  }

  bool hit = false;
  for (int y = ya; y <= yb; y++) {
    for (int x = xa; x <= xb; x++) {
      if (!slice[y * stride + x]) continue;
      float u = m[0] * x + m[2] * y, v = m[1] * x + m[3] * y;
      float ua = u + du0, va = v + dv0, ub = u + du1, vb = v + dv1;
      if (vb > lo && va < hi && ub > from && ua < limit) {
        limit = maxf(from, ua - GAP);
        hit = true;
      }
    }
  }
  return hit;
}

int sliceScanX(const uint8_t* slice, int w, int h, const vec4& r0, const vec4& r1, const vec4& t,
               float from, float& to, float y0, float y1) {
  float tx = t.x(), ty = t.y();
  if (to >= from) {
    const float m[4] = {r0.x(), r0.y(), r1.x(), r1.y()};
    float limit = to - tx;
    if (!scanSlice(limit, slice, m, from - tx, y0 - ty, y1 - ty, w, h, w)) return 0;
    to = tx + limit;
    return CONTACT_RIGHT;
  }
  const float m[4] = {-r0.x(), r0.y(), -r1.x(), r1.y()};
  float limit = tx - to;
  if (!scanSlice(limit, slice, m, tx - from, y0 - ty, y1 - ty, w, h, w)) return 0;
  to = tx - limit;
  return CONTACT_LEFT;
}

int sliceScanY(const uint8_t* slice, int w, int h, const vec4& r0, const vec4& r1, const vec4& t,
               const vec4& pos, const vec4& velocity, float turnRate, float x0, float x1,
               float from, float& to, float carrier[2]) {
  float tx = t.x(), ty = t.y();
  if (to >= from) {
    const float m[4] = {r0.y(), r0.x(), r1.y(), r1.x()};
    float limit = to - ty;
    if (!scanSlice(limit, slice, m, from - ty, x0 - tx, x1 - tx, w, h, w)) return 0;
    to = ty + limit;
    return CONTACT_CEILING;
  }
  const float m[4] = {-r0.y(), r0.x(), -r1.y(), r1.x()};
  float limit = ty - to;
  if (!scanSlice(limit, slice, m, ty - from, x0 - tx, x1 - tx, w, h, w)) return 0;
  to = ty - limit;
  carrier[0] = velocity.x() + turnRate * (to - pos.y());
  carrier[1] = velocity.y() - turnRate * ((x0 + x1) * 0.5f - pos.x());
  return CONTACT_LANDED;
}
