// The title, upgrade and end screens: their element trees, their commands and the life of a
// menu mode's screen.
#include "game/menuModes.h"

#include <cstdlib>

#include "game/progress.h"
#include "game/sceneFx.h"
#include "game/soundEvents.h"
#include "game/world.h"
#include "kiln/app.h"
#include "kiln/guiBuilder.h"
#include "kiln/input.h"
#include "kiln/kilnGuiRenderer.h"
#include "kiln/log.h"

TitleGameMode theTitleMode;
UpgradeGameMode theUpgradeMode;
EndDemoGameMode theEndDemoMode;
GameMode* titleMode = &theTitleMode;
GameMode* upgradeMode = &theUpgradeMode;
GameMode* endDemoMode = &theEndDemoMode;

yx_dynArray<Upgrade*> availableUpgrades;
yx_dynArray<int> upgradeSelected;
yx_dynArray<GuiElement*> upgradeNameLabels;
yx_dynArray<GuiElement*> upgradeCostLabels;
yx_dynArray<GuiElement*> upgradePlusButtons;
yx_dynArray<GuiElement*> upgradeMinusButtons;
GuiElement* pointsLabel;
int pointsLeft;

enum { CMD_PLAY = 1, CMD_GO = 1, CMD_RESTART = 1, CMD_QUIT = 2, CMD_FIRST_ROW = 10 };

static const char creditLine[] = "A game by Quillmoss Games";
static const char siteAddress[] = "http://www.quillmoss-games.com/";

// ---- the menu modes' shared part

MenuGameMode::~MenuGameMode() {
  delete screen;
  screen = nullptr;
}

void MenuGameMode::enter(GameMode*) {
  GuiScreen* scr = screen;
  ASSERT(!scr);
  GuiElement* root = buildScreen();
  screen = new GuiScreen(kilnGuiRenderer, root, 40, 30);
  root->addHandler(this, -1);
  playSoundEvent(screenSound());
}

void MenuGameMode::update(float) {
  if (screen) screen->processInput();
  if (currentMode != this) {
    delete screen;
    screen = nullptr;
  }
}

void MenuGameMode::render(float) { drawBackground(0x99723F, 0x4C3010); }

void MenuGameMode::renderOverlay(float) {
  if (screen) screen->render();
}

void MenuGameMode::onResize() {
  if (screen) screen->updateScale();
}

int MenuGameMode::handleEvent(GuiEvent* event, GuiElement*, int) {
  if (event->type != GUI_EVENT_COMMAND) return 1;
  command(static_cast<GuiCommandEvent*>(event)->id);
  if (currentMode != this) {
    // the rest of the step's clicks were meant for this screen, which is gone now
    InputEvent dropped;
    while (popInputEvent(&dropped)) {
    }
  }
  return 1;
}

// ---- building blocks

static GuiLen u(float v) { return GuiLen::units(v); }
static GuiLen px(float v) { return GuiLen::pixels(v); }
static GuiLen autoLen() { return GuiLen::automatic(); }
static GuiLen4 noPadding() { return GuiLen4(u(0)); }

static GuiElement* makeRoot() {
  return makeGuiElement(u(40), u(30), GuiLen4(autoLen()), noPadding(), nullptr);
}

// A centred label placed by its top margin.
static GuiElement* labelAt(GuiElement* parent, const char* text, uint32_t colour, int scale, float top) {
  return addGuiLabel(parent, text, colour, scale, 0, 0, GuiLen4(u(top), autoLen(), autoLen(), autoLen()),
                     noPadding(), autoLen(), autoLen());
}

// A centred label placed by its bottom margin.
static GuiElement* labelAbove(GuiElement* parent, const char* text, uint32_t colour, float bottom) {
  return addGuiLabel(parent, text, colour, 1, 0, 0, GuiLen4(autoLen(), autoLen(), autoLen(), u(bottom)),
                     noPadding(), autoLen(), autoLen());
}

