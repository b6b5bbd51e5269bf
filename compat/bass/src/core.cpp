// The audio library's portable core: samples, sample channels, streams, the
// mixer, attribute slides and syncs, and the BASS functions over them.
//
// One recursive lock guards all state. The output thread takes it for each
// mix; syncs requested at mixing time run inside the mix (on the output
// thread, with the lock held, so they may call back into the library), the
// others are collected and run on the output thread right after the mix with
// the lock released. Free syncs run in the thread that frees the channel,
// after the channel is gone.
#define VOXRISE_BASS_BUILD
#include "../bass.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core.h"
#include "decode.h"

#ifdef _WIN32
#include <wchar.h>
#endif

namespace vxbass {
namespace {

thread_local int t_error = BASS_OK;

int fail(int code) {
  t_error = code;
  return 0;
}

enum State { kStopped, kPlaying, kPaused };

struct Sync {
  HSYNC id;
  DWORD type; // BASS_SYNC_xxx without the MIXTIME/ONETIME bits
  bool mixtime, onetime;
  SYNCPROC *proc;
  void *user;
};

struct Call {
  SYNCPROC *proc;
  HSYNC sync;
  DWORD channel, data;
  void *user;
};

struct Slide {
  bool active = false;
  float from = 0, to = 0;
  uint64_t total = 0, done = 0;
};

struct Sample {
  DWORD handle = 0;
  std::vector<float> pcm;
  Format fmt;
  uint64_t frames = 0;
  BASS_SAMPLE info{};
  std::vector<DWORD> channels; // live channels, oldest first
};

const size_t kReadFrames = 512;

struct Channel {
  DWORD handle = 0;
  bool isStream = false;
  Sample *sample = nullptr;
  std::unique_ptr<Decoder> dec;
  std::vector<uint8_t> file; // a file stream's data (memory streams use the caller's)

  int chans = 2, rate = kMixRate, bps = 2;
  DWORD flags = 0;
  uint64_t frames = 0;

  // source reading
  uint64_t src = 0; // index of the next source frame
  float buf[kReadFrames * 2];
  size_t bufLen = 0, bufAt = 0;
  uint64_t pulled = 0; // index of the frame the last pull returned

  // resampling between source frames a (at posA) and b
  bool primed = false, bValid = false;
  float a[2] = {0, 0}, b[2] = {0, 0};
  double frac = 0, step = 1;
  uint64_t posA = 0;

  State state = kStopped;
  bool ended = false;
  float vol = 1, pan = 0;
  Slide slideVol, slidePan;
  std::vector<Sync> syncs;
  uint64_t created = 0, started = 0;
  bool inEnd = false, repositioned = false, dead = false;
};

float clampf(float v, float lo, float hi) {
  if (!(v >= lo))
    return lo; // also NaN
  return v > hi ? hi : v;
}

int bytesPerSample(DWORD flags) {
  if (flags & BASS_SAMPLE_FLOAT)
    return 4;
  if (flags & BASS_SAMPLE_8BITS)
    return 1;
  return 2;
}

class Engine {
public:
  std::recursive_mutex lock;
  bool ready = false;
  Output *output = nullptr;
  bool mixing = false;
  std::map<DWORD, Sample *> samples;
  std::map<DWORD, Channel *> channels;
  std::vector<Channel *> graveyard; // freed during a mix, deleted after it
  std::vector<Call> pending;        // syncs due after the mix
  DWORD nextHandle = 0x10000;
  DWORD nextSync = 0;
  uint64_t seq = 0;

  DWORD newHandle() {
    for (;;) {
      DWORD h = ++nextHandle;
      if (h != 0 && h != 0xFFFFFFFFu && !samples.count(h) && !channels.count(h))
        return h;
    }
  }

  Channel *channel(DWORD h) {
    auto it = channels.find(h);
    return it == channels.end() || it->second->dead ? nullptr : it->second;
  }
  Sample *sample(DWORD h) {
    auto it = samples.find(h);
    return it == samples.end() ? nullptr : it->second;
  }

  // ---- syncs --------------------------------------------------------------

