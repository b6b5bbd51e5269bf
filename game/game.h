// The game's hooks, called by the engine's shell.
#pragma once

void gameInit();
void gameBeginUpdate();
void gameUpdate(float dt);
void gameRender(float t);
void gameOnResize();
void gameSecondTick();
void gameShutdown();
