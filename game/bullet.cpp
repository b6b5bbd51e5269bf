// Bullets.
#include "game/bullet.h"

#include <math.h>

#include "game/dynCubeRender.h"
#include "game/hero.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/soundEvents.h"
#include "game/trace.h"
#include "game/world.h"
#include "kiln/random.h"

Bullet::Bullet(const vec4& position, const vec4& velocity, uint32_t colour, int flags, GameObj* shooter)
    : pos(position), prevPos(position), vel(velocity), colour(colour), flags(flags), shooter(shooter) {
  bullets.push(this);
}

// The probe box of the object traces meets an object up to the probe radius (2) before the
// segment gets there, while the world's probe reaches a single cell along the segment: a wall
// one voxel thick right in front of an object is met later than the object. Whether the
// segment's own cells (in the probe's layers) meet a solid cell on the way from where the
// object was met to where the segment reaches it, that is a wall standing between the two.
static bool wallBeforeObject(const vec4& from, const vec4& step, float met) {
  float along = maxf(fabsf(step.x()), fabsf(step.y()));
  if (along <= 0) return false;
  float reached = met + 2.0f / along;
  vec4 a = from + step * vec4::splat(met), b = from + step * vec4::splat(reached);
  for (int dz = -2; dz <= 2; dz++) {
    vec4 layer(0, 0, (float)dz, 0);
    if (traceWorldRay(0, nullptr, a + layer, b + layer, nullptr, nullptr)) return true;
  }
  return false;
}

void Bullet::update(float dt) {
  if (flags & BULLET_SPENT) {
    remove();
    return;
  }
  vec4 step = vel * vec4::splat(dt);
  prevPos = pos;
  float best = 1.0f;
  GameObj* hitObj = nullptr;
  if (flags & BULLET_HERO) {
    GameObj* o = nullptr;
    float f = traceObjects(shooter, &o, pos, step, 2.0f, dt, 1.0f);
    if (o && f >= 0 && f < 1.0f) {
      hitObj = o;
      best = f;
    }
  }
  if ((flags & BULLET_ENEMY) && theHero) {
    float f = theHero->traceRay(pos, step, 2.0f, dt, best);
    if (f >= 0 && f < best) {
      hitObj = theHero;
      best = f;
    }
  }
  int cell[4] = {0, 0, 0, 0};
  float t = 1.0f;
  bool wall = traceWorldRay(2, nullptr, pos, pos + step, cell, &t);
  if (hitObj && !(wall && best > t) && wallBeforeObject(pos, step, best)) hitObj = nullptr;
  float fraction;
  if (wall && (best > t || !hitObj)) {
    fraction = t;
    hitObj = nullptr;
  } else if (hitObj) {
    fraction = best;
    wall = false;
  } else {
    pos += step;
    float x = pos.x(), y = pos.y(), z = pos.z();
    if (x < -300 || x > 4396 || y < -300 || y > 556 || z < -40 || z > 60) flags |= BULLET_SPENT;
    return;
  }
  pos = prevPos + step * vec4::splat(fraction);
  if (hitObj) {
    hitObj->hit(pos, 1);
    flags |= BULLET_SPENT;
    return;
  }
  int cx = cell[0], cy = cell[1];
  int w = wallDestructionLevel;
  int zmax = 14 + (int)(gameRandom.nextU32() & 3);
  int destructible = 0, indestructible = 0;
  spawnLevelJunk(cx - w, cy - w, 0, cx + w, cy + w, zmax, destructible, indestructible);
  if (flags & BULLET_DIGGING) {
    fillWorldBox(cx - w, cy - w + 1, 0, cx + w, cy + w - 1, zmax, 0);
    fillWorldBox(cx - w + 1, cy - w, 0, cx + w - 1, cy + w, zmax, 0);
    invalidateWorldRect(cx - w, cy - w, 0, cx + w, cy + w, zmax);
    if (destructible > 0 || indestructible > 0)
      playSoundEventAt(destructible > indestructible ? SE_BULLET_DESTROYS_WALL : SE_BULLET_HITS_INDESTRUCTIBLE, pos);
  } else {
    playSoundEventAt(SE_BULLET_HITS_INDESTRUCTIBLE, pos);
  }
  flags |= BULLET_SPENT;
}

void Bullet::spawnLevelJunk(int x0, int y0, int z0, int x1, int y1, int z1, int& destructible,
                            int& indestructible) {
  int n = (x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1);
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (z0 < 0) z0 = 0;
  if (x1 > WORLD_W - 1) x1 = WORLD_W - 1;
  if (y1 > WORLD_H - 1) y1 = WORLD_H - 1;
  if (z1 > WORLD_D - 1) z1 = WORLD_D - 1;
  if (x1 < x0 || y1 < y0 || z1 < z0) return;
  int samples = (flags & BULLET_DIGGING) ? n / 8 : n / 64;
  for (int i = 0; i < samples; i++) {
    uint32_t r1 = gameRandom.nextU32(), r2 = gameRandom.nextU32(), r3 = gameRandom.nextU32();
    int x = x0 + (int)(r1 % (uint32_t)(x1 - x0 + 1));
    int y = y0 + (int)(r2 % (uint32_t)(y1 - y0 + 1));
    int z = z0 + (int)(r3 % (uint32_t)(z1 - z0 + 1));
    uint8_t v = worldGrid[z][y][x];
    if (v == 0) continue;
    if (v >= 128) {
      indestructible += 1;
      continue;
    }
    destructible += 1;
    float s1 = gameRandom.nextFloat(), s2 = gameRandom.nextFloat(), s3 = gameRandom.nextFloat();
    float s4 = gameRandom.nextFloat();
    vec4 v0(30.0f * (2 * s3 - 1), 100.0f * s2, 30.0f * (2 * s1 - 1), 0);
    spawnParticle(vec4((float)x, (float)y, (float)z, 1), v0 - vec4::splat(0.3f) * vel, levelPalette[v],
                  0.4f + 0.2f * s4);
  }
}

void Bullet::render(float t) {
  vec4 p = (prevPos + (pos - prevPos) * vec4::splat(t * 20.0f)) * vec4::splat(16.0f);
  int X = roundToInt(p.x()), Y = roundToInt(p.y()), Z = roundToInt(p.z());
  static const int offs[10][3] = {{16, 0, -64}, {-16, 0, -64}, {0, 16, -64}, {0, -16, -64}, {0, 0, -80},
                                  {16, 0, 64},  {-16, 0, 64},  {0, 16, 64},  {0, -16, 64},  {0, 0, 48}};
  for (int i = 0; i < 10; i++) addCube(X + offs[i][0], Y + offs[i][1], Z + offs[i][2], colour);
}
