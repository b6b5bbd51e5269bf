// bench.exe alloc: one churn of small and mixed-size allocations and releases, run through
// the engine heap and through the C runtime's malloc/free in the same process.
//
//   alloc_ns_per_op   engine heap, nanoseconds per allocation or release
//   crt_ns_per_op     the runtime's heap, same sequence
//   alloc_vs_crt      the first divided by the second
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "alloc.h"
#include "bench.h"

namespace {

struct Op {
  uint32_t slot;
  uint32_t size;  // 0: release the slot
};

const int SLOTS = 4096;
const int OPS = 400000;

// Mostly small blocks (game objects, array storage), some medium, a few large ones.
std::vector<Op> makeChurn() {
  std::vector<Op> ops;
  ops.reserve(OPS + SLOTS);
  std::vector<bool> used(SLOTS, false);
  uint32_t rng = 2024;
  auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  for (int i = 0; i < OPS; ++i) {
    uint32_t slot = next() % SLOTS;
    if (used[slot]) {
      ops.push_back({slot, 0});
      used[slot] = false;
      continue;
    }
    uint32_t r = next() % 100, size;
    if (r < 70)
      size = 8 + next() % 120;
    else if (r < 95)
      size = 128 + next() % 1900;
    else if (r < 99)
      size = 2048 + next() % 30000;
    else
      size = 32768 + next() % 200000;
    ops.push_back({slot, size});
    used[slot] = true;
  }
  for (uint32_t s = 0; s < SLOTS; ++s)
    if (used[s]) ops.push_back({s, 0});
  return ops;
}

template <typename Alloc, typename Free>
double run(const std::vector<Op>& ops, Alloc alloc, Free release) {
  std::vector<void*> slots(SLOTS, nullptr);
  double t0 = benchSeconds();
  for (const Op& op : ops) {
    if (op.size) {
      void* p = alloc(op.size);
      *(volatile char*)p = 1;
      slots[op.slot] = p;
    } else {
      release(slots[op.slot]);
      slots[op.slot] = nullptr;
    }
  }
  return (benchSeconds() - t0) * 1e9 / (double)ops.size();
}

}  // namespace

VOXRISE_BENCH(alloc) {
  (void)argc;
  (void)argv;
  std::vector<Op> ops = makeChurn();
  double ours = 1e30, crt = 1e30;
  // best of three rounds each, alternating, after one warm-up round of each
  for (int round = 0; round < 4; ++round) {
    double a = run(ops, [](size_t n) { return dlmalloc(n); }, [](void* p) { dlfree(p); });
    double c = run(ops, [](size_t n) { return malloc(n); }, [](void* p) { free(p); });
    if (round == 0) continue;
    if (a < ours) ours = a;
    if (c < crt) crt = c;
  }
  benchReport("alloc_ns_per_op", ours);
  benchReport("crt_ns_per_op", crt);
  benchReport("alloc_vs_crt", ours / crt);
  return 0;
}
