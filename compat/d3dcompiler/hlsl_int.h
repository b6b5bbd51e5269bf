// Internal header of the HLSL compiler: one section per stage.
//
//   hlsl_lex.cpp      text -> tokens
//   hlsl_pp.cpp       directives, macros, includes -> token stream
//   hlsl_parse.cpp    tokens -> AST
//   hlsl_sema.cpp     names, types, implicit conversions, diagnostics
//   hlsl_lower.cpp    AST -> straight-line IR (inlining, flattening, unrolling, folding)
//   hlsl_regalloc.cpp virtual registers -> r#, uniforms and literals -> c#, limits
//   hlsl_emit.cpp     IR -> Direct3D 9 bytecode with the constant table
//   hlsl_disasm.cpp   bytecode -> listing
//   hlsl_compile.cpp  the driver
#pragma once

#include "hlsl.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace hlsl {

// ---------------------------------------------------------------- arena

// Bump allocator for AST nodes; objects with destructors are destroyed with the arena.
class Arena {
 public:
  Arena() {}
  Arena(const Arena&) = delete;
  ~Arena();
  void* alloc(size_t n);
  template <class T, class... A>
  T* make(A&&... a) {
    T* p = new (alloc(sizeof(T))) T(static_cast<A&&>(a)...);
    if (!std::is_trivially_destructible<T>::value) dtors_.push_back({p, [](void* q) { static_cast<T*>(q)->~T(); }});
    return p;
  }
  const char* str(const char* s, size_t n);

 private:
  struct Dtor {
    void* p;
    void (*fn)(void*);
  };
  std::vector<char*> blocks_;
  size_t used_ = 0, cap_ = 0;
  std::vector<Dtor> dtors_;
};

// ---------------------------------------------------------------- diagnostics

struct SrcLoc {
  const char* file = "";
  int line = 0;
  int col = 0;
};

struct CompileError {};

struct Diag {
  std::string text;
  int errors = 0;
  bool warningsAreErrors = false;
  // Records "file(line,col): error X####: msg" and throws CompileError.
  [[noreturn]] void error(SrcLoc at, int code, const char* fmt, ...);
  // Records without throwing (compilation fails at the next check).
  void errorNoThrow(SrcLoc at, int code, const char* fmt, ...);
  void warning(SrcLoc at, int code, const char* fmt, ...);
  void vrecord(SrcLoc at, const char* kind, int code, const char* fmt, va_list ap);
};

// ---------------------------------------------------------------- tokens (lex)

enum TokKind : uint8_t { T_EOF, T_IDENT, T_NUMBER, T_STRING, T_PUNCT, T_OTHER };

// Multi-character punctuators; single characters use their own code.
enum : uint16_t {
  P_INC = 256, P_DEC, P_ADDEQ, P_SUBEQ, P_MULEQ, P_DIVEQ, P_MODEQ, P_EQ, P_NE, P_LE, P_GE,
  P_ANDAND, P_OROR, P_SHL, P_SHR, P_SHLEQ, P_SHREQ, P_ANDEQ, P_OREQ, P_XOREQ, P_ARROW,
  P_COLONCOLON, P_HASHHASH, P_ELLIPSIS
};

struct Hideset;

struct Token {
  TokKind kind = T_EOF;
  uint16_t punct = 0;
  bool bol = false;    // first token of its line
  bool space = false;  // whitespace before it
  int len = 0;
  const char* s = "";
  SrcLoc loc;
  const Hideset* hs = nullptr;
  bool is(const char* t) const { return (int)strlen(t) == len && memcmp(s, t, len) == 0; }
  bool isPunct(int p) const { return kind == T_PUNCT && punct == p; }
  std::string str() const { return std::string(s, len); }
};

struct Ctx;

// Splits one file into tokens (comments and line splices removed).
void lexFile(Ctx& c, const char* file, const char* text, size_t size, std::vector<Token>& out);
const char* punctText(int p);

// ---------------------------------------------------------------- preprocessor

// Runs the directives and macro expansion of the main file; fills c.tokens.
void preprocess(Ctx& c, const HlslCompileArgs& args);

// ---------------------------------------------------------------- types and AST (parse, sema)

enum BaseT : uint8_t { B_VOID, B_BOOL, B_INT, B_FLOAT };
enum TypeKind : uint8_t { TY_VOID, TY_SCALAR, TY_VECTOR, TY_MATRIX, TY_STRUCT, TY_ARRAY, TY_SAMPLER, TY_TEXTURE };
enum SamplerDim : uint8_t { SD_ANY, SD_1D, SD_2D, SD_3D, SD_CUBE };

