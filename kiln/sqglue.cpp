// The Squirrel binding.
#include "sqglue.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "log.h"

namespace sqglue {

const char* const typeErrorText = "sq_get*() failed (type error)";

SquirrelError::SquirrelError(HSQUIRRELVM vm) : message("unknown error") {
  sq_getlasterror(vm);
  const SQChar* s;
  if (sq_gettype(vm, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(vm, -1, &s))) message = s;
  sq_poptop(vm);
}

HSQUIRRELVM createVM(int initialStackSize) {
  HSQUIRRELVM vm = sq_open(initialStackSize);
  if (!vm) return nullptr;
  sq_setprintfunc(vm, printFunc, printFunc);
  sq_setcompilererrorhandler(vm, compilerErrorHandler);
  sq_newclosure(vm, errorHandler, 0);
  sq_seterrorhandler(vm);
  return vm;
}

void closeVM(HSQUIRRELVM vm) {
  if (!vm) return;
  sq_collectgarbage(vm);
  sq_close(vm);
}

bool loadFile(HSQUIRRELVM vm, const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  // the runtime's heap, as the VM's own allocations
  char* buffer = (char*)malloc(size > 0 ? (size_t)size : 1);
  if (!buffer) {
    fclose(f);
    return false;
  }
  if (fread(buffer, 1, (size_t)size, f) != (size_t)size) {
    free(buffer);
    fclose(f);
    return false;
  }
  fclose(f);
  bool ok = SQ_SUCCEEDED(sq_compilebuffer(vm, buffer, size, path, SQTrue));
  free(buffer);
  return ok;
}

bool doFile(HSQUIRRELVM vm, const char* path) {
  if (!loadFile(vm, path)) return false;
  sq_pushroottable(vm);
  bool ok = SQ_SUCCEEDED(sq_call(vm, 1, SQFalse, SQTrue));
  sq_pop(vm, 1);
  return ok;
}

void printFunc(HSQUIRRELVM, const SQChar* format, ...) {
  va_list args;
  va_start(args, format);
  logV(format, args);
  va_end(args);
  fflush(stdout);
}

void compilerErrorHandler(HSQUIRRELVM vm, const SQChar* desc, const SQChar* source, SQInteger line,
                          SQInteger column) {
  SQPRINTFUNCTION pf = sq_getprintfunc(vm);
  if (pf) pf(vm, "bin/%s(%d,%d): error: %s\n", source, line, column, desc);
}

SQInteger errorHandler(HSQUIRRELVM vm) {
  if (!sq_getprintfunc(vm) || sq_gettop(vm) < 1) return 0;
  const SQChar* error = "unknown";
  if (sq_gettop(vm) >= 2 && sq_gettype(vm, 2) == OT_STRING) sq_getstring(vm, 2, &error);
  printCallStack(vm, error);
  return 0;
}

static void printLocal(SQPRINTFUNCTION pf, HSQUIRRELVM vm, const char* name) {
  switch (sq_gettype(vm, -1)) {
    case OT_NULL: pf(vm, "[%s] NULL\n", name); break;
    case OT_INTEGER: {
      SQInteger i;
      sq_getinteger(vm, -1, &i);
      pf(vm, "[%s] %d\n", name, i);
      break;
    }
    case OT_FLOAT: {
      SQFloat f;
      sq_getfloat(vm, -1, &f);
      pf(vm, "[%s] %.14g\n", name, (double)f);
      break;
    }
    case OT_USERPOINTER: pf(vm, "[%s] USERPOINTER\n", name); break;
    case OT_STRING: {
      const SQChar* s;
      sq_getstring(vm, -1, &s);
      pf(vm, "[%s] \"%s\"\n", name, s);
      break;
    }
    case OT_TABLE: pf(vm, "[%s] TABLE\n", name); break;
    case OT_ARRAY: pf(vm, "[%s] ARRAY\n", name); break;
    case OT_CLOSURE: pf(vm, "[%s] CLOSURE\n", name); break;
    case OT_NATIVECLOSURE: pf(vm, "[%s] NATIVECLOSURE\n", name); break;
    case OT_GENERATOR: pf(vm, "[%s] GENERATOR\n", name); break;
    case OT_USERDATA: pf(vm, "[%s] USERDATA\n", name); break;
    case OT_THREAD: pf(vm, "[%s] THREAD\n", name); break;
    case OT_CLASS: pf(vm, "[%s] CLASS\n", name); break;
    case OT_INSTANCE: pf(vm, "[%s] INSTANCE\n", name); break;
    case OT_WEAKREF: pf(vm, "[%s] WEAKREF\n", name); break;
    case OT_BOOL: {
      SQBool b;
      sq_getbool(vm, -1, &b);
      pf(vm, "[%s] %s\n", name, b ? "true" : "false");
      break;
    }
    default: break;
  }
}

void printCallStack(HSQUIRRELVM vm, const char* error) {
  SQPRINTFUNCTION pf = sq_getprintfunc(vm);
  if (!pf) return;
  pf(vm, "\nCALLSTACK\n");
  SQStackInfos si;
  for (int level = 1; SQ_SUCCEEDED(sq_stackinfos(vm, level, &si)); level++) {
    const char* source = si.source ? si.source : "unknown";
    const char* fn = si.funcname ? si.funcname : "unknown";
    if (level == 1)
      pf(vm, "bin/%s(%d): ERROR: %s (in %s())\n", source, si.line, error, fn);
    else
      pf(vm, "bin/%s(%d): function %s() (CALLSTACK)\n", source, si.line, fn);
  }
  pf(vm, "\nLOCALS\n");
  for (int level = 0; level < 20; level++) {
    for (int seq = 0;; seq++) {
      const SQChar* name = sq_getlocal(vm, level, seq);
      if (!name) break;
      printLocal(pf, vm, name);
      sq_pop(vm, 1);
    }
  }
}

void pushString(HSQUIRRELVM vm, const char* text) { sq_pushstring(vm, text, -1); }

int getInt(HSQUIRRELVM vm, int index) {
  SQInteger i;
  if (SQ_FAILED(sq_getinteger(vm, index, &i))) throw SquirrelError(typeErrorText);
  return i;
}

int popInt(HSQUIRRELVM vm, int index) {
  int i = getInt(vm, index);
  sq_pop(vm, 2);
  return i;
}

bool getNativeFunction(HSQUIRRELVM vm, void** fn) {
  SQUserPointer p = nullptr;
  if (sq_gettop(vm) < 1 || sq_gettype(vm, -1) != OT_USERPOINTER || SQ_FAILED(sq_getuserpointer(vm, -1, &p)) ||
      !p) {
    sq_throwerror(vm, "no function stored for C++ call");
    return false;
  }
  *fn = p;
  return true;
}

// Stack: this, the argument, ..., the function as the free variable on top.
static SQInteger stringNativeThunk(HSQUIRRELVM vm) {
  void* fn;
  if (!getNativeFunction(vm, &fn)) return SQ_ERROR;
  const SQChar* arg;
  if (sq_gettop(vm) < 3 || sq_gettype(vm, 2) != OT_STRING || SQ_FAILED(sq_getstring(vm, 2, &arg)))
    return sq_throwerror(vm, typeErrorText);
  try {
    ((StringNative)fn)(arg, vm);
  } catch (const SquirrelError& e) {
    return sq_throwerror(vm, e.message);
  }
  return 0;
}

void registerStringNative(HSQUIRRELVM vm, int tableIndex, const char* name, StringNative fn) {
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, (SQUserPointer)fn);
  sq_newclosure(vm, stringNativeThunk, 1);
  // name and closure now lie above the table
  sq_newslot(vm, tableIndex < 0 ? tableIndex - 2 : tableIndex, SQFalse);
}

