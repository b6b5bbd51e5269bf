// GUI elements, event delivery, screens and behaviours. Layout is in layout.cpp.
#include "gui.h"

#include <string.h>

// Virtual keys of the mouse buttons, for the held-button test of the capture.
enum { GUI_VK_LBUTTON = 1, GUI_VK_RBUTTON = 2 };
// InputEvent flags of the buttons that count as held; the middle one does not.
enum { GUI_HELD_BUTTONS = INPUT_LBUTTON | INPUT_RBUTTON };

float GuiLen::resolve(float unit, float parentWidth, float parentHeight, float autoValue) const {
  switch (mode) {
    case GUI_LEN_AUTO: return autoValue;
    case GUI_LEN_PIXELS: return value;
    case GUI_LEN_UNITS: return value * unit;
    case GUI_LEN_PERCENT_WIDTH: return value * 0.01f * parentWidth;
    case GUI_LEN_PERCENT_HEIGHT: return value * 0.01f * parentHeight;
  }
  ASSERT(!"unknown GuiLen mode");
  return 0;
}

// A negative index counts from the end; the result is kept within 0 .. count.
static int insertIndex(int index, int count) {
  if (index < 0) index += count;
  if (index < 0) index = 0;
  if (index > count) index = count;
  return index;
}

// ---- elements

GuiElement::GuiElement()
    : contentRect(), innerRect(), boxRect(), borderWidths(), parent(nullptr), background(0),
      textColor(0xFFFFFFFF), textScale(1), alignX(0), alignY(0), flags(0),
      offsetX(GuiLen::units(0)), offsetY(GuiLen::units(0)), padding(GuiLen::units(0)),
      border(GuiLen::units(0)), margin(GuiLen::units(0)), handlerMask(0), id(0) {
  for (int i = 0; i < 4; ++i) borderColors[i] = 0xFF808080;
}

GuiElement::~GuiElement() {
  detach();
  // each child takes itself out of the list as it goes; whatever is added meanwhile stays
  // and fails the checks below
  for (int i = children.getNum() - 1; i >= 0; --i) {
    if (i < children.getNum()) delete children[i];
  }
  for (int i = handlers.getNum() - 1; i >= 0; --i) {
    if (i >= handlers.getNum()) continue;
    GuiEventHandler* h = handlers[i];
    handlers.remove(i, 1);
    h->detach(this);
  }
  handlerMask = 0;
  ASSERT(children.empty());
  ASSERT(handlers.empty());
}

void GuiElement::addChild(GuiElement* child, int index) {
  if (!child) return;
  child->detach();
  children.insert(insertIndex(index, children.getNum()), 1, &child);
  child->parent = this;
}

void GuiElement::detach() {
  if (!parent) return;
  GuiList<GuiElement*>& list = parent->children;
  for (int i = list.getNum() - 1; i >= 0; --i) {
    if (list[i] == this) {
      list.remove(i, 1);
      break;
    }
  }
  parent = nullptr;
}

GuiElement* GuiElement::findByName(const char* wanted) {
  if (!wanted || !*wanted) return nullptr;
  if (strcmp(name.text, wanted) == 0) return this;
  for (int i = 0; i < children.getNum(); ++i) {
    if (GuiElement* e = children[i]->findByName(wanted)) return e;
  }
  return nullptr;
}

GuiElement* GuiElement::findById(int wanted) {
  if (wanted == 0) return nullptr;
  if (id == wanted) return this;
  for (int i = 0; i < children.getNum(); ++i) {
    if (GuiElement* e = children[i]->findById(wanted)) return e;
  }
  return nullptr;
}

void GuiElement::setHidden(bool hidden) {
  if (isHidden() == hidden) return;
  flags ^= GUI_HIDDEN;
  GuiNotifyEvent event(this);
  dispatchGuiEvent(&event, this, GUI_BROADCAST, nullptr);
}

bool GuiElement::isVisible() const {
  for (const GuiElement* e = this; e; e = e->parent) {
    if (e->isHidden()) return false;
  }
  return true;
}

void GuiElement::addHandler(GuiEventHandler* handler, int index) {
  if (!handler) return;
  handlers.insert(insertIndex(index, handlers.getNum()), 1, &handler);
  handler->attach(this);
  handlerMask |= handler->mask;
}

