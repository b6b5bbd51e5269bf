// Squirrel standard string library: format, strip, lstrip, rstrip, split, escape,
// startswith, endswith and the regexp class (match, search, capture, subexpcount).
#pragma once

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SQRex SQRex;
typedef struct {
  const SQChar* begin;
  SQInteger len;
} SQRexMatch;

SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error);
void sqstd_rex_free(SQRex* exp);
SQBool sqstd_rex_match(SQRex* exp, const SQChar* text);
SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end);
SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end,
                             const SQChar** out_begin, const SQChar** out_end);
SQInteger sqstd_rex_getsubexpcount(SQRex* exp);
SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp);

// format(fmt, ...) as the script function: writes the result to *output (scratch memory of
// the VM, valid until the next call) and its length to *outlen.
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output);

// Registers the functions and the regexp class into the table on top of the stack.
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

#ifdef __cplusplus
}
#endif
