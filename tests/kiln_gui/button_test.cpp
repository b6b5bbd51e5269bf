// Behaviours, buttons and the builder functions.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_test_util.h"
#include "guiBuilder.h"
#include "recording_renderer.h"

using Log = std::vector<std::string>;

namespace {

GuiLen un(float v) { return GuiLen::units(v); }
GuiLen autoLen() { return GuiLen::automatic(); }
GuiLen4 zero() { return GuiLen4(un(0)); }

// Commands that reach the root: "id/param/element name".
struct CommandLog : GuiEventHandler {
  Log log;
  CommandLog() : GuiEventHandler(GUI_EVENT_COMMAND) {}
  int handleEvent(GuiEvent* e, GuiElement*, int mode) override {
    GuiCommandEvent* c = static_cast<GuiCommandEvent*>(e);
    log.push_back(std::to_string(c->id) + "/" + std::to_string(c->param) + "/" +
                  std::to_string(mode));
    return 1;
  }
  void attach(GuiElement*) override {}
  void detach(GuiElement*) override {}
};

// Which faces are shown: "n", "o", "p" in that order.
std::string faces(GuiElement* button) {
  std::string s;
  const char* names[3] = {".normal", ".over", ".pressed"};
  for (int i = 0; i < 3; ++i) {
    GuiElement* f = button->findByName(names[i]);
    if (f && !f->isHidden()) s += "nop"[i];
  }
  return s;
}

class GuiButtons : public ::testing::Test {
 protected:
  RecordingRenderer r;  // 640 x 480: scale 2, 16 pixels a unit
  CommandLog commands;
  GuiScreen* screen = nullptr;
  GuiElement* button = nullptr;

  void SetUp() override {
    guiFontHeight = 8;
    registerStandardBehaviours();
    holdButtons(false);
    clearInputFrame();
  }
  void TearDown() override {
    delete screen;
    holdButtons(false);
    clearInputFrame();
  }
  // A 40 x 30 root with a 10 x 4 unit button at (2u, 2u) sending id 7.
  void build(const char* text = "OK") {
    GuiElement* root = makeGuiElement(un(40), un(30), GuiLen4(autoLen()), zero(), nullptr);
    button = addGuiButton(root, 7, text, 1, un(10), un(4), GuiLen4(un(2), un(2), autoLen(), autoLen()),
                          zero());
    screen = new GuiScreen(&r, root, 40, 30);
    root->addHandler(&commands, -1);
  }
  void step() { screen->processInput(); }
};

}  // namespace

TEST(GuiBehaviours, RegistryByNameIgnoringCase) {
  // before the standard behaviours are registered the names are unknown
  unregisterBehaviour(&buttonBehaviour);
  unregisterBehaviour(&solidBoxBehaviour);
  GuiElement e;
  e.applyBehaviour("solidBox");
  e.applyBehaviour("button");
  EXPECT_TRUE(e.handlers.isEmpty());
  EXPECT_EQ(findBehaviour("button"), nullptr);

  registerStandardBehaviours();
  registerStandardBehaviours();
  registerBehaviour(&buttonBehaviour);
  registerBehaviour(nullptr);
  EXPECT_EQ(findBehaviour("BUTTON"), &buttonBehaviour);
  EXPECT_EQ(findBehaviour("SolidBox"), &solidBoxBehaviour);
  EXPECT_EQ(findBehaviour("solid"), nullptr);
  EXPECT_EQ(findBehaviour(nullptr), nullptr);
  // one entry each: a single removal forgets the name
  unregisterBehaviour(&buttonBehaviour);
  EXPECT_EQ(findBehaviour("button"), nullptr);
  EXPECT_EQ(findBehaviour("solidbox"), &solidBoxBehaviour);
  unregisterBehaviour(&buttonBehaviour);
  registerStandardBehaviours();
  EXPECT_EQ(findBehaviour("Button"), &buttonBehaviour);
}

