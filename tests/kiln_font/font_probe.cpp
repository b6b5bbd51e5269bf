// The engine's shell with hooks that hold the loading screen for a while, then draw the
// on-screen log and the error message every frame.
#include <windows.h>

#include "d3d.h"
#include "font.h"
#include "game/game.h"
#include "log.h"

void gameInit() {
  logMessage("probe: loading shown");
  Sleep(3000);
}

void gameBeginUpdate() {}

void gameUpdate(float) {
  static bool logged;
  if (!logged) {
    logged = true;
    screenLog("first probe line");
    screenLog("second probe line");
    logMessage("probe: ready");
  }
}

void gameRender(float) {
  setBackBufferTarget();
  clearColor(0xFF000000);
  beginText();
  drawScreenLog();
  drawErrorMessage();
  endText();
}

void gameOnResize() {}
void gameSecondTick() {}
void gameShutdown() {}
