// Bosses: the step of an articulated boss, its subparts and explosions, and the first boss.
#include "game/boss.h"

#include <math.h>

#include "game/barrel.h"
#include "game/bonus.h"
#include "game/bossBehavior.h"
#include "game/bossJoint.h"
#include "game/bossPart.h"
#include "game/bullet.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/particles.h"
#include "game/soundEvents.h"
#include "gen/levelGenRuntime.h"
#include "kiln/random.h"

static const float PI = 3.14159265f;

// Empties a list and gives its storage back.
template <typename T>
static void freeList(yx_dynArray<T>& list) {
  list.clear();
  if (list.data) yx_dynArrayFree(list.data);
  list.data = 0;
  list.cap = 0;
}

Boss::Boss() : asleep(1) { bosses.push(this); }

void Boss::onRemove() {
  for (int i = 0; i < behaviors.num; i++) behaviors[i]->remove();
  freeList(behaviors);
  freeList(subparts);
  for (int i = 0; i < joints.num; i++) joints[i]->remove();
  freeList(joints);
  for (int i = 0; i < parts.num; i++) parts[i]->remove();
  freeList(parts);
}

void Boss::renderDebug(float t) {
  for (int i = 0; i < joints.num; i++) joints[i]->render(t);
}

void Boss::update(float dt) {
  if (asleep) {
    vec4 p = getPos();
    if (!theHero || fabsf(theHero->pos.x() - p.x()) > 200.0f) return;
    asleep = 0;
    playSoundEventAt(SE_BOSS1_ACTIVATED, getPos());
  }
  for (int i = 0; i < parts.num; i++) parts[i]->startUpdate(dt);
  updateBehaviors(dt);
  updateLogic(dt);
  for (int pass = 0; pass < 10; pass++)
    for (int i = 0; i < parts.num; i++) parts[i]->endUpdate(dt);
  for (int pass = 0; pass < 10; pass++) solveJoints(dt);
}

void Boss::destroyPart(BossPart* part) {
  if (!part) return;
  for (int i = 0; i < joints.num;) {
    BossJoint* j = joints[i];
    if (j->partA == part || j->partB == part) {
      j->remove();
      joints.remove(i, 1);
    } else {
      i++;
    }
  }
  for (int i = 0; i < subparts.num;) {
    if (subparts[i].part == part)
      subparts.remove(i, 1);
    else
      i++;
  }
  for (int i = 0; i < parts.num; i++) {
    if (parts[i] == part) {
      parts.remove(i, 1);
      break;
    }
  }
  part->remove();
}

void Boss::addBehavior(BossSubpartBehavior* b) { behaviors.push(b); }

void Boss::updateBehaviors(float dt) {
  for (int i = 0; i < behaviors.num; i++) behaviors[i]->update(dt);
}

void Boss::solveJoints(float dt) {
  for (int i = 0; i < joints.num; i++) joints[i]->solve(dt);
}

void Boss::jumble(float amount) {
  for (int i = 0; i < joints.num; i++) joints[i]->jumble(amount);
}

vec4 Boss::calcDp(BossPart* part) {
  vec4 sum = vec4::zero();
  int n = 0;
  for (int i = 0; i < joints.num; i++)
    if (joints[i]->calcDp(part, sum)) n++;
  return n > 1 ? sum / (float)n : sum;
}

void Boss::addSubpart(BossPart* part, int x, int y, int z, int id) {
  SubpartRecord r;
  r.part = part;
  part->getSubpartBox(x, y, z, r.min, r.max);
  r.id = id;
  subparts.push(r);
}

SubpartRecord* Boss::findSubpart(int id) {
  for (int i = 0; i < subparts.num; i++)
    if (subparts[i].id == id) return &subparts[i];
  return 0;
}

