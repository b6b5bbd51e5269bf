// The game's GUI renderer: GUI rectangles and texts through the bitmap font on the back
// buffer. GUI coordinates (floats, origin top-left, y down) become font coordinates
// (integers, origin bottom-left, y up): y' = H - round(y) - 1, rounding ties to even.
//
// fillRect, frameRect and drawText only queue quads: call them inside a text batch
// (beginText .. endText); measureText needs none.
#pragma once

#include "gui.h"

class KilnGuiRenderer : public IGuiRenderer {
 public:
  int screenWidth() override;
  int screenHeight() override;
  int fontHeight() override;
  void fillRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
  void frameRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
  // At that font scale without line or character spacing; the font state is kept.
  void drawText(const char* text, int length, float x, float y, int alignX, int alignY,
                uint32_t colour, int scale) override;
  void measureText(const char* text, int length, float* width, float* height, int scale) override;
};

// The one instance, for every screen of the game.
extern IGuiRenderer* kilnGuiRenderer;
