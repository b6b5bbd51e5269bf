// Camera: pixel scale, projection, following, interpolation, pixel snapping, mouse to world.
#include <gtest/gtest.h>

#include "game/camera.h"
#include "kiln/d3d.h"

namespace {

TEST(Camera, PixelScaleFollowsTheHeight) {
  struct {
    int height, scale;
  } cases[] = {{720, 6}, {719, 5}, {480, 4}, {1080, 9}, {240, 2}, {239, 1}, {100, 1}, {1, 1}};
  for (auto c : cases) {
    backBufferWidth = 1280;
    backBufferHeight = c.height;
    computePixelScale();
    EXPECT_EQ(c.scale, pixelScale) << "height " << c.height;
  }
}

TEST(Camera, ProjectionAndOffsetOfTheScale) {
  backBufferWidth = 1280;
  backBufferHeight = 720;
  computePixelScale();
  EXPECT_FLOAT_EQ(240.0f * 6 / 1280, projectionMatrix.r[0].x());
  EXPECT_FLOAT_EQ(240.0f * 6 / 720, projectionMatrix.r[1].y());
  EXPECT_EQ(1.0005f, projectionMatrix.r[2].z());
  EXPECT_EQ(1.0f, projectionMatrix.r[2].w());
  EXPECT_EQ(-1.0005f, projectionMatrix.r[3].z());
  EXPECT_EQ(0.0f, projectionMatrix.r[3].w());
  EXPECT_FLOAT_EQ(0.5f / 6, cameraOffset.x());
  EXPECT_EQ(-120.0f, cameraOffset.z());
  EXPECT_EQ(106.0f, renderCameraPos.x());  // (1280 / 2) / 6
  EXPECT_EQ(60.0f, renderCameraPos.y());

  // a point on the plane z = 0 one unit right of the eye lands s pixels right of the centre
  renderCameraPos = vec4(50, 20, 0, 1);
  buildViewMatrices();
  vec4 eye = cameraMatrix.r[3];
  vec4 clip = projectionMatrix.transform(viewMatrix.transform(vec4(eye.x() + 1, eye.y(), 0, 1)));
  EXPECT_NEAR(6.0f, clip.x() / clip.w() * 640.0f, 1e-3);
  EXPECT_NEAR(0.0f, clip.y() / clip.w(), 1e-5);
  EXPECT_EQ(120.0f, clip.w());
}

TEST(Camera, FollowMovesFifteenUnitsAStep) {
  vec4 target(0, 0, 0, 1);
  vec4 p(100, 0, 0, 1);
  int steps = 0;
  while (!(p.x() == target.x()) && steps < 20) {
    p = moveTowards(p, target, 0.05f);
    steps++;
  }
  EXPECT_EQ(7, steps);
  // closer than a step: exactly the target at once
  vec4 q = moveTowards(vec4(10, 3, 0, 1), target, 0.05f);
  EXPECT_EQ(0.0f, q.x());
  EXPECT_EQ(0.0f, q.y());
}

TEST(Camera, TargetIsSevenTenthsFromTheAimToAboveTheHero) {
  vec4 t = cameraFollowTarget(vec4(100, 50, 8, 1), vec4(200, 59, 8, 1));
  EXPECT_FLOAT_EQ(200 + (100 - 200) * 0.7f, t.x());
  EXPECT_FLOAT_EQ(59.0f, t.y());
  EXPECT_EQ(0.0f, t.z());
}

TEST(Camera, InterpolationRunsFromPreviousToCurrent) {
  camera.previous = vec4(10, 20, 0, 1);
  camera.current = vec4(20, 40, 0, 1);
  interpolateCamera(0.0f);
  EXPECT_EQ(10.0f, renderCameraPos.x());
  EXPECT_EQ(20.0f, renderCameraPos.y());
  interpolateCamera(0.05f);
  EXPECT_FLOAT_EQ(20.0f, renderCameraPos.x());
  EXPECT_FLOAT_EQ(40.0f, renderCameraPos.y());
  EXPECT_EQ(1.0f, renderCameraPos.w());
}

TEST(Camera, ViewSnapsToWholePixels) {
  backBufferWidth = 1280;
  backBufferHeight = 720;
  computePixelScale();  // 6
  renderCameraPos = vec4(10.0f, 5.0f, 0, 1);
  buildViewMatrices();
  mat4 before = viewMatrix;
  EXPECT_FLOAT_EQ(10.0f + 0.5f / 6, cameraMatrix.r[3].x());
  EXPECT_EQ(-120.0f, cameraMatrix.r[3].z());
  EXPECT_EQ(1.0f, cameraMatrix.r[3].w());
  renderCameraPos = vec4(10.05f, 5.03f, 0, 1);  // 60.3 and 30.18 pixels round back
  buildViewMatrices();
  EXPECT_TRUE(before == viewMatrix);
  renderCameraPos = vec4(10.1f, 5.0f, 0, 1);  // 60.6 pixels: one pixel on
  buildViewMatrices();
  EXPECT_FLOAT_EQ(61.0f / 6 + 0.5f / 6, cameraMatrix.r[3].x());
  EXPECT_FLOAT_EQ(-(61.0f / 6 + 0.5f / 6), viewMatrix.r[3].x());
}

TEST(Camera, MouseToWorldFollowsTheRayThroughTheEye) {
  backBufferWidth = 1280;
  backBufferHeight = 720;
  computePixelScale();
  renderCameraPos = vec4(100, 50, 0, 1);
  buildViewMatrices();
  vec4 eye = cameraMatrix.r[3];
  // the mouse position is what the input layer last recorded: the window's default (0, 0),
  // the top-left pixel; on the plane z = 0 it lies half a screen left of and above the eye
  vec4 p = mouseToWorld(0.0f);
  EXPECT_NEAR(eye.x() - 640.0f / 6, p.x(), 1e-2);
  EXPECT_NEAR(eye.y() + (360.0f - 1) / 6 - 0.0f, p.y() + 0.0f, 0.2);
  EXPECT_NEAR(0.0f, p.z(), 1e-4);
  vec4 q = mouseToWorld(8.0f);
  // farther away, the same ray spreads 128 / 120 times wider
  EXPECT_NEAR((p.x() - eye.x()) * 128.0f / 120.0f, q.x() - eye.x(), 1e-2);
  EXPECT_NEAR(8.0f, q.z(), 1e-4);
}

}  // namespace
