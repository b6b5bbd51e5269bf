// Compiler: one pass from tokens to the stack machine's bytecode.
//
// Every expression leaves its value on the operand stack above the function's local slots.
// An expression that may still be assigned to is described by an SQExpState (a local slot,
// an outer variable, an object and key already pushed, or a name looked up through 'this')
// until the parser knows whether it is read, assigned, incremented or called.
#include <stdarg.h>
#include <stdio.h>

#include "sqlexer.h"
#include "sqvm.h"

namespace {

// The exception that Error() throws to unwind the recursive-descent parser in one step. It carries
// nothing itself: the message and position are stored in the compiler before the throw, and
// Compile() catches it and turns it into a false return.
struct SQCompileError {
  int dummy;
};

// The kind also tells what is already on the operand stack. For E_LOCAL, E_OUTER and E_THISK
// nothing has been emitted yet, for E_VALUE and E_BASE the value is there, and for E_FIELD both
// object and key are there. Code that consumes a state must respect this, or the depth kept in
// curstack goes wrong.
enum ExpKind { E_VALUE, E_LOCAL, E_OUTER, E_FIELD, E_THISK, E_BASE };
struct SQExpState {
  ExpKind kind = E_VALUE;
  SQInteger idx = 0;  // slot, outer index or literal index
  // Lets a following call fetch the method from the base but pass the current 'this' as receiver,
  // instead of passing the base.
  bool basefield = false;  // E_FIELD whose object is 'base'
};

// A named slot of the function being compiled. Its index in FuncState::locals is its slot number,
// so locals have to be ended in reverse order of declaration. startop is the code position where
// the scope begins, and captured is set once an inner function refers to the slot.
struct LocalVar {
  SQObjectPtr name;
  SQInteger startop;
  bool captured;
};

// Jumps of a loop or switch whose targets are still unknown. breaks and continues hold the code
// positions of emitted jumps until EndLoop() patches them. nlocals and ntraps are the state that
// LeaveTo() has to restore before such a jump.
struct LoopInfo {
  SQVec<SQInteger> breaks;
  SQVec<SQInteger> continues;
  SQInteger nlocals;  // locals alive when the loop began (a 'break' closes the rest)
  SQInteger ntraps;
  bool isswitch;
};

// Compile state of one function. Instances form a stack through parent, the innermost being the
// one that receives code. The prototype is reference counted through protoobj, with proto as a
// plain alias of it, so the prototype outlives this struct once somebody else holds a reference.
struct FuncState {
  FuncState* parent;
  SQObjectPtr protoobj;
  SQFunctionProto* proto;
  SQVec<LocalVar> locals;
  // Maps a literal to its index in the prototype's literal list, so a repeated name or string
  // takes a single entry. It is held by a raw reference, taken in the constructor and released in
  // the destructor.
  SQTable* literalmap;
  // Operand stack depth at the current code position, not counting local slots. It is tracked by
  // hand through the delta arguments, and Statement() checks that it is back to 0 at the end of
  // each statement. maxstack records its peak.
  SQInteger curstack = 0;
  SQInteger maxstack = 0;
  SQInteger ntraps = 0;
  SQInteger lastline = -1;
  // Guards the instruction merging. Rewriting an instruction that precedes a jump target would
  // change what the code arriving by that jump sees, so Fusable() and EmitPop() compare against
  // this first.
  SQInteger lasttarget = -1;  // highest code position that a jump lands on
  SQVec<LoopInfo*> loops;
  FuncState(SQSharedState* ss, FuncState* p) : parent(p) {
    proto = sqNew<SQFunctionProto>(ss);
    protoobj = SQObjectPtr(proto);
    literalmap = SQTable::Create(ss);
    sqAddRefRaw(literalmap);
  }
  // An error can leave loops open, so their LoopInfo objects are freed here rather than only in
  // EndLoop().
  ~FuncState() {
    sqReleaseRaw(literalmap);
    for (SQInteger i = 0; i < loops.size; i++) sqDelete(loops[i]);
  }
  SQInteger Pos() const { return proto->_code.size; }
};

class SQCompiler {
 public:
  SQCompiler(SQVM* v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar* sourcename, bool lineinfo)
      : _vm(v), _ss(v->_ss), _lex(v->_ss, rg, up, &SQCompiler::LexError, this), _lineinfo(lineinfo) {
    _sourcename = _ss->String(sourcename ? sourcename : "unknown");
    _error[0] = 0;
  }
  // Walks the whole chain because an error may strike inside nested functions. After a successful
  // compile only the main function is left here, and its prototype survives through the reference
  // that Compile() handed out.
  ~SQCompiler() {
    while (_fs) {
      FuncState* p = _fs->parent;
      sqDelete(_fs);
      _fs = p;
    }
  }
  bool Compile(SQObjectPtr& out);
  const SQChar* ErrorText() const { return _error; }
  SQInteger _errline = 0, _errcolumn = 0;

 private:
  SQVM* _vm;
  SQSharedState* _ss;
  SQLexer _lex;
  bool _lineinfo;
  SQObjectPtr _sourcename;
  SQInteger _token = 0;
  FuncState* _fs = nullptr;
  SQChar _error[256];

  // The message goes through "%s" so that a percent sign inside it is not read as a format
  // directive.
  static void LexError(void* ud, const SQChar* msg) { ((SQCompiler*)ud)->Error("%s", msg); }
  // Formats the message into the fixed buffer, cutting it off if it is too long, notes where the
  // current token starts and throws. As it does not return, callers need no cleanup path: whatever
  // they allocated must be reachable from _fs or owned by a local object.
  [[noreturn]] void Error(const SQChar* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(_error, sizeof(_error), fmt, ap);
    va_end(ap);
    _errline = _lex._tokenline;
    _errcolumn = _lex._tokencolumn;
    throw SQCompileError{0};
  }

  // ---- tokens ----
  void Lex() { _token = _lex.Lex(); }
  // Checks the current token, reads the next one and returns the text of the one consumed. Only
  // identifiers and string literals carry text; for other tokens the result is null. Codes above
  // 255 are named tokens whose spelling comes from the lexer, smaller ones are plain characters.
  SQObjectPtr Expect(SQInteger tok) {
    if (_token != tok) {
      if (tok == TK_IDENTIFIER && _token == TK_CONSTRUCTOR) {
        // 'constructor' is a name wherever a name is expected
      } else if (tok == TK_IDENTIFIER) {
        Error("expected 'IDENTIFIER'");
      } else if (tok > 255) {
        const SQChar* s = _lex.Tok2Str(tok);
        Error("expected '%s'", s ? s : "?");
      } else {
        Error("expected '%c'", (int)tok);
      }
    }
    // The text is copied before Lex(), which moves the lexer on to the next token and its value.
    SQObjectPtr ret;
    if (tok == TK_IDENTIFIER) {
      ret = _token == TK_CONSTRUCTOR ? _ss->_constructorname : _lex._svalue;
    } else if (tok == TK_STRING_LITERAL) {
      ret = _lex._svalue;
    }
    Lex();
    return ret;
  }
  // A statement ends where the look-ahead token starts on a later line than the previous token, or
  // at ';', '}' or the end of input. Thus "a = 1 b = 2" on one line is an error, while the same
  // two statements on separate lines are accepted.
  bool IsEndOfStatement() {
    return _lex._tokenline != _lex._lasttokenline || _token == TK_EOF || _token == '}' || _token == ';';
  }
  void OptionalSemicolon() {
    if (_token == ';') {
      Lex();
      return;
    }
    if (!IsEndOfStatement()) Error("end of statement expected (; or lf)");
  }

