// The game's hooks into the engine's shell: start-up, shutdown, the fixed step with the
// function keys, the frame and the resize.
#include "game/gameMain.h"

#include "game/camera.h"
#include "game/dynCubeRender.h"
#include "game/game.h"
#include "game/gameMode.h"
#include "game/objectSprites.h"
#include "game/progress.h"
#include "game/sceneFx.h"
#include "game/soundEvents.h"
#include "game/voxelCache.h"
#include "game/world.h"
#include "game/worldRender.h"
#include "kiln/app.h"
#include "kiln/d3d.h"
#include "kiln/d3d_shaders.h"
#include "kiln/debugVis.h"
#include "kiln/font.h"
#include "kiln/gui.h"
#include "kiln/input.h"
#include "kiln/log.h"
#include "kiln/perfDisplay.h"
#include "kiln/screenshot.h"
#include "kiln/sound.h"
#include "kiln/soundScript.h"

extern bool windowActive;
extern bool hideCursor;

bool showPerfHud;
bool showObjectDebug;
bool logSoundEvents;
Texture* sceneTexture;

enum { KEY_CONTROL = 0x11, KEY_SNAPSHOT = 0x2C, KEY_F1 = 0x70, KEY_F3 = 0x72, KEY_F4 = 0x73, KEY_F5 = 0x74 };

static void playStartLevelSound() { playSoundEvent(SE_START_LEVEL); }

void gameInit() {
  setFixedStep(20, 5);
  initSound(false);
  initSoundScript("sound/sound.nut");
  sceneTexture = createSceneImageTexture();
  if (!sceneTexture) fatalError("can't create scene image texture");
  initBackground();
  initPostFx();
  initDebugVis();
  computePixelScale();
  hideCursor = true;
  initCubeRenderer();
  installWorldCacheHooks();
  installObjectHooks();
  levelSystemHooks.levelStarted = playStartLevelSound;
  initLevelSystem();
  registerStandardBehaviours();
  newGame();
  startLevel();
  setGameMode(titleMode);
}

void gameShutdown() {
  if (currentMode) {
    currentMode->leave(nullptr);
    currentMode = nullptr;
  }
  shutdownLevelSystem();
  freeCubeRenderer();
  closeDebugVis();
  freePostFx();
  freeBackground();
  if (sceneTexture) {
    releaseTexture(sceneTexture);
    sceneTexture = nullptr;
  }
  closeSoundScript();
  closeSound();
}

void gameBeginUpdate() {}

static void functionKeys() {
  if (isKeyDown(KEY_CONTROL)) {
    if (wasKeyPressed(KEY_F4)) startLevel();
    if (wasKeyPressed(KEY_F1)) levelComplete = true;
    return;
  }
  if (wasKeyPressed(KEY_F1)) showPerfHud = !showPerfHud;
  if (wasKeyPressed(KEY_F4)) showObjectDebug = !showObjectDebug;
  if (wasKeyPressed(KEY_F3)) {
    logSoundEvents = !logSoundEvents;
    if (logSoundEvents)
      screenLog("logging sound events");
    else
      clearScreenLog();
  }
  if (wasKeyPressed(KEY_F5)) {
    if (currentMode == playMode && viewLevelMode)
      setGameMode(viewLevelMode);
    else if (currentMode == viewLevelMode && viewLevelMode)
      setGameMode(playMode);
  }
  if (wasKeyReleased(KEY_SNAPSHOT)) {
    takeScreenshot();
  }
}

void gameUpdate(float dt) {
  if (windowActive) functionKeys();
  // mouse aiming during the step sees the view that was last shown
  buildViewMatrices();
  if (currentMode) currentMode->update(dt);
  endUpdateTiming();
}

void setFrameConstants() {
  mat4 vp = getViewProjection();
  vec4 c[7] = {vp.r[0], vp.r[1], vp.r[2], vp.r[3], cameraMatrix.r[3], lightDirection, vec4(0, 0, 0.05f, 0)};
  setVSConstants(0, reinterpret_cast<const float*>(c), 7);
}

void gameRender(float t) {
  interpolateCamera(t);
  setProjectionTransform(projectionMatrix);
  buildViewMatrices();
  setViewTransform(viewMatrix);
  setFrameConstants();
  setSceneTarget();
  clearDepthStencil();
  if (currentMode) currentMode->render(t);
  resolveSceneToTexture(sceneTexture);
  drawSceneImage();
  setBackBufferTarget();
  beginText();
  if (currentMode) currentMode->renderOverlay(t);
  drawScreenLog();
  drawErrorMessage();
  if (isMouseInWindow()) {
    float mx, my;
    getMousePos(&mx, &my);
    drawCrosshair(roundToInt(mx), roundToInt((float)(backBufferHeight - 1) - my));
  }
  if (showPerfHud) drawPerfHud();
  endText();
}

void gameOnResize() {
  updateFontScale();
  computePixelScale();
  invalidateWorld();
  // the other caches' dynamic buffers were recreated empty as well
  invalidateAllVoxelCaches();
  if (currentMode) currentMode->onResize();
}

void gameSecondTick() { reloadSoundScriptIfChanged(); }

void logSoundEvent(const char* name) {
  if (!logSoundEvents) return;
  logMessage("sound event '%s'", name);
  screenLog("sound event '%s'", name);
}

void showScriptError(const char* text) { setErrorMessage(text); }

int crosshairSize(int height) {
  int size = height / 70;
  return size < 4 ? 4 : size;
}

void drawCrosshair(int x, int y) {
  int size = crosshairSize(backBufferHeight);
  int arm = size / 2;
  const uint32_t white = 0xffffffff, black = 0xff000000;
  // left, right, lower, upper: black outline first, then the white bar
  fillRect(x - size - arm - 1, y - 1, x - size + 1, y + 2, black);
  fillRect(x - size - arm, y, x - size, y + 1, white);
  fillRect(x + size, y - 1, x + size + arm + 2, y + 2, black);
  fillRect(x + size + 1, y, x + size + arm + 1, y + 1, white);
  fillRect(x - 1, y - size - arm - 1, x + 2, y - size + 1, black);
  fillRect(x, y - size - arm, x + 1, y - size, white);
  fillRect(x - 1, y + size, x + 2, y + size + arm + 2, black);
  fillRect(x, y + size + 1, x + 1, y + size + arm + 1, white);
}

void drawOutlinedBar(int x0, int y0, int x1, int y1) {
  fillRect(x0 - 1, y0 - 1, x1 + 1, y1 + 1, 0xff000000);
  fillRect(x0, y0, x1, y1, 0xffffffff);
}
