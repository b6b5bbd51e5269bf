// Benchmark program: one subcommand per area, each printing "name: value" lines.
//
//   VOXRISE_BENCH(alloc) { ... benchReport("alloc_ns_per_op", ns); return 0; }
//
// Every bench_*.cpp of this folder is compiled into bench.exe; `bench.exe NAME [args]`
// runs one subcommand, `bench.exe` alone runs all of them.
#pragma once

struct BenchEntry {
  const char* name;
  int (*run)(int argc, char** argv);
  BenchEntry* next;
};

struct BenchRegistrar {
  BenchRegistrar(BenchEntry* entry);
};

// Monotonic wall clock in seconds.
double benchSeconds();
// Prints "name: value" on its own line and flushes.
void benchReport(const char* name, double value);

#define VOXRISE_BENCH(id)                                                       \
  static int bench_##id(int argc, char** argv);                                 \
  static BenchEntry benchEntry_##id = {#id, bench_##id, nullptr};               \
  static BenchRegistrar benchReg_##id(&benchEntry_##id);                        \
  static int bench_##id(int argc, char** argv)
