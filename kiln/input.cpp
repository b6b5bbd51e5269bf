#include "input.h"

#include <windows.h>
#include <cstring>

namespace {
struct InputNode {
  InputEvent event;
  InputNode* next;
};
}  // namespace

static HWND inputWindow;
static InputNode* eventQueueHead;
static InputNode* eventQueueTail;
static unsigned char keyFlags[256];  // bit 0 pressed during this step, bit 1 released
static int lastKey;
static int lastChar;
static int wheelTotal;
static float mouseX;
static float mouseY;
static bool mouseCaptured;
static bool mouseInWindow;

// No references to the device or the window module: the launcher links this layer without them.
static const int* boundsWidth;
static const int* boundsHeight;
static const bool* boundsFullscreen;

static bool isByteCode(int key) { return (unsigned)key <= 255; }

void setInputBounds(const int* width, const int* height, const bool* fullscreen) {
  boundsWidth = width;
  boundsHeight = height;
  boundsFullscreen = fullscreen;
}

void initInput(HWND window) {
  inputWindow = window;
  POINT p = {0, 0};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  mouseX = (float)p.x;
  mouseY = (float)p.y;
  memset(keyFlags, 0, sizeof keyFlags);
}

static void clampToBounds(int* x, int* y) {
  if (*x < 0) *x = 0;
  if (*y < 0) *y = 0;
  if (boundsWidth && *x >= *boundsWidth) *x = *boundsWidth - 1;
  if (boundsHeight && *y >= *boundsHeight) *y = *boundsHeight - 1;
}

// Puts the cursor at a client position.
static void moveCursorTo(int x, int y) {
  POINT p = {x, y};
  ClientToScreen(inputWindow, &p);
  SetCursorPos(p.x, p.y);
}

void pushInputEvent(int kind, int key, int scanCode, int extraFlags, int x, int y) {
  InputNode* node = new InputNode;
  if (!node) return;
  InputEvent& e = node->event;
  e.character = 0;
  BYTE state[256];
  if (!GetKeyboardState(state)) memset(state, 0, sizeof state);

  switch (kind) {
    case INPUT_KEY_DOWN:
    case INPUT_KEY_UP: {
      if (isByteCode(key)) {
        if (kind == INPUT_KEY_UP) keyFlags[key] |= 2;
        else if (!(extraFlags & INPUT_REPEAT)) keyFlags[key] |= 1;
      }
      WORD chars = 0;
      ToAscii((UINT)key, (UINT)scanCode, state, &chars, 0);
      e.character = chars;
      break;
    }
    case INPUT_WHEEL: {
      POINT p = {x, y};
      ScreenToClient(inputWindow, &p);
      x = p.x;
      y = p.y;
      break;
    }
    case INPUT_BUTTON_DOWN:
      if (isByteCode(key)) keyFlags[key] |= 1;
      SetCapture(inputWindow);
      mouseCaptured = true;
      break;
    case INPUT_BUTTON_UP:
      if (isByteCode(key)) keyFlags[key] |= 2;
      ReleaseCapture();
      // the cursor comes back to where the last clamped move left it
      x = (int)mouseX;
      y = (int)mouseY;
      moveCursorTo(x, y);
      mouseCaptured = false;
      break;
  }
  if (kind == INPUT_WHEEL) {
    e.key = 0;
    e.wheel = key;
  } else {
    e.key = key;
    e.wheel = 0;
  }

  int flags = extraFlags;
  if (state[VK_SHIFT] & 0x80) flags |= INPUT_SHIFT;
  if (state[VK_CONTROL] & 0x80) flags |= INPUT_CTRL;
  if (state[VK_MENU] & 0x80) flags |= INPUT_ALT;
  if (state[VK_CAPITAL] & 1) flags |= INPUT_CAPS_LOCK;
  if (state[VK_SCROLL] & 1) flags |= INPUT_SCROLL_LOCK;
  if (state[VK_NUMLOCK] & 1) flags |= INPUT_NUM_LOCK;
  if (state[VK_LBUTTON] & 0x80) flags |= INPUT_LBUTTON;
  if (state[VK_RBUTTON] & 0x80) flags |= INPUT_RBUTTON;
  if (state[VK_MBUTTON] & 0x80) flags |= INPUT_MBUTTON;
  e.flags = flags;
  e.kind = kind;

  if (kind == INPUT_KEY_DOWN || kind == INPUT_KEY_UP) {
    e.x = mouseX;
    e.y = mouseY;
  } else {
    clampToBounds(&x, &y);
    e.x = (float)x;
    e.y = (float)y;
  }

  node->next = nullptr;
  if (eventQueueHead) eventQueueTail->next = node;
  else eventQueueHead = node;
  eventQueueTail = node;

  if (kind == INPUT_KEY_DOWN || kind == INPUT_BUTTON_DOWN) {
    lastKey = key;
    lastChar = e.character;
  } else if (kind == INPUT_MOUSE_MOVE) {
    mouseX = e.x;
    mouseY = e.y;
  } else if (kind == INPUT_WHEEL) {
    wheelTotal += e.wheel;
  }
}

