#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "game/barrel.h"
#include "game/bonus.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/objectSprites.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "gen/levelGenRuntime.h"
#include "kiln/platform.h"
#include "render_stub.h"
#include "support.h"

namespace {

VoxelGrid** allSprites[] = {&hero_body, &hero_arm, &hero_legs0, &hero_legs2, &heart,
                            &robot1,    &barrel,   &bomb,       &up_point,   &heart_bonus};
const char* spriteFiles[] = {"hero_body.png", "hero_arm.png", "hero_legs0.png", "hero_legs2.png",
                             "heart.png",     "robot1.png",   "barrel.png",     "boss1/bomb.png",
                             "up_point.png",  "heart_bonus.png"};

struct FactoryTest : ::testing::Test {
  char saved[260];
  void SetUp() override {
    memcpy(saved, programFolder, sizeof saved);
    snprintf(programFolder, sizeof programFolder, "%s", SPRITE_DIR);
    clearLog();
  }
  void TearDown() override {
    removeAllObjects();
    memcpy(programFolder, saved, sizeof saved);
    levelSystemHooks = LevelSystemHooks();
  }
};

TEST_F(FactoryTest, StartLoadsEverySpriteAndStopFreesThem) {
  installObjectHooks();
  ASSERT_NE(levelSystemHooks.startObjects, nullptr);
  ASSERT_NE(levelSystemHooks.stopObjects, nullptr);
  ASSERT_NE(levelSystemHooks.removeLevelActors, nullptr);
  levelSystemHooks.startObjects();
  std::string expect;
  for (int i = 0; i < 10; i++) expect += std::string("voxel PNG from '") + spriteFiles[i] + "' ok\n";
  EXPECT_EQ(capturedLog, expect);
  // the hero is made right after its five sprites
  EXPECT_NE(theHero, nullptr);
  for (VoxelGrid** s : allSprites) EXPECT_NE(*s, nullptr);
  levelSystemHooks.stopObjects();
  for (VoxelGrid** s : allSprites) EXPECT_EQ(*s, nullptr);
}

TEST_F(FactoryTest, AMissingSpriteStopsItsGroup) {
  struct Case {
    const char* folder;
    const char* message;
  } cases[] = {
      {"no-such-folder/", "can't load hero voxel sprites"},
  };
  for (const Case& c : cases) {
    snprintf(programFolder, sizeof programFolder, "%s", c.folder);
    try {
      loadGameSprites();
      FAIL();
    } catch (FatalError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // every sprite of the group was tried before the test
    EXPECT_EQ(capturedLog, "");
  }
  snprintf(programFolder, sizeof programFolder, "%s", SPRITE_DIR);
  loadHeroSprites();
  snprintf(programFolder, sizeof programFolder, "no-such-folder/");
  try {
    loadEnemySprites();
    FAIL();
  } catch (FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "can't load enemy voxel sprites");
  }
  try {
    loadBonusSprites();
    FAIL();
  } catch (FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "can't load bonus voxel sprites");
  }
}

TEST_F(FactoryTest, TypeCodesMakeTheirObjectsOrAreSkipped) {
  installObjectHooks();
  // the placed classes, each at its place and in its own list
  struct Made {
    int code;
    const char* className;
    int classId;
    int (*listed)();
  } made[] = {
      {10, "ExplBarrel", CLASS_EXPL_BARREL, [] { return barrels.getNum(); }},
      {11, "Bomb", CLASS_BOMB, [] { return bombs.getNum(); }},
      {13, "HeartBonus", CLASS_HEART_BONUS, [] { return heartBonuses.getNum(); }},
      {14, "UpBonus", CLASS_UP_BONUS, [] { return upBonuses.getNum(); }},
  };
  clearLog();
  for (const Made& c : made) {
    GameObj* o = createLevelObject(c.code, 24, 32);
    ASSERT_NE(o, nullptr) << c.code;
    EXPECT_STREQ(o->getClassName(), c.className);
    EXPECT_NE(o->isKindOf(c.classId), 0);
    EXPECT_EQ(c.listed(), 1) << c.className;
    vec4 p = c.code == 10 ? static_cast<ExplBarrel*>(o)->pos
             : c.code == 11 ? static_cast<Bomb*>(o)->pos
             : c.code == 13 ? static_cast<HeartBonus*>(o)->pos
                            : static_cast<UpBonus*>(o)->pos;
    EXPECT_EQ(p.x(), 24.0f);
    EXPECT_EQ(p.y(), 32.0f);
    EXPECT_EQ(p.z(), 8.0f);
  }
  EXPECT_EQ(capturedLog, "");
  EXPECT_EQ(allObjects.getNum(), 4);
  removeAllObjects();
  // the first boss builds itself at its place
  GameObj* boss = createLevelObject(22, 600, 32);
  ASSERT_NE(boss, nullptr);
  EXPECT_STREQ(boss->getClassName(), "Boss1");
  EXPECT_EQ(boss1s.getNum(), 1);
  EXPECT_EQ(bossParts.getNum(), 9);
  removeAllObjects();
  EXPECT_EQ(allObjects.getNum(), 0);
  // every other code is a walking enemy
  int enemiesMade = 0;
  for (int code : {0, 7, 255, -3, 12}) {
    GameObj* o = createLevelObject(code, 24, 32);
    ASSERT_NE(o, nullptr) << code;
    EXPECT_NE(o->isKindOf(CLASS_BASE_ENEMY), 0) << code;
    enemiesMade++;
  }
  EXPECT_EQ(allObjects.getNum(), enemiesMade);
  EXPECT_NE(spawnBullet(5, nullptr, vec4(0, 0, 8, 1), vec4(200, 0, 0, 0), 0xFF14FF14), nullptr);
  // the hero's pick-up pass is the bonuses'
  EXPECT_EQ(heroPickupHook, &updateBonusPickups);
  removeAllObjects();
}

