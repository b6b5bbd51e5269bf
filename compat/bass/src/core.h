// Internal interface between the audio library's portable core (channels,
// mixer, syncs: core.cpp) and its output edge (output_win32.cpp, or the native
// stand-in used by the tests).
#pragma once
#include <stddef.h>

namespace vxbass {

const int kMixRate = 44100;      // output rate, stereo 32-bit float
const unsigned kBlockFrames = 441; // 10 ms: the unit in which outputs mix

// Mixes `frames` stereo float frames into `out`, then runs the syncs that came
// due (those not requested at mixing time). Called by the output's thread.
void mixOutput(float *out, unsigned frames);

// An output device; the edge creates it for BASS_Init and closes it in BASS_Free.
class Output {
public:
  virtual ~Output() {}
};

// Provided by the edge: starts output for a BASS device number, or returns
// null with *err a BASS error code.
Output *openOutput(int device, int *err);

// Native tests: initialise without any output; the test mixes with mixOutput.
bool initWithoutOutput();

} // namespace vxbass
