// The compiler core: corpus compiles, diagnostics with positions, preprocessor, limits.
#include <gtest/gtest.h>

#include <string>

#include "bytecode_rules.h"
#include "corpus_util.h"

namespace {

struct MapIncluder : HlslIncluder {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> opened;
  bool open(bool, const char* name, const void*, const void** data, size_t* size) override {
    for (auto& f : files)
      if (f.first == name) {
        opened.push_back(name);
        *data = f.second.data();
        *size = f.second.size();
        return true;
      }
    return false;
  }
  void close(const void*) override {}
};

HlslResult compile(const std::string& src, const char* profile = "ps_2_0", uint32_t flags = 0,
                   HlslIncluder* inc = nullptr, std::vector<HlslMacro> macros = {}) {
  HlslCompileArgs a;
  a.source = src.data();
  a.sourceSize = src.size();
  a.fileName = "t.hlsl";
  a.entry = "main";
  a.profile = profile;
  a.flags = flags;
  a.includer = inc;
  a.macros = macros;
  return hlslCompile(a);
}

std::string listing(const HlslResult& r) {
  std::string s;
  hlslDisassemble(r.code.data(), r.code.size() * 4, &s);
  return s;
}

TEST(Corpus, EveryShaderCompilesForItsStages) {
  std::vector<CorpusShader> all = corpusShaders();
  ASSERT_GE(all.size(), 20u);
  for (const CorpusShader& s : all) {
    ASSERT_FALSE(s.stages.empty()) << s.file;
    for (const std::string& st : s.stages) {
      HlslResult r = compileCorpus(s.file, st);
      EXPECT_TRUE(r.ok) << s.file << " " << st << ":\n" << r.errors;
      std::string l = listing(r);
      EXPECT_NE(l.find("instruction slots used"), std::string::npos) << s.file;
      EXPECT_EQ(checkSm2Rules(r.code), "") << s.file << " " << st << ":\n" << l;
    }
  }
}

// Shaders in the style of classic Direct3D 9 samples (entry points VS and PS, effect-file
// habits: semantics on uniforms, sampler_state blocks, uniform defaults) compile to code
// that follows the shader-model-2 rules.
TEST(Samples, CompileToValidCode) {
  const char* files[] = {"normalmap.hlsl", "blur.hlsl", "toon.hlsl", "fog.hlsl"};
  for (const char* f : files) {
    std::string path = std::string(HLSL_SAMPLES_DIR) + "/" + f, src;
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr) << path;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) src.append(buf, n);
    fclose(fp);
    for (const char* stage : {"VS", "PS"}) {
      if (src.substr(0, src.find('\n')).find(std::string(" ") + stage) == std::string::npos) continue;
      HlslCompileArgs a;
      a.source = src.data();
      a.sourceSize = src.size();
      a.fileName = f;
      a.entry = stage;
      a.profile = stage[0] == 'V' ? "vs_2_0" : "ps_2_0";
      HlslResult r = hlslCompile(a);
      ASSERT_TRUE(r.ok) << f << " " << stage << ":\n" << r.errors;
      EXPECT_EQ(checkSm2Rules(r.code), "") << f << " " << stage << ":\n" << listing(r);
    }
  }
}

struct ErrorCase {
  const char* what;
  const char* source;
  const char* profile;
  uint32_t flags;
  const char* expect;  // substring of the diagnostics, position included
};