void Boss::onSubpartVoxelDestroyed(BossPart* part, int x, int y, int z) {
  for (int i = 0; i < subparts.num; i++) {
    SubpartRecord& r = subparts[i];
    if (r.part != part) continue;
    if (x < r.min[0] || x > r.max[0] || y < r.min[1] || y > r.max[1] || z < r.min[2] || z > r.max[2])
      continue;
    onSubpartDamaged(r.id, x, y, z, &r);
  }
}

bool Boss::behaviorOnSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) {
  for (int i = 0; i < behaviors.num; i++)
    if (behaviors[i]->onSubpartDamaged(id, x, y, z, record)) return true;
  return false;
}

bool Boss::onSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) {
  return behaviorOnSubpartDamaged(id, x, y, z, record);
}

void Boss::explodeBoxEffect(const vec4& centre, const vec4& size, const vec4& velocity,
                            const mat4* m, int count) {
  const vec4 p0 = m->transform(vec4(centre.x(), centre.y(), centre.z(), 1));
  const vec4 half = size * vec4::splat(0.5f);
  for (int i = 0; i < count; i++) {
    float ox = gameRandom.nextSigned() * half.x();
    float oy = gameRandom.nextSigned() * half.y();
    float oz = gameRandom.nextSigned() * half.z();
    vec4 o = m->transform(vec4(ox, oy, oz, 0));
    float spread = 3.0f + 2.0f * gameRandom.nextFloat();
    float vx = gameRandom.nextSigned() * 30.0f;
    float vy = 90.0f * gameRandom.nextFloat();
    float vz = -30.0f * gameRandom.nextFloat();
    float share = gameRandom.nextFloat();
    uint32_t g = gameRandom.nextU32() & 0xFF;
    float life = 0.8f + 0.40000004f * gameRandom.nextFloat();
    vec4 v = vec4(o.x(), o.y(), 0, 0) * vec4::splat(spread) + vec4(vx, vy, vz, 0) +
             vec4::splat(share) * velocity;
    spawnParticle(p0 + o, v, 0xFFFF0000u | g << 8, life);
  }
}

void Boss::explodeSubpart(const vec4& velocity, SubpartRecord* r) {
  BossPart* part = r->part;
  part->fillBox(r->min[0], r->min[1], r->min[2], r->max[0], r->max[1], r->max[2], 0);
  int dx = r->max[0] - r->min[0], dy = r->max[1] - r->min[1], dz = r->max[2] - r->min[2];
  int count = dx * dy * dz / 2;
  if (count > 1000) count = 1000;
  vec4 centre((r->min[0] + r->max[0]) * 0.5f, (r->min[1] + r->max[1]) * 0.5f,
              (r->min[2] + r->max[2]) * 0.5f, 1);
  explodeBoxEffect(centre, vec4((float)dx, (float)dy, (float)dz, 0), velocity, &part->transform, count);
}

// A part already removed (its grid freed) counts as gone.
void Boss::explodePart(const vec4& velocity, BossPart* part) {
  if (!part || part->isRemoved()) return;
  const VoxelGrid* g = part->grid;
  int count = g->w * g->h * g->d / 4;
  if (count > 1000) count = 1000;
  explodeBoxEffect(vec4(g->w * 0.5f, g->h * 0.5f, g->d * 0.5f, 1), vec4((float)g->w, (float)g->h, (float)g->d, 0),
                   velocity, &part->transform, count);
  destroyPart(part);
}

void Boss::onDeath() {
  vec4 p = openExit();
  new ExitFx(p);
  playSoundEventAt(SE_BOSS_DEAD, p);
}

// ---- the first boss

Boss1::Boss1()
    : subpart1Gone(0),
      subpart2Gone(0),
      dead(0),
      dyingSoundPlayed(0),
      fireTimer(3.0f),
      time(0.0f),
      bombTimer(4.0f),
      walkRate(2.0f) {
  boss1s.push(this);
}

vec4 Boss1::getPos() {
  BossPart* b = body.get();
  return b ? b->pos : vec4::zero();
}

