// Standard math library.
#include "sqstdmath.h"

#include <math.h>
#include <stdlib.h>

static SQFloat sqmArg(HSQUIRRELVM v, SQInteger n) {
  SQFloat f = 0;
  sq_getfloat(v, n, &f);
  return f;
}

#define SQM_UNARY(name, fn)                                   \
  static SQInteger math_##name(HSQUIRRELVM v) {               \
    sq_pushfloat(v, (SQFloat)fn((double)sqmArg(v, 2)));       \
    return 1;                                                 \
  }
SQM_UNARY(sqrt, sqrt)
SQM_UNARY(fabs, fabs)
SQM_UNARY(sin, sin)
SQM_UNARY(cos, cos)
SQM_UNARY(asin, asin)
SQM_UNARY(acos, acos)
SQM_UNARY(log, log)
SQM_UNARY(log10, log10)
SQM_UNARY(tan, tan)
SQM_UNARY(atan, atan)
SQM_UNARY(floor, floor)
SQM_UNARY(ceil, ceil)
SQM_UNARY(exp, exp)

static SQInteger math_atan2(HSQUIRRELVM v) {
  sq_pushfloat(v, (SQFloat)atan2((double)sqmArg(v, 2), (double)sqmArg(v, 3)));
  return 1;
}
static SQInteger math_pow(HSQUIRRELVM v) {
  sq_pushfloat(v, (SQFloat)pow((double)sqmArg(v, 2), (double)sqmArg(v, 3)));
  return 1;
}
static SQInteger math_srand(HSQUIRRELVM v) {
  SQInteger i;
  if (SQ_FAILED(sq_getinteger(v, 2, &i))) return sq_throwerror(v, "invalid param");
  srand((unsigned int)i);
  return 0;
}
static SQInteger math_rand(HSQUIRRELVM v) {
  sq_pushinteger(v, (SQInteger)rand());
  return 1;
}
static SQInteger math_abs(HSQUIRRELVM v) {
  SQInteger n = 0;
  sq_getinteger(v, 2, &n);
  sq_pushinteger(v, n < 0 ? (SQInteger)(0u - (SQUnsignedInteger)n) : n);
  return 1;
}

static const SQRegFunction mathlib_funcs[] = {
  {"sqrt", math_sqrt, 2, ".n"},   {"sin", math_sin, 2, ".n"},       {"cos", math_cos, 2, ".n"},
  {"asin", math_asin, 2, ".n"},   {"acos", math_acos, 2, ".n"},     {"log", math_log, 2, ".n"},
  {"log10", math_log10, 2, ".n"}, {"tan", math_tan, 2, ".n"},       {"atan", math_atan, 2, ".n"},
  {"atan2", math_atan2, 3, ".nn"}, {"pow", math_pow, 3, ".nn"},     {"floor", math_floor, 2, ".n"},
  {"ceil", math_ceil, 2, ".n"},   {"exp", math_exp, 2, ".n"},       {"srand", math_srand, 2, ".n"},
  {"rand", math_rand, 1, nullptr}, {"fabs", math_fabs, 2, ".n"},    {"abs", math_abs, 2, ".n"},
  {nullptr, nullptr, 0, nullptr}};

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v) {
  for (const SQRegFunction* f = mathlib_funcs; f->name; f++) {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    sq_setnativeclosurename(v, -1, f->name);
    sq_newslot(v, -3, SQFalse);
  }
  sq_pushstring(v, "RAND_MAX", -1);
  sq_pushinteger(v, RAND_MAX);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "PI", -1);
  sq_pushfloat(v, (SQFloat)3.14159265358979323846);
  sq_newslot(v, -3, SQFalse);
  return SQ_OK;
}
