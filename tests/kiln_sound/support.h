// Helpers of the sound tests: the game side that the sound code calls, WAV fixtures, the
// BASS capture file and standard-output capture.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// What showScriptError last set ("" when cleared) and the events logged while logging is on.
extern std::string shownError;
extern bool logSoundEventsForTest;
extern std::vector<std::string> loggedEvents;

// A scratch folder of this process under the working folder, with a trailing backslash.
std::string scratchDir();
void makeDir(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
// A mono 16-bit 44100 Hz sine.
void writeToneWav(const std::string& path, double hz, double seconds, double amplitude);
// Sets the file's modification time (seconds since 1970).
void setFileTime(const std::string& path, int64_t t);

// initSound(false) with the mix going into a capture file; false when BASS refused.
bool startCapture();
// closeSound, then the captured stereo frames (left, right interleaved).
std::vector<float> finishCapture();
void waitMs(int ms);

struct Sound {
  float peakLeft, peakRight;
  int firstFrame, lastFrame;  // -1 when silent
  double hz;                  // from the zero crossings of the left channel while it sounds
};
Sound analyse(const std::vector<float>& stereo, int from = 0, int to = -1);

// Everything written to standard output between begin and end.
void beginStdoutCapture();
std::string endStdoutCapture();
