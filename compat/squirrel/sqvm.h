// Internal: the virtual machine (one per thread), its call frames and helpers.
#pragma once

#include "sqobject.h"

enum SQOpcode {
  OP_LOADK,        // push literal[arg]
  OP_LOADINT,      // push integer arg
  OP_LOADNULL,     // push arg nulls
  OP_LOADBOOL,     // push bool arg
  OP_LOADL,        // push slot arg
  OP_STOREL,       // slot arg = pop  (a=1: keep the value on the stack)
  OP_LOADOUTER,    // push outer arg
  OP_STOREOUTER,   // outer arg = top (a=1 keep)
  OP_LOADROOT,     // push root table
  OP_GET,          // obj key -> obj[key]
  OP_GETK,         // obj -> obj[literal arg]
  OP_GETTHISK,     // -> this[literal arg], then the root table
  OP_SET,          // obj key val -> val
  OP_SETTHISK,     // val -> val  (this[literal arg] = val, root fallback)
  OP_NEWSLOT,      // obj key val -> val   (a=1 static)
  OP_CLASSSLOT,    // cls key val [attrs] -> cls  (a bit 1: static, bit 2: attributes)
  OP_DELETE,       // obj key -> value
  OP_PREPCALL,     // obj key -> func obj
  OP_PREPCALLK,    // obj -> func obj  (key literal arg)
  OP_PREPCALLTHISK,// -> func this  (func looked up as OP_GETTHISK)
  OP_CALL,         // func this args(a-1) -> result   (a = argument count with this)
  OP_RETURN,       // a=1: return pop, a=0: return null
  OP_POP,          // pop arg values
  OP_DUP,          // duplicate the value arg below the top (0 = top)
  OP_DUP2,         // a b -> a b a b
  OP_ARITH,        // a b -> a op b  (a = the operator character)
  OP_NEG, OP_NOT, OP_BNOT,
  OP_CMP,          // a b -> bool  (a = comparison kind)
  OP_EQ, OP_NE,
  OP_IN, OP_INSTANCEOF, OP_TYPEOF, OP_CLONE, OP_RESUME,
  OP_JMP,          // ip += arg
  OP_JZ, OP_JNZ,   // pop, jump when false / true
  OP_AND, OP_OR,   // top false/true: jump keeping it, else pop
  OP_NEWTABLE,     // -> empty table (arg: expected size)
  OP_NEWARRAY,     // -> empty array (arg: expected size)
  OP_ARRAPPEND,    // arr val -> arr
  OP_TABLESLOT,    // tbl key val -> tbl
  OP_CLOSURE,      // defaults(a) -> closure of function arg
  OP_CLASS,        // [base] [attrs] -> class   (a bit 1: has base, bit 2: has attributes)
  OP_GETBASE,      // -> base class of the running method
  // increments: a bit 0-1 the delta (0: -1, 2: +1), bit 2: push nothing
  OP_INCL,         // slot arg += delta, push the new value
  OP_PINCL,        // push the old value of slot arg, slot += delta
  OP_INCF,         // obj key -> new value   (obj[key] += delta)
  OP_PINCF,        // obj key -> old value
  OP_INCO, OP_PINCO,  // outer variants
  OP_PUSHTRAP,     // handler at ip+arg; a = first local slot of the try block
  OP_POPTRAP,      // pop arg traps
  OP_THROW,
  OP_YIELD,        // value -> (null when resumed)
  OP_FOREACH,      // slot a: container, a+1 iterator, a+2 key, a+3 value; exhausted: ip += arg
  OP_CLOSE,        // close outers at slot >= arg
  OP_ARITHK,       // a -> a op arg   (a = the operator character, arg an integer constant)
  OP_CMPK,         // a -> bool       (a = comparison kind, arg an integer constant)
  OP_JCMP,         // a b -> ; jump ip += arg when the comparison (kind a) is false
  OP_JCMPK,        // a -> ; like OP_JCMP against the integer in the next word's arg
  // field access through locals; a set with SQ_SET_DISCARD in a leaves nothing on the stack
  OP_SETK,         // obj val -> val   (obj[literal arg] = val)
  OP_GETLK,        // -> slot a [literal arg]
  OP_SETLK,        // val -> val   (slot a [literal arg] = val)
  OP_GETLL,        // -> slot a [slot arg]
  OP_SETLL,        // val -> val   (slot a [slot arg] = val)
  OP_LAST
};

