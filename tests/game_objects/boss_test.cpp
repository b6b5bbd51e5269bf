// Boss parts, joints, locks and the first boss: small hand-made part sprites for the parts'
// rules, the shipped boss sprites for the first boss, and a built level 4 for its death.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "game/barrel.h"
#include "game/bonus.h"
#include "game/boss.h"
#include "game/bossBehavior.h"
#include "game/bossJoint.h"
#include "game/bossPart.h"
#include "game/bullet.h"
#include "game/hero.h"
#include "game/levelData.h"
#include "game/loadSprite.h"
#include "game/movement.h"
#include "game/objectSprites.h"
#include "game/particles.h"
#include "game/progress.h"
#include "game/soundEvents.h"
#include "game/world.h"
#include "gen/gameobj.h"
#include "gen/levelGenRuntime.h"
#include "gen/levelTemplates.h"
#include "kiln/platform.h"
#include "kiln/random.h"
#include "render_stub.h"
#include "support.h"

namespace {

using Cell = std::function<uint8_t(int x, int y, int z)>;

// A palette sprite of w x h x d voxels laid out as the loader reads part sprites (slices
// reversed): cell(x, y, z) is the byte of voxel (x, y, z).
void writePartSprite(const std::string& name, int w, int h, int d, const Cell& cell) {
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * d));
  for (int z = 0; z < d; z++)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) rows[h - 1 - y][(d - 1 - z) * w + x] = cell(x, y, z);
  std::vector<uint8_t> plte;
  for (int i = 0; i < 256; i++) plte.insert(plte.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i});
  writePng(testFolder() + name, w * d, h, 3, 8, rows,
           {{"VoxelGridDimX", std::to_string(w)}, {"VoxelGridDimY", std::to_string(h)},
            {"VoxelGridDimZ", std::to_string(d)}},
           plte);
}

uint8_t& voxel(BossPart* p, int x, int y, int z) {
  return p->grid->voxels[x + p->grid->w * (y + p->grid->h * z)];
}

// A boss that records what its parts and behaviours report.
struct RecordingBoss : Boss {
  std::vector<std::vector<int>> destroyedVoxels;  // part index, x, y, z
  std::vector<int> destroyedSubparts;
  bool forwardVoxels = false;
  vec4 getPos() override { return vec4(0, 0, 8, 1); }
  void onSubpartVoxelDestroyed(BossPart* part, int x, int y, int z) override {
    destroyedVoxels.push_back({x, y, z});
    if (forwardVoxels) Boss::onSubpartVoxelDestroyed(part, x, y, z);
  }
  void onSubpartDestroyed(int id) override { destroyedSubparts.push_back(id); }
};

// Part sprites come from the test folder, the first boss's from the program folder; the folder
// is the test folder again afterwards, as the other object tests expect.
void useTestFolder() { snprintf(programFolder, sizeof programFolder, "%s", testFolder().c_str()); }

struct BossTest : ::testing::Test {
  void SetUp() override {
    useTestFolder();
    clearWorld();
    clearLog();
    raisedSounds.clear();
    wallDestructionLevel = 2;
    gameRandom.state = 12345;
  }
  void TearDown() override {
    clearObjects();
    theHero = nullptr;
    particles.clear();
    useTestFolder();
    EXPECT_EQ(allObjects.getNum(), 0);
    EXPECT_EQ(bossJoints.getNum(), 0);
    EXPECT_EQ(bossBehaviors.getNum(), 0);
    EXPECT_TRUE(stubCaches.empty());
  }
  void useShippedSprites() { snprintf(programFolder, sizeof programFolder, "%s", SPRITE_DIR); }
  // A solid floor in the collision layer: every row below y.
  void floorBelow(int y) {
    for (int r = 0; r < y; r++) memset(worldGrid[COLLISION_LAYER][r], 1, WORLD_W);
  }
  int raised(unsigned id) const {
    int n = 0;
    for (const RaisedSound& s : raisedSounds) n += s.id == id;
    return n;
  }
};

// ---- parts

TEST_F(BossTest, AHitCarvesTheColumnsAroundItAndReportsTheHighestSubpartCell) {
  // 12 x 12 x 10: the last two layers (8, 9) are never carved; column (5, 5) never breaks;
  // column (6, 6) holds subpart cells at z 3 and 7
  writePartSprite("carve.png", 12, 12, 10, [](int x, int y, int z) -> uint8_t {
    if (x == 5 && y == 5) return 140;
    if (x == 6 && y == 6 && (z == 3 || z == 7)) return 70;
    return 10;
  });
  struct Case {
    float px, py;  // the hit point in the part's voxel space
    int x0, y0, x1, y1;
  } cases[] = {
      {6.5f, 6.5f, 4, 4, 8, 8},  // a cell's centre: 5 x 5 columns
      {6.0f, 6.5f, 3, 4, 8, 8},  // on a cell face: six columns
  };
  for (const Case& c : cases) {
    RecordingBoss* boss = new RecordingBoss;
    BossPart* p = new BossPart(boss, "carve.png", 0, 0, 0);
    p->setPos(100, 50);  // voxel (6, 6, 5) is the pivot
    StubCache* cache = stubCacheOf(p->cache);
    p->hit(vec4(100 + c.px - 6, 50 + c.py - 6, 8, 1), 1);
    for (int y = 0; y < 12; y++) {
      for (int x = 0; x < 12; x++) {
        bool corner = (x == c.x0 || x == c.x1) && (y == c.y0 || y == c.y1);
        bool carved = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1 && !corner;
        for (int z = 0; z < 10; z++) {
          int was = x == 5 && y == 5 ? 140 : x == 6 && y == 6 && (z == 3 || z == 7) ? 70 : 10;
          int expect = carved && z <= 7 && was < 128 ? 0 : was;
          ASSERT_EQ(voxel(p, x, y, z), expect) << x << " " << y << " " << z;
        }
      }
    }
    ASSERT_EQ(boss->destroyedVoxels.size(), 1u);
    EXPECT_EQ(boss->destroyedVoxels[0], (std::vector<int>{6, 6, 7}));
    ASSERT_EQ(cache->invalidated.size(), 1u);
    EXPECT_EQ(cache->invalidated[0], (std::vector<int>{c.x0, c.y0, c.x1, c.y1}));
    // a point beyond the grid carves nothing and rebuilds nothing
    p->hit(vec4(100 + 30, 50, 8, 1), 1);
    EXPECT_EQ(cache->invalidated.size(), 1u);
    clearObjects();
  }
}

