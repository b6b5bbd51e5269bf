// The level viewer mode and its map of the level.
#include "game/viewLevelMode.h"

#include <cstring>

#include "game/camera.h"
#include "game/hero.h"
#include "game/world.h"
#include "game/worldRender.h"
#include "kiln/d3d.h"
#include "kiln/font.h"
#include "kiln/input.h"
#include "misc/yx_utils.h"

extern bool windowActive;

ViewLevelMode theViewLevelMode;
GameMode* viewLevelMode = &theViewLevelMode;

enum { KEY_SPACE = 0x20, KEY_ESCAPE = 0x1B };

// ---- the level map

void fillLevelMap(void* texels, int pitch) {
  static_assert(WORLD_W == 4 * LEVEL_MAP_W && WORLD_H == 4 * LEVEL_MAP_H, "a texel covers 4 x 4 columns");
  // one world row at a time: the nearest voxel of every column, then its sample added to
  // the texel; the layers are walked row by row so that every read is contiguous
  static uint8_t nearest[WORLD_W];  // voxel byte, 0 for an empty column
  static uint8_t depth[WORLD_W];    // its layer, WORLD_D for an empty column
  static float sum[LEVEL_MAP_W][4];
  for (int ty = 0; ty < LEVEL_MAP_H; ty++) {
    memset(sum, 0, sizeof sum);
    for (int wy = 4 * ty; wy < 4 * ty + 4; wy++) {
      memset(nearest, 0, sizeof nearest);
      memset(depth, WORLD_D, sizeof depth);
      for (int z = 0; z < WORLD_D; z++) {
        const uint8_t* row = worldGrid[z][wy];
        for (int x = 0; x < WORLD_W; x++) {
          if (depth[x] == WORLD_D && row[x]) {
            nearest[x] = row[x];
            depth[x] = (uint8_t)z;
          }
        }
      }
      for (int x = 0; x < WORLD_W; x++) {
        uint32_t c = levelPalette[nearest[x]];
        float bright = 1.0f - 0.025f * (float)depth[x];
        float* s = sum[x >> 2];
        s[0] += (float)((c >> 16) & 0xFF) / 255.0f * bright;
        s[1] += (float)((c >> 8) & 0xFF) / 255.0f * bright;
        s[2] += (float)(c & 0xFF) / 255.0f * bright;
        s[3] += (float)(c >> 24) / 255.0f;
      }
    }
    uint32_t* out = (uint32_t*)((uint8_t*)texels + ty * pitch);
    for (int tx = 0; tx < LEVEL_MAP_W; tx++) {
      uint32_t ch[4];
      for (int i = 0; i < 4; i++) {
        float v = sum[tx][i] / 16.0f;
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        ch[i] = (uint32_t)roundToInt(v * 255.0f);
      }
      out[tx] = ch[3] << 24 | ch[0] << 16 | ch[1] << 8 | ch[2];
    }
  }
}

void ViewLevelMode::buildLevelMap() {
  if (!mapTexture) return;
  int pitch = 0;
  void* bits = lockTexture(mapTexture, &pitch, true);
  if (!bits) return;
  fillLevelMap(bits, pitch);
  unlockTexture(mapTexture);
}

void visibleMapRect(int x, int y, int width, int height, int scale, int out[4]) {
  int sw = width / scale, sh = height / scale;
  out[0] = (x - sw / 2) / 4;
  out[1] = (y - sh / 2) / 4;
  out[2] = (x + sw / 2) / 4;
  out[3] = (y + sh / 2) / 4;
}

// ---- the mode

void ViewLevelMode::enter(GameMode*) {
  viewPos = savedCamera = getCameraPos();
  mouseCentred = false;
  if (!mapTexture) mapTexture = createManagedTexture(LEVEL_MAP_W, LEVEL_MAP_H);
  buildLevelMap();
}

void ViewLevelMode::leave(GameMode*) { setCameraPos(savedCamera); }

void ViewLevelMode::update(float) {
  if (windowActive) {
    int w = backBufferWidth, h = backBufferHeight;
    if (mouseCentred) {
      float mx, my;
      getMousePos(&mx, &my);
      // screen y runs down, world y up
      viewPos += vec4((mx - (float)(w / 2)) * 0.5f, ((float)(h / 2) - my) * 0.5f, 0, 0);
    }
    // back to the centre: every step pans by half the mouse movement since the last one
    setMousePos((float)(w / 2), (float)(h / 2));
    mouseCentred = true;
  } else {
    // the cursor belongs to another window; the first step back starts as at opening
    mouseCentred = false;
  }
  setCameraPos(viewPos);
  if (wasKeyReleased(KEY_SPACE)) {
    placeHero(viewPos.x(), viewPos.y());
    savedCamera = viewPos;
    setGameMode(playMode);
  }
  if (wasKeyReleased(KEY_ESCAPE)) setGameMode(playMode);
}

// The world as the camera's current position shows it.
void ViewLevelMode::render(float) { renderWorld(0.05f); }

void ViewLevelMode::renderOverlay(float) {
  int x = roundToInt(viewPos.x()), y = roundToInt(viewPos.y());
  yx_str<64> text;
  drawText(text.format("VIEW MODE % 5d % 4d", x, y), -1, 0, LEVEL_MAP_H, -1, -1, 0xff64ff64);
  endText();
  // the map in the bottom left, one pixel a texel
  beginTextWithTexture(mapTexture, 1, 1);
  drawTexturedRect(0, 0, LEVEL_MAP_W, LEVEL_MAP_H, 0xffffffff, 0, 0, 1, 1);
  endTextWithTexture();
  beginText();
  int r[4];
  visibleMapRect(x, y, backBufferWidth, backBufferHeight, pixelScale, r);
  fillRect(r[0], r[1], r[2], r[3], 0x4466ff66);
}
