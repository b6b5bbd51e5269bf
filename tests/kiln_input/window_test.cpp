#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "d3d.h"
#include "input.h"
#include "window.h"

namespace {

// The window procedure is called directly on a plain window of the test's own class.
class WndProcTest : public ::testing::Test {
 protected:
  static HWND window;

  static void SetUpTestSuite() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KilnWndProcTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "KilnWndProcTest", "kiln wndproc test", WS_POPUP | WS_VISIBLE, 200, 150, 400,
                             300, nullptr, nullptr, wc.hInstance, nullptr);
  }
  static void TearDownTestSuite() { DestroyWindow(window); }

  void SetUp() override {
    ASSERT_TRUE(window);
    backBufferWidth = 400;
    backBufferHeight = 300;
    fullscreenNow = false;
    windowActive = false;
    hideCursor = false;
    GetKeyboardState(savedState);
    BYTE none[256] = {};
    SetKeyboardState(none);
    initInput(window);
    setInputBounds(&backBufferWidth, &backBufferHeight, &fullscreenNow);
    clearInputFrame();
  }
  void TearDown() override {
    clearInputFrame();
    if (GetCapture()) ReleaseCapture();
    ClipCursor(nullptr);
    SetKeyboardState(savedState);
    fullscreenNow = windowActive = hideCursor = false;
  }

  LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) { return wndProc(window, message, wParam, lParam); }
  InputEvent sendOne(UINT message, WPARAM wParam, LPARAM lParam) {
    EXPECT_EQ(send(message, wParam, lParam), 0);
    InputEvent e = {}, extra;
    EXPECT_TRUE(popInputEvent(&e)) << "message " << message;
    EXPECT_FALSE(popInputEvent(&extra)) << "message " << message;
    return e;
  }

  BYTE savedState[256];
};
HWND WndProcTest::window;

LPARAM keyParam(int scan, bool wasDown = false, bool up = false) {
  return (LPARAM)(1 | (scan << 16) | (wasDown ? 1 << 30 : 0) | (up ? 1u << 31 : 0));
}

TEST_F(WndProcTest, KeyMessagesBecomeKeyEvents) {
  struct {
    UINT message;
    WPARAM key;
    LPARAM lParam;
    int kind, flags, character;
    bool pressed;
  } cases[] = {
      {WM_KEYDOWN, 'A', keyParam(0x1E), INPUT_KEY_DOWN, 0, 'a', true},
      {WM_KEYDOWN, 'A', keyParam(0x1E, true), INPUT_KEY_DOWN, INPUT_REPEAT, 'a', false},
      {WM_SYSKEYDOWN, 'X', keyParam(0x2D) | (1 << 29), INPUT_KEY_DOWN, 0, 'x', true},
      {WM_SYSKEYDOWN, VK_MENU, keyParam(0x38) | (1 << 29), INPUT_KEY_DOWN, 0, 0, true},
      {WM_SYSKEYDOWN, VK_MENU, keyParam(0x38, true) | (1 << 29), INPUT_KEY_DOWN, INPUT_REPEAT, 0, false},
      // key-up messages always have bit 30 set: no repeat flag for them
      {WM_KEYUP, 'A', keyParam(0x1E, true, true), INPUT_KEY_UP, 0, 'a', false},
      {WM_SYSKEYUP, VK_MENU, keyParam(0x38, true, true), INPUT_KEY_UP, 0, 0, false},
  };
  for (auto& c : cases) {
    clearInputFrame();
    InputEvent e = sendOne(c.message, c.key, c.lParam);
    EXPECT_EQ(e.kind, c.kind) << c.message << " " << c.key;
    EXPECT_EQ(e.key, (int)c.key) << c.message << " " << c.key;
    EXPECT_EQ(e.flags, c.flags) << c.message << " " << c.key;
    EXPECT_EQ(e.character, c.character) << c.message << " " << c.key;
    EXPECT_EQ(wasKeyPressed((int)c.key), c.pressed) << c.message << " " << c.key;
    EXPECT_EQ(wasKeyReleased((int)c.key), c.kind == INPUT_KEY_UP) << c.message << " " << c.key;
  }
}

