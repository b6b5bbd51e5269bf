// Lexer of the Squirrel language.
#include "sqlexer.h"

#include <ctype.h>
#include <stdlib.h>

static const struct {
  const SQChar* name;
  SQInteger tok;
} sqKeywords[] = {
  {"while", TK_WHILE}, {"do", TK_DO}, {"if", TK_IF}, {"else", TK_ELSE}, {"break", TK_BREAK},
  {"continue", TK_CONTINUE}, {"return", TK_RETURN}, {"null", TK_NULL}, {"function", TK_FUNCTION},
  {"local", TK_LOCAL}, {"for", TK_FOR}, {"foreach", TK_FOREACH}, {"in", TK_IN},
  {"typeof", TK_TYPEOF}, {"base", TK_BASE}, {"delete", TK_DELETE}, {"try", TK_TRY},
  {"catch", TK_CATCH}, {"throw", TK_THROW}, {"clone", TK_CLONE}, {"yield", TK_YIELD},
  {"resume", TK_RESUME}, {"switch", TK_SWITCH}, {"case", TK_CASE}, {"default", TK_DEFAULT},
  {"this", TK_THIS}, {"class", TK_CLASS}, {"extends", TK_EXTENDS},
  {"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF}, {"true", TK_TRUE},
  {"false", TK_FALSE}, {"static", TK_STATIC}, {"enum", TK_ENUM}, {"const", TK_CONST},
  {"__LINE__", TK___LINE__}, {"__FILE__", TK___FILE__}, {nullptr, 0}};

SQLexer::SQLexer(SQSharedState* ss, SQLEXREADFUNC rg, SQUserPointer up, void (*efunc)(void*, const SQChar*), void* ed)
    : _ss(ss), _readf(rg), _up(up), _errfunc(efunc), _errud(ed) {
  _keywords = SQTable::Create(ss, 64);
  sqAddRefRaw(_keywords);
  for (int i = 0; sqKeywords[i].name; i++)
    _keywords->NewSlot(ss->String(sqKeywords[i].name), SQObjectPtr(sqKeywords[i].tok));
  _currdata = 1;
  Next();
}
SQLexer::~SQLexer() { sqReleaseRaw(_keywords); }

void SQLexer::Next() {
  SQInteger t = _readf(_up);
  if (t > 255 || t < 0) t &= 0xff;
  _currdata = t;
  _currentcolumn++;
}

const SQChar* SQLexer::Tok2Str(SQInteger tok) {
  for (SQInteger i = 0; i < _keywords->_used; i++) {
    SQTable::Node& n = _keywords->_nodes[i];
    if (sqtype(n.key) == OT_STRING && _integer(n.val) == tok) return _stringval(n.key);
  }
  return nullptr;
}

void SQLexer::LexBlockComment() {
  for (;;) {
    switch (_currdata) {
      case '*':
        Next();
        if (_currdata == '/') {
          Next();
          return;
        }
        continue;
      case '\n':
        _currentline++;
        _currentcolumn = 0;
        Next();
        continue;
      case 0: Error("missing \"*/\" in comment"); return;
      default: Next();
    }
  }
}
void SQLexer::LexLineComment() {
  while (_currdata != '\n' && _currdata != 0) Next();
}

SQInteger SQLexer::Lex() {
  _lasttokenline = _currentline;
  for (;;) {
    _tokenline = _currentline;
    _tokencolumn = _currentcolumn;
    SQInteger c = _currdata;
    switch (c) {
      case '\t':
      case '\r':
      case ' ': Next(); continue;
      case '\n':
        _currentline++;
        _prevtoken = '\n';
        Next();
        _currentcolumn = 1;
        continue;
      case '#': LexLineComment(); continue;
      case '/':
        Next();
        switch (_currdata) {
          case '*': Next(); LexBlockComment(); continue;
          case '/': LexLineComment(); continue;
          case '=': Next(); return _prevtoken = TK_DIVEQ;
          case '>': Next(); return _prevtoken = TK_ATTR_CLOSE;
          default: return _prevtoken = '/';
        }
      case '=':
        Next();
        if (_currdata != '=') return _prevtoken = '=';
        Next();
        return _prevtoken = TK_EQ;
      case '<':
        Next();
        switch (_currdata) {
          case '=':
            Next();
            if (_currdata == '>') {
              Next();
              return _prevtoken = TK_3WAYSCMP;
            }
            return _prevtoken = TK_LE;
          case '-': Next(); return _prevtoken = TK_NEWSLOT;
          case '<': Next(); return _prevtoken = TK_SHIFTL;
          case '/': Next(); return _prevtoken = TK_ATTR_OPEN;
        }
        return _prevtoken = '<';
      case '>':
        Next();
        if (_currdata == '=') {
          Next();
          return _prevtoken = TK_GE;
        }
        if (_currdata == '>') {
          Next();
          if (_currdata == '>') {
            Next();
            return _prevtoken = TK_USHIFTR;
          }
          return _prevtoken = TK_SHIFTR;
        }
        return _prevtoken = '>';
      case '!':
        Next();
        if (_currdata != '=') return _prevtoken = '!';
        Next();
        return _prevtoken = TK_NE;
      case '@': {
        Next();
        if (_currdata != '"') return _prevtoken = '@';
        return _prevtoken = ReadString('"', true);
      }
      case '"':
      case '\'': return _prevtoken = ReadString(c, false);
      case '{': case '}': case '(': case ')': case '[': case ']': case ';': case ',': case '?':
      case '^': case '~':
        Next();
        return _prevtoken = c;
      case '.':
        Next();
        if (_currdata != '.') return _prevtoken = '.';
        Next();
        if (_currdata != '.') {
          Error("invalid token '..'");
          return TK_EOF;
        }
        Next();
        return _prevtoken = TK_VARPARAMS;
      case '&':
        Next();
        if (_currdata != '&') return _prevtoken = '&';
        Next();
        return _prevtoken = TK_AND;
      case '|':
        Next();
        if (_currdata != '|') return _prevtoken = '|';
        Next();
        return _prevtoken = TK_OR;
      case ':':
        Next();
        if (_currdata != ':') return _prevtoken = ':';
        Next();
        return _prevtoken = TK_DOUBLE_COLON;
      case '*':
        Next();
        if (_currdata == '=') {
          Next();
          return _prevtoken = TK_MULEQ;
        }
        return _prevtoken = '*';
      case '%':
        Next();
        if (_currdata == '=') {
          Next();
          return _prevtoken = TK_MODEQ;
        }
        return _prevtoken = '%';
      case '-':
        Next();
        if (_currdata == '=') {
          Next();
          return _prevtoken = TK_MINUSEQ;
        }
        if (_currdata == '-') {
          Next();
          return _prevtoken = TK_MINUSMINUS;
        }
        return _prevtoken = '-';
      case '+':
        Next();
        if (_currdata == '=') {
          Next();
          return _prevtoken = TK_PLUSEQ;
        }
        if (_currdata == '+') {
          Next();
          return _prevtoken = TK_PLUSPLUS;
        }
        return _prevtoken = '+';
      case 0: return _prevtoken = TK_EOF;
      default:
        if (isdigit((int)c)) return _prevtoken = ReadNumber();
        if (isalpha((int)c) || c == '_') {
          ReadID();
          SQObjectPtr t;
          if (_keywords->Get(_svalue, t)) return _prevtoken = _integer(t);
          return _prevtoken = TK_IDENTIFIER;
        }
        Error("unexpected character");
        return TK_EOF;
    }
  }
}

void SQLexer::ReadID() {
  _longstr.clear();
  while (isalnum((int)_currdata) || _currdata == '_') {
    _longstr.push((SQChar)_currdata);
    Next();
  }
  _svalue = _ss->String(_longstr.data, _longstr.size);
}

static bool sqIsHex(SQInteger c) { return isxdigit((int)c) != 0; }
static SQUnsignedInteger sqHexVal(SQInteger c) {
  if (c >= '0' && c <= '9') return (SQUnsignedInteger)(c - '0');
  return (SQUnsignedInteger)(toupper((int)c) - 'A' + 10);
}

SQInteger SQLexer::ReadString(SQInteger ndelim, bool verbatim) {
  _longstr.clear();
  Next();
  for (;;) {
    while (_currdata != ndelim) {
      switch (_currdata) {
        case 0: Error("unfinished string"); return TK_EOF;
        case '\n':
          if (!verbatim) {
            Error("newline in a constant");
            return TK_EOF;
          }
          _longstr.push((SQChar)_currdata);
          Next();
          _currentline++;
          break;
        case '\\':
          if (verbatim) {
            _longstr.push('\\');
            Next();
            break;
          }
          Next();
          switch (_currdata) {
            case 'x': {
              Next();
              if (!sqIsHex(_currdata)) {
                Error("hexadecimal number expected");
                return TK_EOF;
              }
              SQUnsignedInteger v = 0;
              for (int n = 0; n < 2 && sqIsHex(_currdata); n++) {
                v = v * 16 + sqHexVal(_currdata);
                Next();
              }
              _longstr.push((SQChar)v);
              break;
            }
            case 't': _longstr.push('\t'); Next(); break;
            case 'a': _longstr.push('\a'); Next(); break;
            case 'b': _longstr.push('\b'); Next(); break;
            case 'n': _longstr.push('\n'); Next(); break;
            case 'r': _longstr.push('\r'); Next(); break;
            case 'v': _longstr.push('\v'); Next(); break;
            case 'f': _longstr.push('\f'); Next(); break;
            case '0': _longstr.push('\0'); Next(); break;
            case '\\': _longstr.push('\\'); Next(); break;
            case '"': _longstr.push('"'); Next(); break;
            case '\'': _longstr.push('\''); Next(); break;
            default: Error("unrecognised escaper char"); return TK_EOF;
          }
          break;
        default: _longstr.push((SQChar)_currdata); Next();
      }
    }
    Next();
    if (verbatim && _currdata == '"') {  // "" inside a verbatim string
      _longstr.push('"');
      Next();
      continue;
    }
    break;
  }
  if (ndelim == '\'') {
    if (_longstr.size == 0) {
      Error("empty constant");
      return TK_EOF;
    }
    if (_longstr.size > 1) {
      Error("constant too long");
      return TK_EOF;
    }
    _nvalue = (SQInteger)(signed char)_longstr[0];
    return TK_INTEGER;
  }
  _svalue = _ss->String(_longstr.data, _longstr.size);
  return TK_STRING_LITERAL;
}

SQInteger SQLexer::ReadNumber() {
  _longstr.clear();
  SQInteger first = _currdata;
  Next();
  if (first == '0' && (toupper((int)_currdata) == 'X')) {
    Next();
    SQUnsignedInteger v = 0;
    int n = 0;
    while (sqIsHex(_currdata)) {
      v = v * 16 + sqHexVal(_currdata);
      Next();
      n++;
    }
    if (n == 0) Error("expected hex number");
    if (n > 8) Error("too many digits for an Hex number");
    _nvalue = (SQInteger)v;
    return TK_INTEGER;
  }
  if (first == '0' && isdigit((int)_currdata)) {  // octal
    SQUnsignedInteger v = 0;
    while (isdigit((int)_currdata)) {
      if (_currdata > '7') Error("invalid octal number");
      v = v * 8 + (SQUnsignedInteger)(_currdata - '0');
      Next();
    }
    _nvalue = (SQInteger)v;
    return TK_INTEGER;
  }
  bool isfloat = false;
  _longstr.push((SQChar)first);
  while (isdigit((int)_currdata) || _currdata == '.' || toupper((int)_currdata) == 'E') {
    if (_currdata == '.') isfloat = true;
    if (toupper((int)_currdata) == 'E') {
      isfloat = true;
      _longstr.push((SQChar)_currdata);
      Next();
      if (_currdata == '+' || _currdata == '-') {
        _longstr.push((SQChar)_currdata);
        Next();
      }
      if (!isdigit((int)_currdata)) {
        Error("exponent expected");
        return TK_EOF;
      }
      continue;
    }
    _longstr.push((SQChar)_currdata);
    Next();
  }
  _longstr.push(0);
  if (isfloat) {
    _fvalue = (SQFloat)strtod(_longstr.data, nullptr);
    return TK_FLOAT;
  }
  SQUnsignedInteger v = 0;
  for (SQInteger i = 0; _longstr[i]; i++) v = v * 10 + (SQUnsignedInteger)(_longstr[i] - '0');
  _nvalue = (SQInteger)v;
  return TK_INTEGER;
}
