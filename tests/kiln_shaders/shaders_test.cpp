// The shader table, the compiled-shader cache and hot reload, on Wine's Direct3D 9 with
// whichever d3dcompiler_43 the test's environment gives.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>
#include <d3dcommon.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "d3d_shaders.h"
#include "font.h"
#include "test_files.h"
#include "test_shaders.h"
#include "window.h"

namespace {

struct ShaderEnvironment : ::testing::Environment {
  void SetUp() override {
    useExeFolderAsProgramFolder();
    strcpy(vertexShaderProfile, "vs_2_0");
    strcpy(pixelShaderProfile, "ps_2_0");
    ASSERT_TRUE(openTestDevice()) << "no Direct3D device";
    ASSERT_TRUE(hasShaderCompiler()) << "no d3dcompiler_43";
  }
  void TearDown() override { closeTestDevice(); }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ShaderEnvironment);

// ---- a recording wrapper around the compiler ----

struct CompileCall {
  std::string file, entry, profile;
  unsigned flags;
  std::vector<std::string> macros;  // "name=value"
};
std::vector<CompileCall> calls;
ShaderCompileFunc realCompile;

long __stdcall recordingCompile(const void* source, unsigned long size, const char* name,
                                const _D3D_SHADER_MACRO* macros, ID3DInclude* include, const char* entry,
                                const char* profile, unsigned flags, unsigned effectFlags, ID3D10Blob** code,
                                ID3D10Blob** errors) {
  CompileCall c = {name, entry, profile, flags, {}};
  for (const D3D_SHADER_MACRO* m = macros; m && m->Name; m++) c.macros.push_back(std::string(m->Name) + "=" + m->Definition);
  calls.push_back(c);
  return realCompile(source, size, name, macros, include, entry, profile, flags, effectFlags, code, errors);
}

// Every test starts with an empty table, fresh sources older than any cache, no cache files,
// and the compiler calls recorded.
class Shaders : public ::testing::Test {
 protected:
  void SetUp() override {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(programPath("cache/kst_*.cache").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do removeTestFile(std::string("cache/") + found.cFileName);
      while (FindNextFileA(h, &found));
      FindClose(h);
    }
    writeSource("kst_plain.sh", PLAIN_SHADER);
    writeSource("kst_a.sh", INCLUDING_SHADER);
    writeSource("kst_b.sh", INCLUDING_SHADER);
    writeSource("kst_common.inc", COMMON_INCLUDE);
    calls.clear();
    realCompile = shaderCompile;
    shaderCompile = recordingCompile;
    setErrorMessage(nullptr);
  }
  void TearDown() override {
    shaderCompile = realCompile;
    for (Shader& s : shaderTable) {
      EXPECT_TRUE(s.empty()) << s.file.text;
      clearShaderEntry(&s);
    }
  }
  static void writeSource(const char* name, const char* text, int64_t time = OLD_TIME) {
    writeTestFile(name, text);
    setTestFileTime(name, time);
  }
  // Runs f with the compiler gone, as on a machine without the library.
  template <class F>
  static void withoutCompiler(F f) {
    ShaderCompileFunc c = shaderCompile;
    ShaderDisassembleFunc d = shaderDisassemble;
    shaderCompile = nullptr;
    shaderDisassemble = nullptr;
    f();
    shaderCompile = c;
    shaderDisassemble = d;
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> dependencyNames(const Shader* s) {
  std::vector<std::string> v;
  for (int i = 0; i < s->dependencies.getNum(); i++) v.push_back(s->dependencies[i].path);
  return v;
}

TEST_F(Shaders, SameFileAndDefinesShareOneEntry) {
  Shader* a = createShader("kst_plain.sh", nullptr);
  Shader* b = createShader("kst_plain.sh", nullptr);
  Shader* empty = createShader("kst_plain.sh", "");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, empty);  // null defines are the empty list
  EXPECT_EQ(a->refcount, 3);
  EXPECT_NE(a->vertexShader, nullptr);
  EXPECT_NE(a->pixelShader, nullptr);

  static const char green[] = "COLOUR\0float4(0, 1, 0, 1)\0";
  Shader* c = createShader("kst_plain.sh", green);
  EXPECT_NE(c, a);
  EXPECT_EQ(c->refcount, 1);
  EXPECT_EQ(createShader("kst_plain.sh", green), c);
  EXPECT_EQ(c->refcount, 2);
  EXPECT_EQ(calls.size(), 4u);  // two entries, two stages each

  releaseShader(a);
  releaseShader(b);
  EXPECT_EQ(a->refcount, 1);
  releaseShader(empty);
  EXPECT_TRUE(a->empty());
  releaseShader(c);
  releaseShader(c);
  releaseShader(nullptr);
}

TEST_F(Shaders, StagesGetTheirMacroProfileAndFlags) {
  Shader* s = createShader("kst_plain.sh", nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].entry, "vsh");
  EXPECT_EQ(calls[0].profile, "vs_2_0");
  EXPECT_EQ(calls[0].macros, std::vector<std::string>({"VSH= 1"}));
  EXPECT_EQ(calls[1].entry, "psh");
  EXPECT_EQ(calls[1].profile, "ps_2_0");
  EXPECT_EQ(calls[1].macros, std::vector<std::string>({"PSH= 1"}));
  for (auto& c : calls) {
    EXPECT_EQ(c.file, "kst_plain.sh");
    EXPECT_EQ(c.flags, 0x48001u);
  }
  releaseShader(s);
}

TEST_F(Shaders, ANameWithAnEmptyValueEndsTheDefines) {
  static const char defines[] = "A\0 1\0B\0\0C\0 2\0";
  Shader* s = createShader("kst_plain.sh", defines);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].macros, std::vector<std::string>({"A= 1", "VSH= 1"}));
  EXPECT_EQ(calls[1].macros, std::vector<std::string>({"A= 1", "PSH= 1"}));
  // the list is kept through its end, and a list that differs only after it is the same one
  EXPECT_EQ(memcmp(s->defines, "A\0 1\0B\0", 8), 0);
  EXPECT_EQ(createShader("kst_plain.sh", "A\0 1\0B\0\0D\0 3\0"), s);
  releaseShader(s);
  releaseShader(s);
}

