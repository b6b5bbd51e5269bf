// yx_dynArray<T>: the one growable array of the engine, the game and the launcher.
//
//   yx_dynArray<GameObj*> list;     // all zero: valid and empty, no constructor needed
//   list.push(obj);                 // room for 9, then 18, 36, ...
//   list.removeFast(i, 1);          // the last element takes its place
//
// Storage comes from the engine heap and is kept when elements are removed; only the
// destructor releases it. Elements move as raw bytes, so a T must stay valid when its bytes
// are moved (no pointers to itself). Misuse is a failed ASSERT, which ends the program; so
// is a capacity that cannot be allocated ("np"), including one whose byte size would not fit
// in 32 bits. The source of insert, append, push and assign must not lie in the array itself.
// Counts and indices are ints; operator[] and getData check nothing. An assertion names this
// header and the line of its check.
#pragma once

#include <stdint.h>
#include <string.h>

#include <new>

#include "alloc.h"
#include "log.h"

// The two doors to the engine heap.
inline void* yx_dynArrayRealloc(void* p, size_t bytes) { return dlrealloc(p, bytes); }
inline void yx_dynArrayFree(void* p) { dlfree(p); }

template <typename T>
class yx_dynArray {
 public:
  T* data;  // null exactly when cap is 0
  int num;  // elements 0 .. num-1 are constructed
  int cap;  // elements the storage holds

  yx_dynArray() : data(0), num(0), cap(0) {}
  ~yx_dynArray() {
    clear();
    if (data) yx_dynArrayFree(data);
    data = 0, cap = 0;
    __asm__ __volatile__("" : : "r"(this) : "memory");  // kept: a destroyed global reads empty
  }

  int getNum() const { return num; }
  bool isEmpty() const { return num == 0; }
  T* getData() { return data; }
  const T* getData() const { return data; }
  T& operator[](int i) { return data[i]; }
  const T& operator[](int i) const { return data[i]; }

  // Storage for exactly n elements when n > cap; never shrinks. The contents move with the
  // block as the heap moves them; a failed allocation is "np".
  void reserve(int n) { ASSERT(n>=0); reserveCount(n); }
  void reserveCount(int64_t n) {
    if (n <= cap) return;
    // a count beyond int, or a byte size the heap refuses, is never asked for
    T* np = sizeFits(n) ? (T*)yx_dynArrayRealloc(data, (size_t)n * sizeof(T)) : 0;
    ASSERT(np);
    data = np;
    cap = (int)n;
  }
  // A count that an int holds and whose byte size the heap can be asked for.
  static bool sizeFits(int64_t n) { return n <= INT32_MAX && (uint64_t)n * sizeof(T) < 0xFFFFFFC0u; }

  // Room for n more elements: twice cap, or need + extra when that is short, at least extra.
  void grow(int n, int extra) {
    int64_t need = (int64_t)num + n;
    if (need <= cap) return;
    int64_t newCap = 2 * (int64_t)cap;
    if (newCap < need) newCap = need + extra;
    if (newCap < extra) newCap = extra;
    if (!sizeFits(newCap) && sizeFits(need)) newCap = need;
    reserveCount(newCap);
  }

  // Sets the count; growing reserves exactly n and zeroes the new elements.
  void resize(int n) {
    ASSERT(n>=0);
    if (n > num) {
      reserve(n);
      insert(num, n - num, 0);
    } else {
      remove(n, num - n);
    }
  }

  // Count n, every element a copy of v; the capacity is exactly n when it grows.
  void assign(int n, const T& v) {
    clear();
    reserve(n);
    num = n;
    for (int i = 0; i < n; ++i) new (&data[i]) T(v);
  }

  void append(int n, const T* src) { insert(num, n, src); }

  T& push(const T& v) {
    insert(num, 1, &v);
    return last();
  }

  // Empties the array; the storage stays.
  void clear() { remove(0, num); }

  // Zero bytes over the num elements.
  void fillZero() {
    if (num) memset((void*)data, 0, (size_t)num * sizeof(T));
  }

  // Removes n elements at `at`, keeping the order: destroys them in index order, then moves
  // the tail down with one byte move. The storage stays, so a list that is emptied and filled
  // again every step does not reallocate.
  //
  // Removing nothing at the end (at == num, n == 0) is accepted; at == num + 1 is not.
  //
  // A record whose destructor releases a resource (a chunk's vertex buffer) releases it here,
  // before the tail moves.
  void remove(int at, int n) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    ASSERT(at+n<=num);
    for (int i = at; i < at + n; ++i) data[i].~T();
    if (at + n < num)
      memmove((void*)(data + at), (const void*)(data + at + n), (size_t)(num - at - n) * sizeof(T));
    num -= n;
  }

  // Removes n elements at `at`; the last elements, in their order, fill the gap. Runs no
  // destructors: for element types that need none.
  void removeFast(int at, int n) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    ASSERT(at+n<=num);
    int m = num - at - n;
    if (n < m) m = n;
    if (m > 0) memcpy((void*)(data + at), (const void*)(data + num - m), (size_t)m * sizeof(T));
    num -= n;
  }


  // Opens n places at `at` and fills them: copies of src[0 .. n-1], or value-initialised
  // elements (zero for plain types) when src is null. The elements from `at` on move up
  // with one byte move after the storage has grown.
  //
  // A negative index is never taken to count from the end here; the GUI's own functions
  // do that before they call.
  //
  // Growth may move the storage, which is why src must not point into this array: it would
  // be read after it moved.
  //
  // Order of the checks: the count first, then the index.
  void insert(int at, int n, const T* src) {
    ASSERT(n>=0);
    ASSERT(at>=0 && at<=num);
    grow(n, 8);
    if (at < num)
      memmove((void*)(data + at + n), (const void*)(data + at), (size_t)(num - at) * sizeof(T));
    num += n;
    if (src) {
      for (int i = 0; i < n; ++i) new (&data[at + i]) T(src[i]);
    } else {
      for (int i = 0; i < n; ++i) new (&data[at + i]) T();
    }
  }

 private:
  // No operation of the system copies an array as a whole: arrays live in place as globals
  // and members. Declared and never defined, so that a copy does not link (a byte copy would
  // leave two owners of one block).
  yx_dynArray(const yx_dynArray&);
  yx_dynArray& operator=(const yx_dynArray&);

 public:
  // The last element; the array must not be empty. push returns it, so that a caller can
  // fill the new element in place: Record& r = records.push(Record()); r.id = id;
  // The reference is valid until the next operation that grows the array.
  T& last() { ASSERT(num>0); return data[num - 1]; }
  const T& last() const { ASSERT(num>0); return data[num - 1]; }
};
