// The shader table, the run-time HLSL compiler and hot reload.
#include <windows.h>
#include <d3d9.h>
#include <d3dcommon.h>

#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "d3d.h"
#include "d3d_shaders.h"
#include "log.h"
#include "platform.h"
#include "font.h"
#include "streams.h"

Shader shaderTable[MAX_SHADERS];
char vertexShaderProfile[32];
char pixelShaderProfile[32];
ShaderCompileFunc shaderCompile;
ShaderDisassembleFunc shaderDisassemble;

static HMODULE compilerLibrary;
// set while a reload pass recompiles: compile errors then go to the screen as well
static bool reloadingShaders;

// debug information, optimisation level 3, warnings are errors
enum { SHADER_COMPILE_FLAGS = 0x48001 };

void initShaderCompiler() {
  compilerLibrary = LoadLibraryA("d3dcompiler_43.dll");
  if (compilerLibrary) {
    shaderCompile = (ShaderCompileFunc)(void*)GetProcAddress(compilerLibrary, "D3DCompile");
    shaderDisassemble = (ShaderDisassembleFunc)(void*)GetProcAddress(compilerLibrary, "D3DDisassemble");
    if (shaderCompile && shaderDisassemble) {
      logMessage("shader compiler available");
      return;
    }
    FreeLibrary(compilerLibrary);
    compilerLibrary = nullptr;
  }
  shaderCompile = nullptr;
  shaderDisassemble = nullptr;
  logMessage("no shader compiler");
}

bool hasShaderCompiler() { return shaderCompile && shaderDisassemble; }

// ---- entries ----

