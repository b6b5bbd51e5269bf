// The software GUI renderer drawing into small pixel buffers: blending, rectangles with
// rounding and clipping, glyphs with shadows, magnification and phase-keeping clipping,
// measuring, font loading and the fatal checks.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <vector>

#include "swrender.h"
#include "tga.h"

HWND mainWindow;
int screenBufferWidth = 640, screenBufferHeight = 480;

namespace {

using ::testing::ExitedWithCode;

const uint32_t kPad = 0xDEADBEEF;

// An 8 x 6 target with two padding pixels at the end of every row.
struct Target {
  static const int W = 8, H = 6, STRIDE = 10;
  uint32_t px[STRIDE * H];
  SoftwareGuiRenderer r;
  Target() {
    for (uint32_t& p : px) p = kPad;
    r.setBuffer(px, STRIDE * 4, W, H);
    r.clear(0);
  }
  uint32_t at(int x, int y) const { return px[y * STRIDE + x]; }
  bool paddingIntact() const {
    for (int y = 0; y < H; y++)
      if (at(8, y) != kPad || at(9, y) != kPad) return false;
    return true;
  }
  int countNonZero() const {
    int n = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) n += at(x, y) != 0;
    return n;
  }
};

// A font of 4 x 4 cells (a 64 x 64 image, stored bottom row first): 'A' three texels wide
// with a different colour per texel, 'B' two texels of white, every other cell empty.
const int CELL = 4, IMG = 64;
uint32_t texelA(int col, int storedRow) {
  return 0xFF000000u | (uint32_t)((col + 1) * 0x40) << 16 | (uint32_t)((storedRow + 1) * 0x30);
}
std::vector<uint32_t> fontImage() {
  std::vector<uint32_t> img(IMG * IMG, 0);
  int top = (15 - 4) * CELL;  // row of 'A' and 'B' (65, 66)
  for (int r = 0; r < CELL; r++) {
    for (int c = 0; c < 3; c++) img[(top + r) * IMG + 4 + c] = texelA(c, r);
    for (int c = 0; c < 2; c++) img[(top + r) * IMG + 8 + c] = 0xFFFFFFFF;
  }
  return img;
}
SoftwareFont* makeFont() {
  SoftwareFont* f = new SoftwareFont;
  std::vector<uint32_t> img = fontImage();
  f->pixels.append(IMG * IMG, img.data());
  f->imageWidth = f->imageHeight = IMG;
  f->cellHeight = CELL;
  scanSoftwareGlyphs(f->glyphs, f->pixels.getData(), IMG, IMG);
  return f;
}

// Writes an image given in stored order (bottom row first) as a TGA file.
void writeStoredTga(const char* path, const std::vector<uint32_t>& stored, int w, int h) {
  std::vector<uint32_t> topDown(stored.size());
  for (int y = 0; y < h; y++) memcpy(&topDown[y * w], &stored[(h - 1 - y) * w], w * 4);
  ASSERT_TRUE(saveTga(path, topDown.data(), w, h, w * 4));
}

TEST(SwBlend, PixelFormula) {
  struct Case {
    uint32_t s, d, expected;
  } cases[] = {
      {0xFF101010, 0x00000000, 0x00101010},  // opaque over zero, alpha byte 0
      {0xFF000000, 0x00FFFFFF, 0x00010001},  // the formula's rounding
      {0x00ABCDEF, 0xFF123456, 0x00123456},  // alpha 0 keeps the colour, clears alpha
      {0x80FFFFFF, 0x00000000, 0x00808080},
      {0xFFFFFFFF, 0xFF000000, 0x00FFFFFF},
      {0x80FF0000, 0x000000FF, 0x00800080},
      {0xFF00FF00, 0x00FF00FF, 0x0001FF01},  // products beyond the signed range wrap
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, blendPixel(c.s, c.d)) << std::hex << c.s << " " << c.d;
}

TEST(SwBlend, Modulate) {
  EXPECT_EQ(0x12345678u, modulateColor(0xFFFFFFFF, 0x12345678));
  EXPECT_EQ(0x12345678u, modulateColor(0x12345678, 0xFFFFFFFF));
  EXPECT_EQ(0x80000000u, modulateColor(0x80FF0000, 0xFF00FF00));
  EXPECT_EQ(0x7F000000u, modulateColor(0xFF404040, 0x7F000000));
}

