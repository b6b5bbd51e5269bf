// Internal object model of the VM: values, reference counting, strings, tables, arrays,
// closures, classes, instances, weak references and the shared state. Shared by every file
// of the library; never included by users.
#pragma once

#include <new>
#include <stdint.h>
#include <string.h>

#include "squirrel.h"

struct SQSharedState;
struct SQGCMarker;

// ---- memory -------------------------------------------------------------------------------

template <class T, class... A>
T* sqNew(A... a) {
  void* m = sq_vm_malloc(sizeof(T));
  return new (m) T(a...);
}
template <class T>
void sqDelete(T* p) {
  p->~T();
  sq_vm_free(p, sizeof(T));
}

// Growable array on the VM heap; elements must be relocatable by memcpy.
template <class T>
struct SQVec {
  T* data = nullptr;
  SQInteger size = 0;
  SQInteger cap = 0;
  SQVec() {}
  SQVec(const SQVec&) = delete;
  SQVec& operator=(const SQVec&) = delete;
  ~SQVec() { freeAll(); }
  void freeAll() {
    for (SQInteger i = 0; i < size; i++) data[i].~T();
    if (data) sq_vm_free(data, (SQUnsignedInteger)(cap * sizeof(T)));
    data = nullptr;
    size = cap = 0;
  }
  void reserve(SQInteger n) {
    if (n <= cap) return;
    SQInteger nc = cap ? cap : 4;
    while (nc < n) nc *= 2;
    data = (T*)sq_vm_realloc(data, (SQUnsignedInteger)(cap * sizeof(T)), (SQUnsignedInteger)(nc * sizeof(T)));
    cap = nc;
  }
  T& push(const T& v) {
    if (size == cap) {
      T tmp(v);  // v may live inside the buffer
      reserve(size + 1);
      new (&data[size]) T(tmp);
    } else {
      new (&data[size]) T(v);
    }
    return data[size++];
  }
  void pop() { data[--size].~T(); }
  T& back() { return data[size - 1]; }
  T& operator[](SQInteger i) { return data[i]; }
  const T& operator[](SQInteger i) const { return data[i]; }
  void resize(SQInteger n, const T& fill = T()) {
    if (n > size) {
      reserve(n);
      for (SQInteger i = size; i < n; i++) new (&data[i]) T(fill);
    } else {
      for (SQInteger i = n; i < size; i++) data[i].~T();
    }
    size = n;
  }
  void insert(SQInteger at, const T& v) {
    T tmp(v);
    reserve(size + 1);
    memmove((void*)&data[at + 1], (void*)&data[at], (size_t)(size - at) * sizeof(T));
    new (&data[at]) T(tmp);
    size++;
  }
  void remove(SQInteger at) {
    data[at].~T();
    memmove((void*)&data[at], (void*)&data[at + 1], (size_t)(size - at - 1) * sizeof(T));
    size--;
  }
  void clear() { resize(0); }
};

// ---- reference counted objects -------------------------------------------------------------

struct SQRefCounted {
  SQUnsignedInteger _uiRef = 0;
  struct SQWeakRef* _weakref = nullptr;
  SQObjectType _otype;
  explicit SQRefCounted(SQObjectType t) : _otype(t) {}
  virtual ~SQRefCounted();
  virtual void Release() = 0;  // frees the object (reference count reached zero)
};

// Objects that can take part in reference cycles: linked in the shared state's chain.
struct SQCollectable : SQRefCounted {
  SQCollectable* _next = nullptr;
  SQCollectable* _prev = nullptr;
  SQSharedState* _ss;
  SQUnsignedInteger _mark = 0;
  SQCollectable(SQSharedState* ss, SQObjectType t);
  ~SQCollectable() override;
  virtual void Mark(SQGCMarker& m) = 0;
  virtual void Finalize() = 0;  // drops every reference the object holds
};

void sqDestroy(SQRefCounted* r);
inline void sqAddRefRaw(SQRefCounted* r) { r->_uiRef++; }
inline void sqReleaseRaw(SQRefCounted* r) {
  if (--r->_uiRef == 0) sqDestroy(r);
}

