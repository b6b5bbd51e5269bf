// The main loop's step accounting, with a clock the test drives.
#include <gtest/gtest.h>

#include <string>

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
  size_t maxTrace = 200;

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
  void secondTick() override {}
  bool deviceUsable() override { return usable; }
  void sleep(int ms) override {
    trace += 'S';
    now += 1;
    if (ms < 0) ADD_FAILURE();
    if (trace.size() >= maxTrace) quitRequested = true;
  }
  bool render(float) override {
    trace += 'R';
    if (renders++ == stallAtRender) now += 1000;
    if (--rendersLeft == 0 || trace.size() >= maxTrace) quitRequested = true;
    // a render takes a fifth of a step
    now += 10;
    return true;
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

TEST_F(LoopTest, QuitBeforeTheLoopRunsNothing) {
  Recorder r;
  quitRequested = true;
  runMainLoop(r);
  EXPECT_EQ(r.trace, "");
}

}  // namespace
