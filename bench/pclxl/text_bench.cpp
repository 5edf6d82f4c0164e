// A text-heavy page through the fax rendering core: 2,000 glyphs in 40 runs
// of 50 characters, one TrueType font downloaded into the printer with the
// page (its header, global tables and every character used), then the
// runs' text operators; pages per second. The anchor is a memcpy of the same
// number of bytes as the page's stream, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drv_internal.h"
#include "test_pdev.h"
#include "xl_encoder.h"
#include "xl_font.h"

namespace {

constexpr int kRuns = 40;
constexpr int kGlyphs = 50;
constexpr MIX kCopyPen = 0x0D0D;

struct Runs {
  std::vector<std::unique_ptr<plat::ddi::Text>> texts;
  Runs() {
    LOGFONTW lf{};
    lf.lfHeight = -50;
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"DejaVu Sans";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    const std::u16string words = u"The quick brown fox jumps over the lazy dog, 0123456789 times! ";
    for (int i = 0; i < kRuns; ++i) {
      std::u16string line;
      for (int k = 0; k < kGlyphs; ++k) line += words[static_cast<size_t>(i * 7 + k) % words.size()];
      auto t = std::make_unique<plat::ddi::Text>();
      t->Set(lf, line.c_str(), kGlyphs, 200, 200 + i * 160);
      texts.push_back(std::move(t));
    }
  }
  ~Runs() {
    for (auto& t : texts) DrvDestroyFont(&t->font);
  }
};

size_t DrawPage(TestPdev& p, SURFOBJ& so, Runs& runs) {
  plat::ddi::Brush brush;
  plat::ddi::Clip clip;
  for (auto& t : runs.texts)
    DrvTextOut(&so, &t->str, &t->font, &clip.obj, nullptr, nullptr, &brush.obj, nullptr, nullptr, kCopyPen);
  return p.Take().size();
}

void NewPage(TestPdev& p) {
  // A page of its own: the printer starts without the font.
  XL_RemoveDownloadedFonts(p.get());
  XL_ResetStateCache(p.get());
  p.Take();
}

void BM_TextPage(benchmark::State& state) {
  TestPdev p;
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  Runs runs;
  size_t bytes = 0;
  for (auto _ : state) {
    NewPage(p);
    bytes = DrawPage(p, so, runs);
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["stream bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond);

// The anchor: memcpy of a text page's stream size.
void BM_MemcpyAnchor(benchmark::State& state) {
  TestPdev p;
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(p.get());
  Runs runs;
  NewPage(p);
  const size_t n = DrawPage(p, so, runs);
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
