// The engine heap's entry points over the C runtime, for the host build of the portable cores
// (the engine heap itself is Win32 only).
#include <stdlib.h>

#include "alloc.h"

void* dlrealloc(void* mem, size_t bytes) { return realloc(mem, bytes ? bytes : 1); }
void dlfree(void* mem) { free(mem); }
