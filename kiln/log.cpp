#include "log.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

void (*fatalShutdownRoutine)();

void logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  fputc('\n', stdout);
  fflush(stdout);
}

void logRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}

void logV(const char* format, va_list args) { vfprintf(stdout, format, args); }

void fatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("\n\n", stderr);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  fflush(stdout);
  fflush(stderr);

  static char text[4096];
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  showFatalError(text);

  // a fatal error inside the shutdown itself must not recurse into it
  static bool shuttingDown;
  if (fatalShutdownRoutine && !shuttingDown) {
    shuttingDown = true;
    fatalShutdownRoutine();
  }
  exit(100);
}
