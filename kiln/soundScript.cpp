// The sound script's natives, start-up, reload and shutdown.
#include "soundScript.h"

#include <stdio.h>
#include <string.h>

#include "log.h"
#include "platform.h"
#include "random.h"

using sqglue::SquirrelError;

SqReloadableVM soundVM;
yx_dynArray<SoundHandle> soundSamples;
yx_dynArray<SoundHandle> soundStreams;
yx_dynArray<char> soundLoadErrors;
uint64_t gameRndState = 42;

// ---- engine functions behind the natives ----

static int nativeLoadSample(const char* path, int max, int flags) {
  char full[260];
  resolvePath(full, path);
  SoundHandle s = loadSample(full, max, (uint8_t)flags, 1, 0, 0);
  if (s)
    soundSamples.push(s);
  else
    noteSoundLoadFailure(path);
  return (int)s;
}

static int nativeGetChannel(int sample) { return (int)getSampleChannel((SoundHandle)sample, false); }
static bool nativeSetChannelVolume(int channel, float v) { return setChannelVolume((SoundHandle)channel, v); }
static bool nativePlayChannel(int channel, bool restart) { return playChannel((SoundHandle)channel, restart); }
static bool nativeStopChannel(int channel) { return stopChannel((SoundHandle)channel); }
static bool nativeFadeOutAndStop(int channel, int ms) { return fadeOutAndStop((SoundHandle)channel, ms); }
static bool nativeSetSampleVolume(int sample, float v) { return setSampleVolume((SoundHandle)sample, v); }
static int nativeGameRnd() { return nextScriptRandom(); }

static int nativeLoadMusic(const char* path, double loopStart) {
  char full[260];
  resolvePath(full, path);
  SoundHandle s = loadStream(full, 0, loopStart, 0, 0);
  if (s)
    soundStreams.push(s);
  else
    noteSoundLoadFailure(path);
  return (int)s;
}

int nextScriptRandom() {
  gameRndState = gameRndState * 6364136223846793005ull + 1442695040888963407ull;
  return (int)((uint32_t)(gameRndState >> 32) & 0x7FFFFFFFu);
}

// ---- thunks: one per signature ----
//
// Stack of a native call: 1 'this', 2.. the script's arguments, the engine function (the
// closure's free variable) on top. An argument slot at or above the top is missing, which
// fails like a wrong type.

namespace {

struct ArgError {};

const char* argString(HSQUIRRELVM vm, int i) {
  const SQChar* s;
  if (i >= sq_gettop(vm) || sq_gettype(vm, i) != OT_STRING || SQ_FAILED(sq_getstring(vm, i, &s))) throw ArgError();
  return s;
}

int argInt(HSQUIRRELVM vm, int i) {
  SQInteger n;
  if (i >= sq_gettop(vm) || SQ_FAILED(sq_getinteger(vm, i, &n))) throw ArgError();
  return n;
}

float argFloat(HSQUIRRELVM vm, int i) {
  SQFloat f;
  if (i >= sq_gettop(vm) || SQ_FAILED(sq_getfloat(vm, i, &f))) throw ArgError();
  return f;
}

bool argTruth(HSQUIRRELVM vm, int i) {
  if (i >= sq_gettop(vm)) return false;
  SQBool b;
  sq_tobool(vm, i, &b);
  return b != 0;
}

template <typename F, typename Call>
SQInteger runThunk(HSQUIRRELVM vm, Call call) {
  void* fn;
  if (!sqglue::getNativeFunction(vm, &fn)) return SQ_ERROR;
  try {
    call((F)fn);
  } catch (const ArgError&) {
    return sq_throwerror(vm, sqglue::typeErrorText);
  } catch (const SquirrelError& e) {
    return sq_throwerror(vm, e.message);
  }
  return 1;
}

typedef int (*FnSII)(const char*, int, int);
typedef int (*FnI)(int);
typedef bool (*FnIF)(int, float);
typedef bool (*FnIB)(int, bool);
typedef bool (*FnB)(int);
typedef bool (*FnII)(int, int);
typedef int (*FnV)();
typedef int (*FnSF)(const char*, double);

SQInteger thunkSII(HSQUIRRELVM vm) {
  return runThunk<FnSII>(vm, [vm](FnSII f) {
    const char* s = argString(vm, 2);
    int a = argInt(vm, 3), b = argInt(vm, 4);
    sq_pushinteger(vm, f(s, a, b));
  });
}
SQInteger thunkI(HSQUIRRELVM vm) {
  return runThunk<FnI>(vm, [vm](FnI f) { sq_pushinteger(vm, f(argInt(vm, 2))); });
}
SQInteger thunkIF(HSQUIRRELVM vm) {
  return runThunk<FnIF>(vm, [vm](FnIF f) {
    int a = argInt(vm, 2);
    float b = argFloat(vm, 3);
    sq_pushbool(vm, f(a, b));
  });
}
SQInteger thunkIB(HSQUIRRELVM vm) {
  return runThunk<FnIB>(vm, [vm](FnIB f) {
    int a = argInt(vm, 2);
    bool b = argTruth(vm, 3);
    sq_pushbool(vm, f(a, b));
  });
}
SQInteger thunkB(HSQUIRRELVM vm) {
  return runThunk<FnB>(vm, [vm](FnB f) { sq_pushbool(vm, f(argInt(vm, 2))); });
}
SQInteger thunkII(HSQUIRRELVM vm) {
  return runThunk<FnII>(vm, [vm](FnII f) {
    int a = argInt(vm, 2), b = argInt(vm, 3);
    sq_pushbool(vm, f(a, b));
  });
}
SQInteger thunkV(HSQUIRRELVM vm) {
  return runThunk<FnV>(vm, [vm](FnV f) { sq_pushinteger(vm, f()); });
}
SQInteger thunkSF(HSQUIRRELVM vm) {
  return runThunk<FnSF>(vm, [vm](FnSF f) {
    const char* s = argString(vm, 2);
    float loop = argFloat(vm, 3);
    sq_pushinteger(vm, f(s, (double)loop));
  });
}

void registerNative(HSQUIRRELVM vm, const char* name, SQFUNCTION thunk, void* fn) {
  sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, fn);
  sq_newclosure(vm, thunk, 1);
  sq_newslot(vm, -3, SQFalse);
  sq_poptop(vm);
}

