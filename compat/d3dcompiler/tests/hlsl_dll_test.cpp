// Our d3dcompiler_43.dll through its exports, as the game calls it: flags 0x48001, the
// stage macro, an ID3DInclude that records what it opens, error blobs and listings.
#include <windows.h>
#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_util.h"

namespace {

struct Dll {
  HMODULE lib = nullptr;
  pD3DCompile compile = nullptr;
  pD3DDisassemble disasm = nullptr;
  HRESULT(WINAPI* createBlob)(SIZE_T, ID3DBlob**) = nullptr;
  Dll() {
    lib = LoadLibraryA(HLSL_DLL_PATH);
    if (!lib) return;
    compile = (pD3DCompile)GetProcAddress(lib, "D3DCompile");
    disasm = (pD3DDisassemble)GetProcAddress(lib, "D3DDisassemble");
    createBlob = (HRESULT(WINAPI*)(SIZE_T, ID3DBlob**))GetProcAddress(lib, "D3DCreateBlob");
  }
};

Dll& dll() {
  static Dll d;
  return d;
}

// Records the files it opens, like the game's include handler.
class RecordingInclude : public ID3DInclude {
 public:
  std::vector<std::string> opened;
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* size) override {
    std::string text;
    if (!readCorpusFile(name, &text)) {
      *data = nullptr;
      *size = 0;
      return E_FAIL;
    }
    opened.push_back(name);
    char* copy = new char[text.size() + 1];
    memcpy(copy, text.data(), text.size());
    *data = copy;
    *size = (UINT)text.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    delete[] static_cast<const char*>(data);
    return S_OK;
  }
};

std::string text(ID3DBlob* b) {
  if (!b) return "";
  return std::string((const char*)b->GetBufferPointer(), b->GetBufferSize());
}

class DllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dll().lib, nullptr) << "can't load " << HLSL_DLL_PATH;
    ASSERT_NE(dll().compile, nullptr);
    ASSERT_NE(dll().disasm, nullptr);
    ASSERT_NE(dll().createBlob, nullptr);
  }
  HRESULT compile(const std::string& src, const char* entry, const char* profile, const D3D_SHADER_MACRO* macros,
                  ID3DInclude* inc, UINT flags, ID3DBlob** code, ID3DBlob** errors, const char* name = "shader.sh") {
    return dll().compile(src.data(), src.size(), name, macros, inc, entry, profile, flags, 0, code, errors);
  }
};

TEST_F(DllTest, CompilesBothStagesWithTheGamesFlagsAndRecordsIncludes) {
  std::string src;
  ASSERT_TRUE(readCorpusFile("includes.hlsl", &src));
  RecordingInclude inc;
  D3D_SHADER_MACRO macros[] = {{"PSH", " 1"}, {nullptr, nullptr}};
  ID3DBlob *code = nullptr, *errors = nullptr;
  HRESULT hr = compile(src, "psh", "ps_2_0", macros, &inc, 0x48001, &code, &errors, "includes.hlsl");
  ASSERT_TRUE(SUCCEEDED(hr)) << text(errors);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(errors, nullptr);
  ASSERT_EQ(inc.opened.size(), 3u);
  EXPECT_EQ(inc.opened[0], "common_inc.hlsli");
  EXPECT_EQ(inc.opened[1], "common_inc2.hlsli");
  EXPECT_EQ(inc.opened[2], "common_inc.hlsli");
  ID3DBlob* listing = nullptr;
  ASSERT_TRUE(SUCCEEDED(dll().disasm(code->GetBufferPointer(), code->GetBufferSize(), 0, nullptr, &listing)));
  std::string l = text(listing);
  EXPECT_NE(l.find("// approximately "), std::string::npos);
  EXPECT_NE(l.find(" instruction slots used"), std::string::npos) << l;
  listing->Release();
  code->Release();
}

