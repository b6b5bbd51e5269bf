#include "perfDisplay.h"

#include <cstdint>
#include <cstdio>

#include "app.h"
#include "d3d.h"
#include "font.h"
#include "vecmath.h"

namespace {

struct RingStats {
  int count;  // entries taken; the figures are 0 without any
  int maximum, minimum, average;
};

// Over the count newest entries of a ring (those before writeIndex); without validOnly a
// negative entry (no GPU value) is taken like any other.
RingStats ringStats(const int* ring, int writeIndex, int count, bool validOnly) {
  RingStats s = {0, 0, 0, 0};
  int64_t sum = 0;
  for (int k = 1; k <= count; k++) {
    int v = ring[(writeIndex - k + TIMING_RING_SIZE) % TIMING_RING_SIZE];
    if (validOnly && v < 0) continue;
    if (!s.count || v > s.maximum) s.maximum = v;
    if (!s.count || v < s.minimum) s.minimum = v;
    sum += v;
    s.count++;
  }
  if (s.count) s.average = (int)((sum + s.count / 2) / s.count);
  return s;
}

void drawNumber(const char* format, int value, int x, int y, int alignX, int alignY) {
  char text[32];
  snprintf(text, sizeof text, format, value);
  drawText(text, -1, x, y, alignX, alignY, 0xFFFFFFFF);
}

}  // namespace

void drawTimingGraph(const int* ring, int writeIndex, int scale, int reference, bool atRight) {
  int W = backBufferWidth, H = backBufferHeight;
  int w = W / 400;
  if (w < 2) w = 2;
  int G = H / 4;
  int x0 = atRight ? W - TIMING_RING_SIZE * w : 0;
  int x1 = x0 + TIMING_RING_SIZE * w;
  int64_t fullScale = 2 * (int64_t)scale;
  fillRect(x0, 0, x1, G, 0x40000000);
  if (reference <= fullScale) fillRect(x0, 0, x1, (int)(G * (int64_t)reference / fullScale), 0x20008000);

  int M = 0;
  for (int i = 0; i < TIMING_RING_SIZE; i++)
    if (ring[i] > M) M = ring[i];

  bool labelled = false;
  for (int i = 0; i < TIMING_RING_SIZE; i++) {
    int v = ring[i];
    int left = x0 + w / 2 + 1 + i * w;
    int64_t h = v * (int64_t)G / fullScale;
    int height = h > G ? G : (int)h;
    int age = i - writeIndex;
    if (age < 0) age += TIMING_RING_SIZE;
    float t = (float)age / TIMING_RING_SIZE;
    Color colour(v < reference ? vec4(0, 0.5f * t, 0, 1) : vec4(0.5f * t, 0, 0, 1));
    fillRect(left, 0, left + w - 1, height, colour);
    if (!labelled && v == M) {
      labelled = true;
      int y = height > G / 2 ? height : G / 2;
      drawNumber("%d", v, left + (w - 2) / 2, y, atRight ? 1 : -1, -1);
    }
  }
}

void drawPerfHud() {
  pushFontState();
  int W = backBufferWidth, H = backBufferHeight;
  fontScale = H / (40 * guiFontHeight);
  if (fontScale < 1) fontScale = 1;
  lineSpacing = charSpacing = 0;
  int s = fontScale, c = guiFontHeight;
  int L = c * s;
  // n and a half lines
  auto half = [&](int n) { return (c / 2 + n * c) * s; };

  // only what was measured: the rings start as zeros, and -1 is a frame without a GPU value
  RingStats frame = ringStats(frameTimeRing, frameRingPos, frameRingCount, false);
  RingStats update = ringStats(updateTimeRing, updateRingPos, updateRingCount, false);
  RingStats gpu = ringStats(gpuLoadRing, frameRingPos, frameRingCount, true);

  int step = getStepMicroseconds();
  drawTimingGraph(frameTimeRing, frameRingPos, step, step, true);
  int updateScale = update.average > 1000 ? update.average : 1000;
  if (updateScale > step) updateScale = step;
  drawTimingGraph(updateTimeRing, updateRingPos, updateScale, step, false);

  fillRect(W - 12 * L, H - 14 * L, W, H, 0x40000000);
  int labelX = W - 11 * L;
  drawNumber("%d", framesPerSecond, W, H, 1, 1);
  drawText("FPS", -1, labelX, H, -1, 1, 0xFFFFFFFF);
  if (frame.count) {
    drawNumber("%02d", frame.maximum, W, H - half(1), 1, 1);
    drawNumber("%02d", frame.average, W, H - half(2), 1, 1);
    drawNumber("%02d", frame.minimum, W, H - half(3), 1, 1);
  }
  drawText("frame\ntime", -1, labelX, H - 3 * L, -1, 0, 0xFFFFFFFF);
  if (update.count) {
    drawNumber("%02d", update.maximum, W, H - 5 * L, 1, 1);
    drawNumber("%02d", update.average, W, H - 6 * L, 1, 1);
    drawNumber("%02d", update.minimum, W, H - 7 * L, 1, 1);
  }
  drawText("update\ntime", -1, labelX, H - half(6), -1, 0, 0xFFFFFFFF);
  drawNumber("%3d MB", (int)(getFreeVideoMemory() >> 20), W, H - half(8), 1, 1);
  drawText("tex\nmem", -1, labelX, H - 9 * L, -1, 0, 0xFFFFFFFF);
  if (gpu.count) {
    drawText("GPU\nload", -1, labelX, H - half(11), -1, 0, 0xFFFFFFFF);
    drawNumber("%3d%%", gpu.maximum, W, H - 10 * L, 1, 1);
    drawNumber("%3d%%", gpu.average, W, H - 11 * L, 1, 1);
    drawNumber("%3d%%", gpu.minimum, W, H - 12 * L, 1, 1);
  }
  popFontState();
}
