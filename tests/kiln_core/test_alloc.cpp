// The engine heap under Wine. The test program's own operator new is the heap too, so the
// figures compared here are taken where the test itself allocates nothing in between.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "alloc.h"
#include "child_run.h"

namespace {

const size_t KB = 1024;

// Chunk size of an ordinary (not directly mapped) block: usable bytes plus the 4-byte header.
size_t chunkOf(void* p) { return dlmalloc_usable_size(p) + 4; }

uint8_t patternByte(uint32_t seed, size_t i) { return (uint8_t)(seed * 31 + i * 7 + (i >> 8)); }
void fillPattern(void* p, size_t n, uint32_t seed, size_t from = 0) {
  uint8_t* b = (uint8_t*)p;
  for (size_t i = from; i < n; ++i) b[i] = patternByte(seed, i);
}
bool hasPattern(const void* p, size_t n, uint32_t seed) {
  const uint8_t* b = (const uint8_t*)p;
  for (size_t i = 0; i < n; ++i)
    if (b[i] != patternByte(seed, i)) return false;
  return true;
}

// Both flag bits clear: a directly mapped block.
bool isMapped(void* p) { return (((size_t*)p)[-1] & 3) == 0; }

// Blocks held while a test needs the heap's free chunks out of the way; released at the end
// of the test, also when it fails early.
struct Fillers {
  std::vector<void*> blocks;
  Fillers() { blocks.reserve(1024); }
  ~Fillers() {
    for (void* b : blocks) dlfree(b);
  }
};

// A block of n bytes (n at or above the direct-mapping threshold) with a mapping of its own.
// Free chunks that earlier tests left in the heap are served first, as the design says, so
// after giving wholly free segments back they are taken into `fillers` until a request
// reaches the system.
char* mappedBlock(size_t n, Fillers& fillers) {
  dlmalloc_trim(0);
  for (int i = 0; i < 1024; ++i) {
    char* p = (char*)dlmalloc(n);
    if (!p || isMapped(p)) return p;
    fillers.blocks.push_back(p);
  }
  return nullptr;
}

// Bytes in use are back where they were, but for the 32-byte chunks that hold segment
// records (each in the segment before the one it describes): segments added or given back
// on the way change them by a few records at most.
void expectInUseBack(size_t before) {
  size_t now = dlmallinfo().uordblks;
  size_t diff = now > before ? now - before : before - now;
  EXPECT_EQ(diff % 32, 0u) << before << " -> " << now;
  EXPECT_LE(diff, 32u * 64) << before << " -> " << now;
}

}  // namespace

