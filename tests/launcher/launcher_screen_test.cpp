// The launcher's screen and settings in-process: the option labels and the value written
// back for what the registry holds, and a registry that refuses the write.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher.h"
#include "platform.h"

// The shell's share that the screen calls; Play and Quit are driven end to end instead.
HWND mainWindow;
int screenBufferWidth, screenBufferHeight;
void shutdownLauncher() {}

// The program's RegSetValueExA: the system's, or a refusal while refuseWrites is set (this
// Wine grants every registry write, whatever the key's security says).
static bool refuseWrites;
typedef LONG(WINAPI* RegSetValueExAFn)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
static LONG WINAPI setValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (refuseWrites) return ERROR_ACCESS_DENIED;
  static RegSetValueExAFn system =
      (RegSetValueExAFn)(void*)GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegSetValueExA");
  return system(key, name, reserved, type, data, size);
}
// the import slot the callers go through; defined here, the import library's entry is not taken
extern "C" RegSetValueExAFn setValueImport __asm__("__imp__RegSetValueExA@24");
RegSetValueExAFn setValueImport = setValue;

namespace {

// HKEY_CURRENT_USER of this process is a key of its own, so the test neither meets nor
// changes the value that other tests of the tree (or a player) keep.
struct LauncherSettings : ::testing::Test {
  std::string ownKey;
  HKEY own = nullptr;

  void SetUp() override {
    ownKey = "Software\\VoxriseTests\\launcher_" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, ownKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &own, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, own));
    fullscreen = antiAliasing = fastVoxels = false;
    vsync = true;
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(own);
    for (const char* sub : {"\\SOFTWARE\\Quillmoss Games\\VOXRISE", "\\SOFTWARE\\Quillmoss Games", "\\SOFTWARE", ""})
      RegDeleteKeyA(HKEY_CURRENT_USER, (ownKey + sub).c_str());
  }
  // What "flags" holds now, or -1.
  static int storedFlags() {
    int v = -1;
    return readRegistryInt("flags", &v) ? v : -1;
  }
  static std::string face(GuiElement* button, const char* name) {
    GuiElement* f = button->findByName(name);
    return f ? f->text.text : "(no face)";
  }
};

TEST_F(LauncherSettings, StoredFlagsGiveTheLabelsAndOnlyFourBitsGoBack) {
  struct {
    int stored;  // -1: no value
    const char* labels[4];
    int written;
  } cases[] = {
      {-1, {"In window", "Anti-aliasing: off", "VSync: on", "Normal voxels"}, 4},
      {0, {"In window", "Anti-aliasing: off", "VSync: off", "Normal voxels"}, 0},
      {9, {"Fullscreen", "Anti-aliasing: off", "VSync: off", "Fast voxels"}, 9},
      {0x19, {"Fullscreen", "Anti-aliasing: off", "VSync: off", "Fast voxels"}, 9},
      {6, {"In window", "Anti-aliasing: on", "VSync: on", "Normal voxels"}, 6},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored);
    fullscreen = antiAliasing = fastVoxels = false;
    vsync = true;
    if (c.stored >= 0) {
      ASSERT_TRUE(writeRegistryInt("flags", c.stored));
    }
    loadLauncherSettings();
    GuiElement* root = buildLauncherScreen();
    for (int i = 0; i < 4; i++)
      for (const char* name : {".normal", ".over", ".pressed"}) EXPECT_EQ(c.labels[i], face(optionButtons[i], name)) << i;
    EXPECT_EQ(c.written, launcherFlagsValue());
    saveLauncherSettings();
    EXPECT_EQ(c.written, storedFlags());
    delete root;
  }
}

TEST_F(LauncherSettings, AToggleChangesOnlyItsLabelAndNotTheRegistry) {
  loadLauncherSettings();
  GuiElement* root = buildLauncherScreen();
  GuiCommandEvent command(LAUNCHER_TOGGLE_VSYNC, 1, optionButtons[2]);
  EXPECT_EQ(1, launcherHandler.handleEvent(&command, root, 0));
  EXPECT_EQ("VSync: off", face(optionButtons[2], ".over"));
  EXPECT_EQ("In window", face(optionButtons[0], ".over"));
  EXPECT_EQ(0, launcherFlagsValue());
  EXPECT_EQ(-1, storedFlags());
  command.id = 99;  // unknown: nothing, still handled
  EXPECT_EQ(1, launcherHandler.handleEvent(&command, root, 0));
  delete root;
}

TEST_F(LauncherSettings, ARefusedWriteIsLogged) {
  refuseWrites = true;
  testing::internal::CaptureStdout();
  saveLauncherSettings();
  std::string log = testing::internal::GetCapturedStdout();
  refuseWrites = false;
  EXPECT_EQ("can't write registry value 'flags'\n", log);
  EXPECT_EQ(-1, storedFlags());
  // a write that goes through says nothing
  testing::internal::CaptureStdout();
  saveLauncherSettings();
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(4, storedFlags());
}

}  // namespace
