// Disassembler: Direct3D 9 shader bytecode to the usual assembly listing, with the
// constant table as a comment header and the instruction slot count at the end.
#include "hlsl_int.h"

#include <cstdio>

namespace hlsl {

namespace {

struct OpInfo {
  uint16_t op;
  const char* name;
  bool dst;
  int srcs;
};

const OpInfo kOps[] = {
    {OP_NOP, "nop", false, 0},     {OP_MOV, "mov", true, 1},       {OP_ADD, "add", true, 2},
    {OP_SUB, "sub", true, 2},      {OP_MAD, "mad", true, 3},       {OP_MUL, "mul", true, 2},
    {OP_RCP, "rcp", true, 1},      {OP_RSQ, "rsq", true, 1},       {OP_DP3, "dp3", true, 2},
    {OP_DP4, "dp4", true, 2},      {OP_MIN, "min", true, 2},       {OP_MAX, "max", true, 2},
    {OP_SLT, "slt", true, 2},      {OP_SGE, "sge", true, 2},       {OP_EXP, "exp", true, 1},
    {OP_LOG, "log", true, 1},      {OP_LIT, "lit", true, 1},       {OP_DST, "dst", true, 2},
    {OP_LRP, "lrp", true, 3},      {OP_FRC, "frc", true, 1},       {OP_M4x4, "m4x4", true, 2},
    {OP_M4x3, "m4x3", true, 2},    {OP_M3x4, "m3x4", true, 2},     {OP_M3x3, "m3x3", true, 2},
    {OP_M3x2, "m3x2", true, 2},    {OP_CALL, "call", false, 1},    {OP_CALLNZ, "callnz", false, 2},
    {OP_LOOP, "loop", false, 2},   {OP_RET, "ret", false, 0},      {OP_ENDLOOP, "endloop", false, 0},
    {OP_LABEL, "label", false, 1}, {OP_POW, "pow", true, 2},       {OP_CRS, "crs", true, 2},
    {OP_SGN, "sgn", true, 3},      {OP_ABS, "abs", true, 1},       {OP_NRM, "nrm", true, 1},
    {OP_SINCOS, "sincos", true, 3}, {OP_REP, "rep", false, 1},     {OP_ENDREP, "endrep", false, 0},
    {OP_IF, "if", false, 1},       {OP_IFC, "if", false, 2},       {OP_ELSE, "else", false, 0},
    {OP_ENDIF, "endif", false, 0}, {OP_BREAK, "break", false, 0},  {OP_BREAKC, "break", false, 2},
    {OP_MOVA, "mova", true, 1},    {OP_TEXCOORD, "texcoord", true, 0}, {OP_TEXKILL, "texkill", true, 0},
    {OP_TEX, "texld", true, 2},    {OP_EXPP, "expp", true, 1},     {OP_LOGP, "logp", true, 1},
    {OP_CND, "cnd", true, 3},      {OP_CMP, "cmp", true, 3},       {OP_BEM, "bem", true, 2},
    {OP_DP2ADD, "dp2add", true, 3}, {OP_DSX, "dsx", true, 1},      {OP_DSY, "dsy", true, 1},
    {OP_TEXLDD, "texldd", true, 4}, {OP_SETP, "setp", true, 2},    {OP_TEXLDL, "texldl", true, 2},
    {OP_BREAKP, "breakp", false, 1},
};

const OpInfo* findOp(uint16_t op) {
  for (const OpInfo& o : kOps)
    if (o.op == op) return &o;
  return nullptr;
}

const char* kUsageNames[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
                             "binormal", "tessfactor", "positiont", "color", "fog", "depth", "sample"};

struct Reader {
  const uint32_t* t;
  size_t n;
  size_t i = 0;
  bool ps = false;
  int major = 2;
};

std::string regName(uint32_t tok, bool ps, int major, bool isDst) {
  int type = (int)(((tok >> 28) & 7) | ((tok >> 8) & 0x18));
  int num = (int)(tok & 0x7FF);
  char buf[32];
  switch (type) {
    case 0: snprintf(buf, sizeof buf, "r%d", num); break;
    case 1: snprintf(buf, sizeof buf, "v%d", num); break;
    case 2: snprintf(buf, sizeof buf, "c%d", num); break;
    case 3: snprintf(buf, sizeof buf, ps ? "t%d" : "a%d", num); break;
    case 4: snprintf(buf, sizeof buf, "%s", num == 0 ? "oPos" : num == 1 ? "oFog" : "oPts"); break;
    case 5: snprintf(buf, sizeof buf, "oD%d", num); break;
    case 6: snprintf(buf, sizeof buf, major >= 3 ? "o%d" : "oT%d", num); break;
    case 7: snprintf(buf, sizeof buf, "i%d", num); break;
    case 8: snprintf(buf, sizeof buf, "oC%d", num); break;
    case 9: snprintf(buf, sizeof buf, "oDepth"); break;
    case 10: snprintf(buf, sizeof buf, "s%d", num); break;
    case 14: snprintf(buf, sizeof buf, "b%d", num); break;
    case 15: snprintf(buf, sizeof buf, "aL"); break;
    case 17: snprintf(buf, sizeof buf, "%s", num == 0 ? "vPos" : "vFace"); break;
    case 18: snprintf(buf, sizeof buf, "l%d", num); break;
    case 19: snprintf(buf, sizeof buf, "p%d", num); break;
    default: snprintf(buf, sizeof buf, "?%d_%d", type, num); break;
  }
  (void)isDst;
  return buf;
}

std::string maskText(uint32_t tok) {
  int m = (int)((tok >> 16) & 0xF);
  if (m == 0xF || m == 0) return "";
  std::string s = ".";
  for (int i = 0; i < 4; i++)
    if (m >> i & 1) s += "xyzw"[i];
  return s;
}

std::string swizzleText(uint32_t tok) {
  int s = (int)((tok >> 16) & 0xFF);
  if (s == 0xE4) return "";
  int l[4];
  for (int i = 0; i < 4; i++) l[i] = (s >> (2 * i)) & 3;
  std::string out = ".";
  if (l[0] == l[1] && l[1] == l[2] && l[2] == l[3]) return out + "xyzw"[l[0]];
  for (int i = 0; i < 4; i++) out += "xyzw"[l[i]];
  return out;
}

std::string srcText(uint32_t tok, const Reader& r) {
  std::string reg = regName(tok, r.ps, r.major, false);
  int mod = (int)((tok >> 24) & 0xF);
  std::string sw = swizzleText(tok);
  switch (mod) {
    case 0: return reg + sw;
    case 1: return "-" + reg + sw;
    case 2: return reg + "_bias" + sw;
    case 3: return "-" + reg + "_bias" + sw;
    case 4: return reg + "_bx2" + sw;
    case 5: return "-" + reg + "_bx2" + sw;
    case 6: return "1-" + reg + sw;
    case 7: return reg + "_x2" + sw;
    case 8: return "-" + reg + "_x2" + sw;
    case 9: return reg + "_dz" + sw;
    case 10: return reg + "_dw" + sw;
    case 11: return reg + "_abs" + sw;
    case 12: return "-" + reg + "_abs" + sw;
    case 13: return "!" + reg + sw;
  }
  return reg + sw;
}

// Constant table comment: parameter and register listing.
void describeTable(const uint8_t* p, size_t n, std::string& out) {
  auto rd32 = [&](size_t at) -> uint32_t {
    if (at + 4 > n) return 0;
    return (uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) | ((uint32_t)p[at + 3] << 24);
  };
  auto rd16 = [&](size_t at) -> uint32_t {
    if (at + 2 > n) return 0;
    return (uint32_t)p[at] | ((uint32_t)p[at + 1] << 8);
  };
  auto str = [&](uint32_t at) -> std::string {
    std::string s;
    for (size_t i = at; i < n && p[i] && s.size() < 256; i++) s += (char)p[i];
    return s;
  };
  if (n < 28) return;
  std::string creator = str(rd32(4));
  uint32_t count = rd32(12), info = rd32(16);
  out += "//\n// Generated by " + creator + "\n//\n";
  if (count == 0 || count > 4096) return;
  out += "// Parameters:\n//\n";
  struct Row {
    std::string name, reg;
    int size;
  };
  std::vector<Row> rows;
  for (uint32_t i = 0; i < count; i++) {
    size_t at = info + i * 20;
    if (at + 20 > n) break;
    std::string name = str(rd32(at));
    uint32_t set = rd16(at + 4), index = rd16(at + 6), regs = rd16(at + 8);
    uint32_t ti = rd32(at + 12);
    uint32_t cls = rd16(ti), type = rd16(ti + 2), r = rd16(ti + 4), cl = rd16(ti + 6), el = rd16(ti + 8);
    std::string tn;
    static const char* kTypes[] = {"void", "bool", "int", "float", "string", "texture", "texture1D", "texture2D",
                                   "texture3D", "textureCUBE", "sampler", "sampler1D", "sampler2D", "sampler3D", "samplerCUBE"};
    tn = type < 15 ? kTypes[type] : "unknown";
    if (cls == 5) tn = "struct";
    if (cls == 1) tn += std::to_string(cl);
    if (cls == 2) tn = "row_major " + tn + std::to_string(r) + "x" + std::to_string(cl);
    if (cls == 3) tn += std::to_string(r) + "x" + std::to_string(cl);
    out += "//   " + tn + " " + name + (el > 1 ? "[" + std::to_string(el) + "]" : "") + ";\n";
    const char* prefix = set == 0 ? "b" : set == 1 ? "i" : set == 2 ? "c" : "s";
    rows.push_back({name, prefix + std::to_string(index), (int)regs});
  }
  out += "//\n//\n// Registers:\n//\n";
  size_t w = 12;
  for (const Row& r : rows) w = std::max(w, r.name.size());
  auto pad = [](std::string s, size_t n) {
    while (s.size() < n) s += ' ';
    return s;
  };
  out += "//   " + pad("Name", w) + " Reg   Size\n";
  out += "//   " + std::string(w, '-') + " ----- ----\n";
  for (const Row& r : rows) {
    char sz[16];
    snprintf(sz, sizeof sz, "%4d", r.size);
    out += "//   " + pad(r.name, w) + " " + pad(r.reg, 5) + " " + sz + "\n";
  }
  out += "//\n";
}

std::string floatText(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  char buf[32];
  snprintf(buf, sizeof buf, "%.9g", f);
  return buf;
}

}  // namespace

}  // namespace hlsl

