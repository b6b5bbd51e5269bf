// Standard string library: format, strip, split, escape, startswith, endswith and regexp.
//
// Regular expressions compile to a small backtracking program (characters, classes, splits,
// jumps, capture saves); every (instruction, position) state is tried at most once, so no
// pattern can take exponential time or loop on empty repetitions.
#include "sqstdstring.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sqobject.h"

// ---- regular expressions --------------------------------------------------------------------

namespace {

enum RexOp { RX_CHAR, RX_ANY, RX_CLASS, RX_BOL, RX_EOL, RX_WORDB, RX_NWORDB, RX_SPLIT, RX_JMP, RX_SAVE, RX_MATCH };
struct RexInstr {
  int op;
  int x, y;  // char / class index / targets / save slot
};
struct RexClass {
  unsigned char bits[32];
};
enum NodeType { N_CHAR, N_ANY, N_CLASS, N_BOL, N_EOL, N_WORDB, N_NWORDB, N_GROUP, N_ALT, N_SEQ, N_REPEAT };
struct RexNode {
  int type;
  int value;    // char, class index, capture number (-1: none)
  int first;    // first child
  int next;     // next sibling
  int min, max;  // repetition (-1: unbounded)
};

const int RX_MAX_PROGRAM = 20000;

}  // namespace

struct SQRex {
  SQVec<RexInstr> prog;
  SQVec<RexClass> classes;
  SQVec<RexNode> nodes;
  SQInteger nsubexp = 1;
  int depth = 0;
  const SQChar* pat;
  const SQChar* p;
  const SQChar* error;
  // matching state
  const SQChar* bol;
  const SQChar* eol;
  SQVec<const SQChar*> caps;
  SQVec<unsigned char> visited;
};

namespace {

int rexNewNode(SQRex* r, int type, int value) {
  RexNode n;
  n.type = type;
  n.value = value;
  n.first = -1;
  n.next = -1;
  n.min = n.max = 0;
  r->nodes.push(n);
  return (int)r->nodes.size - 1;
}

bool rexClassMatch(int esc, int c) {
  switch (esc) {
    case 'a': return isalpha(c) != 0;
    case 'A': return !isalpha(c);
    case 'w': return isalnum(c) != 0;
    case 'W': return !isalnum(c);
    case 's': return isspace(c) != 0;
    case 'S': return !isspace(c);
    case 'd': return isdigit(c) != 0;
    case 'D': return !isdigit(c);
    case 'x': return isxdigit(c) != 0;
    case 'X': return !isxdigit(c);
    case 'c': return iscntrl(c) != 0;
    case 'C': return !iscntrl(c);
    case 'p': return ispunct(c) != 0;
    case 'P': return !ispunct(c);
    case 'l': return islower(c) != 0;
    case 'u': return isupper(c) != 0;
  }
  return false;
}
bool rexIsClassEscape(int c) { return strchr("aAwWsSdDxXcCpPlu", c) != nullptr && c != 0; }
int rexEscapeChar(int c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
  }
  return c;
}

void rexClassSet(RexClass& k, int c) { k.bits[(unsigned char)c >> 3] |= (unsigned char)(1u << (c & 7)); }
bool rexClassHas(const RexClass& k, int c) { return (k.bits[(unsigned char)c >> 3] >> (c & 7)) & 1; }

int rexParseAlt(SQRex* r);

bool rexFail(SQRex* r, const SQChar* msg) {
  if (!r->error) r->error = msg;
  return false;
}

int rexParseClass(SQRex* r) {
  // after '['
  RexClass k;
  memset(&k, 0, sizeof(k));
  bool neg = false;
  if (*r->p == '^') {
    neg = true;
    r->p++;
  }
  bool first = true;
  while (*r->p && (*r->p != ']' || first)) {
    first = false;
    int c = (unsigned char)*r->p++;
    if (c == '\\') {
      if (!*r->p) {
        rexFail(r, "unfinished escape");
        return -1;
      }
      int e = (unsigned char)*r->p++;
      if (rexIsClassEscape(e)) {
        for (int i = 0; i < 256; i++)
          if (rexClassMatch(e, i)) rexClassSet(k, i);
        continue;
      }
      c = rexEscapeChar(e);
    }
    if (*r->p == '-' && r->p[1] && r->p[1] != ']') {
      r->p++;
      int hi = (unsigned char)*r->p++;
      if (hi == '\\' && *r->p) hi = rexEscapeChar((unsigned char)*r->p++);
      if (hi < c) {
        rexFail(r, "invalid range");
        return -1;
      }
      for (int i = c; i <= hi; i++) rexClassSet(k, i);
    } else {
      rexClassSet(k, c);
    }
  }
  if (*r->p != ']') {
    rexFail(r, "expected ']'");
    return -1;
  }
  r->p++;
  if (neg)
    for (int i = 0; i < 32; i++) k.bits[i] = (unsigned char)~k.bits[i];
  r->classes.push(k);
  return rexNewNode(r, N_CLASS, (int)r->classes.size - 1);
}