void GuiElement::removeHandler(GuiEventHandler* handler) {
  if (!handler) return;
  for (int i = handlers.getNum() - 1; i >= 0; --i) {
    if (handlers[i] != handler) continue;
    handlers.remove(i, 1);
    handler->detach(this);  // may delete the handler
    handlerMask = 0;
    for (int j = 0; j < handlers.getNum(); ++j) handlerMask |= handlers[j]->mask;
    return;
  }
}

int GuiElement::callHandlers(GuiEvent* event, int mode) {
  if (!(handlerMask & event->type)) return 0;
  for (int i = 0; i < handlers.getNum(); ++i) {
    GuiEventHandler* h = handlers[i];
    if (!(h->mask & event->type)) continue;
    if (int r = h->handleEvent(event, this, mode)) return r;
  }
  return 0;
}

void GuiElement::applyBehaviour(const char* behaviourName) {
  if (GuiBehaviour* b = findBehaviour(behaviourName)) b->apply(this);
}

// ---- delivery

static int tunnel(GuiEvent* event, GuiElement* element, GuiElement* stop) {
  if (element != stop && element->parent) {
    if (int r = tunnel(event, element->parent, stop)) return r;
  }
  return element->callHandlers(event, GUI_TUNNEL);
}

static int broadcast(GuiEvent* event, GuiElement* element) {
  int r = element->callHandlers(event, GUI_BROADCAST);
  if (r == 2) return 0;
  if (r) return r;
  for (int i = 0; i < element->children.getNum(); ++i) {
    if ((r = broadcast(event, element->children[i]))) return r;
  }
  return 0;
}

int dispatchGuiEvent(GuiEvent* event, GuiElement* element, int mode, GuiElement* stop) {
  if (!element) return 0;
  switch (mode) {
    case GUI_TUNNEL:
      return tunnel(event, element, stop);
    case GUI_BUBBLE:
      for (GuiElement* e = element; e; e = e->parent) {
        if (int r = e->callHandlers(event, GUI_BUBBLE)) return r;
        if (e == stop) break;
      }
      return 0;
    case GUI_ELEMENT_ONLY:
      return element->callHandlers(event, GUI_ELEMENT_ONLY);
    case GUI_BROADCAST:
      return broadcast(event, element);
  }
  return 0;
}

GuiHittestHandler guiHittestHandler;

int GuiHittestHandler::handleEvent(GuiEvent* event, GuiElement* element, int) {
  if (event->type != GUI_EVENT_HITTEST) return 0;
  GuiHittestEvent* hit = static_cast<GuiHittestEvent*>(event);
  if (element->isHidden() || !hitTest(element, hit->x, hit->y)) return 0;
  hit->result = element;
  return 1;
}

bool GuiHittestHandler::hitTest(GuiElement* e, float x, float y) {
  const GuiRect& in = e->innerRect;
  const GuiRect& bw = e->borderWidths;
  return in.left - bw.left <= x && x < in.right + bw.right && in.top - bw.top <= y &&
         y < in.bottom + bw.bottom;
}

GuiElement* hitTestElement(GuiElement* root, float x, float y) {
  GuiHittestEvent event(x, y);
  dispatchGuiEvent(&event, root, GUI_BROADCAST, nullptr);
  return event.result;
}

// ---- screens

GuiScreen::GuiScreen(IGuiRenderer* renderer, GuiElement* root, int designWidth, int designHeight)
    : root(root), captured(nullptr), hovered(nullptr), scale(1), designWidth(designWidth),
      designHeight(designHeight), renderer(renderer) {
  updateScale();
}

GuiScreen::~GuiScreen() {
  delete root;
  root = nullptr;
  captured = nullptr;
  hovered = nullptr;
}

float GuiScreen::unitSize() { return (float)(renderer->fontHeight() * scale); }

GuiRect GuiScreen::screenRect() {
  GuiRect r;
  r.top = 0;
  r.left = 0;
  r.right = (float)renderer->screenWidth();
  r.bottom = (float)renderer->screenHeight();
  return r;
}

void GuiScreen::measureElement(GuiElement* e, float* w, float* h) {
  if (!e) {
    *w = *h = 0;
    return;
  }
  float unit = unitSize();
  *w = e->width.resolve(unit, 0, 0, 0);
  *h = e->height.resolve(unit, 0, 0, 0);
  if (e->text.text[0] && (e->width.isAuto() || e->height.isAuto())) {
    float tw = 0, th = 0;
    renderer->measureText(e->text.text, -1, &tw, &th, e->textScale * scale);
    if (e->width.isAuto()) *w = tw;
    if (e->height.isAuto()) *h = th;
  }
}

