// Tests of the audio library through its BASS interface: natively on the core
// (mixed by hand) and under Wine through BASS.dll and the capture file.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <vector>

#include "bass.h"
#include "harness.h"

namespace {

typedef std::vector<uint8_t> Bytes;
const double kPi = 3.14159265358979323846;

void put16(Bytes &b, unsigned v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void put32(Bytes &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A WAV file: `tag` 1 (PCM) or 3 (float), samples from f(frame, channel) in -1..1.
Bytes makeWav(int tag, int bits, int chans, int rate, int frames, std::function<double(int, int)> f) {
  Bytes d;
  for (int i = 0; i < frames; i++)
    for (int c = 0; c < chans; c++) {
      double v = f(i, c);
      if (tag == 3) {
        float x = (float)v;
        uint32_t u;
        memcpy(&u, &x, 4);
        put32(d, u);
      } else if (bits == 8) {
        d.push_back((uint8_t)lround(128 + v * 128 > 255 ? 255 : 128 + v * 128));
      } else if (bits == 16) {
        put16(d, (uint16_t)(int16_t)lround(v * 32768 > 32767 ? 32767 : v * 32768));
      } else if (bits == 24) {
        int32_t x = (int32_t)lround(v * 8388608 > 8388607 ? 8388607 : v * 8388608);
        d.push_back((uint8_t)x);
        d.push_back((uint8_t)(x >> 8));
        d.push_back((uint8_t)(x >> 16));
      } else {
        double s = v * 2147483648.0;
        put32(d, (uint32_t)(int32_t)(s > 2147483647.0 ? 2147483647.0 : s));
      }
    }
  Bytes w;
  for (char ch : std::string("RIFF"))
    w.push_back(ch);
  put32(w, (uint32_t)(36 + d.size()));
  for (char ch : std::string("WAVEfmt "))
    w.push_back(ch);
  put32(w, 16);
  put16(w, tag);
  put16(w, chans);
  put32(w, rate);
  put32(w, rate * chans * bits / 8);
  put16(w, chans * bits / 8);
  put16(w, bits);
  for (char ch : std::string("data"))
    w.push_back(ch);
  put32(w, (uint32_t)d.size());
  w.insert(w.end(), d.begin(), d.end());
  return w;
}

Bytes dcWav(double v, int frames) {
  return makeWav(1, 16, 1, 44100, frames, [v](int, int) { return v; });
}

Bytes readFile(const char *path) {
  Bytes b;
  FILE *f = fopen(path, "rb");
  if (!f)
    return b;
  int c;
  while ((c = fgetc(f)) != EOF)
    b.push_back((uint8_t)c);
  fclose(f);
  return b;
}

void writeFile(const char *path, const Bytes &b) {
  FILE *f = fopen(path, "wb");
  ASSERT_TRUE(f != nullptr);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

HSAMPLE loadSample(const Bytes &b, DWORD max, DWORD flags) {
  return BASS_SampleLoad(TRUE, b.data(), 0, (DWORD)b.size(), max, flags);
}

// Advances until the channel is no longer playing (or `ms` have passed).
void waitWhilePlaying(DWORD ch, unsigned ms) {
  for (unsigned t = 0; t < ms && BASS_ChannelIsActive(ch) == BASS_ACTIVE_PLAYING; t += 10)
    harnessAdvance(10);
}

size_t frames(const std::vector<float> &out) { return out.size() / 2; }

// Index of the first frame where either side is not silent, or the end.
size_t firstSound(const std::vector<float> &out, size_t from = 0) {
  for (size_t i = from; i < frames(out); i++)
    if (out[2 * i] != 0 || out[2 * i + 1] != 0)
      return i;
  return frames(out);
}

class Bass : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(harnessInit()) << BASS_ErrorGetCode(); }
  void TearDown() override {
    if (!finished)
      harnessFinish();
  }
  std::vector<float> finish() {
    finished = true;
    return harnessFinish();
  }
  bool finished = false;
};

} // namespace

TEST(BassDevice, VersionIs24) { EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u); }

