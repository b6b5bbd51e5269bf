// Game-wide state of the hooks and the overlay helpers.
#pragma once

struct Texture;

extern bool showPerfHud;      // F1
extern bool showObjectDebug;  // F4
extern bool logSoundEvents;   // F3
// The scene image: the finished scene is copied here before the post effect.
extern Texture* sceneTexture;

// Logs "sound event '%s'" on the log and the on-screen log while logSoundEvents is on.
void logSoundEvent(const char* name);
// The sound script's errors, as the on-screen error message.
void showScriptError(const char* text);

// Overlay pixels, origin bottom left: four white arms outlined in black around (x, y).
void drawCrosshair(int x, int y);
// A white bar x0..x1, y0..y1 (exclusive) over a black one a pixel larger on every side.
void drawOutlinedBar(int x0, int y0, int x1, int y1);
// The crosshair's arm distance for a back buffer height (height / 70, at least 4).
int crosshairSize(int height);

// Fills c0-c6 for the frame: view x projection, the eye, the light, the depth plane.
void setFrameConstants();
