// The hero: runs, jumps, aims at the mouse and fires digging bullets; four physics sub-steps
// per update step. theHero is the one instance while a level system is up.
#pragma once

#include <stdint.h>

#include "gen/gameobj.h"

class Hero : public GameObj {
 public:
  vec4 target;      // aim point in world space
  vec4 aimDir;      // unit direction from the gun towards target
  vec4 prevAimDir;  // aimDir at the start of the step
  vec4 gunPivot;    // in hero space
  float walkPhase;  // [0, 8)
  float invulnTime;
  float exitTime;  // seconds stood on exit voxels
  uint8_t touched;
  int health;
  uint8_t facingRight;
  vec4 pos;  // feet at y; the box spans x +- 4, y .. y + 15
  vec4 prevPos;
  mat4 tm;
  float vel[2];
  float carrierVx;
  float fireDelay;
  int contacts;
  float airTime;

  Hero();  // joins heroes

  OBJECT_CLASS_INFO(Hero, BITS_HERO)
  void reset() override;
  void getInput(float& move, bool& jump, bool& fire) override;
  void hit(const vec4& point, int damage) override;
  vec4 calcTargetPos() override;
  void render(float t) override;
  void renderHero(float t) override;
  void renderHud(float t) override;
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
};

// The pick-up pass that every hero sub-step runs with the hero's box; null skips it.
extern void (*heroPickupHook)(const vec4& heroBox);

// Creates theHero (the object sprites' loader calls it).
void createHero();

vec4 getHeroPos();
vec4 getHeroTarget();
vec4 calcHeroTargetPos();
bool getHeroFacing();
int getHeroHealth();
void setHeroHealth(int health);
vec4 getHeroInterpPos(float t);
// Puts the hero at (x, y), resets it and the camera.
void placeHero(float x, float y);
// Moves the hero (the elevator) and lets the camera follow.
void setHeroPos(vec4 p, float dt);
void setHeroTouched();
// collideBox with each overlap kept only while it is at most the box's half size.
vec4 heroCollideBox(GameObj* asking, const vec4& boxMin, const vec4& boxMax);
