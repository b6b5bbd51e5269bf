// The C API: stack manipulation, object creation and access, calls, errors, debugging.
#include <stdio.h>

#include "sqvm.h"

static SQObjectPtr& sqStackGet(HSQUIRRELVM v, SQInteger idx) {
  return idx >= 0 ? v->_stack[v->FrameBase() + idx - 1] : v->_top[idx];
}
#define stack_get sqStackGet

// ---- VM -------------------------------------------------------------------------------------

HSQUIRRELVM sq_open(SQInteger initialstacksize) {
  SQSharedState* ss = sqNew<SQSharedState>();
  ss->Init();
  SQVM* v = sqNew<SQVM>(ss);
  sqAddRefRaw(v);
  ss->_rootvm = v;
  v->Init(nullptr, initialstacksize);
  sqInitDefaultDelegates(v);
  return v;
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
  SQVM* v = sqNew<SQVM>(friendvm->_ss);
  SQObjectPtr hold(v);
  v->Init(friendvm, initialstacksize);
  friendvm->Push(hold);
  return v;
}

SQInteger sq_getvmstate(HSQUIRRELVM v) {
  if (v->_suspended) return SQ_VMSTATE_SUSPENDED;
  return v->_callstack.size ? SQ_VMSTATE_RUNNING : SQ_VMSTATE_IDLE;
}

void sq_seterrorhandler(HSQUIRRELVM v) {
  SQObjectPtr& o = v->_top[-1];
  if (sqtype(o) == OT_CLOSURE || sqtype(o) == OT_NATIVECLOSURE || sqtype(o) == OT_NULL) {
    v->_errorhandler = o;
    v->Pop();
  }
}

void sq_setdebughook(HSQUIRRELVM v) {
  v->_debughook = v->_top[-1];
  v->Pop();
}

void sq_close(HSQUIRRELVM v) {
  SQSharedState* ss = v->_ss;
  SQVM* root = ss->_rootvm;
  root->Finalize();
  ss->_rootvm = nullptr;
  ss->Done();
  sqReleaseRaw(root);
  sqDelete(ss);
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->_foreignptr = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->_foreignptr; }
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc) {
  v->_ss->_printfunc = printfunc;
  v->_ss->_errorfunc = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->_ss->_printfunc; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return v->_ss->_errorfunc; }

SQRESULT sq_suspendvm(HSQUIRRELVM v) {
  if (!v->Suspend(SQObjectPtr())) return SQ_ERROR;
  return SQ_SUSPEND_FLAG;
}
SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool) {
  SQObjectPtr val, res;
  if (resumedret) {
    val = v->_top[-1];
    v->Pop();
  }
  if (!v->WakeUp(val, res, raiseerror != 0)) return SQ_ERROR;
  if (retval) v->Push(res);
  return SQ_OK;
}

// ---- compiler -------------------------------------------------------------------------------

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror) {
  SQObjectPtr proto;
  if (!sqCompile(v, read, p, sourcename, proto, raiseerror != 0, v->_ss->_debuginfo)) return SQ_ERROR;
  v->Push(sqCreateClosureFromProto(v, _funcproto(proto)));
  return SQ_OK;
}

