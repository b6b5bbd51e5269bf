#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cont/yx_weakRef.h"
#include "support.h"

namespace {

struct Target : WeakRefTarget {
  int id = 0;
};

// A target whose WeakRefTarget part does not start the object.
struct Virtual : WeakRefTarget {
  virtual ~Virtual() {}
  int id = 7;
};
struct Other : Virtual {};

const yx_weakRefNode* ringOf(const WeakRefTarget& t, int i) {
  const yx_weakRefNode* n = t.head;
  while (i-- > 0) n = n->next;
  return n;
}

// The nodes from the head along next, checking prev on the way back.
std::vector<const yx_weakRefNode*> ring(const WeakRefTarget& t) {
  std::vector<const yx_weakRefNode*> out;
  const yx_weakRefNode* n = t.head;
  if (!n) return out;
  do {
    out.push_back(n);
    EXPECT_EQ(n->next->prev, n);
    n = n->next;
  } while (n != t.head && out.size() < 100);
  return out;
}

TEST(WeakRef, EmptyFromNull) {
  yx_weakRef<Target> r(nullptr);
  EXPECT_EQ(r.get(), nullptr);
  EXPECT_TRUE(r == nullptr);
  r.unlink();
  EXPECT_EQ(r.get(), nullptr);
}

TEST(WeakRef, NewestIsHeadAndDestroyEmptiesAll) {
  Target* t = new Target;
  yx_weakRef<Target> a(t), b(t), c(t);
  std::vector<const yx_weakRefNode*> expect = {c.node(), b.node(), a.node()};
  EXPECT_EQ(ring(*t), expect);
  EXPECT_EQ(a.get(), t);
  EXPECT_TRUE(b == t);
  delete t;
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(c.get(), nullptr);
  EXPECT_TRUE(c == nullptr);
}

// Every order of releasing three references, with the target dying before, between or after
// the releases: the ring always holds exactly the live references, newest first.
TEST(WeakRef, AnyReleaseOrder) {
  std::vector<int> order = {0, 1, 2};
  do {
    for (int targetDiesAfter = 0; targetDiesAfter <= 3; targetDiesAfter++) {
      Target* t = new Target;
      yx_weakRef<Target>* refs[3];
      for (int i = 0; i < 3; i++) refs[i] = new yx_weakRef<Target>(t);
      std::vector<int> live = {2, 1, 0};
      for (int k = 0; k <= 3; k++) {
        if (k == targetDiesAfter) {
          delete t;
          t = nullptr;
          for (int i : live) EXPECT_EQ(refs[i]->get(), nullptr);
        }
        if (k == 3) break;
        int r = order[k];
        delete refs[r];
        refs[r] = nullptr;
        live.erase(std::find(live.begin(), live.end(), r));
        if (t) {
          std::vector<const yx_weakRefNode*> expect;
          for (int i : live) expect.push_back(refs[i]->node());
          EXPECT_EQ(ring(*t), expect) << "release " << r << " step " << k;
          for (int i : live) EXPECT_EQ(refs[i]->get(), t);
        }
      }
      EXPECT_EQ(t, nullptr);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(WeakRef, ReleaseMiddleThenHead) {
  Target t;
  yx_weakRef<Target> a(&t), c(nullptr);
  {
    yx_weakRef<Target> b(&t);
    c = &t;
  }
  EXPECT_EQ(t.head, c.node());
  c.unlink();
  EXPECT_EQ(t.head, a.node());
  a.unlink();
  EXPECT_EQ(t.head, nullptr);
}

TEST(WeakRef, Assignment) {
  Target t, u;
  yx_weakRef<Target> a(&t), b(&t);
  b = &t;  // already held: stays where it is
  EXPECT_EQ(ringOf(t, 0), b.node());
  EXPECT_EQ(ringOf(t, 1), a.node());
  yx_weakRef<Target> x(&u);
  a = &u;  // moves to u's ring as its newest node
  EXPECT_EQ(u.head, a.node());
  EXPECT_EQ(ring(u).size(), 2u);
  EXPECT_EQ(ring(t).size(), 1u);
  a = nullptr;
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(ring(u).size(), 1u);
  EXPECT_EQ(x.get(), &u);
  EXPECT_EQ(b.get(), &t);
}

TEST(WeakRef, RelinkAfterTargetDied) {
  Target* t = new Target;
  Target u;
  yx_weakRef<Target> a(t);
  delete t;
  a = &u;
  EXPECT_EQ(a.get(), &u);
  EXPECT_EQ(u.head, a.node());
}

TEST(WeakRef, CopiesAreNodesOfTheirOwn) {
  Target t;
  yx_weakRef<Target> a(&t);
  yx_weakRef<Target> b(a);
  EXPECT_EQ(b.get(), &t);
  EXPECT_EQ(t.head, b.node());
  EXPECT_EQ(ring(t).size(), 2u);
  Target u;
  yx_weakRef<Target> c(&u);
  c = a;
  EXPECT_EQ(c.get(), &t);
  EXPECT_EQ(u.head, nullptr);
  EXPECT_EQ(ring(t).size(), 3u);
  c = c;
  EXPECT_EQ(ring(t).size(), 3u);
  a.unlink();
  EXPECT_EQ(b.get(), &t);
  EXPECT_EQ(c.get(), &t);
}

TEST(WeakRef, MovesLeaveTheSourceEmpty) {
  Target* t = new Target;
  yx_weakRef<Target> a(t);
  yx_weakRef<Target> b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), t);
  EXPECT_EQ(ring(*t).size(), 1u);
  yx_weakRef<Target> c;
  c = std::move(b);
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(c.get(), t);
  EXPECT_EQ(ring(*t).size(), 1u);
  std::vector<yx_weakRef<Target>> list;  // moved as they grow: every element stays sound
  for (int i = 0; i < 20; i++) list.push_back(yx_weakRef<Target>(t));
  EXPECT_EQ(ring(*t).size(), 21u);
  for (auto& r : list) EXPECT_EQ(r.get(), t);
  delete t;
  for (auto& r : list) EXPECT_EQ(r.get(), nullptr);
  EXPECT_EQ(c.get(), nullptr);
}

TEST(WeakRef, TargetPartInsideAnObjectWithVirtuals) {
  Other* o = new Other;
  ASSERT_NE((void*)static_cast<WeakRefTarget*>(o), (void*)o);
  yx_weakRef<Other> r(o);
  yx_weakRef<Virtual> s(o);  // a second reference type on the same ring
  EXPECT_EQ(r.get(), o);
  EXPECT_EQ(r.get()->id, 7);
  EXPECT_TRUE(s == o);
  EXPECT_EQ(ring(*o).size(), 2u);
  delete o;
  EXPECT_EQ(r.get(), nullptr);
  EXPECT_EQ(s.get(), nullptr);
}

TEST(WeakRef, AddRefChecksItsNode) {
  Target t, u;
  yx_weakRef<Target> a(&t);
  yx_weakRefNode n = {&u, nullptr, nullptr};
  try {
    t.addRef(&n);
    FAIL();
  } catch (FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("yx_weakRef.h(120): failed ASSERT(ref->target==this)"),
              std::string::npos) << e.what();
  }
  yx_weakRefNode linked = {&t, &n, nullptr};
  try {
    t.addRef(&linked);
    FAIL();
  } catch (FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("(121): failed ASSERT(ref->prev==NULL)"), std::string::npos);
  }
  linked.prev = nullptr;
  linked.next = &n;
  try {
    t.addRef(&linked);
    FAIL();
  } catch (FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("(122): failed ASSERT(ref->next==NULL)"), std::string::npos);
  }
  t.addRef(nullptr);
  EXPECT_EQ(ring(t).size(), 1u);
}

}  // namespace
