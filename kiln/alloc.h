// The engine heap: a boundary-tag allocator of the dlmalloc 2.8 design (Win32 only).
//
// Every operator new and delete of the programs, every growable array and every engine buffer
// comes from here; the C runtime keeps its own heap for itself and the script VM, and a block
// always goes back to the heap it came from.
//
//   void* p = dlmalloc(100);          // 16-byte aligned, or null when out of memory
//   p = dlrealloc(p, 400);            // grows in place when it can, else moves the contents
//   dlfree(p);                        // null is ignored
//
// Configuration: 16-byte alignment, 4-byte chunk headers, no footers, small chunks below 256
// bytes in exact bins, larger free chunks in size tries, requests of 256 KB and more mapped
// on their own, the top given back above 2 MB, segments from VirtualAlloc. Requests of
// 0xFFFFFFC0 bytes or more fail at once. Failure returns null: nothing is logged or thrown.
// A corrupt heap or a bad release (an address below the heap, a block not in use) aborts.
//
// The heap takes no lock and belongs to the main thread. The one exception is dlfreeDeferred,
// which any thread may call (see there).
#pragma once

#include <cstddef>

void* dlmalloc(size_t bytes);
void dlfree(void* mem);
// A null block allocates; size 0 shrinks the block to the smallest chunk. On failure null is
// returned and the old block is untouched.
void* dlrealloc(void* mem, size_t bytes);
// Zeroed count * size bytes; an overflowing product fails.
void* dlcalloc(size_t count, size_t size);
void* dlmemalign(size_t alignment, size_t bytes);
void* dlvalloc(size_t bytes);
void* dlpvalloc(size_t bytes);
void** dlindependent_calloc(size_t count, size_t elemSize, void** chunks);
void** dlindependent_comalloc(size_t count, size_t* sizes, void** chunks);
// Gives unused memory at the top back to the system, keeping pad bytes; 1 when any went back.
int dlmalloc_trim(size_t pad);
size_t dlmalloc_footprint();
size_t dlmalloc_max_footprint();
size_t dlmalloc_usable_size(void* mem);
// -1 trim threshold, -2 granularity (a power of two not below the page size), -3 direct-mapping
// threshold; 1 when accepted, 0 otherwise.
int dlmallopt(int param, int value);
// "max system bytes", "system bytes" and "in use bytes" on standard error.
void dlmalloc_stats();

enum { M_TRIM_THRESHOLD = -1, M_GRANULARITY = -2, M_MMAP_THRESHOLD = -3 };

struct mallinfo {
  size_t arena;     // bytes in segments
  size_t ordblks;   // free chunks
  size_t smblks;    // unused
  size_t hblks;     // unused
  size_t hblkhd;    // bytes in directly mapped blocks
  size_t usmblks;   // largest footprint
  size_t fsmblks;   // unused
  size_t uordblks;  // bytes in use
  size_t fordblks;  // bytes free
  size_t keepcost;  // bytes that trimming could release (the top)
};
struct mallinfo dlmallinfo();

// Release from a thread other than the main one (the audio library's stream-free sync).
// The block is pushed onto a lock-free list and released by the main thread at its next heap
// call or at dlfreeDeferredNow, whichever comes first. Null is ignored.
void dlfreeDeferred(void* mem);
// Main thread: releases every block that dlfreeDeferred has queued.
void dlfreeDeferredNow();
