// The game modes in-process: the menu screens clicked through the input queue, on levels that
// the real level system builds from the program folder's data (no device is opened).
#include "kiln/d3d.h"
#include "modes_fixture.h"

namespace {

enum { PLAY = 1, QUIT = 2, GO = 1, RESTART = 1 };

// ---- the title screen

TEST_F(Modes, TitleButtonsSitWhereTheDesignAreaPutsThemAtEverySize) {
  setGameMode(titleMode);
  EXPECT_EQ(std::vector<std::string>{"title_screen"}, soundsRaised());
  // the 40 x 30 unit design centred, a unit being 8 font pixels times the whole scale
  struct Case {
    int w, h;
    float unit, left, top;
  } cases[] = {{640, 360, 8, 160, 60}, {1280, 720, 24, 160, 0}, {1920, 1080, 32, 320, 60}, {500, 300, 8, 90, 30}};
  for (const Case& c : cases) {
    backBufferWidth = c.w, backBufferHeight = c.h;
    theTitleMode.onResize();
    GuiElement* play = byId(PLAY);
    GuiElement* quit = byId(QUIT);
    ASSERT_TRUE(play && quit);
    // a 12 x 5 unit face inside a border of one font pixel, the bottom edge on its margin
    float b = c.unit / 8;
    EXPECT_FLOAT_EQ(c.left + 14 * c.unit - b, play->innerRect.left) << c.w;
    EXPECT_FLOAT_EQ(c.left + 26 * c.unit + b, play->innerRect.right) << c.w;
    EXPECT_FLOAT_EQ(c.top + 13 * c.unit - 2 * b, play->innerRect.top) << c.w;
    EXPECT_FLOAT_EQ(c.top + 18 * c.unit, play->innerRect.bottom) << c.w;
    EXPECT_FLOAT_EQ(c.top + 19 * c.unit - 2 * b, quit->innerRect.top) << c.w;
    EXPECT_FLOAT_EQ(c.top + 24 * c.unit, quit->innerRect.bottom) << c.w;
  }
}

TEST_F(Modes, PlayStartsANewGameEvenAfterUpgradesWereBought) {
  setGameMode(titleMode);
  currentLevel = 2;
  upgradePoints = 7;
  fireRate = 13;
  wallDestructionLevel = 4;
  setHeroHealth(6);
  clearScreenLog();
  click(byId(PLAY));
  EXPECT_EQ(playMode, currentMode);
  EXPECT_EQ(nullptr, theTitleMode.screen);  // gone at the end of the step that left it
  EXPECT_EQ(1, levelStarts);
  EXPECT_EQ(1, currentLevel);
  EXPECT_EQ(0, upgradePoints);
  EXPECT_EQ(10.0f, fireRate);
  EXPECT_EQ(2, wallDestructionLevel);
  EXPECT_EQ(4, getHeroHealth());
  EXPECT_EQ((std::vector<std::string>{"new_game", "start_level"}), soundsRaised());
}

TEST_F(Modes, APressDraggedOffPlayStartsNothing) {
  setGameMode(titleMode);
  GuiElement* play = byId(PLAY);
  int x = (int)play->innerRect.left + 4, y = (int)play->innerRect.top + 4;
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
  pushInputEvent(INPUT_BUTTON_DOWN, VK_LBUTTON, 0, 0, x, y);
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, x, y - 20);
  pushInputEvent(INPUT_BUTTON_UP, VK_LBUTTON, 0, 0, x, y - 20);
  step();
  EXPECT_EQ(titleMode, currentMode);
  EXPECT_EQ(0, levelStarts);
}

// ---- two clicks queued in one step

TEST_F(Modes, ASecondClickInTheStepThatLeftTheScreenIsDropped) {
  setGameMode(titleMode);
  GuiElement* play = byId(PLAY);
  clearScreenLog();
  queueClick(play);
  queueClick(play);
  step();
  EXPECT_EQ(playMode, currentMode);
  EXPECT_EQ(1, levelStarts);
  EXPECT_EQ((std::vector<std::string>{"new_game", "start_level"}), soundsRaised());

  // GO! twice: the selection is applied once and one level is built
  upgradePoints = 5;
  setGameMode(upgradeMode);
  click(upgradePlusButtons[1]);  // fire rate, 3 points
  levelStarts = 0;
  clearScreenLog();
  queueClick(byId(GO));
  queueClick(byId(GO));
  step();
  EXPECT_EQ(playMode, currentMode);
  EXPECT_EQ(11.0f, fireRate);
  EXPECT_EQ(2, upgradePoints);
  EXPECT_EQ(1, levelStarts);
  EXPECT_EQ((std::vector<std::string>{"upgrade_accept", "start_level"}), soundsRaised());
}

TEST_F(Modes, ClicksThatKeepTheScreenAllCountInOneStep) {
  upgradePoints = 5;
  setGameMode(upgradeMode);
  clearScreenLog();
  // "+" shows the row's "-" at once, so both clicks of the step reach their buttons
  queueClick(upgradePlusButtons[0]);
  queueClick(upgradeMinusButtons[0]);
  step();
  EXPECT_EQ(upgradeMode, currentMode);
  EXPECT_EQ(5, pointsLeft);
  EXPECT_EQ(0, upgradeSelected[0]);
  EXPECT_EQ((std::vector<std::string>{"upgrade_plus", "upgrade_minus"}), soundsRaised());
}