struct SQObjectPtr : SQObject {
  SQObjectPtr() {
    _type = OT_NULL;
    _unVal.pRefCounted = nullptr;
  }
  SQObjectPtr(const SQObjectPtr& o) {
    _type = o._type;
    _unVal = o._unVal;
    if (ISREFCOUNTED(_type)) _unVal.pRefCounted->_uiRef++;
  }
  SQObjectPtr(const SQObject& o) {
    _type = o._type;
    _unVal = o._unVal;
    if (ISREFCOUNTED(_type)) _unVal.pRefCounted->_uiRef++;
  }
  SQObjectPtr(SQRefCounted* r, SQObjectType t) {
    _type = t;
    _unVal.pRefCounted = r;
    r->_uiRef++;
  }
  SQObjectPtr(struct SQTable* t);
  SQObjectPtr(struct SQArray* t);
  SQObjectPtr(struct SQString* t);
  SQObjectPtr(struct SQClosure* t);
  SQObjectPtr(struct SQNativeClosure* t);
  SQObjectPtr(struct SQGenerator* t);
  SQObjectPtr(struct SQClass* t);
  SQObjectPtr(struct SQInstance* t);
  SQObjectPtr(struct SQWeakRef* t);
  SQObjectPtr(struct SQUserData* t);
  SQObjectPtr(struct SQFunctionProto* t);
  SQObjectPtr(struct SQOuter* t);
  SQObjectPtr(struct SQVM* t);
  explicit SQObjectPtr(SQInteger i) {
    _type = OT_INTEGER;
    _unVal.pRefCounted = nullptr;
    _unVal.nInteger = i;
  }
  explicit SQObjectPtr(SQFloat f) {
    _type = OT_FLOAT;
    _unVal.pRefCounted = nullptr;
    _unVal.fFloat = f;
  }
  static SQObjectPtr Bool(bool b) {
    SQObjectPtr o;
    o._type = OT_BOOL;
    o._unVal.nInteger = b ? 1 : 0;
    return o;
  }
  static SQObjectPtr UserPointer(SQUserPointer p) {
    SQObjectPtr o;
    o._type = OT_USERPOINTER;
    o._unVal.pUserPointer = p;
    return o;
  }
  ~SQObjectPtr() {
    if (ISREFCOUNTED(_type)) sqReleaseRaw(_unVal.pRefCounted);
  }
  SQObjectPtr& operator=(const SQObject& o) {
    SQObjectType ot = _type;
    SQObjectValue ov = _unVal;
    _type = o._type;
    _unVal = o._unVal;
    if (ISREFCOUNTED(_type)) _unVal.pRefCounted->_uiRef++;
    if (ISREFCOUNTED(ot)) sqReleaseRaw(ov.pRefCounted);
    return *this;
  }
  SQObjectPtr& operator=(const SQObjectPtr& o) { return *this = (const SQObject&)o; }
  SQObjectPtr& operator=(SQInteger i) {
    Null();
    _type = OT_INTEGER;
    _unVal.nInteger = i;
    return *this;
  }
  SQObjectPtr& operator=(SQFloat f) {
    Null();
    _type = OT_FLOAT;
    _unVal.fFloat = f;
    return *this;
  }
  void Null() {
    SQObjectType ot = _type;
    SQObjectValue ov = _unVal;
    _type = OT_NULL;
    _unVal.pRefCounted = nullptr;
    if (ISREFCOUNTED(ot)) sqReleaseRaw(ov.pRefCounted);
  }
};

