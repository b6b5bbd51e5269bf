// The scene's two full-screen passes: the background (a tiled texture blending two colours)
// at the start of the scene, and the post effect that copies the scene image to the back
// buffer.
#pragma once

#include <cstdint>

#include "kiln/vecmath.h"

struct Shader;
struct Texture;

extern Shader* postFxShader;
extern Shader* backgroundShader;
extern Texture* backgroundTexture;

void initPostFx();
void freePostFx();
void initBackground();
void freeBackground();

// Fills the current target with the background in colours a and b (0xAARRGGBB).
void drawBackground(uint32_t colourA, uint32_t colourB);
// The scene image through the post effect onto the back buffer.
void drawSceneImage();

// c16 of the two passes for a width x height back buffer at a pixel scale.
vec4 backgroundRepeats(int width, int height, int scale);
vec4 postFxMapping(int width, int height);
