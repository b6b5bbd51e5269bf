// Semantic checks: resolves names (variables, functions and their overloads, intrinsics,
// struct fields, swizzles), gives every expression its type, makes implicit conversions
// explicit as casts and reports type errors and warnings (implicit truncation).
#include "hlsl_int.h"

namespace hlsl {

namespace {

struct IntrinsicName {
  const char* name;
  Intrinsic id;
};

const IntrinsicName kIntrinsics[] = {
    {"abs", I_ABS}, {"acos", I_ACOS}, {"all", I_ALL}, {"any", I_ANY}, {"asin", I_ASIN}, {"atan", I_ATAN},
    {"atan2", I_ATAN2}, {"ceil", I_CEIL}, {"clamp", I_CLAMP}, {"clip", I_CLIP}, {"cos", I_COS},
    {"cosh", I_COSH}, {"cross", I_CROSS}, {"ddx", I_DDX}, {"ddy", I_DDY}, {"degrees", I_DEGREES},
    {"determinant", I_DETERMINANT}, {"distance", I_DISTANCE}, {"dot", I_DOT}, {"exp", I_EXP},
    {"exp2", I_EXP2}, {"faceforward", I_FACEFORWARD}, {"floor", I_FLOOR}, {"fmod", I_FMOD},
    {"frac", I_FRAC}, {"fwidth", I_FWIDTH}, {"ldexp", I_LDEXP}, {"length", I_LENGTH}, {"lerp", I_LERP},
    {"lit", I_LIT}, {"log", I_LOG}, {"log10", I_LOG10}, {"log2", I_LOG2}, {"mad", I_MAD}, {"max", I_MAX},
    {"min", I_MIN}, {"mul", I_MUL}, {"normalize", I_NORMALIZE}, {"pow", I_POW}, {"radians", I_RADIANS},
    {"rcp", I_RCP}, {"reflect", I_REFLECT}, {"refract", I_REFRACT}, {"round", I_ROUND}, {"rsqrt", I_RSQRT},
    {"saturate", I_SATURATE}, {"sign", I_SIGN}, {"sin", I_SIN}, {"sincos", I_SINCOS}, {"sinh", I_SINH},
    {"smoothstep", I_SMOOTHSTEP}, {"sqrt", I_SQRT}, {"step", I_STEP}, {"tan", I_TAN}, {"tanh", I_TANH},
    {"transpose", I_TRANSPOSE}, {"trunc", I_TRUNC}, {"tex1D", I_TEX1D}, {"tex1Dproj", I_TEX1DPROJ},
    {"tex1Dbias", I_TEX1DBIAS}, {"tex1Dlod", I_TEX1DLOD}, {"tex2D", I_TEX2D}, {"tex2Dproj", I_TEX2DPROJ},
    {"tex2Dbias", I_TEX2DBIAS}, {"tex2Dlod", I_TEX2DLOD}, {"tex3D", I_TEX3D}, {"tex3Dproj", I_TEX3DPROJ},
    {"tex3Dbias", I_TEX3DBIAS}, {"tex3Dlod", I_TEX3DLOD}, {"texCUBE", I_TEXCUBE},
    {"texCUBEproj", I_TEXCUBEPROJ}, {"texCUBEbias", I_TEXCUBEBIAS}, {"texCUBElod", I_TEXCUBELOD},
    {"D3DCOLORtoUBYTE4", I_D3DCOLORTOUBYTE4}, {"modf", I_MODF},
};

Intrinsic findIntrinsic(const char* n) {
  for (const IntrinsicName& i : kIntrinsics)
    if (!strcmp(i.name, n)) return i.id;
  return I_NONE;
}

class Sema {
 public:
  explicit Sema(Ctx& c) : c_(c) {}
  FuncDecl* run(const char* entry);

 private:
  Ctx& c_;
  std::vector<std::unordered_map<const char*, VarDecl*>> scopes_;
  std::unordered_map<const char*, std::vector<FuncDecl*>> funcs_;
  FuncDecl* curFunc_ = nullptr;
  int loops_ = 0;
  int switches_ = 0;

  [[noreturn]] void err(SrcLoc l, int code, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    c_.diag.vrecord(l, "error", code, fmt, ap);
    va_end(ap);
    c_.diag.errors++;
    throw CompileError();
  }
  void declare(VarDecl* v) {
    auto& s = scopes_.back();
    if (s.count(v->name)) err(v->loc, 3003, "redefinition of '%s'", v->name);
    s[v->name] = v;
  }
  VarDecl* lookup(const char* n) {
    for (size_t i = scopes_.size(); i-- > 0;) {
      auto it = scopes_[i].find(n);
      if (it != scopes_[i].end()) return it->second;
    }
    return nullptr;
  }