enum { CMP_LT, CMP_LE, CMP_GT, CMP_GE, CMP_3W };
#define SQ_SET_DISCARD 0x8000  // bit of 'a' in the set instructions: the value is not kept

#define SQ_MAX_NATIVE_DEPTH 200
#define SQ_SUSPEND_FLAG -666
#ifdef SQ_STACK_STRESS
// for tests: small stacks that move to a new block at every call and every reservation, so
// that a pointer into the stack kept across one is caught by the address sanitizer
#define SQ_MIN_STACK 16
#define SQ_MIN_THREAD_STACK 16
#else
#define SQ_MIN_STACK 32768
#define SQ_MIN_THREAD_STACK 4096
#endif
// the stack grows up to this many slots; past it a call fails with "stack overflow"
#define SQ_MAX_STACK 0x100000
#define SQ_ERROR_HANDLER_RESERVE 4096  // slots above the limit for the error handler's call
#define SQ_NATIVE_STACK_RESERVE 1024  // free slots a native gets for its own pushes

struct SQCallInfo {
  SQInstruction* ip;
  SQRefCounted* closure;  // SQClosure or SQNativeClosure
  SQObjectType ctype;
  SQInteger base;    // stack index of 'this'
  SQInteger target;  // stack index that receives the result (script calls)
  SQInteger trapbase;
  SQGenerator* generator;
  bool root;    // the frame that started an Execute: its return ends the loop
  bool isctor;  // a constructor: the call's result is 'this', the new instance
};

struct SQVM : SQCollectable {
  SQObjectPtr* _stack = nullptr;
  SQInteger _stacksize = 0;
  SQObjectPtr* _top = nullptr;
  SQVec<SQCallInfo> _callstack;
  SQVec<SQExceptionTrap> _traps;  // stackbase is absolute here
  SQObjectPtr _roottable;
  SQObjectPtr _errorhandler;
  SQObjectPtr _lasterror;
  SQObjectPtr _debughook;
  SQOuter* _openOuters = nullptr;
  SQUserPointer _foreignptr = nullptr;
  SQInteger _nnativecalls = 0;
  SQInteger _nativedepth = 0;
  bool _errorHandled = false;
  bool _suspended = false;       // a script called suspend(): the frames wait for a wakeup
  SQInteger _suspendTarget = 0;  // stack slot that receives the wakeup value
  SQObjectPtr _suspendValue;
  SQInteger _executeDepth = 0;
  SQInteger _state = SQ_VMSTATE_IDLE;
  SQInteger _stackGen = 0;     // changes whenever the stack or the frames move in memory
  SQInteger _stackLimit = SQ_MAX_STACK;  // raised while the error handler runs

  SQVM(SQSharedState* ss);
  ~SQVM() override;
  bool Init(SQVM* friendvm, SQInteger stacksize);
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override;

