// Test support: a floor world with a hero steered by the test, the raised sound events, the
// world cache's invalidated rectangles and a level built by the generator.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "game/hero.h"

// A hero whose input and aim come from the test instead of the window.
class TestHero : public Hero {
 public:
  float move = 0;
  bool jump = false, fire = false;
  vec4 aim = vec4(1000, 0, 8, 1);
  void getInput(float& m, bool& j, bool& f) override { m = move, j = jump, f = fire; }
  vec4 calcTargetPos() override { return aim; }
};

// Fills the inclusive box on every layer.
void solid(int x0, int y0, int x1, int y1, uint8_t v);

// How often the event was raised since the fixture began (sound-event logging is on).
int soundEvents(const char* name);

struct CacheRect {
  int x0, y0, x1, y1;
  bool operator==(const CacheRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
// The rectangles invalidateWorldRect passed on since recordCacheRects.
extern std::vector<CacheRect> cacheRects;
void recordCacheRects();

// An empty world with a floor whose top is y = 20 over x 0..400, the test's hero at (100, 20)
// (health 4) and the bonuses' pick-up pass; TearDown removes every object.
class ObjectWorld : public ::testing::Test {
 protected:
  TestHero* hero;
  void SetUp() override;
  void TearDown() override;
  void step(int n = 1);
};

// The sprites drawn since drawnSprites.clear() (cube renders record instead of drawing: no
// device is open), each with the cube transform it was drawn with.
struct DrawnSprite {
  const uint8_t* voxels;
  mat4 transform;
};
extern std::vector<DrawnSprite> drawnSprites;

// The level system over the program folder's tiles and sprites, with the first level built
// from the generator state `seed`; shut down when it goes. buildLog holds the build's log,
// asked[code] how many objects of each type code the generator asked the factory for.
struct LevelSystem {
  std::string buildLog;
  std::map<int, int> asked;
  explicit LevelSystem(uint64_t seed);
  ~LevelSystem();
};
