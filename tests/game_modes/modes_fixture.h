// The game modes' tests share one level system for the whole program (the real data of the
// program folder, objects but no world cache and no device) and a fixture that drives the
// game's update hook with input queued as the window would queue it.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "game/gameMain.h"
#include "game/gameMode.h"
#include "game/hero.h"
#include "game/menuModes.h"
#include "game/progress.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "kiln/font.h"
#include "kiln/input.h"

extern bool windowActive;

// startLevel calls since the test began.
extern int levelStarts;

// The sound events raised since the last clearScreenLog, by name (F3's on-screen log).
std::vector<std::string> soundsRaised();

class Modes : public ::testing::Test {
 protected:
  // No mode, and no menu screen left over.
  static void leaveAll();
  void SetUp() override;
  void TearDown() override;
  // One step of the main loop: the game's update, then the step's input dropped.
  void step();
  // The current menu mode's screen, or null.
  GuiScreen* screen();
  GuiElement* byId(int id);
  // A click at the middle of an element, queued for the next step.
  void queueClick(GuiElement* e);
  void click(GuiElement* e);
};
