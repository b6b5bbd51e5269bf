// The C API used the way the engine's script binding uses it: handlers, free variables of
// native closures, weak references, held objects, the stack after errors, last errors.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

namespace {

std::string gPrinted;
std::string gCompileError;
struct Frame {
  std::string func, source;
  int line;
  std::vector<std::string> locals;
};
std::vector<Frame> gFrames;
std::string gHandlerError;

void printFunc(HSQUIRRELVM, const SQChar* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  gPrinted += buf;
}
void compilerError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
  char buf[512];
  snprintf(buf, sizeof(buf), "%s(%d,%d): %s", source, line, column, desc);
  gCompileError = buf;
}
// records the call stack and every level's locals, as the engine's handler prints them
SQInteger errorHandler(HSQUIRRELVM v) {
  const SQChar* s = "unknown";
  if (sq_gettop(v) >= 2 && sq_gettype(v, 2) == OT_STRING) sq_getstring(v, 2, &s);
  gHandlerError = s;
  gFrames.clear();
  SQStackInfos si;
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++) {
    Frame f;
    f.func = si.funcname ? si.funcname : "unknown";
    f.source = si.source ? si.source : "unknown";
    f.line = si.line;
    const SQChar* name;
    for (SQUnsignedInteger i = 0; (name = sq_getlocal(v, (SQUnsignedInteger)level, i)) != nullptr; i++) {
      std::string entry = name;
      entry += "=";
      switch (sq_gettype(v, -1)) {
        case OT_INTEGER: {
          SQInteger n;
          sq_getinteger(v, -1, &n);
          entry += std::to_string(n);
          break;
        }
        case OT_STRING: {
          const SQChar* str;
          sq_getstring(v, -1, &str);
          entry += std::string("\"") + str + "\"";
          break;
        }
        case OT_TABLE: entry += "TABLE"; break;
        case OT_NULL: entry += "NULL"; break;
        default: entry += "?"; break;
      }
      sq_pop(v, 1);
      f.locals.push_back(entry);
    }
    gFrames.push_back(f);
  }
  return 0;
}

class Api : public ::testing::Test {
 protected:
  HSQUIRRELVM v = nullptr;
  void SetUp() override {
    gPrinted.clear();
    gCompileError.clear();
    gFrames.clear();
    gHandlerError.clear();
    v = sq_open(1024);
    sq_setprintfunc(v, printFunc, printFunc);
    sq_setcompilererrorhandler(v, compilerError);
    sq_newclosure(v, errorHandler, 0);
    sq_seterrorhandler(v);
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
  }
  void TearDown() override {
    EXPECT_EQ(sq_gettop(v), 0);
    sq_collectgarbage(v);
    sq_close(v);
  }
  // compiles and runs text with the root table as 'this'
  bool run(const char* text, const char* name = "test.nut") {
    if (SQ_FAILED(sq_compilebuffer(v, text, (SQInteger)strlen(text), name, SQTrue))) return false;
    sq_pushroottable(v);
    bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    sq_pop(v, 1);
    return ok;
  }
  std::string lastError() {
    sq_getlasterror(v);
    const SQChar* s = "unknown error";
    if (sq_gettype(v, -1) == OT_STRING) sq_getstring(v, -1, &s);
    std::string r = s;
    sq_pop(v, 1);
    return r;
  }
  // the binding's getGlobal: value of a root-table slot, held with a reference
  bool getGlobal(const char* name, HSQOBJECT& out) {
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, -2))) {
      sq_poptop(v);
      return false;
    }
    sq_getstackobj(v, -1, &out);
    sq_addref(v, &out);
    sq_pop(v, 2);
    return true;
  }
};

