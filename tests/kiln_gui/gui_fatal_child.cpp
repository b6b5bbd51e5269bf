// Helper program of the GUI tests: runs one case that must end in the fatal path (exit code
// 100, the assertion on standard error). Exit code 0 means the case did not fail.
//
// It links only the GUI library with the heap, the input queue and the test log, as the
// launcher does: no device, no font layer.
#include <stdio.h>
#include <string.h>

#include <string>

#include "guiBuilder.h"

int guiFontHeight = 8;

namespace {

struct FixedRenderer : IGuiRenderer {
  int screenWidth() override { return 640; }
  int screenHeight() override { return 480; }
  int fontHeight() override { return 8; }
  void fillRect(float, float, float, float, uint32_t) override {}
  void frameRect(float, float, float, float, uint32_t) override {}
  void drawText(const char*, int, float, float, int, int, uint32_t, int) override {}
  void measureText(const char*, int, float* w, float* h, int) override { *w = *h = 0; }
};

// Puts another handler on its element when it is taken off.
struct ClingingHandler : GuiEventHandler {
  ClingingHandler() : GuiEventHandler(0) {}
  int handleEvent(GuiEvent*, GuiElement*, int) override { return 0; }
  void attach(GuiElement*) override {}
  void detach(GuiElement* e) override { e->handlers.push(&guiHittestHandler); }
};

// Adds a new child to a parent when it is taken off its own element.
struct AdoptingHandler : GuiEventHandler {
  GuiElement* parent;
  explicit AdoptingHandler(GuiElement* p) : GuiEventHandler(0), parent(p) {}
  int handleEvent(GuiEvent*, GuiElement*, int) override { return 0; }
  void attach(GuiElement*) override {}
  void detach(GuiElement*) override { parent->addChild(new GuiElement, -1); }
};

struct Case {
  const char* name;
  void (*run)();
};

const Case cases[] = {
    {"resolve_unknown_mode", [] { GuiLen(1, 5).resolve(8, 100, 100, 0); }},
    {"arrange_unknown_mode",
     [] {
       GuiElement e;
       e.offsetX = GuiLen(3, 9);
       e.arrange(nullptr);
     }},
    {"measure_unknown_mode",
     [] {
       GuiElement e;
       e.width = GuiLen::pixels(10);
       e.height = GuiLen::pixels(10);
       e.margin.bottom = GuiLen(1, -1);
       float w, h;
       e.measure(nullptr, &w, &h);
     }},
    {"unknown_input_kind",
     [] {
       FixedRenderer r;
       GuiScreen screen(&r, new GuiElement, 40, 30);
       GuiInputEvent event;
       event.input.kind = 7;
       screen.handleInputEvent(&event, screen.root);
     }},
    {"label_text_too_long",
     [] {
       std::string text(256, 'x');
       addGuiLabel(nullptr, text.c_str(), 0xFFFFFFFF, 1, 0, 0, GuiLen4(GuiLen::units(0)),
                   GuiLen4(GuiLen::units(0)), GuiLen::automatic(), GuiLen::automatic());
     }},
    {"button_text_too_long",
     [] {
       registerStandardBehaviours();
       std::string text(300, 'y');
       addGuiButton(nullptr, 1, text.c_str(), 1, GuiLen::units(4), GuiLen::units(2),
                    GuiLen4(GuiLen::units(0)), GuiLen4(GuiLen::units(0)));
     }},
    {"name_too_long",
     [] {
       GuiElement e;
       e.name = std::string(64, 'n').c_str();
     }},
    {"handler_left_after_destruction",
     [] {
       static ClingingHandler clinging;
       GuiElement* e = new GuiElement;
       e->addHandler(&clinging, -1);
       delete e;
     }},
    {"child_left_after_destruction",
     [] {
       GuiElement* parent = new GuiElement;
       GuiElement* child = new GuiElement;
       parent->addChild(child, -1);
       child->addHandler(new AdoptingHandler(parent), -1);
       delete parent;
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (const Case& c : cases) {
    if (strcmp(c.name, argv[1]) == 0) {
      c.run();
      return 0;
    }
  }
  fprintf(stderr, "unknown case %s\n", argv[1]);
  return 3;
}