TEST(Alloc, RequestSizesToChunkSizes) {
  struct {
    size_t request, chunk;
  } cases[] = {
      {0, 16},   {1, 16},   {10, 16},  {11, 16},  {12, 16},  {13, 32},
      {28, 32},  {29, 48},  {236, 240}, {237, 256}, {1000, 1008},
  };
  for (auto& c : cases) {
    void* p = dlmalloc(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ((uintptr_t)p % 16, 0u) << c.request;
    EXPECT_EQ(chunkOf(p), c.chunk) << c.request;
    dlfree(p);
  }
}

TEST(Alloc, OperatorNewUsesTheHeap) {
  struct mallinfo before = dlmallinfo();
  int* p = new int(5);
  EXPECT_EQ(chunkOf(p), 16u);
  EXPECT_EQ(dlmallinfo().uordblks, before.uordblks + 16);
  delete p;
  EXPECT_EQ(dlmallinfo().uordblks, before.uordblks);
  char* a = new char[100];
  EXPECT_EQ(chunkOf(a), 112u);
  delete[] a;
  EXPECT_EQ(dlmallinfo().uordblks, before.uordblks);
}

namespace {
struct alignas(64) Wide {
  float lanes[16];
};
}  // namespace

TEST(Alloc, OverAlignedNewIsAligned) {
  for (int i = 0; i < 8; ++i) {
    Wide* w = new Wide;
    Wide* arr = new Wide[3];
    EXPECT_EQ((uintptr_t)w % 64, 0u);
    EXPECT_EQ((uintptr_t)arr % 64, 0u);
    EXPECT_GE(dlmalloc_usable_size(w), sizeof(Wide));
    delete w;
    delete[] arr;
  }
}

namespace {
bool hugeConstructed = false;
struct Huge {
  char bytes[0x7FFFFFF0];
  Huge() {
    bytes[0] = 1;
    hugeConstructed = true;
  }
};
}  // namespace

TEST(Alloc, OperatorNewReturnsNullInsteadOfThrowing) {
  volatile size_t huge = 0xFFFFFFF0u, limit = 0xFFFFFFC0u;
  EXPECT_EQ(::operator new(huge), nullptr);
  EXPECT_EQ(::operator new[](limit), nullptr);
  // 2 GB do not fit a 32-bit process; with -fcheck-new the constructor does not run
  Huge* h = new Huge;
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(hugeConstructed);
}

TEST(Alloc, LargeBlockHasItsOwnMappingAndGoesBackAtOnce) {
  void* warm = dlmalloc(16);  // a heap with a top chunk maps large blocks directly
  Fillers fillers;
  char* first = mappedBlock(300 * KB, fillers);  // from here on no free chunk can serve it
  ASSERT_NE(first, nullptr);
  dlfree(first);

  size_t before = dlmalloc_footprint();
  char* p = (char*)dlmalloc(300 * KB);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  EXPECT_GE(dlmalloc_usable_size(p), 300 * KB);
  MEMORY_BASIC_INFORMATION mi;
  ASSERT_NE(VirtualQuery(p, &mi, sizeof(mi)), 0u);
  char* base = (char*)mi.AllocationBase;
  EXPECT_EQ(mi.State, (DWORD)MEM_COMMIT);
  EXPECT_LT(p - base, 64) << "the block starts a system allocation of its own";
  size_t mapped = dlmalloc_footprint() - before;
  EXPECT_GE(mapped, 300 * KB);
  EXPECT_LE(mapped, 300 * KB + 64 * KB);
  memset(p, 0xAB, 300 * KB);
  dlfree(p);
  EXPECT_EQ(dlmalloc_footprint(), before);
  ASSERT_NE(VirtualQuery(base, &mi, sizeof(mi)), 0u);
  EXPECT_EQ(mi.State, (DWORD)MEM_FREE);
  dlfree(warm);
}

TEST(Alloc, NullReleaseAndNullRealloc) {
  size_t fp = dlmalloc_footprint();
  struct mallinfo before = dlmallinfo();
  dlfree(nullptr);
  delete (int*)nullptr;
  EXPECT_EQ(dlmallinfo().uordblks, before.uordblks);
  void* p = dlrealloc(nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(chunkOf(p), 48u);
  dlfree(p);
  EXPECT_EQ(dlmallinfo().uordblks, before.uordblks);
  EXPECT_EQ(dlmalloc_footprint(), fp);
}

TEST(Alloc, HugeRequestsFailWithoutTouchingTheSystem) {
  char* keep = (char*)dlmalloc(64);
  fillPattern(keep, 64, 9);
  size_t fp = dlmalloc_footprint(), maxfp = dlmalloc_max_footprint();
  const size_t huge[] = {0xFFFFFFC0u, 0xFFFFFFC1u, 0xFFFFFFF0u, 0xFFFFFFFFu};
  for (size_t n : huge) {
    EXPECT_EQ(dlmalloc(n), nullptr) << n;
    EXPECT_EQ(dlrealloc(keep, n), nullptr) << n;
    EXPECT_EQ(dlmemalign(64, n), nullptr) << n;
  }
  EXPECT_EQ(dlcalloc(0x10000, 0x10001), nullptr);  // the product overflows
  EXPECT_EQ(dlmalloc_footprint(), fp);
  EXPECT_EQ(dlmalloc_max_footprint(), maxfp);
  // a failed realloc leaves the old block as it was
  EXPECT_TRUE(hasPattern(keep, 64, 9));
  EXPECT_EQ(chunkOf(keep), 80u);
  dlfree(keep);
}

TEST(Alloc, ReallocInPlaceKeepsContents) {
  char* p = (char*)dlmalloc(1000);
  fillPattern(p, 1000, 1);
  char* q = (char*)dlrealloc(p, 100);  // shrinks: the tail goes back to the heap
  EXPECT_EQ(q, p);
  EXPECT_EQ(chunkOf(q), 112u);
  EXPECT_TRUE(hasPattern(q, 100, 1));
  q = (char*)dlrealloc(p, 900);  // grows back into the free space after it
  EXPECT_EQ(q, p);
  EXPECT_TRUE(hasPattern(q, 100, 1));
  q = (char*)dlrealloc(p, 0);  // size 0 keeps the block at the smallest chunk
  EXPECT_EQ(q, p);
  EXPECT_EQ(chunkOf(q), 16u);
  EXPECT_TRUE(hasPattern(q, 12, 1));
  dlfree(q);
}

TEST(Alloc, ReallocByCopyKeepsContents) {
  // a block whose next neighbour is in use cannot grow in place
  std::vector<void*> spare;
  spare.reserve(64);
  char* p = nullptr;
  char* guard = nullptr;
  for (int i = 0; i < 64 && !guard; ++i) {
    char* a = (char*)dlmalloc(100);
    char* b = (char*)dlmalloc(100);
    if (b == a + chunkOf(a)) {
      p = a;
      guard = b;
    } else {
      spare.push_back(a);
      spare.push_back(b);
    }
  }
  ASSERT_NE(guard, nullptr);
  fillPattern(p, 100, 2);
  fillPattern(guard, 100, 3);
  char* q = (char*)dlrealloc(p, 5000);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_TRUE(hasPattern(q, 100, 2));
  EXPECT_TRUE(hasPattern(guard, 100, 3));
  dlfree(q);
  dlfree(guard);
  for (void* s : spare) dlfree(s);

  // directly mapped blocks: kept when the mapping has room, else moved
  Fillers fillers;
  char* m = mappedBlock(300 * KB, fillers);
  ASSERT_NE(m, nullptr);
  fillPattern(m, 300 * KB, 4);
  char* m2 = (char*)dlrealloc(m, 290 * KB);
  EXPECT_EQ(m2, m);
  char* m3 = (char*)dlrealloc(m2, 700 * KB);
  ASSERT_NE(m3, nullptr);
  EXPECT_NE(m3, m2);
  EXPECT_TRUE(hasPattern(m3, 290 * KB, 4));
  dlfree(m3);
}

TEST(Alloc, AlignedAndClearedBlocks) {
  const size_t aligns[] = {8, 16, 32, 64, 256, 4096, 65536, 48};
  for (size_t a : aligns) {
    void* p = dlmemalign(a, 100);
    ASSERT_NE(p, nullptr);
    size_t want = a < 16 ? 16 : a == 48 ? 64 : a;  // powers of two, at least 16
    EXPECT_EQ((uintptr_t)p % want, 0u) << a;
    EXPECT_GE(dlmalloc_usable_size(p), 100u);
    memset(p, 0x5A, 100);
    dlfree(p);
  }
  void* v = dlvalloc(10);
  EXPECT_EQ((uintptr_t)v % 4096, 0u);
  dlfree(v);
  void* pv = dlpvalloc(5000);
  EXPECT_EQ((uintptr_t)pv % 4096, 0u);
  EXPECT_GE(dlmalloc_usable_size(pv), 8192u);
  dlfree(pv);

  // calloc clears memory that was used before
  void* dirty = dlmalloc(500);
  memset(dirty, 0xFF, 500);
  dlfree(dirty);
  uint8_t* c = (uint8_t*)dlcalloc(50, 10);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(c[i], 0) << i;
  dlfree(c);

  size_t sizes[] = {10, 100, 1000};
  void** parts = dlindependent_comalloc(3, sizes, nullptr);
  ASSERT_NE(parts, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(dlmalloc_usable_size(parts[i]), sizes[i]);
    memset(parts[i], i, sizes[i]);
  }
  EXPECT_LT((char*)parts[0], (char*)parts[1]);
  for (int i = 0; i < 3; ++i) dlfree(parts[i]);
  dlfree(parts);
  void* cells[4];
  ASSERT_EQ(dlindependent_calloc(4, 24, cells), cells);
  for (void* cell : cells) {
    for (int i = 0; i < 24; ++i) ASSERT_EQ(((uint8_t*)cell)[i], 0);
    dlfree(cell);
  }
}

TEST(Alloc, ParametersAndStatistics) {
  EXPECT_EQ(dlmallopt(M_GRANULARITY, 3 * 4096), 0);  // not a power of two
  EXPECT_EQ(dlmallopt(M_GRANULARITY, 1024), 0);      // below the page size
  EXPECT_EQ(dlmallopt(7, 0), 0);
  EXPECT_EQ(dlmallopt(M_GRANULARITY, 65536), 1);
  EXPECT_EQ(dlmallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024), 1);
  EXPECT_EQ(dlmallopt(M_MMAP_THRESHOLD, 256 * 1024), 1);
  struct mallinfo mi = dlmallinfo();
  EXPECT_EQ(mi.uordblks + mi.fordblks, dlmalloc_footprint());
  EXPECT_GE(mi.usmblks, dlmalloc_footprint());
  EXPECT_EQ(dlmalloc_max_footprint(), mi.usmblks);
  EXPECT_GE(dlmalloc_trim(0), 0);

  ChildRun r = runChild("kiln_core_fatal", "heap_stats", true);
  const std::string& err = r.output;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(err.find("max system bytes = "), std::string::npos) << err;
  EXPECT_NE(err.find("system bytes     = "), std::string::npos) << err;
  EXPECT_NE(err.find("in use bytes     = "), std::string::npos) << err;
}

TEST(Alloc, MisuseAborts) {
  // the runtime's abort (exit code 3), not the fatal-error path
  const char* names[] = {"heap_double_free", "heap_release_below_heap"};
  for (const char* name : names) {
    ChildRun r = runChild("kiln_core_fatal", name, true);
    const std::string& err = r.output;
    EXPECT_EQ(r.exitCode, 3) << name << "\n" << err;
  }
}

namespace {
const int deferredCount = 2000;
DWORD WINAPI releaseAll(void* arg) {
  void** b = (void**)arg;
  for (int i = 0; i < deferredCount; ++i) dlfreeDeferred(b[i]);
  return 0;
}
}  // namespace

TEST(Alloc, ReleasesFromAnotherThreadAreDeferredToTheHeapThread) {
  size_t inUse = dlmallinfo().uordblks;
  const int n = deferredCount;
  void** blocks = (void**)dlmalloc(n * sizeof(void*));
  for (int i = 0; i < n; ++i) {
    blocks[i] = dlmalloc(16 + (i % 7) * 40);
    fillPattern(blocks[i], 16, i);
  }
  size_t withBlocks = dlmallinfo().uordblks;
  // the other thread only queues; the main thread keeps using the heap meanwhile
  HANDLE t = CreateThread(nullptr, 0, releaseAll, blocks, 0, nullptr);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 20000; ++i) {
    void* p = dlmalloc(8 + (i % 13) * 24);
    memset(p, 1, 8);
    dlfree(p);
  }
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  dlfreeDeferredNow();
  EXPECT_LT(dlmallinfo().uordblks, withBlocks);
  dlfree(blocks);
  expectInUseBack(inUse);
  dlfreeDeferred(nullptr);
  dlfreeDeferredNow();
}