#define sqtype(o) ((o)._type)
#define _integer(o) ((o)._unVal.nInteger)
#define _float(o) ((o)._unVal.fFloat)
#define _string(o) ((o)._unVal.pString)
#define _table(o) ((o)._unVal.pTable)
#define _array(o) ((o)._unVal.pArray)
#define _closure(o) ((o)._unVal.pClosure)
#define _nativeclosure(o) ((o)._unVal.pNativeClosure)
#define _generator(o) ((o)._unVal.pGenerator)
#define _class(o) ((o)._unVal.pClass)
#define _instance(o) ((o)._unVal.pInstance)
#define _weakref(o) ((o)._unVal.pWeakRef)
#define _userdata(o) ((o)._unVal.pUserData)
#define _userpointer(o) ((o)._unVal.pUserPointer)
#define _funcproto(o) ((o)._unVal.pFunctionProto)
#define _thread(o) ((o)._unVal.pThread)
#define _outer(o) ((o)._unVal.pOuter)
#define _refcounted(o) ((o)._unVal.pRefCounted)
#define _rawval(o) ((o)._unVal.pRefCounted)
#define _stringval(o) (_string(o)->_val)

inline SQFloat sqToFloat(const SQObject& o) {
  return sqtype(o) == OT_INTEGER ? (SQFloat)_integer(o) : _float(o);
}
inline SQInteger sqFloatToInt(SQFloat f) {
  // saturating conversion: a float outside the integer range is undefined in C
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return 0x7fffffff;
  if (f <= -2147483648.0f) return (SQInteger)0x80000000u;
  return (SQInteger)f;
}
inline SQInteger sqToInt(const SQObject& o) {
  return sqtype(o) == OT_INTEGER ? _integer(o) : sqFloatToInt(_float(o));
}
inline bool sqIsFalse(const SQObject& o) {
  switch (sqtype(o)) {
    case OT_NULL: return true;
    case OT_INTEGER:
    case OT_BOOL: return _integer(o) == 0;
    case OT_FLOAT: return _float(o) == 0.0f;
    default: return false;
  }
}
inline bool sqRawEqual(const SQObject& a, const SQObject& b) {
  if (sqtype(a) != sqtype(b)) return false;
  switch (sqtype(a)) {
    case OT_NULL: return true;
    case OT_INTEGER:
    case OT_BOOL: return _integer(a) == _integer(b);
    case OT_FLOAT: return _float(a) == _float(b);
    default: return _rawval(a) == _rawval(b);
  }
}

// ---- strings --------------------------------------------------------------------------------

struct SQString : SQRefCounted {
  SQSharedState* _ss;
  SQString* _nextInChain;
  SQInteger _len;
  SQHash _hash;
  SQChar _val[1];
  SQString() : SQRefCounted(OT_STRING) {}
  void Release() override;
  static SQString* Create(SQSharedState* ss, const SQChar* s, SQInteger len = -1);
};

struct SQStringTable {
  SQString** _buckets = nullptr;
  SQUnsignedInteger _numBuckets = 0;
  SQUnsignedInteger _count = 0;
  void Init();
  void Done();
  SQString* Add(SQSharedState* ss, const SQChar* s, SQInteger len);
  void Remove(SQString* s);
  void Resize(SQUnsignedInteger n);
};

SQHash sqHashString(const SQChar* s, SQInteger len);

// ---- weak references -----------------------------------------------------------------------

struct SQWeakRef : SQRefCounted {
  SQObject _obj;  // not counted; nulled when the target dies
  SQWeakRef() : SQRefCounted(OT_WEAKREF) {
    _obj._type = OT_NULL;
    _obj._unVal.pRefCounted = nullptr;
  }
  void Release() override;
};
SQWeakRef* sqGetWeakRef(SQRefCounted* r, SQObjectType t);
// a container hands out the target of a weak reference stored in it, not the reference
inline const SQObject& sqRealVal(const SQObject& o) { return sqtype(o) == OT_WEAKREF ? _weakref(o)->_obj : o; }

// ---- tables ---------------------------------------------------------------------------------

inline SQHash sqHashKey(const SQObject& k) {
  switch (sqtype(k)) {
    case OT_STRING: return _string(k)->_hash;
    case OT_INTEGER:
    case OT_BOOL: return (SQHash)_integer(k) * 2654435761u;
    case OT_FLOAT: {
      SQHash h;
      memcpy(&h, &_float(k), sizeof(h));
      return h * 2654435761u;
    }
    default: {
      uintptr_t p = (uintptr_t)_rawval(k);
      return (SQHash)((p >> 3) ^ (p >> 17)) * 2654435761u;
    }
  }
}

