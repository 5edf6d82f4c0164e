// A 600 dpi A4 page (4960 x 7016) in gray and in colour, encoded by our
// encoder (the encoding pass alone, and the measure-then-encode pair its
// caller runs, whose encoding call is handed the measured stream) and by
// libjpeg-turbo at the same quality and sampling. Prints megapixels per
// second for each and the ratio ours / libjpeg-turbo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#define XMD_H
#include <jpeglib.h>

#include "jpegenc.h"

namespace {

constexpr int kWidth = 4960, kHeight = 7016, kQuality = 75;

// A page-like picture: text-like stripes, gradients and flat paper.
const std::vector<BYTE>& PageRgb() {
  static const std::vector<BYTE> px = [] {
    std::vector<BYTE> v(size_t(kWidth) * kHeight * 3);
    uint32_t seed = 1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        BYTE* p = &v[(size_t(y) * kWidth + x) * 3];
        seed = seed * 1103515245u + 12345u;
        const bool text = (y / 40) % 3 == 0 && ((x / 7 + y / 9) % 5) < 2;
        const int n = int((seed >> 16) & 7);
        if (y > 3000 && y < 5000) {
          p[0] = BYTE(x * 255 / kWidth);
          p[1] = BYTE((y - 3000) * 255 / 2000);
          p[2] = BYTE(128 + 100 * std::sin(x * 0.01));
        } else {
          const BYTE c = text ? BYTE(20 + n) : BYTE(245 + n);
          p[0] = p[1] = p[2] = c;
        }
      }
    return v;
  }();
  return px;
}

// The encoder's source: bottom-up rows, 8 or 24 bits, blue first.
const std::vector<BYTE>& PageSource(int bpp) {
  static std::map<int, std::vector<BYTE>> cache;
  auto it = cache.find(bpp);
  if (it != cache.end()) return it->second;
  const auto& rgb = PageRgb();
  const size_t stride = ((size_t(kWidth) * bpp + 31) / 8) & ~size_t(3);
  std::vector<BYTE> src(stride * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    BYTE* row = &src[stride * size_t(kHeight - 1 - y)];
    for (int x = 0; x < kWidth; ++x) {
      const BYTE* p = &rgb[(size_t(y) * kWidth + x) * 3];
      if (bpp == 8) row[x] = BYTE((p[0] + 2 * p[1] + p[2]) / 4);
      else { row[3 * x] = p[2]; row[3 * x + 1] = p[1]; row[3 * x + 2] = p[0]; }
    }
  }
  return cache[bpp] = std::move(src);
}

JpegEncodeParams Params(int bpp) {
  const auto& src = PageSource(bpp);
  JpegEncodeParams p{};
  p.source = src.data();
  p.sourceSize = DWORD(src.size());
  p.width = kWidth;
  p.height = kHeight;
  p.bitsPerPixel = WORD(bpp);
  p.quality = kQuality;
  p.samplingCode = 0;
  p.componentOrder = 1;
  return p;
}

void Ours(benchmark::State& state, int bpp, bool withMeasure) {
  JpegEncodeParams p = Params(bpp);
  std::vector<BYTE> out;
  {
    JpegEncodeParams m = p;
    if (Jpeg_EncodeStart(&m, 0) != 0) state.SkipWithError("measure failed");
    out.resize(m.destinationSize);
    // The encoding call after a measure is handed the measured stream; a
    // refused call in between makes every timed encoding run the pipeline.
    JpegEncodeParams none{};
    Jpeg_EncodeStart(&none, 0);
  }
  for (auto _ : state) {
    if (withMeasure) {
      JpegEncodeParams m = p;
      Jpeg_EncodeStart(&m, 0);
    }
    p.destination = out.data();
    p.destinationSize = DWORD(out.size());
    if (Jpeg_EncodeStart(&p, 1) != 0) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(p.destinationSize);
}

void Libjpeg(benchmark::State& state, int bpp) {
  const auto& src = PageSource(bpp);
  const size_t stride = ((size_t(kWidth) * bpp + 31) / 8) & ~size_t(3);
  unsigned long size = 0;
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = bpp == 8 ? 1 : 3;
    c.in_color_space = bpp == 8 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kQuality, TRUE);
    c.dct_method = JDCT_ISLOW;
    c.optimize_coding = FALSE;
    jpeg_start_compress(&c, TRUE);
    // The same bottom-up rows, handed over top row first.
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<BYTE*>(&src[stride * size_t(kHeight - 1 - c.next_scanline)]);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    free(buf);
  }
  state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(size);
}

// Collects the MP/s figures to print the ratios at the end of the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("MP/s");
      if (it == r.counters.end()) continue;
      // With repetitions the median stands for the benchmark; else the run.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") medians_[r.run_name.function_name] = it->second.value;
      else if (r.run_type == Run::RT_Iteration) rates_[r.run_name.function_name] = it->second.value;
    }
  }
  void PrintRatios() const {
    std::printf("\n%-8s %14s %14s %14s %9s %9s\n", "page", "ours MP/s", "ours+measure", "libjpeg MP/s",
                "ratio", "ratio(2p)");
    for (const char* kind : {"gray", "colour"}) {
      const double ours = Get(std::string("Ours/") + kind), pair = Get(std::string("OursMeasureAndEncode/") + kind),
                   lj = Get(std::string("LibjpegTurbo/") + kind);
      std::printf("%-8s %14.1f %14.1f %14.1f %9.2f %9.2f\n", kind, ours, pair, lj, lj > 0 ? ours / lj : 0,
                  lj > 0 ? pair / lj : 0);
    }
  }

 private:
  double Get(const std::string& prefix) const {
    for (const auto* m : {&medians_, &rates_})
      for (const auto& [name, v] : *m)
        if (name.rfind(prefix, 0) == 0) return v;
    return 0;
  }
  std::map<std::string, double> rates_, medians_;
};

}  // namespace

BENCHMARK_CAPTURE(Ours, gray, 8, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Libjpeg, gray, 8)->Name("LibjpegTurbo/gray")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, colour, 24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Libjpeg, colour, 24)->Name("LibjpegTurbo/colour")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, gray, 8, true)->Name("OursMeasureAndEncode/gray")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, colour, 24, true)->Name("OursMeasureAndEncode/colour")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
