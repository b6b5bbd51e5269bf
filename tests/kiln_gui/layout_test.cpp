// Lengths, the element tree and the layout.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "child_run.h"
#endif
#include "gui_test_util.h"
#include "guiBuilder.h"
#include "recording_renderer.h"

namespace {

GuiLen px(float v) { return GuiLen::pixels(v); }
GuiLen un(float v) { return GuiLen::units(v); }
GuiLen autoLen() { return GuiLen::automatic(); }

std::string childNames(GuiElement* e) {
  std::string s;
  for (int i = 0; i < e->children.getNum(); ++i) s += e->children[i]->name.text;
  return s;
}

GuiElement* named(const char* n) {
  GuiElement* e = new GuiElement;
  e->name = n;
  return e;
}

void expectRect(const GuiRect& r, float top, float left, float right, float bottom) {
  EXPECT_FLOAT_EQ(r.top, top);
  EXPECT_FLOAT_EQ(r.left, left);
  EXPECT_FLOAT_EQ(r.right, right);
  EXPECT_FLOAT_EQ(r.bottom, bottom);
}

}  // namespace

TEST(GuiLen, ResolvesEveryMode) {
  struct {
    GuiLen len;
    float expected;
  } cases[] = {
      {GuiLen::automatic(), 7},          // the caller's auto value
      {GuiLen::pixels(12.5f), 12.5f},
      {GuiLen::units(1.5f), 24},         // unit 16
      {GuiLen(25, GUI_LEN_PERCENT_WIDTH), 50},
      {GuiLen(10, GUI_LEN_PERCENT_HEIGHT), 30},
      {GuiLen(-50, GUI_LEN_PERCENT_WIDTH), -100},
  };
  for (auto& c : cases) {
    EXPECT_FLOAT_EQ(c.len.resolve(16, 200, 300, 7), c.expected) << c.len.mode;
  }
}

TEST(GuiLen, Constructors) {
  GuiLen4 one(px(3));
  EXPECT_EQ(one.bottom.mode, GUI_LEN_PIXELS);
  EXPECT_EQ(one.left.value, 3);
  GuiLen4 three(px(1), un(2), px(3));
  EXPECT_EQ(three.left.mode, GUI_LEN_UNITS);
  EXPECT_EQ(three.right.value, 2);
  EXPECT_EQ(three.bottom.value, 3);
  GuiLen4 four(px(1), px(2), px(3), px(4));
  EXPECT_EQ(four.top.value + 10 * four.left.value + 100 * four.right.value + 1000 * four.bottom.value,
            4321);
}

TEST(GuiElement, Defaults) {
  GuiElement e;
  EXPECT_EQ(e.parent, nullptr);
  EXPECT_EQ(e.background, 0u);
  EXPECT_EQ(e.borderColors[2], 0xFF808080u);
  EXPECT_EQ(e.textColor, 0xFFFFFFFFu);
  EXPECT_EQ(e.textScale, 1);
  EXPECT_EQ(e.width.mode, GUI_LEN_AUTO);
  EXPECT_EQ(e.offsetY.mode, GUI_LEN_UNITS);
  EXPECT_EQ(e.margin.left.mode, GUI_LEN_UNITS);
  EXPECT_EQ(e.padding.top.value, 0);
  EXPECT_EQ(e.border.bottom.mode, GUI_LEN_UNITS);
  EXPECT_EQ(e.handlerMask, 0);
  EXPECT_EQ(e.id, 0);
  EXPECT_EQ(e.boxRect.right, 0);
}

TEST(GuiElement, NegativeIndexesCountFromTheEnd) {
  GuiElement root;
  for (const char* n : {"A", "B", "C", "D"}) root.addChild(named(n), -1);
  EXPECT_EQ(childNames(&root), "BCDA");

  root.addChild(named("E"), 0);
  root.addChild(named("F"), 99);
  root.addChild(named("G"), -99);
  root.addChild(named("H"), -2);
  EXPECT_EQ(childNames(&root), "GEBCDHAF");

  root.addChild(nullptr, 0);
  EXPECT_EQ(root.children.getNum(), 8);
}

TEST(GuiElement, AddChildMovesItFromItsOldParent) {
  GuiElement a, b;
  GuiElement* c = named("c");
  a.addChild(c, -1);
  a.addChild(named("x"), 5);
  b.addChild(c, 0);
  EXPECT_EQ(childNames(&a), "x");
  EXPECT_EQ(childNames(&b), "c");
  EXPECT_EQ(c->parent, &b);
  // moving within one parent: detached first, then inserted among the rest
  b.addChild(named("y"), 5);
  b.addChild(c, 5);
  EXPECT_EQ(childNames(&b), "yc");
  c->detach();
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(childNames(&b), "y");
  c->detach();  // no parent: nothing
  delete c;
}