  // ---- emission ----
  void Emit(SQInteger op, SQInteger a, SQInteger arg, SQInteger delta) {
    // an instruction belongs to the line of the last token read (the look-ahead token may
    // already be on the next line)
    SQFunctionProto* p = _fs->proto;
    SQInteger line = _lex._lasttokenline;
    // A line entry marks the first instruction of a run from the same line, so one is added only
    // when the line changes. If the last entry already refers to this position it is overwritten,
    // which keeps one entry per position.
    if (_lineinfo && line != _fs->lastline) {
      SQLineInfo li{p->_code.size, line};
      if (p->_lines.size && p->_lines.back().op == li.op) p->_lines.back().line = li.line;
      else p->_lines.push(li);
      _fs->lastline = line;
    }
    SQInstruction i;
    i.op = (uint16_t)op;
    i.a = (uint16_t)a;
    i.arg = (int32_t)arg;
    p->_code.push(i);
    // delta is the net stack effect of the instruction. A wrong value here is not noticed at once;
    // it shows up as the stack imbalance error at the end of the statement, or as a maxstack that
    // is too small.
    _fs->curstack += delta;
    if (_fs->curstack > _fs->maxstack) _fs->maxstack = _fs->curstack;
  }
  // the last instruction may be merged with the next one: no jump lands after it
  SQInstruction* Fusable() {
    SQFunctionProto* p = _fs->proto;
    // Take "x + (c ? 1 : 2)": the last instruction loads 2, but the branch that loaded 1 jumps to
    // just after it, so folding the 2 into the addition would break that path. A jump landing on
    // the last instruction itself is refused too, since LocalFieldObject() merges the last two and
    // nothing may land between them.
    if (!p->_code.size || _fs->lasttarget >= _fs->Pos() - 1) return nullptr;
    return &p->_code.back();
  }
  // Emits a forward jump with an empty target and returns its position for PatchJump(). A JZ
  // straight after a comparison is folded into a compare-and-branch instruction. Three-way
  // comparisons are left out because they yield a value to be tested rather than a plain
  // condition.
  SQInteger EmitJump(SQInteger op, SQInteger delta) {
    SQInstruction* last = op == OP_JZ ? Fusable() : nullptr;
    if (last && last->op == OP_CMP && last->a != CMP_3W) {
      last->op = OP_JCMP;
      _fs->curstack += delta;
      return _fs->Pos() - 1;
    }
    // The merged instruction needs its argument for the jump distance, so the constant moves to a
    // second word behind it. "if (x < 10)" becomes JCMPK followed by a word holding 10. The jump
    // to patch is the first of the two, hence Pos() - 2.
    if (last && last->op == OP_CMPK && last->a != CMP_3W) {
      SQInteger k = last->arg;
      last->op = OP_JCMPK;
      last->arg = 0;
      Emit(OP_JCMPK, 0, k, delta);  // data word: the constant
      _fs->proto->_code.back().op = OP_LOADNULL;  // never executed
      return _fs->Pos() - 2;
    }
    Emit(op, 0, 0, delta);
    return _fs->Pos() - 1;
  }
  // Distances count from the instruction after the jump: a jump at 5 to position 9 stores 3. Being
  // relative, they stay valid when a whole block of code is moved, which ForStatement() relies on.
  void PatchJump(SQInteger at, SQInteger to) {
    _fs->proto->_code[at].arg = (int32_t)(to - (at + 1));
    if (to > _fs->lasttarget) _fs->lasttarget = to;
  }
  void PatchHere(SQInteger at) { PatchJump(at, _fs->Pos()); }
  // For targets already known. With the jump emitted at position 10 and a target of 2 the argument
  // is 2 - 11 = -9. Pos() is read before Emit() appends, so the + 1 stands for the position after
  // the jump.
  void EmitJumpBack(SQInteger op, SQInteger to, SQInteger delta) {
    Emit(op, 0, to - (_fs->Pos() + 1), delta);
  }
  // Discards n values. For a single value it first tries to tell the instruction that produced it
  // not to leave a result: "x = 5;" compiles to LOADINT and a STOREL that keeps its value, and
  // clearing the STOREL's flag saves the POP. curstack is lowered by hand in these cases because
  // nothing is emitted.
  void EmitPop(SQInteger n) {
    if (n <= 0) return;
    SQFunctionProto* p = _fs->proto;
    // The last instruction is only altered in place, so a jump landing on it does no harm. One
    // landing just after it does, because that path would still need the POP.
    if (n == 1 && p->_code.size && _fs->lasttarget < _fs->Pos()) {
      SQInstruction& last = p->_code.back();
      if ((last.op == OP_STOREL || last.op == OP_STOREOUTER) && last.a == 1) {
        last.a = 0;
        _fs->curstack--;
        return;
      }
      // Once the result is dropped, the old and the new value no longer matter, so a postfix
      // increment becomes the prefix form with bit 4 set to mean that nothing is pushed. Bit 2,
      // which tells ++ from --, is left as it was.
      if ((last.op == OP_INCL || last.op == OP_PINCL) && !(last.a & 4)) {
        last.op = OP_INCL;
        last.a |= 4;
        _fs->curstack--;
        return;
      }
      if ((last.op == OP_SET || last.op == OP_SETK || last.op == OP_SETLK || last.op == OP_SETLL) &&
          !(last.a & SQ_SET_DISCARD)) {
        last.a |= SQ_SET_DISCARD;
        _fs->curstack--;
        return;
      }
    }
    Emit(OP_POP, 0, n, -n);
  }
  // The object of a field access just pushed from a local slot (LOADL, then LOADK of the key
  // or LOADL of a key local), as the last two instructions that may be merged: the slot, or -1.
  // kop is the key instruction's op.
  SQInteger LocalFieldObject(SQInteger kop) {
    SQInstruction* last = Fusable();
    SQFunctionProto* p = _fs->proto;
    if (!last || last->op != kop || p->_code.size < 2) return -1;
    SQInstruction& obj = p->_code[p->_code.size - 2];
    // The merged instructions store the object's slot in the same operand that carries the
    // SQ_SET_DISCARD bit. A slot number at or above that bit could not be told from the flag, so
    // such accesses keep the unmerged form.
    if (obj.op != OP_LOADL || obj.arg >= SQ_SET_DISCARD || (kop == OP_LOADL && last->arg >= SQ_SET_DISCARD)) return -1;
    return obj.arg;
  }
  // drops the last n instructions (they are merged into the next) and their line entries
  void Unemit(SQInteger n, SQInteger delta) {
    SQFunctionProto* p = _fs->proto;
    p->_code.resize(p->_code.size - n);
    while (p->_lines.size && p->_lines.back().op >= p->_code.size) p->_lines.pop();
    _fs->lastline = p->_lines.size ? p->_lines.back().line : -1;
    _fs->curstack -= delta;
  }
  // Returns the index of a literal, adding it on first use. Null is refused here; EmitLoadValue()
  // gives null, booleans and integers instructions of their own, so they do not take up a literal.
  SQInteger Literal(const SQObjectPtr& o) {
    SQObjectPtr idx;
    SQObjectPtr key = o;
    if (sqtype(o) == OT_NULL) Error("internal: null literal");
    if (_fs->literalmap->Get(key, idx)) return _integer(idx);
    SQInteger n = _fs->proto->_literals.size;
    _fs->proto->_literals.push(o);
    _fs->literalmap->NewSlot(key, SQObjectPtr(n));
    return n;
  }
  void EmitLoadValue(const SQObjectPtr& o) {
    switch (sqtype(o)) {
      case OT_NULL: Emit(OP_LOADNULL, 0, 1, 1); break;
      case OT_BOOL: Emit(OP_LOADBOOL, 0, _integer(o), 1); break;
      case OT_INTEGER: Emit(OP_LOADINT, 0, _integer(o), 1); break;
      default: Emit(OP_LOADK, 0, Literal(o), 1); break;
    }
  }

  // ---- locals and outers ----
  SQInteger PushLocal(const SQObjectPtr& name) {
    LocalVar lv;
    lv.name = name;
    lv.startop = _fs->Pos();
    lv.captured = false;
    _fs->locals.push(lv);
    SQInteger n = _fs->locals.size;
    if (n > _fs->proto->_stacksize) _fs->proto->_stacksize = n;
    return n - 1;
  }
  // Ends the scope of every local above n; returns whether one of them was captured.
  bool PopLocals(SQInteger n) {
    bool captured = false;
    while (_fs->locals.size > n) {
      LocalVar& lv = _fs->locals.back();
      if (lv.captured) captured = true;
      // Names starting with '@' are slots the compiler makes for itself in foreach and switch.
      // They are kept out of the debug information.
      if (sqtype(lv.name) == OT_STRING && _stringval(lv.name)[0] != '@') {
        SQLocalVarInfo info;
        info.name = lv.name;
        info.pos = _fs->locals.size - 1;
        info.start_op = lv.startop;
        info.end_op = _fs->Pos();
        _fs->proto->_localvars.push(info);
      }
      _fs->locals.pop();
    }
    return captured;
  }
  // Ends the scope of the locals above n and emits a CLOSE from slot n up. Without locals in the
  // scope nothing is emitted, so callers may call it after a statement that already closed its own
  // block.
  void EndScope(SQInteger n) {
    bool any = _fs->locals.size > n;
    PopLocals(n);
    if (any) Emit(OP_CLOSE, 0, n, 0);
  }
  // Searches from the newest local down, so an inner declaration hides an outer one of the same
  // name.
  static SQInteger FindLocal(FuncState* fs, const SQObject& name) {
    for (SQInteger i = fs->locals.size - 1; i >= 0; i--)
      if (sqRawEqual(fs->locals[i].name, name)) return i;
    return -1;
  }
  // Finds or registers a captured variable, adding an entry to every function on the way. If f
  // declares x, g is inside f and h inside g uses x, then g gets an entry with fromLocal 1 and x's
  // slot in f, and h gets one with fromLocal 0 and the index of g's entry. Returns -1 when no
  // enclosing function has the name.
  static SQInteger FindOuter(FuncState* fs, const SQObjectPtr& name) {
    if (!fs->parent) return -1;
    // A name found earlier can be reused: while a function is being compiled, the locals of its
    // parent do not change, so the name still means the same variable.
    for (SQInteger i = 0; i < fs->proto->_outers.size; i++)
      if (sqRawEqual(fs->proto->_outers[i].name, name)) return i;
    SQOuterVarInfo info;
    info.name = name;
    SQInteger slot = FindLocal(fs->parent, name);
    if (slot >= 0) {
      // The flag goes on the slot in the declaring function, where PopLocals() reads it when the
      // scope ends.
      fs->parent->locals[slot].captured = true;
      info.fromLocal = 1;
      info.index = slot;
    } else {
      SQInteger o = FindOuter(fs->parent, name);
      if (o < 0) return -1;
      info.fromLocal = 0;
      info.index = o;
    }
    fs->proto->_outers.push(info);
    return fs->proto->_outers.size - 1;
  }