template <class T>
static void releaseAndNull(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

void clearShaderEntry(Shader* s) {
  s->dependencies.clear();
  if (s->dependencies.data) dlfree(s->dependencies.data);
  s->dependencies.data = nullptr;
  s->dependencies.cap = 0;
  releaseAndNull(s->vertexShader);
  releaseAndNull(s->pixelShader);
  s->refcount = 0;
  ASSERT(s->empty());
}

void closeShaders() {
  for (Shader& s : shaderTable) clearShaderEntry(&s);
  shaderCompile = nullptr;
  shaderDisassemble = nullptr;
  if (compilerLibrary) FreeLibrary(compilerLibrary);
  compilerLibrary = nullptr;
}

void addShaderDependency(Shader* s, const char* path) {
  ShaderDependency d;
  size_t l = strlen(path);
  enum { BS = sizeof d.path };
  ASSERT(l<BS);
  memcpy(d.path, path, l + 1);
  d.time = 0;
  if (hasShaderCompiler()) {
    char resolved[260];
    d.time = getFileTime(resolvePath(resolved, path));
  }
  s->dependencies.push(d);
}

// Bytes of a defines list up to and including its end: the first empty string ends it, so a
// name with an empty value ends the list there.
static size_t definesLength(const char* defines) {
  if (!defines) return 1;
  const char* p = defines;
  while (*p) p += strlen(p) + 1;
  return (size_t)(p - defines) + 1;
}

static bool sameDefines(const char* stored, const char* defines) {
  size_t n = definesLength(defines);
  return definesLength(stored) == n && !memcmp(stored, defines ? defines : "", n);
}

Shader* createShader(const char* file, const char* defines) {
  for (Shader& s : shaderTable) {
    if (s.vertexShader && !strcmp(s.file.text, file) && sameDefines(s.defines, defines)) {
      s.refcount++;
      return &s;
    }
  }
  Shader* s = nullptr;
  for (Shader& e : shaderTable) {
    if (!e.vertexShader) {
      s = &e;
      break;
    }
  }
  if (!s) fatalError("reached maximum shader count!");

  s->file = file;
  size_t l = definesLength(defines) - 1;
  enum { BS = sizeof s->defines };
  ASSERT(l<BS);
  memcpy(s->defines, defines ? defines : "", l + 1);

  if (!loadShaderFromCache(s) && (!hasShaderCompiler() || !compileShader(s))) {
    bool compiler = hasShaderCompiler();
    clearShaderEntry(s);
    fatalError("can't create shader from %s'%s'", compiler ? "" : "cache for ", file);
  }
  s->refcount++;
  return s;
}

void releaseShader(Shader* s) {
  if (!s) return;
  ASSERT(s->refcount>0);
  if (--s->refcount == 0) clearShaderEntry(s);
}

void setShader(Shader* s) {
  d3dDevice->SetVertexShader(s ? s->vertexShader : nullptr);
  d3dDevice->SetPixelShader(s ? s->pixelShader : nullptr);
}

void setVSConstants(int first, const float* data, int count) {
  d3dDevice->SetVertexShaderConstantF((UINT)first, data, (UINT)count);
}

void setPSConstants(int first, const float* data, int count) {
  d3dDevice->SetPixelShaderConstantF((UINT)first, data, (UINT)count);
}

// ---- compiling ----

// Reads files for the compiler and records each one it opens as a dependency of the shader.
struct MyShaderInclude : ID3DInclude {
  Shader* shader;

  explicit MyShaderInclude(Shader* s) : shader(s) {}

  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, const char* name, const void*, const void** data,
                                 UINT* size) override {
    ASSERT(data);
    ASSERT(size);
    *data = nullptr;
    *size = 0;
    char path[260];
    FILE* f = fopen(resolvePath(path, name), "rb");
    if (!f) return D3DERR_INVALIDCALL;
    long length = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    if (length < 0 || fseek(f, 0, SEEK_SET) != 0) {
      fclose(f);
      return D3DERR_INVALIDCALL;
    }
    void* bytes = dlmalloc(length ? (size_t)length : 1);
    if (!bytes) {
      fclose(f);
      return E_OUTOFMEMORY;
    }
    size_t got = fread(bytes, 1, (size_t)length, f);
    fclose(f);
    if (got != (size_t)length) {
      dlfree(bytes);
      return D3DERR_INVALIDCALL;
    }
    *data = bytes;
    *size = (UINT)length;
    if (shader) {
      ASSERT(strlen(name)<260);
      addShaderDependency(shader, name);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Close(const void* data) override {
    dlfree(const_cast<void*>(data));
    return S_OK;
  }
};

// Logs the listing's instruction-count line ("// approximately N instruction slots used").
static void logInstructionSlots(const char* file, const char* entry, ID3DBlob* code) {
  ID3DBlob* listing = nullptr;
  if (FAILED(shaderDisassemble(code->GetBufferPointer(), code->GetBufferSize(), 0, nullptr, &listing)) || !listing)
    return;
  const char* p = (const char*)listing->GetBufferPointer();
  const char* end = p + listing->GetBufferSize();
  while (p < end && *p) {
    const char* e = p;
    while (e < end && *e && *e != '\n' && *e != '\r') e++;
    int n = (int)(e - p);
    if (n >= 2 && p[0] == '/' && p[1] == '/') {
      const char* rest = p + 2;
      int restLength = n - 2;
      static const char key[] = " instruction slot";
      int keyLength = (int)sizeof key - 1;
      for (int i = 0; i + keyLength <= restLength; i++) {
        if (!memcmp(rest + i, key, (size_t)keyLength)) {
          logMessage("%s (%s): %.*s", file, entry, restLength, rest);
          listing->Release();
          return;
        }
      }
    }
    if (e < end && *e == '\r' && e + 1 < end && e[1] == '\n') e++;
    if (e < end && *e) e++;
    p = e;
  }
  listing->Release();
}

static ID3DBlob* compileStage(const char* profile, const char* file, const char* entry, Shader* s) {
  // a pair takes at least 4 bytes of the list
  D3D_SHADER_MACRO macros[sizeof s->defines / 4 + 2];
  int n = 0;
  for (const char* p = s->defines; *p;) {
    const char* value = p + strlen(p) + 1;
    if (!*value) break;
    macros[n].Name = p;
    macros[n].Definition = value;
    n++;
    p = value + strlen(value) + 1;
  }
  bool pixel = !strcmp(entry, "psh");
  macros[n].Name = pixel ? "PSH" : "VSH";
  macros[n].Definition = " 1";
  n++;
  macros[n].Name = nullptr;
  macros[n].Definition = nullptr;

  MyShaderInclude include(s);
  const void* source = nullptr;
  UINT sourceSize = 0;
  include.Open(D3D_INCLUDE_LOCAL, file, nullptr, &source, &sourceSize);
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT hr = shaderCompile(source ? source : "", sourceSize, file, macros, &include, entry, profile,
                             SHADER_COMPILE_FLAGS, 0, &code, &errors);
  if (source) include.Close(source);

  if (errors) {
    const char* text = (const char*)errors->GetBufferPointer();
    int length = (int)strnlen(text, errors->GetBufferSize());
    char head[256];
    formatString(head, "HLSL '%s', func '%s':", file, entry);
    logMessage("%s", head);
    logMessage("%.*s", length, text);
    if (reloadingShaders) {
      appendErrorMessage(head, -1);
      appendErrorMessage(text, length);
    }
    errors->Release();
  }
  if (code) logInstructionSlots(file, entry, code);
  if (SUCCEEDED(hr) && code) return code;
  logMessage("FAILED to compile HLSL shader '%s', func '%s'", file, entry);
  if (code) code->Release();
  return nullptr;
}

bool compileShader(Shader* s) {
  ASSERT(s);
  s->dependencies.clear();
  const char* file = s->file.text;
  ID3DBlob* vertexCode = compileStage(vertexShaderProfile, file, "vsh", s);
  ID3DBlob* pixelCode = nullptr;
  bool ok = false;
  if (vertexCode) {
    if (FAILED(d3dDevice->CreateVertexShader((const DWORD*)vertexCode->GetBufferPointer(), &s->vertexShader))) {
      s->vertexShader = nullptr;
      logMessage("can't create vertex shader from '%s'", file);
    } else if ((pixelCode = compileStage(pixelShaderProfile, file, "psh", s))) {
      if (FAILED(d3dDevice->CreatePixelShader((const DWORD*)pixelCode->GetBufferPointer(), &s->pixelShader))) {
        s->pixelShader = nullptr;
        logMessage("can't create pixel shader from '%s'", file);
      } else {
        writeShaderCache(s, vertexCode->GetBufferPointer(), (int)vertexCode->GetBufferSize(),
                         pixelCode->GetBufferPointer(), (int)pixelCode->GetBufferSize());
        ok = true;
      }
    }
  }
  if (vertexCode) vertexCode->Release();
  if (pixelCode) pixelCode->Release();
  return ok;
}

// ---- hot reload ----

bool shaderChanged(Shader* s) {
  if (!hasShaderCompiler()) return false;
  if (s->dependencies.isEmpty()) return true;
  for (int i = 0; i < s->dependencies.getNum(); i++) {
    char resolved[260];
    const ShaderDependency& d = s->dependencies[i];
    if (getFileTime(resolvePath(resolved, d.path)) != d.time) return true;
  }
  return false;
}

void reloadChangedShaders(bool force) {
  if (!hasShaderCompiler()) return;
  for (Shader& s : shaderTable) {
    if (!s.vertexShader || !(force || shaderChanged(&s))) continue;
    if (!reloadingShaders) {
      reloadingShaders = true;
      setErrorMessage(nullptr);
    }
    IDirect3DVertexShader9* oldVertex = s.vertexShader;
    IDirect3DPixelShader9* oldPixel = s.pixelShader;
    s.vertexShader = nullptr;
    s.pixelShader = nullptr;
    if (compileShader(&s)) {
      logMessage("reloaded shader '%s'", s.file.text);
      oldVertex->Release();
      if (oldPixel) oldPixel->Release();
    } else {
      yx_str<512> line;
      appendErrorMessage(line.format("FAILED to reload shader '%s'", s.file.text), -1);
      releaseAndNull(s.vertexShader);
      releaseAndNull(s.pixelShader);
      s.vertexShader = oldVertex;
      s.pixelShader = oldPixel;
    }
  }
  reloadingShaders = false;
}
