// Fuzz target: compiles and runs arbitrary text with a bounded number of instructions;
// script errors are fine, crashes and leaks are not.
#include <stddef.h>
#include <stdint.h>

#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

extern long sqInstructionBudget;

static void quietPrint(HSQUIRRELVM, const SQChar*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sqInstructionBudget = 20000;
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, quietPrint, quietPrint);
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_pop(v, 1);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, (const SQChar*)data, (SQInteger)size, "fuzz", SQFalse))) {
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQFalse);
    sq_pop(v, 1);
  }
  sq_collectgarbage(v);
  sq_close(v);
  return 0;
}
