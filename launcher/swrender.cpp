#include "swrender.h"

#include <math.h>
#include <string.h>

#include "log.h"
#include "tga.h"

SoftwareGuiRenderer softwareGuiRenderer;
SoftwareGuiRenderer* guiRenderer = &softwareGuiRenderer;

// nearest integer, ties to even (the default rounding mode)
static int roundPixel(float v) { return (int)lrintf(v); }

// Signed 32-bit arithmetic that wraps (the products of the red and blue pair leave the
// range for large alpha) and arithmetic shifts.
static int32_t wrap(uint32_t v) { return (int32_t)v; }

uint32_t blendPixel(uint32_t s, uint32_t d) {
  uint32_t a = s >> 24;
  uint32_t drb = d & 0xFF00FF, dg = d & 0xFF00;
  int32_t t = wrap(a * ((s & 0xFF00FF) - drb) + 0x800080);
  int32_t rb = wrap(drb + (uint32_t)(wrap((uint32_t)t + (uint32_t)((t >> 8) & 0xFF00FF)) >> 8)) & 0xFF00FF;
  int32_t u = wrap(a * ((s & 0xFF00) - dg) + 0x8000);
  int32_t g = wrap(dg + (uint32_t)(wrap((uint32_t)u + (uint32_t)(u >> 8)) >> 8)) & 0xFF00;
  return (uint32_t)(rb | g);
}

uint32_t modulateColor(uint32_t t, uint32_t c) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t tc = (t >> shift) & 0xFF, cc = (c >> shift) & 0xFF;
    out |= ((tc * (cc + 1)) >> 8) << shift;
  }
  return out;
}

static bool columnHasAlpha(const uint32_t* pixels, int width, int x, int y0, int cellH) {
  for (int y = y0; y < y0 + cellH; y++)
    if (pixels[y * width + x] >> 24) return true;
  return false;
}

void scanSoftwareGlyphs(SoftwareGlyph* glyphs, const uint32_t* pixels, int width, int height) {
  int cellW = width / 16, cellH = height / 16;
  for (int n = 0; n < 256; n++) {
    int left = (n % 16) * cellW, top = (15 - n / 16) * cellH;
    SoftwareGlyph& g = glyphs[n];
    g.y0 = top;
    g.y1 = top + cellH;
    int x0 = -1;
    for (int x = left; x < left + cellW && x0 < 0; x++)
      if (columnHasAlpha(pixels, width, x, top, cellH)) x0 = x;
    if (x0 < 0) {
      g.x0 = left;
      g.x1 = left + cellW / 2 + 1;
      continue;
    }
    int x1 = x0;
    for (int x = left + cellW - 1; x > x0; x--)
      if (columnHasAlpha(pixels, width, x, top, cellH)) {
        x1 = x;
        break;
      }
    g.x0 = x0;
    g.x1 = x1 + 1;
  }
}

SoftwareGuiRenderer::SoftwareGuiRenderer()
    : buffer(nullptr), pitch(0), width(0), height(0), curFont(nullptr) {}

SoftwareGuiRenderer::~SoftwareGuiRenderer() { releaseFonts(); }

void SoftwareGuiRenderer::releaseFonts() {
  for (int i = 0; i < fonts.getNum(); i++) delete fonts[i];
  fonts.clear();
  if (fonts.data) yx_dynArrayFree(fonts.data);
  fonts.data = nullptr;
  fonts.cap = 0;
  buffer = nullptr;
  curFont = nullptr;
}

int SoftwareGuiRenderer::screenWidth() { return screenBufferWidth; }
int SoftwareGuiRenderer::screenHeight() { return screenBufferHeight; }
int SoftwareGuiRenderer::fontHeight() { return curFont ? curFont->cellHeight : 8; }

void SoftwareGuiRenderer::setBuffer(uint32_t* pixels, int pitchBytes, int w, int h) {
  buffer = pixels;
  pitch = pitchBytes;
  width = w;
  height = h;
}

void SoftwareGuiRenderer::setFont(SoftwareFont* font) { curFont = font; }

void SoftwareGuiRenderer::clear(uint32_t colour) {
  ASSERT(buffer);
  for (int y = 0; y < height; y++) {
    uint32_t* row = (uint32_t*)((uint8_t*)buffer + (intptr_t)y * pitch);
    for (int x = 0; x < width; x++) row[x] = colour;
  }
}

void SoftwareGuiRenderer::blendRect(int x, int y, uint32_t colour, int w, int h) {
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (w > width - x) w = width - x;
  if (h > height - y) h = height - y;
  if (w <= 0 || h <= 0) return;
  for (int j = 0; j < h; j++) {
    uint32_t* row = (uint32_t*)((uint8_t*)buffer + (intptr_t)(y + j) * pitch) + x;
    for (int i = 0; i < w; i++) row[i] = blendPixel(colour, row[i]);
  }
}