  // Runs (mixing-time) or queues the channel's syncs of a type.
  void fire(Channel *c, DWORD type, DWORD data) {
    std::vector<HSYNC> ids;
    for (const Sync &s : c->syncs)
      if (s.type == type)
        ids.push_back(s.id);
    for (HSYNC id : ids) {
      if (c->dead)
        return;
      size_t i = 0;
      while (i < c->syncs.size() && c->syncs[i].id != id)
        i++;
      if (i == c->syncs.size())
        continue; // removed by an earlier callback
      Sync s = c->syncs[i];
      if (s.onetime)
        c->syncs.erase(c->syncs.begin() + i);
      if (s.mixtime) {
        if (type == BASS_SYNC_END)
          c->inEnd = true;
        s.proc(s.id, c->handle, data, s.user);
        c->inEnd = false;
      } else {
        pending.push_back({s.proc, s.id, c->handle, data, s.user});
      }
    }
  }

  // Removes a channel; its free syncs go to `calls` (run by the caller once
  // the lock is released).
  void freeChannel(Channel *c, std::vector<Call> *calls) {
    for (const Sync &s : c->syncs)
      if (s.type == BASS_SYNC_FREE)
        calls->push_back({s.proc, s.id, c->handle, 0, s.user});
    if (c->sample) {
      auto &v = c->sample->channels;
      for (size_t i = 0; i < v.size(); i++)
        if (v[i] == c->handle) {
          v.erase(v.begin() + i);
          break;
        }
    }
    channels.erase(c->handle);
    c->dead = true;
    if (mixing)
      graveyard.push_back(c);
    else
      delete c;
  }

  // ---- source and resampling ----------------------------------------------

  bool seekSource(Channel *c, uint64_t frame) {
    if (frame > c->frames)
      return false;
    if (c->isStream && !c->dec->seek(frame))
      return false;
    c->src = frame;
    c->bufLen = c->bufAt = 0;
    return true;
  }

  bool readFrame(Channel *c, float out[2]) {
    if (c->isStream) {
      if (c->bufAt == c->bufLen) {
        c->bufAt = 0;
        c->bufLen = c->dec->read(c->buf, kReadFrames);
        if (c->bufLen == 0)
          return false;
      }
      const float *p = c->buf + c->bufAt * c->chans;
      out[0] = p[0];
      out[1] = c->chans == 2 ? p[1] : p[0];
      c->bufAt++;
    } else {
      if (c->src >= c->frames)
        return false;
      const float *p = c->sample->pcm.data() + c->src * c->chans;
      out[0] = p[0];
      out[1] = c->chans == 2 ? p[1] : p[0];
    }
    c->pulled = c->src++;
    return true;
  }

  // The next source frame, handling the end: mixing-time end syncs may move
  // the position (the stream goes on from there without a gap), the loop flag
  // starts over; otherwise the source is exhausted.
  bool pull(Channel *c, float out[2]) {
    for (int tries = 0; tries < 3; tries++) {
      if (readFrame(c, out))
        return true;
      c->repositioned = false;
      fire(c, BASS_SYNC_END, 0);
      if (c->dead || c->state != kPlaying)
        return false;
      if (c->repositioned || !c->primed) { // moved, or restarted, by a sync
        c->primed = true;
        continue;
      }
      if ((c->flags & BASS_SAMPLE_LOOP) && seekSource(c, 0))
        continue;
      return false;
    }
    return false;
  }

  bool prime(Channel *c) {
    c->primed = true;
    c->frac = 0;
    if (!pull(c, c->a))
      return false;
    c->posA = c->pulled;
    c->bValid = pull(c, c->b);
    return true;
  }

  void finish(Channel *c) {
    c->state = kStopped;
    c->ended = true;
    c->primed = false;
  }

  // ---- slides ---------------------------------------------------------------

  static float slideValue(const Slide &s) {
    if (s.done >= s.total)
      return s.to;
    return s.from + (s.to - s.from) * (float)((double)s.done / (double)s.total);
  }
  float currentVol(Channel *c) { return c->slideVol.active ? slideValue(c->slideVol) : c->vol; }
  float currentPan(Channel *c) { return c->slidePan.active ? slideValue(c->slidePan) : c->pan; }

  void advanceSlide(Channel *c, Slide &s, float &value, DWORD attrib, uint64_t n) {
    if (!s.active)
      return;
    s.done += n;
    if (s.done < s.total)
      return;
    s.active = false;
    value = s.to;
    fire(c, BASS_SYNC_SLIDE, attrib);
  }