TEST_F(Shaders, DependenciesAreEachStagesFilesInOrder) {
  Shader* s = createShader("kst_a.sh", nullptr);
  EXPECT_EQ(dependencyNames(s),
            std::vector<std::string>({"kst_a.sh", "kst_common.inc", "kst_a.sh", "kst_common.inc"}));
  for (int i = 0; i < s->dependencies.getNum(); i++) EXPECT_EQ(s->dependencies[i].time, OLD_TIME);
  releaseShader(s);
}

TEST(ShaderProfiles, AreSetBySettings) {
  char program[] = "game.exe";
  char* argv[] = {program, nullptr};
  vertexShaderProfile[0] = pixelShaderProfile[0] = 0;
  loadSettings(1, argv);
  EXPECT_STREQ(vertexShaderProfile, "vs_2_0");
  EXPECT_STREQ(pixelShaderProfile, "ps_2_0");
}

TEST_F(Shaders, CachePathsCarryTheDefines) {
  char path[260];
  EXPECT_EQ(std::string(getShaderCachePath(path, nullptr, "cube.sh")), programPath("cache/cube.sh.cache"));
  EXPECT_EQ(std::string(getShaderCachePath(path, "", "cube.sh")), programPath("cache/cube.sh.cache"));
  EXPECT_EQ(std::string(getShaderCachePath(path, "LEVEL\0a.b/c d\0", "x.sh")),
            programPath("cache/x.sh@LEVEL@a_b_c_d.cache"));
  std::string longName(250, 'n');
  EXPECT_EQ(std::string(getShaderCachePath(path, nullptr, longName.c_str())), "");
}

// The file's header and blocks, read back.
struct CacheFile {
  uint32_t magic, n, v, p;
  std::string names, vertex, pixel;
};

uint32_t word(const std::string& s, size_t at) {
  uint32_t w = 0;
  memcpy(&w, s.data() + at, 4);
  return w;
}

CacheFile readCache(const std::string& name) {
  std::string f = readTestFile(name);
  CacheFile c = {};
  if (f.size() < 16) return c;
  c.magic = word(f, 0), c.n = word(f, 4), c.v = word(f, 8), c.p = word(f, 12);
  if (f.size() != 16 + (size_t)c.n + c.v + c.p) return c;
  c.names = f.substr(16, c.n);
  c.vertex = f.substr(16 + c.n, c.v);
  c.pixel = f.substr(16 + c.n + c.v, c.p);
  return c;
}