const ErrorCase kErrors[] = {
    {"syntax error", "float4 main() : COLOR {\n  return 1 +;\n}\n", "ps_2_0", 0, "t.hlsl(2,13): error X3000: syntax error"},
    {"undefined name", "float4 main() : COLOR {\n  return foo;\n}\n", "ps_2_0", 0,
     "t.hlsl(2,10): error X3004: undeclared identifier 'foo'"},
    {"type mismatch", "float4 main() : COLOR {\n  float2 a = 1;\n  float4 b = a;\n  return b;\n}\n", "ps_2_0", 0,
     "t.hlsl(3,14): error X3017: cannot implicitly convert from 'float2' to 'float4'"},
    {"wrong profile", "float4 main() : COLOR { return 1; }\n", "ps_3_0", 0, "error X3523: invalid target 'ps_3_0'"},
    {"over the instruction limit (reported at the entry function)",
     "float4 x;\nfloat4 main() : COLOR {\n  float4 a = x;\n  for (int i = 0; i < 70; i++) a = a * x + 1;\n  return a;\n}\n",
     "ps_2_0", 0, "t.hlsl(2,8): error X5608: compiled shader code uses too many arithmetic instruction slots"},
    {"over the vertex instruction limit, entry after other functions",
     "float4 x;\nfloat4 grow(float4 a) { return a * x + 1; }\n\nfloat4 main() : POSITION {\n  float4 a = x;\n"
     "  for (int i = 0; i < 300; i++) a = grow(a);\n  return a;\n}\n",
     "vs_2_0", 0, "t.hlsl(4,8): error X5608: compiled shader code uses too many instruction slots"},
    {"missing include", "#include \"nothere.h\"\nfloat4 main() : COLOR { return 1; }\n", "ps_2_0", 0,
     "t.hlsl(1,2): error X1507: failed to open source file: 'nothere.h'"},
    {"warning as error", "float4 main(float4 t : TEXCOORD0) : COLOR {\n  float2 a = t;\n  return a.xyxy;\n}\n", "ps_2_0",
     HLSL_FLAG_WARNINGS_ARE_ERRORS, "t.hlsl(2,14): error X3206: implicit truncation of vector type"},
    {"tex2D in vs", "sampler2D s;\nfloat4 main(float2 uv : TEXCOORD0) : POSITION {\n  return tex2D(s, uv);\n}\n", "vs_2_0", 0,
     "error X4532: texture sampling is not available in vs_2_0"},
    {"tex2Dlod in ps", "sampler2D s;\nfloat4 main(float4 uv : TEXCOORD0) : COLOR {\n  return tex2Dlod(s, uv);\n}\n", "ps_2_0", 0,
     "t.hlsl(3,10): error X4532: 'tex2Dlod' needs shader model 3"},
    {"ddx in ps", "float4 main(float4 uv : TEXCOORD0) : COLOR {\n  return ddx(uv);\n}\n", "ps_2_0", 0,
     "error X4532: 'ddx' needs shader model 3"},
    {"recursion", "float f(float x) { return f(x); }\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return f(t.x); }\n",
     "ps_2_0", 0, "error X3500: 'f': recursive function calls are not allowed"},
    {"loop without constant bound",
     "float4 n;\nfloat4 main() : COLOR {\n  float a = 0;\n  for (int i = 0; i < n.x; i++) a += 1;\n  return a;\n}\n", "ps_2_0", 0,
     "error X3511: unable to unroll loop"},
    {"missing entry point", "float4 other() : COLOR { return 1; }\n", "ps_2_0", 0, "error X3501: 'main': entrypoint not found"},
    {"uninitialized variable", "float4 main() : COLOR {\n  float4 a;\n  return a * 2;\n}\n", "ps_2_0", 0,
     "error X4000: variable used without having been completely initialized"},
    {"assignment to a uniform", "float4 k;\nfloat4 main() : COLOR {\n  k = 1;\n  return k;\n}\n", "ps_2_0", 0,
     "t.hlsl(3,3): error X3025: l-value specifies const object 'k'"},
    {"overlapping registers", "float4 a : register(c0);\nfloat4x4 b : register(c0);\nfloat4 main() : COLOR { return a + b[1]; }\n",
     "ps_2_0", 0, "error X4500"},
    {"too many temporaries",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n"
     "  float4 v[16];\n  for (int i = 0; i < 16; i++) v[i] = frac(t * (i + 2.5));\n"
     "  float4 s = 0;\n  for (int j = 15; j >= 0; j--) s = s * v[j] + v[15 - j];\n  return s;\n}\n",
     "ps_2_0", 0, "temporary registers"},
    {"texture indirections",
     "sampler2D s;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR {\n  float4 a = tex2D(s, uv);\n"
     "  a = tex2D(s, a.xy);\n  a = tex2D(s, a.yx);\n  a = tex2D(s, a.xy);\n  a = tex2D(s, a.zw);\n  return a;\n}\n",
     "ps_2_0", 0, "error X4509: too many texture indirections (5); ps_2_0 allows 4"},
    {"too many constants", "float4 k[40];\nfloat4 main() : COLOR {\n  float4 s = 0;\n  for (int i = 0; i < 40; i++) s += k[i];\n  return s;\n}\n",
     "ps_2_0", 0, "t.hlsl(1,8): error X4550: 'k' does not fit: ps_2_0 has 32 constant registers"},
    {"#error", "#error stop here\n", "ps_2_0", 0, "t.hlsl(1,2): error X1003: #error stop here"},
    {"missing #endif", "#if 1\nfloat4 main() : COLOR { return 1; }\n", "ps_2_0", 0, "t.hlsl(1,2): error X1004"},
    {"missing semantic", "float4 main(float4 t) : COLOR { return t; }\n", "ps_2_0", 0, ""},
    {"bad output semantic", "float4 main() : TEXCOORD0 { return 1; }\n", "ps_2_0", 0, "invalid ps_2_0 output semantic"},
};

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, FailWithPositionAndMessage) {
  const ErrorCase& c = GetParam();
  HlslResult r = compile(c.source, c.profile, c.flags);
  if (!*c.expect) return;  // cases that only must not crash
  EXPECT_FALSE(r.ok) << c.what;
  EXPECT_TRUE(r.code.empty()) << c.what;
  EXPECT_NE(r.errors.find(c.expect), std::string::npos) << c.what << ":\n" << r.errors;
}

