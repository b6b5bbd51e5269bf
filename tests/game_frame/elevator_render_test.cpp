// The elevator's frame: whole copies of the platform stacked below the rising hero.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child_run.h"
#include "d3d_fixture.h"
#include "game/dynCubeRender.h"
#include "game/elevatorMode.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "game/objectSprites.h"
#include "game/world.h"
#include "game/worldRender.h"
#include "gen/gameobj.h"
#include "kiln/platform.h"

namespace {

class ElevatorFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(openTestDevice());
    createCubeBuffers();
  }
  static void TearDownTestSuite() {
    freeCubeRenderer();
    closeTestDevice();
  }
  // Cube instances the pass draws.
  template <typename Pass>
  int instances(Pass pass) {
    int before = cubeDrawnInstances;
    EXPECT_TRUE(beginScene());
    pass();
    endScene();
    return cubeDrawnInstances - before;
  }
  // The records the pass queues into one batch (it must not fill the batch).
  template <typename Pass>
  std::vector<CubeInstance> queued(Pass pass) {
    EXPECT_TRUE(beginScene());
    beginCubes();
    pass();
    std::vector<CubeInstance> out(cubeBatchCount);
    size_t bytes = out.size() * sizeof(CubeInstance);
    if (bytes) memcpy(out.data(), cubeBatchWritePointer() - bytes, bytes);
    endCubes();
    endScene();
    return out;
  }
};

TEST_F(ElevatorFrame, WholePlatformCopiesFillTheShaftBelowTheHero) {
  memset(worldGrid, 0, sizeof worldGrid);
  levelPalette[200] = 0xFF808080;
  // a platform 3 cells wide and 4 rows deep (top row 100) on every layer
  for (int z = 0; z < WORLD_D; z++)
    for (int y = 97; y <= 100; y++)
      for (int x = 1000; x <= 1002; x++) worldGrid[z][y][x] = 200;
  strcpy(programFolder, PROGRAM_DIR);
  loadGameSprites();  // and the hero with them
  placeHero(1001, 101);
  ElevatorGameMode& e = theElevatorMode;
  e.enter(nullptr);
  ASSERT_NE(nullptr, e.platform);
  ASSERT_EQ(4, e.platform->h);
  int world = instances([] { renderWorld(0); });
  int copy = instances([&] {
    beginCubes();
    e.platform->draw(0, 0, 0, 0);
    endCubes();
  });
  ASSERT_GT(copy, 0);
  // the hero's feet 0 .. 11 rows above the platform's first bottom row: floor(n / 4) copies
  struct {
    float feet;
    int copies;
  } cases[] = {{100.0f, 0}, {100.5f, 0}, {101.0f, 1}, {104.9f, 1}, {105.0f, 2}, {108.0f, 2}, {109.0f, 3}};
  for (auto& c : cases) {
    setHeroPos(vec4(1001, c.feet, 8, 1), 0.05f);
    setHeroPos(vec4(1001, c.feet, 8, 1), 0.05f);  // no motion to interpolate
    EXPECT_EQ(world + c.copies * copy, instances([&] { e.render(0); })) << c.feet;
  }
  // from the hero's feet at (minX, 109): copy k lies k platform heights lower, one layer
  // further back
  std::vector<CubeInstance> grid = queued([&] { e.platform->draw(0, 0, 0, 0); });
  vec4 at;
  std::vector<CubeInstance> copies = queued([&] {
    e.queuePlatformCopies(109.0f);
    at = cubeTransform.r[3];
  });
  EXPECT_EQ(1000.0f, at.x());
  EXPECT_EQ(109.0f, at.y());
  EXPECT_EQ(0.0f, at.z());
  ASSERT_EQ(3 * grid.size(), copies.size());
  for (size_t i = 0; i < copies.size(); i++) {
    const CubeInstance &got = copies[i], &want = grid[i % grid.size()];
    int k = 1 + (int)(i / grid.size());
    EXPECT_EQ(want.x16Low, got.x16Low) << i;
    EXPECT_EQ(want.x16High, got.x16High) << i;
    EXPECT_EQ(want.y16 - 16 * 4 * k, got.y16) << i;
    EXPECT_EQ(want.z16 + 16, got.z16) << i;
    EXPECT_EQ(want.colour, got.colour) << i;
    if (HasFailure()) break;
  }
  e.leave(nullptr);
  EXPECT_EQ(nullptr, e.platform);
  removeAllObjects();
  memset(worldGrid, 0, sizeof worldGrid);
}

// A level without exit cells, and a menu mode entered while its screen is still there.
TEST(FatalPaths, AnElevatorWithoutExitAndASecondScreenEndTheProgram) {
  struct {
    const char* name;
    const char* message;
  } cases[] = {{"elevator-no-exit", "failed ASSERT(xp>=0)"}, {"title-entered-twice", "failed ASSERT(!scr)"}};
  for (auto c : cases) {
    ChildRun r = runChild("game_frame_child", c.name);
    EXPECT_EQ(100, r.exitCode) << c.name;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << c.name << ": " << r.output;
  }
}

}  // namespace
