// The audio library's Win32 edge: the mixer thread and where its output goes.
//
//   - a WINMM waveOut device: 32-bit float stereo at 44100 Hz (16-bit PCM when
//     the device refuses float), kBuffers blocks of 10 ms in flight, refilled
//     as the device hands each back (event callback): at most about 40 ms
//     between a call and its sound reaching the device;
//   - the capture file named by VOXRISE_AUDIO_CAPTURE: a float WAV written at
//     the pace of real time, for tests; its header is kept valid after every
//     block so the file can be read even if the program dies;
//   - device 0, BASS's "no sound" device: mixed at the pace of real time and
//     discarded.
#define VOXRISE_BASS_BUILD
#include "../bass.h"

#include <mmreg.h>
#include <mmsystem.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core.h"

namespace vxbass {
namespace {

const int kBuffers = 4;

class WaveOutput : public Output {
public:
  HWAVEOUT wave = nullptr;
  HANDLE event = nullptr, thread = nullptr;
  volatile LONG quit = 0;
  bool isFloat = true;
  WAVEHDR hdr[kBuffers];
  std::vector<char> data[kBuffers];
  std::vector<float> mixed;

  ~WaveOutput() override {
    if (thread) {
      InterlockedExchange(&quit, 1);
      SetEvent(event);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    if (wave) {
      waveOutReset(wave);
      for (int i = 0; i < kBuffers; i++)
        if (hdr[i].dwFlags & WHDR_PREPARED)
          waveOutUnprepareHeader(wave, &hdr[i], sizeof(WAVEHDR));
      waveOutClose(wave);
    }
    if (event)
      CloseHandle(event);
  }

  void fill(WAVEHDR *h) {
    mixOutput(mixed.data(), kBlockFrames);
    if (isFloat) {
      memcpy(h->lpData, mixed.data(), kBlockFrames * 8);
    } else {
      int16_t *o = (int16_t *)h->lpData;
      for (unsigned i = 0; i < kBlockFrames * 2; i++) {
        float v = mixed[i] * 32767.0f;
        o[i] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
      }
    }
    waveOutWrite(wave, h, sizeof(WAVEHDR));
  }

  void run() {
    for (int i = 0; i < kBuffers; i++)
      fill(&hdr[i]);
    while (!quit) {
      WaitForSingleObject(event, 100);
      if (quit)
        break;
      for (int i = 0; i < kBuffers; i++)
        if (hdr[i].dwFlags & WHDR_DONE)
          fill(&hdr[i]);
    }
  }
};

// SSE values may live on this stack; Win32 starts threads 4-byte aligned.
__attribute__((force_align_arg_pointer)) DWORD WINAPI waveThread(void *p) {
  ((WaveOutput *)p)->run();
  return 0;
}

int waveError(MMRESULT r) {
  switch (r) {
  case MMSYSERR_BADDEVICEID:
  case MMSYSERR_NODRIVER: return BASS_ERROR_DEVICE;
  case MMSYSERR_ALLOCATED: return BASS_ERROR_BUSY;
  case WAVERR_BADFORMAT: return BASS_ERROR_FORMAT;
  case MMSYSERR_NOMEM: return BASS_ERROR_MEM;
  default: return BASS_ERROR_DRIVER;
  }
}

Output *openWave(UINT id, int *err) {
  WaveOutput *o = new WaveOutput;
  o->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  WAVEFORMATEX fmt;
  memset(&fmt, 0, sizeof fmt);
  fmt.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  fmt.nChannels = 2;
  fmt.nSamplesPerSec = kMixRate;
  fmt.wBitsPerSample = 32;
  fmt.nBlockAlign = 8;
  fmt.nAvgBytesPerSec = kMixRate * 8;
  MMRESULT r = waveOutOpen(&o->wave, id, &fmt, (DWORD_PTR)o->event, 0, CALLBACK_EVENT);
  if (r == WAVERR_BADFORMAT) {
    o->isFloat = false;
    fmt.wFormatTag = WAVE_FORMAT_PCM;
    fmt.wBitsPerSample = 16;
    fmt.nBlockAlign = 4;
    fmt.nAvgBytesPerSec = kMixRate * 4;
    r = waveOutOpen(&o->wave, id, &fmt, (DWORD_PTR)o->event, 0, CALLBACK_EVENT);
  }
  if (r != MMSYSERR_NOERROR) {
    o->wave = nullptr;
    delete o;
    *err = waveError(r);
    return nullptr;
  }
  o->mixed.resize(kBlockFrames * 2);
  for (int i = 0; i < kBuffers; i++) {
    o->data[i].resize(kBlockFrames * fmt.nBlockAlign);
    memset(&o->hdr[i], 0, sizeof(WAVEHDR));
    o->hdr[i].lpData = o->data[i].data();
    o->hdr[i].dwBufferLength = (DWORD)o->data[i].size();
    if (waveOutPrepareHeader(o->wave, &o->hdr[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      delete o;
      *err = BASS_ERROR_DRIVER;
      return nullptr;
    }
  }
  o->thread = CreateThread(nullptr, 0, waveThread, o, 0, nullptr);
  if (!o->thread) {
    delete o;
    *err = BASS_ERROR_MEM;
    return nullptr;
  }
  SetThreadPriority(o->thread, THREAD_PRIORITY_HIGHEST);
  return o;
}

// ---- real-time clock: the capture file and the no-sound device -------------

class ClockOutput : public Output {
public:
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr, thread = nullptr;
  uint32_t dataBytes = 0;

  ~ClockOutput() override {
    if (thread) {
      SetEvent(stop);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    if (stop)
      CloseHandle(stop);
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(file);
  }

  void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
  }

  bool writeHeader() {
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    h[20] = 3; // IEEE float
    h[21] = 0;
    h[22] = 2;
    h[23] = 0;
    put32(h + 24, kMixRate);
    put32(h + 28, kMixRate * 8);
    h[32] = 8;
    h[33] = 0;
    h[34] = 32;
    h[35] = 0;
    memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    DWORD n = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    bool ok = WriteFile(file, h, sizeof h, &n, nullptr) && n == sizeof h;
    SetFilePointer(file, 0, nullptr, FILE_END);
    return ok;
  }

  void run() {
    std::vector<float> block(kBlockFrames * 2);
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    uint64_t done = 0;
    for (;;) {
      QueryPerformanceCounter(&now);
      uint64_t due = (uint64_t)((double)(now.QuadPart - start.QuadPart) * kMixRate / (double)freq.QuadPart);
      while (done + kBlockFrames <= due) {
        mixOutput(block.data(), kBlockFrames);
        done += kBlockFrames;
        if (file != INVALID_HANDLE_VALUE && dataBytes < 0xFFFF0000u - kBlockFrames * 8) {
          DWORD n = 0;
          WriteFile(file, block.data(), kBlockFrames * 8, &n, nullptr);
          dataBytes += n;
          writeHeader();
        }
      }
      if (WaitForSingleObject(stop, 2) == WAIT_OBJECT_0)
        break;
    }
  }
};

__attribute__((force_align_arg_pointer)) DWORD WINAPI clockThread(void *p) {
  ((ClockOutput *)p)->run();
  return 0;
}

Output *openClock(const wchar_t *path, int *err) {
  ClockOutput *o = new ClockOutput;
  if (path) {
    o->file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (o->file == INVALID_HANDLE_VALUE || !o->writeHeader()) {
      delete o;
      *err = BASS_ERROR_CREATE;
      return nullptr;
    }
  }
  o->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  o->thread = CreateThread(nullptr, 0, clockThread, o, 0, nullptr);
  if (!o->stop || !o->thread) {
    delete o;
    *err = BASS_ERROR_MEM;
    return nullptr;
  }
  SetThreadPriority(o->thread, THREAD_PRIORITY_HIGHEST);
  return o;
}

} // namespace

Output *openOutput(int device, int *err) {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"VOXRISE_AUDIO_CAPTURE", path, 1024);
  if (n > 0 && n < 1024)
    return openClock(path, err);
  if (device == 0)
    return openClock(nullptr, err);
  UINT devices = waveOutGetNumDevs();
  // -1, the default device, is one of the real devices: with none there is no default
  if (device < -1 || devices == 0 || (device > 0 && (UINT)device > devices)) {
    *err = BASS_ERROR_DEVICE;
    return nullptr;
  }
  return openWave(device == -1 ? WAVE_MAPPER : (UINT)(device - 1), err);
}

} // namespace vxbass
