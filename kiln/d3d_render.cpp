// Render states, instancing, draws, clears, transforms and render targets, and the staging
// transfers into and out of textures.
#include <d3d9.h>
#include <cmath>

#include "d3d.h"
#include "log.h"
#include "vecmath.h"

// ---- instancing and draws ----

void setInstancing(int count) {
  if (count > 0) {
    if (FAILED(d3dDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | (UINT)count)))
      fatalError("failed SetStreamSourceFreq");
    if (FAILED(d3dDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u)))
      fatalError("failed SetStreamSourceFreq");
  } else {
    d3dDevice->SetStreamSourceFreq(0, 1);
    d3dDevice->SetStreamSourceFreq(1, 1);
  }
}

void drawIndexed(int type, int baseVertex, int minIndex, int vertexCount, int firstIndex, int primitiveCount) {
  HRESULT hr = d3dDevice->DrawIndexedPrimitive((D3DPRIMITIVETYPE)type, baseVertex, minIndex, vertexCount, firstIndex,
                                               primitiveCount);
  if (FAILED(hr)) fatalError("draw_indexed failed (code 0x%08X)", (unsigned)hr);
}

void drawPrimitive(int type, int firstVertex, int primitiveCount) {
  HRESULT hr = d3dDevice->DrawPrimitive((D3DPRIMITIVETYPE)type, firstVertex, primitiveCount);
  if (FAILED(hr)) fatalError("draw_prim failed (code 0x%08X)", (unsigned)hr);
}

void drawFullscreenQuad() {
  static const float quad[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
  d3dDevice->SetFVF(D3DFVF_XYZ);
  d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
}

// ---- clears ----

void clearAll(uint32_t color) {
  d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color, 1.0f, 0);
}

void clearColor(uint32_t color) { d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0); }

void clearDepthStencil() { d3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0); }

// ---- render states ----

static void state(D3DRENDERSTATETYPE s, DWORD v) { d3dDevice->SetRenderState(s, v); }

static void blend(DWORD src, DWORD dst) {
  state(D3DRS_ALPHABLENDENABLE, TRUE);
  state(D3DRS_SRCBLEND, src);
  state(D3DRS_DESTBLEND, dst);
}

void setBlendOff() { state(D3DRS_ALPHABLENDENABLE, FALSE); }
void setBlendAdditive() { blend(D3DBLEND_ONE, D3DBLEND_ONE); }
void setBlendScreen() { blend(D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR); }
void setBlendAlpha() { blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); }
void setBlendPremultiplied() { blend(D3DBLEND_ONE, D3DBLEND_INVSRCALPHA); }
void setBlendMultiply() { blend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO); }

void setAlphaTest(int reference) {
  if (reference <= 0) {
    state(D3DRS_ALPHATESTENABLE, FALSE);
    return;
  }
  state(D3DRS_ALPHATESTENABLE, TRUE);
  state(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  state(D3DRS_ALPHAREF, (DWORD)reference);
}

void setCulling(bool on) { state(D3DRS_CULLMODE, on ? D3DCULL_CCW : D3DCULL_NONE); }
void setDepthTest(bool on) { state(D3DRS_ZENABLE, on ? D3DZB_TRUE : D3DZB_FALSE); }
void setDepthWrite(bool on) { state(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE); }
void setColorWriteMask(unsigned mask) { state(D3DRS_COLORWRITEENABLE, mask); }
void setWireframe(bool on) { state(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID); }

void setStencilTest(unsigned mask, unsigned reference, int function) {
  if (mask == 0) {
    state(D3DRS_STENCILENABLE, FALSE);
    return;
  }
  state(D3DRS_STENCILENABLE, TRUE);
  state(D3DRS_STENCILMASK, mask);
  state(D3DRS_STENCILREF, reference);
  state(D3DRS_STENCILFUNC, (DWORD)function);
}

void setStencilWrite(unsigned writeMask) {
  state(D3DRS_STENCILWRITEMASK, writeMask);
  state(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  state(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  state(D3DRS_STENCILPASS, writeMask ? D3DSTENCILOP_REPLACE : D3DSTENCILOP_KEEP);
}

// ---- transforms ----

// mat4 is four rows of four floats, the layout of D3DMATRIX.
static_assert(sizeof(mat4) == sizeof(D3DMATRIX), "mat4 and D3DMATRIX share their layout");

void setViewTransform(const mat4& m) { d3dDevice->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&m)); }

void setProjectionTransform(const mat4& m) {
  d3dDevice->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&m));
}

mat4 getViewProjection() {
  mat4 view, projection;
  d3dDevice->GetTransform(D3DTS_VIEW, reinterpret_cast<D3DMATRIX*>(&view));
  d3dDevice->GetTransform(D3DTS_PROJECTION, reinterpret_cast<D3DMATRIX*>(&projection));
  return view * projection;
}

