// The level viewer: its map of a known world, panning, the visible area on the map and the
// ways back to play.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d_fixture.h"
#include "game/camera.h"
#include "game/game.h"
#include "game/gameMain.h"
#include "game/gameMode.h"
#include "game/hero.h"
#include "game/viewLevelMode.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "kiln/input.h"

extern bool windowActive;

// The viewer's cursor moves, counted (the link wraps the input layer's setMousePos).
static int cursorMoves;
extern "C" void __real__Z11setMousePosff(float x, float y);
extern "C" void __wrap__Z11setMousePosff(float x, float y) {
  cursorMoves++;
  __real__Z11setMousePosff(x, y);
}

namespace {

// Fills the inclusive world box with value, all layers from z0 to z1.
void put(int x0, int y0, int x1, int y1, int z0, int z1, uint8_t value) {
  for (int z = z0; z <= z1; z++)
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) worldGrid[z][y][x] = value;
}

struct MapWorld : ::testing::Test {
  void SetUp() override {
    memset(worldGrid, 0, sizeof worldGrid);
    memset(levelPalette, 0, sizeof levelPalette);
    levelPalette[0] = 0xFFC0A080;  // empty columns show it at the depth of layer 20
    levelPalette[3] = 0xFF808080;
    levelPalette[7] = 0xFFFFFFFF;
    levelPalette[9] = 0x80FF4000;  // a translucent colour: depth leaves its alpha alone
  }
  void TearDown() override { memset(worldGrid, 0, sizeof worldGrid); }
};

TEST_F(MapWorld, TexelsAverageTheNearestVoxelsOfTheirSixteenColumns) {
  put(4, 0, 7, 3, 0, 0, 3);     // texel (1, 0): grey at the front
  put(8, 0, 11, 3, 19, 19, 3);  // texel (2, 0): the same grey at the back
  put(12, 0, 12, 0, 0, 0, 7);   // texel (3, 0): one white column of sixteen
  put(16, 0, 19, 3, 2, 2, 7);   // texel (4, 0): white at z = 2 before grey at z = 10
  put(16, 0, 19, 3, 10, 10, 3);
  put(20, 0, 23, 3, 10, 10, 9);  // texel (5, 0): the translucent colour at z = 10
  put(4088, 252, 4095, 255, 0, 0, 3);  // the last two texels of the top row
  put(0, 4, 3, 7, 0, 0, 7);            // texel (0, 1): world rows 4 to 7
  // rows wider than the map, as a texture's pitch may be
  const int pitch = 4 * LEVEL_MAP_W + 64;
  std::vector<uint8_t> bits(pitch * LEVEL_MAP_H, 0xEE);
  fillLevelMap(bits.data(), pitch);
  auto texel = [&](int x, int y) { return *reinterpret_cast<uint32_t*>(&bits[y * pitch + 4 * x]); };
  struct Case {
    int x, y;
    uint32_t want;
  } cases[] = {
      {0, 0, 0xFF605040},     // empty columns: palette 0 at half brightness
      {1, 0, 0xFF808080},     // near: full brightness
      {2, 0, 0xFF434343},     // far: 128 x 0.525 = 67.2
      {3, 0, 0xFF6A5B4C},     // (255 + 15 x 96) / 16 = 105.94, and so on
      {4, 0, 0xFFF2F2F2},     // the nearer voxel: 255 x 0.95 = 242.25
      {5, 0, 0x80BF3000},     // 255 x 0.75, 64 x 0.75; alpha kept
      {1022, 63, 0xFF808080}, {1023, 63, 0xFF808080}, {1021, 63, 0xFF605040},
      {0, 1, 0xFFFFFFFF},     {1, 1, 0xFF605040},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, texel(c.x, c.y)) << c.x << ", " << c.y;
  // the bytes between rows stay untouched
  EXPECT_EQ(0xEEEEEEEEu, *reinterpret_cast<uint32_t*>(&bits[4 * LEVEL_MAP_W]));
}

