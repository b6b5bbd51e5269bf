// Vertex declarations, render states, instanced drawing and render targets.
#include <d3dcommon.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child_run.h"
#include "d3d_fixture.h"
#include "vecmath.h"

namespace {

int usedDeclSlots() {
  int n = 0;
  for (IDirect3DVertexDeclaration9* d : vertexDeclCache) n += d != nullptr;
  return n;
}

const VertexDeclElement END = {0, VDECL_END_STREAM, 0, 0, 0};

TEST(VertexDecl, TheSameListGivesOneDeclaration) {
  int before = usedDeclSlots();
  const VertexDeclElement a[] = {{0, 0, 3, 0, 0}, {12, 0, 5, 2, 0}, {0, 1, 4, 3, 1}, END};
  const VertexDeclElement b[] = {{0, 0, 3, 0, 0}, {12, 0, 5, 2, 0}, {0, 1, 4, 3, 1}, END};
  IDirect3DVertexDeclaration9* first = getVertexDecl(a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(getVertexDecl(b), first);
  EXPECT_EQ(usedDeclSlots(), before + 1);

  D3DVERTEXELEMENT9 got[8];
  UINT n = 8;
  ASSERT_EQ(first->GetDeclaration(got, &n), D3D_OK);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(got[0].Type, D3DDECLTYPE_FLOAT3);
  EXPECT_EQ(got[0].Usage, D3DDECLUSAGE_POSITION);
  EXPECT_EQ(got[1].Offset, 12);
  EXPECT_EQ(got[1].Type, D3DDECLTYPE_D3DCOLOR);
  EXPECT_EQ(got[1].Usage, D3DDECLUSAGE_COLOR);
  EXPECT_EQ(got[2].Stream, 1);
  EXPECT_EQ(got[2].Type, D3DDECLTYPE_FLOAT4);
  EXPECT_EQ(got[2].Usage, D3DDECLUSAGE_TEXCOORD);
  EXPECT_EQ(got[2].UsageIndex, 1);
  EXPECT_EQ(got[3].Stream, 0xFF);

  // a different list is a second declaration
  const VertexDeclElement c[] = {{0, 0, 2, 0, 0}, END};
  EXPECT_NE(getVertexDecl(c), first);
  EXPECT_EQ(usedDeclSlots(), before + 2);
}

TEST(VertexDecl, CodesThatMapAlikeShareADeclaration) {
  // usage codes 4 and 9 are both TANGENT
  const VertexDeclElement a[] = {{0, 0, 3, 0, 0}, {12, 0, 3, 4, 0}, END};
  const VertexDeclElement b[] = {{0, 0, 3, 0, 0}, {12, 0, 3, 9, 0}, END};
  EXPECT_EQ(getVertexDecl(a), getVertexDecl(b));
}

TEST(VertexDecl, ThirtyOneElementsAreAccepted) {
  std::vector<VertexDeclElement> list;
  for (int i = 0; i < 31; i++) list.push_back({(uint16_t)(i * 4), 0, 1, 3, (uint8_t)(i % 8)});
  list.push_back(END);
  IDirect3DVertexDeclaration9* d = getVertexDecl(list.data());
  ASSERT_NE(d, nullptr);
  UINT n = 0;
  d->GetDeclaration(nullptr, &n);
  EXPECT_EQ(n, 32u);
}

TEST(States, TextureAddressing) {
  struct {
    int u, v, w;
    DWORD want[3];
  } cases[] = {
      {2, -1, -1, {D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER}},
      {1, -1, -1, {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP}},
      {0, -1, -1, {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}},
      {0, 2, -1, {D3DTADDRESS_WRAP, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER}},
      {2, 0, 7, {D3DTADDRESS_BORDER, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}},
  };
  for (auto& c : cases) {
    setTextureAddress(3, c.u, c.v, c.w);
    DWORD got[3];
    d3dDevice->GetSamplerState(3, D3DSAMP_ADDRESSU, &got[0]);
    d3dDevice->GetSamplerState(3, D3DSAMP_ADDRESSV, &got[1]);
    d3dDevice->GetSamplerState(3, D3DSAMP_ADDRESSW, &got[2]);
    for (int i = 0; i < 3; i++) EXPECT_EQ(got[i], c.want[i]) << c.u << " " << c.v << " " << c.w << " coord " << i;
  }
  setTextureAddress(3, 1, -1, -1);
}

DWORD renderState(D3DRENDERSTATETYPE s) {
  DWORD v = 0xBAD;
  d3dDevice->GetRenderState(s, &v);
  return v;
}

TEST(States, TextureFilter) {
  for (bool linear : {false, true}) {
    setTextureFilter(5, linear);
    for (D3DSAMPLERSTATETYPE t : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
      DWORD v = 0;
      d3dDevice->GetSamplerState(5, t, &v);
      EXPECT_EQ(v, (DWORD)(linear ? D3DTEXF_LINEAR : D3DTEXF_POINT)) << linear << " " << t;
    }
  }
}

TEST(States, AlphaTest) {
  setAlphaTest(1);
  EXPECT_EQ(renderState(D3DRS_ALPHATESTENABLE), (DWORD)TRUE);
  EXPECT_EQ(renderState(D3DRS_ALPHAFUNC), (DWORD)D3DCMP_GREATEREQUAL);
  EXPECT_EQ(renderState(D3DRS_ALPHAREF), 1u);
  setAlphaTest(0);
  EXPECT_EQ(renderState(D3DRS_ALPHATESTENABLE), (DWORD)FALSE);
  setAlphaTest(128);
  EXPECT_EQ(renderState(D3DRS_ALPHAREF), 128u);
  setAlphaTest(-4);
  EXPECT_EQ(renderState(D3DRS_ALPHATESTENABLE), (DWORD)FALSE);
}

TEST(States, StencilWriteKeepsOnPassWithoutMask) {
  setStencilWrite(0xFF);
  EXPECT_EQ(renderState(D3DRS_STENCILPASS), (DWORD)D3DSTENCILOP_REPLACE);
  EXPECT_EQ(renderState(D3DRS_STENCILWRITEMASK), 0xFFu);
  setStencilWrite(0);
  EXPECT_EQ(renderState(D3DRS_STENCILPASS), (DWORD)D3DSTENCILOP_KEEP);
  EXPECT_EQ(renderState(D3DRS_STENCILFAIL), (DWORD)D3DSTENCILOP_KEEP);
  EXPECT_EQ(renderState(D3DRS_STENCILZFAIL), (DWORD)D3DSTENCILOP_KEEP);
}

TEST(States, BlendModes) {
  struct {
    void (*set)();
    DWORD src, dst;
  } cases[] = {
      {setBlendAdditive, D3DBLEND_ONE, D3DBLEND_ONE},
      {setBlendScreen, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
      {setBlendAlpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {setBlendPremultiplied, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
      {setBlendMultiply, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
  };
  for (auto& c : cases) {
    c.set();
    EXPECT_EQ(renderState(D3DRS_ALPHABLENDENABLE), (DWORD)TRUE);
    EXPECT_EQ(renderState(D3DRS_SRCBLEND), c.src);
    EXPECT_EQ(renderState(D3DRS_DESTBLEND), c.dst);
  }
  setBlendOff();
  EXPECT_EQ(renderState(D3DRS_ALPHABLENDENABLE), (DWORD)FALSE);
}

UINT streamFreq(UINT stream) {
  UINT f = 0xBAD;
  d3dDevice->GetStreamSourceFreq(stream, &f);
  return f;
}

TEST(States, InstancingOffRestoresFrequencyOne) {
  for (int off : {0, -5}) {
    setInstancing(12);
    EXPECT_EQ(streamFreq(0), (UINT)(D3DSTREAMSOURCE_INDEXEDDATA | 12));
    EXPECT_EQ(streamFreq(1), (UINT)(D3DSTREAMSOURCE_INSTANCEDATA | 1));
    setInstancing(off);
    EXPECT_EQ(streamFreq(0), 1u) << off;
    EXPECT_EQ(streamFreq(1), 1u) << off;
  }
}

TEST(RenderTargets, TargetIndexOneLeavesTheDepthSurface) {
  Texture* a = createRenderTexture(32, 32, 1);
  Texture* b = createRenderTexture(32, 32, 1);
  ASSERT_TRUE(a && b);
  setSceneTarget();
  setRenderTexture(a, 0, true);
  IDirect3DSurface9* depth = nullptr;
  d3dDevice->GetDepthStencilSurface(&depth);
  EXPECT_EQ(depth, sceneDepth);
  if (depth) depth->Release();
  setRenderTexture(b, 1, false);
  depth = nullptr;
  d3dDevice->GetDepthStencilSurface(&depth);
  EXPECT_EQ(depth, sceneDepth);
  if (depth) depth->Release();
  setRenderTexture(nullptr, 1, false);
  IDirect3DSurface9* rt1 = nullptr;
  EXPECT_NE(d3dDevice->GetRenderTarget(1, &rt1), D3D_OK);
  setRenderTexture(a, 0, false);
  depth = nullptr;
  d3dDevice->GetDepthStencilSurface(&depth);
  EXPECT_EQ(depth, nullptr);
  setBackBufferTarget();
  releaseTexture(a);
  releaseTexture(b);
}

TEST(RenderTargets, SceneResolveCopiesTheSceneIntoATexture) {
  Texture* image = createSceneImageTexture();
  ASSERT_NE(image, nullptr);
  D3DSURFACE_DESC d;
  getD3DTexture(image)->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, (UINT)backBufferWidth);
  EXPECT_EQ(d.Height, (UINT)backBufferHeight);
  ASSERT_TRUE(beginScene());
  setSceneTarget();
  clearAll(0xFF336699);
  D3DRECT corner = {0, 0, 10, 10};
  d3dDevice->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  resolveSceneToTexture(image);
  setBackBufferTarget();
  endScene();
  EXPECT_EQ(readPixel(image, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(readPixel(image, 10, 10), 0xFF336699u);
  EXPECT_EQ(readPixel(image, backBufferWidth - 1, backBufferHeight - 1), 0xFF336699u);
  releaseTexture(image);
}

TEST(RenderTargets, UploadThenReadBack) {
  Texture* t = createRenderTexture(8, 4, 1);
  ASSERT_NE(t, nullptr);
  int pitch = 0;
  auto* p = static_cast<unsigned char*>(beginTextureUpload(t, &pitch));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(beginTextureUpload(t, &pitch), nullptr);  // one transfer at a time
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) *reinterpret_cast<uint32_t*>(p + y * pitch + x * 4) = 0xFF000000u | (y << 8) | x;
  ASSERT_TRUE(endTextureUpload(t));
  EXPECT_EQ(readPixel(t, 3, 2), 0xFF000203u);
  EXPECT_EQ(readPixel(t, 7, 3), 0xFF000307u);
  EXPECT_FALSE(endTextureReadBack(t));
  EXPECT_EQ(beginTextureReadBack(nullptr, &pitch), nullptr);
  releaseTexture(t);
}

// ---- instanced drawing with shaders assembled by Wine's own d3dcompiler_43 ----

typedef HRESULT(WINAPI* AssembleFn)(const void* data, SIZE_T size, const char* name, const D3D_SHADER_MACRO* defines,
                                    void* include, UINT flags, ID3DBlob** shader, ID3DBlob** errors);

std::vector<DWORD> assemble(const char* source) {
  static HMODULE lib = LoadLibraryA("d3dcompiler_43.dll");
  std::vector<DWORD> code;
  if (!lib) return code;
  auto fn = reinterpret_cast<AssembleFn>(GetProcAddress(lib, "D3DAssemble"));
  if (!fn) return code;
  ID3DBlob* blob = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT hr = fn(source, strlen(source), "test", nullptr, nullptr, 0, &blob, &errors);
  if (errors) {
    ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  if (SUCCEEDED(hr) && blob) {
    auto* p = static_cast<const DWORD*>(blob->GetBufferPointer());
    code.assign(p, p + blob->GetBufferSize() / 4);
  }
  if (blob) blob->Release();
  return code;
}

const char vertexShader[] =
    "vs_2_0\n"
    "def c0, 0, 0, 0.5, 1\n"
    "dcl_position v0\n"
    "dcl_texcoord v1\n"
    "dcl_color v2\n"
    "add r0.xy, v0, v1\n"
    "mov r0.zw, c0\n"
    "mov oPos, r0\n"
    "mov oD0, v2\n";

const char pixelShader[] =
    "ps_2_0\n"
    "dcl v0\n"
    "mov oC0, v0\n";

struct Instance {
  float dx, dy;
  uint32_t color;
};

TEST(Drawing, InstancedIndexedDrawPlacesEveryInstance) {
  std::vector<DWORD> vs = assemble(vertexShader), ps = assemble(pixelShader);
  ASSERT_FALSE(vs.empty());
  ASSERT_FALSE(ps.empty());
  IDirect3DVertexShader9* vsh = nullptr;
  IDirect3DPixelShader9* psh = nullptr;
  ASSERT_EQ(d3dDevice->CreateVertexShader(vs.data(), &vsh), D3D_OK);
  ASSERT_EQ(d3dDevice->CreatePixelShader(ps.data(), &psh), D3D_OK);

  // a quad a quarter of the target wide, at the top-left corner of clip space
  const float quad[4][3] = {{-1, 1, 0}, {-0.5f, 1, 0}, {-1, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  const Instance instances[3] = {{0, 0, 0xFFFF0000}, {1, 0, 0xFF00FF00}, {0.5f, -1, 0xFF0000FF}};

  VertexBuffer* geometry = createVertexBuffer(sizeof quad, BUFFER_STATIC);
  IndexBuffer* ib = createIndexBuffer(6, BUFFER_STATIC);
  VertexBuffer* perInstance = createVertexBuffer(sizeof instances, 0);
  ASSERT_TRUE(geometry && ib && perInstance);
  memcpy(lockVertexBuffer(geometry, 0, 0), quad, sizeof quad);
  unlockVertexBuffer(geometry);
  memcpy(lockIndexBuffer(ib, 0, 0), indices, sizeof indices);
  unlockIndexBuffer(ib);
  memcpy(lockVertexBuffer(perInstance, 0, 0), instances, sizeof instances);
  unlockVertexBuffer(perInstance);

  const VertexDeclElement layout[] = {{0, 0, 3, 0, 0}, {0, 1, 2, 3, 0}, {8, 1, 5, 2, 0}, END};
  Texture* target = createRenderTexture(64, 64, 1);
  ASSERT_NE(target, nullptr);

  ASSERT_TRUE(beginScene());
  setRenderTexture(target, 0, false);
  clearColor(0xFF000000);
  setCulling(false);
  setDepthTest(false);
  setBlendOff();
  setVertexDecl(getVertexDecl(layout));
  d3dDevice->SetVertexShader(vsh);
  d3dDevice->SetPixelShader(psh);
  setStreamSource(0, geometry, 0, 12);
  setStreamSource(1, perInstance, 0, sizeof(Instance));
  setIndices(ib);
  setInstancing(3);
  drawIndexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  setInstancing(0);
  endScene();
  setBackBufferTarget();

  // each instance covers a 16 x 16 square: at (0,0), moved half the target right, and moved
  // a quarter right and half down
  struct {
    int x, y;
    uint32_t want;
  } probes[] = {
      {8, 8, 0xFFFF0000},  {1, 1, 0xFFFF0000},  {14, 14, 0xFFFF0000}, {40, 8, 0xFF00FF00},
      {24, 40, 0xFF0000FF}, {8, 40, 0xFF000000}, {24, 8, 0xFF000000},  {56, 56, 0xFF000000},
  };
  for (auto& p : probes) EXPECT_EQ(readPixel(target, p.x, p.y), p.want) << p.x << "," << p.y;

  d3dDevice->SetVertexShader(nullptr);
  d3dDevice->SetPixelShader(nullptr);
  setStreamSource(0, nullptr, 0, 0);
  setStreamSource(1, nullptr, 0, 0);
  setIndices(nullptr);
  vsh->Release();
  psh->Release();
  releaseTexture(target);
  releaseVertexBuffer(geometry);
  releaseVertexBuffer(perInstance);
  releaseIndexBuffer(ib);
}

TEST(Drawing, FullscreenQuadCoversTheTarget) {
  std::vector<DWORD> vs = assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
  std::vector<DWORD> ps = assemble("ps_2_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n");
  ASSERT_FALSE(vs.empty());
  ASSERT_FALSE(ps.empty());
  IDirect3DVertexShader9* vsh = nullptr;
  IDirect3DPixelShader9* psh = nullptr;
  ASSERT_EQ(d3dDevice->CreateVertexShader(vs.data(), &vsh), D3D_OK);
  ASSERT_EQ(d3dDevice->CreatePixelShader(ps.data(), &psh), D3D_OK);
  Texture* target = createRenderTexture(32, 16, 1);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(beginScene());
  setRenderTexture(target, 0, false);
  clearColor(0xFF000000);
  setCulling(true);
  setDepthTest(false);
  d3dDevice->SetVertexShader(vsh);
  d3dDevice->SetPixelShader(psh);
  drawFullscreenQuad();
  endScene();
  setBackBufferTarget();
  for (int y : {0, 7, 15})
    for (int x : {0, 16, 31}) EXPECT_EQ(readPixel(target, x, y), 0xFF00FF00u) << x << "," << y;
  d3dDevice->SetVertexShader(nullptr);
  d3dDevice->SetPixelShader(nullptr);
  vsh->Release();
  psh->Release();
  releaseTexture(target);
}

// ---- fatal paths, in a child program ----


TEST(FatalPaths, EndTheProgramWithTheirMessage) {
  struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"decl-32", "failed ASSERT(i<MAX_VDECL_LEN)"},
      {"decl-65", "reached maximum vertex declaration count"},
      {"resolve-null", "failed ASSERT(t)"},
      {"vb-no-device", "failed ASSERT(d3d)"},
      {"memory-no-device", "failed ASSERT(d3d)"},
      {"draw-no-decl", "draw_prim failed (code 0x8876086C)"},
      {"draw-indexed-no-decl", "draw_indexed failed (code 0x8876086C)"},
  };
  for (auto& c : cases) {
    ChildRun r = runChild("kiln_d3d_child", c.name);
    EXPECT_EQ(r.exitCode, 100) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
  }
}

}  // namespace

namespace {

mat4 deviceTransform(D3DTRANSFORMSTATETYPE which) {
  mat4 m;
  d3dDevice->GetTransform(which, reinterpret_cast<D3DMATRIX*>(&m));
  return m;
}

TEST(Transforms, ViewProjectionIsViewTimesProjection) {
  const mat4 view(vec4(0, 1, 0, 0), vec4(-1, 0, 0, 0), vec4(0, 0, 1, 0), vec4(5, -3, 2, 1));
  const mat4 projection(vec4(2, 0, 0, 0), vec4(0, 3, 0, 0), vec4(0, 0, 0.5f, 1), vec4(0, 0, -1, 0));
  setViewTransform(view);
  setProjectionTransform(projection);
  EXPECT_TRUE(deviceTransform(D3DTS_VIEW) == view);
  // rows of view combined with the projection: (5,-3,2,1) x P = (10, -9, 1 - 1, 2)
  const mat4 want(vec4(0, 3, 0, 0), vec4(-2, 0, 0, 0), vec4(0, 0, 0.5f, 1), vec4(10, -9, 0, 2));
  EXPECT_TRUE(getViewProjection() == want);
}

TEST(Transforms, PerspectiveIsLeftHanded) {
  // 90 degrees: y scale 1; aspect 2: x scale 0.5; near 1, far 11: 1.1 and -1.1
  setPerspectiveProjection(1.5707963267948966f, 2.0f, 1.0f, 11.0f);
  mat4 p = deviceTransform(D3DTS_PROJECTION);
  const float want[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.1f, 1}, {0, 0, -1.1f, 0}};
  const float* got = reinterpret_cast<const float*>(&p);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i / 4][i % 4], 1e-6f) << i;
  EXPECT_TRUE(makePerspective(1.5707963267948966f, 2.0f, 1.0f, 11.0f) == p);
}

}  // namespace