void GuiScreen::renderElement(GuiElement* e) {
  if (e->isHidden()) return;
  const GuiRect& in = e->innerRect;
  const GuiRect& bw = e->borderWidths;
  if (e->background) renderer->fillRect(in.left, in.top, in.right, in.bottom, e->background);
  // a pinwheel: each strip takes one corner
  const uint32_t* c = e->borderColors;
  if (bw.top > 0 && c[0])
    renderer->fillRect(in.left - bw.left, in.top - bw.top, in.right, in.top, c[0]);
  if (bw.left > 0 && c[1])
    renderer->fillRect(in.left - bw.left, in.top, in.left, in.bottom + bw.bottom, c[1]);
  if (bw.right > 0 && c[2])
    renderer->fillRect(in.right, in.top - bw.top, in.right + bw.right, in.bottom, c[2]);
  if (bw.bottom > 0 && c[3])
    renderer->fillRect(in.left, in.bottom, in.right + bw.right, in.bottom + bw.bottom, c[3]);
  if (e->text.text[0] && e->textColor) {
    const GuiRect& ct = e->contentRect;
    float x = e->alignX == -1 ? ct.left : e->alignX == 1 ? ct.right : (ct.left + ct.right) * 0.5f;
    float y = e->alignY == -1 ? ct.top : e->alignY == 1 ? ct.bottom : (ct.top + ct.bottom) * 0.5f;
    renderer->drawText(e->text.text, -1, x, y, e->alignX, e->alignY, e->textColor,
                       e->textScale * scale);
  }
  for (int i = 0; i < e->children.getNum(); ++i) renderElement(e->children[i]);
}

void GuiScreen::render() {
  if (root) renderElement(root);
}

// Mouse enter or leave, element only, with the data of the input event being processed.
static void sendHover(GuiInputEvent* event, GuiElement* element, int type) {
  event->type = type;
  dispatchGuiEvent(event, element, GUI_ELEMENT_ONLY, nullptr);
}

void GuiScreen::processInput() {
  GuiInputEvent event;
  while (popInputEvent(&event.input)) {
    float x = event.input.x, y = event.input.y;
    if (captured && !isKeyDown(GUI_VK_LBUTTON) && !isKeyDown(GUI_VK_RBUTTON)) {
      // the release (or whatever came after it) goes to the element that had the capture
      GuiElement* target = captured;
      captured = nullptr;
      handleInputEvent(&event, target);
    } else if (captured) {
      // while held only the captured element can be hovered
      GuiElement* hit = hitTestElement(root, x, y);
      if (hit != hovered) {
        if (hovered) sendHover(&event, hovered, GUI_EVENT_MOUSE_LEAVE);
        hovered = nullptr;
        if (hit == captured) {
          hovered = hit;
          sendHover(&event, hit, GUI_EVENT_MOUSE_ENTER);
        }
      }
      handleInputEvent(&event, captured);
    } else {
      if (!root) continue;
      GuiElement* hit = hitTestElement(root, x, y);
      if (hit != hovered) {
        if (hovered) sendHover(&event, hovered, GUI_EVENT_MOUSE_LEAVE);
        hovered = hit;
        if (hit) sendHover(&event, hit, GUI_EVENT_MOUSE_ENTER);
      }
      handleInputEvent(&event, hit);
    }
  }
}

void GuiScreen::handleInputEvent(GuiInputEvent* event, GuiElement* target) {
  switch (event->input.kind) {
    case INPUT_KEY_DOWN:
    case INPUT_KEY_UP: event->type = GUI_EVENT_KEY; break;
    case INPUT_BUTTON_DOWN:
      captured = target;
      event->type = GUI_EVENT_BUTTON_DOWN;
      break;
    case INPUT_BUTTON_UP: event->type = GUI_EVENT_BUTTON_UP; break;
    case INPUT_MOUSE_MOVE: event->type = GUI_EVENT_MOUSE_MOVE; break;
    case INPUT_WHEEL: event->type = GUI_EVENT_WHEEL; break;
    default: ASSERT(!"unknown input event type"); return;
  }
  dispatchGuiEvent(event, target, GUI_ELEMENT_ONLY, nullptr);
}

