// Page lists far longer than a typed list: what checking them costs; and
// the per-page settings dialog opened on a list of 256 entries (its rows
// built, the constraint pass run and the dialog shown), which users feel
// above 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/list_constraints.h"
#include "dialogs/page_ranges.h"
#include "dialogs/per_page_dialog.h"
#include "dialogs/per_page_lists.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/library_state.h"
#include "pages/page_frame.h"
#include "plat/commctrl.h"
#include "plat/prsht.h"
#include "settings/sheet_context.h"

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

// The per-page settings dialog over a document sheet whose first list has
// 256 entries (the model allows that many); with argument 1 the first entry,
// a tab sheet with a caption, is chosen and the row picture (its tab drawn
// to scale) painted before the dialog closes.
void BM_OpenPerPageDialog(benchmark::State& state) {
  const bool drawn = state.range(0) == 1;
  const std::string dir = std::string(ZEMRA_PACKAGE_DIR) + "/";
  AttachLibrary(std::u16string(dir.begin(), dir.end()).c_str());
  const INT32 savedLimit = g_pModelTable->nPPSLVEditLines;
  g_pModelTable->nPPSLVEditLines = 256;
  std::vector<BYTE> doc(sheet::kDocBlockBytes);
  doc[0] = 1, doc[1] = 1;
  auto settings = std::make_unique<OEMDEV>(g_DefaultDocSettings);
  settings->CoverMFP.nPerPageList = 1;
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  OEMUIPSPARAM uips{};
  uips.cbSize = sizeof uips, uips.pOEMDM = settings.get(), uips.pPublicDM = &dm;
  const OEMUIPSPARAM* u = &uips;
  std::memcpy(doc.data() + sheet::kDocOemUipsParam, &u, sizeof u);
  auto* list = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
  InitPerPageListRecord(list, 1);
  list->nRows = 256;
  list->pRows = static_cast<BYTE*>(GlobalAlloc(GPTR, 256 * kInterSheetRowBytes));
  for (int i = 0; i < 256; ++i) {
    BYTE* e = list->pRows + size_t(i) * kInterSheetRowBytes;
    per_page::TemplateEntry(e);
    const std::string pages = std::to_string(i * 3 + 1) + "-" + std::to_string(i * 3 + 2);
    for (size_t k = 0; k < pages.size(); ++k) StoreField<WCHAR>(e, kPerPageTextAt + 2 * k, WCHAR(pages[k]));
    StoreField<INT32>(e, per_page::kIndexAt, i + 1);
  }
  StoreField<INT32>(list->pRows, kPerPageTabPaperAt, 1);
  per_page::SetEntryText(list->pRows, per_page::kCaptionAt, per_page::kCaptionUnits, u"Chapter 1\r\nResults");
  StoreField(doc.data() + sheet::kDocUiState, sheet::kUiInterSheetLists, list);
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(doc.data());
  int rows = 0;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog || !GetDlgItem(m.hwnd, 1539)) return;
    rows = int(SendDlgItemMessageW(m.hwnd, 1539, LVM_GETITEMCOUNT, 0, 0));
    if (drawn) {
      LVITEMW item{};
      item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendDlgItemMessageW(m.hwnd, 1539, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
      plat::ui::Pump();
      UpdateWindow(GetDlgItem(m.hwnd, 1235));
    }
    plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
  });
  for (auto _ : state)
    benchmark::DoNotOptimize(MyDialogBox(g_hDlgResInst, nullptr, 137, PerPageSettingDlgProc, reinterpret_cast<LPARAM>(&page)));
  plat::ui::OnModal({});
  state.counters["rows"] = rows;
  ReleaseInterSheetList(list);
  g_pModelTable->nPPSLVEditLines = savedLimit;
  DetachLibrary();
}
BENCHMARK(BM_OpenPerPageDialog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
