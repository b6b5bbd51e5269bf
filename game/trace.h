// Ray traces: the world walk with a thick probe, swept boxes, the actors and voxel slices.
//
// A segment runs from A over the displacement D (or to its end B); a trace answers the
// parameter t of the hit, 0 at A and 1 at B. The probe spans `radius` cells to each side
// across the segment's main x/y direction and a single cell along it; the world trace also
// spans radius layers to each side in z.
#pragma once

#include <stdint.h>

#include "vecmath.h"

class GameObj;

// Walks worldGrid from a to b. On a hit writes the point a + (b - a) t, the cell (x, y, z, 0)
// whose probe met a solid cell and t (the parameter at which the segment entered that cell),
// each when asked for, and returns true.
bool traceWorldRay(int radius, vec4* hitOut, const vec4& a, const vec4& b, int cellOut[4],
                   float* tOut);

// The object's box [bmin, bmax] moves by v over the step while the probe box [lo, hi] moves
// by d (x and y only): the smaller t in [0, maxT) at which a face of the one crosses the
// other's opposite face with the boxes overlapping across, or -1. Boxes that overlap at t = 0
// do not count.
float rayBox2D(const vec4& bmin, const vec4& bmax, const vec4& lo, const vec4& hi, const vec4& d,
               const vec4& v, float maxT);

// The answer of a hero, walking enemy, barrel or bomb to GameObj::traceRay: rayBox2D with its
// world box, its displacement over the step (velocity * dt) and the probe box
// from -/+ (radius, radius, 10, 0).
float actorTraceRay(const vec4& boxMin, const vec4& boxMax, const vec4& displacement,
                    const vec4& from, const vec4& d, float radius, float maxT);

// The nearest answer in [0, maxT) of the live enemies, barrels, bombs and boss parts (skip
// excepted), or -1; the object met goes to hitOut when asked for.
float traceObjects(GameObj* skip, GameObj** hitOut, const vec4& from, const vec4& d,
                   float radius, float dt, float maxT);

// The world walk in two dimensions through one voxel slice of width x height (byte of cell
// (x, y) at y * stride + x) from a over maxT * d: the t at which the segment leaves the cell
// whose probe met a solid cell, or -1.
float traceSlice(const uint8_t* slice, int stride, const vec4& a, const vec4& d, float radius,
                 float maxT, int height, int width);
