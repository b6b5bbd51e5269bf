// Operators (arithmetic, comparison, string forms) and object access (get, set, new slot,
// delete, clone, iteration) with their metamethods and default delegates.
#include <math.h>
#include <stdio.h>

#include "sqvm.h"

// ---- operators ------------------------------------------------------------------------------

bool SQVM::Arith(SQInteger op, const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res) {
  // The result comes from the first rule that fits: integer pairs, then mixed or float numbers,
  // then string concatenation for '+', then the left operand's metamethod. A false return means an
  // error has been raised.
  SQObjectType ta = sqtype(a), tb = sqtype(b);
  if (ta == OT_INTEGER && tb == OT_INTEGER) {
    SQInteger x = _integer(a), y = _integer(b);
    switch (op) {
      case '/':
        if (y == 0) return Raise_Error("division by zero");
        // The lowest integer divided by -1 does not fit the type and is undefined in C++, so -1 is
        // handled as an unsigned negation that wraps: -2147483648 / -1 gives -2147483648.
        res = (y == -1) ? (SQInteger)(0u - (SQUnsignedInteger)x) : x / y;
        return true;
      case '%':
        if (y == 0) return Raise_Error("modulo by zero");
        // Any integer modulo -1 is 0, and answering directly avoids the same overflow as in the
        // division.
        res = (y == -1) ? 0 : x % y;
        return true;
      default: res = sqIntArith(op, x, y); return true;
    }
  }
  bool isbit = op == '&' || op == '|' || op == '^' || op == 'L' || op == 'R' || op == 'U';
  // At least one side is a float here, so both are computed as floats. Division and modulo have no
  // zero check in this branch, unlike the integer one.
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
  // This test precedes the metamethods, so a table with _add plus a string is concatenated and its
  // _add is not called.
  if (op == '+' && (ta == OT_STRING || tb == OT_STRING)) return StringCat(a, b, res);
  if (isbit) return Raise_Error("bitwise op between '%s' and '%s'", sqTypeName(ta), sqTypeName(tb));
  // Bit operators have returned by now, which leaves '%' as the case that falls to MT_MODULO.
  SQMetaMethod mmid = op == '+' ? MT_ADD : op == '-' ? MT_SUB : op == '*' ? MT_MUL : op == '/' ? MT_DIV : MT_MODULO;
  SQObjectPtr mm;
  // Only the left operand is asked: with a table t that has _add, t + 1 calls it while 1 + t
  // raises the error below.
  if (GetMetaMethod(a, mmid, mm)) {
    SQObject args[2] = {a, b};
    return CallMeta(mm, res, 2, args);
  }
  return Raise_Error("arith op %c on between '%s' and '%s'", (int)op, sqTypeName(ta), sqTypeName(tb));
}

bool SQVM::Negate(const SQObjectPtr& a, SQObjectPtr& res) {
  switch (sqtype(a)) {
    // The unsigned subtraction wraps instead of overflowing, so negating -2147483648 gives
    // -2147483648 again.
    case OT_INTEGER: res = (SQInteger)(0u - (SQUnsignedInteger)_integer(a)); return true;
    case OT_FLOAT: res = -_float(a); return true;
    default: {
      SQObjectPtr mm;
      if (GetMetaMethod(a, MT_UNM, mm)) return CallMeta(mm, res, 1, &a);
    }
  }
  return Raise_Error("attempt to negate a %s", sqTypeNameOf(a));
}

bool SQVM::StringCat(const SQObjectPtr& a, const SQObjectPtr& b, SQObjectPtr& res) {
  SQObjectPtr sa, sb, bb = b;  // a _tostring of a may move the stack that b lives in
  // The left side is converted first, and either conversion can run a _tostring metamethod and
  // fail, in which case the error is already set.
  if (!ToString(a, sa) || !ToString(bb, sb)) return false;
  SQInteger la = _string(sa)->_len, lb = _string(sb)->_len;
  // The limit is tested before the scratch buffer is requested, so an oversized result becomes a
  // script error instead of a huge allocation.
  if (la + lb > SQ_MAX_STRING_SIZE) return Raise_Error("string too long");
  SQChar* buf = _ss->GetScratchPad(la + lb + 1);
  memcpy(buf, _stringval(sa), (size_t)la);
  memcpy(buf + la, _stringval(sb), (size_t)lb);
  // No terminator is written into the buffer, so the length has to be passed: "abc" + 12 copies 3
  // and 2 characters and makes a string of length 5.
  res = _ss->String(buf, la + lb);
  return true;
}

