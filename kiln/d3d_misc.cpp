// The Direct3D device: present parameters, scene surfaces, frame queries, the frame cycle,
// device reset; and the vertex-declaration cache.
#include <d3d9.h>
#include <cstring>

#include "../game/game.h"
#include "d3d.h"
#include "d3d_shaders.h"
#include "font.h"
#include "log.h"
#include "window.h"

IDirect3D9* d3dObject;
IDirect3DDevice9* d3dDevice;
int backBufferWidth;
int backBufferHeight;
int multisampleType;
int multisampleQuality;
IDirect3DSurface9* sceneTarget;
IDirect3DSurface9* sceneDepth;
IDirect3DQuery9* frameQueries[2];
int frameQueryIndex;
IDirect3DQuery9* flushQuery;

template <class T>
static void releaseAndNull(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Call point of the font layer: the contents of the loading frame.

// Fills pp for the given mode. In full screen width and height become the display mode's
// size; in a window the back buffer is 0 x 0 (the client size) at creation and the requested
// size on a reset.
static void createPresentParams(D3DPRESENT_PARAMETERS& pp, int& width, int& height, bool fullscreen, bool creating) {
  memset(&pp, 0, sizeof pp);
  D3DDISPLAYMODE mode = {};
  d3dObject->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  if (fullscreen) {
    width = (int)mode.Width;
    height = (int)mode.Height;
  }
  bool zeroSize = !fullscreen && creating;
  pp.BackBufferWidth = zeroSize ? 0 : (UINT)width;
  pp.BackBufferHeight = zeroSize ? 0 : (UINT)height;
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = 0;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.MultiSampleQuality = 0;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = nullptr;
  pp.Windowed = !fullscreen;
  pp.EnableAutoDepthStencil = FALSE;
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

  multisampleType = 0;
  multisampleQuality = 0;
  DWORD levels = 0;
  HRESULT hr = d3dObject->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, !fullscreen,
                                                     D3DMULTISAMPLE_NONMASKABLE, &levels);
  if (SUCCEEDED(hr) && antiAliasing) {
    multisampleType = D3DMULTISAMPLE_NONMASKABLE;
    multisampleQuality = (int)levels - 1;
    logMessage("AA quality %d", (int)levels);
  }
}

static bool createSceneTargets() {
  HRESULT hr = d3dDevice->CreateRenderTarget(backBufferWidth, backBufferHeight, D3DFMT_A8R8G8B8,
                                             (D3DMULTISAMPLE_TYPE)multisampleType, multisampleQuality, FALSE,
                                             &sceneTarget, nullptr);
  if (FAILED(hr)) {
    sceneTarget = nullptr;
    logMessage("FAILED to create scene render target surface (code 0x%08X)", (unsigned)hr);
    return false;
  }
  hr = d3dDevice->CreateDepthStencilSurface(backBufferWidth, backBufferHeight, D3DFMT_D24S8,
                                            (D3DMULTISAMPLE_TYPE)multisampleType, multisampleQuality, FALSE,
                                            &sceneDepth, nullptr);
  if (FAILED(hr)) {
    sceneDepth = nullptr;
    releaseAndNull(sceneTarget);  // a frame needs both
    logMessage("FAILED to create scene z-buffer surface (code 0x%08X)", (unsigned)hr);
    return false;
  }
  return true;
}

// Both frame queries are issued at once, so the first two frames find them signalled (once
// the device has worked through them: an issued event query signals only then).
static void createFrameQueries() {
  for (IDirect3DQuery9*& q : frameQueries) {
    if (FAILED(d3dDevice->CreateQuery(D3DQUERYTYPE_EVENT, &q))) q = nullptr;
    if (q) q->Issue(D3DISSUE_END);
  }
  if (FAILED(d3dDevice->CreateQuery(D3DQUERYTYPE_EVENT, &flushQuery))) flushQuery = nullptr;
}

static void releaseFrameQueries() {
  releaseAndNull(frameQueries[0]);
  releaseAndNull(frameQueries[1]);
  releaseAndNull(flushQuery);
}

static void setDefaultSamplers() {
  for (DWORD s = 0; s < 16; s++) {
    d3dDevice->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d3dDevice->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d3dDevice->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d3dDevice->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d3dDevice->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d3dDevice->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  }
}

// After a failed Reset the device has no usable back buffer until a Reset succeeds: binding
// one then crashes Wine's command thread, so the next attempt leaves the targets alone.
static bool resetFailed;
// A Reset that succeeded without its scene surfaces leaves a device that reports itself
// ready: checkDevice treats it as lost and resets again.
static bool sceneSurfacesMissing;

