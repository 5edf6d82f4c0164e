// A vector page through the fax rendering core: 5,000 path segments (500
// filled polygons of ten points and 500 stroked polylines of ten points)
// written as PCL XL paths into a recorded page; pages per second. The same
// page drawn under one complex clip (a region of 20 rectangles, as a
// document's clip region reaches the core). The anchor is a memcpy of the
// same number of bytes as the page's stream, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "drv_internal.h"
#include "test_pdev.h"
#include "xl_encoder.h"

namespace {

constexpr int kShapes = 500;
constexpr int kPoints = 10;
constexpr MIX kCopyPen = 0x0D0D;

struct Shapes {
  std::vector<plat::ddi::Path> paths{static_cast<size_t>(2 * kShapes)};
  Shapes() {
    for (int i = 0; i < 2 * kShapes; ++i) {
      plat::ddi::Path::Sub sub;
      sub.closed = i < kShapes;
      const LONG x0 = 100 + (i % 40) * 110, y0 = 100 + (i / 40) * 150;
      for (int k = 0; k < kPoints; ++k)
        sub.points.push_back({(x0 + (k * 37) % 100) * 16, (y0 + (k * 53) % 140) * 16});
      paths[static_cast<size_t>(i)].subs.push_back(std::move(sub));
      paths[static_cast<size_t>(i)].Finish();
    }
  }
};

size_t DrawPage(TestPdev& p, SURFOBJ& so, Shapes& shapes, CLIPOBJ* clip = nullptr) {
  plat::ddi::Brush brush;
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.elWidth.e = 3;
  for (int i = 0; i < 2 * kShapes; ++i) {
    brush.obj.iSolidColor = static_cast<ULONG>(i * 0x010203) & 0xFFFFFF;
    if (i < kShapes)
      DrvFillPath(&so, &shapes.paths[static_cast<size_t>(i)].obj, clip, &brush.obj, nullptr, kCopyPen,
                  FP_ALTERNATEMODE);
    else
      DrvStrokePath(&so, &shapes.paths[static_cast<size_t>(i)].obj, clip, nullptr, &brush.obj, nullptr, &la,
                    kCopyPen);
  }
  return p.Take().size();
}

void BM_VectorPage(benchmark::State& state) {
  TestPdev p;
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  Shapes shapes;
  size_t bytes = 0;
  for (auto _ : state) {
    XL_ResetStateCache(p.get());
    bytes = DrawPage(p, so, shapes);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["stream bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VectorPage)->Unit(benchmark::kMillisecond);

void BM_VectorPageUnderComplexClip(benchmark::State& state) {
  TestPdev p;
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  Shapes shapes;
  std::vector<RECTL> rects;
  for (LONG i = 0; i < 20; ++i) rects.push_back({100 + 200 * (i % 10), 100 + 700 * (i / 10), 250 + 200 * (i % 10), 700 + 700 * (i / 10)});
  plat::ddi::Clip clip;
  clip.Set(rects);
  size_t bytes = 0;
  for (auto _ : state) {
    XL_ResetStateCache(p.get());
    bytes = DrawPage(p, so, shapes, &clip.obj);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["stream bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VectorPageUnderComplexClip)->Unit(benchmark::kMillisecond);

// The anchor: memcpy of a vector page's stream size.
void BM_MemcpyAnchor(benchmark::State& state) {
  TestPdev p;
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  Shapes shapes;
  const size_t n = DrawPage(p, so, shapes);
  std::vector<BYTE> a(n, 1), b(n);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
