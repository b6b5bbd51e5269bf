// Subpart behaviours: watch one subpart (a region of a part's grid that the boss registered)
// and react to its damage. The lock blinks its subpart for a while after the first damage,
// then blows it out of the part and tells the boss.
//
//   new LockSubpartBehavior(boss, 1, 1.5f, 0, 1);   // joins boss->behaviors
//
// Behaviours are BaseObjects, driven by their boss.
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

enum {
  BLINK_COLOUR_ODD = 181,   // palette indices of the blinking subpart
  BLINK_COLOUR_EVEN = 186,
};

class BossSubpartBehavior : public BaseObject {
 public:
  yx_weakRef<Boss> owner;

  BossSubpartBehavior();  // joins bossBehaviors
  ~BossSubpartBehavior() override;

  const char* getClassName() override { return "BossSubpartBehavior"; }
  virtual int isKindOf(int id) { return kindOfBits(BITS_BOSS_SUBPART_BEHAVIOR, id); }
  virtual void update(float dt) {}
  // True when the behaviour handled the damage of subpart id at voxel (x, y, z).
  virtual bool onSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) { return false; }
  virtual void triggerDestruction() { pureVirtualCall("BossSubpartBehavior::triggerDestruction"); }
};

class LockSubpartBehavior : public BossSubpartBehavior {
 public:
  int subpartId;
  float delay;  // seconds from the trigger to the blow-out
  float pushX, pushY;
  float timer;    // -1 while idle; negative again once it fired
  int blinkStep;  // whole tenths of a second left, -1 before the first blink
  uint8_t damagedThisStep;

  // Joins owner's behaviours (addBehavior), then lockBehaviors.
  LockSubpartBehavior(Boss* owner, int id, float delay, float pushX, float pushY);

  const char* getClassName() override { return "LockSubpartBehavior"; }
  int isKindOf(int id) override { return kindOfBits(BITS_LOCK_SUBPART_BEHAVIOR, id); }
  void update(float dt) override;
  bool onSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) override;
  // Starts the countdown unless it is running: a lock that has fired (its timer below 0
  // again) is armed anew.
  void triggerDestruction() override;
};
