// The menu modes: the title screen, the upgrade screen between levels and the end screen.
// Each owns the GUI screen it builds when entered, feeds it the step's input, draws it over
// the menu background and handles its buttons' commands.
//
//   setGameMode(titleMode);   // builds the title screen, raises "title_screen"
//
// A command that switches the mode drops the rest of the step's queued input, so a second
// click queued in the same step never reaches the screen that was left.
#pragma once

#include "cont/yx_dynArray.h"
#include "game/gameMode.h"
#include "kiln/gui.h"

class Upgrade;

// What the three menu modes share: the screen's life and its input, background and drawing.
class MenuGameMode : public GameMode, public GuiEventHandler {
 public:
  GuiScreen* screen;  // owned; null while the mode is not shown

  MenuGameMode() : GuiEventHandler(GUI_EVENT_COMMAND), screen(nullptr) {}
  // At program exit: a screen still shown goes with the mode.
  ~MenuGameMode();

  // Fatal "!scr" when a screen is still there; builds the screen and raises its sound.
  void enter(GameMode* previous) override;
  void leave(GameMode*) override {}
  // The step's input through the screen; once the mode is no longer current the screen goes.
  void update(float dt) override;
  void render(float t) override;
  void renderOverlay(float t) override;
  void onResize() override;

  // Runs a command event's command; every event counts as handled.
  int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
  void attach(GuiElement*) override {}
  void detach(GuiElement*) override {}

 protected:
  virtual GuiElement* buildScreen() = 0;
  virtual unsigned screenSound() = 0;
  virtual void command(int id) = 0;
};

class TitleGameMode : public MenuGameMode {
 protected:
  GuiElement* buildScreen() override;
  unsigned screenSound() override;
  // 1 "Play": a new game at level 1; 2 "Quit": the shutdown sequence and exit(0).
  void command(int id) override;
};

class UpgradeGameMode : public MenuGameMode {
 public:
  // The offer of this visit, then the screen.
  void enter(GameMode* previous) override;

 protected:
  GuiElement* buildScreen() override;
  unsigned screenSound() override;
  // 1 "GO!": the selected upgrades, then the next level; 10 + 2i / 11 + 2i: "+" / "-" of row i.
  void command(int id) override;
};

class EndDemoGameMode : public MenuGameMode {
 protected:
  GuiElement* buildScreen() override;
  unsigned screenSound() override;
  // 1 "Restart": a new game at level 1 (no sound); 2 "Quit".
  void command(int id) override;
};

extern TitleGameMode theTitleMode;
extern UpgradeGameMode theUpgradeMode;
extern EndDemoGameMode theEndDemoMode;

// The element trees, built with the GUI builder functions over a 40 x 30 unit root.
GuiElement* buildTitleScreen();
GuiElement* buildEndDemoScreen();
// Fills the row lists below as it goes and ends with refreshUpgradeScreen.
GuiElement* buildUpgradeScreen();
// Points, cost texts and colours, and which "+" and "-" buttons show, from the selection.
void refreshUpgradeScreen();

// The upgrade screen's state for one visit: one entry per row in each list.
extern yx_dynArray<Upgrade*> availableUpgrades;
extern yx_dynArray<int> upgradeSelected;  // 1 selected, 0 not
extern yx_dynArray<GuiElement*> upgradeNameLabels;
extern yx_dynArray<GuiElement*> upgradeCostLabels;
extern yx_dynArray<GuiElement*> upgradePlusButtons;
extern yx_dynArray<GuiElement*> upgradeMinusButtons;
extern GuiElement* pointsLabel;
extern int pointsLeft;  // not yet committed in this visit
