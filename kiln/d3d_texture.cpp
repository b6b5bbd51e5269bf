// The texture table: 1000 entries that keep their creation parameters, so that default-pool
// textures come back under the same handle after a device reset.
#include <d3d9.h>

#include "d3d.h"
#include "log.h"

Texture textureTable[MAX_TEXTURES];

// Set from the release before a device reset until the textures are recreated: the stale
// pointers of default-pool entries then only mark them in use and must not be touched, also
// when the reset fails and is tried again.
static bool defaultPoolReleased;

static bool isStale(const Texture& t) { return defaultPoolReleased && t.pool == D3DPOOL_DEFAULT; }

// The entry's Direct3D texture, null while there is none to use.
static IDirect3DTexture9* live(Texture* t) { return t && !isStale(*t) ? t->texture : nullptr; }

static Texture* freeTextureEntry() {
  for (Texture& t : textureTable)
    if (!t.texture) return &t;
  logMessage("reached MAX_TEXTURES");
  return nullptr;
}

// Creates the entry's Direct3D texture from its parameters; 0 x 0 is the back-buffer size.
static HRESULT createD3DTexture(Texture* t) {
  int w = t->width, h = t->height;
  if (w == 0 && h == 0) {
    w = backBufferWidth;
    h = backBufferHeight;
  }
  t->texture = nullptr;
  HRESULT hr = d3dDevice->CreateTexture(w, h, t->levels, t->usage, (D3DFORMAT)t->format, (D3DPOOL)t->pool,
                                        &t->texture, nullptr);
  if (FAILED(hr)) t->texture = nullptr;
  return hr;
}

Texture* createTexture(int width, int height, int levels, int usage, int format, int pool) {
  Texture* t = freeTextureEntry();
  if (!t) return nullptr;
  t->width = width;
  t->height = height;
  t->levels = levels;
  t->usage = usage;
  t->format = format;
  t->pool = pool;
  HRESULT hr = d3dDevice ? createD3DTexture(t) : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    logMessage("error creating texture (code 0x%08X)", (unsigned)hr);
    return nullptr;
  }
  // made while the device waits for its reset: it would block the reset, so it is released
  // now and created with the others after it
  if (isStale(*t)) t->texture->Release();
  return t;
}

Texture* createManagedTexture(int width, int height) {
  return createTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
}

Texture* createDynamicTexture(int width, int height) {
  return createTexture(width, height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
}

Texture* wrapTexture(IDirect3DTexture9* texture) {
  if (!texture) return nullptr;
  Texture* t = freeTextureEntry();
  if (!t) return nullptr;
  *t = Texture{};
  t->texture = texture;
  t->pool = D3DPOOL_MANAGED;
  return t;
}

void releaseTexture(Texture* t) {
  if (!t) return;
  if (live(t)) t->texture->Release();
  *t = Texture{};
}

void* lockTexture(Texture* t, int* pitch, bool discard) {
  if (!live(t)) return nullptr;
  D3DLOCKED_RECT r;
  HRESULT hr = t->texture->LockRect(0, &r, nullptr, D3DLOCK_NOSYSLOCK | (discard ? D3DLOCK_DISCARD : 0));
  if (FAILED(hr)) {
    logMessage("error locking texture (code 0x%08X)", (unsigned)hr);
    return nullptr;
  }
  *pitch = r.Pitch;
  return r.pBits;
}

void unlockTexture(Texture* t) {
  if (live(t)) t->texture->UnlockRect(0);
}

IDirect3DTexture9* getD3DTexture(Texture* t) { return live(t); }

void setTexture(int stage, Texture* t) { d3dDevice->SetTexture(stage, getD3DTexture(t)); }

void setTextureFilter(int stage, bool linear) {
  DWORD f = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  d3dDevice->SetSamplerState(stage, D3DSAMP_MAGFILTER, f);
  d3dDevice->SetSamplerState(stage, D3DSAMP_MINFILTER, f);
  d3dDevice->SetSamplerState(stage, D3DSAMP_MIPFILTER, f);
}

static DWORD addressMode(int code) {
  if (code == 0) return D3DTADDRESS_WRAP;
  if (code == 2) return D3DTADDRESS_BORDER;
  return D3DTADDRESS_CLAMP;
}

void setTextureAddress(int stage, int u, int v, int w) {
  if (v < 0) v = u;
  if (w < 0) w = v;
  d3dDevice->SetSamplerState(stage, D3DSAMP_ADDRESSU, addressMode(u));
  d3dDevice->SetSamplerState(stage, D3DSAMP_ADDRESSV, addressMode(v));
  d3dDevice->SetSamplerState(stage, D3DSAMP_ADDRESSW, addressMode(w));
}

int textureFormatFromCode(int code) {
  static const int formats[] = {0,
                                D3DFMT_A8R8G8B8,
                                D3DFMT_G16R16,
                                D3DFMT_R16F,
                                D3DFMT_G16R16F,
                                D3DFMT_A16B16G16R16F,
                                D3DFMT_R32F,
                                D3DFMT_G32R32F,
                                D3DFMT_A32B32G32R32F};
  return code >= 1 && code <= 8 ? formats[code] : D3DFMT_UNKNOWN;
}

void releaseDefaultPoolTextures() {
  for (DWORD s = 0; s < 32; s++) d3dDevice->SetTexture(s, nullptr);
  if (defaultPoolReleased) return;
  // the stale pointer stays as the mark that the entry is in use
  for (Texture& t : textureTable)
    if (t.texture && t.pool == D3DPOOL_DEFAULT) t.texture->Release();
  defaultPoolReleased = true;
}

void recreateDefaultPoolTextures() {
  if (!defaultPoolReleased) return;
  defaultPoolReleased = false;
  for (Texture& t : textureTable) {
    if (!t.texture || t.pool != D3DPOOL_DEFAULT) continue;
    HRESULT hr = createD3DTexture(&t);
    if (FAILED(hr)) logMessage("error recreating texture (code 0x%08X)", (unsigned)hr);
  }
}

void releaseAllTextures() {
  for (Texture& t : textureTable) releaseTexture(&t);
  defaultPoolReleased = false;
}
