// Object model: allocation, strings, tables, arrays, functions, classes, weak references and
// the cycle collector.
#include <stdlib.h>

#include "sqvm.h"

// ---- memory -------------------------------------------------------------------------------

void* sq_vm_malloc(SQUnsignedInteger size) { return malloc(size ? size : 1); }
void* sq_vm_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger size) { return realloc(p, size ? size : 1); }
void sq_vm_free(void* p, SQUnsignedInteger) { free(p); }

// ---- reference counting ---------------------------------------------------------------------

// Freeing an object releases what it holds, which can free more: a long chain (a list of a
// million tables) would recurse that deep. Past a fixed depth objects wait in a list that the
// outermost release works through; the waiting object's weak-reference field is the link.
static thread_local int sqDestroyDepth = 0;
static thread_local SQRefCounted* sqDestroyPending = nullptr;

void sqDestroy(SQRefCounted* r) {
  if (r->_weakref) {
    r->_weakref->_obj._type = OT_NULL;
    r->_weakref->_obj._unVal.pRefCounted = nullptr;
    r->_weakref = nullptr;
  }
  if (sqDestroyDepth >= 64) {
    r->_weakref = (SQWeakRef*)sqDestroyPending;
    sqDestroyPending = r;
    return;
  }
  sqDestroyDepth++;
  r->Release();
  if (sqDestroyDepth == 1) {
    while (sqDestroyPending) {
      SQRefCounted* p = sqDestroyPending;
      sqDestroyPending = (SQRefCounted*)p->_weakref;
      p->_weakref = nullptr;
      p->Release();
    }
  }
  sqDestroyDepth--;
}

SQRefCounted::~SQRefCounted() {
  if (_weakref) {
    _weakref->_obj._type = OT_NULL;
    _weakref->_obj._unVal.pRefCounted = nullptr;
    _weakref = nullptr;
  }
}

SQCollectable::SQCollectable(SQSharedState* ss, SQObjectType t) : SQRefCounted(t), _ss(ss) {
  _next = ss->_gcChain;
  if (_next) _next->_prev = this;
  ss->_gcChain = this;
}
SQCollectable::~SQCollectable() {
  if (_prev) _prev->_next = _next;
  else _ss->_gcChain = _next;
  if (_next) _next->_prev = _prev;
}

#define SQ_OBJPTR_CTOR(T, OT) \
  SQObjectPtr::SQObjectPtr(T* t) { _type = OT; _unVal.pRefCounted = t; t->_uiRef++; }
SQ_OBJPTR_CTOR(SQTable, OT_TABLE)
SQ_OBJPTR_CTOR(SQArray, OT_ARRAY)
SQ_OBJPTR_CTOR(SQString, OT_STRING)
SQ_OBJPTR_CTOR(SQClosure, OT_CLOSURE)
SQ_OBJPTR_CTOR(SQNativeClosure, OT_NATIVECLOSURE)
SQ_OBJPTR_CTOR(SQGenerator, OT_GENERATOR)
SQ_OBJPTR_CTOR(SQClass, OT_CLASS)
SQ_OBJPTR_CTOR(SQInstance, OT_INSTANCE)
SQ_OBJPTR_CTOR(SQWeakRef, OT_WEAKREF)
SQ_OBJPTR_CTOR(SQUserData, OT_USERDATA)
SQ_OBJPTR_CTOR(SQFunctionProto, OT_FUNCPROTO)
SQ_OBJPTR_CTOR(SQOuter, OT_OUTER)
SQ_OBJPTR_CTOR(SQVM, OT_THREAD)

const SQChar* sqTypeName(SQObjectType t) {
  switch (t) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_GENERATOR: return "generator";
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: return "function";
    case OT_USERDATA:
    case OT_USERPOINTER: return "userdata";
    case OT_THREAD: return "thread";
    case OT_FUNCPROTO: return "function";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
    case OT_OUTER: return "outer";
  }
  return "unknown";
}
const SQChar* sqTypeNameOf(const SQObject& o) { return sqTypeName(sqtype(o)); }

