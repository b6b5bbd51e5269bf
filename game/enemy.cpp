// Walking enemies.
#include "game/enemy.h"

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

BaseEnemy::BaseEnemy()
    : asleep(1),
      health(1),
      movingRight(0),
      pos(vec4::zero()),
      prevPos(vec4::zero()),
      tm(mat4::identity()),
      carrierVx(0),
      contacts(0),
      airTime(1.0f) {
  vel[0] = vel[1] = 0;
  enemies.push(this);
}

void BaseEnemy::setPos(float x, float y) { pos = prevPos = vec4(x, y, 8, 1); }

void BaseEnemy::getInput(float& move, bool& jump, bool& fire) {
  if (movingRight && (contacts & CONTACT_RIGHT))
    movingRight = 0;
  else if (!movingRight && (contacts & CONTACT_LEFT))
    movingRight = 1;
  move = movingRight ? 1.0f : -1.0f;
  jump = false;
  fire = false;
}

void BaseEnemy::update(float dt) {
  prevPos = pos;
  doUpdate(dt);
}

void BaseEnemy::doUpdate(float dt) {
  if (health <= 0) {
    remove();
    return;
  }
  if (asleep) {
    calcTM();
    return;
  }
  vel[1] -= airTime > 0.1f ? dt * 500.0f : dt * 50.0f;
  float move;
  bool jump, fire;
  getInput(move, jump, fire);
  float wanted = carrierVx + move * 30.0f;
  float step = 1500.0f * dt;
  if (wanted - vel[0] < -step)
    vel[0] -= step;
  else if (wanted - vel[0] > step)
    vel[0] += step;
  else
    vel[0] = wanted;
  if (vel[1] > 400.0f) vel[1] = 400.0f;
  if (vel[1] < -400.0f) vel[1] = -400.0f;

  float carrier[2] = {0, 0};
  vec4 to = pos + vec4(vel[0], vel[1], 0, 0) * vec4::splat(dt);
  int flags = moveBox(pos, this, to, vec4(-6, 0, 6, 14), carrier, 4.0f);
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
  if ((flags & CONTACT_HERO) && theHero) setHeroTouched();
  if (pos.y() < -400.0f) health = 0;
}

void BaseEnemy::hit(const vec4&, int damage) {
  wakeUp();
  if (health <= 0) return;
  health -= damage;
  if (health > 0) {
    playSoundEventAt(SE_ENEMY_HURT, pos);
    return;
  }
  for (int i = 0; i < 200; i++) {
    float r1 = gameRandom.nextFloat(), r2 = gameRandom.nextFloat(), r3 = gameRandom.nextFloat();
    float r4 = gameRandom.nextFloat(), r5 = gameRandom.nextFloat(), r6 = gameRandom.nextFloat();
    float r7 = gameRandom.nextFloat();
    vec4 v((2 * r3 - 1) * 70.0f, r2 * 150.0f, -r1 * 70.0f, 0);
    vec4 p = pos + vec4((2 * r6 - 1) * 6.0f, r5 * 14.0f, (2 * r4 - 1) * 6.0f, 0);
    spawnParticle(p, v, 0xFFC8C8C8, 0.8f + 0.4f * r7);
  }
  playSoundEventAt(SE_ENEMY_DEAD, pos);
}

void BaseEnemy::render(float t) {
  vec4 p = interpPos(t);
  int x = roundToInt(p.x()), y = roundToInt(p.y());
  if (x < visibleCellRect[0] || x > visibleCellRect[2] || y < visibleCellRect[1] || y > visibleCellRect[3])
    return;
  if (asleep) {
    wakeUp();
    playSoundEventAt(SE_ENEMY_SPOTS_HERO, pos);
  }
  mat4 m = tm;
  m.r[3] = p;
  setCubeTransform(m);
  robot1->draw(-8, 0, -8, 0);
}

void BaseEnemy::renderDebug(float t) {
  vec4 p = interpPos(t);
  debugWireBox(p + vec4(-6, 0, -6, 0), p + vec4(6, 14, 6, 0), 0xFFFF0000);
}

void BaseEnemy::calcTM() {
  float s = movingRight ? 1.0f : -1.0f;
  tm = mat4(vec4(0, 0, s, 0), vec4(0, 1, 0, 0), vec4(-s, 0, 0, 0), pos);
}

void BaseEnemy::addVel(float dx, float dy) {
  vel[0] += dx;
  vel[1] += dy;
}

vec4 BaseEnemy::interpPos(float t) { return prevPos + (pos - prevPos) * vec4::splat(t * 20.0f); }

vec4 BaseEnemy::getBox() { return vec4(pos.x() - 6, pos.y(), pos.x() + 6, pos.y() + 14); }

void BaseEnemy::collideBox(const vec4& boxMin, const vec4& boxMax, vec4& overlap, GameObj* asking) {
  overlap = vec4::zero();
  if (asking == this || health < 1) return;
  float o0 = pos.x() + 6 - boxMin.x(), o1 = pos.y() + 14 - boxMin.y();
  float o2 = boxMax.x() - pos.x() + 6, o3 = boxMax.y() - pos.y();
  if (o0 >= 0 && o1 >= 0 && o2 >= 0 && o3 >= 0) overlap = vec4(o0, o1, o2, o3);
}

float BaseEnemy::traceRay(const vec4& from, const vec4& d, float radius, float dt, float maxT) {
  vec4 bmin(pos.x() - 6, pos.y(), pos.z() - 6, 0), bmax(pos.x() + 6, pos.y() + 14, pos.z() + 6, 0);
  return actorTraceRay(bmin, bmax, vec4(vel[0] * dt, vel[1] * dt, 0, 0), from, d, radius, maxT);
}

int BaseEnemy::scanX(float from, float& to, float y0, float y1) {
  return actorScanX(getBox(), CONTACT_ENEMY, from, to, y0, y1);
}

int BaseEnemy::scanY(float x0, float x1, float from, float& to, float carrier[2]) {
  return actorScanY(getBox(), CONTACT_ENEMY, vel[0], vel[1], x0, x1, from, to, carrier);
}