int rexParseAtom(SQRex* r) {
  int c = (unsigned char)*r->p;
  switch (c) {
    case '(': {
      if (++r->depth > 500) {  // parsing and code generation recurse per group
        rexFail(r, "too many nested groups");
        return -1;
      }
      r->p++;
      int cap = -1;
      if (r->p[0] == '?' && r->p[1] == ':') {
        r->p += 2;
      } else {
        cap = (int)r->nsubexp++;
      }
      int g = rexNewNode(r, N_GROUP, cap);
      int inner = rexParseAlt(r);
      if (inner < 0) return -1;
      if (*r->p != ')') {
        rexFail(r, "expected ')'");
        return -1;
      }
      r->p++;
      r->depth--;
      r->nodes[g].first = inner;
      return g;
    }
    case '[': r->p++; return rexParseClass(r);
    case '.': r->p++; return rexNewNode(r, N_ANY, 0);
    case '^': r->p++; return rexNewNode(r, N_BOL, 0);
    case '$': r->p++; return rexNewNode(r, N_EOL, 0);
    case '\\': {
      r->p++;
      int e = (unsigned char)*r->p;
      if (!e) {
        rexFail(r, "unfinished escape");
        return -1;
      }
      r->p++;
      if (e == 'b') return rexNewNode(r, N_WORDB, 0);
      if (e == 'B') return rexNewNode(r, N_NWORDB, 0);
      if (rexIsClassEscape(e)) {
        RexClass k;
        memset(&k, 0, sizeof(k));
        for (int i = 0; i < 256; i++)
          if (rexClassMatch(e, i)) rexClassSet(k, i);
        r->classes.push(k);
        return rexNewNode(r, N_CLASS, (int)r->classes.size - 1);
      }
      return rexNewNode(r, N_CHAR, rexEscapeChar(e));
    }
    case '*': case '+': case '?': case '{':
      rexFail(r, "nothing to repeat");
      return -1;
    default: r->p++; return rexNewNode(r, N_CHAR, c);
  }
}

bool rexParseNumber(SQRex* r, int& out) {
  if (!isdigit((unsigned char)*r->p)) return rexFail(r, "number expected");
  out = 0;
  while (isdigit((unsigned char)*r->p)) {
    out = out * 10 + (*r->p++ - '0');
    if (out > 10000) return rexFail(r, "repetition too large");
  }
  return true;
}

int rexParseSeq(SQRex* r) {
  int seq = rexNewNode(r, N_SEQ, 0);
  int last = -1;
  while (*r->p && *r->p != '|' && *r->p != ')') {
    int a = rexParseAtom(r);
    if (a < 0) return -1;
    int min = -2, max = -2;
    switch (*r->p) {
      case '*': min = 0; max = -1; r->p++; break;
      case '+': min = 1; max = -1; r->p++; break;
      case '?': min = 0; max = 1; r->p++; break;
      case '{':
        r->p++;
        if (!rexParseNumber(r, min)) return -1;
        max = min;
        if (*r->p == ',') {
          r->p++;
          if (*r->p == '}') max = -1;
          else if (!rexParseNumber(r, max)) return -1;
        }
        if (*r->p != '}') {
          rexFail(r, "expected '}'");
          return -1;
        }
        r->p++;
        if (max >= 0 && max < min) {
          rexFail(r, "invalid repetition");
          return -1;
        }
        break;
    }
    if (min != -2) {
      int rep = rexNewNode(r, N_REPEAT, 0);
      r->nodes[rep].first = a;
      r->nodes[rep].min = min;
      r->nodes[rep].max = max;
      a = rep;
    }
    if (last < 0) r->nodes[seq].first = a;
    else r->nodes[last].next = a;
    last = a;
  }
  return seq;
}

