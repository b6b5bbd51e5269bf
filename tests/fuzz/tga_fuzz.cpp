// TGA images: a file that loads gives width x height pixels, all read from the file; a
// damaged one makes loadTga return false.
#include "cont/yx_dynArray.h"
#include "fuzz_support.h"
#include "kiln/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = -1, h = -1;
  yx_dynArray<uint32_t> pixels;
  if (!loadTga(fuzzInputFile(data, size), w, h, pixels)) return 0;
  if (w <= 0 || h <= 0 || (size_t)pixels.getNum() != (size_t)w * h || (size_t)w * h * 4 + 18 > size) __builtin_trap();
  volatile uint32_t sum = 0;
  for (int i = 0; i < pixels.getNum(); i++) sum += pixels[i];
  return 0;
}
