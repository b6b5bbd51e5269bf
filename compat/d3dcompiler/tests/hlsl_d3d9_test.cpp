// Under Wine: Direct3D 9 accepts the corpus bytecode, and rendering with it gives the
// pixels the HLSL means (compared with values computed here on the CPU).
#include <windows.h>
#include <d3d9.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "corpus_util.h"

namespace {

const int W = 8, H = 8;

struct Device {
  HWND hwnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* readback = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexShader9* stdVS = nullptr;
  IDirect3DPixelShader9* stdPS = nullptr;
  IDirect3DTexture9* texture = nullptr;
  bool floatTarget = false;
  std::string error;
};

Device* g = nullptr;

// 4x4 texture: texel (x, y) = (x * 60 + 15, y * 60 + 15, 128, 255 - x * 20) / 255 as rgba.
void texel(int x, int y, float out[4]) {
  out[0] = (x * 60 + 15) / 255.0f;
  out[1] = (y * 60 + 15) / 255.0f;
  out[2] = 128 / 255.0f;
  out[3] = (255 - x * 20) / 255.0f;
}

void sampleTex(float u, float v, float out[4]) {
  int x = (int)std::floor(u * 4), y = (int)std::floor(v * 4);
  x = x < 0 ? 0 : x > 3 ? 3 : x;
  y = y < 0 ? 0 : y > 3 ? 3 : y;
  texel(x, y, out);
}

const char* kStdVS =
    "struct O { float4 p : POSITION; float4 t : TEXCOORD0; float4 t1 : TEXCOORD1; float4 c : COLOR0; };\n"
    "O main(float4 p : POSITION, float4 t : TEXCOORD0, float4 c : COLOR0) {\n"
    "  O o; o.p = p; o.t = t; o.t1 = t * 2 - 1; o.c = c; return o; }\n";
const char* kStdPS = "float4 main(float4 t : TEXCOORD0) : COLOR { return t; }\n";

bool compileText(const char* src, const char* profile, std::vector<uint32_t>* code, std::string* err) {
  HlslCompileArgs a;
  a.source = src;
  a.sourceSize = strlen(src);
  a.fileName = "std.hlsl";
  a.entry = "main";
  a.profile = profile;
  HlslResult r = hlslCompile(a);
  *code = r.code;
  *err = r.errors;
  return r.ok;
}

Device* setUpDevice() {
  Device* d = new Device;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "hlsl_d3d9_test";
  RegisterClassA(&wc);
  d->hwnd = CreateWindowA("hlsl_d3d9_test", "hlsl_d3d9_test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                          wc.hInstance, nullptr);
  d->d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d->hwnd || !d->d3d) {
    d->error = "no window or Direct3D";
    return d;
  }
  D3DPRESENT_PARAMETERS pp = {};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 64;
  pp.hDeviceWindow = d->hwnd;
  HRESULT hr = d->d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, d->hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d->dev);
  if (FAILED(hr)) {
    d->error = "CreateDevice failed";
    return d;
  }
  D3DFORMAT fmt = D3DFMT_A32B32G32R32F;
  d->floatTarget = SUCCEEDED(d->d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                       D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, fmt));
  if (!d->floatTarget) fmt = D3DFMT_A8R8G8B8;
  d->dev->CreateRenderTarget(W, H, fmt, D3DMULTISAMPLE_NONE, 0, FALSE, &d->target, nullptr);
  d->dev->CreateOffscreenPlainSurface(W, H, fmt, D3DPOOL_SYSTEMMEM, &d->readback, nullptr);
  D3DVERTEXELEMENT9 el[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {0, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {0, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
      D3DDECL_END()};
  d->dev->CreateVertexDeclaration(el, &d->decl);
  std::vector<uint32_t> code;
  std::string err;
  if (!compileText(kStdVS, "vs_2_0", &code, &err) || FAILED(d->dev->CreateVertexShader((DWORD*)code.data(), &d->stdVS))) {
    d->error = "standard vertex shader: " + err;
    return d;
  }
  if (!compileText(kStdPS, "ps_2_0", &code, &err) || FAILED(d->dev->CreatePixelShader((DWORD*)code.data(), &d->stdPS))) {
    d->error = "standard pixel shader: " + err;
    return d;
  }
  d->dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &d->texture, nullptr);
  D3DLOCKED_RECT lr;
  if (d->texture && SUCCEEDED(d->texture->LockRect(0, &lr, nullptr, 0))) {
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) {
        uint32_t a = 255 - x * 20, r = x * 60 + 15, gg = y * 60 + 15, b = 128;
        ((uint32_t*)((char*)lr.pBits + y * lr.Pitch))[x] = (a << 24) | (r << 16) | (gg << 8) | b;
      }
    d->texture->UnlockRect(0);
  }
  return d;
}

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Releases what setUpDevice made, children first; returns the references the device still has
// after its own release (0: the device is gone).
ULONG releaseDevice(Device* d) {
  release(d->texture);
  release(d->stdPS);
  release(d->stdVS);
  release(d->decl);
  release(d->readback);
  release(d->target);
  ULONG left = d->dev ? d->dev->Release() : 0;
  d->dev = nullptr;
  release(d->d3d);
  if (d->hwnd) DestroyWindow(d->hwnd);
  UnregisterClassA("hlsl_d3d9_test", GetModuleHandleA(nullptr));
  delete d;
  return left;
}

