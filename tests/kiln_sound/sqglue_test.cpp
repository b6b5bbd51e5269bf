// The script binding through the real VM.
#include <gtest/gtest.h>

#include "kiln/sqglue.h"
#include "support.h"

using sqglue::SquirrelError;

namespace {

struct Glue : ::testing::Test {
  HSQUIRRELVM vm = sqglue::createVM(1024);
  std::string dir = scratchDir();
  void TearDown() override { sqglue::closeVM(vm); }
  bool run(const std::string& name, const std::string& text) {
    writeFile(dir + name, text);
    return sqglue::doFile(vm, (dir + name).c_str());
  }
  // The message a call of f throws, or "" when it returns.
  std::string callError(SqFunc& f, int* result = nullptr) {
    try {
      int r = f.callInt();
      if (result) *result = r;
      return "";
    } catch (const SquirrelError& e) {
      return e.message;
    }
  }
};

TEST_F(Glue, RuntimeErrorPrintsTheCallStackAndTheLocalsOfTheFailingFrame) {
  std::string path = dir + "err.nut";
  beginStdoutCapture();
  bool ok = run("err.nut",
                "function inner(a) {\n"
                "  local s = \"text\";\n"
                "  local f = 2.5;\n"
                "  local t = {};\n"
                "  local b = true;\n"
                "  local n = null;\n"
                "  throw \"boom\";\n"
                "}\n"
                "function outer() {\n"
                "  local k = 7;\n"
                "  inner(3);\n"
                "}\n"
                "outer();\n");
  std::string out = endStdoutCapture();
  EXPECT_FALSE(ok);
  size_t stack = out.find("\nCALLSTACK\n");
  size_t first = out.find("bin/" + path + "(7): ERROR: boom (in inner())\n");
  size_t caller = out.find("bin/" + path + "(11): function outer() (CALLSTACK)\n");
  size_t locals = out.find("\nLOCALS\n");
  ASSERT_NE(stack, std::string::npos) << out;
  EXPECT_LT(stack, first) << out;
  EXPECT_LT(first, caller) << out;
  EXPECT_LT(caller, locals) << out;
  ASSERT_NE(locals, std::string::npos) << out;
  const char* lines[] = {"[a] 3\n", "[s] \"text\"\n", "[f] 2.5\n", "[t] TABLE\n", "[b] true\n", "[n] NULL\n", "[k] 7\n"};
  size_t at = locals;
  for (const char* l : lines) {
    size_t p = out.find(l, locals);
    EXPECT_NE(p, std::string::npos) << l << "\n" << out;
    if (p != std::string::npos) {
      EXPECT_GE(p, at) << l;  // the failing frame first, then its caller
    }
    at = p;
  }
}

TEST_F(Glue, CompileErrorNamesFileLineAndColumn) {
  beginStdoutCapture();
  bool ok = run("bad.nut", "local x = 1;\nlocal y = ;\n");
  std::string out = endStdoutCapture();
  EXPECT_FALSE(ok);
  std::string prefix = "bin/" + dir + "bad.nut(2,";
  size_t p = out.find(prefix);
  ASSERT_NE(p, std::string::npos) << out;
  int column = atoi(out.c_str() + p + prefix.size());
  EXPECT_GE(column, 10) << out;
  EXPECT_NE(out.find("): error: ", p), std::string::npos) << out;
  EXPECT_EQ(out.find("CALLSTACK"), std::string::npos);
}

TEST_F(Glue, MissingFileFailsWithoutAMessage) {
  beginStdoutCapture();
  bool ok = sqglue::doFile(vm, (dir + "nothing.nut").c_str());
  std::string out = endStdoutCapture();
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "");
}

TEST_F(Glue, PrintGoesToTheLog) {
  beginStdoutCapture();
  EXPECT_TRUE(run("print.nut", "print(\"hello \" + 42);"));
  std::string out = endStdoutCapture();
  EXPECT_EQ(out, "hello 42");
}

