// Compiled-shader cache files: a file that reads gives names that fit a dependency entry and
// bytecode blocks of the sizes its header gave; the usability walk of the bytecode stays
// inside it. A damaged file reads as false.
#include <string.h>

#include "cont/yx_dynArray.h"
#include "fuzz_support.h"
#include "kiln/shader_cache_file.h"
#include "kiln/streams.h"

static void addName(void* count, const char* name) {
  if (strlen(name) >= SHADER_CACHE_NAME_LIMIT || !name[0]) __builtin_trap();
  ++*(int*)count;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int names = 0;
  yx_dynArray<uint8_t> vertex, pixel;
  FileInputStream in(fuzzInputFile(data, size), "rb");
  if (!in.file) __builtin_trap();
  if (!readShaderCacheFile(in, addName, &names, vertex, pixel)) return 0;
  if (16 + (size_t)vertex.getNum() + pixel.getNum() > size) __builtin_trap();
  // the walk reads only the bytes it is given: copies of exactly that size
  yx_dynArray<uint8_t>* codes[2] = {&vertex, &pixel};
  for (int i = 0; i < 2; i++) {
    int n = codes[i]->getNum();
    uint8_t* copy = new uint8_t[n ? n : 1];
    if (n) memcpy(copy, codes[i]->getData(), n);
    shaderBytecodeUsable(copy, (uint32_t)n, i == 0 ? 0xFFFE : 0xFFFF);
    delete[] copy;
  }
  return 0;
}
