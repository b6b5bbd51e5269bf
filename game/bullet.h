// Bullets: fly in a straight line, end at the first object or wall they meet; digging bullets
// carve a square hole (corners kept) whose half size is the wall-destruction level.
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

enum {
  BULLET_HERO = 1,     // traced against enemies, barrels, bombs and boss parts
  BULLET_ENEMY = 2,    // traced against the hero
  BULLET_DIGGING = 4,  // carves the world
  BULLET_SPENT = 0x80, // removes itself at its next update
};

class Bullet : public GameObj {
 public:
  vec4 pos;
  vec4 prevPos;
  vec4 vel;
  uint32_t colour;
  int flags;
  GameObj* shooter;  // only compared

  Bullet(const vec4& position, const vec4& velocity, uint32_t colour, int flags, GameObj* shooter);

  OBJECT_CLASS_INFO(Bullet, BITS_BULLET)
  void update(float dt) override;
  void render(float t) override;
  // Samples the world box into debris and counts the voxels met.
  void spawnLevelJunk(int x0, int y0, int z0, int x1, int y1, int z1, int& destructible,
                      int& indestructible) override;
};
