// zemra model dump on generated model data files of 4 096, 16 384 and 65 536
// entries per table (an option table of 148-byte records whose display order
// runs backwards and whose default sits in the middle, and a chain table),
// against the anchor of copying the same file to /dev/null with cat, both
// as a child process. Prints, for each size, the median time per entry and
// the ratio to the anchor; a dump whose time grows with the entries alone
// keeps both flat as the file grows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kTools = ZEMRA_TOOLS_DIR;

const fs::path& Folder() {
  static const fs::path dir = [] {
    char tmpl[] = "/tmp/dump_bench_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return fs::path(d ? d : "/tmp");
  }();
  return dir;
}

int Run(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The compiled file of n entries per table, made at first use.
std::string File(int n) {
  static std::map<int, std::string> files;
  if (auto it = files.find(n); it != files.end()) return it->second;
  auto key = [](int i) { return "K" + std::to_string(1000000 + i); };
  std::string text = "file model\ntable Options record 148 nochain\n  default " + key(n / 2) + "\n  order";
  for (int i = n - 1; i >= 0; --i) text += " " + key(i);
  text += "\n";
  for (int i = 0; i < n; ++i)
    text += "  entry " + key(i) + " value " + std::to_string(i) + " wide \"Option " + std::to_string(i) + "\" @16 str8[128] \"T" +
            std::to_string(i) + "\"\n";
  text += "end\ntable Chain\n";
  for (int i = 0; i < n; ++i) text += "  entry " + key(i) + " wide \"" + std::to_string(i) + "\"\n";
  text += "end\n";
  const fs::path in = Folder() / ("dump_" + std::to_string(n) + ".txt");
  const fs::path out = Folder() / ("DUMP" + std::to_string(n) + "_D.WRB");
  std::ofstream(in, std::ios::binary) << text;
  if (Run(kTools + "/wrbc '" + in.string() + "' '" + out.string() + "'") != 0) std::fprintf(stderr, "dump_bench: wrbc failed\n");
  return files[n] = out.string();
}

void Dump(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string cmd = kTools + "/zemra model dump '" + File(n) + "' > /dev/null";
  for (auto _ : state)
    if (Run(cmd) != 0) state.SkipWithError("zemra model dump failed");
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(Dump)->RangeMultiplier(4)->Range(4096, 65536)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The anchor: the same file copied to /dev/null by a child process.
void Cat(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string cmd = "cat '" + File(n) + "' > /dev/null";
  for (auto _ : state)
    if (Run(cmd) != 0) state.SkipWithError("cat failed");
}
BENCHMARK(Cat)->RangeMultiplier(4)->Range(4096, 65536)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the medians while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") medians[r.run_name.function_name][std::stoi(r.run_name.args)] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::map<int, double>> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [args, dump] : reporter.medians["Dump"]) {
    const double cat = reporter.medians["Cat"][args];
    const double entries = 2.0 * args;
    std::printf("%d entries per table: dump %.1f us per 1000 entries, dump / cat (medians) %.1f\n", args,
                dump * 1000.0 / entries * 1000.0, cat > 0 ? dump / cat : 0.0);
  }
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
