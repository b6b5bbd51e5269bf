// Input events and per-step key state.
#pragma once

struct HWND__;
typedef HWND__* HWND;

void initInput(HWND window);
// Drops the step's pressed and released flags, queued events, last key, character and wheel.
void clearInputFrame();
void updateMouseInWindow();
void pushInputEvent(int kind, int key, int scanCode, int extraFlags, int x, int y);
