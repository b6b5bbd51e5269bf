// The engine heap's entry points over the C runtime for the host build (the engine heap
// itself is Win32 only).
#include <stdlib.h>

#include "alloc.h"

void* dlmalloc(size_t bytes) { return malloc(bytes ? bytes : 1); }
void* dlrealloc(void* mem, size_t bytes) { return realloc(mem, bytes ? bytes : 1); }
void dlfree(void* mem) { free(mem); }