TEST_F(FactoryTest, PlacedObjectsDrawTheirSpriteAtItsCornerOnlyInView) {
  barrel = loadVoxelPng("barrel.png", 0);
  bomb = loadVoxelPng("boss1/bomb.png", 0);
  heart_bonus = loadVoxelPng("heart_bonus.png", 0);
  up_point = loadVoxelPng("up_point.png", 0);
  struct Case {
    int code;
    VoxelGrid* sprite;
    int corner[3];
  } cases[] = {{10, barrel, {-6, 0, -6}},
               {11, bomb, {-4, 0, -4}},
               {13, heart_bonus, {-6, 0, -6}},
               {14, up_point, {-6, 0, -6}}};
  struct View {
    int rect[4];
    bool drawn;
  } views[] = {{{400, 50, 600, 150}, true},
               {{500, 100, 500, 100}, true},  // the bounds count
               {{501, 50, 600, 150}, false},
               {{400, 101, 600, 150}, false},
               {{0, 0, 100, 100}, false}};
  for (const Case& c : cases) {
    ASSERT_NE(c.sprite, nullptr);
    GameObj* o = createLevelObject(c.code, 500, 100);
    for (const View& v : views) {
      memcpy(visibleCellRect, v.rect, sizeof v.rect);
      renderCalls.clear();
      lastDrawVoxels = DrawVoxelsCall{};
      o->render(0.02f);
      if (!v.drawn) {
        EXPECT_TRUE(renderCalls.empty()) << c.code;
        continue;
      }
      EXPECT_EQ(renderCalls, (std::vector<std::string>{"transform", "drawVoxels"})) << c.code;
      EXPECT_EQ(lastDrawVoxels.data, c.sprite->voxels);
      EXPECT_EQ(lastDrawVoxels.x, c.corner[0]);
      EXPECT_EQ(lastDrawVoxels.y, c.corner[1]);
      EXPECT_EQ(lastDrawVoxels.z, c.corner[2]);
      EXPECT_EQ(lastDrawVoxels.flags, 0);
    }
  }
  removeAllObjects();
}

std::vector<std::string> calls;

struct Drawn : GameObj {
  std::string name;
  template <typename T>
  Drawn(ObjectList<T>& list, const char* n) : name(n) {
    list.pushBase(this);
  }
  void render(float) override { calls.push_back(name); }
  void renderDebug(float) override { calls.push_back("debug " + name); }
};

TEST_F(FactoryTest, DrawingPassesInListOrder) {
  calls.clear();
  new Drawn(bullets, "bullet");
  new Drawn(bossParts, "part");
  new Drawn(upBonuses, "up");
  new Drawn(heartBonuses, "heart");
  new Drawn(bombs, "bomb");
  new Drawn(barrels, "barrel");
  new Drawn(enemies, "enemy");
  new Drawn(heroes, "hero");
  new Drawn(boss1s, "boss");  // drawn through its parts only
  new Drawn(exitEffects, "fx");
  renderCalls.clear();
  renderObjects(0.01f);
  EXPECT_EQ(calls, (std::vector<std::string>{"hero", "enemy", "barrel", "bomb", "heart", "up",
                                             "part", "bullet"}));
  // the bullets are drawn after the identity transform, whatever the last object set
  EXPECT_EQ(renderCalls, std::vector<std::string>{"transform identity"});
  calls.clear();
  renderCalls.clear();
  renderObjectsDebug(0.01f);
  EXPECT_EQ(calls, (std::vector<std::string>{"debug hero", "debug enemy", "debug barrel",
                                             "debug bomb", "debug heart", "debug up",
                                             "debug part", "debug boss"}));
  EXPECT_EQ(renderCalls, (std::vector<std::string>{"beginDebugVis", "endDebugVis"}));
}

TEST_F(FactoryTest, LevelStartClearsTheOldLevelButTheHero) {
  installObjectHooks();
  new Drawn(heroes, "hero");
  new Drawn(bullets, "bullet");
  new Drawn(enemies, "enemy");
  new Drawn(heartBonuses, "heart");
  levelSystemHooks.removeLevelActors();
  EXPECT_EQ(allObjects.getNum(), 1);
  EXPECT_EQ(heroes.getNum(), 1);
  EXPECT_EQ(removedObjects.getNum(), 0);
}

}  // namespace