namespace {
struct BufState {
  const SQChar* buf;
  SQInteger ptr;
  SQInteger size;
};
SQInteger sqBufLexFeed(SQUserPointer file) {
  BufState* b = (BufState*)file;
  if (b->size != b->ptr) return (SQInteger)(unsigned char)b->buf[b->ptr++];
  return 0;
}
}  // namespace

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror) {
  BufState b;
  b.buf = s;
  b.size = size;
  b.ptr = 0;
  return sq_compile(v, sqBufLexFeed, &b, sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { v->_ss->_debuginfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { v->_ss->_notifyallexceptions = enable != 0; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->_ss->_compilererrorhandler = f; }

// ---- stack ----------------------------------------------------------------------------------

void sq_push(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx);
  v->Push(o);
}
// popping more than the stack holds stops at its bottom
void sq_pop(HSQUIRRELVM v, SQInteger n) {
  if (n > v->Top()) n = v->Top();
  v->Pop(n);
}
void sq_poptop(HSQUIRRELVM v) {
  if (v->Top() > 0) v->Pop();
}
void sq_remove(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr* p = &stack_get(v, idx);
  SQObjectPtr removed = *p;
  for (; p < v->_top - 1; p++) p[0] = p[1];
  v->Pop();
}
SQInteger sq_gettop(HSQUIRRELVM v) { return v->Top() - v->FrameBase(); }
void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
  SQInteger t = v->FrameBase() + newtop;
  if (t >= v->_stacksize && !v->GrowStack(t)) t = v->_stacksize - 1;
  if (t < 0) t = 0;
  if (t < v->Top()) v->SetTop(t);
  else v->_top = v->_stack + t;
}
// grows the stack when needed: earlier results of stack_get may be stale afterwards
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
  if (nsize < 0 || !v->EnsureStack(nsize)) return SQ_ERROR;
  return SQ_OK;
}
SQInteger sq_cmp(HSQUIRRELVM v) {
  SQInteger res = 0;
  v->ObjCmp(stack_get(v, -2), stack_get(v, -1), res);
  return res;
}
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) { dest->Push(stack_get(src, idx)); }

// ---- object creation ------------------------------------------------------------------------

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
  SQUserData* ud = sqNew<SQUserData>(v->_ss, (SQInteger)size);
  v->Push(SQObjectPtr(ud));
  return ud->_data;
}
void sq_newtable(HSQUIRRELVM v) { v->Push(SQObjectPtr(SQTable::Create(v->_ss))); }
void sq_newarray(HSQUIRRELVM v, SQInteger size) { v->Push(SQObjectPtr(SQArray::Create(v->_ss, size < 0 ? 0 : size))); }
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
  SQNativeClosure* nc = sqNew<SQNativeClosure>(v->_ss, func);
  SQObjectPtr o(nc);
  for (SQUnsignedInteger i = 0; i < nfreevars; i++) nc->_outervalues.push(v->_top[-(SQInteger)nfreevars + (SQInteger)i]);
  v->Pop((SQInteger)nfreevars);
  v->Push(o);
}

