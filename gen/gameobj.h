// Game objects: the class tree, its per-class lists and the deferred removal.
//
// Every thing in a level derives from BaseObject; the world's actors from GameObj, whose
// operations default to the fatal error "pure virtual call GameObj::<name>()". Objects are
// made with new (the engine heap); each constructor appends the object to the list of its
// own class, after its base class's constructor did the same (a Boss1 joins allObjects, then
// bosses, then boss1s). remove() only marks an object and queues it in removedObjects; it
// stays in its lists, is updated and drawn, until flushRemovedObjects deletes it. Nothing else
// deletes an object of this tree.
//
//   Bullet::Bullet(...) : GameObj() { ...; bullets.push(this); }
//   for (int i = 0; i < enemies.getNum(); i++) if (!enemies[i]->isRemoved()) ...
//
// The lists hold plain pointers and own nothing; a pointer between objects is valid only
// while its target is listed, except through a yx_weakRef.
#pragma once

#include <stdint.h>

#include "cont/yx_dynArray.h"
#include "cont/yx_weakRef.h"
#include "vecmath.h"

// Class ids: bit numbers in the class bitsets below. The placed classes' ids are also the
// level object type codes of the factory (10, 11, 13, 14, 22).
enum {
  CLASS_GAMEOBJ = 1,
  CLASS_HERO = 6,
  CLASS_BASE_ENEMY = 7,
  CLASS_BULLET = 8,
  CLASS_EXPL_BARREL = 10,
  CLASS_BOMB = 11,
  CLASS_HEART_BONUS = 13,
  CLASS_UP_BONUS = 14,
  CLASS_BOSS_PART = 15,
  CLASS_BOSS_JOINT = 16,
  CLASS_BOSS_POS_JOINT = 17,
  CLASS_BOSS_SUBPART_BEHAVIOR = 18,
  CLASS_LOCK_SUBPART_BEHAVIOR = 19,
  CLASS_EXIT_FX = 20,
  CLASS_BOSS = 21,
  CLASS_BOSS1 = 22,
};

// Group bits without a class of their own.
enum {
  KIND_NOT_BOSS_PART = 2,  // every GameObj class but BossPart
  KIND_BODY = 3,           // hero, enemies, barrels, bombs, bonuses, boss parts
  KIND_TARGET = 4,         // those and the bosses
  KIND_WALKER = 5,         // hero, enemies, barrels, bombs
  KIND_EXPLOSIVE = 9,      // barrels and bombs
  KIND_BONUS = 12,         // the two bonuses
};

constexpr uint32_t kindBit(int id) { return 1u << id; }

// Each class's own bit and the bits of its groups.
enum : uint32_t {
  BITS_GAMEOBJ = kindBit(CLASS_GAMEOBJ),
  BITS_WALKER = BITS_GAMEOBJ | kindBit(KIND_NOT_BOSS_PART) | kindBit(KIND_BODY) |
                kindBit(KIND_TARGET) | kindBit(KIND_WALKER),
  BITS_HERO = BITS_WALKER | kindBit(CLASS_HERO),
  BITS_BASE_ENEMY = BITS_WALKER | kindBit(CLASS_BASE_ENEMY),
  BITS_BULLET = BITS_GAMEOBJ | kindBit(KIND_NOT_BOSS_PART) | kindBit(CLASS_BULLET),
  BITS_EXPL_BARREL = BITS_WALKER | kindBit(KIND_EXPLOSIVE) | kindBit(CLASS_EXPL_BARREL),
  BITS_BOMB = BITS_WALKER | kindBit(KIND_EXPLOSIVE) | kindBit(CLASS_BOMB),
  BITS_BONUS = BITS_GAMEOBJ | kindBit(KIND_NOT_BOSS_PART) | kindBit(KIND_BODY) |
               kindBit(KIND_TARGET) | kindBit(KIND_BONUS),
  BITS_HEART_BONUS = BITS_BONUS | kindBit(CLASS_HEART_BONUS),
  BITS_UP_BONUS = BITS_BONUS | kindBit(CLASS_UP_BONUS),
  BITS_BOSS_PART =
      BITS_GAMEOBJ | kindBit(KIND_BODY) | kindBit(KIND_TARGET) | kindBit(CLASS_BOSS_PART),
  BITS_BOSS_JOINT = kindBit(CLASS_BOSS_JOINT),
  BITS_BOSS_POS_JOINT = BITS_BOSS_JOINT | kindBit(CLASS_BOSS_POS_JOINT),
  BITS_BOSS_SUBPART_BEHAVIOR = kindBit(CLASS_BOSS_SUBPART_BEHAVIOR),
  BITS_LOCK_SUBPART_BEHAVIOR = BITS_BOSS_SUBPART_BEHAVIOR | kindBit(CLASS_LOCK_SUBPART_BEHAVIOR),
  BITS_EXIT_FX = BITS_GAMEOBJ | kindBit(KIND_NOT_BOSS_PART) | kindBit(CLASS_EXIT_FX),
  BITS_BOSS = BITS_GAMEOBJ | kindBit(KIND_NOT_BOSS_PART) | kindBit(KIND_TARGET) | kindBit(CLASS_BOSS),
  BITS_BOSS1 = BITS_BOSS | kindBit(CLASS_BOSS1),
};

