// Empty game hooks for engine test programs.
#include "game/game.h"

void gameInit() {}
void gameBeginUpdate() {}
void gameUpdate(float) {}
void gameRender(float) {}
void gameOnResize() {}
void gameSecondTick() {}
void gameShutdown() {}
