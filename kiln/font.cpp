#include "font.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cont/yx_dynArray.h"
#include "d3d.h"
#include "d3d_shaders.h"
#include "log.h"
#include "misc/yx_utils.h"
#include "tga.h"

FontGlyph fontGlyphs[256];
int guiFontHeight = 8;
int fontScale = 1;
int lineSpacing;
int charSpacing;
float fontTexelSize[2];
Texture* fontTexture;
Shader* fontShader;
VertexBuffer* fontVB;
int fontDrawCalls;
int fontLastDrawQuads;

static IDirect3DVertexDeclaration9* fontVertexDecl;
static int fontQuadCount;
static FontVertex* fontVertexCursor;

static const VertexDeclElement fontVertexElements[] = {
    {0, 0, 6, 0, 0},  // SHORT2 position
    {4, 0, 5, 2, 0},  // D3DCOLOR colour
    {8, 0, 6, 3, 0},  // SHORT2 texel
    {0, VDECL_END_STREAM, 0, 0, 0},
};

// ---- glyph table ----

static bool columnHasAlpha(const uint32_t* pixels, int width, int x, int y0, int cellH) {
  for (int y = y0; y < y0 + cellH; y++)
    if (pixels[y * width + x] >> 24) return true;
  return false;
}

void scanFontGlyphs(const uint32_t* pixels, int width, int height) {
  int cellW = width / 16, cellH = height / 16;
  for (int n = 0; n < 256; n++) {
    int left = (n % 16) * cellW, top = (15 - n / 16) * cellH;
    FontGlyph& g = fontGlyphs[n];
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

void updateFontScale() {
  fontScale = backBufferHeight / (guiFontHeight * 30);
  if (fontScale < 1) fontScale = 1;
  logMessage("font scale: %d", fontScale);
}

void initFont() {
  int width = 0, height = 0;
  yx_dynArray<uint32_t> pixels;
  if (!loadTga("font.tga", width, height, pixels)) fatalError("can't load font.tga");
  if (width % 16 || height % 16)
    fatalError("expected 16x16 font grid in font.tga, got %dx%d image", width, height);
  int cellH = height / 16;
  guiFontHeight = cellH;
  fontTexelSize[0] = 1.0f / (float)width;
  fontTexelSize[1] = 1.0f / (float)height;
  updateFontScale();
  scanFontGlyphs(pixels.getData(), width, height);

  fontTexture = createManagedTexture(width, height);
  if (!fontTexture) fatalError("can't create font texture");
  int pitch = 0;
  uint8_t* ptr = (uint8_t*)lockTexture(fontTexture, &pitch, true);
  ASSERT(ptr);
  for (int y = 0; y < height; y++) memcpy(ptr + (size_t)y * pitch, pixels.getData() + (size_t)y * width, width * 4);
  unlockTexture(fontTexture);

  fontVertexDecl = getVertexDecl(fontVertexElements);
  fontShader = createShader("font.sh", nullptr);
  fontVB = createVertexBuffer(FONT_BATCH_QUADS * 6 * (int)sizeof(FontVertex), 0);
  if (!fontVB) fatalError("can't create font vertex buffer");
}

void closeFont() {
  releaseVertexBuffer(fontVB);
  fontVB = nullptr;
  releaseShader(fontShader);
  fontShader = nullptr;
  releaseTexture(fontTexture);
  fontTexture = nullptr;
}

// ---- the quad batch ----

static void lockBatch() {
  fontVertexCursor = (FontVertex*)lockVertexBuffer(fontVB, 0, 0);
  ASSERT(fontVertexCursor);
  fontQuadCount = 0;
}

static void openBatch(Texture* texture, float texelX, float texelY) {
  ASSERT(!fontVertexCursor);
  setVertexDecl(fontVertexDecl);
  setStreamSource(0, fontVB, 0, sizeof(FontVertex));
  setShader(fontShader);
  setTexture(0, texture);
  setTextureFilter(0, false);
  float w = (float)backBufferWidth, h = (float)backBufferHeight;
  float c[8] = {2.0f / w, 2.0f / h, -1.0f - 0.5f / w, 0.5f / h - 1.0f, texelX, texelY, 0, 0};
  setVSConstants(16, c, 2);
  setCulling(false);
  setDepthTest(false);
  setDepthWrite(false);
  setBlendAlpha();
  setAlphaTest(1);
  lockBatch();
}

void beginText() { openBatch(fontTexture, fontTexelSize[0], fontTexelSize[1]); }

void beginTextWithTexture(Texture* texture, int width, int height) {
  openBatch(texture, 1.0f / (float)width, 1.0f / (float)height);
}

static void flushBatch(bool relock) {
  ASSERT(fontVertexCursor);
  unlockVertexBuffer(fontVB);
  fontVertexCursor = nullptr;
  if (fontQuadCount > 0) {
    drawPrimitive(4, 0, 2 * fontQuadCount);
    fontDrawCalls++;
    fontLastDrawQuads = fontQuadCount;
  }
  fontQuadCount = 0;
  if (relock) lockBatch();
}

void endText() {
  flushBatch(false);
  setCulling(true);
  setDepthTest(true);
  setDepthWrite(true);
  setBlendOff();
  setAlphaTest(0);
  setTextureFilter(0, true);
}

void endTextWithTexture() { endText(); }

static void putQuad(int x0, int y0, int x1, int y1, uint32_t colour, int u0, int v0, int u1, int v1) {
  ASSERT(fontVertexCursor);
  if (fontQuadCount >= FONT_BATCH_QUADS) flushBatch(true);
  FontVertex* v = fontVertexCursor;
  const FontVertex lb = {(int16_t)x0, (int16_t)y0, colour, (int16_t)u0, (int16_t)v0};
  const FontVertex rb = {(int16_t)x1, (int16_t)y0, colour, (int16_t)u1, (int16_t)v0};
  const FontVertex rt = {(int16_t)x1, (int16_t)y1, colour, (int16_t)u1, (int16_t)v1};
  const FontVertex lt = {(int16_t)x0, (int16_t)y1, colour, (int16_t)u0, (int16_t)v1};
  v[0] = lb;
  v[1] = rb;
  v[2] = rt;
  v[3] = lb;
  v[4] = rt;
  v[5] = lt;
  fontVertexCursor = v + 6;
  fontQuadCount++;
}

// ---- text ----

static int textLength(const char* text, int length) {
  if (!text) return 0;
  return length < 0 ? (int)strlen(text) : length;
}

static int advance(unsigned char c) {
  const FontGlyph& g = fontGlyphs[c];
  return fontScale * (g.x1 - g.x0 + 1) + charSpacing;
}

void measureText(const char* text, int length, int* width, int* height) {
  int n = textLength(text, length);
  int w = 0, m = 0, h = 0;
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c == '\n') {
      if (w > m) m = w;
      h += fontScale * guiFontHeight + lineSpacing;
      w = 0;
    } else {
      w += advance(c);
    }
  }
  if (w > m) m = w;
  if (w > 0) h += fontScale * guiFontHeight;
  *width = m;
  *height = h;
}

