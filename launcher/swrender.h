// Software GUI renderer: draws the GUI library into a 32-bit pixel buffer in memory.
//
//   guiRenderer->setFont(guiRenderer->loadFont("font.tga"));
//   guiRenderer->setBuffer(pixels, width * 4, width, height);
//   guiRenderer->clear(0);
//   screen->render();
//
// Pixels are 0xAARRGGBB, rows from the top down; blending writes 0 into the destination's
// alpha byte. Integer arithmetic only, clipping on all four sides, no allocation while
// drawing. Text comes from the bitmap font "font.tga" (16 x 16 glyph cells), each glyph with
// a one-pixel shadow, magnified by whole numbers.
#pragma once

#include <stdint.h>

#include "cont/yx_dynArray.h"
#include "gui.h"

struct SoftwareGlyph {
  int x0, y0, x1, y1;  // texels of the image, x1 and y1 exclusive, rows in stored order
};

struct SoftwareFont {
  SoftwareGlyph glyphs[256];
  int cellHeight;
  yx_dynArray<uint32_t> pixels;  // as read from the file (bottom row first)
  int imageWidth, imageHeight;
};

class ISoftwareGuiRenderer : public IGuiRenderer {
 public:
  // Fatal when the file cannot be read or is not a 16 x 16 grid. The font is not made current.
  virtual SoftwareFont* loadFont(const char* path) = 0;
  virtual void setFont(SoftwareFont* font) = 0;
  virtual void setBuffer(uint32_t* pixels, int pitch, int width, int height) = 0;
  // Unblended.
  virtual void clear(uint32_t colour) = 0;
};

class SoftwareGuiRenderer : public ISoftwareGuiRenderer {
 public:
  uint32_t* buffer;
  int pitch;  // bytes
  int width, height;
  yx_dynArray<SoftwareFont*> fonts;  // owned
  SoftwareFont* curFont;

  SoftwareGuiRenderer();
  ~SoftwareGuiRenderer();

  int screenWidth() override;
  int screenHeight() override;
  int fontHeight() override;
  void fillRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
  void frameRect(float x0, float y0, float x1, float y1, uint32_t colour) override;
  void drawText(const char* text, int length, float x, float y, int alignX, int alignY,
                uint32_t colour, int scale) override;
  void measureText(const char* text, int length, float* width, float* height, int scale) override;
  SoftwareFont* loadFont(const char* path) override;
  void setFont(SoftwareFont* font) override;
  void setBuffer(uint32_t* pixels, int pitch, int width, int height) override;
  void clear(uint32_t colour) override;

  // Deletes every font, frees the list and forgets the buffer and the current font.
  void releaseFonts();

  // Blends colour over [x, x + w) x [y, y + h), clipped.
  void blendRect(int x, int y, uint32_t colour, int w, int h);
  // A w x h block of the source, every texel repeated repeatX times across and repeatY
  // down, modulated by colour and blended with its own alpha. Clipping keeps the phase.
  void blitGlyph(int x, int y, const uint32_t* src, int stepX, int stepY, int w, int h,
                 int repeatX, int repeatY, uint32_t colour);

 private:
  SoftwareGuiRenderer(const SoftwareGuiRenderer&);
  SoftwareGuiRenderer& operator=(const SoftwareGuiRenderer&);
};

// The one renderer of the launcher.
extern SoftwareGuiRenderer softwareGuiRenderer;
extern SoftwareGuiRenderer* guiRenderer;

// The launcher's screen buffer size, which screenWidth and screenHeight report.
extern int screenBufferWidth, screenBufferHeight;

uint32_t blendPixel(uint32_t s, uint32_t d);
uint32_t modulateColor(uint32_t t, uint32_t c);
// The glyph table of a 16 x 16 cell image, as the game's font builds it.
void scanSoftwareGlyphs(SoftwareGlyph* glyphs, const uint32_t* pixels, int width, int height);
