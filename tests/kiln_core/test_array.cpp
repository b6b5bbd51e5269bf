#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_run.h"
#include "cont/yx_dynArray.h"

namespace {

std::vector<int> contents(const yx_dynArray<int>& a) {
  return std::vector<int>(a.getData(), a.getData() + a.getNum());
}

yx_dynArray<int>& fill(yx_dynArray<int>& a, std::initializer_list<int> v) {
  a.clear();
  a.append((int)v.size(), v.begin());
  return a;
}

}  // namespace

TEST(DynArray, NewArrayHasNoStorage) {
  yx_dynArray<int> a;
  EXPECT_EQ(a.getNum(), 0);
  EXPECT_EQ(a.cap, 0);
  EXPECT_EQ(a.getData(), nullptr);
  EXPECT_TRUE(a.isEmpty());
  a.clear();
  a.remove(0, 0);
  EXPECT_EQ(a.getData(), nullptr);
}

TEST(DynArray, DestroyedArrayReadsEmptyAndMayBeDestroyedAgain) {
  alignas(yx_dynArray<int>) unsigned char raw[sizeof(yx_dynArray<int>)];
  yx_dynArray<int>* a = new (raw) yx_dynArray<int>;
  a->push(5);
  a->~yx_dynArray<int>();
  // data, num and cap all zero again
  const unsigned char zero[sizeof(raw)] = {};
  EXPECT_EQ(memcmp(raw, zero, sizeof(raw)), 0);
  a->~yx_dynArray<int>();
  EXPECT_EQ(memcmp(raw, zero, sizeof(raw)), 0);
}

TEST(DynArray, PushGrowthSequence) {
  // capacity after each push that changes it: 9, then doubling
  yx_dynArray<int> a;
  std::vector<std::pair<int, int>> changes;
  int cap = 0;
  for (int i = 0; i < 73; ++i) {
    EXPECT_EQ(a.push(i), i);
    if (a.cap != cap) changes.push_back({a.getNum(), a.cap});
    cap = a.cap;
  }
  std::vector<std::pair<int, int>> expect = {{1, 9}, {10, 18}, {19, 36}, {37, 72}, {73, 144}};
  EXPECT_EQ(changes, expect);
  for (int i = 0; i < 73; ++i) EXPECT_EQ(a[i], i);
}

TEST(DynArray, GrowthRuleCases) {
  struct {
    int reserveFirst, fill, insert, cap;
  } cases[] = {
      {0, 0, 20, 28},  // twice 0 is too small: need + 8
      {3, 3, 1, 8},    // twice 3 is enough but below 8
      {0, 0, 1, 9},
      {9, 9, 1, 18},
      {10, 10, 30, 48},  // twice 10 is short of 40
  };
  for (auto& c : cases) {
    yx_dynArray<int> a;
    a.reserve(c.reserveFirst);
    EXPECT_EQ(a.cap, c.reserveFirst);
    a.insert(0, c.fill, nullptr);
    EXPECT_EQ(a.cap, c.reserveFirst) << "filling within the capacity must not grow";
    a.insert(0, c.insert, nullptr);
    EXPECT_EQ(a.cap, c.cap) << "reserve " << c.reserveFirst << " insert " << c.insert;
    EXPECT_EQ(a.getNum(), c.fill + c.insert);
  }
}

TEST(DynArray, InsertWithoutSourceZeroes) {
  yx_dynArray<int> a;
  a.insert(0, 20, nullptr);
  EXPECT_EQ(a.getNum(), 20);
  EXPECT_EQ(a.cap, 28);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a[i], 0);
}

TEST(DynArray, ResizeIsExactAndShrinkingKeepsStorage) {
  yx_dynArray<int> a;
  a.resize(1000);
  EXPECT_EQ(a.cap, 1000);
  EXPECT_EQ(a.getNum(), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a[i], 0);
  int* storage = a.getData();
  a.resize(10);
  EXPECT_EQ(a.cap, 1000);
  EXPECT_EQ(a.getNum(), 10);
  EXPECT_EQ(a.getData(), storage);
  a[5] = 7;
  a.resize(20);  // regrown elements are zero again
  EXPECT_EQ(a[5], 7);
  EXPECT_EQ(a[15], 0);
  EXPECT_EQ(a.getData(), storage);
}

