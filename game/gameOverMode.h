// Game over: the world goes on, "GAME OVER" is shown, and after half a second a release of
// Space, Enter or a mouse button returns to the title screen.
#pragma once

#include "game/gameMode.h"

class GameOverMode : public GameMode {
 public:
  float timer;  // seconds until "game_over" sounds and the keys count

  constexpr GameOverMode() : timer(0) {}

  void enter(GameMode* previous) override;
  void leave(GameMode*) override {}
  // The world's step with the play rules; then, unless that step left the mode (the
  // elevator), the timer or the keys.
  void update(float dt) override;
  void render(float t) override;
  // "GAME OVER" at five times the font scale, over a black copy 2 pixels right and below.
  void renderOverlay(float t) override;
  void onResize() override {}
};

extern GameOverMode theGameOverMode;