// The answer of isKindOf: the bit itself (nonzero when set), not a normalised boolean.
inline int kindOfBits(uint32_t bits, int id) { return (int)(bits & (1u << (id & 31))); }

// getClassName and isKindOf of a GameObj class (joints and behaviours, which derive from
// BaseObject, declare their own isKindOf):
//   class Bomb : public GameObj { public: OBJECT_CLASS_INFO(Bomb, BITS_BOMB) ... };
#define OBJECT_CLASS_INFO(name, bits)                                      \
  const char* getClassName() override { return #name; }                   \
  int isKindOf(int id) override { return kindOfBits(bits, id); }

class GameObj;
class Hero;
class BaseEnemy;
class Bullet;
class ExplBarrel;
class Bomb;
class HeartBonus;
class UpBonus;
class ExitFx;
class BossPart;
class BossJoint;
class BossPosJoint;
class BossSubpartBehavior;
class LockSubpartBehavior;
class Boss;
class Boss1;
struct SubpartRecord;

class BaseObject : public WeakRefTarget {
 public:
  int removed;  // set once by remove, never cleared

  BaseObject() : removed(0) {}
  virtual ~BaseObject() {}
  // Marks the object and queues it for the next flush; a second call does nothing.
  virtual void remove();
  virtual void onRemove() {}
  virtual const char* getClassName() { return "BaseObject"; }

  bool isRemoved() const { return removed != 0; }
};

// Ends the program with "pure virtual call <name>()"; name is "Class::operation".
[[noreturn]] void pureVirtualCall(const char* name);

// A box is (min x, min y, max x, max y) in world units; t is the time since the last update
// step (interpolation), dt the length of a step or sub-step.
class GameObj : public BaseObject {
 public:
  GameObj();  // joins allObjects

  const char* getClassName() override { return "GameObj"; }
  virtual int isKindOf(int id) { return kindOfBits(BITS_GAMEOBJ, id); }
  virtual void reset() { pureVirtualCall("GameObj::reset"); }
  virtual void getInput(float& move, bool& jump, bool& fire) { pureVirtualCall("GameObj::getInput"); }
  virtual void hit(const vec4& point, int damage) { pureVirtualCall("GameObj::hit"); }
  virtual vec4 calcTargetPos() { pureVirtualCall("GameObj::calcTargetPos"); }
  virtual void render(float t) { pureVirtualCall("GameObj::render"); }
  virtual void renderHero(float t) { pureVirtualCall("GameObj::renderHero"); }
  virtual void renderHud(float t) { pureVirtualCall("GameObj::renderHud"); }
  virtual void renderDebug(float t) { pureVirtualCall("GameObj::renderDebug"); }
  virtual void calcTM() { pureVirtualCall("GameObj::calcTM"); }
  virtual void addVel(float dx, float dy) { pureVirtualCall("GameObj::addVel"); }
  virtual void update(float dt) { pureVirtualCall("GameObj::update"); }
  virtual void doUpdate(float dt) { pureVirtualCall("GameObj::doUpdate"); }
  virtual vec4 interpPos(float t) { pureVirtualCall("GameObj::interpPos"); }
  virtual vec4 getBox() { pureVirtualCall("GameObj::getBox"); }
  // The four overlaps of the box [boxMin, boxMax] with the object's box.
  virtual void collideBox(const vec4& boxMin, const vec4& boxMax, vec4& overlap, GameObj* asking) {
    pureVirtualCall("GameObj::collideBox");
  }
  // The fraction in [0, maxT) at which the probe around the segment from + t * d meets the
  // object during this step, or -1.
  virtual float traceRay(const vec4& from, const vec4& d, float radius, float dt, float maxT) {
    pureVirtualCall("GameObj::traceRay");
  }
  // The object as an obstacle to an edge spanning y0..y1 moving along x from `from` towards
  // `to`: pulls `to` back and answers contact flags (0 when not met).
  virtual int scanX(float from, float& to, float y0, float y1) { pureVirtualCall("GameObj::scanX"); }
  // The same along y; on landing (flag 2) the carrier gets the velocity of what was met.
  virtual int scanY(float x0, float x1, float from, float& to, float carrier[2]) {
    pureVirtualCall("GameObj::scanY");
  }
  virtual void wakeUp() { pureVirtualCall("GameObj::wakeUp"); }
  virtual void setPos(float x, float y) { pureVirtualCall("GameObj::setPos"); }
  virtual void spawnLevelJunk(int x0, int y0, int z0, int x1, int y1, int z1, int& destructible,
                              int& indestructible) {
    pureVirtualCall("GameObj::spawnLevelJunk");
  }
  virtual void explode() { pureVirtualCall("GameObj::explode"); }
  virtual void applyBonus() { pureVirtualCall("GameObj::applyBonus"); }
  virtual bool testBox(const vec4& box) { pureVirtualCall("GameObj::testBox"); }
  virtual void setAngle(float a) { pureVirtualCall("GameObj::setAngle"); }
  virtual void calcBox() { pureVirtualCall("GameObj::calcBox"); }
  virtual void startUpdate(float dt) { pureVirtualCall("GameObj::startUpdate"); }
  virtual void endUpdate(float dt) { pureVirtualCall("GameObj::endUpdate"); }
  virtual void getSubpartBox(int x, int y, int z, int min[3], int max[3]) {
    pureVirtualCall("GameObj::getSubpartBox");
  }
  virtual void fillBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value) {
    pureVirtualCall("GameObj::fillBox");
  }
  virtual void recolorBox(int x0, int y0, int z0, int x1, int y1, int z1, uint8_t value) {
    pureVirtualCall("GameObj::recolorBox");
  }
  virtual void destroyPart(BossPart* part) { pureVirtualCall("GameObj::destroyPart"); }
  virtual void addBehavior(BossSubpartBehavior* b) { pureVirtualCall("GameObj::addBehavior"); }
  virtual void updateBehaviors(float dt) { pureVirtualCall("GameObj::updateBehaviors"); }
  virtual void solveJoints(float dt) { pureVirtualCall("GameObj::solveJoints"); }
  virtual void jumble(float amount) { pureVirtualCall("GameObj::jumble"); }
  virtual vec4 calcDp(BossPart* part) { pureVirtualCall("GameObj::calcDp"); }
  virtual void addSubpart(BossPart* part, int x, int y, int z, int id) {
    pureVirtualCall("GameObj::addSubpart");
  }
  virtual SubpartRecord* findSubpart(int id) { pureVirtualCall("GameObj::findSubpart"); }
  virtual void onSubpartVoxelDestroyed(BossPart* part, int x, int y, int z) {
    pureVirtualCall("GameObj::onSubpartVoxelDestroyed");
  }
  virtual bool behaviorOnSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) {
    pureVirtualCall("GameObj::behaviorOnSubpartDamaged");
  }
  virtual bool onSubpartDamaged(int id, int x, int y, int z, SubpartRecord* record) {
    pureVirtualCall("GameObj::onSubpartDamaged");
  }
  virtual void explodeBoxEffect(const vec4& centre, const vec4& size, const vec4& velocity,
                                const mat4* transform, int count) {
    pureVirtualCall("GameObj::explodeBoxEffect");
  }
  virtual void explodeSubpart(const vec4& velocity, SubpartRecord* record) {
    pureVirtualCall("GameObj::explodeSubpart");
  }
  virtual void explodePart(const vec4& velocity, BossPart* part) {
    pureVirtualCall("GameObj::explodePart");
  }
  virtual void onDeath() { pureVirtualCall("GameObj::onDeath"); }
  virtual vec4 getPos() { pureVirtualCall("GameObj::getPos"); }
  virtual void onSubpartDestroyed(int id) { pureVirtualCall("GameObj::onSubpartDestroyed"); }
  virtual void fireBullet(const vec4& offset, const vec4& direction, BossPart* gun) {
    pureVirtualCall("GameObj::fireBullet");
  }
  virtual void turnGun(const vec4& target, BossPart* gun, float minDegrees, float maxDegrees,
                       float maxStep, float offset) {
    pureVirtualCall("GameObj::turnGun");
  }
  virtual void updateLogic(float dt) { pureVirtualCall("GameObj::updateLogic"); }
};