static GuiElement* bigButton(GuiElement* parent, int id, const char* text, int scale, const GuiLen4& margin) {
  return addGuiButton(parent, id, text, scale, u(12), u(5), margin, noPadding());
}

// "Play" and "Restart": level 1 with nothing bought.
static void startNewGame() {
  newGame();
  startLevel();
  setGameMode(playMode);
}

static void quitGame() {
  closeAllSystems();
  exit(0);
}

// ---- the title screen

GuiElement* buildTitleScreen() {
  GuiElement* root = makeRoot();
  labelAt(root, "VOXRISE!", 0xfffff000, 4, 2);
  bigButton(root, CMD_PLAY, "Play", 2, GuiLen4(autoLen(), autoLen(), autoLen(), u(12)));
  bigButton(root, CMD_QUIT, "Quit", 2, GuiLen4(autoLen(), autoLen(), autoLen(), u(6)));
  labelAt(root, "Version 0.05 DEMO", 0xffcccccc, 1, 6.5f);
  labelAbove(root, creditLine, 0xffcccccc, 2);
  labelAbove(root, siteAddress, 0xffcccccc, 1);
  return root;
}

GuiElement* TitleGameMode::buildScreen() { return buildTitleScreen(); }
unsigned TitleGameMode::screenSound() { return SE_TITLE_SCREEN; }

void TitleGameMode::command(int id) {
  if (id == CMD_PLAY) {
    playSoundEvent(SE_NEW_GAME);
    startNewGame();
  } else if (id == CMD_QUIT) {
    quitGame();
  }
}

// ---- the end screen

GuiElement* buildEndDemoScreen() {
  GuiElement* root = makeRoot();
  labelAt(root, "VOXRISE!", 0xfffff000, 4, 1);
  labelAt(root, "End of DEMO", 0xfffff000, 2, 5);
  labelAt(root, "Thanks for playing!", 0xffcccccc, 1, 9);
  labelAt(root, "You can get the game at", 0xffcccccc, 1, 10.5f);
  labelAt(root, siteAddress, 0xffcccccc, 1, 12);
  bigButton(root, CMD_QUIT, "Quit", 2, GuiLen4(autoLen(), u(5), autoLen(), u(1)));
  bigButton(root, CMD_RESTART, "Restart", 2, GuiLen4(autoLen(), autoLen(), u(5), u(1)));
  return root;
}

GuiElement* EndDemoGameMode::buildScreen() { return buildEndDemoScreen(); }
unsigned EndDemoGameMode::screenSound() { return SE_END_DEMO_SCREEN; }

void EndDemoGameMode::command(int id) {
  if (id == CMD_RESTART)
    startNewGame();
  else if (id == CMD_QUIT)
    quitGame();
}

// ---- the upgrade screen

void UpgradeGameMode::enter(GameMode* previous) {
  pointsLeft = upgradePoints;
  availableUpgrades.clear();
  collectAvailableUpgrades(availableUpgrades);
  upgradeSelected.resize(availableUpgrades.getNum());
  for (int i = 0; i < upgradeSelected.getNum(); i++) upgradeSelected[i] = 0;
  MenuGameMode::enter(previous);
}

