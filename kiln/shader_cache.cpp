// The compiled-shader cache: one file per shader file and defines under "cache/".
//
// Layout, unsigned 32-bit little-endian integers:
//   magic 0x20100715, N (name block bytes), V (vertex bytecode bytes), P (pixel bytecode bytes),
//   the name block (each dependency name with its zero, then one more zero), V bytes, P bytes.
// A cache file is input from outside: anything that does not read as whole shaders makes the
// load fail quietly, so that the shader is compiled instead.
#include <windows.h>
#include <d3d9.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "d3d.h"
#include "d3d_shaders.h"
#include "log.h"
#include "platform.h"
#include "streams.h"

enum : uint32_t { SHADER_CACHE_MAGIC = 0x20100715, SHADER_END_TOKEN = 0x0000FFFF, SHADER_COMMENT = 0xFFFE };

char* getShaderCachePath(char* out, const char* defines, const char* file) {
  char tag[1024];
  size_t t = 0;
  for (const char* p = defines ? defines : ""; *p; p += strlen(p) + 1) {
    tag[t++] = '@';
    for (const char* c = p; *c; c++) {
      bool alnum = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
      tag[t++] = alnum ? *c : '_';
    }
  }
  tag[t] = 0;
  char name[260];
  int n = snprintf(name, sizeof name, "cache/%s%s.cache", file, tag);
  // a cut name could be another shader's file
  if (n < 0 || n >= (int)sizeof name) {
    out[0] = 0;
    return out;
  }
  return resolvePath(out, name);
}

void writeShaderCache(Shader* s, const void* vertexCode, int vertexSize, const void* pixelCode, int pixelSize) {
  char path[260];
  if (!getShaderCachePath(path, s->defines, s->file.text)[0]) return;
  bool failed = false;
  {
    FileOutputStream out(path, "wb");
    try {
      if (!out.file) throw OutputStream::Exception("can't open file", -1);
      int names = 1;
      for (int i = 0; i < s->dependencies.getNum(); i++) names += (int)strlen(s->dependencies[i].path) + 1;
      out.writeInt((int32_t)SHADER_CACHE_MAGIC);
      out.writeInt(names);
      out.writeInt(vertexSize);
      out.writeInt(pixelSize);
      for (int i = 0; i < s->dependencies.getNum(); i++) {
        const char* name = s->dependencies[i].path;
        out.write(name, (int)strlen(name) + 1);
      }
      out.write("", 1);
      out.write(vertexCode, vertexSize);
      out.write(pixelCode, pixelSize);
      out.close();
    } catch (OutputStream::Exception&) {
      failed = true;
    }
  }
  if (failed) DeleteFileA(path);
}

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

// Reads the file's blocks; false when the file is missing, short or its header is not one of
// a cache file.
static bool readCacheFile(Shader* s, const char* path, yx_dynArray<uint8_t>& vertexCode,
                          yx_dynArray<uint8_t>& pixelCode) {
  yx_dynArray<uint8_t> names;
  try {
    FileInputStream in(path, "rb");
    if (!in.file) throw InputStream::Exception("can't open file", -1);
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
      if (l >= sizeof(ShaderDependency::path)) return false;
      if (at + (int)l >= n) return false;  // no terminator inside the block
      addShaderDependency(s, name);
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

bool loadShaderFromCache(Shader* s) {
  ASSERT(s);
  s->dependencies.clear();
  char path[260];
  if (!getShaderCachePath(path, s->defines, s->file.text)[0]) return false;
  yx_dynArray<uint8_t> vertexCode, pixelCode;
  if (!readCacheFile(s, path, vertexCode, pixelCode)) return false;
  if (!shaderBytecodeUsable(vertexCode.getData(), (uint32_t)vertexCode.getNum(), 0xFFFE) ||
      !shaderBytecodeUsable(pixelCode.getData(), (uint32_t)pixelCode.getNum(), 0xFFFF))
    return false;

  if (hasShaderCompiler()) {
    // file times have whole seconds: an edit in the second of the write counts as newer
    int64_t cacheTime = getFileTime(path);
    for (int i = 0; i < s->dependencies.getNum(); i++)
      if (s->dependencies[i].time >= cacheTime) return false;
  }

  if (FAILED(d3dDevice->CreateVertexShader((const DWORD*)vertexCode.getData(), &s->vertexShader))) {
    s->vertexShader = nullptr;
    return false;
  }
  if (FAILED(d3dDevice->CreatePixelShader((const DWORD*)pixelCode.getData(), &s->pixelShader))) {
    s->pixelShader = nullptr;
    s->vertexShader->Release();
    s->vertexShader = nullptr;
    return false;
  }
  logMessage("loaded shader '%s' from cache", s->file.text);
  return true;
}