TEST(SwRect, ClearWritesWithoutBlendingInsideTheTarget) {
  Target t;
  t.r.clear(0x80123456);
  for (int y = 0; y < Target::H; y++)
    for (int x = 0; x < Target::W; x++) ASSERT_EQ(0x80123456u, t.at(x, y));
  EXPECT_TRUE(t.paddingIntact());
}

TEST(SwRect, FillRoundsAndClips) {
  struct Case {
    float x0, y0, x1, y1;
    int l, t, r, b;  // expected pixels [l, r) x [t, b)
  } cases[] = {
      {1, 1, 3, 4, 1, 1, 3, 4},
      {-2.5f, 0.5f, 2.5f, 2.5f, 0, 0, 2, 2},  // ties to even: -2, 0, 2, 2
      {1.5f, 3.5f, 3.49f, 5.51f, 2, 4, 3, 6},
      {6, 4, 100, 100, 6, 4, 8, 6},           // far sides cut
      {-50, -50, 50, 50, 0, 0, 8, 6},
      {3, 3, 3, 5, 0, 0, 0, 0},               // empty
      {5, 2, 2, 4, 0, 0, 0, 0},               // reversed
      {9, 1, 12, 3, 0, 0, 0, 0},              // beyond the right edge
      {-4, 1, -1, 3, 0, 0, 0, 0},             // left of the target
  };
  for (const Case& c : cases) {
    Target t;
    t.r.fillRect(c.x0, c.y0, c.x1, c.y1, 0xFF204060);
    for (int y = 0; y < Target::H; y++)
      for (int x = 0; x < Target::W; x++) {
        bool in = x >= c.l && x < c.r && y >= c.t && y < c.b;
        ASSERT_EQ(in ? 0x204060u : 0u, t.at(x, y)) << c.x0 << "," << c.y0 << " at " << x << "," << y;
      }
    EXPECT_TRUE(t.paddingIntact());
  }
}

TEST(SwRect, FillBlendsOverWhatIsThere) {
  Target t;
  t.r.clear(0xFF0000FF);
  t.r.fillRect(0, 0, 1, 1, 0x80FF0000);
  EXPECT_EQ(blendPixel(0x80FF0000, 0xFF0000FF), t.at(0, 0));
  EXPECT_EQ(0xFF0000FFu, t.at(1, 0));
}

TEST(SwRect, FrameOutlineIncludesBothCorners) {
  Target t;
  t.r.frameRect(1, 1, 4, 3, 0xFFFFFFFF);
  const char* expected[] = {
      "........",
      ".####...",
      ".#..#...",
      ".####...",
      "........",
      "........",
  };
  for (int y = 0; y < Target::H; y++)
    for (int x = 0; x < Target::W; x++)
      ASSERT_EQ(expected[y][x] == '#' ? 0xFFFFFFu : 0u, t.at(x, y)) << x << "," << y;
}

TEST(SwRect, DegenerateFrameBlendsItsPixelTwice) {
  Target t;
  t.r.frameRect(0, 0, 0, 0, 0x80FFFFFF);
  EXPECT_EQ(blendPixel(0x80FFFFFF, blendPixel(0x80FFFFFF, 0)), t.at(0, 0));
  EXPECT_NE(blendPixel(0x80FFFFFF, 0), t.at(0, 0));
  EXPECT_EQ(1, t.countNonZero());
}

TEST(SwRect, FrameClipsAtTheEdges) {
  Target t;
  t.r.frameRect(-2, -2, 9, 7, 0xFFFFFFFF);
  EXPECT_EQ(0, t.countNonZero());  // all four sides outside
  t.r.frameRect(-2, 2, 3, 9, 0xFFFFFFFF);
  EXPECT_EQ(0xFFFFFFu, t.at(0, 2));
  EXPECT_EQ(0xFFFFFFu, t.at(3, 2));
  EXPECT_EQ(0xFFFFFFu, t.at(3, 5));
  EXPECT_EQ(0u, t.at(0, 3));
  EXPECT_EQ(4 + 3, t.countNonZero());
  EXPECT_TRUE(t.paddingIntact());
}

