// A Squirrel VM that remembers the script files it ran, so that changed files can be run
// again in the same VM. Scripts pull in more files with the native include("name").
//
//   SqReloadableVM scripts;
//   scripts.init(1024);
//   scripts.include("sound/sound.nut");
//   ... once a second:
//   if (scripts.isModified()) scripts.reload(true);
//
// The VM's registry holds the owner under "SqReloadableVM" for the natives. Main thread only.
#pragma once

#include <stdint.h>

#include "cont/yx_dynArray.h"
#include "sqglue.h"

struct ScriptFile {
  char path[260];  // full path from resolvePath
  int64_t mtime;   // getFileTime when last run; 0 when it could not be examined
};

class SqReloadableVM {
 public:
  HSQUIRRELVM vm;
  // In first-include order; only grows, and is freed only by the destructor.
  yx_dynArray<ScriptFile> files;

  explicit SqReloadableVM(HSQUIRRELVM v = nullptr) : vm(v) {}
  virtual ~SqReloadableVM();
  // Closes an open VM first; false when no VM could be created.
  virtual bool init(int initialStackSize);
  // The file list stays.
  virtual void close();
  // Runs a file once: a listed path (any letter case) returns true at once.
  virtual bool include(const char* name);
  // A listed file whose time differs from the one of its last run (a deleted file reads 0).
  virtual bool isModified();
  virtual bool reload(bool force);
  // The base registers include and the math and string libraries.
  virtual bool registerNatives();
  // Runs the listed files that changed (all when forced), in list order, stopping at the
  // first failure; files that the run includes for the first time are visited too.
  virtual bool runFiles(bool force);

 private:
  SqReloadableVM(const SqReloadableVM&);
  SqReloadableVM& operator=(const SqReloadableVM&);
};

// The registry table's user pointer under name; throws when missing or not a user pointer.
void* getReg(HSQUIRRELVM vm, const char* name);
// Stores a user pointer under name in the registry table.
void setReg(HSQUIRRELVM vm, const char* name, void* p);
// The user pointer at index; optionally pops two slots (value and container).
void* getUserPointer(HSQUIRRELVM vm, int index, bool pop);