// ---- strings --------------------------------------------------------------------------------

// long strings hash about 32 sampled characters and their length, so that building a long
// string piece by piece does not rehash all of it every time
SQHash sqHashString(const SQChar* s, SQInteger len) {
  SQHash h = 2166136261u ^ (SQHash)len;
  SQInteger step = (len >> 5) + 1;
  for (SQInteger i = 0; i < len; i += step) h = (h ^ (unsigned char)s[i]) * 16777619u;
  if (len) h = (h ^ (unsigned char)s[len - 1]) * 16777619u;
  return h;
}

void SQStringTable::Init() {
  _numBuckets = 256;
  _buckets = (SQString**)sq_vm_malloc(_numBuckets * sizeof(SQString*));
  memset(_buckets, 0, _numBuckets * sizeof(SQString*));
  _count = 0;
}
void SQStringTable::Done() {
  sq_vm_free(_buckets, _numBuckets * sizeof(SQString*));
  _buckets = nullptr;
}
void SQStringTable::Resize(SQUnsignedInteger n) {
  SQString** nb = (SQString**)sq_vm_malloc(n * sizeof(SQString*));
  memset(nb, 0, n * sizeof(SQString*));
  for (SQUnsignedInteger i = 0; i < _numBuckets; i++) {
    SQString* s = _buckets[i];
    while (s) {
      SQString* nx = s->_nextInChain;
      SQUnsignedInteger b = s->_hash & (n - 1);
      s->_nextInChain = nb[b];
      nb[b] = s;
      s = nx;
    }
  }
  sq_vm_free(_buckets, _numBuckets * sizeof(SQString*));
  _buckets = nb;
  _numBuckets = n;
}
SQString* SQStringTable::Add(SQSharedState* ss, const SQChar* s, SQInteger len) {
  SQHash h = sqHashString(s, len);
  SQUnsignedInteger b = h & (_numBuckets - 1);
  for (SQString* p = _buckets[b]; p; p = p->_nextInChain)
    if (p->_len == len && p->_hash == h && (len == 0 || memcmp(p->_val, s, (size_t)len) == 0)) return p;
  void* m = sq_vm_malloc((SQUnsignedInteger)(sizeof(SQString) + len));
  SQString* ns = new (m) SQString();
  ns->_ss = ss;
  ns->_len = len;
  ns->_hash = h;
  if (len) memcpy(ns->_val, s, (size_t)len);  // an empty text may come without a buffer
  ns->_val[len] = 0;
  ns->_nextInChain = _buckets[b];
  _buckets[b] = ns;
  if (++_count > _numBuckets) Resize(_numBuckets * 2);
  return ns;
}
void SQStringTable::Remove(SQString* s) {
  SQUnsignedInteger b = s->_hash & (_numBuckets - 1);
  SQString** pp = &_buckets[b];
  while (*pp) {
    if (*pp == s) {
      *pp = s->_nextInChain;
      _count--;
      return;
    }
    pp = &(*pp)->_nextInChain;
  }
}
SQString* SQString::Create(SQSharedState* ss, const SQChar* s, SQInteger len) {
  if (len < 0) len = (SQInteger)strlen(s);
  return ss->_strings.Add(ss, s, len);
}
void SQString::Release() {
  _ss->_strings.Remove(this);
  SQInteger len = _len;
  this->~SQString();
  sq_vm_free(this, (SQUnsignedInteger)(sizeof(SQString) + len));
}

// ---- weak references ------------------------------------------------------------------------

SQWeakRef* sqGetWeakRef(SQRefCounted* r, SQObjectType t) {
  if (!r->_weakref) {
    SQWeakRef* w = sqNew<SQWeakRef>();
    w->_obj._type = t;
    w->_obj._unVal.pRefCounted = r;
    r->_weakref = w;
  }
  return r->_weakref;
}
void SQWeakRef::Release() {
  if (ISREFCOUNTED(_obj._type)) _obj._unVal.pRefCounted->_weakref = nullptr;
  sqDelete(this);
}

// ---- tables ---------------------------------------------------------------------------------

