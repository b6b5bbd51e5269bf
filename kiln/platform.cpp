#include "platform.h"

#include <windows.h>
#include <emmintrin.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

char programFolder[260];
const char* windowTitle = "VOXRISE! 0.05 DEMO";
extern HWND mainWindow;

static const char registryKey[] = "SOFTWARE\\Quillmoss Games\\VOXRISE";

HWND getWindowHandle() { return mainWindow; }

// ---- clock ----

static Ticks tickFrequency;
static double tickPeriod;
static Ticks (*testTickSource)();

void initTimer() {
  if (testTickSource) return;
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  tickFrequency = f.QuadPart;
  tickPeriod = 1.0 / (double)tickFrequency;
}

void setTickSourceForTest(Ticks (*source)(), Ticks frequency) {
  testTickSource = source;
  tickFrequency = frequency;
  tickPeriod = 1.0 / (double)frequency;
}

Ticks getTicks() {
  if (testTickSource) return testTickSource();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

Ticks getTickFrequency() { return tickFrequency; }
Ticks msToTicks(int ms) { return (Ticks)ms * tickFrequency / 1000; }
Ticks ticksToMs(Ticks t) { return t * 1000 / tickFrequency; }
Ticks ticksToUs(Ticks t) { return t * 1000000 / tickFrequency; }
double ticksToSeconds(Ticks t) { return (double)t * tickPeriod; }

// ---- formatting ----

int formatStringV(char* buffer, const char* format, va_list args) {
  buffer[0] = 0;
  int n = vsnprintf(buffer, 256, format, args);
  buffer[255] = 0;
  return n;
}

char* formatString(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatStringV(buffer, format, args);
  va_end(args);
  return buffer;
}

// ---- program folder and paths ----

bool getExePath(char* buffer, int size) {
  DWORD n = GetModuleFileNameA(nullptr, buffer, (DWORD)size);
  if (n == 0 || n >= (DWORD)size) return false;
  return true;
}

bool getExeFolder(char* buffer, int size) {
  if (!getExePath(buffer, size)) return false;
  char* cut = buffer;
  for (char* p = buffer; *p; p++)
    if (*p == '/' || *p == ':' || *p == '\\') cut = p + 1;
  *cut = 0;
  return true;
}

static void copyIfFits(char* out, const char* text) {
  size_t n = strlen(text);
  if (n < 260) memcpy(out, text, n + 1);
  else out[0] = 0;
}

char* resolvePath(char* out, const char* name) {
  out[0] = 0;
  if (!name) {
    copyIfFits(out, programFolder);
  } else if (name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':')) {
    if (!_fullpath(out, name, 260)) copyIfFits(out, name);
  } else {
    char joined[520];
    snprintf(joined, sizeof joined, "%s%s", programFolder, name);
    if (!_fullpath(out, joined, 260)) copyIfFits(out, joined);
  }
  for (char* p = out; *p; p++)
    if (*p == '/') *p = '\\';
  return out;
}

// ---- registry ----

bool writeRegistryValue(const char* name, unsigned long type, const void* data, unsigned long size) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, registryKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, registryKey, 0, (LPSTR) "Key", REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
      return false;
  }
  // a refused write is a failure too, not only a key that cannot be opened
  LONG r = RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

bool readRegistryValue(unsigned long* size, const char* name, unsigned long* type, void* data) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, registryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD t = 0, s = *size;
  LONG r = RegQueryValueExA(key, name, nullptr, &t, (BYTE*)data, &s);
  RegCloseKey(key);
  *type = t;
  *size = s;
  return r == ERROR_SUCCESS;
}

bool writeRegistryInt(const char* name, int value) { return writeRegistryValue(name, REG_DWORD, &value, 4); }

void writeRegistryString(const char* name, const char* text, int length) {
  if (length < 0) length = (int)strlen(text);
  writeRegistryValue(name, REG_SZ, text, (unsigned long)length);
}

bool readRegistryInt(const char* name, int* value) {
  unsigned char data[4];
  unsigned long size = 4, type = 0;
  if (!readRegistryValue(&size, name, &type, data) || type != REG_DWORD) return false;
  memcpy(value, data, 4);
  return true;
}

bool readRegistryString(const char* name, char* buffer, int size) {
  if (size <= 0) return false;
  unsigned long s = (unsigned long)(size - 1), type = 0;
  if (!readRegistryValue(&s, name, &type, buffer) || type != REG_SZ) return false;
  buffer[s < (unsigned long)size ? s : size - 1] = 0;
  return true;
}

// ---- fatal-error box ----

void showFatalError(const char* text) {
  logMessage("ERROR: %s", text);
  char title[256];
  formatString(title, "%s - FATAL ERROR", windowTitle);
  MessageBoxA(nullptr, text, title, MB_ICONERROR);
}

// ---- directory watcher ----

static HANDLE watchedFolder;
static HANDLE watchEvent;
static OVERLAPPED watchOverlapped;
static DWORD watchBuffer[64000 / 4];
static bool watchPending;

void initFileWatcher() {
  watchedFolder = CreateFileA(programFolder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  memset(&watchOverlapped, 0, sizeof watchOverlapped);
  watchEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  watchOverlapped.hEvent = watchEvent;
  watchPending = false;
  pollFileWatcher();
}

void pollFileWatcher() {
  if (!watchedFolder || watchedFolder == INVALID_HANDLE_VALUE || !watchEvent) return;
  if (!watchPending) {
    watchPending = ReadDirectoryChangesW(
                       watchedFolder, watchBuffer, sizeof watchBuffer, TRUE,
                       FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE,
                       nullptr, &watchOverlapped, nullptr) != 0;
    if (!watchPending) return;
  }
  DWORD bytes = 0;
  if (!GetOverlappedResult(watchedFolder, &watchOverlapped, &bytes, FALSE)) return;
  const char* base = (const char*)watchBuffer;
  DWORD offset = 0;
  while (bytes > 0 && offset + sizeof(FILE_NOTIFY_INFORMATION) <= bytes) {
    const FILE_NOTIFY_INFORMATION* info = (const FILE_NOTIFY_INFORMATION*)(base + offset);
    char name[260];
    int n = WideCharToMultiByte(CP_UTF8, 0, info->FileName, (int)(info->FileNameLength / 2), name, 259,
                                nullptr, nullptr);
    if (n > 0) {
      name[n] = 0;
      switch (info->Action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_RENAMED_NEW_NAME: logMessage("file added '%s'", name); break;
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME: logMessage("file removed '%s'", name); break;
        default: logMessage("file changed '%s'", name); break;
      }
    }
    if (info->NextEntryOffset == 0) break;
    offset += info->NextEntryOffset;
  }
  watchPending = false;
}

void closeFileWatcher() {
  if (watchedFolder) {
    CloseHandle(watchedFolder);
    watchedFolder = nullptr;
  }
}

void storeInt3Streaming(int* dst, const int v[4]) {
  _mm_stream_si32(dst + 0, v[0]);
  _mm_stream_si32(dst + 1, v[1]);
  _mm_stream_si32(dst + 2, v[2]);
}