int rexParseAlt(SQRex* r) {
  int first = rexParseSeq(r);
  if (first < 0) return -1;
  if (*r->p != '|') return first;
  int alt = rexNewNode(r, N_ALT, 0);
  r->nodes[alt].first = first;
  int last = first;
  while (*r->p == '|') {
    r->p++;
    int s = rexParseSeq(r);
    if (s < 0) return -1;
    r->nodes[last].next = s;
    last = s;
  }
  return alt;
}

int rexEmit(SQRex* r, int op, int x = 0, int y = 0) {
  RexInstr i;
  i.op = op;
  i.x = x;
  i.y = y;
  r->prog.push(i);
  return (int)r->prog.size - 1;
}

bool rexGen(SQRex* r, int n) {
  if (r->prog.size > RX_MAX_PROGRAM) return rexFail(r, "expression too complex");
  RexNode node = r->nodes[n];
  switch (node.type) {
    case N_CHAR: rexEmit(r, RX_CHAR, node.value); return true;
    case N_ANY: rexEmit(r, RX_ANY); return true;
    case N_CLASS: rexEmit(r, RX_CLASS, node.value); return true;
    case N_BOL: rexEmit(r, RX_BOL); return true;
    case N_EOL: rexEmit(r, RX_EOL); return true;
    case N_WORDB: rexEmit(r, RX_WORDB); return true;
    case N_NWORDB: rexEmit(r, RX_NWORDB); return true;
    case N_SEQ:
      for (int c = node.first; c >= 0; c = r->nodes[c].next)
        if (!rexGen(r, c)) return false;
      return true;
    case N_GROUP:
      if (node.value >= 0) rexEmit(r, RX_SAVE, node.value * 2);
      if (!rexGen(r, node.first)) return false;
      if (node.value >= 0) rexEmit(r, RX_SAVE, node.value * 2 + 1);
      return true;
    case N_ALT: {
      SQVec<int> jumps;
      for (int c = node.first; c >= 0; c = r->nodes[c].next) {
        if (r->nodes[c].next >= 0) {
          int split = rexEmit(r, RX_SPLIT);
          r->prog[split].x = (int)r->prog.size;
          if (!rexGen(r, c)) return false;
          jumps.push(rexEmit(r, RX_JMP));
          r->prog[split].y = (int)r->prog.size;
        } else if (!rexGen(r, c)) {
          return false;
        }
      }
      for (SQInteger j = 0; j < jumps.size; j++) r->prog[jumps[j]].x = (int)r->prog.size;
      return true;
    }
    case N_REPEAT: {
      for (int k = 0; k < node.min; k++)
        if (!rexGen(r, node.first)) return false;
      if (node.max < 0) {
        int split = rexEmit(r, RX_SPLIT);
        r->prog[split].x = (int)r->prog.size;
        if (!rexGen(r, node.first)) return false;
        rexEmit(r, RX_JMP, split);
        r->prog[split].y = (int)r->prog.size;
      } else {
        SQVec<int> splits;
        for (int k = node.min; k < node.max; k++) {
          int split = rexEmit(r, RX_SPLIT);
          r->prog[split].x = (int)r->prog.size;
          splits.push(split);
          if (!rexGen(r, node.first)) return false;
        }
        for (SQInteger j = 0; j < splits.size; j++) r->prog[splits[j]].y = (int)r->prog.size;
      }
      return true;
    }
  }
  return false;
}

bool rexIsWord(int c) { return isalnum(c) || c == '_'; }

struct RexJob {
  int pc;
  const SQChar* sp;
  int restore;  // -1: a job; else the capture slot to restore
  const SQChar* old;
};

