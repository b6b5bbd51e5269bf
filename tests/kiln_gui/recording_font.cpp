// The font layer's calls that the GUI renderer makes, recorded with the font state at the
// time of each call; measuring gives 5 x 7 pixels a character at scale 1.
#include "recording_font.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "font.h"

int backBufferWidth = 1280;
int backBufferHeight = 720;
int guiFontHeight = 8;
int fontScale = 1;
int lineSpacing = 1;
int charSpacing = 1;
std::vector<std::string> fontCalls;

static std::vector<FontState> stack;

static void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void record(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  fontCalls.push_back(buf);
}

void pushFontState() {
  stack.push_back(FontState{lineSpacing, charSpacing, fontScale});
  record("push");
}

void popFontState() {
  FontState s = stack.back();
  stack.pop_back();
  lineSpacing = s.lineSpacing, charSpacing = s.charSpacing, fontScale = s.scale;
  record("pop");
}

void fillRect(int x0, int y0, int x1, int y1, uint32_t colour) {
  record("fill %d %d %d %d %08X", x0, y0, x1, y1, colour);
}

void frameRect(int x0, int y0, int x1, int y1, uint32_t colour) {
  record("frame %d %d %d %d %08X", x0, y0, x1, y1, colour);
}

void drawText(const char* text, int length, int x, int y, int alignX, int alignY, uint32_t colour) {
  std::string t = length < 0 ? std::string(text) : std::string(text, length);
  record("text '%s' %d %d %d %d %08X scale %d spacing %d %d", t.c_str(), x, y, alignX, alignY,
         colour, fontScale, lineSpacing, charSpacing);
}

void measureText(const char* text, int length, int* width, int* height) {
  int n = length < 0 ? (int)strlen(text) : length;
  *width = n * 5 * fontScale;
  *height = 7 * fontScale;
  record("measure %d scale %d spacing %d %d", n, fontScale, lineSpacing, charSpacing);
}