TEST_F(BossTest, RenderInterpolatesTheAngleAndStartUpdateCatchesUp) {
  writePartSprite("bar.png", 8, 2, 2, [](int, int, int) -> uint8_t { return 10; });
  BossPart* p = new BossPart(nullptr, "bar.png", 0, 0, 0);
  p->setPos(50, 50);
  p->setAngle(0.5f);
  renderCalls.clear();
  p->render(0);
  EXPECT_EQ(renderCalls, (std::vector<std::string>{"transform", "drawVoxelCacheAll"}));
  EXPECT_FLOAT_EQ(lastCubeTransform.r[0].x(), 1.0f);  // still the previous angle, 0
  p->render(0.025f);
  EXPECT_NEAR(lastCubeTransform.r[0].x(), cosf(0.25f), 1e-6);
  EXPECT_NEAR(lastCubeTransform.r[0].y(), -sinf(0.25f), 1e-6);
  p->startUpdate(0.05f);
  p->render(0);
  EXPECT_NEAR(lastCubeTransform.r[0].x(), cosf(0.5f), 1e-6);
  EXPECT_EQ(p->prevAngle, p->angle);
  // the pivot sits at the interpolated position whatever the angle
  vec4 pivotWorld = lastCubeTransform.transform(p->pivot + vec4(0, 0, 0, 1));
  vec4 at = p->interpPos(0);
  EXPECT_NEAR(pivotWorld.x(), at.x(), 1e-4);
  EXPECT_NEAR(pivotWorld.y(), at.y(), 1e-4);
}

TEST_F(BossTest, ALandedPartKeepsItsXAndAPinnedOneNeverCollides) {
  floorBelow(40);
  writePartSprite("block.png", 12, 12, 4, [](int, int, int) -> uint8_t { return 10; });
  BossPart* p = new BossPart(nullptr, "block.png", 0, 0, 0);
  p->setPos(100, 46.5f);  // its box bottom half a cell over the floor
  p->vel[0] = 60;
  p->startUpdate(0.05f);
  p->endUpdate(0.05f);
  EXPECT_NE(p->contacts & CONTACT_LANDED, 0);
  EXPECT_EQ(p->pos.x(), 100.0f);
  EXPECT_NEAR(p->pos.y() - 6, 40.01f, 1e-4);  // the box's bottom on the floor
  EXPECT_EQ(p->vel[1], 0.0f);

  // pinned inside the floor: pulled by its joint, never pushed out
  RecordingBoss* boss = new RecordingBoss;
  BossPart* a = new BossPart(boss, "block.png", 0, 0, 0);
  BossPart* b = new BossPart(boss, "block.png", 0, 0, 0);
  a->setPos(200, 20);
  b->setPos(200, 10);
  b->pinned = true;
  new BossPosJoint(a, b, 0, 0);
  a->setPos(203, 24);  // a moved away: b is pulled by (3, 4)
  b->startUpdate(0);
  b->endUpdate(0);
  EXPECT_EQ(b->contacts, 0);
  EXPECT_NEAR(b->pos.x(), 203, 1e-4);
  EXPECT_NEAR(b->pos.y(), 14, 1e-4);
}

TEST_F(BossTest, APartWhoseMiddleSliceIsCarvedAwayMeetsNothingInTheWorld) {
  floorBelow(40);
  writePartSprite("block.png", 12, 12, 4, [](int, int, int) -> uint8_t { return 10; });
  BossPart* p = new BossPart(nullptr, "block.png", 0, 0, 0);
  p->setPos(100, 42);                 // its box reaching into the floor
  p->fillBox(0, 0, 2, 11, 11, 2, 0);  // the middle slice, z = 2
  p->vel[0] = 60;
  for (int step = 0; step < 3; step++) {
    p->startUpdate(0.05f);
    const vec4 target = p->pos;
    const float vx = p->vel[0], vy = p->vel[1];
    failIfHangs("the part's moves", 20, [&] {
      for (int pass = 0; pass < 10; pass++) p->endUpdate(0.05f);
    });
    EXPECT_EQ(p->pos.x(), target.x()) << step;
    EXPECT_EQ(p->pos.y(), target.y()) << step;
    EXPECT_EQ(p->contacts, 0) << step;
    EXPECT_EQ(p->vel[0], vx) << step;
    EXPECT_EQ(p->vel[1], vy) << step;
  }
}

