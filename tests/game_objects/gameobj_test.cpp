#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gen/gameobj.h"
#include "support.h"

namespace {

std::vector<std::string> events;  // updates, removals and deletions in order

// A GameObj in one class list, with only the operations the passes call.
struct Probe : GameObj {
  std::string name;
  int updates = 0, removals = 0;
  std::function<void()> onUpdate;
  template <typename T>
  Probe(ObjectList<T>& list, const std::string& n) : name(n) {
    list.pushBase(this);
  }
  ~Probe() override { events.push_back("delete " + name); }
  void update(float) override {
    updates++;
    events.push_back("update " + name);
    if (onUpdate) onUpdate();
  }
  void onRemove() override { removals++; }
};

struct ObjectsTest : ::testing::Test {
  void SetUp() override { events.clear(); }
  void TearDown() override {
    clearObjects();
    EXPECT_EQ(allObjects.getNum(), 0);
    EXPECT_EQ(removedObjects.getNum(), 0);
  }
};

TEST(ObjectClasses, KindBitsetsOfEveryClass) {
  struct Row {
    uint32_t bits, expect;
    std::vector<int> set;
  } rows[] = {
      {BITS_GAMEOBJ, 0x2, {1}},
      {BITS_HERO, 0x7E, {1, 2, 3, 4, 5, 6}},
      {BITS_BASE_ENEMY, 0xBE, {1, 2, 3, 4, 5, 7}},
      {BITS_BULLET, 0x106, {1, 2, 8}},
      {BITS_EXPL_BARREL, 0x63E, {1, 2, 3, 4, 5, 9, 10}},
      {BITS_BOMB, 0xA3E, {1, 2, 3, 4, 5, 9, 11}},
      {BITS_HEART_BONUS, 0x301E, {1, 2, 3, 4, 12, 13}},
      {BITS_UP_BONUS, 0x501E, {1, 2, 3, 4, 12, 14}},
      {BITS_BOSS_PART, 0x801A, {1, 3, 4, 15}},
      {BITS_BOSS_JOINT, 0x10000, {16}},
      {BITS_BOSS_POS_JOINT, 0x30000, {16, 17}},
      {BITS_BOSS_SUBPART_BEHAVIOR, 0x40000, {18}},
      {BITS_LOCK_SUBPART_BEHAVIOR, 0xC0000, {18, 19}},
      {BITS_EXIT_FX, 0x100006, {1, 2, 20}},
      {BITS_BOSS, 0x200016, {1, 2, 4, 21}},
      {BITS_BOSS1, 0x600016, {1, 2, 4, 21, 22}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.bits, r.expect);
    for (int id = 0; id < 32; id++) {
      bool want = std::find(r.set.begin(), r.set.end(), id) != r.set.end();
      EXPECT_EQ(kindOfBits(r.bits, id) != 0, want) << std::hex << r.expect << " id " << std::dec << id;
    }
  }
  // the answer is the bit itself
  EXPECT_EQ(kindOfBits(BITS_HERO, 6), 0x40);
  // group 2: every GameObj class but the boss part
  for (uint32_t b : {BITS_HERO, BITS_BASE_ENEMY, BITS_BULLET, BITS_EXPL_BARREL, BITS_BOMB,
                     BITS_HEART_BONUS, BITS_UP_BONUS, BITS_EXIT_FX, BITS_BOSS, BITS_BOSS1})
    EXPECT_NE(kindOfBits(b, KIND_NOT_BOSS_PART), 0);
  EXPECT_EQ(kindOfBits(BITS_BOSS_PART, KIND_NOT_BOSS_PART), 0);
  // the placed classes' ids are the factory's type codes
  EXPECT_EQ(CLASS_EXPL_BARREL, 10);
  EXPECT_EQ(CLASS_BOMB, 11);
  EXPECT_EQ(CLASS_HEART_BONUS, 13);
  EXPECT_EQ(CLASS_UP_BONUS, 14);
  EXPECT_EQ(CLASS_BOSS1, 22);
}

struct Named : GameObj {
  OBJECT_CLASS_INFO(Bomb, BITS_BOMB)
};

TEST_F(ObjectsTest, ClassInfoAndDefaults) {
  Named* n = new Named;
  EXPECT_STREQ(n->getClassName(), "Bomb");
  EXPECT_NE(n->isKindOf(CLASS_BOMB), 0);
  EXPECT_NE(n->isKindOf(KIND_EXPLOSIVE), 0);
  EXPECT_EQ(n->isKindOf(CLASS_EXPL_BARREL), 0);
  EXPECT_EQ(allObjects.getNum(), 1);
  EXPECT_EQ(allObjects[0], n);
  n->remove();
  flushRemovedObjects();

  struct Plain : GameObj {};
  Plain* p = new Plain;
  EXPECT_STREQ(p->getClassName(), "GameObj");
  EXPECT_NE(p->isKindOf(CLASS_GAMEOBJ), 0);
  EXPECT_EQ(p->isKindOf(CLASS_HERO), 0);
  float f;
  bool b;
  int i;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"reset", [&] { p->reset(); }},
      {"getInput", [&] { p->getInput(f, b, b); }},
      {"explode", [&] { p->explode(); }},
      {"update", [&] { p->update(0.05f); }},
      {"getBox", [&] { p->getBox(); }},
      {"scanX", [&] { p->scanX(0, f, 0, 1); }},
      {"spawnLevelJunk", [&] { p->spawnLevelJunk(0, 0, 0, 1, 1, 1, i, i); }},
      {"setPos", [&] { p->setPos(1, 2); }},
      {"getPos", [&] { p->getPos(); }},
      {"updateLogic", [&] { p->updateLogic(0.05f); }},
  };
  for (const auto& c : calls) {
    try {
      c.second();
      ADD_FAILURE() << c.first;
    } catch (FatalError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("pure virtual call GameObj::") + c.first + "()");
    }
  }
}

