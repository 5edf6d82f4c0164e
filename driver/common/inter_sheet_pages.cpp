#include "inter_sheet_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Within an entry.
constexpr DWORD kEntryBytes = 574;
constexpr size_t kPageListUnits = 33;  // wide text at 0
constexpr size_t kKind = 66, kTabFlag = 82, kTabText = 86;
// Page numbers beyond any document are read as this, so that renumbering
// never overflows.
constexpr INT32 kMaxPage = 100000000;

template <typename T>
T Field(const BYTE* p, size_t at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// The (first, last) pairs of a page list "2,5-7": empty items are skipped,
// numbers are the leading digits of each side (0 when there are none).
template <typename Char>
std::vector<std::pair<INT32, INT32>> ParsePageList(std::basic_string_view<Char> text) {
  std::vector<std::pair<INT32, INT32>> pairs;
  auto number = [](std::basic_string_view<Char> s) {
    INT32 n = 0;
    for (Char c : s) {
      if (c < Char('0') || c > Char('9')) break;
      n = std::min<INT32>(n * 10 + INT32(c - Char('0')), kMaxPage);
    }
    return n;
  };
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(Char(','), at);
    if (comma == std::basic_string_view<Char>::npos) comma = text.size();
    const auto item = text.substr(at, comma - at);
    at = comma + 1;
    if (item.empty()) continue;
    const size_t dash = item.find(Char('-'));
    if (dash == std::basic_string_view<Char>::npos)
      pairs.emplace_back(number(item), number(item));
    else
      pairs.emplace_back(number(item.substr(0, dash)), number(item.substr(dash + 1)));
  }
  return pairs;
}

std::u16string PageListText(const BYTE* entry) {
  std::u16string text;
  for (size_t i = 0; i < kPageListUnits; ++i) {
    const char16_t c = Field<char16_t>(entry, 2 * i);
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

bool HasTabText(const BYTE* entry) { return Field<INT32>(entry, kTabFlag) != 0 && Field<char16_t>(entry, kTabText) != 0; }

// Records before the others: the smaller last page as written, the smaller
// first page, kind 4 before other kinds, any kind before kind 0, the
// earlier entry.
bool RecordBefore(const PageRangeRecord* a, const PageRangeRecord* b) {
  if (a->last != b->last) return a->last < b->last;
  if (a->first != b->first) return a->first < b->first;
  if ((a->kind == 4) != (b->kind == 4)) return a->kind == 4;
  if ((a->kind != 0) != (b->kind != 0)) return a->kind != 0;
  return a->entryIndex < b->entryIndex;
}

void Shift(PageRangeRecord* r, INT32 by) {
  r->newFirst += by;
  r->newLast += by;
}

// Counting modes 0 and 1: a tab sheet of kind 0 is inserted before its page
// and moves every later page on; kind 4 without text takes the place of the
// page before it, with text it is inserted at its page.
void RenumberInsertedPages(std::vector<PageRangeRecord*>& sorted) {
  const size_t n = sorted.size();
  for (size_t i = 0; i < n; ++i) {
    PageRangeRecord* r = sorted[i];
    if (r->kind != 0 || r->hasText != 1) continue;
    const INT32 p = r->newFirst;
    Shift(r, 1);
    r->outputKind = 1;
    for (size_t j = i + 1; j < n; ++j)
      if (sorted[j]->newFirst > p) Shift(sorted[j], 1);
  }
  for (size_t i = 0; i < n; ++i) {
    PageRangeRecord* r = sorted[i];
    if (r->kind != 4) continue;
    const INT32 p = r->newFirst;
    if (!r->hasText) {
      Shift(r, -1);
      continue;
    }
    r->outputKind = 1;
    size_t start = 0;
    while (start < n && sorted[start]->first != r->first) ++start;
    for (size_t j = start; j < n; ++j)
      if (j != i && sorted[j]->newFirst >= p) Shift(sorted[j], 1);
  }
}

// Counting mode 2: one pass, decided by the tab-text flag.
void RenumberInsertedPagesMode2(std::vector<PageRangeRecord*>& sorted) {
  const size_t n = sorted.size();
  for (size_t i = 0; i < n; ++i) {
    PageRangeRecord* r = sorted[i];
    if (r->kind == 4 && r->tabTextFlag == 0) {
      Shift(r, -1);
    } else if ((r->kind == 0 || r->kind == 4) && r->tabTextFlag == 1) {
      const INT32 p = r->newFirst;
      if (r->kind == 0) Shift(r, 1);
      r->outputKind = 1;
      for (size_t j = i + 1; j < n; ++j)
        if (sorted[j]->newFirst >= p) Shift(sorted[j], 1);
    }
  }
}

}  // namespace

bool IsFrontPageRange(const PageRangeRecord& r, int mode) {
  if (mode == 0 || mode == 1) return r.newFirst == 0 || (r.newFirst == 1 && r.kind == 4 && r.hasText == 1);
  if (mode == 2) return r.kind == 4 && r.tabTextFlag == 0 && r.newFirst == 0;
  return false;
}

void FormatPageRangeItem(const PageRangeRecord& r, int mode, bool comma, std::string* out) {
  char item[40];
  const bool front = IsFrontPageRange(r, mode);
  if (r.newFirst == r.newLast)
    front ? std::snprintf(item, sizeof item, "F") : std::snprintf(item, sizeof item, "%ld", long(r.newFirst));
  else if (front)
    std::snprintf(item, sizeof item, "F-%ld", long(r.newLast));
  else
    std::snprintf(item, sizeof item, "%ld-%ld", long(r.newFirst), long(r.newLast));
  if (comma) out->push_back(',');
  *out += item;
}

std::vector<PageRangeRecord> ExpandInterSheetPageRanges(const BYTE* rows, DWORD count) {
  std::vector<PageRangeRecord> records;
  for (DWORD i = 0; rows && i < count; ++i) {
    const BYTE* e = rows + size_t(i) * kEntryBytes;
    const std::u16string text = PageListText(e);
    INT32 item = 0;
    for (const auto& [first, last] : ParsePageList<char16_t>(text)) {
      PageRangeRecord r;
      r.kind = Field<INT32>(e, kKind);
      r.outputKind = r.kind;
      r.hasText = HasTabText(e) ? 1 : 0;
      r.tabTextFlag = Field<INT32>(e, kTabFlag) ? 1 : 0;
      r.entryIndex = INT32(i);
      r.itemIndex = item++;
      r.first = r.newFirst = first;
      r.last = r.newLast = last;
      records.push_back(r);
    }
  }
  return records;
}

std::vector<PageRangeRecord*> SortAndRenumber(std::vector<PageRangeRecord>& records, int countingMode) {
  std::vector<PageRangeRecord*> sorted;
  sorted.reserve(records.size());
  for (PageRangeRecord& r : records) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), RecordBefore);
  if (countingMode == 2)
    RenumberInsertedPagesMode2(sorted);
  else
    RenumberInsertedPages(sorted);
  return sorted;
}