TEST_F(Api, ObjectTypeTagsHaveSquirrelValues) {
  EXPECT_EQ(OT_NULL, 0x01000001);
  EXPECT_EQ(OT_INTEGER, 0x05000002);
  EXPECT_EQ(OT_FLOAT, 0x05000004);
  EXPECT_EQ(OT_BOOL, 0x01000008);
  EXPECT_EQ(OT_STRING, 0x08000010);
  EXPECT_EQ(OT_TABLE, 0x0A000020);
  EXPECT_EQ(OT_ARRAY, 0x08000040);
  EXPECT_EQ(OT_USERDATA, 0x0A000080);
  EXPECT_EQ(OT_CLOSURE, 0x08000100);
  EXPECT_EQ(OT_NATIVECLOSURE, 0x08000200);
  EXPECT_EQ(OT_GENERATOR, 0x08000400);
  EXPECT_EQ(OT_USERPOINTER, 0x00000800);
  EXPECT_EQ(OT_THREAD, 0x08001000);
  EXPECT_EQ(OT_CLASS, 0x08004000);
  EXPECT_EQ(OT_INSTANCE, 0x0A008000);
  EXPECT_EQ(OT_WEAKREF, 0x08010000);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(sizeof(HSQOBJECT), 8u);  // a 32-bit tag and a 32-bit value
  }
  EXPECT_EQ(sizeof(SQInteger), 4u);
  EXPECT_EQ(sizeof(SQFloat), 4u);
  EXPECT_EQ(sizeof(SQChar), 1u);
}

TEST_F(Api, PrintFunctionReceivesPrintOutput) {
  ASSERT_TRUE(run("print(\"a\" + 1); print(2.5); print(null); print(true)"));
  EXPECT_EQ(gPrinted, "a12.5nulltrue");
  EXPECT_EQ(sq_getprintfunc(v), &printFunc);
}

// a native whose engine function is its one free variable, read as a user pointer
static int gCalls;
static std::string gArg;
static void engineInclude(const char* s) {
  gCalls++;
  gArg = s;
}
static SQInteger stringThunk(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getuserpointer(v, -1, &p)) || !p) return sq_throwerror(v, "no function stored for C++ call");
  const SQChar* s;
  if (SQ_FAILED(sq_getstring(v, 2, &s))) return sq_throwerror(v, "sq_get*() failed (type error)");
  ((void (*)(const char*))p)(s);
  return 0;
}

TEST_F(Api, NativeClosureReadsItsFreeVariable) {
  gCalls = 0;
  sq_pushroottable(v);
  sq_pushstring(v, "include", -1);
  sq_pushuserpointer(v, (SQUserPointer)&engineInclude);
  sq_newclosure(v, stringThunk, 1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
  sq_pop(v, 1);
  ASSERT_TRUE(run("include(\"sound/x.nut\"); include(\"y\")"));
  EXPECT_EQ(gCalls, 2);
  EXPECT_EQ(gArg, "y");
  // a wrong argument ends the script call with the native's error; the VM stays usable
  EXPECT_FALSE(run("include(5)"));
  EXPECT_EQ(lastError(), "sq_get*() failed (type error)");
  EXPECT_EQ(gHandlerError, "sq_get*() failed (type error)");
  EXPECT_TRUE(run("include(\"z\")"));
  EXPECT_EQ(gArg, "z");
}

TEST_F(Api, WeakReferenceToADroppedTableReadsNull) {
  ASSERT_TRUE(run("events <- { a = function() { return 1 } }"));
  HSQOBJECT table;
  ASSERT_TRUE(getGlobal("events", table));
  // the binding's setWeak: push, sq_weakref, take the weak reference, drop both slots
  sq_pushobject(v, table);
  sq_weakref(v, -1);
  HSQOBJECT weak;
  sq_getstackobj(v, -1, &weak);
  sq_addref(v, &weak);
  sq_pop(v, 2);
  EXPECT_EQ(weak._type, OT_WEAKREF);
  sq_release(v, &table);

  sq_pushobject(v, weak);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getweakrefval(v, -1)));
  EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
  sq_pop(v, 2);

  ASSERT_TRUE(run("events = { b = 2 }"));
  sq_pushobject(v, weak);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getweakrefval(v, -1)));
  EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
  sq_pop(v, 2);
  sq_release(v, &weak);
}

