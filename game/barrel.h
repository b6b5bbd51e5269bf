// Exploding barrels and bombs: passive objects that fall, slide to a stop, can be stood on
// and explode. A barrel explodes when anything hits it; a bomb also when its fuse runs out
// (2 s, cut to at most 0.2 s once the hero comes within 15 voxels).
//
//   Bomb* b = new Bomb;                 // joins allObjects and bombs
//   b->setPos(x, y);
//   b->addVel(100, 0);
//
// An explosion carves five random boxes out of the world, hits and pushes the hero, the
// enemies, the barrels and the bombs around it (a barrel or bomb hit so explodes at once, so
// chains spread in one pass), raises "barrel_explode", throws fire-coloured debris and
// removes the object.
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

class ExplBarrel : public GameObj {
 public:
  vec4 pos;  // bottom centre (x, y, 8, 1); the box spans x +- 5, y .. y + 11
  vec4 prevPos;
  mat4 tm;
  float vel[2];
  float carrierVx;
  int health;  // 1 until it explodes or falls out of the level
  int contacts;
  float airTime;
  uint8_t facing;  // always 0: the sprite is turned by -90 degrees about y

  ExplBarrel();  // joins barrels

  OBJECT_CLASS_INFO(ExplBarrel, BITS_EXPL_BARREL)
  void getInput(float& move, bool& jump, bool& fire) override;
  void hit(const vec4& point, int damage) override { explode(); }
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
  void setPos(float x, float y) override;
  void explode() override;
};

class Bomb : public GameObj {
 public:
  float fuse;  // seconds left; 2.0 when made
  vec4 pos;    // bottom centre (x, y, 8, 1); the box spans x +- 4, y .. y + 8
  vec4 prevPos;
  mat4 tm;
  float vel[2];
  float carrierVx;
  int health;
  int contacts;
  float airTime;
  uint8_t facing;

  Bomb();  // joins bombs

  OBJECT_CLASS_INFO(Bomb, BITS_BOMB)
  void getInput(float& move, bool& jump, bool& fire) override;
  void hit(const vec4& point, int damage) override { explode(); }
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
  void setPos(float x, float y) override;
  void explode() override;
};