  // ---- expression states ----
  void Discharge(SQExpState& e) {
    switch (e.kind) {
      case E_VALUE:
      case E_BASE: break;
      case E_LOCAL: Emit(OP_LOADL, 0, e.idx, 1); break;
      case E_OUTER: Emit(OP_LOADOUTER, 0, e.idx, 1); break;
      case E_FIELD: {
        SQInstruction* last = Fusable();
        SQInteger obj;
        // With p in slot 3 and "x" as literal 7, "p.x" was emitted as LOADL 3 and LOADK 7. Both
        // are dropped and replaced by one GETLK 3, 7. The depth goes from 2 down by 2 and up by 1,
        // the same result as a plain GET.
        if ((obj = LocalFieldObject(OP_LOADK)) >= 0) {  // local.name
          SQInteger k = last->arg;
          Unemit(2, 2);
          Emit(OP_GETLK, obj, k, 1);
        } else if ((obj = LocalFieldObject(OP_LOADL)) >= 0) {  // local[local]
          SQInteger k = last->arg;
          Unemit(2, 2);
          Emit(OP_GETLL, obj, k, 1);
        } else if (last && last->op == OP_LOADK) {  // obj[literal]
          last->op = OP_GETK;
          _fs->curstack -= 1;
        } else {
          Emit(OP_GET, 0, 0, -1);
        }
        break;
      }
      case E_THISK: Emit(OP_GETTHISK, 0, e.idx, 1); break;
    }
    e.kind = E_VALUE;
  }
  SQExpState Value() {
    SQExpState e;
    e.kind = E_VALUE;
    return e;
  }
  void ExprValue() {
    SQExpState e = Expression();
    Discharge(e);
  }

  // ---- expressions ----
  SQExpState CommaExpr() {
    SQExpState e = Expression();
    while (_token == ',') {
      Discharge(e);
      EmitPop(1);
      Lex();
      e = Expression();
    }
    return e;
  }

  // nesting of expressions and statements is bounded: the compiler recurses per level
  struct DepthGuard {
    SQCompiler* c;
    // Throws once the depth passes 1000. Both Expression() and UnaryExp() hold a guard, so one
    // pair of parentheses costs two levels. New recursive productions should pass through one of
    // the guarded methods, or deep input could exhaust the native stack.
    explicit DepthGuard(SQCompiler* cc) : c(cc) {
      if (++c->_depth > 1000) c->Error("too many nested expressions or statements");
    }
    ~DepthGuard() { c->_depth--; }
  };
  SQInteger _depth = 0;

  // Assignment and the conditional operator sit at the lowest level and take their right side
  // through Expression() again. So "a = b = c" stores c in b first and then the result in a. An
  // assignment yields a plain value that cannot itself be assigned to.
  SQExpState Expression() {
    DepthGuard guard(this);
    SQExpState e = LogicalOrExp();
    switch (_token) {
      case '=':
      case TK_NEWSLOT:
      case TK_MINUSEQ:
      case TK_PLUSEQ:
      case TK_MULEQ:
      case TK_DIVEQ:
      case TK_MODEQ: {
        SQInteger op = _token;
        if (e.kind == E_VALUE || e.kind == E_BASE) Error("can't assign expression");
        Lex();
        Assign(e, op);
        return Value();
      }
      case '?': {
        Discharge(e);
        Lex();
        SQInteger jz = EmitJump(OP_JZ, -1);
        ExprValue();
        SQInteger jend = EmitJump(OP_JMP, 0);
        // Just one of the two branches runs, but both are compiled one after the other. The first
        // branch's value is taken off the count before the second is compiled; otherwise the depth
        // would end up one too high.
        _fs->curstack--;
        PatchHere(jz);
        Expect(':');
        ExprValue();
        PatchHere(jend);
        return Value();
      }
    }
    return e;
  }

  // Maps a compound assignment to its arithmetic operator. 0 for '=' and TK_NEWSLOT tells Assign()
  // that the old value is not needed.
  static SQInteger ArithOpOf(SQInteger tok) {
    switch (tok) {
      case TK_PLUSEQ: return '+';
      case TK_MINUSEQ: return '-';
      case TK_MULEQ: return '*';
      case TK_DIVEQ: return '/';
      case TK_MODEQ: return '%';
    }
    return 0;
  }

  // Emits the right side and the store for the target in e, leaving the assigned value on the
  // stack in every case; EmitPop() removes it when the assignment is a statement. For compound
  // forms the old value is read before the right side is evaluated.
  void Assign(SQExpState& e, SQInteger op) {
    SQInteger arith = ArithOpOf(op);
    switch (e.kind) {
      case E_LOCAL:
        if (op == TK_NEWSLOT) Error("can't \"create\" a local slot");
        if (arith) {
          Emit(OP_LOADL, 0, e.idx, 1);
          ExprValue();
          EmitBinary(arith);
        } else {
          ExprValue();
        }
        Emit(OP_STOREL, 1, e.idx, 0);
        break;
      case E_OUTER:
        if (op == TK_NEWSLOT) Error("can't \"create\" a local slot");
        if (arith) {
          Emit(OP_LOADOUTER, 0, e.idx, 1);
          ExprValue();
          EmitBinary(arith);
        } else {
          ExprValue();
        }
        Emit(OP_STOREOUTER, 1, e.idx, 0);
        break;
      case E_THISK:
        // Creating a slot needs the object and key spelled out, so 'this' (slot 0) and the name
        // are pushed first. NEWSLOT then takes object, key and value and leaves the value: three
        // become one, a change of -2.
        if (op == TK_NEWSLOT) {
          Emit(OP_LOADL, 0, 0, 1);
          Emit(OP_LOADK, 0, e.idx, 1);
          ExprValue();
          Emit(OP_NEWSLOT, 0, 0, -2);
        } else if (arith) {
          Emit(OP_GETTHISK, 0, e.idx, 1);
          ExprValue();
          EmitBinary(arith);
          Emit(OP_SETTHISK, 0, e.idx, 0);
        } else {
          ExprValue();
          Emit(OP_SETTHISK, 0, e.idx, 0);
        }
        break;
      case E_FIELD: {
        SQInstruction* last = op == TK_NEWSLOT ? nullptr : Fusable();
        SQInteger obj = op == TK_NEWSLOT ? -1 : LocalFieldObject(OP_LOADK);
        if (obj < 0 && op != TK_NEWSLOT) obj = LocalFieldObject(OP_LOADL);
        if (obj >= 0) {  // local.name = v, local[local] = v: the slots are read at the store
          // Everything needed from the pending key load is read first, because Unemit() drops the
          // instruction that last points to.
          SQInteger k = last->arg;
          SQInteger getop = last->op == OP_LOADK ? OP_GETLK : OP_GETLL;
          SQInteger setop = last->op == OP_LOADK ? OP_SETLK : OP_SETLL;
          Unemit(2, 2);
          if (arith) {
            Emit(getop, obj, k, 1);
            ExprValue();
            EmitBinary(arith);
          } else {
            ExprValue();
          }
          Emit(setop, obj, k, 0);
        } else if (last && last->op == OP_LOADK) {  // obj.name = v: the key is the instruction's
          SQInteger k = last->arg;
          // Only the key load goes; the object stays on the stack. For "o.n += 1" DUP copies the
          // object, GETK replaces the copy with the old value, the sum is formed above the object,
          // and SETK replaces both by the result.
          Unemit(1, 1);
          if (arith) {
            Emit(OP_DUP, 0, 0, 1);
            Emit(OP_GETK, 0, k, 0);
            ExprValue();
            EmitBinary(arith);
          } else {
            ExprValue();
          }
          Emit(OP_SETK, 0, k, -1);
        } else if (op == TK_NEWSLOT) {
          ExprValue();
          Emit(OP_NEWSLOT, 0, 0, -2);
        } else if (arith) {
          // The general form keeps object and key below the old value: DUP2 gives obj key obj key,
          // GET turns the upper pair into the value, and SET consumes the lower pair together with
          // the result and leaves the result.
          Emit(OP_DUP2, 0, 0, 2);
          Emit(OP_GET, 0, 0, -1);
          ExprValue();
          EmitBinary(arith);
          Emit(OP_SET, 0, 0, -2);
        } else {
          ExprValue();
          Emit(OP_SET, 0, 0, -2);
        }
        break;
      }
      default: Error("can't assign expression");
    }
  }

