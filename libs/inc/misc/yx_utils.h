// yx_str<N>: zero-terminated text stored in place in N bytes, without heap memory.
//
//   yx_str<32> label("Health");
//   logMessage("%s", label.format("level %d", level));
//
// Copying a text of N or more characters is a failed ASSERT ("l<BS"), which ends the program;
// nothing is copied then. format and vformat write at most N bytes with the terminator: a
// longer output is cut to its first N - 1 characters (texts from outside, such as script
// messages and file names, end up here). The value is the whole buffer, copied as N bytes.
// Capacities in use: 8, 16, 32, 64, 128, 256, 260 (paths), 512 and 1024.
//
// Read the text as `text`, a zero-terminated string.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "log.h"

template <int N>
struct yx_str {
  enum { BS = N };
  char text[N];

  yx_str() { text[0] = 0; }
  yx_str(const char* s, int length = -1) { set(s, length); }

  yx_str& operator=(const char* s) {
    set(s, -1);
    return *this;
  }

  // Formatted like printf into the buffer, cut to fit; returns the text.
  const char* format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    vformat(fmt, args);
    va_end(args);
    return text;
  }

  // Copies length characters of s (all of it when length is negative; null is the empty
  // text) and always terminates the copy, also when the caller's length stops short of the
  // end of s.
  void set(const char* s, int length) {
    if (!s) s = "";
    size_t l = length < 0 ? strlen(s) : (size_t)length;
    ASSERT(l<BS);
    memcpy(text, s, l);
    text[l] = 0;
  }

  const char* vformat(const char* fmt, va_list args) {
    text[0] = 0;
    vsnprintf(text, N, fmt, args);
    // some runtimes leave a cut output unterminated
    text[N - 1] = 0;
    return text;
  }
};
