// Scene image, background and post effect.
#include "game/sceneFx.h"

#include "ddsload/ddsTexture.h"
#include "game/camera.h"
#include "game/gameMain.h"
#include "kiln/d3d.h"
#include "kiln/d3d_shaders.h"
#include "kiln/font.h"

Shader* postFxShader;
Shader* backgroundShader;
Texture* backgroundTexture;

void initPostFx() {
  setLoadingScreen("Compiling post-effect shaders", -1);
  postFxShader = createShader("postfx_none.sh", nullptr);
}

void freePostFx() {
  releaseShader(postFxShader);
  postFxShader = nullptr;
}

void initBackground() {
  setLoadingScreen("Compiling background shaders", -1);
  backgroundShader = createShader("background.sh", nullptr);
  backgroundTexture = loadDdsTexture("background.dds");
}

void freeBackground() {
  releaseTexture(backgroundTexture);
  backgroundTexture = nullptr;
  releaseShader(backgroundShader);
  backgroundShader = nullptr;
}

vec4 backgroundRepeats(int width, int height, int scale) {
  float k = 4.0f * (float)scale;
  return vec4((float)width / k, -(float)height / k, 0.0f, 0.0f);
}

vec4 postFxMapping(int width, int height) {
  return vec4(0.5f, -0.5f, 0.5f / (float)width + 0.5f, 0.5f / (float)height + 0.5f);
}

void drawBackground(uint32_t colourA, uint32_t colourB) {
  setWireframe(false);
  setShader(backgroundShader);
  setTexture(0, backgroundTexture);
  setTextureAddress(0, 0, -1, -1);
  vec4 c[3] = {backgroundRepeats(backBufferWidth, backBufferHeight, pixelScale), Color(colourA).toVec4(),
               Color(colourB).toVec4()};
  setVSConstants(16, reinterpret_cast<const float*>(c), 3);
  setDepthWrite(false);
  drawFullscreenQuad();
  setDepthWrite(true);
}

void drawSceneImage() {
  setWireframe(false);
  setBackBufferTarget();
  setShader(postFxShader);
  setTexture(0, sceneTexture);
  setTextureAddress(0, 1, -1, -1);
  vec4 c = postFxMapping(backBufferWidth, backBufferHeight);
  setVSConstants(16, reinterpret_cast<const float*>(&c), 1);
  drawFullscreenQuad();
}