// With no output device BASS_Init fails with BASS's device error, and every
// later call fails softly.
TEST(BassDevice, InitWithoutDeviceFailsAndLaterCallsFailSoftly) {
  if (harnessHasDevice())
    GTEST_SKIP() << "this machine has an audio device";
  EXPECT_FALSE(harnessInitDevice());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  Bytes w = dcWav(0.5, 100);
  EXPECT_EQ(loadSample(w, 1, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_EQ(BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), BASS_SAMPLE_FLOAT), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_ChannelPlay(0x10001, TRUE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ChannelIsActive(0x10001), (DWORD)BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelSetAttribute(0x10001, BASS_ATTRIB_VOL, 0.5f));
  EXPECT_EQ(BASS_ChannelSetSync(0x10001, BASS_SYNC_FREE, 0, nullptr, nullptr), 0u);
  EXPECT_FALSE(BASS_Free());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST_F(Bass, SecondInitIsRefused) {
  EXPECT_FALSE(BASS_Init(-1, 44100, 0, 0, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
}

// Volume and pan, clamped to their ranges, on a constant 0.5 signal.
TEST(BassMix, VolumeAndPan) {
  struct Case {
    float vol, pan, left, right;
  } cases[] = {
      {0.5f, -1, 0.25f, 0},   {1, 1, 0, 0.5f},        {1, 0, 0.5f, 0.5f},
      {1, 0.5f, 0.25f, 0.5f}, {2, -3, 0.5f, 0},       {0.5f, 0.5f, 0.125f, 0.25f},
  };
  Bytes w = dcWav(0.5, 2205);
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "vol " << k.vol << " pan " << k.pan);
    ASSERT_TRUE(harnessInit());
    HSAMPLE s = loadSample(w, 1, 0);
    ASSERT_NE(s, 0u);
    HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
    ASSERT_EQ(c, s) << "a sample with one playback has one handle";
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, BASS_ATTRIB_VOL, k.vol));
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, BASS_ATTRIB_PAN, k.pan));
    ASSERT_TRUE(BASS_ChannelPlay(c, TRUE));
    harnessAdvance(20);
    waitWhilePlaying(c, 2000);
    harnessAdvance(20);
    std::vector<float> out = harnessFinish();
    size_t n = 0;
    for (size_t i = 0; i < frames(out); i++) {
      if (out[2 * i] == 0 && out[2 * i + 1] == 0)
        continue;
      n++;
      ASSERT_NEAR(out[2 * i], k.left, 1e-4) << "frame " << i;
      ASSERT_NEAR(out[2 * i + 1], k.right, 1e-4) << "frame " << i;
      if (k.right == 0) {
        ASSERT_EQ(out[2 * i + 1], 0.0f);
      }
    }
    EXPECT_EQ(n, 2205u);
  }
}

// Every supported WAV encoding decodes to the same values; other rates are
// resampled to 44100 Hz.
TEST(BassMix, WavFormatsDecodeAndResample) {
  struct Case {
    int tag, bits, chans, rate;
  } cases[] = {{1, 8, 1, 44100},  {1, 16, 1, 44100}, {1, 24, 2, 44100}, {1, 32, 2, 44100},
               {3, 32, 1, 44100}, {3, 32, 2, 44100}, {1, 16, 2, 22050}, {1, 8, 2, 11025}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << k.tag << " bits " << k.bits << " chans " << k.chans
                                    << " rate " << k.rate);
    int n = k.rate / 20; // 50 ms
    Bytes w = makeWav(k.tag, k.bits, k.chans, k.rate, n, [](int, int c) { return c ? -0.25 : 0.5; });
    ASSERT_TRUE(harnessInit());
    HSAMPLE s = loadSample(w, 1, 0);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    BASS_SAMPLE info;
    ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
    EXPECT_EQ(info.freq, (DWORD)k.rate);
    EXPECT_EQ(info.chans, (DWORD)k.chans);
    EXPECT_EQ(info.origres, (DWORD)k.bits);
    EXPECT_EQ(info.length, (DWORD)(n * k.chans * 2)); // 16-bit unless asked otherwise
    EXPECT_EQ(info.max, 1u);
    EXPECT_FLOAT_EQ(info.volume, 1);
    HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
    ASSERT_TRUE(BASS_ChannelPlay(c, FALSE));
    waitWhilePlaying(c, 2000);
    harnessAdvance(20);
    std::vector<float> out = harnessFinish();
    size_t start = firstSound(out), count = 0;
    for (size_t i = start; i < frames(out) && (out[2 * i] != 0 || out[2 * i + 1] != 0); i++, count++) {
      ASSERT_NEAR(out[2 * i], 0.5f, 1e-6);
      ASSERT_NEAR(out[2 * i + 1], k.chans == 2 ? -0.25f : 0.5f, 1e-6);
    }
    EXPECT_NEAR((double)count, 2205, 44100.0 / k.rate + 1);
  }
}