  // Short-circuit evaluation: OR jumps over the right side with the left value kept as the result,
  // otherwise it drops that value and the right side supplies the result. Hence the -1 for the
  // fall-through path, which makes both paths meet at the same depth. LogicalAndExp() works the
  // same way.
  SQExpState LogicalOrExp() {
    SQExpState e = LogicalAndExp();
    while (_token == TK_OR) {
      Discharge(e);
      Lex();
      SQInteger j = EmitJump(OP_OR, -1);
      SQExpState r = LogicalAndExp();
      Discharge(r);
      PatchHere(j);
      e = Value();
    }
    return e;
  }
  SQExpState LogicalAndExp() {
    SQExpState e = BitwiseOrExp();
    while (_token == TK_AND) {
      Discharge(e);
      Lex();
      SQInteger j = EmitJump(OP_AND, -1);
      SQExpState r = BitwiseOrExp();
      Discharge(r);
      PatchHere(j);
      e = Value();
    }
    return e;
  }
  template <class F>
  SQExpState BinaryLevel(F next, const SQInteger* toks) {
    SQExpState e = (this->*next)();
    for (;;) {
      SQInteger t = _token;
      bool match = false;
      for (const SQInteger* p = toks; *p; p++)
        if (*p == t) match = true;
      if (!match) return e;
      Discharge(e);
      Lex();
      SQExpState r = (this->*next)();
      Discharge(r);
      EmitBinary(t);
      e = Value();
    }
  }
  // Combines the two topmost values. If the right one is an integer literal just loaded, the load
  // itself is turned into the operation: for "x + 5" the LOADINT 5 becomes ARITHK '+' with 5 still
  // in its argument. Operators outside the first switch, such as '/' and TK_EQ, use the
  // two-operand form.
  void EmitBinary(SQInteger t) {
    SQInstruction* last = Fusable();
    if (last && last->op == OP_LOADINT) {
      SQInteger op = 0, kind = -1;
      switch (t) {
        case '+': case '-': case '*': case '&': case '|': case '^': op = t; break;
        case TK_SHIFTL: op = 'L'; break;
        case TK_SHIFTR: op = 'R'; break;
        case TK_USHIFTR: op = 'U'; break;
        case '<': kind = CMP_LT; break;
        case TK_LE: kind = CMP_LE; break;
        case '>': kind = CMP_GT; break;
        case TK_GE: kind = CMP_GE; break;
      }
      if (op || kind >= 0) {
        last->op = op ? OP_ARITHK : OP_CMPK;
        last->a = (uint16_t)(op ? op : kind);
        // The load had counted as a push; now the instruction replaces the left operand in place.
        _fs->curstack -= 1;
        return;
      }
    }
    switch (t) {
      case '+': case '-': case '*': case '/': case '%': case '&': case '|': case '^':
        Emit(OP_ARITH, t, 0, -1);
        break;
      case TK_SHIFTL: Emit(OP_ARITH, 'L', 0, -1); break;
      case TK_SHIFTR: Emit(OP_ARITH, 'R', 0, -1); break;
      case TK_USHIFTR: Emit(OP_ARITH, 'U', 0, -1); break;
      case TK_EQ: Emit(OP_EQ, 0, 0, -1); break;
      case TK_NE: Emit(OP_NE, 0, 0, -1); break;
      case '<': Emit(OP_CMP, CMP_LT, 0, -1); break;
      case TK_LE: Emit(OP_CMP, CMP_LE, 0, -1); break;
      case '>': Emit(OP_CMP, CMP_GT, 0, -1); break;
      case TK_GE: Emit(OP_CMP, CMP_GE, 0, -1); break;
      case TK_3WAYSCMP: Emit(OP_CMP, CMP_3W, 0, -1); break;
      case TK_IN: Emit(OP_IN, 0, 0, -1); break;
      case TK_INSTANCEOF: Emit(OP_INSTANCEOF, 0, 0, -1); break;
    }
  }
  // The levels from here down to MultExp() form the precedence ladder, each calling the next
  // tighter one. Equality binds tighter than the bitwise operators, so "a & b == c" means "a & (b
  // == c)".
  SQExpState BitwiseOrExp() {
    static const SQInteger t[] = {'|', 0};
    return BinaryLevel(&SQCompiler::BitwiseXorExp, t);
  }
  SQExpState BitwiseXorExp() {
    static const SQInteger t[] = {'^', 0};
    return BinaryLevel(&SQCompiler::BitwiseAndExp, t);
  }
  SQExpState BitwiseAndExp() {
    static const SQInteger t[] = {'&', 0};
    return BinaryLevel(&SQCompiler::EqExp, t);
  }
  SQExpState EqExp() {
    static const SQInteger t[] = {TK_EQ, TK_NE, TK_3WAYSCMP, 0};
    return BinaryLevel(&SQCompiler::CompExp, t);
  }
  SQExpState CompExp() {
    static const SQInteger t[] = {'<', '>', TK_LE, TK_GE, TK_IN, TK_INSTANCEOF, 0};
    return BinaryLevel(&SQCompiler::ShiftExp, t);
  }
  SQExpState ShiftExp() {
    static const SQInteger t[] = {TK_SHIFTL, TK_SHIFTR, TK_USHIFTR, 0};
    return BinaryLevel(&SQCompiler::PlusExp, t);
  }
  SQExpState PlusExp() {
    static const SQInteger t[] = {'+', '-', 0};
    return BinaryLevel(&SQCompiler::MultExp, t);
  }
  SQExpState MultExp() {
    static const SQInteger t[] = {'*', '/', '%', 0};
    return BinaryLevel(&SQCompiler::UnaryExp, t);
  }

  SQExpState UnaryExp() {
    DepthGuard guard(this);
    switch (_token) {
      case '-': {
        Lex();
        if (_token == TK_INTEGER) {  // fold negative literals
          // The negation is done on the unsigned type, where it wraps, because negating the lowest
          // signed value would be undefined.
          SQInteger n = (SQInteger)(0u - (SQUnsignedInteger)_lex._nvalue);
          Lex();
          Emit(OP_LOADINT, 0, n, 1);
          return PostfixOn(Value());
        }
        if (_token == TK_FLOAT) {
          SQFloat f = -_lex._fvalue;
          Lex();
          EmitLoadValue(SQObjectPtr(f));
          return PostfixOn(Value());
        }
        SQExpState e = UnaryExp();
        Discharge(e);
        Emit(OP_NEG, 0, 0, 0);
        return Value();
      }
      case '!': {
        Lex();
        SQExpState e = UnaryExp();
        Discharge(e);
        Emit(OP_NOT, 0, 0, 0);
        return Value();
      }
      case '~': {
        Lex();
        SQExpState e = UnaryExp();
        Discharge(e);
        Emit(OP_BNOT, 0, 0, 0);
        return Value();
      }
      case TK_TYPEOF: {
        Lex();
        SQExpState e = UnaryExp();
        Discharge(e);
        Emit(OP_TYPEOF, 0, 0, 0);
        return Value();
      }
      case TK_RESUME: {
        Lex();
        SQExpState e = UnaryExp();
        Discharge(e);
        Emit(OP_RESUME, 0, 0, 0);
        return Value();
      }
      case TK_CLONE: {
        Lex();
        SQExpState e = UnaryExp();
        Discharge(e);
        Emit(OP_CLONE, 0, 0, 0);
        return Value();
      }
      case TK_PLUSPLUS:
      case TK_MINUSMINUS: {
        SQInteger d = _token == TK_PLUSPLUS ? 2 : 0;
        Lex();
        SQExpState e = UnaryExp();
        EmitIncrement(e, d, false);
        return Value();
      }
      // Needs an undischarged field or name, so it parses a prefixed expression instead of a
      // value. For a field, object and key are already on the stack; a bare name is looked up in
      // 'this', whose slot and key are pushed here. The removed slot's value takes their place.
      case TK_DELETE: {
        Lex();
        SQExpState e = PrefixedExp();
        if (e.kind == E_FIELD) {
          Emit(OP_DELETE, 0, 0, -1);
        } else if (e.kind == E_THISK) {
          Emit(OP_LOADL, 0, 0, 1);
          Emit(OP_LOADK, 0, e.idx, 1);
          Emit(OP_DELETE, 0, 0, -1);
        } else if (e.kind == E_LOCAL || e.kind == E_OUTER) {
          Error("cannot delete a local");
        } else {
          Error("can't delete an expression");
        }
        return Value();
      }
    }
    return PrefixedExp();
  }