bool SQVM::ToString(const SQObjectPtr& o, SQObjectPtr& res) {
  SQChar buf[64];
  switch (sqtype(o)) {
    case OT_STRING: res = o; return true;
    case OT_INTEGER: snprintf(buf, sizeof(buf), "%d", _integer(o)); break;
    // %g keeps six significant digits and drops trailing zeros, so 1.0 prints as "1" and 0.1234567
    // as "0.123457".
    case OT_FLOAT: snprintf(buf, sizeof(buf), "%g", (double)_float(o)); break;
    case OT_BOOL: snprintf(buf, sizeof(buf), "%s", _integer(o) ? "true" : "false"); break;
    case OT_NULL: snprintf(buf, sizeof(buf), "null"); break;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
      SQObjectPtr mm;
      if (GetMetaMethod(o, MT_TOSTRING, mm)) {
        SQObjectPtr r;
        if (!CallMeta(mm, r, 1, &o)) return false;
        // A _tostring that returns something other than a string is ignored, and the value gets
        // the type and address form below. An error inside the metamethod does end the conversion.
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
  // Whatever _typeof returns becomes the result unchecked, so typeof can yield a value that is not
  // a string.
  if ((sqtype(o) == OT_TABLE || sqtype(o) == OT_INSTANCE || sqtype(o) == OT_USERDATA) && GetMetaMethod(o, MT_TYPEOF, mm))
    return CallMeta(mm, res, 1, &o);
  res = _ss->String(sqTypeNameOf(o));
  return true;
}

bool SQVM::IsEqual(const SQObjectPtr& a, const SQObjectPtr& b) {
  // Equality never runs a metamethod and never raises an error. Values of different types are
  // unequal unless both are numeric, so 1 == 1.0 is true and 1 == "1" is false.
  if (sqtype(a) == sqtype(b)) return sqRawEqual(a, b);
  if ((sqtype(a) & SQOBJECT_NUMERIC) && (sqtype(b) & SQOBJECT_NUMERIC)) return sqToFloat(a) == sqToFloat(b);
  return false;
}

bool SQVM::ObjCmp(const SQObjectPtr& a, const SQObjectPtr& b, SQInteger& res) {
  // On success res is negative, zero or positive as a orders before, with or after b. Equal types
  // are settled in the switch, and mixed types are comparable only when both are numbers or one is
  // null.
  SQObjectType ta = sqtype(a), tb = sqtype(b);
  if (ta == tb) {
    switch (ta) {
      case OT_INTEGER: res = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0); return true;
      case OT_FLOAT: res = _float(a) < _float(b) ? -1 : (_float(a) > _float(b) ? 1 : 0); return true;
      case OT_STRING: {
        SQInteger la = _string(a)->_len, lb = _string(b)->_len;
        // The common prefix is compared as unsigned bytes, and the shorter string comes first when
        // it matches: "ab" against "abc" compares 2 bytes as equal, then 2 < 3 gives -1.
        int c = memcmp(_stringval(a), _stringval(b), (size_t)(la < lb ? la : lb));
        res = c < 0 ? -1 : c > 0 ? 1 : (la < lb ? -1 : la > lb ? 1 : 0);
        return true;
      }
      case OT_TABLE:
      case OT_USERDATA:
      case OT_INSTANCE: {
        SQObjectPtr mm;
        // _cmp is reached only when both operands have the same type, and it is looked up on the
        // left one. Without it the objects fall through to the address order.
        if (GetMetaMethod(a, MT_CMP, mm)) {
          SQObject args[2] = {a, b};
          SQObjectPtr r;
          if (!CallMeta(mm, r, 2, args)) return false;
          if (sqtype(r) != OT_INTEGER) return Raise_Error("_cmp must return an integer");
          res = _integer(r);
          return true;
        }
      }  // fall through
      default:
        // Reference types have no natural order, so identity gives 0 and otherwise the addresses
        // decide. That order is consistent while the objects live but says nothing about their
        // contents.
        if (_rawval(a) == _rawval(b) || ta == OT_NULL) res = 0;
        else res = (uintptr_t)_rawval(a) < (uintptr_t)_rawval(b) ? -1 : 1;
        // Booleans are ordered by value, false before true, which replaces the result computed
        // from the raw values above.
        if (ta == OT_BOOL) res = _integer(a) < _integer(b) ? -1 : (_integer(a) > _integer(b) ? 1 : 0);
        return true;
    }
  }
  if ((ta & SQOBJECT_NUMERIC) && (tb & SQOBJECT_NUMERIC)) {
    SQFloat x = sqToFloat(a), y = sqToFloat(b);
    res = x < y ? -1 : (x > y ? 1 : 0);
    return true;
  }
  // null orders below every other value
  if (ta == OT_NULL || tb == OT_NULL) {
    res = ta == OT_NULL ? -1 : 1;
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
    // The three-way kind hands on the number itself, so a _cmp that returns 5 yields 5, not 1.
    default: res = r; break;
  }
  return true;
}

bool SQVM::InstanceOf(const SQObjectPtr& a, const SQObjectPtr& b, bool& res) {
  // Only the right side has to be a class. A left side that is not an instance gives false without
  // an error.
  if (sqtype(b) != OT_CLASS)
    return Raise_Error("cannot apply instanceof between a %s and a %s", sqTypeNameOf(a), sqTypeNameOf(b));
  res = sqtype(a) == OT_INSTANCE && _instance(a)->InstanceOf(_class(b));
  return true;
}

// ---- object access --------------------------------------------------------------------------

int SQVM::DefaultDelegateGet(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest) {
  // The answer is 1 when the key is found and 0 otherwise, never -1, since this is a plain table
  // lookup that runs no script code. Null and userdata have no case here and always miss.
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
  // _lasterror is consulted only after a failed call: a null there means the metamethod declined
  // the key (0), anything else is a real error (-1).
  if (ok) return 1;
  return sqtype(_lasterror) == OT_NULL ? 0 : -1;
}

// The _get (val null) or _set metamethods along the delegate chain that starts at d, the
// delegate of self. The deepest delegate's metamethod is tried first, each with the object
// whose delegate holds it as 'this', until one answers: 1 answered, 0 none, -1 error.
int SQVM::DelegateMetaMethod(const SQObjectPtr& self, SQTable* d, const SQObjectPtr& key, const SQObjectPtr* val, SQObjectPtr& dest) {
  const SQObjectPtr& name = _ss->_metamethodnames[val ? MT_SET : MT_GET];
  // n counts the delegates and found those that define the metamethod, so the usual case without
  // one returns before any reference is taken.
  SQInteger n = 0, found = 0;
  for (SQTable* p = d; p; p = p->_delegate, n++)
    if (p->Find(name) >= 0) found++;
  if (!found) return 0;
  // These references keep self and the delegates alive even if a metamethod replaces a delegate
  // while the loop runs. Two slots suffice for a single delegate, so the vector is filled only for
  // longer chains.
  SQObjectPtr holders[2] = {self, SQObjectPtr(d)};
  SQVec<SQObjectPtr> chain;  // chain[i]'s delegate is chain[i + 1]
  SQObjectPtr* c = holders;
  if (n > 1) {
    chain.push(self);
    for (SQTable* p = d; p; p = p->_delegate) chain.push(SQObjectPtr(p));
    // The pointer is taken after the last push, because a push may move the vector's memory.
    c = chain.data;
  }
  // With delegates d and e, chain is self, d, e: i = 1 tries e's metamethod with d as 'this', then
  // i = 0 tries d's with self as 'this'.
  for (SQInteger i = n - 1; i >= 0; i--) {
    SQObjectPtr mm;
    // The lookup is repeated here because not every delegate counted need hold the metamethod, and
    // an earlier one may have removed it.
    if (!_table(c[i + 1])->Get(name, mm)) continue;
    // For _get the third entry is only a filler, as CallMeta is then told to pass two values.
    SQObject args[3] = {c[i], key, val ? *val : key};
    SQObjectPtr res;
    int r = MissOrError(CallMeta(mm, res, val ? 3 : 2, args));
    // dest is written only when a _get has answered, so a miss leaves it as it was.
    if (r > 0 && !val) dest = res;
    // Only a miss moves on to the next holder; an answer or an error ends the search.
    if (r != 0) return r;
  }
  return 0;
}

int SQVM::Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool rootFallback) {
  switch (sqtype(self)) {
    case OT_TABLE:
    case OT_USERDATA: {
      // the own slots, those of the delegates, the default delegate, then the _get metamethods
      bool istable = sqtype(self) == OT_TABLE;
      if (istable && _table(self)->Get(key, dest)) return 1;
      SQTable* d = istable ? _table(self)->_delegate : _userdata(self)->_delegate;
      for (SQTable* p = d; p; p = p->_delegate)
        if (p->Get(key, dest)) return 1;
      // A raw read skips default delegates and metamethods; GetFallback still honours rootFallback
      // for it.
      if (raw) break;
      if (istable && DefaultDelegateGet(self, key, dest)) return 1;
      if (d) {
        SQObjectPtr s = self, k = key;  // the metamethods may move the stack they live in
        int r = DelegateMetaMethod(s, d, k, nullptr, dest);
        if (r != 0) return r;
        return GetFallback(s, k, dest, raw, rootFallback);
      }
      break;
    }
    case OT_ARRAY:
      if (sqtype(key) & SQOBJECT_NUMERIC) {
        SQInteger n = sqToInt(key);
        // A numeric key out of range is a miss at once, without trying the fallbacks. Other keys,
        // such as method names, go on to the default delegate.
        if (n >= 0 && n < _array(self)->Size()) {
          dest = sqRealVal(_array(self)->_values[n]);
          return 1;
        }
        return 0;
      }
      break;
    case OT_STRING:
      if (sqtype(key) & SQOBJECT_NUMERIC) {
        SQInteger n = sqToInt(key), len = _string(self)->_len;
        // For a string of length 5, index -1 becomes 4, while -6 stays negative and misses.
        if (n < 0 && n >= -len) n += len;  // negative indexes count from the end
        if (n >= 0 && n < len) {
          // The cast through unsigned char makes bytes above 127 read as 128 to 255 instead of
          // negative numbers.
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
      // An instance asks _get before its default delegate, which GetFallback tries afterwards. A
      // table does it the other way round.
      if (GetMetaMethod(self, MT_GET, mm)) {
        SQObjectPtr s = self, k = key, res;
        SQObject args[2] = {s, k};
        int r = MissOrError(CallMeta(mm, res, 2, args));
        if (r > 0) dest = res;
        if (r != 0) return r;
        return GetFallback(s, k, dest, raw, rootFallback);
      }
      break;
    }
    case OT_CLASS:
      if (_class(self)->Get(key, dest)) return 1;
      break;
    default: break;
  }
  return GetFallback(self, key, dest, raw, rootFallback);
}

// the default delegate of the type (a table's was asked already), then the root table
int SQVM::GetFallback(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool rootFallback) {
  if (!raw && sqtype(self) != OT_TABLE && DefaultDelegateGet(self, key, dest)) return 1;
  // The root table is read directly and not through SQVM::Get, so its own delegates and _get
  // metamethods take no part.
  if (rootFallback && sqtype(_roottable) == OT_TABLE && _table(_roottable)->Get(key, dest)) return 1;
  return 0;
}

// the key is kept: a metamethod may move the stack it lives in before the miss is reported
bool SQVM::GetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool rootFallback) {
  SQObjectPtr k = key;
  int r = Get(self, k, dest, false, rootFallback);
  if (r > 0) return true;
  // Only a miss is reported here; on -1 the error has already been set and must not be replaced.
  if (r == 0) Raise_IdxError(k);
  return false;
}