  void advanceSlides(Channel *c, uint64_t n) {
    advanceSlide(c, c->slideVol, c->vol, BASS_ATTRIB_VOL, n);
    if (!c->dead)
      advanceSlide(c, c->slidePan, c->pan, BASS_ATTRIB_PAN, n);
  }

  // ---- mixing ---------------------------------------------------------------

  void mixChannel(Channel *c, float *out, unsigned n) {
    unsigned i = 0;
    for (; i < n && c->state == kPlaying && !c->dead; i++) {
      if (!c->primed && !prime(c)) {
        if (!c->dead && c->state == kPlaying)
          finish(c);
        break;
      }
      float v = currentVol(c), p = currentPan(c);
      float gl = p > 0 ? v * (1 - p) : v, gr = p < 0 ? v * (1 + p) : v;
      float l = c->a[0], r = c->a[1];
      if (c->bValid && c->frac > 0) {
        l += (c->b[0] - l) * (float)c->frac;
        r += (c->b[1] - r) * (float)c->frac;
      }
      out[2 * i] += l * gl;
      out[2 * i + 1] += r * gr;
      c->frac += c->step;
      while (c->frac >= 1 && c->primed) {
        c->frac -= 1;
        if (!c->bValid) {
          finish(c);
          break;
        }
        c->a[0] = c->b[0];
        c->a[1] = c->b[1];
        c->posA = c->pulled;
        c->bValid = pull(c, c->b);
        if (c->dead || c->state != kPlaying)
          break;
      }
      if (c->slideVol.active || c->slidePan.active)
        advanceSlides(c, 1);
    }
    if (i < n && !c->dead && (c->slideVol.active || c->slidePan.active))
      advanceSlides(c, n - i);
  }

  void mix(float *out, unsigned n) {
    std::vector<Call> calls;
    {
      std::lock_guard<std::recursive_mutex> g(lock);
      memset(out, 0, sizeof(float) * 2 * n);
      mixing = true;
      std::vector<Channel *> list;
      for (auto &kv : channels)
        list.push_back(kv.second);
      for (Channel *c : list)
        if (!c->dead)
          mixChannel(c, out, n);
      mixing = false;
      for (Channel *c : graveyard)
        delete c;
      graveyard.clear();
      calls.swap(pending);
    }
    for (const Call &k : calls)
      k.proc(k.sync, k.channel, k.data, k.user);
  }

  // ---- creation -----------------------------------------------------------

  // Reads a file region (length 0: to the end; clipped to the file).
  int readFile(const void *name, bool unicode, QWORD offset, QWORD length, std::vector<uint8_t> &out) {
    FILE *f = nullptr;
#ifdef _WIN32
    f = unicode ? _wfopen((const wchar_t *)name, L"rb") : fopen((const char *)name, "rb");
#else
    if (!unicode)
      f = fopen((const char *)name, "rb");
#endif
    if (!f)
      return BASS_ERROR_FILEOPEN;
    int err = BASS_OK;
    if (fseeko64(f, 0, SEEK_END) != 0) {
      fclose(f);
      return BASS_ERROR_FILEOPEN;
    }
    int64_t size = ftello64(f);
    if (size < 0 || (QWORD)size <= offset) {
      fclose(f);
      return BASS_ERROR_FILEFORM;
    }
    QWORD avail = (QWORD)size - offset;
    if (length == 0 || length > avail)
      length = avail;
    if (length > 0x7FFFFFFF) {
      fclose(f);
      return BASS_ERROR_MEM;
    }
    try {
      out.resize((size_t)length);
    } catch (const std::bad_alloc &) {
      fclose(f);
      return BASS_ERROR_MEM;
    }
    if (fseeko64(f, (int64_t)offset, SEEK_SET) != 0 || fread(out.data(), 1, out.size(), f) != out.size())
      err = BASS_ERROR_FILEOPEN;
    fclose(f);
    return err;
  }

  Channel *newSampleChannel(Sample *s) {
    Channel *c = new (std::nothrow) Channel;
    if (!c)
      return nullptr;
    c->handle = s->info.max == 1 ? s->handle : newHandle();
    c->sample = s;
    c->chans = s->fmt.chans;
    c->rate = (int)s->info.freq;
    c->step = (double)c->rate / kMixRate;
    c->bps = bytesPerSample(s->info.flags);
    c->flags = s->info.flags;
    c->frames = s->frames;
    c->vol = s->info.volume;
    c->pan = s->info.pan;
    c->created = ++seq;
    channels[c->handle] = c;
    s->channels.push_back(c->handle);
    return c;
  }

