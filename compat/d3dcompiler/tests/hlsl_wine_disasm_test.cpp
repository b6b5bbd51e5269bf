// Wine's own D3DDisassemble (this process loads Wine's builtin d3dcompiler_43) reads the
// bytecode of every corpus shader and finds the same instructions as our listing.
#include <windows.h>
#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "corpus_util.h"

namespace {

// Instruction lines of a listing: not comments, not blank, not the version line.
int instructionLines(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    std::string t = line.substr(a);
    if (t.rfind("//", 0) == 0) continue;
    if (t.rfind("vs_", 0) == 0 || t.rfind("ps_", 0) == 0) continue;
    n++;
  }
  return n;
}

TEST(WineDisassembler, ReadsEveryCorpusShader) {
  HMODULE lib = LoadLibraryA("d3dcompiler_43.dll");
  ASSERT_NE(lib, nullptr);
  pD3DDisassemble disasm = (pD3DDisassemble)GetProcAddress(lib, "D3DDisassemble");
  ASSERT_NE(disasm, nullptr);
  std::vector<CorpusShader> all = corpusShaders();
  ASSERT_GE(all.size(), 20u);
  for (const CorpusShader& s : all) {
    for (const std::string& st : s.stages) {
      HlslResult r = compileCorpus(s.file, st);
      ASSERT_TRUE(r.ok) << s.file << " " << st << ":\n" << r.errors;
      ID3DBlob* text = nullptr;
      HRESULT hr = disasm(r.code.data(), r.code.size() * 4, 0, nullptr, &text);
      ASSERT_TRUE(SUCCEEDED(hr)) << s.file << " " << st << ": 0x" << std::hex << hr;
      ASSERT_NE(text, nullptr);
      std::string wine((const char*)text->GetBufferPointer(), text->GetBufferSize());
      text->Release();
      std::string ours;
      ASSERT_TRUE(hlslDisassemble(r.code.data(), r.code.size() * 4, &ours));
      EXPECT_EQ(wine.find("Voxrise"), std::string::npos) << "the builtin DLL was not loaded";
      EXPECT_NE(wine.find(st + "_2_0"), std::string::npos) << s.file << ":\n" << wine;
      EXPECT_EQ(instructionLines(wine), instructionLines(ours)) << s.file << " " << st << "\nwine:\n" << wine << "\nours:\n" << ours;
    }
  }
  FreeLibrary(lib);
}

}  // namespace