bool initD3D(HWND window, int width, int height) {
  closeD3D();
  d3dObject = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3dObject) return false;

  D3DPRESENT_PARAMETERS pp;
  createPresentParams(pp, width, height, fullscreenNow, true);
  HRESULT hr = d3dObject->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d3dDevice);
  if (FAILED(hr)) {
    d3dDevice = nullptr;
    logMessage("failed HARDWARE_VERTEXPROCESSING, trying software one");
    hr = d3dObject->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &pp, &d3dDevice);
    if (FAILED(hr)) {
      d3dDevice = nullptr;
      logMessage("FAILED to create d3d device (code 0x%08X)", (unsigned)hr);
      closeD3D();
      return false;
    }
  }
  backBufferWidth = width;
  backBufferHeight = height;
  if (!createSceneTargets()) {
    closeD3D();
    return false;
  }
  createFrameQueries();
  frameQueryIndex = 0;
  setDefaultSamplers();
  initShaderCompiler();
  logMessage("init d3d ok (%dx%d)", backBufferWidth, backBufferHeight);
  return true;
}

void closeD3D() {
  logMessage("close d3d");
  releaseFrameQueries();
  releaseStagingSurface();
  releaseAllTextures();
  releaseAllBuffers();
  releaseVertexDecls();
  closeShaders();
  releaseAndNull(sceneDepth);
  releaseAndNull(sceneTarget);
  releaseAndNull(d3dDevice);
  releaseAndNull(d3dObject);
  resetFailed = false;
  sceneSurfacesMissing = false;
}

bool resizeD3D(int width, int height, bool fullscreen, bool force) {
  if (!d3dDevice) return false;
  if (width == 0) width = backBufferWidth;
  if (height == 0) height = backBufferHeight;
  if (!force && !sceneSurfacesMissing && width == backBufferWidth && height == backBufferHeight &&
      fullscreen == fullscreenNow)
    return true;
  logMessage("=== resizing d3d to %dx%d %s", width, height, fullscreen ? "fullscreen" : "windowed");

  // everything in the default pool goes before Reset; the device keeps no target of ours
  releaseDynamicBuffers();
  releaseDefaultPoolTextures();
  releaseFrameQueries();
  if (!resetFailed) {
    setBackBufferTarget();
    for (DWORD i = 1; i < 4; i++) d3dDevice->SetRenderTarget(i, nullptr);
  }
  releaseAndNull(sceneDepth);
  releaseAndNull(sceneTarget);

  fullscreenNow = fullscreen;
  D3DPRESENT_PARAMETERS pp;
  createPresentParams(pp, width, height, fullscreen, false);
  HRESULT hr = d3dDevice->Reset(&pp);
  if (FAILED(hr)) {
    logMessage("Reset failed (code 0x%08X)", (unsigned)hr);
    resetFailed = true;
    return false;
  }
  resetFailed = false;
  backBufferWidth = width;
  backBufferHeight = height;
  recreateDefaultPoolTextures();
  recreateDynamicBuffers();
  if (!createSceneTargets()) {
    logMessage("failed to recreate scene RT");
    sceneSurfacesMissing = true;
    return false;
  }
  sceneSurfacesMissing = false;
  createFrameQueries();
  frameQueryIndex = 0;
  setDefaultSamplers();
  logMessage("resized d3d to %dx%d %s", width, height, fullscreen ? "fullscreen" : "windowed");
  gameOnResize();
  return true;
}

bool checkDevice() {
  if (!d3dDevice) return false;
  HRESULT hr = d3dDevice->TestCooperativeLevel();
  if (hr == D3D_OK && !sceneSurfacesMissing) return true;
  if (hr == D3D_OK || hr == D3DERR_DEVICENOTRESET)
    return resizeD3D(backBufferWidth, backBufferHeight, fullscreenNow, true);
  return false;
}

bool renderFrame(float t) {
  // without scene surfaces (a reset failed) nothing renders until checkDevice resets
  if (!d3dDevice || !sceneTarget) return false;
  IDirect3DQuery9* q = frameQueries[frameQueryIndex];
  if (q) {
    HRESULT hr = q->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    if (hr == S_FALSE || hr == D3DERR_DEVICELOST) return false;
  }
  if (FAILED(d3dDevice->BeginScene())) return false;
  d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d3dDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
  d3dDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d3dDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d3dDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d3dDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d3dDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d3dDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // the game draws the whole frame: its scene from the background up, then the post effect
  // over the whole back buffer
  gameRender(t);
  d3dDevice->EndScene();
  if (q) q->Issue(D3DISSUE_END);
  frameQueryIndex = (frameQueryIndex + 1) % 2;
  return true;
}

