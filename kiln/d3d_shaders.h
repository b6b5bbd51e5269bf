// Shaders: the run-time HLSL compiler, the shader table and hot reload; the compiled-shader
// cache on disk (shader_cache).
//
//   Shader* s = createShader("background.sh", nullptr);   // shared by file and defines
//   setShader(s);
//   setPSConstants(17, colours, 2);
//   ...
//   releaseShader(s);
//
// Every shader is one HLSL file holding both stages: the vertex shader's entry point is "vsh"
// (compiled with the macro VSH), the pixel shader's "psh" (macro PSH). Include directives name
// files relative to the program folder. The compiler "d3dcompiler_43.dll" is optional: without
// it every shader comes from its cache file "cache/<file><tag>.cache". createShader never
// returns null: a full table, or a shader that neither the cache nor the compiler gives, is
// fatal. Compile errors are logged; errors of a hot reload also go to the on-screen error
// message, and the old shader stays in use.
#pragma once

#include <cstdint>

#include "cont/yx_dynArray.h"
#include "misc/yx_utils.h"
#include "shader_cache_file.h"

struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;

struct ShaderDependency {
  char path[260];  // as passed to the compiler or written in the include directive
  int64_t time;    // getFileTime when recorded with the compiler present, else 0
};

// One entry of the shader table; vertexShader null = free.
struct Shader {
  IDirect3DVertexShader9* vertexShader;
  IDirect3DPixelShader9* pixelShader;
  yx_str<260> file;
  // zero-terminated strings name, value, name, value, ..., ended by an empty string
  char defines[512];
  // what the last compile or cache load read: the main file and its includes for the vertex
  // stage, then the same for the pixel stage
  yx_dynArray<ShaderDependency> dependencies;
  int refcount;

  bool empty() const { return !vertexShader && !pixelShader && !refcount && dependencies.isEmpty(); }
};

enum { MAX_SHADERS = 64 };
extern Shader shaderTable[MAX_SHADERS];

// Target profiles, set by loadSettings ("vs_2_0", "ps_2_0").
extern char vertexShaderProfile[32];
extern char pixelShaderProfile[32];

// The compiler's two entry points, null without compiler (tests may wrap them).
struct ID3D10Blob;
struct _D3D_SHADER_MACRO;
struct ID3DInclude;
typedef long(__stdcall* ShaderCompileFunc)(const void* source, unsigned long size, const char* name,
                                          const _D3D_SHADER_MACRO* macros, ID3DInclude* include,
                                          const char* entry, const char* profile, unsigned flags,
                                          unsigned effectFlags, ID3D10Blob** code, ID3D10Blob** errors);
typedef long(__stdcall* ShaderDisassembleFunc)(const void* code, unsigned long size, unsigned flags,
                                              const char* comments, ID3D10Blob** listing);
extern ShaderCompileFunc shaderCompile;
extern ShaderDisassembleFunc shaderDisassemble;

// Loads the compiler; logs "shader compiler available" or "no shader compiler".
void initShaderCompiler();
bool hasShaderCompiler();
// Clears every entry, whatever its references, and unloads the compiler.
void closeShaders();

// The entry of the file and defines (null = none), shared with a reference count.
Shader* createShader(const char* file, const char* defines);
// Null-safe; the entry is cleared when its last reference goes.
void releaseShader(Shader* s);
// Both stages of the entry on the device; null sets none.
void setShader(Shader* s);
void setVSConstants(int first, const float* data, int count);
void setPSConstants(int first, const float* data, int count);
// Recompiles every shader whose files changed (all with force); the main loop calls it once a
// second after a presented frame. Does nothing without compiler.
void reloadChangedShaders(bool force);

// ---- inside the module, open to its tests ----

// Compiles both stages into the entry and writes its cache file; false on any failure (a
// vertex shader already created stays in the entry).
bool compileShader(Shader* s);
bool shaderChanged(Shader* s);
void clearShaderEntry(Shader* s);
void addShaderDependency(Shader* s, const char* path);

// ---- compiled-shader cache (shader_cache) ----

// Resolved path of the entry's cache file into out (260 bytes); empty when it does not fit.
char* getShaderCachePath(char* out, const char* defines, const char* file);
// Writes the cache file; a failed write deletes it and is otherwise ignored.
void writeShaderCache(Shader* s, const void* vertexCode, int vertexSize, const void* pixelCode, int pixelSize);
// Fills the entry's shaders and dependencies from its cache file. False, silently, when the
// file is missing, damaged or (with the compiler present) not newer than every file it names.
bool loadShaderFromCache(Shader* s);