  // The playing channel that an override policy gives up; oldest on ties.
  Channel *overrideVictim(Sample *s) {
    DWORD policy = s->info.flags & BASS_SAMPLE_OVER_DIST;
    Channel *best = nullptr;
    for (DWORD h : s->channels) { // oldest first
      Channel *c = channels[h];
      if (!best) {
        best = c;
        continue;
      }
      if (policy == BASS_SAMPLE_OVER_VOL && currentVol(c) < currentVol(best))
        best = c;
      else if (policy == BASS_SAMPLE_OVER_POS && c->started < best->started)
        best = c;
      // BASS_SAMPLE_OVER_DIST: without 3D positions all are equally far: the oldest
    }
    return best;
  }
};

// Never destroyed: an output thread may still be mixing while a program that
// did not call BASS_Free exits.
Engine &g_engine = *new Engine;

void runCalls(std::vector<Call> &calls) {
  for (const Call &k : calls)
    k.proc(k.sync, k.channel, k.data, k.user);
  calls.clear();
}

Channel *lookupChannel(DWORD h) {
  Channel *c = g_engine.channel(h);
  if (!c)
    fail(BASS_ERROR_HANDLE);
  return c;
}

QWORD frameBytes(Channel *c) { return (QWORD)c->chans * c->bps; }

} // namespace

void mixOutput(float *out, unsigned frames) { g_engine.mix(out, frames); }

bool initWithoutOutput() {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  if (g_engine.ready)
    return fail(BASS_ERROR_ALREADY);
  g_engine.ready = true;
  g_engine.output = nullptr;
  t_error = BASS_OK;
  return true;
}

} // namespace vxbass

using namespace vxbass;

// ---- device ---------------------------------------------------------------

BASSDEF(DWORD) BASS_GetVersion(void) { return 0x02041100; }

BASSDEF(int) BASS_ErrorGetCode(void) { return t_error; }

BASSDEF(BOOL) BASS_Init(int device, DWORD freq, DWORD flags, HWND win, const void *dsguid) {
  (void)freq;
  (void)flags;
  (void)win;
  (void)dsguid;
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    if (g_engine.ready)
      return fail(BASS_ERROR_ALREADY);
  }
  int err = BASS_OK;
  Output *out = openOutput(device, &err);
  if (!out)
    return fail(err);
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  g_engine.output = out;
  g_engine.ready = true;
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(BOOL) BASS_Free(void) {
  Output *out;
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    if (!g_engine.ready)
      return fail(BASS_ERROR_INIT);
    out = g_engine.output;
    g_engine.output = nullptr;
  }
  delete out; // stops the output thread; nothing mixes after this
  std::vector<Call> calls;
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    std::vector<Channel *> list;
    for (auto &kv : g_engine.channels)
      list.push_back(kv.second);
    for (Channel *c : list)
      g_engine.freeChannel(c, &calls);
    for (auto &kv : g_engine.samples)
      delete kv.second;
    g_engine.samples.clear();
    g_engine.pending.clear();
    g_engine.ready = false;
  }
  runCalls(calls);
  t_error = BASS_OK;
  return TRUE;
}

// ---- samples --------------------------------------------------------------

