// Model data reader: open the sample model data file and walk every table
// (every entry's key and texts), against reading the same bytes with one
// read into memory. Prints the ratio of the two medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model_data_file.h"

namespace {

const std::string kFile = std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAA_D.WRB";

// The bytes of the file with one read into a buffer of the file's size
// (not filled first: the read alone, as the reader's own buffer).
void OneRead(benchmark::State& state) {
  for (auto _ : state) {
    int fd = ::open(kFile.c_str(), O_RDONLY);
    off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    const size_t bytes = static_cast<size_t>(size > 0 ? size : 1);
    std::unique_ptr<char[]> buf(new char[bytes]);
    ssize_t n = ::read(fd, buf.get(), bytes);
    ::close(fd);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf.get());
  }
}
BENCHMARK(OneRead)->Repetitions(9)->ReportAggregatesOnly(true);

void OpenAndWalk(benchmark::State& state) {
  std::u16string path(kFile.begin(), kFile.end());
  size_t entries = 0;
  // The table names, kept as the headers hold them; their storage is made
  // once, so that what is timed is the reader's work.
  std::vector<std::array<char, sizeof(ModelTableHeader::szName) + 1>> names;
  for (auto _ : state) {
    ModelDataFile* f = OpenModelDataFile(path.c_str());
    names.clear();
    ForEachModelDataTable(f, false, [&](DWORD, const ModelTableHeader& h) {
      std::memcpy(names.emplace_back().data(), h.szName, sizeof h.szName);
      return true;
    });
    for (const auto& n : names) {
      WalkModelTableDisplayOrder(f, n.data(), [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
        WCHAR w[kModelMaxText16];
        char a[kModelMaxText8];
        if (e.dwValue16) ReadModelDataWideString(f, e.dwValue16, w);
        if (e.dwValue8) ReadModelDataString(f, e.dwValue8, a);
        benchmark::DoNotOptimize(key);
        ++entries;
        return true;
      });
    }
    CloseModelDataFile(f);
  }
  state.counters["entries"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kAvgIterations);
}
BENCHMARK(OpenAndWalk)->Repetitions(9)->ReportAggregatesOnly(true);

// Keeps the medians while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto read = reporter.medians.find("OneRead"), walk = reporter.medians.find("OpenAndWalk");
  if (read != reporter.medians.end() && walk != reporter.medians.end() && read->second > 0)
    std::printf("open and walk / one read (medians): %.2f\n", walk->second / read->second);
  benchmark::Shutdown();
  return 0;
}
