// Boss joints: anchors, the position pull and the velocity solver.
#include "game/bossJoint.h"

#include "game/boss.h"
#include "game/bossPart.h"
#include "game/movement.h"
#include "kiln/debugVis.h"
#include "kiln/random.h"

BossJoint::BossJoint() { bossJoints.push(this); }

BossJoint::~BossJoint() {
  partB.unlink();
  partA.unlink();
}

BossPosJoint::BossPosJoint(BossPart* a, BossPart* b, float dx, float dy)
    : anchorA(vec4::zero()), anchorB(vec4::zero()), jitterA(vec4::zero()), jitterB(vec4::zero()) {
  partA = a;
  partB = b;
  vec4 point = b->pos + vec4(dx, dy, 0, 0);
  anchorA = a->invTransform.transform(point);
  anchorB = b->invTransform.transform(point);
  if (Boss* boss = a->boss.get()) boss->joints.push(this);
  bossPosJoints.push(this);
}

vec4 BossPosJoint::worldAnchorA() const { return partA.get()->transform.transform(anchorA + jitterA); }
vec4 BossPosJoint::worldAnchorB() const { return partB.get()->transform.transform(anchorB + jitterB); }

bool BossPosJoint::calcDp(BossPart* part, vec4& correction) {
  if (!part) return false;
  if (partA == part) {
    if (!partB.get()) return false;
    correction += worldAnchorB() - worldAnchorA();
    return true;
  }
  if (partB == part) {
    if (!partA.get()) return false;
    correction += worldAnchorA() - worldAnchorB();
    return true;
  }
  return false;
}

// The side that cannot move the way the joint would push it keeps its velocity and the other
// takes it; two free sides meet at their mean.
void BossPosJoint::solve(float) {
  BossPart* a = partA.get();
  BossPart* b = partB.get();
  if (!a || !b) return;
  const int fa = a->contacts, fb = b->contacts;
  float dvx = b->vel[0] - a->vel[0];
  if (dvx < 0) {
    if (fa & (CONTACT_LEFT | CONTACT_LANDED))
      b->vel[0] = a->vel[0];
    else if (fb & (CONTACT_RIGHT | CONTACT_LANDED))
      a->vel[0] = b->vel[0];
    else
      a->vel[0] += dvx * 0.5f, b->vel[0] -= dvx * 0.5f;
  } else {
    if (fa & (CONTACT_RIGHT | CONTACT_LANDED))
      b->vel[0] = a->vel[0];
    else if (fb & (CONTACT_LEFT | CONTACT_LANDED))
      a->vel[0] = b->vel[0];
    else
      a->vel[0] += dvx * 0.5f, b->vel[0] -= dvx * 0.5f;
  }
  float dvy = b->vel[1] - a->vel[1];
  if (dvy < 0) {
    if (fa & CONTACT_LANDED)
      b->vel[1] = a->vel[1];
    else if (fb & CONTACT_CEILING)
      a->vel[1] = b->vel[1];
    else
      a->vel[1] += dvy * 0.5f, b->vel[1] -= dvy * 0.5f;
  } else {
    if (fa & CONTACT_CEILING)
      b->vel[1] = a->vel[1];
    else if (fb & CONTACT_LANDED)
      a->vel[1] = b->vel[1];
    else
      a->vel[1] += dvy * 0.5f, b->vel[1] -= dvy * 0.5f;
  }
}

void BossPosJoint::jumble(float amount) {
  float u1 = gameRandom.nextFloat();
  float u2 = gameRandom.nextFloat();
  jitterA = vec4((2 * u2 - 1) * amount, (2 * u1 - 1) * amount, 0, 0);
}

void BossPosJoint::render(float) {
  const vec4 down(0, 0, 10, 0);
  if (partA.get()) debugCross(worldAnchorA() - down, 5.0f, 0xFF00FFFF);
  if (partB.get()) debugCross(worldAnchorB() - down, 5.0f, 0xFF00FFFF);
}
