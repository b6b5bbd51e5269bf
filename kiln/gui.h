// The GUI library of both programs: element trees with lengths and layout, events and their
// handlers, screens that route the input queue and draw through a renderer, and named
// behaviours (solid boxes, push buttons).
//
//   registerStandardBehaviours();
//   GuiElement* root = makeGuiElement(...);          // guiBuilder.h
//   GuiScreen* screen = new GuiScreen(renderer, root, 40, 30);
//   root->addHandler(&myCommandHandler, -1);
//   screen->processInput();                          // once per step
//   screen->render();                                // once per frame
//   delete screen;                                   // deletes the tree
//
// Rectangles and side groups are always top, left, right, bottom; GUI coordinates are float
// pixels from the top-left corner, y down. Negative insert indexes count from the end
// (-1 inserts before the last entry). No flow layout: every child is placed in its parent's
// content box by its own lengths; automatic margins and paddings share the free space.
// Misuse is a failed ASSERT (source gui, or layout for natural sizes).
//
// Nothing here draws or touches Direct3D: drawing goes through IGuiRenderer.
#pragma once

#include <stdint.h>

#include "cont/yx_dynArray.h"
#include "input.h"
#include "misc/yx_utils.h"

struct GuiRect {
  float top, left, right, bottom;

  float width() const { return right - left; }
  float height() const { return bottom - top; }
  void shrink(float t, float l, float r, float b) { top += t, left += l, right -= r, bottom -= b; }
  void shrink(const GuiRect& by) { shrink(by.top, by.left, by.right, by.bottom); }
  void grow(float t, float l, float r, float b) { top -= t, left -= l, right += r, bottom += b; }
  void moveX(float dx) { left += dx, right += dx; }
  void moveY(float dy) { top += dy, bottom += dy; }
};

enum GuiLenMode {
  GUI_LEN_AUTO = 0,
  GUI_LEN_PIXELS = 1,
  GUI_LEN_UNITS = 2,
  GUI_LEN_PERCENT_WIDTH = 3,   // of the parent's content width
  GUI_LEN_PERCENT_HEIGHT = 4,  // of the parent's content height
};

struct GuiLen {
  float value;
  int mode;  // GuiLenMode

  GuiLen() : value(0), mode(GUI_LEN_AUTO) {}
  GuiLen(float value, int mode) : value(value), mode(mode) {}
  static GuiLen pixels(float v) { return GuiLen(v, GUI_LEN_PIXELS); }
  static GuiLen units(float v) { return GuiLen(v, GUI_LEN_UNITS); }
  static GuiLen automatic() { return GuiLen(0, GUI_LEN_AUTO); }
  bool isAuto() const { return mode == GUI_LEN_AUTO; }

  // Pixels: unit is the whole-pixel size of one unit; an auto length gives autoValue. An
  // unknown mode is a failed ASSERT and gives 0.
  float resolve(float unit, float parentWidth, float parentHeight, float autoValue) const;
};

struct GuiLen4 {
  GuiLen top, left, right, bottom;

  GuiLen4() {}
  explicit GuiLen4(GuiLen all) : top(all), left(all), right(all), bottom(all) {}
  GuiLen4(GuiLen top, GuiLen horizontal, GuiLen bottom)
      : top(top), left(horizontal), right(horizontal), bottom(bottom) {}
  GuiLen4(GuiLen top, GuiLen left, GuiLen right, GuiLen bottom)
      : top(top), left(left), right(right), bottom(bottom) {}
};

// A pointer list that can say whether it is empty in the words of the destructor's checks.
template <typename T>
struct GuiList : yx_dynArray<T> {
  bool empty() const { return this->num == 0; }
};

class GuiEvent;
class GuiEventHandler;
class GuiScreen;

enum GuiElementFlag { GUI_HIDDEN = 1 };

// One box of a GUI tree. Created with new; deleting it detaches it from its parent and
// deletes its children.
struct GuiElement {
  GuiRect contentRect;   // inside the paddings; texts are aligned here
  GuiRect innerRect;     // inside the border; the background fills it
  GuiRect boxRect;       // the margin box, after the offsets
  GuiRect borderWidths;  // resolved border widths in pixels, as insets
  yx_str<64> name;
  GuiElement* parent;
  GuiList<GuiElement*> children;  // owned
  uint32_t background;            // 0: none
  uint32_t borderColors[4];       // top, left, right, bottom
  yx_str<256> text;
  uint32_t textColor;  // 0: no text drawn
  int8_t textScale;    // times the screen's scale
  int8_t alignX, alignY;  // -1 left/top, 0 centre, 1 right/bottom
  uint8_t flags;          // GuiElementFlag
  GuiLen width, height;
  GuiLen offsetX, offsetY;
  GuiLen4 padding;
  GuiLen4 border;
  GuiLen4 margin;
  GuiList<GuiEventHandler*> handlers;  // not owned
  int handlerMask;                     // union of the handlers' masks
  int id;                              // command id of a button; 0 none