// A hash table that keeps its entries in insertion order: the nodes are filled in order and
// each bucket heads a chain of node indexes. Nodes and buckets share one block; a small table
// has it inside its own allocation.
struct SQTable : SQCollectable {
  struct Node {
    SQObjectPtr key;
    SQObjectPtr val;
    SQInteger next;  // next node index in the bucket, -1 ends
  };
  SQTable* _delegate = nullptr;
  Node* _nodes = nullptr;  // in insertion order; a deleted node has a null key
  SQInteger* _buckets = nullptr;  // _cap chain heads after the nodes
  Node* _embedded;        // the node block allocated with the table (null if none)
  SQInteger _used = 0;   // nodes used (including deleted)
  SQInteger _count = 0;  // live entries
  SQInteger _cap = 0;    // node capacity == bucket count
  SQTable(SQSharedState* ss, SQInteger cap, bool inl);
  ~SQTable() override;
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override;
  static SQTable* Create(SQSharedState* ss, SQInteger hint = 0);

  SQInteger Find(const SQObject& key) const {
    SQHash b = sqHashKey(key) & (SQHash)(_cap - 1);
    if (sqtype(key) == OT_STRING) {  // strings are interned: one text, one object
      for (SQInteger i = _buckets[b]; i >= 0; i = _nodes[i].next)
        if (_nodes[i].key._unVal.pString == key._unVal.pString && sqtype(_nodes[i].key) == OT_STRING) return i;
      return -1;
    }
    for (SQInteger i = _buckets[b]; i >= 0; i = _nodes[i].next)
      if (sqRawEqual(_nodes[i].key, key)) return i;
    return -1;
  }
  bool Get(const SQObject& key, SQObjectPtr& val) const {
    SQInteger i = Find(key);
    if (i < 0) return false;
    val = sqRealVal(_nodes[i].val);
    return true;
  }
  bool Set(const SQObject& key, const SQObjectPtr& val) {  // only existing keys
    SQInteger i = Find(key);
    if (i < 0) return false;
    _nodes[i].val = val;
    return true;
  }
  void NewSlot(const SQObject& key, const SQObjectPtr& val);
  bool Remove(const SQObject& key);
  void Clear();
  SQInteger CountUsed() const { return _count; }
  // iteration: returns the next live node index at or after idx, -1 at the end
  SQInteger NextIndex(SQInteger idx) const {
    while (idx < _used) {
      if (sqtype(_nodes[idx].key) != OT_NULL) return idx;
      idx++;
    }
    return -1;
  }
  SQTable* Clone();
  bool SetDelegate(SQTable* d);
  void Rehash(SQInteger newcap);
};

// ---- arrays ---------------------------------------------------------------------------------

struct SQArray : SQCollectable {
  SQVec<SQObjectPtr> _values;
  SQArray(SQSharedState* ss, SQInteger n);
  ~SQArray() override;
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override { _values.freeAll(); }
  static SQArray* Create(SQSharedState* ss, SQInteger n) { return sqNew<SQArray>(ss, n); }
  SQInteger Size() const { return _values.size; }
};

// ---- functions ------------------------------------------------------------------------------

struct SQInstruction {
  uint16_t op;
  uint16_t a;
  int32_t arg;
};

struct SQLocalVarInfo {
  SQObjectPtr name;
  SQInteger pos;
  SQInteger start_op;
  SQInteger end_op;
};
struct SQLineInfo {
  SQInteger op;
  SQInteger line;
};
struct SQOuterVarInfo {
  SQObjectPtr name;
  SQInteger fromLocal;  // 1: slot of the enclosing function, 0: outer of the enclosing function
  SQInteger index;
};

