// Pick-ups and the exit effect. A heart bonus gives the hero one health point (no upper
// bound), an upgrade-point bonus one upgrade point; both float in place, spinning and
// pulsing, and are taken once when the hero's box touches them (updateBonusPickups, the
// hero's pick-up hook, runs in every hero sub-step).
//
// The exit effect is the particle fountain that the boss leaves at the exit it opens, with a
// thin stream of particles from the hero towards it; it weakens over 5 s to a trickle and
// lives until the level's actors are removed.
//
//   new ExitFx(openExit());   // joins allObjects and exitEffects
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

class HeartBonus : public GameObj {
 public:
  vec4 pos;     // (x, y, 8, 1); the bonus box spans x +- 6, y .. y + 12
  float phase;  // spin phase in [0, 1), drawn at construction
  uint8_t taken;

  HeartBonus();  // joins heartBonuses

  OBJECT_CLASS_INFO(HeartBonus, BITS_HEART_BONUS)
  void render(float t) override;
  void renderDebug(float t) override;
  void update(float dt) override;
  void setPos(float x, float y) override { pos = vec4(x, y, 8, 1); }
  // The hero's health + 1, then "bonus_heart".
  void applyBonus() override;
  bool testBox(const vec4& box) override;
};

class UpBonus : public GameObj {
 public:
  vec4 pos;
  float phase;
  uint8_t taken;

  UpBonus();  // joins upBonuses

  OBJECT_CLASS_INFO(UpBonus, BITS_UP_BONUS)
  void render(float t) override;
  void renderDebug(float t) override;
  void update(float dt) override;
  void setPos(float x, float y) override { pos = vec4(x, y, 8, 1); }
  // upgradePoints + 1, then "bonus_up".
  void applyBonus() override;
  bool testBox(const vec4& box) override;
};

class ExitFx : public GameObj {
 public:
  vec4 pos;        // the given position + (8, 0, 8, 0)
  float strength;  // 1.0 when made, down by 0.2 a second to 0

  explicit ExitFx(const vec4& position);  // joins exitEffects

  OBJECT_CLASS_INFO(ExitFx, BITS_EXIT_FX)
  // Fountain and stream particles; no drawing of its own.
  void update(float dt) override;
};

// The direction of the exit effect's stream for the offset d (x, y, z) from the hero's point
// to the exit point: d / |d|, or straight up (0, 1, 0) when the two points coincide.
vec4 exitStreamDirection(const vec4& d);

// The pick-up pass with the hero's box: every heart bonus, then every upgrade-point bonus
// that the box touches and that is not taken yet is taken, applied and removed.
void updateBonusPickups(const vec4& heroBox);
