// Camera and view.
#include "game/camera.h"

#include "game/objectPasses.h"
#include "kiln/d3d.h"
#include "kiln/input.h"
#include "kiln/log.h"

CameraState camera = {vec4(0, 0, 0, 1), vec4(0, 0, 0, 1)};
vec4 renderCameraPos(0, 0, -120, 1);
vec4 cameraOffset(0, 0, 0, 0);
int pixelScale = 1;
mat4 projectionMatrix = mat4::identity();
mat4 viewMatrix = mat4::identity();
mat4 cameraMatrix = mat4::identity();

static const float followSpeed = 300.0f;  // units a second
static const float stepsPerSecond = 20.0f;

int pixelScaleForHeight(int height) {
  int s = height / 120;
  return s < 1 ? 1 : s;
}

void computePixelScale() {
  int w = backBufferWidth, h = backBufferHeight;
  int s = pixelScaleForHeight(h);
  pixelScale = s;
  cameraOffset = vec4(0.5f / s, 0.5f / s, -120.0f, 0.0f);
  renderCameraPos = vec4((float)((w / 2) / s), (float)((h / 2) / s), 0.0f, 1.0f);
  // view depth 1 maps to depth 0; at depth 120 (the plane z = 0) a unit spans s pixels
  float q = 1.0005f;
  projectionMatrix = mat4(vec4(240.0f * s / w, 0, 0, 0), vec4(0, 240.0f * s / h, 0, 0), vec4(0, 0, q, 1),
                          vec4(0, 0, -q, 0));
  logMessage("3d pixel scale: %d", s);
}

void resetCamera() {
  vec4 h = getHeroPos();
  vec4 p(h.x(), h.y() + 9.0f, 0.0f, 1.0f);
  camera.previous = camera.current = renderCameraPos = p;
}

vec4 cameraFollowTarget(vec4 heroPos, vec4 aimPoint) {
  vec4 h(heroPos.x(), heroPos.y() + 9.0f, 0.0f, 1.0f);
  vec4 a(aimPoint.x(), aimPoint.y(), 0.0f, aimPoint.w());
  return a + (h - a) * vec4::splat(0.7f);
}

vec4 moveTowards(vec4 from, vec4 to, float dt) {
  float step = followSpeed * dt;
  vec4 d = to - from;
  float len = length3(d).x();
  if (len > step) return from + d * vec4::splat(step / len);
  return to;
}

void followCamera(float dt) {
  camera.previous = camera.current;
  vec4 target = cameraFollowTarget(getHeroPos(), getHeroTarget());
  camera.current = moveTowards(camera.current, target, dt);
}

void setCameraPos(vec4 position) {
  camera.previous = camera.current;
  camera.current = position;
}

vec4 getCameraPos() { return camera.current; }

void interpolateCamera(float t) {
  vec4 p = camera.previous + (camera.current - camera.previous) * vec4::splat(t * stepsPerSecond);
  renderCameraPos = vec4(p.x(), p.y(), camera.previous.z(), camera.previous.w());
}

void viewMatrixFromCamera(mat4& out) {
  vec4 p = renderCameraPos;
  float s = (float)pixelScale;
  // the eye on whole screen pixels, plus the half pixel of cameraOffset
  vec4 eye((float)roundToInt(p.x() * s) / s, (float)roundToInt(p.y() * s) / s, (float)roundToInt(p.z()),
           (float)roundToInt(p.w()));
  out = mat4::identity();
  out.r[3] = eye + cameraOffset;
}

void buildViewMatrices() {
  viewMatrixFromCamera(cameraMatrix);
  viewMatrix = cameraMatrix.inverse();
}

vec4 mouseToWorld(float planeZ) {
  float mx, my;
  getMousePos(&mx, &my);
  float w = (float)backBufferWidth, h = (float)backBufferHeight;
  float myUp = (h - 1.0f) - my;
  vec4 ndc((2.0f * mx - w) / w, (2.0f * myUp - h) / h, 0.0f, 1.0f);
  mat4 inv = (viewMatrix * projectionMatrix).inverse();
  vec4 q = inv.transform(ndc);  // on the near plane; w is 1 by the projection's shape
  vec4 e = cameraMatrix.r[3];
  vec4 d = q - e;
  d = vec4(d.x(), d.y(), d.z(), 0.0f);
  d = d / d.zzzz();
  vec4 r = e + d * vec4::splat(planeZ - e.z());
  return vec4(r.x(), r.y(), r.z(), e.w());
}