// A type mask has one entry per parameter (starting with 'this'): letters joined by '|'
// accept any of their types, '.' accepts every type, spaces are ignored.
static bool sqCompileTypemask(SQVec<SQInteger>& res, const SQChar* typemask) {
  SQInteger mask = 0;
  for (const SQChar* p = typemask; *p; p++) {
    switch (*p) {
      case ' ': continue;
      case 'o': mask |= _RT_NULL; break;
      case 'i': mask |= _RT_INTEGER; break;
      case 'f': mask |= _RT_FLOAT; break;
      case 'n': mask |= (_RT_FLOAT | _RT_INTEGER); break;
      case 's': mask |= _RT_STRING; break;
      case 't': mask |= _RT_TABLE; break;
      case 'a': mask |= _RT_ARRAY; break;
      case 'u': mask |= _RT_USERDATA; break;
      case 'c': mask |= (_RT_CLOSURE | _RT_NATIVECLOSURE); break;
      case 'b': mask |= _RT_BOOL; break;
      case 'g': mask |= _RT_GENERATOR; break;
      case 'p': mask |= _RT_USERPOINTER; break;
      case 'v': mask |= _RT_THREAD; break;
      case 'x': mask |= _RT_INSTANCE; break;
      case 'y': mask |= _RT_CLASS; break;
      case 'r': mask |= _RT_WEAKREF; break;
      case '.': mask = -1; break;
      default: return false;
    }
    if (p[1] == '|') {
      p++;
      if (!p[1]) return false;
      continue;
    }
    res.push(mask);
    mask = 0;
  }
  return true;
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
  SQObjectPtr& o = stack_get(v, -1);
  if (sqtype(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "native closure expected");
  SQNativeClosure* nc = _nativeclosure(o);
  nc->_nparamscheck = nparamscheck;
  nc->_typecheck.clear();
  if (typemask) {
    SQVec<SQInteger> res;
    if (!sqCompileTypemask(res, typemask)) return sq_throwerror(v, "invalid typemask");
    for (SQInteger i = 0; i < res.size; i++) nc->_typecheck.push(res[i]);
  }
  if (nparamscheck == SQ_MATCHTYPEMASKSTRING) nc->_nparamscheck = nc->_typecheck.size;
  return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_CLOSURE && sqtype(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "the target is not a closure");
  SQObjectPtr& env = stack_get(v, -1);
  if (sqtype(env) != OT_TABLE && sqtype(env) != OT_CLASS && sqtype(env) != OT_INSTANCE)
    return sq_throwerror(v, "invalid environment");
  SQObjectPtr w(sqGetWeakRef(_refcounted(env), sqtype(env)));
  SQObjectPtr ret;
  if (sqtype(o) == OT_CLOSURE) {
    SQClosure* c = _closure(o)->Clone();
    ret = SQObjectPtr(c);
    c->_env = w;
  } else {
    SQNativeClosure* c = _nativeclosure(o)->Clone();
    ret = SQObjectPtr(c);
    c->_env = w;
  }
  v->Pop();
  v->Push(ret);
  return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "the object is not a nativeclosure");
  _nativeclosure(o)->_name = v->_ss->String(name);
  return SQ_OK;
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams, SQUnsignedInteger* nfreevars) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) == OT_CLOSURE) {
    *nparams = (SQUnsignedInteger)_closure(o)->Proto()->_nparams;
    *nfreevars = (SQUnsignedInteger)_closure(o)->_nouters;
    return SQ_OK;
  }
  if (sqtype(o) == OT_NATIVECLOSURE) {
    *nparams = (SQUnsignedInteger)_nativeclosure(o)->_nparamscheck;
    *nfreevars = (SQUnsignedInteger)_nativeclosure(o)->_outervalues.size;
    return SQ_OK;
  }
  return sq_throwerror(v, "the object is not a closure");
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
  if (s) v->Push(v->_ss->String(s, len));
  else v->PushNull();
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->Push(SQObjectPtr(f)); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->Push(SQObjectPtr(n)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->Push(SQObjectPtr::Bool(b != 0)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->Push(SQObjectPtr::UserPointer(p)); }
void sq_pushnull(HSQUIRRELVM v) { v->PushNull(); }

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return sqtype(stack_get(v, idx)); }

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  switch (sqtype(o)) {
    case OT_STRING: return _string(o)->_len;
    case OT_TABLE: return _table(o)->CountUsed();
    case OT_ARRAY: return _array(o)->Size();
    case OT_USERDATA: return _userdata(o)->_size;
    case OT_INSTANCE: return _instance(o)->_udsize;
    case OT_CLASS: return _class(o)->_udsize;
    default: return sq_throwerror(v, "type not supported");
  }
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_CLASS) return sq_throwerror(v, "invalid param type");
  if (_class(o)->_base) v->Push(SQObjectPtr(_class(o)->_base));
  else v->PushNull();
  return SQ_OK;
}