// a weak reference kept in a table slot reads as its target (the global w is the table)
TEST_F(Api, WeakReferenceToACycleReadsNullAfterCollecting) {
  ASSERT_TRUE(run("t <- {}; t.self <- t; w <- t.weakref(); t = null"));
  ASSERT_TRUE(run("print(typeof w)"));
  EXPECT_GT(sq_collectgarbage(v), 0);
  ASSERT_TRUE(run("print(\" \" + (w == null))"));
  EXPECT_EQ(gPrinted, "table true");
}

TEST_F(Api, ErrorInsideACalledFunctionLeavesItsFrame) {
  const char* text =
      "function inner(a) {\n"
      "  local b = \"x\";\n"
      "  return a.missing;\n"
      "}\n"
      "function outer() {\n"
      "  local t = {};\n"
      "  return inner(t);\n"
      "}\n";
  ASSERT_TRUE(run(text, "sound/err.nut"));
  sq_pushroottable(v);
  sq_pushstring(v, "outer", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  sq_pushroottable(v);
  EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
  sq_pop(v, 2);
  EXPECT_EQ(gHandlerError, "the index 'missing' does not exist");
  ASSERT_EQ(gFrames.size(), 2u);
  EXPECT_EQ(gFrames[0].func, "inner");
  EXPECT_EQ(gFrames[0].source, "sound/err.nut");
  EXPECT_EQ(gFrames[0].line, 3);
  ASSERT_EQ(gFrames[0].locals.size(), 3u);
  EXPECT_EQ(gFrames[0].locals[0], "this=TABLE");
  EXPECT_EQ(gFrames[0].locals[1], "a=TABLE");
  EXPECT_EQ(gFrames[0].locals[2], "b=\"x\"");
  EXPECT_EQ(gFrames[1].func, "outer");
  EXPECT_EQ(gFrames[1].line, 7);
  EXPECT_EQ(lastError(), "the index 'missing' does not exist");
}

TEST_F(Api, CaughtErrorsDoNotReachTheHandler) {
  ASSERT_TRUE(run("class A { constructor() { throw \"ctor\" } }\n"
                  "class B { v = 1; constructor() { v = 2; return 5 } }\n"
                  "try { A() } catch (e) { print(e) }\n"
                  "try { [1].map(@(x) nothere) } catch (e) { print(\" \" + e) }\n"
                  "function g() { yield 1; throw \"gen\" }\n"
                  "try { foreach (x in g()) print(\" \" + x) } catch (e) { print(\" \" + e) }\n"
                  "try { local q = g(); resume q; resume q } catch (e) { print(\" \" + e) }\n"
                  "try { (@() nope).call(this) } catch (e) { print(\" call\") }\n"
                  "print(\" \" + typeof B() + B().v)"));
  EXPECT_EQ(gPrinted, "ctor the index 'nothere' does not exist 1 gen gen call instance2");
  EXPECT_EQ(gHandlerError, "");
  EXPECT_TRUE(gFrames.empty());
}

TEST_F(Api, LastErrorAfterThrownStringAndTable) {
  EXPECT_FALSE(run("throw \"boom\""));
  EXPECT_EQ(lastError(), "boom");
  EXPECT_FALSE(run("throw { code = 7 }"));
  sq_getlasterror(v);
  ASSERT_EQ(sq_gettype(v, -1), OT_TABLE);
  sq_pushstring(v, "code", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  SQInteger code = 0;
  sq_getinteger(v, -1, &code);
  EXPECT_EQ(code, 7);
  sq_pop(v, 2);
  EXPECT_EQ(lastError(), "unknown error");  // not a string
  EXPECT_EQ(gHandlerError, "unknown");
}

TEST_F(Api, CompileErrorReachesTheHandlerWithLineAndColumn) {
  EXPECT_FALSE(run("local a = 1;\nlocal b = ;\n", "bad.nut"));
  EXPECT_EQ(gCompileError, "bad.nut(2,11): expression expected");
  EXPECT_EQ(lastError(), "expression expected");
}

TEST_F(Api, CallIntFlow) {
  // SqFunc::callInt: function, 'this' = the environment table, one parameter, keep result
  ASSERT_TRUE(run("events <- { f = function() { return 2.7 }, s = function() { return \"no\" },"
                  " g = function() { return get() }, get = function() { return 40 + bias } }\n"
                  "bias <- 2"));
  HSQOBJECT events;
  ASSERT_TRUE(getGlobal("events", events));
  struct Case {
    const char* name;
    bool isInt;
    SQInteger value;
  } cases[] = {{"f", true, 2}, {"s", false, 0}, {"g", true, 42}};
  for (const Case& c : cases) {
    sq_pushobject(v, events);
    sq_pushstring(v, c.name, -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_remove(v, -2);
    sq_pushobject(v, events);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue))) << c.name;
    SQInteger n = -1;
    EXPECT_EQ(SQ_SUCCEEDED(sq_getinteger(v, -1, &n)), c.isInt) << c.name;
    if (c.isInt) {
      EXPECT_EQ(n, c.value) << c.name;
    }
    sq_pop(v, 2);
  }
  sq_release(v, &events);
}