  // d is 2 for ++ and 0 for --, and post selects the forms that yield the old value. A local or
  // outer adds one value to the stack, while a field replaces its object and key by the result. It
  // sets the state to E_VALUE, so the result cannot be assigned to.
  void EmitIncrement(SQExpState& e, SQInteger d, bool post) {
    switch (e.kind) {
      case E_LOCAL: Emit(post ? OP_PINCL : OP_INCL, d, e.idx, 1); break;
      case E_OUTER: Emit(post ? OP_PINCO : OP_INCO, d, e.idx, 1); break;
      case E_FIELD: Emit(post ? OP_PINCF : OP_INCF, d, 0, -1); break;
      case E_THISK:
        Emit(OP_LOADL, 0, 0, 1);
        Emit(OP_LOADK, 0, e.idx, 1);
        Emit(post ? OP_PINCF : OP_INCF, d | 8, 0, -1);  // 8: falls back to the root table
        break;
      default: Error("can't '++' or '--' an expression");
    }
    e.kind = E_VALUE;
  }

  SQExpState PrefixedExp() { return PostfixOn(Factor()); }

  // Applies member access, indexing, postfix operators and calls in a loop. Before each '.' or '['
  // the state so far is discharged to become the object, so "a.b.c" reads a.b and leaves c pending
  // with its key pushed.
  SQExpState PostfixOn(SQExpState e) {
    for (;;) {
      switch (_token) {
        case '.': {
          Lex();
          SQObjectPtr id = Expect(TK_IDENTIFIER);
          bool isbase = e.kind == E_BASE;
          Discharge(e);
          Emit(OP_LOADK, 0, Literal(id), 1);
          e.kind = E_FIELD;
          e.basefield = isbase;
          break;
        }
        case '[': {
          if (_lex._tokenline != _lex._lasttokenline) return e;  // a new statement on the next line
          Lex();
          bool isbase = e.kind == E_BASE;
          Discharge(e);
          ExprValue();
          Expect(']');
          e.kind = E_FIELD;
          e.basefield = isbase;
          break;
        }
        case TK_MINUSMINUS:
        case TK_PLUSPLUS: {
          // A ++ or -- on a new line belongs to the next statement as its prefix operator.
          if (IsEndOfStatement()) return e;
          SQInteger d = _token == TK_PLUSPLUS ? 2 : 0;
          Lex();
          EmitIncrement(e, d, true);
          return e;
        }
        case '(': {
          switch (e.kind) {
            case E_FIELD:
              // base.f(...) takes f from the base but runs it on the current object, so the plain
              // lookup is followed by slot 0 as receiver. The other field form replaces object and
              // key by function and object, which keeps the depth.
              if (e.basefield) {
                Emit(OP_GET, 0, 0, -1);
                Emit(OP_LOADL, 0, 0, 1);
              } else {
                SQInstruction* last = Fusable();
                if (last && last->op == OP_LOADK) last->op = OP_PREPCALLK;  // obj.name(...)
                else Emit(OP_PREPCALL, 0, 0, 0);
              }
              break;
            case E_THISK: Emit(OP_PREPCALLTHISK, 0, e.idx, 2); break;
            default:
              Discharge(e);
              Emit(OP_LOADL, 0, 0, 1);
              break;
          }
          Lex();
          // The receiver counts as the first argument. "o.f(1, 2)" has nargs 3 and four values on
          // the stack: function, o, 1 and 2. CALL replaces them by one result, a change of -3.
          SQInteger nargs = 1;
          while (_token != ')') {
            ExprValue();
            nargs++;
            if (_token == ',') {
              Lex();
              if (_token == ')') Error("expression expected, found ')'");
            } else if (_token != ')') {
              Error("expected ')' or ','");
            }
          }
          Lex();
          Emit(OP_CALL, nargs, 0, -nargs);
          e = Value();
          break;
        }
        default: return e;
      }
    }
  }

  // Parses a primary expression. Literals have to be emitted before Lex() moves on, because their
  // value is held in the lexer.
  SQExpState Factor() {
    SQExpState e;
    switch (_token) {
      case TK_STRING_LITERAL:
        Emit(OP_LOADK, 0, Literal(_lex._svalue), 1);
        Lex();
        return Value();
      case TK_INTEGER:
        Emit(OP_LOADINT, 0, _lex._nvalue, 1);
        Lex();
        return Value();
      case TK_FLOAT:
        EmitLoadValue(SQObjectPtr(_lex._fvalue));
        Lex();
        return Value();
      case TK_NULL: Lex(); Emit(OP_LOADNULL, 0, 1, 1); return Value();
      case TK_TRUE: Lex(); Emit(OP_LOADBOOL, 0, 1, 1); return Value();
      case TK_FALSE: Lex(); Emit(OP_LOADBOOL, 0, 0, 1); return Value();
      case TK___LINE__: Emit(OP_LOADINT, 0, _lex._tokenline, 1); Lex(); return Value();
      case TK___FILE__: Emit(OP_LOADK, 0, Literal(_sourcename), 1); Lex(); return Value();
      // 'this' lives in local slot 0 of every function, so "this.x" can use the merged forms for a
      // field of a local.
      case TK_THIS:
        Lex();
        e.kind = E_LOCAL;
        e.idx = 0;
        return e;
      case TK_BASE:
        Lex();
        Emit(OP_GETBASE, 0, 0, 1);
        e.kind = E_BASE;
        return e;
      case TK_DOUBLE_COLON: {
        Lex();
        Emit(OP_LOADROOT, 0, 0, 1);
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Emit(OP_LOADK, 0, Literal(id), 1);
        e.kind = E_FIELD;
        return e;
      }
      case TK_IDENTIFIER:
      case TK_CONSTRUCTOR: {
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        return Resolve(id);
      }
      case '(': {
        Lex();
        SQExpState in = CommaExpr();
        Discharge(in);
        Expect(')');
        return Value();
      }
      case '[': {
        Lex();
        Emit(OP_NEWARRAY, 0, 0, 1);
        while (_token != ']') {
          ExprValue();
          Emit(OP_ARRAPPEND, 0, 0, -1);
          if (_token == ',') Lex();
        }
        Lex();
        return Value();
      }
      case '{': {
        Lex();
        Emit(OP_NEWTABLE, 0, 0, 1);
        // The number of slots is known only after the body has been parsed, so the instruction is
        // remembered by position. "{a = 1, b = 2}" gives 2.
        SQInteger at = _fs->Pos() - 1;
        _fs->proto->_code[at].arg = (int32_t)TableBody('}');  // the table is made that large
        return Value();
      }
      case TK_FUNCTION: {
        Lex();
        FunctionExp(SQObjectPtr(), false);
        return Value();
      }
      case '@': {
        Lex();
        FunctionExp(SQObjectPtr(), true);
        return Value();
      }
      case TK_CLASS: {
        Lex();
        ClassExp();
        return Value();
      }
      case TK_EOF: Error("unexpected end of script");
      default: Error("expression expected");
    }
  }

  // Name lookup order: local, captured variable, constant, then a slot looked up through 'this'. A
  // local therefore hides a constant of the same name. A constant's value is emitted directly as a
  // plain value, so it cannot be assigned to.
  SQExpState Resolve(const SQObjectPtr& id) {
    SQExpState e;
    SQInteger slot = FindLocal(_fs, id);
    if (slot >= 0) {
      e.kind = E_LOCAL;
      e.idx = slot;
      return e;
    }
    SQInteger o = FindOuter(_fs, id);
    if (o >= 0) {
      e.kind = E_OUTER;
      e.idx = o;
      return e;
    }
    SQObjectPtr cv;
    if (sqtype(_ss->_consttable) == OT_TABLE && _table(_ss->_consttable)->Get(id, cv)) {
      EmitLoadValue(cv);
      return Value();
    }
    e.kind = E_THISK;
    e.idx = Literal(id);
    return e;
  }

  // table constructor body; the table is on the stack. Returns the number of slots.
  SQInteger TableBody(SQInteger terminator) {
    SQInteger n = 0;
    while (_token != terminator) {
      n++;
      if (_token == TK_FUNCTION) {
        Lex();
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Emit(OP_LOADK, 0, Literal(id), 1);
        FunctionExp(id, false);
      } else if (_token == '[') {
        Lex();
        ExprValue();
        Expect(']');
        Expect('=');
        ExprValue();
      } else if (_token == TK_STRING_LITERAL) {
        Emit(OP_LOADK, 0, Literal(_lex._svalue), 1);
        Lex();
        if (_token == ':') Lex();
        else Expect('=');
        ExprValue();
      } else {
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Emit(OP_LOADK, 0, Literal(id), 1);
        Expect('=');
        ExprValue();
      }
      Emit(OP_TABLESLOT, 0, 0, -2);
      if (_token == ',') Lex();
    }
    Lex();
    return n;
  }