TEST_F(BossTest, SubpartBoxIsTheSixConnectedRegionOfTheCellsColour) {
  writePartSprite("regions.png", 20, 12, 8, [](int x, int y, int z) -> uint8_t {
    if (x >= 10 && x <= 14 && y >= 4 && y <= 9 && z >= 2 && z <= 5) return 70;
    if (x == 15 && y == 10 && z == 2) return 70;  // touches the region only along an edge
    if (x == 9 && y == 3 && z == 6) return 70;    // only at a corner
    if (x == 15 && y == 9 && z == 2) return 71;   // a neighbour of another colour
    return (x + y) % 3 ? 10 : 0;
  });
  BossPart* p = new BossPart(nullptr, "regions.png", 0, 0, 0);
  int min[3], max[3];
  p->getSubpartBox(12, 6, 3, min, max);
  EXPECT_EQ(std::vector<int>(min, min + 3), (std::vector<int>{10, 4, 2}));
  EXPECT_EQ(std::vector<int>(max, max + 3), (std::vector<int>{14, 9, 5}));
  // a lone cell is its own region
  p->getSubpartBox(15, 10, 2, min, max);
  EXPECT_EQ(std::vector<int>(min, min + 3), (std::vector<int>{15, 10, 2}));
  EXPECT_EQ(std::vector<int>(max, max + 3), (std::vector<int>{15, 10, 2}));

  // outside the grid: the fatal assertions
  struct Out {
    int x, y, z;
    const char* expression;
  } outs[] = {{-1, 0, 0, "( x >= 0 ) && ( x < grid->w )"},
              {20, 0, 0, "( x >= 0 ) && ( x < grid->w )"},
              {0, 12, 0, "( y >= 0 ) && ( y < grid->h )"},
              {0, 0, -1, "( z >= 0 ) && ( z < grid->d )"}};
  for (const Out& o : outs) {
    try {
      p->getSubpartBox(o.x, o.y, o.z, min, max);
      ADD_FAILURE() << o.x << " " << o.y << " " << o.z;
    } catch (FatalError& e) {
      std::string m = e.what();
      EXPECT_NE(m.find(std::string("failed ASSERT(") + o.expression + ")"), std::string::npos) << m;
    }
  }
}

TEST(FloodFill, ARegionOfEveryCellOfALargeGridFillsWithoutDeepRecursion) {
  // 128 x 128 x 32 cells of one colour, with a wall that makes the region a long serpentine
  VoxelGrid g;
  g.setSize(128, 128, 32, 256);
  memset(g.voxels, 5, (size_t)128 * 128 * 32);
  for (int z = 0; z < 32; z++)
    for (int y = 1; y < 128; y += 2)
      for (int x = 0; x < 127; x++) g.voxels[(y % 4 == 1 ? x : x + 1) + 128 * (y + 128 * z)] = 9;
  std::vector<uint8_t> visited((size_t)128 * 128 * 32);
  int min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  floodFillGrid(&g, 0, 0, 0, min, max, 5, visited.data());
  EXPECT_EQ(std::vector<int>(min, min + 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(std::vector<int>(max, max + 3), (std::vector<int>{127, 127, 31}));
  size_t inRegion = 0;
  for (uint8_t v : visited) inRegion += v == 1;
  size_t colour5 = 0;
  for (size_t i = 0; i < visited.size(); i++) colour5 += g.voxels[i] == 5;
  EXPECT_EQ(inRegion, colour5);
  g.freeData();
}

TEST_F(BossTest, FillAndRecolourClampTheirBoxesToTheGrid) {
  writePartSprite("small.png", 6, 6, 4, [](int x, int y, int z) -> uint8_t { return x || y || z ? 10 : 0; });
  BossPart* p = new BossPart(nullptr, "small.png", 0, 0, 0);
  StubCache* cache = stubCacheOf(p->cache);
  p->recolorBox(-5, -5, -5, 100, 100, 100, BLINK_COLOUR_ODD);
  for (int z = 0; z < 4; z++)
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 6; x++) ASSERT_EQ(voxel(p, x, y, z), x || y || z ? 181 : 0);
  p->fillBox(-3, 2, 1, 9, 3, 9, 0);
  for (int z = 0; z < 4; z++)
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 6; x++)
        ASSERT_EQ(voxel(p, x, y, z), (y == 2 || y == 3) && z >= 1 ? 0 : x || y || z ? 181 : 0);
  EXPECT_EQ(cache->invalidated, (std::vector<std::vector<int>>{{0, 0, 5, 5}, {0, 2, 5, 3}}));
}

TEST(SliceBox, SolidCellsUnderTheMap) {
  const uint8_t empty[6] = {0};
  const float identity[4] = {1, 0, 0, 1};
  vec4 b = calcSliceBox(empty, 3, identity, 2, 3);
  EXPECT_EQ(b.x(), FLT_MAX);
  EXPECT_EQ(b.y(), FLT_MAX);
  EXPECT_EQ(b.z(), -FLT_MAX);
  EXPECT_EQ(b.w(), -FLT_MAX);
  uint8_t one[6] = {0};
  one[1 * 3 + 2] = 7;  // cell (2, 1)
  b = calcSliceBox(one, 3, identity, 2, 3);
  EXPECT_EQ(std::vector<float>({b.x(), b.y(), b.z(), b.w()}), (std::vector<float>{2, 1, 3, 2}));
  // a quarter turn: rows (0, -1) and (1, 0) send cell (2, 1) to offset (1, -2)
  const float quarter[4] = {0, -1, 1, 0};
  b = calcSliceBox(one, 3, quarter, 2, 3);
  EXPECT_EQ(std::vector<float>({b.x(), b.y(), b.z(), b.w()}), (std::vector<float>{1, -3, 2, -2}));
}

// ---- joints

