// Debug drawing: coloured lines and triangles in world space, batched into one dynamic
// vertex buffer and drawn with "debug_vis.sh" under the frame's view and projection.
//
//   beginDebugVis();
//   debugWireBox(lo, hi, 0xFF00FF00);
//   debugCross(pivot, 2.0f, 0xFFFF0000);
//   endDebugVis();
//
// A batch is drawn whenever the buffer fills or the kind (lines, triangles) changes, and at
// its end. Queue calls outside an open batch fail the assertion "vbPtr".
#pragma once

#include <cstdint>

#include "vecmath.h"

struct DebugVertex {
  float x, y, z;
  uint32_t colour;  // 0xAARRGGBB
};
static_assert(sizeof(DebugVertex) == 16, "DebugVertex is 16 bytes");

enum { DEBUG_VB_SIZE = 0x10000, DEBUG_VB_VERTICES = DEBUG_VB_SIZE / 16 };

// Primitives drawn and draw calls made since start (tests, statistics).
extern int debugVisDrawCalls;
extern int debugVisDrawnPrimitives;

// Declaration, shader and buffer; "can't create debugVis vertex buffer" when it fails.
void initDebugVis();
void closeDebugVis();

void beginDebugVis();
void endDebugVis();
// Draws what is queued; unless final, the buffer is locked again.
void flushDebugVis(bool final);
bool debugVisOpen();

void debugLine(vec4 a, vec4 b, uint32_t colourA, uint32_t colourB);
void debugLine(vec4 a, vec4 b, uint32_t colour);
void debugTriangle(vec4 a, vec4 b, vec4 c, uint32_t colourA, uint32_t colourB, uint32_t colourC);
void debugFlatTriangle(vec4 a, vec4 b, vec4 c, uint32_t colour);
// The 12 edges of the box spanned by two corners, in either order.
void debugWireBox(vec4 a, vec4 b, uint32_t colour);
// Three lines through p along x, y and z, each halfLength to either side.
void debugCross(vec4 p, float halfLength, uint32_t colour);
// The box spanned by two corners grown by margin, as 12 triangles.
void debugSolidBox(vec4 a, vec4 b, uint32_t colour, float margin);
void debugSolidCube(vec4 centre, float halfSize, uint32_t colour);
