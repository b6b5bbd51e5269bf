// Exploding barrels and bombs. The two classes share one scheme (the templates below, over
// their equally named fields) and differ in the constants of ExplosiveKind.
#include "game/barrel.h"

#include "game/dynCubeRender.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/movement.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "game/soundEvents.h"
#include "game/trace.h"
#include "game/world.h"
#include "kiln/debugVis.h"
#include "kiln/random.h"

namespace {

struct ExplosiveKind {
  float halfWidth, height;  // box (x - halfWidth, y, x + halfWidth, y + height)
  float halfDepth;          // z half extent of the ray-trace and debug boxes
  int spriteCorner[3];
  VoxelGrid** sprite;
  int centreY;               // blast centre above pos, in cells
  int extentBase, extentMask;  // each side of a carved box: base + (draw & mask) cells
  int invalidateRadius;
  float pushRadiusSq, damageRadiusSq;
  float pushStrength;  // push at distance d: max(0, pushStrength - d^2 / 2)
  int particleCount;
  float particleSpread;  // debris offsets in x and y: +- particleSpread
};

const ExplosiveKind barrelKind = {5, 11, 6, {-6, 0, -6}, &barrel, 5, 5, 15, 20, 6400, 1600, 400, 400, 20};
const ExplosiveKind bombKind = {4, 8, 4, {-4, 0, -4}, &bomb, 4, 1, 1, 2, 1600, 400, 200, 100, 2};

const float FALL_LIMIT = -400.0f;

// Gravity, sliding towards the carrier, the move and its contacts.
template <typename T>
void stepPhysics(T* o, const ExplosiveKind& k, float dt) {
  o->vel[1] -= o->airTime > 0.1f ? dt * 500.0f : dt * 50.0f;
  float step = 100.0f * dt;
  float wanted = o->carrierVx;
  if (wanted - o->vel[0] < -step)
    o->vel[0] -= step;
  else if (wanted - o->vel[0] > step)
    o->vel[0] += step;
  else
    o->vel[0] = wanted;
  if (o->vel[1] > 400.0f) o->vel[1] = 400.0f;
  if (o->vel[1] < -400.0f) o->vel[1] = -400.0f;

  float carrier[2] = {0, 0};
  vec4 to = o->pos + vec4(o->vel[0], o->vel[1], 0, 0) * vec4::splat(dt);
  int flags = moveBox(o->pos, o, to, vec4(-k.halfWidth, 0, k.halfWidth, k.height), carrier, 4.0f);
  if ((flags & CONTACT_LEFT) && o->vel[0] < 0) o->vel[0] = 0;
  if ((flags & CONTACT_RIGHT) && o->vel[0] > 0) o->vel[0] = 0;
  if ((flags & CONTACT_CEILING) && o->vel[1] > 0) o->vel[1] = 0;
  if ((flags & CONTACT_LANDED) && o->vel[1] < 0) o->vel[1] = 0;
  if (flags & CONTACT_LANDED) {
    o->airTime = 0;
    if (!(flags & CONTACT_CEILING)) o->vel[1] = carrier[1];
    o->carrierVx = carrier[0];
  } else {
    o->airTime += dt;
    o->carrierVx *= 1.0f - 5.0f * dt;
  }
  o->contacts = flags;
  o->calcTM();
  if (o->pos.y() < FALL_LIMIT) o->health = 0;
}

// Hits and pushes every object of one list within the push radius of the blast centre.
template <typename L>
void blastList(L& list, GameObj* self, const vec4& centre, const ExplosiveKind& k) {
  for (int i = 0; i < list.getNum(); i++) {
    GameObj* obj = list.at(i);
    if (obj == self) continue;
    vec4 b = obj->getBox();
    float dx = (b.x() + b.z()) * 0.5f - centre.x();
    float dy = (b.y() + b.w()) * 0.5f - centre.y();
    float d2 = dx * dx + dy * dy;
    if (d2 > k.pushRadiusSq) continue;
    if (d2 <= k.damageRadiusSq) obj->hit(centre, 1);
    float s = maxf(0.0f, k.pushStrength - d2 * 0.5f);
    // A box centred on the blast has no direction away from it: it is thrown straight up,
    // the limit of a box just above the centre (the reciprocal square root of 0, or of a
    // denormal, would be infinite and the push NaN).
    if (d2 > 1e-12f) {
      float inv = rsqrt(vec4::splat(d2)).x();
      obj->addVel(s * dx * inv, s * dy * inv);
    } else {
      obj->addVel(0, s);
    }
  }
}

template <typename T>
void explodeObject(T* o, const ExplosiveKind& k) {
  if (o->health <= 0) return;
  int cx = roundToInt(o->pos.x());
  int cy = roundToInt(o->pos.y()) + k.centreY;
  o->health = 0;
  for (int i = 0; i < 5; i++) {
    uint32_t h1 = gameRandom.nextU32(), h2 = gameRandom.nextU32(), h3 = gameRandom.nextU32();
    uint32_t h4 = gameRandom.nextU32(), h5 = gameRandom.nextU32();
    int zmax = 14 + (int)(h1 & 3);
    int left = k.extentBase + (int)(h2 & k.extentMask), down = k.extentBase + (int)(h3 & k.extentMask);
    int right = k.extentBase + (int)(h4 & k.extentMask), up = k.extentBase + (int)(h5 & k.extentMask);
    fillWorldBox(cx - left, cy - down, 0, cx + right, cy + up, zmax, 0);
  }
  int r = k.invalidateRadius;
  invalidateWorldRect(cx - r, cy - r, 0, cx + r, cy + r, 17);

  vec4 centre = o->pos + vec4(0, (float)k.centreY, 0, 0);
  blastList(heroes, o, centre, k);
  blastList(enemies, o, centre, k);
  blastList(barrels, o, centre, k);
  blastList(bombs, o, centre, k);

  playSoundEventAt(SE_BARREL_EXPLODE, o->pos);

  float spread = k.particleSpread;
  for (int i = 0; i < k.particleCount; i++) {
    float r1 = gameRandom.nextFloat(), r2 = gameRandom.nextFloat(), r3 = gameRandom.nextFloat();
    float r4 = gameRandom.nextFloat(), r5 = gameRandom.nextFloat(), r6 = gameRandom.nextFloat();
    float r7 = gameRandom.nextFloat(), r8 = gameRandom.nextFloat();
    uint32_t green = gameRandom.nextU32() & 0xFF;
    vec4 off(spread * (2 * r3 - 1), spread * (2 * r2 - 1) + (float)k.centreY, 8 * (2 * r1 - 1), 0);
    float f = 1 + 4 * r4;
    vec4 v(off.x() * f + 30 * (2 * r7 - 1), off.y() * f + 90 * r6, -30 * r5, 0);
    spawnParticle(o->pos + off, v, 0xFFFF0000 | (green << 8), 0.8f + 0.4f * r8);
  }
  o->remove();
}

template <typename T>
void renderObject(T* o, const ExplosiveKind& k, float t) {
  vec4 p = o->interpPos(t);
  if (!cellInView(roundToInt(p.x()), roundToInt(p.y()))) return;
  mat4 m = o->tm;
  m.r[3] = p;
  setCubeTransform(m);
  (*k.sprite)->draw(k.spriteCorner[0], k.spriteCorner[1], k.spriteCorner[2], 0);
}

template <typename T>
void renderObjectDebug(T* o, const ExplosiveKind& k, float t) {
  vec4 p = o->interpPos(t);
  debugWireBox(p + vec4(-k.halfWidth, 0, -k.halfDepth, 0), p + vec4(k.halfWidth, k.height, k.halfDepth, 0),
               0xFFFFFF00);
}

// Turned by -90 degrees about y (facing stays 0).
mat4 explosiveTM(const vec4& pos) { return mat4(vec4(0, 0, -1, 0), vec4(0, 1, 0, 0), vec4(1, 0, 0, 0), pos); }

vec4 boxAt(const vec4& pos, const ExplosiveKind& k) {
  return vec4(pos.x() - k.halfWidth, pos.y(), pos.x() + k.halfWidth, pos.y() + k.height);
}

template <typename T>
void collideObject(T* o, const ExplosiveKind& k, const vec4& boxMin, const vec4& boxMax, vec4& overlap,
                   GameObj* asking) {
  overlap = vec4::zero();
  if (asking == o || o->health < 1) return;
  vec4 b = boxAt(o->pos, k);
  float o0 = b.z() - boxMin.x(), o1 = b.w() - boxMin.y();
  float o2 = boxMax.x() - b.x(), o3 = boxMax.y() - b.y();
  if (o0 >= 0 && o1 >= 0 && o2 >= 0 && o3 >= 0) overlap = vec4(o0, o1, o2, o3);
}

template <typename T>
float traceObject(T* o, const ExplosiveKind& k, const vec4& from, const vec4& d, float radius, float dt,
                  float maxT) {
  const vec4& p = o->pos;
  vec4 bmin(p.x() - k.halfWidth, p.y(), p.z() - k.halfDepth, 0);
  vec4 bmax(p.x() + k.halfWidth, p.y() + k.height, p.z() + k.halfDepth, 0);
  return actorTraceRay(bmin, bmax, vec4(o->vel[0] * dt, o->vel[1] * dt, 0, 0), from, d, radius, maxT);
}

}  // namespace

