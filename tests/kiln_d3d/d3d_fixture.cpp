#include "d3d_fixture.h"

#include <fcntl.h>
#include <io.h>
#include <cstdio>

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
