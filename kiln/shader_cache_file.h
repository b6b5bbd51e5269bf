// The compiled-shader cache file's reader, without Direct3D (the shader table's side is
// d3d_shaders.h).
//
// Layout, unsigned 32-bit little-endian integers:
//   magic 0x20100715, N (name block bytes), V (vertex bytecode bytes), P (pixel bytecode bytes),
//   the name block (each dependency name with its zero, then one more zero), V bytes, P bytes.
// A cache file is input from outside: anything that does not read as whole shaders makes the
// load fail quietly, so that the shader is compiled instead.
#pragma once

#include <stdint.h>

#include "cont/yx_dynArray.h"

class InputStream;

enum : uint32_t { SHADER_CACHE_MAGIC = 0x20100715 };
// Names of this many characters or more do not fit a dependency entry.
enum { SHADER_CACHE_NAME_LIMIT = 260 };

// Reads a whole cache file from the stream: each dependency name goes to addName in order, the
// bytecodes into the arrays. False when the data is short, its header is not a cache file's or
// a name does not fit; stream errors are caught.
bool readShaderCacheFile(InputStream& in, void (*addName)(void* context, const char* name), void* context,
                         yx_dynArray<uint8_t>& vertexCode, yx_dynArray<uint8_t>& pixelCode);

// Whether size bytes of code are a whole shader of the type (0xFFFE vertex, 0xFFFF pixel):
// the version token, then tokens up to the end token, all within size.
bool shaderBytecodeUsable(const void* code, uint32_t size, uint32_t type);
