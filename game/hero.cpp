// The hero.
#include "game/hero.h"

#include <math.h>

#include "game/camera.h"
#include "game/dynCubeRender.h"
#include "game/loadSprite.h"
#include "game/movement.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/soundEvents.h"
#include "game/trace.h"
#include "game/world.h"
#include "kiln/debugVis.h"
#include "kiln/input.h"
#include "kiln/random.h"

extern bool windowActive;

void (*heroPickupHook)(const vec4& heroBox);

enum { VK_LBUTTON_ = 1, VK_RBUTTON_ = 2, VK_SPACE_ = 0x20, VK_LEFT_ = 0x25, VK_UP_ = 0x26, VK_RIGHT_ = 0x27 };

static const float AIR_LIMIT = 0.15f;

Hero::Hero()
    : target(vec4::zero()),
      aimDir(1, 0, 0, 0),
      prevAimDir(1, 0, 0, 0),
      gunPivot(0, 8, 2, 1),
      walkPhase(0),
      invulnTime(0),
      exitTime(0),
      touched(0),
      health(4),
      facingRight(1),
      pos(vec4::zero()),
      prevPos(vec4::zero()),
      tm(mat4::identity()),
      carrierVx(0),
      fireDelay(0),
      contacts(0),
      airTime(1.0f) {
  vel[0] = vel[1] = 0;
  heroes.push(this);
}

void Hero::reset() {
  vel[0] = vel[1] = 0;
  walkPhase = 0;
  facingRight = 1;
  airTime = 1.0f;
  touched = 0;
  fireDelay = 0;
  invulnTime = 0;
  exitTime = 0;
}

void Hero::getInput(float& move, bool& jump, bool& fire) {
  move = 0;
  jump = false;
  fire = false;
  if (health <= 0 || levelComplete || !windowActive) return;
  if (isKeyDown('A') || isKeyDown(VK_LEFT_)) move -= 1;
  if (isKeyDown('D') || isKeyDown(VK_RIGHT_)) move += 1;
  jump = wasKeyPressed('W') || wasKeyPressed(VK_UP_) || wasKeyPressed(VK_SPACE_);
  fire = isKeyDown(VK_LBUTTON_) || isKeyDown(VK_RBUTTON_);
}

void Hero::update(float dt) {
  prevPos = pos;
  prevAimDir = aimDir;
  for (int i = 0; i < 4; i++) doUpdate(dt * 0.25f);
  followCamera(dt);
}

void Hero::doUpdate(float dt) {
  if (health <= 0) return;
  vel[1] -= airTime > AIR_LIMIT ? dt * 500.0f : dt * 50.0f;
  float move;
  bool jump, fire;
  getInput(move, jump, fire);

  float wanted = carrierVx + move * 100.0f;
  float rate = move * 100.0f == 0.0f ? 1500.0f : 500.0f;
  float step = rate * dt;
  if (wanted - vel[0] < -step)
    vel[0] -= step;
  else if (wanted - vel[0] > step)
    vel[0] += step;
  else
    vel[0] = wanted;

  if (jump && airTime <= AIR_LIMIT) {
    airTime += AIR_LIMIT;
    vel[1] += 195.0f;
    playSoundEventAt(SE_HERO_JUMP, pos);
  }
  if (vel[1] > 300.0f) vel[1] = 300.0f;
  if (vel[1] < -300.0f) vel[1] = -300.0f;

  vec4 start = pos;
  float carrier[2] = {0, 0};
  vec4 to = start + vec4(vel[0], vel[1], 0, 0) * vec4::splat(dt);
  int flags = moveBox(pos, this, to, vec4(-4, 0, 4, 15), carrier, 4.0f);

  if ((flags & CONTACT_LEFT) && vel[0] < 0) vel[0] = 0;
  if ((flags & CONTACT_RIGHT) && vel[0] > 0) vel[0] = 0;
  if ((flags & CONTACT_CEILING) && vel[1] > 0) vel[1] = 0;
  if ((flags & CONTACT_LANDED) && vel[1] < 0) vel[1] = 0;

  if (flags & CONTACT_LANDED) {
    airTime = 0;
    if (!(flags & CONTACT_CEILING)) vel[1] = carrier[1];
    carrierVx = carrier[0];
  } else {
    airTime += dt;
    carrierVx *= 1.0f - 5.0f * dt;
  }
  contacts = flags;
  calcTM();

  if (flags & CONTACT_ENEMY) touched = 1;
  if (touched) hit(pos, 1);

  if (airTime <= AIR_LIMIT && (flags & CONTACT_EXIT)) {
    exitTime += dt;
    if (exitTime >= 0.5f) levelComplete = true;
  } else if ((flags & CONTACT_LANDED) || airTime > AIR_LIMIT) {
    exitTime = 0;
  }

  if (pos.y() < -400.0f) health = 0;

  float d = airTime > AIR_LIMIT ? 0.0f : (pos.x() - start.x()) * 0.35f;
  walkPhase += facingRight ? d : -d;
  walkPhase = fmodf(walkPhase, 8.0f);
  if (walkPhase < 0) walkPhase += 8.0f;
  if (move == 0.0f) walkPhase = walkPhase >= 2.0f && walkPhase < 6.0f ? 4.0f : 0.0f;

  if (heroPickupHook) heroPickupHook(getBox());

  target = calcTargetPos();
  vec4 gun = tm.transform(gunPivot);
  vec4 dir = target - gun;
  dir = vec4(dir.x(), dir.y(), dir.z(), 0);
  float len = length3(dir).x();
  if (len >= 0.5f) {
    aimDir = dir / len;
    facingRight = aimDir.x() > 0;
  }

  invulnTime = maxf(invulnTime - dt, 0.0f);
  touched = 0;
  fireDelay = maxf(fireDelay - dt, 0.0f);

  if (fire && fireDelay == 0.0f) {
    spawnBullet(5, this, gun + aimDir * vec4::splat(4.0f), aimDir * vec4::splat(200.0f), 0xFF14FF14);
    playSoundEventAt(SE_HERO_SHOOT, pos);
    fireDelay = 1.0f / fireRate;
  }
}

