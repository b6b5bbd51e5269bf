// Game hooks of the shader probe: the engine's shell drawing three shaders side by side
// (probe_a.sh, probe_b.sh, probe_c.sh of its program folder), for the end-to-end tests.
#include "d3d.h"
#include "d3d_shaders.h"
#include "game/game.h"
#include "log.h"

static Shader* shaders[3];

void gameInit() {
  shaders[0] = createShader("probe_a.sh", nullptr);
  shaders[1] = createShader("probe_b.sh", nullptr);
  shaders[2] = createShader("probe_c.sh", nullptr);
  logMessage("probe shaders ready");
}

void gameRender(float) {
  setBackBufferTarget();
  clearColor(0xFF000000);
  setBlendOff();
  setCulling(false);
  setDepthTest(false);
  setDepthWrite(false);
  for (Shader* s : shaders) {
    setShader(s);
    drawFullscreenQuad();
  }
  setShader(nullptr);
}

// Runs right after the shader reload pass of the same second.
void gameSecondTick() { logMessage("probe second tick"); }

void gameShutdown() {
  for (Shader*& s : shaders) {
    releaseShader(s);
    s = nullptr;
  }
}

void gameBeginUpdate() {}
void gameUpdate(float) {}
void gameOnResize() {}
