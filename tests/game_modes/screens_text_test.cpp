// The texts of game over and of the menu screens as the font layer receives them: the modes
// draw through a recording font layer; the world, the level system and the sound are left
// out (the stand-ins below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../kiln_gui/recording_font.h"
#include "game/gameOverMode.h"
#include "game/menuModes.h"
#include "game/progress.h"
#include "kiln/d3d.h"
#include "kiln/font.h"

// ---- stand-ins for what the modes call beyond their screens

static int heroHealth = 4;
int getHeroHealth() { return heroHealth; }
void setHeroHealth(int health) { heroHealth = health; }
uint32_t playSoundEvent(unsigned) { return 0; }
void updateWorld(float) {}
void renderWorld(float) {}
void startLevel() {}
void drawBackground(uint32_t, uint32_t) {}
void closeAllSystems() {}

namespace {

using Calls = std::vector<std::string>;

// The recorded texts without their positions: "'text' colour scale".
Calls texts() {
  Calls out;
  for (const std::string& c : fontCalls) {
    if (c.compare(0, 5, "text ") != 0) continue;
    size_t end = c.find('\'', 6);
    char colour[9] = {};
    int scale = 0;
    sscanf(c.c_str() + end + 1, " %*d %*d %*d %*d %8s scale %d", colour, &scale);
    out.push_back(c.substr(5, end - 4) + " " + colour + " " + std::to_string(scale));
  }
  return out;
}

class ScreenTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    backBufferWidth = 1280;  // a GUI scale of 3
    backBufferHeight = 720;
    fontScale = 1;
    lineSpacing = charSpacing = 1;
    guiFontHeight = 8;
    fontCalls.clear();
  }
  // No mode, and no menu screen left over.
  void TearDown() override {
    setGameMode(nullptr);
    MenuGameMode* const menus[] = {&theTitleMode, &theUpgradeMode, &theEndDemoMode};
    for (MenuGameMode* m : menus) m->update(0.05f);
  }
  // The texts of one overlay of the current mode.
  Calls overlay() {
    fontCalls.clear();
    currentMode->renderOverlay(0);
    return texts();
  }
};

TEST_F(ScreenTexts, GameOverAtFiveTimesTheFontScaleOverItsShadow) {
  backBufferWidth = 1281;  // halves round toward zero
  backBufferHeight = 721;
  fontScale = 2;
  theGameOverMode.renderOverlay(0);
  EXPECT_EQ(fontCalls, (Calls{
                           "push",
                           "text 'GAME OVER' 642 358 0 0 FF000000 scale 10 spacing 1 1",
                           "text 'GAME OVER' 640 360 0 0 FFFFFFFF scale 10 spacing 1 1",
                           "pop",
                       }));
  EXPECT_EQ(2, fontScale);
}

// Each of the screen's texts is drawn once, in its colour at its scale (a label's scale times
// the GUI's 3).
TEST_F(ScreenTexts, TheScreensShowTheirTexts) {
  currentLevel = 2;
  upgradePoints = 5;
  wallDestructionLevel = 4;  // not offered
  struct {
    GameMode* mode;
    std::vector<std::string> shown;
  } cases[] = {
      {titleMode, {"'VOXRISE!' FFFFF000 12", "'Version 0.05 DEMO' FFCCCCCC 3"}},
      {upgradeMode,
       {"'VOXRISE!' FFFFF000 12", "'REACHED LEVEL 2' FFFFF000 3", "'Upgrade points:' FFC8C8C8 3",
        "'05' FFC8C8C8 3", "'Health' FFC8C8C8 3", "'5' FFC8C8C8 3", "'Fire rate' FFC8C8C8 3", "'3' FFC8C8C8 3"}},
      {endDemoMode,
       {"'VOXRISE!' FFFFF000 12", "'End of DEMO' FFFFF000 6", "'Thanks for playing!' FFCCCCCC 3",
        "'You can get the game at' FFCCCCCC 3"}},
  };
  for (auto& c : cases) {
    setGameMode(c.mode);
    Calls got = overlay();
    for (const std::string& text : c.shown)
      EXPECT_EQ(1, std::count(got.begin(), got.end(), text)) << text << " in\n" << ::testing::PrintToString(got);
  }
}

}  // namespace
