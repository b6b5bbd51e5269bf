// Operators (arithmetic, comparison, string forms) and object access (get, set, new slot,
// delete, clone, iteration) with their metamethods and default delegates.
#include <math.h>
#include <stdio.h>

#include "sqvm.h"

// ---- operators ------------------------------------------------------------------------------

bool SQVM::Arith(SQInteger op, const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res) {
  SQObjectType ta = sqtype(a), tb = sqtype(b);
  if (ta == OT_INTEGER && tb == OT_INTEGER) {
    SQInteger x = _integer(a), y = _integer(b);
    switch (op) {
      case '/':
        if (y == 0) return Raise_Error("division by zero");
        res = (y == -1) ? (SQInteger)(0u - (SQUnsignedInteger)x) : x / y;
        return true;
      case '%':
        if (y == 0) return Raise_Error("modulo by zero");
        res = (y == -1) ? 0 : x % y;
        return true;
      default: res = sqIntArith(op, x, y); return true;
    }
  }
  bool isbit = op == '&' || op == '|' || op == '^' || op == 'L' || op == 'R' || op == 'U';
  if ((ta & SQOBJECT_NUMERIC) && (tb & SQOBJECT_NUMERIC)) {
    if (isbit) return Raise_Error("bitwise op between '%s' and '%s'", sqTypeName(ta), sqTypeName(tb));
    SQFloat x = sqToFloat(a), y = sqToFloat(b);
    switch (op) {
      case '+': res = x + y; break;
      case '-': res = x - y; break;
      case '*': res = x * y; break;
      case '/': res = x / y; break;
      case '%': res = (SQFloat)fmod((double)x, (double)y); break;
    }
    return true;
  }
  if (op == '+' && (ta == OT_STRING || tb == OT_STRING)) return StringCat(a, b, res);
  if (isbit) return Raise_Error("bitwise op between '%s' and '%s'", sqTypeName(ta), sqTypeName(tb));
  SQMetaMethod mmid = op == '+' ? MT_ADD : op == '-' ? MT_SUB : op == '*' ? MT_MUL : op == '/' ? MT_DIV : MT_MODULO;
  SQObjectPtr mm;
  if (GetMetaMethod(a, mmid, mm)) {
    if (!EnsureStack(2)) return false;
    Push(a);
    Push(b);
    return CallMetaMethod(mm, 2, res);
  }
  return Raise_Error("arith op %c on between '%s' and '%s'", (int)op, sqTypeName(ta), sqTypeName(tb));
}

bool SQVM::Negate(const SQObjectPtr& a, SQObjectPtr& res) {
  switch (sqtype(a)) {
    case OT_INTEGER: res = (SQInteger)(0u - (SQUnsignedInteger)_integer(a)); return true;
    case OT_FLOAT: res = -_float(a); return true;
    default: {
      SQObjectPtr mm;
      if (GetMetaMethod(a, MT_UNM, mm)) {
        if (!EnsureStack(1)) return false;
        Push(a);
        return CallMetaMethod(mm, 1, res);
      }
    }
  }
  return Raise_Error("attempt to negate a %s", sqTypeNameOf(a));
}

bool SQVM::StringCat(const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res) {
  SQObjectPtr sa, sb;
  if (!ToString(a, sa) || !ToString(b, sb)) return false;
  SQInteger la = _string(sa)->_len, lb = _string(sb)->_len;
  if (la + lb > SQ_MAX_STRING_SIZE) return Raise_Error("string too long");
  SQChar* buf = _ss->GetScratchPad(la + lb + 1);
  memcpy(buf, _stringval(sa), (size_t)la);
  memcpy(buf + la, _stringval(sb), (size_t)lb);
  res = _ss->String(buf, la + lb);
  return true;
}

