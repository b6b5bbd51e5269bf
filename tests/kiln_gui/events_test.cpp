// Handlers, delivery modes, hit testing, screens: scale, input routing and drawing.
#include <gtest/gtest.h>

#include "gui_test_util.h"
#include "guiBuilder.h"
#include "recording_renderer.h"

using Log = std::vector<std::string>;

namespace {

GuiLen px(float v) { return GuiLen::pixels(v); }

// root > mid > leaf, with a second child beside mid; every element with one LogHandler.
struct Chain {
  Log log;
  LogHandler hRoot{"root", &log}, hMid{"mid", &log}, hLeaf{"leaf", &log}, hSide{"side", &log};
  GuiElement root;
  GuiElement* mid = new GuiElement;
  GuiElement* leaf = new GuiElement;
  GuiElement* side = new GuiElement;
  Chain() {
    root.addChild(mid, 99);
    root.addChild(side, 99);
    mid->addChild(leaf, 99);
    root.addHandler(&hRoot, 0);
    mid->addHandler(&hMid, 0);
    leaf->addHandler(&hLeaf, 0);
    side->addHandler(&hSide, 0);
  }
};

// A solid box at fixed pixels.
GuiElement* solidBox(GuiElement* parent, float left, float top, float w, float h) {
  GuiElement* e = makeGuiElement(px(w), px(h), GuiLen4(px(top), px(left), px(0), px(0)),
                                 GuiLen4(px(0)), parent);
  e->applyBehaviour("solidBox");
  return e;
}

class GuiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    registerStandardBehaviours();
    holdButtons(false);
    clearInputFrame();
  }
  void TearDown() override {
    holdButtons(false);
    clearInputFrame();
  }
};

}  // namespace

TEST(GuiDispatch, TunnelFromTheStopOrTheRootDown) {
  Chain c;
  GuiEvent e(GUI_EVENT_KEY);
  EXPECT_EQ(dispatchGuiEvent(&e, c.leaf, GUI_TUNNEL, nullptr), 0);
  EXPECT_EQ(c.log, (Log{"root:4:0", "mid:4:0", "leaf:4:0"}));
  c.log.clear();
  dispatchGuiEvent(&e, c.leaf, GUI_TUNNEL, c.mid);
  EXPECT_EQ(c.log, (Log{"mid:4:0", "leaf:4:0"}));
  c.log.clear();
  dispatchGuiEvent(&e, c.leaf, GUI_TUNNEL, c.side);  // not an ancestor: from the root
  EXPECT_EQ(c.log, (Log{"root:4:0", "mid:4:0", "leaf:4:0"}));
  c.log.clear();
  c.hMid.result = 9;
  EXPECT_EQ(dispatchGuiEvent(&e, c.leaf, GUI_TUNNEL, nullptr), 9);
  EXPECT_EQ(c.log, (Log{"root:4:0", "mid:4:0"}));
}

TEST(GuiDispatch, BubbleUpToTheStopOrTheRoot) {
  Chain c;
  GuiEvent e(GUI_EVENT_COMMAND);
  dispatchGuiEvent(&e, c.leaf, GUI_BUBBLE, nullptr);
  EXPECT_EQ(c.log, (Log{"leaf:1:1", "mid:1:1", "root:1:1"}));
  c.log.clear();
  dispatchGuiEvent(&e, c.leaf, GUI_BUBBLE, c.mid);
  EXPECT_EQ(c.log, (Log{"leaf:1:1", "mid:1:1"}));
  c.log.clear();
  c.hMid.result = 3;
  EXPECT_EQ(dispatchGuiEvent(&e, c.leaf, GUI_BUBBLE, nullptr), 3);
  EXPECT_EQ(c.log, (Log{"leaf:1:1", "mid:1:1"}));
}

TEST(GuiDispatch, ElementOnlyAndUnknownModes) {
  Chain c;
  GuiEvent e(GUI_EVENT_WHEEL);
  dispatchGuiEvent(&e, c.mid, GUI_ELEMENT_ONLY, nullptr);
  EXPECT_EQ(c.log, (Log{"mid:512:2"}));
  c.log.clear();
  EXPECT_EQ(dispatchGuiEvent(&e, c.mid, 4, nullptr), 0);
  EXPECT_EQ(dispatchGuiEvent(&e, c.mid, -1, nullptr), 0);
  EXPECT_EQ(dispatchGuiEvent(&e, nullptr, GUI_BUBBLE, nullptr), 0);
  EXPECT_TRUE(c.log.empty());
}