// ---- ExplBarrel

ExplBarrel::ExplBarrel()
    : pos(vec4::zero()),
      prevPos(vec4::zero()),
      tm(mat4::identity()),
      carrierVx(0),
      health(1),
      contacts(0),
      airTime(1.0f),
      facing(0) {
  vel[0] = vel[1] = 0;
  barrels.push(this);
}

void ExplBarrel::getInput(float& move, bool& jump, bool& fire) {
  move = 0;
  jump = fire = false;
}

void ExplBarrel::update(float dt) {
  prevPos = pos;
  doUpdate(dt);
}

void ExplBarrel::doUpdate(float dt) {
  if (health <= 0) {
    remove();
    return;
  }
  stepPhysics(this, barrelKind, dt);
}

void ExplBarrel::explode() { explodeObject(this, barrelKind); }
void ExplBarrel::render(float t) { renderObject(this, barrelKind, t); }
void ExplBarrel::renderDebug(float t) { renderObjectDebug(this, barrelKind, t); }
void ExplBarrel::calcTM() { tm = explosiveTM(pos); }

void ExplBarrel::addVel(float dx, float dy) {
  vel[0] += dx;
  vel[1] += dy;
}

vec4 ExplBarrel::interpPos(float t) { return prevPos + (pos - prevPos) * vec4::splat(t * 20.0f); }
vec4 ExplBarrel::getBox() { return boxAt(pos, barrelKind); }