  // ---- functions ----
  // Parses parameters (their default values are evaluated here, in the enclosing function)
  // and the body; leaves the closure on the stack.
  void FunctionExp(const SQObjectPtr& name, bool lambda) {
    Expect('(');
    SQVec<SQObjectPtr> params;
    SQInteger ndefaults = 0;
    bool varparams = false;
    while (_token != ')') {
      if (_token == TK_VARPARAMS) {
        Lex();
        varparams = true;
        if (_token != ')') Error("expected ')'");
        break;
      }
      SQObjectPtr p = Expect(TK_IDENTIFIER);
      params.push(p);
      if (_token == '=') {
        Lex();
        ExprValue();
        ndefaults++;
      } else if (ndefaults > 0) {
        Error("expected '='");
      }
      if (_token == ',') Lex();
      else if (_token != ')') Error("expected ')' or ','");
    }
    Lex();
    // The new state is linked into _fs straight away, so an error in the body still finds it when
    // the compiler is destroyed. From here on code goes into the inner function; the default
    // values are already on the enclosing function's stack.
    FuncState* fs = sqNew<FuncState>(_ss, _fs);
    _fs = fs;
    SQFunctionProto* p = fs->proto;
    p->_name = name;
    p->_source = _sourcename;
    // Slot order is fixed: 'this' in 0, then the parameters, then the array of extra arguments if
    // there is one. _nparams counts 'this', so "function f(a, b)" has 3.
    PushLocal(_ss->_thisname);
    p->_paramnames.push(_ss->_thisname);
    for (SQInteger i = 0; i < params.size; i++) {
      PushLocal(params[i]);
      p->_paramnames.push(params[i]);
    }
    p->_nparams = params.size + 1;
    p->_ndefaults = ndefaults;
    p->_varparams = varparams;
    if (varparams) PushLocal(_ss->_vargvname);
    if (lambda) {
      ExprValue();
      Emit(OP_RETURN, 1, 0, -1);
    } else {
      // The body's block does not end its own scope, so no CLOSE is emitted ahead of the RETURN.
      // The locals are ended by FinishFunction(), with debug ranges that reach the end of the
      // code. The RETURN serves a body that runs off its end.
      Statement(false);
      Emit(OP_RETURN, 0, 0, 0);
    }
    FinishFunction();
    _fs = fs->parent;
    SQInteger idx = _fs->proto->_functions.size;
    // The enclosing prototype takes its reference before the state is deleted, as deleting it
    // drops the one in protoobj. CLOSURE then consumes the default values and pushes one closure:
    // with two defaults the change is -1.
    _fs->proto->_functions.push(fs->protoobj);
    sqDelete(fs);
    Emit(OP_CLOSURE, ndefaults, idx, 1 - ndefaults);
  }
  void FinishFunction() {
    PopLocals(0);
    SQFunctionProto* p = _fs->proto;
    p->_maxstack = _fs->maxstack + 4;
  }

  // class [extends expr] [attributes] { members }; leaves the class on the stack
  void ClassExp() {
    SQInteger flags = 0;
    if (_token == TK_EXTENDS) {
      Lex();
      ExprValue();
      flags |= 1;
    }
    if (_token == TK_ATTR_OPEN) {
      Lex();
      Emit(OP_NEWTABLE, 0, 0, 1);
      TableBody(TK_ATTR_CLOSE);
      flags |= 2;
    }
    Expect('{');
    // Base and attribute table, where present, are consumed and the class is pushed: with both,
    // two values become one, a change of -1. Flag 1 marks a base and flag 2 attributes, so CLASS
    // knows what lies on the stack.
    Emit(OP_CLASS, flags, 0, 1 - ((flags & 1) ? 1 : 0) - ((flags & 2) ? 1 : 0));
    while (_token != '}') {
      bool hasattrs = false, isstatic = false;
      if (_token == TK_ATTR_OPEN) {
        Lex();
        hasattrs = true;
      }
      if (hasattrs) {
        // The attribute table goes below the member's key and value, so CLASSSLOT must be told
        // through bit 2 that there is a third value to take.
        Emit(OP_NEWTABLE, 0, 0, 1);
        TableBody(TK_ATTR_CLOSE);
      }
      if (_token == TK_STATIC) {
        isstatic = true;
        Lex();
      }
      if (_token == TK_FUNCTION) {
        Lex();
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Emit(OP_LOADK, 0, Literal(id), 1);
        FunctionExp(id, false);
      } else if (_token == TK_CONSTRUCTOR) {
        Lex();
        Emit(OP_LOADK, 0, Literal(_ss->_constructorname), 1);
        FunctionExp(_ss->_constructorname, false);
      } else if (_token == '[') {
        Lex();
        ExprValue();
        Expect(']');
        Expect('=');
        ExprValue();
      } else {
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Emit(OP_LOADK, 0, Literal(id), 1);
        Expect('=');
        ExprValue();
      }
      if (hasattrs) {
        Emit(OP_CLASSSLOT, (isstatic ? 1 : 0) | 2, 0, -3);  // cls attrs key val -> cls
      } else {
        Emit(OP_CLASSSLOT, isstatic ? 1 : 0, 0, -2);
      }
      if (_token == ';' || _token == ',') Lex();
    }
    Lex();
  }

  // ---- statements ----
  void Statement(bool closeblock = true) {
    DepthGuard guard(this);
    switch (_token) {
      case ';': Lex(); break;
      case TK_IF: IfStatement(); break;
      case TK_WHILE: WhileStatement(); break;
      case TK_DO: DoWhileStatement(); break;
      case TK_FOR: ForStatement(); break;
      case TK_FOREACH: ForEachStatement(); break;
      case TK_SWITCH: SwitchStatement(); break;
      case TK_LOCAL: LocalDeclStatement(); break;
      case TK_RETURN:
      case TK_YIELD: {
        bool isyield = _token == TK_YIELD;
        if (isyield) _fs->proto->_generator = true;
        Lex();
        // The value has to start on the same line. A "return" followed by a line break returns
        // without a value, and the next line is a statement of its own.
        bool hasval = !IsEndOfStatement();
        if (hasval) {
          SQExpState e = CommaExpr();
          Discharge(e);
        }
        if (isyield) {
          if (!hasval) Emit(OP_LOADNULL, 0, 1, 1);
          Emit(OP_YIELD, 0, 0, -1);
        } else {
          Emit(OP_RETURN, hasval ? 1 : 0, 0, hasval ? -1 : 0);
        }
        OptionalSemicolon();
        break;
      }
      case TK_BREAK: {
        if (!_fs->loops.size) Error("'break' has to be in a loop block");
        LoopInfo* l = _fs->loops.back();
        LeaveTo(l);
        l->breaks.push(EmitJump(OP_JMP, 0));
        Lex();
        OptionalSemicolon();
        break;
      }
      case TK_CONTINUE: {
        LoopInfo* l = nullptr;
        // A switch is also on the loop stack so that 'break' can leave it, but 'continue' skips it
        // and goes to the nearest real loop.
        for (SQInteger i = _fs->loops.size - 1; i >= 0; i--)
          if (!_fs->loops[i]->isswitch) {
            l = _fs->loops[i];
            break;
          }
        if (!l) Error("'continue' has to be in a loop block");
        LeaveTo(l);
        l->continues.push(EmitJump(OP_JMP, 0));
        Lex();
        OptionalSemicolon();
        break;
      }
      case TK_FUNCTION: FunctionStatement(); break;
      case TK_CLASS: ClassStatement(); break;
      case TK_ENUM: EnumStatement(); break;
      case '{': {
        Lex();
        SQInteger n = _fs->locals.size;
        while (_token != '}') {
          if (_token == TK_EOF) Error("expected '}'");
          Statement();
        }
        Lex();
        if (closeblock) EndScope(n);
        break;
      }
      case TK_TRY: TryCatchStatement(); break;
      case TK_THROW: {
        Lex();
        SQExpState e = CommaExpr();
        Discharge(e);
        Emit(OP_THROW, 0, 0, -1);
        OptionalSemicolon();
        break;
      }
      case TK_CONST: {
        Lex();
        SQObjectPtr id = Expect(TK_IDENTIFIER);
        Expect('=');
        SQObjectPtr val = ExpectScalar();
        OptionalSemicolon();
        // The value goes into the constant table of the shared state at compile time and emits no
        // code. Names compiled later are replaced by it, including those in scripts compiled
        // afterwards with the same state.
        _table(_ss->_consttable)->NewSlot(id, val);
        break;
      }
      default: {
        SQExpState e = CommaExpr();
        Discharge(e);
        EmitPop(1);
        OptionalSemicolon();
        break;
      }
    }
    // Catches a wrong delta in any of the emitting methods close to where it arose.
    if (_fs->curstack != 0) Error("internal: stack imbalance");
  }

