#include "child_run.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

static std::string readWhole(const char* path) {
  std::string s;
  FILE* f = fopen(path, "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

#ifdef _WIN32

static const char FATAL_BOX_TITLE[] = "VOXRISE! 0.05 DEMO - FATAL ERROR";

ChildRun runChild(const char* program, const char* caseName, bool withStdout) {
  ChildRun r = {-1, ""};
  char exe[MAX_PATH];
  DWORD len = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  while (len > 0 && exe[len - 1] != '\\' && exe[len - 1] != '/') --len;
  exe[len] = 0;
  std::string cmd = "\"" + std::string(exe) + program + ".exe\" " + caseName;

  char dir[MAX_PATH], outName[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  GetTempFileNameA(dir, "err", 0, outName);
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(outName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS, 0, nullptr);
  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = withStdout ? out : nul;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    for (int i = 0; i < 1200 && WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT; i++)
      if (HWND box = FindWindowA(nullptr, FATAL_BOX_TITLE)) PostMessageA(box, WM_COMMAND, IDOK, 0);
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exitCode = (int)code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  CloseHandle(nul);
  r.output = readWhole(outName);
  DeleteFileA(outName);
  return r;
}

#else

ChildRun runChild(const char* program, const char* caseName, bool withStdout) {
  ChildRun r = {-1, ""};
  char exe[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len < 0) return r;
  while (len > 0 && exe[len - 1] != '/') --len;
  exe[len] = 0;
  std::string child = std::string(exe) + program;
  char outName[] = "/tmp/child-run-XXXXXX";
  int fd = mkstemp(outName);
  if (fd < 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    int nul = open("/dev/null", O_WRONLY);
    dup2(withStdout ? fd : nul, 1);
    dup2(fd, 2);
    // the fatal path leaves the heap as it is; that is not a leak
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(child.c_str(), child.c_str(), caseName, (char*)nullptr);
    _exit(127);
  }
  close(fd);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  r.output = readWhole(outName);
  unlink(outName);
  return r;
}

#endif
