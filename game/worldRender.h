// The voxel world in play: one fixed step and one frame of it.
#pragma once

// Objects and particles, then the switches to game over (hero dead) and to the elevator
// (level complete); the elevator wins when both hold.
void updateWorld(float dt);
// Background, the world cache over the visible cells, objects and particles in one cube
// batch, then the objects' debug pass when it is on.
void renderWorld(float t);
// Fills the cache entries of levelSystemHooks; the game's start-up calls it first.
void installWorldCacheHooks();
