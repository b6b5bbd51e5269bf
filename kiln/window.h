// Display settings, the window procedure and the full-screen toggle.
#pragma once

#include <windows.h>

extern bool fullscreen;
extern bool antiAliasing;
extern bool vsync;
extern bool fastVoxels;
extern int windowWidth;
extern int windowHeight;

extern bool fullscreenNow;
extern bool windowActive;
extern bool hideCursor;

// Settings from the registry value "flags", then the command-line switches (later ones win).
void loadSettings(int argc, char** argv);
LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void clipCursorToWindow(HWND window);
