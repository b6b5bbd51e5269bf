// A GUI renderer for the tests: a surface of a chosen size, a monospaced font of 8 x 8 cells,
// and a list of the drawing calls as text.
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "gui.h"

class RecordingRenderer : public IGuiRenderer {
 public:
  int width = 640, height = 480, cell = 8;
  std::vector<std::string> calls;

  int screenWidth() override { return width; }
  int screenHeight() override { return height; }
  int fontHeight() override { return cell; }
  void fillRect(float x0, float y0, float x1, float y1, uint32_t colour) override {
    record("fill %g %g %g %g %08X", x0, y0, x1, y1, colour);
  }
  void frameRect(float x0, float y0, float x1, float y1, uint32_t colour) override {
    record("frame %g %g %g %g %08X", x0, y0, x1, y1, colour);
  }
  void drawText(const char* text, int length, float x, float y, int alignX, int alignY,
                uint32_t colour, int scale) override {
    std::string t = length < 0 ? std::string(text) : std::string(text, length);
    record("text '%s' %g %g %d %d %08X x%d", t.c_str(), x, y, alignX, alignY, colour, scale);
  }
  // One line, every character a cell wide.
  void measureText(const char* text, int length, float* w, float* h, int scale) override {
    int n = length < 0 ? (int)strlen(text) : length;
    *w = (float)(n * cell * scale);
    *h = (float)(n ? cell * scale : 0);
  }

 private:
  template <typename... A>
  void record(const char* format, A... args) {
    char buf[512];
    snprintf(buf, sizeof buf, format, args...);
    calls.push_back(buf);
  }
};