void drawText(const char* text, int length, int x, int y, int alignX, int alignY, uint32_t colour) {
  int n = textLength(text, length);
  int W, H;
  measureText(text, n, &W, &H);
  if (n == 0) return;
  int s = fontScale;
  int x0 = x - (alignX + 1) * W / 2;
  int y0 = y + lineSpacing + H - (alignY + 1) * H / 2 - s * guiFontHeight;
  uint32_t shadow = ((colour >> 25) & 0x7F) << 24;
  int px = x0, py = y0;
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)text[i];
    const FontGlyph& g = fontGlyphs[c];
    if (c == 0 || c == ' ') {
      px += advance(c);
    } else if (c == '\n') {
      px = x0;
      py -= s * guiFontHeight + lineSpacing;
    } else {
      int gw = s * (g.x1 - g.x0), gh = s * (g.y1 - g.y0);
      putQuad(px + 1, py - 1, px + gw + 1, py + gh - 1, shadow, g.x0, g.y0, g.x1, g.y1);
      putQuad(px, py, px + gw, py + gh, colour, g.x0, g.y0, g.x1, g.y1);
      px += advance(c);
    }
  }
}

void fillRect(int x0, int y0, int x1, int y1, uint32_t colour) { putQuad(x0, y0, x1, y1, colour, -1, -1, -1, -1); }

