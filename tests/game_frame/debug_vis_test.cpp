// Debug drawing: batching, flushes, boxes, and the fatal paths of a misused batch.
#include <windows.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child_run.h"
#include "d3d_fixture.h"
#include "kiln/debugVis.h"
#include "kiln/d3d_shaders.h"
#include "kiln/platform.h"

namespace {

class DebugVis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    strcpy(programFolder, PROGRAM_DIR);
    strcpy(vertexShaderProfile, "vs_2_0");
    strcpy(pixelShaderProfile, "ps_2_0");
    ASSERT_TRUE(openTestDevice());
    initDebugVis();
  }
  static void TearDownTestSuite() {
    closeDebugVis();
    closeTestDevice();
  }
  void SetUp() override { ASSERT_TRUE(beginScene()); }
  void TearDown() override { endScene(); }
};

TEST_F(DebugVis, BufferHolds2048LinesBeforeAFlush) {
  beginDebugVis();
  int calls = debugVisDrawCalls, drawn = debugVisDrawnPrimitives;
  for (int i = 0; i < 2048; i++) debugLine(vec4(0, 0, 0, 1), vec4(1, (float)i, 0, 1), 0xFFFF0000);
  EXPECT_EQ(calls, debugVisDrawCalls);
  debugLine(vec4(0, 0, 0, 1), vec4(1, 1, 0, 1), 0xFFFF0000);
  EXPECT_EQ(calls + 1, debugVisDrawCalls);
  EXPECT_EQ(drawn + 2048, debugVisDrawnPrimitives);
  endDebugVis();
  EXPECT_EQ(calls + 2, debugVisDrawCalls);
  EXPECT_EQ(drawn + 2049, debugVisDrawnPrimitives);
  EXPECT_FALSE(debugVisOpen());
}

TEST_F(DebugVis, KindChangeFlushesAndAnEmptyEndDrawsNothing) {
  beginDebugVis();
  int calls = debugVisDrawCalls;
  debugFlatTriangle(vec4(0, 0, 0, 1), vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), 0xFF00FF00);
  debugFlatTriangle(vec4(0, 0, 0, 1), vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), 0xFF00FF00);
  debugCross(vec4(5, 5, 5, 1), 1.0f, 0xFFFFFFFF);  // lines: the two triangles go first
  EXPECT_EQ(calls + 1, debugVisDrawCalls);
  endDebugVis();
  EXPECT_EQ(calls + 2, debugVisDrawCalls);
  // a closed batch opens again (the next frame), and ends empty without a draw
  beginDebugVis();
  endDebugVis();
  EXPECT_EQ(calls + 2, debugVisDrawCalls);
}

TEST_F(DebugVis, BoxesAreTwelveLinesOrTwelveTriangles) {
  beginDebugVis();
  int drawn = debugVisDrawnPrimitives;
  debugWireBox(vec4(4, 5, 6, 1), vec4(1, 2, 3, 1), 0xFF0000FF);
  debugWireBox(vec4(1, 2, 3, 1), vec4(4, 5, 6, 1), 0xFF0000FF);
  debugSolidCube(vec4(0, 0, 0, 1), 2.0f, 0xFF0000FF);  // a kind change: the 24 lines drawn
  EXPECT_EQ(drawn + 24, debugVisDrawnPrimitives);
  endDebugVis();
  EXPECT_EQ(drawn + 36, debugVisDrawnPrimitives);
}

// ---- fatal paths, in a child program ----

TEST(FatalPaths, MisusedBatchesEndTheProgram) {
  struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"debug-line-closed", "debugVis.cpp"},       {"debug-line-closed", "failed ASSERT(vbPtr)"},
      {"debug-end-closed", "failed ASSERT(vbPtr)"}, {"debug-begin-twice", "failed ASSERT(!vbPtr)"},
      {"cubes-begin-locked", "failed ASSERT(!vbPtr)"}, {"voxels-null", "failed ASSERT(data)"},
      {"voxels-no-palette", "failed ASSERT(palette)"},
  };
  for (auto c : cases) {
    ChildRun r = runChild("game_frame_child", c.name);
    EXPECT_EQ(100, r.exitCode) << c.name;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << c.name << ": " << r.output;
  }
}

}  // namespace