TEST_F(Api, MissingGlobalAndRegistry) {
  HSQOBJECT o;
  EXPECT_FALSE(getGlobal("nothere", o));
  EXPECT_EQ(lastError(), "the index doesn't exist");
  int owner = 5;
  sq_pushregistrytable(v);
  sq_pushstring(v, "SqReloadableVM", -1);
  sq_pushuserpointer(v, &owner);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
  sq_poptop(v);
  sq_pushregistrytable(v);
  sq_pushstring(v, "SqReloadableVM", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  SQUserPointer p = nullptr;
  ASSERT_TRUE(SQ_SUCCEEDED(sq_getuserpointer(v, -1, &p)));
  EXPECT_EQ(p, &owner);
  sq_pop(v, 2);
}

TEST_F(Api, ConstantsFromTheConstTableAreSeenByScripts) {
  sq_pushconsttable(v);
  sq_pushstring(v, "SND_3D", -1);
  sq_pushinteger(v, 1);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "SND_LOOP", -1);
  sq_pushinteger(v, 2);
  sq_newslot(v, -3, SQFalse);
  sq_poptop(v);
  ASSERT_TRUE(run("print(SND_3D | SND_LOOP)"));
  EXPECT_EQ(gPrinted, "3");
}

// natives with numeric arguments, as the sound script's natives read them
static SQInteger nativeAdd(HSQUIRRELVM v) {
  SQInteger a;
  SQFloat b;
  if (sq_gettop(v) < 3 || SQ_FAILED(sq_getinteger(v, 2, &a)) || SQ_FAILED(sq_getfloat(v, 3, &b)))
    return sq_throwerror(v, "sq_get*() failed (type error)");
  SQBool restart = SQFalse;
  if (sq_gettop(v) >= 4) sq_tobool(v, 4, &restart);
  sq_pushinteger(v, a + (SQInteger)b + (restart ? 100 : 0));
  return 1;
}

TEST_F(Api, NativeArgumentsConvertBetweenIntegerAndFloat) {
  sq_pushroottable(v);
  sq_pushstring(v, "add", -1);
  sq_newclosure(v, nativeAdd, 0);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
  ASSERT_TRUE(run("print(add(1, 2) + \" \" + add(1.9, 2.5) + \" \" + add(1, 1, \"yes\") + \" \" + add(1, 1, null))"));
  EXPECT_EQ(gPrinted, "3 3 102 2");
  EXPECT_FALSE(run("add(1)"));
  EXPECT_EQ(lastError(), "sq_get*() failed (type error)");
  EXPECT_FALSE(run("add(\"a\", 1)"));
}

