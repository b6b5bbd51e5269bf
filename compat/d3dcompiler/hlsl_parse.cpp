// Parser: the preprocessed tokens to the AST (recursive descent; each function is named
// after the grammar rule above it). Names are resolved later by sema, except type names,
// which the grammar needs (casts and declarations).
#include "hlsl_int.h"

#include <cstdlib>

namespace hlsl {

namespace {

class Parser {
 public:
  explicit Parser(Ctx& c) : c_(c), t_(c.tokens) {}
  void program();

 private:
  Ctx& c_;
  const std::vector<Token>& t_;
  size_t i_ = 0;
  std::map<std::string, const Type*> typeNames_;  // structs and typedefs
  int depth_ = 0;

  const Token& peek(int k = 0) const {
    size_t j = i_ + k;
    return j < t_.size() ? t_[j] : t_.back();
  }
  const Token& next() {
    const Token& t = t_[i_];
    if (i_ + 1 < t_.size()) i_++;
    return t;
  }
  bool isP(int p, int k = 0) const { return peek(k).isPunct(p); }
  bool isKw(const char* s, int k = 0) const { return peek(k).kind == T_IDENT && peek(k).is(s); }
  bool accept(int p) {
    if (isP(p)) {
      next();
      return true;
    }
    return false;
  }
  bool acceptKw(const char* s) {
    if (isKw(s)) {
      next();
      return true;
    }
    return false;
  }
  [[noreturn]] void syntax(const Token& t) {
    if (t.kind == T_EOF) c_.diag.error(t.loc, 3000, "syntax error: unexpected end of file");
    c_.diag.error(t.loc, 3000, "syntax error: unexpected token '%s'", t.str().c_str());
  }
  void expect(int p) {
    if (!accept(p)) {
      const Token& t = peek();
      if (t.kind == T_EOF) c_.diag.error(t.loc, 3000, "syntax error: unexpected end of file, expected '%s'", punctText(p));
      c_.diag.error(t.loc, 3000, "syntax error: unexpected token '%s', expected '%s'", t.str().c_str(), punctText(p));
    }
  }
  const char* ident() {
    const Token& t = peek();
    if (t.kind != T_IDENT) {
      if (t.kind == T_EOF) c_.diag.error(t.loc, 3000, "syntax error: unexpected end of file, expected identifier");
      c_.diag.error(t.loc, 3000, "syntax error: unexpected token '%s', expected identifier", t.str().c_str());
    }
    next();
    return c_.intern(t.s, t.len);
  }
  void enter() {
    if (++depth_ > 200) c_.diag.error(peek().loc, 3000, "syntax error: nesting too deep");
  }
  void leave() { depth_--; }

