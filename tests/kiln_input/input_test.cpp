#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d.h"
#include "input.h"
#include "window.h"

namespace {

const int kLeft = 100, kTop = 80, kWidth = 320, kHeight = 240;

// A borderless window at a known place, whose client area stands for a 320 x 240 back buffer.
class InputTest : public ::testing::Test {
 protected:
  static HWND window;

  static void SetUpTestSuite() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KilnInputTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "KilnInputTest", "kiln input test", WS_POPUP | WS_VISIBLE, kLeft, kTop, kWidth,
                             kHeight, nullptr, nullptr, wc.hInstance, nullptr);
  }
  static void TearDownTestSuite() { DestroyWindow(window); }

  void SetUp() override {
    ASSERT_TRUE(window);
    backBufferWidth = kWidth;
    backBufferHeight = kHeight;
    fullscreenNow = false;
    GetKeyboardState(savedState);
    BYTE none[256] = {};
    SetKeyboardState(none);
    initInput(window);
    setInputBounds(&backBufferWidth, &backBufferHeight, &fullscreenNow);
    clearInputFrame();
    pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 10, 20);
    clearInputFrame();
  }
  void TearDown() override {
    clearInputFrame();
    if (GetCapture()) ReleaseCapture();
    SetKeyboardState(savedState);
  }

  std::vector<InputEvent> popAll() {
    std::vector<InputEvent> v;
    InputEvent e;
    while (popInputEvent(&e)) v.push_back(e);
    return v;
  }
  InputEvent popOne() {
    std::vector<InputEvent> v = popAll();
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? InputEvent{} : v[0];
  }
  static POINT toScreen(int x, int y) {
    POINT p = {x, y};
    ClientToScreen(window, &p);
    return p;
  }

  BYTE savedState[256];
};
HWND InputTest::window;

TEST_F(InputTest, KeyDownSetsPressedLastKeyAndCharacter) {
  pushInputEvent(INPUT_KEY_DOWN, 'A', 0x1E, 0, 999, 999);
  InputEvent e = popOne();
  EXPECT_EQ(e.kind, INPUT_KEY_DOWN);
  EXPECT_EQ(e.key, 'A');
  EXPECT_EQ(e.character, 'a');
  EXPECT_EQ(e.wheel, 0);
  EXPECT_EQ(e.flags, 0);
  // key events carry the last mouse position, not their own
  EXPECT_EQ(e.x, 10.0f);
  EXPECT_EQ(e.y, 20.0f);
  EXPECT_TRUE(wasKeyPressed('A'));
  EXPECT_FALSE(wasKeyReleased('A'));
  EXPECT_EQ(getLastKey(), 'A');
  EXPECT_EQ(getLastChar(), 'a');
}

TEST_F(InputTest, AutoRepeatIsQueuedButNotPressed) {
  pushInputEvent(INPUT_KEY_DOWN, 'W', 0x11, INPUT_REPEAT, 0, 0);
  InputEvent e = popOne();
  EXPECT_EQ(e.kind, INPUT_KEY_DOWN);
  EXPECT_EQ(e.flags, INPUT_REPEAT);
  EXPECT_FALSE(wasKeyPressed('W'));
  EXPECT_EQ(getLastKey(), 'W');
}

TEST_F(InputTest, PressAndReleaseInOneStepAreBothReported) {
  pushInputEvent(INPUT_KEY_DOWN, VK_SPACE, 0x39, 0, 0, 0);
  pushInputEvent(INPUT_KEY_UP, VK_SPACE, 0x39, 0, 0, 0);
  EXPECT_TRUE(wasKeyPressed(VK_SPACE));
  EXPECT_TRUE(wasKeyReleased(VK_SPACE));
  std::vector<InputEvent> v = popAll();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].kind, INPUT_KEY_DOWN);
  EXPECT_EQ(v[1].kind, INPUT_KEY_UP);
  EXPECT_EQ(v[1].character, ' ');
  clearInputFrame();
  EXPECT_FALSE(wasKeyPressed(VK_SPACE));
  EXPECT_FALSE(wasKeyReleased(VK_SPACE));
}

