// Runs every script of tests/scripts through the VM and compares what it prints with the
// .out file beside it (the same corpus that CTest runs through the sq runner natively).
#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

namespace {

std::string gOut;

void capturePrint(HSQUIRRELVM, const SQChar* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  if (n > 0) gOut.append(buf, (size_t)n < sizeof(buf) ? (size_t)n : sizeof(buf) - 1);
}
void ignorePrint(HSQUIRRELVM, const SQChar*, ...) {}

bool readFile(const std::string& path, std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  fclose(f);
  return true;
}

std::vector<std::string> listScripts() {
  std::vector<std::string> names;
  DIR* d = opendir(SQ_TEST_SCRIPTS);
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".nut") == 0) names.push_back(n.substr(0, n.size() - 4));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, OutputMatches) {
  std::string base = std::string(SQ_TEST_SCRIPTS) + "/" + GetParam();
  std::string text, expected;
  ASSERT_TRUE(readFile(base + ".nut", text));
  ASSERT_TRUE(readFile(base + ".out", expected));
  int wantFail = 0;
  if (expected.compare(0, 6, "#exit ") == 0) {
    wantFail = 1;
    expected = expected.substr(expected.find('\n') + 1);
  }
  gOut.clear();
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, capturePrint, ignorePrint);
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_pop(v, 1);
  int failed = 1;
  std::string name = GetParam() + ".nut";
  if (SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), (SQInteger)text.size(), name.c_str(), SQFalse))) {
    sq_pushroottable(v);
    if (SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse))) failed = 0;
    sq_pop(v, 1);
  }
  EXPECT_EQ(sq_gettop(v), 0);
  sq_collectgarbage(v);
  sq_close(v);
  EXPECT_EQ(failed, wantFail);
  EXPECT_EQ(gOut, expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Corpus, ::testing::ValuesIn(listScripts()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST(CorpusFiles, Present) { EXPECT_GT(listScripts().size(), 10u); }

}  // namespace