// WAVE_FORMAT_EXTENSIBLE carries the encoding in its sub-format; a data chunk
// that claims more than the file holds plays what is there.
TEST_F(Bass, ExtensibleAndCutShortWav) {
  Bytes pcm = makeWav(1, 16, 2, 44100, 441, [](int, int c) { return c ? -0.25 : 0.5; });
  Bytes ext(pcm.begin(), pcm.begin() + 12);
  Bytes fmt = {'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF};
  fmt.insert(fmt.end(), pcm.begin() + 22, pcm.begin() + 36); // channels .. bits
  Bytes tail = {22, 0, 16, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  fmt.insert(fmt.end(), tail.begin(), tail.end());
  ext.insert(ext.end(), fmt.begin(), fmt.end());
  ext.insert(ext.end(), pcm.begin() + 36, pcm.end());
  HSAMPLE s = loadSample(ext, 1, 0);
  ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
  BASS_SAMPLE info;
  BASS_SampleGetInfo(s, &info);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(info.length, 441u * 4);

  Bytes cut(pcm.begin(), pcm.end() - 41); // ten frames and a byte short
  s = loadSample(cut, 1, 0);
  ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
  BASS_SampleGetInfo(s, &info);
  EXPECT_EQ(info.length, 430u * 4) << "the partial last frame is dropped";
}

TEST_F(Bass, OggSampleAndStreamDecode) {
  Bytes ogg = readFile("bass_tone441.ogg");
  ASSERT_FALSE(ogg.empty()) << "fixture missing";
  HSAMPLE s = BASS_SampleLoad(FALSE, "bass_tone441.ogg", 0, 0, 2, BASS_SAMPLE_VAM | BASS_SAMPLE_OVER_POS);
  ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
  BASS_SAMPLE info;
  ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 1u);
  EXPECT_NEAR((double)info.length, 11025 * 2, 2048);
  HSTREAM st = BASS_StreamCreateFile(TRUE, ogg.data(), 0, ogg.size(), BASS_SAMPLE_FLOAT);
  ASSERT_NE(st, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_ChannelPlay(st, FALSE));
  waitWhilePlaying(st, 2000);
  EXPECT_EQ(BASS_ChannelIsActive(st), (DWORD)BASS_ACTIVE_STOPPED);
  EXPECT_NEAR((double)BASS_ChannelGetPosition(st, BASS_POS_BYTE), 11025 * 4, 2048 * 4);
  std::vector<float> out = finish();
  float peak = 0;
  for (float v : out)
    peak = fabsf(v) > peak ? fabsf(v) : peak;
  EXPECT_NEAR(peak, 0.5f, 0.1f);
}

// When every playback is busy, the sample's override policy picks which one a
// new channel takes over; without one (or with only-new) there is no channel.
TEST_F(Bass, MaxPlaybacksAndOverridePolicies) {
  Bytes w = dcWav(0.5, 44100);
  struct Case {
    DWORD flags;
    int victim; // index of the channel taken over, -1: none available
  } cases[] = {
      {BASS_SAMPLE_OVER_POS, 1},  // longest playing: started first
      {BASS_SAMPLE_OVER_VOL, 2},  // lowest volume
      {BASS_SAMPLE_OVER_DIST, 0}, // no 3D positions: the oldest
      {0, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << std::hex << k.flags);
    HSAMPLE s = loadSample(w, 3, BASS_SAMPLE_VAM | k.flags);
    ASSERT_NE(s, 0u);
    HCHANNEL c[3];
    for (int i = 0; i < 3; i++) {
      c[i] = BASS_SampleGetChannel(s, FALSE);
      ASSERT_NE(c[i], 0u);
    }
    EXPECT_NE(c[0], c[1]);
    BASS_ChannelSetAttribute(c[0], BASS_ATTRIB_VOL, 0.5f);
    BASS_ChannelSetAttribute(c[2], BASS_ATTRIB_VOL, 0.25f);
    for (int i : {1, 2, 0})
      ASSERT_TRUE(BASS_ChannelPlay(c[i], FALSE));
    EXPECT_EQ(BASS_SampleGetChannel(s, TRUE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
    HCHANNEL n = BASS_SampleGetChannel(s, FALSE);
    if (k.victim < 0) {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
    } else {
      ASSERT_NE(n, 0u);
      for (int i = 0; i < 3; i++) {
        DWORD state = BASS_ChannelIsActive(c[i]);
        if (i == k.victim) {
          EXPECT_EQ(state, (DWORD)BASS_ACTIVE_STOPPED) << "channel " << i;
          EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << "the taken-over channel is freed";
        } else {
          EXPECT_EQ(state, (DWORD)BASS_ACTIVE_PLAYING) << "channel " << i;
        }
      }
      EXPECT_EQ(BASS_ChannelIsActive(n), (DWORD)BASS_ACTIVE_STOPPED);
    }
    ASSERT_TRUE(BASS_SampleFree(s));
  }
}

// Only-new never reuses a channel; without it a channel that has finished is
// reused before anything playing is taken over.
TEST_F(Bass, GetChannelWithAndWithoutOnlyNew) {
  Bytes w = dcWav(0.5, 441);
  HSAMPLE s = loadSample(w, 2, BASS_SAMPLE_VAM);
  HCHANNEL a = BASS_SampleGetChannel(s, TRUE), b = BASS_SampleGetChannel(s, TRUE);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, s);
  EXPECT_EQ(BASS_SampleGetChannel(s, TRUE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
  ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
  ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
  EXPECT_EQ(BASS_SampleGetChannel(s, FALSE), 0u) << "both busy and no override policy";
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCHAN);
  waitWhilePlaying(a, 2000);
  waitWhilePlaying(b, 2000);
  EXPECT_EQ(BASS_SampleGetChannel(s, TRUE), 0u) << "finished channels still count";
  HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
  EXPECT_NE(c, 0u);
  EXPECT_EQ(BASS_ChannelIsActive(a), (DWORD)BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << "the oldest finished channel was reused";
  EXPECT_TRUE(BASS_ChannelPlay(b, TRUE)) << "the other one is still there";
}

namespace {
void CALLBACK loopSync(HSYNC, DWORD channel, DWORD, void *user) {
  BASS_ChannelSetPosition(channel, (QWORD)(uintptr_t)user, BASS_POS_BYTE);
}
} // namespace

// A stream repeating through a mixing-time end sync that sets the position
// back (as the game loops its music), or through the loop flag, goes on
// without a gap: with the loop and the length whole periods of a tone, the
// output must be that tone, frame for frame, however often it went round.
namespace {
const int period = 90; // 490 Hz at 44100 Hz
// Steepest at the seam, so a lost or repeated frame shows.
double tone(int i) { return 0.5 * sin(2 * kPi * (i % period) / period + kPi / 4); }
} // namespace

TEST(BassStream, LoopSeamHasNoDiscontinuity) {
  const int length = 98 * period;
  Bytes w = makeWav(1, 16, 1, 44100, length,
                    [](int i, int) { return tone(i); });
  struct Case {
    double loopStart; // seconds; < 0: the loop flag instead of a sync
  } cases[] = {{0}, {0.1}, {-1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "loop start " << k.loopStart);
    ASSERT_TRUE(harnessInit());
    DWORD flags = BASS_SAMPLE_FLOAT | (k.loopStart < 0 ? BASS_SAMPLE_LOOP : 0);
    HSTREAM st = BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), flags);
    ASSERT_NE(st, 0u);
    if (k.loopStart >= 0) {
      QWORD pos = BASS_ChannelSeconds2Bytes(st, k.loopStart);
      EXPECT_EQ(pos, (QWORD)(k.loopStart * 44100) * 4);
      ASSERT_NE(BASS_ChannelSetSync(st, BASS_SYNC_MIXTIME | BASS_SYNC_END, 0, loopSync, (void *)(uintptr_t)pos),
                0u);
    }
    ASSERT_TRUE(BASS_ChannelPlay(st, FALSE));
    harnessAdvance(600); // about three times through
    EXPECT_EQ(BASS_ChannelIsActive(st), (DWORD)BASS_ACTIVE_PLAYING);
    QWORD at = BASS_ChannelGetPosition(st, BASS_POS_BYTE);
    EXPECT_LT(at, (QWORD)length * 4);
    ASSERT_TRUE(BASS_ChannelStop(st));
    std::vector<float> out = harnessFinish();
    size_t start = firstSound(out), end = start;
    while (end < frames(out) && out[2 * end] != 0)
      end++;
    ASSERT_GT(end - start, (size_t)length * 2) << "it went round at least twice";
    for (size_t i = start; i < end; i++)
      ASSERT_NEAR(out[2 * i], tone((int)(i - start)), 2.0 / 32768) << "frame " << i - start;
  }
}

// The game's music: an Ogg stream in memory, repeated by a mixing-time end
// sync. After the seam the output must be the stream again from its loop
// point, exactly as it decodes when played through once.
TEST(BassStream, OggLoopSeamContinuesTheStream) {
  Bytes ogg = readFile("bass_tone441.ogg");
  ASSERT_FALSE(ogg.empty());
  ASSERT_TRUE(harnessInit());
  HSTREAM st = BASS_StreamCreateFile(TRUE, ogg.data(), 0, ogg.size(), BASS_SAMPLE_FLOAT);
  ASSERT_NE(st, 0u);
  BASS_ChannelPlay(st, FALSE);
  waitWhilePlaying(st, 2000);
  size_t n = (size_t)(BASS_ChannelGetPosition(st, BASS_POS_BYTE) / 4);
  std::vector<float> once = harnessFinish();
  size_t from = firstSound(once);
  ASSERT_GE(frames(once), from + n);
  once.erase(once.begin(), once.begin() + 2 * from);

  for (double loopStart : {0.0, 0.1}) {
    SCOPED_TRACE(testing::Message() << "loop start " << loopStart);
    ASSERT_TRUE(harnessInit());
    st = BASS_StreamCreateFile(TRUE, ogg.data(), 0, ogg.size(), BASS_SAMPLE_FLOAT);
    QWORD pos = BASS_ChannelSeconds2Bytes(st, loopStart);
    size_t loop = (size_t)(pos / 4);
    BASS_ChannelSetSync(st, BASS_SYNC_MIXTIME | BASS_SYNC_END, 0, loopSync, (void *)(uintptr_t)pos);
    BASS_ChannelPlay(st, FALSE);
    harnessAdvance(700);
    BASS_ChannelStop(st);
    std::vector<float> out = harnessFinish();
    size_t start = firstSound(out), end = frames(out);
    while (end > start && out[2 * end - 2] == 0)
      end--;
    ASSERT_GT(end - start, n + (n - loop)) << "it went round at least twice";
    for (size_t i = 0; i < end - start; i++) {
      size_t j = i < n ? i : loop + (i - n) % (n - loop);
      ASSERT_NEAR(out[2 * (start + i)], once[2 * j], 1e-4) << "frame " << i;
    }
  }
}

namespace {
int g_freeCalls = 0;
DWORD g_freeChannel = 0;
void *g_freeUser = nullptr;
void CALLBACK countFree(HSYNC, DWORD channel, DWORD, void *user) {
  g_freeCalls++;
  g_freeChannel = channel;
  g_freeUser = user;
}
} // namespace

// A free sync runs when its stream is freed, by BASS_StreamFree or by
// BASS_Free, before the call returns; sample channels have them too.
TEST_F(Bass, FreeSyncRunsWhenTheStreamIsFreed) {
  Bytes w = dcWav(0.5, 4410);
  int token;
  g_freeCalls = 0;
  HSTREAM st = BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), BASS_SAMPLE_FLOAT);
  ASSERT_NE(BASS_ChannelSetSync(st, BASS_SYNC_FREE, 0, countFree, &token), 0u);
  BASS_ChannelPlay(st, FALSE);
  harnessAdvance(20);
  EXPECT_EQ(g_freeCalls, 0);
  ASSERT_TRUE(BASS_StreamFree(st));
  EXPECT_EQ(g_freeCalls, 1);
  EXPECT_EQ(g_freeChannel, st);
  EXPECT_EQ(g_freeUser, &token);
  EXPECT_FALSE(BASS_StreamFree(st));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

  HSTREAM st2 = BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), BASS_SAMPLE_FLOAT);
  BASS_ChannelSetSync(st2, BASS_SYNC_FREE, 0, countFree, nullptr);
  HSAMPLE s = loadSample(w, 2, 0);
  HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
  BASS_ChannelSetSync(c, BASS_SYNC_FREE, 0, countFree, nullptr);
  EXPECT_TRUE(BASS_SampleFree(s));
  EXPECT_EQ(g_freeCalls, 2);
  EXPECT_EQ(g_freeChannel, c);
  finish();
  EXPECT_EQ(g_freeCalls, 3);
  EXPECT_EQ(g_freeChannel, st2);
}