TEST(SwFont, SizesWithoutAndWithFont) {
  SoftwareGuiRenderer r;
  EXPECT_EQ(8, r.fontHeight());
  EXPECT_EQ(640, r.screenWidth());
  EXPECT_EQ(480, r.screenHeight());
  SoftwareFont* f = makeFont();
  r.setFont(f);
  EXPECT_EQ(CELL, r.fontHeight());
  r.setFont(nullptr);
  delete f;
}

TEST(SwFont, Measure) {
  SoftwareGuiRenderer r;
  SoftwareFont* f = makeFont();
  r.setFont(f);
  // advances: 'A' 3 + 1, 'B' 2 + 1, empty cells 4 / 2 + 1 + 1
  struct Case {
    const char* text;
    int length, scale;
    float w, h;
  } cases[] = {
      {nullptr, -1, 1, 0, 0},
      {"", -1, 2, 0, 0},
      {"A", -1, 1, 4, 4},
      {"AB\n", -1, 2, 14, 8},
      {"AB\nA", -1, 1, 7, 8},
      {"A\nAB", -1, 1, 7, 8},
      {"\n\n", -1, 1, 0, 8},
      {" ", -1, 3, 12, 12},
      {"ABAB", 2, 1, 7, 4},
      {"A\0B", 3, 1, 4 + 4 + 3, 4},
  };
  for (const Case& c : cases) {
    float w = -1, h = -1;
    r.measureText(c.text, c.length, &w, &h, c.scale);
    EXPECT_EQ(c.w, w) << (c.text ? c.text : "null");
    EXPECT_EQ(c.h, h) << (c.text ? c.text : "null");
  }
  r.setFont(nullptr);
  delete f;
}

// A 16 x 12 black target for text.
struct TextTarget {
  static const int W = 16, H = 12;
  uint32_t px[W * H];
  SoftwareGuiRenderer r;
  SoftwareFont* f;
  TextTarget() : f(makeFont()) {
    memset(px, 0, sizeof px);
    r.setBuffer(px, W * 4, W, H);
    r.setFont(f);
  }
  ~TextTarget() {
    r.setFont(nullptr);
    delete f;
  }
  uint32_t at(int x, int y) const { return px[y * W + x]; }
};

TEST(SwText, GlyphIsDrawnTopRowFirstWithItsShadow) {
  TextTarget t;
  t.r.drawText("A", -1, 2, 3, -1, -1, 0xFFFFFFFF, 1);
  // the glyph's top row is the cell's last stored row
  for (int y = 0; y < CELL; y++)
    for (int x = 0; x < 3; x++) ASSERT_EQ(texelA(x, CELL - 1 - y) & 0xFFFFFF, t.at(2 + x, 3 + y)) << x << "," << y;
  // the shadow, one pixel down and right, shows beyond the glyph: black at half alpha
  memset(t.px, 0xFF, sizeof t.px);
  t.r.drawText("B", -1, 2, 3, -1, -1, 0xFFFFFFFF, 1);
  EXPECT_EQ(0xFFFFFFu, t.at(2, 3));
  EXPECT_EQ(blendPixel(0x7F000000, 0xFFFFFFFF), t.at(4, 4));   // right of the glyph
  EXPECT_EQ(blendPixel(0x7F000000, 0xFFFFFFFF), t.at(3, 7));   // below it
  EXPECT_EQ(0xFFFFFFFFu, t.at(2, 7));                          // the shadow starts one right
  EXPECT_EQ(0xFFFFFFFFu, t.at(5, 5));
}

TEST(SwText, ColourModulatesAndAlphaBlends) {
  TextTarget t;
  t.r.drawText("B", -1, 0, 0, -1, -1, 0xFF00FF00, 1);
  EXPECT_EQ(0x00FF00u, t.at(0, 0));
  EXPECT_EQ(0u, t.at(2, 1));  // black shadow over black
  memset(t.px, 0, sizeof t.px);
  t.r.drawText("B", -1, 0, 0, -1, -1, 0x8000FF00, 1);
  EXPECT_EQ(blendPixel(modulateColor(0xFFFFFFFF, 0x8000FF00), 0), t.at(0, 0));
}

