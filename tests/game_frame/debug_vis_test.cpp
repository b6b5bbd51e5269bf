// Debug drawing: batching, flushes, boxes, and the fatal paths of a misused batch.
#include <windows.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "kiln/debugVis.h"
#include "kiln/d3d_shaders.h"
#include "kiln/platform.h"

namespace {

class DebugVis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    strcpy(programFolder, PROGRAM_DIR);
    strcpy(vertexShaderProfile, "vs_2_0");
    strcpy(pixelShaderProfile, "ps_2_0");
    ASSERT_TRUE(openTestDevice());
    initDebugVis();
  }
  static void TearDownTestSuite() {
    closeDebugVis();
    closeTestDevice();
  }
  void SetUp() override { ASSERT_TRUE(beginScene()); }
  void TearDown() override { endScene(); }
};

TEST_F(DebugVis, BufferHolds2048LinesBeforeAFlush) {
  beginDebugVis();
  int calls = debugVisDrawCalls, drawn = debugVisDrawnPrimitives;
  for (int i = 0; i < 2048; i++) debugLine(vec4(0, 0, 0, 1), vec4(1, (float)i, 0, 1), 0xFFFF0000);
  EXPECT_EQ(calls, debugVisDrawCalls);
  debugLine(vec4(0, 0, 0, 1), vec4(1, 1, 0, 1), 0xFFFF0000);
  EXPECT_EQ(calls + 1, debugVisDrawCalls);
  EXPECT_EQ(drawn + 2048, debugVisDrawnPrimitives);
  endDebugVis();
  EXPECT_EQ(calls + 2, debugVisDrawCalls);
  EXPECT_EQ(drawn + 2049, debugVisDrawnPrimitives);
  EXPECT_FALSE(debugVisOpen());
}

TEST_F(DebugVis, KindChangeFlushesAndAnEmptyEndDrawsNothing) {
  beginDebugVis();
  int calls = debugVisDrawCalls;
  debugFlatTriangle(vec4(0, 0, 0, 1), vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), 0xFF00FF00);
  debugFlatTriangle(vec4(0, 0, 0, 1), vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), 0xFF00FF00);
  debugCross(vec4(5, 5, 5, 1), 1.0f, 0xFFFFFFFF);  // lines: the two triangles go first
  EXPECT_EQ(calls + 1, debugVisDrawCalls);
  endDebugVis();
  EXPECT_EQ(calls + 2, debugVisDrawCalls);
  // a closed batch opens again (the next frame), and ends empty without a draw
  beginDebugVis();
  endDebugVis();
  EXPECT_EQ(calls + 2, debugVisDrawCalls);
}

TEST_F(DebugVis, BoxesAreTwelveLinesOrTwelveTriangles) {
  beginDebugVis();
  int drawn = debugVisDrawnPrimitives;
  debugWireBox(vec4(4, 5, 6, 1), vec4(1, 2, 3, 1), 0xFF0000FF);
  debugWireBox(vec4(1, 2, 3, 1), vec4(4, 5, 6, 1), 0xFF0000FF);
  debugSolidCube(vec4(0, 0, 0, 1), 2.0f, 0xFF0000FF);  // a kind change: the 24 lines drawn
  EXPECT_EQ(drawn + 24, debugVisDrawnPrimitives);
  endDebugVis();
  EXPECT_EQ(drawn + 36, debugVisDrawnPrimitives);
}

// ---- fatal paths, in a child program ----

struct ChildResult {
  DWORD exitCode;
  std::string err;
};

ChildResult runChild(const char* caseName) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  std::string path = exe;
  path = path.substr(0, path.find_last_of("\\/") + 1) + "game_frame_child.exe";
  std::string cmd = "\"" + path + "\" " + caseName;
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
    for (int i = 0; i < 600 && WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT; i++)
      if (HWND box = FindWindowA(nullptr, "VOXRISE! 0.05 DEMO - FATAL ERROR")) PostMessageA(box, WM_COMMAND, IDOK, 0);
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

TEST(FatalPaths, MisusedBatchesEndTheProgram) {
  struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"debug-line-closed", "debugVis.cpp"},       {"debug-line-closed", "failed ASSERT(vbPtr)"},
      {"debug-end-closed", "failed ASSERT(vbPtr)"}, {"debug-begin-twice", "failed ASSERT(!vbPtr)"},
      {"cubes-begin-locked", "failed ASSERT(!vbPtr)"}, {"voxels-null", "failed ASSERT(data)"},
      {"voxels-no-palette", "failed ASSERT(palette)"},
  };
  for (auto c : cases) {
    ChildResult r = runChild(c.name);
    EXPECT_EQ(100u, r.exitCode) << c.name;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.name << ": " << r.err;
  }
}

}  // namespace
