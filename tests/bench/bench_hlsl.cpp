// bench.exe hlsl: compile time through d3dcompiler_43.dll (LoadLibrary + GetProcAddress),
// as the game compiles its shaders at start-up: every corpus shader, each stage it has,
// with flags 0x48001 and the stage macro. Prints hlsl_ms_per_shader.
#include <windows.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"

namespace {

struct Source {
  std::string name, text, stage;
};

bool readAll(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[8192];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

class DirInclude : public ID3DInclude {
 public:
  std::string dir;
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* size) override {
    std::string* t = new std::string;
    if (!readAll(dir + "/" + name, t)) {
      delete t;
      return E_FAIL;
    }
    held.push_back(t);
    *data = t->data();
    *size = (UINT)t->size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    for (size_t i = 0; i < held.size(); i++)
      if (held[i]->data() == data) {
        delete held[i];
        held.erase(held.begin() + i);
        break;
      }
    return S_OK;
  }
  std::vector<std::string*> held;
};

}  // namespace

// The game's shaders (*.sh in the program folder) when they exist, else the compiler's
// corpus in the source tree beside build/bin; an argument names another folder.
static std::string shaderFolder() {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe, n);
  size_t slash = dir.find_last_of("\\/");
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "/*.sh").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    FindClose(h);
    return dir;
  }
  return dir + "/../../compat/d3dcompiler/tests/corpus";
}

VOXRISE_BENCH(hlsl) {
  std::string dir = argc > 0 ? argv[0] : shaderFolder();
  HMODULE lib = LoadLibraryA("d3dcompiler_43.dll");
  if (!lib) {
    fprintf(stderr, "hlsl: can't load d3dcompiler_43.dll\n");
    return 1;
  }
  pD3DCompile compile = (pD3DCompile)GetProcAddress(lib, "D3DCompile");
  if (!compile) {
    fprintf(stderr, "hlsl: no D3DCompile\n");
    return 1;
  }
  std::vector<Source> sources;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "/*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = fd.cFileName;
      bool sh = n.size() > 3 && n.compare(n.size() - 3, 3, ".sh") == 0;
      bool hlsl = n.size() > 5 && n.compare(n.size() - 5, 5, ".hlsl") == 0;
      if (!sh && !hlsl) continue;
      std::string text;
      if (!readAll(dir + "/" + n, &text)) continue;
      // corpus files name their stages on the first line; game shaders have both
      std::string first = text.substr(0, text.find('\n'));
      bool vs = true, ps = true;
      if (first.find("stages:") != std::string::npos) {
        vs = first.find(" vs") != std::string::npos;
        ps = first.find(" ps") != std::string::npos;
      }
      if (vs) sources.push_back({n, text, "vs"});
      if (ps) sources.push_back({n, text, "ps"});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  if (sources.empty()) {
    fprintf(stderr, "hlsl: no shaders in '%s'\n", dir.c_str());
    return 1;
  }
  DirInclude inc;
  inc.dir = dir;
  int failures = 0;
  auto once = [&]() {
    for (const Source& s : sources) {
      D3D_SHADER_MACRO m[] = {{s.stage == "vs" ? "VSH" : "PSH", " 1"}, {nullptr, nullptr}};
      ID3DBlob *code = nullptr, *errors = nullptr;
      HRESULT hr = compile(s.text.data(), s.text.size(), s.name.c_str(), m, &inc, (s.stage + "h").c_str(),
                           (s.stage + "_2_0").c_str(), 0x48001, 0, &code, &errors);
      if (FAILED(hr)) failures++;
      if (code) code->Release();
      if (errors) errors->Release();
    }
  };
  once();  // warm-up
  if (failures) fprintf(stderr, "hlsl: %d compiles failed\n", failures);
  int rounds = 0;
  double start = benchSeconds(), elapsed = 0;
  do {
    once();
    rounds++;
    elapsed = benchSeconds() - start;
  } while (elapsed < 1.0 && rounds < 1000);
  benchReport("hlsl_ms_per_shader", elapsed * 1000.0 / (rounds * (double)sources.size()));
  FreeLibrary(lib);
  return failures ? 1 : 0;
}