TEST(GuiDispatch, BroadcastDepthFirstWithSkippedSubtrees) {
  Chain c;
  GuiEvent e(GUI_EVENT_VISIBILITY);
  dispatchGuiEvent(&e, &c.root, GUI_BROADCAST, nullptr);
  EXPECT_EQ(c.log, (Log{"root:1024:3", "mid:1024:3", "leaf:1024:3", "side:1024:3"}));
  // 2: not into mid's children, but on to mid's sibling, and the subtree reports 0
  c.log.clear();
  c.hMid.result = 2;
  EXPECT_EQ(dispatchGuiEvent(&e, &c.root, GUI_BROADCAST, nullptr), 0);
  EXPECT_EQ(c.log, (Log{"root:1024:3", "mid:1024:3", "side:1024:3"}));
  // any other answer ends the broadcast
  c.log.clear();
  c.hMid.result = 0;
  c.hLeaf.result = 5;
  EXPECT_EQ(dispatchGuiEvent(&e, &c.root, GUI_BROADCAST, nullptr), 5);
  EXPECT_EQ(c.log, (Log{"root:1024:3", "mid:1024:3", "leaf:1024:3"}));
}

TEST(GuiHandlers, MasksOrderAndRemoval) {
  Log log;
  LogHandler keys("keys", &log, GUI_EVENT_KEY), mouse("mouse", &log, GUI_EVENT_BUTTON_DOWN | GUI_EVENT_KEY),
      last("last", &log, GUI_EVENT_WHEEL);
  GuiElement e;
  e.addHandler(&keys, -1);
  e.addHandler(&mouse, -1);  // before the last: first
  e.addHandler(&last, 99);
  e.addHandler(nullptr, 0);
  ASSERT_EQ(e.handlers.getNum(), 3);
  EXPECT_EQ(e.handlers[0], &mouse);
  EXPECT_EQ(e.handlers[2], &last);
  EXPECT_EQ(keys.attached + mouse.attached + last.attached, 3);
  EXPECT_EQ(e.handlerMask, GUI_EVENT_KEY | GUI_EVENT_BUTTON_DOWN | GUI_EVENT_WHEEL);

  GuiEvent key(GUI_EVENT_KEY), command(GUI_EVENT_COMMAND);
  EXPECT_EQ(e.callHandlers(&key, 2), 0);
  EXPECT_EQ(log, (Log{"mouse:4:2", "keys:4:2"}));
  log.clear();
  EXPECT_EQ(e.callHandlers(&command, 2), 0);
  EXPECT_TRUE(log.empty());
  mouse.result = 1;
  EXPECT_EQ(e.callHandlers(&key, 2), 1);
  EXPECT_EQ(log, (Log{"mouse:4:2"}));

  e.removeHandler(&mouse);
  EXPECT_EQ(mouse.detached, 1);
  EXPECT_EQ(e.handlerMask, GUI_EVENT_KEY | GUI_EVENT_WHEEL);
  e.removeHandler(&mouse);  // not attached any more
  e.removeHandler(nullptr);
  EXPECT_EQ(mouse.detached, 1);
  e.removeHandler(&keys);
  e.removeHandler(&last);
  EXPECT_EQ(e.handlerMask, 0);
}

TEST(GuiHitTest, BorderBoxFirstSolidInDepthFirstOrder) {
  registerStandardBehaviours();
  GuiElement root;
  root.width = px(640);
  root.height = px(480);
  GuiElement* a = solidBox(&root, 10, 10, 100, 100);  // added first: last in the list
  GuiElement* b = solidBox(&root, 50, 50, 100, 100);
  a->border = GuiLen4(px(2));
  GuiElement* plain = makeGuiElement(px(50), px(50), GuiLen4(px(300), px(300), px(0), px(0)),
                                     GuiLen4(px(0)), &root);
  GuiElement* inner = solidBox(plain, 10, 10, 10, 10);
  root.arrange(nullptr);
  // a's border box: 10 .. 114 both ways (inner 12 .. 112 plus 2)
  struct {
    float x, y;
    GuiElement* hit;
  } cases[] = {
      {10, 10, a},      {9.9f, 20, nullptr}, {113.9f, 20, a}, {20, 114, nullptr},
      {60, 60, b},      // overlap: b is earlier in the list
      {149.9f, 149.9f, b}, {150, 60, nullptr},
      {305, 305, nullptr},  // plain is not solid
      {315, 315, inner},
  };
  for (auto& c : cases) EXPECT_EQ(hitTestElement(&root, c.x, c.y), c.hit) << c.x << "," << c.y;

  // hidden: not hit itself, and its children are still looked at
  b->setHidden(true);
  EXPECT_EQ(hitTestElement(&root, 60, 60), a);
  root.applyBehaviour("solidBox");
  EXPECT_EQ(hitTestElement(&root, 60, 60), &root);  // a solid parent before its children
  plain->setHidden(true);
  root.removeHandler(&guiHittestHandler);
  EXPECT_EQ(hitTestElement(&root, 315, 315), inner);
  EXPECT_EQ(hitTestElement(nullptr, 1, 1), nullptr);
}

