// The object sprites, the hero's creation, the level-object factory, bullets and the object
// drawing passes.
//
// Sprites load at level-system start (loadGameSprites, through levelSystemHooks.startObjects)
// and are freed at its shutdown (removeAllObjects). One grid per kind is shared by every
// object of that kind.
#pragma once

#include <stdint.h>

#include "vecmath.h"

struct VoxelGrid;
class GameObj;
class Bullet;

extern VoxelGrid* hero_body;
extern VoxelGrid* hero_arm;
extern VoxelGrid* hero_legs0;  // walk phases below 2 and from 4 to below 6
extern VoxelGrid* hero_legs2;  // walk phases from 2 to below 4 and from 6
extern VoxelGrid* heart;       // the health display
extern VoxelGrid* robot1;      // walking enemies
extern VoxelGrid* barrel;
extern VoxelGrid* bomb;
extern VoxelGrid* up_point;
extern VoxelGrid* heart_bonus;

// Level object type codes: the class ids of the placed classes; any other code is a walking
// enemy.
enum {
  LEVEL_OBJECT_BARREL = 10,
  LEVEL_OBJECT_BOMB = 11,
  LEVEL_OBJECT_HEART_BONUS = 13,
  LEVEL_OBJECT_UP_BONUS = 14,
  LEVEL_OBJECT_BOSS1 = 22,
};

// The hero sprites, the enemy sprites and the bonus sprites, each group fatal when one of
// its files is missing ("can't load hero voxel sprites", "... enemy ...", "... bonus ...");
// then the hero.
void loadGameSprites();
void loadHeroSprites();
void loadEnemySprites();
void loadBonusSprites();
// Frees bomb, barrel, robot1.
void freeEnemySprites();
// Frees up_point, heart_bonus.
void freeBonusSprites();
// Forgets the hero (its removal follows with the hero list) and frees its five sprites.
void freeHero();
// Frees a sprite's grid and nulls the pointer; a null sprite is skipped.
void freeSprite(VoxelGrid** sprite);
void initObjects();
void freeObjects();

// The object of a level object type code at (x, y), registered and placed with setPos; null
// when its class is not part of the game (the request is logged).
GameObj* createLevelObject(int code, float x, float y);
// A new bullet; null when none could be made.
Bullet* spawnBullet(int flags, GameObj* shooter, const vec4& position, const vec4& velocity,
                    uint32_t colour);

// Inside the cube batch: heroes, enemies, barrels, bombs, bonuses and boss parts, then the
// bullets with the identity cube transform.
void renderObjects(float t);
void renderBullets(float t);
// One debug batch over heroes, enemies, barrels, bombs, bonuses, boss parts and bosses.
void renderObjectsDebug(float t);

// Fills the level system's object hooks and the generator's object and hero hooks. Called
// once by the game's start-up before initLevelSystem.
void installObjectHooks();
