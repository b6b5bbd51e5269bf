#include "screenshot.h"

#include <windows.h>
#include <d3d9.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "d3d.h"
#include "log.h"
#include "platform.h"
#include "tga.h"

static IDirect3DSurface9* captureSurface;
static bool captureLocked;

void releaseCapture() {
  if (!captureSurface) return;
  if (captureLocked) captureSurface->UnlockRect();
  captureLocked = false;
  captureSurface->Release();
  captureSurface = nullptr;
}

void* captureFrontBuffer(int* width, int* height, int* pitch) {
  releaseCapture();
  if (!d3dObject || !d3dDevice) return nullptr;
  D3DDISPLAYMODE mode;
  if (FAILED(d3dObject->GetAdapterDisplayMode(0, &mode))) return nullptr;

  POINT corner = {0, 0};
  ClientToScreen(getWindowHandle(), &corner);
  int x = corner.x, y = corner.y, w = backBufferWidth, h = backBufferHeight;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (x + w > (int)mode.Width) w = (int)mode.Width - x;
  if (y + h > (int)mode.Height) h = (int)mode.Height - y;
  if (w <= 0 || h <= 0) return nullptr;
  *width = w;
  *height = h;

  if (FAILED(d3dDevice->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                    &captureSurface, nullptr))) {
    captureSurface = nullptr;
    return nullptr;
  }
  if (FAILED(d3dDevice->GetFrontBufferData(0, captureSurface))) {
    releaseCapture();
    return nullptr;
  }
  RECT r = {x, y, x + w, y + h};
  D3DLOCKED_RECT locked;
  if (FAILED(captureSurface->LockRect(&locked, &r, D3DLOCK_READONLY))) {
    releaseCapture();
    return nullptr;
  }
  captureLocked = true;
  *pitch = locked.Pitch;
  return locked.pBits;
}

void takeScreenshot() {
  Ticks start = getTicks();
  logMessage("screenshot...");
  int w = 0, h = 0, pitch = 0;
  auto* bits = static_cast<uint8_t*>(captureFrontBuffer(&w, &h, &pitch));
  if (!bits) return;

  char name[64];
  time_t now = time(nullptr);
  const struct tm* t = localtime(&now);
  if (t)
    snprintf(name, sizeof name, "shots/shot%4u_%02u_%02u_%02u_%02u_%02u.png", (unsigned)(t->tm_year + 1900),
             (unsigned)(t->tm_mon + 1), (unsigned)t->tm_mday, (unsigned)t->tm_hour, (unsigned)t->tm_min,
             (unsigned)t->tm_sec);
  else
    snprintf(name, sizeof name, "shots/shot.png");

  // 0xAARRGGBB words to red, green, blue, alpha bytes
  for (int y = 0; y < h; y++) {
    auto* row = reinterpret_cast<uint32_t*>(bits + (size_t)y * pitch);
    for (int x = 0; x < w; x++) {
      uint32_t v = row[x];
      row[x] = 0xFF000000u | (v & 0x0000FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    }
  }
  bool ok = savePng(name, w, h, 4, bits, pitch);
  releaseCapture();
  if (ok)
    logMessage("screenshot captured to '%s' in %d ms", name, (int)ticksToMs(getTicks() - start));
  else
    logMessage("failed to save screenshot to '%s'", name);
}