namespace {
int g_slideCalls = 0;
void CALLBACK stopOnSlide(HSYNC, DWORD channel, DWORD, void *) {
  g_slideCalls++;
  BASS_ChannelStop(channel);
}
} // namespace

// A one-time slide-end sync stops a channel when a 500 ms volume slide ends:
// the volume falls linearly over exactly 22050 frames, and the channel stops
// within the mix block in which the slide ended.
TEST_F(Bass, OneTimeSlideSyncStopsAtTheEndOfTheSlide) {
  Bytes w = dcWav(0.5, 44100 * 3);
  HSTREAM st = BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), BASS_SAMPLE_FLOAT);
  g_slideCalls = 0;
  ASSERT_TRUE(BASS_ChannelPlay(st, FALSE));
  harnessAdvance(100);
  HSYNC sync = BASS_ChannelSetSync(st, BASS_SYNC_ONETIME | BASS_SYNC_SLIDE, 0, stopOnSlide, nullptr);
  ASSERT_NE(sync, 0u);
  ASSERT_TRUE(BASS_ChannelSlideAttribute(st, BASS_ATTRIB_VOL, 0, 500));
  waitWhilePlaying(st, 3000);
  EXPECT_EQ(g_slideCalls, 1);
  EXPECT_EQ(BASS_ChannelIsActive(st), (DWORD)BASS_ACTIVE_STOPPED);
  QWORD stopped = BASS_ChannelGetPosition(st, BASS_POS_BYTE) / 4;
  // one-time: a second slide does not call it again
  BASS_ChannelSetAttribute(st, BASS_ATTRIB_VOL, 1);
  BASS_ChannelSlideAttribute(st, BASS_ATTRIB_VOL, 0.5f, 10);
  harnessAdvance(50);
  EXPECT_EQ(g_slideCalls, 1);
  EXPECT_FALSE(BASS_ChannelRemoveSync(st, sync));
  std::vector<float> out = finish();

  size_t start = firstSound(out), ramp = start;
  while (ramp < frames(out) && out[2 * ramp] == 0.5f)
    ramp++;
  ASSERT_LT(ramp, frames(out));
  ramp--; // the slide's first frame is still at full volume
  size_t zero = ramp;
  while (zero < frames(out) && out[2 * zero] != 0)
    zero++;
  EXPECT_EQ(zero - ramp, 22050u) << "slide length in frames";
  for (size_t i = ramp; i < zero; i += 1000)
    EXPECT_NEAR(out[2 * i], 0.5 * (1 - (double)(i - ramp) / 22050), 1e-4);
  EXPECT_EQ(firstSound(out, zero), frames(out)) << "silent after the slide";
  size_t slideEndAt = zero - start; // in the stream's frames
  EXPECT_GE(stopped, slideEndAt);
  EXPECT_LE(stopped, slideEndAt + 441) << "stopped in the block where the slide ended";
}

