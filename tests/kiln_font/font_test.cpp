// Glyph table, text measuring and the quad batch (with a real device and the shipped font).
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d.h"
#include "d3d_fixture.h"
#include "d3d_shaders.h"
#include "font.h"
#include "platform.h"

namespace {

// A 128 x 128 font image in stored row order with the given opaque columns per glyph.
struct FontImage {
  std::vector<uint32_t> px = std::vector<uint32_t>(128 * 128, 0x00FFFFFF);
  // opaque pixel in cell n at cell column cx, cell row cy (stored order)
  void set(int n, int cx, int cy, uint32_t v = 0xFFFFFFFF) {
    int x = (n % 16) * 8 + cx, y = (15 - n / 16) * 8 + cy;
    px[y * 128 + x] = v;
  }
};

TEST(FontGlyphs, WidthsComeFromTheAlphaColumns) {
  FontImage img;
  img.set('A', 1, 0);
  img.set('A', 5, 7);
  img.set('|', 3, 4);                // one opaque column
  img.set('x', 0, 2, 0x01000000);    // any alpha counts, colour does not
  img.set('x', 7, 2, 0x01000000);
  img.set(0xE9, 2, 3);               // a byte above 127
  scanFontGlyphs(img.px.data(), 128, 128);
  struct { int n, x0, x1, y0; } want[] = {
      {'A', 'A' % 16 * 8 + 1, 'A' % 16 * 8 + 6, (15 - 'A' / 16) * 8},
      {'|', '|' % 16 * 8 + 3, '|' % 16 * 8 + 4, (15 - '|' / 16) * 8},
      {'x', 'x' % 16 * 8, 'x' % 16 * 8 + 8, (15 - 'x' / 16) * 8},
      {0xE9, 0xE9 % 16 * 8 + 2, 0xE9 % 16 * 8 + 3, (15 - 0xE9 / 16) * 8},
      // empty cells: half the cell plus one
      {' ', ' ' % 16 * 8, ' ' % 16 * 8 + 5, (15 - ' ' / 16) * 8},
      {0, 0, 5, 120},
  };
  for (auto& w : want) {
    const FontGlyph& g = fontGlyphs[w.n];
    EXPECT_EQ(g.x0, w.x0) << w.n;
    EXPECT_EQ(g.x1, w.x1) << w.n;
    EXPECT_EQ(g.y0, w.y0) << w.n;
    EXPECT_EQ(g.y1, w.y0 + 8) << w.n;
  }
}

TEST(FontMeasure, LinesScalesAndSpacing) {
  FontImage img;
  for (int x = 0; x < 4; x++) img.set('A', x, 0);  // 4 wide: advances 5
  scanFontGlyphs(img.px.data(), 128, 128);
  guiFontHeight = 8;
  lineSpacing = charSpacing = 0;
  struct { const char* text; int len, scale, w, h; } cases[] = {
      {"", -1, 1, 0, 0},
      {nullptr, 5, 1, 0, 0},
      {"A", -1, 1, 5, 8},
      {"AA", -1, 3, 30, 24},
      {"A\n", -1, 1, 5, 8},       // a trailing line break adds no line
      {"\n", -1, 2, 0, 16},
      {"A\nAAA", -1, 1, 15, 16},
      {"A A", -1, 1, 16, 8},      // the empty space cell advances 6
      {"AAAA", 2, 1, 10, 8},      // length-bounded
      {"A\0A", 3, 1, 16, 8},      // byte 0 advances by its own (empty) glyph
  };
  for (auto& c : cases) {
    fontScale = c.scale;
    int w = -1, h = -1;
    measureText(c.text, c.len, &w, &h);
    EXPECT_EQ(w, c.w) << (c.text ? c.text : "(null)");
    EXPECT_EQ(h, c.h) << (c.text ? c.text : "(null)");
  }
  fontScale = 1;
  lineSpacing = 3;
  charSpacing = 2;
  int w, h;
  measureText("A\nA", -1, &w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 8 + 3 + 8);
  lineSpacing = charSpacing = 0;
}

TEST(FontState, PushAndPopRestoreTheSettings) {
  fontScale = 3;
  lineSpacing = 1;
  pushFontState();
  fontScale = 2;
  lineSpacing = 0;
  pushFontState();
  fontScale = 7;
  popFontState();
  EXPECT_EQ(fontScale, 2);
  popFontState();
  EXPECT_EQ(fontScale, 3);
  EXPECT_EQ(lineSpacing, 1);
  lineSpacing = 0;
  fontScale = 1;
}

TEST(ScreenLog, KeepsTheNewestHundredLines) {
  clearScreenLog();
  for (int i = 0; i < 101; i++) screenLog("line %d", i);
  ASSERT_EQ(screenLogLineCount(), 100);
  EXPECT_STREQ(screenLogLine(0), "line 1");
  EXPECT_STREQ(screenLogLine(99), "line 100");
  std::string longLine(300, 'x');
  screenLog("%s", longLine.c_str());
  EXPECT_EQ(strlen(screenLogLine(99)), 127u);
  clearScreenLog();
  EXPECT_EQ(screenLogLineCount(), 0);
}

TEST(ErrorMessage, SetAppendAndClear) {
  setErrorMessage(nullptr);
  EXPECT_EQ(getErrorMessage(), nullptr);
  appendErrorMessage("b", -1);
  EXPECT_STREQ(getErrorMessage(), "b");
  setErrorMessage("a");
  appendErrorMessage("b", -1);
  EXPECT_STREQ(getErrorMessage(), "a\nb");
  appendErrorMessage("cdef", 2);
  EXPECT_STREQ(getErrorMessage(), "a\nb\ncd");
  appendErrorMessage("", -1);
  appendErrorMessage("zz", 0);
  EXPECT_STREQ(getErrorMessage(), "a\nb\ncd");
  setErrorMessage("");
  EXPECT_EQ(getErrorMessage(), nullptr);
}

// With the device, the shipped font.tga and font.sh of the program folder.
struct FontDevice : ::testing::Test {
  char savedFolder[260];
  void SetUp() override {
    ASSERT_TRUE(openTestDevice());
    memcpy(savedFolder, programFolder, sizeof savedFolder);
    strcpy(programFolder, PROGRAM_FOLDER_WIN);
    initShaderCompiler();
    initFont();
  }
  void TearDown() override {
    closeFont();
    closeTestDevice();
    memcpy(programFolder, savedFolder, sizeof savedFolder);
  }
};

TEST_F(FontDevice, ShippedFontHasEightPixelCells) {
  EXPECT_EQ(guiFontHeight, 8);
  EXPECT_EQ(fontGlyphs[' '].x1 - fontGlyphs[' '].x0, 5);
  EXPECT_GT(fontGlyphs['M'].x1 - fontGlyphs['M'].x0, fontGlyphs['i'].x1 - fontGlyphs['i'].x0);
  for (int c = 33; c < 127; c++) EXPECT_LE(fontGlyphs[c].x1 - fontGlyphs[c].x0, 8) << c;
}

TEST_F(FontDevice, ABatchFlushesEvery1024Quads) {
  std::string text(600, 'H');
  int before = fontDrawCalls;
  d3dDevice->BeginScene();
  beginText();
  drawText(text.c_str(), -1, 0, 0, -1, -1, 0xFFFFFFFF);  // 1200 quads with the shadows
  EXPECT_EQ(fontDrawCalls - before, 1);
  EXPECT_EQ(fontLastDrawQuads, 1024);
  endText();
  EXPECT_EQ(fontDrawCalls - before, 2);
  EXPECT_EQ(fontLastDrawQuads, 176);
  beginText();
  endText();  // nothing queued: no draw
  EXPECT_EQ(fontDrawCalls - before, 2);
  d3dDevice->EndScene();
}

TEST_F(FontDevice, TextAndRectanglesReachTheirPixels) {
  Texture* target = createRenderTexture(TEST_WIDTH, TEST_HEIGHT, 1);
  ASSERT_TRUE(target);
  d3dDevice->BeginScene();
  setRenderTexture(target, 0, false);
  clearColor(0xFF000000);
  fontScale = 2;
  beginText();
  fillRect(10, 10, 30, 20, 0xFFFF0000);        // font coordinates: y up from the bottom
  frameRect(100, 100, 120, 110, 0xFF00FF00);
  drawText("Hi", -1, 200, 150, -1, -1, 0xFF0000FF);
  endText();
  d3dDevice->EndScene();
  fontScale = 1;
  auto at = [&](int x, int y) { return readPixel(target, x, TEST_HEIGHT - 1 - y) & 0xFFFFFF; };
  EXPECT_EQ(at(15, 15), 0xFF0000u);
  EXPECT_EQ(at(35, 15), 0x000000u);
  EXPECT_EQ(at(100, 105), 0x00FF00u);  // left column of the frame
  EXPECT_EQ(at(110, 105), 0x000000u);  // inside it
  EXPECT_EQ(at(120, 110), 0x00FF00u);  // top-right corner
  int blue = 0;
  for (int y = 150; y < 166; y++)
    for (int x = 200; x < 230; x++) blue += at(x, y) == 0x0000FFu;
  EXPECT_GT(blue, 20);
  releaseTexture(target);
}

}  // namespace