SQBool sq_instanceof(HSQUIRRELVM v) {
  SQObjectPtr& inst = stack_get(v, -2);
  SQObjectPtr& cl = stack_get(v, -1);
  if (sqtype(inst) != OT_INSTANCE || sqtype(cl) != OT_CLASS) return SQFalse;
  return _instance(inst)->InstanceOf(_class(cl)) ? SQTrue : SQFalse;
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx), res;
  if (!v->ToString(o, res)) return SQ_ERROR;
  v->Push(res);
  return SQ_OK;
}
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = sqIsFalse(stack_get(v, idx)) ? SQFalse : SQTrue; }

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_STRING) return SQ_ERROR;
  *c = _stringval(o);
  return SQ_OK;
}
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
  SQObjectPtr& o = stack_get(v, idx);
  if (!(sqtype(o) & SQOBJECT_NUMERIC)) return SQ_ERROR;
  *i = sqToInt(o);
  return SQ_OK;
}
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
  SQObjectPtr& o = stack_get(v, idx);
  if (!(sqtype(o) & SQOBJECT_NUMERIC)) return SQ_ERROR;
  *f = sqToFloat(o);
  return SQ_OK;
}
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_BOOL) return SQ_ERROR;
  *b = _integer(o) ? SQTrue : SQFalse;
  return SQ_OK;
}
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_THREAD) return sq_throwerror(v, "wrong type");
  *thread = _thread(o);
  return SQ_OK;
}
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_USERPOINTER) return sq_throwerror(v, "wrong type");
  *p = _userpointer(o);
  return SQ_OK;
}
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_USERDATA) return sq_throwerror(v, "wrong type");
  *p = _userdata(o)->_data;
  if (typetag) *typetag = _userdata(o)->_typetag;
  return SQ_OK;
}
SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
  SQObjectPtr& o = stack_get(v, idx);
  switch (sqtype(o)) {
    case OT_USERDATA: _userdata(o)->_typetag = typetag; return SQ_OK;
    case OT_CLASS: _class(o)->_typetag = typetag; return SQ_OK;
    default: return sq_throwerror(v, "invalid object type");
  }
}
SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag) {
  switch (sqtype(*o)) {
    case OT_INSTANCE: *typetag = _instance(*o)->_class ? _instance(*o)->_class->_typetag : nullptr; return SQ_OK;
    case OT_USERDATA: *typetag = _userdata(*o)->_typetag; return SQ_OK;
    case OT_CLASS: *typetag = _class(*o)->_typetag; return SQ_OK;
    default: return SQ_ERROR;
  }
}
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
  if (SQ_FAILED(sq_getobjtypetag(&stack_get(v, idx), typetag))) return sq_throwerror(v, "invalid object type");
  return SQ_OK;
}
void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
  SQObjectPtr& o = stack_get(v, idx);
  switch (sqtype(o)) {
    case OT_USERDATA: _userdata(o)->_hook = hook; break;
    case OT_INSTANCE: _instance(o)->_hook = hook; break;
    case OT_CLASS: _class(o)->_hook = hook; break;
    default: break;
  }
}
SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) { return v->_ss->GetScratchPad(minsize < 0 ? 0 : minsize); }

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
  _instance(o)->_userpointer = p;
  return SQ_OK;
}
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
  *p = _instance(o)->_userpointer;
  if (typetag) {
    for (SQClass* c = _instance(o)->_class; c; c = c->_base)
      if (c->_typetag == typetag) return SQ_OK;
    return sq_throwerror(v, "invalid type tag");
  }
  return SQ_OK;
}
SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
  if (_class(o)->_locked) return sq_throwerror(v, "the class is locked");
  _class(o)->_udsize = udsize;
  return SQ_OK;
}
SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
  SQClass* base = nullptr;
  SQObjectPtr keep;
  if (hasbase) {
    keep = stack_get(v, -1);
    if (sqtype(keep) != OT_CLASS) return sq_throwerror(v, "invalid base type");
    base = _class(keep);
  }
  SQObjectPtr c(sqNew<SQClass>(v->_ss, base));
  if (hasbase) v->Pop();
  v->Push(c);
  return SQ_OK;
}
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
  v->Push(SQObjectPtr(sqNew<SQInstance>(v->_ss, _class(o))));
  return SQ_OK;
}
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
  SQObjectPtr key = stack_get(v, -2), val = stack_get(v, -1);
  SQObjectPtr old;
  if (sqtype(key) == OT_NULL) {
    old = _class(o)->_attributes;
    _class(o)->_attributes = val;
  } else {
    if (!_class(o)->Get(key, old)) return sq_throwerror(v, "wrong index");
    _class(o)->_memberattrs->Get(key, old);
    _class(o)->_memberattrs->NewSlot(key, val);
  }
  v->Pop(2);
  v->Push(old);
  return SQ_OK;
}
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
  SQObjectPtr key = stack_get(v, -1), res;
  if (sqtype(key) == OT_NULL) {
    res = _class(o)->_attributes;
  } else {
    SQObjectPtr tmp;
    if (!_class(o)->Get(key, tmp)) {
      v->Pop();
      return sq_throwerror(v, "wrong index");
    }
    _class(o)->_memberattrs->Get(key, res);
  }
  v->Pop();
  v->Push(res);
  return SQ_OK;
}
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_INSTANCE || !_instance(o)->_class) return sq_throwerror(v, "the object is not a class instance");
  v->Push(SQObjectPtr(_instance(o)->_class));
  return SQ_OK;
}
void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx);
  if (ISREFCOUNTED(sqtype(o)) && sqtype(o) != OT_WEAKREF) v->Push(SQObjectPtr(sqGetWeakRef(_refcounted(o), sqtype(o))));
  else v->Push(o);
}
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t) {
  SQSharedState* ss = v->_ss;
  switch (t) {
    case OT_TABLE: v->Push(ss->_table_default_delegate); break;
    case OT_ARRAY: v->Push(ss->_array_default_delegate); break;
    case OT_STRING: v->Push(ss->_string_default_delegate); break;
    case OT_INTEGER:
    case OT_FLOAT: v->Push(ss->_number_default_delegate); break;
    case OT_GENERATOR: v->Push(ss->_generator_default_delegate); break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: v->Push(ss->_closure_default_delegate); break;
    case OT_THREAD: v->Push(ss->_thread_default_delegate); break;
    case OT_CLASS: v->Push(ss->_class_default_delegate); break;
    case OT_INSTANCE: v->Push(ss->_instance_default_delegate); break;
    case OT_WEAKREF: v->Push(ss->_weakref_default_delegate); break;
    default: return sq_throwerror(v, "the type doesn't have a default delegate");
  }
  return SQ_OK;
}