TEST_F(GuiButtons, BuiltWithThreeFacesAndTwoHandlers) {
  build();
  ASSERT_EQ(button->children.getNum(), 3);
  EXPECT_STREQ(button->children[0]->name.text, ".over");
  EXPECT_STREQ(button->children[1]->name.text, ".pressed");
  EXPECT_STREQ(button->children[2]->name.text, ".normal");
  EXPECT_EQ(button->id, 7);
  EXPECT_EQ(button->width.mode, GUI_LEN_AUTO);
  ASSERT_EQ(button->handlers.getNum(), 2);
  EXPECT_NE(dynamic_cast<ButtonEventHandler*>(button->handlers[0]), nullptr);
  EXPECT_EQ(button->handlers[1], &guiHittestHandler);
  EXPECT_EQ(button->handlerMask, 0x4F0 | GUI_EVENT_HITTEST);
  EXPECT_EQ(faces(button), "n");

  struct {
    const char* name;
    uint32_t text, background, light, dark;
    float shift;
  } looks[] = {
      {".normal", 0xFFC8C8C8, 0xFF323232, 0xFF505050, 0xFF1E1E1E, 0},
      {".over", 0xFFFFFFFF, 0xFF646464, 0xFF828282, 0xFF464646, 0},
      {".pressed", 0xFFFFFFFF, 0xFF646464, 0xFF828282, 0xFF464646, 2},
  };
  GuiElement* normal = button->findByName(".normal");
  for (auto& l : looks) {
    GuiElement* f = button->findByName(l.name);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->text.text, "OK");
    EXPECT_EQ(f->textColor, l.text) << l.name;
    EXPECT_EQ(f->background, l.background) << l.name;
    EXPECT_EQ(f->borderColors[0], l.light);
    EXPECT_EQ(f->borderColors[1], l.light);
    EXPECT_EQ(f->borderColors[2], l.dark);
    EXPECT_EQ(f->borderColors[3], l.dark);
    EXPECT_EQ(f->alignX, 0);
    EXPECT_EQ(f->alignY, 0);
    // one font pixel: the scale in screen pixels
    EXPECT_FLOAT_EQ(f->borderWidths.left, 2) << l.name;
    EXPECT_FLOAT_EQ(f->borderWidths.bottom, 2) << l.name;
    EXPECT_FLOAT_EQ(f->boxRect.left - normal->boxRect.left, l.shift) << l.name;
    EXPECT_FLOAT_EQ(f->boxRect.top - normal->boxRect.top, l.shift) << l.name;
  }
  // the outer element is as large as a face with its bevel, the pressed shift aside
  float w, h;
  button->measure(screen, &w, &h);
  EXPECT_FLOAT_EQ(w, 32 + 160 + 4);
  EXPECT_FLOAT_EQ(h, 32 + 64 + 4);
  EXPECT_FLOAT_EQ(button->innerRect.left, 32);
  EXPECT_FLOAT_EQ(button->innerRect.width(), 164);
  EXPECT_FLOAT_EQ(normal->innerRect.width(), 160);
  EXPECT_FLOAT_EQ(normal->innerRect.left, 34);
}

TEST_F(GuiButtons, ClickSendsTheCommandToTheRoot) {
  build();
  queueMove(100, 50);
  step();
  EXPECT_EQ(faces(button), "o");
  holdButtons(true);
  queueButton(INPUT_BUTTON_DOWN, 1, 100, 50);
  step();
  EXPECT_EQ(faces(button), "p");
  EXPECT_TRUE(commands.log.empty());
  holdButtons(false);
  queueButton(INPUT_BUTTON_UP, 1, 0, 0);
  step();
  EXPECT_EQ(faces(button), "o");
  EXPECT_EQ(commands.log, (Log{"7/1/1"}));
  queueMove(600, 400);
  step();
  EXPECT_EQ(faces(button), "n");
}

TEST_F(GuiButtons, DragOffAndBack) {
  build();
  queueMove(100, 50);
  holdButtons(false, true);
  step();
  queueButton(INPUT_BUTTON_DOWN, 2, 100, 50);
  step();
  queueMove(400, 300);
  step();
  EXPECT_EQ(faces(button), "n");
  // released elsewhere: nothing sent, the normal face
  holdButtons(false);
  queueButton(INPUT_BUTTON_UP, 2, 0, 0);
  step();
  EXPECT_EQ(faces(button), "n");
  EXPECT_TRUE(commands.log.empty());

  queueMove(100, 50);
  step();
  holdButtons(false, true);
  queueButton(INPUT_BUTTON_DOWN, 2, 100, 50);
  step();
  queueMove(400, 300);
  step();
  queueMove(101, 51);  // back over it while held: pressed again
  step();
  EXPECT_EQ(faces(button), "p");
  holdButtons(false);
  queueButton(INPUT_BUTTON_UP, 2, 0, 0);
  step();
  EXPECT_EQ(commands.log, (Log{"7/2/1"}));
}

