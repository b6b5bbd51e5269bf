// Direct3D 9 device and frame.
#pragma once

struct HWND__;
typedef HWND__* HWND;

// The size the engine takes the back buffer to have.
extern int backBufferWidth;
extern int backBufferHeight;

bool initD3D(HWND window, int width, int height);
void closeD3D();
bool resizeD3D(int width, int height, bool fullscreen, bool force);
bool checkDevice();
bool renderFrame(float t);
void presentFrame();
void presentLoadingScreen();
unsigned getFreeVideoMemory();
