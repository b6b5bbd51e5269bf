// Platform services: window handle, clock, formatting, program folder and paths, registry
// values, the fatal-error box and the program-folder watcher.
#pragma once

#include <cstdarg>
#include <cstdint>

struct HWND__;
typedef HWND__* HWND;

typedef int64_t Ticks;

// The folder of the running program with its trailing separator, or empty.
extern char programFolder[260];
// Title of the program's window; the fatal-error box is titled after it.
extern const char* windowTitle;

HWND getWindowHandle();

// Clock: 64-bit performance-counter ticks.
void initTimer();
Ticks getTicks();
Ticks getTickFrequency();
Ticks msToTicks(int ms);
Ticks ticksToMs(Ticks t);
Ticks ticksToUs(Ticks t);
double ticksToSeconds(Ticks t);
// Tests drive the clock themselves: getTicks returns source() while one is set, and the
// frequency is the given one.
void setTickSourceForTest(Ticks (*source)(), Ticks frequency);

// Formats into a 256-byte buffer owned by the caller; output that does not fit is cut.
char* formatString(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int formatStringV(char* buffer, const char* format, va_list args);

bool getExeFolder(char* buffer, int size);
bool getExePath(char* buffer, int size);
// Full path of a data file: relative names are taken from the program folder, '/' becomes
// '\'. out holds 260 bytes; a path that does not fit gives the empty text.
char* resolvePath(char* out, const char* name);

// Registry values under HKEY_CURRENT_USER\SOFTWARE\Quillmoss Games\VOXRISE. A write is false
// when the key can be neither opened nor created, or the value is refused.
bool writeRegistryValue(const char* name, unsigned long type, const void* data, unsigned long size);
bool readRegistryValue(unsigned long* size, const char* name, unsigned long* type, void* data);
bool writeRegistryInt(const char* name, int value);
void writeRegistryString(const char* name, const char* text, int length);
bool readRegistryInt(const char* name, int* value);
bool readRegistryString(const char* name, char* buffer, int size);

// Logs "ERROR: %s" and shows the modal fatal-error box.
void showFatalError(const char* text);

// Logs added, removed and changed files of the program folder; polled by the main loop.
void initFileWatcher();
void pollFileWatcher();
void closeFileWatcher();

// Writes lanes 0-2 of v to dst[0..2] with non-temporal stores.
void storeInt3Streaming(int* dst, const int v[4]);
