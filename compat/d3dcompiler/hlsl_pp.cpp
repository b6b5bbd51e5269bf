// Preprocessor: directives, conditional groups, object- and function-like macros with
// # and ##, #include through the caller's includer, #line, #pragma pack_matrix.
//
// Tokens wait on a stack (next token at the back). A macro's expansion is pushed back
// onto it and rescanned; each token carries the set of macros it came out of (its
// hideset), which stops a macro from expanding inside itself.
#include "hlsl_int.h"

#include <climits>
#include <cstdlib>

namespace hlsl {

struct Hideset {
  const char* name;
  const Hideset* next;
};

namespace {

struct Macro {
  const char* name = "";
  bool func = false;
  bool variadic = false;
  int builtin = 0;  // 1 __LINE__, 2 __FILE__
  std::vector<const char*> params;
  std::vector<Token> body;
};

const int kMaxIncludeDepth = 32;
const int kMaxExpansions = 1000000;

struct Reader {
  std::vector<Token> stack;
  bool empty() const { return stack.empty(); }
  Token pop() {
    Token t = stack.back();
    stack.pop_back();
    return t;
  }
  const Token* peek() const { return stack.empty() ? nullptr : &stack.back(); }
  void pushFront(const std::vector<Token>& ts) {
    for (size_t i = ts.size(); i-- > 0;) stack.push_back(ts[i]);
  }
};

struct Cond {
  bool taking;     // this group is being compiled
  bool taken;      // some group of this #if was taken
  bool sawElse;
  SrcLoc loc;
};

struct IncludeFrame {
  const char* file;
  const void* data;  // the includer's data (parent data of nested includes)
  size_t conds;      // conditional depth at entry
};

class Preproc {
 public:
  Preproc(Ctx& c, const HlslCompileArgs& a) : c_(c), args_(a) {}
  ~Preproc() {
    for (const void* d : opened_)
      if (args_.includer) args_.includer->close(d);
  }
  void run();

 private:
  Ctx& c_;
  const HlslCompileArgs& args_;
  std::unordered_map<const char*, Macro*> macros_;
  std::vector<Cond> conds_;
  std::vector<IncludeFrame> includes_;
  std::vector<const void*> opened_;
  int expansions_ = 0;

  const char* name(const Token& t) { return c_.intern(t.s, t.len); }
  static bool hsHas(const Hideset* h, const char* n) {
    for (; h; h = h->next)
      if (h->name == n) return true;
    return false;
  }
  const Hideset* hsAdd(const Hideset* h, const char* n) {
    if (hsHas(h, n)) return h;
    return c_.arena.make<Hideset>(Hideset{n, h});
  }
  const Hideset* hsUnion(const Hideset* a, const Hideset* b) {
    for (; b; b = b->next) a = hsAdd(a, b->name);
    return a;
  }
  Token makeToken(TokKind k, const std::string& text, SrcLoc loc) {
    Token t;
    t.kind = k;
    t.s = c_.arena.str(text.data(), text.size());
    t.len = (int)text.size();
    t.loc = loc;
    return t;
  }

