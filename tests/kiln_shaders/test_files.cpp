#include "test_files.h"

#include <windows.h>

#include <cstdio>

#include "platform.h"

std::string programPath(const std::string& name) {
  char path[260];
  return resolvePath(path, name.c_str());
}

void writeTestFile(const std::string& name, const std::string& bytes) {
  FILE* f = fopen(programPath(name).c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string readTestFile(const std::string& name) {
  std::string s;
  if (FILE* f = fopen(programPath(name).c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
  }
  return s;
}

void removeTestFile(const std::string& name) { DeleteFileA(programPath(name).c_str()); }

void setTestFileTime(const std::string& name, int64_t seconds) {
  HANDLE h = CreateFileA(programPath(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  uint64_t t = (uint64_t)(seconds + 11644473600LL) * 10000000ULL;
  FILETIME ft = {(DWORD)t, (DWORD)(t >> 32)};
  SetFileTime(h, nullptr, &ft, &ft);
  CloseHandle(h);
}

void useExeFolderAsProgramFolder() {
  if (!getExeFolder(programFolder, sizeof programFolder)) programFolder[0] = 0;
  CreateDirectoryA(programPath("cache").c_str(), nullptr);
}