// ---- object manipulation --------------------------------------------------------------------

void sq_pushroottable(HSQUIRRELVM v) { v->Push(v->_roottable); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->Push(v->_ss->_registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->Push(v->_ss->_consttable); }
SQRESULT sq_setroottable(HSQUIRRELVM v) {
  SQObjectPtr o = stack_get(v, -1);
  if (sqtype(o) != OT_TABLE && sqtype(o) != OT_NULL) return sq_throwerror(v, "invalid type");
  v->_roottable = o;
  v->Pop();
  return SQ_OK;
}
SQRESULT sq_setconsttable(HSQUIRRELVM v) {
  SQObjectPtr o = stack_get(v, -1);
  if (sqtype(o) != OT_TABLE) return sq_throwerror(v, "invalid type, expected table");
  v->_ss->_consttable = o;
  v->Pop();
  return SQ_OK;
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
  if (sq_gettop(v) < 3) return sq_throwerror(v, "not enough params in the stack");
  SQObjectPtr self = stack_get(v, idx);
  if (sqtype(self) != OT_TABLE && sqtype(self) != OT_CLASS) {
    v->Pop(2);
    return sq_throwerror(v, "invalid param type");
  }
  SQObjectPtr key = v->_top[-2], val = v->_top[-1];
  v->Pop(2);
  if (sqtype(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
  if (!v->NewSlot(self, key, val, bstatic != 0)) return SQ_ERROR;
  return SQ_OK;
}
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  SQObjectPtr self = stack_get(v, idx), key = v->_top[-1], res;
  v->Pop();
  if (sqtype(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
  if (!v->DeleteSlot(self, key, res)) return SQ_ERROR;
  if (pushval) v->Push(res);
  return SQ_OK;
}
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  SQObjectPtr self = stack_get(v, idx), key = v->_top[-1], res;
  v->Pop();
  if (sqtype(self) != OT_TABLE) return sq_throwerror(v, "invalid param type");
  _table(self)->Get(key, res);
  _table(self)->Remove(key);
  if (pushval) v->Push(res);
  return SQ_OK;
}
SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx), key = v->_top[-2], val = v->_top[-1];
  v->Pop(2);
  if (v->SetOrRaise(self, key, val, false)) return SQ_OK;
  return SQ_ERROR;
}
SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx), key = v->_top[-1], res;
  int r = v->Get(self, key, res, false, false);
  if (r > 0) {
    v->_top[-1] = res;
    return SQ_OK;
  }
  v->Pop();
  if (r == 0) return sq_throwerror(v, "the index doesn't exist");
  return SQ_ERROR;
}
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx), key = v->_top[-1], res;
  bool found = false;
  switch (sqtype(self)) {
    case OT_TABLE: found = _table(self)->Get(key, res); break;
    case OT_CLASS: found = _class(self)->Get(key, res); break;
    case OT_INSTANCE: found = _instance(self)->Get(key, res); break;
    case OT_ARRAY: found = v->Get(self, key, res, true, false) > 0; break;
    default: v->Pop(); return sq_throwerror(v, "rawget works only on array/table/instance and class");
  }
  if (found) {
    v->_top[-1] = res;
    return SQ_OK;
  }
  v->Pop();
  return sq_throwerror(v, "the index doesn't exist");
}
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx), key = v->_top[-2], val = v->_top[-1];
  v->Pop(2);
  if (sqtype(key) == OT_NULL) return sq_throwerror(v, "null key");
  switch (sqtype(self)) {
    case OT_TABLE: _table(self)->NewSlot(key, val); return SQ_OK;
    case OT_CLASS: _class(self)->NewSlot(key, val, false); return SQ_OK;
    case OT_INSTANCE:
      if (_instance(self)->Set(key, val)) return SQ_OK;
      break;
    case OT_ARRAY:
      if (v->Set(self, key, val, false) > 0) return SQ_OK;
      break;
    default: return sq_throwerror(v, "rawset works only on array/table/class and instance");
  }
  return v->Raise_IdxError(key) ? SQ_OK : SQ_ERROR;
}