void registerConstant(HSQUIRRELVM vm, const char* name, int value) {
  sq_pushconsttable(vm);
  sq_pushstring(vm, name, -1);
  sq_pushinteger(vm, value);
  sq_newslot(vm, -3, SQFalse);
  sq_poptop(vm);
}

void registerSoundNatives(HSQUIRRELVM vm) {
  registerNative(vm, "load_sample", thunkSII, (void*)nativeLoadSample);
  registerNative(vm, "get_channel", thunkI, (void*)nativeGetChannel);
  registerNative(vm, "set_channel_volume", thunkIF, (void*)nativeSetChannelVolume);
  registerNative(vm, "play_channel", thunkIB, (void*)nativePlayChannel);
  registerNative(vm, "stop_channel", thunkB, (void*)nativeStopChannel);
  registerNative(vm, "fade_out_and_stop", thunkII, (void*)nativeFadeOutAndStop);
  registerNative(vm, "set_sample_volume", thunkIF, (void*)nativeSetSampleVolume);
  registerNative(vm, "game_rnd", thunkV, (void*)nativeGameRnd);
  registerNative(vm, "load_music", thunkSF, (void*)nativeLoadMusic);
  registerConstant(vm, "SND_3D", 1);
  registerConstant(vm, "SND_LOOP", 2);
}

// A terminated load-error text is thrown; the message is cut to the 1024-byte screen text.
void throwLoadErrors() {
  if (soundLoadErrors.isEmpty()) return;
  soundLoadErrors.push('\0');
  throw SquirrelError(soundLoadErrors.getData());
}

void showSoundScriptError(const SquirrelError& e) {
  char text[1024];
  snprintf(text, sizeof text, "Error in sound script:\n%s", e.message);
  showScriptError(text);
}

}  // namespace

void noteSoundLoadFailure(const char* path) {
  static const char header[] = "Can't load sound files:\n";
  if (soundLoadErrors.isEmpty()) soundLoadErrors.append((int)strlen(header), header);
  soundLoadErrors.append((int)strlen(path), path);
  soundLoadErrors.push('\n');
}

void freeAllSoundData() {
  for (int i = 0; i < soundSamples.getNum(); i++) freeSample(soundSamples[i]);
  for (int i = 0; i < soundStreams.getNum(); i++) freeStream(soundStreams[i]);
  soundSamples.clear();
  soundStreams.clear();
}

void initSoundScript(const char* path) {
  gameRndState = gameRandom.state;
  if (!soundVM.init(1024)) fatalError("error creating sound script VM");
  registerSoundNatives(soundVM.vm);
  soundLoadErrors.clear();
  try {
    if (!soundVM.include(path)) throw SquirrelError(soundVM.vm);
    bindSoundEvents(soundVM.vm);
    throwLoadErrors();
  } catch (const SquirrelError& e) {
    showSoundScriptError(e);
  }
}

void reloadSoundScriptIfChanged() {
  if (!soundVM.isModified()) return;
  showScriptError(nullptr);
  freeAllSoundData();
  soundLoadErrors.clear();
  try {
    if (!soundVM.reload(true)) throw SquirrelError(soundVM.vm);
    bindSoundEvents(soundVM.vm);
    throwLoadErrors();
  } catch (const SquirrelError& e) {
    showSoundScriptError(e);
  }
}

void closeSoundScript() {
  releaseSoundEvents();
  freeAllSoundData();
  soundVM.close();
}
