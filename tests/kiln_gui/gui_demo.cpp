// The engine's shell showing one GUI screen: a label and a button on a 40 x 30 unit root,
// drawn by the Direct3D GUI renderer. It logs where they were laid out and every command
// that reaches the root; the end-to-end GUI test clicks the button.
#include "app.h"
#include "d3d.h"
#include "font.h"
#include "game/game.h"
#include "guiBuilder.h"
#include "kilnGuiRenderer.h"
#include "log.h"

static GuiScreen* screen;
static GuiElement* label;
static GuiElement* button;

namespace {
struct CommandLogger : GuiEventHandler {
  CommandLogger() : GuiEventHandler(GUI_EVENT_COMMAND) {}
  int handleEvent(GuiEvent* event, GuiElement*, int) override {
    GuiCommandEvent* c = static_cast<GuiCommandEvent*>(event);
    logMessage("gui command id=%d param=%d", c->id, c->param);
    return 1;
  }
  void attach(GuiElement*) override {}
  void detach(GuiElement*) override {}
};
CommandLogger commandLogger;
}  // namespace

static void logLayout(const char* what) {
  const GuiRect& b = button->findByName(".normal")->innerRect;
  const GuiRect& l = label->innerRect;
  logMessage("gui %s scale=%d button=%d,%d,%d,%d label=%d,%d,%d,%d", what, screen->scale, (int)b.left,
             (int)b.top, (int)b.right, (int)b.bottom, (int)l.left, (int)l.top, (int)l.right, (int)l.bottom);
}

void gameInit() {
  registerStandardBehaviours();
  GuiLen4 none(GuiLen::units(0));
  GuiElement* root = makeGuiElement(GuiLen::units(40), GuiLen::units(30), GuiLen4(GuiLen::automatic()),
                                    none, nullptr);
  root->background = 0xFF203040;
  label = addGuiLabel(root, "GUI DEMO", 0xFFFFF000, 3, 0, 0,
                      GuiLen4(GuiLen::units(2), GuiLen::automatic(), GuiLen::automatic()), none,
                      GuiLen::automatic(), GuiLen::automatic());
  button = addGuiButton(root, 5, "Click", 2, GuiLen::units(12), GuiLen::units(5),
                        GuiLen4(GuiLen::automatic(), GuiLen::automatic(), GuiLen::units(6)), none);
  screen = new GuiScreen(kilnGuiRenderer, root, 40, 30);
  root->addHandler(&commandLogger, -1);
  logLayout("ready");
}

void gameBeginUpdate() {}
void gameUpdate(float) { screen->processInput(); }

void gameRender(float) {
  setBackBufferTarget();
  clearColor(0xFF000000);
  beginText();
  screen->render();
  endText();
}

void gameOnResize() {
  screen->updateScale();
  logLayout("resized");
}

void gameSecondTick() {}

void gameShutdown() {
  delete screen;
  screen = nullptr;
}
