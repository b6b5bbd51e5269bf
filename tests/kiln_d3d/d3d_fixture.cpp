#include "d3d_fixture.h"

#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <cstring>

#include "app.h"
#include "window.h"

static LRESULT CALLBACK testWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

bool openTestDevice() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = testWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KilnD3DTest";
  RegisterClassA(&wc);
  RECT r = {0, 0, TEST_WIDTH, TEST_HEIGHT};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  mainWindow = CreateWindowExA(0, "KilnD3DTest", "kiln d3d test", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!mainWindow) return false;
  ShowWindow(mainWindow, SW_SHOWNORMAL);
  fullscreenNow = false;
  return initD3D(mainWindow, TEST_WIDTH, TEST_HEIGHT);
}

void closeTestDevice() {
  closeD3D();
  if (mainWindow) DestroyWindow(mainWindow);
  mainWindow = nullptr;
}

LogCapture::LogCapture() : done_(false) {
  char dir[MAX_PATH], name[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  GetTempFileNameA(dir, "log", 0, name);
  path_ = name;
  fflush(stdout);
  saved_ = _dup(1);
  int fd = _open(name, _O_WRONLY | _O_TRUNC | _O_BINARY);
  _dup2(fd, 1);
  _close(fd);
}

LogCapture::~LogCapture() { text(); }

std::string LogCapture::text() {
  if (!done_) {
    fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    done_ = true;
  }
  std::string s;
  if (FILE* f = fopen(path_.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
  }
  DeleteFileA(path_.c_str());
  return s;
}

uint32_t readPixel(Texture* t, int x, int y) {
  int pitch = 0;
  auto* bits = static_cast<const unsigned char*>(beginTextureReadBack(t, &pitch));
  if (!bits) return 0xDEADBEEF;
  uint32_t c = *reinterpret_cast<const uint32_t*>(bits + y * pitch + x * 4);
  endTextureReadBack(t);
  return c;
}

// ---- failing surface creation ----

namespace {

// Slots of IDirect3DDevice9's methods in declaration order (IUnknown's three come first).
enum { SLOT_CREATE_RENDER_TARGET = 28, SLOT_CREATE_DEPTH_STENCIL = 29, DEVICE_METHODS = 119 };

void* faultTable[DEVICE_METHODS];
void** realTable;
int failuresLeft;

typedef HRESULT(WINAPI* CreateSurfaceFn)(IDirect3DDevice9*, UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                         IDirect3DSurface9**, HANDLE*);

template <int SLOT>
HRESULT WINAPI failingCreate(IDirect3DDevice9* self, UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD q,
                             BOOL flag, IDirect3DSurface9** out, HANDLE* shared) {
  if (failuresLeft > 0) {
    failuresLeft--;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  return reinterpret_cast<CreateSurfaceFn>(realTable[SLOT])(self, w, h, f, ms, q, flag, out, shared);
}

}  // namespace

SurfaceFault::SurfaceFault(Method m, int count) {
  void*** object = reinterpret_cast<void***>(d3dDevice);
  saved_ = realTable = *object;
  memcpy(faultTable, realTable, sizeof faultTable);
  if (m == RENDER_TARGET)
    faultTable[SLOT_CREATE_RENDER_TARGET] = reinterpret_cast<void*>(&failingCreate<SLOT_CREATE_RENDER_TARGET>);
  else
    faultTable[SLOT_CREATE_DEPTH_STENCIL] = reinterpret_cast<void*>(&failingCreate<SLOT_CREATE_DEPTH_STENCIL>);
  failuresLeft = count;
  *object = faultTable;
}

SurfaceFault::~SurfaceFault() {
  if (d3dDevice) *reinterpret_cast<void***>(d3dDevice) = saved_;
  failuresLeft = 0;
}
