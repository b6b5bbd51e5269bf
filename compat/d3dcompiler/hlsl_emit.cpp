// Bytecode emission: version token, the constant table comment (CTAB), literal
// definitions, declarations, the instructions and the end token.
#include "hlsl_int.h"

#include <algorithm>

namespace hlsl {

namespace {

const char* kCreator = "Voxrise HLSL Compiler 1.0";

uint32_t regBits(uint8_t file, int index) {
  return 0x80000000u | (uint32_t)(index & 0x7FF) | ((uint32_t)(file & 7) << 28) | ((uint32_t)(file & 0x18) << 8);
}

uint32_t dstToken(const Operand& o, uint8_t mask, bool sat) {
  return regBits(o.file, o.index) | ((uint32_t)(mask & 0xF) << 16) | (sat ? (1u << 20) : 0);
}

uint32_t srcToken(const Operand& o) { return regBits(o.file, o.index) | ((uint32_t)o.swz << 16) | ((uint32_t)o.mod << 24); }

uint32_t instrToken(int op, int length, int ctrl = 0) {
  return (uint32_t)op | ((uint32_t)ctrl << 16) | ((uint32_t)length << 24);
}

// Builds the CTAB blob (byte offsets relative to its start).
class TableWriter {
 public:
  std::vector<uint8_t> b;
  size_t put32(uint32_t v) {
    size_t at = b.size();
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    return at;
  }
  size_t put16(uint16_t v) {
    size_t at = b.size();
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
    return at;
  }
  void set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
  }
  void align() {
    while (b.size() & 3) b.push_back(0xAB);
  }
  uint32_t putString(const std::string& s) {
    align();
    uint32_t at = (uint32_t)b.size();
    for (char ch : s) b.push_back((uint8_t)ch);
    b.push_back(0);
    align();
    return at;
  }
};

struct TypeDesc {
  uint16_t cls, type, rows, cols, elements;
};

uint32_t writeType(TableWriter& w, const Type* t, bool rowMajor);

TypeDesc describe(const Type* t, bool rowMajor) {
  TypeDesc d = {0, 0, 1, 1, 1};
  if (t->kind == TY_ARRAY) {
    d = describe(t->elem, rowMajor);
    d.elements = (uint16_t)t->len;
    return d;
  }
  switch (t->kind) {
    case TY_SCALAR: d.cls = 0; break;
    case TY_VECTOR: d.cls = 1; d.cols = t->cols; break;
    case TY_MATRIX: d.cls = rowMajor ? 2 : 3; d.rows = t->rows; d.cols = t->cols; break;
    case TY_STRUCT: d.cls = 5; d.cols = (uint16_t)t->count(); break;
    case TY_SAMPLER: d.cls = 4; break;
    default: break;
  }
  if (t->kind == TY_SAMPLER) {
    static const uint16_t kSampler[] = {10, 11, 12, 13, 14};
    d.type = kSampler[t->dim];
  } else if (t->kind != TY_STRUCT) {
    d.type = t->base == B_BOOL ? 1 : t->base == B_INT ? 2 : 3;
  }
  return d;
}

uint32_t writeType(TableWriter& w, const Type* t, bool rowMajor) {
  TypeDesc d = describe(t, rowMajor);
  const Type* base = t;
  while (base->kind == TY_ARRAY) base = base->elem;
  // members first so their offsets are known
  std::vector<std::pair<uint32_t, uint32_t>> members;
  if (base->kind == TY_STRUCT)
    for (const Field& f : base->st->fields) {
      uint32_t n = w.putString(f.name);
      uint32_t ti = writeType(w, f.type, f.rowMajor);
      members.push_back({n, ti});
    }
  uint32_t memberInfo = 0;
  if (!members.empty()) {
    w.align();
    memberInfo = (uint32_t)w.b.size();
    for (auto& m : members) {
      w.put32(m.first);
      w.put32(m.second);
    }
  }
  w.align();
  uint32_t at = (uint32_t)w.b.size();
  w.put16(d.cls);
  w.put16(d.type);
  w.put16(d.rows);
  w.put16(d.cols);
  w.put16(d.elements);
  w.put16((uint16_t)members.size());
  w.put32(memberInfo);
  return at;
}

}  // namespace

