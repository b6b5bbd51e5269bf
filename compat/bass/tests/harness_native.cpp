#include "harness.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "bass.h"
#include "src/core.h"

namespace {
std::vector<float> g_out;
std::thread g_mixer;
std::atomic<bool> g_mixing{false};
} // namespace

void harnessMixInBackground(bool on) {
  if (on && !g_mixing) {
    g_mixing = true;
    g_mixer = std::thread([] {
      std::vector<float> block(vxbass::kBlockFrames * 2);
      while (g_mixing) {
        vxbass::mixOutput(block.data(), vxbass::kBlockFrames);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  } else if (!on && g_mixing) {
    g_mixing = false;
    g_mixer.join();
  }
}

bool harnessInit() {
  g_out.clear();
  return vxbass::initWithoutOutput();
}

void harnessAdvance(unsigned ms) {
  unsigned blocks = ms * vxbass::kMixRate / 1000 / vxbass::kBlockFrames;
  std::vector<float> block(vxbass::kBlockFrames * 2);
  for (unsigned i = 0; i < blocks; i++) {
    vxbass::mixOutput(block.data(), vxbass::kBlockFrames);
    g_out.insert(g_out.end(), block.begin(), block.end());
  }
}

std::vector<float> harnessFinish() {
  BASS_Free();
  std::vector<float> r;
  r.swap(g_out);
  return r;
}

bool harnessHasDevice() { return false; }

bool harnessInitDevice() { return BASS_Init(-1, 44100, 0, 0, nullptr); }

std::string harnessTempName(const char *name) { return std::to_string(getpid()) + "_" + name; }
