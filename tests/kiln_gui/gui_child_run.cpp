#include "gui_child_run.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

static std::string readWhole(const char* path) {
  std::string s;
  FILE* f = fopen(path, "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

int runGuiFatalCase(const char* name, std::string* err) {
  char exe[MAX_PATH];
  DWORD len = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  while (len > 0 && exe[len - 1] != '\\' && exe[len - 1] != '/') --len;
  exe[len] = 0;
  std::string dir(exe);
  std::string child = dir + "kiln_gui_fatal.exe";
  std::string errPath = dir + "kiln_gui_fatal_" + name + ".err";

  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE h = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA si;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = h;
  si.hStdError = h;
  PROCESS_INFORMATION pi;
  std::string cmd = "\"" + child + "\" " + name;
  BOOL ok = CreateProcessA(child.c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &si, &pi);
  CloseHandle(h);
  if (!ok) return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  *err = readWhole(errPath.c_str());
  DeleteFileA(errPath.c_str());
  return (int)code;
}