TEST_F(ObjectsTest, SecondRemoveDoesNothing) {
  Probe* a = new Probe(enemies, "a");
  a->remove();
  a->remove();
  EXPECT_EQ(a->removals, 1);
  EXPECT_TRUE(a->isRemoved());
  ASSERT_EQ(removedObjects.getNum(), 1);
  EXPECT_EQ(removedObjects[0], a);
  // still listed until the flush
  EXPECT_EQ(enemies.getNum(), 1);
  EXPECT_EQ(allObjects.getNum(), 1);
  flushRemovedObjects();
  EXPECT_EQ(enemies.getNum(), 0);
  EXPECT_EQ(allObjects.getNum(), 0);
  EXPECT_EQ(events, std::vector<std::string>{"delete a"});
}

TEST_F(ObjectsTest, FlushFillsHolesWithTheLastEntry) {
  Probe* p[5];
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; i++) p[i] = new Probe(enemies, names[i]);
  // an empty flush changes nothing
  flushRemovedObjects();
  ASSERT_EQ(enemies.getNum(), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(enemies.at(i), p[i]);

  p[3]->remove();
  p[1]->remove();
  flushRemovedObjects();
  ASSERT_EQ(enemies.getNum(), 3);
  EXPECT_EQ(enemies.at(0), p[0]);
  EXPECT_EQ(enemies.at(1), p[4]);
  EXPECT_EQ(enemies.at(2), p[2]);
  // deleted in the order of the remove calls
  EXPECT_EQ(events, (std::vector<std::string>{"delete d", "delete b"}));

  // the last entry removed together with the hole it would fill
  p[0]->remove();
  p[2]->remove();
  flushRemovedObjects();
  ASSERT_EQ(enemies.getNum(), 1);
  EXPECT_EQ(enemies.at(0), p[4]);
}

TEST_F(ObjectsTest, FlushEmptiesWeakReferences) {
  Probe* a = new Probe(barrels, "a");
  yx_weakRef<GameObj> ref(a);
  a->remove();
  EXPECT_EQ(ref.get(), a);  // marked, not deleted
  flushRemovedObjects();
  EXPECT_EQ(ref.get(), nullptr);
}