struct StructDecl;

struct Type {
  TypeKind kind = TY_VOID;
  BaseT base = B_VOID;
  uint8_t rows = 1, cols = 1;  // vector: rows 1; matrix rows x cols
  int len = 0;                 // array length
  const Type* elem = nullptr;  // array element
  StructDecl* st = nullptr;
  SamplerDim dim = SD_ANY;
  bool numeric() const { return kind == TY_SCALAR || kind == TY_VECTOR || kind == TY_MATRIX; }
  int count() const;  // flat scalar components
  std::string name() const;
};

struct Semantic {
  const char* name = nullptr;  // upper case, digits removed; null: none
  int index = 0;
  SrcLoc loc;
};

struct RegBind {
  char kind = 0;  // 'c', 's', 'b', 'i', 'r', 't', 0 none
  int index = 0;
  SrcLoc loc;
};

enum : uint32_t {
  F_STATIC = 1, F_CONST = 2, F_UNIFORM = 4, F_EXTERN = 8, F_IN = 16, F_OUT = 32,
  F_ROWMAJOR = 64, F_COLMAJOR = 128, F_GLOBAL = 256, F_PARAM = 512, F_SHARED = 1024
};

struct Expr;
struct Stmt;

struct VarDecl {
  const char* name = "";
  const Type* type = nullptr;
  SrcLoc loc;
  uint32_t flags = 0;
  Semantic sem;
  RegBind reg;
  Expr* init = nullptr;
  int uniformId = -1;  // index into the uniform table, once lowered
  bool rowMajor() const { return (flags & F_ROWMAJOR) != 0; }
};

struct Field {
  const char* name = "";
  const Type* type = nullptr;
  Semantic sem;
  SrcLoc loc;
  bool rowMajor = false;
};

struct StructDecl {
  const char* name = "";
  std::vector<Field> fields;
  SrcLoc loc;
  int fieldOffset(int i) const;  // flat component offset of field i
};

struct FuncDecl {
  const char* name = "";
  const Type* ret = nullptr;
  Semantic retSem;
  std::vector<VarDecl*> params;
  Stmt* body = nullptr;  // null: prototype only
  FuncDecl* def = nullptr;  // the definition a prototype stands for
  SrcLoc loc;
  bool active = false;  // being inlined (recursion check)
};

enum ExprKind : uint8_t {
  E_FLOAT, E_INT, E_BOOL, E_NAME, E_VAR, E_UNARY, E_BINARY, E_ASSIGN, E_COND, E_CALL, E_FUNC,
  E_INTRINSIC, E_CONSTRUCT, E_CAST, E_MEMBER, E_FIELD, E_SWIZZLE, E_INDEX, E_INCDEC, E_COMMA,
  E_INITLIST
};

struct Expr {
  ExprKind kind = E_FLOAT;
  SrcLoc loc;
  const Type* type = nullptr;
  int op = 0;          // operator (punct code) / intrinsic id / field index
  double fval = 0;
  const char* name = nullptr;
  VarDecl* var = nullptr;
  FuncDecl* fn = nullptr;
  Expr* a = nullptr;
  Expr* b = nullptr;
  Expr* c = nullptr;
  std::vector<Expr*> args;
  const Type* castType = nullptr;
  std::vector<uint8_t> swz;  // flat component indices picked by a swizzle
  bool prefix = false;       // ++x rather than x++
  bool implicit = false;     // cast inserted by sema
};

enum StmtKind : uint8_t {
  S_EXPR, S_DECL, S_BLOCK, S_IF, S_FOR, S_WHILE, S_DO, S_BREAK, S_CONTINUE, S_RETURN, S_DISCARD,
  S_EMPTY, S_SWITCH, S_CASE  // S_CASE: a case label (e) or default (no e) inside a switch's list
};

struct Stmt {
  StmtKind kind = S_EMPTY;
  SrcLoc loc;
  Expr* e = nullptr;  // expression / condition / return value
  Expr* step = nullptr;
  Stmt* init = nullptr;
  Stmt* body = nullptr;
  Stmt* els = nullptr;
  std::vector<Stmt*> list;
  std::vector<VarDecl*> decls;
};

struct Program {
  struct Item {
    VarDecl* var;
    FuncDecl* fn;
  };
  std::vector<Item> items;  // top-level declarations in source order
};

// Parses c.tokens into c.prog.
void parseProgram(Ctx& c);
// Resolves names, types and conversions of the whole program; finds the entry point.
FuncDecl* checkProgram(Ctx& c, const char* entry);

