#include "child_run.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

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

#ifdef _WIN32
int runFatalCase(const char* name, std::string* err) {
  char exe[MAX_PATH];
  DWORD len = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  while (len > 0 && exe[len - 1] != '\\' && exe[len - 1] != '/') --len;
  exe[len] = 0;
  std::string dir(exe);
  std::string child = dir + "kiln_core_fatal.exe";
  std::string errPath = dir + "kiln_core_fatal_" + name + ".err";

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
  std::string cmdBuf = cmd;
  BOOL ok = CreateProcessA(child.c_str(), &cmdBuf[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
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
#else
int runFatalCase(const char* name, std::string* err) {
  char exe[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (len < 0) return -1;
  while (len > 0 && exe[len - 1] != '/') --len;
  exe[len] = 0;
  std::string dir(exe);
  std::string child = dir + "kiln_core_fatal";
  std::string errPath = dir + "kiln_core_fatal_" + name + ".err";
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    // the fatal path leaves the heap as it is; that is not a leak
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(child.c_str(), child.c_str(), name, (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *err = readWhole(errPath.c_str());
  unlink(errPath.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif
