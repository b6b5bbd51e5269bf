#include <gtest/gtest.h>

#include <string>

#include "child_run.h"
#include "misc/yx_utils.h"

TEST(Str, EmptyForms) {
  yx_str<16> a;
  EXPECT_STREQ(a.text, "");
  yx_str<16> b("x");
  b.set(nullptr, -1);
  EXPECT_STREQ(b.text, "");
  b = "y";
  b.set("", -1);
  EXPECT_STREQ(b.text, "");
  yx_str<16> c(nullptr);
  EXPECT_STREQ(c.text, "");
}

TEST(Str, TextOfCapacityMinusOneFits) {
  yx_str<8> s("1234567");
  EXPECT_STREQ(s.text, "1234567");
  yx_str<8> t;
  t = "abcdefg";
  EXPECT_STREQ(t.text, "abcdefg");
  ChildRun r = runChild("kiln_core_fatal", "str_set_fits", true);
  const std::string& err = r.output;
  EXPECT_EQ(r.exitCode, 0) << err;
}

TEST(Str, LengthShorterThanTextStillTerminates) {
  yx_str<16> s("zzzzzzzzzzzzzzz");
  s.set("abcdef", 3);
  EXPECT_STREQ(s.text, "abc");
  yx_str<8> t("abcdefghijkl", 7);  // only the given characters count against the capacity
  EXPECT_STREQ(t.text, "abcdefg");
}

TEST(Str, CopyIsTheWholeValue) {
  yx_str<32> a("name");
  yx_str<32> b = a;
  a = "other";
  EXPECT_STREQ(b.text, "name");
  EXPECT_EQ(sizeof(yx_str<260>), 260u);
}

TEST(Str, FormatReturnsTheText) {
  yx_str<16> s("old");
  const char* r = s.format("%d", 42);
  EXPECT_EQ(r, s.text);
  EXPECT_STREQ(s.text, "42");
}

TEST(Str, FormatConversions) {
  struct {
    const char* fmt;
    int value;
    const char* out;
  } cases[] = {
      {"%d", -7, "-7"}, {"%02d", 5, "05"}, {"% 5d", 42, "   42"}, {"%u", 7, "7"}, {"%4u", 7, "   7"},
  };
  for (auto& c : cases) {
    yx_str<32> s;
    EXPECT_STREQ(s.format(c.fmt, c.value), c.out) << c.fmt;
  }
  yx_str<32> s;
  EXPECT_STREQ(s.format("'%s' %s", "a.nut", "b"), "'a.nut' b");
}

namespace {
template <int N>
const char* viaVformat(yx_str<N>& s, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* r = s.vformat(fmt, args);
  va_end(args);
  return r;
}
}  // namespace

TEST(Str, LongOutputIsCutToFit) {
  // texts from outside (script errors, file names) must not end the program
  std::string outside(3000, 'e');
  outside[0] = 'B';
  yx_str<1024> big;
  big.format("Error in sound script:\n%s", outside.c_str());
  EXPECT_EQ(strlen(big.text), 1023u);
  EXPECT_EQ(std::string(big.text, 24), "Error in sound script:\nB");

  yx_str<8> small;
  EXPECT_STREQ(small.format("%s", "abcdefghij"), "abcdefg");
  EXPECT_STREQ(viaVformat(small, "%d-%d", 12345, 6789), "12345-6");
  EXPECT_STREQ(viaVformat(small, "%d", 12), "12");
}

TEST(Str, FatalChecks) {
  const char* names[] = {"str_set_too_long", "str_construct_too_long", "str_assign_too_long"};
  for (const char* name : names) {
    ChildRun r = runChild("kiln_core_fatal", name, true);
    const std::string& err = r.output;
    EXPECT_EQ(r.exitCode, 100) << name << "\n" << err;
    EXPECT_NE(err.find("yx_utils.h(49): failed ASSERT(l<BS)"), std::string::npos) << name << ": " << err;
  }
}
