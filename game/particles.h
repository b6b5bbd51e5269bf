// Debris particles: single-voxel cubes that fly under gravity for a given life, held by value
// in one global list (order carries no meaning; removal moves the last record into the gap).
//
//   spawnParticle(pos, vel, 0xFFC8C8C8, 0.8f);
#pragma once

#include <stdint.h>

#include "cont/yx_dynArray.h"
#include "kiln/vecmath.h"

struct Particle {
  vec4 position;
  vec4 velocity;  // units per second
  uint32_t colour;
  float life;  // seconds left
};

extern yx_dynArray<Particle> particles;

void spawnParticle(const vec4& position, const vec4& velocity, uint32_t colour, float life);
// One fixed step: position, then gravity (500 towards -y), then life; expired records go.
void updateParticles(float dt);
// Inside the cube batch: one cube per particle still alive at t, extrapolated along its
// velocity; the cube transform becomes the identity.
void drawParticles(float t);
// Removes every particle; clearParticles keeps the storage, freeParticles releases it.
void clearParticles();
void freeParticles();
void initParticles();
