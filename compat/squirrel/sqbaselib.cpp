// Base library (print, assert, array, type, ...) and the default delegates of the basic
// types (len, tostring, slice, push, sort, call, ...).
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "sqvm.h"

// Argument n counts from 1, and argument 1 is the object the function was called on, stored at
// FrameBase() itself. The result is a reference to the live stack slot, not a copy, so functions
// that go on to run script code copy the value into an SQObjectPtr first.
static SQObjectPtr& sqArg(HSQUIRRELVM v, SQInteger n) { return v->_stack[v->FrameBase() + n - 1]; }

// Walks the list until the entry with a null name, so each SQRegFunction list must end with one.
// The target table is pushed first and stays at the bottom while name and closure are stacked on
// it for each entry.
static void sqRegisterInto(HSQUIRRELVM v, const SQObjectPtr& table, const SQRegFunction* f) {
  v->Push(table);
  for (; f->name; f++) {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    sq_setnativeclosurename(v, -1, f->name);
    // The stack holds table, name, closure here, so -3 is the table. sq_newslot takes the name and
    // closure off again, which makes -3 right for the next entry too.
    sq_newslot(v, -3, SQFalse);
  }
  v->Pop();
}

// Turns a whole string into an integer or a float. A '.', 'e' or 'E' selects the float path, so
// "12" gives an integer and "1e3" the float 1000. res is written only on success.
static bool sqStr2Num(const SQChar* s, SQObjectPtr& res) {
  const SQChar* p = s;
  bool isfloat = false;
  while (*p) {
    if (*p == '.' || *p == 'e' || *p == 'E') isfloat = true;
    p++;
  }
  char* end;
  if (isfloat) {
    double d = strtod(s, &end);
    // end == s means nothing was parsed, as with an empty string; a nonzero *end means text was
    // left over, as in "1.5abc". Both count as failure, so a numeric prefix is not accepted.
    if (end == s || *end) return false;
    res = (SQFloat)d;
  } else {
    long long n = strtoll(s, &end, 10);
    if (end == s || *end) return false;
    // Going through the unsigned types keeps the low bits when SQInteger is narrower than long
    // long: with a 32-bit SQInteger, "4294967295" becomes -1.
    res = (SQInteger)(SQUnsignedInteger)(unsigned long long)n;
  }
  return true;
}

// ---- base functions -------------------------------------------------------------------------