void GuiScreen::updateScale() {
  int fh = renderer->fontHeight();
  int across = fh * designWidth, down = fh * designHeight;
  int s = 1;
  // a renderer without a font yet (height 0) must not divide by zero
  if (across > 0 && down > 0) {
    s = renderer->screenWidth() / across;
    int v = renderer->screenHeight() / down;
    if (v < s) s = v;
  }
  scale = s < 1 ? 1 : s;
  if (root) root->arrange(this);
}

// ---- behaviours

ButtonBehaviour buttonBehaviour;
SolidBoxBehaviour solidBoxBehaviour;

static yx_dynArray<GuiBehaviour*> behaviours;

static bool sameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
    char cb = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

void registerBehaviour(GuiBehaviour* behaviour) {
  if (!behaviour) return;
  for (int i = 0; i < behaviours.getNum(); ++i) {
    if (behaviours[i] == behaviour) return;
  }
  behaviours.push(behaviour);
}

void unregisterBehaviour(GuiBehaviour* behaviour) {
  for (int i = 0; i < behaviours.getNum(); ++i) {
    if (behaviours[i] == behaviour) {
      behaviours.removeFast(i, 1);
      return;
    }
  }
}

GuiBehaviour* findBehaviour(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < behaviours.getNum(); ++i) {
    if (sameNameIgnoringCase(behaviours[i]->name(), name)) return behaviours[i];
  }
  return nullptr;
}

void registerStandardBehaviours() {
  registerBehaviour(&solidBoxBehaviour);
  registerBehaviour(&buttonBehaviour);
}

void ButtonBehaviour::apply(GuiElement* element) { element->addHandler(new ButtonEventHandler, -1); }

void SolidBoxBehaviour::apply(GuiElement* element) { element->addHandler(&guiHittestHandler, -1); }

ButtonEventHandler::ButtonEventHandler()
    : GuiEventHandler(GUI_EVENT_MOUSE_ENTER | GUI_EVENT_MOUSE_LEAVE | GUI_EVENT_BUTTON_UP |
                      GUI_EVENT_BUTTON_DOWN | GUI_EVENT_VISIBILITY),
      element(nullptr), normal(nullptr), over(nullptr), pressed(nullptr), armed(false) {}

void ButtonEventHandler::showState(GuiElement* face) {
  // faces that are one element are shown together
  if (normal) normal->setHidden(normal != face);
  if (over) over->setHidden(over != face);
  if (pressed) pressed->setHidden(pressed != face);
}

void ButtonEventHandler::attach(GuiElement* e) {
  element = e;
  normal = e->findByName(".normal");
  over = e->findByName(".over");
  pressed = e->findByName(".pressed");
  showState(normal);
}

void ButtonEventHandler::detach(GuiElement*) { delete this; }

int ButtonEventHandler::handleEvent(GuiEvent* event, GuiElement*, int) {
  if (event->type == GUI_EVENT_VISIBILITY) {
    armed = false;  // a press from before it was hidden or shown does not count
    showState(normal);
    return 0;  // the notification goes on through the subtree
  }
  if (!element->isVisible()) return 0;
  const InputEvent& in = static_cast<GuiInputEvent*>(event)->input;
  bool held = (in.flags & GUI_HELD_BUTTONS) != 0;
  switch (event->type) {
    case GUI_EVENT_MOUSE_ENTER: showState(held ? pressed : over); break;
    case GUI_EVENT_MOUSE_LEAVE: showState(normal); break;
    case GUI_EVENT_BUTTON_DOWN:
      armed = true;
      showState(pressed);
      break;
    case GUI_EVENT_BUTTON_UP: {
      // only the button itself or a solid element inside it can be hit
      GuiElement* hit = hitTestElement(element, in.x, in.y);
      showState(held ? pressed : hit == element ? over : normal);
      if (held) break;
      // a release whose press was elsewhere (or came before this screen) is no click
      bool click = armed && hit == element;
      armed = false;
      if (click) {
        GuiCommandEvent command(element->id, in.key, element);
        dispatchGuiEvent(&command, element, GUI_BUBBLE, nullptr);
      }
      break;
    }
  }
  return 1;
}
