// Decoders of the audio library: WAV (PCM 8/16/24/32-bit, 32-bit float; mono or
// stereo) and Ogg Vorbis, both read from memory that outlives the decoder.
// A file that is not one of these, or is damaged, fails to open with a BASS
// error code; reading never touches bytes outside the given block.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

namespace vxbass {

class Decoder {
public:
  virtual ~Decoder() {}
  // Reads up to `frames` interleaved float frames (chans values each); returns
  // how many were read, 0 at the end of the data.
  virtual size_t read(float *out, size_t frames) = 0;
  // Moves to a frame index (<= frames); false when the decoder cannot get there.
  virtual bool seek(uint64_t frame) = 0;

  int chans = 0;       // 1 or 2
  int rate = 0;        // frames per second
  int bits = 0;        // original resolution (float: 32)
  bool isFloat = false;
  uint64_t frames = 0; // length in frames
};

// Opens WAV or Ogg Vorbis data; null on failure with *err set to a BASS error
// code (BASS_ERROR_FILEFORM: not recognised or damaged; BASS_ERROR_CODEC: an
// encoding that is not supported; BASS_ERROR_FORMAT: unsupported channel
// count or resolution; BASS_ERROR_MEM).
Decoder *openDecoder(const uint8_t *data, size_t len, int *err);

struct Format {
  int chans = 0, rate = 0, bits = 0;
  bool isFloat = false;
};

// Decodes a whole file into interleaved float frames; false with *err set as
// openDecoder does.
bool decodeAll(const uint8_t *data, size_t len, std::vector<float> &pcm, Format *fmt, int *err);

} // namespace vxbass
