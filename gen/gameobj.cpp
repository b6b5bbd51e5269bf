// The object lists, deferred removal, the update pass and the group removals.
#include "gen/gameobj.h"

#include "game/objectSprites.h"
#include "kiln/log.h"

yx_dynArray<GameObj*> allObjects;
ObjectList<Hero> heroes;
ObjectList<BaseEnemy> enemies;
ObjectList<Bullet> bullets;
ObjectList<ExplBarrel> barrels;
ObjectList<Bomb> bombs;
ObjectList<HeartBonus> heartBonuses;
ObjectList<UpBonus> upBonuses;
ObjectList<ExitFx> exitEffects;
ObjectList<BossPart> bossParts;
ObjectList<BossJoint, BaseObject> bossJoints;
ObjectList<BossPosJoint, BaseObject> bossPosJoints;
ObjectList<BossSubpartBehavior, BaseObject> bossBehaviors;
ObjectList<LockSubpartBehavior, BaseObject> lockBehaviors;
ObjectList<Boss> bosses;
ObjectList<Boss1> boss1s;
yx_dynArray<BaseObject*> removedObjects;
Hero* theHero;

void pureVirtualCall(const char* name) { fatalError("pure virtual call %s()", name); }

void BaseObject::remove() {
  if (removed) return;
  removed = 1;
  removedObjects.push(this);
  onRemove();
}

GameObj::GameObj() { allObjects.push(this); }

template <typename B>
static void pruneRemoved(yx_dynArray<B*>& list) {
  for (int i = 0; i < list.num;) {
    if (list.data[i]->removed)
      list.removeFast(i, 1);
    else
      i++;
  }
}

void flushRemovedObjects() {
  if (removedObjects.isEmpty()) return;
  pruneRemoved(allObjects);
  pruneRemoved(heroes.items);
  pruneRemoved(enemies.items);
  pruneRemoved(bullets.items);
  pruneRemoved(barrels.items);
  pruneRemoved(bombs.items);
  pruneRemoved(heartBonuses.items);
  pruneRemoved(upBonuses.items);
  pruneRemoved(bossParts.items);
  pruneRemoved(bossJoints.items);
  pruneRemoved(bossPosJoints.items);
  pruneRemoved(bossBehaviors.items);
  pruneRemoved(lockBehaviors.items);
  pruneRemoved(exitEffects.items);
  pruneRemoved(bosses.items);
  pruneRemoved(boss1s.items);
  int walked = 0;
  for (; walked < removedObjects.num; walked++)
    if (BaseObject* o = removedObjects.data[walked]) delete o;
  removedObjects.remove(0, walked);
}

template <typename T>
static void updateList(ObjectList<T>& list, float dt) {
  for (int i = 0; i < list.getNum(); i++) list.at(i)->update(dt);
}

void updateObjects(float dt) {
  updateList(boss1s, dt);
  updateList(heroes, dt);
  updateList(enemies, dt);
  updateList(bullets, dt);
  updateList(barrels, dt);
  updateList(bombs, dt);
  updateList(heartBonuses, dt);
  updateList(upBonuses, dt);
  updateList(exitEffects, dt);
  flushRemovedObjects();
}

// remove() may mark further objects (a boss its parts), which never shrinks a list before the
// flush, so the walk sees every entry.
template <typename T, typename B>
static void removeList(ObjectList<T, B>& list) {
  for (int i = 0; i < list.getNum(); i++) list.at(i)->remove();
}

void removeLevelActors() {
  removeList(enemies);
  removeList(barrels);
  removeList(bombs);
  removeList(bossParts);
  removeList(exitEffects);
  removeList(boss1s);
  flushRemovedObjects();
}

void removeBonuses() {
  removeList(heartBonuses);
  removeList(upBonuses);
  flushRemovedObjects();
}

void removeAllBullets() { removeList(bullets); }

void removeAllObjects() {
  freeSprite(&up_point);
  freeSprite(&heart_bonus);
  freeEnemySprites();
  freeHero();
  removeList(heroes);
  removeList(enemies);
  removeList(bullets);
  removeList(barrels);
  removeList(bombs);
  removeList(heartBonuses);
  removeList(upBonuses);
  removeList(bossParts);
  removeList(exitEffects);
  removeList(boss1s);
  flushRemovedObjects();
}
