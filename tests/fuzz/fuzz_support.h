// What the fuzz targets of the game's file loaders share: the engine's log and paths as
// quiet stand-ins, the fatal path as an exception, and the input as a file.
#pragma once

#include <stddef.h>
#include <stdint.h>

// fatalError throws this; a target catches it as the loader's refusal.
struct FuzzFatal {};

// The input written to a file of this process's own (in memory where /dev/shm exists); its
// path, absolute, which resolvePath keeps as it is.
const char* fuzzInputFile(const uint8_t* data, size_t size);
