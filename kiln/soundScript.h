// The sound script: "sound/sound.nut" runs in the program's one reloadable VM with natives
// that load and play sounds through the sound layer; it leaves a table "events" of functions
// that the game's sound events call. Script failures never stop the game: they become the
// on-screen message "Error in sound script:\n%s".
//
// Natives: load_sample(path, max, flags), get_channel(sample), set_channel_volume(channel, v),
// play_channel(channel, restart), stop_channel(channel), fade_out_and_stop(channel, ms),
// set_sample_volume(sample, v), game_rnd(), load_music(path, loopStartSeconds);
// constants SND_3D = 1 and SND_LOOP = 2; include(name) from the VM itself.
#pragma once

#include <stdint.h>

#include "cont/yx_dynArray.h"
#include "sound.h"
#include "sqVMReload.h"

extern SqReloadableVM soundVM;
extern yx_dynArray<SoundHandle> soundSamples;  // load_sample's handles, in load order
extern yx_dynArray<SoundHandle> soundStreams;  // load_music's handles
// Empty, or "Can't load sound files:\n" and one path per line.
extern yx_dynArray<char> soundLoadErrors;
// The script's own generator (game_rnd); copied from gameRandom at start-up.
extern uint64_t gameRndState;

// Start-up, once, after initSound: creates the VM (failure is fatal), runs the script and
// binds the sound events.
void initSoundScript(const char* path);
// The once-a-second check: when a script file changed, frees every sound and runs the
// scripts again, then rebinds the events.
void reloadSoundScriptIfChanged();
// Shutdown, before closeSound.
void closeSoundScript();
void freeAllSoundData();
void noteSoundLoadFailure(const char* path);
// The step of game_rnd: a value in 0 .. 2147483647.
int nextScriptRandom();

// The game's side, called from here.
void bindSoundEvents(HSQUIRRELVM vm);  // may throw sqglue::SquirrelError
void releaseSoundEvents();
void showScriptError(const char* text);  // the on-screen error message; null clears it