BASSDEF(HSAMPLE) BASS_SampleLoad(BOOL mem, const void *file, QWORD offset, DWORD length, DWORD max,
                                 DWORD flags) {
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    if (!g_engine.ready)
      return fail(BASS_ERROR_INIT);
  }
  if (max < 1 || max > 65535 || !file)
    return fail(BASS_ERROR_ILLPARAM);
  if (flags & BASS_SAMPLE_3D)
    return fail(BASS_ERROR_NO3D);
  std::vector<uint8_t> data;
  const uint8_t *p;
  size_t len;
  if (mem) {
    if (length == 0)
      return fail(BASS_ERROR_ILLPARAM);
    p = (const uint8_t *)file + offset;
    len = length;
  } else {
    int err = g_engine.readFile(file, (flags & BASS_UNICODE) != 0, offset, length, data);
    if (err != BASS_OK)
      return fail(err);
    p = data.data();
    len = data.size();
  }
  std::unique_ptr<Sample> s(new (std::nothrow) Sample);
  if (!s)
    return fail(BASS_ERROR_MEM);
  int err;
  if (!decodeAll(p, len, s->pcm, &s->fmt, &err))
    return fail(err);
  if ((flags & BASS_SAMPLE_MONO) && s->fmt.chans == 2) {
    size_t n = s->pcm.size() / 2;
    for (size_t i = 0; i < n; i++)
      s->pcm[i] = 0.5f * (s->pcm[2 * i] + s->pcm[2 * i + 1]);
    s->pcm.resize(n);
    s->fmt.chans = 1;
  }
  s->frames = s->pcm.size() / s->fmt.chans;
  BASS_SAMPLE &i = s->info;
  i.freq = (DWORD)s->fmt.rate;
  i.volume = 1;
  i.pan = 0;
  i.flags = flags & ~BASS_UNICODE;
  i.length = (DWORD)(s->frames * s->fmt.chans * bytesPerSample(flags));
  i.max = max;
  i.origres = (DWORD)s->fmt.bits;
  i.chans = (DWORD)s->fmt.chans;
  i.mindist = 1;
  i.maxdist = 1e9f;
  i.iangle = i.oangle = 360;
  i.outvol = 1;
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  if (!g_engine.ready)
    return fail(BASS_ERROR_INIT);
  s->handle = g_engine.newHandle();
  HSAMPLE h = s->handle;
  g_engine.samples[h] = s.release();
  t_error = BASS_OK;
  return h;
}

BASSDEF(BOOL) BASS_SampleFree(HSAMPLE handle) {
  std::vector<Call> calls;
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    Sample *s = g_engine.sample(handle);
    if (!s)
      return fail(BASS_ERROR_HANDLE);
    while (!s->channels.empty())
      g_engine.freeChannel(g_engine.channels[s->channels.front()], &calls);
    g_engine.samples.erase(handle);
    delete s;
  }
  runCalls(calls);
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(BOOL) BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE *info) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Sample *s = g_engine.sample(handle);
  if (!s)
    return fail(BASS_ERROR_HANDLE);
  if (!info)
    return fail(BASS_ERROR_ILLPARAM);
  *info = s->info;
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(BOOL) BASS_SampleSetInfo(HSAMPLE handle, const BASS_SAMPLE *info) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Sample *s = g_engine.sample(handle);
  if (!s)
    return fail(BASS_ERROR_HANDLE);
  if (!info || info->max < 1 || info->max > 65535)
    return fail(BASS_ERROR_ILLPARAM);
  BASS_SAMPLE &i = s->info;
  // The data's own properties (length, resolution, channels) stay; the
  // defaults for new channels change.
  if (info->freq)
    i.freq = info->freq < 100 ? 100 : info->freq > 384000 ? 384000 : info->freq;
  i.volume = clampf(info->volume, 0, 1);
  i.pan = clampf(info->pan, -1, 1);
  const DWORD changeable = BASS_SAMPLE_LOOP | BASS_SAMPLE_MUTEMAX | BASS_SAMPLE_VAM | BASS_SAMPLE_OVER_DIST;
  i.flags = (i.flags & ~changeable) | (info->flags & changeable);
  i.max = info->max;
  i.mingap = info->mingap;
  i.mode3d = info->mode3d;
  i.mindist = info->mindist;
  i.maxdist = info->maxdist;
  i.iangle = info->iangle;
  i.oangle = info->oangle;
  i.outvol = info->outvol;
  i.vam = info->vam;
  i.priority = info->priority;
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(HCHANNEL) BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew) {
  std::vector<Call> calls;
  HCHANNEL h = 0;
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    Sample *s = g_engine.sample(handle);
    if (!s)
      return fail(BASS_ERROR_HANDLE);
    if (s->channels.size() >= s->info.max) {
      if (onlynew)
        return fail(BASS_ERROR_NOCHAN);
      // a channel that is not playing or paused is recycled first
      Channel *victim = nullptr;
      for (DWORD ch : s->channels)
        if (g_engine.channels[ch]->state == kStopped) {
          victim = g_engine.channels[ch];
          break;
        }
      if (!victim && !(s->info.flags & BASS_SAMPLE_OVER_DIST))
        return fail(BASS_ERROR_NOCHAN);
      if (!victim)
        victim = g_engine.overrideVictim(s);
      g_engine.freeChannel(victim, &calls);
      while (s->channels.size() >= s->info.max) // max lowered by BASS_SampleSetInfo
        g_engine.freeChannel(g_engine.overrideVictim(s), &calls);
    }
    Channel *c = g_engine.newSampleChannel(s);
    if (!c)
      return fail(BASS_ERROR_MEM);
    h = c->handle;
  }
  runCalls(calls);
  t_error = BASS_OK;
  return h;
}