void ExplBarrel::collideBox(const vec4& boxMin, const vec4& boxMax, vec4& overlap, GameObj* asking) {
  collideObject(this, barrelKind, boxMin, boxMax, overlap, asking);
}

float ExplBarrel::traceRay(const vec4& from, const vec4& d, float radius, float dt, float maxT) {
  return traceObject(this, barrelKind, from, d, radius, dt, maxT);
}

int ExplBarrel::scanX(float from, float& to, float y0, float y1) {
  return actorScanX(getBox(), 0, from, to, y0, y1);
}

int ExplBarrel::scanY(float x0, float x1, float from, float& to, float carrier[2]) {
  return actorScanY(getBox(), 0, vel[0], vel[1], x0, x1, from, to, carrier);
}

void ExplBarrel::setPos(float x, float y) { pos = prevPos = vec4(x, y, 8, 1); }

// ---- Bomb

Bomb::Bomb()
    : fuse(2.0f),
      pos(vec4::zero()),
      prevPos(vec4::zero()),
      tm(mat4::identity()),
      carrierVx(0),
      health(1),
      contacts(0),
      airTime(1.0f),
      facing(0) {
  vel[0] = vel[1] = 0;
  bombs.push(this);
}

void Bomb::getInput(float& move, bool& jump, bool& fire) {
  move = 0;
  jump = fire = false;
}

void Bomb::update(float dt) {
  prevPos = pos;
  doUpdate(dt);
}

void Bomb::doUpdate(float dt) {
  if (health <= 0) {
    remove();
    return;
  }
  fuse -= dt;
  if (fuse <= 0) explode();  // the rest of the step still runs
  if (theHero) {
    vec4 d = theHero->pos + vec4(0, 4, 0, 0) - pos;
    if (lengthSq3(d).x() < 225.0f) fuse = minf(fuse, 0.2f);
  }
  stepPhysics(this, bombKind, dt);
}

void Bomb::explode() { explodeObject(this, bombKind); }
void Bomb::render(float t) { renderObject(this, bombKind, t); }
void Bomb::renderDebug(float t) { renderObjectDebug(this, bombKind, t); }
void Bomb::calcTM() { tm = explosiveTM(pos); }

void Bomb::addVel(float dx, float dy) {
  vel[0] += dx;
  vel[1] += dy;
}

vec4 Bomb::interpPos(float t) { return prevPos + (pos - prevPos) * vec4::splat(t * 20.0f); }
vec4 Bomb::getBox() { return boxAt(pos, bombKind); }

void Bomb::collideBox(const vec4& boxMin, const vec4& boxMax, vec4& overlap, GameObj* asking) {
  collideObject(this, bombKind, boxMin, boxMax, overlap, asking);
}

float Bomb::traceRay(const vec4& from, const vec4& d, float radius, float dt, float maxT) {
  return traceObject(this, bombKind, from, d, radius, dt, maxT);
}

int Bomb::scanX(float from, float& to, float y0, float y1) { return actorScanX(getBox(), 0, from, to, y0, y1); }

int Bomb::scanY(float x0, float x1, float from, float& to, float carrier[2]) {
  return actorScanY(getBox(), 0, vel[0], vel[1], x0, x1, from, to, carrier);
}

void Bomb::setPos(float x, float y) { pos = prevPos = vec4(x, y, 8, 1); }