void Boss1::setPos(float x, float y) {
  if (body.get()) return;
  arenaLeft = x - 192;
  arenaRight = x;
  BossPart* lf = new BossPart(this, "boss1/foot.png", 0, -4, 0);
  BossPart* rf = new BossPart(this, "boss1/foot.png", 0, -4, 0);
  BossPart* ll = new BossPart(this, "boss1/leg.png", 0, -16, 0);
  BossPart* rl = new BossPart(this, "boss1/leg.png", 0, -16, 0);
  BossPart* bd = new BossPart(this, "boss1/body.png", 4, 0, 0);
  BossPart* fg = new BossPart(this, "boss1/fgun.png", 4, 0, 0);
  BossPart* sp = new BossPart(this, "boss1/support1.png", 0, 10, 0);
  BossPart* tg = new BossPart(this, "boss1/tgun.png", 8, -5, 0);
  BossPart* ln = new BossPart(this, "boss1/launcher.png", 10, -8, 0);
  leftFoot = lf, rightFoot = rf, leftLeg = ll, rightLeg = rl, body = bd;
  frontGun = fg, support = sp, topGun = tg, launcher = ln;
  ll->pinned = rl->pinned = true;

  bd->setPos(x, y + 50);
  lf->setPos(x - 14, y + 1);
  rf->setPos(x + 14, y + 1);
  ll->setPos(x - 14, y + 8);
  rl->setPos(x + 14, y + 8);
  fg->setPos(x - 31, y + 50);
  sp->setPos(x - 21, y + 85);
  tg->setPos(x - 21, y + 85);
  ln->setPos(x + 34, y + 60);

  new BossPosJoint(ll, lf, 0, 8);
  new BossPosJoint(rl, rf, 0, 8);
  leftHip = new BossPosJoint(bd, ll, 0, 28);
  rightHip = new BossPosJoint(bd, rl, 0, 28);
  new BossPosJoint(bd, fg, 0, 0);
  new BossPosJoint(bd, sp, 0, -20);
  new BossPosJoint(sp, tg, 0, 0);
  new BossPosJoint(bd, ln, -20, 0);

  addSubpart(bd, 32, 6, 8, 1);
  addSubpart(bd, 32, 42, 8, 2);
  addSubpart(bd, 20, 24, 8, 3);
  addSubpart(bd, 12, 24, 8, SUBPART_CORE);

  new LockSubpartBehavior(this, 1, 1.5f, 0, 1);
  new LockSubpartBehavior(this, 2, 1.5f, 0, -1);
  lock3 = new LockSubpartBehavior(this, 3, 0.5f, 1, 0);
  coreLock = new LockSubpartBehavior(this, SUBPART_CORE, 6.0f, 1, 0);
}

void Boss1::onSubpartDestroyed(int id) {
  if (id == 1) subpart1Gone = 1;
  if (id == 2) subpart2Gone = 1;
  if (id == SUBPART_CORE) {
    dead = 1;
    onDeath();
  }
  if (subpart1Gone && subpart2Gone)
    if (LockSubpartBehavior* l = lock3.get()) {
      l->triggerDestruction();
      lock3 = 0;
    }
}

void Boss1::fireBullet(const vec4& offset, const vec4& direction, BossPart* gun) {
  if (!gun) return;
  vec4 p = gun->transform.transform(gun->pivot + offset);
  vec4 v = vec4::splat(100.0f) * gun->transform.transform(direction);
  new Bullet(p, v, 0xFFFF1414, BULLET_ENEMY, this);
}

void Boss1::turnGun(const vec4& target, BossPart* gun, float minDegrees, float maxDegrees, float maxStep,
                    float offset) {
  if (!gun) return;
  vec4 d = target - gun->pos;
  float a = atan2f(d.y(), -d.x()) + offset;
  float lo = minDegrees * PI / 180.0f, hi = maxDegrees * PI / 180.0f;
  a = a < lo ? lo : a > hi ? hi : a;
  float step = a - gun->angle;
  step = step < -maxStep ? -maxStep : step > maxStep ? maxStep : step;
  gun->angle += step;
}