// ---- streams --------------------------------------------------------------

BASSDEF(HSTREAM) BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags) {
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    if (!g_engine.ready)
      return fail(BASS_ERROR_INIT);
  }
  if (!file)
    return fail(BASS_ERROR_ILLPARAM);
  if (flags & BASS_SAMPLE_3D)
    return fail(BASS_ERROR_NO3D);
  std::unique_ptr<Channel> c(new (std::nothrow) Channel);
  if (!c)
    return fail(BASS_ERROR_MEM);
  const uint8_t *p;
  size_t len;
  if (mem) {
    if (length == 0 || length > 0x7FFFFFFF)
      return fail(BASS_ERROR_ILLPARAM);
    p = (const uint8_t *)file + offset;
    len = (size_t)length;
  } else {
    int err = g_engine.readFile(file, (flags & BASS_UNICODE) != 0, offset, length, c->file);
    if (err != BASS_OK)
      return fail(err);
    p = c->file.data();
    len = c->file.size();
  }
  int err;
  c->dec.reset(openDecoder(p, len, &err));
  if (!c->dec)
    return fail(err);
  c->isStream = true;
  c->chans = c->dec->chans;
  c->rate = c->dec->rate;
  c->step = (double)c->rate / kMixRate;
  c->flags = flags & ~BASS_UNICODE;
  c->bps = bytesPerSample(flags);
  c->frames = c->dec->frames;
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  if (!g_engine.ready)
    return fail(BASS_ERROR_INIT);
  c->handle = g_engine.newHandle();
  c->created = ++g_engine.seq;
  HSTREAM h = c->handle;
  g_engine.channels[h] = c.release();
  t_error = BASS_OK;
  return h;
}

BASSDEF(BOOL) BASS_StreamFree(HSTREAM handle) {
  std::vector<Call> calls;
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    Channel *c = g_engine.channel(handle);
    if (!c || !c->isStream)
      return fail(BASS_ERROR_HANDLE);
    g_engine.freeChannel(c, &calls);
  }
  runCalls(calls);
  t_error = BASS_OK;
  return TRUE;
}

// ---- channels -------------------------------------------------------------

BASSDEF(BOOL) BASS_ChannelPlay(DWORD handle, BOOL restart) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return FALSE;
  if (c->state == kPlaying && !restart) {
    t_error = BASS_OK;
    return TRUE;
  }
  if (restart || c->ended) {
    if (!g_engine.seekSource(c, 0))
      return fail(BASS_ERROR_POSITION);
    c->primed = false;
    c->posA = 0;
  }
  c->ended = false;
  if (c->state != kPaused || restart)
    c->started = ++g_engine.seq;
  c->state = kPlaying;
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(BOOL) BASS_ChannelPause(DWORD handle) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return FALSE;
  if (c->state == kPaused)
    return fail(BASS_ERROR_ALREADY);
  if (c->state != kPlaying)
    return fail(BASS_ERROR_NOPLAY);
  c->state = kPaused;
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(BOOL) BASS_ChannelStop(DWORD handle) {
  std::vector<Call> calls;
  {
    std::lock_guard<std::recursive_mutex> g(g_engine.lock);
    Channel *c = lookupChannel(handle);
    if (!c)
      return FALSE;
    if (c->isStream) {
      c->state = kStopped;
    } else {
      g_engine.freeChannel(c, &calls); // a stopped sample channel is freed
    }
  }
  runCalls(calls);
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(DWORD) BASS_ChannelIsActive(DWORD handle) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return BASS_ACTIVE_STOPPED;
  t_error = BASS_OK;
  return c->state == kPlaying ? BASS_ACTIVE_PLAYING : c->state == kPaused ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_STOPPED;
}

