// What the hero, enemies and bullets reach of the camera, the input and the sound events:
// quiet stand-ins, so that the object tests run without a window, a device or sound.
#include "game/camera.h"
#include "game/soundEvents.h"
#include "kiln/input.h"
#include "support.h"

vec4 renderCameraPos;
int pixelScale = 1;
bool windowActive;

void resetCamera() {}
void followCamera(float) {}
vec4 mouseToWorld(float planeZ) { return vec4(0, 0, planeZ, 1); }
bool isKeyDown(int) { return false; }
bool wasKeyPressed(int) { return false; }
std::vector<RaisedSound> raisedSounds;
uint32_t playSoundEventAt(unsigned id, const vec4& pos) {
  raisedSounds.push_back({id, pos});
  return 0;
}