struct SQFunctionProto : SQRefCounted {
  SQSharedState* _ss;
  SQObjectPtr _name;
  SQObjectPtr _source;
  SQVec<SQObjectPtr> _literals;
  SQVec<SQObjectPtr> _functions;
  SQVec<SQInstruction> _code;
  SQVec<SQLineInfo> _lines;
  SQVec<SQLocalVarInfo> _localvars;
  SQVec<SQOuterVarInfo> _outers;
  SQVec<SQObjectPtr> _paramnames;
  SQInteger _nparams = 1;  // including 'this'
  SQInteger _ndefaults = 0;
  SQInteger _stacksize = 1;  // local slots
  SQInteger _maxstack = 0;   // operand stack depth
  bool _varparams = false;
  bool _generator = false;
  explicit SQFunctionProto(SQSharedState* ss) : SQRefCounted(OT_FUNCPROTO), _ss(ss) {}
  void Release() override { sqDelete(this); }
  SQInteger GetLine(SQInteger op) const;
  void Mark(SQGCMarker& m);
};

struct SQOuter : SQCollectable {
  SQObjectPtr* _valptr;  // into a VM stack while open, else &_value
  SQObjectPtr _value;
  SQOuter* _nextOpen = nullptr;
  struct SQVM* _vm = nullptr;  // owner of the stack while open
  SQOuter(SQSharedState* ss, SQObjectPtr* p) : SQCollectable(ss, OT_OUTER), _valptr(p) {}
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override { _value.Null(); }
};

struct SQClosure : SQCollectable {
  SQObjectPtr _function;  // the SQFunctionProto
  SQObjectPtr _env;       // weak reference to the bound environment, or null
  SQClass* _base = nullptr;
  SQObjectPtr* _outervalues = nullptr;  // SQOuter objects
  SQObjectPtr* _defaultparams = nullptr;
  SQInteger _nouters = 0, _ndefaults = 0;
  SQClosure(SQSharedState* ss, SQFunctionProto* f);
  ~SQClosure() override;
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override;
  SQFunctionProto* Proto() const { return _funcproto(_function); }
  void SetBase(SQClass* b);
  SQClosure* Clone();
};

struct SQNativeClosure : SQCollectable {
  SQFUNCTION _function;
  SQVec<SQObjectPtr> _outervalues;
  SQVec<SQInteger> _typecheck;
  SQObjectPtr _name;
  SQObjectPtr _env;
  SQInteger _nparamscheck = 0;
  SQNativeClosure(SQSharedState* ss, SQFUNCTION f) : SQCollectable(ss, OT_NATIVECLOSURE), _function(f) {}
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override {
    _outervalues.freeAll();
    _env.Null();
  }
  SQNativeClosure* Clone();
};

struct SQExceptionTrap {
  SQInteger stackbase;  // operand stack top to restore, relative to the frame base
  SQInteger localbase;  // first local slot declared inside the try block
  SQInteger ip;         // handler
};

struct SQGenerator : SQCollectable {
  enum State { eRunning, eSuspended, eDead };
  SQObjectPtr _closure;
  SQVec<SQObjectPtr> _stack;  // the frame's slots and operand stack while suspended
  SQVec<SQExceptionTrap> _traps;
  SQInteger _ip = 0;
  State _state = eSuspended;
  SQGenerator(SQSharedState* ss, SQClosure* c) : SQCollectable(ss, OT_GENERATOR) { _closure = SQObjectPtr(c); }
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override {
    _stack.freeAll();
    _closure.Null();
    _state = eDead;
  }
};

// ---- classes --------------------------------------------------------------------------------

struct SQClass : SQCollectable {
  SQClass* _base = nullptr;
  SQTable* _members;  // name -> value for methods and static members
  SQTable* _fields;   // name -> index into _defaults for instance variables
  SQVec<SQObjectPtr> _defaults;
  SQTable* _memberattrs;  // name -> attributes
  SQObjectPtr _attributes;
  SQUserPointer _typetag = nullptr;
  SQRELEASEHOOK _hook = nullptr;
  SQInteger _udsize = 0;
  bool _locked = false;
  SQObjectPtr _constructor;
  SQClass(SQSharedState* ss, SQClass* base);
  ~SQClass() override;
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override;
  bool NewSlot(const SQObject& key, const SQObjectPtr& val, bool bstatic);
  bool Get(const SQObject& key, SQObjectPtr& val);
  bool GetMetaMethod(const SQObject& name, SQObjectPtr& out) { return _members->Get(name, out); }
};