TEST(GuiElement, DeletingDetachesAndDeletesTheSubtree) {
  std::vector<std::string> log;
  LogHandler h1("h1", &log), h2("h2", &log);
  GuiElement root;
  GuiElement* child = named("child");
  root.addChild(child, -1);
  GuiElement* grandchild = named("gc");
  child->addChild(grandchild, -1);
  grandchild->addHandler(&h1, -1);
  child->addHandler(&h2, -1);
  delete child;
  EXPECT_EQ(root.children.getNum(), 0);
  EXPECT_EQ(h1.detached, 1);
  EXPECT_EQ(h2.detached, 1);
}

TEST(GuiElement, FindByNameAndIdDepthFirst) {
  GuiElement root;
  GuiElement* a = named("a");
  GuiElement* b = named("b");
  GuiElement* deep = named("x");
  GuiElement* late = named("x");
  root.addChild(a, 99);
  root.addChild(b, 99);
  a->addChild(deep, -1);
  b->addChild(late, -1);
  deep->id = 5;
  b->id = 5;
  EXPECT_EQ(root.findByName("x"), deep);
  EXPECT_EQ(root.findByName("b"), b);
  EXPECT_EQ(b->findByName("b"), b);  // the element itself first
  EXPECT_EQ(root.findByName("X"), nullptr);
  // the root's own name is empty, yet an empty name finds nothing
  EXPECT_EQ(root.findByName(""), nullptr);
  EXPECT_EQ(root.findByName(nullptr), nullptr);
  EXPECT_EQ(root.findById(5), deep);
  EXPECT_EQ(root.findById(0), nullptr);
  EXPECT_EQ(root.findById(6), nullptr);
}

TEST(GuiElement, VisibilityNotificationOnlyOnChange) {
  std::vector<std::string> log;
  LogHandler onRoot("root", &log, GUI_EVENT_VISIBILITY), onChild("child", &log, GUI_EVENT_VISIBILITY);
  GuiElement root;
  GuiElement* child = new GuiElement;
  root.addChild(child, -1);
  root.addHandler(&onRoot, -1);
  child->addHandler(&onChild, -1);

  child->setHidden(false);
  EXPECT_TRUE(log.empty());
  root.setHidden(true);
  EXPECT_EQ(log, (std::vector<std::string>{"root:1024:3", "child:1024:3"}));
  EXPECT_FALSE(child->isVisible());
  EXPECT_FALSE(child->isHidden());
  log.clear();
  root.setHidden(true);
  EXPECT_TRUE(log.empty());
  child->setHidden(true);
  EXPECT_EQ(log, (std::vector<std::string>{"child:1024:3"}));
  root.setHidden(false);
  child->setHidden(false);
  EXPECT_TRUE(child->isVisible());
}

// ---- layout

TEST(GuiLayout, SidesInOrderTopLeftRightBottom) {
  GuiElement root;  // no screen: 640 x 480, units of 8 pixels
  root.width = px(400);
  root.height = px(300);
  root.padding = GuiLen4(px(10), px(20), px(30), px(40));
  GuiElement* e = new GuiElement;
  root.addChild(e, -1);
  e->width = px(100);
  e->height = px(50);
  e->margin = GuiLen4(px(1), px(2), px(3), px(4));
  e->border = GuiLen4(px(5), px(6), px(7), px(8));
  e->padding = GuiLen4(px(9), px(10), px(11), px(12));
  e->offsetX = un(1);
  e->offsetY = px(-2);

  float w, h;
  e->measure(nullptr, &w, &h);
  EXPECT_FLOAT_EQ(w, 2 + 6 + 10 + 100 + 11 + 7 + 3);
  EXPECT_FLOAT_EQ(h, 1 + 5 + 9 + 50 + 12 + 8 + 4);

  root.arrange(nullptr);
  expectRect(root.boxRect, 0, 0, 450, 350);
  expectRect(root.contentRect, 10, 20, 420, 310);
  // the box starts at the parent's content corner, then moves by the offsets
  expectRect(e->boxRect, 8, 28, 28 + 139, 8 + 89);
  expectRect(e->borderWidths, 5, 6, 7, 8);
  expectRect(e->innerRect, 8 + 1 + 5, 28 + 2 + 6, 167 - 3 - 7, 97 - 4 - 8);
  expectRect(e->contentRect, 14 + 9, 36 + 10, 157 - 11, 85 - 12);
  EXPECT_FLOAT_EQ(e->contentRect.width(), 100);
  EXPECT_FLOAT_EQ(e->contentRect.height(), 50);
}