  const Type* builtinType(const Token& t, int* consumed);
  const Type* typeAt(int k, int* consumed);
  const Type* type();
  bool startsType(int k = 0);
  uint32_t modifiers();
  void skipBalanced(int open, int close);
  void skipAnnotations();
  void declSuffix(Semantic* sem, RegBind* reg);
  StructDecl* structDef();
  void topLevel();
  void declarators(const Type* base, uint32_t flags, SrcLoc loc, std::vector<VarDecl*>& out, bool global);
  void declareGlobals(const Type* base, uint32_t flags, SrcLoc loc) {
    std::vector<VarDecl*> vs;
    declarators(base, flags, loc, vs, true);
    for (VarDecl* v : vs) c_.prog.items.push_back({v, nullptr});
  }
  const Type* arraySuffix(const Type* t);
  FuncDecl* function(const Type* ret, uint32_t flags, const char* name, SrcLoc loc);
  VarDecl* parameter();
  Stmt* statement();
  Stmt* block();
  Stmt* declStatement();
  Expr* initializer();
  Expr* expression();
  Expr* assignment();
  Expr* conditional();
  Expr* binary(int prec);
  Expr* unary();
  Expr* postfix(Expr* e);
  Expr* primary();
  Expr* mk(ExprKind k, SrcLoc loc) {
    Expr* e = c_.arena.make<Expr>();
    e->kind = k;
    e->loc = loc;
    return e;
  }
  Stmt* mks(StmtKind k, SrcLoc loc) {
    Stmt* s = c_.arena.make<Stmt>();
    s->kind = k;
    s->loc = loc;
    return s;
  }
};

// scalar, vector and matrix type names: float, float3, float4x4, half2, int, bool3, ...
bool parseNumericName(const char* s, int n, BaseT* base, int* rows, int* cols, bool* matrix) {
  struct B {
    const char* n;
    BaseT b;
  };
  static const B kBases[] = {{"float", B_FLOAT}, {"half", B_FLOAT}, {"double", B_FLOAT}, {"int", B_INT},
                             {"uint", B_INT},    {"dword", B_INT},  {"bool", B_BOOL},    {"min16float", B_FLOAT},
                             {"min10float", B_FLOAT}, {"min16int", B_INT}, {"min12int", B_INT}, {"min16uint", B_INT}};
  for (const B& b : kBases) {
    int l = (int)strlen(b.n);
    if (n < l || memcmp(s, b.n, l) != 0) continue;
    const char* r = s + l;
    int left = n - l;
    if (left == 0) {
      *base = b.b;
      *rows = *cols = 1;
      *matrix = false;
      return true;
    }
    if (left == 1 && r[0] >= '1' && r[0] <= '4') {
      *base = b.b;
      *rows = 1;
      *cols = r[0] - '0';
      *matrix = false;
      return true;
    }
    if (left == 3 && r[0] >= '1' && r[0] <= '4' && r[1] == 'x' && r[2] >= '1' && r[2] <= '4') {
      *base = b.b;
      *rows = r[0] - '0';
      *cols = r[2] - '0';
      *matrix = true;
      return true;
    }
  }
  return false;
}

const Type* Parser::builtinType(const Token& t, int* consumed) {
  *consumed = 1;
  if (t.kind != T_IDENT) return nullptr;
  BaseT b;
  int r, cl;
  bool m;
  if (parseNumericName(t.s, t.len, &b, &r, &cl, &m)) {
    if (m) return c_.mat(b, r, cl);
    return c_.vec(b, cl);
  }
  if (t.is("void")) return c_.voidType();
  if (t.is("sampler") || t.is("sampler_state") || t.is("SamplerState") || t.is("SamplerComparisonState")) return c_.samplerType(SD_ANY);
  if (t.is("sampler1D")) return c_.samplerType(SD_1D);
  if (t.is("sampler2D")) return c_.samplerType(SD_2D);
  if (t.is("sampler3D")) return c_.samplerType(SD_3D);
  if (t.is("samplerCUBE")) return c_.samplerType(SD_CUBE);
  if (t.is("texture") || t.is("texture1D") || t.is("texture2D") || t.is("texture3D") || t.is("textureCUBE") ||
      t.is("Texture") || t.is("Texture1D") || t.is("Texture2D") || t.is("Texture3D") || t.is("TextureCube"))
    return c_.textureType();
  if (t.is("vector") || t.is("matrix")) {
    bool isMat = t.is("matrix");
    // vector<float, 3>, matrix<float, 2, 3>, or bare (float4 / float4x4)
    if (!peek(1).isPunct('<')) return isMat ? c_.mat(B_FLOAT, 4, 4) : c_.vec(B_FLOAT, 4);
    const Token& bt = peek(2);
    BaseT base;
    int rr, cc;
    bool mm;
    if (!parseNumericName(bt.s, bt.len, &base, &rr, &cc, &mm) || rr != 1 || cc != 1) syntax(bt);
    int k = 3;
    auto num = [&]() {
      if (!peek(k).isPunct(',')) syntax(peek(k));
      const Token& nt = peek(k + 1);
      if (nt.kind != T_NUMBER) syntax(nt);
      int v = atoi(nt.str().c_str());
      if (v < 1 || v > 4) c_.diag.error(nt.loc, 3000, "vector and matrix dimensions must be between 1 and 4");
      k += 2;
      return v;
    };
    int a = num();
    int bcount = isMat ? num() : 0;
    if (!peek(k).isPunct('>')) syntax(peek(k));
    *consumed = k + 1;
    if (isMat) return c_.mat(base, a, bcount);
    return c_.vec(base, a);
  }
  return nullptr;
}

const Type* Parser::typeAt(int k, int* consumed) {
  const Token& t = peek(k);
  if (t.kind != T_IDENT) return nullptr;
  if (t.is("struct") && peek(k + 1).kind == T_IDENT) {
    auto it = typeNames_.find(peek(k + 1).str());
    if (it != typeNames_.end()) {
      *consumed = 2;
      return it->second;
    }
    return nullptr;
  }
  if (const Type* b = builtinType(t, consumed)) return b;
  auto it = typeNames_.find(t.str());
  if (it != typeNames_.end()) {
    *consumed = 1;
    return it->second;
  }
  return nullptr;
}

bool Parser::startsType(int k) {
  int n;
  return typeAt(k, &n) != nullptr || isKw("struct", k);
}

// type: builtin-type | struct-name | typedef-name | 'struct' struct-body
const Type* Parser::type() {
  if (isKw("struct") && (isP('{', 1) || (peek(1).kind == T_IDENT && isP('{', 2)))) return c_.structType(structDef());
  int n;
  const Type* t = typeAt(0, &n);
  if (!t) {
    const Token& tk = peek();
    if (tk.kind == T_IDENT) c_.diag.error(tk.loc, 3000, "unrecognized identifier '%s'", tk.str().c_str());
    syntax(tk);
  }
  for (int k = 0; k < n; k++) next();
  return t;
}

// modifiers: (static | const | uniform | extern | in | out | inout | row_major | ...)*
uint32_t Parser::modifiers() {
  uint32_t f = 0;
  for (;;) {
    const Token& t = peek();
    if (t.kind != T_IDENT) return f;
    if (t.is("static")) f |= F_STATIC;
    else if (t.is("const")) f |= F_CONST;
    else if (t.is("uniform")) f |= F_UNIFORM;
    else if (t.is("extern")) f |= F_EXTERN;
    else if (t.is("in")) f |= F_IN;
    else if (t.is("out")) f |= F_OUT;
    else if (t.is("inout")) f |= F_IN | F_OUT;
    else if (t.is("row_major")) f |= F_ROWMAJOR;
    else if (t.is("column_major")) f |= F_COLMAJOR;
    else if (t.is("shared")) f |= F_SHARED;
    else if (t.is("volatile") || t.is("inline") || t.is("precise") || t.is("linear") || t.is("centroid") ||
             t.is("nointerpolation") || t.is("noperspective") || t.is("sample") || t.is("groupshared") ||
             t.is("unorm") || t.is("snorm"))
      ;
    else
      return f;
    next();
  }
}

void Parser::skipBalanced(int open, int close) {
  SrcLoc at = peek().loc;
  expect(open);
  int depth = 1;
  while (depth > 0) {
    const Token& t = next();
    if (t.kind == T_EOF) c_.diag.error(at, 3000, "syntax error: unexpected end of file, missing '%s'", punctText(close));
    if (t.isPunct(open)) depth++;
    if (t.isPunct(close)) depth--;
  }
}

// annotations: '<' ... '>'
void Parser::skipAnnotations() {
  if (isP('<')) skipBalanced('<', '>');
}

// decl-suffix: (':' semantic | ':' 'register' '(' [profile ','] reg ')' | ':' 'packoffset' (...))*
void Parser::declSuffix(Semantic* sem, RegBind* reg) {
  while (accept(':')) {
    const Token& t = peek();
    if (t.kind != T_IDENT) syntax(t);
    if (t.is("register")) {
      next();
      expect('(');
      const Token* r = &next();
      if (isP(',')) {  // register(ps, c0)
        next();
        r = &next();
      }
      if (r->kind != T_IDENT || r->len < 2) c_.diag.error(r->loc, 3000, "syntax error: invalid register specification");
      char k = (char)(r->s[0] | 0x20);
      char* end = nullptr;
      std::string digits(r->s + 1, r->len - 1);
      long idx = strtol(digits.c_str(), &end, 10);
      if (!end || *end || !strchr("cbisrt", k)) c_.diag.error(r->loc, 3000, "invalid register specification '%s'", r->str().c_str());
      if (reg) {
        reg->kind = k;
        reg->index = (int)idx;
        reg->loc = r->loc;
      }
      if (accept('[')) {  // register(c[4]) form is not used by SM2 code
        skipBalanced('[', ']');
      }
      expect(')');
    } else if (t.is("packoffset")) {
      next();
      skipBalanced('(', ')');
    } else {
      next();
      if (sem) {
        std::string s = t.str();
        size_t e = s.size();
        while (e > 0 && s[e - 1] >= '0' && s[e - 1] <= '9') e--;
        int idx = e < s.size() ? atoi(s.c_str() + e) : 0;
        std::string up = s.substr(0, e);
        for (char& ch : up) ch = (char)toupper((unsigned char)ch);
        sem->name = c_.intern(up);
        sem->index = idx;
        sem->loc = t.loc;
      }
    }
  }
}

// struct-def: 'struct' [name] '{' (modifiers type name [array] decl-suffix ';')* '}'
StructDecl* Parser::structDef() {
  SrcLoc loc = next().loc;  // struct
  StructDecl* s = c_.arena.make<StructDecl>();
  s->loc = loc;
  s->name = peek().kind == T_IDENT ? ident() : "";
  if (*s->name) typeNames_[s->name] = c_.structType(s);
  expect('{');
  while (!accept('}')) {
    uint32_t f = modifiers();
    const Type* ft = type();
    for (;;) {
      Field fd;
      fd.loc = peek().loc;
      fd.name = ident();
      fd.type = arraySuffix(ft);
      fd.rowMajor = (f & F_ROWMAJOR) != 0 || ((f & F_COLMAJOR) == 0 && c_.packRowMajor);
      declSuffix(&fd.sem, nullptr);
      for (const Field& o : s->fields)
        if (!strcmp(o.name, fd.name)) c_.diag.error(fd.loc, 3003, "redefinition of '%s'", fd.name);
      s->fields.push_back(fd);
      if (!accept(',')) break;
    }
    expect(';');
  }
  if (s->fields.empty()) c_.diag.error(loc, 3000, "struct '%s' has no members", s->name);
  return s;
}

// array-suffix: ('[' constant ']')*
const Type* Parser::arraySuffix(const Type* t) {
  std::vector<int> dims;
  while (isP('[')) {
    SrcLoc at = next().loc;
    const Token& n = peek();
    long v = 0;
    if (n.kind == T_NUMBER) {
      next();
      v = strtol(n.str().c_str(), nullptr, 0);
    } else {
      // constant expressions of literals, e.g. [2*3]
      Expr* e = conditional();
      if (e->kind == E_INT || e->kind == E_FLOAT) {
        v = (long)e->fval;
      } else if (e->kind == E_BINARY && e->a->kind == E_INT && e->b->kind == E_INT) {
        double a = e->a->fval, b = e->b->fval;
        v = (long)(e->op == '*' ? a * b : e->op == '+' ? a + b : e->op == '-' ? a - b : e->op == '/' && b ? a / b : 0);
      } else {
        c_.diag.error(at, 3058, "array dimensions must be literals");
      }
    }
    if (v <= 0 || v > 65536) c_.diag.error(at, 3059, "array dimension must be between 1 and 65536");
    expect(']');
    dims.push_back((int)v);
  }
  for (size_t k = dims.size(); k-- > 0;) t = c_.arrayOf(t, dims[k]);
  return t;
}

// initializer: assignment | '{' initializer (',' initializer)* [','] '}' | 'sampler_state' '{' ... '}'
Expr* Parser::initializer() {
  if (isKw("sampler_state") || isKw("compile")) {
    SrcLoc at = next().loc;
    if (isP('{')) skipBalanced('{', '}');
    return mk(E_INITLIST, at);  // sampler states do not change the code
  }
  if (isP('{')) {
    Expr* l = mk(E_INITLIST, next().loc);
    while (!accept('}')) {
      l->args.push_back(initializer());
      if (!accept(',')) {
        expect('}');
        break;
      }
    }
    return l;
  }
  return assignment();
}

void Parser::declarators(const Type* base, uint32_t flags, SrcLoc loc, std::vector<VarDecl*>& out, bool global) {
  for (;;) {
    VarDecl* v = c_.arena.make<VarDecl>();
    v->loc = peek().loc;
    v->name = ident();
    v->type = arraySuffix(base);
    v->flags = flags | (global ? F_GLOBAL : 0);
    if (!(flags & (F_ROWMAJOR | F_COLMAJOR)) && c_.packRowMajor) v->flags |= F_ROWMAJOR;
    declSuffix(&v->sem, &v->reg);
    skipAnnotations();
    if (accept('=')) v->init = initializer();
    out.push_back(v);
    if (!accept(',')) break;
  }
  (void)loc;
}

// parameter: modifiers type name [array] decl-suffix ['=' initializer]
VarDecl* Parser::parameter() {
  uint32_t f = modifiers();
  const Type* t = type();
  VarDecl* v = c_.arena.make<VarDecl>();
  v->loc = peek().loc;
  v->name = ident();
  v->type = arraySuffix(t);
  if (!(f & (F_IN | F_OUT))) f |= F_IN;
  v->flags = f | F_PARAM;
  if (!(f & (F_ROWMAJOR | F_COLMAJOR)) && c_.packRowMajor) v->flags |= F_ROWMAJOR;
  declSuffix(&v->sem, &v->reg);
  skipAnnotations();
  if (accept('=')) v->init = initializer();
  return v;
}

// function: type name '(' [parameter (',' parameter)*] ')' decl-suffix (block | ';')
FuncDecl* Parser::function(const Type* ret, uint32_t flags, const char* name, SrcLoc loc) {
  (void)flags;
  FuncDecl* f = c_.arena.make<FuncDecl>();
  f->name = name;
  f->ret = ret;
  f->loc = loc;
  expect('(');
  if (isKw("void") && isP(')', 1)) next();
  if (!isP(')')) {
    for (;;) {
      f->params.push_back(parameter());
      if (!accept(',')) break;
    }
  }
  expect(')');
  declSuffix(&f->retSem, nullptr);
  skipAnnotations();
  if (accept(';')) return f;
  if (!isP('{')) syntax(peek());
  f->body = block();
  return f;
}

// top-level: struct-def ';' | 'typedef' type name ';' | 'cbuffer' name '{' decl* '}' |
//            'technique' name '{' ... '}' | modifiers type (function | declarators ';')
void Parser::topLevel() {
  if (accept(';')) return;
  if (acceptKw("__pragma_pack_row_major")) {
    c_.packRowMajor = true;
    return;
  }
  if (acceptKw("__pragma_pack_column_major")) {
    c_.packRowMajor = false;
    return;
  }
  SrcLoc loc = peek().loc;
  if (isKw("technique") || isKw("technique9") || isKw("technique10") || isKw("technique11")) {
    next();
    if (peek().kind == T_IDENT) next();
    skipAnnotations();
    skipBalanced('{', '}');
    return;
  }
  if (isKw("typedef")) {
    next();
    modifiers();
    const Type* t = type();
    for (;;) {
      const char* n = ident();
      typeNames_[n] = arraySuffix(t);
      if (!accept(',')) break;
    }
    expect(';');
    return;
  }
  if ((isKw("cbuffer") || isKw("tbuffer")) && peek(1).kind == T_IDENT) {
    next();
    next();
    declSuffix(nullptr, nullptr);
    expect('{');
    while (!accept('}')) {
      uint32_t f = modifiers();
      SrcLoc dl = peek().loc;
      const Type* t = type();
      declareGlobals(t, f, dl);
      expect(';');
    }
    accept(';');
    return;
  }
  uint32_t f = modifiers();
  if (isKw("struct") && (isP('{', 1) || (peek(1).kind == T_IDENT && isP('{', 2)))) {
    const Type* st = c_.structType(structDef());
    if (accept(';')) return;
    declareGlobals(st, f, loc);
    expect(';');
    return;
  }
  const Type* t = type();
  if (peek().kind == T_IDENT && isP('(', 1)) {
    SrcLoc nl = peek().loc;
    const char* n = ident();
    c_.prog.items.push_back({nullptr, function(t, f, n, nl)});
    return;
  }
  declareGlobals(t, f, loc);
  expect(';');
}

void Parser::program() {
  while (peek().kind != T_EOF) topLevel();
}

// ---- statements

// block: '{' statement* '}'
Stmt* Parser::block() {
  Stmt* s = mks(S_BLOCK, peek().loc);
  expect('{');
  enter();
  while (!accept('}')) {
    if (peek().kind == T_EOF) syntax(peek());
    s->list.push_back(statement());
  }
  leave();
  return s;
}

// decl-statement: modifiers type declarators ';'
Stmt* Parser::declStatement() {
  Stmt* s = mks(S_DECL, peek().loc);
  uint32_t f = modifiers();
  const Type* t = type();
  declarators(t, f, s->loc, s->decls, false);
  expect(';');
  return s;
}

// statement: block | 'if' | 'for' | 'while' | 'do' | 'return' | 'break' | 'continue' |
//            'discard' | decl-statement | expression ';' | ';'   (each may follow [attributes])
Stmt* Parser::statement() {
  while (isP('[')) skipBalanced('[', ']');
  const Token& t = peek();
  SrcLoc loc = t.loc;
  if (isP('{')) return block();
  if (accept(';')) return mks(S_EMPTY, loc);
  enter();
  Stmt* s = nullptr;
  if (acceptKw("if")) {
    s = mks(S_IF, loc);
    expect('(');
    s->e = expression();
    expect(')');
    s->body = statement();
    if (acceptKw("else")) s->els = statement();
  } else if (acceptKw("for")) {
    s = mks(S_FOR, loc);
    expect('(');
    if (!accept(';')) {
      if (startsType() || isKw("const") || isKw("static")) {
        s->init = declStatement();
      } else {
        Stmt* e = mks(S_EXPR, peek().loc);
        e->e = expression();
        expect(';');
        s->init = e;
      }
    }
    if (!isP(';')) s->e = expression();
    expect(';');
    if (!isP(')')) s->step = expression();
    expect(')');
    s->body = statement();
  } else if (acceptKw("while")) {
    s = mks(S_WHILE, loc);
    expect('(');
    s->e = expression();
    expect(')');
    s->body = statement();
  } else if (acceptKw("do")) {
    s = mks(S_DO, loc);
    s->body = statement();
    if (!acceptKw("while")) syntax(peek());
    expect('(');
    s->e = expression();
    expect(')');
    expect(';');
  } else if (acceptKw("return")) {
    s = mks(S_RETURN, loc);
    if (!isP(';')) s->e = expression();
    expect(';');
  } else if (acceptKw("break")) {
    s = mks(S_BREAK, loc);
    expect(';');
  } else if (acceptKw("continue")) {
    s = mks(S_CONTINUE, loc);
    expect(';');
  } else if (acceptKw("discard")) {
    s = mks(S_DISCARD, loc);
    expect(';');
  } else if (acceptKw("switch")) {
    // switch '(' expression ')' '{' (('case' conditional | 'default') ':' | statement)* '}'
    s = mks(S_SWITCH, loc);
    expect('(');
    s->e = expression();
    expect(')');
    expect('{');
    while (!accept('}')) {
      if (peek().kind == T_EOF) syntax(peek());
      SrcLoc cl = peek().loc;
      if (acceptKw("case")) {
        Stmt* c = mks(S_CASE, cl);
        c->e = conditional();
        expect(':');
        s->list.push_back(c);
      } else if (acceptKw("default")) {
        expect(':');
        s->list.push_back(mks(S_CASE, cl));
      } else {
        s->list.push_back(statement());
      }
    }
  } else if (isKw("typedef")) {
    next();
    const Type* ty = type();
    const char* n = ident();
    typeNames_[n] = arraySuffix(ty);
    expect(';');
    s = mks(S_EMPTY, loc);
  } else if (isKw("struct") && (isP('{', 1) || (peek(1).kind == T_IDENT && isP('{', 2)))) {
    const Type* st = c_.structType(structDef());
    if (accept(';')) {
      s = mks(S_EMPTY, loc);
    } else {
      s = mks(S_DECL, loc);
      declarators(st, 0, loc, s->decls, false);
      expect(';');
    }
  } else if ((startsType() && (peek(1).kind == T_IDENT || isP('<', 1))) || isKw("const") || isKw("static") ||
             isKw("uniform") || isKw("row_major") || isKw("column_major")) {
    s = declStatement();
  } else {
    s = mks(S_EXPR, loc);
    s->e = expression();
    expect(';');
  }
  leave();
  return s;
}

// ---- expressions

// expression: assignment (',' assignment)*
Expr* Parser::expression() {
  Expr* e = assignment();
  while (isP(',')) {
    Expr* c = mk(E_COMMA, next().loc);
    c->a = e;
    c->b = assignment();
    e = c;
  }
  return e;
}

// assignment: conditional [('=' | '+=' | ...) assignment]
Expr* Parser::assignment() {
  Expr* l = conditional();
  const Token& t = peek();
  if (t.kind == T_PUNCT) {
    int op = 0;
    switch (t.punct) {
      case '=': op = '='; break;
      case P_ADDEQ: op = '+'; break;
      case P_SUBEQ: op = '-'; break;
      case P_MULEQ: op = '*'; break;
      case P_DIVEQ: op = '/'; break;
      case P_MODEQ: op = '%'; break;
      case P_SHLEQ: op = P_SHL; break;
      case P_SHREQ: op = P_SHR; break;
      case P_ANDEQ: op = '&'; break;
      case P_OREQ: op = '|'; break;
      case P_XOREQ: op = '^'; break;
    }
    if (op) {
      Expr* a = mk(E_ASSIGN, next().loc);
      a->op = op;
      a->a = l;
      enter();
      a->b = assignment();
      leave();
      return a;
    }
  }
  return l;
}

// conditional: binary ['?' expression ':' assignment]
Expr* Parser::conditional() {
  Expr* c = binary(1);
  if (isP('?')) {
    Expr* e = mk(E_COND, next().loc);
    e->a = c;
    enter();
    e->b = assignment();
    expect(':');
    e->c = assignment();
    leave();
    return e;
  }
  return c;
}

int binPrec(const Token& t) {
  if (t.kind != T_PUNCT) return -1;
  switch (t.punct) {
    case '*': case '/': case '%': return 10;
    case '+': case '-': return 9;
    case P_SHL: case P_SHR: return 8;
    case '<': case '>': case P_LE: case P_GE: return 7;
    case P_EQ: case P_NE: return 6;
    case '&': return 5;
    case '^': return 4;
    case '|': return 3;
    case P_ANDAND: return 2;
    case P_OROR: return 1;
  }
  return -1;
}

// binary: unary (binop unary)*   (by precedence)
Expr* Parser::binary(int prec) {
  Expr* l = unary();
  for (;;) {
    int p = binPrec(peek());
    if (p < prec) return l;
    Expr* e = mk(E_BINARY, peek().loc);
    e->op = next().punct;
    e->a = l;
    enter();
    e->b = binary(p + 1);
    leave();
    l = e;
  }
}

// unary: ('-' | '+' | '!' | '~') unary | ('++' | '--') unary | '(' type ')' unary | postfix
Expr* Parser::unary() {
  const Token& t = peek();
  if (t.kind == T_PUNCT && (t.punct == '-' || t.punct == '+' || t.punct == '!' || t.punct == '~')) {
    Expr* e = mk(E_UNARY, next().loc);
    e->op = t.punct;
    enter();
    e->a = unary();
    leave();
    return e;
  }
  if (t.isPunct(P_INC) || t.isPunct(P_DEC)) {
    Expr* e = mk(E_INCDEC, next().loc);
    e->op = t.punct == P_INC ? '+' : '-';
    e->prefix = true;
    enter();
    e->a = unary();
    leave();
    return e;
  }
  if (t.isPunct('(')) {
    int n;
    size_t save = i_;
    next();
    uint32_t f = modifiers();
    (void)f;
    const Type* ct = typeAt(0, &n);
    if (ct && peek(n).kind == T_IDENT && !typeAt(n, &n)) ct = nullptr;
    if (ct) {
      for (int k = 0; k < n; k++) next();
      ct = arraySuffix(ct);
      if (accept(')')) {
        Expr* e = mk(E_CAST, t.loc);
        e->castType = ct;
        enter();
        e->a = unary();
        leave();
        return e;
      }
    }
    i_ = save;
  }
  return postfix(primary());
}

// postfix: primary ('[' expression ']' | '.' name | '(' args ')' | '++' | '--')*
Expr* Parser::postfix(Expr* e) {
  for (;;) {
    const Token& t = peek();
    if (t.isPunct('[')) {
      Expr* x = mk(E_INDEX, next().loc);
      x->a = e;
      x->b = expression();
      expect(']');
      e = x;
    } else if (t.isPunct('.')) {
      Expr* x = mk(E_MEMBER, next().loc);
      x->a = e;
      x->loc = peek().loc;
      x->name = ident();
      e = x;
    } else if (t.isPunct(P_INC) || t.isPunct(P_DEC)) {
      Expr* x = mk(E_INCDEC, next().loc);
      x->op = t.punct == P_INC ? '+' : '-';
      x->a = e;
      e = x;
    } else {
      return e;
    }
  }
}

// primary: number | 'true' | 'false' | name ['(' args ')'] | type '(' args ')' | '(' expression ')'
Expr* Parser::primary() {
  const Token& t = peek();
  if (t.kind == T_NUMBER) {
    next();
    std::string s = t.str();
    bool isFloat = false;
    bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (!hex)
      for (char ch : s)
        if (ch == '.' || ch == 'e' || ch == 'E') isFloat = true;
    if (!hex && !s.empty() && strchr("fFhH", s.back())) isFloat = true;
    Expr* e = mk(isFloat ? E_FLOAT : E_INT, t.loc);
    char* end = nullptr;
    if (isFloat) {
      e->fval = strtod(s.c_str(), &end);
      while (end && *end && strchr("fFhHlL", *end)) end++;
    } else {
      unsigned long long v = strtoull(s.c_str(), &end, 0);
      while (end && *end && strchr("uUlL", *end)) end++;
      e->fval = (double)v;
    }
    if (!end || *end) c_.diag.error(t.loc, 3000, "invalid numeric literal '%s'", s.c_str());
    return e;
  }
  if (t.kind == T_IDENT && (t.is("true") || t.is("false"))) {
    next();
    Expr* e = mk(E_BOOL, t.loc);
    e->fval = t.is("true") ? 1 : 0;
    return e;
  }
  if (t.isPunct('(')) {
    next();
    enter();
    Expr* e = expression();
    leave();
    expect(')');
    return e;
  }
  if (t.kind == T_IDENT) {
    int n;
    const Type* ct = typeAt(0, &n);
    if (ct) {
      SrcLoc loc = t.loc;
      for (int k = 0; k < n; k++) next();
      if (!isP('(')) c_.diag.error(peek().loc, 3000, "syntax error: unexpected token '%s' after type name", peek().str().c_str());
      Expr* e = mk(E_CONSTRUCT, loc);
      e->castType = ct;
      next();
      if (!isP(')')) {
        for (;;) {
          e->args.push_back(assignment());
          if (!accept(',')) break;
        }
      }
      expect(')');
      return e;
    }
    next();
    const char* n2 = c_.intern(t.s, t.len);
    if (isP('(')) {
      Expr* e = mk(E_CALL, t.loc);
      e->name = n2;
      next();
      if (!isP(')')) {
        for (;;) {
          e->args.push_back(assignment());
          if (!accept(',')) break;
        }
      }
      expect(')');
      return e;
    }
    Expr* e = mk(E_NAME, t.loc);
    e->name = n2;
    return e;
  }
  syntax(t);
}

}  // namespace

void parseProgram(Ctx& c) {
  Parser p(c);
  p.program();
}

}  // namespace hlsl