mat4 makePerspective(float fov, float aspect, float zNear, float zFar) {
  float ys = 1.0f / tanf(fov * 0.5f);
  float xs = ys / aspect;
  float q = zFar / (zFar - zNear);
  return mat4(vec4(xs, 0, 0, 0), vec4(0, ys, 0, 0), vec4(0, 0, q, 1), vec4(0, 0, -zNear * zFar / (zFar - zNear), 0));
}

void setPerspectiveProjection(float fov, float aspect, float zNear, float zFar) {
  setProjectionTransform(makePerspective(fov, aspect, zNear, zFar));
}

// ---- render targets ----

Texture* createRenderTexture(int width, int height, int formatCode) {
  return createTexture(width, height, 1, D3DUSAGE_RENDERTARGET, textureFormatFromCode(formatCode), D3DPOOL_DEFAULT);
}

Texture* createSceneImageTexture() { return createRenderTexture(0, 0, 1); }

void setSceneTarget() {
  d3dDevice->SetRenderTarget(0, sceneTarget);
  d3dDevice->SetDepthStencilSurface(sceneDepth);
}

void resolveSceneToTexture(Texture* handle) {
  IDirect3DTexture9* t = getD3DTexture(handle);
  ASSERT(t);
  IDirect3DSurface9* level = nullptr;
  if (FAILED(t->GetSurfaceLevel(0, &level)) || !level) return;
  d3dDevice->StretchRect(sceneTarget, nullptr, level, nullptr, D3DTEXF_POINT);
  level->Release();
}

void setRenderTexture(Texture* handle, int index, bool depth) {
  IDirect3DTexture9* t = getD3DTexture(handle);
  if (!t) {
    d3dDevice->SetRenderTarget(index, nullptr);
    return;
  }
  IDirect3DSurface9* level = nullptr;
  if (FAILED(t->GetSurfaceLevel(0, &level)) || !level) return;
  d3dDevice->SetRenderTarget(index, level);
  level->Release();
  if (index == 0) d3dDevice->SetDepthStencilSurface(depth ? sceneDepth : nullptr);
}

void setBackBufferTarget() {
  IDirect3DSurface9* back = nullptr;
  if (SUCCEEDED(d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
    d3dDevice->SetRenderTarget(0, back);
    back->Release();
  }
  d3dDevice->SetDepthStencilSurface(nullptr);
}

// ---- staging transfers ----

static IDirect3DSurface9* stagingSurface;

void releaseStagingSurface() {
  if (!stagingSurface) return;
  stagingSurface->UnlockRect();
  stagingSurface->Release();
  stagingSurface = nullptr;
}

// Creates the staging surface for level 0 of t, optionally filled from it, and locks it.
static void* openStaging(Texture* handle, int* pitch, bool readBack) {
  IDirect3DTexture9* t = getD3DTexture(handle);
  if (!t || stagingSurface) return nullptr;
  D3DSURFACE_DESC desc;
  if (FAILED(t->GetLevelDesc(0, &desc))) return nullptr;
  if (FAILED(d3dDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                    &stagingSurface, nullptr))) {
    stagingSurface = nullptr;
    return nullptr;
  }
  if (readBack) {
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = t->GetSurfaceLevel(0, &level);
    if (SUCCEEDED(hr)) {
      hr = d3dDevice->GetRenderTargetData(level, stagingSurface);
      level->Release();
    }
    if (FAILED(hr)) {
      stagingSurface->Release();
      stagingSurface = nullptr;
      return nullptr;
    }
  }
  D3DLOCKED_RECT r;
  if (FAILED(stagingSurface->LockRect(&r, nullptr, readBack ? D3DLOCK_READONLY : 0))) {
    stagingSurface->Release();
    stagingSurface = nullptr;
    return nullptr;
  }
  *pitch = r.Pitch;
  return r.pBits;
}

void* beginTextureUpload(Texture* t, int* pitch) { return openStaging(t, pitch, false); }

bool endTextureUpload(Texture* handle) {
  if (!stagingSurface) return false;
  stagingSurface->UnlockRect();
  IDirect3DTexture9* t = getD3DTexture(handle);
  IDirect3DSurface9* level = nullptr;
  HRESULT hr = t ? t->GetSurfaceLevel(0, &level) : D3DERR_INVALIDCALL;
  if (SUCCEEDED(hr)) {
    hr = d3dDevice->UpdateSurface(stagingSurface, nullptr, level, nullptr);
    level->Release();
  }
  stagingSurface->Release();
  stagingSurface = nullptr;
  if (FAILED(hr)) {
    logMessage("UpdateSurface failed, code 0x%08X", (unsigned)hr);
    return false;
  }
  return true;
}

void* beginTextureReadBack(Texture* t, int* pitch) { return openStaging(t, pitch, true); }

bool endTextureReadBack(Texture* t) {
  if (!t || !stagingSurface) return false;
  releaseStagingSurface();
  return true;
}