bool SQVM::ToString(const SQObjectPtr& o, SQObjectPtr& res) {
  SQChar buf[64];
  switch (sqtype(o)) {
    case OT_STRING: res = o; return true;
    case OT_INTEGER: snprintf(buf, sizeof(buf), "%d", _integer(o)); break;
    case OT_FLOAT: snprintf(buf, sizeof(buf), "%g", (double)_float(o)); break;
    case OT_BOOL: snprintf(buf, sizeof(buf), "%s", _integer(o) ? "true" : "false"); break;
    case OT_NULL: snprintf(buf, sizeof(buf), "null"); break;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
      SQObjectPtr mm;
      if (GetMetaMethod(o, MT_TOSTRING, mm)) {
        if (!EnsureStack(1)) return false;
        Push(o);
        SQObjectPtr r;
        if (!CallMetaMethod(mm, 1, r)) return false;
        if (sqtype(r) == OT_STRING) {
          res = r;
          return true;
        }
      }
    }  // fall through
    default: snprintf(buf, sizeof(buf), "(%s : 0x%p)", sqTypeNameOf(o), (void*)_rawval(o)); break;
  }
  res = _ss->String(buf);
  return true;
}

bool SQVM::TypeOf(const SQObjectPtr& o, SQObjectPtr& res) {
  SQObjectPtr mm;
  if ((sqtype(o) == OT_TABLE || sqtype(o) == OT_INSTANCE || sqtype(o) == OT_USERDATA) && GetMetaMethod(o, MT_TYPEOF, mm)) {
    if (!EnsureStack(1)) return false;
    Push(o);
    return CallMetaMethod(mm, 1, res);
  }
  res = _ss->String(sqTypeNameOf(o));
  return true;
}

bool SQVM::IsEqual(const SQObjectPtr& a, const SQObjectPtr& b) {
  if (sqtype(a) == sqtype(b)) return sqRawEqual(a, b);
  if ((sqtype(a) & SQOBJECT_NUMERIC) && (sqtype(b) & SQOBJECT_NUMERIC)) return sqToFloat(a) == sqToFloat(b);
  return false;
}

bool SQVM::ObjCmp(const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& res) {
  SQObjectType ta = sqtype(a), tb = sqtype(b);
  if (ta == tb) {
    switch (ta) {
      case OT_INTEGER: res = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0); return true;
      case OT_FLOAT: res = _float(a) < _float(b) ? -1 : (_float(a) > _float(b) ? 1 : 0); return true;
      case OT_STRING: {
        SQInteger la = _string(a)->_len, lb = _string(b)->_len;
        int c = memcmp(_stringval(a), _stringval(b), (size_t)(la < lb ? la : lb));
        res = c < 0 ? -1 : c > 0 ? 1 : (la < lb ? -1 : la > lb ? 1 : 0);
        return true;
      }
      case OT_TABLE:
      case OT_USERDATA:
      case OT_INSTANCE: {
        SQObjectPtr mm;
        if (GetMetaMethod(a, MT_CMP, mm)) {
          if (!EnsureStack(2)) return false;
          Push(a);
          Push(b);
          SQObjectPtr r;
          if (!CallMetaMethod(mm, 2, r)) return false;
          if (sqtype(r) != OT_INTEGER) return Raise_Error("_cmp must return an integer");
          res = _integer(r);
          return true;
        }
      }  // fall through
      default:
        if (_rawval(a) == _rawval(b) || ta == OT_NULL) res = 0;
        else res = (uintptr_t)_rawval(a) < (uintptr_t)_rawval(b) ? -1 : 1;
        if (ta == OT_BOOL) res = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0);
        return true;
    }
  }
  if ((ta & SQOBJECT_NUMERIC) && (tb & SQOBJECT_NUMERIC)) {
    SQFloat x = sqToFloat(a), y = sqToFloat(b);
    res = x < y ? -1 : (x > y ? 1 : 0);
    return true;
  }
  return Raise_CompareError(a, b);
}

bool SQVM::CmpOp(SQInteger kind, const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res) {
  SQInteger r;
  if (!ObjCmp(a, b, r)) return false;
  switch (kind) {
    case CMP_LT: res = SQObjectPtr::Bool(r < 0); break;
    case CMP_LE: res = SQObjectPtr::Bool(r <= 0); break;
    case CMP_GT: res = SQObjectPtr::Bool(r > 0); break;
    case CMP_GE: res = SQObjectPtr::Bool(r >= 0); break;
    default: res = r; break;
  }
  return true;
}

