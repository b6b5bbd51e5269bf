// The launcher's shell: program entry, window, screen buffer, main loop and shutdown.
#include <windows.h>

#include "cont/yx_dynArray.h"
#include "input.h"
#include "launcher.h"
#include "log.h"
#include "platform.h"
#include "swrender.h"

HWND mainWindow;
static HINSTANCE instance;
static const char launcherTitle[] = "VOXRISE! Launcher";
static const char launcherClass[] = "VoxriseLauncherWindow";
static const int startWidth = 640, startHeight = 480;

static yx_dynArray<uint32_t> screenBuffer;
int screenBufferWidth, screenBufferHeight;
static bool quitRequested;

static void freeScreenBuffer() {
  screenBuffer.clear();
  if (screenBuffer.data) yx_dynArrayFree(screenBuffer.data);
  screenBuffer.data = nullptr;
  screenBuffer.cap = 0;
}

void resizeScreenBuffer(int w, int h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (w == screenBufferWidth && h == screenBufferHeight) return;
  screenBufferWidth = w;
  screenBufferHeight = h;
  screenBuffer.resize(w * h);  // new pixels 0; shrinking keeps the storage
  logMessage("resized screen buffer to %dx%d", w, h);
}

void clearScreenBuffer(uint32_t value) {
  for (int i = 0; i < screenBuffer.getNum(); i++) screenBuffer[i] = value;
}

static void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    RECT r;
    GetClientRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w != screenBufferWidth || h != screenBufferHeight) {
      resizeScreenBuffer(w, h);
      resizeLauncherScreen();
    }
    renderLauncherScreen(screenBuffer.getData(), screenBufferWidth * 4, screenBufferWidth, screenBufferHeight);
    BITMAPINFO bi;
    ZeroMemory(&bi, sizeof bi);
    bi.bmiHeader.biSize = 40;
    bi.bmiHeader.biWidth = screenBufferWidth;
    bi.bmiHeader.biHeight = -screenBufferHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, screenBufferWidth, screenBufferHeight, 0, 0, 0, screenBufferHeight,
                      screenBuffer.getData(), &bi, DIB_RGB_COLORS);
  }
  EndPaint(window, &ps);
}

static int scanCodeOf(LPARAM lParam) { return (int)((lParam >> 16) & 0xFF); }

static void mouseEvent(int kind, int key, LPARAM lParam) {
  pushInputEvent(kind, key, 0, 0, (short)LOWORD(lParam), (short)HIWORD(lParam));
}

LRESULT CALLBACK launcherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CREATE:
    case WM_SIZE:
    case WM_ERASEBKGND:
    case WM_ACTIVATE:
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) break;
      // fall through
    case WM_KEYDOWN:
      pushInputEvent(INPUT_KEY_DOWN, (int)wParam, scanCodeOf(lParam), (lParam & (1 << 30)) ? INPUT_REPEAT : 0,
                     -1, -1);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      pushInputEvent(INPUT_KEY_UP, (int)wParam, scanCodeOf(lParam), 0, -1, -1);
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

static bool registerLauncherWindowClass() {
  WNDCLASSA wc;
  ZeroMemory(&wc, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = launcherWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, "Icon");
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = launcherClass;
  return RegisterClassA(&wc) != 0;
}

// True when any message other than WM_PAINT arrived.
static bool pumpLauncherMessages() {
  bool input = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_PAINT) input = true;
    if (msg.message == WM_QUIT) {
      quitRequested = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return input;
}

static void runLauncherLoop() {
  Ticks last = getTicks();
  while (!quitRequested) {
    bool input = pumpLauncherMessages();
    updateMouseInWindow();
    Ticks now = getTicks();
    float dt = (float)ticksToSeconds(now - last);
    if (input || dt >= (float)(1.0 / 30.0)) {
      last = now;
      updateLauncherScreen(dt);
      InvalidateRect(mainWindow, nullptr, FALSE);
    }
    clearInputFrame();
  }
  clearInputFrame();
}

void shutdownLauncher() {
  logMessage("closing...");
  destroyLauncherScreen();
  freeScreenBuffer();
  screenBufferWidth = screenBufferHeight = 0;
  clearInputFrame();
  logMessage("closed all systems");
}

static void releaseAtExit() {
  freeScreenBuffer();
  guiRenderer->releaseFonts();
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
  instance = hInstance;
  windowTitle = launcherTitle;
  fatalShutdownRoutine = shutdownLauncher;
  atexit(releaseAtExit);
  if (!getExeFolder(programFolder, sizeof programFolder)) programFolder[0] = 0;
  logMessage("app path: '%s'", programFolder);
  initTimer();
  Ticks start = getTicks();

  if (!registerLauncherWindowClass()) return 0;

  RECT work;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    work.left = work.top = 0;
    work.right = GetSystemMetrics(SM_CXSCREEN);
    work.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  const DWORD style = 0x03CF0000;
  RECT wr;
  wr.left = work.left + (work.right - work.left - startWidth) / 2;
  wr.top = work.top + (work.bottom - work.top - startHeight) / 2;
  wr.right = wr.left + startWidth;
  wr.bottom = wr.top + startHeight;
  AdjustWindowRectEx(&wr, style, FALSE, WS_EX_APPWINDOW);
  logMessage("wr: %d %d %d %d", (int)wr.left, (int)wr.top, (int)wr.right, (int)wr.bottom);
  mainWindow = CreateWindowExA(WS_EX_APPWINDOW, launcherClass, launcherTitle, style, wr.left, wr.top,
                               wr.right - wr.left, wr.bottom - wr.top, nullptr, nullptr, instance, nullptr);
  // without a window nothing would ever be drawn or close the loop
  if (!mainWindow) fatalError("can't create the launcher window (code %lu)", GetLastError());
  ShowWindow(mainWindow, SW_SHOWNORMAL);

  setInputBounds(&screenBufferWidth, &screenBufferHeight, nullptr);
  initInput(mainWindow);
  initLauncherGui();

  logMessage("total start-up time: %d ms", (int)ticksToMs(getTicks() - start));
  runLauncherLoop();
  shutdownLauncher();
  return 0;
}
