// Stand-ins for what the sound events take from the game's frame code (the F3 log of raised
// events, the on-screen error message, the view that pans them). Delete this file when the
// frame code that defines them is linked.
#include "game/soundEvents.h"

#include "kiln/log.h"

vec4 renderCameraPos(0, 0, 0, 1);
int pixelScale = 1;

void logSoundEvent(const char*) {}

void showScriptError(const char* text) {
  if (text) logMessage("%s", text);
}
