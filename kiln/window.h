// Display settings, the window procedure and the full-screen toggle.
#pragma once

#include <windows.h>

extern bool fullscreen;
extern bool antiAliasing;
extern bool vsync;
extern bool fastVoxels;
extern int windowWidth;
extern int windowHeight;

// The mode the window and the device are in now; changed only by resizeD3D.
extern bool fullscreenNow;
// Active and not minimised; gates the game's input.
extern bool windowActive;
// Hide the system cursor over the client area while active.
extern bool hideCursor;

// Window size, rectangle and style saved when switching to full screen (0 = never saved).
extern int savedClientWidth;
extern int savedClientHeight;
extern RECT savedWindowRect;
extern DWORD savedWindowStyle;

// Settings from the registry value "flags", then the command-line switches (later ones win).
void loadSettings(int argc, char** argv);
// Turns keyboard and mouse messages into input events, keeps windowActive, hides and
// confines the cursor, toggles full screen on Alt+Enter, resizes the device with the window.
LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Confines the cursor to the window's rectangle on the screen.
void clipCursorToWindow(HWND window);