static SQArray* sqArrayAt(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  return sqtype(o) == OT_ARRAY ? _array(o) : nullptr;
}
SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
  SQArray* a = sqArrayAt(v, idx);
  if (!a) return sq_throwerror(v, "the object is not an array");
  a->_values.push(v->_top[-1]);
  v->Pop();
  return SQ_OK;
}
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
  SQArray* a = sqArrayAt(v, idx);
  if (!a) return sq_throwerror(v, "the object is not an array");
  if (a->Size() == 0) return sq_throwerror(v, "empty array");
  SQObjectPtr last = a->_values.back();
  a->_values.pop();
  if (pushval) v->Push(last);
  return SQ_OK;
}
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
  SQArray* a = sqArrayAt(v, idx);
  if (!a) return sq_throwerror(v, "the object is not an array");
  if (newsize < 0) return sq_throwerror(v, "negative size");
  if (newsize > SQ_MAX_ARRAY_SIZE) return sq_throwerror(v, "array too big");
  a->_values.resize(newsize);
  return SQ_OK;
}
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
  SQArray* a = sqArrayAt(v, idx);
  if (!a) return sq_throwerror(v, "the object is not an array");
  for (SQInteger i = 0, j = a->Size() - 1; i < j; i++, j--) {
    SQObject t = a->_values[i];
    (SQObject&)a->_values[i] = a->_values[j];
    (SQObject&)a->_values[j] = t;
  }
  return SQ_OK;
}
SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
  SQArray* a = sqArrayAt(v, idx);
  if (!a) return sq_throwerror(v, "the object is not an array");
  if (itemidx < 0 || itemidx >= a->Size()) return sq_throwerror(v, "index out of range");
  a->_values.remove(itemidx);
  return SQ_OK;
}
SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
  SQArray* a = sqArrayAt(v, idx);
  if (!a) return sq_throwerror(v, "the object is not an array");
  if (destpos < 0 || destpos > a->Size()) return sq_throwerror(v, "index out of range");
  a->_values.insert(destpos, v->_top[-1]);
  v->Pop();
  return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr self = stack_get(v, idx), mt = v->_top[-1];
  SQTable* d = sqtype(mt) == OT_TABLE ? _table(mt) : nullptr;
  if (sqtype(mt) != OT_TABLE && sqtype(mt) != OT_NULL) return sq_throwerror(v, "invalid type");
  switch (sqtype(self)) {
    case OT_TABLE:
      if (!_table(self)->SetDelegate(d)) return sq_throwerror(v, "delegate cycle");
      break;
    case OT_USERDATA: {
      SQUserData* ud = _userdata(self);
      if (d) sqAddRefRaw(d);
      if (ud->_delegate) sqReleaseRaw(ud->_delegate);
      ud->_delegate = d;
      break;
    }
    default: return sq_throwerror(v, "wrong type");
  }
  v->Pop();
  return SQ_OK;
}
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& self = stack_get(v, idx);
  SQTable* d;
  switch (sqtype(self)) {
    case OT_TABLE: d = _table(self)->_delegate; break;
    case OT_USERDATA: d = _userdata(self)->_delegate; break;
    default: return sq_throwerror(v, "wrong type");
  }
  if (d) v->Push(SQObjectPtr(d));
  else v->PushNull();
  return SQ_OK;
}
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr o = stack_get(v, idx), res;
  if (!v->Clone(o, res)) return SQ_ERROR;
  v->Push(res);
  return SQ_OK;
}
SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
  SQObjectPtr self = stack_get(v, idx);
  SQObjectPtr val = v->_top[-1];
  switch (sqtype(self)) {
    case OT_CLOSURE:
      if ((SQInteger)nval >= _closure(self)->_nouters) return sq_throwerror(v, "invalid free var index");
      *_outer(_closure(self)->_outervalues[nval])->_valptr = val;
      break;
    case OT_NATIVECLOSURE:
      if ((SQInteger)nval >= _nativeclosure(self)->_outervalues.size) return sq_throwerror(v, "invalid free var index");
      _nativeclosure(self)->_outervalues[nval] = val;
      break;
    default: return sq_throwerror(v, "invalid type");
  }
  v->Pop();
  return SQ_OK;
}
const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
  SQObjectPtr self = stack_get(v, idx);
  switch (sqtype(self)) {
    case OT_CLOSURE: {
      SQClosure* c = _closure(self);
      if ((SQInteger)nval >= c->_nouters) return nullptr;
      v->Push(*_outer(c->_outervalues[nval])->_valptr);
      return _stringval(c->Proto()->_outers[nval].name);
    }
    case OT_NATIVECLOSURE:
      if ((SQInteger)nval >= _nativeclosure(self)->_outervalues.size) return nullptr;
      v->Push(_nativeclosure(self)->_outervalues[nval]);
      return "@NATIVE";
    default: return nullptr;
  }
}
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr container = stack_get(v, idx), iter = v->_top[-1], key, val;
  int r = v->ForeachNext(container, iter, key, val);
  if (r <= 0) return SQ_ERROR;
  v->_top[-1] = iter;
  v->Push(key);
  v->Push(val);
  return SQ_OK;
}
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  if (sqtype(o) != OT_WEAKREF) return sq_throwerror(v, "the object must be a weakref");
  SQObject target = _weakref(o)->_obj;
  v->Push(target);
  return SQ_OK;
}
SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
  SQObjectPtr& o = stack_get(v, idx);
  switch (sqtype(o)) {
    case OT_TABLE: _table(o)->Clear(); break;
    case OT_ARRAY: _array(o)->_values.clear(); break;
    default: return sq_throwerror(v, "clear only works on table and array");
  }
  return SQ_OK;
}