TEST_F(Shaders, CacheRoundTrip) {
  Shader* s = createShader("kst_a.sh", nullptr);
  EXPECT_EQ(calls.size(), 2u);
  releaseShader(s);

  CacheFile c = readCache("cache/kst_a.sh.cache");
  EXPECT_EQ(c.magic, 0x20100715u);
  EXPECT_EQ(c.names, std::string("kst_a.sh\0kst_common.inc\0kst_a.sh\0kst_common.inc\0\0", 49));
  EXPECT_EQ(c.n, 49u);
  EXPECT_TRUE(shaderBytecodeUsable(c.vertex.data(), c.v, 0xFFFE));
  EXPECT_TRUE(shaderBytecodeUsable(c.pixel.data(), c.p, 0xFFFF));

  calls.clear();
  std::string text;
  {
    LogCapture log;
    s = createShader("kst_a.sh", nullptr);
    text = log.text();
  }
  EXPECT_EQ(text, "loaded shader 'kst_a.sh' from cache\n");
  EXPECT_EQ(calls.size(), 0u);
  EXPECT_NE(s->vertexShader, nullptr);
  EXPECT_NE(s->pixelShader, nullptr);
  EXPECT_EQ(dependencyNames(s),
            std::vector<std::string>({"kst_a.sh", "kst_common.inc", "kst_a.sh", "kst_common.inc"}));
  for (int i = 0; i < s->dependencies.getNum(); i++) EXPECT_EQ(s->dependencies[i].time, OLD_TIME);
  EXPECT_FALSE(shaderChanged(s));
  releaseShader(s);

  // defines have a cache file of their own
  s = createShader("kst_a.sh", "Q\0 1\0");
  EXPECT_EQ(calls.size(), 2u);
  releaseShader(s);
  EXPECT_EQ(readCache("cache/kst_a.sh@Q@_1.cache").magic, 0x20100715u);
}

TEST_F(Shaders, AnIncludeAsNewAsTheCacheMakesItStale) {
  releaseShader(createShader("kst_a.sh", nullptr));
  const int64_t cacheTime = OLD_TIME + 1000;
  setTestFileTime("cache/kst_a.sh.cache", cacheTime);
  struct {
    int64_t includeTime;
    bool fromCache;
  } cases[] = {{cacheTime - 1, true}, {cacheTime, false}, {cacheTime + 1, false}};
  for (auto& c : cases) {
    setTestFileTime("kst_common.inc", c.includeTime);
    calls.clear();
    releaseShader(createShader("kst_a.sh", nullptr));
    EXPECT_EQ(calls.empty(), c.fromCache) << c.includeTime - cacheTime;
    setTestFileTime("cache/kst_a.sh.cache", cacheTime);  // a compile wrote it again
  }
}