  bool sameType(const Type* a, const Type* b) const { return a == b; }
  bool convertible(const Type* from, const Type* to, bool expl, bool* trunc);
  Expr* convert(Expr* e, const Type* to, const char* what);
  Expr* castTo(Expr* e, const Type* to) {
    if (e->type == to) return e;
    Expr* x = c_.arena.make<Expr>();
    x->kind = E_CAST;
    x->loc = e->loc;
    x->castType = to;
    x->type = to;
    x->a = e;
    x->implicit = true;
    return x;
  }
  const Type* withBase(const Type* t, BaseT b) {
    if (!t->numeric()) return t;
    return c_.numeric(b, t->kind, t->rows, t->cols);
  }
  const Type* shapeOf(const Type* t, int rows, int cols, TypeKind k, BaseT b) {
    (void)t;
    if (k == TY_SCALAR) return c_.scalar(b);
    if (k == TY_VECTOR) return c_.vec(b, cols);
    return c_.mat(b, rows, cols);
  }
  const Type* unify(Expr* at, const Type* a, const Type* b, BaseT base);
  void requireNumeric(Expr* e, const char* what) {
    if (!e->type->numeric()) err(e->loc, 3022, "%s: operand of type '%s' is not numeric", what, e->type->name().c_str());
  }
  bool isLValue(Expr* e);
  void checkLValue(Expr* e, const char* what);