  GuiElement();
  ~GuiElement();

  // Takes the child from its old parent and inserts it at index (negative: from the end,
  // then limited to 0 .. count). A null child is ignored.
  void addChild(GuiElement* child, int index);
  void detach();
  // Depth first, this element first; a null or empty name (id 0) finds nothing.
  GuiElement* findByName(const char* name);
  GuiElement* findById(int id);
  // A change broadcasts a visibility notification through the subtree.
  void setHidden(bool hidden);
  bool isHidden() const { return (flags & GUI_HIDDEN) != 0; }
  // Neither this element nor an ancestor hidden.
  bool isVisible() const;

  // Natural size with the margins (screen may be null: units of 8 pixels, no text extent).
  void measure(GuiScreen* screen, float* width, float* height);
  // Lays out this element and its subtree inside the parent's content box (a root: the
  // screen, or 640 x 480 without one).
  void arrange(GuiScreen* screen);
  // Per axis the larger of the own text extent and the children's natural sizes.
  void contentSize(GuiScreen* screen, float* width, float* height);

  // Index as for addChild; attach is called after the insertion. A null handler is ignored.
  void addHandler(GuiEventHandler* handler, int index);
  // Detach is called after the removal; a handler not attached here is ignored.
  void removeHandler(GuiEventHandler* handler);
  // The first non-zero result of the handlers that want the event's type; 0 when none.
  int callHandlers(GuiEvent* event, int mode);

  // Applies the registered behaviour of that name (case ignored); unknown names do nothing.
  void applyBehaviour(const char* name);
};

// ---- events

enum GuiEventType {
  GUI_EVENT_COMMAND = 1,
  GUI_EVENT_HITTEST = 2,
  GUI_EVENT_KEY = 4,
  GUI_EVENT_MOUSE_ENTER = 16,
  GUI_EVENT_MOUSE_LEAVE = 32,
  GUI_EVENT_BUTTON_UP = 64,
  GUI_EVENT_BUTTON_DOWN = 128,
  GUI_EVENT_MOUSE_MOVE = 256,
  GUI_EVENT_WHEEL = 512,
  GUI_EVENT_VISIBILITY = 1024,
};

// Delivery modes of dispatchGuiEvent.
enum GuiDispatchMode {
  GUI_TUNNEL = 0,        // from the stop element (or the root) down to the element
  GUI_BUBBLE = 1,        // from the element up to the stop element (or the root)
  GUI_ELEMENT_ONLY = 2,  // the element's own handlers
  GUI_BROADCAST = 3,     // the element and its subtree, depth first; 2 skips a subtree
};

// Built on the stack by their senders; never outlive the delivery.
class GuiEvent {
 public:
  int type;  // one GuiEventType bit
  explicit GuiEvent(int type) : type(type) {}
  virtual ~GuiEvent() {}
};

class GuiInputEvent : public GuiEvent {
 public:
  InputEvent input;  // the type is set from input.kind before delivery
  GuiInputEvent() : GuiEvent(GUI_EVENT_KEY), input() {}
};

class GuiNotifyEvent : public GuiEvent {
 public:
  GuiElement* element;  // whose hidden flag changed
  explicit GuiNotifyEvent(GuiElement* element) : GuiEvent(GUI_EVENT_VISIBILITY), element(element) {}
};

class GuiCommandEvent : public GuiEvent {
 public:
  int id;               // the button's command id
  int param;            // mouse button of the release: 1 left, 2 right, 4 middle
  GuiElement* element;  // the button
  GuiCommandEvent(int id, int param, GuiElement* element)
      : GuiEvent(GUI_EVENT_COMMAND), id(id), param(param), element(element) {}
};

class GuiHittestEvent : public GuiEvent {
 public:
  float x, y;          // screen pixels
  GuiElement* result;  // null until an element claims the point
  GuiHittestEvent(float x, float y) : GuiEvent(GUI_EVENT_HITTEST), x(x), y(y), result(nullptr) {}
};

// Receives the events of the types in mask for the elements it is attached to.
class GuiEventHandler {
 public:
  int mask;
  explicit GuiEventHandler(int mask) : mask(mask) {}
  // Non-zero: handled, the delivery stops. element: the one the handler is attached to.
  virtual int handleEvent(GuiEvent* event, GuiElement* element, int mode) = 0;
  virtual void attach(GuiElement* element) = 0;
  // After the removal (also when the element is destroyed); the handler may delete itself.
  virtual void detach(GuiElement* element) = 0;
};

