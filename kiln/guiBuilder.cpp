#include "guiBuilder.h"

GuiElement* makeGuiElement(GuiLen width, GuiLen height, const GuiLen4& margin,
                           const GuiLen4& padding, GuiElement* parent) {
  GuiElement* e = new GuiElement;
  e->width = width;
  e->height = height;
  e->margin = margin;
  e->padding = padding;
  if (parent) parent->addChild(e, -1);
  return e;
}

GuiElement* addGuiLabel(GuiElement* parent, const char* text, uint32_t textColor, int textScale,
                        int alignX, int alignY, const GuiLen4& margin, const GuiLen4& padding,
                        GuiLen width, GuiLen height) {
  GuiElement* e = makeGuiElement(width, height, margin, padding, parent);
  e->text = text;
  e->textColor = textColor;
  e->textScale = (int8_t)textScale;
  e->alignX = (int8_t)alignX;
  e->alignY = (int8_t)alignY;
  return e;
}

namespace {
struct FaceLook {
  const char* name;
  uint32_t textColor, background, light, dark;
  bool shifted;
};
// A raised bevel on every face (light top and left, dark right and bottom); the pressed face
// is the hovered one moved one font pixel towards the bottom right.
const FaceLook faceLooks[3] = {
    {".normal", 0xFFC8C8C8, 0xFF323232, 0xFF505050, 0xFF1E1E1E, false},
    {".over", 0xFFFFFFFF, 0xFF646464, 0xFF828282, 0xFF464646, false},
    {".pressed", 0xFFFFFFFF, 0xFF646464, 0xFF828282, 0xFF464646, true},
};
}  // namespace

GuiElement* addGuiButton(GuiElement* parent, int id, const char* text, int textScale,
                         GuiLen faceWidth, GuiLen faceHeight, const GuiLen4& margin,
                         const GuiLen4& padding) {
  GuiElement* button =
      makeGuiElement(GuiLen::automatic(), GuiLen::automatic(), margin, padding, parent);
  button->id = id;
  GuiLen fontPixel = GuiLen::units(1.0f / guiFontHeight);
  GuiLen4 none(GuiLen::units(0));
  for (const FaceLook& look : faceLooks) {
    GuiElement* face = makeGuiElement(faceWidth, faceHeight, none, none, button);
    face->name = look.name;
    face->text = text;
    face->textScale = (int8_t)textScale;
    face->alignX = face->alignY = 0;
    face->border = GuiLen4(fontPixel);
    face->textColor = look.textColor;
    face->background = look.background;
    face->borderColors[0] = face->borderColors[1] = look.light;
    face->borderColors[2] = face->borderColors[3] = look.dark;
    if (look.shifted) face->offsetX = face->offsetY = fontPixel;
  }
  button->applyBehaviour("solidBox");
  button->applyBehaviour("button");
  return button;
}
