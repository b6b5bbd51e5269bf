// Bosses: articulated voxel machines made of parts, joints and subpart behaviours.
//
//   GameObj* b = createLevelObject(LEVEL_OBJECT_BOSS1, x, y);   // Boss1::setPos builds it
//   updateObjects(dt);                                           // boss1s come first
//
// A boss holds its parts, joints, subpart records and behaviours by plain pointers and removes
// them with itself; they refer back to it by weak references. Its step runs the parts (one
// startUpdate, ten endUpdate passes, each pulled by the joints through calcDp), the behaviours,
// its own logic and ten passes of the joint solver. Boss1 sleeps until the hero comes within
// 200 units along x, then walks, aims its two guns, shoots and throws bombs; shooting its
// subparts leads to the core, whose hit starts a six-second death that opens the level's exit.
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

// One registered region of a part's grid: an inclusive voxel box and its id.
struct SubpartRecord {
  BossPart* part;
  int min[3];
  int max[3];
  int id;
};

enum {
  SUBPART_CORE = 1000,
};

class Boss : public GameObj {
 public:
  yx_dynArray<BossJoint*> joints;  // every joint whose part A is one of this boss's parts
  yx_dynArray<BossPart*> parts;
  yx_dynArray<SubpartRecord> subparts;
  yx_dynArray<BossSubpartBehavior*> behaviors;
  uint8_t asleep;

  Boss();  // joins bosses

  void onRemove() override;
  const char* getClassName() override { return "Boss"; }
  int isKindOf(int id) override { return kindOfBits(BITS_BOSS, id); }
  void renderDebug(float t) override;
  void update(float dt) override;
  // Removes the part with the joints that touch it and its subpart records; null is ignored.
  void destroyPart(BossPart* part) override;
  void addBehavior(BossSubpartBehavior* b) override;
  void updateBehaviors(float dt) override;
  void solveJoints(float dt) override;
  void jumble(float amount) override;
  // The joints' pull on part: their sum, averaged when more than one joint answered.
  vec4 calcDp(BossPart* part) override;
  // Registers the region of the colour of part's cell (x, y, z) as subpart id.
  void addSubpart(BossPart* part, int x, int y, int z, int id) override;
  SubpartRecord* findSubpart(int id) override;
  void onSubpartVoxelDestroyed(BossPart* part, int x, int y, int z) override;
  bool behaviorOnSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) override;
  bool onSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) override;
  // count fire-coloured particles over the box of the given centre and size in the space of
  // transform, flying apart and carried by a random share of velocity.
  void explodeBoxEffect(const vec4& centre, const vec4& size, const vec4& velocity,
                        const mat4* transform, int count) override;
  void explodeSubpart(const vec4& velocity, SubpartRecord* record) override;
  void explodePart(const vec4& velocity, BossPart* part) override;
  // Opens the level's exit, leaves an exit effect there and raises "boss_dead".
  void onDeath() override;
  vec4 getPos() override { pureVirtualCall("Boss::getPos"); }
  void setPos(float x, float y) override { pureVirtualCall("Boss::setPos"); }
  void onSubpartDestroyed(int id) override { pureVirtualCall("Boss::onSubpartDestroyed"); }
  void fireBullet(const vec4& offset, const vec4& direction, BossPart* gun) override {
    pureVirtualCall("Boss::fireBullet");
  }
  void turnGun(const vec4& target, BossPart* gun, float minDegrees, float maxDegrees, float maxStep,
               float offset) override {
    pureVirtualCall("Boss::turnGun");
  }
  void updateLogic(float dt) override { pureVirtualCall("Boss::updateLogic"); }
};

class Boss1 : public Boss {
 public:
  yx_weakRef<BossPart> body, leftLeg, rightLeg, leftFoot, rightFoot, frontGun, support, topGun,
      launcher;
  yx_weakRef<BossPosJoint> leftHip, rightHip;
  yx_weakRef<LockSubpartBehavior> lock3;     // subpart 3
  yx_weakRef<LockSubpartBehavior> coreLock;  // the core, subpart 1000
  float arenaLeft, arenaRight;               // set by setPos
  uint8_t subpart1Gone, subpart2Gone, dead, dyingSoundPlayed;
  float fireTimer;  // seconds to the next pair of bullets
  float time;       // seconds awake, back to 0 past 1000
  float bombTimer;
  float walkRate;  // radians per second of the hip cycle; its sign is the direction

  Boss1();  // joins boss1s

  const char* getClassName() override { return "Boss1"; }
  int isKindOf(int id) override { return kindOfBits(BITS_BOSS1, id); }
  // Builds the boss standing at (x, y): nine parts, eight joints, four subparts, four locks.
  // Does nothing once built.
  void setPos(float x, float y) override;
  // The body's position (zero once the body is gone).
  vec4 getPos() override;
  void onSubpartDestroyed(int id) override;
  // A bullet from the gun's pivot + offset along direction, both in the gun's space.
  void fireBullet(const vec4& offset, const vec4& direction, BossPart* gun) override;
  // Turns the gun's barrel (along -x of its space) towards target + offset radians, within
  // minDegrees..maxDegrees and at most maxStep radians.
  void turnGun(const vec4& target, BossPart* gun, float minDegrees, float maxDegrees, float maxStep,
               float offset) override;
  void updateLogic(float dt) override;
};