  void global(VarDecl* v);
  void function(FuncDecl* f);
  void varDecl(VarDecl* v);
  Expr* initList(Expr* e, const Type* t);
  void stmt(Stmt* s);
  Expr* expr(Expr* e);
  Expr* call(Expr* e);
  Expr* intrinsic(Expr* e, Intrinsic id);
  Expr* member(Expr* e);
};

bool Sema::convertible(const Type* from, const Type* to, bool expl, bool* trunc) {
  *trunc = false;
  if (from == to) return true;
  if (from->numeric() && to->numeric()) {
    int fc = from->count(), tc = to->count();
    if (fc == 1) return true;
    if (to->kind == TY_SCALAR) {
      *trunc = true;
      return true;
    }
    if (from->kind == TY_VECTOR && to->kind == TY_VECTOR) {
      if (tc > fc) return false;
      *trunc = tc < fc;
      return true;
    }
    if (from->kind == TY_MATRIX && to->kind == TY_MATRIX) {
      if (to->rows > from->rows || to->cols > from->cols) return false;
      *trunc = tc < fc;
      return true;
    }
    // vector <-> matrix of the same size; a matrix cast to a smaller vector takes its first elements
    if (fc == tc) return true;
    if (expl && tc < fc && to->kind == TY_VECTOR) return true;
    return false;
  }
  if (to->kind == TY_STRUCT && expl && from->kind == TY_SCALAR) return true;
  if (from->kind == TY_SAMPLER && to->kind == TY_SAMPLER) return true;
  if (from->kind == TY_ARRAY && to->kind == TY_ARRAY) return from->len == to->len && convertible(from->elem, to->elem, expl, trunc);
  return false;
}

Expr* Sema::convert(Expr* e, const Type* to, const char* what) {
  (void)what;
  if (e->type == to) return e;
  bool trunc;
  if (!convertible(e->type, to, false, &trunc))
    err(e->loc, 3017, "cannot implicitly convert from '%s' to '%s'", e->type->name().c_str(), to->name().c_str());
  if (trunc) c_.diag.warning(e->loc, 3206, "implicit truncation of vector type");
  return castTo(e, to);
}

// Result type of a component-wise operation on a and b.
const Type* Sema::unify(Expr* at, const Type* a, const Type* b, BaseT base) {
  if (a->kind == TY_SCALAR) return shapeOf(b, b->rows, b->cols, b->kind, base);
  if (b->kind == TY_SCALAR) return shapeOf(a, a->rows, a->cols, a->kind, base);
  if (a->kind == TY_VECTOR && b->kind == TY_VECTOR) {
    if (a->cols != b->cols) c_.diag.warning(at->loc, 3206, "implicit truncation of vector type");
    return c_.vec(base, a->cols < b->cols ? a->cols : b->cols);
  }
  if (a->kind == TY_MATRIX && b->kind == TY_MATRIX) {
    if (a->rows != b->rows || a->cols != b->cols) c_.diag.warning(at->loc, 3206, "implicit truncation of vector type");
    return c_.mat(base, a->rows < b->rows ? a->rows : b->rows, a->cols < b->cols ? a->cols : b->cols);
  }
  // a vector and a matrix with one row or column behave as vectors
  const Type* v = a->kind == TY_VECTOR ? a : b;
  const Type* m = a->kind == TY_MATRIX ? a : b;
  if (m->rows == 1 || m->cols == 1) {
    int n = m->count();
    if (n != v->cols) c_.diag.warning(at->loc, 3206, "implicit truncation of vector type");
    return c_.vec(base, n < v->cols ? n : v->cols);
  }
  err(at->loc, 3020, "type mismatch between '%s' and '%s'", a->name().c_str(), b->name().c_str());
}

bool Sema::isLValue(Expr* e) {
  switch (e->kind) {
    case E_VAR:
      return true;
    case E_FIELD:
    case E_INDEX:
      return isLValue(e->a);
    case E_SWIZZLE: {
      std::vector<bool> seen(16, false);
      for (uint8_t s : e->swz) {
        if (seen[s]) return false;
        seen[s] = true;
      }
      return isLValue(e->a);
    }
    default:
      return false;
  }
}

void Sema::checkLValue(Expr* e, const char* what) {
  if (!isLValue(e)) err(e->loc, 3025, "%s: l-value required", what);
  Expr* root = e;
  while (root->kind != E_VAR) root = root->a;
  VarDecl* v = root->var;
  bool uniform = (v->flags & F_GLOBAL) && !(v->flags & F_STATIC);
  if ((v->flags & F_CONST) || uniform || ((v->flags & F_PARAM) && (v->flags & F_UNIFORM)))
    err(e->loc, 3025, "l-value specifies const object '%s'", v->name);
}

Expr* Sema::initList(Expr* e, const Type* t) {
  if (e->kind != E_INITLIST) return convert(expr(e), t, "initializer");
  if (t->kind == TY_SAMPLER || t->kind == TY_TEXTURE) return e;  // sampler_state { ... }
  // flatten nested lists
  std::vector<Expr*> flat;
  std::vector<Expr*> work(e->args.rbegin(), e->args.rend());
  while (!work.empty()) {
    Expr* x = work.back();
    work.pop_back();
    if (x->kind == E_INITLIST) {
      for (size_t i = x->args.size(); i-- > 0;) work.push_back(x->args[i]);
      continue;
    }
    flat.push_back(expr(x));
  }
  int n = 0;
  for (Expr* x : flat) {
    if (!x->type->numeric() && x->type->kind != TY_STRUCT && x->type->kind != TY_ARRAY)
      err(x->loc, 3017, "invalid initializer of type '%s'", x->type->name().c_str());
    n += x->type->count();
  }
  if (n != t->count())
    err(e->loc, 3017, "initializer has %d components; '%s' needs %d", n, t->name().c_str(), t->count());
  e->args = flat;
  e->type = t;
  return e;
}

void Sema::varDecl(VarDecl* v) {
  if (v->type->kind == TY_VOID) err(v->loc, 3038, "'%s': variables cannot be void", v->name);
  if (v->init) v->init = initList(v->init, v->type);
}

void Sema::global(VarDecl* v) {
  varDecl(v);
  declare(v);
}

void Sema::function(FuncDecl* f) {
  // a definition completes its earlier prototype
  auto& list = funcs_[f->name];
  for (FuncDecl* o : list) {
    if (o->params.size() != f->params.size()) continue;
    bool same = o->ret == f->ret;
    for (size_t i = 0; same && i < f->params.size(); i++) same = o->params[i]->type == f->params[i]->type;
    if (!same) continue;
    if (o->body && f->body) err(f->loc, 3003, "redefinition of '%s'", f->name);
    if (f->body) {
      o->def = f;
    } else {
      f->def = o->body ? o : nullptr;
    }
  }
  list.push_back(f);
  if (!f->body) return;
  curFunc_ = f;
  scopes_.emplace_back();
  for (VarDecl* p : f->params) {
    if (p->type->kind == TY_VOID) err(p->loc, 3038, "'%s': parameters cannot be void", p->name);
    if (p->init) p->init = initList(p->init, p->type);
    declare(p);
  }
  stmt(f->body);
  scopes_.pop_back();
  curFunc_ = nullptr;
}

void Sema::stmt(Stmt* s) {
  switch (s->kind) {
    case S_EMPTY:
      break;
    case S_EXPR:
      s->e = expr(s->e);
      break;
    case S_DECL:
      for (VarDecl* v : s->decls) {
        varDecl(v);
        declare(v);
      }
      break;
    case S_BLOCK:
      scopes_.emplace_back();
      for (Stmt* x : s->list) stmt(x);
      scopes_.pop_back();
      break;
    case S_IF:
      s->e = expr(s->e);
      if (!s->e->type->numeric()) err(s->e->loc, 3019, "if statement conditional expressions must evaluate to a scalar");
      if (s->e->type->kind != TY_SCALAR) c_.diag.warning(s->e->loc, 3206, "implicit truncation of vector type");
      s->e = castTo(s->e, c_.scalar(B_BOOL));
      scopes_.emplace_back();
      stmt(s->body);
      scopes_.pop_back();
      if (s->els) {
        scopes_.emplace_back();
        stmt(s->els);
        scopes_.pop_back();
      }
      break;
    case S_FOR:
    case S_WHILE:
    case S_DO:
      scopes_.emplace_back();
      if (s->init) stmt(s->init);
      if (s->e) {
        s->e = expr(s->e);
        if (!s->e->type->numeric()) err(s->e->loc, 3019, "loop conditional expressions must evaluate to a scalar");
        if (s->e->type->kind != TY_SCALAR) c_.diag.warning(s->e->loc, 3206, "implicit truncation of vector type");
        s->e = castTo(s->e, c_.scalar(B_BOOL));
      }
      if (s->step) s->step = expr(s->step);
      loops_++;
      scopes_.emplace_back();
      stmt(s->body);
      scopes_.pop_back();
      loops_--;
      scopes_.pop_back();
      break;
    case S_BREAK:
      if (!loops_ && !switches_) err(s->loc, 3000, "break must be inside a loop or switch");
      break;
    case S_CONTINUE:
      if (!loops_) err(s->loc, 3000, "continue must be inside a loop");
      break;
    case S_SWITCH: {
      s->e = expr(s->e);
      if (!s->e->type->numeric() || s->e->type->kind != TY_SCALAR)
        err(s->e->loc, 3019, "switch statements need a scalar expression");
      s->e = castTo(s->e, c_.scalar(B_INT));
      switches_++;
      scopes_.emplace_back();
      bool sawDefault = false;
      for (Stmt* x : s->list) {
        if (x->kind == S_CASE) {
          if (x->e) {
            x->e = expr(x->e);
            if (!x->e->type->numeric() || x->e->type->kind != TY_SCALAR) err(x->e->loc, 3020, "case labels must be scalars");
            x->e = castTo(x->e, c_.scalar(B_INT));
          } else {
            if (sawDefault) err(x->loc, 3000, "switch has more than one default label");
            sawDefault = true;
          }
          continue;
        }
        stmt(x);
      }
      scopes_.pop_back();
      switches_--;
      break;
    }
    case S_CASE:
      err(s->loc, 3000, "case label outside a switch");
    case S_RETURN:
      if (s->e) {
        s->e = expr(s->e);
        if (curFunc_->ret->kind == TY_VOID) err(s->loc, 3079, "'%s': void functions cannot return a value", curFunc_->name);
        s->e = convert(s->e, curFunc_->ret, "return");
      } else if (curFunc_->ret->kind != TY_VOID) {
        err(s->loc, 3080, "'%s': function must return a value", curFunc_->name);
      }
      break;
    case S_DISCARD:
      break;
  }
}

Expr* Sema::member(Expr* e) {
  e->a = expr(e->a);
  const Type* t = e->a->type;
  const char* n = e->name;
  if (t->kind == TY_STRUCT) {
    for (size_t i = 0; i < t->st->fields.size(); i++) {
      if (!strcmp(t->st->fields[i].name, n)) {
        e->kind = E_FIELD;
        e->op = (int)i;
        e->type = t->st->fields[i].type;
        return e;
      }
    }
    err(e->loc, 3018, "invalid subscript '%s'", n);
  }
  if (t->kind == TY_SCALAR || t->kind == TY_VECTOR) {
    int len = (int)strlen(n);
    if (len < 1 || len > 4) err(e->loc, 3018, "invalid subscript '%s'", n);
    bool xyzw = strchr("xyzw", n[0]) != nullptr;
    e->swz.clear();
    for (int i = 0; i < len; i++) {
      const char* set = xyzw ? "xyzw" : "rgba";
      const char* p = strchr(set, n[i]);
      if (!p || !n[i]) err(e->loc, 3018, "invalid subscript '%s'", n);
      int k = (int)(p - set);
      if (k >= t->cols) err(e->loc, 3018, "invalid subscript '%s'", n);
      e->swz.push_back((uint8_t)k);
    }
    e->kind = E_SWIZZLE;
    e->type = c_.vec(t->base, len);
    return e;
  }
  if (t->kind == TY_MATRIX) {
    // _m00 (zero-based) or _11 (one-based), repeated
    e->swz.clear();
    const char* p = n;
    while (*p) {
      if (p[0] != '_') err(e->loc, 3018, "invalid subscript '%s'", n);
      int r, cl;
      if (p[1] == 'm') {
        if (!p[2] || !p[3]) err(e->loc, 3018, "invalid subscript '%s'", n);
        r = p[2] - '0';
        cl = p[3] - '0';
        p += 4;
      } else {
        if (!p[1] || !p[2]) err(e->loc, 3018, "invalid subscript '%s'", n);
        r = p[1] - '1';
        cl = p[2] - '1';
        p += 3;
      }
      if (r < 0 || r >= t->rows || cl < 0 || cl >= t->cols) err(e->loc, 3018, "invalid subscript '%s'", n);
      e->swz.push_back((uint8_t)(r * t->cols + cl));
    }
    if (e->swz.size() > 4) err(e->loc, 3018, "invalid subscript '%s'", n);
    e->kind = E_SWIZZLE;
    e->type = c_.vec(t->base, (int)e->swz.size());
    return e;
  }
  err(e->loc, 3018, "invalid subscript '%s'", n);
}

Expr* Sema::expr(Expr* e) {
  switch (e->kind) {
    case E_FLOAT:
      e->type = c_.scalar(B_FLOAT);
      return e;
    case E_INT:
      e->type = c_.scalar(B_INT);
      return e;
    case E_BOOL:
      e->type = c_.scalar(B_BOOL);
      return e;
    case E_NAME: {
      VarDecl* v = lookup(e->name);
      if (!v) err(e->loc, 3004, "undeclared identifier '%s'", e->name);
      e->kind = E_VAR;
      e->var = v;
      e->type = v->type;
      return e;
    }
    case E_VAR:
      return e;
    case E_UNARY: {
      e->a = expr(e->a);
      requireNumeric(e->a, "unary operator");
      const Type* t = e->a->type;
      if (e->op == '!') {
        e->type = withBase(t, B_BOOL);
        e->a = castTo(e->a, e->type);
      } else if (e->op == '~') {
        e->type = withBase(t, B_INT);
        e->a = castTo(e->a, e->type);
      } else {
        e->type = t->base == B_BOOL ? withBase(t, B_INT) : t;
        e->a = castTo(e->a, e->type);
      }
      return e;
    }
    case E_BINARY: {
      e->a = expr(e->a);
      e->b = expr(e->b);
      requireNumeric(e->a, "binary operator");
      requireNumeric(e->b, "binary operator");
      const Type* a = e->a->type;
      const Type* b = e->b->type;
      BaseT base = a->base > b->base ? a->base : b->base;
      int op = e->op;
      bool logical = op == P_ANDAND || op == P_OROR;
      bool compare = op == '<' || op == '>' || op == P_LE || op == P_GE || op == P_EQ || op == P_NE;
      bool bitwise = op == '&' || op == '|' || op == '^' || op == P_SHL || op == P_SHR;
      if (logical) base = B_BOOL;
      else if (bitwise) base = B_INT;
      else if (base == B_BOOL) base = B_INT;
      const Type* opType = unify(e, a, b, base);
      e->a = castTo(e->a, opType);
      e->b = castTo(e->b, opType);
      e->type = (compare || logical) ? withBase(opType, B_BOOL) : opType;
      return e;
    }
    case E_ASSIGN: {
      e->a = expr(e->a);
      e->b = expr(e->b);
      checkLValue(e->a, "assignment");
      if (e->op != '=') {
        requireNumeric(e->a, "compound assignment");
        requireNumeric(e->b, "compound assignment");
        const Type* a = e->a->type;
        const Type* b = e->b->type;
        BaseT base = a->base > b->base ? a->base : b->base;
        if (base == B_BOOL) base = B_INT;
        if (e->op == '&' || e->op == '|' || e->op == '^' || e->op == P_SHL || e->op == P_SHR) base = B_INT;
        const Type* opType = unify(e, a, b, base);
        e->castType = opType;  // type the operation runs in
        e->b = castTo(e->b, opType);
        bool trunc;
        if (!convertible(opType, a, false, &trunc))
          err(e->loc, 3017, "cannot implicitly convert from '%s' to '%s'", opType->name().c_str(), a->name().c_str());
        if (trunc) c_.diag.warning(e->loc, 3206, "implicit truncation of vector type");
      } else {
        e->b = convert(e->b, e->a->type, "assignment");
      }
      e->type = e->a->type;
      return e;
    }
    case E_COND: {
      e->a = expr(e->a);
      e->b = expr(e->b);
      e->c = expr(e->c);
      requireNumeric(e->a, "?:");
      const Type* bt = e->b->type;
      const Type* ct = e->c->type;
      if (bt->numeric() && ct->numeric()) {
        BaseT base = bt->base > ct->base ? bt->base : ct->base;
        const Type* rt = unify(e, bt, ct, base);
        if (e->a->type->kind != TY_SCALAR) rt = unify(e, rt, e->a->type, base);
        e->b = castTo(e->b, rt);
        e->c = castTo(e->c, rt);
        e->a = e->a->type->kind == TY_SCALAR ? castTo(e->a, c_.scalar(B_BOOL)) : castTo(e->a, withBase(rt, B_BOOL));
        e->type = rt;
      } else {
        if (bt != ct) err(e->loc, 3020, "type mismatch between '%s' and '%s'", bt->name().c_str(), ct->name().c_str());
        if (e->a->type->kind != TY_SCALAR) err(e->a->loc, 3020, "condition of ?: on '%s' must be scalar", bt->name().c_str());
        e->a = castTo(e->a, c_.scalar(B_BOOL));
        e->type = bt;
      }
      return e;
    }
    case E_CALL:
      return call(e);
    case E_CONSTRUCT: {
      const Type* t = e->castType;
      if (!t->numeric()) err(e->loc, 3014, "'%s': constructors are only for scalar, vector and matrix types", t->name().c_str());
      int n = 0;
      for (Expr*& a : e->args) {
        a = expr(a);
        if (!a->type->numeric()) err(a->loc, 3014, "invalid constructor argument of type '%s'", a->type->name().c_str());
        n += a->type->count();
      }
      if (n == 1 && e->args.size() == 1) {
        // float4(x): broadcast
      } else if (n != t->count()) {
        err(e->loc, 3014, "incorrect number of arguments to numeric-type constructor");
      }
      e->type = t;
      return e;
    }
    case E_CAST: {
      e->a = expr(e->a);
      bool trunc;
      if (!convertible(e->a->type, e->castType, true, &trunc))
        err(e->loc, 3017, "cannot convert from '%s' to '%s'", e->a->type->name().c_str(), e->castType->name().c_str());
      e->type = e->castType;
      return e;
    }
    case E_MEMBER:
      return member(e);
    case E_INDEX: {
      e->a = expr(e->a);
      e->b = expr(e->b);
      const Type* t = e->a->type;
      if (!e->b->type->numeric() || e->b->type->kind != TY_SCALAR) err(e->b->loc, 3120, "array index must be a scalar");
      e->b = castTo(e->b, c_.scalar(B_INT));
      if (t->kind == TY_ARRAY) e->type = t->elem;
      else if (t->kind == TY_MATRIX) e->type = c_.vec(t->base, t->cols);
      else if (t->kind == TY_VECTOR) e->type = c_.scalar(t->base);
      else err(e->loc, 3121, "array, matrix, vector, or indexable object type expected in index expression");
      return e;
    }
    case E_INCDEC:
      e->a = expr(e->a);
      requireNumeric(e->a, "++/--");
      checkLValue(e->a, e->op == '+' ? "++" : "--");
      e->type = e->a->type;
      return e;
    case E_COMMA:
      e->a = expr(e->a);
      e->b = expr(e->b);
      e->type = e->b->type;
      return e;
    case E_INITLIST:
      err(e->loc, 3000, "syntax error: unexpected initializer list");
    default:
      return e;
  }
}

Expr* Sema::call(Expr* e) {
  for (Expr*& a : e->args) a = expr(a);
  auto it = funcs_.find(e->name);
  if (it == funcs_.end()) {
    Intrinsic id = findIntrinsic(e->name);
    if (id == I_NONE) {
      if (lookup(e->name)) err(e->loc, 3000, "'%s' is not a function", e->name);
      err(e->loc, 3004, "undeclared identifier '%s'", e->name);
    }
    return intrinsic(e, id);
  }
  // overloads: exact types first, then any with implicit conversions
  FuncDecl* best = nullptr;
  int bestScore = -1;
  bool ambiguous = false;
  for (FuncDecl* f : it->second) {
    if (f->params.size() < e->args.size()) continue;
    bool ok = true;
    int score = 0;
    for (size_t i = 0; i < f->params.size() && ok; i++) {
      if (i >= e->args.size()) {
        ok = f->params[i]->init != nullptr;
        continue;
      }
      const Type* pt = f->params[i]->type;
      const Type* at = e->args[i]->type;
      bool trunc;
      if (pt == at) score += 3;
      else if (convertible(at, pt, false, &trunc)) score += trunc ? 0 : 1;
      else ok = false;
    }
    if (!ok) continue;
    FuncDecl* target = f->body ? f : f->def;
    if (score > bestScore) {
      best = target ? target : f;
      bestScore = score;
      ambiguous = false;
    } else if (score == bestScore && (target ? target : f) != best) {
      ambiguous = true;
    }
  }
  if (!best) err(e->loc, 3013, "'%s': no matching %d parameter function", e->name, (int)e->args.size());
  if (ambiguous) err(e->loc, 3067, "'%s': ambiguous function call", e->name);
  for (size_t i = 0; i < e->args.size(); i++) {
    VarDecl* p = best->params[i];
    if (p->flags & F_OUT) {
      checkLValue(e->args[i], "out parameter");
      bool trunc;
      if (e->args[i]->type != p->type && !convertible(p->type, e->args[i]->type, false, &trunc))
        err(e->args[i]->loc, 3017, "cannot convert output parameter from '%s' to '%s'", p->type->name().c_str(),
            e->args[i]->type->name().c_str());
      if (!(p->flags & F_IN)) continue;
    }
    if (!(p->flags & F_OUT)) e->args[i] = convert(e->args[i], p->type, "argument");
    else {
      bool trunc;
      if (!convertible(e->args[i]->type, p->type, false, &trunc))
        err(e->args[i]->loc, 3017, "cannot implicitly convert from '%s' to '%s'", e->args[i]->type->name().c_str(), p->type->name().c_str());
    }
  }
  e->kind = E_FUNC;
  e->fn = best;
  e->type = best->ret;
  return e;
}

Expr* Sema::intrinsic(Expr* e, Intrinsic id) {
  e->kind = E_INTRINSIC;
  e->op = id;
  std::vector<Expr*>& a = e->args;
  auto want = [&](size_t n) {
    if (a.size() != n) err(e->loc, 3013, "'%s': no matching %d parameter intrinsic function", e->name, (int)a.size());
    for (Expr* x : a)
      if (!x->type->numeric() && x->type->kind != TY_SAMPLER)
        err(x->loc, 3013, "'%s': no matching %d parameter intrinsic function", e->name, (int)a.size());
  };
  auto floatOf = [&](const Type* t) { return withBase(t, B_FLOAT); };
  auto numArg = [&](size_t i) {
    if (!a[i]->type->numeric()) err(a[i]->loc, 3013, "'%s': invalid argument type '%s'", e->name, a[i]->type->name().c_str());
  };
  auto vecArg = [&](size_t i) {
    numArg(i);
    if (a[i]->type->kind == TY_MATRIX) err(a[i]->loc, 3013, "'%s': matrix arguments are not allowed", e->name);
  };
  switch (id) {
    // one float argument, same shape back
    case I_ABS: case I_ACOS: case I_ASIN: case I_ATAN: case I_CEIL: case I_COS: case I_COSH:
    case I_DDX: case I_DDY: case I_DEGREES: case I_EXP: case I_EXP2: case I_FLOOR: case I_FRAC:
    case I_FWIDTH: case I_LOG: case I_LOG10: case I_LOG2: case I_RADIANS: case I_RCP: case I_ROUND:
    case I_RSQRT: case I_SATURATE: case I_SIN: case I_SINH: case I_SQRT: case I_TAN: case I_TANH:
    case I_TRUNC: {
      want(1);
      numArg(0);
      const Type* t = (id == I_ABS && a[0]->type->base == B_INT) ? a[0]->type : floatOf(a[0]->type);
      a[0] = castTo(a[0], t);
      e->type = t;
      return e;
    }
    case I_SIGN: {
      want(1);
      numArg(0);
      a[0] = castTo(a[0], floatOf(a[0]->type));
      e->type = withBase(a[0]->type, B_INT);
      return e;
    }
    case I_ALL: case I_ANY:
      want(1);
      numArg(0);
      a[0] = castTo(a[0], floatOf(a[0]->type));
      e->type = c_.scalar(B_BOOL);
      return e;
    case I_NORMALIZE:
      want(1);
      vecArg(0);
      a[0] = castTo(a[0], floatOf(a[0]->type));
      e->type = a[0]->type;
      return e;
    case I_LENGTH:
      want(1);
      vecArg(0);
      a[0] = castTo(a[0], floatOf(a[0]->type));
      e->type = c_.scalar(B_FLOAT);
      return e;
    case I_CLIP:
      want(1);
      numArg(0);
      a[0] = castTo(a[0], floatOf(a[0]->type));
      e->type = c_.voidType();
      return e;
    case I_TRANSPOSE:
      want(1);
      numArg(0);
      e->type = a[0]->type->kind == TY_MATRIX ? c_.mat(a[0]->type->base, a[0]->type->cols, a[0]->type->rows) : a[0]->type;
      return e;
    case I_DETERMINANT:
      want(1);
      if (a[0]->type->kind != TY_MATRIX || a[0]->type->rows != a[0]->type->cols)
        err(a[0]->loc, 3013, "'determinant': argument must be a square matrix");
      a[0] = castTo(a[0], floatOf(a[0]->type));
      e->type = c_.scalar(B_FLOAT);
      return e;
    case I_D3DCOLORTOUBYTE4:
      want(1);
      a[0] = convert(a[0], c_.vec(B_FLOAT, 4), "argument");
      e->type = c_.vec(B_INT, 4);
      return e;
    // two arguments, component-wise
    case I_ATAN2: case I_FMOD: case I_LDEXP: case I_MAX: case I_MIN: case I_POW: case I_STEP: {
      want(2);
      numArg(0);
      numArg(1);
      BaseT base = (id == I_MAX || id == I_MIN) && a[0]->type->base == B_INT && a[1]->type->base == B_INT ? B_INT : B_FLOAT;
      const Type* t = unify(e, a[0]->type, a[1]->type, base);
      a[0] = castTo(a[0], t);
      a[1] = castTo(a[1], t);
      e->type = t;
      return e;
    }
    case I_DISTANCE: case I_DOT: {
      want(2);
      vecArg(0);
      vecArg(1);
      BaseT base = id == I_DOT && a[0]->type->base == B_INT && a[1]->type->base == B_INT ? B_INT : B_FLOAT;
      const Type* t = unify(e, a[0]->type, a[1]->type, base);
      a[0] = castTo(a[0], t);
      a[1] = castTo(a[1], t);
      e->type = c_.scalar(base);
      return e;
    }
    case I_CROSS:
      want(2);
      a[0] = convert(a[0], c_.vec(B_FLOAT, 3), "argument");
      a[1] = convert(a[1], c_.vec(B_FLOAT, 3), "argument");
      e->type = c_.vec(B_FLOAT, 3);
      return e;
    case I_REFLECT: {
      want(2);
      vecArg(0);
      vecArg(1);
      const Type* t = unify(e, a[0]->type, a[1]->type, B_FLOAT);
      a[0] = castTo(a[0], t);
      a[1] = castTo(a[1], t);
      e->type = t;
      return e;
    }
    case I_REFRACT: {
      want(3);
      vecArg(0);
      vecArg(1);
      const Type* t = unify(e, a[0]->type, a[1]->type, B_FLOAT);
      a[0] = castTo(a[0], t);
      a[1] = castTo(a[1], t);
      a[2] = convert(a[2], c_.scalar(B_FLOAT), "argument");
      e->type = t;
      return e;
    }
    case I_CLAMP: case I_LERP: case I_MAD: case I_SMOOTHSTEP: case I_FACEFORWARD: {
      want(3);
      numArg(0);
      numArg(1);
      numArg(2);
      BaseT base = id == I_CLAMP && a[0]->type->base == B_INT && a[1]->type->base == B_INT && a[2]->type->base == B_INT ? B_INT : B_FLOAT;
      const Type* t = unify(e, unify(e, a[0]->type, a[1]->type, base), a[2]->type, base);
      for (Expr*& x : a) x = castTo(x, t);
      e->type = t;
      return e;
    }
    case I_LIT:
      want(3);
      for (Expr*& x : a) x = convert(x, c_.scalar(B_FLOAT), "argument");
      e->type = c_.vec(B_FLOAT, 4);
      return e;
    case I_MODF: {
      want(2);
      numArg(0);
      a[0] = castTo(a[0], floatOf(a[0]->type));
      checkLValue(a[1], "modf");
      bool trunc;
      if (!convertible(a[0]->type, a[1]->type, false, &trunc))
        err(a[1]->loc, 3017, "cannot convert from '%s' to '%s'", a[0]->type->name().c_str(), a[1]->type->name().c_str());
      if (trunc) c_.diag.warning(a[1]->loc, 3206, "implicit truncation of vector type");
      e->type = a[0]->type;
      return e;
    }
    case I_SINCOS: {
      want(3);
      numArg(0);
      a[0] = castTo(a[0], floatOf(a[0]->type));
      for (int i = 1; i < 3; i++) {
        checkLValue(a[i], "sincos");
        bool trunc;
        if (!convertible(a[0]->type, a[i]->type, false, &trunc))
          err(a[i]->loc, 3017, "cannot convert from '%s' to '%s'", a[0]->type->name().c_str(), a[i]->type->name().c_str());
        if (trunc) c_.diag.warning(a[i]->loc, 3206, "implicit truncation of vector type");
      }
      e->type = c_.voidType();
      return e;
    }
    case I_MUL: {
      want(2);
      numArg(0);
      numArg(1);
      const Type* x = a[0]->type;
      const Type* y = a[1]->type;
      BaseT base = x->base == B_INT && y->base == B_INT ? B_INT : B_FLOAT;
      if (base == B_FLOAT) {
        a[0] = castTo(a[0], floatOf(x));
        a[1] = castTo(a[1], floatOf(y));
        x = a[0]->type;
        y = a[1]->type;
      }
      if (x->kind == TY_SCALAR) e->type = withBase(y, base);
      else if (y->kind == TY_SCALAR) e->type = withBase(x, base);
      else if (x->kind == TY_VECTOR && y->kind == TY_VECTOR) {
        if (x->cols != y->cols) c_.diag.warning(e->loc, 3206, "implicit truncation of vector type");
        e->type = c_.scalar(base);
      } else if (x->kind == TY_VECTOR) {  // row vector * matrix
        if (x->cols != y->rows) c_.diag.warning(e->loc, 3206, "implicit truncation of vector type");
        e->type = c_.vec(base, y->cols);
      } else if (y->kind == TY_VECTOR) {  // matrix * column vector
        if (y->cols != x->cols) c_.diag.warning(e->loc, 3206, "implicit truncation of vector type");
        e->type = c_.vec(base, x->rows);
      } else {
        if (x->cols != y->rows) c_.diag.warning(e->loc, 3206, "implicit truncation of vector type");
        e->type = c_.mat(base, x->rows, y->cols);
      }
      return e;
    }
    default:
      break;
  }
  // texture sampling: sampler, coordinates [, extra]
  if (a.size() < 2 || a[0]->type->kind != TY_SAMPLER)
    err(e->loc, 3013, "'%s': no matching %d parameter intrinsic function", e->name, (int)a.size());
  int n = 2;
  switch (id) {
    case I_TEX1D: n = 1; break;
    case I_TEX3D: case I_TEXCUBE: n = 3; break;
    case I_TEX1DPROJ: case I_TEX1DBIAS: case I_TEX1DLOD: case I_TEX2DPROJ: case I_TEX2DBIAS: case I_TEX2DLOD:
    case I_TEX3DPROJ: case I_TEX3DBIAS: case I_TEX3DLOD: case I_TEXCUBEPROJ: case I_TEXCUBEBIAS: case I_TEXCUBELOD:
      n = 4;
      break;
    default: break;
  }
  if (a.size() != 2 && a.size() != 4)
    err(e->loc, 3013, "'%s': no matching %d parameter intrinsic function", e->name, (int)a.size());
  a[1] = convert(a[1], c_.vec(B_FLOAT, n), "argument");
  for (size_t i = 2; i < a.size(); i++) a[i] = convert(a[i], c_.vec(B_FLOAT, n), "argument");
  e->type = c_.vec(B_FLOAT, 4);
  return e;
}

FuncDecl* Sema::run(const char* entry) {
  scopes_.emplace_back();
  for (const Program::Item& it : c_.prog.items) {
    if (it.var) global(it.var);
    else function(it.fn);
  }
  auto it = funcs_.find(c_.intern(entry, strlen(entry)));
  FuncDecl* ent = nullptr;
  if (it != funcs_.end())
    for (FuncDecl* f : it->second)
      if (f->body) {
        if (ent) err(f->loc, 3501, "'%s': entry point is overloaded", entry);
        ent = f;
      }
  if (!ent) {
    SrcLoc l;
    l.file = c_.tokens.empty() ? "" : c_.tokens.back().loc.file;
    l.line = 1;
    l.col = 1;
    err(l, 3501, "'%s': entrypoint not found", entry);
  }
  return ent;
}

}  // namespace

FuncDecl* checkProgram(Ctx& c, const char* entry) {
  Sema s(c);
  return s.run(entry);
}

}  // namespace hlsl