TEST_F(Api, StackOperations) {
  sq_pushinteger(v, 1);
  sq_pushinteger(v, 2);
  sq_pushinteger(v, 3);
  EXPECT_EQ(sq_gettop(v), 3);
  sq_remove(v, -2);
  SQInteger n;
  sq_getinteger(v, -1, &n);
  EXPECT_EQ(n, 3);
  sq_getinteger(v, 1, &n);
  EXPECT_EQ(n, 1);
  sq_settop(v, 5);
  EXPECT_EQ(sq_gettype(v, 5), OT_NULL);
  sq_settop(v, 0);
  sq_newarray(v, 0);
  sq_pushstring(v, "s", -1);
  sq_arrayappend(v, -2);
  EXPECT_EQ(sq_getsize(v, -1), 1);
  sq_newtable(v);
  sq_pushstring(v, "k", -1);
  sq_pushfloat(v, 1.5f);
  sq_rawset(v, -3);
  sq_pushstring(v, "k", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2)));
  SQFloat f;
  sq_getfloat(v, -1, &f);
  EXPECT_EQ(f, 1.5f);
  sq_pop(v, 3);
}

TEST_F(Api, HeldObjectsSurviveTheCollector) {
  ASSERT_TRUE(run("held <- { x = 5 }; held.me <- held"));
  HSQOBJECT o;
  ASSERT_TRUE(getGlobal("held", o));
  ASSERT_TRUE(run("held = null"));
  sq_collectgarbage(v);
  sq_pushobject(v, o);
  sq_pushstring(v, "x", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  SQInteger x;
  sq_getinteger(v, -1, &x);
  EXPECT_EQ(x, 5);
  sq_pop(v, 2);
  EXPECT_TRUE(sq_release(v, &o));
}

// a native class: instances carry a user pointer; the release hook runs when they die
static int gTag;
static int gReleased;
static SQInteger releaseHook(SQUserPointer p, SQInteger) {
  if (p) gReleased += *(int*)p;
  return 1;
}
static SQInteger nativeGetValue(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &gTag))) return sq_throwerror(v, "wrong instance");
  sq_pushinteger(v, p ? *(int*)p : -1);
  return 1;
}

TEST_F(Api, NativeClassInstancesCarryUserPointers) {
  gReleased = 0;
  sq_pushroottable(v);
  sq_pushstring(v, "Native", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
  ASSERT_TRUE(SQ_SUCCEEDED(sq_settypetag(v, -1, &gTag)));
  sq_pushstring(v, "value", -1);
  sq_newclosure(v, nativeGetValue, 0);
  sq_setparamscheck(v, 1, "x");
  sq_newslot(v, -3, SQFalse);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
  sq_pop(v, 1);

  int payload = 7;
  sq_pushroottable(v);
  sq_pushstring(v, "Native", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
  sq_setinstanceup(v, -1, &payload);
  sq_setreleasehook(v, -1, releaseHook);
  HSQOBJECT inst;
  sq_getstackobj(v, -1, &inst);
  sq_addref(v, &inst);
  sq_pop(v, 3);
  SQUserPointer tag = nullptr;
  EXPECT_TRUE(SQ_SUCCEEDED(sq_getobjtypetag(&inst, &tag)));
  EXPECT_EQ(tag, &gTag);

  ASSERT_TRUE(run("function use(o) { return o.value() } class Sub extends Native {}"
                  " print(Native().value() + \" \" + (Sub() instanceof Native))"));
  EXPECT_EQ(gPrinted, "-1 true");
  sq_pushroottable(v);
  sq_pushstring(v, "use", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  sq_pushroottable(v);
  sq_pushobject(v, inst);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQTrue, SQTrue)));
  SQInteger n = 0;
  sq_getinteger(v, -1, &n);
  EXPECT_EQ(n, 7);
  sq_pop(v, 3);
  EXPECT_FALSE(run("Native.value.call({})"));
  EXPECT_EQ(gReleased, 0);
  sq_release(v, &inst);
  EXPECT_EQ(gReleased, 7);
}