  // stack
  SQInteger Top() const { return (SQInteger)(_top - _stack); }
  SQInteger FrameBase() const { return _callstack.size ? _callstack.data[_callstack.size - 1].base : 0; }
  // API pushes never write past the stack; sq_reservestack tells whether room is left
  void Push(const SQObject& o) {
    if (_top < _stack + _stacksize - 1) *_top++ = o;
  }
  void PushNull() {
    if (_top < _stack + _stacksize - 1) (_top++)->Null();
  }
  void Pop() { (--_top)->Null(); }
  void Pop(SQInteger n) {
    while (n-- > 0) (--_top)->Null();
  }
  void SetTop(SQInteger t) {
    SQObjectPtr* nt = _stack + t;
    while (_top > nt) (--_top)->Null();
    _top = nt;
  }
  // the top value replaces the n values below it, or all of them go (discard)
  void KeepTop(SQInteger n, bool discard) {
    if (discard) {
      Pop(n + 1);
      return;
    }
    _top[-1 - n] = _top[-1];
    Pop(n);
  }
  SQObjectPtr& GetUp(SQInteger n) { return _top[n]; }  // n < 0
  SQObjectPtr& GetAt(SQInteger abs) { return _stack[abs]; }
  // Room for n more values above the top. The stack grows by moving to a larger block: a
  // pointer or reference into it is stale after any call that can run code or reserve room.
#ifdef SQ_STACK_STRESS
  bool Reserve(SQInteger need) { return GrowStack(need); }
#else
  bool Reserve(SQInteger need) { return need < _stacksize || GrowStack(need); }  // slot need exists
#endif
  bool EnsureStack(SQInteger n) { return Reserve(Top() + n); }
  bool GrowStack(SQInteger need);
  void PushFrame(const SQCallInfo& ci);

  // errors: set _lasterror and return false
  bool Raise_Error(const SQChar* fmt, ...);
  bool Raise_ErrorObj(const SQObjectPtr& o);
  bool Raise_IdxError(const SQObject& key);
  bool Raise_CompareError(const SQObject& a, const SQObject& b);
  bool Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type);
  void CallErrorHandler(const SQObjectPtr& err);

  // calls
  bool Call(const SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror);
  bool Execute(SQClosure* closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, bool raiseerror, SQGenerator* resume, bool wakeup = false);
  bool Suspend(const SQObjectPtr& val);  // from a native called by the outermost script run
  bool WakeUp(const SQObjectPtr& val, SQObjectPtr& outres, bool raiseerror);
  bool CallNative(SQNativeClosure* nc, SQInteger nargs, SQInteger stackbase, SQObjectPtr& retval);
  bool StartCall(SQClosure* c, SQInteger target, SQInteger nargs, SQInteger stackbase, bool root, SQObjectPtr* genout);
  bool Resume(SQGenerator* g, SQInteger target);
  int EnterClosure(SQClosure* c, SQInteger target, SQInteger nargs);
  bool LeaveFrame(bool hasval, SQObjectPtr& outres);
  // calls mm with args[0] as 'this' and the n-1 other values; they are copied first, so they
  // may live on the stack, which can move while the call runs (outres must not)
  bool CallMeta(const SQObjectPtr& mm, SQObjectPtr& outres, SQInteger n, const SQObject* args);
  bool GetMetaMethod(const SQObject& o, SQMetaMethod mm, SQObjectPtr& out);
  int DelegateMetaMethod(const SQObjectPtr& self, SQTable* d, const SQObjectPtr& key, const SQObjectPtr* val, SQObjectPtr& dest);

  // object access; Get returns 1 found, 0 missing, -1 error
  int Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool rootFallback);
  int GetFallback(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool rootFallback);
  int SetFallback(const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback);
  int MissOrError(bool ok);
  int Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback);
  bool GetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool rootFallback);
  bool SetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback);
  bool NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic);
  bool DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res);
  bool Clone(const SQObjectPtr& self, SQObjectPtr& target);
  int DefaultDelegateGet(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest);

  // operators
  bool Arith(SQInteger op, const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res);
  bool ObjCmp(const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& res);
  bool CmpOp(SQInteger kind, const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res);
  bool IsEqual(const SQObjectPtr& a, const SQObjectPtr& b);
  bool Negate(const SQObjectPtr& a, SQObjectPtr& res);
  bool ToString(const SQObjectPtr& o, SQObjectPtr& res);
  bool TypeOf(const SQObjectPtr& o, SQObjectPtr& res);
  bool StringCat(const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res);
  bool InstanceOf(const SQObjectPtr& a, const SQObjectPtr& b, bool& res);
  // foreach step: returns 1 with key/value set, 0 when exhausted, -1 on error; none of the
  // four may live on the stack
  // raiseerror: whether an error inside a resumed generator goes to the error handler
  int ForeachNext(const SQObjectPtr& container, SQObjectPtr& iter, SQObjectPtr& key, SQObjectPtr& val, bool raiseerror = true);

  // outer variables
  SQOuter* FindOuter(SQObjectPtr* slot);
  void CloseOuters(SQObjectPtr* from);

  void PrintObjVal(const SQObject& o, SQObjectPtr& res);  // plain tostring without metamethods
};

