// Driver: runs the stages in order and turns the diagnostics into the result.
// Also the shared helpers of the internal header (arena, diagnostics, types).
#include "hlsl_int.h"

#include <cstdio>
#include <cstdlib>

namespace hlsl {

// ---------------------------------------------------------------- arena

Arena::~Arena() {
  for (size_t i = dtors_.size(); i-- > 0;) dtors_[i].fn(dtors_[i].p);
  for (char* b : blocks_) free(b);
}

void* Arena::alloc(size_t n) {
  n = (n + 15) & ~(size_t)15;
  if (used_ + n > cap_) {
    size_t sz = n > 65536 ? n : 65536;
    char* b = static_cast<char*>(malloc(sz));
    if (!b) throw CompileError();
    blocks_.push_back(b);
    used_ = 0;
    cap_ = sz;
  }
  void* p = blocks_.back() + used_;
  used_ += n;
  return p;
}

const char* Arena::str(const char* s, size_t n) {
  char* p = static_cast<char*>(alloc(n + 1));
  if (n) memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// ---------------------------------------------------------------- diagnostics

void Diag::vrecord(SrcLoc at, const char* kind, int code, const char* fmt, va_list ap) {
  char msg[1024];
  vsnprintf(msg, sizeof msg, fmt, ap);
  char line[1400];
  snprintf(line, sizeof line, "%s(%d,%d): %s X%04d: %s\n", at.file ? at.file : "", at.line, at.col, kind, code, msg);
  // one line per diagnostic, even when two checks find the same thing at one place
  if (text.find(line) != std::string::npos) return;
  text += line;
}

void Diag::error(SrcLoc at, int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vrecord(at, "error", code, fmt, ap);
  va_end(ap);
  errors++;
  throw CompileError();
}

void Diag::errorNoThrow(SrcLoc at, int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vrecord(at, "error", code, fmt, ap);
  va_end(ap);
  errors++;
}

void Diag::warning(SrcLoc at, int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vrecord(at, warningsAreErrors ? "error" : "warning", code, fmt, ap);
  va_end(ap);
  if (warningsAreErrors) errors++;
}

// ---------------------------------------------------------------- types

int Type::count() const {
  switch (kind) {
    case TY_SCALAR: return 1;
    case TY_VECTOR: return cols;
    case TY_MATRIX: return rows * cols;
    case TY_ARRAY: return len * elem->count();
    case TY_STRUCT: {
      int n = 0;
      for (const Field& f : st->fields) n += f.type->count();
      return n;
    }
    case TY_SAMPLER: return 1;
    default: return 0;
  }
}

std::string Type::name() const {
  const char* b = base == B_BOOL ? "bool" : base == B_INT ? "int" : "float";
  switch (kind) {
    case TY_VOID: return "void";
    case TY_SCALAR: return b;
    case TY_VECTOR: return std::string(b) + std::to_string(cols);
    case TY_MATRIX: return std::string(b) + std::to_string(rows) + "x" + std::to_string(cols);
    case TY_STRUCT: return std::string("struct ") + (st->name[0] ? st->name : "<unnamed>");
    case TY_ARRAY: return elem->name() + "[" + std::to_string(len) + "]";
    case TY_SAMPLER: return dim == SD_1D ? "sampler1D" : dim == SD_2D ? "sampler2D" : dim == SD_3D ? "sampler3D" : dim == SD_CUBE ? "samplerCUBE" : "sampler";
    case TY_TEXTURE: return "texture";
  }
  return "?";
}

const char* Ctx::intern(const char* s, size_t n) {
  std::string k(s, n);
  auto it = strings.find(k);
  if (it != strings.end()) return it->second;
  const char* p = arena.str(s, n);
  strings[k] = p;
  return p;
}

const Type* Ctx::numeric(BaseT b, TypeKind k, int rows, int cols) {
  if (k == TY_VECTOR && cols == 1) k = TY_SCALAR;
  uint64_t key = ((uint64_t)1 << 40) | ((uint64_t)b << 24) | ((uint64_t)k << 16) | ((uint64_t)rows << 8) | (uint64_t)cols;
  auto it = types.find(key);
  if (it != types.end()) return it->second;
  Type* t = arena.make<Type>();
  t->kind = k;
  t->base = b;
  t->rows = (uint8_t)rows;
  t->cols = (uint8_t)cols;
  types[key] = t;
  return t;
}

const Type* Ctx::voidType() {
  uint64_t key = 2;
  auto it = types.find(key);
  if (it != types.end()) return it->second;
  Type* t = arena.make<Type>();
  types[key] = t;
  return t;
}

const Type* Ctx::arrayOf(const Type* elem, int len) {
  uint64_t key = ((uint64_t)3 << 56) ^ ((uint64_t)(uintptr_t)elem << 16) ^ (uint64_t)len;
  auto it = types.find(key);
  if (it != types.end() && it->second->elem == elem && it->second->len == len) return it->second;
  Type* t = arena.make<Type>();
  t->kind = TY_ARRAY;
  t->elem = elem;
  t->len = len;
  t->base = elem->base;
  types[key] = t;
  return t;
}

const Type* Ctx::structType(StructDecl* s) {
  uint64_t key = ((uint64_t)4 << 56) ^ (uint64_t)(uintptr_t)s;
  auto it = types.find(key);
  if (it != types.end()) return it->second;
  Type* t = arena.make<Type>();
  t->kind = TY_STRUCT;
  t->st = s;
  types[key] = t;
  return t;
}

const Type* Ctx::samplerType(SamplerDim d) {
  uint64_t key = ((uint64_t)5 << 56) | d;
  auto it = types.find(key);
  if (it != types.end()) return it->second;
  Type* t = arena.make<Type>();
  t->kind = TY_SAMPLER;
  t->dim = d;
  types[key] = t;
  return t;
}

const Type* Ctx::textureType() {
  uint64_t key = (uint64_t)6 << 56;
  auto it = types.find(key);
  if (it != types.end()) return it->second;
  Type* t = arena.make<Type>();
  t->kind = TY_TEXTURE;
  types[key] = t;
  return t;
}

}  // namespace hlsl

using namespace hlsl;

static void setup(Ctx& c, const HlslCompileArgs& args) {
  c.flags = args.flags;
  c.diag.warningsAreErrors = (args.flags & HLSL_FLAG_WARNINGS_ARE_ERRORS) != 0;
  c.packRowMajor = (args.flags & HLSL_FLAG_PACK_ROW_MAJOR) != 0;
}

HlslResult hlslCompile(const HlslCompileArgs& args) {
  HlslResult r;
  Ctx c;
  setup(c, args);
  const char* file = args.fileName ? args.fileName : "<source>";
  try {
    const char* prof = args.profile ? args.profile : "";
    SrcLoc top;
    top.file = file;
    top.line = 1;
    top.col = 1;
    if (!strcmp(prof, "vs_2_0")) c.ps = false;
    else if (!strcmp(prof, "ps_2_0")) c.ps = true;
    else c.diag.error(top, 3523, "invalid target '%s': this compiler supports vs_2_0 and ps_2_0", prof);
    c.profile = c.ps ? "ps_2_0" : "vs_2_0";
    preprocess(c, args);
    parseProgram(c);
    FuncDecl* entry = checkProgram(c, args.entry ? args.entry : "main");
    if (c.diag.errors) throw CompileError();
    ShaderIR ir;
    lowerProgram(c, entry, ir);
    if (c.diag.errors) throw CompileError();
    allocateRegisters(c, ir, entry->loc);
    emitBytecode(c, ir, r.code);
    r.ok = c.diag.errors == 0;
  } catch (const CompileError&) {
    r.ok = false;
  }
  if (!r.ok) {
    r.code.clear();
    if (c.diag.text.empty()) c.diag.text = std::string(file) + "(1,1): error X3000: compilation failed\n";
  }
  r.errors = c.diag.text;
  return r;
}

bool hlslPreprocess(const HlslCompileArgs& args, std::string* out, std::string* errors) {
  Ctx c;
  setup(c, args);
  out->clear();
  try {
    preprocess(c, args);
  } catch (const CompileError&) {
    *errors = c.diag.text;
    return false;
  }
  int line = 1;
  const char* file = nullptr;
  for (const Token& t : c.tokens) {
    if (t.kind == T_EOF) break;
    if (t.loc.file != file || t.loc.line != line) {
      if (t.loc.file != file || t.loc.line < line || t.loc.line > line + 8) {
        *out += "\n#line " + std::to_string(t.loc.line) + " \"" + t.loc.file + "\"\n";
      } else {
        while (line < t.loc.line) {
          *out += "\n";
          line++;
        }
      }
      file = t.loc.file;
      line = t.loc.line;
    } else if (t.space) {
      *out += " ";
    }
    out->append(t.s, t.len);
  }
  *out += "\n";
  *errors = c.diag.text;
  return true;
}
