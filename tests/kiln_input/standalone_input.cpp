// The input layer linked on its own, as the launcher links it: no device, no game window
// module. Positions clamp to the program's own surface. Exit code 0 when all checks hold.
#include <windows.h>

#include <cstdio>

#include "input.h"

static int failures;

static void check(bool ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    failures++;
  }
}

int main() {
  int width = 64, height = 32;
  initInput(nullptr);
  setInputBounds(&width, &height, nullptr);
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, 100, -5);
  pushInputEvent(INPUT_KEY_DOWN, 'K', 0x25, 0, 0, 0);
  InputEvent e;
  check(popInputEvent(&e) && e.x == 63.0f && e.y == 0.0f, "move clamped to the surface");
  check(popInputEvent(&e) && e.kind == INPUT_KEY_DOWN && e.x == 63.0f, "key at the last position");
  check(!popInputEvent(&e), "queue empty");
  check(wasKeyPressed('K') && getLastKey() == 'K', "key flags");
  clearInputFrame();
  check(!wasKeyPressed('K'), "cleared");
  printf("%s\n", failures ? "failed" : "ok");
  return failures ? 1 : 0;
}
