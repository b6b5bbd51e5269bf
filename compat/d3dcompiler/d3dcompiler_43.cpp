// d3dcompiler_43.dll: D3DCompile, D3DDisassemble and D3DCreateBlob over
// the portable compiler core. Results come back as ID3DBlob objects; #include goes
// through the caller's ID3DInclude (or the standard file include).
#include <windows.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "hlsl.h"

namespace {

// {8BA5FB08-5195-40e2-AC58-0D989C3A0102}
const GUID kIID_ID3D10Blob = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};
const GUID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class Blob final : public ID3DBlob {
 public:
  explicit Blob(SIZE_T n) : size_(n), data_(n ? new (std::nothrow) BYTE[n] : nullptr) {}
  bool valid() const { return size_ == 0 || data_ != nullptr; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, kIID_ID3D10Blob) || IsEqualGUID(riid, kIID_IUnknown)) {
      AddRef();
      *out = static_cast<ID3DBlob*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return (ULONG)n;
  }
  void* STDMETHODCALLTYPE GetBufferPointer() override { return data_; }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return size_; }

 private:
  ~Blob() { delete[] data_; }
  LONG refs_ = 1;
  SIZE_T size_;
  BYTE* data_;
};

HRESULT makeBlob(const void* data, SIZE_T n, ID3DBlob** out) {
  Blob* b = new (std::nothrow) Blob(n);
  if (!b || !b->valid()) {
    if (b) b->Release();
    return E_OUTOFMEMORY;
  }
  if (n && data) memcpy(b->GetBufferPointer(), data, n);
  *out = b;
  return S_OK;
}

HRESULT textBlob(const std::string& s, ID3DBlob** out) { return makeBlob(s.c_str(), s.size() + 1, out); }

// The caller's ID3DInclude, or files on disk for D3D_COMPILE_STANDARD_FILE_INCLUDE.
struct Includer : HlslIncluder {
  ID3DInclude* inc;
  bool standard;
  std::string baseDir;
  bool open(bool system, const char* name, const void* parent, const void** data, size_t* size) override {
    if (standard) {
      std::string paths[2] = {baseDir + name, name};
      for (const std::string& p : paths) {
        FILE* f = fopen(p.c_str(), "rb");
        if (!f) continue;
        std::string* text = new std::string;
        char buf[16384];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
        fclose(f);
        files.push_back(text);
        *data = text->data();
        *size = text->size();
        return true;
      }
      return false;
    }
    LPCVOID d = nullptr;
    UINT n = 0;
    HRESULT hr = inc->Open(system ? D3D_INCLUDE_SYSTEM : D3D_INCLUDE_LOCAL, name, parent, &d, &n);
    if (FAILED(hr)) return false;
    *data = d;
    *size = n;
    return true;
  }
  void close(const void* data) override {
    if (standard) {
      for (size_t i = 0; i < files.size(); i++)
        if (files[i]->data() == data) {
          delete files[i];
          files.erase(files.begin() + i);
          return;
        }
      return;
    }
    inc->Close(data);
  }
  ~Includer() override {
    for (std::string* s : files) delete s;
  }
  std::vector<std::string*> files;
};

void fillArgs(HlslCompileArgs& a, Includer& inc, const void* data, SIZE_T size, const char* filename,
              const D3D_SHADER_MACRO* defines, ID3DInclude* include) {
  a.source = static_cast<const char*>(data);
  a.sourceSize = size;
  a.fileName = filename;
  for (const D3D_SHADER_MACRO* m = defines; m && m->Name; m++) {
    HlslMacro hm;
    hm.name = m->Name;
    hm.value = m->Definition ? m->Definition : "1";
    a.macros.push_back(hm);
  }
  inc.inc = include;
  inc.standard = include == D3D_COMPILE_STANDARD_FILE_INCLUDE;
  if (inc.standard && filename) {
    std::string f = filename;
    size_t slash = f.find_last_of("/\\");
    if (slash != std::string::npos) inc.baseDir = f.substr(0, slash + 1);
  }
  a.includer = include ? &inc : nullptr;
}

}  // namespace

extern "C" {

HRESULT WINAPI D3DCreateBlob(SIZE_T data_size, ID3DBlob** blob) {
  if (!blob) return E_INVALIDARG;
  *blob = nullptr;
  HRESULT hr = makeBlob(nullptr, data_size, blob);
  if (SUCCEEDED(hr) && data_size) memset((*blob)->GetBufferPointer(), 0, data_size);
  return hr;
}

HRESULT WINAPI D3DCompile(const void* data, SIZE_T data_size, const char* filename, const D3D_SHADER_MACRO* defines,
                          ID3DInclude* include, const char* entrypoint, const char* target, UINT sflags, UINT eflags,
                          ID3DBlob** shader, ID3DBlob** error_messages) {
  (void)eflags;
  if (shader) *shader = nullptr;
  if (error_messages) *error_messages = nullptr;
  if ((!data && data_size) || !target || !shader) return E_INVALIDARG;
  HlslCompileArgs a;
  Includer inc;
  fillArgs(a, inc, data, data_size, filename, defines, include);
  a.entry = entrypoint ? entrypoint : "main";
  a.profile = target;
  a.flags = sflags;
  HlslResult r = hlslCompile(a);
  if (!r.errors.empty() && error_messages) textBlob(r.errors, error_messages);
  if (!r.ok) return E_FAIL;
  return makeBlob(r.code.data(), r.code.size() * 4, shader);
}

HRESULT WINAPI D3DDisassemble(const void* data, SIZE_T data_size, UINT flags, const char* comments, ID3DBlob** disassembly) {
  (void)flags;
  if (!disassembly) return E_INVALIDARG;
  *disassembly = nullptr;
  if (!data) return E_INVALIDARG;
  std::string text;
  if (!hlslDisassemble(data, data_size, &text)) return E_FAIL;
  if (comments && *comments) text = std::string("// ") + comments + "\n" + text;
  return textBlob(text, disassembly);
}

}  // extern "C"
