// Scene-effect constants, the frame's constants, the world's visible rectangle and the hooks'
// function keys.
#include <windows.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "game/camera.h"
#include "game/dynCubeRender.h"
#include "game/enemy.h"
#include "game/game.h"
#include "game/gameMain.h"
#include "game/gameMode.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/objectSprites.h"
#include "game/sceneFx.h"
#include "game/voxelCache.h"
#include "game/world.h"
#include "game/worldRender.h"
#include "gen/gameobj.h"
#include "kiln/font.h"
#include "kiln/input.h"

extern bool windowActive;

namespace {

vec4 vsConstant(int r) {
  float f[4];
  d3dDevice->GetVertexShaderConstantF(r, f, 1);
  return vec4(f[0], f[1], f[2], f[3]);
}

TEST(SceneFx, BackgroundRepeatsAndPostEffectMapping) {
  vec4 b = backgroundRepeats(1280, 960, 8);
  EXPECT_EQ(40.0f, b.x());
  EXPECT_EQ(-30.0f, b.y());
  EXPECT_EQ(0.0f, b.z());
  EXPECT_EQ(0.0f, b.w());
  vec4 p = postFxMapping(1280, 720);
  EXPECT_EQ(0.5f, p.x());
  EXPECT_EQ(-0.5f, p.y());
  EXPECT_EQ(0.500390625f, p.z());
  EXPECT_FLOAT_EQ(0.5f / 720 + 0.5f, p.w());
  EXPECT_NEAR(0.500694, p.w(), 1e-6);
}

TEST(Hooks, CrosshairSize) {
  EXPECT_EQ(4, crosshairSize(279));
  EXPECT_EQ(4, crosshairSize(100));
  EXPECT_EQ(10, crosshairSize(720));
}

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(openTestDevice());
    createCubeBuffers();
  }
  static void TearDownTestSuite() {
    freeCubeRenderer();
    closeTestDevice();
  }
};

TEST_F(Frame, BackgroundWritesItsThreeConstants) {
  ASSERT_TRUE(beginScene());
  computePixelScale();
  drawBackground(0x725020, 0x99723F);
  vec4 r = vsConstant(16);
  EXPECT_FLOAT_EQ(TEST_WIDTH / 4.0f, r.x());  // height 192: pixel scale 1
  EXPECT_FLOAT_EQ(-TEST_HEIGHT / 4.0f, r.y());
  vec4 a = vsConstant(17), b = vsConstant(18);
  EXPECT_FLOAT_EQ(0x72 / 255.0f, a.x());
  EXPECT_FLOAT_EQ(0x50 / 255.0f, a.y());
  EXPECT_FLOAT_EQ(0x20 / 255.0f, a.z());
  EXPECT_EQ(0.0f, a.w());
  EXPECT_FLOAT_EQ(0x3F / 255.0f, b.z());
  endScene();
}

TEST_F(Frame, FrameConstantsHoldViewProjectionEyeLightAndDepthPlane) {
  computePixelScale();
  renderCameraPos = vec4(30, 40, 0, 1);
  buildViewMatrices();
  setProjectionTransform(projectionMatrix);
  setViewTransform(viewMatrix);
  setFrameConstants();
  mat4 vp = viewMatrix * projectionMatrix;
  for (int i = 0; i < 4; i++) {
    vec4 c = vsConstant(i);
    EXPECT_FLOAT_EQ(vp.r[i].x(), c.x());
    EXPECT_FLOAT_EQ(vp.r[i].w(), c.w());
  }
  EXPECT_FLOAT_EQ(30.5f, vsConstant(4).x());  // pixel scale 1: half a pixel on
  EXPECT_EQ(-120.0f, vsConstant(4).z());
  EXPECT_NEAR(0.894427f, vsConstant(5).y(), 1e-6);
  EXPECT_NEAR(-0.447214f, vsConstant(5).z(), 1e-6);
  EXPECT_FLOAT_EQ(0.05f, vsConstant(6).z());
}

TEST_F(Frame, RenderWorldKeepsTheRectangleAndDrawsFromColumnZero) {
  // a world with a floor, its cache over the whole array
  memset(worldGrid, 0, sizeof worldGrid);
  for (int x = 0; x < 600; x++) worldGrid[10][0][x] = 3;
  levelPalette[3] = 0xFF808080;
  installWorldCacheHooks();
  worldCache = levelSystemHooks.createWorldCache();
  backBufferWidth = 1280;
  backBufferHeight = 480;  // pixel scale 4
  pixelScale = 4;
  camera.previous = camera.current = vec4(10, 100, 0, 1);
  interpolateCamera(0);
  ASSERT_TRUE(beginScene());
  renderWorld(0);
  endScene();
  EXPECT_EQ(-190, visibleCellRect[0]);
  EXPECT_EQ(210, visibleCellRect[2]);
  // chunks 0 to 13 (columns 0 to 209) of row 0 were built, none beyond
  int maxChunk = -1, minChunk = 1000;
  for (int i = 0; i < worldCache->chunks.getNum(); i++) {
    const ChunkVB& c = worldCache->chunks[i];
    if (c.count <= 0) continue;
    if (c.chunkX > maxChunk) maxChunk = c.chunkX;
    if (c.chunkX < minChunk) minChunk = c.chunkX;
  }
  EXPECT_EQ(0, minChunk);
  EXPECT_EQ(209 / 16, maxChunk);
  // a carved box, told to the cache, rebuilds its chunk
  fillWorldBox(40, 0, 0, 41, 0, 19, 0);
  invalidateWorldRect(40, 0, 0, 41, 0, 19);
  int live = 0;
  for (int i = 0; i < worldCache->chunks.getNum(); i++)
    if (worldCache->chunks[i].count > 0 && worldCache->chunks[i].chunkX == 2) live++;
  EXPECT_EQ(0, live);
  levelSystemHooks.freeWorldCache(&worldCache);
  EXPECT_EQ(nullptr, worldCache);
  memset(worldGrid, 0, sizeof worldGrid);
}