// One device for the whole program, gone before it exits: a device still alive at exit keeps
// a GL context current on Direct3D's worker thread, and that thread's teardown races the
// process's own.
struct DeviceEnvironment : ::testing::Environment {
  void SetUp() override { g = setUpDevice(); }
  void TearDown() override {
    bool made = g->dev != nullptr;
    ULONG left = releaseDevice(g);
    g = nullptr;
    if (made) {
      EXPECT_EQ(left, 0u) << "references to the device were not released";
    }
  }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

class D3D9 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g && g->dev) << (g ? g->error : "");
    ASSERT_TRUE(g->error.empty()) << g->error;
  }
};

// ---------------------------------------------------------------- (b) acceptance

TEST_F(D3D9, CreatesEveryCorpusShader) {
  std::vector<CorpusShader> all = corpusShaders();
  ASSERT_GE(all.size(), 20u);
  for (const CorpusShader& s : all) {
    ASSERT_FALSE(s.stages.empty()) << s.file << ": no stages line";
    for (const std::string& st : s.stages) {
      HlslResult r = compileCorpus(s.file, st);
      ASSERT_TRUE(r.ok) << s.file << " " << st << ":\n" << r.errors;
      HRESULT hr;
      if (st == "vs") {
        IDirect3DVertexShader9* vs = nullptr;
        hr = g->dev->CreateVertexShader((const DWORD*)r.code.data(), &vs);
        if (vs) vs->Release();
      } else {
        IDirect3DPixelShader9* ps = nullptr;
        hr = g->dev->CreatePixelShader((const DWORD*)r.code.data(), &ps);
        if (ps) ps->Release();
      }
      EXPECT_EQ(hr, D3D_OK) << s.file << " " << st;
    }
  }
}

// ---------------------------------------------------------------- (c) rendering

struct Px {
  int i, j;
  float pos[4], nrm[4], tc[4], col[4], p1[4];
};

enum Mode {
  PS_QUAD,     // the file's psh over a full-target quad, standard vertex shader
  VS_POINTS,   // the file's vsh, one point per pixel, standard pixel shader (shows TEXCOORD0)
  BOTH_POINTS  // the file's vsh and psh, one point per pixel
};

struct Vertex {
  float v[5][4];
};

void defaultInputs(Mode m, Px& p) {
  float u = (p.i + 0.5f) / W, v = (p.j + 0.5f) / H;
  float pos[4] = {2.0f * p.i / W - 1, 1 - 2.0f * p.j / H, 0.5f, 1};
  float nrm[4] = {p.i * 0.25f - 1, p.j * 0.125f - 0.5f, 0.75f, 0};
  float tc[4] = {u, v, p.i * 0.37f - 1.3f, p.j * 0.21f + 0.1f};
  float col[4] = {p.i / 7.0f, p.j / 7.0f, 0.5f, 1};
  if (m == PS_QUAD) {
    tc[2] = 0;
    tc[3] = 1;
    col[0] = 0.25f;
    col[1] = 0.5f;
    col[2] = 0.75f;
    col[3] = 1;
  }
  memcpy(p.pos, pos, 16);
  memcpy(p.nrm, nrm, 16);
  memcpy(p.tc, tc, 16);
  memcpy(p.col, col, 16);
  memset(p.p1, 0, 16);
}

struct Case {
  const char* name;
  const char* file;
  Mode mode;
  std::function<void(IDirect3DDevice9*)> setup;
  std::function<bool(const Px&, float*)> expect;  // false: the pixel is discarded
  float tol;
  std::function<void(Px&)> inputs;
};

