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

// A shot whose front-buffer read gave nothing: the back buffer is read just before the next
// present instead, the client area's part (left, top, width, height) that the display shows.
static struct {
  bool waiting;
  Ticks start;
  int x, y, w, h;
} waitingShot;

void releaseCapture() {
  if (!captureSurface) return;
  if (captureLocked) captureSurface->UnlockRect();
  captureLocked = false;
  captureSurface->Release();
  captureSurface = nullptr;
}

// The part of the client area on the display: its place on the screen (x, y), its size, and
// the client's own corner on the screen. False when none of it is on the display.
static bool visibleClientArea(const D3DDISPLAYMODE& mode, int& x, int& y, int& w, int& h, POINT& corner) {
  corner.x = corner.y = 0;
  ClientToScreen(getWindowHandle(), &corner);
  x = corner.x, y = corner.y, w = backBufferWidth, h = backBufferHeight;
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
  return w > 0 && h > 0;
}

void* captureFrontBuffer(int* width, int* height, int* pitch) {
  releaseCapture();
  if (!d3dObject || !d3dDevice) return nullptr;
  D3DDISPLAYMODE mode;
  if (FAILED(d3dObject->GetAdapterDisplayMode(0, &mode))) return nullptr;
  int x, y, w, h;
  POINT corner;
  if (!visibleClientArea(mode, x, y, w, h, corner)) return nullptr;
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

void convertCaptureToRgba(void* pixels, int width, int height, int pitch) {
  for (int y = 0; y < height; y++) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + (size_t)y * pitch);
    for (int x = 0; x < width; x++) {
      uint32_t v = row[x];
      row[x] = 0xFF000000u | (v & 0x0000FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    }
  }
}

// Some systems read the front buffer back as black (or not at all) while the screen shows
// the game; such a read is taken as no picture.
static bool allBlack(const void* pixels, int width, int height, int pitch) {
  for (int y = 0; y < height; y++) {
    auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(pixels) + (size_t)y * pitch);
    for (int x = 0; x < width; x++)
      if (row[x] & 0xFFFFFFu) return false;
  }
  return true;
}

// Names the file by the local time, converts the pixels in place, saves and logs.
static void saveShot(Ticks start, void* pixels, int w, int h, int pitch) {
  char name[64];
  time_t now = time(nullptr);
  const struct tm* t = localtime(&now);
  if (t)
    snprintf(name, sizeof name, "shots/shot%4u_%02u_%02u_%02u_%02u_%02u.png", (unsigned)(t->tm_year + 1900),
             (unsigned)(t->tm_mon + 1), (unsigned)t->tm_mday, (unsigned)t->tm_hour, (unsigned)t->tm_min,
             (unsigned)t->tm_sec);
  else
    snprintf(name, sizeof name, "shots/shot.png");
  convertCaptureToRgba(pixels, w, h, pitch);
  if (savePng(name, w, h, 4, pixels, pitch))
    logMessage("screenshot captured to '%s' in %d ms", name, (int)ticksToMs(getTicks() - start));
  else
    logMessage("failed to save screenshot to '%s'", name);
}

void takeScreenshot() {
  Ticks start = getTicks();
  logMessage("screenshot...");
  int w = 0, h = 0, pitch = 0;
  void* bits = captureFrontBuffer(&w, &h, &pitch);
  if (bits && !allBlack(bits, w, h, pitch)) {
    saveShot(start, bits, w, h, pitch);
    releaseCapture();
    return;
  }
  releaseCapture();
  // a size was handed out: the window is on the display, but its picture did not come back
  if (w <= 0 || h <= 0) return;
  D3DDISPLAYMODE mode;
  int x, y;
  POINT corner;
  if (FAILED(d3dObject->GetAdapterDisplayMode(0, &mode)) || !visibleClientArea(mode, x, y, w, h, corner)) return;
  waitingShot.waiting = true;
  waitingShot.start = start;
  waitingShot.x = x - corner.x;
  waitingShot.y = y - corner.y;
  waitingShot.w = w;
  waitingShot.h = h;
}

void saveWaitingScreenshot() {
  if (!waitingShot.waiting) return;
  waitingShot.waiting = false;
  if (!d3dDevice) return;
  IDirect3DSurface9 *back = nullptr, *copy = nullptr;
  if (FAILED(d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  int x = waitingShot.x, y = waitingShot.y, w = waitingShot.w, h = waitingShot.h;
  bool ok = SUCCEEDED(back->GetDesc(&desc)) && (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8);
  // the back buffer may have changed size since the key was pressed
  if (ok) {
    if (x + w > (int)desc.Width) w = (int)desc.Width - x;
    if (y + h > (int)desc.Height) h = (int)desc.Height - y;
    ok = w > 0 && h > 0;
  }
  ok = ok && SUCCEEDED(d3dDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                              D3DPOOL_SYSTEMMEM, &copy, nullptr));
  ok = ok && SUCCEEDED(d3dDevice->GetRenderTargetData(back, copy));
  RECT r = {x, y, x + w, y + h};
  if (ok && SUCCEEDED(copy->LockRect(&locked, &r, 0))) {
    saveShot(waitingShot.start, locked.pBits, w, h, locked.Pitch);
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  back->Release();
}