TEST_F(Frame, AnEnemyWakesWhenItIsDrawnInsideTheVisibleRectangleOnly) {
  VoxelGrid sprite;  // one empty voxel: nothing to queue
  sprite.setSize(1, 1, 1, 1);
  sprite.voxels[0] = 0;
  sprite.palette[0] = 0;
  robot1 = &sprite;
  logSoundEvents = true;
  clearScreenLog();
  visibleCellRect[0] = 0, visibleCellRect[1] = 0, visibleCellRect[2] = 100, visibleCellRect[3] = 50;
  struct {
    float x, y;  // rounded to the nearest cell, the bounds inclusive
    bool wakes;
  } cases[] = {
      {0, 0, true},      {100, 50, true},    {-0.4f, 20, true}, {100.4f, 49.6f, true}, {50, -0.4f, true},
      {-0.6f, 20, false}, {100.6f, 20, false}, {50, -0.6f, false}, {50, 50.6f, false},  {300, 20, false},
  };
  ASSERT_TRUE(beginScene());
  beginCubes();
  int woken = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    BaseEnemy* e = new BaseEnemy;
    e->setPos(c.x, c.y);
    e->render(0.02f);
    EXPECT_EQ(c.wakes ? 0 : 1, e->asleep);
    woken += c.wakes;
    e->render(0.02f);  // once awake, drawing raises nothing more
  }
  endCubes();
  endScene();
  EXPECT_EQ(woken, screenLogLineCount());
  for (int i = 0; i < screenLogLineCount(); i++) EXPECT_STREQ("sound event 'enemy_spots_hero'", screenLogLine(i));
  removeLevelActors();
  robot1 = nullptr;
  sprite.freeData();
  logSoundEvents = false;
  clearScreenLog();
}

TEST_F(Frame, FunctionKeysToggleWhileTheWindowIsActive) {
  createHero();  // play reads the hero's health every step
  currentMode = playMode;
  showObjectDebug = showPerfHud = false;
  windowActive = true;
  pushInputEvent(INPUT_KEY_DOWN, VK_F4, 0, 0, 0, 0);
  pushInputEvent(INPUT_KEY_DOWN, VK_F1, 0, 0, 0, 0);
  gameUpdate(0.05f);
  clearInputFrame();
  EXPECT_TRUE(showObjectDebug);
  EXPECT_TRUE(showPerfHud);
  pushInputEvent(INPUT_KEY_DOWN, VK_F4, 0, 0, 0, 0);
  gameUpdate(0.05f);
  clearInputFrame();
  EXPECT_FALSE(showObjectDebug);
  // an inactive window ignores them
  windowActive = false;
  pushInputEvent(INPUT_KEY_DOWN, VK_F4, 0, 0, 0, 0);
  gameUpdate(0.05f);
  clearInputFrame();
  EXPECT_FALSE(showObjectDebug);
  // F5 opens the level viewer and closes it again
  windowActive = true;
  pushInputEvent(INPUT_KEY_DOWN, VK_F5, 0, 0, 0, 0);
  gameUpdate(0.05f);
  clearInputFrame();
  EXPECT_EQ(viewLevelMode, currentMode);
  pushInputEvent(INPUT_KEY_DOWN, VK_F5, 0, 0, 0, 0);
  gameUpdate(0.05f);
  clearInputFrame();
  EXPECT_EQ(playMode, currentMode);
  currentMode = nullptr;
  showPerfHud = false;
  removeAllObjects();
}

// A mode that records what happens to it.
struct Recorder : GameMode {
  const char* name;
  std::string* log;
  Recorder(const char* n, std::string* l) : name(n), log(l) {}
  void enter(GameMode* p) override { *log += std::string(name) + ".enter(" + (p ? "x" : "null") + ") "; }
  void leave(GameMode* n) override { *log += std::string(name) + ".leave(" + (n ? "x" : "null") + ") "; }
  void update(float) override {}
  void render(float) override {}
  void renderOverlay(float) override {}
  void onResize() override {}
};

TEST(Modes, SwitchLeavesThenEntersAndSkipsTheSameMode) {
  std::string log;
  Recorder a("a", &log), b("b", &log);
  currentMode = nullptr;
  setGameMode(&a);
  setGameMode(&a);
  setGameMode(&b);
  setGameMode(nullptr);
  EXPECT_EQ("a.enter(null) a.leave(x) b.enter(x) b.leave(null) ", log);
  EXPECT_EQ(nullptr, currentMode);
}

}  // namespace
