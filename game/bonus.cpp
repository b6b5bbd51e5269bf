// Heart and upgrade-point bonuses, the pick-up pass and the exit effect.
#include "game/bonus.h"

#include <math.h>

#include "game/dynCubeRender.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/soundEvents.h"
#include "game/world.h"
#include "kiln/debugVis.h"
#include "kiln/random.h"

namespace {

const float SPIN_RATE = 0.35f;  // turns per second
const float TWO_PI = 6.28318531f;

float fraction(float v) { return v - floorf(v); }

// A fraction of the generator kept below 1 (its float can round up to 1).
float drawPhase() { return fraction(gameRandom.nextFloat()); }

// The bonus box x +- 6 by y .. y + 12; touching counts on its low sides.
bool bonusTouches(const vec4& pos, const vec4& box) {
  float x = pos.x(), y = pos.y();
  return box.x() < x + 6 && box.y() < y + 12 && box.z() >= x - 6 && box.w() >= y;
}

void renderBonus(const vec4& pos, float phase, VoxelGrid* sprite, float t) {
  if (!cellInView(roundToInt(pos.x()), roundToInt(pos.y()))) return;
  float a = TWO_PI * fraction(t * SPIN_RATE + phase);
  float s = 1 + 0.2f * fabsf(cosf(3 * a));
  float c = cosf(a) * s, n = sinf(a) * s;
  setCubeTransform(mat4(vec4(c, 0, n, 0), vec4(0, s, 0, 0), vec4(-n, 0, c, 0), pos));
  sprite->draw(-6, 0, -6, 0);
}

void renderBonusDebug(const vec4& pos) {
  debugWireBox(pos + vec4(-6, 0, -6, 0), pos + vec4(6, 12, 6, 0), 0xFF0000FF);
}

template <typename T>
void pickUpList(ObjectList<T>& list, const vec4& box) {
  for (int i = 0; i < list.getNum(); i++) {
    GameObj* b = list.at(i);
    if (!b->testBox(box) || list[i]->taken) continue;
    list[i]->taken = 1;
    b->applyBonus();
    b->remove();
  }
}

}  // namespace

// ---- HeartBonus

HeartBonus::HeartBonus() : pos(vec4::zero()), phase(drawPhase()), taken(0) { heartBonuses.push(this); }

void HeartBonus::render(float t) { renderBonus(pos, phase, heart_bonus, t); }
void HeartBonus::renderDebug(float) { renderBonusDebug(pos); }
void HeartBonus::update(float dt) { phase = fraction(phase + dt * SPIN_RATE); }
bool HeartBonus::testBox(const vec4& box) { return bonusTouches(pos, box); }

void HeartBonus::applyBonus() {
  if (theHero) theHero->health += 1;
  playSoundEventAt(SE_BONUS_HEART, pos);
}

// ---- UpBonus

UpBonus::UpBonus() : pos(vec4::zero()), phase(drawPhase()), taken(0) { upBonuses.push(this); }

void UpBonus::render(float t) { renderBonus(pos, phase, up_point, t); }
void UpBonus::renderDebug(float) { renderBonusDebug(pos); }
void UpBonus::update(float dt) { phase = fraction(phase + dt * SPIN_RATE); }
bool UpBonus::testBox(const vec4& box) { return bonusTouches(pos, box); }

void UpBonus::applyBonus() {
  upgradePoints += 1;
  playSoundEventAt(SE_BONUS_UP, pos);
}

void updateBonusPickups(const vec4& heroBox) {
  pickUpList(heartBonuses, heroBox);
  pickUpList(upBonuses, heroBox);
}

// ---- ExitFx

static const uint32_t EXIT_FX_COLOUR = 0xFFFFEE88;

vec4 exitStreamDirection(const vec4& d) {
  vec4 v(d.x(), d.y(), d.z(), 0);
  float l2 = lengthSq3(v).x();
  // With the hero's point on the exit point the stream has no direction: it rises.
  return l2 > 1e-12f ? v * rsqrt(vec4::splat(l2)) : vec4(0, 1, 0, 0);
}

ExitFx::ExitFx(const vec4& position) : pos(position + vec4(8, 0, 8, 0)), strength(1.0f) {
  exitEffects.push(this);
}

void ExitFx::update(float dt) {
  int n = roundToInt((strength + 0.1f) * dt * 200.0f);
  for (int i = 0; i < n; i++) {
    float r1 = gameRandom.nextFloat(), r2 = gameRandom.nextFloat();
    vec4 p = pos + vec4(8 * (2 * r2 - 1), 0, 8 * (2 * r1 - 1), 0);
    spawnParticle(p, vec4(0, 200, 0, 0), EXIT_FX_COLOUR, 0.4f);
  }
  strength = maxf(strength - 0.2f * dt, 0.0f);

  if (!theHero) return;
  vec4 h = theHero->pos + vec4(0, 4, 0, 0);
  vec4 e = pos + vec4(0, 12, 0, 0);
  vec4 d = e - h;
  d = vec4(d.x(), d.y(), d.z(), 0);
  float l2 = lengthSq3(d).x();
  vec4 dir = exitStreamDirection(d);
  vec4 v = vec4(0, 50, 0, 0) + dir * vec4::splat(50.0f);
  float len = sqrtf(l2);
  if (len > 200.0f) {
    d = dir * vec4::splat(200.0f);
    len = 200.0f;
  }
  int m = roundToInt(len * dt * 0.2f);
  for (int i = 0; i < m; i++) {
    float r = gameRandom.nextFloat();
    spawnParticle(h + d * vec4::splat(r), v, EXIT_FX_COLOUR, 0.2f);
  }
}