TEST_F(Shaders, WithoutCompilerTheCacheIsUsedWhateverItsAge) {
  releaseShader(createShader("kst_a.sh", nullptr));
  setTestFileTime("cache/kst_a.sh.cache", OLD_TIME);
  setTestFileTime("kst_common.inc", OLD_TIME + 50);
  calls.clear();
  withoutCompiler([] {
    EXPECT_FALSE(hasShaderCompiler());
    Shader* s = createShader("kst_a.sh", nullptr);
    EXPECT_NE(s->pixelShader, nullptr);
    ASSERT_EQ(s->dependencies.getNum(), 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(s->dependencies[i].time, 0);
    EXPECT_FALSE(shaderChanged(s));
    LogCapture log;
    reloadChangedShaders(true);
    EXPECT_EQ(log.text(), "");
    releaseShader(s);
  });
  EXPECT_TRUE(calls.empty());
}

// ---- damaged cache files ----

std::string le(uint32_t v) { return std::string((const char*)&v, 4); }

std::string cacheBytes(uint32_t n, uint32_t v, uint32_t p, const std::string& rest) {
  return le(0x20100715) + le(n) + le(v) + le(p) + rest;
}

TEST_F(Shaders, DamagedCacheFilesAreCompiledInstead) {
  releaseShader(createShader("kst_plain.sh", nullptr));
  const CacheFile good = readCache("cache/kst_plain.sh.cache");
  ASSERT_EQ(good.magic, 0x20100715u);
  const std::string names = good.names;
  const std::string vs = good.vertex, ps = good.pixel;
  const uint32_t N = (uint32_t)names.size(), V = (uint32_t)vs.size(), P = (uint32_t)ps.size();
  std::string noVersion = vs;
  noVersion[0] ^= 0x55, noVersion[2] ^= 0x55, noVersion[3] ^= 0x55;
  const std::string longName = std::string(260, 'x') + '\0' + '\0';
  const std::string whole = cacheBytes(N, V, P, names + vs + ps);

  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong magic", le(0x20100716) + whole.substr(4)},
      {"header cut short", whole.substr(0, 10)},
      {"cut inside the pixel shader", whole.substr(0, whole.size() - 5)},
      {"name of 260 characters", cacheBytes((uint32_t)longName.size(), V, P, longName + vs + ps)},
      {"name count 2^31", cacheBytes(0x80000000u, V, P, names + vs + ps)},
      {"vertex count 2^31", cacheBytes(N, 0x80000000u, P, names + vs + ps)},
      {"pixel count 2^32-1", cacheBytes(N, V, 0xFFFFFFFFu, names + vs + ps)},
      {"counts beyond the file", cacheBytes(N, V, 0x7FFFFF00u, names + vs + ps)},
      {"empty name block", cacheBytes(0, V, P, vs + ps)},
      {"name block without any end", cacheBytes(8, V, P, "kst_plai" + vs + ps)},
      {"name block without its closing zero", cacheBytes(N - 1, V, P, names.substr(0, N - 1) + vs + ps)},
      {"vertex bytecode of 6 bytes", cacheBytes(N, 6, P, names + vs.substr(0, 6) + ps)},
      {"bytecode length not a multiple of 4", cacheBytes(N, V + 2, P, names + vs + "ab" + ps)},
      {"no version token", cacheBytes(N, V, P, names + noVersion + ps)},
      {"stages swapped", cacheBytes(N, P, V, names + ps + vs)},
      {"vertex shader without end token", cacheBytes(N, V - 4, P, names + vs.substr(0, V - 4) + ps)},
      {"pixel shader without end token", cacheBytes(N, V, P - 4, names + vs + ps.substr(0, P - 4))},
  };
  for (auto& c : cases) {
    writeTestFile("cache/kst_plain.sh.cache", c.bytes);
    calls.clear();
    LogCapture log;
    Shader* s = createShader("kst_plain.sh", nullptr);
    std::string text = log.text();
    EXPECT_EQ(calls.size(), 2u) << c.what;
    EXPECT_FALSE(contains(text, "from cache")) << c.what;
    EXPECT_EQ(dependencyNames(s), std::vector<std::string>({"kst_plain.sh", "kst_plain.sh"})) << c.what;
    releaseShader(s);
    // the compile wrote a good file again
    EXPECT_EQ(readCache("cache/kst_plain.sh.cache").names, names) << c.what;
  }

  // a single zero byte is a valid, empty name block
  writeTestFile("cache/kst_plain.sh.cache", cacheBytes(1, V, P, std::string(1, '\0') + vs + ps));
  calls.clear();
  Shader* s = createShader("kst_plain.sh", nullptr);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(s->dependencies.getNum(), 0);
  EXPECT_TRUE(shaderChanged(s));  // nothing to compare with: reload it
  releaseShader(s);
}

std::string tokens(std::initializer_list<uint32_t> list) {
  std::string s;
  for (uint32_t t : list) s += le(t);
  return s;
}

