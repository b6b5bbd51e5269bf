// What the voxel world and the camera need from the game objects, the hero and the
// particles. The object modules implement these.
#pragma once

#include "kiln/vecmath.h"

// one fixed step of every object list, then the flush of removed objects
void updateObjects(float dt);
void updateParticles(float dt);
// inside the cube batch of renderWorld
void renderObjects(float t);
void drawParticles(float t);
// the debug pass (F4), after the cube batch; opens its own debug batch
void renderObjectsDebug(float t);

int getHeroHealth();
vec4 getHeroPos();
// the point the hero aims at
vec4 getHeroTarget();
