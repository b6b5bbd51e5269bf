// Starts a program with this program's standard handles, waits for it and writes its exit code
// (decimal) to a file, then ends with that code:
//   exit_relay.exe <code file> <program> [arguments...]
// The end-to-end harness starts every program through it. When the Unix side of a Wine process
// is slow to end after its last thread (a loaded machine), the Wine server ends it with SIGKILL
// and its Unix parent sees -9, while the exit code that Windows reports stands.
#include <windows.h>

#include <cstdio>

// The command line after its first `count` arguments (Windows rules for quotes; the arguments
// skipped here are paths without quotes inside).
static wchar_t* skipArguments(wchar_t* p, int count) {
  for (int i = 0; i < count; i++) {
    while (*p == L' ' || *p == L'\t') p++;
    bool quoted = false;
    for (; *p && (quoted || (*p != L' ' && *p != L'\t')); p++)
      if (*p == L'"') quoted = !quoted;
  }
  while (*p == L' ' || *p == L'\t') p++;
  return p;
}

static void fail(const char* what) {
  char text[256];
  int n = snprintf(text, sizeof text, "exit_relay: %s (code %lu)\n", what, GetLastError());
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, (DWORD)n, &written, nullptr);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (__argc < 3) {
    fail("usage: exit_relay <code file> <program> [arguments...]");
    return 126;
  }
  wchar_t* commandLine = skipArguments(GetCommandLineW(), 2);

  // the child gets inheritable copies of the standard handles
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  HANDLE self = GetCurrentProcess();
  const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* copies[3] = {&si.hStdInput, &si.hStdOutput, &si.hStdError};
  for (int i = 0; i < 3; i++) {
    HANDLE h = GetStdHandle(ids[i]);
    if (h && h != INVALID_HANDLE_VALUE) DuplicateHandle(self, h, self, copies[i], 0, TRUE, DUPLICATE_SAME_ACCESS);
  }
  // a console program writes to those handles, as when Wine starts it from Unix: no console
  // window of its own
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    fail("can't start the program");
    return 127;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  if (!GetExitCodeProcess(pi.hProcess, &code)) fail("no exit code");
  CloseHandle(pi.hProcess);

  HANDLE file = CreateFileA(__argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fail("can't write the code file");
  } else {
    char text[16];
    int n = snprintf(text, sizeof text, "%lu", code);
    DWORD written;
    WriteFile(file, text, (DWORD)n, &written, nullptr);
    CloseHandle(file);
  }
  return (int)code;
}
