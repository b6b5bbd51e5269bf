// TEMPORARY: stand-ins for the hero and particle entry points until those modules land;
// delete this file when they define these functions. Until then the camera looks at
// the hero's start cell that the level generator hands out.
#include "game/camera.h"
#include "game/objectPasses.h"
#include "gen/levelGenRuntime.h"

static float heroStart[2];

static void rememberHeroStart(float x, float y) {
  heroStart[0] = x, heroStart[1] = y;
  resetCamera();
}

static struct InstallHeroStart {
  InstallHeroStart() { placeHeroHook = rememberHeroStart; }
} installHeroStart;

void updateParticles(float) {}
void drawParticles(float) {}

int getHeroHealth() { return 1; }
vec4 getHeroPos() { return vec4(heroStart[0], heroStart[1], 8, 1); }
vec4 getHeroTarget() { return getHeroPos(); }
