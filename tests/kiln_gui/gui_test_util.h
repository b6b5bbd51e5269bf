// Shared pieces of the GUI tests: a handler that logs what it receives, and input through
// the engine's queue with the mouse buttons held or not (in the host build: through the
// queue of input_stub.cpp).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "gui.h"

// Logs "name:type:mode" for every event it gets and answers with result.
struct LogHandler : GuiEventHandler {
  std::string name;
  std::vector<std::string>* log;
  int result;
  int attached = 0, detached = 0;
  LogHandler(const char* n, std::vector<std::string>* l, int mask = -1, int r = 0)
      : GuiEventHandler(mask), name(n), log(l), result(r) {}
  int handleEvent(GuiEvent* e, GuiElement*, int mode) override {
    log->push_back(name + ":" + std::to_string(e->type) + ":" + std::to_string(mode));
    return result;
  }
  void attach(GuiElement*) override { ++attached; }
  void detach(GuiElement*) override { ++detached; }
};

// The thread's key state, which both the queued events' flags and the screen's held-button
// test read.
#ifdef _WIN32
inline void holdButtons(bool left, bool right = false, bool middle = false) {
  BYTE state[256];
  GetKeyboardState(state);
  state[VK_LBUTTON] = left ? 0x80 : 0;
  state[VK_RBUTTON] = right ? 0x80 : 0;
  state[VK_MBUTTON] = middle ? 0x80 : 0;
  SetKeyboardState(state);
}
#else
void holdButtons(bool left, bool right = false, bool middle = false);
#endif

inline void queueMove(int x, int y) { pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, x, y); }
inline void queueButton(int kind, int button, int x, int y) { pushInputEvent(kind, button, 0, 0, x, y); }
