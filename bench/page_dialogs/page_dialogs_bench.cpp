// Page lists far longer than a typed list: what checking them costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dialogs/page_ranges.h"

namespace {

constexpr int kRanges = 10000;

// 10,000 ranges of up to three pages, apart from each other, in shuffled
// order (pages up to about 50,000, so the highest page is raised).
std::u16string SeparateRanges() {
  std::vector<std::string> items;
  for (int i = 0; i < kRanges; ++i) {
    const int first = 5 * i + 1;
    items.push_back(i % 3 ? std::to_string(first) + "-" + std::to_string(first + i % 3) : std::to_string(first));
  }
  std::shuffle(items.begin(), items.end(), std::mt19937(52));
  std::u16string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += u',';
    out.append(s.begin(), s.end());
  }
  return out;
}

// 10,000 ranges that all share pages.
std::u16string ClashingRanges() {
  std::u16string out;
  for (int i = 0; i < kRanges; ++i) {
    if (i) out += u',';
    const std::string s = std::to_string(1 + i % 97) + "-" + std::to_string(9999 - i % 89);
    out.append(s.begin(), s.end());
  }
  return out;
}

PageRangeLimits Limits() {
  PageRangeLimits l;
  l.highestPage = 60000;
  l.totalPages = 60000;
  return l;
}

// Parse, sort, check, merge and write the canonical text.
int CheckList(const std::u16string& text, std::u16string* out) {
  std::vector<std::vector<PageRangeItem>> lists(1);
  if (const int r = ParsePageRangeItems(text, 0, kNoEntryPaperSource, 0, Limits(), &lists[0])) return r;
  std::sort(lists[0].begin(), lists[0].end(), ComparePageRangeItems);
  std::vector<PageRangeItem> overlaps;
  if (const int r = CheckPageListsOverlap(lists, Limits(), &overlaps)) return FormatPageRangeText(overlaps, out), r;
  MergeAdjacentPageRanges(&lists[0]);
  return FormatPageRangeText(lists[0], out);
}

void BM_SeparateRanges(benchmark::State& state) {
  const std::u16string text = SeparateRanges();
  for (auto _ : state) {
    std::u16string out;
    if (CheckList(text, &out) != kPageRangeOk) state.SkipWithError("list refused");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SeparateRanges)->Unit(benchmark::kMillisecond);

void BM_ClashingRanges(benchmark::State& state) {
  const std::u16string text = ClashingRanges();
  for (auto _ : state) {
    std::u16string out;
    if (CheckList(text, &out) != kPageRangeOverlap) state.SkipWithError("no overlap found");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ClashingRanges)->Unit(benchmark::kMillisecond);

// Anchor: sorting the 10,000 ranges of the first list, nothing else.
void BM_AnchorSortRanges(benchmark::State& state) {
  std::vector<PageRangeItem> items;
  ParsePageRangeItems(SeparateRanges(), 0, kNoEntryPaperSource, 0, Limits(), &items);
  for (auto _ : state) {
    std::vector<PageRangeItem> copy = items;
    std::sort(copy.begin(), copy.end(), ComparePageRangeItems);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_AnchorSortRanges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
