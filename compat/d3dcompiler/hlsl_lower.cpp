// Lowering: runs the entry point symbolically and writes straight-line IR.
//
// Every value is a list of scalar components; a component is a literal, a lane of a
// register (input, uniform or virtual temporary) or undefined. Swizzles, write masks,
// constructors and assignments only move components around, so they cost nothing;
// instructions are written when arithmetic needs its operands in registers. Calls are
// inlined, loops unrolled, and code under a condition that is not a constant runs with
// an execution mask: every assignment there becomes a select between the new and the
// old value (flattened if/else, early return, break and continue).
#include "hlsl_int.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace hlsl {

namespace {

enum CompKind : uint8_t { CK_UNDEF, CK_CONST, CK_REG, CK_SAMPLER, CK_BADINPUT };

struct Comp {
  uint8_t kind = CK_UNDEF;
  bool neg = false;
  uint8_t file = 0;
  uint8_t lane = 0;
  int index = 0;
  float k = 0;
  static Comp konst(float v) {
    Comp c;
    c.kind = CK_CONST;
    c.k = v;
    return c;
  }
  static Comp reg(uint8_t f, int i, int l) {
    Comp c;
    c.kind = CK_REG;
    c.file = f;
    c.index = i;
    c.lane = (uint8_t)l;
    return c;
  }
  bool isConst() const { return kind == CK_CONST; }
  bool isK(float v) const { return kind == CK_CONST && k == v; }
  bool operator==(const Comp& o) const {
    if (kind != o.kind) return false;
    if (kind == CK_CONST) return memcmp(&k, &o.k, 4) == 0;
    if (kind == CK_UNDEF) return true;
    return neg == o.neg && file == o.file && lane == o.lane && index == o.index;
  }
  bool operator!=(const Comp& o) const { return !(*this == o); }
};

typedef std::vector<Comp> Val;

// pseudo opcodes folded or expanded by op()
enum : uint16_t { XOP_SAT = 0x1000 };

const float kPi = 3.14159265358979f;

struct FuncFrame {
  FuncDecl* fn;
  Val ret;
  Comp returned;
};

struct LoopFrame {
  Comp broke;
  Comp cont;
  bool isSwitch = false;  // break leaves it; continue belongs to the loop around it
};

struct LValue {
  VarDecl* var = nullptr;
  std::vector<int> idx;  // flat component indices into the variable
};

struct OutputSlot {
  Val value;
  const char* sem;
  int semIndex;
  const char* name;
  SrcLoc loc;
  bool isInt;
};

class Lowerer {
 public:
  Lowerer(Ctx& c, ShaderIR& ir) : c_(c), ir_(ir) {}
  void run(FuncDecl* entry);

 private:
  Ctx& c_;
  ShaderIR& ir_;
  std::unordered_map<VarDecl*, Val> env_;
  std::vector<FuncFrame> funcs_;
  std::vector<LoopFrame> loops_;
  Comp ifMask_ = Comp::konst(1);
  SrcLoc loc_;
  std::map<std::string, Val> cse_;
  std::map<std::vector<uint32_t>, Operand> assembled_;
  std::map<std::pair<int, int>, int> portCopies_;  // (file, index) -> vreg holding a copy
  std::unordered_map<uint64_t, Comp> notOf_;        // boolean x -> !x
  struct SelectOf {
    Comp cond, a, b;
  };
  std::unordered_map<uint64_t, SelectOf> selects_;  // result of a select -> its operands
  struct CmpOf {
    Comp e;
    bool k0, k1;  // the boolean is e >= 0 ? k0 : k1
  };
  std::unordered_map<uint64_t, CmpOf> cmps_;  // ps booleans made by cmp
  int steps_ = 0;

  [[noreturn]] void err(int code, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    c_.diag.vrecord(loc_, "error", code, fmt, ap);
    va_end(ap);
    c_.diag.errors++;
    throw CompileError();
  }

  // ---- entry set-up
  void setupUniform(VarDecl* v, const std::string& name);
  int layout(const Type* t, bool rowMajor, int base, std::vector<std::pair<int, int>>& out);
  Val inputValue(const Type* t, const Semantic& sem, const char* name, SrcLoc loc, const StructDecl* st, int field, bool rowMajor);
  void collectOutputs(const Type* t, const Val& v, const Semantic& sem, const char* name, SrcLoc loc, std::vector<OutputSlot>& out);
  void writeOutputs(std::vector<OutputSlot>& outs);

  // ---- instruction writing
  int newVreg() { return ir_.numVregs++; }
  Operand constOperand(const Comp* comps, int n);
  void packConstants(Comp** srcs, int nsrc, int n);
  bool legalSwizzle(uint8_t swz, int lanes) const;
  Operand materialize(const Comp* comps, int n, bool identity = false);
  void emitMove(int vreg, uint8_t mask, Operand src);
  void emit(Instr in);
  void legalizeReadPorts(Instr& in);
  Val op(uint16_t opc, const Val& a, const Val& b = Val(), const Val& c = Val());
  Val scalarOp(uint16_t opc, const Val& a, const Val& b = Val());
  bool fold(uint16_t opc, const float* x, int n, float* out);
  Comp dot(const Val& a, const Val& b);

  // ---- value helpers
  Val konst(float v, int n) { return Val(n, Comp::konst(v)); }
  Val neg(Val v) {
    for (Comp& c : v) {
      if (c.kind == CK_CONST) c.k = -c.k;
      else if (c.kind == CK_REG) c.neg = !c.neg;
    }
    return v;
  }
  Val splat(const Val& v, int n) {
    if ((int)v.size() == n) return v;
    if (v.size() == 1) return Val(n, v[0]);
    return Val(v.begin(), v.begin() + n);
  }
  Val add(const Val& a, const Val& b) { return op(OP_ADD, a, b); }
  Val sub(const Val& a, const Val& b) { return op(OP_ADD, a, neg(b)); }
  Val mul(const Val& a, const Val& b) { return op(OP_MUL, a, b); }
  Val mad(const Val& a, const Val& b, const Val& c) { return op(OP_MAD, a, b, c); }
  Val rcp(const Val& a) { return scalarOp(OP_RCP, a); }
  Val frc(const Val& a) { return op(OP_FRC, a); }
  Val floorv(const Val& a) { return sub(a, frc(a)); }
  Val absv(const Val& a) { return op(OP_ABS, a); }
  Val sat(const Val& a);
  Val select(const Val& cond, const Val& a, const Val& b);
  Val less(const Val& a, const Val& b);          // a < b
  Val gequal(const Val& a, const Val& b);        // a >= b
  Val equal(const Val& a, const Val& b);
  Val toBool(const Val& a);
  Val notv(const Val& a) {
    Val r = add(neg(a), konst(1, (int)a.size()));
    for (size_t i = 0; i < r.size(); i++)
      if (r[i].kind == CK_REG && a[i].kind == CK_REG) {
        notOf_[compKey(r[i])] = a[i];
        notOf_[compKey(a[i])] = r[i];
        auto c = cmps_.find(compKey(a[i]));
        if (c != cmps_.end()) cmps_[compKey(r[i])] = {c->second.e, !c->second.k0, !c->second.k1};
      }
    return r;
  }
  static uint64_t compKey(const Comp& c) {
    return ((uint64_t)c.file << 40) | ((uint64_t)c.lane << 36) | ((uint64_t)c.neg << 35) | (uint32_t)c.index;
  }
  Val andv(const Val& a, const Val& b) { return mul(a, b); }
  // on booleans (0 or 1): false || x is x, true || x is true
  Val orv(const Val& a0, const Val& b0) {
    size_t n = std::max(a0.size(), b0.size());
    Val a = splat(a0, (int)n), b = splat(b0, (int)n), r(n);
    Val pa, pb;
    std::vector<int> idx;
    for (size_t i = 0; i < n; i++) {
      if (a[i].isK(0)) r[i] = b[i];
      else if (b[i].isK(0)) r[i] = a[i];
      else if (a[i].isConst() && a[i].k != 0) r[i] = Comp::konst(1);
      else if (b[i].isConst() && b[i].k != 0) r[i] = Comp::konst(1);
      else {
        idx.push_back((int)i);
        pa.push_back(a[i]);
        pb.push_back(b[i]);
      }
    }
    if (!idx.empty()) {
      Val m = op(OP_MAX, pa, pb);
      for (size_t k = 0; k < idx.size(); k++) r[idx[k]] = m[k];
    }
    return r;
  }
  Val trunc(const Val& a);
  Val intDiv(const Val& a, const Val& b);
  Val sqrtv(const Val& a) { return rcp(scalarOp(OP_RSQ, a)); }
  Val sincos(const Val& x, bool wantSin);
  Val atan2v(const Val& y, const Val& x);
  Val convert(const Val& v, const Type* from, const Type* to);
  Comp live();