static SQInteger base_print(HSQUIRRELVM v) {
  const SQChar* s;
  // sq_tostring pushes the converted text as a new value, which is why the string is then read
  // from -1 and not from argument 2.
  if (SQ_SUCCEEDED(sq_tostring(v, 2)) && SQ_SUCCEEDED(sq_getstring(v, -1, &s))) {
    // The text goes through "%s" and is not used as the format, so a '%' in script output is
    // printed as it stands.
    if (v->_ss->_printfunc) v->_ss->_printfunc(v, "%s", s);
    return 0;
  }
  return SQ_ERROR;
}
// Works like base_print but writes through _errorfunc. It does not raise an error: the script
// carries on after the call.
static SQInteger base_error(HSQUIRRELVM v) {
  const SQChar* s;
  if (SQ_SUCCEEDED(sq_tostring(v, 2)) && SQ_SUCCEEDED(sq_getstring(v, -1, &s))) {
    if (v->_ss->_errorfunc) v->_ss->_errorfunc(v, "%s", s);
    return 0;
  }
  return SQ_ERROR;
}
static SQInteger base_assert(HSQUIRRELVM v) {
  if (sqIsFalse(sqArg(v, 2))) return sq_throwerror(v, "assertion failed");
  return 0;
}
static SQInteger base_type(HSQUIRRELVM v) {
  sq_pushstring(v, sqTypeNameOf(sqArg(v, 2)), -1);
  return 1;
}
// Both limits are checked before anything is allocated. The optional third argument is the fill
// value.
static SQInteger base_array(HSQUIRRELVM v) {
  SQInteger n = sqToInt(sqArg(v, 2));
  if (n < 0) return sq_throwerror(v, "negative size");
  if (n > SQ_MAX_ARRAY_SIZE) return sq_throwerror(v, "array too big");
  SQArray* a = SQArray::Create(v->_ss, n);
  SQObjectPtr ao(a);
  // Every slot receives the same value, so with a table or array as the fill all slots refer to
  // one shared object.
  if (sq_gettop(v) > 2)
    for (SQInteger i = 0; i < n; i++) a->_values[i] = sqArg(v, 3);
  v->Push(ao);
  return 1;
}
static SQInteger base_getroottable(HSQUIRRELVM v) {
  v->Push(v->_roottable);
  return 1;
}
static SQInteger base_getconsttable(HSQUIRRELVM v) {
  v->Push(v->_ss->_consttable);
  return 1;
}
static SQInteger base_setroottable(HSQUIRRELVM v) {
  // The old table has to be saved before the call replaces it, as it is the return value that lets
  // a script restore it later.
  SQObjectPtr old = v->_roottable;
  if (SQ_FAILED(sq_setroottable(v))) return SQ_ERROR;
  v->Push(old);
  return 1;
}
static SQInteger base_setconsttable(HSQUIRRELVM v) {
  SQObjectPtr old = v->_ss->_consttable;
  if (SQ_FAILED(sq_setconsttable(v))) return SQ_ERROR;
  v->Push(old);
  return 1;
}
// sq_seterrorhandler takes the handler from the top of the stack. That is the argument itself,
// because the function is registered with exactly two parameters.
static SQInteger base_seterrorhandler(HSQUIRRELVM v) {
  sq_seterrorhandler(v);
  return 0;
}
static SQInteger base_setdebughook(HSQUIRRELVM v) {
  sq_setdebughook(v);
  return 0;
}
static SQInteger base_enabledebuginfo(HSQUIRRELVM v) {
  sq_enabledebuginfo(v, sqIsFalse(sqArg(v, 2)) ? SQFalse : SQTrue);
  return 0;
}
// Compiles without running: the script gets back a closure to call itself. The results of
// sq_getstring are not tested because the typemask ".ss" has already required strings.
static SQInteger base_compilestring(HSQUIRRELVM v) {
  const SQChar* src;
  const SQChar* name = "unnamedbuffer";
  sq_getstring(v, 2, &src);
  if (sq_gettop(v) > 2) sq_getstring(v, 3, &name);
  // The length comes from the string object, not from a search for a terminator, so the compiler
  // is given the full source.
  if (SQ_SUCCEEDED(sq_compilebuffer(v, src, _string(sqArg(v, 2))->_len, name, SQFalse))) return 1;
  return SQ_ERROR;
}
static SQInteger base_collectgarbage(HSQUIRRELVM v) {
  sq_pushinteger(v, sq_collectgarbage(v));
  return 1;
}
// sq_newthread leaves the new thread on v's stack, and that is the value returned. The function
// goes into slot 0 of the thread's own stack, where thread_call looks for it.
static SQInteger base_newthread(HSQUIRRELVM v) {
  SQObjectPtr f = sqArg(v, 2);
  HSQUIRRELVM t = sq_newthread(v, 1024);
  t->Push(f);
  return 1;
}
static SQInteger base_suspend(HSQUIRRELVM v) {
  SQObjectPtr val;
  if (sq_gettop(v) > 1) val = sqArg(v, 2);
  if (!v->Suspend(val)) return SQ_ERROR;
  return 0;
}
static SQInteger base_dummy(HSQUIRRELVM) { return 0; }
// The last call stack entry belongs to callee() itself, so the one below it, at size - 2, is the
// function that called it. With fewer than two entries there is no such function and an error is
// raised.
static SQInteger base_callee(HSQUIRRELVM v) {
  if (v->_callstack.size >= 2) {
    SQCallInfo& ci = v->_callstack[v->_callstack.size - 2];
    v->Push(SQObjectPtr(ci.closure, ci.ctype));
    return 1;
  }
  return sq_throwerror(v, "no closure in the calls stack");
}
// Builds a table with func, src, line and locals for one call level. A level that does not exist
// yields null instead of an error, so a script can walk up the stack until it gets null.
static SQInteger base_getstackinfos(HSQUIRRELVM v) {
  SQInteger level = sqToInt(sqArg(v, 2));
  SQStackInfos si;
  if (SQ_FAILED(sq_stackinfos(v, level, &si))) return 0;
  SQSharedState* ss = v->_ss;
  SQTable* t = SQTable::Create(ss);
  SQObjectPtr to(t);
  t->NewSlot(ss->String("func"), si.funcname ? ss->String(si.funcname) : ss->String("unknown"));
  t->NewSlot(ss->String("src"), si.source ? ss->String(si.source) : ss->String("unknown"));
  t->NewSlot(ss->String("line"), SQObjectPtr(si.line));
  SQTable* locals = SQTable::Create(ss);
  SQObjectPtr lo(locals);
  const SQChar* name;
  // sq_getlocal pushes the value of local i and returns its name, or returns null without a push
  // once there are no more. Each value must be popped after it is stored, or the stack would grow
  // with every local.
  for (SQUnsignedInteger i = 0; (name = sq_getlocal(v, (SQUnsignedInteger)level, i)) != nullptr; i++) {
    locals->NewSlot(ss->String(name), v->_top[-1]);
    v->Pop();
  }
  t->NewSlot(ss->String("locals"), lo);
  v->Push(to);
  return 1;
}

