#include "fuzz_support.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kiln/alloc.h"
#include "kiln/log.h"
#include "kiln/platform.h"

void (*fatalShutdownRoutine)();
void logV(const char*, va_list) {}
void logRaw(const char*, ...) {}
void logMessage(const char*, ...) {}
void fatalError(const char*, ...) { throw FuzzFatal(); }

// A damaged size field may ask for up to 4 GB, which the engine heap of a 32-bit process
// refuses; this one refuses far less (the loaders' real blocks are some kilobytes), so that
// such inputs stay quick.
static const size_t HEAP_LIMIT = (size_t)16 << 20;
void* dlmalloc(size_t bytes) { return bytes > HEAP_LIMIT ? nullptr : malloc(bytes ? bytes : 1); }
void* dlrealloc(void* mem, size_t bytes) { return bytes > HEAP_LIMIT ? nullptr : realloc(mem, bytes ? bytes : 1); }
void dlfree(void* mem) { free(mem); }

char programFolder[260];

char* resolvePath(char* out, const char* name) {
  snprintf(out, 260, "%s", name);
  return out;
}

static char inputPath[64];
static void removeInput() { unlink(inputPath); }

const char* fuzzInputFile(const uint8_t* data, size_t size) {
  char* path = inputPath;
  if (!path[0]) {
    snprintf(path, sizeof inputPath, "%s/voxrise-fuzz-%d", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp",
             (int)getpid());
    atexit(removeInput);
  }
  FILE* f = fopen(path, "wb");
  if (!f) __builtin_trap();
  if (size && fwrite(data, 1, size, f) != size) __builtin_trap();
  fclose(f);
  return path;
}