// The slot that self[key] reads without metamethods, delegates or default delegates: a
// table's own slot, an instance's field or method, an array element; null otherwise.
inline const SQObjectPtr* sqOwnSlot(const SQObject& self, const SQObject& key) {
  switch (sqtype(self)) {
    case OT_TABLE: {
      SQTable* t = _table(self);
      SQInteger n = t->Find(key);
      return n >= 0 ? &t->_nodes[n].val : nullptr;
    }
    case OT_INSTANCE: {
      SQInstance* in = _instance(self);
      SQClass* c = in->_class;
      if (!c) return nullptr;
      SQInteger n = c->_fields->Find(key);
      if (n >= 0) return &in->_values[_integer(c->_fields->_nodes[n].val)];
      n = c->_members->Find(key);
      return n >= 0 ? &c->_members->_nodes[n].val : nullptr;
    }
    case OT_ARRAY: {
      SQArray* a = _array(self);
      if (sqtype(key) == OT_INTEGER && (SQUnsignedInteger)_integer(key) < (SQUnsignedInteger)a->Size())
        return &a->_values[_integer(key)];
      return nullptr;
    }
    default: return nullptr;
  }
}
// The slot that self[key] = v writes without metamethods or delegates (an instance's
// methods cannot be assigned), or null.
inline SQObjectPtr* sqOwnSetSlot(const SQObject& self, const SQObject& key) {
  if (sqtype(self) == OT_INSTANCE) {
    SQInstance* in = _instance(self);
    if (!in->_class) return nullptr;
    SQInteger n = in->_class->_fields->Find(key);
    return n >= 0 ? &in->_values[_integer(in->_class->_fields->_nodes[n].val)] : nullptr;
  }
  return const_cast<SQObjectPtr*>(sqOwnSlot(self, key));
}

// 32-bit integer arithmetic with wrap-around; shifts use the low five bits of the count
inline SQInteger sqIntArith(SQInteger op, SQInteger a, SQInteger b) {
  SQUnsignedInteger ua = (SQUnsignedInteger)a, ub = (SQUnsignedInteger)b;
  switch (op) {
    case '+': return (SQInteger)(ua + ub);
    case '-': return (SQInteger)(ua - ub);
    case '*': return (SQInteger)(ua * ub);
    case '&': return a & b;
    case '|': return a | b;
    case '^': return a ^ b;
    case 'L': return (SQInteger)(ua << (ub & 31));
    case 'R': return a >> (ub & 31);
    case 'U': return (SQInteger)(ua >> (ub & 31));
  }
  return 0;
}

SQObjectPtr sqCreateClosureFromProto(SQVM* v, SQFunctionProto* p);
bool sqCompile(SQVM* v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar* sourcename, SQObjectPtr& out, bool raiseerror, bool lineinfo);
void sqRegisterBaseLib(SQVM* v);
void sqInitDefaultDelegates(SQVM* v);
SQInteger sqFormatString(SQVM* v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output);

// requests above these sizes are script errors rather than failed allocations
#define SQ_MAX_ARRAY_SIZE 0x1000000
#define SQ_MAX_STRING_SIZE 0x4000000