// Intrinsic functions (sema checks them, lower expands them).
enum Intrinsic {
  I_NONE, I_ABS, I_ACOS, I_ALL, I_ANY, I_ASIN, I_ATAN, I_ATAN2, I_CEIL, I_CLAMP, I_CLIP, I_COS,
  I_COSH, I_CROSS, I_DDX, I_DDY, I_DEGREES, I_DETERMINANT, I_DISTANCE, I_DOT, I_EXP, I_EXP2,
  I_FACEFORWARD, I_FLOOR, I_FMOD, I_FRAC, I_FWIDTH, I_LDEXP, I_LENGTH, I_LERP, I_LIT, I_LOG,
  I_LOG10, I_LOG2, I_MAD, I_MAX, I_MIN, I_MUL, I_NORMALIZE, I_POW, I_RADIANS, I_RCP, I_REFLECT,
  I_REFRACT, I_ROUND, I_RSQRT, I_SATURATE, I_SIGN, I_SIN, I_SINCOS, I_SINH, I_SMOOTHSTEP, I_SQRT,
  I_STEP, I_TAN, I_TANH, I_TRANSPOSE, I_TRUNC, I_TEX1D, I_TEX1DPROJ, I_TEX1DBIAS, I_TEX1DLOD,
  I_TEX2D, I_TEX2DPROJ, I_TEX2DBIAS, I_TEX2DLOD, I_TEX3D, I_TEX3DPROJ, I_TEX3DBIAS, I_TEX3DLOD,
  I_TEXCUBE, I_TEXCUBEPROJ, I_TEXCUBEBIAS, I_TEXCUBELOD, I_D3DCOLORTOUBYTE4, I_MODF, I_COUNT
};

// ---------------------------------------------------------------- IR (lower, regalloc, emit)

// Register files of the bytecode, plus virtual ones resolved by regalloc.
enum RegFile : uint8_t {
  RF_TEMP = 0, RF_INPUT = 1, RF_CONST = 2, RF_TEXTURE = 3, RF_ADDR = 3, RF_RASTOUT = 4,
  RF_ATTROUT = 5, RF_TEXCRDOUT = 6, RF_CONSTINT = 7, RF_COLOROUT = 8, RF_DEPTHOUT = 9,
  RF_SAMPLER = 10, RF_CONSTBOOL = 14,
  RF_VREG = 32,     // virtual temporary
  RF_UNIFORM = 33,  // uniform register before packing
  RF_DEFC = 34,     // literal constant slot
};

enum Opcode : uint16_t {
  OP_NOP = 0, OP_MOV = 1, OP_ADD = 2, OP_SUB = 3, OP_MAD = 4, OP_MUL = 5, OP_RCP = 6, OP_RSQ = 7,
  OP_DP3 = 8, OP_DP4 = 9, OP_MIN = 10, OP_MAX = 11, OP_SLT = 12, OP_SGE = 13, OP_EXP = 14,
  OP_LOG = 15, OP_LIT = 16, OP_DST = 17, OP_LRP = 18, OP_FRC = 19, OP_M4x4 = 20, OP_M4x3 = 21,
  OP_M3x4 = 22, OP_M3x3 = 23, OP_M3x2 = 24, OP_CALL = 25, OP_CALLNZ = 26, OP_LOOP = 27,
  OP_RET = 28, OP_ENDLOOP = 29, OP_LABEL = 30, OP_DCL = 31, OP_POW = 32, OP_CRS = 33,
  OP_SGN = 34, OP_ABS = 35, OP_NRM = 36, OP_SINCOS = 37, OP_REP = 38, OP_ENDREP = 39, OP_IF = 40,
  OP_IFC = 41, OP_ELSE = 42, OP_ENDIF = 43, OP_BREAK = 44, OP_BREAKC = 45, OP_MOVA = 46,
  OP_DEFB = 47, OP_DEFI = 48, OP_TEXCOORD = 64, OP_TEXKILL = 65, OP_TEX = 66, OP_EXPP = 78,
  OP_LOGP = 79, OP_CND = 80, OP_DEF = 81, OP_CMP = 88, OP_BEM = 89, OP_DP2ADD = 90, OP_DSX = 91,
  OP_DSY = 92, OP_TEXLDD = 93, OP_SETP = 94, OP_TEXLDL = 95, OP_BREAKP = 96, OP_PHASE = 0xFFFD,
  OP_COMMENT = 0xFFFE, OP_END = 0xFFFF
};

enum : uint8_t { MOD_NONE = 0, MOD_NEG = 1 };
enum : uint8_t { TEXLD_PLAIN = 0, TEXLD_PROJ = 1, TEXLD_BIAS = 2 };