  void defineFromText(const char* n, const char* value);
  void lexInto(const char* file, const char* text, size_t size, std::vector<Token>& out);
  std::vector<Token> readLine(Reader& r);
  void directive(Reader& r, const Token& hash, std::vector<Token>& out);
  void skipGroup(Reader& r);
  void doDefine(std::vector<Token>& line, const Token& at);
  void doInclude(Reader& r, std::vector<Token>& line, const Token& at);
  void doLine(Reader& r, std::vector<Token>& line, const Token& at);
  void doPragma(std::vector<Token>& line, std::vector<Token>& out);
  long long evalCondition(std::vector<Token>& line, const Token& at);
  bool expand(Reader& r, const Token& t);
  std::vector<Token> expandList(const std::vector<Token>& in);
  void loop(Reader& r, std::vector<Token>& out, bool top);
};

void Preproc::lexInto(const char* file, const char* text, size_t size, std::vector<Token>& out) {
  const char* copy = c_.arena.str(text, size);
  lexFile(c_, file, copy, size, out);
}

void Preproc::defineFromText(const char* n, const char* value) {
  Macro* m = c_.arena.make<Macro>();
  m->name = c_.intern(n, strlen(n));
  const char* v = value ? value : "1";
  lexInto("<macro>", v, strlen(v), m->body);
  for (Token& t : m->body) t.bol = false;
  macros_[m->name] = m;
}

// Rest of the directive's line (the next tokens that do not start a line).
std::vector<Token> Preproc::readLine(Reader& r) {
  std::vector<Token> line;
  while (const Token* t = r.peek()) {
    if (t->bol || t->kind == T_EOF) break;
    line.push_back(r.pop());
  }
  return line;
}

void Preproc::run() {
  struct Builtin {
    const char* n;
    int id;
  };
  for (Builtin b : {Builtin{"__LINE__", 1}, Builtin{"__FILE__", 2}}) {
    Macro* m = c_.arena.make<Macro>();
    m->name = c_.intern(b.n, strlen(b.n));
    m->builtin = b.id;
    macros_[m->name] = m;
  }
  for (const HlslMacro& m : args_.macros) {
    if (m.name.empty()) continue;
    defineFromText(m.name.c_str(), m.value.c_str());
  }
  const char* file = c_.intern(args_.fileName ? args_.fileName : "<source>", strlen(args_.fileName ? args_.fileName : "<source>"));
  std::vector<Token> toks;
  lexInto(file, args_.source ? args_.source : "", args_.source ? args_.sourceSize : 0, toks);
  Reader r;
  r.pushFront(toks);
  includes_.push_back({file, args_.source, 0});
  loop(r, c_.tokens, true);
  if (!conds_.empty()) c_.diag.error(conds_.back().loc, 1004, "unexpected end of file: missing #endif");
  Token eof;
  eof.kind = T_EOF;
  eof.loc.file = file;
  if (!c_.tokens.empty()) {
    eof.loc = c_.tokens.back().loc;
    eof.loc.col += c_.tokens.back().len;
  } else {
    eof.loc.line = 1;
    eof.loc.col = 1;
  }
  c_.tokens.push_back(eof);
}

void Preproc::loop(Reader& r, std::vector<Token>& out, bool top) {
  while (!r.empty()) {
    Token t = r.pop();
    if (t.kind == T_EOF) {  // end of an included file
      if (top && includes_.size() > 1) {
        if (conds_.size() != includes_.back().conds)
          c_.diag.error(conds_.back().loc, 1004, "unexpected end of file: missing #endif");
        includes_.pop_back();
      }
      continue;
    }
    if (top && t.bol && t.isPunct('#') && !t.hs) {
      directive(r, t, out);
      continue;
    }
    if (t.kind == T_IDENT && expand(r, t)) continue;
    out.push_back(t);
    if (out.size() > 1000000 || r.stack.size() > 1000000) c_.diag.error(t.loc, 1009, "macro expansion too large");
  }
}

std::vector<Token> Preproc::expandList(const std::vector<Token>& in) {
  Reader r;
  r.pushFront(in);
  std::vector<Token> out;
  loop(r, out, false);
  return out;
}

// Expands t when it names a macro; the expansion goes back onto the reader.
bool Preproc::expand(Reader& r, const Token& t) {
  const char* n = name(t);
  auto it = macros_.find(n);
  if (it == macros_.end() || hsHas(t.hs, n)) return false;
  Macro* m = it->second;
  if (++expansions_ > kMaxExpansions) c_.diag.error(t.loc, 1009, "macro expansion too deep");
  if (m->builtin) {
    Token o = m->builtin == 1 ? makeToken(T_NUMBER, std::to_string(t.loc.line), t.loc)
                              : makeToken(T_STRING, std::string("\"") + t.loc.file + "\"", t.loc);
    o.space = t.space;
    o.hs = t.hs;
    r.stack.push_back(o);
    return true;
  }
  const Hideset* hs = hsAdd(t.hs, n);
  std::vector<Token> result;
  if (!m->func) {
    result = m->body;
  } else {
    const Token* nx = r.peek();
    if (!nx || !nx->isPunct('(') || nx->kind == T_EOF) return false;
    r.pop();
    // arguments: split at top-level commas
    std::vector<std::vector<Token>> argv(1);
    int depth = 0;
    for (;;) {
      if (r.empty() || r.peek()->kind == T_EOF)
        c_.diag.error(t.loc, 1004, "unexpected end of file in macro expansion");
      Token a = r.pop();
      if (a.isPunct('(')) depth++;
      if (a.isPunct(')')) {
        if (depth == 0) break;
        depth--;
      }
      if (a.isPunct(',') && depth == 0 && !(m->variadic && argv.size() == m->params.size())) {
        argv.emplace_back();
        continue;
      }
      a.bol = false;
      argv.back().push_back(a);
    }
    size_t want = m->params.size();
    if (want == 0 && argv.size() == 1 && argv[0].empty()) argv.clear();
    if (m->variadic && argv.size() == want - 1) argv.emplace_back();
    if (argv.size() != want)
      c_.diag.error(t.loc, 1005, "'%s': wrong number of arguments to macro (%d instead of %d)", n,
                    (int)argv.size(), (int)want);
    auto paramIndex = [&](const Token& b) -> int {
      if (b.kind != T_IDENT) return -1;
      const char* bn = name(b);
      for (size_t i = 0; i < m->params.size(); i++)
        if (m->params[i] == bn) return (int)i;
      return -1;
    };
    std::vector<std::vector<Token>> expanded(argv.size());
    std::vector<bool> done(argv.size(), false);
    const std::vector<Token>& body = m->body;
    for (size_t i = 0; i < body.size(); i++) {
      const Token& b = body[i];
      if (b.isPunct('#') && i + 1 < body.size() && paramIndex(body[i + 1]) >= 0) {
        std::string s = "\"";
        const std::vector<Token>& arg = argv[paramIndex(body[i + 1])];
        for (size_t k = 0; k < arg.size(); k++) {
          if (k && arg[k].space) s += ' ';
          for (int q = 0; q < arg[k].len; q++) {
            char ch = arg[k].s[q];
            if (arg[k].kind == T_STRING && (ch == '"' || ch == '\\')) s += '\\';
            s += ch;
          }
        }
        s += '"';
        Token st = makeToken(T_STRING, s, t.loc);
        st.space = b.space;
        result.push_back(st);
        i++;
        continue;
      }
      int pi = paramIndex(b);
      if (pi >= 0) {
        bool pasted = (i + 1 < body.size() && body[i + 1].isPunct(P_HASHHASH)) ||
                      (i > 0 && body[i - 1].isPunct(P_HASHHASH));
        if (pasted) {
          for (const Token& a : argv[pi]) result.push_back(a);
        } else {
          if (!done[pi]) {
            expanded[pi] = expandList(argv[pi]);
            done[pi] = true;
          }
          bool first = true;
          for (Token a : expanded[pi]) {
            if (first) a.space = b.space;
            first = false;
            result.push_back(a);
          }
        }
        continue;
      }
      result.push_back(b);
    }
  }
  // ## pasting
  for (size_t i = 0; i < result.size(); i++) {
    if (!result[i].isPunct(P_HASHHASH) || result[i].hs) continue;
    if (i == 0 || i + 1 >= result.size()) c_.diag.error(t.loc, 1006, "'##' cannot occur at either end of a macro definition");
    std::string text = result[i - 1].str() + result[i + 1].str();
    std::vector<Token> lexed;
    lexInto(t.loc.file, text.data(), text.size(), lexed);
    if (lexed.size() != 1) c_.diag.error(t.loc, 1007, "pasting \"%s\" does not give a valid token", text.c_str());
    Token p = lexed[0];
    p.space = result[i - 1].space;
    result.erase(result.begin() + (i - 1), result.begin() + (i + 2));
    result.insert(result.begin() + (i - 1), p);
    i--;
  }
  bool first = true;
  for (Token& x : result) {
    x.loc = t.loc;
    x.bol = false;
    x.hs = hsUnion(hs, x.hs);
    if (first) x.space = t.space;
    first = false;
  }
  r.pushFront(result);
  return true;
}

void Preproc::directive(Reader& r, const Token& hash, std::vector<Token>& out) {
  std::vector<Token> line = readLine(r);
  if (line.empty()) return;  // null directive
  Token d = line[0];
  line.erase(line.begin());
  if (d.kind == T_NUMBER) {  // "# 12 "file"" form of #line
    line.insert(line.begin(), d);
    doLine(r, line, hash);
    return;
  }
  if (d.is("define")) {
    doDefine(line, d);
  } else if (d.is("undef")) {
    if (line.empty() || line[0].kind != T_IDENT) c_.diag.error(d.loc, 1008, "#undef expected an identifier");
    macros_.erase(name(line[0]));
  } else if (d.is("include")) {
    doInclude(r, line, d);
  } else if (d.is("if") || d.is("ifdef") || d.is("ifndef")) {
    bool v;
    if (d.is("if")) {
      v = evalCondition(line, d) != 0;
    } else {
      if (line.empty() || line[0].kind != T_IDENT) c_.diag.error(d.loc, 1008, "#%s expected an identifier", d.str().c_str());
      v = macros_.count(name(line[0])) != 0;
      if (d.is("ifndef")) v = !v;
    }
    conds_.push_back({v, v, false, d.loc});
    if (!v) skipGroup(r);
  } else if (d.is("elif")) {
    if (conds_.size() <= includes_.back().conds || conds_.back().sawElse) c_.diag.error(d.loc, 1020, "unexpected #elif");
    // reached from a taken group: skip the rest
    conds_.back().taking = false;
    skipGroup(r);
  } else if (d.is("else")) {
    if (conds_.size() <= includes_.back().conds || conds_.back().sawElse) c_.diag.error(d.loc, 1020, "unexpected #else");
    conds_.back().sawElse = true;
    conds_.back().taking = false;
    skipGroup(r);
  } else if (d.is("endif")) {
    if (conds_.size() <= includes_.back().conds) c_.diag.error(d.loc, 1020, "unexpected #endif");
    conds_.pop_back();
  } else if (d.is("line")) {
    doLine(r, line, d);
  } else if (d.is("error")) {
    std::string msg;
    for (const Token& t : line) msg += (msg.empty() ? "" : " ") + t.str();
    c_.diag.error(d.loc, 1003, "#error %s", msg.c_str());
  } else if (d.is("pragma")) {
    doPragma(line, out);
  } else {
    c_.diag.error(d.loc, 1021, "invalid preprocessor command '%s'", d.str().c_str());
  }
}

// Skips tokens of a group not taken, up to the #elif/#else/#endif that ends it; a taken
// #elif or #else group then continues normally.
void Preproc::skipGroup(Reader& r) {
  int depth = 0;
  while (!r.empty()) {
    Token t = r.pop();
    if (t.kind == T_EOF) {
      r.stack.push_back(t);
      return;  // loop() reports the missing #endif
    }
    if (!(t.bol && t.isPunct('#'))) continue;
    std::vector<Token> line = readLine(r);
    if (line.empty()) continue;
    Token d = line[0];
    line.erase(line.begin());
    if (d.is("if") || d.is("ifdef") || d.is("ifndef")) {
      depth++;
    } else if (d.is("endif")) {
      if (depth == 0) {
        conds_.pop_back();
        return;
      }
      depth--;
    } else if (depth == 0 && d.is("elif")) {
      Cond& cd = conds_.back();
      if (cd.sawElse) c_.diag.error(d.loc, 1020, "unexpected #elif");
      if (!cd.taken && evalCondition(line, d)) {
        cd.taken = cd.taking = true;
        return;
      }
    } else if (depth == 0 && d.is("else")) {
      Cond& cd = conds_.back();
      if (cd.sawElse) c_.diag.error(d.loc, 1020, "unexpected #else");
      cd.sawElse = true;
      if (!cd.taken) {
        cd.taken = cd.taking = true;
        return;
      }
    }
  }
}

void Preproc::doDefine(std::vector<Token>& line, const Token& at) {
  if (line.empty() || line[0].kind != T_IDENT) c_.diag.error(at.loc, 1008, "#define expected an identifier");
  Macro* m = c_.arena.make<Macro>();
  m->name = name(line[0]);
  if (!strcmp(m->name, "defined")) c_.diag.error(line[0].loc, 1008, "'defined' cannot be defined");
  size_t i = 1;
  if (i < line.size() && line[i].isPunct('(') && !line[i].space) {
    m->func = true;
    i++;
    bool closed = false;
    while (i < line.size()) {
      const Token& p = line[i++];
      if (p.isPunct(')') && m->params.empty() && !m->variadic) {
        closed = true;
        break;
      }
      if (p.isPunct(P_ELLIPSIS)) {
        m->variadic = true;
        m->params.push_back(c_.intern("__VA_ARGS__", 11));
      } else if (p.kind == T_IDENT) {
        m->params.push_back(name(p));
      } else {
        c_.diag.error(p.loc, 1010, "invalid macro parameter");
      }
      if (i >= line.size()) break;
      const Token& sep = line[i++];
      if (sep.isPunct(')')) {
        closed = true;
        break;
      }
      if (!sep.isPunct(',') || m->variadic) c_.diag.error(sep.loc, 1010, "expected ',' or ')' in macro parameter list");
    }
    if (!closed) c_.diag.error(at.loc, 1010, "missing ')' in macro parameter list");
  }
  for (; i < line.size(); i++) {
    Token b = line[i];
    b.bol = false;
    m->body.push_back(b);
  }
  if (!m->body.empty()) m->body[0].space = false;
  macros_[m->name] = m;
}

void Preproc::doInclude(Reader& r, std::vector<Token>& line, const Token& at) {
  if (!line.empty() && line[0].kind == T_IDENT) line = expandList(line);
  std::string file;
  bool system = false;
  if (!line.empty() && line[0].kind == T_STRING) {
    file = std::string(line[0].s + 1, line[0].len - 2);
  } else if (!line.empty() && line[0].isPunct('<')) {
    system = true;
    size_t i = 1;
    for (; i < line.size() && !line[i].isPunct('>'); i++) file += line[i].str();
    if (i >= line.size()) c_.diag.error(at.loc, 1012, "missing '>' in #include");
  } else {
    c_.diag.error(at.loc, 1012, "#include expected a file name");
  }
  if (includes_.size() > (size_t)kMaxIncludeDepth) c_.diag.error(at.loc, 1013, "#include nested too deeply");
  const void* data = nullptr;
  size_t size = 0;
  if (!args_.includer || !args_.includer->open(system, file.c_str(), includes_.back().data, &data, &size))
    c_.diag.error(at.loc, 1507, "failed to open source file: '%s'", file.c_str());
  opened_.push_back(data);
  const char* fname = c_.intern(file);
  std::vector<Token> toks;
  lexInto(fname, static_cast<const char*>(data), data ? size : 0, toks);
  Token end;
  end.kind = T_EOF;
  end.bol = true;
  end.loc = at.loc;
  r.stack.push_back(end);
  r.pushFront(toks);
  includes_.push_back({fname, data, conds_.size()});
}

// #line N ["file"]: renumbers the rest of the current file.
void Preproc::doLine(Reader& r, std::vector<Token>& line, const Token& at) {
  line = expandList(line);
  if (line.empty() || line[0].kind != T_NUMBER) c_.diag.error(at.loc, 1014, "#line expected a line number");
  long n = strtol(line[0].str().c_str(), nullptr, 10);
  const char* newFile = nullptr;
  if (line.size() > 1 && line[1].kind == T_STRING) newFile = c_.intern(line[1].s + 1, line[1].len - 2);
  const char* cur = at.loc.file;
  int delta = (int)n - (at.loc.line + 1);
  for (size_t i = r.stack.size(); i-- > 0;) {
    Token& t = r.stack[i];
    if (t.kind == T_EOF) break;
    if (t.loc.file != cur || t.hs) continue;
    t.loc.line += delta;
    if (newFile) t.loc.file = newFile;
  }
  if (newFile) includes_.back().file = newFile;
}

// #pragma pack_matrix reaches the parser as a marker token, so that it applies to the
// declarations after it.
void Preproc::doPragma(std::vector<Token>& line, std::vector<Token>& out) {
  if (line.size() >= 4 && line[0].is("pack_matrix") && line[1].isPunct('(')) {
    if (line[2].is("row_major") || line[2].is("column_major")) {
      Token m = makeToken(T_IDENT, line[2].is("row_major") ? "__pragma_pack_row_major" : "__pragma_pack_column_major", line[0].loc);
      out.push_back(m);
    }
  }
  // other pragmas (warning, def, ...) do not change the code
}

// ---- #if expressions

struct CondParser {
  Ctx& c;
  std::vector<Token>& t;
  size_t i = 0;
  SrcLoc at;
  const Token* peek() { return i < t.size() ? &t[i] : nullptr; }
  bool accept(int p) {
    if (i < t.size() && t[i].isPunct(p)) {
      i++;
      return true;
    }
    return false;
  }
  [[noreturn]] void fail() { c.diag.error(at, 1017, "invalid integer constant expression"); }
  long long primary() {
    const Token* k = peek();
    if (!k) fail();
    if (accept('(')) {
      long long v = ternary();
      if (!accept(')')) fail();
      return v;
    }
    if (accept('-')) return -primary();
    if (accept('+')) return primary();
    if (accept('!')) return !primary();
    if (accept('~')) return ~primary();
    if (k->kind == T_NUMBER) {
      i++;
      std::string s = k->str();
      char* end = nullptr;
      long long v = strtoll(s.c_str(), &end, 0);
      while (end && (*end == 'u' || *end == 'U' || *end == 'l' || *end == 'L')) end++;
      if (!end || *end) {
        // floating literal: truncate (beyond the range of long long: its ends; NaN: 0)
        double d = strtod(s.c_str(), &end);
        v = d >= 9.2e18 ? LLONG_MAX : d <= -9.2e18 ? LLONG_MIN : d == d ? (long long)d : 0;
      }
      return v;
    }
    if (k->kind == T_IDENT) {
      i++;
      if (k->is("true")) return 1;
      return 0;  // unknown identifiers are 0
    }
    fail();
  }
  static int prec(int p) {
    switch (p) {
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
  long long binary(int minPrec) {
    long long l = primary();
    for (;;) {
      const Token* k = peek();
      if (!k || k->kind != T_PUNCT) return l;
      int p = prec(k->punct);
      if (p < minPrec || p < 0) return l;
      int op = k->punct;
      i++;
      long long r = binary(p + 1);
      switch (op) {
        case '*': l = l * r; break;
        case '/': if (!r) c.diag.error(at, 1018, "division by zero in #if"); l = l / r; break;
        case '%': if (!r) c.diag.error(at, 1018, "division by zero in #if"); l = l % r; break;
        case '+': l = l + r; break;
        case '-': l = l - r; break;
        case P_SHL: l = (long long)((unsigned long long)l << (r & 63)); break;
        case P_SHR: l = l >> (r & 63); break;
        case '<': l = l < r; break;
        case '>': l = l > r; break;
        case P_LE: l = l <= r; break;
        case P_GE: l = l >= r; break;
        case P_EQ: l = l == r; break;
        case P_NE: l = l != r; break;
        case '&': l = l & r; break;
        case '^': l = l ^ r; break;
        case '|': l = l | r; break;
        case P_ANDAND: l = l && r; break;
        case P_OROR: l = l || r; break;
      }
    }
  }
  long long ternary() {
    long long v = binary(1);
    if (accept('?')) {
      long long a = ternary();
      if (!accept(':')) fail();
      long long b = ternary();
      return v ? a : b;
    }
    return v;
  }
};

long long Preproc::evalCondition(std::vector<Token>& line, const Token& at) {
  // defined X / defined(X) before expansion
  std::vector<Token> pre;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i].kind == T_IDENT && line[i].is("defined")) {
      size_t j = i + 1;
      bool paren = j < line.size() && line[j].isPunct('(');
      if (paren) j++;
      if (j >= line.size() || line[j].kind != T_IDENT) c_.diag.error(at.loc, 1017, "'defined' expected an identifier");
      bool v = macros_.count(name(line[j])) != 0;
      if (paren) {
        j++;
        if (j >= line.size() || !line[j].isPunct(')')) c_.diag.error(at.loc, 1017, "missing ')' after 'defined'");
      }
      pre.push_back(makeToken(T_NUMBER, v ? "1" : "0", line[i].loc));
      i = j;
      continue;
    }
    pre.push_back(line[i]);
  }
  std::vector<Token> ex = expandList(pre);
  if (ex.empty()) c_.diag.error(at.loc, 1017, "#%s expected an expression", at.str().c_str());
  CondParser p{c_, ex};
  p.at = at.loc;
  long long v = p.ternary();
  if (p.i != ex.size()) p.fail();
  return v;
}

}  // namespace

void preprocess(Ctx& c, const HlslCompileArgs& args) {
  Preproc p(c, args);
  p.run();
}

}  // namespace hlsl
