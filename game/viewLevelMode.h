// The level viewer: F5 from play. The level stands still, the mouse pans the view over it,
// a map of the whole level lies along the bottom left with the visible area on it, and
// Space drops the hero at the point in view.
#pragma once

#include "game/gameMode.h"
#include "kiln/vecmath.h"

struct Texture;

// One map texel per 4 x 4 world columns; texel row 0 holds world rows 0 to 3.
enum { LEVEL_MAP_W = 1024, LEVEL_MAP_H = 64 };

class ViewLevelMode : public GameMode {
 public:
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  // Pans by the mouse and takes the cursor back to the centre; neither while the window is
  // inactive, and no pan in the first step after it.
  void update(float dt) override;
  void render(float t) override;
  void renderOverlay(float t) override;
  void onResize() override {}

  // Fills mapTexture from the world; nothing without a texture or when the lock fails.
  void buildLevelMap();

  vec4 viewPos;         // the camera position shown (x, y in world units)
  vec4 savedCamera;     // the camera position to return to on leaving
  bool mouseCentred;    // the cursor was put at the window centre, and the window stayed active
  Texture* mapTexture;  // created at the first visit, kept for the run
};

// The one viewer; viewLevelMode points at it.
extern ViewLevelMode theViewLevelMode;

// Writes the level map of worldGrid and levelPalette as 0xAARRGGBB texels, rows `pitch`
// bytes apart: each texel the mean of its 16 columns' nearest voxels, darkened by depth.
void fillLevelMap(void* texels, int pitch);

// The map rectangle (x0, y0, x1, y1) of the area a width x height screen at pixelScale
// shows around the world point (x, y).
void visibleMapRect(int x, int y, int width, int height, int pixelScale, int out[4]);
