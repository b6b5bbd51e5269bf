// Lexer: one file's text to tokens. Comments and backslash-newline splices vanish;
// every token keeps its line and column and whether it starts a line (for directives).
#include "hlsl_int.h"

namespace hlsl {

namespace {

struct PunctDef {
  const char* text;
  uint16_t code;
};

// longest first
const PunctDef kPuncts[] = {
    {"<<=", P_SHLEQ}, {">>=", P_SHREQ}, {"...", P_ELLIPSIS}, {"++", P_INC},   {"--", P_DEC},
    {"+=", P_ADDEQ},  {"-=", P_SUBEQ},  {"*=", P_MULEQ},     {"/=", P_DIVEQ}, {"%=", P_MODEQ},
    {"==", P_EQ},     {"!=", P_NE},     {"<=", P_LE},        {">=", P_GE},    {"&&", P_ANDAND},
    {"||", P_OROR},   {"<<", P_SHL},    {">>", P_SHR},       {"&=", P_ANDEQ}, {"|=", P_OREQ},
    {"^=", P_XOREQ},  {"->", P_ARROW},  {"::", P_COLONCOLON}, {"##", P_HASHHASH},
};

bool identStart(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool identChar(char ch) { return identStart(ch) || (ch >= '0' && ch <= '9'); }
bool digit(char ch) { return ch >= '0' && ch <= '9'; }

struct Lexer {
  Ctx& c;
  const char* file;
  const char* p;
  const char* end;
  int line = 1;
  const char* lineStart;
  bool bol = true;
  bool space = false;

  Lexer(Ctx& c_, const char* f, const char* t, size_t n) : c(c_), file(f), p(t), end(t + n), lineStart(t) {}

  SrcLoc here() const {
    SrcLoc l;
    l.file = file;
    l.line = line;
    l.col = (int)(p - lineStart) + 1;
    return l;
  }
  void newline() {
    line++;
    lineStart = p;
    bol = true;
  }
  // skips whitespace, comments and splices; false at the end
  void skip() {
    while (p < end) {
      char ch = *p;
      if (ch == '\n') {
        p++;
        newline();
        space = true;
      } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v' || ch == 0) {
        p++;
        space = true;
      } else if (ch == '\\' && p + 1 < end && (p[1] == '\n' || (p[1] == '\r' && p + 2 < end && p[2] == '\n'))) {
        p += p[1] == '\n' ? 2 : 3;
        line++;
        lineStart = p;
        space = true;
      } else if (ch == '/' && p + 1 < end && p[1] == '/') {
        while (p < end && *p != '\n') p++;
        space = true;
      } else if (ch == '/' && p + 1 < end && p[1] == '*') {
        SrcLoc at = here();
        p += 2;
        for (;;) {
          if (p >= end) c.diag.error(at, 1004, "unexpected end of file in comment");
          if (*p == '*' && p + 1 < end && p[1] == '/') {
            p += 2;
            break;
          }
          if (*p == '\n') {
            p++;
            line++;
            lineStart = p;
          } else {
            p++;
          }
        }
        space = true;
      } else {
        return;
      }
    }
  }

  void run(std::vector<Token>& out) {
    for (;;) {
      skip();
      if (p >= end) break;
      Token t;
      t.loc = here();
      t.bol = bol;
      t.space = space;
      bol = false;
      space = false;
      const char* s = p;
      char ch = *p;
      if (identStart(ch)) {
        while (p < end && identChar(*p)) p++;
        t.kind = T_IDENT;
      } else if (digit(ch) || (ch == '.' && p + 1 < end && digit(p[1]))) {
        // pp-number: digits, letters, dots and signed exponents
        while (p < end) {
          char d = *p;
          if ((d == 'e' || d == 'E') && p + 1 < end && (p[1] == '+' || p[1] == '-') &&
              !(s + 1 < end && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
            p += 2;
          } else if (identChar(d) || d == '.') {
            p++;
          } else {
            break;
          }
        }
        t.kind = T_NUMBER;
      } else if (ch == '"') {
        p++;
        while (p < end && *p != '"' && *p != '\n') {
          if (*p == '\\' && p + 1 < end) p++;
          p++;
        }
        if (p >= end || *p != '"') c.diag.error(t.loc, 1010, "newline in string constant");
        p++;
        t.kind = T_STRING;
      } else {
        t.kind = T_PUNCT;
        t.punct = (uint8_t)ch;
        size_t left = end - p;
        int n = 1;
        for (const PunctDef& d : kPuncts) {
          size_t l = strlen(d.text);
          if (l <= left && memcmp(p, d.text, l) == 0) {
            t.punct = d.code;
            n = (int)l;
            break;
          }
        }
        if (n == 1 && !strchr("+-*/%=<>!&|^~?:;,.()[]{}#", ch)) t.kind = T_OTHER;
        p += n;
      }
      t.s = s;
      t.len = (int)(p - s);
      out.push_back(t);
    }
  }
};

}  // namespace

void lexFile(Ctx& c, const char* file, const char* text, size_t size, std::vector<Token>& out) {
  Lexer lx(c, file, text, size);
  lx.run(out);
}

const char* punctText(int p) {
  struct Singles {
    char text[256][2];
    Singles() {
      for (int i = 0; i < 256; i++) {
        text[i][0] = (char)i;
        text[i][1] = 0;
      }
    }
  };
  static const Singles singles;  // initialised once, thread-safe
  if (p >= 0 && p < 256) return singles.text[p];
  for (const PunctDef& d : kPuncts)
    if (d.code == p) return d.text;
  return "?";
}

}  // namespace hlsl