TEST_F(BossTest, TheSolverMakesTheBlockedSideTheFixedOne) {
  writePartSprite("dot.png", 2, 2, 2, [](int, int, int) -> uint8_t { return 10; });
  struct Case {
    const char* name;
    int flagsA, flagsB;
    float ax, ay, bx, by;            // velocities before
    float eax, eay, ebx, eby;        // after
  } cases[] = {
      {"standing A, falling B", CONTACT_LANDED, 0, 0, 0, 0, -100, 0, 0, 0, 0},
      {"free parts moving apart", 0, 0, 10, 0, -10, 0, 0, 0, 0, 0},
      {"A blocked towards -x", CONTACT_LEFT, 0, 5, 0, -15, 0, 5, 0, 5, 0},
      {"B blocked towards +x", 0, CONTACT_RIGHT, 20, 0, 4, 0, 4, 0, 4, 0},
      {"B under a ceiling", 0, CONTACT_CEILING, 0, 30, 0, 10, 0, 10, 0, 10},
      // B moving right and up relative to A
      {"A blocked towards +x", CONTACT_RIGHT, 0, 5, 0, 15, 0, 5, 0, 5, 0},
      {"B blocked towards -x", 0, CONTACT_LEFT, 4, 0, 20, 0, 20, 0, 20, 0},
      {"A under a ceiling", CONTACT_CEILING, 0, 0, 10, 0, 30, 0, 10, 0, 10},
      {"standing B, A falling", 0, CONTACT_LANDED, 0, -50, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BossPart* a = new BossPart(nullptr, "dot.png", 0, 0, 0);
    BossPart* b = new BossPart(nullptr, "dot.png", 0, 0, 0);
    BossPosJoint* j = new BossPosJoint(a, b, 0, 0);
    a->contacts = c.flagsA, b->contacts = c.flagsB;
    a->vel[0] = c.ax, a->vel[1] = c.ay, b->vel[0] = c.bx, b->vel[1] = c.by;
    j->solve(0.05f);
    EXPECT_EQ(std::vector<float>({a->vel[0], a->vel[1], b->vel[0], b->vel[1]}),
              std::vector<float>({c.eax, c.eay, c.ebx, c.eby}))
        << c.name;
    clearObjects();
  }
}

TEST_F(BossTest, JointPullsAnswerOnlyForTheirPartsAndOneAnswerIsNotScaled) {
  writePartSprite("dot.png", 2, 2, 2, [](int, int, int) -> uint8_t { return 10; });
  RecordingBoss* boss = new RecordingBoss;
  BossPart* a = new BossPart(boss, "dot.png", 0, 0, 0);
  BossPart* b = new BossPart(boss, "dot.png", 0, 0, 0);
  BossPart* c = new BossPart(boss, "dot.png", 0, 0, 0);
  a->setPos(10, 10), b->setPos(20, 10), c->setPos(30, 10);
  BossPosJoint* ab = new BossPosJoint(a, b, 0, 0);
  new BossPosJoint(a, c, 0, 0);
  EXPECT_EQ(boss->joints.getNum(), 2);
  b->setPos(25, 7);  // b is (5, -3) from where the joint holds it
  vec4 sum = vec4(1, 1, 0, 0);
  EXPECT_FALSE(ab->calcDp(c, sum));
  EXPECT_EQ(sum.x(), 1.0f);
  EXPECT_EQ(sum.y(), 1.0f);
  vec4 dp = boss->calcDp(b);  // one joint holds b
  EXPECT_NEAR(dp.x(), -5, 1e-4);
  EXPECT_NEAR(dp.y(), 3, 1e-4);
  dp = boss->calcDp(a);  // two joints: (5, -3) from ab and 0 from ac, averaged
  EXPECT_NEAR(dp.x(), 2.5f, 1e-4);
  EXPECT_NEAR(dp.y(), -1.5f, 1e-4);
  // jitter moves part A's anchor
  ab->jitterA = vec4(0, 2, 0, 0);
  dp = boss->calcDp(b);
  EXPECT_NEAR(dp.y(), 5, 1e-4);
}

// ---- locks

struct LockTest : BossTest {
  RecordingBoss* boss;
  BossPart* part;
  LockSubpartBehavior* lock;
  void SetUp() override {
    BossTest::SetUp();
    writePartSprite("lock.png", 8, 8, 4, [](int x, int y, int) -> uint8_t {
      return x >= 2 && x <= 4 && y >= 2 && y <= 4 ? 80 : 10;
    });
    boss = new RecordingBoss;
    part = new BossPart(boss, "lock.png", 0, 0, 0);
    part->setPos(40, 40);
    boss->addSubpart(part, 3, 3, 1, 7);
    lock = new LockSubpartBehavior(boss, 7, 1.5f, 0, 1);
  }
  bool damage(int x = 3, int y = 3, int z = 1) {
    return boss->onSubpartDamaged(7, x, y, z, boss->findSubpart(7));
  }
};

TEST_F(LockTest, BlinksEveryTenthOfASecondAndBlowsOutAfterItsDelay) {
  EXPECT_EQ(boss->behaviors.getNum(), 1);
  EXPECT_FALSE(boss->onSubpartDamaged(8, 3, 3, 1, boss->findSubpart(7)));
  EXPECT_TRUE(damage());
  std::vector<int> steps, colours;
  int firedAt = -1;
  for (int i = 1; i <= 40 && firedAt < 0; i++) {
    if (i == 10) damage();  // a later hit does not restart the countdown
    boss->updateBehaviors(0.05f);
    if (i == 1) {
      EXPECT_NEAR(lock->timer, 1.45f, 1e-6);
    }
    if (!boss->destroyedSubparts.empty()) {
      firedAt = i;
      break;
    }
    if (steps.empty() || steps.back() != lock->blinkStep) {
      steps.push_back(lock->blinkStep);
      colours.push_back(voxel(part, 3, 3, 1));
      EXPECT_EQ(voxel(part, 2, 4, 3), colours.back());  // the whole box, every non-empty cell
      EXPECT_EQ(voxel(part, 5, 5, 1), 10);               // outside the box
    }
  }
  std::vector<int> expectSteps, expectColours;
  for (int s = 14; s >= 0; s--) expectSteps.push_back(s), expectColours.push_back(s & 1 ? 181 : 186);
  EXPECT_EQ(steps, expectSteps);
  EXPECT_EQ(colours, expectColours);
  EXPECT_TRUE(firedAt == 30 || firedAt == 31) << firedAt;
  EXPECT_EQ(boss->destroyedSubparts, (std::vector<int>{7}));
  for (int y = 2; y <= 4; y++)
    for (int x = 2; x <= 4; x++) EXPECT_EQ(voxel(part, x, y, 1), 0);
  EXPECT_GT(particles.getNum(), 0);
  EXPECT_EQ(raised(SE_BOSS_PART_EXPLODE), 1);
  // fired once: the timer stays negative
  for (int i = 0; i < 40; i++) boss->updateBehaviors(0.05f);
  EXPECT_EQ(boss->destroyedSubparts.size(), 1u);
}

TEST_F(LockTest, TheDamageSoundPlaysOncePerStep) {
  damage();
  damage(2, 2, 0);
  EXPECT_EQ(raised(SE_BOSS_PART_DAMAGED), 1);
  // at the damaged voxel, in the world
  EXPECT_NEAR(raisedSounds[0].pos.x(), 40 - 4 + 3, 1e-4);
  boss->updateBehaviors(0.05f);
  damage();
  EXPECT_EQ(raised(SE_BOSS_PART_DAMAGED), 2);
}

TEST_F(LockTest, ALockWhoseSubpartIsGoneStillReportsIt) {
  damage();
  boss->destroyPart(part);
  EXPECT_EQ(boss->findSubpart(7), nullptr);
  for (int i = 0; i < 31; i++) boss->updateBehaviors(0.05f);
  EXPECT_EQ(boss->destroyedSubparts, (std::vector<int>{7}));
  EXPECT_EQ(raised(SE_BOSS_PART_EXPLODE), 0);
}

// ---- the first boss

struct Boss1Test : BossTest {
  Boss1* boss = nullptr;
  Hero* hero = nullptr;
  void SetUp() override {
    BossTest::SetUp();
    useShippedSprites();
    floorBelow(100);
    hero = new Hero;
    theHero = hero;
    hero->pos = hero->prevPos = vec4(100, 100, 8, 1);
  }
  void build(float x = 600, float y = 100) {
    boss = static_cast<Boss1*>(createLevelObject(LEVEL_OBJECT_BOSS1, x, y));
    ASSERT_NE(boss, nullptr);
  }
  void step(int n = 1) {
    for (int i = 0; i < n; i++) {
      boss->update(0.05f);
      flushRemovedObjects();
    }
  }
  int bossBullets() const {
    int n = 0;
    for (int i = 0; i < bullets.getNum(); i++) n += bullets[i]->shooter == boss;
    return n;
  }
  // A hero bullet from the body's voxel (x, y) moving by (dx, dy) voxels a step, flown until
  // it meets something (the boss stands still meanwhile).
  void shootBody(float x, float y, float dx, float dy) {
    BossPart* b = boss->body.get();
    vec4 from = b->transform.transform(vec4(x, y, 8, 1));
    vec4 d = b->transform.transform(vec4(dx, dy, 0, 0));
    Bullet* shot = new Bullet(from, d * vec4::splat(20.0f), 0xFF14FF14, BULLET_HERO | BULLET_DIGGING, hero);
    for (int i = 0; i < 10 && !(shot->flags & BULLET_SPENT); i++) shot->update(0.05f);
    EXPECT_TRUE(shot->flags & BULLET_SPENT) << "the shot met nothing";
    flushRemovedObjects();
  }
};

TEST_F(Boss1Test, TheFactoryBuildsTheWholeMachine) {
  build();
  EXPECT_EQ(boss->getClassName(), std::string("Boss1"));
  EXPECT_EQ(boss->parts.getNum(), 9);
  EXPECT_EQ(bossParts.getNum(), 9);
  EXPECT_EQ(boss->joints.getNum(), 8);
  EXPECT_EQ(boss->subparts.getNum(), 4);
  EXPECT_EQ(boss->behaviors.getNum(), 4);
  EXPECT_TRUE(boss->leftLeg.get()->pinned && boss->rightLeg.get()->pinned);
  EXPECT_FALSE(boss->body.get()->pinned);
  EXPECT_EQ(boss->arenaLeft, 600 - 192);
  EXPECT_EQ(boss->arenaRight, 600);
  boss->setPos(0, 0);  // built once
  EXPECT_EQ(boss->parts.getNum(), 9);
  // the joints meet where the table puts them: every joint's anchors coincide at the start
  for (int i = 0; i < boss->joints.getNum(); i++) {
    BossPosJoint* j = static_cast<BossPosJoint*>(boss->joints[i]);
    vec4 d = j->worldAnchorA() - j->worldAnchorB();
    EXPECT_NEAR(d.x(), 0, 1e-3) << i;
    EXPECT_NEAR(d.y(), 0, 1e-3) << i;
  }
  // the feet stand on the floor
  EXPECT_NEAR(boss->leftFoot.get()->box.y(), 100, 0.5f);
  EXPECT_NEAR(boss->rightFoot.get()->box.y(), 100, 0.5f);
}

TEST_F(Boss1Test, TheBodysSubpartsLieWhereTheTableNamesThem) {
  build();
  struct Named {
    int id, x, y;
  } named[] = {{1, 32, 6}, {2, 32, 42}, {3, 20, 24}, {SUBPART_CORE, 12, 24}};
  BossPart* body = boss->body.get();
  auto contains = [](const SubpartRecord* r, int x, int y, int z) {
    return x >= r->min[0] && x <= r->max[0] && y >= r->min[1] && y <= r->max[1] && z >= r->min[2] &&
           z <= r->max[2];
  };
  for (const Named& n : named) {
    SubpartRecord* r = boss->findSubpart(n.id);
    ASSERT_NE(r, nullptr) << n.id;
    EXPECT_EQ(r->part, body);
    uint8_t v = voxel(body, n.x, n.y, 8);
    EXPECT_GE(v, 64) << n.id;
    EXPECT_LT(v, 128) << n.id;
    if (n.id == 1 || n.id == 2)
      for (const Named& m : named)
        if (m.id != n.id) {
          EXPECT_FALSE(contains(r, m.x, m.y, 8)) << m.id << " in the box of " << n.id;
        }
  }
  // subpart 3's box holds no cell of the core (its blow-out would take them), reaches the
  // belly's underside and has the core for a ceiling: its blow-out opens a shaft to the core
  SubpartRecord* three = boss->findSubpart(3);
  SubpartRecord* core = boss->findSubpart(SUBPART_CORE);
  uint8_t coreColour = voxel(body, 12, 24, 8);
  for (int z = three->min[2]; z <= three->max[2]; z++)
    for (int y = three->min[1]; y <= three->max[1]; y++)
      for (int x = three->min[0]; x <= three->max[0]; x++) ASSERT_NE(voxel(body, x, y, z), coreColour);
  EXPECT_EQ(three->min[1], 0);
  for (int x = three->min[0]; x <= three->max[0]; x++) EXPECT_EQ(voxel(body, x, three->max[1] + 1, 8), coreColour);
  EXPECT_TRUE(contains(core, 12, 24, 8));
  // the blink colours are in the body's palette
  EXPECT_EQ(body->grid->palette[BLINK_COLOUR_ODD], 0xFFFFFFFFu);
  EXPECT_EQ(body->grid->palette[BLINK_COLOUR_EVEN], 0xFFFF2A18u);
}

TEST_F(Boss1Test, SleepsUntilTheHeroIsWithin200UnitsAlongX) {
  build();
  hero->pos = vec4(600 - 201, 100, 8, 1);
  std::vector<vec4> before;
  for (int i = 0; i < boss->parts.getNum(); i++) before.push_back(boss->parts[i]->pos);
  step(20);
  EXPECT_TRUE(boss->asleep);
  for (int i = 0; i < boss->parts.getNum(); i++) {
    EXPECT_EQ(boss->parts[i]->pos.x(), before[i].x()) << i;
    EXPECT_EQ(boss->parts[i]->pos.y(), before[i].y()) << i;
  }
  EXPECT_TRUE(raisedSounds.empty());
  hero->pos = vec4(600 - 200, 100, 8, 1);
  step();
  EXPECT_FALSE(boss->asleep);
  ASSERT_EQ(raised(SE_BOSS1_ACTIVATED), 1);
  EXPECT_EQ(raisedSounds[0].pos.x(), 600);
  EXPECT_NEAR(boss->time, 0.05f, 1e-6);
}

TEST_F(Boss1Test, FiresPairsFromThreeSecondsAfterWakingAndBombsFromFour) {
  build();
  hero->pos = vec4(500, 100, 8, 1);
  std::vector<int> pairsAt, bombsAt;
  for (int i = 1; i <= 130; i++) {
    int n = bossBullets(), m = bombs.getNum();
    step();
    int fired = bossBullets() - n;
    if (fired) {
      EXPECT_EQ(fired, 2) << i;
      pairsAt.push_back(i);
    }
    if (bombs.getNum() > m) {
      EXPECT_EQ(bombs.getNum() - m, 1) << i;
      bombsAt.push_back(i);
      // from under the launcher (which the rest of the step moved on), thrown backwards
      Bomb* b = bombs[bombs.getNum() - 1];
      vec4 l = boss->launcher.get()->pos;
      EXPECT_NEAR(b->pos.x(), l.x(), 3);
      EXPECT_NEAR(b->pos.y(), l.y() - 4, 3);
      EXPECT_GE(b->vel[0], 0.0f);
      EXPECT_LE(b->vel[0], 100.0f);
    }
  }
  ASSERT_GE(pairsAt.size(), 3u);
  EXPECT_TRUE(pairsAt[0] == 60 || pairsAt[0] == 61) << pairsAt[0];
  for (size_t k = 1; k < pairsAt.size(); k++) {
    int gap = pairsAt[k] - pairsAt[k - 1];
    EXPECT_TRUE(gap == 10 || gap == 11) << gap;
  }
  EXPECT_EQ(raised(SE_BOSS1_SHOOT), (int)pairsAt.size());
  ASSERT_EQ(bombsAt.size(), 2u);
  EXPECT_TRUE(bombsAt[0] == 80 || bombsAt[0] == 81) << bombsAt[0];
  EXPECT_TRUE(bombsAt[1] - bombsAt[0] == 30 || bombsAt[1] - bombsAt[0] == 31) << bombsAt[1];
  EXPECT_EQ(raised(SE_BOSS1_DROP_BOMB), 2);
  // enemy bullets: traced against the hero and the world only, at 100 units a second
  for (int i = 0; i < bullets.getNum(); i++) {
    Bullet* b = bullets[i];
    EXPECT_EQ(b->flags, BULLET_ENEMY);
    EXPECT_EQ(b->colour, 0xFFFF1414u);
    EXPECT_NEAR(sqrtf(b->vel.x() * b->vel.x() + b->vel.y() * b->vel.y()), 100, 1e-3);
    EXPECT_LT(b->vel.x(), 0);  // towards the hero on the left
  }
}

TEST_F(Boss1Test, GunsTurnTowardsTheTargetWithinTheirLimitsAndStep) {
  build();
  BossPart* gun = boss->frontGun.get();
  const float DEG = 3.14159265f / 180;
  struct {
    const char* name;
    float dx, dy;  // the target from the gun
    float minDeg, maxDeg, maxStep, offset, from;
    float want;
  } cases[] = {
      {"level, to the left", -100, 0, -30, 30, 10, 0, 0.2f, 0},  // the barrel points along -x
      {"45 degrees up", -100, 100, -50, 50, 10, 0, 0, 45 * DEG},
      {"with an offset", -100, 100, -50, 50, 10, -15 * DEG, 0, 30 * DEG},
      {"above the limit", -100, 100, -30, 30, 10, 0, 0, 30 * DEG},
      {"below the limit", -100, -100, -30, 30, 10, 0, 0, -30 * DEG},
      {"behind the gun", 100, 0, -30, 30, 10, 0, 0, 30 * DEG},
      {"a step up", -100, 100, -50, 50, 0.05f, 0, 0, 0.05f},
      {"a step down", -100, -100, -50, 50, 0.05f, 0, 0.3f, 0.25f},
  };
  for (auto& c : cases) {
    gun->angle = c.from;
    gun->prevAngle = 0.7f;
    boss->turnGun(gun->pos + vec4(c.dx, c.dy, 0, 0), gun, c.minDeg, c.maxDeg, c.maxStep, c.offset);
    EXPECT_NEAR(gun->angle, c.want, 1e-5) << c.name;
    EXPECT_EQ(gun->prevAngle, 0.7f) << c.name;  // rendering interpolates the turn
  }
}

TEST_F(Boss1Test, SubpartOneAloneChangesNothingElseAndBothBringDownSubpartThree) {
  build();
  hero->pos = vec4(500, 100, 8, 1);
  auto lockOf = [&](int id) {
    for (int i = 0; i < boss->behaviors.getNum(); i++) {
      LockSubpartBehavior* l = static_cast<LockSubpartBehavior*>(boss->behaviors[i]);
      if (l->subpartId == id) return l;
    }
    return (LockSubpartBehavior*)nullptr;
  };
  // subpart 1 from below the belly, straight up
  shootBody(32.5f, -4, 0, 10);
  EXPECT_GE(lockOf(1)->timer, 0);
  step(31);
  EXPECT_TRUE(boss->subpart1Gone);
  EXPECT_FALSE(boss->subpart2Gone);
  EXPECT_LT(lockOf(3)->timer, 0);
  EXPECT_LT(lockOf(SUBPART_CORE)->timer, 0);
  EXPECT_NE(boss->findSubpart(3), nullptr);
  EXPECT_EQ(voxel(boss->body.get(), 20, 24, 8), 66);
  EXPECT_EQ(voxel(boss->body.get(), 12, 24, 8), 67);

  // subpart 2 from above, straight down
  shootBody(32.5f, 55, 0, -10);
  EXPECT_GE(lockOf(2)->timer, 0);
  int stepsToThree = 0;
  while (boss->findSubpart(3) && voxel(boss->body.get(), 20, 24, 8) && stepsToThree < 60) {
    step();
    stepsToThree++;
  }
  EXPECT_TRUE(boss->subpart2Gone);
  EXPECT_EQ(boss->lock3.get(), nullptr);  // triggered once
  // 1.5 s for subpart 2, then 0.5 s more for subpart 3, which nothing hit
  EXPECT_GE(stepsToThree, 40);
  EXPECT_LE(stepsToThree, 42);
  EXPECT_EQ(voxel(boss->body.get(), 20, 0, 8), 0);   // the shaft is open from the belly
  EXPECT_EQ(voxel(boss->body.get(), 12, 24, 8), 67);  // the core stands
  EXPECT_LT(lockOf(SUBPART_CORE)->timer, 0);

  // now a shot up the shaft reaches the core
  shootBody(21.5f, -4, 0, 10);
  EXPECT_GE(lockOf(SUBPART_CORE)->timer, 0);
}

TEST_F(Boss1Test, TheCoresHitStartsADeathWithoutShotsThatTearsThePartsOffInOrder) {
  build();
  hero->pos = vec4(500, 100, 8, 1);
  step(40);
  boss->coreLock.get()->triggerDestruction();
  const int bulletsBefore = bossBullets(), bombsBefore = bombs.getNum();
  std::vector<std::string> order;
  struct Named {
    const char* name;
    yx_weakRef<BossPart>* ref;
  } named[] = {{"launcher", &boss->launcher}, {"topGun", &boss->topGun},   {"support", &boss->support},
               {"frontGun", &boss->frontGun}, {"leftLeg", &boss->leftLeg}, {"rightLeg", &boss->rightLeg}};
  std::vector<int> goneAt(6, 0);  // the step in which each part went
  int deadAt = 0;
  for (int i = 1; i <= 130 && !boss->dead; i++) {
    step();
    for (int k = 0; k < 6; k++)
      if (!goneAt[k] && !named[k].ref->get()) goneAt[k] = i, order.push_back(named[k].name);
    if (boss->dead) deadAt = i;
  }
  EXPECT_TRUE(boss->dead);
  EXPECT_EQ(order, (std::vector<std::string>{"launcher", "topGun", "support", "frontGun", "leftLeg", "rightLeg"}));
  // one part a second, from the first step on; the core blows out 6 s after its hit (the
  // 0.05 s steps may reach a band's edge one step early)
  EXPECT_EQ(goneAt[0], 1);
  for (int k = 1; k < 6; k++)
    EXPECT_TRUE(goneAt[k] == 20 * k || goneAt[k] == 20 * k + 1) << named[k].name << " " << goneAt[k];
  EXPECT_TRUE(deadAt == 120 || deadAt == 121) << deadAt;
  EXPECT_EQ(bossBullets(), bulletsBefore);
  EXPECT_EQ(bombs.getNum(), bombsBefore);
  EXPECT_EQ(raised(SE_BOSS1_DYING), 1);
  EXPECT_EQ(raised(SE_BOSS_DEAD), 1);
  // the explosions' particles are fire-coloured, red to yellow
  ASSERT_GT(particles.getNum(), 1000);
  for (int i = 0; i < particles.getNum(); i++) ASSERT_EQ(particles[i].colour & 0xFFFF00FFu, 0xFFFF0000u);
  // the body, the feet remain
  EXPECT_EQ(boss->parts.getNum(), 3);
  EXPECT_NE(boss->body.get(), nullptr);
  // dead: nothing of the logic runs (no clock, shots or bombs), the parts still do
  const float timeAtDeath = boss->time;
  BossPart* foot = boss->leftFoot.get();
  foot->vel[1] = 200;  // tossed up: the parts still move
  const float footY = foot->pos.y();
  step(10);
  EXPECT_EQ(boss->time, timeAtDeath);
  EXPECT_EQ(bossBullets(), bulletsBefore);
  EXPECT_EQ(bombs.getNum(), bombsBefore);
  EXPECT_NE(foot->pos.y(), footY);
}

TEST_F(Boss1Test, DestroyingAPartTakesItsJointsAndRecordsWithIt) {
  build();
  BossPart* body = boss->body.get();
  std::vector<BossJoint*> joints(boss->joints.data, boss->joints.data + boss->joints.num);
  boss->destroyPart(body);
  EXPECT_TRUE(body->isRemoved());
  EXPECT_EQ(boss->parts.getNum(), 8);
  EXPECT_EQ(boss->subparts.getNum(), 0);
  ASSERT_EQ(boss->joints.getNum(), 3);
  // the survivors keep their order: the ankles and the mast's top
  EXPECT_EQ(boss->joints[0], joints[0]);
  EXPECT_EQ(boss->joints[1], joints[1]);
  EXPECT_EQ(boss->joints[2], joints[6]);
  for (BossJoint* j : joints) {
    bool touches = j->partA == body || j->partB == body;
    EXPECT_EQ(j->isRemoved(), touches);
  }
  flushRemovedObjects();
  EXPECT_EQ(boss->body.get(), nullptr);
  EXPECT_EQ(boss->getPos().x(), 0.0f);
  EXPECT_EQ(bossJoints.getNum(), 3);
  step(5);  // the boss runs on without its body
}

// ---- level 4: the boss room of a built level

struct Level4Test : ::testing::Test {
  Boss1* boss = nullptr;
  void SetUp() override {
    snprintf(programFolder, sizeof programFolder, "%s", SPRITE_DIR);
    raisedSounds.clear();
    loadLevelPalette("level.pal", levelPalette, 256);
    loadLevelTiles("tiles.bin");
    bindLevelTiles();
    installObjectHooks();
    levelSystemHooks.startObjects();
    currentLevel = 4;
    gameRandom.state = 4004;
    levelComplete = false;
    buildLevel();
    ASSERT_EQ(boss1s.getNum(), 1);
    boss = boss1s[0];
  }
  void TearDown() override {
    levelSystemHooks.stopObjects();
    levelSystemHooks = LevelSystemHooks();
    freeLevelTiles();
    particles.clear();
    currentLevel = 1;
    levelComplete = false;
    useTestFolder();
    EXPECT_EQ(allObjects.getNum(), 0);
  }
  // Exit-marker cells (192 and above) of the collision layer inside the exit's cell.
  int exitMarkers() const {
    int n = 0;
    for (int y = 16 * exitCell.y; y < 16 * exitCell.y + 16; y++)
      for (int x = 16 * exitCell.x; x < 16 * exitCell.x + 16; x++) n += worldGrid[COLLISION_LAYER][y][x] >= 192;
    return n;
  }
};

TEST_F(Level4Test, TheBossesDeathOpensTheExitAndTheHeroCanLeaveThroughIt) {
  EXPECT_EQ(exitMarkers(), 0);
  // the boss stands in its room, the exit to its right
  vec4 at = boss->getPos();
  EXPECT_GT(16 * exitCell.x, at.x());
  placeHero(at.x() - 150, at.y() - 50 + 1);
  for (int i = 0; i < 5; i++) updateObjects(0.05f);
  EXPECT_FALSE(boss->asleep);
  boss->coreLock.get()->triggerDestruction();
  for (int i = 0; i < 140 && !boss->dead; i++) updateObjects(0.05f);
  ASSERT_TRUE(boss->dead);
  EXPECT_GT(exitMarkers(), 0);
  int dead = 0;
  for (const RaisedSound& r : raisedSounds) {
    if (r.id != SE_BOSS_DEAD) continue;
    dead++;
    EXPECT_EQ(r.pos.x(), 16.0f * exitCell.x);
    EXPECT_EQ(r.pos.y(), 16.0f * exitCell.y);
  }
  EXPECT_EQ(dead, 1);
  ASSERT_EQ(exitEffects.getNum(), 1);
  EXPECT_EQ(exitEffects[0]->pos.x(), 16.0f * exitCell.x + 8);
  EXPECT_EQ(exitEffects[0]->pos.y(), 16.0f * exitCell.y);
  // standing on the exit, the hero finishes the level: the elevator may start
  placeHero(16 * exitCell.x + 8, 16 * exitCell.y + 17);
  for (int i = 0; i < 60 && !levelComplete; i++) updateObjects(0.05f);
  EXPECT_TRUE(levelComplete);
}

}  // namespace
