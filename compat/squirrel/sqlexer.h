// Internal: the lexer. Reads characters through an SQLEXREADFUNC and yields tokens with
// their line and column; errors go to the compiler through the error callback.
#pragma once

#include "sqobject.h"

enum SQToken {
  TK_EOF = 0,
  // single characters use their own code (below 256)
  TK_IDENTIFIER = 258, TK_STRING_LITERAL, TK_INTEGER, TK_FLOAT,
  TK_BASE, TK_DELETE, TK_EQ, TK_NE, TK_LE, TK_GE, TK_SWITCH, TK_ARROW, TK_AND, TK_OR, TK_IF,
  TK_ELSE, TK_WHILE, TK_BREAK, TK_FOR, TK_DO, TK_NULL, TK_FOREACH, TK_IN, TK_NEWSLOT,
  TK_MODULO, TK_LOCAL, TK_CLONE, TK_FUNCTION, TK_RETURN, TK_TYPEOF, TK_UMINUS, TK_PLUSEQ,
  TK_MINUSEQ, TK_CONTINUE, TK_YIELD, TK_TRY, TK_CATCH, TK_THROW, TK_SHIFTL, TK_SHIFTR,
  TK_RESUME, TK_DOUBLE_COLON, TK_CASE, TK_DEFAULT, TK_THIS, TK_PLUSPLUS, TK_MINUSMINUS,
  TK_3WAYSCMP, TK_USHIFTR, TK_CLASS, TK_EXTENDS, TK_CONSTRUCTOR, TK_INSTANCEOF, TK_VARPARAMS,
  TK___LINE__, TK___FILE__, TK_TRUE, TK_FALSE, TK_MULEQ, TK_DIVEQ, TK_MODEQ, TK_ATTR_OPEN,
  TK_ATTR_CLOSE, TK_STATIC, TK_ENUM, TK_CONST
};

struct SQLexer {
  SQSharedState* _ss;
  SQLEXREADFUNC _readf;
  SQUserPointer _up;
  SQInteger _currdata;  // current character, 0 at the end
  SQInteger _currentline = 1;
  SQInteger _currentcolumn = 0;
  SQInteger _tokenline = 1;
  SQInteger _tokencolumn = 1;
  SQInteger _prevtoken = -1;
  SQInteger _lasttokenline = 1;
  SQVec<SQChar> _longstr;
  SQObjectPtr _svalue;  // identifier or string
  SQInteger _nvalue = 0;
  SQFloat _fvalue = 0;
  SQTable* _keywords;
  void (*_errfunc)(void* ud, const SQChar* msg);
  void* _errud;

  SQLexer(SQSharedState* ss, SQLEXREADFUNC rg, SQUserPointer up, void (*efunc)(void*, const SQChar*), void* ed);
  ~SQLexer();
  SQInteger Lex();
  const SQChar* Tok2Str(SQInteger tok);

 private:
  void Next();
  void Error(const SQChar* msg) { _errfunc(_errud, msg); }
  SQInteger ReadString(SQInteger delim, bool verbatim);
  SQInteger ReadNumber();
  void ReadID();
  void LexBlockComment();
  void LexLineComment();
};
