// The sound layer over BASS.dll.
#include "sound.h"

#include <bass.h>
#include <stdio.h>

#include "alloc.h"
#include "log.h"
#include "platform.h"

bool initSound(bool use3D) {
  if ((BASS_GetVersion() >> 16) != 0x0204) {
    logMessage("Incorrect BASS version");
    return false;
  }
  bool ok = BASS_Init(-1, 44100, use3D ? BASS_DEVICE_3D : 0, getWindowHandle(), nullptr) != 0;
  if (ok) logMessage("BASS init OK, %s mode", use3D ? "3d" : "2d");
  return ok;
}

bool closeSound() {
  logMessage("closing BASS");
  return BASS_Free() != 0;
}

static DWORD sampleFlags(uint8_t flags, int kind) {
  switch (kind) {
    case 1: return (flags & 1) ? 0x30040 : 0x20040;
    case 2: return 0x10040;
    case 3: return 0x20040;
    case 4: return 0x30040;
    default: return 0x40;
  }
}

SoundHandle loadSample(const char* path, int maxPlaybacks, uint8_t flags, int kind, int offset, int length) {
  HSAMPLE s = BASS_SampleLoad(FALSE, path, (QWORD)(int64_t)offset, (DWORD)length, (DWORD)maxPlaybacks,
                              sampleFlags(flags, kind));
  if (!s) logMessage("error loading sample from '%s'", path);
  return s;
}

bool freeSample(SoundHandle sample) { return BASS_SampleFree(sample) != 0; }

bool setSampleVolume(SoundHandle sample, float volume) {
  BASS_SAMPLE info;
  if (!BASS_SampleGetInfo(sample, &info)) return false;
  info.volume = volume;
  return BASS_SampleSetInfo(sample, &info) != 0;
}

SoundHandle getSampleChannel(SoundHandle sample, bool onlyNew) { return BASS_SampleGetChannel(sample, onlyNew); }

void __stdcall freeStreamMemorySync(uint32_t, uint32_t, uint32_t, void* user) { dlfreeDeferred(user); }

void __stdcall loopStreamSync(uint32_t, uint32_t channel, uint32_t, void* user) {
  BASS_ChannelSetPosition(channel, (QWORD)(uintptr_t)user, BASS_POS_BYTE);
}

void __stdcall stopOnSlideSync(uint32_t, uint32_t channel, uint32_t, void*) { BASS_ChannelStop(channel); }

SoundHandle loadStream(const char* path, uint8_t flags, double loopStart, int offset, int length) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    logMessage("failed to open stream file '%s'", path);
    return 0;
  }
  if (length <= 0) {
    fseek(f, 0, SEEK_END);
    length = (int)ftell(f) - offset;
    if (length <= 0) {
      logMessage("invalid offset %d for '%s'", offset, path);
      fclose(f);
      return 0;
    }
  }
  fseek(f, offset, SEEK_SET);
  void* block = dlmalloc((size_t)length);
  if (!block) {
    logMessage("not enough memory for '%s'", path);
    fclose(f);
    return 0;
  }
  if (fread(block, 1, (size_t)length, f) != (size_t)length) {
    logMessage("error reading stream file '%s'", path);
    dlfree(block);
    fclose(f);
    return 0;
  }
  fclose(f);

  DWORD streamFlags = BASS_SAMPLE_FLOAT;
  if (flags & 8) streamFlags |= BASS_SAMPLE_LOOP;
  if (flags & 1) streamFlags |= BASS_SAMPLE_3D;
  HSTREAM stream = BASS_StreamCreateFile(TRUE, block, 0, (QWORD)length, streamFlags);
  if (!stream) {
    logMessage("error creating stream from '%s'", path);
    dlfree(block);
    return 0;
  }
  BASS_ChannelSetSync(stream, BASS_SYNC_FREE, 0, (SYNCPROC*)freeStreamMemorySync, block);
  if (loopStart >= 0) {
    QWORD pos = BASS_ChannelSeconds2Bytes(stream, loopStart);
    if (pos == (QWORD)-1) pos = 0;
    BASS_ChannelSetSync(stream, BASS_SYNC_MIXTIME | BASS_SYNC_END, 0, (SYNCPROC*)loopStreamSync,
                        (void*)(uintptr_t)(uint32_t)pos);
  }
  return stream;
}

bool freeStream(SoundHandle stream) { return BASS_StreamFree(stream) != 0; }

bool playChannel(SoundHandle channel, bool restart) { return BASS_ChannelPlay(channel, restart) != 0; }
bool pauseChannel(SoundHandle channel) { return BASS_ChannelPause(channel) != 0; }
bool stopChannel(SoundHandle channel) { return BASS_ChannelStop(channel) != 0; }
bool isChannelPlaying(SoundHandle channel) { return BASS_ChannelIsActive(channel) == BASS_ACTIVE_PLAYING; }
bool setChannelVolume(SoundHandle channel, float volume) {
  return BASS_ChannelSetAttribute(channel, BASS_ATTRIB_VOL, volume) != 0;
}
bool setChannelPan(SoundHandle channel, float pan) {
  return BASS_ChannelSetAttribute(channel, BASS_ATTRIB_PAN, pan) != 0;
}

bool fadeOutAndStop(SoundHandle channel, int ms) {
  if (ms < 1) {
    BASS_ChannelSetAttribute(channel, BASS_ATTRIB_VOL, 0.0f);
    return BASS_ChannelStop(channel) != 0;
  }
  HSYNC sync = BASS_ChannelSetSync(channel, BASS_SYNC_ONETIME | BASS_SYNC_SLIDE, 0,
                                   (SYNCPROC*)stopOnSlideSync, nullptr);
  bool ok = BASS_ChannelSlideAttribute(channel, BASS_ATTRIB_VOL, 0.0f, (DWORD)ms) != 0;
  if (!ok && sync) BASS_ChannelRemoveSync(channel, sync);
  return ok;
}