INSTANTIATE_TEST_SUITE_P(Table, Errors, ::testing::ValuesIn(kErrors));

TEST(Diagnostics, WarningWithoutTheFlagStillCompiles) {
  HlslResult r = compile("float4 main(float4 t : TEXCOORD0) : COLOR {\n  float2 a = t;\n  return a.xyxy;\n}\n");
  EXPECT_TRUE(r.ok) << r.errors;
  EXPECT_NE(r.errors.find("t.hlsl(2,14): warning X3206: implicit truncation of vector type"), std::string::npos) << r.errors;
}

TEST(Diagnostics, ErrorsInIncludedFilesNameThatFile) {
  MapIncluder inc;
  inc.files.push_back({"inc/a.h", "float4 f() {\n  return undefined_thing;\n}\n"});
  HlslResult r = compile("#include \"inc/a.h\"\nfloat4 main() : COLOR { return f(); }\n", "ps_2_0", 0, &inc);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("inc/a.h(2,10): error X3004: undeclared identifier 'undefined_thing'"), std::string::npos) << r.errors;
}

TEST(Preprocessor, MacrosConditionalsAndLine) {
  const char* src =
      "#define ADD(a, b) ((a) + (b))\n"
      "#define STR(x) #x\n"
      "#define CAT(a, b) a##b\n"
      "#define EMPTY\n"
      "#if ADD(1, 2) * 2 == 6 && defined(EMPTY) && !defined(NOPE)\n"
      "float4 CAT(ma, in)() : COLOR { return ADD(0.25, VAL); }\n"
      "#elif 1\n"
      "#error wrong branch\n"
      "#else\n"
      "#error wrong branch\n"
      "#endif\n"
      "#line 100 \"renamed.hlsl\"\n"
      "float4 broken() { return nothing; }\n";
  HlslResult r = compile(src, "ps_2_0", 0, nullptr, {{"VAL", "0.5"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("renamed.hlsl(100,26): error X3004: undeclared identifier 'nothing'"), std::string::npos) << r.errors;
  r = compile(std::string(src, strstr(src, "#line") - src), "ps_2_0", 0, nullptr, {{"VAL", "0.5"}});
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_NE(listing(r).find("0.75"), std::string::npos) << listing(r);
}

// Found by the fuzz target: a floating literal beyond the range of an #if integer.
TEST(Preprocessor, HugeFloatingLiteralsInConditions) {
  HlslResult r = compile("#if 1e300 > 0 && -1e300 < 0\nfloat4 main() : COLOR { return 1; }\n#endif\n");
  EXPECT_TRUE(r.ok) << r.errors;
}

// A scalar made a vector is read through a replicate swizzle (dp3 of r0.x reads only r0.x).
TEST(Codegen, ASplatScalarFeedsAVectorOperation) {
  HlslResult r = compile(
      "float4 main(float4 tc : TEXCOORD0) : COLOR { float3 n = normalize(float3(tc.x - 0.6)); return float4(n, 1); }");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(checkSm2Rules(r.code), "") << listing(r);
}

TEST(Preprocessor, IncludesGoThroughTheIncluderInOrder) {
  MapIncluder inc;
  inc.files.push_back({"a.h", "#include \"b.h\"\n#define FROM_A 1\n"});
  inc.files.push_back({"b.h", "#define FROM_B 2\n"});
  HlslResult r = compile("#include \"a.h\"\n#include <b.h>\nfloat4 main() : COLOR { return FROM_A + FROM_B; }\n", "ps_2_0", 0, &inc);
  ASSERT_TRUE(r.ok) << r.errors;
  ASSERT_EQ(inc.opened.size(), 3u);
  EXPECT_EQ(inc.opened[0], "a.h");
  EXPECT_EQ(inc.opened[1], "b.h");
  EXPECT_EQ(inc.opened[2], "b.h");
}

TEST(Preprocessor, RecursiveMacrosAndIncludesEnd) {
  MapIncluder inc;
  inc.files.push_back({"self.h", "#include \"self.h\"\n"});
  HlslResult r = compile("#include \"self.h\"\n", "ps_2_0", 0, &inc);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("nested too deeply"), std::string::npos) << r.errors;
  r = compile("#define A A + 1\n#define B(x) B(x) * 2\nfloat4 A;\nfloat4 main() : COLOR { return B(1); }\n");
  EXPECT_FALSE(r.ok);  // "float4 A + 1;" is a syntax error, but expansion stops
}

TEST(Codegen, RegistersAndConstantTable) {
  HlslResult r = compile(
      "float4x4 m : register(c4);\nfloat4 unused;\nfloat4 k;\nsampler2D tex : register(s2);\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR { return mul(float4(uv, 0, 1), m) + k * tex2D(tex, uv); }\n");
  ASSERT_TRUE(r.ok) << r.errors;
  std::string l = listing(r);
  EXPECT_NE(l.find("//   m            c4       4"), std::string::npos) << l;
  EXPECT_NE(l.find("//   k            c0       1"), std::string::npos) << l;
  EXPECT_NE(l.find("//   tex          s2       1"), std::string::npos) << l;
  EXPECT_EQ(l.find("unused"), std::string::npos) << l;
  EXPECT_NE(l.find("dcl_2d s2"), std::string::npos) << l;
  EXPECT_NE(l.find("texld r"), std::string::npos) << l;
}

TEST(Codegen, PackMatrixFlagAndPragma) {
  const char* src = "float4x4 a;\n#pragma pack_matrix(column_major)\nfloat4x4 b;\n"
                    "float4 main(float4 p : POSITION) : POSITION { return mul(p, a) + mul(p, b); }\n";
  HlslResult r = compile(src, "vs_2_0", HLSL_FLAG_PACK_ROW_MAJOR);
  ASSERT_TRUE(r.ok) << r.errors;
  std::string l = listing(r);
  EXPECT_NE(l.find("row_major float4x4 a;"), std::string::npos) << l;
  EXPECT_NE(l.find("//   float4x4 b;"), std::string::npos) << l;
}

TEST(Preprocessor, PredefinedMacros) {
  HlslResult r = compile("\n\nfloat4 main() : COLOR {\n  return float4(__LINE__, 0.5, 0, 1);\n}\n");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_NE(listing(r).find("def c0, 4, 0.5, 0, 1"), std::string::npos) << listing(r);
  r = compile("#ifndef __FILE__\n#error no __FILE__\n#endif\nfloat4 main() : COLOR { return 1; }\n");
  EXPECT_TRUE(r.ok) << r.errors;
}

TEST(Disassembler, RejectsMalformedBytecode) {
  std::string out;
  uint32_t bad1[] = {0xFFFE0200u, 0x0000FFFEu | (100u << 16)};
  EXPECT_FALSE(hlslDisassemble(bad1, sizeof bad1, &out));
  uint32_t bad2[] = {0x12345678u, 0x0000FFFFu};
  EXPECT_FALSE(hlslDisassemble(bad2, sizeof bad2, &out));
  uint32_t bad3[] = {0xFFFF0200u, 0x04000001u};
  EXPECT_FALSE(hlslDisassemble(bad3, sizeof bad3, &out));
  EXPECT_FALSE(hlslDisassemble(bad1, 6, &out));
}

}  // namespace
