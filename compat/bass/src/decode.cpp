// WAV and Ogg Vorbis decoding for the audio library.
#include "decode.h"

#include <string.h>

#include <memory>
#include <new>

#include "../bass.h"
#include "vorbis_heap.h"

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>

namespace vxbass {
namespace {

uint32_t rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// ---- WAV ---------------------------------------------------------------

class WavDecoder : public Decoder {
public:
  const uint8_t *data = nullptr; // first byte of the sample data
  uint64_t pos = 0;
  int bytesPerSample = 0;

  size_t read(float *out, size_t n) override {
    if (pos >= frames)
      return 0;
    if (n > frames - pos)
      n = (size_t)(frames - pos);
    const uint8_t *p = data + pos * (uint64_t)(bytesPerSample * chans);
    size_t count = n * chans;
    for (size_t i = 0; i < count; i++, p += bytesPerSample) {
      float v;
      switch (bits) {
      case 8: v = (p[0] - 128) * (1.0f / 128); break;
      case 16: v = (int16_t)rd16(p) * (1.0f / 32768); break;
      case 24: v = (float)((int32_t)(((uint32_t)p[0] << 8) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 24)) >> 8) * (1.0f / 8388608); break;
      default:
        if (isFloat) {
          uint32_t u = rd32(p);
          memcpy(&v, &u, 4);
          if (!(v == v)) // NaN would poison the whole mix
            v = 0;
        } else {
          v = (float)((double)(int32_t)rd32(p) * (1.0 / 2147483648.0));
        }
      }
      out[i] = v;
    }
    pos += n;
    return n;
  }
  bool seek(uint64_t frame) override {
    if (frame > frames)
      return false;
    pos = frame;
    return true;
  }
};

bool isWav(const uint8_t *d, size_t len) {
  return len >= 12 && !memcmp(d, "RIFF", 4) && !memcmp(d + 8, "WAVE", 4);
}

Decoder *openWav(const uint8_t *d, size_t len, int *err) {
  *err = BASS_ERROR_FILEFORM;
  const uint8_t *fmt = nullptr;
  uint32_t fmtLen = 0;
  const uint8_t *pcm = nullptr;
  uint64_t pcmLen = 0;
  size_t at = 12;
  // The RIFF size is often wrong in the wild; the block's own length decides.
  while (at + 8 <= len) {
    uint32_t size = rd32(d + at + 4);
    size_t body = at + 8;
    size_t avail = len - body;
    if (!memcmp(d + at, "fmt ", 4)) {
      if (size > avail || size < 16)
        return nullptr;
      fmt = d + body;
      fmtLen = size;
    } else if (!memcmp(d + at, "data", 4)) {
      pcm = d + body;
      pcmLen = size > avail ? avail : size; // a cut-off data chunk plays what is there
      break;
    }
    if (size > avail)
      return nullptr;
    at = body + size + (size & 1);
  }
  if (!fmt || !pcm)
    return nullptr;
  uint16_t tag = rd16(fmt), chans = rd16(fmt + 2), bits = rd16(fmt + 14), align = rd16(fmt + 12);
  uint32_t rate = rd32(fmt + 4);
  if (tag == 0xFFFE) { // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the tag
    if (fmtLen < 40)
      return nullptr;
    tag = rd16(fmt + 24);
  }
  if (tag != 1 && tag != 3) {
    *err = BASS_ERROR_CODEC;
    return nullptr;
  }
  if (chans == 0 || rate == 0 || bits == 0)
    return nullptr;
  if (chans > 2 || rate > 384000 || (tag == 1 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      (tag == 3 && bits != 32)) {
    *err = BASS_ERROR_FORMAT;
    return nullptr;
  }
  if (align != chans * bits / 8)
    return nullptr;
  WavDecoder *w = new (std::nothrow) WavDecoder;
  if (!w) {
    *err = BASS_ERROR_MEM;
    return nullptr;
  }
  w->chans = chans;
  w->rate = (int)rate;
  w->bits = bits;
  w->isFloat = tag == 3;
  w->bytesPerSample = bits / 8;
  w->data = pcm;
  w->frames = pcmLen / align;
  *err = BASS_OK;
  return w;
}

// ---- Ogg Vorbis ----------------------------------------------------------

class OggDecoder : public Decoder {
public:
  stb_vorbis *v = nullptr;
  VxOggHeap heap;
  uint64_t pos = 0;

  // stb_vorbis allocates on this decoder's heap while one of these lives
  struct Using {
    VxOggHeap *old;
    explicit Using(OggDecoder *d) : old(vxogg_use(&d->heap)) {}
    ~Using() { vxogg_use(old); }
  };

  OggDecoder() { vxogg_heap_init(&heap); }
  ~OggDecoder() override {
    {
      Using u(this);
      if (v)
        stb_vorbis_close(v);
    }
    vxogg_heap_release(&heap);
  }
  size_t read(float *out, size_t n) override {
    Using u(this);
    size_t got = 0;
    while (got < n) {
      size_t want = n - got;
      if (want > 4096)
        want = 4096;
      int r = stb_vorbis_get_samples_float_interleaved(v, chans, out + got * chans, (int)(want * chans));
      if (r <= 0)
        break;
      got += (size_t)r;
    }
    for (size_t i = 0; i < got * chans; i++)
      if (!(out[i] == out[i]))
        out[i] = 0;
    pos += got;
    return got;
  }
  bool seek(uint64_t frame) override {
    if (frame > frames || frame > 0xFFFFFFFFu)
      return false;
    Using u(this);
    int ok = frame == 0 ? stb_vorbis_seek_start(v) : stb_vorbis_seek(v, (unsigned)frame);
    if (!ok)
      return false;
    pos = frame;
    return true;
  }
};

bool isOgg(const uint8_t *d, size_t len) { return len >= 4 && !memcmp(d, "OggS", 4); }

Decoder *openOgg(const uint8_t *d, size_t len, int *err) {
  *err = BASS_ERROR_FILEFORM;
  if (len > 0x7FFFFFFF)
    return nullptr;
  std::unique_ptr<OggDecoder> o(new (std::nothrow) OggDecoder);
  if (!o) {
    *err = BASS_ERROR_MEM;
    return nullptr;
  }
  int e = 0;
  {
    OggDecoder::Using u(o.get());
    o->v = stb_vorbis_open_memory(d, (int)len, &e, nullptr);
  }
  if (!o->v) {
    if (e == VORBIS_outofmem)
      *err = BASS_ERROR_MEM;
    return nullptr; // the decoder's heap takes what the failed open left behind
  }
  stb_vorbis_info info = stb_vorbis_get_info(o->v);
  if (info.channels < 1 || info.sample_rate == 0 || info.sample_rate > 384000)
    return nullptr;
  if (info.channels > 2) {
    *err = BASS_ERROR_FORMAT;
    return nullptr;
  }
  o->chans = info.channels;
  o->rate = (int)info.sample_rate;
  o->bits = 32;
  o->isFloat = true;
  unsigned n;
  {
    OggDecoder::Using u(o.get());
    n = stb_vorbis_stream_length_in_samples(o->v);
    stb_vorbis_seek_start(o->v);
  }
  if (n == 0 || n == 0xFFFFFFFFu)
    return nullptr;
  o->frames = n;
  *err = BASS_OK;
  return o.release();
}

} // namespace

Decoder *openDecoder(const uint8_t *data, size_t len, int *err) {
  if (!data) {
    *err = BASS_ERROR_FILEFORM;
    return nullptr;
  }
  if (isWav(data, len))
    return openWav(data, len, err);
  if (isOgg(data, len))
    return openOgg(data, len, err);
  *err = BASS_ERROR_FILEFORM;
  return nullptr;
}

bool decodeAll(const uint8_t *data, size_t len, std::vector<float> &pcm, Format *fmt, int *err) {
  Decoder *d = openDecoder(data, len, err);
  if (!d)
    return false;
  fmt->chans = d->chans;
  fmt->rate = d->rate;
  fmt->bits = d->bits;
  fmt->isFloat = d->isFloat;
  // The stated length is a hint (an Ogg file's last page may lie); grow as decoded.
  pcm.clear();
  size_t have = 0;
  try {
    uint64_t hint = d->frames;
    if (hint > (uint64_t)len * 16)
      hint = (uint64_t)len * 16;
    if (hint > (1u << 22))
      hint = 1u << 22;
    pcm.resize((size_t)(hint ? hint : 4096) * d->chans);
    for (;;) {
      if (pcm.size() - have * d->chans < 4096u * d->chans)
        pcm.resize(pcm.size() * 2 + 4096u * d->chans);
      size_t room = pcm.size() / d->chans - have;
      size_t r = d->read(pcm.data() + have * d->chans, room);
      if (r == 0)
        break;
      have += r;
    }
    pcm.resize(have * d->chans);
    pcm.shrink_to_fit();
  } catch (const std::bad_alloc &) {
    delete d;
    *err = BASS_ERROR_MEM;
    return false;
  }
  delete d;
  *err = BASS_OK;
  return true;
}

} // namespace vxbass