void vsc(IDirect3DDevice9* d, int reg, float x, float y, float z, float w) {
  float v[4] = {x, y, z, w};
  d->SetVertexShaderConstantF(reg, v, 1);
}
void psc(IDirect3DDevice9* d, int reg, float x, float y, float z, float w) {
  float v[4] = {x, y, z, w};
  d->SetPixelShaderConstantF(reg, v, 1);
}
void identity(IDirect3DDevice9* d, int reg, bool vs = true) {
  for (int r = 0; r < 4; r++) {
    if (vs) vsc(d, reg + r, r == 0, r == 1, r == 2, r == 3);
    else psc(d, reg + r, r == 0, r == 1, r == 2, r == 3);
  }
}
void set4(float* o, float a, float b, float c, float d) {
  o[0] = a;
  o[1] = b;
  o[2] = c;
  o[3] = d;
}
float frac(float x) { return x - std::floor(x); }
float sat(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

bool render(const Case& c, std::vector<float>* pixels, std::string* err) {
  IDirect3DDevice9* d = g->dev;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  if (c.mode != PS_QUAD) {
    HlslResult r = compileCorpus(c.file, "vs");
    if (!r.ok) {
      *err = r.errors;
      return false;
    }
    d->CreateVertexShader((const DWORD*)r.code.data(), &vs);
  }
  if (c.mode != VS_POINTS) {
    HlslResult r = compileCorpus(c.file, "ps");
    if (!r.ok) {
      *err = r.errors;
      if (vs) vs->Release();
      return false;
    }
    d->CreatePixelShader((const DWORD*)r.code.data(), &ps);
  }
  d->SetRenderTarget(0, g->target);
  D3DVIEWPORT9 vp = {0, 0, W, H, 0, 1};
  d->SetViewport(&vp);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  float one = 1.0f;
  d->SetRenderState(D3DRS_POINTSIZE, *(DWORD*)&one);
  for (int s = 0; s < 2; s++) {
    d->SetTexture(s, g->texture);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  d->SetVertexDeclaration(g->decl);
  d->SetVertexShader(vs ? vs : g->stdVS);
  d->SetPixelShader(ps ? ps : g->stdPS);
  if (c.setup) c.setup(d);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 51, 102, 153), 1.0f, 0);
  d->BeginScene();
  std::vector<Vertex> verts;
  if (c.mode == PS_QUAD) {
    float cx[2] = {-1 - 1.0f / W, 1 - 1.0f / W}, cy[2] = {1 + 1.0f / H, -1 + 1.0f / H};
    int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (auto& o : order) {
      Px p = {0, 0};
      defaultInputs(PS_QUAD, p);
      Vertex v;
      set4(v.v[0], cx[o[0]], cy[o[1]], 0.5f, 1);
      memcpy(v.v[1], p.nrm, 16);
      set4(v.v[2], (float)o[0], (float)o[1], 0, 1);
      memcpy(v.v[3], p.col, 16);
      memset(v.v[4], 0, 16);
      verts.push_back(v);
    }
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, verts.data(), sizeof(Vertex));
  } else {
    for (int j = 0; j < H; j++)
      for (int i = 0; i < W; i++) {
        Px p = {i, j};
        defaultInputs(c.mode, p);
        if (c.inputs) c.inputs(p);
        Vertex v;
        memcpy(v.v[0], p.pos, 16);
        memcpy(v.v[1], p.nrm, 16);
        memcpy(v.v[2], p.tc, 16);
        memcpy(v.v[3], p.col, 16);
        memcpy(v.v[4], p.p1, 16);
        verts.push_back(v);
      }
    d->DrawPrimitiveUP(D3DPT_POINTLIST, W * H, verts.data(), sizeof(Vertex));
  }
  d->EndScene();
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  if (vs) vs->Release();
  if (ps) ps->Release();
  if (FAILED(d->GetRenderTargetData(g->target, g->readback))) {
    *err = "GetRenderTargetData failed";
    return false;
  }
  D3DLOCKED_RECT lr;
  if (FAILED(g->readback->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
    *err = "LockRect failed";
    return false;
  }
  pixels->assign(W * H * 4, 0);
  for (int j = 0; j < H; j++)
    for (int i = 0; i < W; i++) {
      float* o = &(*pixels)[(j * W + i) * 4];
      if (g->floatTarget) {
        memcpy(o, (char*)lr.pBits + j * lr.Pitch + i * 16, 16);
      } else {
        uint32_t px = ((uint32_t*)((char*)lr.pBits + j * lr.Pitch))[i];
        set4(o, ((px >> 16) & 255) / 255.0f, ((px >> 8) & 255) / 255.0f, (px & 255) / 255.0f, (px >> 24) / 255.0f);
      }
    }
  g->readback->UnlockRect();
  return true;
}

