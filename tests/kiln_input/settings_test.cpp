#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform.h"
#include "window.h"

namespace {

const char settingsKey[] = "SOFTWARE\\Quillmoss Games\\VOXRISE";

// Sets or removes "flags" for one test and puts back what was there before (the Wine
// prefix is shared with other tests).
struct FlagsGuard {
  bool keyExisted = false;
  bool hadValue = false;
  DWORD savedType = 0;
  std::vector<BYTE> saved;

  FlagsGuard() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    keyExisted = true;
    DWORD size = 0;
    if (RegQueryValueExA(key, "flags", nullptr, &savedType, nullptr, &size) == ERROR_SUCCESS) {
      saved.resize(size ? size : 1);
      hadValue = RegQueryValueExA(key, "flags", nullptr, &savedType, saved.data(), &size) == ERROR_SUCCESS;
      saved.resize(size);
    }
    RegCloseKey(key);
  }
  ~FlagsGuard() {
    if (hadValue) writeRegistryValue("flags", savedType, saved.data(), (unsigned long)saved.size());
    else remove();
    if (!keyExisted) removeKeyWhenEmpty();
  }
  void removeKeyWhenEmpty() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD subkeys = 1, values = 1;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    if (!subkeys && !values) RegDeleteKeyA(HKEY_CURRENT_USER, settingsKey);
  }
  void set(int v) { writeRegistryInt("flags", v); }
  void remove() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, "flags");
    RegCloseKey(key);
  }
};

struct Settings {
  bool fullscreen, antiAliasing, vsync, fastVoxels;
  int width, height;
  bool operator==(const Settings& o) const {
    return fullscreen == o.fullscreen && antiAliasing == o.antiAliasing && vsync == o.vsync &&
           fastVoxels == o.fastVoxels && width == o.width && height == o.height;
  }
};

std::ostream& operator<<(std::ostream& os, const Settings& s) {
  return os << "{fullscreen " << s.fullscreen << " aa " << s.antiAliasing << " vsync " << s.vsync << " fast "
            << s.fastVoxels << " " << s.width << "x" << s.height << "}";
}

Settings load(std::vector<const char*> args) {
  args.insert(args.begin(), "game.exe");
  fastVoxels = false;
  loadSettings((int)args.size(), const_cast<char**>(args.data()));
  return {fullscreen, antiAliasing, vsync, fastVoxels, windowWidth, windowHeight};
}

TEST(LoadSettings, SwitchesInOrderLaterOnesWin) {
  FlagsGuard g;
  g.remove();
  const Settings defaults = {false, false, true, false, 0, 0};
  EXPECT_EQ(load({}), defaults);
  struct {
    std::vector<const char*> args;
    Settings want;
  } cases[] = {
      {{"-720"}, {false, false, true, false, 1280, 720}},
      {{"-720", "-360"}, {false, false, true, false, 640, 360}},
      {{"-360", "-720"}, {false, false, true, false, 1280, 720}},
      {{"-fullscr"}, {true, false, true, false, 0, 0}},
      {{"-fullscr", "-win"}, {false, false, true, false, 0, 0}},
      {{"-aa"}, {false, true, true, false, 0, 0}},
      {{"-aa", "-noaa"}, {false, false, true, false, 0, 0}},
      {{"-novs"}, {false, false, false, false, 0, 0}},
      {{"-novs", "-vs"}, {false, false, true, false, 0, 0}},
      // exact, case-sensitive whole words only
      {{"-AA"}, defaults},
      {{"-aa2", "720", "-720x", "--win", ""}, defaults},
  };
  for (auto& c : cases) {
    std::string text;
    for (const char* a : c.args) text += std::string(a) + " ";
    EXPECT_EQ(load(c.args), c.want) << text;
  }
}

TEST(LoadSettings, RegistryFlagsSetAllFourSettings) {
  FlagsGuard g;
  struct {
    int flags;
    Settings want;
  } cases[] = {
      {0, {false, false, false, false, 0, 0}},  // vertical sync off when bit 2 is clear
      {1, {true, false, false, false, 0, 0}},
      {2, {false, true, false, false, 0, 0}},
      {4, {false, false, true, false, 0, 0}},
      {8, {false, false, false, true, 0, 0}},
      {9, {true, false, false, true, 0, 0}},
      {15, {true, true, true, true, 0, 0}},
      {(int)0xFFFFFFF0, {false, false, false, false, 0, 0}},  // bits above 3 are ignored
      {0x16, {false, true, true, false, 0, 0}},
  };
  for (auto& c : cases) {
    g.set(c.flags);
    EXPECT_EQ(load({}), c.want) << "flags " << c.flags;
  }
}

TEST(LoadSettings, MissingOrMistypedFlagsLeaveTheDefaults) {
  FlagsGuard g;
  const Settings defaults = {false, false, true, false, 0, 0};
  g.remove();
  EXPECT_EQ(load({}), defaults);
  writeRegistryString("flags", "0", -1);
  EXPECT_EQ(load({}), defaults);
}

TEST(LoadSettings, SwitchesOverrideTheRegistry) {
  FlagsGuard g;
  g.set(15);
  EXPECT_EQ(load({"-win", "-noaa", "-novs", "-360"}), (Settings{false, false, false, true, 640, 360}));
  g.set(0);
  EXPECT_EQ(load({"-fullscr", "-aa", "-vs"}), (Settings{true, true, true, false, 0, 0}));
}

TEST(LoadSettings, FastVoxelsKeepsItsValueWithoutTheRegistry) {
  FlagsGuard g;
  g.remove();
  fastVoxels = true;
  char name[] = "game.exe";
  char* argv[] = {name};
  loadSettings(1, argv);
  EXPECT_TRUE(fastVoxels);
  fastVoxels = false;
}

}  // namespace
