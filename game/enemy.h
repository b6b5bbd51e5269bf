// Walking enemies: sleep until first drawn (or hit), then patrol, turning at every side
// contact; they hurt the hero by touch and burst into debris when their health runs out.
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

class BaseEnemy : public GameObj {
 public:
  uint8_t asleep;
  int health;
  uint8_t movingRight;
  vec4 pos;  // feet at y; the box spans x +- 6, y .. y + 14
  vec4 prevPos;
  mat4 tm;
  float vel[2];
  float carrierVx;
  int contacts;
  float airTime;

  BaseEnemy();  // joins enemies

  OBJECT_CLASS_INFO(BaseEnemy, BITS_BASE_ENEMY)
  void getInput(float& move, bool& jump, bool& fire) override;
  void hit(const vec4& point, int damage) override;
  void render(float t) override;
  void renderDebug(float t) override;
  void calcTM() override;
  void addVel(float dx, float dy) override;
  void update(float dt) override;
  void doUpdate(float dt) override;
  vec4 interpPos(float t) override;
  vec4 getBox() override;
  void collideBox(const vec4& boxMin, const vec4& boxMax, vec4& overlap, GameObj* asking) override;
  float traceRay(const vec4& from, const vec4& d, float radius, float dt, float maxT) override;
  int scanX(float from, float& to, float y0, float y1) override;
  int scanY(float x0, float x1, float from, float& to, float carrier[2]) override;
  void wakeUp() override { asleep = 0; }
  void setPos(float x, float y) override;
};