// ---- calls ----------------------------------------------------------------------------------

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
  SQInteger base = v->Top() - params;
  SQObjectPtr f = v->_stack[base - 1], res;
  if (v->Call(f, params, base, res, raiseerror != 0)) {
    if (retval) v->Push(res);
    return SQ_OK;
  }
  return SQ_ERROR;
}
SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror) {
  SQObjectPtr g = v->_top[-1], res;
  if (sqtype(g) != OT_GENERATOR) return sq_throwerror(v, "only generators can be resumed");
  if (!v->Execute(nullptr, 0, v->Top(), res, raiseerror != 0, _generator(g))) return SQ_ERROR;
  if (retval) v->Push(res);
  return SQ_OK;
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
  SQInteger n = v->_callstack.size - 1 - (SQInteger)level;
  if (n < 0) return nullptr;
  SQCallInfo& ci = v->_callstack[n];
  if (ci.ctype != OT_CLOSURE) return nullptr;
  SQFunctionProto* p = ((SQClosure*)ci.closure)->Proto();
  SQInteger ipos = (SQInteger)(ci.ip - p->_code.data) - 1;
  if (ipos < 0) ipos = 0;
  // the idx-th active local in slot order
  SQInteger lastpos = -1;
  for (SQUnsignedInteger k = 0; k <= idx; k++) {
    SQInteger best = -1;
    for (SQInteger i = 0; i < p->_localvars.size; i++) {
      SQLocalVarInfo& lv = p->_localvars[i];
      if (lv.start_op <= ipos && lv.end_op > ipos && lv.pos > lastpos && (best < 0 || lv.pos < p->_localvars[best].pos)) best = i;
    }
    if (best < 0) return nullptr;
    lastpos = p->_localvars[best].pos;
    if (k == idx) {
      v->Push(v->_stack[ci.base + lastpos]);
      return _stringval(p->_localvars[best].name);
    }
  }
  return nullptr;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
  v->Raise_ErrorObj(v->_ss->String(err));
  return SQ_ERROR;
}
SQRESULT sq_throwobject(HSQUIRRELVM v) {
  v->Raise_ErrorObj(v->_top[-1]);
  v->Pop();
  return SQ_ERROR;
}
void sq_reseterror(HSQUIRRELVM v) { v->_lasterror.Null(); }
void sq_getlasterror(HSQUIRRELVM v) { v->Push(v->_lasterror); }

