// The reloadable script VM.
#include "sqVMReload.h"

#include <sqstdmath.h>
#include <sqstdstring.h>
#include <string.h>

#include "log.h"
#include "platform.h"
#include "streams.h"

using sqglue::SquirrelError;

void* getReg(HSQUIRRELVM vm, const char* name) {
  sq_pushregistrytable(vm);
  sq_pushstring(vm, name, -1);
  if (SQ_FAILED(sq_get(vm, -2))) {
    sq_poptop(vm);
    logMessage("getReg '%s' failed", name);
    throw SquirrelError(vm);
  }
  return getUserPointer(vm, -1, true);
}

void setReg(HSQUIRRELVM vm, const char* name, void* p) {
  sq_pushregistrytable(vm);
  sq_pushstring(vm, name, -1);
  sq_pushuserpointer(vm, p);
  sq_newslot(vm, -3, SQFalse);
  sq_poptop(vm);
}

void* getUserPointer(HSQUIRRELVM vm, int index, bool pop) {
  SQUserPointer p;
  if (sq_gettype(vm, index) != OT_USERPOINTER || SQ_FAILED(sq_getuserpointer(vm, index, &p))) {
    if (pop) sq_pop(vm, 2);
    throw SquirrelError(sqglue::typeErrorText);
  }
  if (pop) sq_pop(vm, 2);
  return p;
}

SqReloadableVM::~SqReloadableVM() { close(); }

bool SqReloadableVM::init(int initialStackSize) {
  close();
  vm = sqglue::createVM(initialStackSize);
  if (!vm) return false;
  setReg(vm, "SqReloadableVM", this);
  return registerNatives();
}

void SqReloadableVM::close() {
  if (vm) {
    sqglue::closeVM(vm);
    vm = nullptr;
  }
}

static void includeNative(const char* name, HSQUIRRELVM vm) {
  SqReloadableVM* rvm = (SqReloadableVM*)getReg(vm, "SqReloadableVM");
  ASSERT(rvm);
  rvm->include(name);
}

bool SqReloadableVM::registerNatives() {
  sqglue::registerStringNativeInRoot(vm, "include", includeNative);
  sq_pushroottable(vm);
  sqstd_register_mathlib(vm);
  sqstd_register_stringlib(vm);
  sq_poptop(vm);
  return true;
}

bool SqReloadableVM::include(const char* name) {
  ScriptFile file;
  resolvePath(file.path, name);
  for (int i = 0; i < files.getNum(); i++)
    if (_stricmp(files[i].path, file.path) == 0) return true;
  file.mtime = getFileTime(file.path);
  files.push(file);
  return sqglue::doFile(vm, file.path);
}

bool SqReloadableVM::isModified() {
  for (int i = 0; i < files.getNum(); i++)
    if (getFileTime(files[i].path) != files[i].mtime) return true;
  return false;
}

bool SqReloadableVM::reload(bool force) { return runFiles(force); }

bool SqReloadableVM::runFiles(bool force) {
  // the run may include new files: the list grows (and may move) under the walk
  for (int i = 0; i < files.getNum(); i++) {
    char path[260];
    strcpy(path, files[i].path);
    int64_t t = getFileTime(path);
    if (force || t != files[i].mtime) {
      files[i].mtime = t;
      if (!sqglue::doFile(vm, path)) return false;
    }
  }
  return true;
}
