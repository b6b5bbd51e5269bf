#include "shader_cache_file.h"

#include <string.h>

#include "streams.h"

enum : uint32_t { SHADER_END_TOKEN = 0x0000FFFF, SHADER_COMMENT = 0xFFFE };

static uint32_t token(const uint8_t* code, uint32_t i) {
  const uint8_t* p = code + 4 * i;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Direct3D takes bytecode without its length and reads up to the end token: the walk below
// follows comments and, from shader model 2 on, instruction lengths, so that a value that
// merely looks like the end token inside an instruction is not taken for it.
bool shaderBytecodeUsable(const void* code, uint32_t size, uint32_t type) {
  if (size < 8 || size % 4) return false;
  const uint8_t* bytes = (const uint8_t*)code;
  uint32_t count = size / 4;
  uint32_t version = token(bytes, 0);
  if (version >> 16 != type) return false;
  uint32_t major = (version >> 8) & 0xFF;
  for (uint32_t i = 1; i < count;) {
    uint32_t t = token(bytes, i);
    if (t == SHADER_END_TOKEN) return true;
    if ((t & 0xFFFF) == SHADER_COMMENT) i += 1 + ((t >> 16) & 0x7FFF);
    else if (major >= 2) i += 1 + ((t >> 24) & 0xF);
    else i += 1;
  }
  return false;
}

bool readShaderCacheFile(InputStream& in, void (*addName)(void* context, const char* name), void* context,
                         yx_dynArray<uint8_t>& vertexCode, yx_dynArray<uint8_t>& pixelCode) {
  yx_dynArray<uint8_t> names;
  try {
    if ((uint32_t)in.readInt() != SHADER_CACHE_MAGIC) return false;
    int n = in.readInt(), v = in.readInt(), p = in.readInt();
    // counts of 2^31 or more read as negative; nothing is allocated beyond the file's size
    if (n < 1 || v < 0 || p < 0) return false;
    int here = in.tell();
    in.seekFromEnd(0);
    int64_t size = in.tell();
    in.seek(here);
    if ((int64_t)here + n + v + p > size) return false;

    names.resize(n);
    in.read(names.getData(), n);
    const char* block = (const char*)names.getData();
    int at = 0;
    while (at < n && block[at]) {
      const char* name = block + at;
      size_t l = strnlen(name, (size_t)(n - at));
      if (l >= SHADER_CACHE_NAME_LIMIT) return false;
      if (at + (int)l >= n) return false;  // no terminator inside the block
      addName(context, name);
      at += (int)l + 1;
    }
    if (at >= n) return false;  // the block's closing zero is missing

    vertexCode.resize(v);
    in.read(vertexCode.getData(), v);
    pixelCode.resize(p);
    in.read(pixelCode.getData(), p);
  } catch (InputStream::Exception&) {
    return false;
  }
  return true;
}
