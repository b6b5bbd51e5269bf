// The bitmap font: one batch of screen-space quads (glyphs and flat rectangles) drawn with
// "font.sh" over the font image; the font state stack; the loading screen, the on-screen log
// and the on-screen error message.
//
// Font coordinates are integer pixels from the bottom-left corner of the back buffer, y up.
//
//   beginText();
//   drawText("Hello", -1, 10, 10, -1, -1, 0xFFFFFFFF);
//   fillRect(0, 0, 50, 8, 0x80000000);
//   endText();
#pragma once

#include <cstdint>

struct Texture;
struct Shader;
struct VertexBuffer;

struct FontGlyph {
  int x0, y0, x1, y1;  // texels of the font image; x1 and y1 exclusive; y in stored row order
};

struct FontVertex {
  int16_t x, y;
  uint32_t colour;
  int16_t u, v;  // -1, -1: untextured
};
static_assert(sizeof(FontVertex) == 12, "FontVertex is 12 bytes");

enum { FONT_BATCH_QUADS = 1024 };

extern FontGlyph fontGlyphs[256];
extern int guiFontHeight;
extern int fontScale;
extern int lineSpacing;
extern int charSpacing;
extern float fontTexelSize[2];
extern Texture* fontTexture;
extern Shader* fontShader;
extern VertexBuffer* fontVB;
// Draw calls and quads the batch has issued since start (for tests and the performance display).
extern int fontDrawCalls;
extern int fontLastDrawQuads;

// Loads "font.tga" and creates the font's texture, shader and vertex buffer; failures are fatal.
void initFont();
void closeFont();
void updateFontScale();
// Fills the glyph table from font pixels in stored row order (width and height multiples of 16).
void scanFontGlyphs(const uint32_t* pixels, int width, int height);

void beginText();
void beginTextWithTexture(Texture* texture, int width, int height);
void endText();
void endTextWithTexture();
void measureText(const char* text, int length, int* width, int* height);
void drawText(const char* text, int length, int x, int y, int alignX, int alignY, uint32_t colour);
void fillRect(int x0, int y0, int x1, int y1, uint32_t colour);
void frameRect(int x0, int y0, int x1, int y1, uint32_t colour);
void drawTexturedRect(int x0, int y0, int x1, int y1, uint32_t colour, int u0, int v0, int u1, int v1);

struct FontState {
  int lineSpacing, charSpacing, scale;
};
void pushFontState();
void popFontState();

// Stores the loading text and progress (negative: no bar) and presents one loading frame.
void setLoadingScreen(const char* text, float progress);
void drawLoadingScreen();

void screenLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clearScreenLog();
int screenLogLineCount();
const char* screenLogLine(int i);
void drawScreenLog();

// A null or empty text clears the message.
void setErrorMessage(const char* text);
// Adds a line; a negative length takes the text to its end.
void appendErrorMessage(const char* text, int length);
// The message, or null when there is none.
const char* getErrorMessage();
void drawErrorMessage();