TEST_F(InputTest, CodesAbove255AreQueuedWithoutFlags) {
  pushInputEvent(INPUT_KEY_DOWN, 300, 0, 0, 0, 0);
  pushInputEvent(INPUT_KEY_UP, 300, 0, 0, 0, 0);
  std::vector<InputEvent> v = popAll();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].key, 300);
  EXPECT_EQ(v[1].key, 300);
  for (int k = 0; k < 256; k++) {
    EXPECT_FALSE(wasKeyPressed(k)) << k;
    EXPECT_FALSE(wasKeyReleased(k)) << k;
  }
  EXPECT_FALSE(wasKeyPressed(300));
  EXPECT_EQ(getLastKey(), 300);
}

TEST_F(InputTest, ModifierAndButtonStateBecomesFlags) {
  struct {
    int vk;
    BYTE state;
    int want;
  } cases[] = {
      {VK_SHIFT, 0x80, INPUT_SHIFT},         {VK_CONTROL, 0x80, INPUT_CTRL},
      {VK_MENU, 0x80, INPUT_ALT},            {VK_CAPITAL, 0x01, INPUT_CAPS_LOCK},
      {VK_SCROLL, 0x01, INPUT_SCROLL_LOCK},  {VK_NUMLOCK, 0x01, INPUT_NUM_LOCK},
      {VK_LBUTTON, 0x80, INPUT_LBUTTON},     {VK_RBUTTON, 0x80, INPUT_RBUTTON},
      {VK_MBUTTON, 0x80, INPUT_MBUTTON},
      // held but not toggled on, and toggled but not held
      {VK_CAPITAL, 0x80, 0},                 {VK_SHIFT, 0x01, 0},
  };
  for (auto& c : cases) {
    BYTE state[256] = {};
    state[c.vk] = c.state;
    SetKeyboardState(state);
    pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 5, 5);
    EXPECT_EQ(popOne().flags, c.want) << "vk " << c.vk << " state " << (int)c.state;
  }
  BYTE state[256] = {};
  state[VK_SHIFT] = 0x80;
  SetKeyboardState(state);
  pushInputEvent(INPUT_KEY_DOWN, 'A', 0x1E, INPUT_REPEAT, 0, 0);
  InputEvent e = popOne();
  EXPECT_EQ(e.flags, INPUT_SHIFT | INPUT_REPEAT);
  EXPECT_EQ(e.character, 'A');
}

TEST_F(InputTest, WheelStepsAddUpAndItsPositionIsOnTheScreen) {
  POINT p = toScreen(30, 40);
  pushInputEvent(INPUT_WHEEL, 1, 0, 0, p.x, p.y);
  pushInputEvent(INPUT_WHEEL, -3, 0, 0, p.x, p.y);
  std::vector<InputEvent> v = popAll();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].kind, INPUT_WHEEL);
  EXPECT_EQ(v[0].key, 0);
  EXPECT_EQ(v[0].wheel, 1);
  EXPECT_EQ(v[0].x, 30.0f);
  EXPECT_EQ(v[0].y, 40.0f);
  EXPECT_EQ(v[1].wheel, -3);
  EXPECT_EQ(getWheelTotal(), -2);
  // the wheel does not move the recorded position
  float x, y;
  getMousePos(&x, &y);
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(y, 20.0f);
  clearInputFrame();
  EXPECT_EQ(getWheelTotal(), 0);
}

TEST_F(InputTest, MovesAreClampedToTheBackBuffer) {
  struct {
    int x, y, wantX, wantY;
  } cases[] = {
      {0, 0, 0, 0},      {319, 239, 319, 239}, {320, 240, 319, 239}, {-1, -7, 0, 0},
      {5000, 3, 319, 3}, {3, 5000, 3, 239},
  };
  for (auto& c : cases) {
    pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, c.x, c.y);
    InputEvent e = popOne();
    EXPECT_EQ(e.x, (float)c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(e.y, (float)c.wantY) << c.x << "," << c.y;
    float x, y;
    getMousePos(&x, &y);
    EXPECT_EQ(x, (float)c.wantX);
    EXPECT_EQ(y, (float)c.wantY);
  }
}