static int gUdReleased;
static SQInteger udRelease(SQUserPointer p, SQInteger size) {
  gUdReleased = *(int*)p + (int)size;
  return 1;
}
static SQInteger udGet(HSQUIRRELVM v) {
  SQUserPointer p, tag;
  if (SQ_FAILED(sq_getuserdata(v, 1, &p, &tag)) || tag != &gTag) return sq_throwerror(v, "not ours");
  sq_pushinteger(v, *(int*)p);
  return 1;
}

TEST_F(Api, UserDataWithDelegateAndReleaseHook) {
  gUdReleased = 0;
  int* p = (int*)sq_newuserdata(v, sizeof(int));
  *p = 40;
  sq_settypetag(v, -1, &gTag);
  sq_setreleasehook(v, -1, udRelease);
  sq_newtable(v);
  sq_pushstring(v, "get", -1);
  sq_newclosure(v, udGet, 0);
  sq_newslot(v, -3, SQFalse);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
  EXPECT_EQ(sq_getsize(v, -1), (SQInteger)sizeof(int));
  sq_pushroottable(v);
  sq_pushstring(v, "ud", -1);
  sq_push(v, -3);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 2);
  ASSERT_TRUE(run("print(typeof ud + \" \" + ud.get())"));
  EXPECT_EQ(gPrinted, "userdata 40");
  ASSERT_TRUE(run("ud = null"));
  EXPECT_EQ(gUdReleased, 40 + (int)sizeof(int));
}

// the engine's include: compile another file and run it from inside the running script
static const char* gIncluded;
static int gIncludeOk;
static SQInteger nativeInclude(HSQUIRRELVM v) {
  const SQChar* name;
  if (SQ_FAILED(sq_getstring(v, 2, &name))) return sq_throwerror(v, "sq_get*() failed (type error)");
  if (SQ_SUCCEEDED(sq_compilebuffer(v, gIncluded, (SQInteger)strlen(gIncluded), name, SQTrue))) {
    sq_pushroottable(v);
    if (SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) gIncludeOk++;
    sq_pop(v, 1);
  }
  return 0;  // the including script goes on whatever happened
}

TEST_F(Api, NestedRunFromANativeReportsOnceAndTheOuterScriptGoesOn) {
  sq_pushroottable(v);
  sq_pushstring(v, "include", -1);
  sq_newclosure(v, nativeInclude, 0);
  sq_setnativeclosurename(v, -1, "include");
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
  gIncludeOk = 0;
  gIncluded = "shared <- 5\nfunction broken() { return shared.field }\nbroken()";
  ASSERT_TRUE(run("print(\"a\")\ninclude(\"inc.nut\")\nprint(\"b\" + shared)", "main.nut"));
  EXPECT_EQ(gPrinted, "ab5");
  EXPECT_EQ(gIncludeOk, 0);
  EXPECT_EQ(gHandlerError, "the index 'field' does not exist");
  ASSERT_EQ(gFrames.size(), 4u);
  EXPECT_EQ(gFrames[0].func, "broken");
  EXPECT_EQ(gFrames[0].source, "inc.nut");
  EXPECT_EQ(gFrames[0].line, 2);
  EXPECT_EQ(gFrames[1].func, "main");
  EXPECT_EQ(gFrames[1].line, 3);
  EXPECT_EQ(gFrames[2].func, "include");
  EXPECT_EQ(gFrames[2].source, "NATIVE");
  EXPECT_EQ(gFrames[3].func, "main");
  EXPECT_EQ(gFrames[3].source, "main.nut");
  EXPECT_EQ(gFrames[3].line, 2);
  // running the same script again over its own globals (a reload)
  gPrinted.clear();
  gIncluded = "shared <- shared + 1";
  ASSERT_TRUE(run("print(\"a\")\ninclude(\"inc.nut\")\nprint(\"b\" + shared)", "main.nut"));
  EXPECT_EQ(gPrinted, "ab6");
  EXPECT_EQ(gIncludeOk, 1);
}

}  // namespace