  // pops traps and closes outers down to the state of a loop's start
  void LeaveTo(LoopInfo* l) {
    if (_fs->ntraps > l->ntraps) Emit(OP_POPTRAP, 0, _fs->ntraps - l->ntraps, 0);
    if (_fs->locals.size > l->nlocals) Emit(OP_CLOSE, 0, l->nlocals, 0);
  }
  LoopInfo* BeginLoop(bool isswitch) {
    LoopInfo* l = sqNew<LoopInfo>();
    l->nlocals = _fs->locals.size;
    l->ntraps = _fs->ntraps;
    l->isswitch = isswitch;
    _fs->loops.push(l);
    return l;
  }
  // Patches the collected jumps and frees the entry. A switch passes -1 for continueto, which is
  // not used because its continues list stays empty.
  void EndLoop(SQInteger breakto, SQInteger continueto) {
    LoopInfo* l = _fs->loops.back();
    for (SQInteger i = 0; i < l->breaks.size; i++) PatchJump(l->breaks[i], breakto);
    for (SQInteger i = 0; i < l->continues.size; i++) PatchJump(l->continues[i], continueto);
    _fs->loops.pop();
    sqDelete(l);
  }
  // a loop whose continue target is not known yet hands its continues to the caller
  void MoveContinues(SQVec<SQInteger>& out) {
    LoopInfo* l = _fs->loops.back();
    for (SQInteger i = 0; i < l->continues.size; i++) out.push(l->continues[i]);
    l->continues.clear();
  }

  // Reads a constant at compile time for 'const' and 'enum'. A minus sign is accepted before
  // numbers only.
  SQObjectPtr ExpectScalar() {
    SQObjectPtr val;
    bool neg = false;
    if (_token == '-') {
      neg = true;
      Lex();
    }
    switch (_token) {
      case TK_INTEGER: val = SQObjectPtr(neg ? (SQInteger)(0u - (SQUnsignedInteger)_lex._nvalue) : _lex._nvalue); break;
      case TK_FLOAT: val = SQObjectPtr(neg ? -_lex._fvalue : _lex._fvalue); break;
      case TK_STRING_LITERAL:
        if (neg) Error("scalar expected : integer,float or string");
        val = _lex._svalue;
        break;
      case TK_TRUE:
      case TK_FALSE:
        if (neg) Error("scalar expected : integer,float or string");
        val = SQObjectPtr::Bool(_token == TK_TRUE);
        break;
      default: Error("scalar expected : integer,float or string");
    }
    Lex();
    return val;
  }