// ---- the upgrade screen

struct Row {
  const char* name;
  const char* cost;
  uint32_t colour;
  bool plus, minus;
};

void expectRows(const char* points, std::vector<Row> rows) {
  EXPECT_STREQ(points, pointsLabel->text.text);
  ASSERT_EQ((int)rows.size(), availableUpgrades.getNum());
  ASSERT_EQ((int)rows.size(), upgradeNameLabels.getNum());
  for (int i = 0; i < (int)rows.size(); i++) {
    const Row& r = rows[i];
    EXPECT_STREQ(r.name, upgradeNameLabels[i]->text.text) << i;
    EXPECT_STREQ(r.cost, upgradeCostLabels[i]->text.text) << i;
    EXPECT_EQ(r.colour, upgradeNameLabels[i]->textColor) << i;
    EXPECT_EQ(r.colour, upgradeCostLabels[i]->textColor) << i;
    EXPECT_EQ(r.plus, !upgradePlusButtons[i]->isHidden()) << i;
    EXPECT_EQ(r.minus, !upgradeMinusButtons[i]->isHidden()) << i;
  }
}

const uint32_t GREY = 0xffc8c8c8, RED = 0xffaa0000, YELLOW = 0xfffff000;

TEST_F(Modes, UpgradeRowsFollowTheSelection) {
  upgradePoints = 5;
  currentLevel = 2;
  setGameMode(upgradeMode);
  EXPECT_EQ(std::vector<std::string>{"upgrade_screen"}, soundsRaised());
  EXPECT_TRUE(screen()->root->findByName("root"));
  expectRows("05", {{"Health", "5", GREY, true, false},
                    {"Fire rate", "3", GREY, true, false},
                    {"Wall destruction", "5", GREY, true, false}});
  // fire rate leaves 2 points: the other two turn red and lose their "+"
  click(upgradePlusButtons[1]);
  expectRows("02", {{"Health", "5", RED, false, false},
                    {"Fire rate", "3", YELLOW, false, true},
                    {"Wall destruction", "5", RED, false, false}});
  // and "-" gives the points back
  click(upgradeMinusButtons[1]);
  expectRows("05", {{"Health", "5", GREY, true, false},
                    {"Fire rate", "3", GREY, true, false},
                    {"Wall destruction", "5", GREY, true, false}});
  // a cost of exactly the points left turns every other row red
  click(upgradePlusButtons[0]);
  expectRows("00", {{"Health", "5", YELLOW, false, true},
                    {"Fire rate", "3", RED, false, false},
                    {"Wall destruction", "5", RED, false, false}});
  EXPECT_EQ((std::vector<std::string>{"upgrade_screen", "upgrade_plus", "upgrade_minus", "upgrade_plus"}),
            soundsRaised());
  // a hidden "+" takes no click
  click(upgradePlusButtons[1]);
  EXPECT_EQ(0, pointsLeft);
  EXPECT_EQ(0, upgradeSelected[1]);
  // GO! applies the selection and starts the level
  click(byId(GO));
  EXPECT_EQ(playMode, currentMode);
  EXPECT_EQ(5, getHeroHealth());
  EXPECT_EQ(0, upgradePoints);
  EXPECT_EQ(2, currentLevel);
  EXPECT_EQ(1, levelStarts);
}

TEST_F(Modes, UpgradeScreenWithNothingAffordableKeepsThePoints) {
  upgradePoints = 2;
  setGameMode(upgradeMode);
  expectRows("02", {});
  ASSERT_TRUE(byId(GO));
  EXPECT_FALSE(byId(GO)->isHidden());
  click(byId(GO));
  EXPECT_EQ(playMode, currentMode);
  EXPECT_EQ(2, upgradePoints);
}

TEST_F(Modes, WallDestructionAtItsLimitIsNotOffered) {
  upgradePoints = 20;
  wallDestructionLevel = 4;
  setGameMode(upgradeMode);
  expectRows("20", {{"Health", "5", GREY, true, false}, {"Fire rate", "3", GREY, true, false}});
  // the next visit offers the rows anew
  click(upgradePlusButtons[0]);
  click(byId(GO));
  wallDestructionLevel = 3;
  setGameMode(upgradeMode);
  expectRows("15", {{"Health", "5", GREY, true, false},
                    {"Fire rate", "3", GREY, true, false},
                    {"Wall destruction", "5", GREY, true, false}});
}

// ---- the end screen

TEST_F(Modes, RestartStartsANewGameWithoutASoundOfItsOwn) {
  currentLevel = 3;
  upgradePoints = 10;
  setGameMode(endDemoMode);
  EXPECT_EQ(std::vector<std::string>{"end_demo_screen"}, soundsRaised());
  ASSERT_TRUE(byId(QUIT));
  clearScreenLog();
  click(byId(RESTART));
  EXPECT_EQ(playMode, currentMode);
  EXPECT_EQ(nullptr, theEndDemoMode.screen);
  EXPECT_EQ(1, currentLevel);
  EXPECT_EQ(0, upgradePoints);
  EXPECT_EQ(std::vector<std::string>{"start_level"}, soundsRaised());
}

}  // namespace