bool SQVM::InstanceOf(const SQObjectPtr& a, const SQObjectPtr& b, bool& res) {
  if (sqtype(b) != OT_CLASS)
    return Raise_Error("cannot apply instanceof between a %s and a %s", sqTypeNameOf(a), sqTypeNameOf(b));
  res = sqtype(a) == OT_INSTANCE && _instance(a)->InstanceOf(_class(b));
  return true;
}

// ---- object access --------------------------------------------------------------------------

int SQVM::DefaultDelegateGet(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest) {
  SQObjectPtr* d;
  switch (sqtype(self)) {
    case OT_TABLE: d = &_ss->_table_default_delegate; break;
    case OT_ARRAY: d = &_ss->_array_default_delegate; break;
    case OT_STRING: d = &_ss->_string_default_delegate; break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: d = &_ss->_number_default_delegate; break;
    case OT_GENERATOR: d = &_ss->_generator_default_delegate; break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: d = &_ss->_closure_default_delegate; break;
    case OT_THREAD: d = &_ss->_thread_default_delegate; break;
    case OT_CLASS: d = &_ss->_class_default_delegate; break;
    case OT_INSTANCE: d = &_ss->_instance_default_delegate; break;
    case OT_WEAKREF: d = &_ss->_weakref_default_delegate; break;
    default: return 0;
  }
  if (sqtype(*d) != OT_TABLE) return 0;
  return _table(*d)->Get(key, dest) ? 1 : 0;
}

// _get and _set 'throw null' when the key does not exist: a miss, not an error
int SQVM::MissOrError(bool ok) {
  if (ok) return 1;
  return sqtype(_lasterror) == OT_NULL ? 0 : -1;
}

int SQVM::Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool rootFallback) {
  switch (sqtype(self)) {
    case OT_TABLE: {
      if (_table(self)->Get(key, dest)) return 1;
      if (raw) break;
      for (SQTable* d = _table(self)->_delegate; d; d = d->_delegate)
        if (d->Get(key, dest)) return 1;
      SQObjectPtr mm;
      if (_table(self)->_delegate && GetMetaMethod(self, MT_GET, mm)) {
        if (!EnsureStack(2)) return -1;
        Push(self);
        Push(key);
        return MissOrError(CallMetaMethod(mm, 2, dest));
      }
      break;
    }
    case OT_ARRAY:
      if (sqtype(key) & SQOBJECT_NUMERIC) {
        SQInteger n = sqToInt(key);
        if (n >= 0 && n < _array(self)->Size()) {
          dest = _array(self)->_values[n];
          return 1;
        }
        return 0;
      }
      break;
    case OT_STRING:
      if (sqtype(key) & SQOBJECT_NUMERIC) {
        SQInteger n = sqToInt(key);
        if (n >= 0 && n < _string(self)->_len) {
          dest = (SQInteger)(unsigned char)_stringval(self)[n];
          return 1;
        }
        return 0;
      }
      break;
    case OT_INSTANCE: {
      if (_instance(self)->Get(key, dest)) return 1;
      if (raw) break;
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_GET, mm)) {
        if (!EnsureStack(2)) return -1;
        Push(self);
        Push(key);
        return MissOrError(CallMetaMethod(mm, 2, dest));
      }
      break;
    }
    case OT_CLASS:
      if (_class(self)->Get(key, dest)) return 1;
      break;
    case OT_USERDATA: {
      if (raw) break;
      for (SQTable* d = _userdata(self)->_delegate; d; d = d->_delegate)
        if (d->Get(key, dest)) return 1;
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_GET, mm)) {
        if (!EnsureStack(2)) return -1;
        Push(self);
        Push(key);
        return MissOrError(CallMetaMethod(mm, 2, dest));
      }
      break;
    }
    default: break;
  }
  if (!raw && DefaultDelegateGet(self, key, dest)) return 1;
  if (rootFallback && sqtype(_roottable) == OT_TABLE && _table(_roottable)->Get(key, dest)) return 1;
  return 0;
}

bool SQVM::GetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool rootFallback) {
  int r = Get(self, key, dest, false, rootFallback);
  if (r > 0) return true;
  if (r == 0) Raise_IdxError(key);
  return false;
}