TEST_F(InputTest, ButtonDownCapturesWithoutMovingTheRecordedPosition) {
  pushInputEvent(INPUT_BUTTON_DOWN, VK_LBUTTON, 0, 0, 50, 60);
  InputEvent e = popOne();
  EXPECT_EQ(e.kind, INPUT_BUTTON_DOWN);
  EXPECT_EQ(e.key, VK_LBUTTON);
  EXPECT_EQ(e.x, 50.0f);
  EXPECT_EQ(e.y, 60.0f);
  float x, y;
  getMousePos(&x, &y);
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(y, 20.0f);
  EXPECT_TRUE(wasKeyPressed(VK_LBUTTON));
  EXPECT_EQ(getLastKey(), VK_LBUTTON);
  EXPECT_EQ(getLastChar(), 0);
  EXPECT_EQ(GetCapture(), window);
  // captured counts as in the window wherever the cursor is
  SetCursorPos(0, 0);
  updateMouseInWindow();
  EXPECT_TRUE(isMouseInWindow());
}

TEST_F(InputTest, ButtonUpPutsTheCursorBackAtTheClampedPosition) {
  pushInputEvent(INPUT_BUTTON_DOWN, VK_RBUTTON, 0, 0, 50, 60);
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 900, -40);  // dragged out to the top right
  pushInputEvent(INPUT_BUTTON_UP, VK_RBUTTON, 0, 0, 900, -40);
  std::vector<InputEvent> v = popAll();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2].kind, INPUT_BUTTON_UP);
  EXPECT_EQ(v[2].key, VK_RBUTTON);
  EXPECT_EQ(v[2].x, 319.0f);
  EXPECT_EQ(v[2].y, 0.0f);
  POINT want = toScreen(319, 0), cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, want.x);
  EXPECT_EQ(cursor.y, want.y);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(wasKeyPressed(VK_RBUTTON));
  EXPECT_TRUE(wasKeyReleased(VK_RBUTTON));
}

TEST_F(InputTest, MouseInWindowFollowsTheCursorOrFullScreen) {
  POINT inside = toScreen(100, 100);
  SetCursorPos(inside.x, inside.y);
  updateMouseInWindow();
  EXPECT_TRUE(isMouseInWindow());
  SetCursorPos(kLeft + kWidth + 50, kTop + kHeight + 50);
  updateMouseInWindow();
  EXPECT_FALSE(isMouseInWindow());
  fullscreenNow = true;
  updateMouseInWindow();
  EXPECT_TRUE(isMouseInWindow());
  fullscreenNow = false;
}

// After the window or the back buffer changed under a cursor that did not move, the cursor's
// place is read again and clamped as a move would be.
TEST_F(InputTest, RefreshTakesTheCursorClampedToTheBackBuffer) {
  struct {
    int cursorX, cursorY;  // client pixels of the window
    int bufferWidth, bufferHeight;
    int wantX, wantY;
  } cases[] = {
      {30, 40, kWidth, kHeight, 30, 40},
      {kWidth + 50, kHeight + 60, kWidth, kHeight, kWidth - 1, kHeight - 1},
      {-20, -30, kWidth, kHeight, 0, 0},
      {200, 50, 100, 60, 99, 50},  // a smaller back buffer than the window
  };
  for (auto& c : cases) {
    backBufferWidth = c.bufferWidth;
    backBufferHeight = c.bufferHeight;
    POINT p = toScreen(c.cursorX, c.cursorY);
    SetCursorPos(p.x, p.y);
    refreshMousePos();
    float x, y;
    getMousePos(&x, &y);
    EXPECT_EQ(x, (float)c.wantX) << c.cursorX << "," << c.cursorY;
    EXPECT_EQ(y, (float)c.wantY) << c.cursorX << "," << c.cursorY;
    // no event is queued: the mouse did not move
    InputEvent e;
    EXPECT_FALSE(popInputEvent(&e));
  }
}

