// Portable HLSL compiler for shader model 2 (vs_2_0, ps_2_0): the core behind
// d3dcompiler_43.dll and the hlslc tool. No windows.h here.
//
//   HlslCompileArgs a;
//   a.source = text; a.sourceSize = n; a.fileName = "x.sh";
//   a.entry = "main"; a.profile = "ps_2_0";
//   HlslResult r = hlslCompile(a);
//   if (r.ok) use(r.code.data(), r.code.size() * 4); else puts(r.errors.c_str());
//
// Failure: ok is false, code is empty and errors holds one
// "file(line,col): error X####: message" line per diagnostic (warnings too).
//
// Language: the C preprocessor (object- and function-like macros, # and ##, #if/#elif
// with defined(), #include through the includer, #line, #error, #pragma pack_matrix);
// float/half/double (all float), int and bool scalars, vectors and matrices,
// vector<>/matrix<>, typedef, structs, arrays, sampler/sampler1D/2D/3D/CUBE and texture
// declarations (sampler_state blocks are accepted and ignored), uniform and static
// globals with register(cN)/register(sN) and annotations, cbuffer blocks as globals,
// functions (inlined; overloads; in/out/inout; recursion is an error), semantics on
// parameters, returns and struct members, every operator (bitwise ones on constants
// only), swizzles and write masks, constructors, casts, if/else (flattened), for/while/
// do with constant bounds (unrolled), switch (flattened; break/continue/return under run-time conditions
// are masked), discard/clip, and the intrinsics SM2 code uses (see hlsl_sema.cpp).
// ddx/ddy/tex*lod and shader-model-4 features are errors.
//
// Output: vs_2_0 or ps_2_0 bytecode with a constant table; the SM2 limits (12
// temporaries, 256/32 constants, 256 vs slots, 64 arithmetic + 32 texture ps slots, 4
// texture indirections, read ports, ps_2_0 swizzles) are checked or respected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Flag bits as D3DCompile takes them; only these change what we do.
enum : uint32_t {
  HLSL_FLAG_DEBUG = 0x1,
  HLSL_FLAG_PACK_ROW_MAJOR = 0x8,
  HLSL_FLAG_PACK_COLUMN_MAJOR = 0x10,
  HLSL_FLAG_WARNINGS_ARE_ERRORS = 0x40000,
};

struct HlslMacro {
  std::string name;
  std::string value;
};

// Opens an included file: returns false when it cannot. `data` must stay valid until
// close is called with the same pointer.
struct HlslIncluder {
  virtual ~HlslIncluder() {}
  virtual bool open(bool system, const char* name, const void* parentData, const void** data,
                    size_t* size) = 0;
  virtual void close(const void* data) = 0;
};

struct HlslCompileArgs {
  const char* source = nullptr;
  size_t sourceSize = 0;
  const char* fileName = nullptr;  // null: "<source>"
  std::vector<HlslMacro> macros;
  HlslIncluder* includer = nullptr;  // null: every #include fails
  const char* entry = "main";
  const char* profile = "vs_2_0";
  uint32_t flags = 0;
};

struct HlslResult {
  bool ok = false;
  std::vector<uint32_t> code;  // bytecode tokens
  std::string errors;          // diagnostics, one per line
};

HlslResult hlslCompile(const HlslCompileArgs& args);

// Only the preprocessor: the expanded text, or false with errors.
bool hlslPreprocess(const HlslCompileArgs& args, std::string* out, std::string* errors);

// Listing of Direct3D 9 shader bytecode; ends with "// approximately N instruction slots used".
// False (and a message in out) when the bytecode is malformed.
bool hlslDisassemble(const void* code, size_t size, std::string* out);
