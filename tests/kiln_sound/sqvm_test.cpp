// The reloadable VM: include once, the modification check, reloads.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "kiln/platform.h"
#include "kiln/sqVMReload.h"
#include "support.h"

using sqglue::SquirrelError;

namespace {

const int64_t T0 = 1500000000;

struct Reloadable : ::testing::Test {
  std::string dir = scratchDir() + "vm\\";
  char savedFolder[260];
  SqReloadableVM scripts;

  void SetUp() override {
    makeDir(dir);
    strcpy(savedFolder, programFolder);
    strcpy(programFolder, dir.c_str());
    ASSERT_TRUE(scripts.init(1024));
  }
  void TearDown() override { strcpy(programFolder, savedFolder); }

  void file(const std::string& name, const std::string& text, int64_t t = T0) {
    writeFile(dir + name, text);
    setFileTime(dir + name, t);
  }
  bool has(const char* name) {
    sq_pushroottable(scripts.vm);
    sq_pushstring(scripts.vm, name, -1);
    bool found = SQ_SUCCEEDED(sq_get(scripts.vm, -2));
    sq_pop(scripts.vm, found ? 2 : 1);
    return found;
  }
  int global(const char* name) {
    SqObjectRef r;
    getGlobal(r, scripts.vm, name);
    r.push(scripts.vm);
    int v = sqglue::getInt(scripts.vm, -1);
    sq_poptop(scripts.vm);
    r.release(scripts.vm);
    return v;
  }
  // order's elements joined by spaces
  std::string order() {
    SqObjectRef r;
    getGlobal(r, scripts.vm, "order");
    r.push(scripts.vm);
    std::string s;
    for (int i = 0; i < sq_getsize(scripts.vm, -1); i++) {
      sq_pushinteger(scripts.vm, i);
      sq_get(scripts.vm, -2);
      const char* t;
      sq_getstring(scripts.vm, -1, &t);
      s += (s.empty() ? "" : " ") + std::string(t);
      sq_poptop(scripts.vm);
    }
    sq_poptop(scripts.vm);
    r.release(scripts.vm);
    return s;
  }
};

const char* counter = "runs <- (\"runs\" in getroottable()) ? runs + 1 : 1;";

TEST_F(Reloadable, OneFileUnderDifferentFormsOfItsPathRunsOnce) {
  file("inc.nut", counter);
  std::string upper = dir + "INC.NUT";
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_TRUE(scripts.include("inc.nut"));
  EXPECT_TRUE(scripts.include(upper.c_str()));
  EXPECT_TRUE(scripts.include((dir + "inc.nut").c_str()));
  EXPECT_TRUE(scripts.include("./sub/../inc.nut"));
  file("main.nut", "include(\"inc.nut\"); include(\"Inc.nut\");");
  EXPECT_TRUE(scripts.include("main.nut"));
  EXPECT_EQ(global("runs"), 1);
  EXPECT_EQ(scripts.files.getNum(), 2);
  EXPECT_STREQ(scripts.files[0].path, (dir + "inc.nut").c_str());
  EXPECT_EQ(scripts.files[0].mtime, T0);
}

struct ThreeFiles : Reloadable {
  void SetUp() override {
    Reloadable::SetUp();
    file("main.nut", "order <- []; include(\"one.nut\"); include(\"two.nut\");");
    file("one.nut", "order.append(\"one\");");
    file("two.nut", "order.append(\"two\");");
    ASSERT_TRUE(scripts.include("main.nut"));
    ASSERT_EQ(order(), "one two");
    ASSERT_FALSE(scripts.isModified());
  }
};

TEST_F(ThreeFiles, ATouchedFileIsModifiedAndRunsAlone) {
  setFileTime(dir + "one.nut", T0 + 100);
  EXPECT_TRUE(scripts.isModified());
  EXPECT_TRUE(scripts.reload(false));
  EXPECT_EQ(order(), "one two one");
  EXPECT_FALSE(scripts.isModified());
}

TEST_F(ThreeFiles, ForcedReloadRunsEveryFileInListOrder) {
  EXPECT_TRUE(scripts.reload(true));
  EXPECT_EQ(order(), "one two");  // main first and whole (its includes do nothing), then each
  EXPECT_TRUE(scripts.reload(true));
  EXPECT_EQ(order(), "one two");
}

TEST_F(ThreeFiles, ADeletedFileIsModifiedAndTheReloadStopsThere) {
  ASSERT_EQ(remove((dir + "one.nut").c_str()), 0);
  EXPECT_TRUE(scripts.isModified());
  EXPECT_FALSE(scripts.reload(true));
  EXPECT_EQ(order(), "");  // main ran, one failed, two was not run
  EXPECT_EQ(scripts.files[1].mtime, 0);
  EXPECT_FALSE(scripts.isModified());  // not retried until it changes again
}

TEST_F(ThreeFiles, TheListSurvivesCloseAndInit) {
  scripts.close();
  ASSERT_TRUE(scripts.init(1024));
  EXPECT_TRUE(scripts.include("main.nut"));
  EXPECT_FALSE(has("order"));  // listed: not run again
  EXPECT_TRUE(scripts.reload(true));
  EXPECT_EQ(order(), "one two");
}

TEST_F(Reloadable, AForcedReloadRunsAFileItIncludesForTheFirstTimeTwice) {
  file("main.nut", "if (\"wantLate\" in getroottable()) include(\"late.nut\");");
  file("late.nut", counter);
  ASSERT_TRUE(scripts.include("main.nut"));
  EXPECT_FALSE(has("runs"));
  sq_pushroottable(scripts.vm);
  sq_pushstring(scripts.vm, "wantLate", -1);
  sq_pushbool(scripts.vm, SQTrue);
  sq_newslot(scripts.vm, -3, SQFalse);
  sq_poptop(scripts.vm);
  EXPECT_TRUE(scripts.reload(true));
  EXPECT_EQ(global("runs"), 2);
  EXPECT_EQ(scripts.files.getNum(), 2);
}

TEST_F(Reloadable, AFailingIncludeLetsTheIncludingScriptGoOn) {
  file("broken.nut", "local = ;");
  file("main.nut", "include(\"broken.nut\"); after <- 1;");
  beginStdoutCapture();
  bool ok = scripts.include("main.nut");
  std::string out = endStdoutCapture();
  EXPECT_TRUE(ok);
  EXPECT_EQ(global("after"), 1);
  EXPECT_NE(out.find("bin/" + dir + "broken.nut(1,"), std::string::npos) << out;
}

TEST_F(Reloadable, IncludeOfANumberOrOfNothingIsATypeError) {
  for (const char* text : {"include(5);", "include();"}) {
    file("num.nut", text);
    scripts.files.clear();
    beginStdoutCapture();
    bool ok = scripts.include("num.nut");
    endStdoutCapture();
    EXPECT_FALSE(ok) << text;
    EXPECT_STREQ(SquirrelError(scripts.vm).message, "sq_get*() failed (type error)") << text;
  }
  file("after.nut", "fine <- 3;");
  EXPECT_TRUE(scripts.include("after.nut"));  // the VM stays usable
  EXPECT_EQ(global("fine"), 3);
}

TEST_F(Reloadable, RegistryHoldsTheOwner) {
  EXPECT_EQ(getReg(scripts.vm, "SqReloadableVM"), &scripts);
  int top = sq_gettop(scripts.vm);
  beginStdoutCapture();
  EXPECT_THROW(getReg(scripts.vm, "absent"), SquirrelError);
  std::string out = endStdoutCapture();
  EXPECT_NE(out.find("getReg 'absent' failed"), std::string::npos);
  EXPECT_EQ(sq_gettop(scripts.vm), top);
}

}  // namespace