// ---- raw objects ----------------------------------------------------------------------------

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
  *po = stack_get(v, idx);
  return SQ_OK;
}
void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->Push(obj); }
void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!ISREFCOUNTED(sqtype(*po))) return;
  SQTable* refs = _table(v->_ss->_refs);
  SQObjectPtr n;
  if (refs->Get(*po, n)) refs->NewSlot(*po, SQObjectPtr(_integer(n) + 1));
  else refs->NewSlot(*po, SQObjectPtr((SQInteger)1));
}
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!ISREFCOUNTED(sqtype(*po))) return SQTrue;
  if (sqtype(v->_ss->_refs) != OT_TABLE) return SQTrue;
  SQTable* refs = _table(v->_ss->_refs);
  SQObjectPtr n;
  if (!refs->Get(*po, n)) return SQFalse;
  if (_integer(n) > 1) {
    refs->NewSlot(*po, SQObjectPtr(_integer(n) - 1));
    return SQFalse;
  }
  refs->Remove(*po);
  return SQTrue;
}
void sq_resetobject(HSQOBJECT* po) {
  po->_type = OT_NULL;
  po->_unVal.pUserPointer = nullptr;
}
const SQChar* sq_objtostring(const HSQOBJECT* o) { return sqtype(*o) == OT_STRING ? _stringval(*o) : nullptr; }
SQBool sq_objtobool(const HSQOBJECT* o) { return sqIsFalse(*o) ? SQFalse : SQTrue; }
SQInteger sq_objtointeger(const HSQOBJECT* o) { return (sqtype(*o) & SQOBJECT_NUMERIC) ? sqToInt(*o) : 0; }
SQFloat sq_objtofloat(const HSQOBJECT* o) { return (sqtype(*o) & SQOBJECT_NUMERIC) ? sqToFloat(*o) : 0; }

SQInteger sq_collectgarbage(HSQUIRRELVM v) { return v->_ss->CollectGarbage(v); }

// ---- debugging ------------------------------------------------------------------------------

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
  SQInteger n = v->_callstack.size - 1 - level;
  if (level < 0 || n < 0) return SQ_ERROR;
  SQCallInfo& ci = v->_callstack[n];
  si->funcname = nullptr;
  si->source = nullptr;
  si->line = -1;
  if (ci.ctype == OT_CLOSURE) {
    SQFunctionProto* p = ((SQClosure*)ci.closure)->Proto();
    if (sqtype(p->_name) == OT_STRING) si->funcname = _stringval(p->_name);
    if (sqtype(p->_source) == OT_STRING) si->source = _stringval(p->_source);
    SQInteger ipos = (SQInteger)(ci.ip - p->_code.data) - 1;
    si->line = p->GetLine(ipos < 0 ? 0 : ipos);
  } else {
    SQNativeClosure* nc = (SQNativeClosure*)ci.closure;
    if (sqtype(nc->_name) == OT_STRING) si->funcname = _stringval(nc->_name);
    si->source = "NATIVE";
  }
  return SQ_OK;
}
