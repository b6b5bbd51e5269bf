// Squirrel standard math library: sqrt, sin, cos, ..., rand, srand, PI, RAND_MAX.
#pragma once

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registers the functions and constants into the table on top of the stack.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif
