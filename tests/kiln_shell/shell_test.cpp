#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform.h"

namespace {

struct FolderGuard {
  char saved[260];
  explicit FolderGuard(const char* folder) {
    memcpy(saved, programFolder, sizeof saved);
    strcpy(programFolder, folder);
  }
  ~FolderGuard() { memcpy(programFolder, saved, sizeof saved); }
};

std::string resolved(const char* name) {
  char out[260];
  return resolvePath(out, name);
}

std::string currentDir() {
  char cwd[260];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  std::string s = cwd;
  if (s.back() != '\\') s += '\\';
  return s;
}

TEST(ResolvePath, RelativeNamesJoinTheProgramFolder) {
  FolderGuard g("C:\\games\\voxrise\\");
  struct { const char* name; const char* want; } cases[] = {
      {"sound/sound.nut", "C:\\games\\voxrise\\sound\\sound.nut"},
      {"cube.sh", "C:\\games\\voxrise\\cube.sh"},
      {"../other/x.txt", "C:\\games\\other\\x.txt"},
      {"a/./b/../c.png", "C:\\games\\voxrise\\a\\c.png"},
      {"D:/data/tiles.bin", "D:\\data\\tiles.bin"},
      {"D:\\data\\..\\level.pal", "D:\\level.pal"},
  };
  for (auto& c : cases) EXPECT_EQ(resolved(c.name), c.want) << c.name;
  EXPECT_EQ(resolved(nullptr), "C:\\games\\voxrise\\");
}

TEST(ResolvePath, LeadingSlashIsAbsoluteAndNormalised) {
  FolderGuard g("C:\\games\\voxrise\\");
  std::string r = resolved("/abs/dir/file.txt");
  EXPECT_EQ(r.find('/'), std::string::npos) << r;
  EXPECT_EQ(r.substr(1), ":\\abs\\dir\\file.txt");
}

TEST(ResolvePath, EmptyFolderUsesTheCurrentDirectory) {
  FolderGuard g("");
  EXPECT_EQ(resolved("x.txt"), currentDir() + "x.txt");
}

TEST(ResolvePath, PathsThatDoNotFitGiveEmptyText) {
  FolderGuard g("C:\\games\\voxrise\\");
  std::string longName(300, 'a');
  EXPECT_EQ(resolved(longName.c_str()), "");
  std::string absolute = "C:\\" + longName;
  EXPECT_EQ(resolved(absolute.c_str()), "");
  // the longest that fits: 259 characters
  std::string fits = std::string(259 - strlen(programFolder), 'b');
  EXPECT_EQ(resolved(fits.c_str()).size(), 259u);
}

Ticks fakeNow;
Ticks fakeClock() { return fakeNow; }

TEST(Clock, TickConversionsRoundTowardZero) {
  setTickSourceForTest(fakeClock, 3579545);
  EXPECT_EQ(msToTicks(1000), 3579545);
  EXPECT_EQ(msToTicks(1), 3579);
  EXPECT_EQ(ticksToMs(3579545), 1000);
  EXPECT_EQ(ticksToMs(3579), 0);
  EXPECT_EQ(ticksToMs(-3580), -1);
  EXPECT_EQ(ticksToMs(-3579), 0);
  EXPECT_EQ(ticksToUs(3579545LL * 3600), 3600000000LL);
  EXPECT_DOUBLE_EQ(ticksToSeconds(3579545 / 20 * 20), (double)(3579545 / 20 * 20) / 3579545.0);
  fakeNow = 42;
  EXPECT_EQ(getTicks(), 42);
  setTickSourceForTest(nullptr, 0);
  initTimer();
  EXPECT_GT(getTickFrequency(), 0);
  Ticks a = getTicks(), b = getTicks();
  EXPECT_LE(a, b);
}

TEST(FormatString, CutsToTheBuffer) {
  char buf[300];
  memset(buf, 'x', sizeof buf);
  std::string big(400, 'q');
  formatString(buf, "%s", big.c_str());
  EXPECT_EQ(strlen(buf), 255u);
  EXPECT_EQ(buf[256], 'x');
  EXPECT_STREQ(formatString(buf, "%d-%s", 7, "ok"), "7-ok");
}

TEST(Registry, ValuesRoundTripAndTypesAreChecked) {
  const char* name = "kiln_shell_test_value";
  int v = 0;
  writeRegistryString(name, "9", -1);
  EXPECT_FALSE(readRegistryInt(name, &v));
  EXPECT_EQ(v, 0);
  char text[16];
  EXPECT_TRUE(readRegistryString(name, text, sizeof text));
  EXPECT_STREQ(text, "9");

  writeRegistryInt(name, 9);
  EXPECT_TRUE(readRegistryInt(name, &v));
  EXPECT_EQ(v, 9);
  EXPECT_FALSE(readRegistryString(name, text, sizeof text));

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillmoss Games\\VOXRISE", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  RegDeleteValueA(key, name);
  RegCloseKey(key);
  v = 5;
  EXPECT_FALSE(readRegistryInt(name, &v));
  EXPECT_EQ(v, 5);
}

}  // namespace