// The list of one class: plain pointers in a growable array, typed as the class. The
// pointers are stored as their base B (GameObj, or BaseObject for joints and behaviours), so
// that the passes here walk every list without the classes' definitions; the typed access
// is for code that has them.
template <typename T, typename B = GameObj>
class ObjectList {
 public:
  yx_dynArray<B*> items;

  int getNum() const { return items.num; }
  T* operator[](int i) const { return static_cast<T*>(items.data[i]); }
  void push(T* p) { items.push(static_cast<B*>(p)); }
  // Untyped access for the passes (and for tests with classes of their own).
  B* at(int i) const { return items.data[i]; }
  void pushBase(B* p) { items.push(p); }
};

extern yx_dynArray<GameObj*> allObjects;
extern ObjectList<Hero> heroes;
extern ObjectList<BaseEnemy> enemies;
extern ObjectList<Bullet> bullets;
extern ObjectList<ExplBarrel> barrels;
extern ObjectList<Bomb> bombs;
extern ObjectList<HeartBonus> heartBonuses;
extern ObjectList<UpBonus> upBonuses;
extern ObjectList<ExitFx> exitEffects;
extern ObjectList<BossPart> bossParts;
extern ObjectList<BossJoint, BaseObject> bossJoints;
extern ObjectList<BossPosJoint, BaseObject> bossPosJoints;
extern ObjectList<BossSubpartBehavior, BaseObject> bossBehaviors;
extern ObjectList<LockSubpartBehavior, BaseObject> lockBehaviors;
extern ObjectList<Boss> bosses;
extern ObjectList<Boss1> boss1s;
// Objects marked by remove, in the order of the calls, until the flush.
extern yx_dynArray<BaseObject*> removedObjects;

// The one hero (created with the object sprites, null before and after).
extern Hero* theHero;

// Takes every removed object out of every list (the list's last entry fills each hole),
// then deletes them in the order of their remove calls.
void flushRemovedObjects();
// One update step: update(dt) of boss1s, heroes, enemies, bullets, barrels, bombs,
// heartBonuses, upBonuses and exitEffects, each list from index 0 to its current end (an
// object made during the pass is updated in it), then the flush.
void updateObjects(float dt);

// Group removals. removeLevelActors: enemies, barrels, bombs, boss parts, exit effects and
// first bosses, then the flush. removeBonuses: both bonus lists, then the flush.
// removeAllBullets: marks the bullets, without a flush. removeAllObjects (level-system
// shutdown): frees the object sprites and the hero, removes every actor, then the flush.
void removeLevelActors();
void removeBonuses();
void removeAllBullets();
void removeAllObjects();