TEST_F(Glue, BoundFunctionsCalledWithTheirTableAsThis) {
  ASSERT_TRUE(run("events.nut",
                  "events <- {\n"
                  "  k = 9,\n"
                  "  five = function() { return 5; },\n"
                  "  cut = function() { return 2.7; },\n"
                  "  text = function() { return \"x\"; },\n"
                  "  fails = function() { throw \"bad\"; },\n"
                  "  self = function() { return this.k; },\n"
                  "};\n"));
  SqObjectRef events;
  int top = sq_gettop(vm);
  getGlobal(events, vm, "events");
  EXPECT_EQ(sq_gettop(vm), top);
  struct Case {
    const char* name;
    int result;
    const char* error;
  } cases[] = {{"five", 5, ""},
               {"cut", 2, ""},
               {"self", 9, ""},
               {"text", 0, "sq_get*() failed (type error)"},
               {"fails", 0, "SqFunc<> call failed"}};
  for (const Case& c : cases) {
    SqFunc f;
    f.bind(vm, events.obj, c.name);
    EXPECT_FALSE(f.isNull()) << c.name;
    int r = 0;
    beginStdoutCapture();
    std::string e = callError(f, &r);
    endStdoutCapture();
    EXPECT_EQ(e, c.error) << c.name;
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(sq_gettop(vm), top) << c.name;
  }
  beginStdoutCapture();
  SqFunc missing;
  missing.bind(vm, events.obj, "missing");
  std::string out = endStdoutCapture();
  EXPECT_TRUE(missing.isNull());
  EXPECT_TRUE(missing.func.isNull());
  EXPECT_EQ(out, "");
  EXPECT_EQ(sq_gettop(vm), top);
  events.release(vm);
}

TEST_F(Glue, BindingGoesStaleWhenTheTableIsReplaced) {
  ASSERT_TRUE(run("a.nut", "events <- { go = function() { return 1; } };"));
  SqObjectRef events;
  getGlobal(events, vm, "events");
  SqFunc f;
  f.bind(vm, events.obj, "go");
  events.release(vm);
  int top = sq_gettop(vm);
  EXPECT_FALSE(f.isNull());
  ASSERT_TRUE(run("b.nut", "events <- { go = function() { return 2; } };"));
  EXPECT_TRUE(f.isNull());
  EXPECT_EQ(callError(f), "SqFunc: can't deref weakptr to object");
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(Glue, ErrorFromTheVmIsItsLastErrorString) {
  beginStdoutCapture();
  run("t1.nut", "throw 5;");
  EXPECT_STREQ(SquirrelError(vm).message, "unknown error");
  run("t2.nut", "throw \"went wrong\";");
  EXPECT_STREQ(SquirrelError(vm).message, "went wrong");
  endStdoutCapture();
}

TEST_F(Glue, MissingGlobalThrowsAndLogs) {
  int top = sq_gettop(vm);
  SqObjectRef r;
  beginStdoutCapture();
  std::string e;
  try {
    getGlobal(r, vm, "nothing");
  } catch (const SquirrelError& x) {
    e = x.message;
  }
  std::string out = endStdoutCapture();
  EXPECT_EQ(e, "the index doesn't exist");
  EXPECT_NE(out.find("getGlobal 'nothing' failed\n"), std::string::npos);
  EXPECT_TRUE(r.isNull());
  EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(Glue, StackIntegers) {
  int top = sq_gettop(vm);
  sq_pushroottable(vm);
  sq_pushfloat(vm, 3.9f);
  EXPECT_EQ(sqglue::popInt(vm, -1), 3);
  EXPECT_EQ(sq_gettop(vm), top);
  sqglue::pushString(vm, "seven");
  EXPECT_THROW(sqglue::getInt(vm, -1), SquirrelError);
  sq_poptop(vm);
}

TEST_F(Glue, WeakReferenceOfAWeakReferenceIsTheSame) {
  // (a weak reference kept in a script table reads as its target, so the binding makes one)
  ASSERT_TRUE(run("w.nut", "tab <- {};"));
  SqObjectRef tab, weak, a, b;
  getGlobal(tab, vm, "tab");
  sq_pushobject(vm, tab.obj);
  sq_weakref(vm, -1);
  weak.fromStack(vm, -1);
  sq_pop(vm, 2);
  EXPECT_EQ(weak.obj._type, OT_WEAKREF);
  a.setWeak(vm, tab.obj);
  b.setWeak(vm, weak.obj);
  EXPECT_EQ(a.obj._type, OT_WEAKREF);
  EXPECT_EQ(b.obj._unVal.pWeakRef, weak.obj._unVal.pWeakRef);
  int top = sq_gettop(vm);
  a.pushDeref(vm);
  EXPECT_EQ(sq_gettype(vm, -1), OT_TABLE);
  sq_poptop(vm);
  EXPECT_EQ(sq_gettop(vm), top);
  tab.release(vm);
  weak.release(vm);
  a.release(vm);
  b.release(vm);
}

}  // namespace
