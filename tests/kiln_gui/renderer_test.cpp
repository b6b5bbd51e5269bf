// The Direct3D GUI renderer's conversion to the font layer: y down to y up, rounding to even,
// the alignment, the text scale and the font state around each text.
#include <gtest/gtest.h>

#include "d3d.h"
#include "font.h"
#include "kilnGuiRenderer.h"
#include "recording_font.h"

using Calls = std::vector<std::string>;

class KilnRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    backBufferWidth = 1280;
    backBufferHeight = 720;
    fontScale = 3;
    lineSpacing = 2;
    charSpacing = 1;
    fontCalls.clear();
  }
};

TEST_F(KilnRenderer, SurfaceAndFontHeight) {
  EXPECT_EQ(kilnGuiRenderer->screenWidth(), 1280);
  EXPECT_EQ(kilnGuiRenderer->screenHeight(), 720);
  guiFontHeight = 16;
  EXPECT_EQ(kilnGuiRenderer->fontHeight(), 16);
  guiFontHeight = 8;
}

TEST_F(KilnRenderer, RectanglesFlipAndRoundToEven) {
  kilnGuiRenderer->fillRect(2.5f, 0, 3.5f, 10, 0xFF102030);
  kilnGuiRenderer->frameRect(-0.5f, 719, 1.5f, 2.4f, 0x80FFFFFF);
  kilnGuiRenderer->fillRect(0.49f, 0.51f, 1279.6f, 720, 1);
  EXPECT_EQ(fontCalls, (Calls{
                           "fill 2 719 4 709 FF102030",
                           "frame 0 0 2 717 80FFFFFF",
                           "fill 0 718 1280 -1 00000001",
                       }));
}

TEST_F(KilnRenderer, TextAtItsScaleWithTheStateKept) {
  // top edge at GUI y 10: font y 709 with the alignment turned upside down
  kilnGuiRenderer->drawText("Play", -1, 100.5f, 10, -1, -1, 0xFFFFFFFF, 6);
  kilnGuiRenderer->drawText("Quit", 2, 101.5f, 20.5f, 1, 1, 0xFFC8C8C8, 2);
  kilnGuiRenderer->drawText("Mid", -1, 0, 0, 0, 0, 0xFF000000, 1);
  EXPECT_EQ(fontCalls, (Calls{
                           "push",
                           "text 'Play' 100 709 -1 1 FFFFFFFF scale 6 spacing 0 0",
                           "pop",
                           "push",
                           "text 'Qu' 102 699 1 -1 FFC8C8C8 scale 2 spacing 0 0",
                           "pop",
                           "push",
                           "text 'Mid' 0 719 0 0 FF000000 scale 1 spacing 0 0",
                           "pop",
                       }));
  EXPECT_EQ(fontScale, 3);
  EXPECT_EQ(lineSpacing, 2);
  EXPECT_EQ(charSpacing, 1);
}

TEST_F(KilnRenderer, MeasureAtTheScale) {
  float w = -1, h = -1;
  kilnGuiRenderer->measureText("Hello", -1, &w, &h, 4);
  EXPECT_FLOAT_EQ(w, 5 * 5 * 4);
  EXPECT_FLOAT_EQ(h, 7 * 4);
  EXPECT_EQ(fontCalls, (Calls{"push", "measure 5 scale 4 spacing 0 0", "pop"}));
  EXPECT_EQ(fontScale, 3);
  EXPECT_EQ(lineSpacing, 2);
}
