// Register allocation: dead code removal, virtual temporaries to r# (linear scan over
// the straight-line code), uniforms and literal constants to c#, samplers to s#, and
// the shader-model-2 limits (temporaries, constants, instruction slots, texture
// indirections), each reported as an error that names the limit.
#include "hlsl_int.h"

#include <algorithm>

namespace hlsl {

namespace {

// Per-model ceilings. A zero in a table marks a field that does not apply to that model; the
// texture, arithmetic and indirection checks run only when ir.ps is set.
struct Limits {
  int temps, consts, samplers, slots, texSlots, aluSlots, indirections;
};

const Limits kVS = {12, 256, 0, 256, 0, 0, 0};
const Limits kPS = {12, 32, 16, 96, 32, 64, 4};

// texkill carries its register in dst but reads it. Code that looks at dst has to ask this first,
// or it would count the read as a write.
bool readsDst(const Instr& in) { return in.op == OP_TEXKILL; }

// Walks backwards so that a reader is seen before the writes that feed it. A used mark is not
// cleared at a write, so a value built up by several partial writes keeps all of those that come
// before a live read.
void deadCode(ShaderIR& ir) {
  std::vector<bool> used(ir.numVregs, false);
  std::vector<bool> keep(ir.code.size(), false);
  for (size_t i = ir.code.size(); i-- > 0;) {
    const Instr& in = ir.code[i];
    // The order of the tests matters: used[] is indexed by virtual register, so the file test must
    // come first. Writes to outputs and other non-virtual files are kept unconditionally.
    bool live = in.dst.file != RF_VREG || readsDst(in) || used[in.dst.index];
    if (!live) continue;
    keep[i] = true;
    if (readsDst(in) && in.dst.file == RF_VREG) used[in.dst.index] = true;
    for (int k = 0; k < in.nsrc; k++)
      if (in.src[k].file == RF_VREG) used[in.src[k].index] = true;
  }
  std::vector<Instr> out;
  for (size_t i = 0; i < ir.code.size(); i++)
    if (keep[i]) out.push_back(ir.code[i]);
  ir.code.swap(out);
}

// How a result lane depends on source lanes, which decides whether a result may be moved to other
// lanes. Componentwise ops need their source swizzles moved along; scalar and dot ops give one
// value for all written lanes, so a new mask is enough. LK_NONE means the lanes must stay where
// they are.
enum LaneKind { LK_NONE, LK_COMPONENTWISE, LK_SCALAR, LK_DOT };

LaneKind laneKind(int op) {
  switch (op) {
    case OP_MOV: case OP_ADD: case OP_MUL: case OP_MAD: case OP_MIN: case OP_MAX: case OP_SLT: case OP_SGE:
    case OP_FRC: case OP_ABS: case OP_CMP: case OP_LRP:
      return LK_COMPONENTWISE;
    case OP_RCP: case OP_RSQ: case OP_EXP: case OP_LOG: case OP_POW:
      return LK_SCALAR;
    case OP_DP3: case OP_DP4: case OP_DP2ADD:
      return LK_DOT;
    default:
      return LK_NONE;
  }
}

const uint8_t kLegalPs[] = {0xE4, 0xC9, 0xD2, 0x1B, 0x00, 0x55, 0xAA, 0xFF};

// A swizzle whose lanes in mask select sel[lane]; false when ps_2_0 has none.
bool buildSwizzle(const int* sel, uint8_t mask, bool ps, uint8_t* out) {
  // Lanes outside the mask are don't-care and repeat the last selected lane. With mask xy and sel
  // x, y the result is x, y, y, y.
  int s[4];
  int last = 0;
  for (int l = 0; l < 4; l++)
    if (mask >> l & 1) last = sel[l];
  for (int l = 0; l < 4; l++) s[l] = (mask >> l & 1) ? sel[l] : last;
  uint8_t swz = swzMake(s[0], s[1], s[2], s[3]);
  if (!ps) {
    *out = swz;
    return true;
  }
  // Takes the first legal swizzle that agrees on the masked lanes and ignores the rest, so a
  // narrow mask has more candidates. On failure out is left untouched.
  for (uint8_t lg : kLegalPs) {
    bool ok = true;
    for (int l = 0; l < 4; l++)
      if ((mask >> l & 1) && swzLane(lg, l) != sel[l]) ok = false;
    if (ok) {
      *out = lg;
      return true;
    }
  }
  return false;
}

// Groups register files that share a read port. Uniforms and literals count as constants here
// because both end up in c# registers. Class 0 covers files without a limit in portsOk, virtual
// registers among them.
int portClassOf(uint8_t file) {
  switch (file) {
    case RF_CONST: case RF_UNIFORM: case RF_DEFC: return 1;
    case RF_INPUT: return 2;
    case RF_TEXTURE: return 3;
    default: return 0;
  }
}

// Allows one distinct register per port class in an instruction. Reading the same register twice
// with different swizzles passes; a uniform together with a literal fails, as they become two
// different c# registers.
bool portsOk(const Instr& in) {
  for (int cls = 1; cls <= 3; cls++) {
    const Operand* first = nullptr;
    for (int k = 0; k < in.nsrc; k++) {
      if (portClassOf(in.src[k].file) != cls) continue;
      if (!first) first = &in.src[k];
      else if (first->file != in.src[k].file || first->index != in.src[k].index) return false;
    }
  }
  return true;
}

// Read and write counts per virtual register, plus the position of the last write. defAt holds
// indices into ir.code, so a pass using it turns instructions into OP_NOP and erases them at the
// end; erasing earlier would shift the positions.
struct UseInfo {
  std::vector<int> uses, defs, defAt;
  void compute(const ShaderIR& ir) {
    uses.assign(ir.numVregs, 0);
    defs.assign(ir.numVregs, 0);
    defAt.assign(ir.numVregs, -1);
    for (size_t i = 0; i < ir.code.size(); i++) {
      const Instr& in = ir.code[i];
      if (in.op == OP_NOP) continue;
      for (int k = 0; k < in.nsrc; k++)
        if (in.src[k].file == RF_VREG) uses[in.src[k].index]++;
      if (in.dst.file == RF_VREG) {
        // Counting texkill as two reads makes the "used once" tests fail, so its register is not
        // folded away.
        if (readsDst(in)) uses[in.dst.index] += 2;
        else {
          defs[in.dst.index]++;
          defAt[in.dst.index] = (int)i;
        }
      }
    }
  }
};

void dropNops(ShaderIR& ir) {
  std::vector<Instr> out;
  for (const Instr& in : ir.code)
    if (in.op != OP_NOP) out.push_back(in);
  ir.code.swap(out);
}

// "mul t, a, b" used once by "add d, t, c" becomes "mad d, a, b, c".
void fuseMad(ShaderIR& ir) {
  UseInfo u;
  u.compute(ir);
  for (size_t i = 0; i < ir.code.size(); i++) {
    Instr& ad = ir.code[i];
    if (ad.op != OP_ADD) continue;
    for (int side = 0; side < 2; side++) {
      const Operand& t = ad.src[side];
      // One read means the product is needed nowhere else; one write means defAt names the
      // instruction that produced all of it.
      if (t.file != RF_VREG || u.uses[t.index] != 1 || u.defs[t.index] != 1) continue;
      Instr& mu = ir.code[u.defAt[t.index]];
      // A saturated product is clamped before the addition, and mad has no place for that clamp. A
      // saturated add is fine, since m copies the flag from ad.
      if (mu.op != OP_MUL || mu.sat) continue;
      bool lanesOk = true;
      int selA[4], selB[4];
      for (int l = 0; l < 4; l++) {
        if (!(ad.mask >> l & 1)) continue;
        // Composes the two swizzles: lane l of the sum reads lane s of the product, which came
        // from lane s of each mul source. For "mul t.xy, a.zw.., b" and "add d.x, t.y, c", s is 1
        // and selA[0] is w.
        int s = swzLane(t.swz, l);
        if (!(mu.mask >> s & 1)) lanesOk = false;
        selA[l] = swzLane(mu.src[0].swz, s);
        selB[l] = swzLane(mu.src[1].swz, s);
      }
      if (!lanesOk) continue;
      Instr m = ad;
      m.op = OP_MAD;
      m.nsrc = 3;
      m.src[0] = mu.src[0];
      m.src[1] = mu.src[1];
      m.src[2] = ad.src[1 - side];
      // The mul sources may need a swizzle that ps_2_0 cannot express. All edits so far are in the
      // copy m, so giving up here leaves both instructions intact.
      if (!buildSwizzle(selA, ad.mask, ir.ps, &m.src[0].swz) || !buildSwizzle(selB, ad.mask, ir.ps, &m.src[1].swz)) continue;
      // -(a*b) equals (-a)*b, so negating one factor is enough. The xor cancels a negation that
      // the factor already had.
      if (t.mod == MOD_NEG) m.src[0].mod ^= MOD_NEG;
      if (!portsOk(m)) continue;
      ad = m;
      mu.op = OP_NOP;
      u.uses[t.index] = 0;
      break;
    }
  }
  dropNops(ir);
}

// "op s, ...; mov v.mask, s.swz" with s used once: op writes the lanes of v directly.
void coalesceMoves(ShaderIR& ir) {
  UseInfo u;
  u.compute(ir);
  for (size_t i = 0; i < ir.code.size(); i++) {
    Instr& mv = ir.code[i];
    // A move that saturates or modifies its source does work of its own and cannot simply vanish.
    if (mv.op != OP_MOV || mv.sat || mv.src[0].file != RF_VREG || mv.src[0].mod != MOD_NONE) continue;
    if (mv.dst.file != RF_VREG) continue;
    int s = mv.src[0].index;
    if (u.uses[s] != 1 || u.defs[s] != 1 || u.defAt[s] < 0) continue;
    Instr& d = ir.code[u.defAt[s]];
    LaneKind lk = laneKind(d.op);
    // This also stops at an instruction already turned into OP_NOP. In "op s; mov v, s; mov w, v"
    // the first move is absorbed, defAt[v] still names it, and the second move stays.
    if (lk == LK_NONE) continue;
    // new lane of v for each lane of s
    int from[4] = {-1, -1, -1, -1};
    bool ok = true;
    for (int l = 0; l < 4; l++) {
      if (!(mv.mask >> l & 1)) continue;
      int sl = swzLane(mv.src[0].swz, l);
      if (!(d.mask >> sl & 1)) ok = false;
      from[l] = sl;
    }
    // every lane d writes must land somewhere exactly once
    uint8_t covered = 0;
    for (int l = 0; l < 4; l++)
      if (from[l] >= 0) {
        // Two lanes of v taking the same lane of s would need op to compute that lane twice, so a
        // replicating move is left alone.
        if (covered >> from[l] & 1) ok = false;
        covered |= (uint8_t)(1 << from[l]);
      }
    // For "add s.xy" and "mov v.zw" with z from x and w from y, from is {-1, -1, 0, 1} and covered
    // is 3, equal to the mask of the add. A lane that was computed but not copied, or copied but
    // not computed, makes them differ.
    if (!ok || covered != d.mask) continue;
    Instr n = d;
    n.dst = mv.dst;
    n.mask = mv.mask;
    if (lk == LK_COMPONENTWISE) {
      for (int k = 0; k < d.nsrc && ok; k++) {
        // Source lanes follow the result: what fed lane from[l] of s must now feed lane l of v.
        int sel[4] = {0, 0, 0, 0};
        for (int l = 0; l < 4; l++)
          if (from[l] >= 0) sel[l] = swzLane(d.src[k].swz, from[l]);
        ok = buildSwizzle(sel, n.mask, ir.ps, &n.src[k].swz);
      }
    } else if (__builtin_popcount(n.mask) != 1) {
      // A scalar or dot result is moved only when it goes to a single lane.
      ok = false;
    }
    if (!ok) continue;
    d = n;
    mv.op = OP_NOP;
    u.defs[s] = 0;
  }
  dropNops(ir);
}

// vs: a temporary that only feeds one output move is written to the output directly.
void retargetOutputs(ShaderIR& ir) {
  std::vector<int> uses(ir.numVregs, 0);
  for (const Instr& in : ir.code) {
    for (int k = 0; k < in.nsrc; k++)
      if (in.src[k].file == RF_VREG) uses[in.src[k].index]++;
    if (readsDst(in) && in.dst.file == RF_VREG) uses[in.dst.index] += 2;
  }
  for (size_t i = 0; i < ir.code.size(); i++) {
    Instr& mv = ir.code[i];
    if (mv.op != OP_MOV || mv.sat || mv.dst.file == RF_VREG || mv.src[0].file != RF_VREG) continue;
    if (mv.src[0].mod != MOD_NONE || uses[mv.src[0].index] != 1) continue;
    int v = mv.src[0].index;
    // lanes of v must land on the same lanes of the output
    bool identity = true;
    for (int l = 0; l < 4; l++)
      if ((mv.mask >> l & 1) && swzLane(mv.src[0].swz, l) != l) identity = false;
    if (!identity) continue;
    bool ok = true;
    uint8_t written = 0;
    for (size_t j = 0; j < i; j++) {
      const Instr& d = ir.code[j];
      if (d.dst.file == RF_VREG && d.dst.index == v && !readsDst(d)) {
        if (d.op == OP_SINCOS || d.op == OP_TEX) ok = false;
        written |= d.mask;
      }
    }
    // A lane written to v but not copied by the move would otherwise appear in the output.
    if (!ok || (written & ~mv.mask)) continue;
    for (size_t j = 0; j < i; j++) {
      Instr& d = ir.code[j];
      if (d.dst.file == RF_VREG && d.dst.index == v && !readsDst(d)) {
        d.dst.file = mv.dst.file;
        d.dst.index = mv.dst.index;
      }
    }
    mv.op = OP_NOP;
  }
  std::vector<Instr> out;
  for (const Instr& in : ir.code)
    if (in.op != OP_NOP) out.push_back(in);
  ir.code.swap(out);
}

// ps: "op t, ...; mov_sat x, t" with t used once becomes "op_sat x, ...".
void foldSaturate(ShaderIR& ir) {
  std::vector<int> uses(ir.numVregs, 0), defs(ir.numVregs, 0), defAt(ir.numVregs, -1);
  for (size_t i = 0; i < ir.code.size(); i++) {
    const Instr& in = ir.code[i];
    for (int k = 0; k < in.nsrc; k++)
      if (in.src[k].file == RF_VREG) uses[in.src[k].index]++;
    if (in.dst.file == RF_VREG) {
      if (readsDst(in)) uses[in.dst.index] += 2;
      else {
        defs[in.dst.index]++;
        defAt[in.dst.index] = (int)i;
      }
    }
  }
  for (size_t i = 0; i < ir.code.size(); i++) {
    Instr& mv = ir.code[i];
    if (mv.op != OP_MOV || !mv.sat || mv.src[0].file != RF_VREG || mv.src[0].mod != MOD_NONE) continue;
    int v = mv.src[0].index;
    if (uses[v] != 1 || defs[v] != 1 || defAt[v] < 0) continue;
    Instr& d = ir.code[defAt[v]];
    if (d.sat || d.op == OP_TEX || d.op == OP_SINCOS || d.op == OP_TEXKILL) continue;
    bool identity = true;
    for (int l = 0; l < 4; l++)
      if ((mv.mask >> l & 1) && swzLane(mv.src[0].swz, l) != l) identity = false;
    // The masks must be equal. An extra lane in d would be written into the target of the move,
    // and a missing one would leave part of that target unset.
    if (!identity || (d.mask & ~mv.mask) || (mv.mask & ~d.mask)) continue;
    if (mv.dst.file != RF_VREG) continue;  // ps outputs are written by mov only
    d.sat = true;
    d.dst = mv.dst;
    mv.op = OP_NOP;
  }
  std::vector<Instr> out;
  for (const Instr& in : ir.code)
    if (in.op != OP_NOP) out.push_back(in);
  ir.code.swap(out);
}

}  // namespace

// Slot cost of one instruction. Macro instructions cost several slots, and declarations and
// constant definitions cost none. The model matters for lrp: one slot in a pixel shader, two in a
// vertex shader.
int instrSlots(int op, bool ps) {
  switch (op) {
    case OP_DCL: case OP_DEF: case OP_DEFB: case OP_DEFI: case OP_COMMENT: case OP_END: case OP_NOP: return 0;
    case OP_NRM: case OP_POW: case OP_SGN: case OP_M4x3: case OP_M3x3: return 3;
    case OP_CRS: case OP_M3x2: return 2;
    case OP_M4x4: case OP_M3x4: return 4;
    case OP_MOVA: return 1;
    case OP_SINCOS: return 8;
    case OP_LRP: return ps ? 1 : 2;
    default: return 1;
  }
}

// Changes ir in place. The steps up to the rewrite index their tables by virtual number, so
// operands get their final registers only after temporaries, uniforms and literals are all placed;
// slots are counted last, on the code that remains.
void allocateRegisters(Ctx& c, ShaderIR& ir, SrcLoc at) {
  const Limits& lim = ir.ps ? kPS : kVS;
  // Runs before the folding passes because a read by a dead instruction would raise a use count
  // above one and block a fold.
  deadCode(ir);
  fuseMad(ir);
  coalesceMoves(ir);
  if (!ir.ps) retargetOutputs(ir);
  else foldSaturate(ir);
  deadCode(ir);

  // ---- texture indirections (ps)
  if (ir.ps) {
    std::vector<int> depth(ir.numVregs, 0);  // dependent-read depth of a value
    std::vector<bool> isTex(ir.numVregs, false);
    int worst = 0;
    for (const Instr& in : ir.code) {
      if (in.op == OP_TEX) {
        int lvl = 1;
        // A coordinate taken straight from an input gives level 1. One held in a temporary gives
        // at least 2, even when it was only computed from inputs. Reading a texture with a
        // coordinate derived from that result gives 3.
        if (in.src[0].file == RF_VREG) lvl = 1 + std::max(1, depth[in.src[0].index]);
        worst = std::max(worst, lvl);
        if (in.dst.file == RF_VREG) {
          depth[in.dst.index] = lvl;
          isTex[in.dst.index] = true;
        }
        continue;
      }
      if (in.dst.file != RF_VREG || readsDst(in)) continue;
      int d = 0;
      for (int k = 0; k < in.nsrc; k++)
        if (in.src[k].file == RF_VREG) d = std::max(d, depth[in.src[k].index]);
      // The depth ends up at least 1 for moves too: a move of a value without texture history gets
      // 1, and other moves pass their source depth on.
      if (in.op != OP_MOV || d == 0) d = std::max(d, 1);
      // A register filled by partial writes keeps the depth of its deepest part.
      depth[in.dst.index] = std::max(depth[in.dst.index], d);
    }
    if (worst > lim.indirections)
      c.diag.error(at, 4509, "too many texture indirections (%d); ps_2_0 allows %d", worst, lim.indirections);
  }

  // ---- temporaries: linear scan over lanes. A value written only in its x lane is
  // packed into any free lane of a register; wider values keep their lanes.
  std::vector<int> lastUse(ir.numVregs, -1), phys(ir.numVregs, -1), lane(ir.numVregs, -1);
  std::vector<uint8_t> written(ir.numVregs, 0);
  std::vector<bool> packable(ir.numVregs, true);
  for (size_t i = 0; i < ir.code.size(); i++) {
    const Instr& in = ir.code[i];
    for (int k = 0; k < in.nsrc; k++)
      if (in.src[k].file == RF_VREG) {
        lastUse[in.src[k].index] = (int)i;
        // A texture coordinate is read from fixed lanes, so it cannot be moved to an arbitrary
        // one. The same holds for the texkill register below.
        if (in.op == OP_TEX && k == 0) packable[in.src[k].index] = false;
      }
    if (in.dst.file == RF_VREG) {
      if (readsDst(in)) {
        lastUse[in.dst.index] = (int)i;
        packable[in.dst.index] = false;
      } else {
        // Collects the lanes of all writes. The register is chosen at the first write, and lanes
        // that are filled later must be reserved already.
        written[in.dst.index] |= in.mask;
        if (laneKind(in.op) == LK_NONE) packable[in.dst.index] = false;
      }
    }
  }
  for (int v = 0; v < ir.numVregs; v++)
    if (written[v] != 1) packable[v] = false;
  // One mask of occupied lanes per register. There are far more entries than either model has
  // registers, so the scan can go past the limit and the error can report how many are needed.
  std::vector<uint8_t> busy(64, 0);
  int maxTemps = 0;
  for (size_t i = 0; i < ir.code.size(); i++) {
    Instr& in = ir.code[i];
    // Assignment happens before the release of sources that die here, so the result does not take
    // over their lanes in the same instruction.
    if (in.dst.file == RF_VREG && !readsDst(in) && phys[in.dst.index] < 0) {
      int v = in.dst.index;
      // macro instructions must not share a register with their sources
      uint64_t exclude = 0;
      if (in.op == OP_SINCOS || (in.op == OP_LRP && !ir.ps))
        for (int k = 0; k < in.nsrc; k++)
          if (in.src[k].file == RF_VREG && phys[in.src[k].index] >= 0) exclude |= 1ull << phys[in.src[k].index];
      int best = -1, bestLane = -1;
      // With x, y and z of r0 occupied, a packed scalar gets r0.w, and a gap too narrow for a
      // vector is put to use.
      if (packable[v]) {
        // fullest register with a free lane
        int bestBusy = -1;
        for (int r = 0; r < 64; r++) {
          if ((exclude >> r & 1) || busy[r] == 0xF) continue;
          int n = __builtin_popcount(busy[r]);
          if (n > bestBusy) {
            bestBusy = n;
            best = r;
            if (n == 3) break;
          }
          // An empty register ends the search. If a partly filled one was found before it, that
          // one stays chosen.
          if (busy[r] == 0 && best >= 0) break;
        }
        if (best >= 0)
          for (int l = 0; l < 4; l++)
            if (!(busy[best] >> l & 1)) {
              bestLane = l;
              break;
            }
      } else {
        // Takes the lowest register whose occupied lanes do not collide. A value in xy can share a
        // register with one in zw, since neither has to move.
        for (int r = 0; r < 64 && best < 0; r++)
          if (!(exclude >> r & 1) && !(busy[r] & written[v])) best = r;
      }
      if (best < 0) c.diag.error(at, 4550, "too many temporary registers needed");
      phys[v] = best;
      lane[v] = bestLane;
      busy[best] |= bestLane >= 0 ? (uint8_t)(1 << bestLane) : written[v];
      maxTemps = std::max(maxTemps, best + 1);
      if (lastUse[v] < 0) lastUse[v] = (int)i;  // written, never read
    }
    // Frees the lanes at the last read. An operand that appears twice is released twice, which is
    // harmless because clearing the same bits again changes nothing.
    auto release = [&](int v) {
      if (lastUse[v] != (int)i || phys[v] < 0) return;
      busy[phys[v]] &= (uint8_t)~(lane[v] >= 0 ? (1 << lane[v]) : written[v]);
    };
    for (int k = 0; k < in.nsrc; k++)
      if (in.src[k].file == RF_VREG) release(in.src[k].index);
    if (in.dst.file == RF_VREG) release(in.dst.index);
  }
  // packed scalars: move their lane
  for (Instr& in : ir.code) {
    for (int k = 0; k < in.nsrc; k++) {
      Operand& o = in.src[k];
      if (o.file == RF_VREG && lane[o.index] >= 0) {
        int l = lane[o.index];
        // Only x of a packed value was ever written, so reading its new lane in all positions
        // gives the same value under any mask.
        o.swz = swzMake(l, l, l, l);
      }
    }
    if (in.dst.file == RF_VREG && !readsDst(in) && lane[in.dst.index] >= 0) {
      int l = lane[in.dst.index];
      in.mask = (uint8_t)(1 << l);
      // If "add v.x, a.yzxw, b" is packed into w, the mask becomes w and the swizzle of a becomes
      // yyyy, because y is what fed the x lane. Scalar and dot ops need no such change; their
      // result does not depend on which lane is written.
      if (laneKind(in.op) == LK_COMPONENTWISE)
        for (int k = 0; k < in.nsrc; k++) {
          Operand& o = in.src[k];
          if (o.file == RF_VREG && lane[o.index] >= 0) continue;  // already a replicate
          int sel = swzLane(o.swz, 0);
          o.swz = swzMake(sel, sel, sel, sel);
        }
    }
  }
  if (maxTemps > lim.temps)
    c.diag.error(at, 4550, "shader needs %d temporary registers; %s has %d (r0 to r%d)", maxTemps, c.profile, lim.temps, lim.temps - 1);
  ir.numTemps = maxTemps;

  // ---- uniforms: used extent, then registers (explicit bindings first)
  for (UniformInfo& u : ir.uniforms) u.usedCount = 0;
  // Finds the uniform whose virtual range contains the operand and extends its used extent. If
  // element 2 is the highest one read in an array of four, three registers are needed. With
  // relative addressing the element is unknown here, so the full array is reserved.
  auto noteUse = [&](const Operand& o) {
    for (UniformInfo& u : ir.uniforms) {
      if (o.file == RF_UNIFORM && !u.sampler && o.index >= u.vbase && o.index < u.vbase + u.regCount) {
        u.used = true;
        u.usedCount = std::max(u.usedCount, o.rel ? u.regCount : o.index - u.vbase + 1);
      }
      if (o.file == RF_SAMPLER && u.sampler && o.index >= u.vbase && o.index < u.vbase + u.regCount) {
        u.used = true;
        u.usedCount = std::max(u.usedCount, o.index - u.vbase + 1);
      }
    }
  };
  for (const Instr& in : ir.code)
    for (int k = 0; k < in.nsrc; k++) noteUse(in.src[k]);
  // Index of the uniform holding each register, or -1 when free. Keeping the index rather than a
  // flag lets the overlap error name the other uniform.
  std::vector<int> constOwner(lim.consts + 64, -1), samplerOwner(32, -1);
  for (int pass = 0; pass < 2; pass++) {
    for (size_t ui = 0; ui < ir.uniforms.size(); ui++) {
      UniformInfo& u = ir.uniforms[ui];
      // Pass 0 takes uniforms with an explicit register and pass 1 the others, which then fit
      // around them. In one pass, an automatic choice could occupy a register that a later binding
      // asks for.
      if (!u.used || (pass == 0) != (u.explicitReg >= 0)) continue;
      int cap = u.sampler ? (ir.ps ? lim.samplers : 0) : lim.consts;
      std::vector<int>& owner = u.sampler ? samplerOwner : constOwner;
      int need = u.sampler ? u.usedCount : u.usedCount;
      if (u.sampler && !ir.ps) c.diag.error(u.var->loc, 4532, "samplers are not available in vs_2_0");
      int base = u.explicitReg;
      if (base < 0) {
        // First fit for a run of consecutive registers, needed because elements are addressed as
        // an offset from the base.
        for (base = 0; base + need <= cap; base++) {
          bool free = true;
          for (int k = 0; k < need && free; k++) free = owner[base + k] < 0;
          if (free) break;
        }
      }
      // Covers a failed search as well as an explicit binding that is too high. With cap 32 and
      // need 4 the search ends at base 29, and 29 + 4 exceeds 32.
      if (base + need > cap)
        c.diag.error(u.var->loc, 4550, "'%s' does not fit: %s has %d %s registers", u.name.c_str(), c.profile, cap,
                     u.sampler ? "sampler" : "constant");
      for (int k = 0; k < need; k++) {
        if (owner[base + k] >= 0)
          c.diag.error(u.var->loc, 4500, "'%s' overlaps '%s' in register %c%d", u.name.c_str(),
                       ir.uniforms[owner[base + k]].name.c_str(), u.sampler ? 's' : 'c', base + k);
        owner[base + k] = (int)ui;
      }
      u.finalReg = base;
    }
  }
  // literal constants in the free registers
  std::vector<int> defReg(ir.defs.size(), -1);
  {
    std::vector<bool> defUsed(ir.defs.size(), false);
    for (const Instr& in : ir.code)
      for (int k = 0; k < in.nsrc; k++)
        if (in.src[k].file == RF_DEFC) defUsed[in.src[k].index] = true;
    // Moves upwards only, so literals get increasing register numbers in the gaps left by
    // uniforms.
    int r = 0;
    for (size_t d = 0; d < ir.defs.size(); d++) {
      if (!defUsed[d]) continue;
      while (r < lim.consts && constOwner[r] >= 0) r++;
      if (r >= lim.consts)
        c.diag.error(at, 4550, "shader needs more than the %d constant registers of %s (uniforms and literals)", lim.consts, c.profile);
      defReg[d] = r++;
    }
  }
  // ---- rewrite
  auto rewrite = [&](Operand& o) {
    switch (o.file) {
      case RF_VREG:
        o.file = RF_TEMP;
        o.index = phys[o.index];
        break;
      case RF_UNIFORM:
        for (const UniformInfo& u : ir.uniforms)
          if (!u.sampler && o.index >= u.vbase && o.index < u.vbase + u.regCount) {
            // The offset within the uniform is kept: with vbase 8 and finalReg 5, index 10 becomes
            // c7.
            o.index = u.finalReg + (o.index - u.vbase);
            // The index is now a final register and could fall into the virtual range of another
            // uniform, so the loop must stop here.
            break;
          }
        o.file = RF_CONST;
        break;
      case RF_DEFC:
        o.file = RF_CONST;
        o.index = defReg[o.index];
        break;
      case RF_SAMPLER:
        for (const UniformInfo& u : ir.uniforms)
          if (u.sampler && o.index >= u.vbase && o.index < u.vbase + u.regCount) {
            o.index = u.finalReg + (o.index - u.vbase);
            break;
          }
        break;
    }
  };
  for (Instr& in : ir.code) {
    rewrite(in.dst);
    for (int k = 0; k < in.nsrc; k++) rewrite(in.src[k]);
  }
  for (SamplerDecl& s : ir.samplers) {
    // Declarations hold a bare index, so a temporary operand sends it through the same mapping as
    // the code that reads the sampler.
    Operand o;
    o.file = RF_SAMPLER;
    o.index = s.index;
    rewrite(o);
    s.index = o.index;
  }
  // literal slots keep their order; record the final registers for def
  std::vector<std::array<float, 4>> defs;
  std::vector<int> regs;
  for (size_t d = 0; d < ir.defs.size(); d++)
    if (defReg[d] >= 0) {
      defs.push_back(ir.defs[d]);
      regs.push_back(defReg[d]);
    }
  ir.defs = defs;
  // Runs parallel to ir.defs, which now holds just the literals still in use.
  ir.defUsed = regs;  // now: the c# of each def

  // ---- instruction slots
  int slots = 0, tex = 0, alu = 0;
  for (const Instr& in : ir.code) {
    int s = instrSlots(in.op, ir.ps);
    slots += s;
    // texkill counts against the texture budget although it samples nothing.
    if (in.op == OP_TEX || in.op == OP_TEXKILL) tex += s;
    else alu += s;
  }
  if (!ir.ps && slots > lim.slots)
    c.diag.error(at, 5608, "compiled shader code uses too many instruction slots (%d); the maximum for vs_2_0 is %d", slots, lim.slots);
  // A pixel shader is checked by kind. The two budgets, 64 and 32, add up to the total of 96, so
  // passing both also keeps the total within range.
  if (ir.ps && alu > lim.aluSlots)
    c.diag.error(at, 5608, "compiled shader code uses too many arithmetic instruction slots (%d); the maximum for ps_2_0 is %d", alu, lim.aluSlots);
  if (ir.ps && tex > lim.texSlots)
    c.diag.error(at, 5609, "compiled shader code uses too many texture instruction slots (%d); the maximum for ps_2_0 is %d", tex, lim.texSlots);
}

}  // namespace hlsl