// Runs the program from position 'start'; on success caps[0..1] hold the match.
bool rexRun(SQRex* r, const SQChar* start, bool full) {
  SQInteger plen = r->prog.size;
  SQInteger tlen = (SQInteger)(r->eol - r->bol) + 1;
  SQInteger bits = plen * tlen;
  r->visited.resize(0);
  r->visited.resize((bits + 7) / 8, 0);
  for (SQInteger i = 0; i < r->caps.size; i++) r->caps[i] = nullptr;
  SQVec<RexJob> stack;
  RexJob j0{0, start, -1, nullptr};
  stack.push(j0);
  while (stack.size) {
    RexJob job = stack.back();
    stack.pop();
    if (job.restore >= 0) {
      r->caps[job.restore] = job.old;
      continue;
    }
    int pc = job.pc;
    const SQChar* sp = job.sp;
    for (;;) {
      SQInteger bit = pc * tlen + (SQInteger)(sp - r->bol);
      if (r->visited[bit >> 3] & (1 << (bit & 7))) break;
      r->visited[bit >> 3] |= (unsigned char)(1 << (bit & 7));
      const RexInstr& in = r->prog[pc];
      bool ok = true;
      switch (in.op) {
        case RX_CHAR: ok = sp < r->eol && (unsigned char)*sp == in.x; if (ok) { sp++; pc++; } break;
        case RX_ANY: ok = sp < r->eol; if (ok) { sp++; pc++; } break;
        case RX_CLASS: ok = sp < r->eol && rexClassHas(r->classes[in.x], (unsigned char)*sp); if (ok) { sp++; pc++; } break;
        case RX_BOL: ok = sp == r->bol; pc++; break;
        case RX_EOL: ok = sp == r->eol; pc++; break;
        case RX_WORDB:
        case RX_NWORDB: {
          bool a = sp > r->bol && rexIsWord((unsigned char)sp[-1]);
          bool b = sp < r->eol && rexIsWord((unsigned char)*sp);
          ok = (a != b) == (in.op == RX_WORDB);
          pc++;
          break;
        }
        case RX_SPLIT: {
          RexJob alt{in.y, sp, -1, nullptr};
          stack.push(alt);
          pc = in.x;
          break;
        }
        case RX_JMP: pc = in.x; break;
        case RX_SAVE: {
          RexJob undo{0, nullptr, in.x, r->caps[in.x]};
          stack.push(undo);
          r->caps[in.x] = sp;
          pc++;
          break;
        }
        case RX_MATCH:
          if (full && sp != r->eol) {
            ok = false;
            break;
          }
          r->caps[0] = start;
          r->caps[1] = sp;
          return true;
      }
      if (!ok) break;
    }
  }
  return false;
}

}  // namespace

SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error) {
  SQRex* r = sqNew<SQRex>();
  r->pat = pattern;
  r->p = pattern;
  r->error = nullptr;
  int root = rexParseAlt(r);
  if (root >= 0 && *r->p) rexFail(r, *r->p == ')' ? "unexpected ')'" : "unexpected character");
  if (root >= 0 && !r->error) rexGen(r, root);
  if (!r->error) rexEmit(r, RX_MATCH);
  if (r->error) {
    if (error) *error = r->error;
    sqDelete(r);
    return nullptr;
  }
  r->caps.resize(r->nsubexp * 2, nullptr);
  return r;
}
void sqstd_rex_free(SQRex* exp) {
  if (exp) sqDelete(exp);
}
SQBool sqstd_rex_match(SQRex* exp, const SQChar* text) {
  exp->bol = text;
  exp->eol = text + strlen(text);
  return rexRun(exp, text, true) ? SQTrue : SQFalse;
}
SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end, const SQChar** out_begin, const SQChar** out_end) {
  exp->bol = text_begin;
  exp->eol = text_end;
  for (const SQChar* s = text_begin; s <= text_end; s++) {
    if (rexRun(exp, s, false)) {
      if (out_begin) *out_begin = exp->caps[0];
      if (out_end) *out_end = exp->caps[1];
      return SQTrue;
    }
  }
  return SQFalse;
}
SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin, const SQChar** out_end) {
  return sqstd_rex_searchrange(exp, text, text + strlen(text), out_begin, out_end);
}
SQInteger sqstd_rex_getsubexpcount(SQRex* exp) { return exp->nsubexp; }
SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp) {
  if (n < 0 || n >= exp->nsubexp) return SQFalse;
  const SQChar* b = exp->caps[n * 2];
  const SQChar* e = exp->caps[n * 2 + 1];
  subexp->begin = b;
  subexp->len = (b && e) ? (SQInteger)(e - b) : 0;
  return SQTrue;
}

