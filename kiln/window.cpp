#include "window.h"

#include <cstring>

#include "d3d.h"
#include "input.h"
#include "platform.h"

bool fullscreen;
bool antiAliasing;
bool vsync = true;
bool fastVoxels;
int windowWidth;
int windowHeight;

bool fullscreenNow;
bool windowActive;
bool hideCursor;

void loadSettings(int argc, char** argv) {
  fullscreen = false;
  windowWidth = windowHeight = 0;
  antiAliasing = false;
  vsync = true;
  int flags;
  if (readRegistryInt("flags", &flags)) {
    fullscreen = (flags & 1) != 0;
    antiAliasing = (flags & 2) != 0;
    vsync = (flags & 4) != 0;
    fastVoxels = (flags & 8) != 0;
  }
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "-720")) { windowWidth = 1280; windowHeight = 720; }
    else if (!strcmp(a, "-360")) { windowWidth = 640; windowHeight = 360; }
    else if (!strcmp(a, "-aa")) antiAliasing = true;
    else if (!strcmp(a, "-noaa")) antiAliasing = false;
    else if (!strcmp(a, "-vs")) vsync = true;
    else if (!strcmp(a, "-novs")) vsync = false;
    else if (!strcmp(a, "-fullscr")) fullscreen = true;
    else if (!strcmp(a, "-win")) fullscreen = false;
  }
}

void clipCursorToWindow(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  ClipCursor(&r);
}

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      windowActive = false;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
