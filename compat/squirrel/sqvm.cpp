// The virtual machine: frames and calls, errors and the error handler, the interpreter loop.
#include "sqvm.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

SQVM::SQVM(SQSharedState* ss) : SQCollectable(ss, OT_THREAD) {}
SQVM::~SQVM() {
  Finalize();
  if (_stack) {
    for (SQInteger i = 0; i < _stacksize; i++) _stack[i].~SQObjectPtr();
    sq_vm_free(_stack, (SQUnsignedInteger)(_stacksize * sizeof(SQObjectPtr)));
  }
}
void SQVM::Release() { sqDelete(this); }

bool SQVM::Init(SQVM* friendvm, SQInteger stacksize) {
  // the main VM gets a deep stack; threads (often many small coroutines) a smaller one
  SQInteger minsize = friendvm ? SQ_MIN_THREAD_STACK : SQ_MIN_STACK;
  _stacksize = stacksize < minsize ? minsize : stacksize;
  _stack = (SQObjectPtr*)sq_vm_malloc((SQUnsignedInteger)(_stacksize * sizeof(SQObjectPtr)));
  for (SQInteger i = 0; i < _stacksize; i++) new (&_stack[i]) SQObjectPtr();
  _top = _stack;
  _callstack.reserve(16);
  if (friendvm) {
    _roottable = friendvm->_roottable;
    _errorhandler = friendvm->_errorhandler;
  } else {
    _roottable = SQObjectPtr(SQTable::Create(_ss));
    sqRegisterBaseLib(this);
  }
  return true;
}

void SQVM::Mark(SQGCMarker& m) {
  for (SQObjectPtr* p = _stack; p < _top; p++) m.Mark(*p);
  m.Mark(_roottable);
  m.Mark(_errorhandler);
  m.Mark(_lasterror);
  m.Mark(_debughook);
  for (SQInteger i = 0; i < _callstack.size; i++) {
    SQCallInfo& ci = _callstack[i];
    if (ci.closure) m.MarkObj((SQCollectable*)ci.closure);
    if (ci.generator) m.MarkObj(ci.generator);
  }
}
void SQVM::Finalize() {
  CloseOuters(_stack);
  if (_stack) SetTop(0);
  _callstack.clear();
  _traps.clear();
  _roottable.Null();
  _errorhandler.Null();
  _lasterror.Null();
  _debughook.Null();
}

// ---- errors ---------------------------------------------------------------------------------

bool SQVM::Raise_Error(const SQChar* fmt, ...) {
  SQChar buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  _lasterror = _ss->String(buf);
  _errorHandled = false;
  return false;
}
bool SQVM::Raise_ErrorObj(const SQObjectPtr& o) {
  _lasterror = o;
  _errorHandled = false;
  return false;
}
void SQVM::PrintObjVal(const SQObject& o, SQObjectPtr& res) {
  SQChar buf[64];
  switch (sqtype(o)) {
    case OT_STRING: res = o; return;
    case OT_INTEGER: snprintf(buf, sizeof(buf), "%d", _integer(o)); break;
    case OT_FLOAT: snprintf(buf, sizeof(buf), "%.14g", (double)_float(o)); break;
    default: snprintf(buf, sizeof(buf), "%s", sqTypeNameOf(o)); break;
  }
  res = _ss->String(buf);
}
bool SQVM::Raise_IdxError(const SQObject& key) {
  SQObjectPtr s;
  PrintObjVal(key, s);
  return Raise_Error("the index '%.50s' does not exist", _stringval(s));
}
bool SQVM::Raise_CompareError(const SQObject& a, const SQObject& b) {
  SQObjectPtr sa, sb;
  PrintObjVal(a, sa);
  PrintObjVal(b, sb);
  return Raise_Error("comparison between '%.50s' and '%.50s'", _stringval(sa), _stringval(sb));
}
bool SQVM::Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type) {
  static const SQObjectType all[] = {OT_NULL, OT_INTEGER, OT_FLOAT, OT_BOOL, OT_STRING, OT_TABLE,
                                     OT_ARRAY, OT_USERDATA, OT_CLOSURE, OT_NATIVECLOSURE,
                                     OT_GENERATOR, OT_USERPOINTER, OT_THREAD, OT_FUNCPROTO,
                                     OT_CLASS, OT_INSTANCE, OT_WEAKREF};
  SQChar exp[256];
  exp[0] = 0;
  size_t n = 0;
  const SQChar* last = nullptr;
  for (SQObjectType t : all) {
    if ((typemask & _RAW_TYPE(t)) && sqTypeName(t) != last) {  // closures share one name
      last = sqTypeName(t);
      n += (size_t)snprintf(exp + n, sizeof(exp) - n, "%s%s", n ? "|" : "", sqTypeName(t));
      if (n >= sizeof(exp)) break;
    }
  }
  return Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", nparam,
                     sqTypeName((SQObjectType)type), exp);
}

void SQVM::CallErrorHandler(const SQObjectPtr& err) {
  if (sqtype(_errorhandler) != OT_CLOSURE && sqtype(_errorhandler) != OT_NATIVECLOSURE) return;
  SQObjectPtr handler = _errorhandler, keep = err, out;
  SQInteger base = Top();
  SQObjectPtr savederr = _lasterror;
  SQInteger limit = _stackLimit;
  _stackLimit = SQ_MAX_STACK + SQ_ERROR_HANDLER_RESERVE;  // a stack overflow is reported too
  if (EnsureStack(3)) {
    Push(_roottable);
    Push(keep);
    Call(handler, 2, base, out, false);
  }
  _stackLimit = limit;
  _lasterror = savederr;
  SetTop(base);
}

// Moves the stack to a block with at least need + 1 slots (twice the size, within the limit).
// The values move as they are (references and all); open outer variables follow them.
bool SQVM::GrowStack(SQInteger need) {
  if (need >= _stackLimit) return Raise_Error("stack overflow");
  SQInteger size = _stacksize;
#ifdef SQ_STACK_STRESS
  if (need < size && size > 4096) return true;  // deep recursion moves only as it grows
#else
  if (need < size) return true;
#endif
  while (size <= need) size *= 2;
  if (size > _stackLimit) size = _stackLimit;
  SQObjectPtr* old = _stack;
  SQObjectPtr* ns = (SQObjectPtr*)sq_vm_malloc((SQUnsignedInteger)(size * sizeof(SQObjectPtr)));
  memcpy((void*)ns, (void*)old, (size_t)_stacksize * sizeof(SQObjectPtr));
  for (SQInteger i = _stacksize; i < size; i++) new (&ns[i]) SQObjectPtr();
  for (SQOuter* o = _openOuters; o; o = o->_nextOpen) o->_valptr = ns + (o->_valptr - old);
  _top = ns + (_top - old);
  _stack = ns;
  sq_vm_free(old, (SQUnsignedInteger)(_stacksize * sizeof(SQObjectPtr)));
  _stacksize = size;
  _stackGen++;
  return true;
}

