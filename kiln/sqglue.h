// The engine's bridge to the Squirrel VM: VMs with the engine's print and error handlers,
// script files, held objects, script functions bound to a table, globals and stack values.
// Every failure throws sqglue::SquirrelError. Main thread only.
//
//   HSQUIRRELVM vm = sqglue::createVM(1024);
//   if (sqglue::doFile(vm, path)) {
//     SqObjectRef events;
//     getGlobal(events, vm, "events");            // throws when missing
//     SqFunc f;
//     f.bind(vm, events.obj, "hero_jump");
//     if (!f.isNull()) int channel = f.callInt();
//     events.release(vm);
//   }
#pragma once

#include <squirrel.h>

namespace sqglue {

struct SquirrelError {
  // Fixed text, or the VM's last-error string (valid until the VM runs again).
  const char* message;
  explicit SquirrelError(const char* text) : message(text) {}
  // The VM's last error when it is a string, else "unknown error".
  explicit SquirrelError(HSQUIRRELVM vm);
};

HSQUIRRELVM createVM(int initialStackSize);
void closeVM(HSQUIRRELVM vm);
// Compiles a file; the compiled function is left on the stack. False without any message
// when the file cannot be read; compile errors go to compilerErrorHandler.
bool loadFile(HSQUIRRELVM vm, const char* path);
// loadFile, then one run with the root table as 'this'.
bool doFile(HSQUIRRELVM vm, const char* path);

// The VM's print and error-print function: the log without a line end, flushed.
void printFunc(HSQUIRRELVM vm, const SQChar* format, ...);
void compilerErrorHandler(HSQUIRRELVM vm, const SQChar* desc, const SQChar* source, SQInteger line,
                          SQInteger column);
// The runtime error handler (a native): prints the call stack and the locals.
SQInteger errorHandler(HSQUIRRELVM vm);
void printCallStack(HSQUIRRELVM vm, const char* error);

void pushString(HSQUIRRELVM vm, const char* text);
int getInt(HSQUIRRELVM vm, int index);
// getInt, then pops two slots (the value and the container it came from).
int popInt(HSQUIRRELVM vm, int index);

// A native whose one script argument is a string: fn's address is the closure's free
// variable. Stored with sq_newslot into the table at tableIndex, or the root table.
typedef void (*StringNative)(const char* arg, HSQUIRRELVM vm);
void registerStringNative(HSQUIRRELVM vm, int tableIndex, const char* name, StringNative fn);
void registerStringNativeInRoot(HSQUIRRELVM vm, const char* name, StringNative fn);
// The free variable of the running native as a user pointer, or the script error
// "no function stored for C++ call" (returned as false).
bool getNativeFunction(HSQUIRRELVM vm, void** fn);

extern const char* const typeErrorText;  // "sq_get*() failed (type error)"

}  // namespace sqglue

// One held object; while not null it owns one reference of the VM that its holder knows.
struct SqObjectRef {
  HSQOBJECT obj;

  SqObjectRef() { reset(); }
  // Null without releasing.
  void reset() {
    obj._type = OT_NULL;
    obj._unVal.pUserPointer = nullptr;
  }
  void release(HSQUIRRELVM vm);
  void releaseNoReset(HSQUIRRELVM vm) { sq_release(vm, &obj); }
  void addRef(HSQUIRRELVM vm) { sq_addref(vm, &obj); }
  void push(HSQUIRRELVM vm) const { sq_pushobject(vm, obj); }
  bool fromStack(HSQUIRRELVM vm, int index);
  // Takes the value at index and pops two slots (value and container).
  void popFromStack(HSQUIRRELVM vm, int index);
  void assign(HSQUIRRELVM vm, const SqObjectRef& other);
  // Holds a weak reference to object (a weak reference is held as it is).
  void setWeak(HSQUIRRELVM vm, const HSQOBJECT& object);
  // Pushes the target of the held weak reference; the reference itself when that fails.
  void pushDeref(HSQUIRRELVM vm) const;
  bool isNull() const { return obj._type == OT_NULL; }
};

// A script function with its environment table held weakly: when the script drops the table,
// the binding goes stale.
struct SqFunc {
  HSQUIRRELVM vm;
  SqObjectRef env;
  SqObjectRef func;

  SqFunc() : vm(nullptr) {}
  ~SqFunc() { release(); }
  void release();
  // Binds the value stored under name in the table; a missing name leaves func null.
  void bind(HSQUIRRELVM vm, const HSQOBJECT& table, const char* name);
  void setEnvironment(const HSQOBJECT& object);
  // No function, no environment, or the environment is gone.
  bool isNull();
  // Pushes the function and its environment as 'this'.
  void beginCall();
  // Calls with no arguments; the result as an integer (a float is cut).
  int callInt();

 private:
  SqFunc(const SqFunc&);
  SqFunc& operator=(const SqFunc&);
};

// The root table's value under name; throws (after "getGlobal '%s' failed") when missing.
void getGlobal(SqObjectRef& result, HSQUIRRELVM vm, const char* name);
