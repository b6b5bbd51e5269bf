#include "barrels_support.h"

#include <string.h>

#include "game/bonus.h"
#include "game/gameMain.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "gen/levelGenRuntime.h"
#include "kiln/font.h"
#include "kiln/platform.h"
#include "kiln/random.h"

std::vector<CacheRect> cacheRects;

void solid(int x0, int y0, int x1, int y1, uint8_t v) {
  for (int z = 0; z < WORLD_D; z++)
    for (int y = y0; y <= y1; y++) memset(&worldGrid[z][y][x0], v, x1 - x0 + 1);
}

int soundEvents(const char* name) {
  std::string line = std::string("sound event '") + name + "'";
  int n = 0;
  for (int i = 0; i < screenLogLineCount(); i++)
    if (line == screenLogLine(i)) n++;
  return n;
}

static void recordRect(VoxelCache*, int x0, int y0, int x1, int y1) {
  cacheRects.push_back(CacheRect{x0, y0, x1, y1});
}

void recordCacheRects() {
  static int fakeCache;
  cacheRects.clear();
  worldCache = reinterpret_cast<VoxelCache*>(&fakeCache);
  levelSystemHooks.invalidateCacheRect = recordRect;
}

void ObjectWorld::SetUp() {
  memset(worldGrid, 0, sizeof(worldGrid));
  solid(0, 0, 400, 19, 5);
  particles.clear();
  levelComplete = false;
  logSoundEvents = true;
  clearScreenLog();
  heroPickupHook = updateBonusPickups;
  hero = new TestHero;
  theHero = hero;
  newGame();
  placeHero(100, 20);
}

void ObjectWorld::TearDown() {
  removeAllBullets();
  removeLevelActors();
  removeBonuses();
  theHero = nullptr;
  hero->remove();
  flushRemovedObjects();
  particles.clear();
  worldCache = nullptr;
  levelSystemHooks.invalidateCacheRect = nullptr;
  heroPickupHook = nullptr;
  logSoundEvents = false;
  clearScreenLog();
}

void ObjectWorld::step(int n) {
  for (int i = 0; i < n; i++) updateObjects(0.05f);
}

// Linked in place of the cube renderer's transform and voxel calls.
std::vector<DrawnSprite> drawnSprites;
static mat4 currentTransform = mat4::identity();
extern "C" void __wrap__Z16setCubeTransformRK4mat4(const mat4& m) { currentTransform = m; }
extern "C" void __wrap__Z10drawVoxelsPKhiiiiiiPKjiiii(const uint8_t* data, int, int, int, int, int, int, const uint32_t*,
                                                      int, int, int, int) {
  drawnSprites.push_back(DrawnSprite{data, currentTransform});
}

static LevelSystem* building;
static void (*placeObject)(int type, float x, float y);

static void countObject(int type, float x, float y) {
  building->asked[type]++;
  placeObject(type, x, y);
}

LevelSystem::LevelSystem(uint64_t seed) {
  snprintf(programFolder, sizeof programFolder, "%s", PROGRAM_DIR);
  installObjectHooks();
  building = this;
  placeObject = createLevelObjectHook;
  createLevelObjectHook = countObject;
  initLevelSystem();
  newGame();
  gameRandom.state = seed;
  testing::internal::CaptureStdout();
  startLevel();
  buildLog = testing::internal::GetCapturedStdout();
}

LevelSystem::~LevelSystem() {
  shutdownLevelSystem();
  levelSystemHooks = LevelSystemHooks();
  heroPickupHook = nullptr;
  createLevelObjectHook = placeObject;
}