TEST(ShaderBytecode, TheEndTokenMustBeReachedWithinTheLength) {
  struct {
    const char* what;
    std::string code;
    uint32_t type;
    bool usable;
  } cases[] = {
      {"version and end", tokens({0xFFFE0200, 0x0000FFFF}), 0xFFFE, true},
      {"pixel version", tokens({0xFFFF0200, 0x0000FFFF}), 0xFFFF, true},
      {"wrong type", tokens({0xFFFF0200, 0x0000FFFF}), 0xFFFE, false},
      {"version only", tokens({0xFFFE0200}), 0xFFFE, false},
      // def c0 with a value that looks like the end token: the instruction holds 5 tokens
      {"end-like value inside an instruction", tokens({0xFFFF0200, 0x05000051, 0xA00F0000, 0x0000FFFF, 0, 0, 0}),
       0xFFFF, false},
      {"instruction then end", tokens({0xFFFF0200, 0x05000051, 0xA00F0000, 0x0000FFFF, 0, 0, 0, 0x0000FFFF}),
       0xFFFF, true},
      {"comment hiding the end", tokens({0xFFFE0200, 0x0002FFFE, 0x0000FFFF, 0}), 0xFFFE, false},
      {"comment then end", tokens({0xFFFE0200, 0x0001FFFE, 0x0000FFFF, 0x0000FFFF}), 0xFFFE, true},
      {"comment running past the end", tokens({0xFFFE0200, 0x7FFFFFFE, 0x0000FFFF}), 0xFFFE, false},
      {"instruction running past the end", tokens({0xFFFE0200, 0x0F000001, 0x0000FFFF}), 0xFFFE, false},
  };
  for (auto& c : cases)
    EXPECT_EQ(shaderBytecodeUsable(c.code.data(), (uint32_t)c.code.size(), c.type), c.usable) << c.what;
  EXPECT_FALSE(shaderBytecodeUsable("\0\x02\xFE\xFF\xFF\xFF", 6, 0xFFFE));
}

TEST_F(Shaders, AFailedCacheWriteLeavesNoFile) {
  // a shader in a folder that the cache does not have
  CreateDirectoryA(programPath("kst_dir").c_str(), nullptr);
  writeSource("kst_dir/kst_plain.sh", PLAIN_SHADER);
  Shader* s = createShader("kst_dir/kst_plain.sh", nullptr);
  EXPECT_NE(s->vertexShader, nullptr);
  EXPECT_EQ(GetFileAttributesA(programPath("cache/kst_dir/kst_plain.sh.cache").c_str()), INVALID_FILE_ATTRIBUTES);
  releaseShader(s);
}

// ---- hot reload ----

TEST_F(Shaders, TouchingAnIncludeReloadsEveryShaderThatIncludesIt) {
  Shader* a = createShader("kst_a.sh", nullptr);
  Shader* b = createShader("kst_b.sh", nullptr);
  Shader* plain = createShader("kst_plain.sh", nullptr);
  {
    LogCapture log;
    reloadChangedShaders(false);
    EXPECT_EQ(log.text(), "");
  }
  IDirect3DPixelShader9* oldPixel = a->pixelShader;
  oldPixel->AddRef();
  setTestFileTime("kst_common.inc", OLD_TIME + 10);
  calls.clear();
  {
    LogCapture log;
    reloadChangedShaders(false);
    std::string text = log.text();
    EXPECT_TRUE(contains(text, "reloaded shader 'kst_a.sh'\n")) << text;
    EXPECT_TRUE(contains(text, "reloaded shader 'kst_b.sh'\n")) << text;
    EXPECT_FALSE(contains(text, "kst_plain.sh")) << text;
  }
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_NE(a->pixelShader, oldPixel);
  EXPECT_EQ(oldPixel->Release(), 0u);  // the old shader was let go
  EXPECT_EQ(a->dependencies[1].time, OLD_TIME + 10);
  EXPECT_FALSE(shaderChanged(a));

  // an older time is a change as well
  setTestFileTime("kst_plain.sh", OLD_TIME - 10);
  EXPECT_TRUE(shaderChanged(plain));
  calls.clear();
  reloadChangedShaders(true);
  EXPECT_EQ(calls.size(), 6u);
  releaseShader(a);
  releaseShader(b);
  releaseShader(plain);
}

