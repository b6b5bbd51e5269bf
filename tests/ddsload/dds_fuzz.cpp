#include <cstddef>
#include <cstdint>

#include "ddsload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* start;
  uint32_t top, format, w, h, mips;
  if (getDdsInfo(data, (uint32_t)size, start, top, format, w, h, mips)) {
    // every level the loader copies lies inside the input
    uint64_t total = 0;
    for (uint32_t i = 0; i < mips; i++) total += ddsLevelSize(format, w, h, i);
    if (start + total > data + size) __builtin_trap();
  }
  return 0;
}