void SQVM::PushFrame(const SQCallInfo& ci) {
  SQCallInfo* old = _callstack.data;
#ifdef SQ_STACK_STRESS
  if (_callstack.size < 256) {  // the frames move at every call but in deep recursion
    SQVec<SQCallInfo> moved;
    moved.reserve(_callstack.size + 1);
    memcpy((void*)moved.data, (void*)_callstack.data, (size_t)_callstack.size * sizeof(SQCallInfo));
    moved.size = _callstack.size;
    _callstack.size = 0;
    SQCallInfo* d = _callstack.data;
    SQInteger c = _callstack.cap;
    _callstack.data = moved.data;
    _callstack.cap = moved.cap;
    _callstack.size = moved.size;
    moved.data = d;
    moved.cap = c;
    moved.size = 0;
  }
#endif
  _callstack.push(ci);
  if (_callstack.data != old) _stackGen++;
}

// ---- calls ----------------------------------------------------------------------------------

bool SQVM::StartCall(SQClosure* c, SQInteger target, SQInteger nargs, SQInteger stackbase, bool root, SQObjectPtr* genout) {
  SQFunctionProto* p = c->Proto();
  SQInteger nparams = p->_nparams;
  if (!Reserve(stackbase + p->_stacksize + p->_maxstack + 8)) return false;
  if (nargs < nparams) {
    SQInteger missing = nparams - nargs;
    if (missing > c->_ndefaults) {
      SetTop(stackbase + nargs);
      return Raise_Error("wrong number of parameters");
    }
    for (SQInteger i = nargs; i < nparams; i++)
      _stack[stackbase + i] = c->_defaultparams[c->_ndefaults - (nparams - i)];
    nargs = nparams;
  }
  if (p->_varparams) {
    SQInteger nv = nargs - nparams;
    SQArray* arr = SQArray::Create(_ss, nv);
    SQObjectPtr ao(arr);
    for (SQInteger i = 0; i < nv; i++) {
      arr->_values[i] = _stack[stackbase + nparams + i];
      _stack[stackbase + nparams + i].Null();
    }
    _stack[stackbase + nparams] = ao;
  } else if (nargs != nparams) {
    SetTop(stackbase + nargs);
    return Raise_Error("wrong number of parameters");
  }
  if (sqtype(c->_env) == OT_WEAKREF) _stack[stackbase] = _weakref(c->_env)->_obj;
  SQInteger newtop = stackbase + p->_stacksize;
  if (_top < _stack + newtop) _top = _stack + newtop;
  else SetTop(newtop);
  if (p->_generator) {
    SQGenerator* g = sqNew<SQGenerator>(_ss, c);
    *genout = SQObjectPtr(g);
    for (SQInteger i = stackbase; i < newtop; i++) g->_stack.push(_stack[i]);
    g->_ip = 0;
    SetTop(stackbase);
    return true;
  }
  SQCallInfo ci;
  ci.ip = p->_code.data;
  ci.closure = c;
  ci.ctype = OT_CLOSURE;
  ci.base = stackbase;
  ci.target = target;
  ci.trapbase = _traps.size;
  ci.generator = nullptr;
  ci.root = root;
  ci.isctor = false;
  PushFrame(ci);
  return true;
}

bool SQVM::Resume(SQGenerator* g, SQInteger base) {
  if (g->_state == SQGenerator::eDead) return Raise_Error("resuming dead generator");
  if (g->_state == SQGenerator::eRunning) return Raise_Error("resuming active generator");
  SQFunctionProto* gp = _closure(g->_closure)->Proto();
  if (!Reserve(base + g->_stack.size + gp->_maxstack + 8)) return false;
  SQClosure* c = _closure(g->_closure);
  SetTop(base);
  for (SQInteger i = 0; i < g->_stack.size; i++) _stack[base + i] = g->_stack[i];
  _top = _stack + base + g->_stack.size;
  g->_stack.clear();
  SQCallInfo ci;
  ci.ip = c->Proto()->_code.data + g->_ip;
  ci.closure = c;
  ci.ctype = OT_CLOSURE;
  ci.base = base;
  ci.target = -1;
  ci.trapbase = _traps.size;
  ci.generator = g;
  ci.root = true;
  ci.isctor = false;
  for (SQInteger i = 0; i < g->_traps.size; i++) {
    SQExceptionTrap t = g->_traps[i];
    t.stackbase += base;
    _traps.push(t);
  }
  g->_traps.clear();
  g->_state = SQGenerator::eRunning;
  PushFrame(ci);
  return true;
}

bool SQVM::CallNative(SQNativeClosure* nc, SQInteger nargs, SQInteger stackbase, SQObjectPtr& retval) {
  if (_nativedepth >= SQ_MAX_NATIVE_DEPTH) return Raise_Error("Native stack overflow");
  SQInteger tcs = nc->_nparamscheck;
  if ((tcs > 0 && tcs != nargs) || (tcs < 0 && nargs < -tcs)) {
    SetTop(stackbase);
    return Raise_Error("wrong number of parameters");
  }
  for (SQInteger i = 0; i < nc->_typecheck.size && i < nargs; i++) {
    SQInteger mask = nc->_typecheck[i];
    if (mask != -1 && !(_RAW_TYPE(sqtype(_stack[stackbase + i])) & mask)) {
      SQInteger t = sqtype(_stack[stackbase + i]);
      SetTop(stackbase);
      return Raise_ParamTypeError(i, mask, t);
    }
  }
  if (!Reserve(stackbase + nargs + nc->_outervalues.size + SQ_NATIVE_STACK_RESERVE)) {
    SetTop(stackbase);
    return false;
  }
  if (sqtype(nc->_env) == OT_WEAKREF) _stack[stackbase] = _weakref(nc->_env)->_obj;
  SetTop(stackbase + nargs);
  for (SQInteger i = 0; i < nc->_outervalues.size; i++) Push(nc->_outervalues[i]);
  SQCallInfo ci;
  ci.ip = nullptr;
  ci.closure = nc;
  ci.ctype = OT_NATIVECLOSURE;
  ci.base = stackbase;
  ci.target = -1;
  ci.trapbase = _traps.size;
  ci.generator = nullptr;
  ci.root = true;
  ci.isctor = false;
  PushFrame(ci);
  SQObjectPtr keep(nc);
  _nativedepth++;
  SQInteger ret = nc->_function(this);
  _nativedepth--;
  _traps.resize(_callstack.back().trapbase);
  _callstack.pop();
  if (ret == SQ_SUSPEND_FLAG && _suspended) ret = 0;
  if (ret < 0) {
    SetTop(stackbase);
    return false;
  }
  if (ret > 0 && _top > _stack + stackbase) retval = _top[-1];
  else retval.Null();
  SetTop(stackbase);
  return true;
}

