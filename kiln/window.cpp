#include "window.h"

#include <cstring>

#include "d3d.h"
#include "d3d_shaders.h"
#include "input.h"
#include "platform.h"

bool fullscreen;
bool antiAliasing;
bool vsync = true;
bool fastVoxels;
int windowWidth;
int windowHeight;

bool fullscreenNow;
bool windowActive;
bool hideCursor;
int savedClientWidth;
int savedClientHeight;
RECT savedWindowRect;
DWORD savedWindowStyle = WS_VISIBLE | WS_CLIPSIBLINGS | WS_OVERLAPPEDWINDOW;

void loadSettings(int argc, char** argv) {
  fullscreen = false;
  windowWidth = windowHeight = 0;
  antiAliasing = false;
  vsync = true;
  int flags;
  if (readRegistryInt("flags", &flags)) {
    fullscreen = (flags & 1) != 0;
    antiAliasing = (flags & 2) != 0;
    vsync = (flags & 4) != 0;
    fastVoxels = (flags & 8) != 0;
  }
  strcpy(vertexShaderProfile, "vs_2_0");
  strcpy(pixelShaderProfile, "ps_2_0");
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "-720")) { windowWidth = 1280; windowHeight = 720; }
    else if (!strcmp(a, "-360")) { windowWidth = 640; windowHeight = 360; }
    else if (!strcmp(a, "-aa")) antiAliasing = true;
    else if (!strcmp(a, "-noaa")) antiAliasing = false;
    else if (!strcmp(a, "-vs")) vsync = true;
    else if (!strcmp(a, "-novs")) vsync = false;
    else if (!strcmp(a, "-fullscr")) fullscreen = true;
    else if (!strcmp(a, "-win")) fullscreen = false;
  }
}

void clipCursorToWindow(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  ClipCursor(&r);
}

// Alt+Enter: the device is reset into the other mode first, then the window follows the
// mode the reset left it in.
static void toggleFullscreen(HWND window) {
  int width, height;
  if (!fullscreenNow) {
    RECT client;
    GetClientRect(window, &client);
    savedClientWidth = client.right - client.left;
    savedClientHeight = client.bottom - client.top;
    GetWindowRect(window, &savedWindowRect);
    savedWindowStyle = (DWORD)GetWindowLongA(window, GWL_STYLE);
    width = height = 0;  // keep the back buffer's size
  } else {
    width = savedClientWidth;
    height = savedClientHeight;
    if (!width || !height) {
      width = backBufferWidth / 2;
      height = backBufferHeight / 2;
    }
  }
  resizeD3D(width, height, !fullscreenNow, false);

  LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  if (fullscreenNow) {
    SetWindowLongA(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    SetWindowLongA(window, GWL_EXSTYLE, exStyle | WS_EX_TOPMOST);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, backBufferWidth, backBufferHeight, SWP_FRAMECHANGED);
    clipCursorToWindow(window);
  } else {
    SetWindowLongA(window, GWL_STYLE, (LONG)savedWindowStyle);
    SetWindowLongA(window, GWL_EXSTYLE, exStyle & ~WS_EX_TOPMOST);
    const RECT& r = savedWindowRect;
    if (r.right - r.left == 0)
      SetWindowPos(window, HWND_NOTOPMOST, 0, 0, backBufferWidth, backBufferHeight, SWP_FRAMECHANGED);
    else
      SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
    ClipCursor(nullptr);
  }
  refreshMousePos();
}

static int scanCodeOf(LPARAM lParam) { return (int)((lParam >> 16) & 0xFF); }

static void keyDown(WPARAM wParam, LPARAM lParam) {
  int repeat = (lParam & (1 << 30)) ? INPUT_REPEAT : 0;
  pushInputEvent(INPUT_KEY_DOWN, (int)wParam, scanCodeOf(lParam), repeat, 0, 0);
}

static void mouseEvent(int kind, int button, LPARAM lParam) {
  pushInputEvent(kind, button, 0, 0, (short)LOWORD(lParam), (short)HIWORD(lParam));
}

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      windowActive = false;
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED && !fullscreenNow) {
        resizeD3D(LOWORD(lParam), HIWORD(lParam), false, false);
        refreshMousePos();
      }
      return 0;
    case WM_ACTIVATE: {
      bool active = LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0;
      if (active != windowActive) {
        windowActive = active;
        if (fullscreenNow) {
          if (active) clipCursorToWindow(window);
          else ClipCursor(nullptr);
        }
      }
      return 0;
    }
    case WM_PAINT:
      ValidateRect(window, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (windowActive && hideCursor && (LOWORD(lParam) == HTCLIENT || fullscreenNow)) SetCursor(nullptr);
      else SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return 0;
    case WM_KEYDOWN:
      keyDown(wParam, lParam);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) return DefWindowProcA(window, message, wParam, lParam);
      if (wParam == VK_RETURN) toggleFullscreen(window);
      else keyDown(wParam, lParam);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      pushInputEvent(INPUT_KEY_UP, (int)wParam, scanCodeOf(lParam), 0, 0, 0);
      return 0;
    case WM_MOUSEMOVE:
      mouseEvent(INPUT_MOUSE_MOVE, 0, lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetFocus(window);
      mouseEvent(INPUT_BUTTON_DOWN,
                 message == WM_LBUTTONDOWN ? VK_LBUTTON : message == WM_RBUTTONDOWN ? VK_RBUTTON : VK_MBUTTON,
                 lParam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      mouseEvent(INPUT_BUTTON_UP,
                 message == WM_LBUTTONUP ? VK_LBUTTON : message == WM_RBUTTONUP ? VK_RBUTTON : VK_MBUTTON, lParam);
      return 0;
    case WM_MOUSEWHEEL:
      mouseEvent(INPUT_WHEEL, (short)HIWORD(wParam) / WHEEL_DELTA, lParam);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
