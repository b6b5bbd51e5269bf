// Helper program of the core tests: runs one case that must end in the fatal path (exit code
// 100, the assertion text on standard error). Exit code 0 means the case did not fail.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cont/yx_dynArray.h"
#include "misc/yx_utils.h"
#ifdef _WIN32
#include "alloc.h"
#endif

namespace {

struct Case {
  const char* name;
  void (*run)();
};

// An array whose fields claim a count that fits an int but whose bytes do not fit 32 bits.
template <typename T>
void fakeFull(yx_dynArray<T>& a, int count) {
  a.data = (T*)yx_dynArrayRealloc(nullptr, 16);
  a.num = a.cap = count;
}

const Case cases[] = {
    {"array_last_empty", [] { yx_dynArray<int> a; a.last(); }},
    {"array_last_empty_const", [] { const yx_dynArray<int> a; a.last(); }},
    {"array_insert_negative_index", [] { int v = 1; yx_dynArray<int> a; a.insert(-1, 1, &v); }},
    {"array_insert_negative_count", [] { int v = 1; yx_dynArray<int> a; a.insert(0, -1, &v); }},
    {"array_remove_past_end", [] { yx_dynArray<int> a; a.resize(2); a.remove(3, 0); }},
    {"array_remove_too_many", [] { yx_dynArray<int> a; a.resize(2); a.remove(1, 2); }},
    {"array_remove_negative", [] { yx_dynArray<int> a; a.resize(2); a.remove(0, -1); }},
    {"array_remove_fast_past_end", [] { yx_dynArray<int> a; a.resize(2); a.removeFast(3, 0); }},
    {"array_remove_fast_too_many", [] { yx_dynArray<int> a; a.resize(2); a.removeFast(0, 3); }},
    {"array_reserve_negative", [] { yx_dynArray<int> a; a.reserve(-1); }},
    {"array_resize_negative", [] { yx_dynArray<int> a; a.resize(-1); }},
    {"array_assign_negative", [] { yx_dynArray<int> a; a.assign(-1, 0); }},
    // 2^29 eight-byte elements are 2^32 bytes: on 32 bits the product would wrap to 0
    {"array_reserve_beyond_32_bits", [] { yx_dynArray<uint64_t> a; a.reserve(0x20000000); }},
    {"array_grow_beyond_32_bits",
     [] {
       yx_dynArray<uint64_t> a;
       fakeFull(a, 0x1FFFFFFF);
       a.push(1);
     }},
    // doubling a count near the int limit must not wrap to a negative capacity
    {"array_grow_beyond_int",
     [] {
       yx_dynArray<char> a;
       fakeFull(a, 0x7FFFFFFF);
       a.push(1);
     }},
    {"str_set_too_long", [] { yx_str<8> s; s.set("12345678", -1); }},
    {"str_construct_too_long", [] { yx_str<8> s("123456789"); }},
    {"str_assign_too_long", [] { yx_str<16> s; s = "0123456789abcdef"; }},
    {"str_set_fits", [] { yx_str<8> s; s.set("1234567", -1); }},
#ifdef _WIN32
    // a real refusal of the heap: 2 GB do not fit a 32-bit process
    {"array_out_of_memory", [] { yx_dynArray<char> a; a.reserve(0x7FFFFFFF); }},
    {"heap_stats", [] { dlfree(dlmalloc(100)); dlmalloc_stats(); }},
    {"heap_double_free",
     [] {
       void* p = dlmalloc(100);
       dlfree(p);
       dlfree(p);
     }},
    // below the lowest heap address: refused before the header is read
    {"heap_release_below_heap",
     [] {
       dlfree(dlmalloc(16));
       dlfree((void*)0x10010);
     }},
#endif
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (const Case& c : cases) {
    if (strcmp(c.name, argv[1]) == 0) {
      c.run();
      return 0;
    }
  }
  fprintf(stderr, "unknown case '%s'\n", argv[1]);
  return 2;
}
