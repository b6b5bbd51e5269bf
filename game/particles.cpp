// Debris particles.
#include "game/particles.h"

#include "game/dynCubeRender.h"

yx_dynArray<Particle> particles;

void spawnParticle(const vec4& position, const vec4& velocity, uint32_t colour, float life) {
  Particle p;
  p.position = position;
  p.velocity = velocity;
  p.colour = colour;
  p.life = life;
  particles.push(p);
}

void updateParticles(float dt) {
  int i = 0;
  while (i < particles.num) {
    Particle& p = particles.data[i];
    p.position += p.velocity * vec4::splat(dt);
    p.velocity -= vec4(0, 500.0f * dt, 0, 0);
    p.life -= dt;
    if (p.life <= 0) {
      // the last record fills the gap and is updated in this slot
      particles.removeFast(i, 1);
      continue;
    }
    i++;
  }
}

void drawParticles(float t) {
  setCubeTransform(mat4::identity());
  for (int i = 0; i < particles.num; i++) {
    const Particle& p = particles.data[i];
    if (p.life - t <= 0) continue;
    vec4 q = (p.position + p.velocity * vec4::splat(t)) * vec4::splat(16.0f);
    addCube(roundToInt(q.x()), roundToInt(q.y()), roundToInt(q.z()), p.colour);
  }
}

void clearParticles() { particles.clear(); }

void freeParticles() {
  particles.clear();
  if (particles.data) yx_dynArrayFree(particles.data);
  particles.data = 0;
  particles.cap = 0;
}

void initParticles() {}