bool popInputEvent(InputEvent* out) {
  InputNode* node = eventQueueHead;
  if (!node) return false;
  *out = node->event;
  eventQueueHead = node->next;
  if (!eventQueueHead) eventQueueTail = nullptr;
  delete node;
  return true;
}

void clearInputFrame() {
  memset(keyFlags, 0, sizeof keyFlags);
  while (eventQueueHead) {
    InputNode* next = eventQueueHead->next;
    delete eventQueueHead;
    eventQueueHead = next;
  }
  eventQueueTail = nullptr;
  lastKey = lastChar = wheelTotal = 0;
}

void updateMouseInWindow() {
  if (mouseCaptured || (boundsFullscreen && *boundsFullscreen)) {
    mouseInWindow = true;
    return;
  }
  mouseInWindow = false;
  POINT p;
  RECT r;
  if (!GetCursorPos(&p) || !GetClientRect(inputWindow, &r)) return;
  POINT topLeft = {r.left, r.top}, bottomRight = {r.right, r.bottom};
  ClientToScreen(inputWindow, &topLeft);
  ClientToScreen(inputWindow, &bottomRight);
  RECT screen = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  mouseInWindow = PtInRect(&screen, p) && WindowFromPoint(p) == inputWindow;
}

void refreshMousePos() {
  POINT p;
  if (!GetCursorPos(&p) || !ScreenToClient(inputWindow, &p)) return;
  int x = p.x, y = p.y;
  clampToBounds(&x, &y);
  mouseX = (float)x;
  mouseY = (float)y;
}

void getMousePos(float* x, float* y) {
  *x = mouseX;
  *y = mouseY;
}

void setMousePos(float x, float y) { moveCursorTo((int)x, (int)y); }

int getWheelTotal() { return wheelTotal; }
bool isMouseInWindow() { return mouseInWindow; }
bool isKeyDown(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }
bool wasKeyPressed(int virtualKey) { return isByteCode(virtualKey) && (keyFlags[virtualKey] & 1); }
bool wasKeyReleased(int virtualKey) { return isByteCode(virtualKey) && (keyFlags[virtualKey] & 2); }
int getLastKey() { return lastKey; }
int getLastChar() { return lastChar; }

// Display names by virtual-key code.
static const char* const keyNames[256] = {
    /*   0 */ "?", "Left Mouse Button", "Right Mouse Button", "?", "Middle Mouse Button", "?", "?", "?",
    /*   8 */ "Backspace", "Tab", "?", "?", "?", "Enter", "?", "?",
    /*  16 */ "Shift", "Ctrl", "Alt", "Pause", "Caps Lock", "?", "?", "?",
    /*  24 */ "?", "?", "?", "Escape", "?", "?", "?", "?",
    /*  32 */ "Space", "Page Up", "Page Down", "End", "Home", "Left Arrow", "Up Arrow", "Right Arrow",
    /*  40 */ "Down Arrow", "?", "?", "?", "?", "Insert", "Delete", "?",
    /*  48 */ "0", "1", "2", "3", "4", "5", "6", "7",
    /*  56 */ "8", "9", "?", "?", "?", "?", "?", "?",
    /*  64 */ "?", "A", "B", "C", "D", "E", "F", "G",
    /*  72 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /*  80 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /*  88 */ "X", "Y", "Z", "Left Win", "Right Win", "Application", "?", "?",
    /*  96 */ "NumPad 0", "NumPad 1", "NumPad 2", "NumPad 3", "NumPad 4", "NumPad 5", "NumPad 6", "NumPad 7",
    /* 104 */ "NumPad 8", "NumPad 9", "Multiply", "Add", "?", "Subtract", "Decimal", "Divide",
    /* 112 */ "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
    /* 120 */ "F9", "F10", "F11", "F12", "?", "?", "?", "?",
    /* 128 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 136 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 144 */ "Num Lock", "Scroll Lock", "?", "?", "?", "?", "?", "?",
    /* 152 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 160 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 168 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 176 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 184 */ "?", "?", "Semicolon", "Equals", "Comma", "Minus", "Period", "Slash",
    /* 192 */ "Grave", "?", "?", "?", "?", "?", "?", "?",
    /* 200 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 208 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 216 */ "?", "?", "?", "Left bracket", "Backslash", "Right bracket", "Apostrophe", "?",
    /* 224 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 232 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 240 */ "?", "?", "?", "?", "?", "?", "?", "?",
    /* 248 */ "?", "?", "?", "?", "?", "?", "?", "?",
};

const char* getKeyName(int virtualKey) { return isByteCode(virtualKey) ? keyNames[virtualKey] : "?"; }