TEST_F(InputTest, QueueIsFirstInFirstOutAndClearedPerStep) {
  for (int i = 0; i < 5; i++) pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, i, 2 * i);
  InputEvent e;
  ASSERT_TRUE(popInputEvent(&e));
  EXPECT_EQ(e.x, 0.0f);
  ASSERT_TRUE(popInputEvent(&e));
  EXPECT_EQ(e.x, 1.0f);
  pushInputEvent(INPUT_KEY_DOWN, 'Q', 0x10, 0, 0, 0);
  std::vector<InputEvent> rest = popAll();
  ASSERT_EQ(rest.size(), 4u);
  EXPECT_EQ(rest[0].x, 2.0f);
  EXPECT_EQ(rest[2].x, 4.0f);
  EXPECT_EQ(rest[3].kind, INPUT_KEY_DOWN);
  EXPECT_FALSE(popInputEvent(&e));

  pushInputEvent(INPUT_KEY_DOWN, 'Q', 0x10, 0, 0, 0);
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 7, 8);
  clearInputFrame();
  EXPECT_FALSE(popInputEvent(&e));
  EXPECT_EQ(getLastKey(), 0);
  EXPECT_EQ(getLastChar(), 0);
  EXPECT_FALSE(wasKeyPressed('Q'));
  float x, y;
  getMousePos(&x, &y);
  EXPECT_EQ(x, 7.0f);  // the position survives the clear
  EXPECT_EQ(y, 8.0f);
  // a queue emptied by popping takes new events again
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 1, 1);
  EXPECT_EQ(popAll().size(), 1u);
}

TEST_F(InputTest, BoundsCanBeAnotherSurface) {
  int w = 100, h = 50;
  setInputBounds(&w, &h, nullptr);
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 200, 200);
  InputEvent e = popOne();
  EXPECT_EQ(e.x, 99.0f);
  EXPECT_EQ(e.y, 49.0f);
  w = 400;  // read at every event
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 200, 200);
  EXPECT_EQ(popOne().x, 200.0f);
  // without a full-screen flag only the cursor counts
  fullscreenNow = true;
  SetCursorPos(0, 0);
  updateMouseInWindow();
  EXPECT_FALSE(isMouseInWindow());
  fullscreenNow = false;
}

TEST(KeyNames, TableEntries) {
  struct {
    int vk;
    const char* want;
  } cases[] = {
      {1, "Left Mouse Button"}, {2, "Right Mouse Button"}, {3, "?"},       {4, "Middle Mouse Button"},
      {8, "Backspace"},         {13, "Enter"},             {18, "Alt"},     {27, "Escape"},
      {32, "Space"},            {40, "Down Arrow"},        {44, "?"},       {46, "Delete"},
      {48, "0"},                {57, "9"},                 {65, "A"},       {90, "Z"},
      {91, "Left Win"},         {93, "Application"},       {96, "NumPad 0"}, {105, "NumPad 9"},
      {108, "?"},               {111, "Divide"},           {112, "F1"},     {123, "F12"},
      {124, "?"},               {145, "Scroll Lock"},      {186, "Semicolon"}, {192, "Grave"},
      {219, "Left bracket"},    {222, "Apostrophe"},       {255, "?"},      {256, "?"},
      {1000, "?"},              {-1, "?"},
  };
  for (auto& c : cases) EXPECT_STREQ(getKeyName(c.vk), c.want) << c.vk;
  int unnamed = 0;
  for (int k = 0; k < 256; k++) unnamed += !strcmp(getKeyName(k), "?");
  EXPECT_EQ(unnamed, 154);
}

}  // namespace