// Makes an element hittable; one shared instance, attached by the "solidBox" behaviour.
class GuiHittestHandler : public GuiEventHandler {
 public:
  GuiHittestHandler() : GuiEventHandler(GUI_EVENT_HITTEST) {}
  int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
  void attach(GuiElement*) override {}
  void detach(GuiElement*) override {}
  // The point lies in the border box (left and top inclusive, right and bottom exclusive).
  virtual bool hitTest(GuiElement* element, float x, float y);
};
extern GuiHittestHandler guiHittestHandler;

// Null element: 0. See GuiDispatchMode.
int dispatchGuiEvent(GuiEvent* event, GuiElement* element, int mode, GuiElement* stop);
// The first solid, not hidden element in depth-first order whose border box holds the point.
GuiElement* hitTestElement(GuiElement* root, float x, float y);

// ---- drawing

// The GUI's drawing surface, in GUI coordinates (pixels, origin top-left, y down).
class IGuiRenderer {
 public:
  virtual int screenWidth() = 0;
  virtual int screenHeight() = 0;
  // Glyph cell height of the current font in pixels.
  virtual int fontHeight() = 0;
  // Alpha-blended.
  virtual void fillRect(float x0, float y0, float x1, float y1, uint32_t colour) = 0;
  // A one-pixel outline.
  virtual void frameRect(float x0, float y0, float x1, float y1, uint32_t colour) = 0;
  // Length -1: up to the terminator. alignX -1 left edge at x, 1 right edge, 0 centred;
  // alignY -1 top edge at y, 1 bottom edge, 0 centred. scale: whole magnification.
  virtual void drawText(const char* text, int length, float x, float y, int alignX, int alignY,
                        uint32_t colour, int scale) = 0;
  // The extent drawText would cover.
  virtual void measureText(const char* text, int length, float* width, float* height, int scale) = 0;
};

// One element tree with hover and capture tracking, scaled to its renderer's surface.
class GuiScreen {
 public:
  GuiElement* root;      // owned
  GuiElement* captured;  // got the last button-down while a mouse button stays held
  GuiElement* hovered;   // last entered
  int scale;             // at least 1
  int designWidth, designHeight;  // in units
  IGuiRenderer* renderer;         // not owned

  // Lays the tree out at once.
  GuiScreen(IGuiRenderer* renderer, GuiElement* root, int designWidth, int designHeight);
  // Deletes the tree.
  virtual ~GuiScreen();
  // Pixels of one unit: font height times scale.
  virtual float unitSize();
  virtual GuiRect screenRect();
  // The element's own content: its size lengths, or its text's extent where they are auto.
  virtual void measureElement(GuiElement* element, float* width, float* height);
  virtual void renderElement(GuiElement* element);
  virtual void render();
  // Consumes every queued input event.
  virtual void processInput();
  // To the target's own handlers; a button-down captures the target (even null).
  virtual void handleInputEvent(GuiInputEvent* event, GuiElement* target);
  // The largest whole scale at which the design fits the surface, then a new layout.
  virtual void updateScale();

 private:
  GuiScreen(const GuiScreen&);
  GuiScreen& operator=(const GuiScreen&);
};

// ---- behaviours

// A named singleton that equips an element.
class GuiBehaviour {
 public:
  virtual const char* name() = 0;
  virtual void apply(GuiElement* element) = 0;
};

// "button": attaches a new ButtonEventHandler.
class ButtonBehaviour : public GuiBehaviour {
 public:
  const char* name() override { return "button"; }
  void apply(GuiElement* element) override;
};

// "solidBox": attaches the shared GuiHittestHandler.
class SolidBoxBehaviour : public GuiBehaviour {
 public:
  const char* name() override { return "solidBox"; }
  void apply(GuiElement* element) override;
};

extern ButtonBehaviour buttonBehaviour;
extern SolidBoxBehaviour solidBoxBehaviour;

// Null and already registered behaviours are ignored.
void registerBehaviour(GuiBehaviour* behaviour);
// The last entry takes its place.
void unregisterBehaviour(GuiBehaviour* behaviour);
// The first registered behaviour of that name, case ignored; null when none.
GuiBehaviour* findBehaviour(const char* name);
// "solidBox", then "button"; before any button is built.
void registerStandardBehaviours();

// A push button: shows one of its face children ".normal", ".over" or ".pressed"; a click
// (button-down and button-up on the button) bubbles a GuiCommandEvent with the element's id.
// Deletes itself when detached.
class ButtonEventHandler final : public GuiEventHandler {
 public:
  GuiElement* element;
  GuiElement* normal;
  GuiElement* over;
  GuiElement* pressed;
  // A button-down reached this button and no release has ended it yet: a release over
  // the button counts as a click only then.
  bool armed;

  ButtonEventHandler();
  int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
  void attach(GuiElement* element) override;
  void detach(GuiElement* element) override;
  // Shows that face and hides the others; a missing face hides them all.
  void showState(GuiElement* face);
};