void registerStringNativeInRoot(HSQUIRRELVM vm, const char* name, StringNative fn) {
  sq_pushroottable(vm);
  registerStringNative(vm, -1, name, fn);
  sq_poptop(vm);
}

}  // namespace sqglue

using sqglue::SquirrelError;

void SqObjectRef::release(HSQUIRRELVM vm) {
  if (vm) sq_release(vm, &obj);
  reset();
}

bool SqObjectRef::fromStack(HSQUIRRELVM vm, int index) {
  if (SQ_FAILED(sq_getstackobj(vm, index, &obj))) return false;
  sq_addref(vm, &obj);
  return true;
}

void SqObjectRef::popFromStack(HSQUIRRELVM vm, int index) {
  reset();
  if (SQ_FAILED(sq_getstackobj(vm, index, &obj))) throw SquirrelError(sqglue::typeErrorText);
  sq_addref(vm, &obj);
  sq_pop(vm, 2);
}

void SqObjectRef::assign(HSQUIRRELVM vm, const SqObjectRef& other) {
  obj = other.obj;
  sq_addref(vm, &obj);
}

void SqObjectRef::setWeak(HSQUIRRELVM vm, const HSQOBJECT& object) {
  if (object._type == OT_WEAKREF) {
    obj = object;
    sq_addref(vm, &obj);
    return;
  }
  sq_pushobject(vm, object);
  sq_weakref(vm, -1);
  sq_getstackobj(vm, -1, &obj);
  sq_addref(vm, &obj);
  sq_pop(vm, 2);
}