// A click needs its press and its release on the button. (100, 50) is on the button, (400, 300)
// on the bare root; a press "before" came before the screen existed, as when fire is held
// through a mode change.
TEST_F(GuiButtons, PressAndReleaseMustBothBeOnTheButton) {
  struct {
    const char* name;
    const char* press;  // "on", "off" or "before"
    int releaseX, releaseY;
    bool fires;
  } cases[] = {
      {"press and release on the button", "on", 100, 50, true},
      {"release without a press", "before", 100, 50, false},
      {"press on the button, release elsewhere", "on", 400, 300, false},
      {"press elsewhere, release on the button", "off", 100, 50, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    commands.log.clear();
    std::string press = c.press;
    if (press == "before") {
      holdButtons(true);
    } else {
      int x = press == "on" ? 100 : 400, y = press == "on" ? 50 : 300;
      queueMove(x, y);
      step();
      holdButtons(true);
      queueButton(INPUT_BUTTON_DOWN, 1, x, y);
      step();
    }
    queueMove(c.releaseX, c.releaseY);
    step();
    holdButtons(false);
    queueButton(INPUT_BUTTON_UP, 1, 0, 0);
    step();
    EXPECT_EQ(commands.log.size(), c.fires ? 1u : 0u);
    // the button works as before once the stray release is over
    queueMove(100, 50);
    step();
    holdButtons(true);
    queueButton(INPUT_BUTTON_DOWN, 1, 100, 50);
    step();
    holdButtons(false);
    queueButton(INPUT_BUTTON_UP, 1, 0, 0);
    step();
    EXPECT_EQ(commands.log.size(), c.fires ? 2u : 1u);
    delete screen;
    screen = nullptr;
  }
}

// A press that the button took before it was hidden and shown again does not arm a release.
TEST_F(GuiButtons, HidingForgetsThePress) {
  build();
  queueMove(100, 50);
  step();
  holdButtons(true);
  queueButton(INPUT_BUTTON_DOWN, 1, 100, 50);
  step();
  screen->root->setHidden(true);
  screen->root->setHidden(false);
  holdButtons(false);
  queueButton(INPUT_BUTTON_UP, 1, 0, 0);
  step();
  EXPECT_TRUE(commands.log.empty());
}

TEST_F(GuiButtons, MiddleButtonDoesNotCountAsHeld) {
  build();
  queueMove(100, 50);
  holdButtons(true, false, true);
  step();
  queueButton(INPUT_BUTTON_DOWN, 1, 100, 50);
  step();
  holdButtons(false, false, true);
  queueButton(INPUT_BUTTON_UP, 1, 0, 0);
  step();
  EXPECT_EQ(commands.log, (Log{"7/1/1"}));
  EXPECT_EQ(faces(button), "o");
}

TEST_F(GuiButtons, NullTextStillClicks) {
  build(nullptr);
  for (const char* n : {".normal", ".over", ".pressed"}) {
    EXPECT_STREQ(button->findByName(n)->text.text, "");
  }
  queueMove(100, 50);
  holdButtons(true);
  step();
  queueButton(INPUT_BUTTON_DOWN, 1, 100, 50);
  step();
  holdButtons(false);
  queueButton(INPUT_BUTTON_UP, 1, 0, 0);
  step();
  EXPECT_EQ(commands.log, (Log{"7/1/1"}));
}

TEST_F(GuiButtons, HidingResetsAndHiddenButtonsIgnoreInput) {
  build();
  queueMove(100, 50);
  step();
  EXPECT_EQ(faces(button), "o");
  screen->root->setHidden(true);
  screen->root->setHidden(false);
  EXPECT_EQ(faces(button), "n");

  button->setHidden(true);
  EXPECT_EQ(faces(button), "n");
  // straight to the handler: a hidden button ignores enter, down and up
  GuiInputEvent e;
  e.input.kind = INPUT_BUTTON_DOWN;
  e.input.key = 1;
  e.input.x = 100, e.input.y = 50;
  for (int type : {GUI_EVENT_MOUSE_ENTER, GUI_EVENT_BUTTON_DOWN, GUI_EVENT_BUTTON_UP}) {
    e.type = type;
    EXPECT_EQ(button->callHandlers(&e, GUI_ELEMENT_ONLY), 0);
  }
  EXPECT_EQ(faces(button), "n");
  EXPECT_TRUE(commands.log.empty());
  button->setHidden(false);
  e.type = GUI_EVENT_BUTTON_DOWN;
  EXPECT_EQ(button->callHandlers(&e, GUI_ELEMENT_ONLY), 1);
  EXPECT_EQ(faces(button), "p");
}

TEST_F(GuiButtons, MissingOverFaceShowsNothingWhileHovered) {
  build();
  delete button->findByName(".over");
  // a new handler looks the faces up again
  button->removeHandler(button->handlers[0]);
  button->applyBehaviour("button");
  queueMove(100, 50);
  step();
  EXPECT_EQ(faces(button), "");
  queueMove(400, 300);
  step();
  EXPECT_EQ(faces(button), "n");
}

TEST_F(GuiButtons, FacesThatAreOneElementShowTogether) {
  GuiElement* root = makeGuiElement(un(40), un(30), zero(), zero(), nullptr);
  GuiElement* b = makeGuiElement(un(4), un(4), zero(), zero(), root);
  GuiElement* face = makeGuiElement(un(4), un(4), zero(), zero(), b);
  face->name = ".normal";
  b->applyBehaviour("solidBox");
  b->applyBehaviour("button");
  ButtonEventHandler* h = static_cast<ButtonEventHandler*>(b->handlers[0]);
  h->over = h->pressed = face;
  h->showState(face);
  EXPECT_FALSE(face->isHidden());
  h->showState(nullptr);
  EXPECT_TRUE(face->isHidden());
  delete root;
}

TEST_F(GuiButtons, LabelIsAsLargeAsItsText) {
  GuiElement* root = makeGuiElement(un(40), un(30), GuiLen4(autoLen()), zero(), nullptr);
  GuiElement* label = addGuiLabel(root, "VOXRISE!", 0xFFFFF000, 4, 0, 0,
                                  GuiLen4(un(2), autoLen(), autoLen(), autoLen()), zero(),
                                  autoLen(), autoLen());
  screen = new GuiScreen(&r, root, 40, 30);
  EXPECT_EQ(label->textScale, 4);
  EXPECT_EQ(label->textColor, 0xFFFFF000u);
  EXPECT_EQ(label->background, 0u);
  EXPECT_FLOAT_EQ(label->borderWidths.top, 0);
  // eight cells at 4 x 2, centred across the 640-pixel root, 2 units down
  EXPECT_FLOAT_EQ(label->innerRect.width(), 8 * 8 * 8);
  EXPECT_FLOAT_EQ(label->innerRect.height(), 8 * 8);
  EXPECT_FLOAT_EQ(label->innerRect.left, (640 - 512) / 2);
  EXPECT_FLOAT_EQ(label->innerRect.top, 32);
  float w, h;
  label->measure(screen, &w, &h);
  EXPECT_FLOAT_EQ(w, 512);
  EXPECT_FLOAT_EQ(h, 64 + 32);
}

TEST_F(GuiButtons, ButtonsPushedToTheCorners) {
  r.width = 1280, r.height = 720;  // scale 3: 24 pixels a unit, the root at 160 .. 1120
  GuiElement* root = makeGuiElement(un(40), un(30), GuiLen4(autoLen()), zero(), nullptr);
  GuiElement* quit = addGuiButton(root, 2, "Quit", 2, un(12), un(5),
                                  GuiLen4(autoLen(), un(5), autoLen(), un(1)), zero());
  GuiElement* restart = addGuiButton(root, 1, "Restart", 2, un(12), un(5),
                                     GuiLen4(autoLen(), autoLen(), un(5), un(1)), zero());
  screen = new GuiScreen(&r, root, 40, 30);
  const GuiRect& q = quit->findByName(".normal")->innerRect;
  const GuiRect& s = restart->findByName(".normal")->innerRect;
  // inside the one-font-pixel bevel (3 screen pixels)
  EXPECT_FLOAT_EQ(q.left, 160 + 5 * 24 + 3);
  EXPECT_FLOAT_EQ(q.bottom, 720 - 24 - 3);
  EXPECT_FLOAT_EQ(q.width(), 12 * 24);
  EXPECT_FLOAT_EQ(q.height(), 5 * 24);
  EXPECT_FLOAT_EQ(s.right, 1120 - 5 * 24 - 3);
  EXPECT_FLOAT_EQ(s.bottom, 720 - 24 - 3);
  EXPECT_EQ(hitTestElement(root, q.left, q.top), quit);
  EXPECT_EQ(hitTestElement(root, s.right, s.bottom), restart);
  EXPECT_EQ(hitTestElement(root, s.right + 3, s.bottom), nullptr);
  // the faces are drawn with their text centred in them at 2 x 3
  screen->render();
  std::string quitText = "text 'Quit' " + std::to_string((int)(q.left + q.right) / 2) + " " +
                         std::to_string((int)(q.top + q.bottom) / 2) + " 0 0 FFC8C8C8 x6";
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), quitText), r.calls.end()) << quitText;
}