TEST_F(DllTest, CallerMacrosReachTheCode) {
  std::string src = "float4 main() : COLOR {\n#ifdef PSH\n  return VALUE;\n#else\n  return 0;\n#endif\n}\n";
  D3D_SHADER_MACRO macros[] = {{"VALUE", "float4(0.125, 0.375, 0, 1)"}, {"PSH", " 1"}, {nullptr, nullptr}};
  ID3DBlob *code = nullptr, *errors = nullptr;
  ASSERT_TRUE(SUCCEEDED(compile(src, "main", "ps_2_0", macros, nullptr, 0x48001, &code, &errors))) << text(errors);
  ID3DBlob* listing = nullptr;
  ASSERT_TRUE(SUCCEEDED(dll().disasm(code->GetBufferPointer(), code->GetBufferSize(), 0, nullptr, &listing)));
  std::string l = text(listing);
  EXPECT_NE(l.find("0.125, 0.375"), std::string::npos) << l;
  listing->Release();
  code->Release();
}

TEST_F(DllTest, ErrorsComeBackAsTextWithAFailingResultAndNoCode) {
  struct Case {
    const char* src;
    const char* profile;
    const char* expect;
  } cases[] = {
      {"float4 psh() : COLOR { return 1 }\n", "ps_2_0", "shader.sh(1,33): error X3000: syntax error"},
      {"float4 psh() : COLOR { return x; }\n", "ps_2_0", "shader.sh(1,31): error X3004: undeclared identifier 'x'"},
      {"float4 psh() : COLOR { return 1; }\n", "vs_3_0", "error X3523: invalid target 'vs_3_0'"},
      {"#include \"missing.sh\"\n", "ps_2_0", "shader.sh(1,2): error X1507: failed to open source file: 'missing.sh'"},
      {"float4 psh(float4 t : TEXCOORD0) : COLOR { float3 a = t; return a.xyzz; }\n", "ps_2_0",
       "shader.sh(1,55): error X3206: implicit truncation of vector type"},
  };
  for (const Case& c : cases) {
    RecordingInclude inc;
    ID3DBlob* code = (ID3DBlob*)1;
    ID3DBlob* errors = nullptr;
    HRESULT hr = compile(c.src, "psh", c.profile, nullptr, &inc, 0x48001, &code, &errors);
    EXPECT_TRUE(FAILED(hr)) << c.src;
    EXPECT_EQ(code, nullptr) << c.src;
    ASSERT_NE(errors, nullptr) << c.src;
    std::string e = text(errors);
    EXPECT_NE(e.find(c.expect), std::string::npos) << e;
    errors->Release();
  }
}

TEST_F(DllTest, WarningsPassWithoutWarningsAreErrors) {
  std::string src = "float4 psh(float4 t : TEXCOORD0) : COLOR { float3 a = t; return a.xyzz; }\n";
  ID3DBlob *code = nullptr, *errors = nullptr;
  ASSERT_TRUE(SUCCEEDED(compile(src, "psh", "ps_2_0", nullptr, nullptr, 0x8001, &code, &errors)));
  ASSERT_NE(code, nullptr);
  ASSERT_NE(errors, nullptr);
  EXPECT_NE(text(errors).find("warning X3206"), std::string::npos);
  code->Release();
  errors->Release();
}

TEST_F(DllTest, CreateBlobAndDisassembleRejectBadInput) {
  ID3DBlob* b = nullptr;
  ASSERT_TRUE(SUCCEEDED(dll().createBlob(12, &b)));
  EXPECT_EQ(b->GetBufferSize(), 12u);
  EXPECT_NE(b->GetBufferPointer(), nullptr);
  b->Release();
  uint32_t junk[] = {0xFFFE0200u, 0x0000FFFEu | (50u << 16)};  // comment past the end
  ID3DBlob* l = nullptr;
  EXPECT_TRUE(FAILED(dll().disasm(junk, sizeof junk, 0, nullptr, &l)));
  EXPECT_EQ(l, nullptr);
}

}  // namespace