TEST_F(ObjectsTest, ObjectsCreatedDuringAPassAreUpdatedInIt) {
  Probe* hero = new Probe(heroes, "hero");
  Probe* late = nullptr;
  hero->onUpdate = [&] {
    if (hero->updates == 1) {
      Probe* b = new Probe(bullets, "bullet");  // a later list: updated in this pass
      b->onUpdate = [&, b] {
        if (b->updates == 1) new Probe(bullets, "bullet2");  // the list being walked
        if (b->updates == 1) late = new Probe(heroes, "hero2");  // a finished list
      };
    }
  };
  updateObjects(0.05f);
  EXPECT_EQ(events, (std::vector<std::string>{"update hero", "update bullet", "update bullet2"}));
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->updates, 0);
  events.clear();
  updateObjects(0.05f);
  EXPECT_EQ(events, (std::vector<std::string>{"update hero", "update hero2", "update bullet",
                                              "update bullet2"}));
}

TEST_F(ObjectsTest, UpdateOrderAndRemovedObjectsUpdatedUntilTheFlush) {
  new Probe(exitEffects, "fx");
  new Probe(upBonuses, "up");
  new Probe(heartBonuses, "heart");
  Probe* bomb = new Probe(bombs, "bomb");
  Probe* barrel = new Probe(barrels, "barrel");
  Probe* bullet = new Probe(bullets, "bullet");
  new Probe(enemies, "enemy");
  new Probe(heroes, "hero");
  new Probe(boss1s, "boss");
  new Probe(bossParts, "part");  // driven by its boss, not by the pass
  new Probe(bosses, "plainBoss");  // bosses is not walked
  bullet->onUpdate = [&] { barrel->remove(); };  // a barrel blown up in the bullet loop
  updateObjects(0.05f);
  EXPECT_EQ(events, (std::vector<std::string>{"update boss", "update hero", "update enemy",
                                              "update bullet", "update barrel", "update bomb",
                                              "update heart", "update up", "update fx",
                                              "delete barrel"}));
  EXPECT_EQ(barrels.getNum(), 0);
  EXPECT_EQ(bombs.at(0), bomb);
}

TEST_F(ObjectsTest, GroupRemovals) {
  new Probe(heroes, "hero");
  new Probe(bullets, "bullet");
  new Probe(heartBonuses, "heart");
  new Probe(upBonuses, "up");
  new Probe(enemies, "enemy");
  new Probe(barrels, "barrel");
  new Probe(bombs, "bomb");
  new Probe(bossParts, "part");
  new Probe(exitEffects, "fx");
  new Probe(boss1s, "boss");
  removeLevelActors();
  EXPECT_EQ(events, (std::vector<std::string>{"delete enemy", "delete barrel", "delete bomb",
                                              "delete part", "delete fx", "delete boss"}));
  EXPECT_EQ(heroes.getNum(), 1);
  EXPECT_EQ(bullets.getNum(), 1);
  EXPECT_EQ(heartBonuses.getNum(), 1);
  EXPECT_EQ(upBonuses.getNum(), 1);
  EXPECT_EQ(allObjects.getNum(), 4);

  events.clear();
  removeAllBullets();  // marked, no flush
  EXPECT_TRUE(bullets.at(0)->isRemoved());
  EXPECT_EQ(bullets.getNum(), 1);
  EXPECT_TRUE(events.empty());
  removeBonuses();  // its flush takes the bullet too
  EXPECT_EQ(events, (std::vector<std::string>{"delete bullet", "delete heart", "delete up"}));
  EXPECT_EQ(allObjects.getNum(), 1);

  events.clear();
  removeAllObjects();
  EXPECT_EQ(events, std::vector<std::string>{"delete hero"});
  EXPECT_EQ(allObjects.getNum(), 0);
}

}  // namespace