// tables of up to this many nodes are made in one allocation with their nodes
#define SQ_TABLE_INLINE_NODES 16

SQTable* SQTable::Create(SQSharedState* ss, SQInteger hint) {
  SQInteger cap = 4;
  while (cap < hint) cap *= 2;
  bool inl = cap <= SQ_TABLE_INLINE_NODES;
  static_assert(sizeof(SQTable) % alignof(Node) == 0, "nodes follow the table");
  size_t extra = inl ? (size_t)cap * (sizeof(Node) + sizeof(SQInteger)) : 0;
  void* m = sq_vm_malloc((SQUnsignedInteger)(sizeof(SQTable) + extra));
  return new (m) SQTable(ss, cap, inl);
}
SQTable::SQTable(SQSharedState* ss, SQInteger cap, bool inl) : SQCollectable(ss, OT_TABLE) {
  _embedded = inl ? (Node*)(this + 1) : nullptr;
  if (inl) {
    _nodes = _embedded;
    _buckets = (SQInteger*)(_nodes + cap);
    _cap = cap;
    for (SQInteger i = 0; i < cap; i++) _buckets[i] = -1;
  } else {
    Rehash(cap);
  }
}
SQTable::~SQTable() {
  Finalize();
  if (_nodes != _embedded) sq_vm_free(_nodes, (SQUnsignedInteger)(_cap * (sizeof(Node) + sizeof(SQInteger))));
}
void SQTable::Release() { sqDelete(this); }
void SQTable::Mark(SQGCMarker& m) {
  if (_delegate) m.MarkObj(_delegate);
  for (SQInteger i = 0; i < _used; i++) {
    m.Mark(_nodes[i].key);
    m.Mark(_nodes[i].val);
  }
}
void SQTable::Finalize() {
  if (_delegate) {
    SQTable* d = _delegate;
    _delegate = nullptr;
    sqReleaseRaw(d);
  }
  Clear();
}
void SQTable::Clear() {
  for (SQInteger i = 0; i < _used; i++) {
    _nodes[i].key.Null();
    _nodes[i].val.Null();
  }
  for (SQInteger i = 0; i < _cap; i++) _buckets[i] = -1;
  _used = 0;
  _count = 0;
}
void SQTable::Rehash(SQInteger newcap) {
  Node* old = _nodes;
  SQInteger oldused = _used, oldcap = _cap;
  _nodes = (Node*)sq_vm_malloc((SQUnsignedInteger)(newcap * (sizeof(Node) + sizeof(SQInteger))));
  _buckets = (SQInteger*)(_nodes + newcap);
  for (SQInteger i = 0; i < newcap; i++) _buckets[i] = -1;
  _cap = newcap;
  _used = 0;
  for (SQInteger i = 0; i < oldused; i++) {
    if (sqtype(old[i].key) == OT_NULL) continue;
    Node* n = &_nodes[_used];
    memcpy((void*)n, (void*)&old[i], sizeof(Node));  // moves the references
    SQHash b = sqHashKey(n->key) & (SQHash)(_cap - 1);
    n->next = _buckets[b];
    _buckets[b] = _used++;
  }
  _count = _used;
  if (old && old != _embedded) sq_vm_free(old, (SQUnsignedInteger)(oldcap * (sizeof(Node) + sizeof(SQInteger))));
}
void SQTable::NewSlot(const SQObject& key, const SQObjectPtr& val) {
  SQInteger i = Find(key);
  if (i >= 0) {
    _nodes[i].val = val;
    return;
  }
  if (_used == _cap) {
    SQObjectPtr keep(val), keepk(key);  // either may live inside this table
    Rehash(_count * 2 >= _cap ? _cap * 2 : _cap);
    NewSlot(keepk, keep);
    return;
  }
  Node* n = &_nodes[_used];
  new (&n->key) SQObjectPtr(key);
  new (&n->val) SQObjectPtr(val);
  SQHash b = sqHashKey(key) & (SQHash)(_cap - 1);
  n->next = _buckets[b];
  _buckets[b] = _used++;
  _count++;
}
bool SQTable::Remove(const SQObject& key) {
  SQHash b = sqHashKey(key) & (SQHash)(_cap - 1);
  SQInteger* pp = &_buckets[b];
  while (*pp >= 0) {
    Node& n = _nodes[*pp];
    if (sqRawEqual(n.key, key)) {
      *pp = n.next;
      n.next = -1;
      SQObjectPtr k(n.key), v(n.val);  // released after the node is consistent
      n.key.Null();
      n.val.Null();
      _count--;
      return true;
    }
    pp = &n.next;
  }
  return false;
}
SQTable* SQTable::Clone() {
  SQTable* t = Create(_ss, _count);
  for (SQInteger i = 0; i < _used; i++)
    if (sqtype(_nodes[i].key) != OT_NULL) t->NewSlot(_nodes[i].key, _nodes[i].val);
  t->SetDelegate(_delegate);
  return t;
}
bool SQTable::SetDelegate(SQTable* d) {
  for (SQTable* p = d; p; p = p->_delegate)
    if (p == this) return false;
  if (d) sqAddRefRaw(d);
  SQTable* old = _delegate;
  _delegate = d;
  if (old) sqReleaseRaw(old);
  return true;
}