void runCase(const Case& c) {
  std::vector<float> pixels;
  std::string err;
  ASSERT_TRUE(render(c, &pixels, &err)) << c.name << ": " << err;
  int bad = 0;
  for (int j = 0; j < H; j++)
    for (int i = 0; i < W; i++) {
      Px p = {i, j};
      defaultInputs(c.mode, p);
      if (c.mode != PS_QUAD && c.inputs) c.inputs(p);
      float want[4];
      if (!c.expect(p, want)) set4(want, 0.2f, 0.4f, 0.6f, 1.0f);  // the clear colour
      const float* got = &pixels[(j * W + i) * 4];
      float tol = g->floatTarget ? c.tol : std::max(c.tol, 3.0f / 255);
      for (int k = 0; k < 4; k++) {
        float w = g->floatTarget ? want[k] : sat(want[k]);
        if (!(std::fabs(got[k] - w) <= tol * (1 + std::fabs(w))) && bad++ < 6)
          ADD_FAILURE() << c.name << " pixel (" << i << "," << j << ") lane " << k << ": got " << got[k] << ", want " << w;
      }
    }
  EXPECT_EQ(bad, 0) << c.name;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::vector<Case> cases() {
  std::vector<Case> v;
  const float T[4] = {0.5f, 1.5f, 2.5f, 3.5f};
  (void)T;
  v.push_back({"basic_transform vs", "basic_transform.hlsl", VS_POINTS,
               [](IDirect3DDevice9* d) {
                 identity(d, 0);
                 vsc(d, 4, 2, 3, 0.25f, -0.5f);
               },
               [](const Px& p, float* o) {
                 set4(o, p.tc[0] * 2 + 0.25f, p.tc[1] * 3 - 0.5f, p.tc[2], p.tc[3]);
                 return true;
               },
               1e-4f});
  v.push_back({"basic_transform ps", "basic_transform.hlsl", PS_QUAD,
               [](IDirect3DDevice9* d) { psc(d, 0, 2, 0.5f, 1, 0.25f); },
               [](const Px& p, float* o) {
                 set4(o, p.col[0] * 2 + p.tc[0], p.col[1] * 0.5f + p.tc[1], p.col[2], p.col[3] * 0.25f);
                 return true;
               },
               1e-4f});
  v.push_back({"row_major_mul vs", "row_major_mul.hlsl", VS_POINTS,
               [](IDirect3DDevice9* d) {
                 identity(d, 0);
                 // Model (column-major): register k = column k
                 vsc(d, 4, 1, 2, 3, 4);
                 vsc(d, 5, 5, 6, 7, 8);
                 vsc(d, 6, 9, 10, 11, 12);
                 vsc(d, 7, 13, 14, 15, 16);
                 // Rot (column-major 3x3): registers are columns
                 vsc(d, 8, 1, 0.5f, 0, 0);
                 vsc(d, 9, 0, 1, 0.25f, 0);
                 vsc(d, 10, 2, 0, 1, 0);
               },
               [](const Px& p, float* o) {
                 // Model[r][c] = column c register lane r
                 float M[4][4];
                 for (int c = 0; c < 4; c++)
                   for (int r = 0; r < 4; r++) M[r][c] = (float)(c * 4 + r + 1);
                 float a[4];
                 for (int r = 0; r < 4; r++) a[r] = M[r][0] * p.nrm[0] + M[r][1] * p.nrm[1] + M[r][2] * p.nrm[2] + M[r][3] * p.nrm[3];
                 float R[3][3];
                 float cols[3][3] = {{1, 0.5f, 0}, {0, 1, 0.25f}, {2, 0, 1}};
                 for (int c = 0; c < 3; c++)
                   for (int r = 0; r < 3; r++) R[r][c] = cols[c][r];
                 float b[3];
                 for (int c = 0; c < 3; c++) b[c] = p.nrm[0] * R[0][c] + p.nrm[1] * R[1][c] + p.nrm[2] * R[2][c];
                 set4(o, a[0] + b[1], a[1] - b[0], a[2] * 0.5f + b[2], a[3]);
                 return true;
               },
               1e-4f});
  v.push_back({"textured ps", "textured.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 float t[4];
                 sampleTex(p.tc[0], p.tc[1], t);
                 for (int k = 0; k < 4; k++) o[k] = t[k] * p.col[k];
                 return true;
               },
               2e-3f});
  v.push_back({"swizzle_mask ps", "swizzle_mask.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 1, 0.125f, -0.25f, 0, 3); },
               [](const Px& p, float* o) {
                 float u = p.tc[0], w = p.tc[1];
                 float r[4] = {u * u + w * w, u * 3, w, u};
                 float vv[3] = {r[3], 1, w};
                 r[0] += vv[2] * 0.5f;
                 r[2] += vv[0] * 0.5f;
                 float s[4] = {r[3], r[2], r[1], r[0]};
                 float sy = s[1];
                 s[1] = 2;
                 s[3] = sy;
                 set4(o, s[0] + 0.125f, s[1] * 0.25f + 0.125f, s[2] * 0.25f - 0.25f, s[3] - 0.25f);
                 return true;
               },
               1e-4f});
  auto classify = [](const float* t, float* o) {
    float thr[4] = {0.4f, 0.3f, 0.9f, 0};
    o[0] = t[0] < thr[0] ? 1.0f : 0.25f;
    o[1] = (t[1] >= thr[1] && t[0] != t[1]) ? t[1] : -t[1];
    o[2] = (t[0] + t[1]) >= thr[2] ? 1.0f : 0.0f;
    bool dd = !(t[0] > 0.5f) || t[1] <= 0.25f;
    o[3] = dd ? 0.75f : 0.125f;
  };
  v.push_back({"compare_select vs", "compare_select.hlsl", VS_POINTS, [](IDirect3DDevice9* d) { vsc(d, 8, 0.4f, 0.3f, 0.9f, 0); },
               [classify](const Px& p, float* o) {
                 classify(p.tc, o);
                 return true;
               },
               1e-4f});
  v.push_back({"compare_select ps", "compare_select.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 8, 0.4f, 0.3f, 0.9f, 0); },
               [classify](const Px& p, float* o) {
                 classify(p.tc, o);
                 if (p.tc[0] == p.tc[1]) o[0] = o[1] = 9;
                 return true;
               },
               1e-4f});
  auto shade = [](float x, float y, float* c) {
    set4(c, 0, 0, 0, 1);
    if (x > 0.45f) {
      c[0] = x;
      c[1] = y > 0.6f ? 1.0f : 0.5f;
    } else {
      c[2] = y * 2;
      c[3] = 0.5f;
    }
    if (c[1] > 0.75f)
      for (int k = 0; k < 3; k++) c[k] *= 0.5f;
    float k = y < 0.3f ? x : 1 - x;
    c[3] += k * 0.125f;
  };
  v.push_back({"flatten_if vs", "flatten_if.hlsl", VS_POINTS, [](IDirect3DDevice9* d) { vsc(d, 9, 0.45f, 0.6f, 0, 0); },
               [shade](const Px& p, float* o) {
                 shade(p.tc[0], p.tc[1], o);
                 return true;
               },
               1e-4f});
  v.push_back({"flatten_if ps", "flatten_if.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 9, 0.45f, 0.6f, 0, 0); },
               [shade](const Px& p, float* o) {
                 shade(p.tc[0], p.tc[1], o);
                 return true;
               },
               1e-4f});
  v.push_back({"unrolled_loop ps", "unrolled_loop.hlsl", PS_QUAD,
               [](IDirect3DDevice9* d) {
                 for (int i = 0; i < 4; i++) psc(d, i, 0.1f * (i + 1), 0.05f * i, -0.02f * i, 0.01f);
               },
               [](const Px& p, float* o) {
                 float sum[4] = {0, 0, 0, 0};
                 for (int i = 0; i < 4; i++) {
                   float w[4] = {0.1f * (i + 1), 0.05f * i, -0.02f * i, 0.01f};
                   for (int k = 0; k < 4; k++) sum[k] += w[k] * (p.tc[0] + i);
                 }
                 float acc = 1 + 2 + 4 + 5;
                 float kk = 32;
                 for (int j = 0; j < 3; j++)
                   if (p.tc[1] > j * 0.3f) sum[3] += 0.1f;
                 float steps = 0;
                 for (int st = 0; st < 5; st++) {
                   if (p.tc[0] < st * 0.15f) break;
                   if (p.tc[1] > 0.5f && st == 2) continue;
                   steps += 1;
                 }
                 set4(o, sum[0] + steps * 0.01f, sum[1], sum[2], sum[3] + acc * 0.01f + kk * 0.001f);
                 return true;
               },
               1e-4f});
  v.push_back({"functions ps", "functions.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 2, 0.125f, 0, 0, 0); },
               [](const Px& p, float* o) {
                 float lo[2] = {p.tc[0] * 2, p.tc[1] * 2}, hi[2] = {p.tc[2] * 2, p.tc[3] * 2};
                 float total = lo[0] * lo[0] + lo[1] * lo[1] + 0.125f;
                 auto pick = [](float a, float b) { return a > b ? a - b : (b > 0.75f ? 0.5f : b); };
                 set4(o, total, pick(p.tc[0], p.tc[1]), hi[1], pick(0.1f, 0.2f));
                 return true;
               },
               1e-4f});
  auto calcMath = [](const float* t, float* r) {
    float x = t[0] * 5 - 2.3f, y = t[1] * 3 - 1.1f;
    auto sign = [](float a) { return a > 0 ? 1.0f : a < 0 ? -1.0f : 0.0f; };
    float fm = x / 0.7f;
    float f = frac(std::fabs(fm));
    float fmodv = (fm >= 0 ? f : -f) * 0.7f;
    float cl = std::min(std::max(y, -0.5f), 0.8f);
    float mn = std::min(x, y), mx = std::max(x, y);
    float t2 = sat((y + 1) / 2);
    r[0] = frac(x) + std::floor(y) * 0.1f;
    r[1] = std::ceil(x) * 0.1f + std::fabs(y) + sign(x) * 0.01f;
    r[2] = fmodv + cl;
    r[3] = sat(x) + (mn + (mx - mn) * 0.25f) + t2 * t2 * (3 - 2 * t2);
    float whole;
    float part = std::modf(y, &whole);
    r[0] += part * 0.5f + whole * 0.01f;
  };
  v.push_back({"math_intrinsics vs", "math_intrinsics.hlsl", VS_POINTS, [](IDirect3DDevice9* d) { vsc(d, 10, -0.5f, 0.8f, 0, 0); },
               [calcMath](const Px& p, float* o) {
                 calcMath(p.tc, o);
                 return true;
               },
               1e-3f});
  v.push_back({"math_intrinsics ps", "math_intrinsics.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 10, -0.5f, 0.8f, 0, 0); },
               [calcMath](const Px& p, float* o) {
                 calcMath(p.tc, o);
                 return true;
               },
               1e-3f});
  auto calcTrans = [](const float* t, float* r) {
    float u = t[0], w = t[1];
    float a = u * 6 - 3;
    r[0] = std::sin(a) + std::cos(w * 10) * 0.5f;
    r[1] = std::pow(u + 0.1f, 2.5f) + std::sqrt(w) + 1 / std::sqrt(u + 1);
    r[2] = std::exp(u) * 0.25f + std::exp2(w) * 0.1f + std::log(w + 0.5f) + std::log2(u + 2);
    r[3] = std::sin(a * 2) * 0.5f + std::cos(a * 2) * 0.25f;
  };
  v.push_back({"transcendental vs", "transcendental.hlsl", VS_POINTS, nullptr,
               [calcTrans](const Px& p, float* o) {
                 calcTrans(p.tc, o);
                 return true;
               },
               5e-3f});
  v.push_back({"transcendental ps", "transcendental.hlsl", PS_QUAD, nullptr,
               [calcTrans](const Px& p, float* o) {
                 calcTrans(p.tc, o);
                 return true;
               },
               5e-3f});
  auto calcVec = [](const float* n, const float* pp, float* o) {
    float L[3] = {0.6f, -0.48f, 0.64f};
    float len = std::sqrt(dot3(n, n));
    float nn[3] = {n[0] / len, n[1] / len, n[2] / len};
    float c[3] = {nn[1] * L[2] - nn[2] * L[1], nn[2] * L[0] - nn[0] * L[2], nn[0] * L[1] - nn[1] * L[0]};
    float i[3] = {-L[0], -L[1], -L[2]};
    float di = dot3(nn, i);
    float r[3] = {i[0] - 2 * di * nn[0], i[1] - 2 * di * nn[1], i[2] - 2 * di * nn[2]};
    float d[3] = {pp[0] - L[0], pp[1] - L[1], pp[2] - L[2]};
    set4(o, len * 0.25f, std::sqrt(dot3(d, d)) * 0.5f, dot3(c, r) + c[2], r[1]);
  };
  v.push_back({"vectors vs", "vectors.hlsl", VS_POINTS, [](IDirect3DDevice9* d) { vsc(d, 11, 0.6f, -0.48f, 0.64f, 0); },
               [calcVec](const Px& p, float* o) {
                 float n[3] = {p.nrm[0], p.nrm[1], p.nrm[2]};
                 calcVec(n, p.tc, o);
                 return true;
               },
               1e-3f});
  v.push_back({"vectors ps", "vectors.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 11, 0.6f, -0.48f, 0.64f, 0); },
               [calcVec](const Px& p, float* o) {
                 float n[3] = {p.tc[0] - 0.5f, p.tc[1], 0.6f};
                 float pp[3] = {p.tc[1], p.tc[0], p.tc[2]};
                 calcVec(n, pp, o);
                 return true;
               },
               1e-3f});
  v.push_back({"structs vs", "structs.hlsl", VS_POINTS,
               [](IDirect3DDevice9* d) {
                 vsc(d, 12, 0.5f, 1, 2, 0.25f);
                 vsc(d, 13, 0.3f, -0.2f, 0.9f, 0);
               },
               [](const Px& p, float* o) {
                 float dir[3] = {0.3f, -0.2f, 0.9f};
                 float k = dot3(p.nrm, dir);
                 float lc[4] = {0.5f, 1, 2, 0.25f};
                 for (int q = 0; q < 4; q++) o[q] = lc[q] * p.col[q] * k;
                 return true;
               },
               1e-4f});
  v.push_back({"arrays vs", "arrays.hlsl", VS_POINTS,
               [](IDirect3DDevice9* d) {
                 vsc(d, 20, 1, 0.1f, 0, 0.7f);
                 vsc(d, 21, 2, 0.2f, 0, 0.8f);
                 vsc(d, 22, 3, 0.3f, 0, 0.9f);
               },
               [](const Px& p, float* o) {
                 float pal[3][4] = {{1, 0.1f, 0, 0.7f}, {2, 0.2f, 0, 0.8f}, {3, 0.3f, 0, 0.9f}};
                 float table[4] = {0.5f, 1.5f, 2.5f, 3.5f};
                 int idx = (int)(p.tc[0] * 3.99f), k = (int)(p.tc[1] * 2.99f);
                 set4(o, pal[0][0] * 1 + pal[2][0] * 3, table[idx], pal[k][1], pal[2][3]);
                 return true;
               },
               1e-4f});
  v.push_back({"preprocessor vs", "preprocessor.hlsl", VS_POINTS, [](IDirect3DDevice9* d) { vsc(d, 3, 0.5f, -1, 0.25f, 2); },
               [](const Px& p, float* o) {
                 float off[4] = {0.5f, -1, 0.25f, 2};
                 for (int k = 0; k < 4; k++) o[k] = p.tc[k] * 0.5f + off[k] + 2;
                 return true;
               },
               1e-4f});
  v.push_back({"preprocessor ps", "preprocessor.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 set4(o, p.tc[1] - 0.25f, p.tc[0] - 0.25f, p.tc[3] - 0.25f, p.tc[2] - 0.25f);
                 return true;
               },
               1e-4f});
  v.push_back({"includes ps", "includes.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 5, 2, 1, 0.5f, 0); },
               [](const Px& p, float* o) {
                 float gain[3] = {2, 1, 0.5f};
                 for (int k = 0; k < 3; k++) o[k] = p.col[k] * p.col[k] * gain[k];
                 o[3] = p.tc[0] * 0.299f + p.tc[1] * 0.587f + p.tc[2] * 0.114f;
                 return true;
               },
               1e-4f});
  v.push_back({"clip_discard ps", "clip_discard.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 if (p.tc[0] - 0.25f < 0 || p.tc[1] > 0.7f) return false;
                 set4(o, p.tc[0], p.tc[1], 1, 1);
                 return true;
               },
               1e-4f});
  v.push_back({"instanced_cube vs+ps", "instanced_cube.hlsl", BOTH_POINTS,
               [](IDirect3DDevice9* d) {
                 // clip = (p.x / 4000 + 2500 / 4000 - 1, 1 - p.y / 400, 0.5, 1) in column registers
                 vsc(d, 0, 1.0f / 4000, 0, 0, 2500.0f / 4000 - 1);
                 vsc(d, 1, 0, -1.0f / 400, 0, 1);
                 vsc(d, 2, 0, 0, 0, 0.5f);
                 vsc(d, 3, 0, 0, 0, 1);
                 vsc(d, 4, 0.25f, 0, 0, 0);
                 vsc(d, 5, 0, -0.6f, -0.8f, 0);
                 vsc(d, 6, 0, 0, 0.05f, 0);
               },
               [](const Px& p, float* o) {
                 float z = p.p1[2] / 16;
                 float n[3] = {p.nrm[2] * 2 - 1, p.nrm[1] * 2 - 1, p.nrm[0] * 2 - 1};
                 float L[3] = {0, 0.6f, 0.8f};
                 float shade = 0.25f + sat(dot3(n, L)) * 0.75f;
                 float depth = 0.05f * z;
                 float f = 1 - sat(depth) * 0.5f;
                 set4(o, sat(p.col[0] * shade) * f, sat(p.col[1] * shade) * f, sat(p.col[2] * shade) * f, p.col[3]);
                 return true;
               },
               3e-3f,
               [](Px& p) {
                 int x16 = 16000 * p.i - 40000;
                 int big = p.j & 1;
                 int w0 = (x16 & 0x7FFF) | (big << 15);
                 if (w0 >= 32768) w0 -= 65536;  // read as signed
                 int w3 = x16 >> 15;
                 set4(p.p1, (float)w0, (float)(16 * 100 * p.j), (float)(16 * (p.i + p.j)), (float)w3);
                 set4(p.pos, 0, 0, 0, 1);  // corner (0, 0, 0)
                 float face[3][4] = {{0, 0.4627f, 0.5412f, 1}, {1, 0.5412f, 0.4627f, 1}, {0.4627f, 1, 0.5412f, 1}};
                 memcpy(p.nrm, face[(p.i + p.j) % 3], 16);
               }});
  v.push_back({"font vs+ps", "font.hlsl", BOTH_POINTS,
               [](IDirect3DDevice9* d) {
                 vsc(d, 16, 2.0f / W, -2.0f / H, -1, 1);
                 vsc(d, 17, 0.25f, 0.25f, 0, 0);
               },
               [](const Px& p, float* o) {
                 if ((p.i + p.j) & 1) {
                   memcpy(o, p.col, 16);
                 } else {
                   float t[4];
                   texel(p.i % 4, p.j % 4, t);
                   for (int k = 0; k < 4; k++) o[k] = t[k] * p.col[k];
                 }
                 return true;
               },
               3e-3f,
               [](Px& p) {
                 set4(p.pos, (float)p.i, (float)p.j, 0, 1);
                 if ((p.i + p.j) & 1) set4(p.tc, -1, -1, 0, 0);
                 else set4(p.tc, p.i % 4 + 0.5f, p.j % 4 + 0.5f, 0, 0);
               }});
  v.push_back({"postfx ps", "postfx.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 sampleTex(p.tc[0], p.tc[1], o);
                 return true;
               },
               2e-3f});
  v.push_back({"matrix_ops vs", "matrix_ops.hlsl", VS_POINTS,
               [](IDirect3DDevice9* d) {
                 // M column-major: register 30 + c holds column c
                 for (int c = 0; c < 4; c++) vsc(d, 30 + c, 0.1f * c, 0.2f + c, -0.3f * c, 1.0f + c * 0.5f);
               },
               [](const Px& p, float* o) {
                 float M[4][4];
                 for (int c = 0; c < 4; c++) {
                   float col[4] = {0.1f * c, 0.2f + c, -0.3f * c, 1.0f + c * 0.5f};
                   for (int r = 0; r < 4; r++) M[r][c] = col[r];
                 }
                 float a[2][2] = {{p.tc[0], p.tc[1]}, {p.tc[2], 1}};
                 float b[2][2] = {{1, 2}, {3, p.tc[3]}};
                 float pr[2][2];
                 for (int r = 0; r < 2; r++)
                   for (int c = 0; c < 2; c++) pr[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c];
                 float vv[3];
                 for (int c = 0; c < 3; c++) vv[c] = M[0][c] * 1 + M[1][c] * 2 + M[2][c] * 3;
                 float det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
                 float dd = det + M[0][1] + M[1][1] + M[3][0];
                 set4(o, pr[0][0] + pr[1][0], pr[0][1] * pr[1][1], vv[0] + vv[2] * 0.5f, dd);
                 return true;
               },
               1e-4f});
  v.push_back({"int_bool ps", "int_bool.hlsl", PS_QUAD,
               [](IDirect3DDevice9* d) {
                 psc(d, 6, 3, 0, 0, 0);
                 psc(d, 7, 1, 0, 0, 0);
               },
               [](const Px& p, float* o) {
                 int i = (int)(p.tc[0] * 8), j = (int)(p.tc[1] * 8);
                 int q = i / 2, r = j % 3;
                 float f = (float)(i * j) / 16;
                 bool odd = (i % 2) == 1;
                 set4(o, q * 0.1f + r * 0.01f, f, odd ? f : 3 * 0.125f, (float)(i + j) / 14);
                 return true;
               },
               1e-4f});
  v.push_back({"tex_proj_bias ps", "tex_proj_bias.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 float a[4], b[4];
                 sampleTex(p.tc[0], p.tc[1], a);
                 sampleTex(p.tc[1], p.tc[0], b);
                 for (int k = 0; k < 4; k++) o[k] = a[k] * 0.5f + b[k] * 0.5f;
                 return true;
               },
               3e-3f});
  v.push_back({"misc_syntax ps", "misc_syntax.hlsl", PS_QUAD, [](IDirect3DDevice9* d) { psc(d, 3, 2, 4, 0.5f, 0); },
               [](const Px& p, float* o) {
                 float c[3] = {p.tc[0] * 2 - 0.25f, p.tc[1] * 4 / 2, 0.5f * 0.5f};
                 float mv[2] = {p.tc[0], p.tc[1] * 2};
                 set4(o, c[0] + mv[0] * 0.1f, c[1] + mv[1] * 0.1f, c[2] * 1.5f, 2 * 0.25f);
                 return true;
               },
               1e-4f});
  v.push_back({"lighting vs", "lighting.hlsl", VS_POINTS,
               [](IDirect3DDevice9* d) {
                 identity(d, 0);
                 identity(d, 4);
                 vsc(d, 8, 0, 0, -1, 0);
                 vsc(d, 9, 0, 0, 5, 0);
                 vsc(d, 10, 0.8f, 0.5f, 8, 0.1f);
               },
               [](const Px& p, float* o) {
                 float n[3] = {p.nrm[0], p.nrm[1], p.nrm[2]};
                 float len = std::sqrt(dot3(n, n));
                 for (float& x : n) x /= len;
                 float l[3] = {0, 0, 1};
                 float diffuse = sat(dot3(n, l));
                 float v3[3] = {-p.pos[0], -p.pos[1], 5 - p.pos[2]};
                 float vl = std::sqrt(dot3(v3, v3));
                 for (float& x : v3) x /= vl;
                 float h[3] = {l[0] + v3[0], l[1] + v3[1], l[2] + v3[2]};
                 float hl = std::sqrt(dot3(h, h));
                 for (float& x : h) x /= hl;
                 float specular = std::pow(sat(dot3(n, h)), 8.0f);
                 set4(o, 0.1f + diffuse * 0.8f, specular * 0.5f, diffuse, 1);
                 return true;
               },
               2e-3f});
  v.push_back({"textured vs+ps", "textured.hlsl", BOTH_POINTS, [](IDirect3DDevice9* d) { identity(d, 0); },
               [](const Px& p, float* o) {
                 float t[4];
                 sampleTex(p.tc[0], p.tc[1], t);
                 for (int k = 0; k < 4; k++) o[k] = t[k] * p.col[k];
                 return true;
               },
               3e-3f});
  v.push_back({"postfx vs+ps", "postfx.hlsl", BOTH_POINTS,
               [](IDirect3DDevice9* d) { vsc(d, 16, 0.5f, -0.5f, 0.5f + 1.0f / 16, 0.5f + 1.0f / 16); },
               [](const Px& p, float* o) {
                 sampleTex((p.i + 0.5f) / W, (p.j + 0.5f) / H, o);
                 return true;
               },
               2e-3f});
  v.push_back({"lighting ps", "lighting.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 float f = sat((p.tc[0] * 2 - 1) * 0.5f + 0.5f);
                 set4(o, p.tc[0] * f, p.tc[1] * f, 0, 1);
                 return true;
               },
               1e-4f});
  v.push_back({"switch_case ps", "switch_case.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 float c[4] = {0, 0, 0, 0};
                 switch ((int)(p.tc[0] * 4)) {
                   case 0: c[0] = 1; break;
                   case 1: c[1] = 1;  // falls through
                   case 2: c[2] = 1; break;
                   default: c[3] = 1;
                 }
                 for (float& x : c) x += 0.25f;
                 c[0] += 2 * p.tc[1] * 0.1f;
                 memcpy(o, c, 16);
                 return true;
               },
               1e-4f});
  // bone k, column c (a register): (0.1k + c, 0.5c - 0.2, 1 - 0.05k, 0.25k)
  auto bone = [](int k, int c, float* col) { set4(col, 0.1f * k + c, 0.5f * c - 0.2f, 1 - 0.05f * k, 0.25f * k); };
  v.push_back({"skinning vs", "skinning.hlsl", VS_POINTS,
               [bone](IDirect3DDevice9* d) {
                 for (int k = 0; k < 20; k++)
                   for (int c = 0; c < 3; c++) {
                     float col[4];
                     bone(k, c, col);
                     vsc(d, 20 + k * 3 + c, col[0], col[1], col[2], col[3]);
                   }
               },
               [bone](const Px& p, float* o) {
                 int k0 = (p.i + p.j) % 20, k1 = (p.i * 3 + p.j) % 20;
                 float w = p.nrm[0];
                 for (int c = 0; c < 3; c++) {
                   float a[4], b[4];
                   bone(k0, c, a);
                   bone(k1, c, b);
                   float da = p.pos[0] * a[0] + p.pos[1] * a[1] + p.pos[2] * a[2] + p.pos[3] * a[3];
                   float db = p.pos[0] * b[0] + p.pos[1] * b[1] + p.pos[2] * b[2] + p.pos[3] * b[3];
                   o[c] = da * w + db * (1 - w);
                 }
                 o[3] = 1;
                 return true;
               },
               1e-4f,
               [](Px& p) {
                 int k0 = (p.i + p.j) % 20, k1 = (p.i * 3 + p.j) % 20;
                 set4(p.col, 0, k1 / 255.0f, k0 / 255.0f, 0);
                 p.nrm[0] = (p.i + 1) / 9.0f;
               }});
  auto angles = [](const Px& p, float* o) {
    float dx = p.tc[0] * 2 - 1, dy = p.tc[1] * 2 - 1;
    set4(o, std::atan2(dy, dx), std::atan(dx * 3), std::asin(dy * 0.9f), std::acos(dx * 0.9f));
    return true;
  };
  v.push_back({"inverse_trig vs", "inverse_trig.hlsl", VS_POINTS, [](IDirect3DDevice9* d) { identity(d, 0); }, angles, 1e-4f});
  v.push_back({"inverse_trig ps", "inverse_trig.hlsl", PS_QUAD, nullptr,
               [](const Px& p, float* o) {
                 float dx = p.tc[0] * 2 - 1, dy = p.tc[1] * 2 - 1;
                 set4(o, std::atan2(dy, dx), std::asin(dy * 0.9f), 0, 1);
                 return true;
               },
               1e-4f});
  return v;
}

class Render : public D3D9, public ::testing::WithParamInterface<int> {};

TEST_P(Render, MatchesCpu) { runCase(cases()[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Corpus, Render, ::testing::Range(0, (int)cases().size()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string n = cases()[info.param].name;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

}  // namespace
