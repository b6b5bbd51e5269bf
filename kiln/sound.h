// The sound layer: free functions over BASS 2.4 (BASS.dll). Handles are BASS's own, passed
// through unchanged; 0 is no handle. Nothing throws and nothing is fatal: without an output
// device every call fails softly and the game stays silent.
//
//   initSound(false);
//   uint32_t s = loadSample("C:\\game\\sound\\jump.wav", 4, 0, 1, 0, 0);
//   uint32_t c = getSampleChannel(s, false);
//   setChannelPan(c, -0.25f);
//   playChannel(c, true);
//
// Main thread only; the three sync procedures below are called by BASS on its own threads.
#pragma once

#include <cstdint>

typedef uint32_t SoundHandle;

// BASS_Init on the default device at 44100 Hz; false when BASS is not 2.4 or has no output.
bool initSound(bool use3D);
bool closeSound();

// kind chooses the playback-limit policy: 1 by bit 0 of flags (set: the most distant, else the
// longest playing), 2 the lowest volume, 3 the longest playing, 4 the most distant, other none.
SoundHandle loadSample(const char* path, int maxPlaybacks, uint8_t flags, int kind, int offset, int length);
bool freeSample(SoundHandle sample);
bool setSampleVolume(SoundHandle sample, float volume);
SoundHandle getSampleChannel(SoundHandle sample, bool onlyNew);

// The file (from offset; length <= 0 reads to its end) is read into memory that the stream
// owns. Flags: bit 0 3D, bit 3 BASS looping. loopStart >= 0: at its end the stream goes on
// from that many seconds without a gap.
SoundHandle loadStream(const char* path, uint8_t flags, double loopStart, int offset, int length);
bool freeStream(SoundHandle stream);

bool playChannel(SoundHandle channel, bool restart);
bool pauseChannel(SoundHandle channel);
bool stopChannel(SoundHandle channel);
bool isChannelPlaying(SoundHandle channel);
bool setChannelVolume(SoundHandle channel, float volume);  // 0..1
bool setChannelPan(SoundHandle channel, float pan);        // -1 left .. 1 right
// ms < 1: silence and stop at once; otherwise a volume slide to 0, stopped when it ends.
bool fadeOutAndStop(SoundHandle channel, int ms);

// Sync procedures (BASS's form). The free sync hands the stream's memory to dlfreeDeferred,
// which any thread may call, so it is safe whichever thread BASS frees the stream on.
void __stdcall freeStreamMemorySync(uint32_t sync, uint32_t channel, uint32_t data, void* user);
void __stdcall loopStreamSync(uint32_t sync, uint32_t channel, uint32_t data, void* user);
void __stdcall stopOnSlideSync(uint32_t sync, uint32_t channel, uint32_t data, void* user);