TEST(ViewLevel, VisibleAreaOnTheMapAtPixelScaleSix) {
  // 1280 x 720 at scale 6 shows 213 x 120 units: 53 x 30 texels
  int r[4];
  visibleMapRect(2000, 128, 1280, 720, 6, r);
  EXPECT_EQ(473, r[0]);  // (2000 - 106) / 4
  EXPECT_EQ(17, r[1]);   // (128 - 60) / 4
  EXPECT_EQ(526, r[2]);
  EXPECT_EQ(47, r[3]);
  EXPECT_EQ(53, r[2] - r[0]);
  EXPECT_EQ(30, r[3] - r[1]);
  // divisions round toward zero near the world's left and bottom edges
  visibleMapRect(10, 20, 1280, 720, 6, r);
  EXPECT_EQ(-24, r[0]);  // -96 / 4
  EXPECT_EQ(-10, r[1]);  // -40 / 4
  EXPECT_EQ(29, r[2]);   // 116 / 4
  EXPECT_EQ(20, r[3]);
}

// The viewer over an empty world with a hero, on a device for the map texture.
class Viewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    theViewLevelMode.mapTexture = nullptr;  // a handle of another suite's device is gone
    ASSERT_TRUE(openTestDevice());
  }
  static void TearDownTestSuite() {
    if (theViewLevelMode.mapTexture) releaseTexture(theViewLevelMode.mapTexture);
    theViewLevelMode.mapTexture = nullptr;
    closeTestDevice();
  }
  void SetUp() override {
    memset(worldGrid, 0, sizeof worldGrid);
    levelPalette[0] = 0xFFC0A080;  // an empty column: 0xFF605040 on the map
    levelPalette[3] = 0xFF808080;
    backBufferWidth = 1280;
    backBufferHeight = 720;
    computePixelScale();  // 6
    createHero();
    placeHero(500, 100);  // the camera 9 units above its feet
    clearInputFrame();
    windowActive = true;
    currentMode = playMode;
  }
  void TearDown() override {
    currentMode = nullptr;
    mouseTo(0, 0);  // where the other tests expect the mouse
    clearInputFrame();
    removeAllObjects();
    memset(worldGrid, 0, sizeof worldGrid);
  }
  static void mouseTo(int x, int y) { pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, x, y); }
  // One update step and the frame after it (which moves the render camera).
  static void step() {
    gameUpdate(0.05f);
    clearInputFrame();
    interpolateCamera(0.05f);
  }
  static void pressAndRelease(int key) {
    pushInputEvent(INPUT_KEY_DOWN, key, 0, 0, 0, 0);
    pushInputEvent(INPUT_KEY_UP, key, 0, 0, 0, 0);
    step();
  }
  static uint32_t mapTexel(int x, int y) {
    int pitch = 0;
    auto* bits = static_cast<const uint8_t*>(lockTexture(theViewLevelMode.mapTexture, &pitch, false));
    if (!bits) return 0xDEADBEEF;
    uint32_t c = *reinterpret_cast<const uint32_t*>(bits + y * pitch + 4 * x);
    unlockTexture(theViewLevelMode.mapTexture);
    return c;
  }
};

// The step that opens the viewer already runs the viewer's update. After each step the
// tests move the mouse back to the centre, as the window's mouse message after SetCursorPos
// does in the game.
TEST_F(Viewer, TheFirstStepDoesNotPanThenTenPixelsPanFiveUnits) {
  mouseTo(1000, 100);  // far from the centre (640, 360) when F5 comes
  pressAndRelease(VK_F5);
  ASSERT_EQ(viewLevelMode, currentMode);
  EXPECT_TRUE(theViewLevelMode.mouseCentred);
  EXPECT_EQ(500.0f, getCameraPos().x());
  EXPECT_EQ(109.0f, getCameraPos().y());
  mouseTo(650, 360);  // 10 pixels right
  step();
  EXPECT_EQ(505.0f, theViewLevelMode.viewPos.x());
  EXPECT_EQ(109.0f, theViewLevelMode.viewPos.y());
  EXPECT_EQ(505.0f, getCameraPos().x());
  mouseTo(640, 340);  // 20 pixels up: the view rises 10 units
  step();
  EXPECT_EQ(505.0f, getCameraPos().x());
  EXPECT_EQ(119.0f, getCameraPos().y());
  mouseTo(640, 360);  // no movement since the last step: no pan
  step();
  EXPECT_EQ(119.0f, getCameraPos().y());
  // a new visit starts at the camera again, without a pan in its first step
  pressAndRelease(VK_ESCAPE);
  mouseTo(0, 0);
  pressAndRelease(VK_F5);
  EXPECT_EQ(500.0f, getCameraPos().x());
  EXPECT_EQ(109.0f, getCameraPos().y());
}