void presentFrame() {
  if (d3dDevice) d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

void presentLoadingScreen() {
  if (!d3dDevice) return;
  if (SUCCEEDED(d3dDevice->BeginScene())) {
    d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    drawLoadingScreen();
    d3dDevice->EndScene();
  }
  d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

bool beginScene() { return d3dDevice && SUCCEEDED(d3dDevice->BeginScene()); }

void endScene() {
  if (d3dDevice) d3dDevice->EndScene();
}

unsigned getFreeVideoMemory() {
  IDirect3DDevice9* d3d = d3dDevice;
  ASSERT(d3d);
  return d3d->GetAvailableTextureMem();
}

void waitForGpu() {
  IDirect3DQuery9* flush_query = flushQuery;
  ASSERT(flush_query);
  flush_query->Issue(D3DISSUE_END);
  while (flush_query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
  }
}

// ---- vertex declarations ----

IDirect3DVertexDeclaration9* vertexDeclCache[MAX_VERTEX_DECLS];

static BYTE declType(unsigned code) {
  switch (code) {
    case 1: return D3DDECLTYPE_FLOAT1;
    case 2: return D3DDECLTYPE_FLOAT2;
    case 3: return D3DDECLTYPE_FLOAT3;
    case 4: return D3DDECLTYPE_FLOAT4;
    case 5: return D3DDECLTYPE_D3DCOLOR;
    case 6: return D3DDECLTYPE_SHORT2;
    case 7: return D3DDECLTYPE_SHORT4;
    default: return D3DDECLTYPE_UNUSED;
  }
}

static BYTE declUsage(unsigned code) {
  switch (code) {
    case 0: return D3DDECLUSAGE_POSITION;
    case 1: return D3DDECLUSAGE_NORMAL;
    case 2: return D3DDECLUSAGE_COLOR;
    case 3: return D3DDECLUSAGE_TEXCOORD;
    default: return D3DDECLUSAGE_TANGENT;
  }
}

IDirect3DVertexDeclaration9* getVertexDecl(const VertexDeclElement* elements) {
  D3DVERTEXELEMENT9 decl[MAX_VDECL_LEN];
  unsigned i = 0;
  for (const VertexDeclElement* e = elements; e->stream != VDECL_END_STREAM; e++) {
    D3DVERTEXELEMENT9& d = decl[i];
    d.Stream = e->stream;
    d.Offset = e->offset;
    d.Type = declType(e->type);
    d.Method = D3DDECLMETHOD_DEFAULT;
    d.Usage = declUsage(e->usage);
    d.UsageIndex = e->usageIndex;
    i++;
    ASSERT(i<MAX_VDECL_LEN);  // room for the end element
  }
  decl[i] = D3DVERTEXELEMENT9 D3DDECL_END();
  UINT count = i + 1;

  for (IDirect3DVertexDeclaration9* cached : vertexDeclCache) {
    if (!cached) continue;
    D3DVERTEXELEMENT9 have[MAXD3DDECLLENGTH + 1];
    UINT n = 0;
    if (FAILED(cached->GetDeclaration(nullptr, &n)) || n != count || n > MAXD3DDECLLENGTH + 1) continue;
    if (FAILED(cached->GetDeclaration(have, &n))) continue;
    if (!memcmp(have, decl, count * sizeof(D3DVERTEXELEMENT9))) return cached;
  }

  int slot = 0;
  while (slot < MAX_VERTEX_DECLS && vertexDeclCache[slot]) slot++;
  if (slot == MAX_VERTEX_DECLS) fatalError("reached maximum vertex declaration count");

  HRESULT hr = d3dDevice->CreateVertexDeclaration(decl, &vertexDeclCache[slot]);
  if (FAILED(hr)) {
    vertexDeclCache[slot] = nullptr;
    logMessage("VSD:");
    for (const VertexDeclElement* e = elements; e->stream != VDECL_END_STREAM; e++)
      logMessage("  %4u %2u %2u %2u %2u", e->offset, e->stream, e->type, e->usage, e->usageIndex);
    fatalError("failed to create vertex declaration (code 0x%08X)", (unsigned)hr);
  }
  return vertexDeclCache[slot];
}

void setVertexDecl(IDirect3DVertexDeclaration9* decl) {
  if (d3dDevice) d3dDevice->SetVertexDeclaration(decl);
}

void releaseVertexDecls() {
  for (IDirect3DVertexDeclaration9*& d : vertexDeclCache) releaseAndNull(d);
}
