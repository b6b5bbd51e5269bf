#include "support.h"

#include <io.h>
#include <math.h>
#include <stdio.h>
#include <sys/utime.h>
#include <windows.h>

#include "game/soundEvents.h"
#include "kiln/log.h"
#include "kiln/sound.h"

std::string shownError;
bool logSoundEventsForTest;
std::vector<std::string> loggedEvents;

vec4 renderCameraPos(0, 0, 0, 1);
int pixelScale = 1;

void logSoundEvent(const char* name) {
  if (!logSoundEventsForTest) return;
  logMessage("sound event '%s'", name);
  loggedEvents.push_back(name);
}

void showScriptError(const char* text) { shownError = text ? text : ""; }

std::string scratchDir() {
  char dir[MAX_PATH];
  GetCurrentDirectoryA(sizeof dir, dir);
  std::string d = std::string(dir) + "\\sound_scratch_" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(d.c_str(), nullptr);
  return d;
}

void makeDir(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

void writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

static void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}
static void put16(std::string& s, uint16_t v) {
  s += (char)v;
  s += (char)(v >> 8);
}

void writeToneWav(const std::string& path, double hz, double seconds, double amplitude) {
  int n = (int)(seconds * 44100);
  std::string w = "RIFF";
  put32(w, 36 + 2 * n);
  w += "WAVEfmt ";
  put32(w, 16);
  put16(w, 1);
  put16(w, 1);
  put32(w, 44100);
  put32(w, 88200);
  put16(w, 2);
  put16(w, 16);
  w += "data";
  put32(w, 2 * n);
  for (int i = 0; i < n; i++) put16(w, (uint16_t)(int16_t)lrint(32767 * amplitude * sin(2 * 3.14159265358979 * hz * i / 44100)));
  writeFile(path, w);
}

void setFileTime(const std::string& path, int64_t t) {
  struct _utimbuf times = {(time_t)t, (time_t)t};
  _utime(path.c_str(), &times);
}

static std::string capturePath;
static int captureRuns;

bool startCapture() {
  capturePath = scratchDir() + "capture_" + std::to_string(++captureRuns) + ".wav";
  SetEnvironmentVariableA("VOXRISE_AUDIO_CAPTURE", capturePath.c_str());
  bool ok = initSound(false);
  SetEnvironmentVariableA("VOXRISE_AUDIO_CAPTURE", nullptr);
  return ok;
}

std::vector<float> finishCapture() {
  closeSound();
  std::vector<float> r;
  FILE* f = fopen(capturePath.c_str(), "rb");
  if (!f) return r;
  unsigned char h[44];
  if (fread(h, 1, 44, f) == 44) {
    unsigned n = h[40] | (h[41] << 8) | (h[42] << 16) | ((unsigned)h[43] << 24);
    r.resize(n / 4);
    r.resize(fread(r.data(), 4, r.size(), f));
  }
  fclose(f);
  remove(capturePath.c_str());
  return r;
}

void waitMs(int ms) { Sleep(ms); }

Sound analyse(const std::vector<float>& s, int from, int to) {
  Sound r = {0, 0, -1, -1, 0};
  int frames = (int)s.size() / 2;
  if (to < 0 || to > frames) to = frames;
  int crossings = 0;
  for (int i = from; i < to; i++) {
    float l = s[2 * i], rr = s[2 * i + 1];
    if (fabsf(l) > r.peakLeft) r.peakLeft = fabsf(l);
    if (fabsf(rr) > r.peakRight) r.peakRight = fabsf(rr);
    if (fabsf(l) > 1e-4f || fabsf(rr) > 1e-4f) {
      if (r.firstFrame < 0) r.firstFrame = i;
      r.lastFrame = i;
    }
  }
  if (r.firstFrame >= 0) {
    for (int i = r.firstFrame + 1; i <= r.lastFrame; i++)
      if ((s[2 * i - 2] < 0) != (s[2 * i] < 0)) crossings++;
    double secs = (r.lastFrame - r.firstFrame + 1) / 44100.0;
    r.hz = crossings / 2.0 / secs;
  }
  return r;
}

static int savedStdout = -1;
static std::string stdoutPath;

void beginStdoutCapture() {
  fflush(stdout);
  stdoutPath = scratchDir() + "stdout.txt";
  FILE* f = fopen(stdoutPath.c_str(), "wb");
  savedStdout = _dup(1);
  _dup2(_fileno(f), 1);
  fclose(f);
}

std::string endStdoutCapture() {
  fflush(stdout);
  _dup2(savedStdout, 1);
  _close(savedStdout);
  std::string text;
  FILE* f = fopen(stdoutPath.c_str(), "rb");
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  remove(stdoutPath.c_str());
  return text;
}