TEST(GuiLayout, AutoMarginsCentre) {
  GuiElement root;
  root.width = un(40);
  root.height = un(30);
  GuiElement* c = new GuiElement;
  root.addChild(c, -1);
  c->width = un(25);
  c->height = un(2);
  c->margin = GuiLen4(un(1), autoLen(), un(0));
  root.arrange(nullptr);
  // 7.5 units on either side: the margin box spans the parent
  expectRect(c->boxRect, 0, 0, 320, 24);
  EXPECT_FLOAT_EQ(c->innerRect.left, 7.5f * 8);
  EXPECT_FLOAT_EQ(c->innerRect.right, 320 - 7.5f * 8);
}

TEST(GuiLayout, OneAutoMarginPushesToTheOtherSide) {
  GuiElement root;
  root.width = px(300);
  root.height = px(200);
  GuiElement* c = new GuiElement;
  root.addChild(c, -1);
  c->width = px(50);
  c->height = px(20);
  c->margin = GuiLen4(autoLen(), autoLen(), px(10), px(5));
  root.arrange(nullptr);
  expectRect(c->innerRect, 200 - 5 - 20, 300 - 10 - 50, 290, 195);
}

TEST(GuiLayout, TooSmallParentLeavesAutoMarginsZero) {
  GuiElement root;
  root.width = px(100);
  root.height = px(100);
  GuiElement* c = new GuiElement;
  root.addChild(c, -1);
  c->width = px(60);
  c->height = px(150);
  c->margin = GuiLen4(autoLen(), autoLen(), autoLen(), autoLen());
  root.arrange(nullptr);
  // vertically the box hangs from the top and overflows; horizontally it is centred
  expectRect(c->innerRect, 0, 20, 80, 150);
  expectRect(c->boxRect, 0, 0, 100, 150);
}

TEST(GuiLayout, AutoPaddingsCentreTheContent) {
  GuiElement root;
  root.width = px(200);
  root.height = px(100);
  root.padding = GuiLen4(autoLen(), autoLen(), autoLen(), autoLen());
  GuiElement* c = new GuiElement;
  root.addChild(c, -1);
  c->width = px(40);
  c->height = px(20);
  root.arrange(nullptr);
  // the root's own size is fixed: the parent 640 x 480 gives the room that the paddings share
  expectRect(root.innerRect, 0, 0, 640, 480);
  expectRect(root.contentRect, 190, 220, 420, 290);
  expectRect(c->innerRect, 190, 220, 260, 210);
}

TEST(GuiLayout, AutoSizeTakesTheChildrensNaturalSize) {
  GuiElement root;
  root.margin = GuiLen4(px(3));
  GuiElement* a = new GuiElement;
  GuiElement* b = new GuiElement;
  root.addChild(a, -1);
  root.addChild(b, -1);
  a->width = px(30);
  a->height = px(5);
  a->margin = GuiLen4(px(1));
  b->width = px(10);
  b->height = un(2);
  float w, h;
  root.measure(nullptr, &w, &h);
  EXPECT_FLOAT_EQ(w, 32 + 6);
  EXPECT_FLOAT_EQ(h, 16 + 6);

  // no text and no children: nothing but the fixed sides
  GuiElement empty;
  empty.padding = GuiLen4(px(2), px(4), px(5), px(1));
  empty.border = GuiLen4(un(1));
  empty.measure(nullptr, &w, &h);
  EXPECT_FLOAT_EQ(w, 4 + 5 + 16);
  EXPECT_FLOAT_EQ(h, 2 + 1 + 16);
  empty.arrange(nullptr);
  EXPECT_FLOAT_EQ(empty.contentRect.width(), 0);
}