TEST_F(Viewer, AnInactiveWindowNeitherPansNorTakesTheCursor) {
  pressAndRelease(VK_F5);
  ASSERT_EQ(viewLevelMode, currentMode);
  // Alt+Tab, and the mouse moves on elsewhere
  windowActive = false;
  int moves = cursorMoves;
  mouseTo(1000, 100);
  for (int i = 0; i < 3; i++) step();
  EXPECT_EQ(moves, cursorMoves);
  EXPECT_EQ(500.0f, getCameraPos().x());
  EXPECT_EQ(109.0f, getCameraPos().y());
  // active again: the first step takes the cursor back to the centre without a pan
  windowActive = true;
  step();
  EXPECT_EQ(moves + 1, cursorMoves);
  EXPECT_EQ(500.0f, getCameraPos().x());
  EXPECT_EQ(109.0f, getCameraPos().y());
  mouseTo(650, 360);
  step();
  EXPECT_EQ(505.0f, getCameraPos().x());
  pressAndRelease(VK_ESCAPE);
}

TEST_F(Viewer, TheLevelStandsStill) {
  // the hero hangs in the air of an empty world: play lets it fall, the viewer does not
  pressAndRelease(VK_F5);
  ASSERT_EQ(viewLevelMode, currentMode);
  for (int i = 0; i < 10; i++) step();
  EXPECT_EQ(100.0f, getHeroPos().y());
  pressAndRelease(VK_F5);  // play's update runs in the same step
  ASSERT_EQ(playMode, currentMode);
  EXPECT_LT(getHeroPos().y(), 100.0f);
}

TEST_F(Viewer, SpaceDropsTheHeroAtTheViewAndPlayStaysThere) {
  pressAndRelease(VK_F5);
  mouseTo(740, 300);  // 50 units right, 30 up
  step();
  mouseTo(640, 360);
  pressAndRelease(VK_SPACE);
  EXPECT_EQ(playMode, currentMode);
  EXPECT_EQ(550.0f, getHeroPos().x());
  EXPECT_EQ(139.0f, getHeroPos().y());
  EXPECT_EQ(8.0f, getHeroPos().z());
  // the view stays where the viewer left it
  EXPECT_EQ(550.0f, getCameraPos().x());
  EXPECT_EQ(139.0f, getCameraPos().y());
}

TEST_F(Viewer, EscapeAndF5ReturnTheCameraToTheHero) {
  put(0, 0, 4095, 99, 10, 10, 3);  // the hero stands on a floor
  for (int key : {VK_ESCAPE, VK_F5}) {
    pressAndRelease(VK_F5);
    mouseTo(840, 160);
    step();
    ASSERT_EQ(600.0f, getCameraPos().x());
    ASSERT_EQ(209.0f, getCameraPos().y());
    mouseTo(640, 360);
    pressAndRelease(key);
    EXPECT_EQ(playMode, currentMode) << key;
    vec4 d = getCameraPos() - vec4(500, 109, 0, 1);
    if (key == VK_ESCAPE) {
      EXPECT_EQ(0.0f, length3(d).x());
    } else {
      // play's update runs in the F5 step: the camera takes one step after the hero's aim
      EXPECT_LE(length3(d).x(), 15.0f);
    }
    EXPECT_EQ(500.0f, getHeroPos().x()) << key;
    EXPECT_NEAR(100.0f, getHeroPos().y(), 0.1f) << key;
  }
}

TEST_F(Viewer, TheMapIsBuiltAtEveryVisit) {
  put(0, 0, 4095, 3, 0, 19, 3);  // a floor across the world
  pressAndRelease(VK_F5);
  ASSERT_NE(nullptr, theViewLevelMode.mapTexture);
  EXPECT_EQ(0xFF808080, mapTexel(100, 0));
  EXPECT_EQ(0xFF605040, mapTexel(100, 1));
  pressAndRelease(VK_F5);
  Texture* first = theViewLevelMode.mapTexture;
  // a hole carved in play shows at the next visit, in the same texture
  fillWorldBox(400, 0, 0, 403, 3, 19, 0);
  EXPECT_EQ(0xFF808080, mapTexel(100, 0));  // not before
  pressAndRelease(VK_F5);
  EXPECT_EQ(first, theViewLevelMode.mapTexture);
  EXPECT_EQ(0xFF605040, mapTexel(100, 0));
  EXPECT_EQ(0xFF808080, mapTexel(101, 0));
  pressAndRelease(VK_F5);
}

}  // namespace