vec4 Hero::calcTargetPos() { return mouseToWorld(pos.z()); }

void Hero::hit(const vec4&, int) {
  if (invulnTime > 0 || health <= 0) return;
  health -= 1;
  invulnTime = 1.0f;
  if (health >= 1) {
    playSoundEventAt(SE_HERO_HURT, pos);
    return;
  }
  for (int i = 0; i < 200; i++) {
    float r1 = gameRandom.nextFloat(), r2 = gameRandom.nextFloat(), r3 = gameRandom.nextFloat();
    float r4 = gameRandom.nextFloat(), r5 = gameRandom.nextFloat(), r6 = gameRandom.nextFloat();
    float r7 = gameRandom.nextFloat();
    vec4 v((2 * r3 - 1) * 70.0f, r2 * 150.0f, (2 * r1 - 1) * 70.0f, 0);
    vec4 p = pos + vec4((2 * r6 - 1) * 4.0f, r5 * 15.0f, (2 * r4 - 1) * 6.0f, 0);
    spawnParticle(p, v, 0xFF422B9F, r7 * 0.4f + 0.8f);
  }
}

void Hero::calcTM() {
  float s = facingRight ? 1.0f : -1.0f;  // sin of +-90 degrees, cos 0
  tm = mat4(vec4(0, 0, s, 0), vec4(0, 1, 0, 0), vec4(-s, 0, 0, 0), pos);
}

void Hero::addVel(float dx, float dy) {
  vel[0] += dx;
  vel[1] += dy;
}

vec4 Hero::interpPos(float t) { return prevPos + (pos - prevPos) * vec4::splat(t * 20.0f); }

vec4 Hero::getBox() { return vec4(pos.x() - 4, pos.y(), pos.x() + 4, pos.y() + 15); }

void Hero::collideBox(const vec4& boxMin, const vec4& boxMax, vec4& overlap, GameObj* asking) {
  overlap = vec4::zero();
  if (asking == this || health <= 0) return;
  vec4 b = getBox();
  float o0 = b.z() - boxMin.x(), o1 = b.w() - boxMin.y();
  float o2 = boxMax.x() - b.x(), o3 = boxMax.y() - b.y();
  if (o0 >= 0 && o1 >= 0 && o2 >= 0 && o3 >= 0) overlap = vec4(o0, o1, o2, o3);
}

float Hero::traceRay(const vec4& from, const vec4& d, float radius, float dt, float maxT) {
  vec4 bmin(pos.x() - 4, pos.y(), pos.z() - 6, 0), bmax(pos.x() + 4, pos.y() + 15, pos.z() + 6, 0);
  return actorTraceRay(bmin, bmax, vec4(vel[0] * dt, vel[1] * dt, 0, 0), from, d, radius, maxT);
}

int Hero::scanX(float from, float& to, float y0, float y1) {
  return actorScanX(getBox(), CONTACT_HERO, from, to, y0, y1);
}

int Hero::scanY(float x0, float x1, float from, float& to, float carrier[2]) {
  return actorScanY(getBox(), CONTACT_HERO, vel[0], vel[1], x0, x1, from, to, carrier);
}