TEST_F(WndProcTest, MouseMessagesBecomeMouseEvents) {
  struct {
    UINT message;
    LPARAM lParam;
    int kind, key;
    float x, y;
  } cases[] = {
      {WM_MOUSEMOVE, MAKELPARAM(30, 40), INPUT_MOUSE_MOVE, 0, 30, 40},
      {WM_LBUTTONDOWN, MAKELPARAM(31, 41), INPUT_BUTTON_DOWN, VK_LBUTTON, 31, 41},
      {WM_LBUTTONUP, MAKELPARAM(99, 99), INPUT_BUTTON_UP, VK_LBUTTON, 30, 40},
      {WM_RBUTTONDOWN, MAKELPARAM(32, 42), INPUT_BUTTON_DOWN, VK_RBUTTON, 32, 42},
      {WM_RBUTTONUP, MAKELPARAM(32, 42), INPUT_BUTTON_UP, VK_RBUTTON, 30, 40},
      {WM_MBUTTONDOWN, MAKELPARAM(33, 43), INPUT_BUTTON_DOWN, VK_MBUTTON, 33, 43},
      {WM_MBUTTONUP, MAKELPARAM(33, 43), INPUT_BUTTON_UP, VK_MBUTTON, 30, 40},
      // signed words: left of and above the client area
      {WM_MOUSEMOVE, MAKELPARAM(-5, -9), INPUT_MOUSE_MOVE, 0, 0, 0},
      {WM_MOUSEMOVE, MAKELPARAM(500, 12), INPUT_MOUSE_MOVE, 0, 399, 12},
  };
  for (auto& c : cases) {
    InputEvent e = sendOne(c.message, 0, c.lParam);
    EXPECT_EQ(e.kind, c.kind) << c.message;
    EXPECT_EQ(e.key, c.key) << c.message;
    EXPECT_EQ(e.x, c.x) << c.message;
    EXPECT_EQ(e.y, c.y) << c.message;
  }
}

TEST_F(WndProcTest, WheelStepsAreWholeNotches) {
  POINT p = {30, 40};
  ClientToScreen(window, &p);
  struct {
    int delta, steps;
  } cases[] = {{120, 1}, {240, 2}, {119, 0}, {60, 0}, {-120, -1}, {-119, 0}, {-360, -3}, {359, 2}};
  int total = 0;
  for (auto& c : cases) {
    InputEvent e = sendOne(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)c.delta), MAKELPARAM(p.x, p.y));
    EXPECT_EQ(e.kind, INPUT_WHEEL);
    EXPECT_EQ(e.wheel, c.steps) << c.delta;
    EXPECT_EQ(e.x, 30.0f);
    EXPECT_EQ(e.y, 40.0f);
    total += c.steps;
  }
  EXPECT_EQ(getWheelTotal(), total);
}

TEST_F(WndProcTest, ReturnValuesOfHandledMessages) {
  EXPECT_EQ(send(WM_CREATE, 0, 0), 0);
  EXPECT_EQ(send(WM_PAINT, 0, 0), 0);
  EXPECT_EQ(send(WM_ERASEBKGND, 0, 0), 1);
  InputEvent e;
  EXPECT_FALSE(popInputEvent(&e));
}

TEST_F(WndProcTest, ActivationFollowsTheMinimisedWord) {
  struct {
    WPARAM wParam;
    bool active;
  } cases[] = {
      {WA_ACTIVE, true}, {WA_INACTIVE, false}, {WA_CLICKACTIVE, true}, {MAKEWPARAM(WA_ACTIVE, 1), false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(send(WM_ACTIVATE, c.wParam, 0), 0);
    EXPECT_EQ(windowActive, c.active) << c.wParam;
  }
}

bool cursorConfinedTo(HWND window) {
  RECT clip, r;
  GetClipCursor(&clip);
  GetWindowRect(window, &r);
  return EqualRect(&clip, &r);
}

// Wine without XInput2 refuses every clip rectangle.
bool systemClipsTheCursor(HWND window) {
  clipCursorToWindow(window);
  bool works = cursorConfinedTo(window);
  ClipCursor(nullptr);
  return works;
}

TEST_F(WndProcTest, FullScreenConfinesTheCursorWhileActive) {
  if (!systemClipsTheCursor(window)) GTEST_SKIP() << "the system does not confine the cursor here";
  fullscreenNow = true;
  send(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(cursorConfinedTo(window));
  send(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(cursorConfinedTo(window));
  send(WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_TRUE(cursorConfinedTo(window));
  ClipCursor(nullptr);
  fullscreenNow = false;
  send(WM_ACTIVATE, WA_INACTIVE, 0);
  send(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_FALSE(cursorConfinedTo(window));
}

TEST_F(WndProcTest, CursorIsHiddenOnlyOverTheActiveClientArea) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  struct {
    bool active, hide, full;
    int hit;
    bool hidden;
  } cases[] = {
      {true, true, false, HTCLIENT, true},   {true, true, false, HTCAPTION, false},
      {true, true, true, HTCAPTION, true},   {false, true, false, HTCLIENT, false},
      {true, false, false, HTCLIENT, false}, {false, true, true, HTCLIENT, false},
  };
  for (auto& c : cases) {
    windowActive = c.active;
    hideCursor = c.hide;
    fullscreenNow = c.full;
    EXPECT_EQ(send(WM_SETCURSOR, (WPARAM)window, MAKELPARAM(c.hit, WM_MOUSEMOVE)), 0);
    EXPECT_EQ(GetCursor(), c.hidden ? nullptr : arrow)
        << "active " << c.active << " hide " << c.hide << " full " << c.full << " hit " << c.hit;
  }
  SetCursor(arrow);
}

TEST_F(WndProcTest, DestroyPostsQuit) {
  windowActive = true;
  EXPECT_EQ(send(WM_DESTROY, 0, 0), 0);
  EXPECT_FALSE(windowActive);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
}

}  // namespace
