// Shared pieces of the GUI tests: a handler that logs what it receives, and input through
// the engine's queue with the mouse buttons held or not.
#pragma once

#include <windows.h>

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
inline void holdButtons(bool left, bool right = false, bool middle = false) {
  BYTE state[256];
  GetKeyboardState(state);
  state[VK_LBUTTON] = left ? 0x80 : 0;
  state[VK_RBUTTON] = right ? 0x80 : 0;
  state[VK_MBUTTON] = middle ? 0x80 : 0;
  SetKeyboardState(state);
}

inline void queueMove(int x, int y) { pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, x, y); }
inline void queueButton(int kind, int button, int x, int y) { pushInputEvent(kind, button, 0, 0, x, y); }