// Swizzle packed as four 2-bit lane selectors, lane 0 in the low bits (the token layout).
inline uint8_t swzMake(int x, int y, int z, int w) { return (uint8_t)(x | (y << 2) | (z << 4) | (w << 6)); }
inline int swzLane(uint8_t s, int i) { return (s >> (2 * i)) & 3; }
const uint8_t SWZ_ID = 0xE4;  // .xyzw

struct Operand {
  uint8_t file = RF_TEMP;
  uint8_t mod = MOD_NONE;
  uint8_t swz = SWZ_ID;
  uint8_t rel = 0;  // 1: indexed by a0.x (vs constant arrays)
  int index = 0;
  bool operator==(const Operand& o) const {
    return file == o.file && mod == o.mod && swz == o.swz && rel == o.rel && index == o.index;
  }
  bool operator<(const Operand& o) const {
    if (file != o.file) return file < o.file;
    if (index != o.index) return index < o.index;
    if (swz != o.swz) return swz < o.swz;
    return mod < o.mod;
  }
};

struct Instr {
  uint16_t op = OP_NOP;
  uint8_t ctrl = 0;   // texld variant
  uint8_t mask = 0xF;
  bool sat = false;
  uint8_t nsrc = 0;
  Operand dst;
  Operand src[4];
};

struct UniformInfo {
  VarDecl* var = nullptr;
  std::string name;          // CTAB name ("$x" for entry parameters)
  const Type* type = nullptr;
  bool rowMajor = false;
  bool sampler = false;
  int vbase = 0;             // first virtual register
  int regCount = 0;          // registers the whole variable spans
  int explicitReg = -1;      // register(cN) / register(sN)
  bool used = false;
  int usedCount = 0;         // registers up to the last used one
  int finalReg = -1;
  bool hasDefault = false;
  std::vector<float> defaults;  // regCount * 4 values
};

struct InputDecl {
  uint8_t file;       // RF_INPUT or RF_TEXTURE
  int index;
  int usage;          // D3DDECLUSAGE (vs)
  int usageIndex;
  uint8_t mask;
};

struct SamplerDecl {
  int index;
  SamplerDim dim;
};

struct ShaderIR {
  bool ps = false;
  std::vector<Instr> code;
  std::vector<UniformInfo> uniforms;
  std::vector<std::array<float, 4>> defs;  // literal slots
  std::vector<int> defUsed;                // lanes in use per slot
  std::vector<InputDecl> inputs;
  std::vector<SamplerDecl> samplers;
  int numVregs = 0;
  int numTemps = 0;
  int firstDef = 0;  // first c# of the literal constants after regalloc
};

// Lowers the checked entry point into ir (straight-line code on virtual registers).
void lowerProgram(Ctx& c, FuncDecl* entry, ShaderIR& ir);
// Assigns registers, checks the shader-model limits; rewrites ir in place. A limit that the
// whole shader exceeds is reported at 'at', the entry function.
void allocateRegisters(Ctx& c, ShaderIR& ir, SrcLoc at);
// Writes the bytecode tokens.
void emitBytecode(Ctx& c, const ShaderIR& ir, std::vector<uint32_t>& out);
// Instruction slots an instruction takes in the profile.
int instrSlots(int op, bool ps);

// ---------------------------------------------------------------- context

struct Ctx {
  Arena arena;
  Diag diag;
  uint32_t flags = 0;
  bool ps = false;          // ps_2_0 rather than vs_2_0
  const char* profile = "";
  bool packRowMajor = false;  // #pragma pack_matrix / compile flag
  std::vector<Token> tokens;  // preprocessed
  Program prog;
  std::map<std::string, const char*> strings;
  std::map<uint64_t, const Type*> types;
  const char* intern(const char* s, size_t n);
  const char* intern(const std::string& s) { return intern(s.data(), s.size()); }
  const Type* numeric(BaseT b, TypeKind k, int rows, int cols);
  const Type* scalar(BaseT b) { return numeric(b, TY_SCALAR, 1, 1); }
  const Type* vec(BaseT b, int n) { return n == 1 ? scalar(b) : numeric(b, TY_VECTOR, 1, n); }
  const Type* mat(BaseT b, int r, int c) { return numeric(b, TY_MATRIX, r, c); }
  const Type* voidType();
  const Type* arrayOf(const Type* elem, int len);
  const Type* structType(StructDecl* s);
  const Type* samplerType(SamplerDim d);
  const Type* textureType();
};

}  // namespace hlsl