void Hero::render(float t) {
  renderHero(t);
  renderHud(t);
}

void Hero::renderHero(float t) {
  if (health < 1) return;
  float r = invulnTime - t;
  if (r > 0 && fmodf(r * 10.0f, 1.0f) < 0.5f) return;
  mat4 m = tm;
  m.r[3] = interpPos(t);
  setCubeTransform(m);
  hero_body->draw(-8, 0, -7, 0);
  VoxelGrid* legs = walkPhase < 2 ? hero_legs0 : walkPhase < 4 ? hero_legs2 : walkPhase < 6 ? hero_legs0 : hero_legs2;
  legs->draw(-8, 0, -7, walkPhase < 4 ? 0 : 1);

  vec4 a = prevAimDir + (aimDir - prevAimDir) * vec4::splat(t * 20.0f);
  vec4 e = -a * rsqrt(dot3(a, a));
  e = vec4(e.x(), e.y(), e.z(), 0);
  mat4 inv = m.inverse();
  e = inv.transform(e);
  vec4 k(0, e.z(), -e.y(), 0);
  vec4 tr = gunPivot - vec4::splat(8.0f) * k - vec4::splat(2.0f) * e;
  mat4 arm(vec4(1, 0, 0, 0), k, e, vec4(tr.x(), tr.y(), tr.z(), 1));
  setCubeTransform(arm * m);
  hero_arm->draw(-8, 0, -7, 0);
  hero_arm->draw(-8, 0, -7, 1);
}

// Round half to even on whole screen pixels.
static float snapToPixel(float v) {
  return (float)roundToInt(v * (float)pixelScale) / (float)pixelScale;
}

void Hero::renderHud(float) {
  vec4 c = renderCameraPos;
  mat4 m(vec4(0.5f, 0, 0, 0), vec4(0, 0.5f, 0, 0), vec4(0, 0, 0.5f, 0),
         vec4(snapToPixel(c.x()), snapToPixel(c.y()), (float)roundToInt(c.z()), (float)roundToInt(c.w())));
  setCubeTransform(m);
  for (int i = 0; i < health; i++) heart->draw(i * 16 - 160, 104, -4, 0);
}

void Hero::renderDebug(float t) {
  vec4 p = interpPos(t);
  uint32_t c = airTime <= AIR_LIMIT ? 0xFF00FF00 : 0xFF008800;
  debugWireBox(p + vec4(-4, 0, -6, 0), p + vec4(4, 15, 6, 0), c);
  debugCross(target, 2.0f, c);
  const uint32_t m = 0xFFFF00FF;
  if (contacts & CONTACT_LEFT) debugWireBox(p + vec4(-4, 0, -12, 0), p + vec4(-5, 15, 0, 0), m);
  if (contacts & CONTACT_RIGHT) debugWireBox(p + vec4(4, 0, -12, 0), p + vec4(5, 15, 0, 0), m);
  if (contacts & CONTACT_CEILING) debugWireBox(p + vec4(-4, 15, -12, 0), p + vec4(4, 16, 0, 0), m);
  if (contacts & CONTACT_LANDED) debugWireBox(p + vec4(-4, 0, -12, 0), p + vec4(4, -1, 0, 0), m);
}

// ---- accessors

void createHero() {
  theHero = new Hero;
  resetCamera();
}

vec4 getHeroPos() { return theHero->pos; }
vec4 getHeroTarget() { return theHero->target; }
vec4 calcHeroTargetPos() { return theHero->calcTargetPos(); }
bool getHeroFacing() { return theHero->facingRight != 0; }
int getHeroHealth() { return theHero->health; }
void setHeroHealth(int health) { theHero->health = health; }
vec4 getHeroInterpPos(float t) { return theHero->interpPos(t); }

void placeHero(float x, float y) {
  theHero->pos = theHero->prevPos = vec4(x, y, 8, 1);
  theHero->reset();
  resetCamera();
}

void setHeroPos(vec4 p, float dt) {
  theHero->prevPos = theHero->pos;
  theHero->pos = p;
  theHero->target = theHero->calcTargetPos();
  followCamera(dt);
}

void setHeroTouched() { theHero->touched = 1; }

vec4 heroCollideBox(GameObj* asking, const vec4& boxMin, const vec4& boxMax) {
  vec4 o;
  theHero->collideBox(boxMin, boxMax, o, asking);
  float hx = (boxMax.x() - boxMin.x()) * 0.5f, hy = (boxMax.y() - boxMin.y()) * 0.5f;
  return vec4(o.x() <= hx ? o.x() : 0, o.y() <= hy ? o.y() : 0, o.z() <= hx ? o.z() : 0,
              o.w() <= hy ? o.w() : 0);
}