// A slide of no time takes the value at once, and its sync still runs.
TEST_F(Bass, SlideOfNoTime) {
  Bytes w = dcWav(0.5, 4410);
  HSTREAM st = BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), BASS_SAMPLE_FLOAT);
  g_slideCalls = 0;
  BASS_ChannelSetSync(st, BASS_SYNC_SLIDE, 0, stopOnSlide, nullptr);
  BASS_ChannelPlay(st, FALSE);
  harnessAdvance(20);
  ASSERT_TRUE(BASS_ChannelSlideAttribute(st, BASS_ATTRIB_VOL, 0.5f, 0));
  waitWhilePlaying(st, 2000);
  EXPECT_EQ(g_slideCalls, 1);
  std::vector<float> out = finish();
  for (size_t i = firstSound(out); i < frames(out); i++)
    ASSERT_TRUE(out[2 * i] == 0.5f || out[2 * i] == 0.25f || out[2 * i] == 0) << "frame " << i;
}

// BASS_ChannelIsActive through play, pause, stop and the end of a sample.
TEST_F(Bass, IsActiveThroughPlayPauseStopAndEnd) {
  Bytes w = dcWav(0.5, 4410);
  HSAMPLE s = loadSample(w, 2, 0);
  HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
  EXPECT_EQ(BASS_ChannelIsActive(c), (DWORD)BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelPause(c));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
  ASSERT_TRUE(BASS_ChannelPlay(c, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(c), (DWORD)BASS_ACTIVE_PLAYING);
  harnessAdvance(20);
  ASSERT_TRUE(BASS_ChannelPause(c));
  EXPECT_EQ(BASS_ChannelIsActive(c), (DWORD)BASS_ACTIVE_PAUSED);
  QWORD paused = BASS_ChannelGetPosition(c, BASS_POS_BYTE);
  harnessAdvance(30);
  EXPECT_EQ(BASS_ChannelGetPosition(c, BASS_POS_BYTE), paused);
  EXPECT_FALSE(BASS_ChannelPause(c));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  ASSERT_TRUE(BASS_ChannelPlay(c, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(c), (DWORD)BASS_ACTIVE_PLAYING);
  waitWhilePlaying(c, 2000);
  EXPECT_EQ(BASS_ChannelIsActive(c), (DWORD)BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK) << "a finished channel still exists";
  EXPECT_EQ(BASS_ChannelGetPosition(c, BASS_POS_BYTE), 4410u * 2);
  ASSERT_TRUE(BASS_ChannelPlay(c, FALSE)) << "plays again from the start";
  EXPECT_EQ(BASS_ChannelIsActive(c), (DWORD)BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(BASS_ChannelStop(c));
  EXPECT_EQ(BASS_ChannelIsActive(c), (DWORD)BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelPlay(c, FALSE)) << "a stopped sample channel is freed";
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

  // a stopped stream keeps its position and resumes from it
  HSTREAM st = BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), 0);
  ASSERT_TRUE(BASS_ChannelSetPosition(st, 2000, BASS_POS_BYTE));
  ASSERT_TRUE(BASS_ChannelPlay(st, FALSE));
  ASSERT_TRUE(BASS_ChannelStop(st));
  EXPECT_EQ(BASS_ChannelIsActive(st), (DWORD)BASS_ACTIVE_STOPPED);
  QWORD pos = BASS_ChannelGetPosition(st, BASS_POS_BYTE);
  EXPECT_GE(pos, 2000u);
  ASSERT_TRUE(BASS_ChannelPlay(st, FALSE));
  EXPECT_GE(BASS_ChannelGetPosition(st, BASS_POS_BYTE), pos);
}

TEST_F(Bass, PositionsAndConversions) {
  Bytes stereo = makeWav(1, 16, 2, 44100, 44100, [](int, int) { return 0.1; });
  Bytes mono = makeWav(1, 8, 1, 22050, 22050, [](int, int) { return 0.1; });
  HSTREAM f = BASS_StreamCreateFile(TRUE, stereo.data(), 0, stereo.size(), BASS_SAMPLE_FLOAT);
  HSTREAM m = BASS_StreamCreateFile(TRUE, mono.data(), 0, mono.size(), 0);
  HSAMPLE s = loadSample(mono, 1, 0);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(f, 1.0), 44100u * 8);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(f, 0.1), 4410u * 8);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(f, 44100 * 8), 1.0);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(m, 0.5), 11025u * 2);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, 0.5), 11025u * 2) << "a sample handle works too";
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(m, 11025 * 2), 0.5);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(0x7777, 1.0), (QWORD)-1);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_LT(BASS_ChannelBytes2Seconds(0x7777, 100), 0);

  EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 0u);
  ASSERT_TRUE(BASS_ChannelSetPosition(f, 8000 * 8 + 5, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetPosition(f, BASS_POS_BYTE), 8000u * 8) << "rounded down to a frame";
  EXPECT_FALSE(BASS_ChannelSetPosition(f, 44101 * 8, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  EXPECT_EQ(BASS_ChannelGetPosition(0x7777, BASS_POS_BYTE), (QWORD)-1);
}

TEST_F(Bass, AttributeAndSyncErrors) {
  Bytes w = dcWav(0.5, 441);
  HSTREAM st = BASS_StreamCreateFile(TRUE, w.data(), 0, w.size(), 0);
  EXPECT_FALSE(BASS_ChannelSetAttribute(st, 99, 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_FALSE(BASS_ChannelSlideAttribute(st, 99, 1, 100));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  EXPECT_EQ(BASS_ChannelSetSync(st, 77, 0, countFree, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
  HSYNC a = BASS_ChannelSetSync(st, BASS_SYNC_FREE, 0, countFree, nullptr);
  EXPECT_TRUE(BASS_ChannelRemoveSync(st, a));
  EXPECT_FALSE(BASS_ChannelRemoveSync(st, a));
  g_freeCalls = 0;
  BASS_StreamFree(st);
  EXPECT_EQ(g_freeCalls, 0) << "a removed sync does not run";
  EXPECT_EQ(loadSample(w, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_EQ(BASS_SampleLoad(FALSE, "no such file.wav", 0, 0, 1, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

// Sample default volume (as the sound layer sets it: get the info, change the
// volume, set it back) applies to channels made afterwards.
TEST_F(Bass, SampleInfoVolumeAppliesToNewChannels) {
  Bytes w = dcWav(0.5, 441);
  HSAMPLE s = loadSample(w, 1, BASS_SAMPLE_VAM | BASS_SAMPLE_OVER_POS);
  BASS_SAMPLE info;
  ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
  info.volume = 0.5f;
  ASSERT_TRUE(BASS_SampleSetInfo(s, &info));
  HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
  BASS_ChannelPlay(c, FALSE);
  waitWhilePlaying(c, 2000);
  harnessAdvance(20);
  std::vector<float> out = finish();
  size_t i = firstSound(out);
  ASSERT_LT(i, frames(out));
  EXPECT_NEAR(out[2 * i], 0.25f, 1e-4);
}

// Sample from a file with an offset and length, as the sound layer loads them.
TEST_F(Bass, SampleFromFileRegion) {
  Bytes w = dcWav(0.25, 1000);
  Bytes file(100, 'x');
  file.insert(file.end(), w.begin(), w.end());
  file.insert(file.end(), 50, 'y');
  std::string path = harnessTempName("bass_region.bin");
  writeFile(path.c_str(), file);
  HSAMPLE s = BASS_SampleLoad(FALSE, path.c_str(), 100, (DWORD)w.size(), 1, 0);
  ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
  BASS_SAMPLE info;
  BASS_SampleGetInfo(s, &info);
  EXPECT_EQ(info.length, 2000u);
  EXPECT_EQ(BASS_SampleLoad(FALSE, path.c_str(), 0, 0, 1, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
  remove(path.c_str());
}

// Damaged files fail to load with an error code, from memory and from a file,
// as samples and as streams.
TEST_F(Bass, DamagedFilesFailToLoad) {
  Bytes good = dcWav(0.5, 100);
  Bytes ogg = readFile("bass_tone441.ogg");
  ASSERT_FALSE(ogg.empty());
  auto patch = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
    for (uint8_t x : v)
      b[at++] = x;
    return b;
  };
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  Bytes scrambledOgg = ogg;
  for (size_t i = 28; i < 80 && i < ogg.size(); i++)
    scrambledOgg[i] ^= 0x5A;
  struct Case {
    const char *what;
    Bytes data;
    int error;
  } cases[] = {
      {"not audio", Bytes(64, 'z'), BASS_ERROR_FILEFORM},
      {"cut in the fmt chunk", cut(good, 30), BASS_ERROR_FILEFORM},
      {"fmt size past the end", patch(good, 16, {0xFF, 0xFF, 0xFF, 0x7F}), BASS_ERROR_FILEFORM},
      {"no data chunk", cut(good, 36), BASS_ERROR_FILEFORM},
      {"ADPCM", patch(good, 20, {2, 0}), BASS_ERROR_CODEC},
      {"12-bit", patch(good, 34, {12, 0}), BASS_ERROR_FORMAT},
      {"no channels", patch(good, 22, {0, 0}), BASS_ERROR_FILEFORM},
      {"six channels", patch(good, 22, {6, 0}), BASS_ERROR_FORMAT},
      {"block align wrong", patch(good, 32, {3, 0}), BASS_ERROR_FILEFORM},
      {"Ogg cut short", cut(ogg, 100), BASS_ERROR_FILEFORM},
      {"Ogg header scrambled", scrambledOgg, BASS_ERROR_FILEFORM},
      {"Ogg magic only", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0}, BASS_ERROR_FILEFORM},
  };
  std::string path = harnessTempName("bass_damaged.bin");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(loadSample(k.data, 1, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), k.error);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, k.data.data(), 0, k.data.size(), BASS_SAMPLE_FLOAT), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), k.error);
    writeFile(path.c_str(), k.data);
    EXPECT_EQ(BASS_SampleLoad(FALSE, path.c_str(), 0, 0, 1, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), k.error);
  }
  remove(path.c_str());
  EXPECT_NE(loadSample(good, 1, 0), 0u) << "the undamaged file loads";
}

namespace {
int g_loopSyncs = 0;
void CALLBACK restartAtZero(HSYNC, DWORD channel, DWORD, void *) {
  g_loopSyncs++;
  BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
}
} // namespace

// The main thread's calls against a running mixer: streams and channels come
// and go, slide, loop and stop while mixing goes on; every free sync runs
// once, and nothing is touched after it is freed.
TEST_F(Bass, CallsWhileTheMixerRuns) {
  Bytes shortWav = dcWav(0.1, 300), longWav = dcWav(0.1, 20000);
  HSAMPLE s = loadSample(shortWav, 3, BASS_SAMPLE_VAM | BASS_SAMPLE_OVER_POS);
  g_freeCalls = 0;
  harnessMixInBackground(true);
  int made = 0;
  std::vector<HSTREAM> live;
  for (int i = 0; i < 400; i++) {
    HSTREAM st = BASS_StreamCreateFile(TRUE, (i & 1 ? shortWav : longWav).data(), 0,
                                       (i & 1 ? shortWav : longWav).size(), BASS_SAMPLE_FLOAT);
    ASSERT_NE(st, 0u);
    made++;
    BASS_ChannelSetSync(st, BASS_SYNC_FREE, 0, countFree, nullptr);
    BASS_ChannelSetSync(st, BASS_SYNC_MIXTIME | BASS_SYNC_END, 0, restartAtZero, nullptr);
    BASS_ChannelSetSync(st, BASS_SYNC_ONETIME | BASS_SYNC_SLIDE, 0, stopOnSlide, nullptr);
    BASS_ChannelPlay(st, FALSE);
    BASS_ChannelSlideAttribute(st, BASS_ATTRIB_VOL, 0, 1 + i % 7);
    live.push_back(st);
    HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
    BASS_ChannelSetAttribute(c, BASS_ATTRIB_PAN, (i % 3) - 1.0f);
    BASS_ChannelPlay(c, TRUE);
    if (i % 5 == 0)
      BASS_ChannelStop(c);
    if (live.size() > 8) {
      BASS_ChannelGetPosition(live.front(), BASS_POS_BYTE);
      ASSERT_TRUE(BASS_StreamFree(live.front()));
      live.erase(live.begin());
    }
    if (i % 50 == 0)
      harnessAdvance(10);
  }
  harnessMixInBackground(false);
  EXPECT_EQ(g_freeCalls, made - (int)live.size());
  finish();
  EXPECT_EQ(g_freeCalls, made);
}
