// The GPU-load query against stand-in display libraries (FAKE_ADL_FOLDER holds them).
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "alloc.h"
#include "d3d_fixture.h"
#include "gpuLoad.h"

namespace {

std::string env(const char* name) {
  char buf[128];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf) : std::string();
}

const char* const kEnv[] = {"FAKE_ADL_CREATE_RESULT", "FAKE_ADL_ACTIVITY", "FAKE_ADL_ACTIVITY_RESULT",
                            "FAKE_ADL_CREATED", "FAKE_ADL_DESTROYED", "FAKE_ADL_COUNTED", "FAKE_ADL_ACTIVITY_CALL"};

bool libraryLoaded() { return GetModuleHandleA("atiadlxx.dll") || GetModuleHandleA("atiadlxy.dll"); }

// A folder of the DLL search path holding one stand-in library under the given name.
struct GpuLoad : ::testing::Test {
  std::string folder;
  void SetUp() override {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    folder = std::string(dir) + "kiln_adl_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* e : kEnv) SetEnvironmentVariableA(e, nullptr);
  }
  void TearDown() override {
    closeGpuLoad();
    SetDllDirectoryA(nullptr);
    DeleteFileA((folder + "\\atiadlxx.dll").c_str());
    DeleteFileA((folder + "\\atiadlxy.dll").c_str());
    RemoveDirectoryA(folder.c_str());
  }
  void install(const char* variant, const char* name) {
    std::string from = std::string(FAKE_ADL_FOLDER) + variant;
    ASSERT_TRUE(CopyFileA(from.c_str(), (folder + "\\" + name).c_str(), FALSE)) << from;
    SetDllDirectoryA(folder.c_str());
  }
  // The block that the library asked for at creation, given back to the engine heap.
  void releaseCreateBlock() {
    std::string created = env("FAKE_ADL_CREATED");
    unsigned long block = strtoul(created.c_str() + created.find(' ') + 1, nullptr, 10);
    ASSERT_NE(block, 0u);
    EXPECT_GE(dlmalloc_usable_size((void*)(uintptr_t)block), 48u);
    dlfree((void*)(uintptr_t)block);
  }
};

TEST_F(GpuLoad, MissingLibraryIsNoLoadAndNoLog) {
  LogCapture log;
  EXPECT_FALSE(initGpuLoad());
  EXPECT_EQ(log.text(), "");
  int percent = 7;
  EXPECT_FALSE(getGpuLoad(&percent));
  EXPECT_EQ(percent, 7);
  closeGpuLoad();
}

TEST_F(GpuLoad, LoadsEitherNameQueriesAdapterZeroAndCloses) {
  for (const char* name : {"atiadlxx.dll", "atiadlxy.dll"}) {
    SCOPED_TRACE(name);
    install("fake_adl_full.dll", name);
    SetEnvironmentVariableA("FAKE_ADL_ACTIVITY", "37");
    ASSERT_TRUE(initGpuLoad());
    EXPECT_EQ(env("FAKE_ADL_CREATED").substr(0, 2), "1 ");  // connected adapters only
    releaseCreateBlock();
    SetEnvironmentVariableA("FAKE_ADL_CREATED", nullptr);
    EXPECT_TRUE(initGpuLoad());  // already loaded: not created again
    EXPECT_EQ(env("FAKE_ADL_CREATED"), "");

    int percent = -5;
    EXPECT_TRUE(getGpuLoad(&percent));
    EXPECT_EQ(percent, 37);
    EXPECT_EQ(env("FAKE_ADL_ACTIVITY_CALL"), "0 40 1");  // adapter 0, size 40, zeroed record
    SetEnvironmentVariableA("FAKE_ADL_ACTIVITY_RESULT", "-1");
    percent = -5;
    EXPECT_FALSE(getGpuLoad(&percent));
    EXPECT_EQ(percent, -5);
    SetEnvironmentVariableA("FAKE_ADL_ACTIVITY_RESULT", nullptr);

    EXPECT_EQ(env("FAKE_ADL_COUNTED"), "");  // looked up, never called
    EXPECT_EQ(env("FAKE_ADL_DESTROYED"), "");
    closeGpuLoad();
    EXPECT_EQ(env("FAKE_ADL_DESTROYED"), "1");
    EXPECT_FALSE(libraryLoaded());
    EXPECT_FALSE(getGpuLoad(&percent));
    SetEnvironmentVariableA("FAKE_ADL_DESTROYED", nullptr);
    DeleteFileA((folder + "\\" + name).c_str());
  }
}

TEST_F(GpuLoad, IncompleteOrFailingLibraryIsFreed) {
  struct {
    const char* variant;
    const char* createResult;
    bool created;
    const char* log;
  } cases[] = {
      {"fake_adl_partial.dll", nullptr, false, ""},
      {"fake_adl_full.dll", "-1", true, "ADL_Main_Control_Create failed!\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.variant);
    install(c.variant, "atiadlxx.dll");
    SetEnvironmentVariableA("FAKE_ADL_CREATE_RESULT", c.createResult);
    SetEnvironmentVariableA("FAKE_ADL_CREATED", nullptr);
    LogCapture log;
    EXPECT_FALSE(initGpuLoad());
    EXPECT_EQ(log.text(), c.log);
    EXPECT_FALSE(libraryLoaded());
    EXPECT_EQ(env("FAKE_ADL_CREATED") != "", c.created);
    if (c.created) releaseCreateBlock();
    int percent;
    EXPECT_FALSE(getGpuLoad(&percent));
    closeGpuLoad();
    EXPECT_EQ(env("FAKE_ADL_DESTROYED"), "");
  }
}

}  // namespace
