// The performance panel's figures and the graphs' rectangles as the font layer receives them
// (a recording font layer), from rings that the test fills as the main loop would.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "app.h"
#include "d3d.h"
#include "font.h"
#include "perfDisplay.h"
#include "../kiln_gui/recording_font.h"

// What the display reads from the loop and the device.
int updateTimeRing[TIMING_RING_SIZE];
int frameTimeRing[TIMING_RING_SIZE];
int gpuLoadRing[TIMING_RING_SIZE];
int updateRingPos, frameRingPos, updateRingCount, frameRingCount;
int framesPerSecond;
int getStepMicroseconds() { return 50000; }
static unsigned freeVideoMemory;
unsigned getFreeVideoMemory() { return freeVideoMemory; }

namespace {

// 1280 x 720: font scale 720 / 320 = 2, a line L = 16 pixels, half lines (4 + 8 n) x 2.
const int W = 1280, H = 720, L = 16;
int half(int n) { return (4 + 8 * n) * 2; }

struct Panel : ::testing::Test {
  void SetUp() override {
    backBufferWidth = W;
    backBufferHeight = H;
    guiFontHeight = 8;
    memset(frameTimeRing, 0, sizeof frameTimeRing);
    memset(updateTimeRing, 0, sizeof updateTimeRing);
    memset(gpuLoadRing, 0, sizeof gpuLoadRing);
    updateRingPos = frameRingPos = updateRingCount = frameRingCount = 0;
    framesPerSecond = 60;
    freeVideoMemory = 300u << 20;
  }
  // As the loop records: at the write position, which then advances.
  static void record(int* ring, int& pos, int& count, int v) {
    ring[pos] = v;
    pos = (pos + 1) % TIMING_RING_SIZE;
    if (count < TIMING_RING_SIZE) count++;
  }
  void frame(int us, int gpu) {
    gpuLoadRing[frameRingPos] = gpu;
    record(frameTimeRing, frameRingPos, frameRingCount, us);
  }
  void update(int us) { record(updateTimeRing, updateRingPos, updateRingCount, us); }

  // Draws the display; the texts right-aligned at the screen's right edge, top first, as
  // "y:text", and the panel's labels.
  std::vector<std::string> figures, labels;
  void draw() {
    fontCalls.clear();
    drawPerfHud();
    figures.clear();
    labels.clear();
    for (const std::string& c : fontCalls) {
      char text[64];
      int x, y, ax, ay;
      if (sscanf(c.c_str(), "text '%63[^']' %d %d %d %d", text, &x, &y, &ax, &ay) != 5) continue;
      if (x == W && ax == 1 && ay == 1) figures.push_back(std::to_string(y) + ":" + text);
      if (x == W - 11 * L) labels.push_back(text);
    }
  }
};

std::string at(int y, const char* text) { return std::to_string(y) + ":" + text; }

// The filled rectangles recorded since the last clear, by their left edge: (top, colour) of the
// last one at each edge that matches.
std::map<int, std::pair<int, unsigned>> fills(bool (*match)(unsigned colour)) {
  std::map<int, std::pair<int, unsigned>> r;
  for (const std::string& c : fontCalls) {
    int x0, y0, x1, y1;
    unsigned colour;
    if (sscanf(c.c_str(), "fill %d %d %d %d %X", &x0, &y0, &x1, &y1, &colour) == 5 && match(colour))
      r[x0] = {y1, colour};
  }
  return r;
}
bool opaque(unsigned colour) { return colour >> 24 == 0xFF; }
bool band(unsigned colour) { return colour == 0x20008000; }

// A bar's channel is 0.5 x age / 200 x 255 rounded to the nearest integer, ties to even:
// ages 40 and 120 give 25.5 and 76.5.
TEST_F(Panel, BarColoursRoundTiesToEven) {
  const struct { int age; unsigned channel; } rows[] = {{0, 0}, {1, 1}, {40, 26}, {120, 76}, {199, 127}};
  // entries below the reference (green) in the first half of the ring, at it (red) in the second
  int ring[TIMING_RING_SIZE];
  for (int i = 0; i < TIMING_RING_SIZE; i++) ring[i] = i < 100 ? 0 : 10;
  for (int writeIndex : {0, 100}) {
    fontCalls.clear();
    drawTimingGraph(ring, writeIndex, 10, 10, true);
    auto bars = fills(opaque);
    for (const auto& row : rows) {
      int i = (writeIndex + row.age) % TIMING_RING_SIZE;
      SCOPED_TRACE("age " + std::to_string(row.age) + ", bar " + std::to_string(i));
      int left = W - 600 + 1 + 1 + i * 3;  // 3-pixel bars
      ASSERT_EQ(1u, bars.count(left));
      EXPECT_EQ(0xFF000000u | (i < 100 ? row.channel << 8 : row.channel << 16), bars[left].second);
    }
  }
}

// The update graph's full height is twice the larger of 1000 and the update average, at most
// twice the step (50000): its first bar's height and the reference band show the scale.
TEST_F(Panel, UpdateGraphScaleFollowsTheAverageUpToTheStep) {
  const struct { int even, odd, barHeight, bandTop; } rows[] = {
      {300, 300, 27, -1},         // 1000: 180 x 300 / 2000, the step beyond the full height
      {2000, 4000, 60, -1},       // the average 3000: 180 x 2000 / 6000
      {60000, 100000, 108, 90},   // the average 80000, capped at 50000: 180 x 60000 / 100000
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.even);
    SetUp();
    for (int i = 0; i < TIMING_RING_SIZE; i++) update(i % 2 ? row.odd : row.even);
    draw();
    auto bars = fills(opaque);
    ASSERT_EQ(1u, bars.count(2));  // the left graph's first bar
    EXPECT_EQ(row.barHeight, bars[2].first);
    auto bands = fills(band);
    EXPECT_EQ(row.bandTop, bands.count(0) ? bands[0].first : -1);
  }
}

