// The game's hooks into the engine's shell.
#include "game.h"

void gameInit() {}
void gameBeginUpdate() {}
void gameUpdate(float) {}
void gameRender(float) {}
void gameOnResize() {}
void gameSecondTick() {}
void gameShutdown() {}
