// The timing graphs and the panel, drawn with a real device and the shipped font into a
// render texture of the size the engine takes the back buffer to have.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app.h"
#include "d3d.h"
#include "d3d_fixture.h"
#include "d3d_shaders.h"
#include "font.h"
#include "perfDisplay.h"
#include "platform.h"

namespace {

struct PerfDisplay : ::testing::Test {
  char savedFolder[260];
  int savedW, savedH;
  Texture* target = nullptr;
  std::vector<uint32_t> pixels;
  int W = 0, H = 0;

  void SetUp() override {
    initTimer();
    ASSERT_TRUE(openTestDevice());
    memcpy(savedFolder, programFolder, sizeof savedFolder);
    strcpy(programFolder, PROGRAM_FOLDER_WIN);
    strcpy(vertexShaderProfile, "vs_2_0");  // what the settings give
    strcpy(pixelShaderProfile, "ps_2_0");
    initShaderCompiler();
    initFont();
    savedW = backBufferWidth;
    savedH = backBufferHeight;
  }
  void TearDown() override {
    if (target) releaseTexture(target);
    backBufferWidth = savedW;
    backBufferHeight = savedH;
    closeFont();
    closeTestDevice();
    memcpy(programFolder, savedFolder, sizeof savedFolder);
  }
  // Draws into a w x h target cleared to black and keeps its pixels.
  template <class F>
  void render(int w, int h, F draw) {
    W = backBufferWidth = w;
    H = backBufferHeight = h;
    if (target) releaseTexture(target);
    target = createRenderTexture(w, h, 1);
    ASSERT_TRUE(target);
    d3dDevice->BeginScene();
    setRenderTexture(target, 0, false);
    clearColor(0xFF000000);
    beginText();
    draw();
    endText();
    d3dDevice->EndScene();
    int pitch = 0;
    auto* bits = static_cast<const unsigned char*>(beginTextureReadBack(target, &pitch));
    ASSERT_TRUE(bits);
    pixels.resize((size_t)w * h);
    for (int y = 0; y < h; y++) memcpy(&pixels[(size_t)y * w], bits + (size_t)y * pitch, (size_t)w * 4);
    endTextureReadBack(target);
  }
  // font coordinates: y up from the bottom edge
  uint32_t at(int x, int y) const { return pixels[(size_t)(H - 1 - y) * W + x] & 0xFFFFFF; }
  int count(int x0, int y0, int x1, int y1, uint32_t rgb) const {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += at(x, y) == rgb;
    return n;
  }
};

// 0x40000000 over black stays black; the reference band 0x20008000 gives green 16.
const uint32_t kBand = 0x001000;

// 0.5 x age / 200 x 255 = age x 255 / 400, to the nearest integer, ties to even
uint32_t barColour(int entry, int reference, int age) {
  int q = age * 255 / 400, r = age * 255 % 400;
  uint32_t c = q + (r > 200 || (r == 200 && q % 2));
  return entry < reference ? c << 8 : c << 16;
}

TEST_F(PerfDisplay, GraphBarsHeightsColoursAndBand) {
  // 1280 x 720: bars 3 pixels wide, graph 180 high; entries 0, 10, ... 1990, scale 1000
  int ring[200];
  for (int i = 0; i < 200; i++) ring[i] = i * 10;
  const int writeIndex = 50;
  render(1280, 720, [&] { drawTimingGraph(ring, writeIndex, 1000, 1000, true); });
  const int x0 = 1280 - 600, G = 180;
  for (int i : {0, 1, 49, 50, 90, 99, 100, 120, 150, 170}) {  // 90 and 170: ages 40 and 120, ties
    SCOPED_TRACE(i);
    int left = x0 + 1 + 1 + i * 3;
    int height = ring[i] * G / 2000;
    int age = (i - writeIndex + 200) % 200;
    uint32_t colour = barColour(ring[i], 1000, age);
    if (height > 0) {
      EXPECT_EQ(at(left, 0), colour);
      EXPECT_EQ(at(left + 1, height - 1), colour);
    }
    // the gap right of the bar, and above it: the band in the lower half, black above
    EXPECT_EQ(at(left + 2, 1), kBand);
    EXPECT_EQ(at(left, height), height < G / 2 ? kBand : 0u);
  }
  EXPECT_EQ(at(x0 - 1, 1), 0u);  // nothing left of the graph
  // the bar just before the write index is the newest and brightest
  EXPECT_EQ(at(x0 + 2 + 49 * 3, 0), 0x7F00u);
  EXPECT_EQ(at(x0 + 2 + 50 * 3, 0) , 0u);
  // the maximum's value, white, left of the last bar and above its top (179)
  int left199 = x0 + 2 + 199 * 3;
  EXPECT_GT(count(left199 - 60, 179, left199 + 1, 179 + 16, 0xFFFFFF), 10);
  EXPECT_EQ(count(left199 + 1, 179, 1280, 200, 0xFFFFFF), 0);
}

TEST_F(PerfDisplay, LeftGraphWithoutBandAndTwoPixelBars) {
  // 640 x 360: bars 2 wide, graph 90 high; the reference beyond the full height: no band
  int ring[200];
  for (int i = 0; i < 200; i++) ring[i] = 500;
  ring[30] = 900;  // the maximum, below the reference
  render(640, 360, [&] { drawTimingGraph(ring, 0, 1000, 50000, false); });
  const int G = 90;
  int h = 500 * G / 2000;
  EXPECT_EQ(at(2, 0), barColour(500, 50000, 0));       // bar 0: the oldest, black
  EXPECT_EQ(at(2 + 2 * 199, h - 1), barColour(500, 50000, 199));
  EXPECT_EQ(at(3 + 2 * 100, h - 1), 0u);                // the gap between bars
  EXPECT_EQ(at(2 + 2 * 100, h), 0u);                    // above the bar: no band
  EXPECT_EQ(count(0, h, 400, G, kBand), 0);  // above the bars (one of which has green 16)
  // the label right of bar 30 at half height
  int left30 = 2 + 2 * 30;
  EXPECT_GT(count(left30, G / 2, left30 + 40, G / 2 + 16, 0xFFFFFF), 10);
  EXPECT_EQ(count(0, G / 2, left30, G / 2 + 16, 0xFFFFFF), 0);
}

// The figures themselves are checked as text in perf_panel_test.cpp; here the whole display
// on a device: the panel's box, the graphs with their scales.
TEST_F(PerfDisplay, WholeDisplayPanelBoxAndGraphScales) {
  setFixedStep(20, 5);
  for (int i = 0; i < 200; i++) {
    frameTimeRing[i] = 16000;
    updateTimeRing[i] = 300;
    gpuLoadRing[i] = i % 2 ? 40 : -1;
  }
  frameRingPos = updateRingPos = 100;  // bar 0 halfway bright
  frameRingCount = updateRingCount = 200;
  framesPerSecond = 60;
  render(1280, 720, [&] { drawPerfHud(); });
  // scale 720 / 320 = 2: L = 16; the panel reaches down to H - 14L, the labels start at W - 11L
  const int L = 16;
  EXPECT_GT(count(1280 - 12 * L, 720 - 14 * L, 1280, 720, 0xFFFFFF), 200);
  EXPECT_EQ(count(0, 720 - 14 * L, 1280 - 12 * L, 720, 0xFFFFFF), 0);
  EXPECT_EQ(count(1280 - 12 * L, 720 - 14 * L, 1280 - 11 * L, 720, 0xFFFFFF), 0);
  // the update graph: full height 2000 us, so bars of 300 us are 180 x 300 / 2000 = 27 high
  EXPECT_NE(at(2, 26), 0u);
  EXPECT_EQ(at(2, 27), 0u);
  // the frame graph: reference band up to half height, bars 180 x 16000 / 100000 = 28 high
  EXPECT_NE(at(1280 - 600 + 2, 27), 0u);
  EXPECT_EQ(at(1280 - 600 + 2, 28), kBand);
}

}  // namespace