// ---- format ---------------------------------------------------------------------------------

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output) {
  const SQChar* format;
  if (SQ_FAILED(sq_getstring(v, nformatstringidx, &format))) return sq_throwerror(v, "format string expected");
  SQInteger flen = sq_getsize(v, nformatstringidx);
  SQInteger nparam = nformatstringidx + 1;
  SQVec<SQChar> out;
  for (SQInteger n = 0; n < flen;) {
    if (format[n] != '%') {
      out.push(format[n++]);
      continue;
    }
    if (format[n + 1] == '%') {
      out.push('%');
      n += 2;
      continue;
    }
    // %[flags][width][.precision]conversion, copied into pf for snprintf
    SQChar pf[32];
    SQInteger sl = 0;
    pf[sl++] = format[n++];
    while (n < flen && strchr("-+ #0", format[n]) && sl < 10) pf[sl++] = format[n++];
    SQInteger w = 0;
    while (n < flen && isdigit((unsigned char)format[n])) {
      if (++w > 2) return sq_throwerror(v, "width format too long");
      pf[sl++] = format[n++];
    }
    if (n < flen && format[n] == '.') {
      pf[sl++] = format[n++];
      SQInteger pr = 0;
      while (n < flen && isdigit((unsigned char)format[n])) {
        if (++pr > 2) return sq_throwerror(v, "precision format too long");
        pf[sl++] = format[n++];
      }
    }
    if (n >= flen) return sq_throwerror(v, "invalid format");
    SQChar conv = format[n++];
    if (nparam > sq_gettop(v)) return sq_throwerror(v, "not enough parameters for the given format string");
    SQChar buf[512];
    int written = 0;
    switch (conv) {
      case 'd': case 'i': case 'c': case 'o': case 'u': case 'x': case 'X': {
        SQInteger ti;
        if (SQ_FAILED(sq_getinteger(v, nparam, &ti))) return sq_throwerror(v, "integer expected for the specified format");
        pf[sl++] = conv;
        pf[sl] = 0;
        written = snprintf(buf, sizeof(buf), pf, ti);
        break;
      }
      case 'f': case 'g': case 'G': case 'e': case 'E': {
        SQFloat tf;
        if (SQ_FAILED(sq_getfloat(v, nparam, &tf))) return sq_throwerror(v, "float expected for the specified format");
        pf[sl++] = conv;
        pf[sl] = 0;
        written = snprintf(buf, sizeof(buf), pf, (double)tf);
        break;
      }
      case 's': {
        const SQChar* ts;
        if (SQ_FAILED(sq_getstring(v, nparam, &ts))) return sq_throwerror(v, "string expected for the specified format");
        pf[sl++] = 's';
        pf[sl] = 0;
        SQInteger tl = sq_getsize(v, nparam);
        SQVec<SQChar> tmp;
        tmp.resize(tl + 512 + 1);
        written = snprintf(tmp.data, (size_t)tmp.size, pf, ts);
        if (written > 0) {
          SQInteger wn = written < tmp.size ? written : tmp.size - 1;
          for (SQInteger k = 0; k < wn; k++) out.push(tmp[k]);
        }
        nparam++;
        continue;
      }
      default: return sq_throwerror(v, "invalid format");
    }
    if (written > 0) {
      SQInteger wn = written < (int)sizeof(buf) ? written : (SQInteger)sizeof(buf) - 1;
      for (SQInteger k = 0; k < wn; k++) out.push(buf[k]);
    }
    nparam++;
  }
  SQChar* dest = sq_getscratchpad(v, out.size + 1);
  if (out.size) memcpy(dest, out.data, (size_t)out.size);
  dest[out.size] = 0;
  *outlen = out.size;
  *output = dest;
  return SQ_OK;
}

// ---- script functions -----------------------------------------------------------------------