// The number after the function is the parameter check, counting 'this': positive means exactly
// that many, negative at least that many, 0 no check. So compilestring with -2 needs the source
// and may take a name. The typemask has one entry per position, starting with 'this'; '.' accepts
// any type and nullptr turns the type check off.
static const SQRegFunction base_funcs[] = {
  {"seterrorhandler", base_seterrorhandler, 2, nullptr},
  {"setdebughook", base_setdebughook, 2, nullptr},
  {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
  {"getstackinfos", base_getstackinfos, 2, ".n"},
  {"getroottable", base_getroottable, 1, nullptr},
  {"setroottable", base_setroottable, 2, nullptr},
  {"getconsttable", base_getconsttable, 1, nullptr},
  {"setconsttable", base_setconsttable, 2, nullptr},
  {"assert", base_assert, 2, nullptr},
  {"print", base_print, 2, nullptr},
  {"error", base_error, 2, nullptr},
  {"compilestring", base_compilestring, -2, ".ss"},
  {"newthread", base_newthread, 2, ".c"},
  {"suspend", base_suspend, -1, nullptr},
  {"array", base_array, -2, ".n"},
  {"type", base_type, 2, nullptr},
  {"callee", base_callee, 0, nullptr},
  {"dummy", base_dummy, 0, nullptr},
  {"collectgarbage", base_collectgarbage, 1, "t"},
  {nullptr, nullptr, 0, nullptr}};

// Fills the VM's root table, which must already exist. Besides the functions it stores the version
// string and the sizes in bytes of the character, integer and float types, so that scripts can
// adapt to the build.
void sqRegisterBaseLib(SQVM* v) {
  sqRegisterInto(v, v->_roottable, base_funcs);
  SQTable* root = _table(v->_roottable);
  root->NewSlot(v->_ss->String("_version_"), v->_ss->String(SQUIRREL_VERSION));
  root->NewSlot(v->_ss->String("_charsize_"), SQObjectPtr((SQInteger)sizeof(SQChar)));
  root->NewSlot(v->_ss->String("_intsize_"), SQObjectPtr((SQInteger)sizeof(SQInteger)));
  root->NewSlot(v->_ss->String("_floatsize_"), SQObjectPtr((SQInteger)sizeof(SQFloat)));
}

// ---- shared delegate functions --------------------------------------------------------------

static SQInteger default_delegate_len(HSQUIRRELVM v) {
  sq_pushinteger(v, sq_getsize(v, 1));
  return 1;
}
// A string must be a complete number or an error is raised, while types that have no numeric
// meaning give null. "3" is parsed as an integer and then converted, so it gives 3.0.
static SQInteger default_delegate_tofloat(HSQUIRRELVM v) {
  SQObjectPtr& o = sqArg(v, 1);
  switch (sqtype(o)) {
    case OT_STRING: {
      SQObjectPtr res;
      if (!sqStr2Num(_stringval(o), res)) return sq_throwerror(v, "cannot convert the string");
      sq_pushfloat(v, sqToFloat(res));
      return 1;
    }
    case OT_INTEGER:
    case OT_FLOAT: sq_pushfloat(v, sqToFloat(o)); return 1;
    case OT_BOOL: sq_pushfloat(v, _integer(o) ? 1.0f : 0.0f); return 1;
    default: sq_pushnull(v); return 1;
  }
}
// Mirrors default_delegate_tofloat. A string with a '.' or an exponent is parsed as a float first
// and then converted, so "1e3" gives 1000.
static SQInteger default_delegate_tointeger(HSQUIRRELVM v) {
  SQObjectPtr& o = sqArg(v, 1);
  switch (sqtype(o)) {
    case OT_STRING: {
      SQObjectPtr res;
      if (!sqStr2Num(_stringval(o), res)) return sq_throwerror(v, "cannot convert the string");
      sq_pushinteger(v, sqToInt(res));
      return 1;
    }
    case OT_INTEGER:
    case OT_FLOAT: sq_pushinteger(v, sqToInt(o)); return 1;
    case OT_BOOL: sq_pushinteger(v, _integer(o) ? 1 : 0); return 1;
    default: sq_pushnull(v); return 1;
  }
}
static SQInteger default_delegate_tostring(HSQUIRRELVM v) {
  if (SQ_FAILED(sq_tostring(v, 1))) return SQ_ERROR;
  return 1;
}
static SQInteger obj_delegate_weakref(HSQUIRRELVM v) {
  sq_weakref(v, 1);
  return 1;
}
static SQInteger number_delegate_tochar(HSQUIRRELVM v) {
  SQChar c = (SQChar)sqToInt(sqArg(v, 1));
  // c is a single character with no terminator after it, so the length 1 must be passed
  // explicitly. The value 65 gives "A".
  sq_pushstring(v, &c, 1);
  return 1;
}
// Index -1 is the container itself because the function is registered with exactly one parameter.
// The container stays on top after sq_clear and is returned, so calls can be chained.
static SQInteger obj_clear(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_clear(v, -1)) ? 1 : SQ_ERROR; }

// ---- tables ---------------------------------------------------------------------------------

static SQInteger table_rawget(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_rawget(v, -2)) ? 1 : SQ_ERROR; }
// The stack holds container, key, value, so the container is at -3. The raw functions bypass
// delegates and metamethods. They are shared by tables, classes and instances, and only the
// typemask in each list differs.
static SQInteger table_rawset(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_rawset(v, -3)) ? 0 : SQ_ERROR; }
static SQInteger table_rawdelete(HSQUIRRELVM v) {
  // SQTrue asks for the removed value to be pushed, and that value becomes the result.
  if (SQ_FAILED(sq_rawdeleteslot(v, 1, SQTrue))) return SQ_ERROR;
  return 1;
}
// Tests for a key by trying a raw fetch. A failed fetch is the normal "no" answer here, so it is
// turned into false and not passed on as an error. On success the fetched value stays below the
// pushed true, and only the top is returned.
static SQInteger container_rawexists(HSQUIRRELVM v) {
  if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
    sq_pushbool(v, SQTrue);
    return 1;
  }
  sq_pushbool(v, SQFalse);
  return 1;
}
static SQInteger table_setdelegate(HSQUIRRELVM v) {
  if (SQ_FAILED(sq_setdelegate(v, -2))) return SQ_ERROR;
  // sq_setdelegate has taken the delegate off the stack, which leaves the table on top; the table
  // is pushed again as the return value.
  sq_push(v, -1);
  return 1;
}
static SQInteger table_getdelegate(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getdelegate(v, -1)) ? 1 : SQ_ERROR; }

