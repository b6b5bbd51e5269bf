// The sound layer through BASS.dll: without a device, and with the capture file.
#include <bass.h>
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <math.h>
#include <stdio.h>

#include "kiln/alloc.h"
#include "kiln/sound.h"
#include "support.h"

namespace {

TEST(SoundLayer, WithoutADeviceEverythingFailsSoftly) {
  if (waveOutGetNumDevs() > 0) GTEST_SKIP() << "this machine has a sound device";
  std::string dir = scratchDir();
  writeToneWav(dir + "quiet.wav", 440, 0.1, 0.5);
  beginStdoutCapture();
  bool started = initSound(false);
  SoundHandle s = loadSample((dir + "quiet.wav").c_str(), 4, 0, 1, 0, 0);
  SoundHandle c = getSampleChannel(s, false);
  bool played = playChannel(c, true);
  bool volume = setSampleVolume(s, 0.5f);
  size_t before = dlmallinfo().uordblks;
  SoundHandle stream = loadStream((dir + "quiet.wav").c_str(), 0, 0.0, 0, 0);
  size_t after = dlmallinfo().uordblks;
  bool faded = fadeOutAndStop(stream, 100);
  bool closed = closeSound();
  std::string log = endStdoutCapture();
  EXPECT_FALSE(started);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(c, 0u);
  EXPECT_FALSE(played);
  EXPECT_FALSE(volume);
  EXPECT_EQ(stream, 0u);
  EXPECT_EQ(before, after);  // the stream's memory went back
  EXPECT_FALSE(faded);
  EXPECT_FALSE(closed);
  EXPECT_EQ(log.find("BASS init OK"), std::string::npos);
  EXPECT_NE(log.find("error loading sample from '" + dir + "quiet.wav'"), std::string::npos) << log;
  EXPECT_NE(log.find("error creating stream from '" + dir + "quiet.wav'"), std::string::npos) << log;
  EXPECT_NE(log.find("closing BASS"), std::string::npos);
}

struct Captured : ::testing::Test {
  std::string dir = scratchDir();
  void SetUp() override {
    beginStdoutCapture();
    bool ok = startCapture();
    std::string log = endStdoutCapture();
    ASSERT_TRUE(ok);
    EXPECT_NE(log.find("BASS init OK, 2d mode"), std::string::npos) << log;
  }
};

TEST_F(Captured, SampleChannelPlaysAtItsVolumeAndPan) {
  writeToneWav(dir + "a440.wav", 440, 0.2, 0.8);
  SoundHandle s = loadSample((dir + "a440.wav").c_str(), 2, 0, 1, 0, 0);
  ASSERT_NE(s, 0u);
  SoundHandle c = getSampleChannel(s, false);
  ASSERT_NE(c, 0u);
  EXPECT_TRUE(setChannelVolume(c, 0.5f));
  EXPECT_TRUE(setChannelPan(c, -0.5f));
  EXPECT_TRUE(playChannel(c, true));
  waitMs(400);
  EXPECT_TRUE(freeSample(s));
  Sound r = analyse(finishCapture());
  EXPECT_NEAR(r.peakLeft, 0.4f, 0.01f);   // 0.8 x 0.5
  EXPECT_NEAR(r.peakRight, 0.2f, 0.01f);  // balance: the far side x (1 - 0.5)
  EXPECT_NEAR(r.hz, 440, 10);
  EXPECT_NEAR(r.lastFrame - r.firstFrame, 0.2 * 44100, 200);
}

TEST_F(Captured, SampleVolumeAppliesToItsNewChannels) {
  writeToneWav(dir + "a660.wav", 660, 0.1, 0.8);
  SoundHandle s = loadSample((dir + "a660.wav").c_str(), 2, 0, 1, 0, 0);
  EXPECT_TRUE(setSampleVolume(s, 0.25f));
  EXPECT_TRUE(playChannel(getSampleChannel(s, false), true));
  waitMs(300);
  Sound r = analyse(finishCapture());
  EXPECT_NEAR(r.peakLeft, 0.2f, 0.01f);
  EXPECT_NEAR(r.peakRight, 0.2f, 0.01f);
}

TEST_F(Captured, SampleFlagsFollowTheKind) {
  writeToneWav(dir + "k.wav", 440, 0.05, 0.5);
  struct Case {
    int kind;
    uint8_t flags;
    DWORD expected;
  } cases[] = {{1, 0, 0x20040}, {1, 1, 0x30040}, {1, 2, 0x20040}, {2, 0, 0x10040},
               {3, 1, 0x20040}, {4, 0, 0x30040}, {0, 1, 0x40},     {7, 0, 0x40}};
  for (const Case& k : cases) {
    SoundHandle s = loadSample((dir + "k.wav").c_str(), 3, k.flags, k.kind, 0, 0);
    BASS_SAMPLE info;
    ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
    EXPECT_EQ(info.flags & 0x300FF, k.expected) << "kind " << k.kind << " flags " << (int)k.flags;
    EXPECT_EQ(info.max, 3u);
    freeSample(s);
  }
  finishCapture();
}

TEST_F(Captured, StreamAtOrPastItsEndFailsAndLeavesNothingOpen) {
  std::string path = dir + "short.bin";
  writeFile(path, std::string(100, 'x'));
  for (int offset : {100, 150}) {
    beginStdoutCapture();
    size_t before = dlmallinfo().uordblks;
    SoundHandle s = loadStream(path.c_str(), 0, -1.0, offset, 0);
    size_t after = dlmallinfo().uordblks;
    std::string log = endStdoutCapture();
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(after, before);
    EXPECT_NE(log.find("invalid offset " + std::to_string(offset) + " for '" + path + "'"), std::string::npos) << log;
  }
  // a length past the end: a short read
  beginStdoutCapture();
  size_t before = dlmallinfo().uordblks;
  EXPECT_EQ(loadStream(path.c_str(), 0, -1.0, 50, 100), 0u);
  size_t after = dlmallinfo().uordblks;
  std::string shortRead = endStdoutCapture();
  EXPECT_EQ(after, before);
  EXPECT_NE(shortRead.find("error reading stream file '" + path + "'"), std::string::npos) << shortRead;
  EXPECT_EQ(remove(path.c_str()), 0);  // no handle of it stayed open
  beginStdoutCapture();
  EXPECT_EQ(loadStream((dir + "none.wav").c_str(), 0, -1.0, 0, 0), 0u);
  std::string log = endStdoutCapture();
  EXPECT_NE(log.find("failed to open stream file '" + dir + "none.wav'"), std::string::npos) << log;
  finishCapture();
}

// The longest run of silent frames between the first and the last sounding one.
int longestGap(const std::vector<float>& s, const Sound& r) {
  int longest = 0, run = 0;
  for (int i = r.firstFrame; i <= r.lastFrame; i++) {
    bool quiet = fabsf(s[2 * i]) < 1e-3f;
    run = quiet ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

TEST_F(Captured, StreamWithALoopPointRepeatsAndWithoutPlaysOnce) {
  // 100 ms of 441 Hz: whole periods, so the loop seam continues the sine
  writeToneWav(dir + "loop.wav", 441, 0.1, 0.8);
  struct Case {
    double loopStart;
    bool repeats;
  } cases[] = {{-1.0, false}, {0.0, true}, {1e12, true}};  // 1e12 s: no byte position, so the beginning
  bool first = true;
  for (const Case& c : cases) {
    if (!first) {
      ASSERT_TRUE(startCapture());
    }
    first = false;
    SoundHandle s = loadStream((dir + "loop.wav").c_str(), 0, c.loopStart, 0, 0);
    ASSERT_NE(s, 0u);
    EXPECT_TRUE(playChannel(s, true));
    waitMs(450);
    EXPECT_EQ(isChannelPlaying(s), c.repeats) << c.loopStart;
    std::vector<float> out = finishCapture();
    Sound r = analyse(out);
    if (c.repeats) {
      EXPECT_GT(r.lastFrame - r.firstFrame, 3 * 4410) << c.loopStart;
      EXPECT_LT(longestGap(out, r), 3) << c.loopStart;
    } else {
      EXPECT_NEAR(r.lastFrame - r.firstFrame, 4410, 100);
    }
    EXPECT_NEAR(r.hz, 441, 10) << c.loopStart;
  }
}

TEST_F(Captured, StreamMemoryGoesBackWhenTheStreamIsFreed) {
  writeToneWav(dir + "mem.wav", 441, 0.5, 0.5);
  dlfreeDeferredNow();
  size_t before = dlmallinfo().uordblks;
  SoundHandle s = loadStream((dir + "mem.wav").c_str(), 0, 0.0, 0, 0);
  ASSERT_NE(s, 0u);
  EXPECT_GT(dlmallinfo().uordblks, before + 44100);
  EXPECT_TRUE(freeStream(s));
  dlfreeDeferredNow();
  EXPECT_EQ(dlmallinfo().uordblks, before);
  finishCapture();
}

TEST_F(Captured, FadeOutOfNoTimeStopsAtOnceAndAFadeStopsAtItsEnd) {
  writeToneWav(dir + "long.wav", 441, 3.0, 0.5);
  SoundHandle a = loadStream((dir + "long.wav").c_str(), 0, -1.0, 0, 0);
  SoundHandle b = loadStream((dir + "long.wav").c_str(), 0, -1.0, 0, 0);
  ASSERT_TRUE(playChannel(a, true));
  ASSERT_TRUE(playChannel(b, true));
  EXPECT_TRUE(fadeOutAndStop(a, 0));
  EXPECT_FALSE(isChannelPlaying(a));
  EXPECT_TRUE(fadeOutAndStop(b, 500));
  EXPECT_TRUE(isChannelPlaying(b));
  waitMs(900);
  EXPECT_FALSE(isChannelPlaying(b));
  EXPECT_FALSE(fadeOutAndStop(12345, 500));  // no channel: no slide, and the sync is not left behind
  finishCapture();
}

}  // namespace
