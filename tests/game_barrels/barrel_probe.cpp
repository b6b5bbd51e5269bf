// The game with one change for the end-to-end tests: every level, once built, gets a known
// arena next to the hero (linked with -Wl,--wrap=startLevel). Whatever the generator made
// there is cleared to an indestructible floor, a destructible wall ahead of the hero and an
// indestructible stop behind it. The wall starts one cell beside the barrel's box and is 14
// layers deep, so that a carved box that reaches it shows the background. The level's
// enemies, barrels, bombs and bonuses go, and the scene that VOXRISE_PROBE_SCENE names is
// placed:
//   barrel (default)  a barrel 45 cells ahead of the hero, in front of the wall
//   bomb              a bomb there, whose fuse runs out only once the hero comes near
//   bonus             a heart 12 cells and an upgrade point 22 cells behind the hero
// The probe logs "probe: arena at (x, y) facing d" with the hero's place and the side the
// wall is on (+1 right, -1 left). Before that, with the level as the generator left it, it
// logs how many barrels, bombs, hearts and upgrade points the generator asked the factory for
// and how many of each class the lists hold:
//   "probe: asked 10 x<n>, 11 x<n>, 13 x<n>, 14 x<n>; made ExplBarrel <n>, Bomb <n>, HeartBonus <n>, UpBonus <n>"
#include <stdlib.h>
#include <string.h>

#include "game/barrel.h"
#include "game/bonus.h"
#include "game/hero.h"
#include "game/objectSprites.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "gen/levelGenRuntime.h"
#include "kiln/log.h"

extern "C" void __real__Z10startLevelv();

namespace {

const uint8_t HARD = 130;   // an indestructible tile colour
const uint8_t SOFT = 20;    // a destructible one

// Sets the cells of columns u0..u1 (relative to x0 along dir), rows y0..y1 and layers
// 0..z1.
void fill(int x0, int dir, int u0, int u1, int y0, int y1, uint8_t v, int z1 = WORLD_D - 1) {
  for (int u = u0; u <= u1; u++) {
    int x = x0 + dir * u;
    if (x < 0 || x >= WORLD_W) continue;
    for (int y = y0; y <= y1; y++) {
      if (y < 0 || y >= WORLD_H) continue;
      for (int z = 0; z <= z1; z++) worldGrid[z][y][x] = v;
    }
  }
}

// The generator's requests to the factory since the level began, by type code.
int asked[256];
void (*placeObject)(int type, float x, float y);

void countObject(int type, float x, float y) {
  asked[type & 0xFF]++;
  placeObject(type, x, y);
}

void reportObjects() {
  logMessage("probe: asked 10 x%d, 11 x%d, 13 x%d, 14 x%d; made ExplBarrel %d, Bomb %d, HeartBonus %d, UpBonus %d",
             asked[LEVEL_OBJECT_BARREL], asked[LEVEL_OBJECT_BOMB], asked[LEVEL_OBJECT_HEART_BONUS],
             asked[LEVEL_OBJECT_UP_BONUS], barrels.getNum(), bombs.getNum(), heartBonuses.getNum(),
             upBonuses.getNum());
}

void buildArena() {
  if (!theHero) return;
  removeLevelActors();
  removeBonuses();
  // near the hero's place, with the whole arena inside the world
  int hx = roundToInt(theHero->pos.x()), hy = roundToInt(theHero->pos.y());
  if (hx < 64) hx = 64;
  if (hx > WORLD_W - 64) hx = WORLD_W - 64;
  if (hy < 8) hy = 8;
  if (hy > WORLD_H - 64) hy = WORLD_H - 64;
  int dir = hx < WORLD_W / 2 ? 1 : -1;  // towards the level's middle
  fill(hx, dir, -40, 100, hy, hy + 56, 0);
  fill(hx, dir, -40, 100, hy - 8, hy - 1, HARD);
  fill(hx, dir, -40, -30, hy, hy + 56, HARD);
  fill(hx, dir, 51, 100, hy, hy + 56, SOFT, 13);
  placeHero((float)hx, (float)hy);
  invalidateWorld();

  const char* scene = getenv("VOXRISE_PROBE_SCENE");
  if (!scene) scene = "barrel";
  if (!strcmp(scene, "bomb")) {
    // a fuse that lasts until the hero comes near and cuts it
    GameObj* b = createLevelObject(LEVEL_OBJECT_BOMB, (float)(hx + dir * 45), (float)hy);
    static_cast<Bomb*>(b)->fuse = 1000.0f;
  } else if (!strcmp(scene, "bonus")) {
    createLevelObject(LEVEL_OBJECT_HEART_BONUS, (float)(hx - dir * 12), (float)hy);
    createLevelObject(LEVEL_OBJECT_UP_BONUS, (float)(hx - dir * 22), (float)hy);
  } else {
    createLevelObject(LEVEL_OBJECT_BARREL, (float)(hx + dir * 45), (float)hy);
  }
  logMessage("probe: arena at (%d, %d) facing %d", hx, hy, dir);
}

}  // namespace

extern "C" void __wrap__Z10startLevelv() {
  if (createLevelObjectHook != countObject) {
    placeObject = createLevelObjectHook;
    createLevelObjectHook = countObject;
  }
  memset(asked, 0, sizeof asked);
  __real__Z10startLevelv();
  reportObjects();
  buildArena();
}
