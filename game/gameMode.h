// Game modes: the interface of a game state and the switch between them.
#pragma once

// One global instance per mode class, for the whole run; modes change only through
// setGameMode.
class GameMode {
 public:
  virtual void enter(GameMode* previous) = 0;  // previous may be null
  virtual void leave(GameMode* next) = 0;      // next may be null
  virtual void update(float dt) = 0;           // one fixed step
  virtual void render(float t) = 0;            // into the scene target
  virtual void renderOverlay(float t) = 0;     // inside the text batch
  virtual void onResize() = 0;                 // the back buffer changed size
};

class PlayGameMode : public GameMode {
 public:
  void enter(GameMode*) override {}
  void leave(GameMode*) override {}
  void update(float dt) override;
  void render(float t) override;
  void renderOverlay(float) override {}
  void onResize() override {}
};

// null before gameInit and after gameShutdown
extern GameMode* currentMode;

// Leaves the current mode, then enters mode; nothing when mode is already current.
void setGameMode(GameMode* mode);

// The modes, one instance each for the whole run.
extern GameMode* playMode;
extern GameMode* titleMode;
extern GameMode* upgradeMode;
extern GameMode* endDemoMode;
extern GameMode* gameOverMode;
extern GameMode* elevatorMode;
extern GameMode* viewLevelMode;