// Calls any callable value with nparams values (including 'this') at stackbase.
// Afterwards the stack top is stackbase again.
bool SQVM::Call(const SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror) {
  switch (sqtype(closure)) {
    case OT_CLOSURE: {
      SQObjectPtr keep = closure;
      return Execute(_closure(closure), nparams, stackbase, outres, raiseerror, nullptr);
    }
    case OT_NATIVECLOSURE: {
      SQObjectPtr keep = closure;
      return CallNative(_nativeclosure(closure), nparams, stackbase, outres);
    }
    case OT_CLASS: {
      SQClass* cls = _class(closure);
      SQObjectPtr inst(sqNew<SQInstance>(_ss, cls));
      SQObjectPtr ctor = cls->_constructor;
      if (sqtype(ctor) != OT_NULL) {
        _stack[stackbase] = inst;
        SQObjectPtr dummy;
        if (!Call(ctor, nparams, stackbase, dummy, raiseerror)) return false;
      } else {
        SetTop(stackbase);
      }
      outres = inst;
      return true;
    }
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
      SQObjectPtr mm, self = closure;
      if (GetMetaMethod(self, MT_CALL, mm)) {
        // the object becomes 'this'; the original 'this' is the first argument
        if (!EnsureStack(2)) return false;
        for (SQObjectPtr* p = _top; p > _stack + stackbase; p--) p[0] = p[-1];
        _top++;
        _stack[stackbase] = self;
        return Call(mm, nparams + 1, stackbase, outres, raiseerror);
      }
      break;
    }
    default: break;
  }
  SetTop(stackbase);
  return Raise_Error("attempt to call '%s'", sqTypeNameOf(closure));
}

// Metamethods of tables and user data live in their delegate, those of instances in the class.
bool SQVM::GetMetaMethod(const SQObject& o, SQMetaMethod mm, SQObjectPtr& out) {
  const SQObjectPtr& name = _ss->_metamethodnames[mm];
  switch (sqtype(o)) {
    case OT_TABLE: return _table(o)->_delegate && _table(o)->_delegate->Get(name, out);
    case OT_USERDATA: return _userdata(o)->_delegate && _userdata(o)->_delegate->Get(name, out);
    case OT_INSTANCE: return _instance(o)->_class && _instance(o)->_class->GetMetaMethod(name, out);
    default: return false;
  }
}

bool SQVM::CallMeta(const SQObjectPtr& mm, SQObjectPtr& outres, SQInteger n, const SQObject* args) {
  SQObjectPtr f = mm, copy[4];
  for (SQInteger i = 0; i < n; i++) copy[i] = args[i];
  if (!EnsureStack(n + 1)) return false;
  SQInteger base = Top();
  for (SQInteger i = 0; i < n; i++) Push(copy[i]);
  SQObjectPtr res;
  if (!Call(f, n, base, res, false)) return false;  // the caller's run reports the error
  outres = res;
  return true;
}

// ---- outer variables ------------------------------------------------------------------------

SQOuter* SQVM::FindOuter(SQObjectPtr* slot) {
  SQOuter** pp = &_openOuters;
  while (*pp && (*pp)->_valptr >= slot) {
    if ((*pp)->_valptr == slot) return *pp;
    pp = &(*pp)->_nextOpen;
  }
  SQOuter* o = sqNew<SQOuter>(_ss, slot);
  o->_vm = this;
  o->_nextOpen = *pp;
  *pp = o;
  return o;
}
void SQVM::CloseOuters(SQObjectPtr* from) {
  while (_openOuters && _openOuters->_valptr >= from) {
    SQOuter* o = _openOuters;
    _openOuters = o->_nextOpen;
    o->_value = *o->_valptr;
    o->_valptr = &o->_value;
    o->_nextOpen = nullptr;
    o->_vm = nullptr;
  }
}

// ---- the interpreter loop -------------------------------------------------------------------

// Enters a script closure called by OP_CALL: 1 a frame was pushed, 0 the closure is a
// generator function (its generator replaced the function slot), -1 an error.
int SQVM::EnterClosure(SQClosure* c, SQInteger target, SQInteger nargs) {
  SQObjectPtr gen;
  if (!StartCall(c, target, nargs, target + 1, false, &gen)) return -1;
  if (sqtype(gen) == OT_GENERATOR) {
    _stack[target] = gen;
    SetTop(target + 1);
    return 0;
  }
  return 1;
}

// Leaves the top frame with its return value (the top of the stack when hasval): true
// when it was the frame that began the running Execute (outres then holds the value).
bool SQVM::LeaveFrame(bool hasval, SQObjectPtr& outres) {
  SQCallInfo* ci = &_callstack.back();
  SQObjectPtr ret;
  if (ci->isctor) ret = _stack[ci->base];
  else if (hasval) ret = _top[-1];
  if (_openOuters) CloseOuters(_stack + ci->base);
  _traps.resize(ci->trapbase);
  bool root = ci->root;
  SQInteger target = ci->target, base = ci->base;
  if (ci->generator) {
    ci->generator->_state = SQGenerator::eDead;
    ci->generator->_stack.clear();
  }
  _callstack.pop();
  if (root) {
    SetTop(base);
    outres = ret;
    return true;
  }
  _stack[target] = ret;
  SetTop(target + 1);
  return false;
}

static bool sqCmpBool(SQVM* v, SQInteger kind, const SQObjectPtr& a, const SQObjectPtr& b, bool& r) {
  SQObjectPtr res;
  if (!v->CmpOp(kind, a, b, res)) return false;
  r = !sqIsFalse(res);
  return true;
}

// With GCC and Clang the simple handlers jump straight to the next instruction's handler
// (computed goto), which predicts better than one shared switch jump. Such a jump skips
// destructors, so it is used only where no C++ object is alive; other paths 'continue'.
#if defined(__GNUC__) && !defined(SQ_INSTRUCTION_BUDGET)
#define SQ_THREADED_DISPATCH 1
#define SQ_CASE(op) \
  case op:          \
  L_##op:
#define SQ_DISPATCH()     \
  do {                    \
    i = *ip++;            \
    goto* sqLabels[i.op]; \
  } while (0)
#else
#define SQ_THREADED_DISPATCH 0
#define SQ_CASE(op) case op:
#define SQ_DISPATCH() continue
#endif

