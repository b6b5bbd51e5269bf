// Game over.
#include "game/gameOverMode.h"

#include "game/soundEvents.h"
#include "game/worldRender.h"
#include "kiln/d3d.h"
#include "kiln/font.h"
#include "kiln/input.h"

GameOverMode theGameOverMode;
GameMode* gameOverMode = &theGameOverMode;

enum { KEY_LBUTTON = 0x01, KEY_RBUTTON = 0x02, KEY_RETURN = 0x0D, KEY_SPACE = 0x20 };

void GameOverMode::enter(GameMode*) {
  timer = 0.5f;
  playSoundEvent(SE_HERO_DEAD);
}

void GameOverMode::update(float dt) {
  // the world goes on, its end tests included (a level finished now starts the elevator)
  updateWorld(dt);
  if (currentMode != this) return;  // the elevator has taken over
  if (timer > 0) {
    timer -= dt;
    if (timer <= 0) playSoundEvent(SE_GAME_OVER);
    return;
  }
  if (wasKeyReleased(KEY_SPACE) || wasKeyReleased(KEY_LBUTTON) || wasKeyReleased(KEY_RBUTTON) ||
      wasKeyReleased(KEY_RETURN))
    setGameMode(titleMode);
}

void GameOverMode::render(float t) { renderWorld(t); }

void GameOverMode::renderOverlay(float) {
  pushFontState();
  fontScale *= 5;
  int x = backBufferWidth / 2, y = backBufferHeight / 2;
  drawText("GAME OVER", -1, x + 2, y - 2, 0, 0, 0xff000000);
  drawText("GAME OVER", -1, x, y, 0, 0, 0xffffffff);
  popFontState();
}