TEST(SwText, MagnifiedGlyphKeepsItsPhaseWhenClipped) {
  TextTarget t;
  // drawn at x = -4 with scale 3: the glyph spans -4 .. 4
  t.r.drawText("A", -1, -4, 0, -1, -1, 0xFFFFFFFF, 3);
  uint32_t top1 = texelA(1, CELL - 1) & 0xFFFFFF, top2 = texelA(2, CELL - 1) & 0xFFFFFF;
  uint32_t expected[] = {top1, top1, top2, top2, top2};
  for (int x = 0; x < 5; x++) EXPECT_EQ(expected[x], t.at(x, 0)) << x;
  EXPECT_EQ(0u, t.at(5, 0));  // the shadow's first row is black over black
  for (int y = 0; y < 3; y++) EXPECT_EQ(top1, t.at(0, y)) << y;
  EXPECT_EQ(texelA(1, CELL - 2) & 0xFFFFFF, t.at(0, 3));
  // the same rows, clipped from above: y = -4 starts one pixel into the second texel row
  TextTarget u;
  u.r.drawText("A", -1, 0, -4, -1, -1, 0xFFFFFFFF, 3);
  EXPECT_EQ(texelA(0, CELL - 2) & 0xFFFFFF, u.at(0, 0));
  EXPECT_EQ(texelA(0, CELL - 2) & 0xFFFFFF, u.at(0, 1));
  EXPECT_EQ(texelA(0, CELL - 3) & 0xFFFFFF, u.at(0, 2));
  EXPECT_EQ(texelA(0, CELL - 3) & 0xFFFFFF, u.at(0, 4));
  EXPECT_EQ(texelA(0, CELL - 4) & 0xFFFFFF, u.at(0, 5));
  EXPECT_EQ(texelA(0, CELL - 4) & 0xFFFFFF, u.at(0, 7));
  EXPECT_EQ(0u, u.at(0, 8));
}

TEST(SwText, AlignmentAndLines) {
  // "AB" is 7 x 4 at scale 1: the first lit pixel of 'A' for each alignment
  struct Case {
    float x, y;
    int alignX, alignY, left, top;
  } cases[] = {
      {8, 6, -1, -1, 8, 6},
      {8, 6, 0, 0, 8 - 7 / 2, 6 - 2},
      {8, 6, 1, 1, 1, 2},
      {8.5f, 6.5f, -1, -1, 8, 6},  // ties to even
      {9.5f, 5.5f, -1, -1, 10, 6},
  };
  for (const Case& c : cases) {
    TextTarget t;
    t.r.drawText("AB", -1, c.x, c.y, c.alignX, c.alignY, 0xFFFFFFFF, 1);
    EXPECT_EQ(texelA(0, CELL - 1) & 0xFFFFFF, t.at(c.left, c.top)) << c.alignX << "," << c.alignY;
    EXPECT_EQ(0xFFFFFFu, t.at(c.left + 4, c.top)) << "B";
    EXPECT_EQ(0u, t.at(c.left - 1, c.top));
  }
  TextTarget t;
  t.r.drawText("B\nA", -1, 1, 1, -1, -1, 0xFFFFFFFF, 1);
  EXPECT_EQ(0xFFFFFFu, t.at(1, 1));
  EXPECT_EQ(texelA(0, CELL - 1) & 0xFFFFFF, t.at(1, 1 + CELL));
}

TEST(SwText, TextFarOutsideDrawsNothing) {
  TextTarget t;
  t.r.drawText("ABAB", -1, -100, 0, -1, -1, 0xFFFFFFFF, 2);
  t.r.drawText("ABAB", -1, 100, 0, -1, -1, 0xFFFFFFFF, 2);
  t.r.drawText("ABAB", -1, 0, -100, -1, -1, 0xFFFFFFFF, 2);
  t.r.drawText("ABAB", -1, 0, 100, -1, -1, 0xFFFFFFFF, 2);
  for (uint32_t p : t.px) ASSERT_EQ(0u, p);
}