// The result is 1 when stored, 0 when no slot takes the key and -1 on error. Tables get no new
// slot from an assignment, which is the task of NewSlot.
int SQVM::Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback) {
  switch (sqtype(self)) {
    case OT_TABLE:
    case OT_USERDATA: {
      // an existing slot of the table or of a delegate takes the value, else a _set metamethod
      bool istable = sqtype(self) == OT_TABLE;
      if (istable && _table(self)->Set(key, val)) return 1;
      SQTable* d = istable ? _table(self)->_delegate : _userdata(self)->_delegate;
      for (SQTable* p = d; p; p = p->_delegate)
        if (p->Set(key, val)) return 1;
      if (d) {
        SQObjectPtr s = self, k = key, v = val, unused;  // the stack may move meanwhile
        int r = DelegateMetaMethod(s, d, k, &v, unused);
        if (r != 0) return r;
        return SetFallback(k, v, rootFallback);
      }
      break;
    }
    case OT_ARRAY:
      // A key that is not a number is an error at once, and the root fallback is not tried. An
      // index out of range is a miss, so an assignment never grows an array.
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
        // The copies are needed after the call too, when a _set that declined the key passes it on
        // to SetFallback.
        SQObjectPtr k = key, v = val, res;
        SQObject args[3] = {self, k, v};
        int r = MissOrError(CallMeta(mm, res, 3, args));
        if (r != 0) return r;
        return SetFallback(k, v, rootFallback);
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
    default: break;
  }
  return SetFallback(key, val, rootFallback);
}

