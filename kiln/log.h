// Log on standard output and the fatal-error path.
#pragma once

#include <cstdarg>

// One formatted line on standard output, flushed at once.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text without newline or flush.
void logRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logV(const char* format, va_list args);

// Message to standard error, the log and a message box; shuts every system down and exits
// with code 100. Never returns.
// The program's shutdown routine, run by the fatal path after the box is closed.
extern void (*fatalShutdownRoutine)();

[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Always checked, in shipped programs too.
#define ASSERT(cond) \
  ((cond) ? (void)0 : fatalError("%s(%d): failed ASSERT(%s)", __FILE__, __LINE__, #cond))