static SQInteger str_format(HSQUIRRELVM v) {
  SQChar* dest = nullptr;
  SQInteger len = 0;
  if (SQ_FAILED(sqstd_format(v, 2, &len, &dest))) return SQ_ERROR;
  sq_pushstring(v, dest, len);
  return 1;
}
static void str_trim(const SQChar* s, SQInteger len, bool left, bool right, SQInteger& b, SQInteger& e) {
  b = 0;
  e = len;
  if (left)
    while (b < e && isspace((unsigned char)s[b])) b++;
  if (right)
    while (e > b && isspace((unsigned char)s[e - 1])) e--;
}
static SQInteger str_stripimpl(HSQUIRRELVM v, bool l, bool r) {
  const SQChar* s;
  sq_getstring(v, 2, &s);
  SQInteger b, e;
  str_trim(s, sq_getsize(v, 2), l, r, b, e);
  sq_pushstring(v, s + b, e - b);
  return 1;
}
static SQInteger str_strip(HSQUIRRELVM v) { return str_stripimpl(v, true, true); }
static SQInteger str_lstrip(HSQUIRRELVM v) { return str_stripimpl(v, true, false); }
static SQInteger str_rstrip(HSQUIRRELVM v) { return str_stripimpl(v, false, true); }
// split at every separator character: empty pieces before and between separators are kept,
// an empty piece after the last separator is not
static SQInteger str_split(HSQUIRRELVM v) {
  const SQChar *s, *seps;
  sq_getstring(v, 2, &s);
  sq_getstring(v, 3, &seps);
  SQInteger len = sq_getsize(v, 2), nseps = sq_getsize(v, 3);
  if (nseps == 0) return sq_throwerror(v, "empty separators string");
  sq_newarray(v, 0);
  SQInteger start = 0;
  for (SQInteger i = 0; i <= len; i++) {
    if (i < len ? memchr(seps, s[i], (size_t)nseps) != nullptr : i > start) {
      sq_pushstring(v, s + start, i - start);
      sq_arrayappend(v, -2);
      start = i + 1;
    }
  }
  return 1;
}
static SQInteger str_escape(HSQUIRRELVM v) {
  const SQChar* s;
  sq_getstring(v, 2, &s);
  SQInteger len = sq_getsize(v, 2);
  SQVec<SQChar> out;
  for (SQInteger i = 0; i < len; i++) {
    unsigned char c = (unsigned char)s[i];
    const SQChar* esc = nullptr;
    switch (c) {
      case '\t': esc = "\\t"; break;
      case '\a': esc = "\\a"; break;
      case '\b': esc = "\\b"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\v': esc = "\\v"; break;
      case '\f': esc = "\\f"; break;
      case '\\': esc = "\\\\"; break;
      case '"': esc = "\\\""; break;
      case '\'': esc = "\\'"; break;
      case 0: esc = "\\0"; break;
    }
    if (esc) {
      for (; *esc; esc++) out.push(*esc);
    } else if (isprint(c)) {
      out.push((SQChar)c);
    } else {
      SQChar b[8];
      snprintf(b, sizeof(b), "\\x%02x", c);
      for (int k = 0; b[k]; k++) out.push(b[k]);
    }
  }
  sq_pushstring(v, out.data ? out.data : "", out.size);
  return 1;
}
static SQInteger str_startswith(HSQUIRRELVM v) {
  const SQChar *s, *c;
  sq_getstring(v, 2, &s);
  sq_getstring(v, 3, &c);
  SQInteger ls = sq_getsize(v, 2), lc = sq_getsize(v, 3);
  sq_pushbool(v, lc <= ls && memcmp(s, c, (size_t)lc) == 0 ? SQTrue : SQFalse);
  return 1;
}
static SQInteger str_endswith(HSQUIRRELVM v) {
  const SQChar *s, *c;
  sq_getstring(v, 2, &s);
  sq_getstring(v, 3, &c);
  SQInteger ls = sq_getsize(v, 2), lc = sq_getsize(v, 3);
  sq_pushbool(v, lc <= ls && memcmp(s + ls - lc, c, (size_t)lc) == 0 ? SQTrue : SQFalse);
  return 1;
}

// ---- regexp class ---------------------------------------------------------------------------