static const SQRegFunction table_funcs[] = {
  {"len", default_delegate_len, 1, "t"},
  {"rawget", table_rawget, 2, "t"},
  {"rawset", table_rawset, 3, "t"},
  {"rawdelete", table_rawdelete, 2, "t"},
  {"rawin", container_rawexists, 2, "t"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {"clear", obj_clear, 1, "."},
  {"setdelegate", table_setdelegate, 2, ".t|o"},
  {"getdelegate", table_getdelegate, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

// ---- arrays ---------------------------------------------------------------------------------

static SQInteger array_append(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_arrayappend(v, -2)) ? 0 : SQ_ERROR; }
// The size limit is checked before the first element is added, so a refused call leaves the array
// as it was.
static SQInteger array_extend(HSQUIRRELVM v) {
  SQArray* a = _array(sqArg(v, 1));
  SQObjectPtr src = sqArg(v, 2);
  SQArray* b = _array(src);
  SQInteger n = b->Size();
  if (a->Size() + n > SQ_MAX_ARRAY_SIZE) return sq_throwerror(v, "array too big");
  for (SQInteger i = 0; i < n; i++) a->_values.push(b->_values[i]);
  // Drops the source array so that the extended array is on top and becomes the return value.
  sq_pop(v, 1);
  return 1;
}
static SQInteger array_pop(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_arraypop(v, 1, SQTrue)) ? 1 : SQ_ERROR; }
static SQInteger array_top(HSQUIRRELVM v) {
  SQArray* a = _array(sqArg(v, 1));
  if (a->Size() > 0) {
    v->Push(a->_values.back());
    return 1;
  }
  return sq_throwerror(v, "top() on a empty array");
}
// The new value is argument 3 and therefore on top of the stack, where sq_arrayinsert expects it.
// Any failure is reported with the message below.
static SQInteger array_insert(HSQUIRRELVM v) {
  SQObjectPtr& idx = sqArg(v, 2);
  if (SQ_FAILED(sq_arrayinsert(v, 1, sqToInt(idx)))) return sq_throwerror(v, "index out of range");
  return 0;
}
static SQInteger array_remove(HSQUIRRELVM v) {
  SQArray* a = _array(sqArg(v, 1));
  SQInteger idx = sqToInt(sqArg(v, 2));
  if (idx < 0 || idx >= a->Size()) return sq_throwerror(v, "idx out of range");
  // The element has to be copied out before remove() takes its slot away. Unlike slice, a negative
  // index is refused and does not count from the end.
  SQObjectPtr val = a->_values[idx];
  a->_values.remove(idx);
  v->Push(val);
  return 1;
}
static SQInteger array_resize(HSQUIRRELVM v) {
  SQArray* a = _array(sqArg(v, 1));
  SQInteger n = sqToInt(sqArg(v, 2));
  if (n < 0) return sq_throwerror(v, "negative size");
  if (n > SQ_MAX_ARRAY_SIZE) return sq_throwerror(v, "array too big");
  SQObjectPtr fill;
  if (sq_gettop(v) > 2) fill = sqArg(v, 3);
  // The old size must be read before the resize, since only slots from there on get the fill
  // value. Growing from 2 to 4 fills slots 2 and 3; when shrinking, the loop does not run. Without
  // a third argument the fill is null.
  SQInteger old = a->Size();
  a->_values.resize(n);
  for (SQInteger i = old; i < n; i++) a->_values[i] = fill;
  return 0;
}
static SQInteger array_reverse(HSQUIRRELVM v) {
  sq_arrayreverse(v, 1);
  return 0;
}

// stable merge sort; the comparator may run script code, so the array is sorted as a copy
static bool sqSortCompare(HSQUIRRELVM v, const SQObjectPtr& func, const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& r) {
  // Without a compare function the VM's own ordering is used; it can fail too, and that failure
  // ends the sort.
  if (sqtype(func) == OT_NULL) return v->ObjCmp(a, b, r);
  // base marks the slot where the call's arguments begin, so it must be taken before the pushes.
  // The call gets three: the root table as 'this', then a and b.
  SQInteger base = v->Top();
  v->Push(v->_roottable);
  v->Push(a);
  v->Push(b);
  SQObjectPtr res;
  if (!v->Call(func, 3, base, res, false)) return false;
  // Only an integer is accepted. A compare function that returns a bool, a float or nothing ends
  // the sort with an error.
  if (sqtype(res) != OT_INTEGER) {
    v->Raise_Error("numeric value expected as return value of the compare function");
    return false;
  }
  r = _integer(res);
  return true;
}
// Sorts both halves in place, merges them into tmp and copies the result back; n = 5 splits into 2
// and 3. All levels can share one tmp of at least n elements, because a level uses it only after
// its recursive calls have finished. False means a comparison failed and a is left partly sorted.
static bool sqMergeSort(HSQUIRRELVM v, const SQObjectPtr& func, SQObjectPtr* a, SQObjectPtr* tmp, SQInteger n) {
  if (n < 2) return true;
  SQInteger h = n / 2;
  if (!sqMergeSort(v, func, a, tmp, h) || !sqMergeSort(v, func, a + h, tmp, n - h)) return false;
  SQInteger i = 0, j = h, k = 0;
  while (i < h && j < n) {
    SQInteger r;
    // The right element is compared with the left one and taken only if it is strictly smaller. On
    // a tie the left one goes first, which is what keeps the sort stable; swapping the arguments
    // or using <= would lose that.
    if (!sqSortCompare(v, func, a[j], a[i], r)) return false;
    if (r < 0) tmp[k++] = a[j++];
    else tmp[k++] = a[i++];
  }
  while (i < h) tmp[k++] = a[i++];
  while (j < n) tmp[k++] = a[j++];
  for (SQInteger m = 0; m < n; m++) a[m] = tmp[m];
  return true;
}
static SQInteger array_sort(HSQUIRRELVM v) {
  SQObjectPtr arr = sqArg(v, 1);
  SQObjectPtr func;
  if (sq_gettop(v) > 1) func = sqArg(v, 2);
  SQArray* a = _array(arr);
  SQVec<SQObjectPtr> copy, tmp;
  for (SQInteger i = 0; i < a->Size(); i++) copy.push(a->_values[i]);
  tmp.resize(copy.size);
  // On failure the script's array has not been touched, since the sorted copy is written back only
  // below.
  if (!sqMergeSort(v, func, copy.data, tmp.data, copy.size)) return SQ_ERROR;
  // The compare function may have changed the array's length meanwhile, so it is set back to that
  // of the copy. Elements it added or changed are overwritten.
  a->_values.resize(copy.size);
  for (SQInteger i = 0; i < copy.size; i++) a->_values[i] = copy[i];
  return 0;
}
// Reads the start and optional end of a slice for arrays and strings. The end is exclusive and
// defaults to len, and negative values count from the end: with len 5, (-3, -1) becomes 2 to 4 and
// selects elements 2 and 3. Equal bounds give an empty slice. Nothing is clamped: a start of -7
// becomes -2 and raises an error.
static bool sqSliceRange(HSQUIRRELVM v, SQInteger len, SQInteger& s, SQInteger& e) {
  s = sqToInt(sqArg(v, 2));
  e = sq_gettop(v) > 2 ? sqToInt(sqArg(v, 3)) : len;
  if (s < 0) s = len + s;
  if (e < 0) e = len + e;
  if (e < s) return v->Raise_Error("wrong indexes");
  if (s < 0 || e > len) return v->Raise_Error("slice out of range");
  return true;
}
static SQInteger array_slice(HSQUIRRELVM v) {
  SQArray* a = _array(sqArg(v, 1));
  SQInteger s, e;
  if (!sqSliceRange(v, a->Size(), s, e)) return SQ_ERROR;
  SQArray* r = SQArray::Create(v->_ss, e - s);
  SQObjectPtr ro(r);
  // The copy is shallow: tables or arrays inside are shared with the source.
  for (SQInteger i = s; i < e; i++) r->_values[i - s] = a->_values[i];
  v->Push(ro);
  return 1;
}
// Calls f with the root table as 'this' followed by nargs arguments, hence nargs + 1. The last
// argument of Call is false, so a failure comes back as false and the callers pass it on with
// SQ_ERROR.
static bool sqCall1(HSQUIRRELVM v, const SQObjectPtr& f, SQInteger nargs, const SQObjectPtr* args, SQObjectPtr& res) {
  SQInteger base = v->Top();
  v->Push(v->_roottable);
  for (SQInteger i = 0; i < nargs; i++) v->Push(args[i]);
  return v->Call(f, nargs + 1, base, res, false);
}
static SQInteger array_map(HSQUIRRELVM v) {
  // Array and function are copied off the stack so that both stay referenced while script code
  // runs.
  SQObjectPtr arr = sqArg(v, 1), f = sqArg(v, 2);
  SQArray* a = _array(arr);
  SQArray* r = SQArray::Create(v->_ss, 0);
  SQObjectPtr ro(r);
  // The size is read again on each pass because the callback may change the array. For the same
  // reason the result starts empty and grows, and is not sized in advance.
  for (SQInteger i = 0; i < a->Size(); i++) {
    SQObjectPtr arg = a->_values[i], res;
    if (!sqCall1(v, f, 1, &arg, res)) return SQ_ERROR;
    r->_values.push(res);
  }
  v->Push(ro);
  return 1;
}
// Replaces the elements in place. If a later call fails, the elements already replaced keep their
// new values.
static SQInteger array_apply(HSQUIRRELVM v) {
  SQObjectPtr arr = sqArg(v, 1), f = sqArg(v, 2);
  SQArray* a = _array(arr);
  for (SQInteger i = 0; i < a->Size(); i++) {
    SQObjectPtr arg = a->_values[i], res;
    if (!sqCall1(v, f, 1, &arg, res)) return SQ_ERROR;
    // The callback may have shrunk the array, in which case slot i no longer exists and the result
    // is dropped.
    if (i < a->Size()) a->_values[i] = res;
  }
  return 0;
}
// Folds from the left with the first element as the start value. For [1, 2, 3] and addition it
// calls f(1, 2) and then f(3, 3), giving 6. An empty array gives null and a single element is
// returned as it is, both without calling f.
static SQInteger array_reduce(HSQUIRRELVM v) {
  SQObjectPtr arr = sqArg(v, 1), f = sqArg(v, 2);
  SQArray* a = _array(arr);
  if (a->Size() == 0) return 0;
  SQObjectPtr acc = a->_values[0];
  for (SQInteger i = 1; i < a->Size(); i++) {
    SQObjectPtr args[2] = {acc, a->_values[i]}, res;
    if (!sqCall1(v, f, 2, args, res)) return SQ_ERROR;
    acc = res;
  }
  v->Push(acc);
  return 1;
}
static SQInteger array_filter(HSQUIRRELVM v) {
  SQObjectPtr arr = sqArg(v, 1), f = sqArg(v, 2);
  SQArray* a = _array(arr);
  SQArray* r = SQArray::Create(v->_ss, 0);
  SQObjectPtr ro(r);
  for (SQInteger i = 0; i < a->Size(); i++) {
    // Unlike map and apply, the callback gets two arguments, the index and then the value.
    SQObjectPtr args[2] = {SQObjectPtr(i), a->_values[i]}, res;
    if (!sqCall1(v, f, 2, args, res)) return SQ_ERROR;
    // The value kept is the one the callback was shown, not a fresh read of slot i, which the
    // callback may have changed.
    if (!sqIsFalse(res)) r->_values.push(args[1]);
  }
  v->Push(ro);
  return 1;
}
static SQInteger array_find(HSQUIRRELVM v) {
  SQArray* a = _array(sqArg(v, 1));
  SQObjectPtr& x = sqArg(v, 2);
  for (SQInteger i = 0; i < a->Size(); i++) {
    if (v->IsEqual(a->_values[i], x)) {
      sq_pushinteger(v, i);
      return 1;
    }
  }
  // No match gives null, not -1, so that a script can tell it apart from index 0.
  return 0;
}

// append and push are two names for the same function. The 'n' in a typemask accepts floats as
// well as integers, which is why the functions convert their indexes with sqToInt.
static const SQRegFunction array_funcs[] = {
  {"len", default_delegate_len, 1, "a"},
  {"append", array_append, 2, "a"},
  {"extend", array_extend, 2, "aa"},
  {"push", array_append, 2, "a"},
  {"pop", array_pop, 1, "a"},
  {"top", array_top, 1, "a"},
  {"insert", array_insert, 3, "an"},
  {"remove", array_remove, 2, "an"},
  {"resize", array_resize, -2, "an"},
  {"reverse", array_reverse, 1, "a"},
  {"sort", array_sort, -1, "ac"},
  {"slice", array_slice, -1, "ann"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {"clear", obj_clear, 1, "."},
  {"map", array_map, 2, "ac"},
  {"apply", array_apply, 2, "ac"},
  {"reduce", array_reduce, 2, "ac"},
  {"filter", array_filter, 2, "ac"},
  {"find", array_find, 2, "a."},
  {nullptr, nullptr, 0, nullptr}};

// ---- strings --------------------------------------------------------------------------------

static SQInteger string_slice(HSQUIRRELVM v) {
  SQObjectPtr& s = sqArg(v, 1);
  SQInteger a, e;
  if (!sqSliceRange(v, _string(s)->_len, a, e)) return SQ_ERROR;
  // The slice ends inside the source string, where there is no terminator, so its length is passed
  // along.
  sq_pushstring(v, _stringval(s) + a, e - a);
  return 1;
}
// Returns the position of the first match at or after start, counted from the beginning of the
// string: "hello".find("l", 3) gives 3. No match, or a start outside 0..len, gives null and no
// error.
static SQInteger string_find(HSQUIRRELVM v) {
  SQObjectPtr& s = sqArg(v, 1);
  SQObjectPtr& sub = sqArg(v, 2);
  SQInteger start = sq_gettop(v) > 2 ? sqToInt(sqArg(v, 3)) : 0;
  SQInteger len = _string(s)->_len, sl = _string(sub)->_len;
  if (start < 0 || start > len) return 0;
  // The condition i + sl <= len keeps memcmp inside the string, and a substring longer than the
  // rest ends the loop at once. An empty substring matches at start.
  for (SQInteger i = start; i + sl <= len; i++) {
    if (memcmp(_stringval(s) + i, _stringval(sub), (size_t)sl) == 0) {
      sq_pushinteger(v, i);
      return 1;
    }
  }
  return 0;
}
static SQInteger string_case(HSQUIRRELVM v, bool upper) {
  SQObjectPtr& s = sqArg(v, 1);
  SQInteger len = _string(s)->_len;
  // The scratch pad is a buffer owned by the VM and not by this function, so its content is turned
  // into a string before anything else can reuse it.
  SQChar* buf = sq_getscratchpad(v, len + 1);
  for (SQInteger i = 0; i < len; i++) {
    // toupper and tolower are undefined for negative values other than EOF, so the character is
    // made unsigned first. Conversion is byte by byte, so multi-byte characters are not treated as
    // units.
    int c = (unsigned char)_stringval(s)[i];
    buf[i] = (SQChar)(upper ? toupper(c) : tolower(c));
  }
  sq_pushstring(v, buf, len);
  return 1;
}
static SQInteger string_tolower(HSQUIRRELVM v) { return string_case(v, false); }
static SQInteger string_toupper(HSQUIRRELVM v) { return string_case(v, true); }

static const SQRegFunction string_funcs[] = {
  {"len", default_delegate_len, 1, "s"},
  {"tointeger", default_delegate_tointeger, 1, "s"},
  {"tofloat", default_delegate_tofloat, 1, "s"},
  {"tostring", default_delegate_tostring, 1, "."},
  {"slice", string_slice, -1, " s n  n"},
  {"find", string_find, -2, "s s n "},
  {"tolower", string_tolower, 1, "s"},
  {"toupper", string_toupper, 1, "s"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {nullptr, nullptr, 0, nullptr}};

// The 'n|b' masks let booleans use these methods too; the conversions have their own case for
// them.
static const SQRegFunction number_funcs[] = {
  {"tointeger", default_delegate_tointeger, 1, "n|b"},
  {"tofloat", default_delegate_tofloat, 1, "n|b"},
  {"tostring", default_delegate_tostring, 1, "."},
  {"tochar", number_delegate_tochar, 1, "n|b"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {nullptr, nullptr, 0, nullptr}};

// ---- closures -------------------------------------------------------------------------------

static SQInteger closure_call_impl(HSQUIRRELVM v, bool raise) {
  SQObjectPtr f = sqArg(v, 1), res;
  // Argument 1 is the closure being called, and what follows is already laid out as its 'this' and
  // parameters, so the call can use those slots directly. For f.call(env, 1, 2) with FrameBase()
  // at 10, env is at 11 and Top() is 14, so base is 11 and n is 3.
  SQInteger base = v->FrameBase() + 1;
  SQInteger n = v->Top() - base;
  if (!v->Call(f, n, base, res, raise)) return SQ_ERROR;
  v->Push(res);
  return 1;
}
// with a 'try' active somewhere the error is reported (or caught) by the calling run
static SQInteger closure_call(HSQUIRRELVM v) { return closure_call_impl(v, v->_traps.size == 0); }
// A failing function still makes this call fail with SQ_ERROR; passing false only keeps Call from
// reporting the error itself.
static SQInteger closure_pcall(HSQUIRRELVM v) { return closure_call_impl(v, false); }
// Like closure_call_impl, but the arguments come from an array whose element 0 is 'this', so an
// empty array is refused.
static SQInteger closure_acall_impl(HSQUIRRELVM v, bool raise) {
  SQObjectPtr f = sqArg(v, 1), arr = sqArg(v, 2), res;
  SQArray* a = _array(arr);
  if (a->Size() == 0) return sq_throwerror(v, "the array must contain at least the 'this' parameter");
  SQInteger base = v->Top();
  // The array can be longer than the room left on the stack, so space is reserved before the
  // pushes. base is an index and not a pointer, so it still holds if the stack is moved.
  if (!v->EnsureStack(a->Size() + 4)) return SQ_ERROR;
  for (SQInteger i = 0; i < a->Size(); i++) v->Push(a->_values[i]);
  if (!v->Call(f, a->Size(), base, res, raise)) return SQ_ERROR;
  v->Push(res);
  return 1;
}
static SQInteger closure_acall(HSQUIRRELVM v) { return closure_acall_impl(v, v->_traps.size == 0); }
static SQInteger closure_pacall(HSQUIRRELVM v) { return closure_acall_impl(v, false); }
static SQInteger closure_bindenv(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_bindenv(v, 1)) ? 1 : SQ_ERROR; }
// Describes a closure as a table whose slots depend on its kind: script functions list parameter
// names and default values, native ones their parameter count and type masks. The 'c' typemask
// admits both kinds, so whatever is not OT_CLOSURE is handled as native.
static SQInteger closure_getinfos(HSQUIRRELVM v) {
  SQObjectPtr& o = sqArg(v, 1);
  SQSharedState* ss = v->_ss;
  SQTable* t = SQTable::Create(ss);
  SQObjectPtr to(t);
  if (sqtype(o) == OT_CLOSURE) {
    SQFunctionProto* p = _closure(o)->Proto();
    SQArray* params = SQArray::Create(ss, 0);
    SQObjectPtr po(params);
    for (SQInteger i = 0; i < p->_paramnames.size; i++) params->_values.push(p->_paramnames[i]);
    // A function with variable arguments shows the name of its argument array as an extra last
    // parameter.
    if (p->_varparams) params->_values.push(ss->_vargvname);
    SQArray* defs = SQArray::Create(ss, 0);
    SQObjectPtr dpo(defs);
    for (SQInteger i = 0; i < _closure(o)->_ndefaults; i++) defs->_values.push(_closure(o)->_defaultparams[i]);
    t->NewSlot(ss->String("native"), SQObjectPtr::Bool(false));
    t->NewSlot(ss->String("name"), p->_name);
    t->NewSlot(ss->String("src"), p->_source);
    t->NewSlot(ss->String("parameters"), po);
    t->NewSlot(ss->String("defparams"), dpo);
    // varargs is stored as the integer 1 or 0, whereas native is a real bool.
    t->NewSlot(ss->String("varargs"), SQObjectPtr((SQInteger)(p->_varparams ? 1 : 0)));
  } else {
    SQNativeClosure* nc = _nativeclosure(o);
    SQArray* tc = SQArray::Create(ss, 0);
    SQObjectPtr tco(tc);
    for (SQInteger i = 0; i < nc->_typecheck.size; i++) tc->_values.push(SQObjectPtr(nc->_typecheck[i]));
    t->NewSlot(ss->String("native"), SQObjectPtr::Bool(true));
    t->NewSlot(ss->String("name"), nc->_name);
    t->NewSlot(ss->String("paramscheck"), SQObjectPtr(nc->_nparamscheck));
    t->NewSlot(ss->String("typecheck"), tco);
  }
  v->Push(to);
  return 1;
}

static const SQRegFunction closure_funcs[] = {
  {"call", closure_call, -1, "c"},
  {"pcall", closure_pcall, -1, "c"},
  {"acall", closure_acall, 2, "ca"},
  {"pacall", closure_pacall, 2, "ca"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {"bindenv", closure_bindenv, 2, "c x|y|t"},
  {"getinfos", closure_getinfos, 1, "c"},
  {nullptr, nullptr, 0, nullptr}};

// ---- generators, threads, classes, instances, weak references -------------------------------

static SQInteger generator_getstatus(HSQUIRRELVM v) {
  // Each state pushes exactly one string, which the return value 1 relies on. A new state needs
  // its own case here, or the value already on top would be returned.
  switch (_generator(sqArg(v, 1))->_state) {
    case SQGenerator::eSuspended: sq_pushstring(v, "suspended", -1); break;
    case SQGenerator::eRunning: sq_pushstring(v, "running", -1); break;
    case SQGenerator::eDead: sq_pushstring(v, "dead", -1); break;
  }
  return 1;
}
static const SQRegFunction generator_funcs[] = {
  {"getstatus", generator_getstatus, 1, "g"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

// A thread runs its function on its own stack until it returns or calls suspend().
static SQInteger thread_call(HSQUIRRELVM v) {
  SQVM* t = _thread(sqArg(v, 1));
  // Entries on the call stack mean that the thread is running or suspended, and it cannot be
  // started again in either state.
  if (t->_callstack.size) return sq_throwerror(v, "wrong status");
  if (t->Top() < 1) return sq_throwerror(v, "wrong status");
  SQObjectPtr f = t->_stack[0], res;
  SQInteger n = sq_gettop(v) - 1;
  // Cuts the thread's stack back to the function in slot 0, removing leftovers of an earlier run,
  // so that a finished thread can be called again.
  t->SetTop(1);
  SQInteger base = t->Top();
  if (!t->EnsureStack(n + 2)) {
    v->_lasterror = t->_lasterror;
    return SQ_ERROR;
  }
  t->Push(t->_roottable);
  // Arguments move from the caller's stack to the thread's own. For t.call(a, b), n is 2 and the
  // thread's stack becomes function, root table, a, b; the call starts at base 1 with 3 arguments.
  for (SQInteger i = 0; i < n; i++) t->Push(sqArg(v, 2 + i));
  if (!t->Call(f, n + 1, base, res, true)) {
    // The error was recorded in the thread's VM, so it is copied to the calling VM, where the
    // script that made the call will see it.
    v->_lasterror = t->_lasterror;
    return SQ_ERROR;
  }
  v->Push(res);
  return 1;
}
// Continues a thread stopped by suspend(). The optional argument, or null, is handed to WakeUp,
// and the value that comes back is returned to the caller.
static SQInteger thread_wakeup(HSQUIRRELVM v) {
  SQVM* t = _thread(sqArg(v, 1));
  // Threads that are not suspended are refused, and the call stack decides whether the message
  // says running or idle.
  if (!t->_suspended) return sq_throwerror(v, t->_callstack.size ? "cannot wakeup a running thread" : "cannot wakeup a idle thread");
  SQObjectPtr val, res;
  if (sq_gettop(v) > 1) val = sqArg(v, 2);
  if (!t->WakeUp(val, res, true)) {
    v->_lasterror = t->_lasterror;
    return SQ_ERROR;
  }
  v->Push(res);
  return 1;
}
static SQInteger thread_getstatus(HSQUIRRELVM v) {
  SQVM* t = _thread(sqArg(v, 1));
  switch (sq_getvmstate(t)) {
    case SQ_VMSTATE_IDLE: sq_pushstring(v, "idle", -1); break;
    case SQ_VMSTATE_RUNNING: sq_pushstring(v, "running", -1); break;
    default: sq_pushstring(v, "suspended", -1); break;
  }
  return 1;
}
static const SQRegFunction thread_funcs[] = {
  {"call", thread_call, -1, "v"},
  {"wakeup", thread_wakeup, -1, "v"},
  {"getstatus", thread_getstatus, 1, "v"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

static SQInteger class_getattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getattributes(v, -2)) ? 1 : SQ_ERROR; }
static SQInteger class_setattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_setattributes(v, -3)) ? 1 : SQ_ERROR; }
// Creates the instance without running the class constructor, unlike calling the class.
static SQInteger class_instance(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_createinstance(v, -1)) ? 1 : SQ_ERROR; }
static SQInteger class_getbase(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getbase(v, -1)) ? 1 : SQ_ERROR; }
static const SQRegFunction class_funcs[] = {
  {"getattributes", class_getattributes, 2, "y."},
  {"setattributes", class_setattributes, 3, "y.."},
  {"rawget", table_rawget, 2, "y"},
  {"rawset", table_rawset, 3, "y"},
  {"rawin", container_rawexists, 2, "y"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {"instance", class_instance, 1, "y"},
  {"getbase", class_getbase, 1, "y"},
  {nullptr, nullptr, 0, nullptr}};

static SQInteger instance_getclass(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR; }
static const SQRegFunction instance_funcs[] = {
  {"getclass", instance_getclass, 1, "x"},
  {"rawget", table_rawget, 2, "x"},
  {"rawset", table_rawset, 3, "x"},
  {"rawin", container_rawexists, 2, "x"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

// Gives the object the weak reference points to, or null once that object is gone.
static SQInteger weakref_ref(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR; }
static const SQRegFunction weakref_funcs[] = {
  {"ref", weakref_ref, 1, "r"},
  {"weakref", obj_delegate_weakref, 1, nullptr},
  {"tostring", default_delegate_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr}};

// The table is held by t before the functions are registered, so it stays referenced throughout
// and is then handed to the caller.
static SQObjectPtr sqMakeDelegate(SQVM* v, const SQRegFunction* f) {
  SQObjectPtr t(SQTable::Create(v->_ss));
  sqRegisterInto(v, t, f);
  return t;
}

// Stores one method table per basic type in the shared state, so all VMs that use this state share
// them. It must run before scripts call such methods, and a new list has an effect only once it is
// assigned here.
void sqInitDefaultDelegates(SQVM* v) {
  SQSharedState* ss = v->_ss;
  ss->_table_default_delegate = sqMakeDelegate(v, table_funcs);
  ss->_array_default_delegate = sqMakeDelegate(v, array_funcs);
  ss->_string_default_delegate = sqMakeDelegate(v, string_funcs);
  ss->_number_default_delegate = sqMakeDelegate(v, number_funcs);
  ss->_closure_default_delegate = sqMakeDelegate(v, closure_funcs);
  ss->_generator_default_delegate = sqMakeDelegate(v, generator_funcs);
  ss->_thread_default_delegate = sqMakeDelegate(v, thread_funcs);
  ss->_class_default_delegate = sqMakeDelegate(v, class_funcs);
  ss->_instance_default_delegate = sqMakeDelegate(v, instance_funcs);
  ss->_weakref_default_delegate = sqMakeDelegate(v, weakref_funcs);
}
