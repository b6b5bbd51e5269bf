// Fuzz target: compiles arbitrary text; compile errors are fine, crashes and leaks are not.
#include <stddef.h>
#include <stdint.h>

#include "squirrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HSQUIRRELVM v = sq_open(1024);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, (const SQChar*)data, (SQInteger)size, "fuzz", SQFalse))) sq_pop(v, 1);
  sq_close(v);
  return 0;
}
