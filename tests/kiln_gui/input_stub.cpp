// The input queue for the host build of the GUI tests: events in order, the held buttons set
// by the test, positions taken as the real layer takes them (key events and button releases
// at the last mouse move).
#include <deque>

#include "input.h"

static std::deque<InputEvent> queue;
static bool held[3];  // left, right, middle
static float mouseX, mouseY;

void holdButtons(bool left, bool right, bool middle) {
  held[0] = left, held[1] = right, held[2] = middle;
}

void pushInputEvent(int kind, int key, int, int extraFlags, int x, int y) {
  InputEvent e = {};
  e.kind = kind;
  e.key = kind == INPUT_WHEEL ? 0 : key;
  e.wheel = kind == INPUT_WHEEL ? key : 0;
  e.flags = extraFlags | (held[0] ? INPUT_LBUTTON : 0) | (held[1] ? INPUT_RBUTTON : 0) |
            (held[2] ? INPUT_MBUTTON : 0);
  if (kind == INPUT_KEY_DOWN || kind == INPUT_KEY_UP || kind == INPUT_BUTTON_UP) {
    e.x = mouseX, e.y = mouseY;
  } else {
    e.x = (float)(x < 0 ? 0 : x), e.y = (float)(y < 0 ? 0 : y);
  }
  if (kind == INPUT_MOUSE_MOVE) mouseX = e.x, mouseY = e.y;
  queue.push_back(e);
}

bool popInputEvent(InputEvent* out) {
  if (queue.empty()) return false;
  *out = queue.front();
  queue.pop_front();
  return true;
}

void clearInputFrame() { queue.clear(); }

// The mouse buttons' virtual keys: 1 left, 2 right, 4 middle.
bool isKeyDown(int virtualKey) {
  return virtualKey == 1 ? held[0] : virtualKey == 2 ? held[1] : virtualKey == 4 ? held[2] : false;
}
