// The side camera: pixel scale, projection, the pixel-snapped view, following the hero
// between fixed steps and interpolation for rendering, and the mouse to the world.
//
// The eye sits 120 units in front of the plane z = 0, where one voxel spans pixelScale
// screen pixels. Matrices are used with row vectors (p x M); row 3 is the translation.
#pragma once

#include "kiln/vecmath.h"

struct CameraState {
  vec4 previous;  // at the start of the last fixed step
  vec4 current;   // at its end
};

extern CameraState camera;
extern vec4 renderCameraPos;
extern vec4 cameraOffset;
extern int pixelScale;
extern mat4 projectionMatrix;
extern mat4 viewMatrix;
extern mat4 cameraMatrix;

// Pixel scale, camera offset, projection and render position from the back buffer's size;
// logs "3d pixel scale: %d".
void computePixelScale();
// The pixel scale for a back buffer height: height / 120, at least 1.
int pixelScaleForHeight(int height);

// previous = current = render position = 9 units above the hero.
void resetCamera();
// One fixed step of following the hero and its aim.
void followCamera(float dt);
void setCameraPos(vec4 position);
vec4 getCameraPos();
// Seven tenths of the way from the aim point (z dropped) to 9 units above the hero.
vec4 cameraFollowTarget(vec4 heroPos, vec4 aimPoint);
// At most 300 * dt units from `from` towards `to`; exactly `to` when it is that close.
vec4 moveTowards(vec4 from, vec4 to, float dt);
// The render position t seconds after the due time of the last step.
void interpolateCamera(float t);
// The camera matrix of the pixel-snapped render position.
void viewMatrixFromCamera(mat4& out);
// cameraMatrix and its inverse viewMatrix.
void buildViewMatrices();
// The point of the plane z = planeZ under the mouse, through the matrices of the last build.
vec4 mouseToWorld(float planeZ);