struct SQInstance : SQCollectable {
  SQClass* _class;
  SQVec<SQObjectPtr> _values;
  SQUserPointer _userpointer = nullptr;
  SQRELEASEHOOK _hook = nullptr;
  SQInteger _udsize = 0;
  SQInstance(SQSharedState* ss, SQClass* c);
  ~SQInstance() override;
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override;
  bool Get(const SQObject& key, SQObjectPtr& val);
  bool Set(const SQObject& key, const SQObjectPtr& val);
  bool InstanceOf(SQClass* c) const;
};

struct SQUserData : SQCollectable {
  SQTable* _delegate = nullptr;
  SQUserPointer _typetag = nullptr;
  SQRELEASEHOOK _hook = nullptr;
  SQInteger _size;
  SQUserPointer _data;
  SQUserData(SQSharedState* ss, SQInteger size);
  ~SQUserData() override;
  void Release() override;
  void Mark(SQGCMarker& m) override;
  void Finalize() override;
};

// ---- collector ------------------------------------------------------------------------------

struct SQGCMarker {
  SQVec<SQCollectable*> gray;
  void Mark(const SQObject& o) {
    switch (sqtype(o)) {
      case OT_TABLE:
      case OT_ARRAY:
      case OT_CLOSURE:
      case OT_NATIVECLOSURE:
      case OT_GENERATOR:
      case OT_CLASS:
      case OT_INSTANCE:
      case OT_USERDATA:
      case OT_OUTER:
      case OT_THREAD: MarkObj((SQCollectable*)_refcounted(o)); break;
      case OT_FUNCPROTO: _funcproto(o)->Mark(*this); break;
      case OT_WEAKREF: break;  // weak: does not keep its target
      default: break;
    }
  }
  void MarkObj(SQCollectable* c) {
    if (c && !c->_mark) {
      c->_mark = 1;
      gray.push(c);
    }
  }
};

// ---- shared state ---------------------------------------------------------------------------

enum SQMetaMethod {
  MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_UNM, MT_MODULO, MT_SET, MT_GET, MT_TYPEOF, MT_NEXTI,
  MT_CMP, MT_CALL, MT_CLONED, MT_NEWSLOT, MT_DELSLOT, MT_TOSTRING, MT_NEWMEMBER, MT_INHERITED,
  MT_LAST
};

struct SQSharedState {
  SQStringTable _strings;
  SQCollectable* _gcChain = nullptr;
  SQObjectPtr _metamethodnames[MT_LAST];
  SQObjectPtr _registry;
  SQObjectPtr _consttable;
  SQObjectPtr _refs;  // table: object -> count of sq_addref holds
  SQObjectPtr _constructorname;
  SQObjectPtr _thisname;
  SQObjectPtr _vargvname;
  SQObjectPtr _table_default_delegate;
  SQObjectPtr _array_default_delegate;
  SQObjectPtr _string_default_delegate;
  SQObjectPtr _number_default_delegate;
  SQObjectPtr _generator_default_delegate;
  SQObjectPtr _closure_default_delegate;
  SQObjectPtr _thread_default_delegate;
  SQObjectPtr _class_default_delegate;
  SQObjectPtr _instance_default_delegate;
  SQObjectPtr _weakref_default_delegate;
  SQCOMPILERERROR _compilererrorhandler = nullptr;
  SQPRINTFUNCTION _printfunc = nullptr;
  SQPRINTFUNCTION _errorfunc = nullptr;
  bool _debuginfo = true;
  bool _notifyallexceptions = false;
  SQChar* _scratchpad = nullptr;
  SQInteger _scratchpadsize = 0;
  struct SQVM* _rootvm = nullptr;
  bool _closing = false;
  void Init();
  void Done();
  SQInteger CollectGarbage(struct SQVM* vm);
  SQChar* GetScratchPad(SQInteger size);
  SQObjectPtr String(const SQChar* s, SQInteger len = -1) { return SQObjectPtr(SQString::Create(this, s, len)); }
};

const SQChar* sqTypeName(SQObjectType t);
const SQChar* sqTypeNameOf(const SQObject& o);
