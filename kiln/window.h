// Display settings, the window procedure and the full-screen toggle.
#pragma once

#include <windows.h>

// Settings, written by loadSettings.
extern bool fullscreen;
extern bool antiAliasing;
extern bool vsync;
extern bool fastVoxels;
// Requested client size, 0 for the system's default; the real one once the window exists.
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

// Settings from the registry value "flags" (REG_DWORD; bit 0 full screen, 1 anti-aliasing,
// 2 vertical sync, 3 fast voxels, other bits ignored; a missing value leaves the defaults),
// then the command-line switches "-720", "-360", "-aa", "-noaa", "-vs", "-novs", "-fullscr",
// "-win" in order, later ones winning. argv[0] is the program name.
void loadSettings(int argc, char** argv);
// Turns keyboard and mouse messages into input events, keeps windowActive, hides and
// confines the cursor, toggles full screen on Alt+Enter, resizes the device with the window.
LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Confines the cursor to the window's rectangle on the screen.
void clipCursorToWindow(HWND window);
