// A window with the engine's device for the Direct3D tests, and a capture of the log.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <string>

#include "d3d.h"

enum { TEST_WIDTH = 256, TEST_HEIGHT = 192 };

// Creates the window (client area TEST_WIDTH x TEST_HEIGHT) and the device; false on failure.
bool openTestDevice();
void closeTestDevice();

// Everything written to standard output between construction and text().
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string text();

 private:
  int saved_;
  std::string path_;
  bool done_;
};

// The colour of one pixel of level 0 of a render texture, as 0xAARRGGBB.
uint32_t readPixel(Texture* t, int x, int y);

// While it lives, the device's next `count` calls of one surface-creating method fail with
// D3DERR_OUTOFVIDEOMEMORY (the device answers through a copy of its method table).
class SurfaceFault {
 public:
  enum Method { RENDER_TARGET, DEPTH_STENCIL };
  SurfaceFault(Method m, int count);
  ~SurfaceFault();

 private:
  void** saved_;
};
