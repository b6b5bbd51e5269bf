// The engine's shell with game hooks that log the settings, the window's state when it
// changes, device resets and every input event popped in each step; the end-to-end input
// test reads the log.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app.h"
#include "d3d.h"
#include "input.h"
#include "log.h"
#include "game/game.h"
#include "window.h"

static void windowState(char* out, int size) {
  RECT client, outer;
  GetClientRect(mainWindow, &client);
  GetWindowRect(mainWindow, &outer);
  snprintf(out, size, "client=%dx%d window=%d,%d,%d,%d style=0x%08lX zoomed=%d fullscreen=%d backbuffer=%dx%d",
           (int)client.right, (int)client.bottom, (int)outer.left, (int)outer.top, (int)outer.right,
           (int)outer.bottom, (unsigned long)GetWindowLongA(mainWindow, GWL_STYLE), IsZoomed(mainWindow) ? 1 : 0,
           fullscreenNow ? 1 : 0, backBufferWidth, backBufferHeight);
}

// Logs the window's state when it differs from the last one logged.
static void logWindowChange() {
  static char last[256];
  char now[256];
  windowState(now, sizeof now);
  if (strcmp(now, last)) logMessage("window %s", now);
  strcpy(last, now);
}

void gameInit() {
  logMessage("settings fullscreen=%d aa=%d vsync=%d fast=%d width=%d height=%d", fullscreen, antiAliasing, vsync,
             fastVoxels, windowWidth, windowHeight);
  logWindowChange();
  logMessage("echo ready");
}

void gameBeginUpdate() {}

void gameUpdate(float) {
  logWindowChange();
  InputEvent e;
  while (popInputEvent(&e))
    logMessage("event kind=%d key=%d x=%d y=%d flags=%d char=%d wheel=%d", e.kind, e.key, (int)e.x, (int)e.y,
               e.flags, e.character, e.wheel);
  for (int k = 0; k < 256; k++) {
    if (wasKeyPressed(k)) logMessage("pressed %d %s", k, getKeyName(k));
    if (wasKeyReleased(k)) logMessage("released %d %s", k, getKeyName(k));
  }
  if (getWheelTotal()) logMessage("wheel total=%d", getWheelTotal());
}

void gameRender(float) {}
void gameOnResize() {
  char now[256];
  windowState(now, sizeof now);
  logMessage("resized %s", now);
}
void gameSecondTick() {}
void gameShutdown() { logMessage("echo done"); }
