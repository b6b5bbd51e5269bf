// Log and fatal path for the core tests: the text of the real path on standard output and
// standard error, then exit code 100, without a message box or a shutdown sequence.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "log.h"

void logV(const char* format, va_list args) { vfprintf(stdout, format, args); }

void logRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logV(format, args);
  va_end(args);
}

void logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logV(format, args);
  va_end(args);
  fputs("\n", stdout);
  fflush(stdout);
}

void fatalError(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  fprintf(stderr, "\n\n%s\n", text);
  fflush(stdout);
  fflush(stderr);
  logMessage("ERROR: %s", text);
  exit(100);
}