TEST_F(Panel, BeforeAnythingWasMeasuredOnlyTheFramesPerSecondAndMemoryShow) {
  draw();
  EXPECT_EQ(figures, (std::vector<std::string>{at(H, "60"), at(H - half(8), "300 MB")}));
  EXPECT_EQ(labels, (std::vector<std::string>{"FPS", "frame\ntime", "update\ntime", "tex\nmem"}));
}

TEST_F(Panel, AFewFramesGiveTheirOwnFiguresNotTheRingsZeros) {
  frame(16000, -1);
  frame(17000, -1);
  frame(15000, -1);
  update(300);
  update(500);
  freeVideoMemory = (64u << 20) + 12345;  // the MB figure is cut, not rounded
  draw();
  EXPECT_EQ(figures, (std::vector<std::string>{
                         at(H, "60"), at(H - half(1), "17000"), at(H - half(2), "16000"), at(H - half(3), "15000"),
                         at(H - 5 * L, "500"), at(H - 6 * L, "400"), at(H - 7 * L, "300"),
                         at(H - half(8), " 64 MB")}));
  // no GPU value was read: no GPU rows
  EXPECT_EQ(labels, (std::vector<std::string>{"FPS", "frame\ntime", "update\ntime", "tex\nmem"}));
}

TEST_F(Panel, AWrappedRingAveragesItsTwoHundredNewestEntries) {
  for (int i = 0; i < 250; i++) frame(i < 60 ? 99999 : i == 100 ? 3000 : 1000, 30);  // the first 50 overwritten
  for (int i = 0; i < 7; i++) update(i < 2 ? 1 : 7);  // short values print with two digits
  draw();
  ASSERT_EQ(11u, figures.size());
  // 199 x 1000 + 3000 + the ten 99999 entries still in the ring
  int64_t sum = 189 * 1000 + 3000 + 10 * 99999;
  EXPECT_EQ(at(H - half(1), "99999"), figures[1]);
  EXPECT_EQ(at(H - half(2), std::to_string((sum + 100) / 200).c_str()), figures[2]);
  EXPECT_EQ(at(H - half(3), "1000"), figures[3]);
  EXPECT_EQ(at(H - 5 * L, "07"), figures[4]);
  EXPECT_EQ(at(H - 6 * L, "05"), figures[5]);  // (2 + 35 + 3) / 7
  EXPECT_EQ(at(H - 7 * L, "01"), figures[6]);
  EXPECT_EQ(at(H - 10 * L, " 30%"), figures[8]);
}

TEST_F(Panel, GpuFiguresLeaveOutTheFramesWithoutAValue) {
  frame(16000, 40);
  frame(16000, -1);
  frame(16000, 61);
  frame(16000, -1);
  draw();
  ASSERT_EQ(8u, figures.size());  // no update was measured
  EXPECT_EQ(at(H - 10 * L, " 61%"), figures[5]);
  EXPECT_EQ(at(H - 11 * L, " 51%"), figures[6]);  // (101 + 1) / 2
  EXPECT_EQ(at(H - 12 * L, " 40%"), figures[7]);
  EXPECT_EQ(labels.back(), "GPU\nload");
  // the label sits on the middle of the three rows
  bool found = false;
  for (const std::string& c : fontCalls)
    found |= c.find("text 'GPU\nload' " + std::to_string(W - 11 * L) + " " + std::to_string(H - half(11)) + " -1 0") == 0;
  EXPECT_TRUE(found);
}

TEST_F(Panel, FontStateIsSavedAndRestored) {
  fontScale = 3;
  lineSpacing = 5;
  charSpacing = 2;
  frame(16000, -1);
  draw();
  EXPECT_EQ("push", fontCalls.front());
  EXPECT_EQ("pop", fontCalls.back());
  EXPECT_NE(std::string::npos, fontCalls[fontCalls.size() - 2].find("scale 2 spacing 0 0"));
  EXPECT_EQ(3, fontScale);
  EXPECT_EQ(5, lineSpacing);
  EXPECT_EQ(2, charSpacing);
}

}  // namespace
