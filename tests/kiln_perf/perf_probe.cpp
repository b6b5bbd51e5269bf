// The engine's shell with hooks that draw the performance display over a red screen (F1
// toggles it) and save a screenshot when Print Screen is released.
#include <windows.h>

#include "d3d.h"
#include "font.h"
#include "game/game.h"
#include "input.h"
#include "log.h"
#include "perfDisplay.h"
#include "screenshot.h"

static bool showDisplay = true;

void gameInit() {}
void gameBeginUpdate() {}

void gameUpdate(float) {
  static bool logged;
  if (!logged) {
    logged = true;
    logMessage("probe: ready");
  }
  if (wasKeyPressed(VK_F1)) {
    showDisplay = !showDisplay;
    logMessage("probe: display %s", showDisplay ? "on" : "off");
  }
  if (wasKeyReleased(VK_SNAPSHOT)) takeScreenshot();
}

void gameRender(float) {
  setBackBufferTarget();
  clearColor(0xFFFF0000);
  beginText();
  if (showDisplay) drawPerfHud();
  endText();
}

void gameOnResize() {}
void gameSecondTick() {}
void gameShutdown() {}