TEST_F(Shaders, AFailedReloadKeepsTheOldShaderUntilTheFileIsFixed) {
  Shader* s = createShader("kst_plain.sh", nullptr);
  IDirect3DVertexShader9* oldVertex = s->vertexShader;
  IDirect3DPixelShader9* oldPixel = s->pixelShader;

  writeSource("kst_plain.sh", BROKEN_SHADER, OLD_TIME + 20);
  {
    LogCapture log;
    reloadChangedShaders(false);
    std::string text = log.text();
    EXPECT_TRUE(contains(text, "HLSL 'kst_plain.sh', func 'vsh':\n")) << text;
    EXPECT_TRUE(contains(text, "FAILED to compile HLSL shader 'kst_plain.sh', func 'vsh'\n")) << text;
    EXPECT_FALSE(contains(text, "reloaded shader")) << text;
  }
  EXPECT_EQ(s->vertexShader, oldVertex);
  EXPECT_EQ(s->pixelShader, oldPixel);
  ASSERT_NE(getErrorMessage(), nullptr);
  std::string message = getErrorMessage();
  EXPECT_EQ(message.rfind("HLSL 'kst_plain.sh', func 'vsh':\n", 0), 0u) << message;
  EXPECT_GT(message.size(), 80u) << message;  // the compiler's own lines come between
  const std::string last = "\nFAILED to reload shader 'kst_plain.sh'";
  EXPECT_EQ(message.substr(message.size() - last.size()), last) << message;

  // tried again only after another change
  calls.clear();
  reloadChangedShaders(false);
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(getErrorMessage(), nullptr);

  writeSource("kst_plain.sh", PLAIN_SHADER, OLD_TIME + 30);
  {
    LogCapture log;
    reloadChangedShaders(false);
    EXPECT_TRUE(contains(log.text(), "reloaded shader 'kst_plain.sh'\n"));
  }
  EXPECT_NE(s->vertexShader, nullptr);
  EXPECT_NE(s->pixelShader, nullptr);
  EXPECT_EQ(getErrorMessage(), nullptr);
  releaseShader(s);
}

// A listing handed out by the fake disassembler below.
struct TextBlob : ID3D10Blob {
  std::string text;
  ULONG refs = 1;
  explicit TextBlob(const std::string& t) : text(t) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  void* STDMETHODCALLTYPE GetBufferPointer() override { return &text[0]; }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return text.size(); }
};

std::string fakeListing;
long __stdcall fakeDisassemble(const void*, unsigned long, unsigned, const char*, ID3D10Blob** listing) {
  *listing = new TextBlob(fakeListing);
  return S_OK;
}

TEST_F(Shaders, TheListingsInstructionSlotLineIsLogged) {
  ShaderDisassembleFunc real = shaderDisassemble;
  shaderDisassemble = fakeDisassemble;
  struct {
    std::string listing;
    const char* logged;  // after "kst_plain.sh (vsh): ", or null
  } cases[] = {
      {"//\r\n// ps_2_0\r\n    mov oC0, c0 // 2 instruction slots\r\n"
       "// approximately 2 instruction slots used\r\n// 3 instruction slots\r\n",
       " approximately 2 instruction slots used"},
      {"vs_2_0\n//no instruction slots here\n", "no instruction slots here"},
      {"vs_2_0\r\r// 4 instruction slot", " 4 instruction slot"},
      {std::string("vs_2_0\n\0// 5 instruction slots\n", 32), nullptr},
      {"//instruction slots\n", nullptr},
      {"/ / 6 instruction slots\n", nullptr},
      {"", nullptr},
  };
  for (auto& c : cases) {
    fakeListing = c.listing;
    LogCapture log;
    Shader* s = createShader("kst_plain.sh", nullptr);
    std::string text = log.text();
    releaseShader(s);
    removeTestFile("cache/kst_plain.sh.cache");
    size_t n = 0;
    for (size_t at = text.find(" (vsh): "); at != std::string::npos; at = text.find(" (vsh): ", at + 1)) n++;
    if (c.logged) {
      EXPECT_TRUE(contains(text, std::string("kst_plain.sh (vsh): ") + c.logged + "\n")) << c.listing << text;
      EXPECT_TRUE(contains(text, std::string("kst_plain.sh (psh): ") + c.logged + "\n")) << c.listing << text;
      EXPECT_EQ(n, 1u) << text;
    } else {
      EXPECT_EQ(n, 0u) << c.listing << text;
    }
  }
  shaderDisassemble = real;
}

TEST_F(Shaders, CloseShadersClearsEntriesInUse) {
  Shader* s = createShader("kst_plain.sh", nullptr);
  createShader("kst_plain.sh", nullptr);
  closeShaders();
  EXPECT_TRUE(s->empty());
  EXPECT_FALSE(hasShaderCompiler());
  initShaderCompiler();  // the library again, for the tests that follow
  EXPECT_TRUE(hasShaderCompiler());
  realCompile = shaderCompile;
  shaderCompile = recordingCompile;
}

}  // namespace