// A one-pixel outline; each corner pixel is covered once, so translucent frames have even
// corners.
void frameRect(int x0, int y0, int x1, int y1, uint32_t colour) {
  putQuad(x0, y0, x0 + 1, y1 + 1, colour, -1, -1, -1, -1);
  putQuad(x1, y0, x1 + 1, y1 + 1, colour, -1, -1, -1, -1);
  putQuad(x0 + 1, y0, x1, y0 + 1, colour, -1, -1, -1, -1);
  putQuad(x0 + 1, y1, x1, y1 + 1, colour, -1, -1, -1, -1);
}

void drawTexturedRect(int x0, int y0, int x1, int y1, uint32_t colour, int u0, int v0, int u1, int v1) {
  putQuad(x0, y0, x1, y1, colour, u0, v0, u1, v1);
}

// ---- font state ----

static yx_dynArray<FontState> fontStates;

void pushFontState() {
  FontState s = {lineSpacing, charSpacing, fontScale};
  fontStates.push(s);
}

void popFontState() {
  const FontState& s = fontStates.last();
  lineSpacing = s.lineSpacing;
  charSpacing = s.charSpacing;
  fontScale = s.scale;
  fontStates.remove(fontStates.getNum() - 1, 1);
}

// ---- loading screen ----

static yx_str<256> loadingText("Please wait...");
static float loadingProgress = -1;

void setLoadingScreen(const char* text, float progress) {
  loadingText.set(text, -1);
  loadingProgress = progress;
  presentLoadingScreen();
}

void drawLoadingScreen() {
  int W = backBufferWidth, H = backBufferHeight, s = fontScale;
  setBackBufferTarget();
  clearColor(0xFF000A28);
  beginText();
  drawText(loadingText.text, -1, W / 2, H / 4, 0, 0, 0xFFFFFFFF);
  if (loadingProgress >= 0) {
    int bw = W / 4, bh = 3 * s * guiFontHeight;
    int left = (W - bw) / 2, bottom = H / 4 - bh;
    fillRect(left, bottom, left + bw, bottom + bh / 2, 0xFF000000);
    fillRect(left, bottom, left + (int)__builtin_rintf((float)bw * loadingProgress), bottom + bh / 2, 0xFF32960A);
  }
  endText();
}

// ---- on-screen log ----

static yx_dynArray<yx_str<128>> screenLogLines;

void screenLog(const char* format, ...) {
  yx_str<128> line;
  va_list args;
  va_start(args, format);
  line.vformat(format, args);
  va_end(args);
  screenLogLines.push(line);
  if (screenLogLines.getNum() > 100) screenLogLines.remove(0, screenLogLines.getNum() - 100);
}

void clearScreenLog() {
  // the array reads empty, with no storage, once destroyed
  screenLogLines.~yx_dynArray();
}

int screenLogLineCount() { return screenLogLines.getNum(); }
const char* screenLogLine(int i) { return screenLogLines[i].text; }

void drawScreenLog() {
  pushFontState();
  fontScale = 2;
  int n = screenLogLines.getNum();
  for (int i = 0; i < n; i++)
    drawText(screenLogLines[i].text, -1, 2 * guiFontHeight, 2 * guiFontHeight * (n - i), -1, -1, 0xFFFFFFFF);
  popFontState();
}

// ---- on-screen error message ----

static yx_dynArray<char> errorMessage;

void setErrorMessage(const char* text) {
  if (!text || !*text) {
    errorMessage.clear();
    return;
  }
  int n = (int)strlen(text);
  errorMessage.clear();
  errorMessage.append(n + 1, text);
  logMessage("ERROR MESSAGE SET: %s", text);
}

void appendErrorMessage(const char* text, int length) {
  if (!text || length == 0) return;
  if (length < 0) length = (int)strlen(text);
  if (length == 0) return;
  if (errorMessage.isEmpty()) {
    errorMessage.append(length, text);
    errorMessage.push(0);
    return;
  }
  int end = errorMessage.getNum() - 1;  // the terminator
  errorMessage.insert(end, 1, "\n");
  errorMessage.insert(end + 1, length, text);
}

const char* getErrorMessage() { return errorMessage.isEmpty() ? nullptr : errorMessage.getData(); }

void drawErrorMessage() {
  if (errorMessage.isEmpty()) return;
  int W = backBufferWidth, H = backBufferHeight;
  pushFontState();
  fontScale = 2;
  fillRect(0, H - 12 * guiFontHeight, W, H, 0xCC660000);
  drawText(errorMessage.getData(), -1, W / 2, H - guiFontHeight, 0, 1, 0xFFFFEE00);
  popFontState();
}