TEST(DynArray, Removals) {
  enum { A = 1, B, C, D, E };
  struct {
    const char* what;
    std::initializer_list<int> before;
    bool fast;
    int at, n;
    std::vector<int> after;
  } cases[] = {
      {"fast one", {A, B, C, D}, true, 1, 1, {A, D, C}},
      {"fast two", {A, B, C, D, E}, true, 0, 2, {D, E, C}},
      {"fast last", {A, B, C}, true, 2, 1, {A, B}},
      {"fast all", {A, B, C}, true, 0, 3, {}},
      {"fast overlap", {A, B, C, D}, true, 1, 2, {A, D}},
      {"ordered one", {A, B, C, D}, false, 1, 1, {A, C, D}},
      {"ordered two", {A, B, C, D, E}, false, 0, 2, {C, D, E}},
      {"nothing at end", {A, B}, false, 2, 0, {A, B}},
      {"fast nothing at end", {A, B}, true, 2, 0, {A, B}},
  };
  for (auto& c : cases) {
    yx_dynArray<int> a;
    fill(a, c.before);
    int* storage = a.getData();
    int cap = a.cap;
    if (c.fast)
      a.removeFast(c.at, c.n);
    else
      a.remove(c.at, c.n);
    EXPECT_EQ(contents(a), c.after) << c.what;
    EXPECT_EQ(a.getData(), storage) << c.what;
    EXPECT_EQ(a.cap, cap) << c.what;
  }
}

TEST(DynArray, InsertOpensPlacesInTheMiddle) {
  yx_dynArray<int> a;
  fill(a, {1, 4});
  int mid[] = {2, 3};
  a.insert(1, 2, mid);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4}));
  a.insert(0, 1, mid);
  a.insert(5, 1, mid + 1);
  EXPECT_EQ(contents(a), (std::vector<int>{2, 1, 2, 3, 4, 3}));
}

TEST(DynArray, AssignAndFillZero) {
  yx_dynArray<int> a;
  a.assign(5, 7);
  EXPECT_EQ(a.cap, 5);
  EXPECT_EQ(contents(a), (std::vector<int>{7, 7, 7, 7, 7}));
  a.fillZero();
  EXPECT_EQ(contents(a), (std::vector<int>{0, 0, 0, 0, 0}));
  a.assign(2, 3);
  EXPECT_EQ(a.cap, 5);
  EXPECT_EQ(contents(a), (std::vector<int>{3, 3}));
}

namespace {

std::vector<int> destroyed;

struct Tracked {
  int id;
  Tracked() : id(-1) {}
  Tracked(int i) : id(i) {}
  ~Tracked() { destroyed.push_back(id); }
};

}  // namespace

TEST(DynArray, RemoveDestroysInIndexOrderAndClearKeepsStorage) {
  destroyed.clear();
  {
    yx_dynArray<Tracked> a;
    for (int i = 0; i < 5; ++i) a.push(Tracked(i));
    destroyed.clear();
    a.remove(1, 2);
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    ASSERT_EQ(a.getNum(), 3);
    EXPECT_EQ(a[0].id, 0);
    EXPECT_EQ(a[1].id, 3);
    EXPECT_EQ(a[2].id, 4);
    Tracked* storage = a.getData();
    destroyed.clear();
    a.clear();
    EXPECT_EQ(destroyed, (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(a.getData(), storage);
    a.resize(2);  // value-initialised records take the default constructor
    EXPECT_EQ(a[0].id, -1);
    destroyed.clear();
  }
  EXPECT_EQ(destroyed, (std::vector<int>{-1, -1}));
}

TEST(DynArray, FatalChecks) {
  struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"array_last_empty", "yx_dynArray.h(176): failed ASSERT(num>0)"},
      {"array_last_empty_const", "yx_dynArray.h(177): failed ASSERT(num>0)"},
      {"array_insert_negative_index", "yx_dynArray.h(153): failed ASSERT(at>=0 && at<=num)"},
      {"array_insert_negative_count", "yx_dynArray.h(152): failed ASSERT(n>=0)"},
      {"array_remove_past_end", "yx_dynArray.h(119): failed ASSERT(at>=0 && at<=num)"},
      {"array_remove_too_many", "yx_dynArray.h(120): failed ASSERT(at+n<=num)"},
      {"array_remove_negative", "yx_dynArray.h(118): failed ASSERT(n>=0)"},
      {"array_remove_fast_past_end", "yx_dynArray.h(131): failed ASSERT(at>=0 && at<=num)"},
      {"array_remove_fast_too_many", "yx_dynArray.h(132): failed ASSERT(at+n<=num)"},
      {"array_reserve_negative", "yx_dynArray.h(52): failed ASSERT(n>=0)"},
      {"array_resize_negative", "yx_dynArray.h(77): failed ASSERT(n>=0)"},
      {"array_assign_negative", "yx_dynArray.h(52): failed ASSERT(n>=0)"},
      {"array_reserve_beyond_32_bits", "yx_dynArray.h(57): failed ASSERT(np)"},
      {"array_grow_beyond_32_bits", "yx_dynArray.h(57): failed ASSERT(np)"},
      {"array_grow_beyond_int", "yx_dynArray.h(57): failed ASSERT(np)"},
#ifdef _WIN32
      {"array_out_of_memory", "yx_dynArray.h(57): failed ASSERT(np)"},
#endif
  };
  for (auto& c : cases) {
    ChildRun r = runChild("kiln_core_fatal", c.name, true);
    const std::string& err = r.output;
    EXPECT_EQ(r.exitCode, 100) << c.name << "\n" << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << c.name << ": " << err;
  }
}
