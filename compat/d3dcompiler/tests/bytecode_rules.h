// A checker of the shader-model-2 rules that Wine does not enforce but the Direct3D 9
// runtime's validator does: register ranges, declarations before use, temporaries
// written before they are read, read ports, ps_2_0 swizzles, scalar-instruction
// replicate swizzles, texld/texkill/sincos operand rules and ps_2_0 output writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string checkSm2Rules(const std::vector<uint32_t>& code) {
  char buf[256];
  if (code.empty()) return "empty";
  bool ps = (code[0] >> 16) == 0xFFFF;
  auto type = [](uint32_t t) { return (int)(((t >> 28) & 7) | ((t >> 8) & 0x18)); };
  auto num = [](uint32_t t) { return (int)(t & 0x7FF); };
  uint8_t tempWritten[32] = {0};
  bool declared[32][32] = {{false}};  // [type][index]
  size_t i = 1;
  int line = 0;
  while (i < code.size()) {
    uint32_t tok = code[i];
    int op = (int)(tok & 0xFFFF);
    if (op == 0xFFFF) return "";
    if (op == 0xFFFE) {
      i += 1 + ((tok >> 16) & 0x7FFF);
      continue;
    }
    int len = (int)((tok >> 24) & 0xF);
    if (i + 1 + len > code.size()) return "instruction past the end";
    const uint32_t* a = &code[i + 1];
    line++;
    auto fail = [&](const char* what) {
      snprintf(buf, sizeof buf, "instruction %d (opcode %d): %s", line, op, what);
      return std::string(buf);
    };
    if (op == 31) {  // dcl
      if (len != 2) return fail("dcl length");
      int t = type(a[1]);
      declared[t][num(a[1])] = true;
      i += 1 + len;
      continue;
    }
    if (op == 81) {  // def
      if (len != 5 || type(a[0]) != 2) return fail("def");
      i += 1 + len;
      continue;
    }
    bool hasDst = op != 65;  // texkill has only a register operand
    int first = 0;
    if (hasDst) {
      uint32_t d = a[0];
      int t = type(d), n = num(d);
      int mask = (int)((d >> 16) & 0xF);
      if (mask == 0) return fail("empty write mask");
      if (ps) {
        if (t != 0 && t != 8 && t != 9) return fail("ps_2_0 destination must be r#, oC# or oDepth");
        if ((t == 8 || t == 9) && op != 1) return fail("ps_2_0 outputs are written by mov only");
        if (t == 8 && n > 3) return fail("oC# out of range");
      } else {
        if (t != 0 && t != 4 && t != 5 && t != 6 && !(t == 3 && op == 46)) return fail("vs_2_0 destination must be r# or an output");
        if (op == 46 && (t != 3 || n != 0 || mask != 1)) return fail("mova writes a0.x");
        if (t == 6 && n > 7) return fail("oT# out of range");
        if (t == 5 && n > 1) return fail("oD# out of range");
        if (t == 4 && n > 2) return fail("oPos/oFog/oPts out of range");
        if (t == 4 && n != 0 && mask != 1) return fail("oFog/oPts take .x");
      }
      if (t == 0 && n >= 12) return fail("r# out of range");
      if (op == 66 && (t != 0 || mask != 0xF)) return fail("texld writes a full r# register");
      if (op == 37 && (t != 0 || (mask != 1 && mask != 2 && mask != 3))) return fail("sincos writes .x, .y or .xy of r#");
      first = 1;
    }
    int ports[32] = {0};
    int portIndex[32];
    for (int k = 0; k < 32; k++) portIndex[k] = -1;
    for (int k = first; k < len && op != 65; k++) {
      uint32_t s = a[k];
      int t = type(s), n = num(s);
      if (s & (1u << 13)) {  // relative: vs constants through a0.x only
        if (ps || t != 2 || k + 1 >= len || type(a[k + 1]) != 3) return fail("relative addressing");
        k++;
      }
      int swz = (int)((s >> 16) & 0xFF);
      int mod = (int)((s >> 24) & 0xF);
      if (mod != 0 && mod != 1) return fail("source modifier other than negate");
      if (t == 0) {
        if (n >= 12) return fail("r# out of range");
        int mask = hasDst ? (int)((a[0] >> 16) & 0xF) : 0xF;
        int need = 0;
        bool scalarOp = op == 6 || op == 7 || op == 14 || op == 15 || op == 32 || (op == 37 && k == 1);
        // dp3 and dp4 read the first three or all four lanes, through the swizzle
        if (op == 8 || op == 9)
          for (int l = 0; l < (op == 8 ? 3 : 4); l++) need |= 1 << ((swz >> (2 * l)) & 3);
        else if (op == 90 && k < 3) need = 3;
        else if (op == 90) need = 1 << (swz & 3);
        else if (op == 66 || op == 65) need = 0xF;
        else if (scalarOp) need = 1 << (swz & 3);
        else if (op == 37) need = 0;
        else
          for (int l = 0; l < 4; l++)
            if (mask >> l & 1) need |= 1 << ((swz >> (2 * l)) & 3);
        if (op == 66 && k == 1) need = 3;  // a 2D lookup reads .xy
        if ((tempWritten[n] & need) != need) return fail("temporary read before it is written");
      } else if (t == 1) {
        if (n >= (ps ? 2 : 16)) return fail("v# out of range");
        if (!declared[1][n]) return fail("v# read without dcl");
      } else if (t == 2) {
        if (n >= (ps ? 32 : 256)) return fail("c# out of range");
      } else if (t == 3 && ps) {
        if (n >= 8 || !declared[3][n]) return fail("t# out of range or without dcl");
      } else if (t == 10) {
        if (!ps || n >= 16 || !declared[10][n]) return fail("s# out of range or without dcl");
      } else {
        return fail("source register type not allowed");
      }
      bool scalarOp = op == 6 || op == 7 || op == 14 || op == 15 || op == 32 || (op == 37 && k == 1) || (op == 90 && k == 3);
      int l0 = swz & 3;
      bool replicate = swz == (l0 | (l0 << 2) | (l0 << 4) | (l0 << 6));
      if (scalarOp && !replicate) return fail("scalar instruction without a replicate swizzle");
      if (ps && !(op == 66 && k == 2)) {
        static const int kLegal[] = {0xE4, 0xC9, 0xD2, 0x1B, 0x00, 0x55, 0xAA, 0xFF};
        bool ok = false;
        for (int lg : kLegal) ok |= swz == lg;
        if (!ok) return fail("swizzle not available in ps_2_0");
      }
      if (op == 66 && k == 1 && (swz != 0xE4 || mod != 0 || (t != 0 && t != 3))) return fail("texld coordinate");
      if (op == 66 && k == 2 && t != 10) return fail("texld sampler");
      if (op == 37 && k >= 2 && t != 2) return fail("sincos constants");
      // read ports: one distinct c#, v# and t# per instruction (sincos constants aside)
      if ((t == 1 || t == 2 || t == 3) && !(op == 37 && k >= 2)) {
        if (portIndex[t] >= 0 && portIndex[t] != n) ports[t]++;
        portIndex[t] = n;
        if (ports[t] > 0) return fail("more than one register of a kind read (read port limit)");
      }
    }
    if (op == 65) {
      int t = type(a[0]);
      if (t != 0 && t != 3) return fail("texkill takes r# or t#");
      if (t == 0 && tempWritten[num(a[0])] != 0xF) return fail("texkill of a register not fully written");
    }
    if (hasDst && type(a[0]) == 0) tempWritten[num(a[0])] |= (uint8_t)((a[0] >> 16) & 0xF);
    i += 1 + len;
  }
  return "missing end token";
}
