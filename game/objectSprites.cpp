// Object sprites, the level-object factory, bullets and the object drawing passes.
#include "game/objectSprites.h"

#include "game/barrel.h"
#include "game/bonus.h"
#include "game/boss.h"
#include "game/bullet.h"
#include "game/dynCubeRender.h"
#include "game/enemy.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/particles.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "gen/levelGenRuntime.h"
#include "kiln/debugVis.h"
#include "kiln/log.h"


VoxelGrid* hero_body;
VoxelGrid* hero_arm;
VoxelGrid* hero_legs0;
VoxelGrid* hero_legs2;
VoxelGrid* heart;
VoxelGrid* robot1;
VoxelGrid* barrel;
VoxelGrid* bomb;
VoxelGrid* up_point;
VoxelGrid* heart_bonus;

void loadHeroSprites() {
  hero_body = loadVoxelPng("hero_body.png", 0);
  hero_arm = loadVoxelPng("hero_arm.png", 0);
  hero_legs0 = loadVoxelPng("hero_legs0.png", 0);
  hero_legs2 = loadVoxelPng("hero_legs2.png", 0);
  heart = loadVoxelPng("heart.png", 0);
  if (!hero_body || !hero_arm || !hero_legs0 || !hero_legs2 || !heart)
    fatalError("can't load hero voxel sprites");
  createHero();
}

void loadEnemySprites() {
  robot1 = loadVoxelPng("robot1.png", 0);
  barrel = loadVoxelPng("barrel.png", 0);
  bomb = loadVoxelPng("boss1/bomb.png", 0);
  if (!robot1 || !barrel || !bomb) fatalError("can't load enemy voxel sprites");
}

void loadBonusSprites() {
  up_point = loadVoxelPng("up_point.png", 0);
  heart_bonus = loadVoxelPng("heart_bonus.png", 0);
  if (!up_point || !heart_bonus) fatalError("can't load bonus voxel sprites");
}

void loadGameSprites() {
  loadHeroSprites();
  loadEnemySprites();
  loadBonusSprites();
}

void freeSprite(VoxelGrid** sprite) {
  if (!*sprite) return;
  (*sprite)->freeData();
  delete *sprite;
  *sprite = 0;
}

void freeEnemySprites() {
  freeSprite(&bomb);
  freeSprite(&barrel);
  freeSprite(&robot1);
}

void freeBonusSprites() {
  freeSprite(&up_point);
  freeSprite(&heart_bonus);
}

void freeHero() {
  theHero = 0;
  freeSprite(&hero_body);
  freeSprite(&hero_arm);
  freeSprite(&hero_legs0);
  freeSprite(&hero_legs2);
  freeSprite(&heart);
}

void initObjects() {}
void freeObjects() {}

// The classes of the placed objects join the game with their own modules; until a class is
// there its code is logged and skipped.
GameObj* createLevelObject(int code, float x, float y) {
  GameObj* obj = 0;
  const char* className;
  switch (code) {
    case LEVEL_OBJECT_BARREL: obj = new ExplBarrel; className = "ExplBarrel"; break;
    case LEVEL_OBJECT_BOMB: obj = new Bomb; className = "Bomb"; break;
    case LEVEL_OBJECT_HEART_BONUS: obj = new HeartBonus; className = "HeartBonus"; break;
    case LEVEL_OBJECT_UP_BONUS: obj = new UpBonus; className = "UpBonus"; break;
    case LEVEL_OBJECT_BOSS1: obj = new Boss1; className = "Boss1"; break;
    default: obj = new BaseEnemy; className = "BaseEnemy"; break;
  }
  if (!obj) {
    logMessage("no class %s: level object %d at (%g, %g) skipped", className, code, x, y);
    return 0;
  }
  obj->setPos(x, y);
  return obj;
}

Bullet* spawnBullet(int flags, GameObj* shooter, const vec4& position, const vec4& velocity,
                    uint32_t colour) {
  return new Bullet(position, velocity, colour, flags, shooter);
}

template <typename T>
static void renderList(ObjectList<T>& list, float t) {
  for (int i = 0; i < list.getNum(); i++) list.at(i)->render(t);
}

void renderBullets(float t) {
  setCubeTransform(mat4::identity());
  renderList(bullets, t);
}

void renderObjects(float t) {
  renderList(heroes, t);
  renderList(enemies, t);
  renderList(barrels, t);
  renderList(bombs, t);
  renderList(heartBonuses, t);
  renderList(upBonuses, t);
  renderList(bossParts, t);
  renderBullets(t);
}

template <typename T>
static void renderListDebug(ObjectList<T>& list, float t) {
  for (int i = 0; i < list.getNum(); i++) list.at(i)->renderDebug(t);
}

void renderObjectsDebug(float t) {
  beginDebugVis();
  renderListDebug(heroes, t);
  renderListDebug(enemies, t);
  renderListDebug(barrels, t);
  renderListDebug(bombs, t);
  renderListDebug(heartBonuses, t);
  renderListDebug(upBonuses, t);
  renderListDebug(bossParts, t);
  renderListDebug(boss1s, t);
  endDebugVis();
}

// ---- the level system's object hooks

static void clearLevelObjects() {
  removeLevelActors();
  removeBonuses();
  removeAllBullets();
  clearParticles();
  flushRemovedObjects();
}

static void startObjects() {
  initObjects();
  initParticles();
  loadGameSprites();
}

static void stopObjects() {
  removeAllObjects();
  freeParticles();
  freeObjects();
}

static void placeLevelObject(int type, float x, float y) { createLevelObject(type, x, y); }

void installObjectHooks() {
  levelSystemHooks.removeLevelActors = clearLevelObjects;
  levelSystemHooks.startObjects = startObjects;
  levelSystemHooks.stopObjects = stopObjects;
  createLevelObjectHook = placeLevelObject;
  placeHeroHook = placeHero;
  heroPickupHook = updateBonusPickups;
}
