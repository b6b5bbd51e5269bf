// How the tests hear the library: natively the core is started without a
// device and the test mixes by hand (exactly `ms` of audio per advance); under
// Wine the DLL plays into the capture file at the pace of real time and
// advance() just waits. Checks must therefore not depend on where in the
// output a sound starts.
#pragma once
#include <string>
#include <vector>

// BASS_Init with the output going to the recording; false as BASS_Init.
bool harnessInit();
// Lets `ms` milliseconds of audio pass.
void harnessAdvance(unsigned ms);
// BASS_Free, then everything output since harnessInit (stereo float frames).
std::vector<float> harnessFinish();
// Natively, keeps a mixer thread running beside the test (under Wine the
// capture's own thread always runs); its output is not recorded.
void harnessMixInBackground(bool on);
// A file name of this process's own beside the tests, from `name`.
std::string harnessTempName(const char *name);
// Whether this machine has an audio output device at all.
bool harnessHasDevice();
// BASS_Init as the game calls it, with no capture.
bool harnessInitDevice();