int SQVM::Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback) {
  switch (sqtype(self)) {
    case OT_TABLE: {
      if (_table(self)->Set(key, val)) return 1;
      SQObjectPtr mm;
      if (_table(self)->_delegate && GetMetaMethod(self, MT_SET, mm)) {
        if (!EnsureStack(3)) return -1;
        Push(self);
        Push(key);
        Push(val);
        SQObjectPtr r;
        return MissOrError(CallMetaMethod(mm, 3, r));
      }
      break;
    }
    case OT_ARRAY:
      if (!(sqtype(key) & SQOBJECT_NUMERIC)) {
        Raise_Error("indexing %s with %s", sqTypeNameOf(self), sqTypeNameOf(key));
        return -1;
      } else {
        SQInteger n = sqToInt(key);
        if (n >= 0 && n < _array(self)->Size()) {
          _array(self)->_values[n] = val;
          return 1;
        }
        return 0;
      }
    case OT_INSTANCE: {
      if (_instance(self)->Set(key, val)) return 1;
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_SET, mm)) {
        if (!EnsureStack(3)) return -1;
        Push(self);
        Push(key);
        Push(val);
        SQObjectPtr r;
        return MissOrError(CallMetaMethod(mm, 3, r));
      }
      break;
    }
    case OT_CLASS: {
      SQClass* c = _class(self);
      if (c->_members->Find(key) >= 0 || c->_fields->Find(key) >= 0) {
        c->NewSlot(key, val, false);
        return 1;
      }
      break;
    }
    case OT_USERDATA: {
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_SET, mm)) {
        if (!EnsureStack(3)) return -1;
        Push(self);
        Push(key);
        Push(val);
        SQObjectPtr r;
        return MissOrError(CallMetaMethod(mm, 3, r));
      }
      break;
    }
    default: break;
  }
  if (rootFallback && sqtype(_roottable) == OT_TABLE && _table(_roottable)->Set(key, val)) return 1;
  return 0;
}

bool SQVM::SetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback) {
  int r = Set(self, key, val, rootFallback);
  if (r > 0) return true;
  if (r == 0) Raise_IdxError(key);
  return false;
}

bool SQVM::NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic) {
  if (sqtype(key) == OT_NULL) return Raise_Error("null cannot be used as index");
  switch (sqtype(self)) {
    case OT_TABLE: {
      SQObjectPtr mm;
      if (_table(self)->_delegate && _table(self)->Find(key) < 0 && GetMetaMethod(self, MT_NEWSLOT, mm)) {
        if (!EnsureStack(3)) return false;
        Push(self);
        Push(key);
        Push(val);
        SQObjectPtr r;
        return CallMetaMethod(mm, 3, r);
      }
      _table(self)->NewSlot(key, val);
      return true;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
      SQObjectPtr mm;
      if (GetMetaMethod(self, MT_NEWSLOT, mm)) {
        if (!EnsureStack(3)) return false;
        Push(self);
        Push(key);
        Push(val);
        SQObjectPtr r;
        return CallMetaMethod(mm, 3, r);
      }
      return Raise_Error("class instances do not support the new slot operator");
    }
    case OT_CLASS:
      if (!_class(self)->NewSlot(key, val, bstatic)) {
        return Raise_Error("trying to modify a class that has already been instantiated");
      }
      return true;
    default: return Raise_Error("indexing %s with %s", sqTypeNameOf(self), sqTypeNameOf(key));
  }
}

bool SQVM::DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res) {
  switch (sqtype(self)) {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
      SQObjectPtr mm;
      if (sqtype(self) != OT_TABLE || _table(self)->_delegate) {
        if (GetMetaMethod(self, MT_DELSLOT, mm)) {
          if (!EnsureStack(2)) return false;
          Push(self);
          Push(key);
          return CallMetaMethod(mm, 2, res);
        }
      }
      if (sqtype(self) != OT_TABLE) return Raise_Error("cannot delete a slot from %s", sqTypeNameOf(self));
      if (!_table(self)->Get(key, res)) return Raise_IdxError(key);
      _table(self)->Remove(key);
      return true;
    }
    default: return Raise_Error("attempt to delete a slot from a %s", sqTypeNameOf(self));
  }
}

