// Placeholder device layer: no drawing yet; the loop runs without frames.
#include "d3d.h"

int backBufferWidth;
int backBufferHeight;

bool initD3D(HWND, int width, int height) {
  backBufferWidth = width;
  backBufferHeight = height;
  return true;
}
void closeD3D() {}
bool resizeD3D(int width, int height, bool, bool) {
  if (width > 0) backBufferWidth = width;
  if (height > 0) backBufferHeight = height;
  return true;
}
bool checkDevice() { return true; }
bool renderFrame(float) { return false; }
void presentFrame() {}
void presentLoadingScreen() {}
unsigned getFreeVideoMemory() { return 0; }
