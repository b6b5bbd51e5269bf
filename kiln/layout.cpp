// GUI layout: natural sizes and the arrangement of element trees.
//
// There is no flow: each child is placed in its parent's content box by its own lengths.
// Per axis the seven lengths are margin, border, padding, size, padding, border, margin;
// automatic margins and paddings share whatever room the parent leaves, which is how boxes
// are centred or pushed to one side.
#include "gui.h"

// The whole-pixel size of a unit; 8 without a screen.
static float unitOf(GuiScreen* screen) { return screen ? (float)(int)screen->unitSize() : 8.0f; }

void GuiElement::contentSize(GuiScreen* screen, float* w, float* h) {
  *w = *h = 0;
  if (screen) screen->measureElement(this, w, h);
  for (int i = 0; i < children.getNum(); ++i) {
    float cw, ch;
    children[i]->measure(screen, &cw, &ch);
    if (cw > *w) *w = cw;
    if (ch > *h) *h = ch;
  }
}

// Natural extent of one axis: pixels and units add up, and the percents of the parent along
// the same axis (percentMode) say what share of the parent the rest must leave.
static float naturalExtent(const GuiLen* const* lens, int percentMode, float unit) {
  float pixels = 0, units = 0, fraction = 0;
  for (int i = 0; i < 7; ++i) {
    const GuiLen& l = *lens[i];
    switch (l.mode) {
      case GUI_LEN_AUTO: break;
      case GUI_LEN_PIXELS: pixels += l.value; break;
      case GUI_LEN_UNITS: units += l.value; break;
      case GUI_LEN_PERCENT_WIDTH:
      case GUI_LEN_PERCENT_HEIGHT:
        if (l.mode == percentMode) fraction += l.value * 0.01f;
        break;
      default: ASSERT(!"unknown GuiLen mode"); break;
    }
  }
  float total = pixels + unit * units;
  return fraction < 1 ? total / (1 - fraction) : total;
}

void GuiElement::measure(GuiScreen* screen, float* w, float* h) {
  float unit = unitOf(screen);
  GuiLen wl = width, hl = height;
  if (wl.isAuto() || hl.isAuto()) {
    float cw, ch;
    contentSize(screen, &cw, &ch);
    if (wl.isAuto()) wl = GuiLen::pixels(cw);
    if (hl.isAuto()) hl = GuiLen::pixels(ch);
  }
  const GuiLen* across[7] = {&margin.left, &border.left, &padding.left, &wl,
                             &padding.right, &border.right, &margin.right};
  const GuiLen* down[7] = {&margin.top, &border.top, &padding.top, &hl,
                           &padding.bottom, &border.bottom, &margin.bottom};
  *w = naturalExtent(across, GUI_LEN_PERCENT_WIDTH, unit);
  *h = naturalExtent(down, GUI_LEN_PERCENT_HEIGHT, unit);
}

namespace {
// What every length of one element is resolved against.
struct Resolver {
  float unit, pw, ph;
  float operator()(const GuiLen& l) const { return l.resolve(unit, pw, ph, 0); }
};
}  // namespace

// One axis inside start .. end: when the lengths leave room, the automatic margins and
// paddings share it and the axis takes the whole room; otherwise they stay automatic
// (counting 0) and the axis takes what the lengths sum to. The size itself is never shared.
static float solveAxis(const Resolver& r, GuiLen& ms, float bs, GuiLen& ps, const GuiLen& size,
                       GuiLen& pe, float be, GuiLen& me, float start, float end) {
  float available = end - start;
  if (available < 0) available = 0;
  float total = r(ms) + bs + r(ps) + r(size) + r(pe) + be + r(me);
  GuiLen* shared[4] = {&ms, &ps, &pe, &me};
  int n = 0;
  for (GuiLen* l : shared) n += l->isAuto();
  if (available > total && n > 0) {
    float each = (available - total) / n;
    for (GuiLen* l : shared) {
      if (l->isAuto()) *l = GuiLen::pixels(each);
    }
    return available;
  }
  return total;
}

void GuiElement::arrange(GuiScreen* screen) {
  GuiRect p;
  if (parent) {
    p = parent->contentRect;
  } else if (screen) {
    p = screen->screenRect();
  } else {
    p.top = 0, p.left = 0, p.right = 640, p.bottom = 480;
  }
  Resolver r = {unitOf(screen), p.right - p.left, p.bottom - p.top};

  GuiLen w = width, h = height;
  GuiLen4 pad = padding, mar = margin;
  if (w.isAuto() || h.isAuto()) {
    float cw, ch;
    contentSize(screen, &cw, &ch);
    if (w.isAuto()) w = GuiLen::pixels(cw);
    if (h.isAuto()) h = GuiLen::pixels(ch);
  }
  borderWidths.top = r(border.top);
  borderWidths.left = r(border.left);
  borderWidths.right = r(border.right);
  borderWidths.bottom = r(border.bottom);
  const GuiRect& bw = borderWidths;

  float totalW = solveAxis(r, mar.left, bw.left, pad.left, w, pad.right, bw.right, mar.right,
                           p.left, p.right);
  float totalH = solveAxis(r, mar.top, bw.top, pad.top, h, pad.bottom, bw.bottom, mar.bottom,
                           p.top, p.bottom);

  boxRect.top = p.top;
  boxRect.left = p.left;
  boxRect.right = p.left + totalW;
  boxRect.bottom = p.top + totalH;
  boxRect.moveX(r(offsetX));
  boxRect.moveY(r(offsetY));

  innerRect = boxRect;
  innerRect.shrink(r(mar.top), r(mar.left), r(mar.right), r(mar.bottom));
  innerRect.shrink(bw);
  contentRect = innerRect;
  contentRect.shrink(r(pad.top), r(pad.left), r(pad.right), r(pad.bottom));

  for (int i = 0; i < children.getNum(); ++i) children[i]->arrange(screen);
}