PerPageIndexTable BuildPerPageIndexTable(const BYTE* rows, DWORD count, int countingMode) {
  PerPageIndexTable t;
  if (!rows) count = 0;
  std::vector<PageRangeRecord> records = ExpandInterSheetPageRanges(rows, count);
  SortAndRenumber(records, countingMode);
  std::vector<bool> selected(count, false);
  for (const PageRangeRecord& r : records)
    if (!selected[size_t(r.entryIndex)] && IsFrontPageRange(r, countingMode)) {
      selected[size_t(r.entryIndex)] = true;
      t.order.push_back(DWORD(r.entryIndex));
    }
  for (DWORD i = 0; i < count; ++i)
    if (!selected[i]) t.order.push_back(i);
  t.texts.assign(count, {});
  t.outputKinds.assign(count, 0);
  for (DWORD slot = 0; slot < count; ++slot) {
    const DWORD e = t.order[slot];
    bool firstItem = true;
    for (const PageRangeRecord& r : records) {
      if (DWORD(r.entryIndex) != e) continue;
      if (firstItem) t.outputKinds[slot] = r.outputKind;
      FormatPageRangeItem(r, countingMode, !firstItem, &t.texts[slot]);
      firstItem = false;
    }
  }
  return t;
}

std::string FormatChapterPageList(const PerPageList& list, int countingMode, std::u16string_view chapter, size_t capacity) {
  if (chapter.empty() || !chapter[0]) return {};
  chapter = chapter.substr(0, std::min(chapter.find(u'\0'), size_t(511)));
  std::vector<PageRangeRecord> records = ExpandInterSheetPageRanges(list.rows, list.count);
  std::vector<PageRangeRecord*> sorted = SortAndRenumber(records, countingMode);
  std::vector<std::pair<INT32, INT32>> pairs = ParsePageList<char16_t>(chapter);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  // Chapter pages after an inserted sheet move on with their page.
  std::vector<INT32> inserted;
  for (const PageRangeRecord* r : sorted) {
    if ((r->kind != 0 && r->kind != 4) || r->hasText != 1) continue;
    const INT32 p = r->newFirst;
    for (auto& [first, last] : pairs)
      if (first > p) ++first, ++last;
    inserted.push_back(p);
  }
  // The chapter pages in ascending order without the inserted sheets' own
  // pages. The ranges are walked rather than mapped page by page, so a huge
  // range costs no more than the text it produces.
  std::vector<std::pair<INT32, INT32>> ranges;
  for (auto [first, last] : pairs)
    if (last >= 1 && first <= last) ranges.emplace_back(std::max<INT32>(first, 1), last);
  std::sort(ranges.begin(), ranges.end());
  std::string out;
  INT32 next = 1;  // the lowest page not yet written
  for (auto [first, last] : ranges) {
    for (INT32 page = std::max(first, next); page <= last; ++page) {
      next = page + 1;
      if (std::find(inserted.begin(), inserted.end(), page) != inserted.end()) continue;
      const std::string item = (out.empty() ? "" : ",") + std::to_string(page);
      if (out.size() + item.size() + 1 > capacity) return out;
      out += item;
    }
  }
  return out;
}