bool SQVM::Clone(const SQObjectPtr& self, SQObjectPtr& target) {
  switch (sqtype(self)) {
    case OT_TABLE: {
      target = SQObjectPtr(_table(self)->Clone());
      SQObjectPtr mm;
      if (GetMetaMethod(target, MT_CLONED, mm)) {
        if (!EnsureStack(2)) return false;
        Push(target);
        Push(self);
        SQObjectPtr r;
        return CallMetaMethod(mm, 2, r);
      }
      return true;
    }
    case OT_ARRAY: {
      SQArray* a = SQArray::Create(_ss, 0);
      target = SQObjectPtr(a);
      SQArray* src = _array(self);
      for (SQInteger i = 0; i < src->Size(); i++) a->_values.push(src->_values[i]);
      return true;
    }
    case OT_INSTANCE: {
      SQInstance* src = _instance(self);
      if (!src->_class) return Raise_Error("cloning a %s", sqTypeNameOf(self));
      SQInstance* ni = sqNew<SQInstance>(_ss, src->_class);
      target = SQObjectPtr(ni);
      for (SQInteger i = 0; i < src->_values.size && i < ni->_values.size; i++) ni->_values[i] = src->_values[i];
      SQObjectPtr mm;
      if (GetMetaMethod(target, MT_CLONED, mm)) {
        if (!EnsureStack(2)) return false;
        Push(target);
        Push(self);
        SQObjectPtr r;
        return CallMetaMethod(mm, 2, r);
      }
      return true;
    }
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_GENERATOR:
    case OT_CLASS:
    case OT_USERDATA:
    case OT_THREAD: return Raise_Error("cloning a %s", sqTypeNameOf(self));
    default: target = self; return true;
  }
}

int SQVM::ForeachNext(SQObjectPtr& container, SQObjectPtr& iter, SQObjectPtr& key, SQObjectPtr& val, bool raiseerror) {
  SQInteger idx = sqtype(iter) == OT_INTEGER ? _integer(iter) : 0;
  switch (sqtype(container)) {
    case OT_TABLE: {
      SQTable* t = _table(container);
      SQInteger n = t->NextIndex(idx);
      if (n < 0) return 0;
      key = t->_nodes[n].key;
      val = t->_nodes[n].val;
      iter = n + 1;
      return 1;
    }
    case OT_ARRAY:
      if (idx >= _array(container)->Size()) return 0;
      key = idx;
      val = _array(container)->_values[idx];
      iter = idx + 1;
      return 1;
    case OT_STRING:
      if (idx >= _string(container)->_len) return 0;
      key = idx;
      val = (SQInteger)(unsigned char)_stringval(container)[idx];
      iter = idx + 1;
      return 1;
    case OT_CLASS: {
      SQTable* t = _class(container)->_members;
      SQInteger n = t->NextIndex(idx);
      if (n < 0) return 0;
      key = t->_nodes[n].key;
      val = t->_nodes[n].val;
      iter = n + 1;
      return 1;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
      SQObjectPtr mm;
      if (!GetMetaMethod(container, MT_NEXTI, mm)) {
        Raise_Error("cannot iterate %s", sqTypeNameOf(container));
        return -1;
      }
      if (!EnsureStack(2)) return -1;
      Push(container);
      Push(iter);
      SQObjectPtr next;
      if (!CallMetaMethod(mm, 2, next)) return -1;
      if (sqtype(next) == OT_NULL) return 0;
      SQObjectPtr v;
      if (!GetOrRaise(container, next, v, false)) return -1;
      key = next;
      iter = next;
      val = v;
      return 1;
    }
    case OT_GENERATOR: {
      SQGenerator* g = _generator(container);
      if (g->_state == SQGenerator::eDead) return 0;
      SQObjectPtr keep = container, v;
      if (!Execute(nullptr, 0, Top(), v, raiseerror, g)) return -1;
      if (g->_state == SQGenerator::eDead) return 0;
      idx = sqtype(iter) == OT_INTEGER ? _integer(iter) + 1 : 0;
      key = idx;
      iter = idx;
      val = v;
      return 1;
    }
    default:
      Raise_Error("cannot iterate %s", sqTypeNameOf(container));
      return -1;
  }
}