TEST(GuiLayout, PercentsOfTheParent) {
  GuiElement e;
  e.width = px(30);
  e.margin.left = GuiLen(25, GUI_LEN_PERCENT_WIDTH);
  e.height = GuiLen(50, GUI_LEN_PERCENT_WIDTH);  // the other axis: 0 in the natural size
  float w, h;
  e.measure(nullptr, &w, &h);
  EXPECT_FLOAT_EQ(w, 40);
  EXPECT_FLOAT_EQ(h, 0);
  // a fraction of 1 or more leaves the total as it is
  e.margin.right = GuiLen(75, GUI_LEN_PERCENT_WIDTH);
  e.measure(nullptr, &w, &h);
  EXPECT_FLOAT_EQ(w, 30);

  GuiElement root;
  root.width = px(200);
  root.height = px(100);
  GuiElement* c = new GuiElement;
  root.addChild(c, -1);
  c->width = GuiLen(50, GUI_LEN_PERCENT_HEIGHT);
  c->height = GuiLen(10, GUI_LEN_PERCENT_WIDTH);
  c->margin.left = GuiLen(10, GUI_LEN_PERCENT_WIDTH);
  root.arrange(nullptr);
  expectRect(c->innerRect, 0, 20, 70, 20);
}

TEST(GuiLayout, UnitsFollowTheScreen) {
  RecordingRenderer r;  // 640 x 480 with 8-pixel cells: scale 2, 16 pixels a unit
  GuiElement* root = makeGuiElement(un(40), un(30), GuiLen4(autoLen()), GuiLen4(un(0)), nullptr);
  GuiElement* label = addGuiLabel(root, "Play", 0xFFFFFFFF, 2, 0, 0,
                                  GuiLen4(un(1), px(3), autoLen(), un(0)), GuiLen4(un(0)),
                                  autoLen(), autoLen());
  GuiScreen screen(&r, root, 40, 30);
  EXPECT_EQ(screen.scale, 2);
  EXPECT_FLOAT_EQ(screen.unitSize(), 16);
  expectRect(root->innerRect, 0, 0, 640, 480);
  float w, h;
  label->measure(&screen, &w, &h);
  // four cells at text scale 2 times screen scale 2, plus the margins
  EXPECT_FLOAT_EQ(w, 4 * 8 * 4 + 3);
  EXPECT_FLOAT_EQ(h, 8 * 4 + 16);
  expectRect(label->innerRect, 16, 3, 3 + 128, 16 + 32);

  // a larger surface: scale 3, the root centred
  r.width = 1280;
  r.height = 720;
  screen.updateScale();
  EXPECT_EQ(screen.scale, 3);
  expectRect(root->innerRect, 0, 160, 1120, 720);
}

TEST(GuiLayout, UnitSizeIsTruncated) {
  struct FractionalScreen : GuiScreen {
    using GuiScreen::GuiScreen;
    float unitSize() override { return 10.75f; }
  };
  RecordingRenderer r;
  GuiElement* root = makeGuiElement(un(2), un(1), GuiLen4(un(0)), GuiLen4(un(0)), nullptr);
  FractionalScreen screen(&r, root, 40, 30);
  screen.updateScale();
  EXPECT_FLOAT_EQ(root->innerRect.right, 20);
  float w, h;
  root->measure(&screen, &w, &h);
  EXPECT_FLOAT_EQ(h, 10);
}

// ---- fatal paths (through the helper program of the Windows build)

#ifdef _WIN32
TEST(GuiFatal, AssertionsNameTheirSources) {
  struct {
    const char* name;
    const char* source;
    const char* text;
  } cases[] = {
      {"resolve_unknown_mode", "gui.cpp(", "failed ASSERT(!\"unknown GuiLen mode\")"},
      {"arrange_unknown_mode", "gui.cpp(", "failed ASSERT(!\"unknown GuiLen mode\")"},
      {"measure_unknown_mode", "layout.cpp(", "failed ASSERT(!\"unknown GuiLen mode\")"},
      {"unknown_input_kind", "gui.cpp(", "failed ASSERT(!\"unknown input event type\")"},
      {"label_text_too_long", "yx_utils.h(", "failed ASSERT(l<BS)"},
      {"button_text_too_long", "yx_utils.h(", "failed ASSERT(l<BS)"},
      {"name_too_long", "yx_utils.h(", "failed ASSERT(l<BS)"},
      {"handler_left_after_destruction", "gui.cpp(", "failed ASSERT(handlers.empty())"},
      {"child_left_after_destruction", "gui.cpp(", "failed ASSERT(children.empty())"},
  };
  for (auto& c : cases) {
    ChildRun r = runChild("kiln_gui_fatal", c.name, true);
    const std::string& err = r.output;
    EXPECT_EQ(r.exitCode, 100) << c.name << "\n" << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.source), std::string::npos) << c.name << ": " << err;
  }
}
#endif
