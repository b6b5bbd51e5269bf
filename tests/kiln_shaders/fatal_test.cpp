// Fatal paths of the shader table and the DDS loader, each in a run of the helper program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct ChildResult {
  DWORD exitCode;
  std::string err;
};

// Runs kiln_shaders_child with a case name, closing the fatal-error box when it appears.
ChildResult runChild(const char* caseName) {
  std::string cmd = "\"" + programPath("kiln_shaders_child.exe") + "\" " + caseName;
  char dir[MAX_PATH], errName[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  GetTempFileNameA(dir, "err", 0, errName);
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE errFile = CreateFileA(errName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS, 0, nullptr);
  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = nul;
  si.hStdError = errFile;
  PROCESS_INFORMATION pi = {};
  ChildResult r = {0xFFFFFFFF, ""};
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    for (int i = 0; i < 1200 && WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT; i++) {
      if (HWND box = FindWindowA(nullptr, "VOXRISE! 0.05 DEMO - FATAL ERROR")) PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(errFile);
  CloseHandle(nul);
  if (FILE* f = fopen(errName, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.err.append(buf, n);
    fclose(f);
  }
  DeleteFileA(errName);
  return r;
}

TEST(FatalPaths, EndTheProgramWithTheirMessage) {
  useExeFolderAsProgramFolder();
  const std::string notDds = "Texture '" + programPath("kst_child.dds") + "' is not a DDS";
  struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"shader-65", "reached maximum shader count!"},
      {"no-cache-no-compiler", "can't create shader from cache for 'kst_child.sh'"},
      {"cut-cache-no-compiler", "can't create shader from cache for 'kst_child.sh'"},
      {"broken-no-cache", "can't create shader from 'kst_child_broken.sh'"},
      {"release-unreferenced", "failed ASSERT(s->refcount>0)"},
      {"long-file-name", "failed ASSERT(l<BS)"},
      {"dds-missing", "Error loading file '" + programPath("kst_child.dds") + "'"},
      {"dds-pitch-and-linear", notDds},
      {"dds-caps2", notDds},
      {"dds-pixel-format-size", notDds},
      {"dds-24-bit", notDds},
      {"dds-short-data", notDds},
  };
  for (auto& c : cases) {
    ChildResult r = runChild(c.name);
    EXPECT_EQ(r.exitCode, 100u) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
  }
}

}  // namespace