  void IfStatement() {
    Lex();
    Expect('(');
    SQExpState c = CommaExpr();
    Discharge(c);
    Expect(')');
    SQInteger jz = EmitJump(OP_JZ, -1);
    SQInteger n = _fs->locals.size;
    Statement();
    // A braced body has closed its own scope already; this covers a single declaration such as "if
    // (x) local y = 1", whose name must not outlive the branch.
    EndScope(n);
    if (_token == ';' ) {
      // 'if (x) a; else b;' : the statement already took its semicolon
    }
    if (_token == TK_ELSE) {
      SQInteger jend = EmitJump(OP_JMP, 0);
      // The false path is bound after the jump over the else part has been emitted, so it lands on
      // the first instruction of the else branch.
      PatchHere(jz);
      Lex();
      Statement();
      EndScope(n);
      PatchHere(jend);
    } else {
      PatchHere(jz);
    }
  }
  void WhileStatement() {
    Lex();
    SQInteger top = _fs->Pos();
    Expect('(');
    SQExpState c = CommaExpr();
    Discharge(c);
    Expect(')');
    SQInteger jz = EmitJump(OP_JZ, -1);
    BeginLoop(false);
    SQInteger n = _fs->locals.size;
    Statement();
    EndScope(n);
    EmitJumpBack(OP_JMP, top, 0);
    PatchHere(jz);
    // 'continue' goes back to the condition at top, 'break' to the code behind the backward jump.
    EndLoop(_fs->Pos(), top);
  }
  void DoWhileStatement() {
    Lex();
    SQInteger top = _fs->Pos();
    BeginLoop(false);
    SQInteger n = _fs->locals.size;
    Statement();
    EndScope(n);
    SQVec<SQInteger> conts;
    MoveContinues(conts);
    // The condition comes after the body, so the place where 'continue' should land is known only
    // now.
    for (SQInteger i = 0; i < conts.size; i++) PatchHere(conts[i]);
    Expect(TK_WHILE);
    Expect('(');
    SQExpState c = CommaExpr();
    Discharge(c);
    Expect(')');
    EmitJumpBack(OP_JNZ, top, -1);
    EndLoop(_fs->Pos(), _fs->Pos());
    OptionalSemicolon();
  }
  void ForStatement() {
    Lex();
    SQInteger n0 = _fs->locals.size;
    Expect('(');
    if (_token == TK_LOCAL) {
      // The declaration takes the ';' itself through OptionalSemicolon(), so none is expected
      // here.
      LocalDeclStatement();
    } else if (_token != ';') {
      SQExpState e = CommaExpr();
      Discharge(e);
      EmitPop(1);
      Expect(';');
    } else {
      Lex();
    }
    SQInteger top = _fs->Pos();
    SQInteger jz = -1;
    if (_token != ';') {
      SQExpState c = CommaExpr();
      Discharge(c);
      jz = EmitJump(OP_JZ, -1);
    }
    Expect(';');
    // the increment is compiled now but placed after the body: compile it into a side buffer
    SQInteger incstart = _fs->Pos();
    if (_token != ')') {
      SQExpState e = CommaExpr();
      Discharge(e);
      EmitPop(1);
    }
    Expect(')');
    SQInteger incend = _fs->Pos();
    SQVec<SQInstruction> inc;
    SQVec<SQLineInfo> inclines;
    SQFunctionProto* p = _fs->proto;
    // The increment is lifted out of the code and appended again after the body. Its jumps are
    // relative and stay inside the block, so they survive the move unchanged.
    for (SQInteger i = incstart; i < incend; i++) inc.push(p->_code[i]);
    while (p->_lines.size && p->_lines.back().op >= incstart) {
      inclines.push(p->_lines.back());
      p->_lines.pop();
    }
    p->_code.resize(incstart);
    // Forces a fresh line entry for the next instruction, since the entries of the removed code
    // are gone.
    _fs->lastline = -1;
    BeginLoop(false);
    SQInteger n = _fs->locals.size;
    Statement();
    EndScope(n);
    SQInteger cont = _fs->Pos();
    for (SQInteger i = inclines.size - 1; i >= 0; i--) {
      // Line entries move with their code: with incstart 10 and cont 15, an entry for position 11
      // becomes 16. They were collected last to first, so the loop runs backwards to restore
      // rising order.
      SQLineInfo li{inclines[i].op - incstart + cont, inclines[i].line};
      p->_lines.push(li);
    }
    for (SQInteger i = 0; i < inc.size; i++) p->_code.push(inc[i]);
    _fs->lastline = -1;
    EmitJumpBack(OP_JMP, top, 0);
    if (jz >= 0) PatchHere(jz);
    // 'continue' has to run the increment, so it lands on the moved code and not on the condition.
    EndLoop(_fs->Pos(), cont);
    EndScope(n0);
  }
  void ForEachStatement() {
    Lex();
    Expect('(');
    SQObjectPtr vname = Expect(TK_IDENTIFIER), kname;
    if (_token == ',') {
      kname = vname;
      Lex();
      vname = Expect(TK_IDENTIFIER);
    }
    Expect(TK_IN);
    SQInteger n0 = _fs->locals.size;
    SQExpState c = CommaExpr();
    Discharge(c);
    Expect(')');
    // Container, iterator, key and value take four consecutive slots, and FOREACH is given just
    // the first of them. This order must therefore be kept, and a key slot is reserved even if the
    // script names no key.
    SQInteger cslot = PushLocal(_ss->String("@CONTAINER@"));
    Emit(OP_STOREL, 0, cslot, -1);
    SQInteger islot = PushLocal(_ss->String("@ITERATOR@"));
    Emit(OP_LOADNULL, 0, 1, 1);
    Emit(OP_STOREL, 0, islot, -1);
    PushLocal(sqtype(kname) == OT_NULL ? _ss->String("@INDEX@") : kname);
    PushLocal(vname);
    SQInteger top = _fs->Pos();
    SQInteger jexit = _fs->Pos();
    Emit(OP_FOREACH, cslot, 0, 0);
    BeginLoop(false);
    // BeginLoop() counted all four hidden and named slots as outside the body. Lowering the limit
    // makes 'continue' emit the same CLOSE that the normal end of an iteration does, so closures
    // made in one round keep that round's key and value.
    _fs->loops.back()->nlocals = cslot + 2;  // 'continue' closes key and value too
    SQInteger n = _fs->locals.size;
    Statement();
    EndScope(n);
    Emit(OP_CLOSE, 0, cslot + 2, 0);  // key and value are fresh in every iteration
    EmitJumpBack(OP_JMP, top, 0);
    PatchHere(jexit);
    EndLoop(_fs->Pos(), top);
    EndScope(n0);
  }
  // The value is stored in a hidden local and compared with each case in turn. A failed test jumps
  // to the next test, while a finished body jumps past that test into the next body, which gives
  // fall-through. A default part is accepted only after the cases.
  void SwitchStatement() {
    Lex();
    Expect('(');
    SQInteger n0 = _fs->locals.size;
    SQExpState c = CommaExpr();
    Discharge(c);
    Expect(')');
    Expect('{');
    SQInteger tmp = PushLocal(_ss->String("@SWITCH@"));
    Emit(OP_STOREL, 0, tmp, -1);
    BeginLoop(true);
    _fs->loops.back()->nlocals = _fs->locals.size;
    SQInteger fall = -1;
    while (_token == TK_CASE) {
      Lex();
      Emit(OP_LOADL, 0, tmp, 1);
      ExprValue();
      Emit(OP_EQ, 0, 0, -1);
      Expect(':');
      SQInteger jz = EmitJump(OP_JZ, -1);
      // The previous body's jump lands here, behind this case's test, so falling through does not
      // compare again.
      if (fall >= 0) PatchHere(fall);
      SQInteger n = _fs->locals.size;
      while (_token != TK_CASE && _token != TK_DEFAULT && _token != '}') {
        if (_token == TK_EOF) Error("expected '}'");
        Statement();
      }
      EndScope(n);
      fall = EmitJump(OP_JMP, 0);
      PatchHere(jz);
    }
    if (_token == TK_DEFAULT) {
      Lex();
      Expect(':');
      if (fall >= 0) PatchHere(fall);
      fall = -1;
      SQInteger n = _fs->locals.size;
      while (_token != '}') {
        if (_token == TK_EOF) Error("expected '}'");
        Statement();
      }
      EndScope(n);
    }
    Expect('}');
    if (fall >= 0) PatchHere(fall);
    EndLoop(_fs->Pos(), -1);
    EndScope(n0);
  }
  void LocalDeclStatement() {
    Lex();
    if (_token == TK_FUNCTION) {
      Lex();
      SQObjectPtr id = Expect(TK_IDENTIFIER);
      // the local is declared after its function: inside the body the name is not yet bound
      FunctionExp(id, false);
      // The slot is bound after the initial value has been compiled, so in "local x = x" the right
      // side still refers to an outer x.
      SQInteger slot = PushLocal(id);
      Emit(OP_STOREL, 0, slot, -1);
      return;
    }
    do {
      SQObjectPtr id = Expect(TK_IDENTIFIER);
      if (_token == '=') {
        Lex();
        ExprValue();
      } else {
        Emit(OP_LOADNULL, 0, 1, 1);
      }
      SQInteger slot = PushLocal(id);
      Emit(OP_STOREL, 0, slot, -1);
      if (_token != ',') break;
      Lex();
    } while (true);
    OptionalSemicolon();
  }
  // function a.b.c(...) / function a::b(...): a new slot in 'this' (or the named object)
  void FunctionStatement() {
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    // Starts from 'this' and the first name; each further part turns the pair so far into its
    // value and pushes the next key. "function a::b()" thus reads a from 'this' and creates b in
    // it.
    Emit(OP_LOADL, 0, 0, 1);
    Emit(OP_LOADK, 0, Literal(id), 1);
    while (_token == TK_DOUBLE_COLON || _token == '.') {
      Lex();
      Emit(OP_GET, 0, 0, -1);
      id = Expect(TK_IDENTIFIER);
      Emit(OP_LOADK, 0, Literal(id), 1);
    }
    FunctionExp(id, false);
    Emit(OP_NEWSLOT, 0, 0, -2);
    EmitPop(1);
  }
  void ClassStatement() {
    Lex();
    SQExpState e;
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    // The name is resolved only to reject locals, captured variables and constants. A name that
    // would be looked up through 'this' has emitted nothing yet, so object and key can be pushed
    // for NEWSLOT.
    e = Resolve(id);
    if (e.kind == E_THISK) {
      Emit(OP_LOADL, 0, 0, 1);
      Emit(OP_LOADK, 0, e.idx, 1);
    } else if (e.kind == E_LOCAL || e.kind == E_OUTER) {
      Error("cannot create a class in a local with the syntax(class <local>)");
    } else if (e.kind != E_FIELD) {
      Error("invalid class name");
    }
    while (_token == '.' || _token == TK_DOUBLE_COLON) {
      Lex();
      Emit(OP_GET, 0, 0, -1);
      SQObjectPtr k = Expect(TK_IDENTIFIER);
      Emit(OP_LOADK, 0, Literal(k), 1);
    }
    ClassExp();
    Emit(OP_NEWSLOT, 0, 0, -2);
    EmitPop(1);
  }
  void EnumStatement() {
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    Expect('{');
    SQObjectPtr table(SQTable::Create(_ss));
    SQInteger nval = 0;
    while (_token != '}') {
      SQObjectPtr key = Expect(TK_IDENTIFIER);
      SQObjectPtr val;
      if (_token == '=') {
        Lex();
        val = ExpectScalar();
      } else {
        // The counter advances only for entries without a value of their own: "{A, B = 10, C}"
        // gives A 0, B 10 and C 1.
        val = SQObjectPtr(nval++);
      }
      _table(table)->NewSlot(key, val);
      if (_token == ',') Lex();
    }
    Lex();
    _table(_ss->_consttable)->NewSlot(id, table);
  }
  void TryCatchStatement() {
    Lex();
    SQInteger trap = _fs->Pos();
    // Records the number of live locals and, once patched, the position of the handler. ntraps
    // covers the guarded statement alone, so a 'break' in the catch part does not pop a trap that
    // is already gone.
    Emit(OP_PUSHTRAP, _fs->locals.size, 0, 0);
    _fs->ntraps++;
    SQInteger n = _fs->locals.size;
    Statement();
    EndScope(n);
    _fs->ntraps--;
    // Normal completion removes the trap and jumps over the handler. The handler's entry is bound
    // after this jump, so only an exception gets there.
    Emit(OP_POPTRAP, 0, 1, 0);
    SQInteger jend = EmitJump(OP_JMP, 0);
    PatchHere(trap);
    Expect(TK_CATCH);
    Expect('(');
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    Expect(')');
    // No instruction pushes the exception, so depth and peak are adjusted by hand. The STOREL
    // below takes it off again and moves it into the named slot.
    _fs->curstack++;  // the exception arrives on the stack
    if (_fs->curstack > _fs->maxstack) _fs->maxstack = _fs->curstack;
    SQInteger slot = PushLocal(id);
    Emit(OP_STOREL, 0, slot, -1);
    Statement();
    EndScope(n);
    PatchHere(jend);
  }

 public:
  // Compiles the whole script as a function with variable arguments: slot 0 is 'this', slot 1 the
  // argument array. _fs is left set so that TakeProto() can read it, and the destructor frees it.
  void Program() {
    _fs = sqNew<FuncState>(_ss, nullptr);
    _fs->proto->_name = _ss->String("main");
    _fs->proto->_source = _sourcename;
    PushLocal(_ss->_thisname);
    _fs->proto->_paramnames.push(_ss->_thisname);
    _fs->proto->_nparams = 1;
    _fs->proto->_varparams = true;
    PushLocal(_ss->_vargvname);
    Lex();
    while (_token != TK_EOF) Statement();
    Emit(OP_RETURN, 0, 0, 0);
    FinishFunction();
  }
  SQObjectPtr TakeProto() { return _fs->protoobj; }
};

// On failure out is left untouched. On success it shares ownership of the prototype, which is why
// the compiler can be deleted afterwards.
bool SQCompiler::Compile(SQObjectPtr& out) {
  try {
    Program();
  } catch (SQCompileError&) {
    return false;
  }
  out = TakeProto();
  return true;
}

}  // namespace

// Compiles a script and stores its prototype in out. On failure the message is kept in the VM's
// last error whether or not raiseerror is set; that flag controls only the call of the error
// handler.
bool sqCompile(SQVM* v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar* sourcename, SQObjectPtr& out, bool raiseerror, bool lineinfo) {
  SQCompiler* c;
  {
    void* m = sq_vm_malloc(sizeof(SQCompiler));
    c = new (m) SQCompiler(v, rg, up, sourcename, lineinfo);
  }
  bool ok = c->Compile(out);
  if (!ok) {
    SQSharedState* ss = v->_ss;
    if (raiseerror && ss->_compilererrorhandler)
      ss->_compilererrorhandler(v, c->ErrorText(), sourcename ? sourcename : "unknown", c->_errline, c->_errcolumn);
    // The message lives in a buffer inside the compiler, so it has to be copied into a string
    // before sqDelete() below.
    v->_lasterror = ss->String(c->ErrorText());
  }
  sqDelete(c);
  return ok;
}