// Thousands of allocations, reallocations and releases of mixed sizes against a model of what
// each block must hold: contents, alignment and no overlap are checked throughout, and the
// heap's bytes in use return to where they started.
TEST(Alloc, StressAgainstShadowModel) {
  struct Block {
    uint8_t* p;
    size_t size;
    uint32_t seed;
  };
  std::vector<Block>* live = new std::vector<Block>;
  std::map<uintptr_t, size_t>* spans = new std::map<uintptr_t, size_t>;
  live->reserve(4096);
  size_t inUse = dlmallinfo().uordblks;

  uint32_t rng = 12345;
  auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  auto pickSize = [&]() -> size_t {
    uint32_t r = next() % 100;
    if (r < 55) return next() % 65;
    if (r < 80) return 65 + next() % 960;
    if (r < 97) return 1024 + next() % (64 * KB);
    return 200 * KB + next() % (400 * KB);  // around the direct-mapping threshold
  };
  auto claim = [&](uint8_t* p, size_t n) {
    ASSERT_EQ((uintptr_t)p % 16, 0u);
    size_t usable = dlmalloc_usable_size(p);
    ASSERT_GE(usable, n);
    uintptr_t a = (uintptr_t)p;
    auto it = spans->lower_bound(a);
    if (it != spans->end()) {
      ASSERT_LE(a + usable, it->first) << "overlaps the next block";
    }
    if (it != spans->begin()) {
      --it;
      ASSERT_LE(it->first + it->second, a) << "overlaps the previous block";
    }
    (*spans)[a] = usable;
  };

  uint32_t seed = 1;
  const int ops = 30000;
  for (int op = 0; op < ops; ++op) {
    uint32_t r = next() % 10;
    if (live->size() < 64 || r < 4) {
      size_t n = pickSize();
      uint8_t* p;
      uint32_t kind = next() % 8;
      if (kind == 0) {
        p = (uint8_t*)dlcalloc(1, n);
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(p[i], 0);
      } else if (kind == 1) {
        p = (uint8_t*)dlmemalign((size_t)32 << (next() % 6), n);
      } else {
        p = (uint8_t*)dlmalloc(n);
      }
      ASSERT_NE(p, nullptr);
      claim(p, n);
      fillPattern(p, n, seed);
      live->push_back({p, n, seed++});
    } else if (r < 7) {
      size_t i = next() % live->size();
      Block b = (*live)[i];
      ASSERT_TRUE(hasPattern(b.p, b.size, b.seed)) << "op " << op;
      spans->erase((uintptr_t)b.p);
      dlfree(b.p);
      (*live)[i] = live->back();
      live->pop_back();
    } else {
      size_t i = next() % live->size();
      Block& b = (*live)[i];
      size_t n = next() % 4 == 0 ? pickSize() : b.size + next() % 200;
      ASSERT_TRUE(hasPattern(b.p, b.size, b.seed)) << "op " << op;
      spans->erase((uintptr_t)b.p);
      uint8_t* q = (uint8_t*)dlrealloc(b.p, n);
      ASSERT_NE(q, nullptr);
      ASSERT_TRUE(hasPattern(q, n < b.size ? n : b.size, b.seed)) << "op " << op;
      claim(q, n);
      fillPattern(q, n, b.seed, n < b.size ? n : b.size);
      b.p = q;
      b.size = n;
    }
    if (op % 5000 == 0) {
      for (const Block& b : *live) ASSERT_TRUE(hasPattern(b.p, b.size, b.seed));
      struct mallinfo mi = dlmallinfo();  // walks every chunk of every segment
      ASSERT_EQ(mi.uordblks + mi.fordblks, dlmalloc_footprint());
    }
  }
  for (const Block& b : *live) {
    ASSERT_TRUE(hasPattern(b.p, b.size, b.seed));
    dlfree(b.p);
  }
  live->clear();
  spans->clear();
  expectInUseBack(inUse);
  delete live;
  delete spans;
}