#ifdef SQ_INSTRUCTION_BUDGET
long sqInstructionBudget = SQ_INSTRUCTION_BUDGET;
#endif

// Runs a closure (or resumes a generator) with its arguments at stackbase until its frame
// returns. Script-to-script calls stay inside this loop; natives and metamethods recurse.
bool SQVM::Suspend(const SQObjectPtr& val) {
  if (_executeDepth != 1 || !_callstack.size || _callstack[0].ctype != OT_CLOSURE)
    return Raise_Error("cannot suspend through native calls/metamethods");
  _suspended = true;
  _suspendValue = val;
  return true;
}

bool SQVM::WakeUp(const SQObjectPtr& val, SQObjectPtr& outres, bool raiseerror) {
  if (!_suspended) return Raise_Error("cannot resume a vm that is not running any code");
  _suspended = false;
  _stack[_suspendTarget] = val;
  SetTop(_suspendTarget + 1);
  return Execute(nullptr, 0, 0, outres, raiseerror, nullptr, true);
}

bool SQVM::Execute(SQClosure* closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror, SQGenerator* resume, bool wakeup) {
  if (_nativedepth >= SQ_MAX_NATIVE_DEPTH) {
    SetTop(stackbase);
    return Raise_Error("Native stack overflow");
  }
  SQInteger ciStart = wakeup ? 0 : _callstack.size;
  if (wakeup) {
  } else if (resume) {
    if (!Resume(resume, stackbase)) return false;
  } else {
    SQObjectPtr gen;
    if (!StartCall(closure, -1, nargs, stackbase, true, &gen)) return false;
    if (sqtype(gen) == OT_GENERATOR) {
      outres = gen;
      return true;
    }
  }
  _nativedepth++;
  _executeDepth++;
  SQCallInfo* ci;
  SQInstruction* ip;
  SQObjectPtr* stk;
  SQFunctionProto* proto;
  SQObjectPtr* K;
  SQClosure* cl;
  SQInteger gen;
#define LOADFRAME()                  \
  ci = &_callstack.back();           \
  cl = (SQClosure*)ci->closure;      \
  proto = cl->Proto();               \
  ip = ci->ip;                       \
  stk = _stack + ci->base;           \
  gen = _stackGen;                   \
  K = proto->_literals.data
// after anything that may have moved the stack or the frames
#define RELOAD()                     \
  if (gen != _stackGen) {            \
    ci = &_callstack.back();         \
    stk = _stack + ci->base;         \
    gen = _stackGen;                 \
  }
#define SAVEIP() (ci->ip = ip)
  LOADFRAME();
#if SQ_THREADED_DISPATCH
  static void* const sqLabels[OP_LAST] = {
      &&L_OP_LOADK,
      &&L_OP_LOADINT,
      &&L_OP_LOADNULL,
      &&L_OP_LOADBOOL,
      &&L_OP_LOADL,
      &&L_OP_STOREL,
      &&L_OP_LOADOUTER,
      &&L_OP_STOREOUTER,
      &&L_OP_LOADROOT,
      &&L_OP_GET,
      &&L_OP_GETK,
      &&L_OP_GETTHISK,
      &&L_OP_SET,
      &&L_OP_SETTHISK,
      &&L_OP_NEWSLOT,
      &&L_OP_CLASSSLOT,
      &&L_OP_DELETE,
      &&L_OP_PREPCALL,
      &&L_OP_PREPCALLK,
      &&L_OP_PREPCALLTHISK,
      &&L_OP_CALL,
      &&L_OP_RETURN,
      &&L_OP_POP,
      &&L_OP_DUP,
      &&L_OP_DUP2,
      &&L_OP_ARITH,
      &&L_OP_NEG,
      &&L_OP_NOT,
      &&L_OP_BNOT,
      &&L_OP_CMP,
      &&L_OP_EQ,
      &&L_OP_NE,
      &&L_OP_IN,
      &&L_OP_INSTANCEOF,
      &&L_OP_TYPEOF,
      &&L_OP_CLONE,
      &&L_OP_RESUME,
      &&L_OP_JMP,
      &&L_OP_JZ,
      &&L_OP_JNZ,
      &&L_OP_AND,
      &&L_OP_OR,
      &&L_OP_NEWTABLE,
      &&L_OP_NEWARRAY,
      &&L_OP_ARRAPPEND,
      &&L_OP_TABLESLOT,
      &&L_OP_CLOSURE,
      &&L_OP_CLASS,
      &&L_OP_GETBASE,
      &&L_OP_INCL,
      &&L_OP_PINCL,
      &&L_OP_INCF,
      &&L_OP_PINCF,
      &&L_OP_INCO,
      &&L_OP_PINCO,
      &&L_OP_PUSHTRAP,
      &&L_OP_POPTRAP,
      &&L_OP_THROW,
      &&L_OP_YIELD,
      &&L_OP_FOREACH,
      &&L_OP_CLOSE,
      &&L_OP_ARITHK,
      &&L_OP_CMPK,
      &&L_OP_JCMP,
      &&L_OP_JCMPK,
      &&L_OP_SETK,
      &&L_OP_GETLK,
      &&L_OP_SETLK,
      &&L_OP_GETLL,
      &&L_OP_SETLL};
#endif
  SQInstruction i;
  for (;;) {
    // the slow paths of the instructions come back here: they may have run code
    RELOAD();
    i = *ip++;
#ifdef SQ_INSTRUCTION_BUDGET
    // fuzzing builds stop endless scripts with an error
    if (--sqInstructionBudget < 0) {
      SAVEIP();
      Raise_Error("instruction budget exhausted");
      goto exception;
    }
#endif
#if SQ_THREADED_DISPATCH
    goto* sqLabels[i.op];
#endif
    switch (i.op) {
      SQ_CASE(OP_LOADK) *_top++ = K[i.arg]; SQ_DISPATCH();
      SQ_CASE(OP_LOADINT)
        _top->_type = OT_INTEGER;
        _top->_unVal.pRefCounted = nullptr;
        _top->_unVal.nInteger = i.arg;
        _top++;
        SQ_DISPATCH();
      SQ_CASE(OP_LOADNULL) _top += i.arg; SQ_DISPATCH();
      SQ_CASE(OP_LOADBOOL)
        _top->_type = OT_BOOL;
        _top->_unVal.pRefCounted = nullptr;
        _top->_unVal.nInteger = i.arg ? 1 : 0;
        _top++;
        SQ_DISPATCH();
      SQ_CASE(OP_LOADL) *_top++ = stk[i.arg]; SQ_DISPATCH();
      SQ_CASE(OP_STOREL)
        stk[i.arg] = _top[-1];
        if (!i.a) Pop();
        SQ_DISPATCH();
      SQ_CASE(OP_LOADOUTER) *_top++ = *_outer(cl->_outervalues[i.arg])->_valptr; SQ_DISPATCH();
      SQ_CASE(OP_STOREOUTER)
        *_outer(cl->_outervalues[i.arg])->_valptr = _top[-1];
        if (!i.a) Pop();
        SQ_DISPATCH();
      SQ_CASE(OP_LOADROOT) *_top++ = _roottable; SQ_DISPATCH();
      // The object access instructions first try the object's own slot (sqOwnSlot); a value
      // read through it replaces the object in its stack slot only after it is copied.
      SQ_CASE(OP_GET) {
        if (const SQObjectPtr* p = sqOwnSlot(_top[-2], _top[-1])) {
          _top[-2] = sqRealVal(*p);
          Pop();
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        if (!GetOrRaise(_top[-2], _top[-1], tmp, false)) goto exception;
        _top[-2] = tmp;
        Pop();
        continue;
      }
      SQ_CASE(OP_GETK) {
        if (const SQObjectPtr* p = sqOwnSlot(_top[-1], K[i.arg])) {
          _top[-1] = sqRealVal(*p);
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        if (!GetOrRaise(_top[-1], K[i.arg], tmp, false)) goto exception;
        _top[-1] = tmp;
        continue;
      }
      SQ_CASE(OP_GETTHISK) {
        if (const SQObjectPtr* p = sqOwnSlot(stk[0], K[i.arg])) {
          *_top++ = sqRealVal(*p);
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        if (!GetOrRaise(stk[0], K[i.arg], tmp, true)) goto exception;
        *_top++ = tmp;
        continue;
      }
      SQ_CASE(OP_SET) {
        if (SQObjectPtr* p = sqOwnSetSlot(_top[-3], _top[-2])) {
          *p = _top[-1];
          KeepTop(2, i.a & SQ_SET_DISCARD);
          SQ_DISPATCH();
        }
        SAVEIP();
        if (!SetOrRaise(_top[-3], _top[-2], _top[-1], false)) goto exception;
        KeepTop(2, i.a & SQ_SET_DISCARD);
        continue;
      }
      SQ_CASE(OP_SETK) {
        if (SQObjectPtr* p = sqOwnSetSlot(_top[-2], K[i.arg])) {
          *p = _top[-1];
          KeepTop(1, i.a & SQ_SET_DISCARD);
          SQ_DISPATCH();
        }
        SAVEIP();
        if (!SetOrRaise(_top[-2], K[i.arg], _top[-1], false)) goto exception;
        KeepTop(1, i.a & SQ_SET_DISCARD);
        continue;
      }
      SQ_CASE(OP_GETLK)
      SQ_CASE(OP_GETLL) {
        const SQObjectPtr& key = i.op == OP_GETLK ? K[i.arg] : stk[i.arg];
        if (const SQObjectPtr* p = sqOwnSlot(stk[i.a], key)) {
          *_top++ = sqRealVal(*p);
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        if (!GetOrRaise(stk[i.a], key, tmp, false)) goto exception;
        *_top++ = tmp;
        continue;
      }
      SQ_CASE(OP_SETLK)
      SQ_CASE(OP_SETLL) {
        SQInteger slot = i.a & (SQ_SET_DISCARD - 1);
        const SQObjectPtr& key = i.op == OP_SETLK ? K[i.arg] : stk[i.arg];
        if (SQObjectPtr* p = sqOwnSetSlot(stk[slot], key)) {
          *p = _top[-1];
          if (i.a & SQ_SET_DISCARD) Pop();
          SQ_DISPATCH();
        }
        SAVEIP();
        if (!SetOrRaise(stk[slot], key, _top[-1], false)) goto exception;
        if (i.a & SQ_SET_DISCARD) Pop();
        continue;
      }
      SQ_CASE(OP_SETTHISK) {
        if (SQObjectPtr* p = sqOwnSetSlot(stk[0], K[i.arg])) {
          *p = _top[-1];
          SQ_DISPATCH();
        }
        SAVEIP();
        if (!SetOrRaise(stk[0], K[i.arg], _top[-1], true)) goto exception;
        continue;
      }
      SQ_CASE(OP_NEWSLOT) {
        if (sqtype(_top[-3]) == OT_TABLE && !_table(_top[-3])->_delegate && sqtype(_top[-2]) != OT_NULL) {
          _table(_top[-3])->NewSlot(_top[-2], _top[-1]);
          _top[-3] = _top[-1];
          Pop(2);
          SQ_DISPATCH();
        }
        SAVEIP();
        if (!NewSlot(_top[-3], _top[-2], _top[-1], i.a & 1)) goto exception;
        _top[-3] = _top[-1];
        Pop(2);
        continue;
      }
      SQ_CASE(OP_CLASSSLOT) {
        SAVEIP();
        SQInteger hasattr = (i.a & 2) ? 1 : 0;
        SQObjectPtr& cls = _top[-3 - hasattr];
        if (sqtype(cls) != OT_CLASS) {
          Raise_Error("internal: class expected");
          goto exception;
        }
        if (!NewSlot(cls, _top[-2], _top[-1], i.a & 1)) goto exception;
        if (hasattr) _class(cls)->_memberattrs->NewSlot(_top[-2], _top[-3]);
        Pop(2 + hasattr);
        continue;
      }
      SQ_CASE(OP_DELETE) {
        SAVEIP();
        SQObjectPtr res;
        if (!DeleteSlot(_top[-2], _top[-1], res)) goto exception;
        _top[-2] = res;
        Pop();
        continue;
      }
      SQ_CASE(OP_PREPCALL) {
        if (const SQObjectPtr* p = sqOwnSlot(_top[-2], _top[-1])) {
          _top[-1] = sqRealVal(*p);  // obj func, then swapped as they are
          SQObject t = _top[-1];
          (SQObject&)_top[-1] = _top[-2];
          (SQObject&)_top[-2] = t;
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        if (!GetOrRaise(_top[-2], _top[-1], tmp, false)) goto exception;
        _top[-1] = _top[-2];
        _top[-2] = tmp;
        continue;
      }
      SQ_CASE(OP_PREPCALLK) {
        if (const SQObjectPtr* p = sqOwnSlot(_top[-1], K[i.arg])) {
          *_top = _top[-1];
          _top[-1] = sqRealVal(*p);
          _top++;
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        if (!GetOrRaise(_top[-1], K[i.arg], tmp, false)) goto exception;
        *_top = _top[-1];
        _top[-1] = tmp;
        _top++;
        continue;
      }
      SQ_CASE(OP_PREPCALLTHISK) {
        if (const SQObjectPtr* p = sqOwnSlot(stk[0], K[i.arg])) {
          *_top++ = sqRealVal(*p);
          *_top++ = stk[0];
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        if (!GetOrRaise(stk[0], K[i.arg], tmp, true)) goto exception;
        *_top++ = tmp;
        *_top++ = stk[0];
        continue;
      }
      SQ_CASE(OP_CALL) {
        SAVEIP();
        SQInteger nargs2 = i.a;
        SQObjectPtr* fslot = _top - nargs2 - 1;
        SQInteger target = (SQInteger)(fslot - _stack);
        switch (sqtype(*fslot)) {
          case OT_CLOSURE: {
            int r = EnterClosure(_closure(*fslot), target, nargs2);
            if (r < 0) goto exception;
            if (r == 0) continue;  // a generator was made
            LOADFRAME();
            SQ_DISPATCH();
          }
          case OT_NATIVECLOSURE: {
            SQObjectPtr ret;
            if (!CallNative(_nativeclosure(*fslot), nargs2, target + 1, ret)) goto exception;
            _stack[target] = ret;
            SetTop(target + 1);
            if (_suspended) {  // the frames stay; WakeUp continues after this call
              _suspendTarget = target;
              outres = _suspendValue;
              _suspendValue.Null();
              _nativedepth--;
              _executeDepth--;
              return true;
            }
            continue;
          }
          case OT_CLASS:
            if (sqtype(_class(*fslot)->_constructor) == OT_CLOSURE) {
              // the constructor runs in this loop; its frame returns the new instance
              SQClass* cls = _class(*fslot);
              SQObjectPtr ctor = cls->_constructor;
              _stack[target + 1] = SQObjectPtr(sqNew<SQInstance>(_ss, cls));
              _stack[target] = ctor;
              int r = EnterClosure(_closure(ctor), target, nargs2);
              if (r < 0) goto exception;
              if (r > 0) {
                _callstack.back().isctor = true;
                LOADFRAME();
              }
              continue;
            }
            // fall through
          default: {
            SQObjectPtr f = *fslot, ret;
            if (!Call(f, nargs2, target + 1, ret, raiseerror)) goto exception;
            _stack[target] = ret;
            SetTop(target + 1);
            continue;
          }
        }
      }
      SQ_CASE(OP_RETURN)
        if (LeaveFrame(i.a != 0, outres)) {
          _nativedepth--;
          _executeDepth--;
          return true;
        }
        LOADFRAME();
        SQ_DISPATCH();
      SQ_CASE(OP_POP) Pop(i.arg); SQ_DISPATCH();
      SQ_CASE(OP_DUP) {
        SQObjectPtr& src = _top[-1 - i.arg];
        *_top = src;
        _top++;
        SQ_DISPATCH();
      }
      SQ_CASE(OP_DUP2)
        _top[0] = _top[-2];
        _top[1] = _top[-1];
        _top += 2;
        SQ_DISPATCH();
      SQ_CASE(OP_ARITH) {
        SQObjectPtr& a = _top[-2];
        SQObjectPtr& b = _top[-1];
        if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER && i.a != '/' && i.a != '%') {
          _integer(a) = sqIntArith(i.a, _integer(a), _integer(b));
          _top--;
          _top->_type = OT_NULL;
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr res;
        if (!Arith(i.a, a, b, res)) goto exception;
        _top[-2] = res;
        Pop();
        continue;
      }
      SQ_CASE(OP_NEG) {
        SAVEIP();
        SQObjectPtr res;
        if (!Negate(_top[-1], res)) goto exception;
        _top[-1] = res;
        continue;
      }
      SQ_CASE(OP_NOT) _top[-1] = SQObjectPtr::Bool(sqIsFalse(_top[-1])); SQ_DISPATCH();
      SQ_CASE(OP_BNOT)
        if (sqtype(_top[-1]) != OT_INTEGER) {
          SAVEIP();
          Raise_Error("attempt to perform a bitwise op on a %s", sqTypeNameOf(_top[-1]));
          goto exception;
        }
        _integer(_top[-1]) = ~_integer(_top[-1]);
        SQ_DISPATCH();
      SQ_CASE(OP_CMP) {
        SQObjectPtr& a = _top[-2];
        SQObjectPtr& b = _top[-1];
        if (sqtype(a) == OT_INTEGER && sqtype(b) == OT_INTEGER && i.a != CMP_3W) {
          SQInteger x = _integer(a), y = _integer(b);
          bool r = i.a == CMP_LT ? x < y : i.a == CMP_LE ? x <= y : i.a == CMP_GT ? x > y : x >= y;
          a._type = OT_BOOL;
          _integer(a) = r ? 1 : 0;
          _top--;
          _top->_type = OT_NULL;
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr res;
        if (!CmpOp(i.a, a, b, res)) goto exception;
        _top[-2] = res;
        Pop();
        continue;
      }
      SQ_CASE(OP_EQ)
      SQ_CASE(OP_NE) {
        bool eq = IsEqual(_top[-2], _top[-1]);
        _top[-2] = SQObjectPtr::Bool(i.op == OP_EQ ? eq : !eq);
        Pop();
        SQ_DISPATCH();
      }
      SQ_CASE(OP_IN) {
        // a table answers from its own slots alone: neither its delegates nor _get
        if (sqtype(_top[-1]) == OT_TABLE) {
          bool found = _table(_top[-1])->Find(_top[-2]) >= 0;
          SQObjectPtr& r = _top[-2];
          r.Null();
          r._type = OT_BOOL;
          r._unVal.nInteger = found ? 1 : 0;
          Pop();
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr tmp;
        int r = Get(_top[-1], _top[-2], tmp, true, false);  // delegates, no metamethods
        if (r < 0) goto exception;
        _top[-2] = SQObjectPtr::Bool(r > 0);
        Pop();
        continue;
      }
      SQ_CASE(OP_INSTANCEOF) {
        SAVEIP();
        bool r;
        if (!InstanceOf(_top[-2], _top[-1], r)) goto exception;
        _top[-2] = SQObjectPtr::Bool(r);
        Pop();
        continue;
      }
      SQ_CASE(OP_TYPEOF) {
        SAVEIP();
        SQObjectPtr res;
        if (!TypeOf(_top[-1], res)) goto exception;
        _top[-1] = res;
        continue;
      }
      SQ_CASE(OP_CLONE) {
        SAVEIP();
        SQObjectPtr res;
        if (!Clone(_top[-1], res)) goto exception;
        _top[-1] = res;
        continue;
      }
      SQ_CASE(OP_RESUME) {
        SAVEIP();
        if (sqtype(_top[-1]) != OT_GENERATOR) {
          Raise_Error("trying to resume a '%s',only genenerator can be resumed", sqTypeNameOf(_top[-1]));
          goto exception;
        }
        SQObjectPtr g = _top[-1], res;
        bool re = raiseerror && _traps.size <= _callstack[ciStart].trapbase;
        if (!Execute(nullptr, 0, Top(), res, re, _generator(g))) goto exception;
        _top[-1] = res;
        continue;
      }
      SQ_CASE(OP_JMP) ip += i.arg; SQ_DISPATCH();
      SQ_CASE(OP_JZ) {
        bool f = sqIsFalse(_top[-1]);
        Pop();
        if (f) ip += i.arg;
        SQ_DISPATCH();
      }
      SQ_CASE(OP_JNZ) {
        bool f = sqIsFalse(_top[-1]);
        Pop();
        if (!f) ip += i.arg;
        SQ_DISPATCH();
      }
      SQ_CASE(OP_AND)
        if (sqIsFalse(_top[-1])) ip += i.arg;
        else Pop();
        SQ_DISPATCH();
      SQ_CASE(OP_OR)
        if (!sqIsFalse(_top[-1])) ip += i.arg;
        else Pop();
        SQ_DISPATCH();
      SQ_CASE(OP_NEWTABLE) *_top++ = SQObjectPtr(SQTable::Create(_ss, i.arg)); SQ_DISPATCH();
      SQ_CASE(OP_NEWARRAY) *_top++ = SQObjectPtr(SQArray::Create(_ss, 0)); SQ_DISPATCH();
      SQ_CASE(OP_ARRAPPEND)
        _array(_top[-2])->_values.push(_top[-1]);
        Pop();
        SQ_DISPATCH();
      SQ_CASE(OP_TABLESLOT)
        if (sqtype(_top[-2]) == OT_NULL) {
          SAVEIP();
          Raise_Error("null cannot be used as index");
          goto exception;
        }
        _table(_top[-3])->NewSlot(_top[-2], _top[-1]);
        Pop(2);
        continue;
      SQ_CASE(OP_CLOSURE) {
        SQFunctionProto* fp = _funcproto(proto->_functions[i.arg]);
        SQClosure* c = sqNew<SQClosure>(_ss, fp);
        SQObjectPtr co(c);
        for (SQInteger j = 0; j < fp->_outers.size; j++) {
          const SQOuterVarInfo& ov = fp->_outers[j];
          if (ov.fromLocal) c->_outervalues[j] = SQObjectPtr(FindOuter(&stk[ov.index]));
          else c->_outervalues[j] = cl->_outervalues[ov.index];
        }
        SQInteger nd = i.a;
        for (SQInteger j = 0; j < nd; j++) c->_defaultparams[j] = _top[-nd + j];
        Pop(nd);
        *_top++ = co;
        continue;
      }
      SQ_CASE(OP_CLASS) {
        SAVEIP();
        SQInteger hasbase = i.a & 1, hasattr = (i.a & 2) ? 1 : 0;
        SQClass* base = nullptr;
        if (hasbase) {
          SQObjectPtr& b = _top[-1 - hasattr];
          if (sqtype(b) != OT_CLASS) {
            Raise_Error("trying to inherit from a %s", sqTypeNameOf(b));
            goto exception;
          }
          base = _class(b);
        }
        SQClass* c = sqNew<SQClass>(_ss, base);
        SQObjectPtr co(c);
        if (hasattr) c->_attributes = _top[-1];
        Pop(hasbase + hasattr);
        if (base) {  // the base's _inherited(attributes) runs with the new class as 'this'
          SQObjectPtr mm;
          if (base->GetMetaMethod(_ss->_metamethodnames[MT_INHERITED], mm)) {
            SQObject args[2] = {co, c->_attributes};
            SQObjectPtr r;
            if (!CallMeta(mm, r, 2, args)) goto exception;
          }
        }
        *_top++ = co;
        continue;
      }
      SQ_CASE(OP_GETBASE)
        if (cl->_base) *_top++ = SQObjectPtr(cl->_base);
        else _top++;
        continue;
      SQ_CASE(OP_INCL)
      SQ_CASE(OP_PINCL)
      SQ_CASE(OP_INCO)
      SQ_CASE(OP_PINCO) {
        SQObjectPtr& slot = (i.op == OP_INCL || i.op == OP_PINCL) ? stk[i.arg] : *_outer(cl->_outervalues[i.arg])->_valptr;
        SQInteger d = (i.a & 3) - 1;
        bool post = i.op == OP_PINCL || i.op == OP_PINCO;
        if (sqtype(slot) == OT_INTEGER) {
          if (!(i.a & 4)) {
            if (post) *_top++ = slot;
            _integer(slot) = (SQInteger)((SQUnsignedInteger)_integer(slot) + (SQUnsignedInteger)d);
            if (!post) *_top++ = slot;
          } else {
            _integer(slot) = (SQInteger)((SQUnsignedInteger)_integer(slot) + (SQUnsignedInteger)d);
          }
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr old = slot, res;
        if (!Arith('+', old, SQObjectPtr(d), res)) goto exception;
        RELOAD();
        SQObjectPtr& slot2 = (i.op == OP_INCL || i.op == OP_PINCL) ? stk[i.arg] : *_outer(cl->_outervalues[i.arg])->_valptr;
        slot2 = res;
        if (!(i.a & 4)) *_top++ = post ? old : res;
        continue;
      }
      SQ_CASE(OP_INCF)
      SQ_CASE(OP_PINCF) {
        SAVEIP();
        SQObjectPtr old, res;
        SQInteger d = (i.a & 3) - 1;
        bool fallback = (i.a & 8) != 0;
        if (!GetOrRaise(_top[-2], _top[-1], old, fallback)) goto exception;
        if (!Arith('+', old, SQObjectPtr(d), res)) goto exception;
        if (!SetOrRaise(_top[-2], _top[-1], res, fallback)) goto exception;
        _top[-2] = i.op == OP_PINCF ? old : res;
        Pop();
        continue;
      }
      SQ_CASE(OP_PUSHTRAP) {
        SQExceptionTrap t;
        t.stackbase = Top();
        t.localbase = i.a;
        t.ip = (SQInteger)(ip - proto->_code.data) + i.arg;
        _traps.push(t);
        continue;
      }
      SQ_CASE(OP_POPTRAP) _traps.resize(_traps.size - i.arg); continue;
      SQ_CASE(OP_THROW)
        SAVEIP();
        Raise_ErrorObj(_top[-1]);
        Pop();
        goto exception;
      SQ_CASE(OP_YIELD) {
        SQGenerator* g = ci->generator;
        if (!g) {
          SAVEIP();
          Raise_Error("internal: yield outside a generator");
          goto exception;
        }
        SQObjectPtr val = _top[-1];
        Pop();
        if (_openOuters) CloseOuters(stk);
        for (SQObjectPtr* p = stk; p < _top; p++) g->_stack.push(*p);
        for (SQInteger t = ci->trapbase; t < _traps.size; t++) {
          SQExceptionTrap tr = _traps[t];
          tr.stackbase -= ci->base;
          g->_traps.push(tr);
        }
        _traps.resize(ci->trapbase);
        g->_ip = (SQInteger)(ip - proto->_code.data);
        g->_state = SQGenerator::eSuspended;
        SQInteger base = ci->base;
        _callstack.pop();
        SetTop(base);
        outres = val;
        _nativedepth--;
        _executeDepth--;
        return true;
      }
      SQ_CASE(OP_FOREACH) {
        SQObjectPtr* s = stk + i.a;
        SQInteger idx = sqtype(s[1]) == OT_INTEGER ? _integer(s[1]) : 0;
        if (sqtype(s[0]) == OT_ARRAY) {  // fast paths
          SQArray* a = _array(s[0]);
          if (idx >= a->Size()) {
            ip += i.arg;
          } else {
            s[2] = idx;
            s[3] = sqRealVal(a->_values[idx]);
            s[1] = idx + 1;
          }
          SQ_DISPATCH();
        }
        if (sqtype(s[0]) == OT_TABLE) {
          SQTable* t = _table(s[0]);
          SQInteger n = t->NextIndex(idx);
          if (n < 0) {
            ip += i.arg;
          } else {
            s[2] = t->_nodes[n].key;
            s[3] = sqRealVal(t->_nodes[n].val);
            s[1] = n + 1;
          }
          SQ_DISPATCH();
        }
        SAVEIP();
        int r;
        {
          // a generator's error goes to the handler only if this run has no 'try' of its own
          bool re = raiseerror && _traps.size <= _callstack[ciStart].trapbase;
          SQObjectPtr c = s[0], it = s[1], k, val;
          r = ForeachNext(c, it, k, val, re);
          if (r > 0) {  // the stack may have moved
            s = _stack + _callstack.back().base + i.a;
            s[1] = it;
            s[2] = k;
            s[3] = val;
          }
        }
        if (r < 0) goto exception;
        if (r == 0) ip += i.arg;
        continue;
      }
      SQ_CASE(OP_CLOSE)
        if (_openOuters) CloseOuters(stk + i.arg);
        SQ_DISPATCH();
      SQ_CASE(OP_ARITHK) {
        SQObjectPtr& a = _top[-1];
        if (sqtype(a) == OT_INTEGER) {
          _integer(a) = sqIntArith(i.a, _integer(a), i.arg);
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr res, k((SQInteger)i.arg);
        if (!Arith(i.a, a, k, res)) goto exception;
        _top[-1] = res;
        continue;
      }
      SQ_CASE(OP_CMPK) {
        SQObjectPtr& a = _top[-1];
        if (sqtype(a) == OT_INTEGER) {
          SQInteger x = _integer(a), y = i.arg;
          bool r = i.a == CMP_LT ? x < y : i.a == CMP_LE ? x <= y : i.a == CMP_GT ? x > y : x >= y;
          a._type = OT_BOOL;
          _integer(a) = r ? 1 : 0;
          SQ_DISPATCH();
        }
        SAVEIP();
        SQObjectPtr res, k((SQInteger)i.arg);
        if (!CmpOp(i.a, a, k, res)) goto exception;
        _top[-1] = res;
        continue;
      }
      SQ_CASE(OP_JCMP)
      SQ_CASE(OP_JCMPK) {
        bool isk = i.op == OP_JCMPK;
        SQObjectPtr& a = isk ? _top[-1] : _top[-2];
        SQInteger kv = 0;
        if (isk) {
          kv = ip->arg;
          ip++;
        }
        bool r;
        if (sqtype(a) == OT_INTEGER && (isk || sqtype(_top[-1]) == OT_INTEGER)) {
          SQInteger x = _integer(a), y = isk ? kv : _integer(_top[-1]);
          r = i.a == CMP_LT ? x < y : i.a == CMP_LE ? x <= y : i.a == CMP_GT ? x > y : x >= y;
        } else {
          SAVEIP();
          if (!(isk ? sqCmpBool(this, i.a, a, SQObjectPtr(kv), r) : sqCmpBool(this, i.a, a, _top[-1], r))) goto exception;
          RELOAD();
        }
        Pop(isk ? 1 : 2);
        if (!r) ip += i.arg - (isk ? 1 : 0);
        SQ_DISPATCH();
      }
      default:
        SAVEIP();
        Raise_Error("internal: bad opcode");
        goto exception;
    }
  exception : {
    SQObjectPtr err = _lasterror;
    // the innermost frame of this run that has a handler
    SQInteger fi = -1;
    if (_traps.size) {
      for (SQInteger f = _callstack.size - 1; f >= ciStart; f--) {
        if (_traps.size > _callstack[f].trapbase) {
          fi = f;
          break;
        }
      }
    }
    if ((fi < 0 && raiseerror && !_errorHandled) || _ss->_notifyallexceptions) {
      CallErrorHandler(err);
      _errorHandled = true;
    }
    // unwind the frames above the handler (or all of this run's frames)
    SQInteger stopat = fi >= 0 ? fi + 1 : ciStart;
    while (_callstack.size > stopat) {
      SQCallInfo& c = _callstack.back();
      if (_openOuters) CloseOuters(_stack + c.base);
      _traps.resize(c.trapbase);
      if (c.generator) {
        c.generator->_state = SQGenerator::eDead;
        c.generator->_stack.clear();
        c.generator->_traps.clear();
      }
      SQInteger base = c.base;
      _callstack.pop();
      SetTop(base);
    }
    if (fi < 0) {
      _lasterror = err;
      _nativedepth--;
      _executeDepth--;
      return false;
    }
    LOADFRAME();
    SQExceptionTrap t = _traps.back();
    _traps.pop();
    if (_openOuters) CloseOuters(stk + t.localbase);
    SetTop(t.stackbase);
    Push(err);
    ip = proto->_code.data + t.ip;
    continue;
  }
  }
#undef LOADFRAME
#undef RELOAD
#undef SAVEIP
}

SQObjectPtr sqCreateClosureFromProto(SQVM* v, SQFunctionProto* p) {
  SQClosure* c = sqNew<SQClosure>(v->_ss, p);
  return SQObjectPtr(c);
}
