// Heart and upgrade-point bonuses and the exit effect on a hand-built world.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "barrels_support.h"
#include "game/bonus.h"
#include "game/loadSprite.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/world.h"
#include "gen/gameobj.h"

namespace {

template <typename T>
T* bonusAt(float x, float y) {
  T* b = new T;
  b->setPos(x, y);
  return b;
}

using Bonuses = ObjectWorld;

TEST_F(Bonuses, EachIsTakenOnceForExactlyOnePoint) {
  bonusAt<HeartBonus>(100, 20);  // where the hero stands
  bonusAt<UpBonus>(104, 24);
  bonusAt<UpBonus>(300, 20);  // out of reach
  // one step is four hero sub-steps, each with the pick-up pass, all touching both
  step(1);
  EXPECT_EQ(5, hero->health);
  EXPECT_EQ(1, upgradePoints);
  EXPECT_EQ(1, soundEvents("bonus_heart"));
  EXPECT_EQ(1, soundEvents("bonus_up"));
  EXPECT_EQ(0, heartBonuses.getNum());
  EXPECT_EQ(1, upBonuses.getNum());
  // the taken flag holds until the flush
  HeartBonus* again = bonusAt<HeartBonus>(100, 20);
  updateBonusPickups(hero->getBox());
  updateBonusPickups(hero->getBox());
  EXPECT_EQ(1, again->taken);
  EXPECT_TRUE(again->isRemoved());
  EXPECT_EQ(6, hero->health);  // nothing caps it
  EXPECT_EQ(2, soundEvents("bonus_heart"));
}

TEST_F(Bonuses, OnesOutOfViewAreNotDrawnButAreTaken) {
  uint8_t voxels[2] = {1, 1};
  VoxelGrid heartSprite, upSprite;
  heartSprite.voxels = &voxels[0], upSprite.voxels = &voxels[1];
  heart_bonus = &heartSprite, up_point = &upSprite;
  GameObj* bonuses[2] = {bonusAt<HeartBonus>(100, 20), bonusAt<UpBonus>(96, 24)};  // on the hero
  struct View {
    int rect[4];
    size_t drawn;
  } views[] = {{{0, 0, 200, 100}, 2}, {{1000, 0, 1400, 200}, 0}};
  for (const View& v : views) {
    memcpy(visibleCellRect, v.rect, sizeof v.rect);
    drawnSprites.clear();
    for (GameObj* b : bonuses) b->render(0.02f);
    EXPECT_EQ(v.drawn, drawnSprites.size()) << v.rect[0];
  }
  step(1);
  EXPECT_EQ(5, hero->health);
  EXPECT_EQ(1, upgradePoints);
  EXPECT_EQ(0, heartBonuses.getNum() + upBonuses.getNum());
  heart_bonus = up_point = nullptr;
}

TEST_F(Bonuses, TheBoxTestTouchesOnItsLowSidesOnly) {
  HeartBonus* b = bonusAt<HeartBonus>(100, 50);  // box x 94..106, y 50..62
  struct Case {
    vec4 box;
    bool touches;
  } cases[] = {
      {vec4(80, 40, 94, 70), true},        {vec4(80, 40, 93.99f, 70), false},
      {vec4(106, 40, 120, 70), false},     {vec4(105.99f, 40, 120, 70), true},
      {vec4(90, 30, 110, 50), true},       {vec4(90, 30, 110, 49.99f), false},
      {vec4(90, 62, 110, 80), false},      {vec4(90, 61.99f, 110, 80), true},
      {vec4(98, 52, 102, 58), true},  // inside
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.touches, b->testBox(c.box)) << c.box.x() << " " << c.box.y() << " " << c.box.z() << " " << c.box.w();
}

TEST_F(Bonuses, TheSpinPhaseStaysAFraction) {
  UpBonus* b = bonusAt<UpBonus>(300, 20);
  EXPECT_GE(b->phase, 0.0f);
  EXPECT_LT(b->phase, 1.0f);
  b->phase = 0.99f;
  b->update(0.05f);
  EXPECT_NEAR(0.0075f, b->phase, 1e-6f);
}

// ---- the exit effect

int stepFx(ExitFx* fx) {
  int before = particles.num;
  fx->update(0.05f);
  return particles.num - before;
}

TEST_F(Bonuses, TheExitEffectDecaysToATrickleAndGoesWithTheLevelActors) {
  ExitFx* fx = new ExitFx(vec4(392, 20, 0, 1));  // its fountain at (400, 20, 8)
  EXPECT_EQ(400.0f, fx->pos.x());
  EXPECT_EQ(8.0f, fx->pos.z());
  EXPECT_EQ(1.0f, fx->strength);
  // 11 fountain particles a step at full strength, 2 of the stream (the hero is 300 away)
  EXPECT_EQ(13, stepFx(fx));
  for (int i = 0; i < particles.num; i++) {
    const Particle& p = particles[i];
    EXPECT_EQ(0xFFFFEE88u, p.colour);
    if (p.life == 0.4f) {
      EXPECT_LE(fabsf(p.position.x() - 400), 8.0f);
      EXPECT_EQ(20.0f, p.position.y());
      EXPECT_EQ(200.0f, p.velocity.y());
    } else {
      EXPECT_EQ(0.2f, p.life);
      // on the stream's first 200 voxels from the hero's point (100, 24) towards (400, 32)
      EXPECT_GE(p.position.x(), 100.0f);
      EXPECT_LE(p.position.x(), 300.0f);
      EXPECT_GT(p.velocity.x(), 49.0f);
      EXPECT_GT(p.velocity.y(), 50.0f);
    }
  }
  for (int i = 0; i < 19; i++) stepFx(fx);
  EXPECT_NEAR(0.8f, fx->strength, 1e-4f);  // 0.2 a second
  for (int i = 0; i < 81; i++) stepFx(fx);  // 5 s and the float sum's last step
  EXPECT_EQ(0.0f, fx->strength);
  EXPECT_EQ(1 + 2, stepFx(fx));  // it never ends on its own
  // no stream while the hero is within 50 voxels, whatever the point
  placeHero(370, 20);
  EXPECT_EQ(1, stepFx(fx));
  fx->pos = theHero->pos + vec4(0, -8, 0, 0);  // the hero's point on the exit point
  EXPECT_EQ(1, stepFx(fx));
  // a stream of no length has no particle: its direction is read where it is made, straight
  // up rather than the NaN of 0 / 0
  struct Case {
    vec4 d, dir;
  } cases[] = {{vec4::zero(), vec4(0, 1, 0, 0)}, {vec4(30, 0, -40, 0), vec4(0.6f, 0, -0.8f, 0)}};
  for (const Case& c : cases) {
    vec4 dir = exitStreamDirection(c.d);
    EXPECT_NEAR(c.dir.x(), dir.x(), 1e-3f) << c.d.x();
    EXPECT_NEAR(c.dir.y(), dir.y(), 1e-3f) << c.d.x();
    EXPECT_NEAR(c.dir.z(), dir.z(), 1e-3f) << c.d.x();
  }
  removeLevelActors();
  EXPECT_EQ(0, exitEffects.getNum());
}

}  // namespace
