// The main loop's step accounting, with a clock the test drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.h"
#include "platform.h"

namespace {

Ticks now;
Ticks clock() { return now; }

// Records what the loop does as letters: U update, R render, P present, S sleep.
struct Recorder : MainLoopDriver {
  std::string trace;
  int stallAtRender = -1;     // the render (0-based) after which a second passes
  Ticks stepAfterUpdate = 0;  // time one update takes
  int rendersLeft = 1000;
  int renders = 0;
  bool usable = true;
  bool frames = true;         // whether a render produces a frame
  size_t maxTrace = 200;
  std::vector<float> renderTimes;
  // the clock at each second tick, and what the loop had done just before it
  std::vector<Ticks> tickTimes;
  std::string beforeTick;

  void beginUpdate() override {}
  void pump() override {}
  void update(float seconds) override {
    EXPECT_FLOAT_EQ(seconds, 0.05f);
    trace += 'U';
    now += stepAfterUpdate;
    if (trace.size() >= maxTrace) quitRequested = true;
  }
  void endStep() override {}
  void pollWatcher() override {}
  void present() override { trace += 'P'; }
  int gpuLoad() override { return -1; }
  void secondTick() override {
    tickTimes.push_back(now);
    beforeTick += trace.empty() ? '-' : trace.back();
  }
  bool deviceUsable() override { return usable; }
  void sleep(int ms) override {
    trace += 'S';
    now += 1;
    if (ms < 0) ADD_FAILURE();
    if (trace.size() >= maxTrace) quitRequested = true;
  }
  bool render(float seconds) override {
    trace += 'R';
    renderTimes.push_back(seconds);
    if (renders++ == stallAtRender) now += 1000;
    if (--rendersLeft == 0 || trace.size() >= maxTrace) quitRequested = true;
    // a render takes a fifth of a step
    now += 10;
    return frames;
  }
};

struct LoopTest : ::testing::Test {
  void SetUp() override {
    now = 0;
    quitRequested = false;
    setTickSourceForTest(clock, 1000);  // 20 steps a second: 50 ticks a step
    setFixedStep(20, 5);
  }
  void TearDown() override {
    quitRequested = false;
    setTickSourceForTest(nullptr, 0);
    initTimer();
  }
};

TEST_F(LoopTest, FixedStepSettings) {
  EXPECT_EQ(stepTicks, 50);
  EXPECT_EQ(getStepMicroseconds(), 50000);
  setFixedStep(0, -3);
  EXPECT_EQ(stepTicks, 1000);
  EXPECT_EQ(maxCatchUpSteps, 0);
  setTickSourceForTest(clock, 10);
  setFixedStep(20, 5);
  EXPECT_EQ(stepTicks, 1);
}

TEST_F(LoopTest, OneSecondStallRunsSixUpdatesOneRenderThenOneMore) {
  Recorder r;
  r.stallAtRender = 3;
  r.rendersLeft = 7;
  runMainLoop(r);
  // find the stalled render: the fourth R
  size_t pos = 0;
  for (int i = 0; i < 4; i++) pos = r.trace.find('R', pos) + 1;
  std::string after = r.trace.substr(pos);
  // present of the stalled frame, six updates back to back, one render, the backlog is
  // dropped and one more update runs at once
  EXPECT_EQ(after.substr(0, 10), "PUUUUUURUP") << r.trace;
}

TEST_F(LoopTest, NormalPacingAlternatesUpdatesAndRenders) {
  Recorder r;
  r.rendersLeft = 40;
  runMainLoop(r);
  // renders take 10 ticks, a step is 50: five frames per update
  EXPECT_EQ(r.trace.substr(0, 12), "URPRPRPRPRPU") << r.trace;
  EXPECT_EQ(r.trace.back(), 'P');  // the last frame is presented before the loop returns
}

TEST_F(LoopTest, AtStartAtMostSixUpdatesPrecedeTheFirstRender) {
  Recorder r;
  r.stepAfterUpdate = 400;  // every update takes eight steps
  r.rendersLeft = 2;
  runMainLoop(r);
  EXPECT_EQ(r.trace.substr(0, 8), "UUUUUURU") << r.trace;
}

TEST_F(LoopTest, SleepsOnlyWhileTheDeviceIsUnusable) {
  struct NoFrames : Recorder {
    bool render(float t) override {
      Recorder::render(t);
      return false;
    }
  } r;
  r.usable = false;
  r.maxTrace = 60;
  runMainLoop(r);
  EXPECT_NE(r.trace.find('S'), std::string::npos) << r.trace;
  EXPECT_EQ(r.trace.find('P'), std::string::npos) << r.trace;
  Recorder ok;
  ok.rendersLeft = 20;
  quitRequested = false;
  runMainLoop(ok);
  EXPECT_EQ(ok.trace.find('S'), std::string::npos) << ok.trace;
}

TEST_F(LoopTest, RendersGetTheTimeSinceTheLastStepWasDue) {
  Recorder r;
  r.rendersLeft = 11;
  runMainLoop(r);
  // renders of 10 ticks: 0, 10, ... 40 ticks after each step's due time, which does not move
  // when the update itself is late
  std::vector<float> expected = {0, 0.01f, 0.02f, 0.03f, 0.04f, 0, 0.01f, 0.02f, 0.03f, 0.04f, 0};
  ASSERT_EQ(expected.size(), r.renderTimes.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_FLOAT_EQ(expected[i], r.renderTimes[i]) << i;

  // updates that take 35 ticks: the frame after each comes 35 ticks into the step
  Recorder slow;
  slow.stepAfterUpdate = 35;
  slow.rendersLeft = 4;
  quitRequested = false;
  runMainLoop(slow);
  EXPECT_EQ(slow.trace.substr(0, 10), "URPRPURPUR") << slow.trace;
  ASSERT_EQ(4u, slow.renderTimes.size());
  EXPECT_FLOAT_EQ(0.035f, slow.renderTimes[0]);
  EXPECT_FLOAT_EQ(0.045f, slow.renderTimes[1]);
  EXPECT_FLOAT_EQ(0.040f, slow.renderTimes[2]);  // step 2 was due at 50, its update ended at 90
  EXPECT_FLOAT_EQ(0.035f, slow.renderTimes[3]);
}

TEST_F(LoopTest, AStallRendersOneFrameOfAtLeastAStep) {
  Recorder r;
  r.stallAtRender = 3;
  r.rendersLeft = 6;
  runMainLoop(r);
  // the render after the six catch-up updates sees the whole backlog since the last due step
  ASSERT_GE(r.renderTimes.size(), 5u);
  EXPECT_GE(r.renderTimes[4], 0.05f);
  EXPECT_FLOAT_EQ(0, r.renderTimes[5]);  // the step clock was reset
}

TEST_F(LoopTest, TheSecondTickFollowsAPresentedFrameOnceASecond) {
  Recorder r;
  r.maxTrace = 100000;
  r.rendersLeft = 350;  // 3.5 s of frames of 10 ticks
  runMainLoop(r);
  ASSERT_EQ(3u, r.tickTimes.size());
  EXPECT_EQ("PPP", r.beforeTick);  // right after a present, never elsewhere
  for (size_t i = 0; i < r.tickTimes.size(); i++) {
    EXPECT_GE(r.tickTimes[i], (Ticks)(1000 * (i + 1)));
    EXPECT_LT(r.tickTimes[i], (Ticks)(1000 * (i + 1) + 20));  // the first present after it
  }

  // without frames to present (the device cannot render) there is no tick at all
  Recorder none;
  none.frames = false;
  none.usable = false;
  none.maxTrace = 100000;
  none.rendersLeft = 400;
  quitRequested = false;
  runMainLoop(none);
  EXPECT_GT(now, 3000);
  EXPECT_EQ(0u, none.tickTimes.size());
}

TEST_F(LoopTest, QuitBeforeTheLoopRunsNothing) {
  Recorder r;
  quitRequested = true;
  runMainLoop(r);
  EXPECT_EQ(r.trace, "");
}

}  // namespace