bool hlslDisassemble(const void* code, size_t size, std::string* out) {
  using namespace hlsl;
  out->clear();
  if (!code || size < 8 || (size & 3)) {
    *out = "invalid shader bytecode: size";
    return false;
  }
  Reader r;
  r.t = static_cast<const uint32_t*>(code);
  r.n = size / 4;
  uint32_t ver = r.t[0];
  uint32_t kind = ver >> 16;
  if (kind != 0xFFFE && kind != 0xFFFF) {
    *out = "invalid shader bytecode: version token";
    return false;
  }
  r.ps = kind == 0xFFFF;
  r.major = (int)((ver >> 8) & 0xFF);
  int minor = (int)(ver & 0xFF);
  std::string header, body;
  char line[512];
  snprintf(line, sizeof line, "    %s_%d_%d\n", r.ps ? "ps" : "vs", r.major, minor);
  body += line;
  r.i = 1;
  int slots = 0, texSlots = 0;
  bool ended = false;
  while (r.i < r.n) {
    uint32_t tok = r.t[r.i];
    uint16_t op = (uint16_t)(tok & 0xFFFF);
    if (op == OP_END) {
      ended = true;
      break;
    }
    if (op == OP_COMMENT) {
      size_t len = (tok >> 16) & 0x7FFF;
      if (r.i + 1 + len > r.n) {
        *out = "invalid shader bytecode: comment past the end";
        return false;
      }
      if (len >= 1 && r.t[r.i + 1] == 0x42415443u)
        describeTable(reinterpret_cast<const uint8_t*>(r.t + r.i + 2), (len - 1) * 4, header);
      r.i += 1 + len;
      continue;
    }
    const OpInfo* info = findOp(op);
    size_t len = r.major >= 2 ? (tok >> 24) & 0xF : 0;
    if (!info) {
      if (op == OP_DCL || op == OP_DEF || op == OP_DEFI || op == OP_DEFB) info = nullptr;
      else {
        snprintf(line, sizeof line, "invalid shader bytecode: unknown opcode %u", op);
        *out = line;
        return false;
      }
    }
    if (r.major < 2) {  // lengths are implicit before shader model 2
      len = op == OP_DEF ? 5 : op == OP_DCL ? 2 : info ? (info->dst ? 1 : 0) + info->srcs : 0;
    }
    if (r.i + 1 + len > r.n) {
      *out = "invalid shader bytecode: instruction past the end";
      return false;
    }
    const uint32_t* a = r.t + r.i + 1;
    std::string text;
    if (op == OP_DEF || op == OP_DEFI || op == OP_DEFB) {
      if (len < 2) {
        *out = "invalid shader bytecode: short def";
        return false;
      }
      text = std::string(op == OP_DEF ? "def " : op == OP_DEFI ? "defi " : "defb ") + regName(a[0], r.ps, r.major, true);
      for (size_t k = 1; k < len; k++)
        text += ", " + (op == OP_DEF ? floatText(a[k]) : std::to_string((int32_t)a[k]));
    } else if (op == OP_DCL) {
      if (len < 2) {
        *out = "invalid shader bytecode: short dcl";
        return false;
      }
      int type = (int)(((a[1] >> 28) & 7) | ((a[1] >> 8) & 0x18));
      std::string name = "dcl";
      if (type == RF_SAMPLER) {
        uint32_t tt = (a[0] >> 27) & 0xF;
        name += tt == 3 ? "_cube" : tt == 4 ? "_volume" : "_2d";
      } else if (!r.ps || r.major >= 3) {
        uint32_t usage = a[0] & 0x1F, idx = (a[0] >> 16) & 0xF;
        name += "_" + std::string(usage < 14 ? kUsageNames[usage] : "unknown");
        if (idx) name += std::to_string(idx);
      }
      text = name + " " + regName(a[1], r.ps, r.major, true) + maskText(a[1]);
    } else {
      text = info->name;
      if (op == OP_TEX) {
        int ctrl = (int)((tok >> 16) & 0xFF);
        if (ctrl == 1) text = "texldp";
        if (ctrl == 2) text = "texldb";
      }
      size_t k = 0;
      if (info->dst && len > 0) {
        uint32_t d = a[0];
        uint32_t modBits = (d >> 20) & 0xF;
        if (modBits & 1) text += "_sat";
        if (modBits & 2) text += "_pp";
        text += " " + regName(d, r.ps, r.major, true) + maskText(d);
        k = 1;
      }
      bool first = k == 0;
      for (; k < len; k++) {
        text += first ? " " : ", ";
        first = false;
        if ((a[k] & (1u << 13)) && r.major >= 2 && k + 1 < len) {
          // relative addressing: c[a0.x + n]
          std::string reg = regName(a[k], r.ps, r.major, false);
          std::string base = reg.substr(0, 1), num = reg.substr(1);
          std::string addr = regName(a[k + 1], r.ps, r.major, false) + swizzleText(a[k + 1]);
          int mod = (int)((a[k] >> 24) & 0xF);
          text += std::string(mod == 1 ? "-" : "") + base + "[" + addr + " + " + num + "]" + swizzleText(a[k]);
          k++;
          continue;
        }
        text += srcText(a[k], r);
      }
      int s = instrSlots(op, r.ps);
      slots += s;
      if (op == OP_TEX || op == OP_TEXKILL || op == OP_TEXLDL || op == OP_TEXLDD) texSlots += s;
    }
    body += "    " + text + "\n";
    r.i += 1 + len;
  }
  if (!ended) {
    *out = "invalid shader bytecode: missing end token";
    return false;
  }
  if (r.ps)
    snprintf(line, sizeof line, "\n// approximately %d instruction slots used (%d texture, %d arithmetic)\n", slots, texSlots,
             slots - texSlots);
  else
    snprintf(line, sizeof line, "\n// approximately %d instruction slots used\n", slots);
  *out = header + (header.empty() ? "" : "\n") + body + line;
  return true;
}