void emitBytecode(Ctx& c, const ShaderIR& ir, std::vector<uint32_t>& out) {
  uint32_t version = (ir.ps ? 0xFFFF0000u : 0xFFFE0000u) | 0x0200;
  out.push_back(version);

  // ---- constant table
  std::vector<const UniformInfo*> used;
  for (const UniformInfo& u : ir.uniforms)
    if (u.used && u.finalReg >= 0) used.push_back(&u);
  std::sort(used.begin(), used.end(), [](const UniformInfo* a, const UniformInfo* b) { return a->name < b->name; });
  TableWriter w;
  w.put32(28);
  size_t creatorAt = w.put32(0);
  w.put32(version);
  w.put32((uint32_t)used.size());
  size_t infoAt = w.put32(0);
  w.put32(c.flags & 0xFFFF);
  size_t targetAt = w.put32(0);
  size_t infos = w.b.size();
  w.set32(infoAt, (uint32_t)infos);
  for (size_t i = 0; i < used.size(); i++) {
    for (int k = 0; k < 5; k++) w.put32(0);
  }
  for (size_t i = 0; i < used.size(); i++) {
    const UniformInfo& u = *used[i];
    size_t at = infos + i * 20;
    uint32_t name = w.putString(u.name);
    uint32_t type = writeType(w, u.type, u.rowMajor);
    uint32_t defaults = 0;
    if (u.hasDefault) {
      w.align();
      defaults = (uint32_t)w.b.size();
      for (float f : u.defaults) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        w.put32(bits);
      }
    }
    w.set32(at, name);
    uint16_t set = u.sampler ? 3 : 2;
    w.b[at + 4] = (uint8_t)set;
    w.b[at + 5] = 0;
    w.b[at + 6] = (uint8_t)u.finalReg;
    w.b[at + 7] = (uint8_t)(u.finalReg >> 8);
    w.b[at + 8] = (uint8_t)u.usedCount;
    w.b[at + 9] = (uint8_t)(u.usedCount >> 8);
    w.b[at + 10] = 0;
    w.b[at + 11] = 0;
    w.set32(at + 12, type);
    w.set32(at + 16, defaults);
  }
  w.set32(creatorAt, w.putString(kCreator));
  w.set32(targetAt, w.putString(ir.ps ? "ps_2_0" : "vs_2_0"));
  w.align();
  size_t words = w.b.size() / 4 + 1;  // + the CTAB code
  out.push_back(0xFFFEu | ((uint32_t)words << 16));
  out.push_back(0x42415443u);  // "CTAB"
  for (size_t i = 0; i < w.b.size(); i += 4)
    out.push_back((uint32_t)w.b[i] | ((uint32_t)w.b[i + 1] << 8) | ((uint32_t)w.b[i + 2] << 16) | ((uint32_t)w.b[i + 3] << 24));

  // ---- literal constants
  for (size_t d = 0; d < ir.defs.size(); d++) {
    out.push_back(instrToken(OP_DEF, 5));
    Operand o;
    o.file = RF_CONST;
    o.index = ir.defUsed[d];
    out.push_back(dstToken(o, 0xF, false));
    for (int k = 0; k < 4; k++) {
      uint32_t bits;
      memcpy(&bits, &ir.defs[d][k], 4);
      out.push_back(bits);
    }
  }

  // ---- declarations
  std::vector<InputDecl> inputs = ir.inputs;
  std::sort(inputs.begin(), inputs.end(), [](const InputDecl& a, const InputDecl& b) {
    return a.file != b.file ? a.file < b.file : a.index < b.index;
  });
  for (const InputDecl& d : inputs) {
    out.push_back(instrToken(OP_DCL, 2));
    if (!ir.ps) out.push_back(0x80000000u | (uint32_t)d.usage | ((uint32_t)d.usageIndex << 16));
    else out.push_back(0x80000000u);
    Operand o;
    o.file = d.file;
    o.index = d.index;
    out.push_back(dstToken(o, ir.ps ? d.mask : 0xF, false));
  }
  std::vector<SamplerDecl> samplers = ir.samplers;
  std::sort(samplers.begin(), samplers.end(), [](const SamplerDecl& a, const SamplerDecl& b) { return a.index < b.index; });
  for (const SamplerDecl& s : samplers) {
    out.push_back(instrToken(OP_DCL, 2));
    uint32_t tt = s.dim == SD_CUBE ? 3 : s.dim == SD_3D ? 4 : 2;
    out.push_back(0x80000000u | (tt << 27));
    Operand o;
    o.file = RF_SAMPLER;
    o.index = s.index;
    out.push_back(dstToken(o, 0xF, false));
  }

  // ---- code
  for (const Instr& in : ir.code) {
    if (in.op == OP_TEXKILL) {
      out.push_back(instrToken(OP_TEXKILL, 1));
      out.push_back(dstToken(in.dst, 0xF, false));
      continue;
    }
    int rels = 0;
    for (int k = 0; k < in.nsrc; k++) rels += in.src[k].rel ? 1 : 0;
    out.push_back(instrToken(in.op, 1 + in.nsrc + rels, in.op == OP_TEX ? in.ctrl : 0));
    out.push_back(dstToken(in.dst, in.mask, in.sat));
    for (int k = 0; k < in.nsrc; k++) {
      out.push_back(srcToken(in.src[k]) | (in.src[k].rel ? (1u << 13) : 0));
      if (in.src[k].rel) {  // the address register, a0.x
        Operand a;
        a.file = RF_ADDR;
        a.index = 0;
        a.swz = 0;
        out.push_back(srcToken(a));
      }
    }
  }
  out.push_back(0x0000FFFFu);
}

}  // namespace hlsl