void Boss1::updateLogic(float dt) {
  if (dead) return;
  LockSubpartBehavior* core = coreLock.get();
  BossPart* bd = body.get();
  if (core && core->timer >= 0) {
    if (!dyingSoundPlayed) {
      dyingSoundPlayed = 1;
      playSoundEventAt(SE_BOSS1_DYING, getPos());
    }
    jumble(1.5f);
    if (bd) {
      const VoxelGrid* g = bd->grid;
      uint32_t h1 = gameRandom.nextU32(), h2 = gameRandom.nextU32();
      uint32_t h3 = gameRandom.nextU32(), h4 = gameRandom.nextU32();
      int cx = (int)(h1 % (uint32_t)g->w), cy = (int)(h2 % (uint32_t)g->h);
      int zTop = (int)(h3 % (uint32_t)(g->d / 2 + 1)) + g->d / 4;
      int r = (int)(h4 % 3) + 2;
      bd->fillBox(cx - r, cy - r + 1, 0, cx + r, cy + r - 1, zTop, 0);
      bd->fillBox(cx - r + 1, cy - r, 0, cx + r - 1, cy + r, zTop, 0);
      explodeBoxEffect(vec4((float)cx, (float)cy, 0, 1), vec4(2.0f * r, 2.0f * r, 2.0f * r, 0), vec4::zero(),
                       &bd->transform, 30);
    }
    float t = core->timer;
    BossPart* next = t < 1 ? rightLeg.get()
                   : t < 2 ? leftLeg.get()
                   : t < 3 ? frontGun.get()
                   : t < 4 ? support.get()
                   : t < 5 ? topGun.get()
                   : t < 6 ? launcher.get()
                           : 0;
    explodePart(vec4::zero(), next);
    return;
  }

  time += dt;
  if (time > 1000.0f) time = 0;
  if (theHero) {
    vec4 aim = theHero->pos + vec4(0, 8, 0, 0);
    turnGun(aim, frontGun.get(), -30, 30, dt * 0.5f, sinf(time) * PI / 18.0f);
    turnGun(aim, topGun.get(), -50, 50, dt * 0.5f, sinf(1.5f * time) * PI / 18.0f);
  }

  fireTimer -= dt;
  if (fireTimer < 0) fireTimer = 0;
  if (fireTimer == 0) {
    fireBullet(vec4(-14, 1, 0, 1), vec4(-1, 0, 0, 0), frontGun.get());
    fireBullet(vec4(-26, 5, 0, 1), vec4(-1, 0, 0, 0), topGun.get());
    if (BossPart* g = frontGun.get()) playSoundEventAt(SE_BOSS1_SHOOT, g->pos);
    fireTimer = 0.5f;
  }

  bombTimer -= dt;
  if (bombTimer <= 0) {
    if (BossPart* l = launcher.get()) {
      Bomb* b = new Bomb;
      b->setPos(l->pos.x(), l->pos.y() - 4);
      float u1 = gameRandom.nextFloat();
      float u2 = gameRandom.nextFloat();
      b->addVel(100.0f * u2, 50.0f * (2 * u1 - 1));
      playSoundEventAt(SE_BOSS1_DROP_BOMB, l->pos);
    }
    bombTimer = 1.5f;
  }

  if (bd) {
    float bx = bd->pos.x();
    if ((bx < arenaLeft && walkRate > 0) || (bx > arenaRight && walkRate < 0)) walkRate = -walkRate;
  }
  float a = walkRate * time;
  if (BossPosJoint* j = leftHip.get()) j->jitterA = vec4(2 * cosf(a), 2 * sinf(a), 0, 0);
  if (BossPosJoint* j = rightHip.get()) j->jitterA = vec4(2 * sinf(a), -2 * cosf(a), 0, 0);
}
