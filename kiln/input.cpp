// Placeholder input layer.
#include "input.h"

void initInput(HWND) {}
void clearInputFrame() {}
void updateMouseInWindow() {}
void pushInputEvent(int, int, int, int, int, int) {}