GuiElement* buildUpgradeScreen() {
  // the row lists point into this tree only
  upgradeNameLabels.clear();
  upgradeCostLabels.clear();
  upgradePlusButtons.clear();
  upgradeMinusButtons.clear();

  GuiElement* root = makeRoot();
  root->name = "root";
  labelAt(root, "VOXRISE!", 0xfffff000, 4, 1);
  yx_str<64> reached;
  labelAt(root, reached.format("REACHED LEVEL %d", currentLevel), 0xfffff000, 1, 5);
  GuiElement* left = makeGuiElement(u(24), autoLen(), GuiLen4(u(9), px(0), autoLen(), autoLen()), noPadding(), root);
  GuiElement* names = makeGuiElement(autoLen(), autoLen(), GuiLen4(px(0), autoLen(), px(0), autoLen()), noPadding(), left);
  GuiElement* right = makeGuiElement(u(3), autoLen(), GuiLen4(u(9), u(24), autoLen(), autoLen()), noPadding(), root);
  GuiLen4 aboveRight(u(-2), autoLen(), px(0), autoLen());
  addGuiLabel(names, "Upgrade points:", 0xffc8c8c8, 1, 1, 0, aboveRight, noPadding(), autoLen(), autoLen());
  pointsLabel = addGuiLabel(right, "##", 0xffc8c8c8, 1, 1, 0, aboveRight, noPadding(), autoLen(), autoLen());

  // one text line less two font pixels
  float s = 1.0f - 2.0f / (float)guiFontHeight;
  for (int i = 0; i < availableUpgrades.getNum(); i++) {
    float row = (float)i;
    yx_str<32> name = availableUpgrades[i]->getName();
    upgradeNameLabels.push(addGuiLabel(names, name.text, 0xffc8c8c8, 1, -1, 0, GuiLen4(u(row), px(0), autoLen(), autoLen()),
                                       noPadding(), autoLen(), autoLen()));
    upgradeCostLabels.push(addGuiLabel(right, "##", 0xffc8c8c8, 1, 1, 0, GuiLen4(u(row), autoLen(), px(0), autoLen()),
                                       noPadding(), autoLen(), autoLen()));
    upgradePlusButtons.push(addGuiButton(right, CMD_FIRST_ROW + 2 * i, "+", 1, u(s), u(s),
                                         GuiLen4(u(row), autoLen(), u(-1.5f), autoLen()), noPadding()));
    upgradeMinusButtons.push(addGuiButton(right, CMD_FIRST_ROW + 1 + 2 * i, "-", 1, u(s), u(s),
                                          GuiLen4(u(row), autoLen(), u(-2.5f), autoLen()), noPadding()));
  }
  bigButton(root, CMD_GO, "GO!", 3, GuiLen4(autoLen(), autoLen(), u(5), u(1)));
  refreshUpgradeScreen();
  return root;
}

void refreshUpgradeScreen() {
  pointsLabel->text.format("%02d", pointsLeft);
  for (int i = 0; i < availableUpgrades.getNum(); i++) {
    int cost = availableUpgrades[i]->getCost();
    bool selected = upgradeSelected[i] != 0;
    uint32_t colour = selected ? 0xfffff000 : cost > pointsLeft ? 0xffaa0000 : 0xffc8c8c8;
    upgradeCostLabels[i]->text.format("%d", cost);
    upgradeCostLabels[i]->textColor = colour;
    upgradeNameLabels[i]->textColor = colour;
    upgradePlusButtons[i]->setHidden(selected || cost > pointsLeft);
    upgradeMinusButtons[i]->setHidden(!selected);
  }
}

GuiElement* UpgradeGameMode::buildScreen() { return buildUpgradeScreen(); }
unsigned UpgradeGameMode::screenSound() { return SE_UPGRADE_SCREEN; }

void UpgradeGameMode::command(int id) {
  if (id == CMD_GO) {
    for (int i = 0; i < availableUpgrades.getNum(); i++)
      if (upgradeSelected[i]) availableUpgrades[i]->apply();
    upgradePoints = pointsLeft;
    playSoundEvent(SE_UPGRADE_ACCEPT);
    startLevel();
    setGameMode(playMode);
    return;
  }
  int i = (id - CMD_FIRST_ROW) >> 1;
  if (id < CMD_FIRST_ROW || i >= availableUpgrades.getNum()) return;
  int cost = availableUpgrades[i]->getCost();
  if ((id & 1) == 0) {
    upgradeSelected[i] += 1;
    pointsLeft -= cost;
    playSoundEvent(SE_UPGRADE_PLUS);
  } else {
    upgradeSelected[i] -= 1;
    pointsLeft += cost;
    playSoundEvent(SE_UPGRADE_MINUS);
  }
  refreshUpgradeScreen();
}
