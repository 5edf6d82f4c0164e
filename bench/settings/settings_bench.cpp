// A whole attach and detach of the user-interface library's tables on the
// sample model, and what the tables take in memory.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include "dproc.h"
#include "model/model_table.h"
#include "model/paper_list.h"

namespace {

std::u16string PackageDir() {
  const std::string s = std::string(ZEMRA_PACKAGE_DIR) + "/";
  return std::u16string(s.begin(), s.end());
}

void BM_AttachDetach(benchmark::State& state) {
  const std::u16string dir = PackageDir();
  for (auto _ : state) {
    AttachLibrary(dir.c_str());
    benchmark::DoNotOptimize(g_pModelTable);
    DetachLibrary();
  }
}
BENCHMARK(BM_AttachDetach)->Unit(benchmark::kMillisecond);

void BM_TableMemory(benchmark::State& state) {
  const std::u16string dir = PackageDir();
  size_t bytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    AttachLibrary(dir.c_str());
    bytes = mallinfo2().uordblks - before;
    state.PauseTiming();
    DetachLibrary();
    state.ResumeTiming();
  }
  state.counters["table_bytes"] = double(bytes);
  state.counters["model_table_bytes"] = double(sizeof(ModelTable));
}
BENCHMARK(BM_TableMemory)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