// ---- arrays ---------------------------------------------------------------------------------

SQArray::SQArray(SQSharedState* ss, SQInteger n) : SQCollectable(ss, OT_ARRAY) { _values.resize(n); }
SQArray::~SQArray() { _values.freeAll(); }
void SQArray::Release() { sqDelete(this); }
void SQArray::Mark(SQGCMarker& m) {
  for (SQInteger i = 0; i < _values.size; i++) m.Mark(_values[i]);
}

// ---- functions ------------------------------------------------------------------------------

SQInteger SQFunctionProto::GetLine(SQInteger op) const {
  SQInteger line = _lines.size ? _lines[0].line : 0;
  SQInteger lo = 0, hi = _lines.size - 1;
  while (lo <= hi) {  // last entry with op <= the instruction
    SQInteger mid = (lo + hi) / 2;
    if (_lines[mid].op <= op) {
      line = _lines[mid].line;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return line;
}
void SQFunctionProto::Mark(SQGCMarker& m) {
  for (SQInteger i = 0; i < _literals.size; i++) m.Mark(_literals[i]);
  for (SQInteger i = 0; i < _functions.size; i++) _funcproto(_functions[i])->Mark(m);
}

void SQOuter::Release() {
  if (_vm && _valptr != &_value) {  // still open: unlink from the VM
    SQOuter** pp = &_vm->_openOuters;
    while (*pp && *pp != this) pp = &(*pp)->_nextOpen;
    if (*pp) *pp = _nextOpen;
  }
  sqDelete(this);
}
void SQOuter::Mark(SQGCMarker& m) { m.Mark(*_valptr); }

SQClosure::SQClosure(SQSharedState* ss, SQFunctionProto* f) : SQCollectable(ss, OT_CLOSURE), _function(f) {
  _nouters = f->_outers.size;
  _ndefaults = f->_ndefaults;
  if (_nouters) {
    _outervalues = (SQObjectPtr*)sq_vm_malloc((SQUnsignedInteger)(_nouters * sizeof(SQObjectPtr)));
    for (SQInteger i = 0; i < _nouters; i++) new (&_outervalues[i]) SQObjectPtr();
  }
  if (_ndefaults) {
    _defaultparams = (SQObjectPtr*)sq_vm_malloc((SQUnsignedInteger)(_ndefaults * sizeof(SQObjectPtr)));
    for (SQInteger i = 0; i < _ndefaults; i++) new (&_defaultparams[i]) SQObjectPtr();
  }
}
SQClosure::~SQClosure() {
  Finalize();
  if (_outervalues) sq_vm_free(_outervalues, (SQUnsignedInteger)(_nouters * sizeof(SQObjectPtr)));
  if (_defaultparams) sq_vm_free(_defaultparams, (SQUnsignedInteger)(_ndefaults * sizeof(SQObjectPtr)));
}
void SQClosure::Release() { sqDelete(this); }
void SQClosure::Mark(SQGCMarker& m) {
  m.Mark(_function);
  if (_base) m.MarkObj(_base);
  for (SQInteger i = 0; i < _nouters; i++) m.Mark(_outervalues[i]);
  for (SQInteger i = 0; i < _ndefaults; i++) m.Mark(_defaultparams[i]);
}
void SQClosure::Finalize() {
  for (SQInteger i = 0; i < _nouters; i++) _outervalues[i].Null();
  for (SQInteger i = 0; i < _ndefaults; i++) _defaultparams[i].Null();
  SetBase(nullptr);
  _env.Null();
}
void SQClosure::SetBase(SQClass* b) {
  if (b) sqAddRefRaw(b);
  SQClass* old = _base;
  _base = b;
  if (old) sqReleaseRaw(old);
}
SQClosure* SQClosure::Clone() {
  SQClosure* c = sqNew<SQClosure>(_ss, Proto());
  for (SQInteger i = 0; i < _nouters; i++) c->_outervalues[i] = _outervalues[i];
  for (SQInteger i = 0; i < _ndefaults; i++) c->_defaultparams[i] = _defaultparams[i];
  c->_env = _env;
  c->SetBase(_base);
  return c;
}

void SQNativeClosure::Release() { sqDelete(this); }
void SQNativeClosure::Mark(SQGCMarker& m) {
  for (SQInteger i = 0; i < _outervalues.size; i++) m.Mark(_outervalues[i]);
}
SQNativeClosure* SQNativeClosure::Clone() {
  SQNativeClosure* c = sqNew<SQNativeClosure>(_ss, _function);
  for (SQInteger i = 0; i < _outervalues.size; i++) c->_outervalues.push(_outervalues[i]);
  for (SQInteger i = 0; i < _typecheck.size; i++) c->_typecheck.push(_typecheck[i]);
  c->_nparamscheck = _nparamscheck;
  c->_name = _name;
  c->_env = _env;
  return c;
}

void SQGenerator::Release() { sqDelete(this); }
void SQGenerator::Mark(SQGCMarker& m) {
  m.Mark(_closure);
  for (SQInteger i = 0; i < _stack.size; i++) m.Mark(_stack[i]);
}

// ---- classes --------------------------------------------------------------------------------

SQClass::SQClass(SQSharedState* ss, SQClass* base) : SQCollectable(ss, OT_CLASS) {
  _members = SQTable::Create(ss);
  sqAddRefRaw(_members);
  _fields = SQTable::Create(ss);
  sqAddRefRaw(_fields);
  _memberattrs = SQTable::Create(ss);
  sqAddRefRaw(_memberattrs);
  if (base) {
    _base = base;
    sqAddRefRaw(base);
    for (SQInteger i = 0; i < base->_members->_used; i++) {
      SQTable::Node& n = base->_members->_nodes[i];
      if (sqtype(n.key) != OT_NULL) _members->NewSlot(n.key, n.val);
    }
    for (SQInteger i = 0; i < base->_fields->_used; i++) {
      SQTable::Node& n = base->_fields->_nodes[i];
      if (sqtype(n.key) != OT_NULL) _fields->NewSlot(n.key, n.val);
    }
    for (SQInteger i = 0; i < base->_defaults.size; i++) _defaults.push(base->_defaults[i]);
    _constructor = base->_constructor;
    _typetag = base->_typetag;
    _hook = base->_hook;
    _udsize = base->_udsize;
  }
}
SQClass::~SQClass() {
  Finalize();
  sqReleaseRaw(_members);
  sqReleaseRaw(_fields);
  sqReleaseRaw(_memberattrs);
}
void SQClass::Release() { sqDelete(this); }
void SQClass::Mark(SQGCMarker& m) {
  if (_base) m.MarkObj(_base);
  m.MarkObj(_members);
  m.MarkObj(_fields);
  m.MarkObj(_memberattrs);
  for (SQInteger i = 0; i < _defaults.size; i++) m.Mark(_defaults[i]);
  m.Mark(_attributes);
  m.Mark(_constructor);
}
void SQClass::Finalize() {
  _members->Finalize();
  _fields->Finalize();
  _memberattrs->Finalize();
  _defaults.freeAll();
  _attributes.Null();
  _constructor.Null();
  if (_base) {
    SQClass* b = _base;
    _base = nullptr;
    sqReleaseRaw(b);
  }
}
bool SQClass::NewSlot(const SQObject& key, const SQObjectPtr& val, bool bstatic) {
  SQObjectPtr fi;
  if (_fields->Get(key, fi)) {  // an instance variable already declared (or inherited)
    _defaults[_integer(fi)] = val;
    return true;
  }
  bool isfunc = sqtype(val) == OT_CLOSURE || sqtype(val) == OT_NATIVECLOSURE;
  if (bstatic || isfunc || _members->Find(key) >= 0) {
    SQObjectPtr v = val;
    if (sqtype(val) == OT_CLOSURE && !bstatic) {
      // a method remembers the class's base for 'base'
      SQClosure* c = _closure(val);
      if (!c->_base) c->SetBase(_base);
    }
    _members->NewSlot(key, v);
    if (sqtype(key) == OT_STRING && sqtype(_ss->_constructorname) == OT_STRING &&
        _string(key) == _string(_ss->_constructorname))
      _constructor = v;
    return true;
  }
  if (_locked) return false;
  _fields->NewSlot(key, SQObjectPtr((SQInteger)_defaults.size));
  _defaults.push(val);
  return true;
}
bool SQClass::Get(const SQObject& key, SQObjectPtr& val) {
  if (_members->Get(key, val)) return true;
  SQObjectPtr fi;
  if (_fields->Get(key, fi)) {
    val = sqRealVal(_defaults[_integer(fi)]);
    return true;
  }
  return false;
}

SQInstance::SQInstance(SQSharedState* ss, SQClass* c) : SQCollectable(ss, OT_INSTANCE) {
  _class = c;
  sqAddRefRaw(c);
  c->_locked = true;
  for (SQInteger i = 0; i < c->_defaults.size; i++) _values.push(c->_defaults[i]);
  _hook = c->_hook;
  _udsize = c->_udsize;
  if (_udsize) {
    _userpointer = sq_vm_malloc((SQUnsignedInteger)_udsize);
    memset(_userpointer, 0, (size_t)_udsize);
  }
}
SQInstance::~SQInstance() {
  if (_hook && _userpointer) _hook(_userpointer, _udsize);
  if (_udsize && _userpointer) sq_vm_free(_userpointer, (SQUnsignedInteger)_udsize);
  Finalize();
}
void SQInstance::Release() { sqDelete(this); }
void SQInstance::Mark(SQGCMarker& m) {
  if (_class) m.MarkObj(_class);
  for (SQInteger i = 0; i < _values.size; i++) m.Mark(_values[i]);
}
void SQInstance::Finalize() {
  _values.freeAll();
  if (_class) {
    SQClass* c = _class;
    _class = nullptr;
    sqReleaseRaw(c);
  }
}
bool SQInstance::Get(const SQObject& key, SQObjectPtr& val) {
  if (!_class) return false;
  SQObjectPtr fi;
  if (_class->_fields->Get(key, fi)) {
    val = sqRealVal(_values[_integer(fi)]);
    return true;
  }
  return _class->_members->Get(key, val);
}
bool SQInstance::Set(const SQObject& key, const SQObjectPtr& val) {
  if (!_class) return false;
  SQObjectPtr fi;
  if (_class->_fields->Get(key, fi)) {
    _values[_integer(fi)] = val;
    return true;
  }
  return false;
}
bool SQInstance::InstanceOf(SQClass* c) const {
  for (SQClass* p = _class; p; p = p->_base)
    if (p == c) return true;
  return false;
}

SQUserData::SQUserData(SQSharedState* ss, SQInteger size) : SQCollectable(ss, OT_USERDATA), _size(size) {
  _data = sq_vm_malloc((SQUnsignedInteger)(size ? size : 1));
  memset(_data, 0, (size_t)(size ? size : 1));
}
SQUserData::~SQUserData() {
  if (_hook) _hook(_data, _size);
  sq_vm_free(_data, (SQUnsignedInteger)(_size ? _size : 1));
  Finalize();
}
void SQUserData::Release() { sqDelete(this); }
void SQUserData::Mark(SQGCMarker& m) {
  if (_delegate) m.MarkObj(_delegate);
}
void SQUserData::Finalize() {
  if (_delegate) {
    SQTable* d = _delegate;
    _delegate = nullptr;
    sqReleaseRaw(d);
  }
}

// ---- shared state and collector -------------------------------------------------------------

static const SQChar* sqMetaNames[MT_LAST] = {
  "_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get", "_typeof", "_nexti",
  "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};

void SQSharedState::Init() {
  _strings.Init();
  for (int i = 0; i < MT_LAST; i++) _metamethodnames[i] = String(sqMetaNames[i]);
  _constructorname = String("constructor");
  _thisname = String("this");
  _vargvname = String("vargv");
  _registry = SQObjectPtr(SQTable::Create(this));
  _consttable = SQObjectPtr(SQTable::Create(this));
  _refs = SQObjectPtr(SQTable::Create(this));
}

SQChar* SQSharedState::GetScratchPad(SQInteger size) {
  if (size > _scratchpadsize) {
    SQInteger n = size + size / 2 + 16;
    _scratchpad = (SQChar*)sq_vm_realloc(_scratchpad, (SQUnsignedInteger)_scratchpadsize, (SQUnsignedInteger)n);
    _scratchpadsize = n;
  }
  return _scratchpad;
}

// Marks everything reachable from the roots, then breaks up the rest: every unreachable
// object drops its references, which frees the cycles through reference counting.
SQInteger SQSharedState::CollectGarbage(SQVM* vm) {
  for (SQCollectable* c = _gcChain; c; c = c->_next) c->_mark = 0;
  SQGCMarker m;
  if (!_closing) {
    m.Mark(_registry);
    m.Mark(_consttable);
    m.Mark(_refs);
    m.Mark(_table_default_delegate);
    m.Mark(_array_default_delegate);
    m.Mark(_string_default_delegate);
    m.Mark(_number_default_delegate);
    m.Mark(_generator_default_delegate);
    m.Mark(_closure_default_delegate);
    m.Mark(_thread_default_delegate);
    m.Mark(_class_default_delegate);
    m.Mark(_instance_default_delegate);
    m.Mark(_weakref_default_delegate);
    if (_rootvm) m.MarkObj(_rootvm);
    if (vm) m.MarkObj(vm);
    while (m.gray.size) {
      SQCollectable* c = m.gray.back();
      m.gray.pop();
      c->Mark(m);
    }
  }
  SQVec<SQCollectable*> dead;
  for (SQCollectable* c = _gcChain; c; c = c->_next)
    if (!c->_mark) dead.push(c);
  for (SQInteger i = 0; i < dead.size; i++) sqAddRefRaw(dead[i]);
  for (SQInteger i = 0; i < dead.size; i++) dead[i]->Finalize();
  for (SQInteger i = 0; i < dead.size; i++) sqReleaseRaw(dead[i]);
  return dead.size;
}

void SQSharedState::Done() {
  _registry.Null();
  _consttable.Null();
  _refs.Null();
  _table_default_delegate.Null();
  _array_default_delegate.Null();
  _string_default_delegate.Null();
  _number_default_delegate.Null();
  _generator_default_delegate.Null();
  _closure_default_delegate.Null();
  _thread_default_delegate.Null();
  _class_default_delegate.Null();
  _instance_default_delegate.Null();
  _weakref_default_delegate.Null();
  _closing = true;
  CollectGarbage(nullptr);
  for (int i = 0; i < MT_LAST; i++) _metamethodnames[i].Null();
  _constructorname.Null();
  _thisname.Null();
  _vargvname.Null();
  if (_scratchpad) sq_vm_free(_scratchpad, (SQUnsignedInteger)_scratchpadsize);
  _scratchpad = nullptr;
  _strings.Done();
}
