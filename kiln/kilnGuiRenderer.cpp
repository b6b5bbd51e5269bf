#include "kilnGuiRenderer.h"

#include "d3d.h"
#include "font.h"
#include "vecmath.h"

static KilnGuiRenderer theKilnGuiRenderer;
IGuiRenderer* kilnGuiRenderer = &theKilnGuiRenderer;

// Font rows count up from the bottom: the GUI's top row is font row H - 1.
static int fontY(float y) { return backBufferHeight - roundToInt(y) - 1; }

int KilnGuiRenderer::screenWidth() { return backBufferWidth; }
int KilnGuiRenderer::screenHeight() { return backBufferHeight; }
int KilnGuiRenderer::fontHeight() { return guiFontHeight; }

void KilnGuiRenderer::fillRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  ::fillRect(roundToInt(x0), fontY(y0), roundToInt(x1), fontY(y1), colour);
}

void KilnGuiRenderer::frameRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  ::frameRect(roundToInt(x0), fontY(y0), roundToInt(x1), fontY(y1), colour);
}

void KilnGuiRenderer::drawText(const char* text, int length, float x, float y, int alignX,
                               int alignY, uint32_t colour, int scale) {
  pushFontState();
  lineSpacing = charSpacing = 0;
  fontScale = scale;
  // top in GUI terms is up in font terms
  ::drawText(text, length, roundToInt(x), fontY(y), alignX, -alignY, colour);
  popFontState();
}

void KilnGuiRenderer::measureText(const char* text, int length, float* width, float* height,
                                  int scale) {
  pushFontState();
  lineSpacing = charSpacing = 0;
  fontScale = scale;
  int w = 0, h = 0;
  ::measureText(text, length, &w, &h);
  *width = (float)w;
  *height = (float)h;
  popFontState();
}
