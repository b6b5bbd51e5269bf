#include "bench.h"

#include <chrono>
#include <cstdio>
#include <cstring>

static BenchEntry* benchHead = nullptr;

BenchRegistrar::BenchRegistrar(BenchEntry* entry) {
  // keep registration order stable: append
  BenchEntry** p = &benchHead;
  while (*p) p = &(*p)->next;
  *p = entry;
}

double benchSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void benchReport(const char* name, double value) {
  std::printf("%s: %.6g\n", name, value);
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    int rc = 0;
    for (BenchEntry* e = benchHead; e; e = e->next) rc |= e->run(0, nullptr);
    return rc;
  }
  for (BenchEntry* e = benchHead; e; e = e->next)
    if (std::strcmp(e->name, argv[1]) == 0) return e->run(argc - 2, argv + 2);
  std::fprintf(stderr, "unknown benchmark '%s'; known:", argv[1]);
  for (BenchEntry* e = benchHead; e; e = e->next) std::fprintf(stderr, " %s", e->name);
  std::fprintf(stderr, "\n");
  return 2;
}