int SQVM::SetFallback(const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback) {
  // Only a slot the root table already has is assigned; a missing one stays a miss, so a mistyped
  // name does not create a global.
  if (rootFallback && sqtype(_roottable) == OT_TABLE && _table(_roottable)->Set(key, val)) return 1;
  return 0;
}

bool SQVM::SetOrRaise(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool rootFallback) {
  SQObjectPtr k = key;
  int r = Set(self, k, val, rootFallback);
  if (r > 0) return true;
  if (r == 0) Raise_IdxError(k);
  return false;
}

bool SQVM::NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic) {
  // The test comes before the switch, so a null key is refused even for objects with a _newslot
  // metamethod.
  if (sqtype(key) == OT_NULL) return Raise_Error("null cannot be used as index");
  switch (sqtype(self)) {
    case OT_TABLE: {
      // a key new to the table goes to the delegate's _newslot when it has one
      SQObjectPtr mm;
      // An existing key is overwritten directly, without _newslot being called.
      if (_table(self)->_delegate && _table(self)->Find(key) < 0 && GetMetaMethod(self, MT_NEWSLOT, mm)) {
        SQObject args[3] = {self, key, val};
        SQObjectPtr r;
        // The metamethod replaces the insertion: nothing is stored in the table here and its
        // return value is dropped.
        return CallMeta(mm, r, 3, args);
      }
      _table(self)->NewSlot(key, val);
      return true;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
      SQObjectPtr mm;
      // For instances and userdata _newslot is the only way to accept a new slot.
      if (GetMetaMethod(self, MT_NEWSLOT, mm)) {
        SQObject args[3] = {self, key, val};
        SQObjectPtr r;
        return CallMeta(mm, r, 3, args);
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
      // a _delslot metamethod takes over the deletion
      SQObjectPtr mm;
      // The metamethod is called whether or not the key exists, and its return value becomes the
      // value of the delete expression.
      if (GetMetaMethod(self, MT_DELSLOT, mm)) {
        SQObject args[2] = {self, key};
        return CallMeta(mm, res, 2, args);
      }
      if (sqtype(self) != OT_TABLE) return Raise_Error("cannot delete a slot from %s", sqTypeNameOf(self));
      // The value is fetched before the removal because it is the result of the delete expression;
      // a missing key is an error.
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
      // src holds the original for the _cloned call, which runs after target has been overwritten.
      SQObjectPtr src = self;
      target = SQObjectPtr(_table(src)->Clone());
      SQObjectPtr mm;
      if (GetMetaMethod(target, MT_CLONED, mm)) {
        // _cloned runs with the new copy as 'this' and the original as its argument. Its return
        // value is dropped, so it can adjust the copy but not substitute another object.
        SQObject args[2] = {target, src};
        SQObjectPtr r;
        return CallMeta(mm, r, 2, args);
      }
      return true;
    }
    case OT_ARRAY: {
      SQArray* a = SQArray::Create(_ss, 0);
      target = SQObjectPtr(a);
      SQArray* src = _array(self);
      // The copy is shallow: a table held in an element is shared by both arrays. Arrays have no
      // _cloned step.
      for (SQInteger i = 0; i < src->Size(); i++) a->_values.push(src->_values[i]);
      return true;
    }
    case OT_INSTANCE: {
      SQObjectPtr src = self;
      SQInstance* si = _instance(src);
      // An instance without a class cannot be copied, as the class is needed to create the new
      // one.
      if (!si->_class) return Raise_Error("cloning a %s", sqTypeNameOf(src));
      SQInstance* ni = sqNew<SQInstance>(_ss, si->_class);
      target = SQObjectPtr(ni);
      // The fields are copied one by one and no script constructor is called here; nested objects
      // stay shared with the original.
      for (SQInteger i = 0; i < si->_values.size && i < ni->_values.size; i++) ni->_values[i] = si->_values[i];
      SQObjectPtr mm;
      if (GetMetaMethod(target, MT_CLONED, mm)) {
        SQObject args[2] = {target, src};
        SQObjectPtr r;
        return CallMeta(mm, r, 2, args);
      }
      return true;
    }
    default: return Raise_Error("cloning a %s", sqTypeNameOf(self));
  }
}

int SQVM::ForeachNext(const SQObjectPtr& container, SQObjectPtr& iter, SQObjectPtr& key, SQObjectPtr& val, bool raiseerror) {
  // iter carries the position from one step to the next. Anything but an integer, such as null,
  // starts the walk at 0.
  SQInteger idx = sqtype(iter) == OT_INTEGER ? _integer(iter) : 0;
  switch (sqtype(container)) {
    case OT_TABLE: {
      SQTable* t = _table(container);
      SQInteger n = t->NextIndex(idx);
      if (n < 0) return 0;
      key = t->_nodes[n].key;
      val = sqRealVal(t->_nodes[n].val);
      // The next search starts one past the node just delivered: with nodes 0 and 3 in use, iter
      // becomes 1, then 4, and the third step finds nothing.
      iter = n + 1;
      return 1;
    }
    case OT_ARRAY:
      // The size is read anew at each step, so elements appended by the loop body are visited too.
      if (idx >= _array(container)->Size()) return 0;
      key = idx;
      val = sqRealVal(_array(container)->_values[idx]);
      iter = idx + 1;
      return 1;
    case OT_STRING:
      if (idx >= _string(container)->_len) return 0;
      key = idx;
      val = (SQInteger)(unsigned char)_stringval(container)[idx];
      iter = idx + 1;
      return 1;
    case OT_CLASS: {
      // the methods and static members, then the fields with their defaults (negative keys)
      SQClass* c = _class(container);
      // The sign of iter tells the phase: zero or positive walks the members, negative the fields.
      if (idx >= 0) {
        SQInteger n = c->_members->NextIndex(idx);
        if (n >= 0) {
          key = c->_members->_nodes[n].key;
          val = sqRealVal(c->_members->_nodes[n].val);
          iter = n + 1;
          return 1;
        }
        // The members are used up, so the same step goes on with the first field instead of
        // reporting the end.
        idx = 0;
      } else {
        idx = -idx;
      }
      SQInteger n = c->_fields->NextIndex(idx);
      if (n < 0) return 0;
      key = c->_fields->_nodes[n].key;
      // A field's node stores its index into _defaults, not the value itself.
      val = sqRealVal(c->_defaults[_integer(c->_fields->_nodes[n].val)]);
      // n + 1 is at least 1, so the stored number is always negative and cannot be taken for a
      // member position: field node 0 stores -1, and the next step searches from 1.
      iter = -(n + 1);
      return 1;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
      SQObjectPtr mm;
      if (!GetMetaMethod(container, MT_NEXTI, mm)) {
        Raise_Error("cannot iterate %s", sqTypeNameOf(container));
        return -1;
      }
      SQObject args[2] = {container, iter};
      // _nexti receives the previous iter and returns the next key, with null ending the loop.
      SQObjectPtr next;
      if (!CallMeta(mm, next, 2, args)) return -1;
      if (sqtype(next) == OT_NULL) return 0;
      SQObjectPtr v;
      // The value is read through normal indexing, so a _get may supply it, and a key that cannot
      // be read raises an error.
      if (!GetOrRaise(container, next, v, false)) return -1;
      key = next;
      iter = next;
      val = v;
      return 1;
    }
    case OT_GENERATOR: {
      SQGenerator* g = _generator(container);
      if (g->_state == SQGenerator::eDead) return 0;
      // keep holds a reference to the generator while its code runs, since g is used again
      // afterwards.
      SQObjectPtr keep = container, v;
      if (!Execute(nullptr, 0, Top(), v, raiseerror, g)) return -1;
      // A generator that is dead after running has returned instead of yielding, so its return
      // value is dropped and the loop ends.
      if (g->_state == SQGenerator::eDead) return 0;
      // Here iter stores the key just delivered and not the next position, so the first step gives
      // 0 and later ones add 1.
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

