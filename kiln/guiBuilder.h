// Builder functions: every screen of both programs is made of these calls.
//
//   GuiElement* root = makeGuiElement(GuiLen::units(40), GuiLen::units(30),
//                                     GuiLen4(GuiLen::automatic()), GuiLen4(GuiLen::units(0)), nullptr);
//   addGuiLabel(root, "VOXRISE!", 0xFFFFF000, 4, 0, 0,
//               GuiLen4(GuiLen::units(2), GuiLen::automatic(), GuiLen::automatic()),
//               GuiLen4(GuiLen::units(0)), GuiLen::automatic(), GuiLen::automatic());
//   addGuiButton(root, 1, "Play", 2, GuiLen::units(12), GuiLen::units(5),
//                GuiLen4(GuiLen::automatic(), GuiLen::automatic(), GuiLen::units(12)),
//                GuiLen4(GuiLen::units(0)));
//
// Each new element goes into its parent at index -1, so the first child added stays last in
// the list and is drawn on top of its later siblings. A text of 256 characters or more is
// the failed assertion "l<BS".
#pragma once

#include "gui.h"

// Cell height of the font in pixels: a button's bevel and pressed shift are one font pixel.
// The game's font layer sets it, the launcher from its renderer.
extern int guiFontHeight;

// A default element with those lengths, added to the parent when there is one.
GuiElement* makeGuiElement(GuiLen width, GuiLen height, const GuiLen4& margin,
                           const GuiLen4& padding, GuiElement* parent);
// A text without background or border. A null text leaves it empty.
GuiElement* addGuiLabel(GuiElement* parent, const char* text, uint32_t textColor, int textScale,
                        int alignX, int alignY, const GuiLen4& margin, const GuiLen4& padding,
                        GuiLen width, GuiLen height);
// A push button sending command id: an element of automatic size holding the faces
// ".normal", ".over" and ".pressed", made solid. Returns the outer element.
GuiElement* addGuiButton(GuiElement* parent, int id, const char* text, int textScale,
                         GuiLen faceWidth, GuiLen faceHeight, const GuiLen4& margin,
                         const GuiLen4& padding);
