// Compresses a 600 dpi A4 page of mixed content (margins, text, a photo),
// 24 bits a pixel, row by row with each row coding and runs the ink test
// over it; copies the same bytes with memcpy in the same run and prints each
// method's speed and its ratio to memcpy. BM_DeltaRowFaxText codes what a
// black-and-white fax sends most: a page of text as Ghostscript draws it at
// one bit a pixel, row against row.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "xl_compress.h"

namespace {

constexpr int kWidth = 4960;   // 8.27 in at 600 dpi
constexpr int kHeight = 7016;  // 11.69 in
constexpr int kRowBytes = kWidth * 3;
constexpr int kStride = (kRowBytes + 3) & ~3;

const std::vector<BYTE>& Page() {
  static const std::vector<BYTE> page = [] {
    std::vector<BYTE> p(static_cast<size_t>(kStride) * kHeight, 255);
    std::mt19937 rng(1);
    for (int y = 300; y < kHeight - 300; ++y) {
      BYTE* row = p.data() + static_cast<size_t>(y) * kStride;
      if (y >= 2500 && y < 4500) {
        // A photo in the middle of the page: smooth colour with noise.
        for (int x = 800; x < 4160; ++x) {
          int n = static_cast<int>(rng() % 9) - 4;
          row[3 * x] = static_cast<BYTE>((x / 16 + y / 32 + n) & 0xFF);
          row[3 * x + 1] = static_cast<BYTE>((y / 8 + n) & 0xFF);
          row[3 * x + 2] = static_cast<BYTE>((x / 8 + 128 + n) & 0xFF);
        }
      } else if (y % 100 < 60) {
        // Lines of text: dark strokes of a few pixels across the text column.
        for (int x = 300; x < kWidth - 300; ++x)
          if (((x * 7 + y / 3) % 23) < 3 && ((x / 60) % 8) != 7) std::memset(row + 3 * x, 0, 3);
      }
    }
    return p;
  }();
  return page;
}

void BM_Memcpy(benchmark::State& state) {
  const auto& page = Page();
  std::vector<BYTE> out(kStride);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(out.data(), page.data() + static_cast<size_t>(y) * kStride, kStride);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}

// The same bytes copied into a second page: the speed of memory to memory.
void BM_MemcpyPage(benchmark::State& state) {
  const auto& page = Page();
  std::vector<BYTE> out(page.size());
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(out.data() + static_cast<size_t>(y) * kStride, page.data() + static_cast<size_t>(y) * kStride,
                  kStride);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}

void BM_PackBits(benchmark::State& state) {
  const auto& page = Page();
  std::vector<BYTE> out(PackBitsBound(kStride));
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (int y = 0; y < kHeight; ++y) {
      DWORD n = PackBitsEncode(out.data(), page.data() + static_cast<size_t>(y) * kStride, kStride,
                               static_cast<DWORD>(out.size()));
      coded += n > static_cast<DWORD>(kStride) ? kStride : n;  // raw when longer
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * page.size());
  state.counters["coded_MB"] = static_cast<double>(coded) / 1e6;
}

void BM_DeltaRow(benchmark::State& state) {
  const auto& page = Page();
  std::vector<BYTE> out(DeltaRowBound(kRowBytes));
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    const BYTE* seed = nullptr;
    for (int y = 0; y < kHeight; ++y) {
      const BYTE* row = page.data() + static_cast<size_t>(y) * kStride;
      DWORD n = seed ? DeltaRowEncodeRow(row, seed, out.data(), kRowBytes, static_cast<DWORD>(out.size()))
                     : DeltaRowEncodeFirstRow(row, out.data(), kRowBytes, static_cast<DWORD>(out.size()));
      coded += 2 + n;
      seed = row;
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * page.size());
  state.counters["coded_MB"] = static_cast<double>(coded) / 1e6;
}

// A Letter page of text (fifty lines of 11-point Helvetica) at 600 dpi, one
// bit a pixel (1 black) as Ghostscript renders it: its rows, and their width
// in bytes. Empty when Ghostscript is missing.
struct OneBitPage {
  std::vector<BYTE> bits;
  DWORD rowBytes = 0, rows = 0;
};

const OneBitPage& TextPage() {
  static const OneBitPage page = [] {
    OneBitPage p;
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "zemra-compressbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return p;
    const fs::path dir = tmpl;
    {
      std::ofstream ps(dir / "page.ps");
      ps << "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
      for (int l = 0; l < 50; ++l)
        ps << "72 " << 750 - l * 13 << " moveto (Line " << l
           << ": figures, remarks and the totals of the period, carried over to the next page.) show\n";
      ps << "showpage\n";
    }
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r600 -g5100x6600 -sOutputFile='" +
                            (dir / "page.pbm").string() + "' '" + (dir / "page.ps").string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream in(dir / "page.pbm", std::ios::binary);
      std::string magic;
      int w = 0, h = 0;
      in >> magic >> std::ws;
      while (in.peek() == '#') in.ignore(1 << 16, '\n');  // Ghostscript's comment
      in >> w >> h;
      in.get();
      if (magic == "P4" && w > 0 && h > 0) {
        p.rowBytes = static_cast<DWORD>((w + 7) / 8);
        p.rows = static_cast<DWORD>(h);
        p.bits.resize(size_t(p.rowBytes) * p.rows);
        if (!in.read(reinterpret_cast<char*>(p.bits.data()), std::streamsize(p.bits.size()))) p.bits.clear();
      }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return p;
  }();
  return page;
}

void BM_DeltaRowFaxText(benchmark::State& state) {
  const OneBitPage& page = TextPage();
  if (page.bits.empty()) return state.SkipWithError("Ghostscript did not render the page");
  // The text column (the engine sends the columns that carry ink).
  const DWORD from = 600 / 8, width = page.rowBytes - 2 * from;
  std::vector<BYTE> out(size_t(width) * 2 + 16);
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (DWORD y = 1; y < page.rows; ++y) {
      const BYTE* row = page.bits.data() + size_t(y) * page.rowBytes + from;
      coded += 2 + DeltaRowEncodeRow(row, row - page.rowBytes, out.data(), static_cast<INT>(width),
                                     static_cast<DWORD>(out.size()));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t(width) * (page.rows - 1));
  state.counters["coded_MB"] = static_cast<double>(coded) / 1e6;
}

void BM_RowHasInk(benchmark::State& state) {
  const auto& page = Page();
  for (auto _ : state) {
    int inked = 0;
    for (int y = 0; y < kHeight; ++y) inked += RowHasInk(page.data() + static_cast<size_t>(y) * kStride, 24, kWidth * 24);
    benchmark::DoNotOptimize(inked);
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PackBits)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeltaRow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeltaRowFaxText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RowHasInk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median speed of each benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name != "median") continue;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) speeds_[r.run_name.function_name] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double rows = speeds_["BM_Memcpy"], page = speeds_["BM_MemcpyPage"];
    std::printf("\nmedian speed over the page (%.1f MB); ratio to memcpy of the same bytes row by row into\n"
                "one row buffer (as the coders write), and into a second page (memory to memory):\n",
                static_cast<double>(Page().size()) / 1e6);
    for (const auto& [name, bps] : speeds_)
      std::printf("  %-14s %9.1f MB/s  ratio %.3f  page ratio %.3f\n", name.c_str(), bps / 1e6,
                  rows > 0 ? bps / rows : 0.0, page > 0 ? bps / page : 0.0);
  }

 private:
  std::map<std::string, double> speeds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
