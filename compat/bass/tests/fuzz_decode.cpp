// Fuzz target: the WAV and Ogg Vorbis loaders, opened as a stream would be
// (read in pieces, sought) and decoded whole as a sample is.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "../src/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int err = 0;
  if (vxbass::Decoder *d = vxbass::openDecoder(data, size, &err)) {
    float buf[2 * 300];
    for (int i = 0; i < 8 && d->read(buf, 300) > 0; i++) {
    }
    d->seek(d->frames / 2);
    d->read(buf, 300);
    d->seek(0);
    d->read(buf, 300);
    delete d;
  }
  std::vector<float> pcm;
  vxbass::Format fmt;
  vxbass::decodeAll(data, size, pcm, &fmt, &err);
  return 0;
}