void SoftwareGuiRenderer::fillRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  ASSERT(buffer);
  int l = roundPixel(x0), t = roundPixel(y0), r = roundPixel(x1), b = roundPixel(y1);
  blendRect(l, t, colour, r - l, b - t);
}

void SoftwareGuiRenderer::frameRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  ASSERT(buffer);
  int l = roundPixel(x0), t = roundPixel(y0), r = roundPixel(x1), b = roundPixel(y1);
  blendRect(l, t, colour, r - l + 1, 1);
  blendRect(l, b, colour, r - l + 1, 1);
  blendRect(l, t + 1, colour, 1, b - t - 1);
  blendRect(r, t + 1, colour, 1, b - t - 1);
}

void SoftwareGuiRenderer::blitGlyph(int x, int y, const uint32_t* src, int stepX, int stepY, int w,
                                    int h, int repeatX, int repeatY, uint32_t colour) {
  // clipped parts are skipped in whole texels plus a starting phase
  int phaseX = 0, phaseY = 0;
  if (x < 0) {
    src += (-x / repeatX) * stepX;
    phaseX = -x % repeatX;
    w += x;
    x = 0;
  }
  if (y < 0) {
    src += (-y / repeatY) * stepY;
    phaseY = -y % repeatY;
    h += y;
    y = 0;
  }
  if (w > width - x) w = width - x;
  if (h > height - y) h = height - y;
  if (w <= 0 || h <= 0) return;
  const uint32_t* srcRow = src;
  int countY = phaseY;
  for (int j = 0; j < h; j++) {
    uint32_t* row = (uint32_t*)((uint8_t*)buffer + (intptr_t)(y + j) * pitch) + x;
    const uint32_t* texel = srcRow;
    int countX = phaseX;
    for (int i = 0; i < w; i++) {
      uint32_t m = modulateColor(*texel, colour);
      row[i] = blendPixel(m, row[i]);
      if (++countX == repeatX) countX = 0, texel += stepX;
    }
    if (++countY == repeatY) countY = 0, srcRow += stepY;
  }
}

void SoftwareGuiRenderer::measureText(const char* text, int length, float* outW, float* outH, int s) {
  ASSERT(curFont);
  int w = 0, h = 0, line = 0, cell = curFont->cellHeight;
  if (!text) length = 0;
  else if (length < 0) length = (int)strlen(text);
  for (int i = 0; i < length; i++) {
    uint8_t c = (uint8_t)text[i];
    if (c == '\n') {
      if (line > w) w = line;
      line = 0;
      h += s * cell;
      continue;
    }
    const SoftwareGlyph& g = curFont->glyphs[c];
    line += s * (g.x1 - g.x0 + 1);
  }
  if (line > w) w = line;
  if (line > 0) h += s * cell;
  *outW = (float)w;
  *outH = (float)h;
}

void SoftwareGuiRenderer::drawText(const char* text, int length, float x, float y, int alignX, int alignY,
                                   uint32_t colour, int s) {
  ASSERT(buffer);
  ASSERT(curFont);
  float fw = 0, fh = 0;
  measureText(text, length, &fw, &fh, s);
  if (!text) return;
  if (length < 0) length = (int)strlen(text);
  int W = roundPixel(fw), H = roundPixel(fh);
  int penX = roundPixel(x) - W * (alignX + 1) / 2;
  int penY = roundPixel(y) - H * (alignY + 1) / 2;
  int startX = penX;
  SoftwareFont* f = curFont;
  uint32_t shadow = (colour >> 25) << 24;
  for (int i = 0; i < length; i++) {
    uint8_t c = (uint8_t)text[i];
    if (c == '\n') {
      penX = startX;
      penY += s * f->cellHeight;
      continue;
    }
    const SoftwareGlyph& g = f->glyphs[c];
    if (c != 0 && c != ' ') {
      const uint32_t* src = f->pixels.getData() + (g.y1 - 1) * f->imageWidth + g.x0;
      int gw = (g.x1 - g.x0) * s, gh = (g.y1 - g.y0) * s;
      blitGlyph(penX + 1, penY + 1, src, 1, -f->imageWidth, gw, gh, s, s, shadow);
      blitGlyph(penX, penY, src, 1, -f->imageWidth, gw, gh, s, s, colour);
    }
    penX += s * (g.x1 - g.x0 + 1);
  }
}

SoftwareFont* SoftwareGuiRenderer::loadFont(const char* path) {
  SoftwareFont* f = new SoftwareFont;
  f->cellHeight = 0;
  f->imageWidth = f->imageHeight = 0;
  int w = 0, h = 0;
  if (!loadTga(path, w, h, f->pixels)) fatalError("can't load font from %s", path);
  f->imageWidth = w;
  f->imageHeight = h;
  if (w % 16 || h % 16 || w <= 0 || h <= 0)
    fatalError("expected 16x16 font grid in %s, got %dx%d image", path, w, h);
  f->cellHeight = h / 16;
  scanSoftwareGlyphs(f->glyphs, f->pixels.getData(), w, h);
  fonts.push(f);
  return f;
}
