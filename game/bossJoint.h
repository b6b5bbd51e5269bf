// Boss joints: each ties one point of part A to the same point of part B. The boss's solver
// pulls the two parts together (calcDp) and evens out their velocities (solve) in every pass.
//
//   new BossPosJoint(body, leg, 0, 28);   // at the leg's position + (0, 28); joins body's boss
//
// Joints are BaseObjects: no list pass updates or draws them; their boss does.
#pragma once

#include "gen/gameobj.h"

class BossJoint : public BaseObject {
 public:
  yx_weakRef<BossPart> partA;
  yx_weakRef<BossPart> partB;

  BossJoint();  // joins bossJoints
  ~BossJoint() override;

  const char* getClassName() override { return "BossJoint"; }
  virtual int isKindOf(int id) { return kindOfBits(BITS_BOSS_JOINT, id); }
  // Redraws the anchor jitter (the boss shakes).
  virtual void jumble(float amount) {}
  virtual void solve(float dt) { pureVirtualCall("BossJoint::solve"); }
  // Adds this joint's pull on part to correction; false (nothing added) when the joint does
  // not hold that part.
  virtual bool calcDp(BossPart* part, vec4& correction) { pureVirtualCall("BossJoint::calcDp"); }
  virtual void render(float t) { pureVirtualCall("BossJoint::render"); }
};

class BossPosJoint : public BossJoint {
 public:
  vec4 anchorA;  // the joint point in part A's voxel space
  vec4 anchorB;  // the same world point in part B's voxel space
  vec4 jitterA;  // offsets added to the anchors
  vec4 jitterB;

  // The joint point is b's position plus (dx, dy); both anchors take it into their part's
  // space as the parts stand now. Joins the joint list of a's boss, then bossPosJoints.
  BossPosJoint(BossPart* a, BossPart* b, float dx, float dy);

  const char* getClassName() override { return "BossPosJoint"; }
  int isKindOf(int id) override { return kindOfBits(BITS_BOSS_POS_JOINT, id); }
  // jitterA = ((2 u2 - 1) amount, (2 u1 - 1) amount, 0, 0) from two draws u1, u2.
  void jumble(float amount) override;
  void solve(float dt) override;
  bool calcDp(BossPart* part, vec4& correction) override;
  void render(float t) override;

  // (anchor + jitter) of a side through its part's transform.
  vec4 worldAnchorA() const;
  vec4 worldAnchorB() const;
};