static SQInteger rex_releasehook(SQUserPointer p, SQInteger) {
  sqstd_rex_free((SQRex*)p);
  return 1;
}
static int rex_typetag;  // only instances of the regexp class carry a compiled expression
static SQRex* rex_self(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &rex_typetag))) return nullptr;
  return (SQRex*)p;
}
static SQInteger rex_constructor(HSQUIRRELVM v) {
  const SQChar* pattern;
  const SQChar* error = nullptr;
  sq_getstring(v, 2, &pattern);
  SQRex* r = sqstd_rex_compile(pattern, &error);
  if (!r) return sq_throwerror(v, error);
  sq_setinstanceup(v, 1, r);
  sq_setreleasehook(v, 1, rex_releasehook);
  return 0;
}
static SQInteger rex_match(HSQUIRRELVM v) {
  SQRex* r = rex_self(v);
  if (!r) return sq_throwerror(v, "invalid regexp");
  const SQChar* s;
  sq_getstring(v, 2, &s);
  r->bol = s;
  r->eol = s + sq_getsize(v, 2);
  sq_pushbool(v, rexRun(r, s, true) ? SQTrue : SQFalse);
  return 1;
}
static void rex_pushrange(HSQUIRRELVM v, SQInteger b, SQInteger e) {
  sq_newtable(v);
  sq_pushstring(v, "begin", -1);
  sq_pushinteger(v, b);
  sq_rawset(v, -3);
  sq_pushstring(v, "end", -1);
  sq_pushinteger(v, e);
  sq_rawset(v, -3);
}
static bool rex_searchat(HSQUIRRELVM v, SQRex* r, const SQChar** str, SQInteger* len) {
  const SQChar* s;
  sq_getstring(v, 2, &s);
  SQInteger l = sq_getsize(v, 2);
  SQInteger start = 0;
  if (sq_gettop(v) > 2) sq_getinteger(v, 3, &start);
  *str = s;
  *len = l;
  if (start < 0 || start > l) return false;
  const SQChar *b, *e;
  if (!sqstd_rex_searchrange(r, s + start, s + l, &b, &e)) return false;
  r->bol = s;
  return true;
}
static SQInteger rex_search(HSQUIRRELVM v) {
  SQRex* r = rex_self(v);
  if (!r) return sq_throwerror(v, "invalid regexp");
  const SQChar* s;
  SQInteger l;
  if (!rex_searchat(v, r, &s, &l)) return 0;
  rex_pushrange(v, (SQInteger)(r->caps[0] - s), (SQInteger)(r->caps[1] - s));
  return 1;
}
static SQInteger rex_capture(HSQUIRRELVM v) {
  SQRex* r = rex_self(v);
  if (!r) return sq_throwerror(v, "invalid regexp");
  const SQChar* s;
  SQInteger l;
  if (!rex_searchat(v, r, &s, &l)) return 0;
  sq_newarray(v, 0);
  for (SQInteger i = 0; i < r->nsubexp; i++) {
    const SQChar* b = r->caps[i * 2];
    const SQChar* e = r->caps[i * 2 + 1];
    if (b && e) rex_pushrange(v, (SQInteger)(b - s), (SQInteger)(e - s));
    else rex_pushrange(v, -1, -1);
    sq_arrayappend(v, -2);
  }
  return 1;
}
static SQInteger rex_subexpcount(HSQUIRRELVM v) {
  SQRex* r = rex_self(v);
  if (!r) return sq_throwerror(v, "invalid regexp");
  sq_pushinteger(v, r->nsubexp);
  return 1;
}
static SQInteger rex_typeof(HSQUIRRELVM v) {
  sq_pushstring(v, "regexp", -1);
  return 1;
}

static const SQRegFunction rexobj_funcs[] = {
  {"constructor", rex_constructor, 2, ".s"},
  {"search", rex_search, -2, "xsn"},
  {"match", rex_match, 2, "xs"},
  {"capture", rex_capture, -2, "xsn"},
  {"subexpcount", rex_subexpcount, 1, "x"},
  {"_typeof", rex_typeof, 1, "x"},
  {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction stringlib_funcs[] = {
  {"format", str_format, -2, ".s"},
  {"strip", str_strip, 2, ".s"},
  {"lstrip", str_lstrip, 2, ".s"},
  {"rstrip", str_rstrip, 2, ".s"},
  {"split", str_split, 3, ".ss"},
  {"escape", str_escape, 2, ".s"},
  {"startswith", str_startswith, 3, ".ss"},
  {"endswith", str_endswith, 3, ".ss"},
  {nullptr, nullptr, 0, nullptr}};

static void str_registerall(HSQUIRRELVM v, const SQRegFunction* f) {
  for (; f->name; f++) {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    sq_setnativeclosurename(v, -1, f->name);
    sq_newslot(v, -3, SQFalse);
  }
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
  sq_pushstring(v, "regexp", -1);
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, &rex_typetag);
  str_registerall(v, rexobj_funcs);
  sq_newslot(v, -3, SQFalse);
  str_registerall(v, stringlib_funcs);
  return SQ_OK;
}
