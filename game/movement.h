// Box movement against the world's collision layer (z = 10) and the live actors.
//
//   float carrier[2] = {0, 0};
//   int flags = moveBox(pos, this, target, box, carrier, 4.0f);
//   if (flags & CONTACT_LANDED) ...
//
// A box is (x0, y0, x1, y1); moveBox takes it relative to the position, the sweeps in world
// coordinates. Only x and y take part. A sweep that stops at a face leaves the moving edge
// 0.01 short of it.
#pragma once

#include <stdint.h>

#include "vecmath.h"

class GameObj;

enum {
  CONTACT_LEFT = 1,       // blocked towards -x
  CONTACT_LANDED = 2,     // blocked towards -y; the carrier velocity was written
  CONTACT_RIGHT = 4,      // blocked towards +x
  CONTACT_CEILING = 8,    // blocked towards +y
  CONTACT_ENEMY = 0x10,   // a walking enemy was touched
  CONTACT_HERO = 0x20,    // the hero was touched
  CONTACT_EXIT = 0x40,    // the world cells that stopped the box hold an exit-marker cell
};

enum { COLLISION_LAYER = 10 };

// Moves the box from pos towards target: vertically first, then horizontally with its
// bottom raised by stepUp (walls no higher are climbed); answers the contact flags. Only x
// and y of pos change. A null mover sweeps the world alone. carrier keeps its value unless
// the box landed.
int moveBox(vec4& pos, GameObj* mover, const vec4& target, const vec4& box, float carrier[2],
            float stepUp);

// Where a horizontal edge over x0..x1 moving from `from` towards `to` stops (world, then the
// actors, whose answer wins).
float sweepBoxY(int& flags, GameObj* mover, float x0, float x1, float from, float to,
                float carrier[2]);
// The allowed displacement along x of the centre of the world box (two passes: centre to the
// leading edge's target, then back across the moved box), which also pushes an overlapping
// box to the middle of its free gap.
float sweepBoxXCentred(int& flags, GameObj* mover, const vec4& box, float dx);

float scanWorldX(int& flags, float from, float to, float y0, float y1);
float scanWorldY(int& flags, float carrier[2], float x0, float x1, float from, float to);
float scanObjectsX(int& flags, GameObj* mover, float from, float to, float y0, float y1);
float scanObjectsY(int& flags, GameObj* mover, float x0, float x1, float from, float to,
                   float carrier[2]);

// The common answer of a hero, walking enemy, barrel or bomb with world box b to an edge
// sweep (GameObj::scanX / scanY); kindFlag is CONTACT_HERO, CONTACT_ENEMY or 0; vel is the
// object's velocity, handed to the carrier on landing.
int actorScanX(const vec4& b, int kindFlag, float from, float& to, float y0, float y1);
int actorScanY(const vec4& b, int kindFlag, float vx, float vy, float x0, float x1, float from,
               float& to, float carrier[2]);

// A sweep along local u from `from` towards limit (limit >= from) of an edge spanning lo..hi
// against the solid cells of one voxel slice; m maps local (u, v) to cells: x = m0 u + m1 v,
// y = m2 u + m3 v. Pulls limit back to 0.01 before the nearest blocking cell; true when one
// blocked.
bool scanSlice(float& limit, const uint8_t* slice, const float m[4], float from, float lo,
               float hi, int width, int height, int stride);

// The boss part's answers: the middle slice (w x h, row stride w) under the part's world
// transform rows r0, r1 and translation t. velocity and turn rate describe the part's last
// step, for the carrier of a box landing on it; pos is the part's position.
int sliceScanX(const uint8_t* slice, int w, int h, const vec4& r0, const vec4& r1, const vec4& t,
               float from, float& to, float y0, float y1);
int sliceScanY(const uint8_t* slice, int w, int h, const vec4& r0, const vec4& r1, const vec4& t,
               const vec4& pos, const vec4& velocity, float turnRate, float x0, float x1,
               float from, float& to, float carrier[2]);
