// The compiled-shader cache: one file per shader file and defines under "cache/" (its layout
// and reader: shader_cache_file.h).
#include <windows.h>
#include <d3d9.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "d3d.h"
#include "d3d_shaders.h"
#include "log.h"
#include "platform.h"
#include "shader_cache_file.h"
#include "streams.h"

static_assert(sizeof(ShaderDependency::path) == SHADER_CACHE_NAME_LIMIT, "a cache name fits a dependency entry");

static void addDependency(void* shader, const char* name) { addShaderDependency((Shader*)shader, name); }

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

bool loadShaderFromCache(Shader* s) {
  ASSERT(s);
  s->dependencies.clear();
  char path[260];
  if (!getShaderCachePath(path, s->defines, s->file.text)[0]) return false;
  yx_dynArray<uint8_t> vertexCode, pixelCode;
  {
    FileInputStream in(path, "rb");
    if (!in.file || !readShaderCacheFile(in, addDependency, s, vertexCode, pixelCode)) return false;
  }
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
