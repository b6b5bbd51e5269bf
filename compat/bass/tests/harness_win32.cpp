#include "harness.h"

#include <stdio.h>
#include <string.h>

#include "bass.h"
#include <mmsystem.h>

namespace {
char g_path[MAX_PATH];
int g_runs = 0;
} // namespace

bool harnessInit() {
  snprintf(g_path, sizeof g_path, "bass_capture_%lu_%d.wav", GetCurrentProcessId(), ++g_runs);
  SetEnvironmentVariableA("VOXRISE_AUDIO_CAPTURE", g_path);
  BOOL ok = BASS_Init(-1, 44100, 0, 0, nullptr);
  SetEnvironmentVariableA("VOXRISE_AUDIO_CAPTURE", nullptr);
  return ok;
}

void harnessAdvance(unsigned ms) { Sleep(ms); }

void harnessMixInBackground(bool) {}

std::vector<float> harnessFinish() {
  BASS_Free();
  std::vector<float> r;
  FILE *f = fopen(g_path, "rb");
  if (!f)
    return r;
  unsigned char h[44];
  if (fread(h, 1, 44, f) == 44 && !memcmp(h, "RIFF", 4) && h[20] == 3 && h[22] == 2) {
    unsigned n = h[40] | (h[41] << 8) | (h[42] << 16) | ((unsigned)h[43] << 24);
    r.resize(n / 4);
    r.resize(fread(r.data(), 4, r.size(), f));
  }
  fclose(f);
  remove(g_path);
  return r;
}

bool harnessHasDevice() { return waveOutGetNumDevs() > 0; }

bool harnessInitDevice() {
  SetEnvironmentVariableA("VOXRISE_AUDIO_CAPTURE", nullptr);
  return BASS_Init(-1, 44100, 0, GetDesktopWindow(), nullptr);
}

std::string harnessTempName(const char *name) { return std::to_string(GetCurrentProcessId()) + "_" + name; }