  // ---- statements and expressions
  void stmt(Stmt* s);
  void loop(Stmt* s);
  void switchStmt(Stmt* s);
  Val eval(Expr* e);
  Val evalBinary(Expr* e);
  Val evalIntrinsic(Expr* e);
  Val evalMul(Expr* e, const Val& x, const Val& y);
  Val evalTex(Expr* e, const Val& coord, int comps, uint8_t ctrl, int samplerUniform);
  Val inlineCall(Expr* e);
  LValue lvalue(Expr* e);
  void assign(const LValue& lv, const Val& v);
  Val readLValue(const LValue& lv);
  Val dynamicIndex(const Val& whole, int stride, int count, const Val& index);
  bool relativeIndex(const Val& whole, int stride, int count, const Val& index, Val* out);
  void kill(const Val& v);
};

// ------------------------------------------------------------------ set-up

// Register layout of a uniform: (register offset, lane) per flat component.
int Lowerer::layout(const Type* t, bool rowMajor, int base, std::vector<std::pair<int, int>>& out) {
  switch (t->kind) {
    case TY_SCALAR:
    case TY_VECTOR:
      for (int i = 0; i < t->cols; i++) out.push_back({base, i});
      return 1;
    case TY_MATRIX:
      for (int r = 0; r < t->rows; r++)
        for (int cl = 0; cl < t->cols; cl++) out.push_back(rowMajor ? std::make_pair(base + r, cl) : std::make_pair(base + cl, r));
      return rowMajor ? t->rows : t->cols;
    case TY_ARRAY: {
      int n = 0;
      for (int i = 0; i < t->len; i++) n += layout(t->elem, rowMajor, base + n, out);
      return n;
    }
    case TY_STRUCT: {
      int n = 0;
      for (const Field& f : t->st->fields) n += layout(f.type, f.rowMajor, base + n, out);
      return n;
    }
    default:
      return 0;
  }
}

void Lowerer::setupUniform(VarDecl* v, const std::string& name) {
  UniformInfo u;
  u.var = v;
  u.name = name;
  u.type = v->type;
  u.rowMajor = v->rowMajor();
  loc_ = v->loc;
  const Type* t = v->type;
  const Type* base = t;
  while (base->kind == TY_ARRAY) base = base->elem;
  if (base->kind == TY_TEXTURE) return;  // textures only feed sampler states
  Val val;
  if (base->kind == TY_SAMPLER) {
    u.sampler = true;
    int n = t->kind == TY_ARRAY ? t->len : 1;
    u.vbase = 0;
    for (const UniformInfo& o : ir_.uniforms)
      if (o.sampler) u.vbase += o.regCount;
    u.regCount = n;
    if (v->reg.kind) {
      if (v->reg.kind != 's') c_.diag.error(v->reg.loc, 3530, "'%s': samplers must be bound to s# registers", v->name);
      u.explicitReg = v->reg.index;
    }
    for (int i = 0; i < n; i++) {
      Comp cpt;
      cpt.kind = CK_SAMPLER;
      cpt.index = (int)ir_.uniforms.size();
      cpt.lane = (uint8_t)i;
      val.push_back(cpt);
    }
  } else {
    if (!base->numeric() && base->kind != TY_STRUCT) return;
    u.vbase = 0;
    for (const UniformInfo& o : ir_.uniforms)
      if (!o.sampler) u.vbase += o.regCount;
    std::vector<std::pair<int, int>> lay;
    u.regCount = layout(t, u.rowMajor, 0, lay);
    if (v->reg.kind) {
      if (v->reg.kind != 'c' && v->reg.kind != 'b' && v->reg.kind != 'i')
        c_.diag.error(v->reg.loc, 3530, "'%s': invalid register '%c%d' for a numeric uniform", v->name, v->reg.kind, v->reg.index);
      if (v->reg.kind == 'c') u.explicitReg = v->reg.index;
    }
    for (auto& p : lay) val.push_back(Comp::reg(RF_UNIFORM, u.vbase + p.first, p.second));
    if (v->init && v->init->kind != E_INITLIST) {
      Val d = eval(v->init);
      bool allConst = true;
      for (const Comp& cpt : d) allConst &= cpt.isConst();
      if (allConst && d.size() == lay.size()) {
        u.hasDefault = true;
        u.defaults.assign(u.regCount * 4, 0.0f);
        for (size_t i = 0; i < lay.size(); i++) u.defaults[lay[i].first * 4 + lay[i].second] = d[i].k;
      }
    } else if (v->init) {
      Val d = eval(v->init);
      bool allConst = d.size() == lay.size();
      for (const Comp& cpt : d) allConst &= cpt.isConst();
      if (allConst) {
        u.hasDefault = true;
        u.defaults.assign(u.regCount * 4, 0.0f);
        for (size_t i = 0; i < lay.size(); i++) u.defaults[lay[i].first * 4 + lay[i].second] = d[i].k;
      }
    }
  }
  v->uniformId = (int)ir_.uniforms.size();
  ir_.uniforms.push_back(u);
  env_[v] = val;
}

struct SemMap {
  const char* name;
  int usage;
};
const SemMap kUsages[] = {{"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3}, {"PSIZE", 4},
                          {"TEXCOORD", 5}, {"TANGENT", 6},     {"BINORMAL", 7},     {"TESSFACTOR", 8},
                          {"POSITIONT", 9}, {"COLOR", 10},      {"FOG", 11},         {"DEPTH", 12}, {"SAMPLE", 13}};

Val Lowerer::inputValue(const Type* t, const Semantic& sem, const char* name, SrcLoc loc, const StructDecl* st, int field,
                        bool rowMajor) {
  (void)st;
  (void)field;
  (void)rowMajor;
  loc_ = loc;
  if (t->kind == TY_STRUCT) {
    Val v;
    for (const Field& f : t->st->fields) {
      Val fv = inputValue(f.type, f.sem, f.name, f.loc, t->st, 0, f.rowMajor);
      v.insert(v.end(), fv.begin(), fv.end());
    }
    return v;
  }
  if (!t->numeric()) err(4502, "'%s': invalid type '%s' for a shader input", name, t->name().c_str());
  if (!sem.name) err(4502, "'%s': shader input is missing a semantic", name);
  const char* s = sem.name;
  if (!strcmp(s, "SV_POSITION")) s = "POSITION";
  if (!strcmp(s, "SV_TARGET")) s = "COLOR";
  int rows = t->kind == TY_MATRIX ? t->rows : 1;
  int cols = t->kind == TY_MATRIX ? t->cols : t->cols;
  Val v;
  for (int r = 0; r < rows; r++) {
    InputDecl d;
    d.mask = (uint8_t)((1 << cols) - 1);
    d.usageIndex = sem.index + r;
    if (!c_.ps) {
      d.file = RF_INPUT;
      d.usage = -1;
      for (const SemMap& m : kUsages)
        if (!strcmp(m.name, s)) d.usage = m.usage;
      if (d.usage < 0) err(4502, "invalid vs_2_0 input semantic '%s'", sem.name);
      d.mask = 0xF;
      d.index = -1;
      for (const InputDecl& o : ir_.inputs)
        if (o.usage == d.usage && o.usageIndex == d.usageIndex) d.index = o.index;
      if (d.index < 0) {
        d.index = (int)ir_.inputs.size();
        if (d.index >= 16) err(4502, "too many vs_2_0 inputs (16 at most)");
        ir_.inputs.push_back(d);
      }
    } else {
      if (!strcmp(s, "TEXCOORD")) {
        d.file = RF_TEXTURE;
        if (d.usageIndex > 7) err(4502, "invalid ps_2_0 input semantic 'TEXCOORD%d' (t0 to t7)", d.usageIndex);
      } else if (!strcmp(s, "COLOR")) {
        d.file = RF_INPUT;
        if (d.usageIndex > 1) err(4502, "invalid ps_2_0 input semantic 'COLOR%d' (v0 and v1)", d.usageIndex);
      } else if (!strcmp(s, "VPOS") || !strcmp(s, "VFACE") || !strcmp(s, "POSITION")) {
        // shared vertex-output structs carry POSITION; only reading it is an error
        Comp bad;
        bad.kind = CK_BADINPUT;
        return Val(t->count(), bad);
      } else {
        err(4502, "invalid ps_2_0 input semantic '%s'", sem.name);
      }
      d.usage = 0;
      d.index = d.usageIndex;
      bool found = false;
      for (InputDecl& o : ir_.inputs)
        if (o.file == d.file && o.index == d.index) {
          o.mask |= d.mask;
          found = true;
        }
      if (!found) ir_.inputs.push_back(d);
    }
    for (int cl = 0; cl < cols; cl++) v.push_back(Comp::reg(d.file, d.index, cl));
  }
  return v;
}

void Lowerer::collectOutputs(const Type* t, const Val& v, const Semantic& sem, const char* name, SrcLoc loc,
                             std::vector<OutputSlot>& out) {
  if (t->kind == TY_STRUCT) {
    int off = 0;
    for (const Field& f : t->st->fields) {
      int n = f.type->count();
      collectOutputs(f.type, Val(v.begin() + off, v.begin() + off + n), f.sem, f.name, f.loc, out);
      off += n;
    }
    return;
  }
  loc_ = loc;
  if (!t->numeric()) err(4503, "'%s': invalid type '%s' for a shader output", name, t->name().c_str());
  if (!sem.name) err(4503, "'%s': shader output is missing a semantic", name);
  int rows = t->kind == TY_MATRIX ? t->rows : 1;
  int cols = t->cols;
  for (int r = 0; r < rows; r++) {
    OutputSlot o;
    o.value = Val(v.begin() + r * cols, v.begin() + (r + 1) * cols);
    o.sem = sem.name;
    o.semIndex = sem.index + r;
    o.name = name;
    o.loc = loc;
    o.isInt = t->base == B_INT;
    out.push_back(o);
  }
}

void Lowerer::writeOutputs(std::vector<OutputSlot>& outs) {
  bool wroteColor = false;
  bool wrotePos = false;
  for (OutputSlot& o : outs) {
    loc_ = o.loc;
    const char* s = o.sem;
    if (!strcmp(s, "SV_POSITION")) s = "POSITION";
    if (!strcmp(s, "SV_TARGET")) s = "COLOR";
    if (!strcmp(s, "SV_DEPTH")) s = "DEPTH";
    Operand dst;
    int width = (int)o.value.size();
    if (!c_.ps) {
      if (!strcmp(s, "POSITION") && o.semIndex == 0) {
        dst.file = RF_RASTOUT;
        dst.index = 0;
        wrotePos = true;
      } else if (!strcmp(s, "FOG")) {
        dst.file = RF_RASTOUT;
        dst.index = 1;
        width = 1;
      } else if (!strcmp(s, "PSIZE")) {
        dst.file = RF_RASTOUT;
        dst.index = 2;
        width = 1;
      } else if (!strcmp(s, "COLOR") && o.semIndex <= 1) {
        dst.file = RF_ATTROUT;
        dst.index = o.semIndex;
      } else if (!strcmp(s, "TEXCOORD") && o.semIndex <= 7) {
        dst.file = RF_TEXCRDOUT;
        dst.index = o.semIndex;
      } else {
        err(4503, "invalid vs_2_0 output semantic '%s%d'", o.sem, o.semIndex);
      }
    } else {
      if (!strcmp(s, "COLOR") && o.semIndex <= 3) {
        dst.file = RF_COLOROUT;
        dst.index = o.semIndex;
        if (o.semIndex == 0) wroteColor = true;
      } else if (!strcmp(s, "DEPTH") && o.semIndex == 0) {
        dst.file = RF_DEPTHOUT;
        dst.index = 0;
        width = 1;
      } else {
        err(4503, "invalid ps_2_0 output semantic '%s%d'", o.sem, o.semIndex);
      }
    }
    Val v(o.value.begin(), o.value.begin() + width);
    bool undef = false;
    for (Comp& cpt : v)
      if (cpt.kind == CK_UNDEF) {
        undef = true;
        cpt = Comp::konst(0);
      }
    if (undef) c_.diag.warning(o.loc, 3578, "output value '%s' is not completely initialized", o.name);
    Instr in;
    in.op = OP_MOV;
    in.dst = dst;
    in.mask = (uint8_t)((1 << width) - 1);
    in.nsrc = 1;
    in.src[0] = materialize(v.data(), width);
    emit(in);
  }
  if (!c_.ps && !wrotePos) {
    SrcLoc l = loc_;
    c_.diag.errorNoThrow(l, 4530, "vertex shader must minimally write all four components of POSITION");
    throw CompileError();
  }
  if (c_.ps && !wroteColor) {
    c_.diag.errorNoThrow(loc_, 4530, "pixel shader must minimally write all four components of COLOR0");
    throw CompileError();
  }
}

void Lowerer::run(FuncDecl* entry) {
  ir_.ps = c_.ps;
  loc_ = entry->loc;
  // globals in order: uniforms get their registers, statics their values
  for (const Program::Item& it : c_.prog.items) {
    VarDecl* v = it.var;
    if (!v) continue;
    loc_ = v->loc;
    if (v->flags & F_STATIC) {
      Val val = v->init ? eval(v->init) : konst(0, v->type->count());
      if (v->init && v->init->kind != E_INITLIST && v->init->type != v->type) val = convert(val, v->init->type, v->type);
      env_[v] = val;
    } else {
      setupUniform(v, v->name);
    }
  }
  FuncFrame frame;
  frame.fn = entry;
  frame.ret = Val(entry->ret->kind == TY_VOID ? 0 : entry->ret->count());
  frame.returned = Comp::konst(0);
  for (VarDecl* p : entry->params) {
    bool hasSem = p->sem.name != nullptr || p->type->kind == TY_STRUCT;
    if ((p->flags & F_UNIFORM) || (!hasSem && !(p->flags & F_OUT))) {
      setupUniform(p, std::string("$") + p->name);
      continue;
    }
    if (p->flags & F_IN) env_[p] = inputValue(p->type, p->sem, p->name, p->loc, nullptr, 0, p->rowMajor());
    else env_[p] = Val(p->type->count());
  }
  entry->active = true;
  funcs_.push_back(frame);
  stmt(entry->body);
  entry->active = false;
  FuncFrame done = funcs_.back();
  funcs_.pop_back();
  std::vector<OutputSlot> outs;
  if (entry->ret->kind != TY_VOID) collectOutputs(entry->ret, done.ret, entry->retSem, entry->name, entry->loc, outs);
  for (VarDecl* p : entry->params)
    if (p->flags & F_OUT) collectOutputs(p->type, env_[p], p->sem, p->name, p->loc, outs);
  writeOutputs(outs);
}

// ------------------------------------------------------------------ operands

// Fills a legal swizzle for the lanes in use (unused lanes are free).
static uint8_t padSwizzle(const int* sel, int n, bool ps) {
  static const uint8_t kLegal[] = {0xE4, 0xC9, 0xD2, 0x1B, 0x00, 0x55, 0xAA, 0xFF};
  int s[4];
  for (int i = 0; i < 4; i++) s[i] = i < n ? sel[i] : sel[n - 1];
  uint8_t swz = swzMake(s[0], s[1], s[2], s[3]);
  if (!ps || n == 1) return swz;  // one lane: a replicate, which scalar instructions need
  uint8_t care = (uint8_t)((1 << (2 * n)) - 1);
  for (uint8_t l : kLegal)
    if ((l & care) == (swz & care)) return l;
  return swz;
}

Operand Lowerer::constOperand(const Comp* comps, int n) {
  float v[4];
  for (int i = 0; i < n; i++) v[i] = comps[i].k;
  auto same = [](float a, float b) { return memcmp(&a, &b, 4) == 0; };
  // a slot holding every value, in a legal arrangement
  for (size_t s = 0; s < ir_.defs.size(); s++) {
    const std::array<float, 4>& d = ir_.defs[s];
    int used = ir_.defUsed[s];
    int lanes[4];
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
      lanes[i] = -1;
      // prefer the same lane (identity) for ps swizzle rules
      if ((used >> i & 1) && same(d[i], v[i])) lanes[i] = i;
      for (int l = 0; l < 4 && lanes[i] < 0; l++)
        if ((used >> l & 1) && same(d[l], v[i])) lanes[i] = l;
      ok = lanes[i] >= 0;
    }
    if (!ok) continue;
    uint8_t swz = padSwizzle(lanes, n, c_.ps);
    if (c_.ps && !legalSwizzle(swz, 4)) continue;
    Operand o;
    o.file = RF_DEFC;
    o.index = (int)s;
    o.swz = swz;
    return o;
  }
  // distinct values
  float dv[4];
  int nd = 0;
  for (int i = 0; i < n; i++) {
    bool seen = false;
    for (int j = 0; j < nd; j++) seen |= same(dv[j], v[i]);
    if (!seen) dv[nd++] = v[i];
  }
  // one value: any free lane of an open slot (replicate swizzle)
  if (nd == 1) {
    for (size_t s = 0; s < ir_.defs.size(); s++) {
      int used = ir_.defUsed[s];
      for (int l = 0; l < 4; l++)
        if (!(used >> l & 1)) {
          ir_.defs[s][l] = dv[0];
          ir_.defUsed[s] |= 1 << l;
          Operand o;
          o.file = RF_DEFC;
          o.index = (int)s;
          o.swz = swzMake(l, l, l, l);
          return o;
        }
    }
  }
  if (nd == 1) {
    std::array<float, 4> d1 = {{dv[0], 0, 0, 0}};
    ir_.defs.push_back(d1);
    ir_.defUsed.push_back(1);
    Operand o;
    o.file = RF_DEFC;
    o.index = (int)ir_.defs.size() - 1;
    o.swz = 0;
    return o;
  }
  // a slot whose lanes 0..n-1 are free or already hold the values (identity)
  for (size_t s = 0; s < ir_.defs.size(); s++) {
    int used = ir_.defUsed[s];
    bool ok = true;
    for (int i = 0; i < n && ok; i++) ok = !(used >> i & 1) || same(ir_.defs[s][i], v[i]);
    if (!ok) continue;
    for (int i = 0; i < n; i++) {
      ir_.defs[s][i] = v[i];
      ir_.defUsed[s] |= 1 << i;
    }
    Operand o;
    o.file = RF_DEFC;
    o.index = (int)s;
    o.swz = n == 1 ? 0 : SWZ_ID;
    return o;
  }
  std::array<float, 4> d = {{0, 0, 0, 0}};
  for (int i = 0; i < n; i++) d[i] = v[i];
  ir_.defs.push_back(d);
  ir_.defUsed.push_back((1 << n) - 1);
  Operand o;
  o.file = RF_DEFC;
  o.index = (int)ir_.defs.size() - 1;
  o.swz = n == 1 ? 0 : SWZ_ID;
  return o;
}

// Literal operands of one instruction go into one slot when they fit, so the
// instruction reads a single constant register.
void Lowerer::packConstants(Comp** srcs, int nsrc, int n) {
  float vals[12];
  int nv = 0, constSrcs = 0;
  auto same = [](float a, float b) { return memcmp(&a, &b, 4) == 0; };
  for (int k = 0; k < nsrc; k++) {
    bool allConst = true;
    for (int i = 0; i < n; i++) allConst &= srcs[k][i].isConst();
    if (!allConst) continue;
    constSrcs++;
    for (int i = 0; i < n; i++) {
      bool seen = false;
      for (int j = 0; j < nv; j++) seen |= same(vals[j], srcs[k][i].k);
      if (!seen) vals[nv++] = srcs[k][i].k;
    }
  }
  if (constSrcs < 2 || nv > 4) return;
  // already together in one slot?
  for (size_t s = 0; s < ir_.defs.size(); s++) {
    int found = 0;
    for (int j = 0; j < nv; j++)
      for (int l = 0; l < 4; l++)
        if ((ir_.defUsed[s] >> l & 1) && same(ir_.defs[s][l], vals[j])) {
          found++;
          break;
        }
    if (found == nv) return;
  }
  // only scalars are placed freely (their replicate swizzles are always legal)
  if (n != 1) return;
  for (size_t s = 0; s < ir_.defs.size(); s++) {
    int freeLanes = 0;
    for (int l = 0; l < 4; l++) freeLanes += !(ir_.defUsed[s] >> l & 1);
    int missing = 0;
    for (int j = 0; j < nv; j++) {
      bool have = false;
      for (int l = 0; l < 4; l++) have |= (ir_.defUsed[s] >> l & 1) && same(ir_.defs[s][l], vals[j]);
      missing += !have;
    }
    if (missing > freeLanes) continue;
    for (int j = 0; j < nv; j++) {
      bool have = false;
      for (int l = 0; l < 4; l++) have |= (ir_.defUsed[s] >> l & 1) && same(ir_.defs[s][l], vals[j]);
      for (int l = 0; l < 4 && !have; l++)
        if (!(ir_.defUsed[s] >> l & 1)) {
          ir_.defs[s][l] = vals[j];
          ir_.defUsed[s] |= 1 << l;
          have = true;
        }
    }
    return;
  }
  std::array<float, 4> d = {{0, 0, 0, 0}};
  for (int j = 0; j < nv; j++) d[j] = vals[j];
  ir_.defs.push_back(d);
  ir_.defUsed.push_back((1 << nv) - 1);
}

// ps_2_0 takes only .xyzw, .yzxw, .zxyw, .wzyx and the four replicates.
bool Lowerer::legalSwizzle(uint8_t swz, int lanes) const {
  if (!c_.ps) return true;
  static const uint8_t kLegal[] = {0xE4, 0xC9, 0xD2, 0x1B, 0x00, 0x55, 0xAA, 0xFF};
  uint8_t care = (uint8_t)((1 << (2 * lanes)) - 1);
  for (uint8_t l : kLegal)
    if ((l & care) == (swz & care)) return true;
  return false;
}

void Lowerer::emitMove(int vreg, uint8_t mask, Operand src) {
  Instr in;
  in.op = OP_MOV;
  in.dst.file = RF_VREG;
  in.dst.index = vreg;
  in.mask = mask;
  in.nsrc = 1;
  in.src[0] = src;
  emit(in);
}

// An operand whose lane i reads comps[i] (i < n).
Operand Lowerer::materialize(const Comp* comps, int n, bool identity) {
  for (int i = 0; i < n; i++)
    if (comps[i].kind == CK_UNDEF) err(4000, "variable used without having been completely initialized");
    else if (comps[i].kind == CK_SAMPLER) err(3020, "samplers cannot be used in arithmetic");
    else if (comps[i].kind == CK_BADINPUT) err(4502, "POSITION, VPOS and VFACE inputs cannot be read in ps_2_0");
  bool allConst = true;
  for (int i = 0; i < n; i++) allConst &= comps[i].isConst();
  if (allConst && !identity) return constOperand(comps, n);
  if (!allConst) {
    bool oneReg = true;
    for (int i = 1; i < n; i++)
      oneReg &= comps[i].kind == CK_REG && comps[i].file == comps[0].file && comps[i].index == comps[0].index &&
                comps[i].neg == comps[0].neg;
    if (oneReg) {
      int sel[4];
      for (int i = 0; i < n; i++) sel[i] = comps[i].lane;
      uint8_t swz = padSwizzle(sel, n, c_.ps);
      bool id = true;
      for (int i = 0; i < n; i++) id &= sel[i] == i;
      if ((!identity || (id && !comps[0].neg)) && legalSwizzle(swz, n)) {
        Operand o;
        o.file = comps[0].file;
        o.index = comps[0].index;
        o.swz = swz;
        o.mod = comps[0].neg ? MOD_NEG : MOD_NONE;
        return o;
      }
    }
  }
  // assemble the lanes in a new temporary
  std::vector<uint32_t> key;
  key.push_back(identity);
  for (int i = 0; i < n; i++) {
    uint32_t kb;
    memcpy(&kb, &comps[i].k, 4);
    key.push_back(comps[i].kind | (comps[i].neg << 8) | (comps[i].file << 9) | (comps[i].lane << 17));
    key.push_back(comps[i].kind == CK_CONST ? kb : (uint32_t)comps[i].index);
  }
  auto it = assembled_.find(key);
  if (it != assembled_.end()) return it->second;
  int vr = newVreg();
  bool done[4] = {false, false, false, false};
  for (int i = 0; i < n; i++) {
    if (done[i]) continue;
    // lanes from the same source (or all constants)
    Comp src[4];
    int lanes[4];
    int m = 0;
    for (int j = i; j < n; j++) {
      if (done[j]) continue;
      bool sameSrc = comps[i].isConst() ? comps[j].isConst()
                                        : (comps[j].kind == CK_REG && comps[j].file == comps[i].file &&
                                           comps[j].index == comps[i].index && comps[j].neg == comps[i].neg);
      if (!sameSrc) continue;
      src[m] = comps[j];
      lanes[m++] = j;
      done[j] = true;
    }
    uint8_t mask = 0;
    for (int k = 0; k < m; k++) mask |= (uint8_t)(1 << lanes[k]);
    if (comps[i].isConst()) {
      // place the constants on their own lanes
      Comp full[4];
      int hi = lanes[m - 1] + 1;
      for (int l = 0; l < hi; l++) full[l] = Comp::konst(0);
      for (int k = 0; k < m; k++) full[lanes[k]] = src[k];
      // unused lanes copy a used value so the slot packs well
      for (int l = 0; l < hi; l++)
        if (!(mask >> l & 1)) full[l] = src[0];
      emitMove(vr, mask, constOperand(full, hi));
      continue;
    }
    int sel[4];
    int hi = lanes[m - 1] + 1;
    for (int l = 0; l < hi; l++) sel[l] = src[0].lane;
    for (int k = 0; k < m; k++) sel[lanes[k]] = src[k].lane;
    uint8_t swz = padSwizzle(sel, hi, c_.ps);
    bool legal = true;
    if (c_.ps) {
      static const uint8_t kLegal[] = {0xE4, 0xC9, 0xD2, 0x1B, 0x00, 0x55, 0xAA, 0xFF};
      legal = false;
      for (uint8_t l : kLegal) {
        bool ok = true;
        for (int k = 0; k < m; k++) ok &= swzLane(l, lanes[k]) == src[k].lane;
        if (ok) {
          swz = l;
          legal = true;
          break;
        }
      }
    }
    Operand o;
    o.file = src[0].file;
    o.index = src[0].index;
    o.mod = src[0].neg ? MOD_NEG : MOD_NONE;
    if (legal) {
      o.swz = swz;
      emitMove(vr, mask, o);
    } else {
      // one move per source lane with a replicate swizzle
      for (int k = 0; k < m; k++) {
        uint8_t mk = 0;
        if (!(mask >> lanes[k] & 1)) continue;
        for (int q = k; q < m; q++)
          if (src[q].lane == src[k].lane && (mask >> lanes[q] & 1)) mk |= (uint8_t)(1 << lanes[q]);
        mask &= (uint8_t)~mk;
        int l = src[k].lane;
        o.swz = swzMake(l, l, l, l);
        emitMove(vr, mk, o);
      }
    }
  }
  Operand o;
  o.file = RF_VREG;
  o.index = vr;
  o.swz = SWZ_ID;
  assembled_[key] = o;
  return o;
}

static int portClass(uint8_t file) {
  switch (file) {
    case RF_CONST: case RF_UNIFORM: case RF_DEFC: return 1;
    case RF_INPUT: return 2;
    case RF_TEXTURE: return 3;
    default: return 0;
  }
}

// At most one distinct constant, input and texture-coordinate register per instruction.
void Lowerer::legalizeReadPorts(Instr& in) {
  for (int cls = 1; cls <= 3; cls++) {
    int firstFile = -1, firstIndex = -1;
    for (int i = 0; i < in.nsrc; i++) {
      Operand& s = in.src[i];
      if (portClass(s.file) != cls) continue;
      if (in.op == OP_TEX && i == 1) continue;
      if (firstFile < 0) {
        firstFile = s.file;
        firstIndex = s.index;
        continue;
      }
      if (s.file == firstFile && s.index == firstIndex) continue;
      auto key = std::make_pair((int)s.file, s.index);
      int vr;
      auto pc = portCopies_.find(key);
      if (pc != portCopies_.end()) {
        vr = pc->second;
      } else {
        vr = newVreg();
        Operand whole = s;
        whole.swz = SWZ_ID;
        whole.mod = MOD_NONE;
        Instr mv;
        mv.op = OP_MOV;
        mv.dst.file = RF_VREG;
        mv.dst.index = vr;
        mv.nsrc = 1;
        mv.src[0] = whole;
        ir_.code.push_back(mv);
        portCopies_[key] = vr;
      }
      // the copy keeps the lanes; the operand keeps its swizzle and modifier
      for (int j = i + 1; j < in.nsrc; j++)
        if (in.src[j].file == s.file && in.src[j].index == s.index) {
          in.src[j].file = RF_VREG;
          in.src[j].index = vr;
        }
      s.file = RF_VREG;
      s.index = vr;
    }
  }
}

void Lowerer::emit(Instr in) {
  legalizeReadPorts(in);
  ir_.code.push_back(in);
  // far beyond any profile's slots: stop before unrolled code eats the memory
  if (ir_.code.size() > 100000) err(5608, "shader too large: more than 100000 instructions before optimisation");
}

// ------------------------------------------------------------------ arithmetic

bool Lowerer::fold(uint16_t opc, const float* x, int n, float* out) {
  (void)n;
  float a = x[0], b = x[1], c = x[2];
  switch (opc) {
    case OP_MOV: *out = a; return true;
    case OP_ADD: *out = a + b; return true;
    case OP_MUL: *out = a * b; return true;
    case OP_MAD: *out = a * b + c; return true;
    case OP_MIN: *out = a < b ? a : b; return true;
    case OP_MAX: *out = a > b ? a : b; return true;
    case OP_SLT: *out = a < b ? 1.0f : 0.0f; return true;
    case OP_SGE: *out = a >= b ? 1.0f : 0.0f; return true;
    case OP_FRC: *out = a - std::floor(a); return true;
    case OP_RCP: *out = a == 1.0f ? 1.0f : 1.0f / a; return true;
    case OP_RSQ: *out = 1.0f / std::sqrt(std::fabs(a)); return true;
    case OP_EXP: *out = std::exp2(a); return true;
    case OP_LOG: *out = std::log2(std::fabs(a)); return true;
    case OP_POW: *out = std::pow(std::fabs(a), b); return true;
    case OP_ABS: *out = std::fabs(a); return true;
    case OP_CMP: *out = a >= 0 ? b : c; return true;
    case OP_LRP: *out = a * b + (1 - a) * c; return true;
    case XOP_SAT: *out = a < 0 ? 0 : a > 1 ? 1 : (a != a ? 0 : a); return true;
  }
  return false;
}

static int opArgs(uint16_t opc) {
  switch (opc) {
    case OP_MOV: case OP_FRC: case OP_RCP: case OP_RSQ: case OP_EXP: case OP_LOG: case OP_ABS: case XOP_SAT: return 1;
    case OP_MAD: case OP_CMP: case OP_LRP: return 3;
    default: return 2;
  }
}

// Component-wise operation on values of equal length (scalars broadcast).
Val Lowerer::op(uint16_t opc, const Val& a0, const Val& b0, const Val& c0) {
  int nargs = opArgs(opc);
  size_t n = a0.size();
  if (nargs > 1 && b0.size() > n) n = b0.size();
  if (nargs > 2 && c0.size() > n) n = c0.size();
  const Val a = splat(a0, (int)n);
  const Val b = nargs > 1 ? splat(b0, (int)n) : Val();
  const Val c = nargs > 2 ? splat(c0, (int)n) : Val();
  Val out(n);
  std::vector<int> pending;
  for (size_t i = 0; i < n; i++) {
    const Comp* in[3] = {&a[i], nargs > 1 ? &b[i] : nullptr, nargs > 2 ? &c[i] : nullptr};
    bool allConst = true;
    for (int k = 0; k < nargs; k++) {
      if (in[k]->kind == CK_UNDEF) err(4000, "variable used without having been completely initialized");
      if (in[k]->kind == CK_BADINPUT) err(4502, "POSITION, VPOS and VFACE inputs cannot be read in ps_2_0");
      allConst &= in[k]->isConst();
    }
    if (allConst) {
      float x[3] = {in[0]->k, nargs > 1 ? in[1]->k : 0, nargs > 2 ? in[2]->k : 0};
      float r;
      fold(opc, x, nargs, &r);
      out[i] = Comp::konst(r);
      continue;
    }
    // identities that need no instruction
    if (opc == OP_MOV) {
      out[i] = *in[0];
      continue;
    }
    if (opc == OP_ADD) {
      if (in[1]->isK(0)) { out[i] = *in[0]; continue; }
      if (in[0]->isK(0)) { out[i] = *in[1]; continue; }
    }
    if (opc == OP_MUL) {
      if (in[1]->isK(1)) { out[i] = *in[0]; continue; }
      if (in[0]->isK(1)) { out[i] = *in[1]; continue; }
      if (in[1]->isK(-1)) { out[i] = neg(Val{*in[0]})[0]; continue; }
      if (in[0]->isK(-1)) { out[i] = neg(Val{*in[1]})[0]; continue; }
      if (in[0]->isK(0) || in[1]->isK(0)) { out[i] = Comp::konst(0); continue; }
    }
    if (opc == OP_MAD) {
      if (in[0]->isK(0) || in[1]->isK(0)) { out[i] = *in[2]; continue; }
    }
    if ((opc == OP_MIN || opc == OP_MAX) && *in[0] == *in[1]) {
      out[i] = *in[0];
      continue;
    }
    if (opc == OP_LRP && *in[1] == *in[2]) {
      out[i] = *in[1];
      continue;
    }
    if (opc == OP_CMP && *in[1] == *in[2]) {
      out[i] = *in[1];
      continue;
    }
    pending.push_back((int)i);
  }
  // mad whose product folded: rewrite lanes with a constant product as add
  for (size_t start = 0; start < pending.size(); start += 4) {
    int m = (int)std::min<size_t>(4, pending.size() - start);
    Comp sa[4], sb[4], sc[4];
    for (int k = 0; k < m; k++) {
      int i = pending[start + k];
      sa[k] = a[i];
      if (nargs > 1) sb[k] = b[i];
      if (nargs > 2) sc[k] = c[i];
    }
    Instr in;
    in.op = opc == XOP_SAT ? OP_MOV : opc;
    in.sat = opc == XOP_SAT;
    in.nsrc = (uint8_t)nargs;
    Comp* srcs[3] = {sa, sb, sc};
    packConstants(srcs, nargs, m);
    in.src[0] = materialize(sa, m);
    if (nargs > 1) in.src[1] = materialize(sb, m);
    if (nargs > 2) in.src[2] = materialize(sc, m);
    in.mask = (uint8_t)((1 << m) - 1);
    // common subexpressions
    std::string key((const char*)&in.op, 2);
    key.append((const char*)&in.sat, 1);
    key.append((const char*)&in.mask, 1);
    for (int k = 0; k < nargs; k++) key.append((const char*)&in.src[k], sizeof(Operand));
    auto it = cse_.find(key);
    Val res;
    if (it != cse_.end()) {
      res = it->second;
    } else {
      int vr = newVreg();
      in.dst.file = RF_VREG;
      in.dst.index = vr;
      emit(in);
      for (int k = 0; k < m; k++) res.push_back(Comp::reg(RF_VREG, vr, k));
      cse_[key] = res;
      // remember booleans made by cmp so that selects on them can test the operand
      if (opc == OP_CMP)
        for (int k = 0; k < m; k++) {
          const Comp& x = sb[k];
          const Comp& y = sc[k];
          if ((x.isK(0) || x.isK(1)) && (y.isK(0) || y.isK(1)) && sa[k].kind == CK_REG)
            cmps_[compKey(res[k])] = {sa[k], x.k != 0, y.k != 0};
        }
    }
    for (int k = 0; k < m; k++) out[pending[start + k]] = res[k];
  }
  return out;
}

// Scalar instructions (rcp, rsq, exp, log, pow): one instruction per component.
Val Lowerer::scalarOp(uint16_t opc, const Val& a0, const Val& b0) {
  bool two = opc == OP_POW;
  size_t n = a0.size();
  if (two && b0.size() > n) n = b0.size();
  Val a = splat(a0, (int)n), b = two ? splat(b0, (int)n) : Val();
  Val out(n);
  int vr = -1, lane = 0;
  for (size_t i = 0; i < n; i++) {
    if (a[i].kind == CK_UNDEF || (two && b[i].kind == CK_UNDEF)) err(4000, "variable used without having been completely initialized");
    if (a[i].isConst() && (!two || b[i].isConst())) {
      float x[3] = {a[i].k, two ? b[i].k : 0, 0}, r;
      fold(opc, x, 2, &r);
      out[i] = Comp::konst(r);
      continue;
    }
    if (opc == OP_POW && b[i].isK(1)) {
      out[i] = a[i];
      continue;
    }
    if (opc == OP_POW && b[i].isK(2)) {
      out[i] = mul(Val{a[i]}, Val{a[i]})[0];
      continue;
    }
    Instr in;
    in.op = opc;
    in.nsrc = two ? 2 : 1;
    in.src[0] = materialize(&a[i], 1);
    if (two) in.src[1] = materialize(&b[i], 1);
    std::string key((const char*)&in.op, 2);
    for (int k = 0; k < in.nsrc; k++) key.append((const char*)&in.src[k], sizeof(Operand));
    auto it = cse_.find(key);
    if (it != cse_.end()) {
      out[i] = it->second[0];
      continue;
    }
    if (vr < 0 || lane >= 4) {
      vr = newVreg();
      lane = 0;
    }
    in.dst.file = RF_VREG;
    in.dst.index = vr;
    in.mask = (uint8_t)(1 << lane);
    emit(in);
    out[i] = Comp::reg(RF_VREG, vr, lane);
    cse_[key] = Val{out[i]};
    lane++;
  }
  return out;
}

Comp Lowerer::dot(const Val& a, const Val& b) {
  size_t n = a.size();
  bool allConst = true;
  for (size_t i = 0; i < n; i++) allConst &= a[i].isConst() && b[i].isConst();
  // ps_2_0 has dp2add; elsewhere two components are a mul and a mad
  bool dp2 = n == 2 && c_.ps && !(a[0].isConst() && b[0].isConst()) && !(a[1].isConst() && b[1].isConst());
  if (allConst || n == 1 || (n == 2 && !dp2)) {
    Val acc = mul(Val{a[0]}, Val{b[0]});
    for (size_t i = 1; i < n; i++) acc = mad(Val{a[i]}, Val{b[i]}, acc);
    return acc[0];
  }
  Instr in;
  in.op = dp2 ? OP_DP2ADD : n == 3 ? OP_DP3 : OP_DP4;
  in.nsrc = dp2 ? 3 : 2;
  if (dp2) {
    Comp zero[1] = {Comp::konst(0)};
    in.src[2] = materialize(zero, 1);
  }
  in.src[0] = materialize(a.data(), (int)n);
  in.src[1] = materialize(b.data(), (int)n);
  in.mask = 1;
  std::string key((const char*)&in.op, 2);
  for (int k = 0; k < in.nsrc; k++) key.append((const char*)&in.src[k], sizeof(Operand));
  auto it = cse_.find(key);
  if (it != cse_.end()) return it->second[0];
  int vr = newVreg();
  in.dst.file = RF_VREG;
  in.dst.index = vr;
  emit(in);
  Comp r = Comp::reg(RF_VREG, vr, 0);
  cse_[key] = Val{r};
  return r;
}

Val Lowerer::sat(const Val& a) {
  if (c_.ps) return op(XOP_SAT, a);
  return op(OP_MIN, op(OP_MAX, a, konst(0, 1)), konst(1, 1));
}

Val Lowerer::select(const Val& cond0, const Val& a0, const Val& b0) {
  size_t n = std::max(a0.size(), b0.size());
  Val cond = splat(cond0, (int)n), a = splat(a0, (int)n), b = splat(b0, (int)n);
  Val out(n);
  Val pc, pa, pb;
  std::vector<int> idx;
  for (size_t i = 0; i < n; i++) {
    if (cond[i].isConst()) out[i] = cond[i].k != 0 ? a[i] : b[i];
    else if (a[i] == b[i]) out[i] = a[i];
    else if (b[i].kind == CK_UNDEF) out[i] = a[i];
    else if (a[i].kind == CK_UNDEF) out[i] = b[i];
    else {
      Comp bb = b[i];
      // c ? x : (!c ? y : z) is c ? x : y (the else branch of a flattened if)
      if (bb.kind == CK_REG && cond[i].kind == CK_REG) {
        auto sel = selects_.find(compKey(bb));
        auto nc = notOf_.find(compKey(cond[i]));
        if (sel != selects_.end() && nc != notOf_.end() && nc->second == sel->second.cond) bb = sel->second.a;
      }
      if (a[i] == bb) {
        out[i] = a[i];
        continue;
      }
      idx.push_back((int)i);
      pc.push_back(cond[i]);
      pa.push_back(a[i]);
      pb.push_back(bb);
    }
  }
  if (idx.empty()) return out;
  if (c_.ps) {
    // conditions that are cmp results: test their operand directly
    bool known = true;
    for (const Comp& cc : pc) known &= cc.kind == CK_REG && cmps_.count(compKey(cc)) != 0;
    if (known) {
      Val e, x, y;
      for (size_t k = 0; k < pc.size(); k++) {
        const CmpOf& co = cmps_[compKey(pc[k])];
        e.push_back(co.e);
        x.push_back(co.k0 ? pa[k] : pb[k]);
        y.push_back(co.k1 ? pa[k] : pb[k]);
      }
      Val r = op(OP_CMP, e, x, y);
      for (size_t k = 0; k < idx.size(); k++) {
        out[idx[k]] = r[k];
        if (r[k].kind == CK_REG) selects_[compKey(r[k])] = {pc[k], pa[k], pb[k]};
      }
      return out;
    }
  }
  Val r = c_.ps ? op(OP_CMP, neg(pc), pb, pa) : op(OP_LRP, pc, pa, pb);
  for (size_t k = 0; k < idx.size(); k++) {
    out[idx[k]] = r[k];
    if (r[k].kind == CK_REG) selects_[compKey(r[k])] = {pc[k], pa[k], pb[k]};
  }
  return out;
}

Val Lowerer::less(const Val& a, const Val& b) {
  if (!c_.ps) return op(OP_SLT, a, b);
  Val d = sub(a, b);
  return op(OP_CMP, d, konst(0, 1), konst(1, 1));
}

Val Lowerer::gequal(const Val& a, const Val& b) {
  if (!c_.ps) return op(OP_SGE, a, b);
  Val d = sub(a, b);
  return op(OP_CMP, d, konst(1, 1), konst(0, 1));
}

Val Lowerer::equal(const Val& a, const Val& b) {
  if (!c_.ps) return mul(op(OP_SGE, a, b), op(OP_SGE, b, a));
  Val d = absv(sub(a, b));
  return op(OP_CMP, neg(d), konst(1, 1), konst(0, 1));
}

Val Lowerer::toBool(const Val& a) {
  Val z = konst(0, (int)a.size());
  if (!c_.ps) return op(OP_SLT, z, absv(a));
  return op(OP_CMP, neg(absv(a)), konst(0, 1), konst(1, 1));
}

// Rounds towards zero.
Val Lowerer::trunc(const Val& a) {
  Val m = absv(a);
  Val f = sub(m, frc(m));
  if (c_.ps) return op(OP_CMP, a, f, neg(f));
  return select(gequal(a, konst(0, 1)), f, neg(f));
}

// Integer quotient: the reciprocal is nudged up by 2^-20 so exact quotients stay exact.
Val Lowerer::intDiv(const Val& a, const Val& b) {
  Val r = rcp(b);
  bool exact = true;
  for (const Comp& cpt : b) {
    int e;
    exact &= cpt.isConst() && cpt.k != 0 && std::frexp(std::fabs(cpt.k), &e) == 0.5f;
  }
  Val q = mul(a, r);
  if (!exact) q = mul(q, konst(1.0f + 1.0f / 1048576.0f, 1));
  return trunc(q);
}

// sin or cos through sincos after reduction to [-pi, pi].
Val Lowerer::sincos(const Val& x, bool wantSin) {
  Val out(x.size());
  for (size_t i = 0; i < x.size(); i++) {
    if (x[i].isConst()) {
      out[i] = Comp::konst(wantSin ? std::sin(x[i].k) : std::cos(x[i].k));
      continue;
    }
    Val t = mad(Val{x[i]}, konst(1.0f / (2 * kPi), 1), konst(0.5f, 1));
    Val r = mad(frc(t), konst(2 * kPi, 1), konst(-kPi, 1));
    Instr in;
    in.op = OP_SINCOS;
    in.nsrc = 3;
    in.src[0] = materialize(r.data(), 1);
    static const Comp k1[4] = {Comp::konst(-1.5500992e-006f), Comp::konst(-2.1701389e-005f), Comp::konst(0.0026041667f),
                               Comp::konst(0.00026041668f)};
    static const Comp k2[4] = {Comp::konst(-0.020833334f), Comp::konst(-0.125f), Comp::konst(1.0f), Comp::konst(0.5f)};
    in.src[1] = constOperand(k1, 4);
    in.src[2] = constOperand(k2, 4);
    in.mask = 3;
    std::string key((const char*)&in.op, 2);
    key.append((const char*)&in.src[0], sizeof(Operand));
    auto it = cse_.find(key);
    Val res;
    if (it != cse_.end()) {
      res = it->second;
    } else {
      int vr = newVreg();
      in.dst.file = RF_VREG;
      in.dst.index = vr;
      // sincos constants are literal slots; keep them out of read-port copies
      ir_.code.push_back(in);
      res = {Comp::reg(RF_VREG, vr, 0), Comp::reg(RF_VREG, vr, 1)};
      cse_[key] = res;
    }
    out[i] = wantSin ? res[1] : res[0];
  }
  return out;
}

// atan2 from a polynomial on [0, 1] (error below 1e-5) and the octant fix-ups.
Val Lowerer::atan2v(const Val& y0, const Val& x0) {
  size_t n = std::max(y0.size(), x0.size());
  Val y = splat(y0, (int)n), x = splat(x0, (int)n);
  bool allConst = true;
  for (size_t i = 0; i < n; i++) allConst &= y[i].isConst() && x[i].isConst();
  if (allConst) {
    Val r(n);
    for (size_t i = 0; i < n; i++) r[i] = Comp::konst(std::atan2(y[i].k, x[i].k));
    return r;
  }
  Val ax = absv(x), ay = absv(y);
  Val hi = op(OP_MAX, ax, ay), lo = op(OP_MIN, ax, ay);
  Val t = mul(lo, rcp(hi));
  Val t2 = mul(t, t);
  Val p = mad(t2, konst(0.0208351f, 1), konst(-0.0851330f, 1));
  p = mad(t2, p, konst(0.1801410f, 1));
  p = mad(t2, p, konst(-0.3302995f, 1));
  p = mad(t2, p, konst(0.9998660f, 1));
  Val r = mul(p, t);
  r = select(less(ax, ay), sub(konst(kPi / 2, 1), r), r);
  r = select(less(x, konst(0, 1)), sub(konst(kPi, 1), r), r);
  return select(less(y, konst(0, 1)), neg(r), r);
}

// Value conversion between types (shape and base type).
Val Lowerer::convert(const Val& v, const Type* from, const Type* to) {
  if (from == to) return v;
  if (to->kind == TY_STRUCT || to->kind == TY_ARRAY) {
    if (v.size() == 1) return Val(to->count(), v[0]);
    return v;
  }
  if (!from->numeric() || !to->numeric()) return v;
  Val r;
  int tc = to->count();
  if (v.size() == 1) {
    r = Val(tc, v[0]);
  } else if (from->kind == TY_MATRIX && to->kind == TY_MATRIX) {
    for (int i = 0; i < to->rows; i++)
      for (int j = 0; j < to->cols; j++) r.push_back(v[i * from->cols + j]);
  } else {
    r = Val(v.begin(), v.begin() + std::min<size_t>(tc, v.size()));
  }
  if (to->base == B_BOOL && from->base != B_BOOL) r = toBool(r);
  else if (to->base == B_INT && from->base == B_FLOAT) r = trunc(r);
  return r;
}

Comp Lowerer::live() {
  Val l{ifMask_};
  for (const FuncFrame& f : funcs_)
    if (!f.returned.isK(0)) l = andv(l, notv(Val{f.returned}));
  for (const LoopFrame& lp : loops_) {
    if (!lp.broke.isK(0)) l = andv(l, notv(Val{lp.broke}));
    if (!lp.cont.isK(0)) l = andv(l, notv(Val{lp.cont}));
  }
  return l[0];
}

// ------------------------------------------------------------------ statements

void Lowerer::stmt(Stmt* s) {
  if (live().isK(0)) return;  // unreachable
  loc_ = s->loc;
  if (++steps_ > 2000000) err(3511, "shader too large: unrolled code exceeds the compiler's limit");
  switch (s->kind) {
    case S_EMPTY:
      break;
    case S_EXPR:
      eval(s->e);
      break;
    case S_DECL:
      for (VarDecl* v : s->decls) {
        loc_ = v->loc;
        if (v->init) {
          Val val = eval(v->init);
          if (v->init->kind != E_INITLIST && v->init->type != v->type) val = convert(val, v->init->type, v->type);
          env_[v] = val;
        } else {
          env_[v] = Val(v->type->count());
        }
      }
      break;
    case S_BLOCK:
      for (Stmt* x : s->list) stmt(x);
      break;
    case S_IF: {
      Val cond = eval(s->e);
      if (cond[0].isConst()) {
        if (cond[0].k != 0) stmt(s->body);
        else if (s->els) stmt(s->els);
        break;
      }
      Comp saved = ifMask_;
      ifMask_ = andv(Val{saved}, cond)[0];
      stmt(s->body);
      if (s->els) {
        ifMask_ = andv(Val{saved}, notv(cond))[0];
        stmt(s->els);
      }
      ifMask_ = saved;
      break;
    }
    case S_FOR:
    case S_WHILE:
    case S_DO:
      loop(s);
      break;
    case S_BREAK: {
      Comp l = live();
      loops_.back().broke = orv(Val{loops_.back().broke}, Val{l})[0];
      break;
    }
    case S_CONTINUE: {
      Comp l = live();
      size_t k = loops_.size();
      while (k > 0 && loops_[k - 1].isSwitch) k--;
      if (k == 0) err(3000, "continue must be inside a loop");
      loops_[k - 1].cont = orv(Val{loops_[k - 1].cont}, Val{l})[0];
      break;
    }
    case S_SWITCH:
      switchStmt(s);
      break;
    case S_CASE:
      break;
    case S_RETURN: {
      Comp l = live();
      if (s->e) {
        Val v = eval(s->e);
        FuncFrame& f = funcs_.back();
        if (s->e->type != f.fn->ret) v = convert(v, s->e->type, f.fn->ret);
        Val merged = select(Val(v.size(), l), v, f.ret);
        funcs_.back().ret = merged;
      }
      funcs_.back().returned = orv(Val{funcs_.back().returned}, Val{l})[0];
      break;
    }
    case S_DISCARD:
      kill(Val(4, Comp::konst(-1)));
      break;
  }
}

// Variables an expression assigns; false when it calls a function (unknown effects).
static bool assignedVars(const Expr* e, std::vector<const VarDecl*>& out) {
  if (!e) return true;
  if (e->kind == E_FUNC) return false;
  if (e->kind == E_ASSIGN || e->kind == E_INCDEC) {
    const Expr* r = e->a;
    while (r && r->kind != E_VAR) r = r->a;
    if (!r) return false;
    out.push_back(r->var);
  }
  if (!assignedVars(e->a, out) || !assignedVars(e->b, out) || !assignedVars(e->c, out)) return false;
  for (const Expr* x : e->args)
    if (!assignedVars(x, out)) return false;
  return true;
}

void Lowerer::loop(Stmt* s) {
  if (s->init) stmt(s->init);
  bool stepIsLocal = false;
  if (s->step && s->init && s->init->kind == S_DECL) {
    std::vector<const VarDecl*> vars;
    stepIsLocal = assignedVars(s->step, vars);
    for (const VarDecl* v : vars) {
      bool own = false;
      for (const VarDecl* d : s->init->decls) own |= d == v;
      stepIsLocal &= own;
    }
  }
  loops_.push_back({Comp::konst(0), Comp::konst(0)});
  const int kMaxIterations = 1024;
  int n = 0;
  bool first = true;
  for (;;) {
    if (!(s->kind == S_DO && first) && s->e) {
      loc_ = s->e->loc;
      Val cond = eval(s->e);
      if (!cond[0].isConst())
        err(3511, "unable to unroll loop: the loop condition does not reduce to a constant (loops need constant bounds in %s)", c_.profile);
      if (cond[0].k == 0) break;
    }
    first = false;
    if (++n > kMaxIterations)
      err(3511, "unable to unroll loop: it does not terminate within %d iterations", kMaxIterations);
    loops_.back().cont = Comp::konst(0);
    stmt(s->body);
    loops_.back().cont = Comp::konst(0);
    if (loops_.back().broke.isK(1) || live().isK(0)) break;
    if (s->step) {
      loc_ = s->step->loc;
      // A step that only counts the for-loop's own variables runs for every lane: lanes
      // that broke out never see those variables again, and the count stays constant.
      Comp broke = loops_.back().broke;
      if (stepIsLocal) loops_.back().broke = Comp::konst(0);
      eval(s->step);
      loops_.back().broke = broke;
    }
    if (!s->e && s->kind != S_DO) err(3511, "unable to unroll loop: it has no condition");
  }
  loops_.pop_back();
}

// A switch runs its statements from the first matching label on (falling through)
// until a break, with the match as part of the execution mask.
void Lowerer::switchStmt(Stmt* s) {
  Val v = eval(s->e);
  std::vector<float> labels;
  for (Stmt* x : s->list)
    if (x->kind == S_CASE && x->e) {
      Val k = eval(x->e);
      loc_ = x->loc;
      if (!k[0].isConst()) err(3020, "case labels must be constants");
      for (float o : labels)
        if (o == k[0].k) err(3000, "duplicate case label %g", k[0].k);
      labels.push_back(k[0].k);
    }
  loops_.push_back({Comp::konst(0), Comp::konst(0)});
  loops_.back().isSwitch = true;
  Comp saved = ifMask_;
  Comp matched = Comp::konst(0);
  ifMask_ = Comp::konst(0);
  for (Stmt* x : s->list) {
    if (x->kind == S_CASE) {
      Val cond;
      if (x->e) {
        cond = equal(v, eval(x->e));
      } else {
        Val any = konst(0, 1);
        for (float k : labels) any = orv(any, equal(v, konst(k, 1)));
        cond = notv(any);
      }
      matched = orv(Val{matched}, cond)[0];
      ifMask_ = andv(Val{saved}, Val{matched})[0];
      continue;
    }
    stmt(x);
  }
  ifMask_ = saved;
  loops_.pop_back();
}

void Lowerer::kill(const Val& v0) {
  if (!c_.ps) err(4532, "discard and clip are not available in vs_2_0");
  Comp l = live();
  Val v = v0;
  while (v.size() < 4) v.push_back(v.back());
  v = select(Val(4, l), v, konst(0, 4));
  bool never = true;
  for (const Comp& cpt : v) never &= cpt.isConst() && cpt.k >= 0;
  if (never) return;
  Instr in;
  in.op = OP_TEXKILL;
  in.dst = materialize(v.data(), 4, true);
  if (in.dst.file != RF_VREG && in.dst.file != RF_TEXTURE) {
    int vr = newVreg();
    emitMove(vr, 0xF, in.dst);
    in.dst.file = RF_VREG;
    in.dst.index = vr;
  }
  in.dst.swz = SWZ_ID;
  in.dst.mod = MOD_NONE;
  in.mask = 0xF;
  ir_.code.push_back(in);
}

// ------------------------------------------------------------------ expressions

LValue Lowerer::lvalue(Expr* e) {
  LValue lv;
  switch (e->kind) {
    case E_VAR: {
      lv.var = e->var;
      int n = e->var->type->count();
      for (int i = 0; i < n; i++) lv.idx.push_back(i);
      if (!env_.count(e->var)) env_[e->var] = Val(n);
      return lv;
    }
    case E_FIELD: {
      LValue b = lvalue(e->a);
      const StructDecl* st = e->a->type->st;
      int off = st->fieldOffset(e->op);
      int n = st->fields[e->op].type->count();
      lv.var = b.var;
      lv.idx.assign(b.idx.begin() + off, b.idx.begin() + off + n);
      return lv;
    }
    case E_SWIZZLE: {
      LValue b = lvalue(e->a);
      lv.var = b.var;
      for (uint8_t s : e->swz) lv.idx.push_back(b.idx[s]);
      return lv;
    }
    case E_INDEX: {
      LValue b = lvalue(e->a);
      Val iv = eval(e->b);
      const Type* t = e->a->type;
      int stride = t->kind == TY_ARRAY ? t->elem->count() : t->kind == TY_MATRIX ? t->cols : 1;
      int count = t->kind == TY_ARRAY ? t->len : t->kind == TY_MATRIX ? t->rows : t->cols;
      if (!iv[0].isConst()) err(3500, "array index of an assignment target must be a constant in %s", c_.profile);
      int k = (int)iv[0].k;
      if (k < 0 || k >= count) err(3504, "array index %d out of bounds", k);
      lv.var = b.var;
      lv.idx.assign(b.idx.begin() + k * stride, b.idx.begin() + (k + 1) * stride);
      return lv;
    }
    default:
      err(3025, "l-value required");
  }
}

Val Lowerer::readLValue(const LValue& lv) {
  Val& whole = env_[lv.var];
  Val r;
  for (int i : lv.idx) r.push_back(whole[i]);
  return r;
}

void Lowerer::assign(const LValue& lv, const Val& v) {
  Val& whole = env_[lv.var];
  Comp l = live();
  if (l.isK(1)) {
    for (size_t i = 0; i < lv.idx.size(); i++) whole[lv.idx[i]] = v[i];
    return;
  }
  Val old = readLValue(lv);
  Val nv = select(Val(v.size(), l), v, old);
  Val& w2 = env_[lv.var];
  for (size_t i = 0; i < lv.idx.size(); i++) w2[lv.idx[i]] = nv[i];
}

// vs: an element of a uniform array at a run-time index through a0 (mova, then one
// relative move per register of the element). False when the array is not uniform.
bool Lowerer::relativeIndex(const Val& whole, int stride, int count, const Val& index, Val* out) {
  if (whole.empty()) return false;
  for (const Comp& cpt : whole)
    if (cpt.kind != CK_REG || cpt.file != RF_UNIFORM || cpt.neg) return false;
  // the elements must repeat at a whole number of registers
  int rowsPer = whole[stride * (count > 1 ? 1 : 0)].index - whole[0].index;
  if (count > 1 && rowsPer <= 0) return false;
  for (int k = 0; k < count; k++)
    for (int i = 0; i < stride; i++) {
      const Comp& a = whole[k * stride + i];
      const Comp& e0 = whole[i];
      if (a.lane != e0.lane || a.index != e0.index + k * rowsPer) return false;
    }
  Val addr = rowsPer == 1 ? Val{index[0]} : mul(Val{index[0]}, konst((float)rowsPer, 1));
  Instr mova;
  mova.op = OP_MOVA;
  mova.dst.file = RF_ADDR;
  mova.dst.index = 0;
  mova.mask = 1;
  mova.nsrc = 1;
  mova.src[0] = materialize(addr.data(), 1);
  emit(mova);
  out->assign(stride, Comp());
  // one move per register the element spans
  std::map<int, int> regs;  // element register -> vreg
  for (int i = 0; i < stride; i++) {
    int reg = whole[i].index;
    if (regs.count(reg)) continue;
    int vr = newVreg();
    regs[reg] = vr;
    Instr mv;
    mv.op = OP_MOV;
    mv.dst.file = RF_VREG;
    mv.dst.index = vr;
    mv.mask = 0xF;
    mv.nsrc = 1;
    mv.src[0].file = RF_UNIFORM;
    mv.src[0].index = reg;
    mv.src[0].rel = 1;
    ir_.code.push_back(mv);
  }
  for (int i = 0; i < stride; i++) (*out)[i] = Comp::reg(RF_VREG, regs[whole[i].index], whole[i].lane);
  return true;
}

// whole[index * stride ...] for an index known only at run time: a chain of selects.
Val Lowerer::dynamicIndex(const Val& whole, int stride, int count, const Val& index) {
  Val r(whole.begin(), whole.begin() + stride);
  for (int k = 1; k < count; k++) {
    Val cond = gequal(index, konst((float)k - 0.5f, 1));
    r = select(Val(stride, cond[0]), Val(whole.begin() + k * stride, whole.begin() + (k + 1) * stride), r);
  }
  return r;
}

Val Lowerer::eval(Expr* e) {
  SrcLoc saved = loc_;
  loc_ = e->loc;
  Val r;
  switch (e->kind) {
    case E_FLOAT:
    case E_INT:
    case E_BOOL:
      r = Val{Comp::konst((float)e->fval)};
      break;
    case E_VAR: {
      auto it = env_.find(e->var);
      if (it == env_.end()) {
        if ((e->var->flags & F_GLOBAL) && !(e->var->flags & F_STATIC))
          err(3000, "'%s' cannot be used in this shader", e->var->name);
        r = Val(e->var->type->count());
      } else {
        r = it->second;
      }
      break;
    }
    case E_CAST:
      r = convert(eval(e->a), e->a->type, e->castType);
      break;
    case E_UNARY: {
      Val a = eval(e->a);
      if (e->op == '-') r = neg(a);
      else if (e->op == '+') r = a;
      else if (e->op == '!') r = notv(a);
      else {
        for (Comp& cpt : a) {
          if (!cpt.isConst()) err(3000, "bitwise operations need shader model 4; not available in %s", c_.profile);
          cpt.k = (float)~(long long)cpt.k;
        }
        r = a;
      }
      break;
    }
    case E_BINARY:
      r = evalBinary(e);
      break;
    case E_ASSIGN: {
      LValue lv = lvalue(e->a);
      Val v;
      if (e->op == '=') {
        v = eval(e->b);
      } else {
        Val cur = convert(readLValue(lv), e->a->type, e->castType);
        Val b = eval(e->b);
        const Type* t = e->castType;
        switch (e->op) {
          case '+': v = add(cur, b); break;
          case '-': v = sub(cur, b); break;
          case '*': v = mul(cur, b); break;
          case '/': v = t->base == B_INT ? intDiv(cur, b) : mul(cur, rcp(b)); break;
          case '%': {
            if (t->base == B_INT) {
              v = sub(cur, mul(b, intDiv(cur, b)));
              break;
            }
            Val d = mul(cur, rcp(b));
            Val f = frc(absv(d));
            v = mul(select(gequal(d, konst(0, 1)), f, neg(f)), b);
            break;
          }
          default: {
            for (size_t i = 0; i < cur.size(); i++)
              if (!cur[i].isConst() || !b[i].isConst()) err(3000, "bitwise operations need shader model 4; not available in %s", c_.profile);
            v = cur;
            for (size_t i = 0; i < cur.size(); i++) {
              long long x = (long long)cur[i].k, y = (long long)b[i].k;
              long long z = e->op == '&' ? x & y : e->op == '|' ? x | y : e->op == '^' ? x ^ y : e->op == P_SHL ? x << (y & 31) : x >> (y & 31);
              v[i] = Comp::konst((float)z);
            }
          }
        }
        v = convert(v, e->castType, e->a->type);
      }
      assign(lv, v);
      r = readLValue(lv);
      break;
    }
    case E_COND: {
      Val c = eval(e->a);
      if (c.size() == 1 && c[0].isConst()) {
        r = c[0].k != 0 ? eval(e->b) : eval(e->c);
        break;
      }
      Val a = eval(e->b), b = eval(e->c);
      if (e->type->numeric()) r = select(c, a, b);
      else r = select(Val(a.size(), c[0]), a, b);
      break;
    }
    case E_FUNC:
      r = inlineCall(e);
      break;
    case E_INTRINSIC:
      r = evalIntrinsic(e);
      break;
    case E_CONSTRUCT: {
      for (Expr* a : e->args) {
        Val v = eval(a);
        const Type* at = a->type;
        if (at->base != e->castType->base) v = convert(v, at, at->numeric() ? c_.numeric(e->castType->base, at->kind, at->rows, at->cols) : at);
        r.insert(r.end(), v.begin(), v.end());
      }
      if (r.size() == 1) r = Val(e->castType->count(), r[0]);
      break;
    }
    case E_FIELD: {
      Val b = eval(e->a);
      const StructDecl* st = e->a->type->st;
      int off = st->fieldOffset(e->op);
      int n = st->fields[e->op].type->count();
      r.assign(b.begin() + off, b.begin() + off + n);
      break;
    }
    case E_SWIZZLE: {
      Val b = eval(e->a);
      for (uint8_t s : e->swz) r.push_back(b[s]);
      break;
    }
    case E_INDEX: {
      Val b = eval(e->a);
      Val iv = eval(e->b);
      const Type* t = e->a->type;
      int stride = t->kind == TY_ARRAY ? t->elem->count() : t->kind == TY_MATRIX ? t->cols : 1;
      int count = t->kind == TY_ARRAY ? t->len : t->kind == TY_MATRIX ? t->rows : t->cols;
      if (iv[0].isConst()) {
        int k = (int)iv[0].k;
        if (k < 0 || k >= count) err(3504, "array index %d out of bounds", k);
        r.assign(b.begin() + k * stride, b.begin() + (k + 1) * stride);
      } else {
        for (const Comp& cpt : b)
          if (cpt.kind == CK_SAMPLER) err(3500, "samplers can only be indexed by constants");
        if (!c_.ps && relativeIndex(b, stride, count, iv, &r)) break;
        r = dynamicIndex(b, stride, count, iv);
      }
      break;
    }
    case E_INCDEC: {
      LValue lv = lvalue(e->a);
      Val old = readLValue(lv);
      Val nv = add(old, konst(e->op == '+' ? 1.0f : -1.0f, 1));
      assign(lv, nv);
      r = e->prefix ? readLValue(lv) : old;
      break;
    }
    case E_COMMA:
      eval(e->a);
      r = eval(e->b);
      break;
    case E_INITLIST:
      for (Expr* a : e->args) {
        Val v = eval(a);
        r.insert(r.end(), v.begin(), v.end());
      }
      break;
    default:
      err(3000, "unsupported expression");
  }
  loc_ = saved;
  return r;
}

Val Lowerer::evalBinary(Expr* e) {
  int o = e->op;
  Val a = eval(e->a);
  Val b = eval(e->b);
  const Type* t = e->a->type;  // operand type after sema
  switch (o) {
    case '+': return add(a, b);
    case '-': return sub(a, b);
    case '*': return mul(a, b);
    case '/': {
      Val q = mul(a, rcp(b));
      if (t->base == B_INT) {
        bool allConst = true;
        for (size_t i = 0; i < a.size(); i++) allConst &= a[i].isConst() && b[i].isConst();
        if (allConst) {
          Val r(a.size());
          for (size_t i = 0; i < a.size(); i++) {
            if (b[i].k == 0) err(4008, "integer divide by zero");
            r[i] = Comp::konst((float)((long long)a[i].k / (long long)b[i].k));
          }
          return r;
        }
        return intDiv(a, b);
      }
      return q;
    }
    case '%': {
      if (t->base == B_INT) {
        bool allConst = true;
        for (size_t i = 0; i < a.size(); i++) allConst &= a[i].isConst() && b[i].isConst();
        if (allConst) {
          Val r(a.size());
          for (size_t i = 0; i < a.size(); i++) {
            if (b[i].k == 0) err(4008, "integer modulus by zero");
            r[i] = Comp::konst((float)((long long)a[i].k % (long long)b[i].k));
          }
          return r;
        }
      }
      if (t->base == B_INT) return sub(a, mul(b, intDiv(a, b)));
      Val d = mul(a, rcp(b));
      Val f = frc(absv(d));
      return mul(select(gequal(d, konst(0, 1)), f, neg(f)), b);
    }
    case '<': return less(a, b);
    case '>': return less(b, a);
    case P_LE: return gequal(b, a);
    case P_GE: return gequal(a, b);
    case P_EQ: return equal(a, b);
    case P_NE: return notv(equal(a, b));
    case P_ANDAND: return andv(a, b);
    case P_OROR: return orv(a, b);
    default: {
      Val r(a.size());
      for (size_t i = 0; i < a.size(); i++) {
        if (!a[i].isConst() || !b[i].isConst()) err(3000, "bitwise operations need shader model 4; not available in %s", c_.profile);
        long long x = (long long)a[i].k, y = (long long)b[i].k;
        long long z = o == '&' ? x & y : o == '|' ? x | y : o == '^' ? x ^ y : o == P_SHL ? x << (y & 31) : x >> (y & 31);
        r[i] = Comp::konst((float)z);
      }
      return r;
    }
  }
}

Val Lowerer::inlineCall(Expr* e) {
  FuncDecl* f = e->fn;
  if (!f->body) err(3000, "'%s': function is declared but never defined", f->name);
  if (f->active) err(3500, "'%s': recursive function calls are not allowed", f->name);
  // arguments in the caller's scope
  std::vector<Val> in(f->params.size());
  std::vector<LValue> outs(f->params.size());
  for (size_t i = 0; i < f->params.size(); i++) {
    VarDecl* p = f->params[i];
    if (i >= e->args.size()) {
      in[i] = eval(p->init);
      continue;
    }
    Expr* a = e->args[i];
    if (p->flags & F_OUT) {
      outs[i] = lvalue(a);
      if (p->flags & F_IN) in[i] = convert(readLValue(outs[i]), a->type, p->type);
      else in[i] = Val(p->type->count());
    } else {
      in[i] = eval(a);
    }
  }
  // save the callee's variables in case an outer inlining of it is still live (only
  // possible through distinct call sites, never recursion)
  for (size_t i = 0; i < f->params.size(); i++) env_[f->params[i]] = in[i];
  FuncFrame fr;
  fr.fn = f;
  fr.ret = Val(f->ret->kind == TY_VOID ? 0 : f->ret->count());
  fr.returned = Comp::konst(0);
  // loop flags of the caller still mask the callee
  Comp outer = live();
  std::vector<LoopFrame> savedLoops;
  savedLoops.swap(loops_);
  Comp savedMask = ifMask_;
  ifMask_ = outer;
  funcs_.push_back(fr);
  f->active = true;
  stmt(f->body);
  f->active = false;
  FuncFrame done = funcs_.back();
  funcs_.pop_back();
  ifMask_ = savedMask;
  loops_.swap(savedLoops);
  for (size_t i = 0; i < f->params.size() && i < e->args.size(); i++) {
    VarDecl* p = f->params[i];
    if (!(p->flags & F_OUT)) continue;
    Val v = convert(env_[p], p->type, e->args[i]->type);
    assign(outs[i], v);
  }
  return done.ret;
}

Val Lowerer::evalMul(Expr* e, const Val& x, const Val& y) {
  const Type* tx = e->args[0]->type;
  const Type* ty = e->args[1]->type;
  if (tx->kind == TY_SCALAR || ty->kind == TY_SCALAR) return mul(x, y);
  auto rowOf = [](const Val& m, const Type* t, int r, int n) {
    Val v;
    for (int j = 0; j < n; j++) v.push_back(m[r * t->cols + j]);
    return v;
  };
  auto colOf = [](const Val& m, const Type* t, int cl, int n) {
    Val v;
    for (int i = 0; i < n; i++) v.push_back(m[i * t->cols + cl]);
    return v;
  };
  auto inOneReg = [](const Val& v) {
    for (const Comp& cpt : v)
      if (cpt.kind != CK_REG || cpt.file != v[0].file || cpt.index != v[0].index || cpt.neg != v[0].neg) return false;
    return true;
  };
  if (tx->kind == TY_VECTOR && ty->kind == TY_VECTOR) {
    int n = std::min((int)tx->cols, (int)ty->cols);
    return Val{dot(Val(x.begin(), x.begin() + n), Val(y.begin(), y.begin() + n))};
  }
  // vector * matrix, matrix * vector and matrix * matrix as rows of vector * matrix
  auto vecTimesMat = [&](const Val& v, const Val& m, const Type* mt, int n) {
    // result_j = dot(v, column j); when the columns do not sit in registers, sum rows
    int cols = mt->cols;
    bool colsInRegs = true;
    for (int j = 0; j < cols; j++) colsInRegs &= inOneReg(colOf(m, mt, j, n));
    Val r;
    if (colsInRegs || n > 2) {
      bool rowsInRegs = true;
      for (int i = 0; i < n; i++) rowsInRegs &= inOneReg(rowOf(m, mt, i, cols));
      if (!colsInRegs && rowsInRegs) {
        Val acc = mul(Val(cols, v[0]), rowOf(m, mt, 0, cols));
        for (int i = 1; i < n; i++) acc = mad(Val(cols, v[i]), rowOf(m, mt, i, cols), acc);
        return acc;
      }
      for (int j = 0; j < cols; j++) r.push_back(dot(Val(v.begin(), v.begin() + n), colOf(m, mt, j, n)));
      return r;
    }
    Val acc = mul(Val(cols, v[0]), rowOf(m, mt, 0, cols));
    for (int i = 1; i < n; i++) acc = mad(Val(cols, v[i]), rowOf(m, mt, i, cols), acc);
    return acc;
  };
  if (tx->kind == TY_VECTOR) return vecTimesMat(x, y, ty, std::min((int)tx->cols, (int)ty->rows));
  // transpose the matrix on the left: M * v = v * M^T
  auto transposed = [&](const Val& m, const Type* t) {
    Val r;
    for (int j = 0; j < t->cols; j++)
      for (int i = 0; i < t->rows; i++) r.push_back(m[i * t->cols + j]);
    return r;
  };
  if (ty->kind == TY_VECTOR) {
    const Type* tt = c_.mat(tx->base, tx->cols, tx->rows);
    return vecTimesMat(y, transposed(x, tx), tt, std::min((int)ty->cols, (int)tx->cols));
  }
  Val r;
  int n = std::min((int)tx->cols, (int)ty->rows);
  for (int i = 0; i < tx->rows; i++) {
    Val row = vecTimesMat(rowOf(x, tx, i, n), y, ty, n);
    r.insert(r.end(), row.begin(), row.end());
  }
  return r;
}

Val Lowerer::evalTex(Expr* e, const Val& coord0, int comps, uint8_t ctrl, int samplerUniform) {
  (void)e;
  if (!c_.ps) err(4532, "texture sampling is not available in vs_2_0 (vertex textures need vs_3_0)");
  Val coord = coord0;
  while (coord.size() < 4) coord.push_back(coord.back());
  (void)comps;
  Instr in;
  in.op = OP_TEX;
  in.ctrl = ctrl;
  in.nsrc = 2;
  // texld takes t# or r# without swizzle or modifier
  in.src[0] = materialize(coord.data(), ctrl ? 4 : comps, true);
  if (in.src[0].file != RF_VREG && in.src[0].file != RF_TEXTURE) {
    int vr = newVreg();
    emitMove(vr, 0xF, in.src[0]);
    in.src[0].file = RF_VREG;
    in.src[0].index = vr;
    in.src[0].swz = SWZ_ID;
    in.src[0].mod = MOD_NONE;
  }
  in.src[0].swz = SWZ_ID;
  in.src[1].file = RF_SAMPLER;
  in.src[1].index = samplerUniform;
  in.src[1].swz = SWZ_ID;
  in.mask = 0xF;
  std::string key((const char*)&in.op, 2);
  key.append((const char*)&in.ctrl, 1);
  for (int k = 0; k < 2; k++) key.append((const char*)&in.src[k], sizeof(Operand));
  auto it = cse_.find(key);
  if (it != cse_.end()) return it->second;
  int vr = newVreg();
  in.dst.file = RF_VREG;
  in.dst.index = vr;
  ir_.code.push_back(in);
  Val r;
  for (int k = 0; k < 4; k++) r.push_back(Comp::reg(RF_VREG, vr, k));
  cse_[key] = r;
  return r;
}

Val Lowerer::evalIntrinsic(Expr* e) {
  Intrinsic id = (Intrinsic)e->op;
  std::vector<Val> a;
  for (Expr* x : e->args) a.push_back(eval(x));
  loc_ = e->loc;
  auto k = [&](float v) { return konst(v, 1); };
  switch (id) {
    case I_ABS: return absv(a[0]);
    case I_SATURATE: return sat(a[0]);
    case I_FRAC: return frc(a[0]);
    case I_FLOOR: return floorv(a[0]);
    case I_CEIL: return add(a[0], frc(neg(a[0])));
    case I_ROUND: return floorv(add(a[0], k(0.5f)));
    case I_TRUNC: return trunc(a[0]);
    case I_SQRT: return sqrtv(a[0]);
    case I_RSQRT: return scalarOp(OP_RSQ, a[0]);
    case I_RCP: return rcp(a[0]);
    case I_EXP2: return scalarOp(OP_EXP, a[0]);
    case I_EXP: return scalarOp(OP_EXP, mul(a[0], k(1.44269504f)));
    case I_LOG2: return scalarOp(OP_LOG, a[0]);
    case I_LOG: return mul(scalarOp(OP_LOG, a[0]), k(0.693147181f));
    case I_LOG10: return mul(scalarOp(OP_LOG, a[0]), k(0.301029996f));
    case I_POW: return scalarOp(OP_POW, a[0], a[1]);
    case I_LDEXP: return mul(a[0], scalarOp(OP_EXP, a[1]));
    case I_MIN: return op(OP_MIN, a[0], a[1]);
    case I_MAX: return op(OP_MAX, a[0], a[1]);
    case I_CLAMP: return op(OP_MIN, op(OP_MAX, a[0], a[1]), a[2]);
    case I_LERP: return op(OP_LRP, a[2], a[1], a[0]);
    case I_MAD: return mad(a[0], a[1], a[2]);
    case I_STEP: return gequal(a[1], a[0]);
    case I_SMOOTHSTEP: {
      Val t = sat(mul(sub(a[2], a[0]), rcp(sub(a[1], a[0]))));
      return mul(mul(t, t), mad(k(-2), t, k(3)));
    }
    case I_SIGN: {
      Val z = konst(0, (int)a[0].size());
      return sub(less(z, a[0]), less(a[0], z));
    }
    case I_DEGREES: return mul(a[0], k(57.2957795f));
    case I_RADIANS: return mul(a[0], k(0.0174532925f));
    case I_SIN: return sincos(a[0], true);
    case I_COS: return sincos(a[0], false);
    case I_TAN: return mul(sincos(a[0], true), rcp(sincos(a[0], false)));
    case I_SINH:
    case I_COSH:
    case I_TANH: {
      Val ep = scalarOp(OP_EXP, mul(a[0], k(1.44269504f)));
      Val en = scalarOp(OP_EXP, mul(a[0], k(-1.44269504f)));
      if (id == I_SINH) return mul(sub(ep, en), k(0.5f));
      if (id == I_COSH) return mul(add(ep, en), k(0.5f));
      return mul(sub(ep, en), rcp(add(ep, en)));
    }
    case I_SINCOS: {
      Val s = sincos(a[0], true), c = sincos(a[0], false);
      assign(lvalue(e->args[1]), convert(s, e->args[0]->type, e->args[1]->type));
      assign(lvalue(e->args[2]), convert(c, e->args[0]->type, e->args[2]->type));
      return Val();
    }
    case I_MODF: {
      // whole part (towards zero) to the out argument, the signed fraction back
      Val whole = trunc(a[0]);
      assign(lvalue(e->args[1]), convert(whole, e->args[0]->type, e->args[1]->type));
      return sub(a[0], whole);
    }
    case I_FMOD: {
      Val d = mul(a[0], rcp(a[1]));
      Val f = frc(absv(d));
      return mul(select(gequal(d, k(0)), f, neg(f)), a[1]);
    }
    case I_DOT: return Val{dot(a[0], a[1])};
    case I_LENGTH: return sqrtv(Val{dot(a[0], a[0])});
    case I_DISTANCE: {
      Val d = sub(a[0], a[1]);
      return sqrtv(Val{dot(d, d)});
    }
    case I_NORMALIZE: return mul(a[0], Val(a[0].size(), scalarOp(OP_RSQ, Val{dot(a[0], a[0])})[0]));
    case I_CROSS: {
      Val x = a[0], y = a[1];
      Val ayzx{x[1], x[2], x[0]}, azxy{x[2], x[0], x[1]};
      Val byzx{y[1], y[2], y[0]}, bzxy{y[2], y[0], y[1]};
      return mad(ayzx, bzxy, neg(mul(azxy, byzx)));
    }
    case I_REFLECT: {
      Comp d = dot(a[1], a[0]);
      return sub(a[0], mul(Val(a[0].size(), mul(Val{d}, k(2))[0]), a[1]));
    }
    case I_REFRACT: {
      Val i = a[0], n = a[1], eta = a[2];
      Comp cosi = dot(neg(i), n);
      Val kk = sub(k(1), mul(mul(eta, eta), sub(k(1), mul(Val{cosi}, Val{cosi}))));
      Val t = mad(eta, Val{cosi}, neg(sqrtv(kk)));
      Val r = mad(Val(i.size(), eta[0]), i, mul(Val(n.size(), t[0]), n));
      return select(Val(r.size(), gequal(kk, k(0))[0]), r, konst(0, (int)r.size()));
    }
    case I_FACEFORWARD: {
      Comp d = dot(a[1], a[2]);
      return select(Val(a[0].size(), less(Val{d}, k(0))[0]), a[0], neg(a[0]));
    }
    case I_ALL:
    case I_ANY: {
      Val b = toBool(a[0]);
      Val acc{b[0]};
      for (size_t i = 1; i < b.size(); i++) acc = id == I_ALL ? mul(acc, Val{b[i]}) : orv(acc, Val{b[i]});
      return acc;
    }
    case I_LIT: {
      Val ndl = a[0], ndh = a[1], m = a[2];
      Val diff = op(OP_MAX, ndl, k(0));
      Val specular = scalarOp(OP_POW, op(OP_MAX, ndh, k(0)), m);
      Val ok = mul(gequal(ndl, k(0)), gequal(ndh, k(0)));
      specular = select(ok, specular, k(0));
      return Val{Comp::konst(1), diff[0], specular[0], Comp::konst(1)};
    }
    case I_TRANSPOSE: {
      const Type* t = e->args[0]->type;
      if (t->kind != TY_MATRIX) return a[0];
      Val r;
      for (int j = 0; j < t->cols; j++)
        for (int i = 0; i < t->rows; i++) r.push_back(a[0][i * t->cols + j]);
      return r;
    }
    case I_DETERMINANT: {
      const Type* t = e->args[0]->type;
      const Val& m = a[0];
      int n = t->rows;
      auto at = [&](int r, int cl) { return Val{m[r * n + cl]}; };
      if (n == 1) return at(0, 0);
      if (n == 2) return sub(mul(at(0, 0), at(1, 1)), mul(at(0, 1), at(1, 0)));
      // cofactor expansion along the first row
      std::function<Val(std::vector<int>, std::vector<int>)> det = [&](std::vector<int> rows, std::vector<int> cols) -> Val {
        if (rows.size() == 2)
          return sub(mul(at(rows[0], cols[0]), at(rows[1], cols[1])), mul(at(rows[0], cols[1]), at(rows[1], cols[0])));
        Val acc = k(0);
        for (size_t j = 0; j < cols.size(); j++) {
          std::vector<int> sr(rows.begin() + 1, rows.end()), sc;
          for (size_t q = 0; q < cols.size(); q++)
            if (q != j) sc.push_back(cols[q]);
          Val term = mul(at(rows[0], cols[j]), det(sr, sc));
          acc = (j & 1) ? sub(acc, term) : add(acc, term);
        }
        return acc;
      };
      std::vector<int> all;
      for (int i = 0; i < n; i++) all.push_back(i);
      return det(all, all);
    }
    case I_D3DCOLORTOUBYTE4: {
      Val v{a[0][2], a[0][1], a[0][0], a[0][3]};
      return trunc(mul(v, k(255.001953f)));
    }
    case I_MUL:
      return evalMul(e, a[0], a[1]);
    case I_CLIP:
      kill(a[0]);
      return Val();
    case I_DDX: case I_DDY: case I_FWIDTH:
      err(4532, "'%s' needs shader model 3; not available in %s", e->name, c_.profile);
    case I_TEX1DLOD: case I_TEX2DLOD: case I_TEX3DLOD: case I_TEXCUBELOD:
      err(4532, "'%s' needs shader model 3; not available in %s", e->name, c_.profile);
    case I_ATAN: return atan2v(a[0], konst(1, (int)a[0].size()));
    case I_ATAN2: return atan2v(a[0], a[1]);
    case I_ASIN: return atan2v(a[0], sqrtv(sub(k(1), mul(a[0], a[0]))));
    case I_ACOS: return atan2v(sqrtv(sub(k(1), mul(a[0], a[0]))), a[0]);
    default:
      break;
  }
  // texture sampling
  if (a.size() == 4) err(4532, "'%s' with gradients needs shader model 3; not available in %s", e->name, c_.profile);
  Expr* sx = e->args[0];
  Val sv = a[0];
  if (sv.empty() || sv[0].kind != CK_SAMPLER) err(3000, "'%s': the first argument must be a sampler", e->name);
  int uid = sv[0].index;
  UniformInfo& u = ir_.uniforms[uid];
  SamplerDim dim = SD_2D;
  int comps = 2;
  uint8_t ctrl = TEXLD_PLAIN;
  switch (id) {
    case I_TEX1D: dim = SD_1D; comps = 1; break;
    case I_TEX1DPROJ: dim = SD_1D; ctrl = TEXLD_PROJ; break;
    case I_TEX1DBIAS: dim = SD_1D; ctrl = TEXLD_BIAS; break;
    case I_TEX2D: break;
    case I_TEX2DPROJ: ctrl = TEXLD_PROJ; break;
    case I_TEX2DBIAS: ctrl = TEXLD_BIAS; break;
    case I_TEX3D: dim = SD_3D; comps = 3; break;
    case I_TEX3DPROJ: dim = SD_3D; ctrl = TEXLD_PROJ; break;
    case I_TEX3DBIAS: dim = SD_3D; ctrl = TEXLD_BIAS; break;
    case I_TEXCUBE: dim = SD_CUBE; comps = 3; break;
    case I_TEXCUBEPROJ: dim = SD_CUBE; ctrl = TEXLD_PROJ; break;
    case I_TEXCUBEBIAS: dim = SD_CUBE; ctrl = TEXLD_BIAS; break;
    default: err(3000, "unsupported intrinsic '%s'", e->name);
  }
  (void)sx;
  int sampler = u.vbase + sv[0].lane;
  // record the sampler's kind for its declaration
  bool found = false;
  for (SamplerDecl& d : ir_.samplers)
    if (d.index == sampler) {
      found = true;
      if (d.dim != dim && (dim == SD_CUBE || d.dim == SD_CUBE || dim == SD_3D || d.dim == SD_3D))
        err(3000, "sampler '%s' used as two different texture kinds", u.name.c_str());
    }
  const Type* st = u.type;
  while (st->kind == TY_ARRAY) st = st->elem;
  SamplerDim declared = st->dim;
  if (declared != SD_ANY && declared != dim && !(declared == SD_2D && dim == SD_1D))
    err(3000, "'%s' cannot sample a %s sampler", e->name, declared == SD_CUBE ? "cube" : declared == SD_3D ? "3D" : "2D");
  if (!found) ir_.samplers.push_back({sampler, dim == SD_1D ? SD_2D : dim});
  u.used = true;
  return evalTex(e, a[1], comps, ctrl, sampler);
}

}  // namespace

int StructDecl::fieldOffset(int i) const {
  int off = 0;
  for (int k = 0; k < i; k++) off += fields[k].type->count();
  return off;
}

void lowerProgram(Ctx& c, FuncDecl* entry, ShaderIR& ir) {
  Lowerer l(c, ir);
  l.run(entry);
}

}  // namespace hlsl
