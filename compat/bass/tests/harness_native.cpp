#include "harness.h"

#include "bass.h"
#include "src/core.h"

namespace {
std::vector<float> g_out;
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
