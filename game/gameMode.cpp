// The mode switch and the play mode.
#include "game/gameMode.h"

#include "game/worldRender.h"

GameMode* currentMode;

static PlayGameMode thePlayMode;
GameMode* playMode = &thePlayMode;
// The other modes' pointers are defined with their instances (menuModes.cpp, elevatorMode.cpp,
// gameOverMode.cpp, viewLevelMode.cpp).

void setGameMode(GameMode* mode) {
  if (mode == currentMode) return;
  GameMode* previous = currentMode;
  if (previous) previous->leave(mode);
  currentMode = mode;
  if (mode) mode->enter(previous);
}

void PlayGameMode::update(float dt) { updateWorld(dt); }

void PlayGameMode::render(float t) { renderWorld(t); }