TEST(GuiScreenScale, WholeScalesAtLeastOne) {
  struct {
    int w, h, cell, scale;
  } cases[] = {
      {640, 480, 8, 2}, {1280, 720, 8, 3}, {1920, 1080, 8, 4}, {100, 50, 8, 1},
      {0, 0, 8, 1},     {1920, 1080, 16, 2}, {640, 480, 0, 1},  // no font yet
  };
  for (auto& c : cases) {
    RecordingRenderer r;
    r.width = c.w, r.height = c.h, r.cell = c.cell;
    GuiScreen screen(&r, nullptr, 40, 30);
    EXPECT_EQ(screen.scale, c.scale) << c.w << "x" << c.h;
    screen.render();
    EXPECT_TRUE(r.calls.empty());
  }
}

TEST(GuiScreenDraw, BackgroundPinwheelTextAndChildrenInOrder) {
  RecordingRenderer r;
  r.width = 320, r.height = 240;  // scale 1
  GuiElement* root = makeGuiElement(px(100), px(50), GuiLen4(px(10)), GuiLen4(px(5)), nullptr);
  root->border = GuiLen4(px(1), px(2), px(3), px(4));
  root->borderColors[0] = 0xFF000001;
  root->borderColors[1] = 0xFF000002;
  root->borderColors[2] = 0;  // not drawn
  root->borderColors[3] = 0xFF000004;
  root->background = 0x80112233;
  root->text = "Hi";
  root->textColor = 0xFFABCDEF;
  root->alignX = 1;
  root->alignY = -1;
  root->textScale = 3;
  GuiElement* first = addGuiLabel(root, "A", 0xFFFFFFFF, 1, -1, 1, GuiLen4(px(0)), GuiLen4(px(0)),
                                  px(10), px(10));
  GuiElement* second = addGuiLabel(root, "B", 0xFFFFFFFF, 1, 0, 0, GuiLen4(px(0)), GuiLen4(px(0)),
                                   px(10), px(10));
  GuiElement* hidden = addGuiLabel(root, "C", 0xFFFFFFFF, 1, 0, 0, GuiLen4(px(0)), GuiLen4(px(0)),
                                   px(10), px(10));
  GuiElement* silent = addGuiLabel(root, "D", 0, 1, 0, 0, GuiLen4(px(0)), GuiLen4(px(0)),
                                   GuiLen::automatic(), GuiLen::automatic());
  hidden->setHidden(true);
  GuiScreen screen(&r, root, 40, 30);
  (void)first, (void)second;
  // inner 12 .. 122 across, 11 .. 71 down; content 17 .. 117, 16 .. 66
  screen.render();
  EXPECT_EQ(r.calls, (std::vector<std::string>{
                         "fill 12 11 122 71 80112233",
                         "fill 10 10 122 11 FF000001",
                         "fill 10 11 12 75 FF000002",
                         "fill 12 71 125 75 FF000004",
                         "text 'Hi' 117 16 1 -1 FFABCDEF x3",
                         // the first child added comes last: drawn on top
                         "text 'B' 22 21 0 0 FFFFFFFF x1",
                         "text 'A' 17 26 -1 1 FFFFFFFF x1",
                     }));
  // the silent label is measured all the same
  EXPECT_FLOAT_EQ(silent->contentRect.width(), 8);
}

// Every input type, not the hit tests.
static const int inputTypes = GUI_EVENT_KEY | GUI_EVENT_MOUSE_ENTER | GUI_EVENT_MOUSE_LEAVE |
                              GUI_EVENT_BUTTON_UP | GUI_EVENT_BUTTON_DOWN |
                              GUI_EVENT_MOUSE_MOVE | GUI_EVENT_WHEEL;