BASSDEF(BOOL) BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return FALSE;
  if (attrib == BASS_ATTRIB_VOL) {
    c->vol = clampf(value, 0, 1);
    c->slideVol.active = false;
  } else if (attrib == BASS_ATTRIB_PAN) {
    c->pan = clampf(value, -1, 1);
    c->slidePan.active = false;
  } else {
    return fail(BASS_ERROR_ILLTYPE);
  }
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(BOOL) BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return FALSE;
  attrib &= ~BASS_SLIDE_LOG; // slides are linear
  Slide *s;
  float from;
  if (attrib == BASS_ATTRIB_VOL) {
    value = clampf(value, 0, 1);
    from = g_engine.currentVol(c);
    s = &c->slideVol;
  } else if (attrib == BASS_ATTRIB_PAN) {
    value = clampf(value, -1, 1);
    from = g_engine.currentPan(c);
    s = &c->slidePan;
  } else {
    return fail(BASS_ERROR_ILLTYPE);
  }
  s->active = true;
  s->from = from;
  s->to = value;
  s->total = (uint64_t)time * kMixRate / 1000;
  s->done = 0;
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(HSYNC) BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user) {
  (void)param;
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return 0;
  DWORD base = type & ~(BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME);
  if (base != BASS_SYNC_END && base != BASS_SYNC_SLIDE && base != BASS_SYNC_FREE)
    return fail(BASS_ERROR_ILLTYPE);
  if (!proc)
    return fail(BASS_ERROR_ILLPARAM);
  Sync s;
  s.id = ++g_engine.nextSync;
  if (s.id == 0)
    s.id = ++g_engine.nextSync;
  s.type = base;
  s.mixtime = (type & BASS_SYNC_MIXTIME) != 0;
  s.onetime = (type & BASS_SYNC_ONETIME) != 0;
  s.proc = proc;
  s.user = user;
  c->syncs.push_back(s);
  t_error = BASS_OK;
  return s.id;
}

BASSDEF(BOOL) BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return FALSE;
  for (size_t i = 0; i < c->syncs.size(); i++)
    if (c->syncs[i].id == sync) {
      c->syncs.erase(c->syncs.begin() + i);
      t_error = BASS_OK;
      return TRUE;
    }
  return fail(BASS_ERROR_HANDLE);
}

BASSDEF(BOOL) BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return FALSE;
  if (mode != BASS_POS_BYTE)
    return fail(BASS_ERROR_NOTAVAIL);
  QWORD frame = pos / frameBytes(c);
  if (frame > c->frames || !g_engine.seekSource(c, frame))
    return fail(BASS_ERROR_POSITION);
  if (c->inEnd) {
    c->repositioned = true; // the mix goes on from here without a break
  } else {
    c->primed = false;
    c->posA = frame;
  }
  c->ended = false;
  t_error = BASS_OK;
  return TRUE;
}

BASSDEF(QWORD) BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  Channel *c = lookupChannel(handle);
  if (!c)
    return (QWORD)-1;
  if (mode != BASS_POS_BYTE) {
    fail(BASS_ERROR_NOTAVAIL);
    return (QWORD)-1;
  }
  t_error = BASS_OK;
  return (c->primed ? c->posA : c->src) * frameBytes(c);
}

namespace {
// Rate, channels and bytes per sample of a channel, or of a sample's defaults.
bool formatOf(DWORD handle, double *rate, QWORD *frameLen) {
  if (Channel *c = g_engine.channel(handle)) {
    *rate = c->rate;
    *frameLen = frameBytes(c);
    return true;
  }
  if (Sample *s = g_engine.sample(handle)) {
    *rate = s->info.freq;
    *frameLen = (QWORD)s->fmt.chans * bytesPerSample(s->info.flags);
    return true;
  }
  return fail(BASS_ERROR_HANDLE);
}
} // namespace

BASSDEF(QWORD) BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  double rate;
  QWORD fb;
  if (!formatOf(handle, &rate, &fb))
    return (QWORD)-1;
  if (!(pos >= 0) || pos * rate > 1e15) {
    fail(BASS_ERROR_ILLPARAM);
    return (QWORD)-1;
  }
  t_error = BASS_OK;
  return (QWORD)floor(pos * rate + 1e-6) * fb;
}

BASSDEF(double) BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  std::lock_guard<std::recursive_mutex> g(g_engine.lock);
  double rate;
  QWORD fb;
  if (!formatOf(handle, &rate, &fb))
    return -1;
  t_error = BASS_OK;
  return (double)(pos / fb) / rate;
}
