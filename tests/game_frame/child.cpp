// Helper program for the fatal-path tests: runs one case, which must end in the fatal path.
#include <cstring>

#include "d3d_fixture.h"
#include "game/dynCubeRender.h"
#include "game/elevatorMode.h"
#include "game/menuModes.h"
#include "kiln/debugVis.h"
#include "kiln/log.h"
#include "kiln/d3d_shaders.h"
#include "kiln/platform.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const char* c = argv[1];
  strcpy(programFolder, PROGRAM_DIR);
  strcpy(vertexShaderProfile, "vs_2_0");
  strcpy(pixelShaderProfile, "ps_2_0");
  fatalShutdownRoutine = closeD3D;
  if (!openTestDevice()) return 2;
  beginScene();
  initDebugVis();
  createCubeBuffers();
  uint32_t palette[256] = {};
  uint8_t voxel = 1;
  if (!strcmp(c, "debug-line-closed")) debugLine(vec4(0, 0, 0, 1), vec4(1, 1, 1, 1), 0xFFFFFFFF);
  if (!strcmp(c, "debug-end-closed")) endDebugVis();
  if (!strcmp(c, "debug-begin-twice")) beginDebugVis(), beginDebugVis();
  if (!strcmp(c, "cubes-begin-locked")) beginCubes(), addCube(0, 0, 0, 0), beginCubes();
  if (!strcmp(c, "voxels-null")) drawVoxels(nullptr, 1, 1, 1, 1, 1, 1, palette, 0, 0, 0, 0);
  if (!strcmp(c, "voxels-no-palette")) drawVoxels(&voxel, 1, 1, 1, 1, 1, 1, nullptr, 0, 0, 0, 0);
  if (!strcmp(c, "elevator-no-exit")) theElevatorMode.enter(nullptr);  // the world is empty
  if (!strcmp(c, "title-entered-twice")) theTitleMode.enter(nullptr), theTitleMode.enter(nullptr);
  return 0;
}