TEST(SwFontFile, LoadBuildsTheGlyphTable) {
  writeStoredTga("swr_font.tga", fontImage(), IMG, IMG);
  SoftwareGuiRenderer r;
  SoftwareFont* f = r.loadFont("swr_font.tga");
  ASSERT_TRUE(f);
  EXPECT_EQ(nullptr, r.curFont);  // not made current
  EXPECT_EQ(1, r.fonts.getNum());
  EXPECT_EQ(CELL, f->cellHeight);
  EXPECT_EQ(IMG, f->imageWidth);
  EXPECT_EQ(IMG, f->imageHeight);
  const SoftwareGlyph& a = f->glyphs['A'];
  EXPECT_EQ(4, a.x0);
  EXPECT_EQ(7, a.x1);
  EXPECT_EQ(44, a.y0);
  EXPECT_EQ(48, a.y1);
  const SoftwareGlyph& space = f->glyphs[' '];  // empty: half a cell and one
  EXPECT_EQ(0, space.x0);
  EXPECT_EQ(3, space.x1);
  EXPECT_EQ(52, space.y0);
  EXPECT_EQ(56, space.y1);
  EXPECT_EQ(texelA(2, 3), f->pixels[47 * IMG + 6]);
  r.releaseFonts();
  EXPECT_EQ(0, r.fonts.getNum());
  EXPECT_EQ(nullptr, r.fonts.data);
  DeleteFileA("swr_font.tga");
}

TEST(SwFontFile, ReleaseForgetsBufferAndFont) {
  SoftwareGuiRenderer r;
  uint32_t px[4];
  r.setBuffer(px, 8, 2, 2);
  writeStoredTga("swr_font2.tga", fontImage(), IMG, IMG);
  r.setFont(r.loadFont("swr_font2.tga"));
  r.releaseFonts();
  EXPECT_EQ(nullptr, r.buffer);
  EXPECT_EQ(nullptr, r.curFont);
  EXPECT_EQ(8, r.fontHeight());
  DeleteFileA("swr_font2.tga");
}

TEST(SwFatal, MissingTargetOrFont) {
  SoftwareGuiRenderer r;
  EXPECT_EXIT(r.fillRect(0, 0, 1, 1, 0xFFFFFFFF), ExitedWithCode(100), "swrender.*failed ASSERT\\(buffer\\)");
  EXPECT_EXIT(r.frameRect(0, 0, 1, 1, 0xFFFFFFFF), ExitedWithCode(100), "swrender.*failed ASSERT\\(buffer\\)");
  EXPECT_EXIT(r.clear(0), ExitedWithCode(100), "swrender.*failed ASSERT\\(buffer\\)");
  EXPECT_EXIT(r.drawText("A", -1, 0, 0, -1, -1, 0xFFFFFFFF, 1), ExitedWithCode(100),
              "swrender.*failed ASSERT\\(buffer\\)");
  float w, h;
  EXPECT_EXIT(r.measureText("A", -1, &w, &h, 1), ExitedWithCode(100), "swrender.*failed ASSERT\\(curFont\\)");
  uint32_t px[4];
  r.setBuffer(px, 8, 2, 2);
  EXPECT_EXIT(r.drawText("A", -1, 0, 0, -1, -1, 0xFFFFFFFF, 1), ExitedWithCode(100),
              "swrender.*failed ASSERT\\(curFont\\)");
}

TEST(SwFatal, BadFontFiles) {
  SoftwareGuiRenderer r;
  EXPECT_EXIT(r.loadFont("swr_missing.tga"), ExitedWithCode(100), "can't load font from swr_missing.tga");
  std::vector<uint32_t> odd(24 * 16, 0xFFFFFFFF);
  writeStoredTga("swr_odd.tga", odd, 24, 16);
  EXPECT_EXIT(r.loadFont("swr_odd.tga"), ExitedWithCode(100),
              "expected 16x16 font grid in swr_odd.tga, got 24x16 image");
  DeleteFileA("swr_odd.tga");
  FILE* f = fopen("swr_short.tga", "wb");
  fputs("not a tga", f);
  fclose(f);
  EXPECT_EXIT(r.loadFont("swr_short.tga"), ExitedWithCode(100), "can't load font from swr_short.tga");
  DeleteFileA("swr_short.tga");
}

}  // namespace
