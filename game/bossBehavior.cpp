// Subpart behaviours: the lock's countdown, blinking and blow-out.
#include "game/bossBehavior.h"

#include "game/boss.h"
#include "game/bossPart.h"
#include "game/soundEvents.h"

BossSubpartBehavior::BossSubpartBehavior() { bossBehaviors.push(this); }

BossSubpartBehavior::~BossSubpartBehavior() { owner.unlink(); }

LockSubpartBehavior::LockSubpartBehavior(Boss* boss, int id, float delaySeconds, float dirX, float dirY)
    : subpartId(id),
      delay(delaySeconds),
      pushX(dirX),
      pushY(dirY),
      timer(-1.0f),
      blinkStep(-1),
      damagedThisStep(0) {
  owner = boss;
  if (boss) boss->addBehavior(this);
  lockBehaviors.push(this);
}

void LockSubpartBehavior::triggerDestruction() {
  if (timer >= 0) return;
  timer = delay;
  blinkStep = -1;
}

bool LockSubpartBehavior::onSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) {
  if (id != subpartId) return false;
  if (!damagedThisStep) {
    damagedThisStep = 1;
    if (record && record->part)
      playSoundEventAt(SE_BOSS_PART_DAMAGED,
                       record->part->transform.transform(vec4((float)x, (float)y, (float)z, 1)));
  }
  triggerDestruction();
  return true;
}

void LockSubpartBehavior::update(float dt) {
  damagedThisStep = 0;
  if (timer < 0) return;
  timer -= dt;
  Boss* boss = owner.get();
  SubpartRecord* record = boss ? boss->findSubpart(subpartId) : 0;
  if (timer < 0) {
    if (!boss) return;
    if (record) {
      boss->explodeSubpart(vec4(200.0f * pushX, 200.0f * pushY, 0, 0), record);
      vec4 corner((float)record->min[0], (float)record->min[1], (float)record->min[2], 1);
      playSoundEventAt(SE_BOSS_PART_EXPLODE, record->part->transform.transform(corner));
    }
    boss->onSubpartDestroyed(subpartId);
    return;
  }
  int step = (int)(timer * 10.0f);
  if (step == blinkStep) return;
  blinkStep = step;
  if (record)
    record->part->recolorBox(record->min[0], record->min[1], record->min[2], record->max[0],
                             record->max[1], record->max[2],
                             (step & 1) ? BLINK_COLOUR_ODD : BLINK_COLOUR_EVEN);
}