namespace {
struct TwoBoxes {
  Log log;
  LogHandler ha{"a", &log, inputTypes}, hb{"b", &log, inputTypes};
  RecordingRenderer r;
  GuiScreen* screen;
  GuiElement* a;
  GuiElement* b;
  TwoBoxes() {
    GuiElement* root = makeGuiElement(px(640), px(480), GuiLen4(px(0)), GuiLen4(px(0)), nullptr);
    a = solidBox(root, 0, 0, 100, 100);
    b = solidBox(root, 200, 0, 100, 100);
    a->addHandler(&ha, 0);
    b->addHandler(&hb, 0);
    screen = new GuiScreen(&r, root, 40, 30);
  }
  ~TwoBoxes() { delete screen; }
  Log take() {
    screen->processInput();
    Log l;
    l.swap(log);
    return l;
  }
};
}  // namespace

TEST_F(GuiInput, PressOnOneReleaseOverAnother) {
  TwoBoxes t;
  queueMove(50, 50);
  EXPECT_EQ(t.take(), (Log{"a:16:2", "a:256:2"}));
  EXPECT_EQ(t.screen->hovered, t.a);
  holdButtons(true);
  queueButton(INPUT_BUTTON_DOWN, 1, 50, 50);
  EXPECT_EQ(t.take(), (Log{"a:128:2"}));
  EXPECT_EQ(t.screen->captured, t.a);
  // held: a is left, b is not entered, a gets the moves
  queueMove(250, 50);
  EXPECT_EQ(t.take(), (Log{"a:32:2", "a:256:2"}));
  EXPECT_EQ(t.screen->hovered, nullptr);
  queueMove(260, 50);
  EXPECT_EQ(t.take(), (Log{"a:256:2"}));
  holdButtons(false);
  queueButton(INPUT_BUTTON_UP, 1, 260, 50);
  EXPECT_EQ(t.take(), (Log{"a:64:2"}));
  EXPECT_EQ(t.screen->captured, nullptr);
  // the event after the release enters b
  queueMove(261, 50);
  EXPECT_EQ(t.take(), (Log{"b:16:2", "b:256:2"}));
  EXPECT_EQ(t.screen->hovered, t.b);
}

TEST_F(GuiInput, ReleaseOutsideEverySolidReachesTheCapture) {
  TwoBoxes t;
  holdButtons(false, true);
  queueButton(INPUT_BUTTON_DOWN, 2, 250, 50);
  EXPECT_EQ(t.take(), (Log{"b:16:2", "b:128:2"}));
  queueMove(500, 400);
  EXPECT_EQ(t.take(), (Log{"b:32:2", "b:256:2"}));
  queueMove(250, 60);  // back over the captured element
  EXPECT_EQ(t.take(), (Log{"b:16:2", "b:256:2"}));
  queueMove(500, 400);
  EXPECT_EQ(t.take(), (Log{"b:32:2", "b:256:2"}));
  holdButtons(false);
  queueButton(INPUT_BUTTON_UP, 2, 0, 0);  // released where the last move left the mouse
  EXPECT_EQ(t.take(), (Log{"b:64:2"}));
  queueMove(400, 400);
  EXPECT_TRUE(t.take().empty());
}

TEST_F(GuiInput, KeysAndWheelGoToTheElementUnderTheMouse) {
  TwoBoxes t;
  queueMove(10, 10);
  pushInputEvent(INPUT_KEY_DOWN, 'A', 0, 0, 0, 0);
  pushInputEvent(INPUT_KEY_UP, 'A', 0, 0, 0, 0);
  pushInputEvent(INPUT_WHEEL, 1, 0, 0, 10, 10);
  EXPECT_EQ(t.take(), (Log{"a:16:2", "a:256:2", "a:4:2", "a:4:2", "a:512:2"}));
  // a press on nothing captures nothing
  queueMove(400, 400);
  holdButtons(true);
  queueButton(INPUT_BUTTON_DOWN, 1, 400, 400);
  EXPECT_EQ(t.take(), (Log{"a:32:2"}));
  EXPECT_EQ(t.screen->captured, nullptr);
}

TEST_F(GuiInput, WithoutARootEventsAreDropped) {
  RecordingRenderer r;
  GuiScreen screen(&r, nullptr, 40, 30);
  queueMove(10, 10);
  queueButton(INPUT_BUTTON_DOWN, 1, 10, 10);
  screen.processInput();
  InputEvent left;
  EXPECT_FALSE(popInputEvent(&left));
}
