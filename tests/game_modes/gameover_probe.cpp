// game.exe with one key more, for the end-to-end test of game over: F12 takes the hero's
// health, so that the next step of play ends in game over. The link wraps the game's update
// hook (--wrap), everything else is the game itself.
#include "game/hero.h"
#include "kiln/input.h"

extern "C" void __real__Z10gameUpdatef(float dt);

extern "C" void __wrap__Z10gameUpdatef(float dt) {
  if (wasKeyPressed(0x7B)) setHeroHealth(0);
  __real__Z10gameUpdatef(dt);
}