void SqObjectRef::pushDeref(HSQUIRRELVM vm) const {
  sq_pushobject(vm, obj);
  if (SQ_SUCCEEDED(sq_getweakrefval(vm, -1))) sq_remove(vm, -2);
}

void SqFunc::release() {
  if (vm) {
    env.releaseNoReset(vm);
    func.releaseNoReset(vm);
  }
  env.reset();
  func.reset();
  vm = nullptr;
}

void SqFunc::bind(HSQUIRRELVM v, const HSQOBJECT& table, const char* name) {
  release();
  vm = v;
  env.setWeak(vm, table);
  env.push(vm);
  if (SQ_SUCCEEDED(sq_getweakrefval(vm, -1))) sq_remove(vm, -2);
  sq_pushstring(vm, name, -1);
  if (SQ_SUCCEEDED(sq_get(vm, -2))) {
    sq_getstackobj(vm, -1, &func.obj);
    sq_addref(vm, &func.obj);
    sq_pop(vm, 1);
  }
  sq_pop(vm, 1);
}

void SqFunc::setEnvironment(const HSQOBJECT& object) {
  if (vm) env.release(vm);
  env.setWeak(vm, object);
}

bool SqFunc::isNull() {
  if (func.isNull() || env.isNull() || !vm) return true;
  env.push(vm);
  if (SQ_FAILED(sq_getweakrefval(vm, -1))) {
    sq_pop(vm, 1);
    return true;
  }
  bool gone = sq_gettype(vm, -1) == OT_NULL;
  sq_pop(vm, 2);
  return gone;
}

void SqFunc::beginCall() {
  func.push(vm);
  env.push(vm);
  if (SQ_FAILED(sq_getweakrefval(vm, -1))) {
    sq_pop(vm, 2);
    throw SquirrelError("SqFunc: can't deref weakptr to object");
  }
  sq_remove(vm, -2);
  if (sq_gettype(vm, -1) == OT_NULL) {
    sq_pop(vm, 2);
    throw SquirrelError("SqFunc: can't deref weakptr to object");
  }
}

int SqFunc::callInt() {
  beginCall();
  if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQTrue))) {
    sq_pop(vm, 1);
    throw SquirrelError("SqFunc<> call failed");
  }
  SQInteger i;
  if (SQ_FAILED(sq_getinteger(vm, -1, &i))) {
    sq_pop(vm, 2);
    throw SquirrelError(sqglue::typeErrorText);
  }
  sq_pop(vm, 2);
  return i;
}

void getGlobal(SqObjectRef& result, HSQUIRRELVM vm, const char* name) {
  sq_pushroottable(vm);
  sq_pushstring(vm, name, -1);
  if (SQ_FAILED(sq_get(vm, -2))) {
    sq_poptop(vm);
    logMessage("getGlobal '%s' failed", name);
    throw SquirrelError(vm);
  }
  result.popFromStack(vm, -1);
}
