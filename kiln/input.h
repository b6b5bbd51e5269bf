// Input events and per-step key state.
//
// The window procedure turns keyboard and mouse messages into events with pushInputEvent;
// the GUI pops them in order, the game asks for the step's key flags, the mouse position,
// the wheel total and the last key and character. Everything gathered during one update
// step is dropped by clearInputFrame at its end, so "pressed" and "released" mean: during
// this step. Held keys are not tracked here: isKeyDown asks the system.
#pragma once

struct HWND__;
typedef HWND__* HWND;

enum InputKind {
  INPUT_KEY_DOWN = 1,
  INPUT_KEY_UP = 2,
  INPUT_BUTTON_DOWN = 3,
  INPUT_BUTTON_UP = 4,
  INPUT_MOUSE_MOVE = 5,
  INPUT_WHEEL = 6,
};

// InputEvent::flags: modifier and button state when the event was queued, plus the
// window procedure's extra flag.
enum InputFlag {
  INPUT_SHIFT = 0x1,
  INPUT_CTRL = 0x2,
  INPUT_ALT = 0x4,
  INPUT_CAPS_LOCK = 0x8,
  INPUT_SCROLL_LOCK = 0x10,
  INPUT_NUM_LOCK = 0x20,
  INPUT_REPEAT = 0x40,  // extra: the key was already down (auto-repeat)
  INPUT_LBUTTON = 0x80,
  INPUT_RBUTTON = 0x100,
  INPUT_MBUTTON = 0x200,
};

struct InputEvent {
  int kind;       // InputKind
  int key;        // virtual key (kinds 1, 2), button's virtual key 1, 2 or 4 (3, 4), else 0
  int flags;      // InputFlag bits
  int character;  // kinds 1 and 2: what ToAscii gives for the key (up to two bytes), else 0
  int wheel;      // kind 6: steps, positive away from the user
  float x, y;     // client pixels, origin top left
};

// What mouse positions are clamped to and whether full screen puts the mouse in the
// window: the game passes the back buffer's size and fullscreenNow, the launcher its screen
// buffer's size and no full-screen flag. The pointers are read at every event; until they
// are set, positions are only kept from going below 0.
void setInputBounds(const int* width, const int* height, const bool* fullscreen);

// Keeps the window, takes the cursor position as the mouse position, clears the key flags.
void initInput(HWND window);
// Builds and queues one event: key events take the last mouse position, the others their
// own, clamped to the bounds. The wheel's position is in screen coordinates. Codes above
// 255 are queued but set no flag. When no node can be allocated the event is dropped.
void pushInputEvent(int kind, int key, int scanCode, int extraFlags, int x, int y);
// Copies out and frees the oldest event; false when the queue is empty.
bool popInputEvent(InputEvent* out);
// Drops the step's pressed and released flags, queued events, last key, character and wheel.
// The mouse position, capture and mouse-in-window state stay.
void clearInputFrame();
// Recomputed after every message pump.
void updateMouseInWindow();

// Takes the cursor's place (clamped as a move is) as the mouse position: after the window or
// the back buffer changed under a cursor that did not move, the old position is stale.
void refreshMousePos();
void getMousePos(float* x, float* y);
// Moves the cursor to a client position; the recorded position is not changed.
void setMousePos(float x, float y);
int getWheelTotal();
bool isMouseInWindow();
// Held as far as the thread's message state goes (GetKeyState).
bool isKeyDown(int virtualKey);
// Pressed or released during this step; false for codes outside 0..255.
bool wasKeyPressed(int virtualKey);
bool wasKeyReleased(int virtualKey);
int getLastKey();
int getLastChar();
// Display name of a virtual key; "?" for codes without a name and codes above 255.
const char* getKeyName(int virtualKey);
