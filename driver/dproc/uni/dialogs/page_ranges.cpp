// Page lists: parsing, overlap and total-page checks, and the canonical form.
#include "dialogs/page_ranges.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "byte_fields.h"
#include "constraints/list_constraints.h"

namespace {

constexpr std::u16string_view kDigits = u"0123456789";
constexpr std::u16string_view kListChars = u"0123456789-,";
// A number past this stops growing: it is above every highest page anyway.
constexpr UINT32 kNumberCap = 100000000;

// Expects digits alone, which both callers' CheckPageNumberText has made sure of. The cap is
// tested after each digit, so n is below 100000000 before it is multiplied and the result stays
// under 1000000000, which fits 32 bits. "4294967297" stops at its ninth digit with the cap instead
// of wrapping to 1.
UINT32 NumberOf(std::u16string_view digits) {
  UINT32 n = 0;
  for (char16_t c : digits) {
    n = n * 10 + static_cast<UINT32>(c - u'0');
    if (n >= kNumberCap) return kNumberCap;
  }
  return n;
}

// Types 0 and 4 each get a class of their own; all other values share class 2.
int PrintTypeClass(INT32 printType) { return printType == 0 ? 0 : printType == 4 ? 1 : 2; }
// The post-inserter trays.
int PaperSourceClass(INT32 paperSource) { return paperSource == 1001 || paperSource == 1002 ? 1 : 0; }

// The text of a terminated buffer of at most units characters.
std::u16string_view TextOf(const WCHAR* text, size_t units) {
  // The scan stops at units when no terminator turns up. Callers pass the capacity less one, so
  // the last unit of the buffer is not read.
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return {text, n};
}

}  // namespace

// The first character outside allowed picks the code. With kDigits a dash means a second dash in
// the item, since the parser has already split at the first: "1-2-3" arrives here as "2-3". With
// kListChars, commas and dashes pass and are judged later, item by item.
int CheckPageListChars(std::u16string_view text, std::u16string_view allowed) {
  if (allowed.empty()) return kPageRangeMissing;
  if (text.empty()) return kPageRangeEmptyNumber;
  const size_t at = text.find_first_not_of(allowed);
  if (at == std::u16string_view::npos) return kPageRangeOk;
  if (text[at] == u',') return kPageRangeLeadingComma;
  if (text[at] == u'-') return kPageRangeTwoDashes;
  return kPageRangeBadChar;
}

// Characters are checked before the leading zero, so "0-2" as the second half of an item is
// reported for its extra dash and "05" for its zero.
int CheckPageNumberText(std::u16string_view text) {
  if (text.empty()) return kPageRangeEmptyNumber;
  if (const int r = CheckPageListChars(text, kDigits)) return r;
  return text[0] == u'0' ? kPageRangeZero : kPageRangeOk;
}

// Ranges are gathered in a local vector and appended once the whole text has passed, so a refused
// text leaves items as it was. "5-3,9," appends 3-5 and 9-9, in typed order; sorting is left to
// the caller.
int ParsePageRangeItems(std::u16string_view text, INT32 printType, INT32 paperSource, INT32 singlePage,
                        const PageRangeLimits& limits, std::vector<PageRangeItem>* items) {
  if (!items) return kPageRangeMissing;
  if (text.empty()) return kPageRangeOk;
  // The whole text is scanned before any item is parsed, so a bad character late in the list wins
  // over an earlier error: "0,x" is a bad character, not a zero.
  if (const int r = CheckPageListChars(text, kListChars)) return r;
  std::vector<PageRangeItem> parsed;
  size_t at = 0;
  while (at < text.size()) {
    std::u16string_view rest = text.substr(at);
    const size_t comma = rest.find(u',');
    if (comma != std::u16string_view::npos) {
      // This comes before the empty-item test, so a single-page entry is refused for any comma it
      // reaches, even a final one as in "3,".
      if (singlePage) return kPageRangeSinglePage;
      if (comma == 0) return kPageRangeLeadingComma;
    }
    // Without a comma, comma is npos and substr takes everything that is left.
    const std::u16string_view item = rest.substr(0, comma);
    const size_t dash = item.find(u'-');
    // An item without a dash keeps both views on the same digits and becomes a range of one page.
    std::u16string_view first = item, second = item;
    if (dash != std::u16string_view::npos) {
      if (singlePage) return kPageRangeSinglePage;
      first = item.substr(0, dash);
      second = item.substr(dash + 1);
    }
    if (const int r = CheckPageNumberText(first)) return r;
    if (dash != std::u16string_view::npos)
      if (const int r = CheckPageNumberText(second)) return r;
    const UINT32 a = NumberOf(first), b = NumberOf(second);
    // Both numbers have passed their text checks by now, so "10000-0" is reported for its zero and
    // not for being too high.
    if (a > limits.highestPage || b > limits.highestPage) return kPageRangeTooHigh;
    if (a == 0 || b == 0) return kPageRangeZero;
    // Ordering the two ends here sets up first <= last, which the merge, the overlap sweep and the
    // page count rely on.
    parsed.push_back({std::min(a, b), std::max(a, b), printType, paperSource, singlePage});
    if (comma == std::u16string_view::npos) break;
    // After a final comma at equals the text size and the loop ends, which is why "1,2," is
    // accepted. "1,2,," goes round once more with "," left and is refused.
    at += comma + 1;
  }
  items->insert(items->end(), parsed.begin(), parsed.end());
  return kPageRangeOk;
}

// The class fields take no part, so equal ranges of different classes may come out of std::sort in
// either order. The sweep keeps each class apart, so that order does not matter to it.
bool ComparePageRangeItems(const PageRangeItem& a, const PageRangeItem& b) {
  return a.first != b.first ? a.first < b.first : a.last < b.last;
}

void MergeAdjacentPageRanges(std::vector<PageRangeItem>* items) {
  // A range joins the one before it when it starts no later than one page
  // after that one ends; the joined range keeps the earlier one's fields.
  // Every range that overlaps or touches the growing range is folded in, so
  // a long range that covers several short ones comes out as one.
  if (!items || items->size() < 2) return;
  std::vector<PageRangeItem>& v = *items;
  // The merge works in place: out is the slot of the range being grown and stays behind i, so no
  // unread range is overwritten.
  size_t out = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    PageRangeItem& held = v[out];
    // Widened to 64 bits so that adding 1 to the largest last page cannot wrap to 0. For 1-3, 4, 5
    // the tests are 4 <= 4 and then 5 <= 5, giving 1-5.
    if (static_cast<UINT64>(v[i].first) <= static_cast<UINT64>(held.last) + 1) {
      held.first = std::min(held.first, v[i].first);
      // The later range may end first: 2-3 after 1-10 must leave the end at 10.
      held.last = std::max(held.last, v[i].last);
    } else {
      v[++out] = v[i];
    }
  }
  v.resize(out + 1);
}

int FindPageRangeOverlaps(const std::vector<PageRangeItem>& items, const PageRangeLimits& limits,
                          std::vector<PageRangeItem>* overlaps) {
  if (!overlaps) return kPageRangeMissing;
  if (items.size() < 2) return kPageRangeOk;
  // Ranges of different classes never clash while the model keeps tab paper
  // apart from the body (settings 0 to 2). Within one class, the items are
  // sorted by first page, so the pages that item j shares with any earlier
  // item run from j's first page to the smaller of j's last page and the
  // furthest last page before it: one sweep gives the union of every
  // pairwise overlap.
  const bool byClass = limits.tabPaperSetting >= 0 && limits.tabPaperSetting <= 2;
  // Three print-type classes times two paper-source classes. Type 4 from tray 1001 lands in slot 1
  // * 2 + 1 = 3.
  constexpr int kClasses = 6;
  UINT32 furthest[kClasses] = {};
  bool seen[kClasses] = {};
  std::vector<PageRangeItem> found;
  for (const PageRangeItem& j : items) {
    const int c = byClass ? PrintTypeClass(j.printType) * 2 + PaperSourceClass(j.paperSource) : 0;
    // Each item adds at most one entry however many it clashes with, so many equal ranges do not
    // produce one entry per pair. For 1-10, 2-3, 5-6 the entries are 2-3 and 5-6.
    if (seen[c] && furthest[c] >= j.first) found.push_back({j.first, std::min(j.last, furthest[c]), 0, 0, 0});
    furthest[c] = seen[c] ? std::max(furthest[c], j.last) : j.last;
    seen[c] = true;
  }
  overlaps->clear();
  if (found.empty()) return kPageRangeOk;
  // Entries of different classes are mixed here and can share a first page with their ends out of
  // order. The merge needs them sorted, and it joins pages claimed in different classes into one
  // list.
  std::sort(found.begin(), found.end(), ComparePageRangeItems);
  MergeAdjacentPageRanges(&found);
  *overlaps = std::move(found);
  return kPageRangeOverlap;
}

int CheckPageListsOverlap(const std::vector<std::vector<PageRangeItem>>& lists, const PageRangeLimits& limits,
                          std::vector<PageRangeItem>* overlaps) {
  std::vector<PageRangeItem> all;
  for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  if (all.empty()) return kPageRangeMissing;
  // Sorting each list alone is not enough: the sweep needs one order across all of them. The work
  // is done on a copy, so the caller's lists stay separate.
  std::sort(all.begin(), all.end(), ComparePageRangeItems);
  if (const int r = FindPageRangeOverlaps(all, limits, overlaps)) return r;
  UINT64 pages = 0;
  // Pages are summed per range, so a page held in two classes that may overlap counts twice
  // towards the limit.
  for (const PageRangeItem& i : all) pages += static_cast<UINT64>(i.last) - i.first + 1;
  return pages > limits.totalPages ? kPageRangeTooManyPages : kPageRangeOk;
}

int FormatPageRangeText(const std::vector<PageRangeItem>& items, std::u16string* text) {
  if (!text || items.empty()) return kPageRangeMissing;
  std::u16string out;
  for (const PageRangeItem& i : items) {
    if (!out.empty()) out += u',';
    const std::string part = i.first == i.last ? std::to_string(i.first)
                                               : std::to_string(i.first) + "-" + std::to_string(i.last);
    // The digits and the dash are plain ASCII, so widening each char gives the right UTF-16 unit.
    out.append(part.begin(), part.end());
  }
  *text = std::move(out);
  return kPageRangeOk;
}

int ParsePageRangeList(WCHAR* text, const PageRangeLimits& limits, std::u16string* overlap) {
  if (!text || !overlap) return kPageRangeMissing;
  overlap->clear();
  try {
    const std::u16string_view list = TextOf(text, kPageListTextUnits - 1);
    if (list.empty()) return kPageRangeMissing;
    std::vector<std::vector<PageRangeItem>> lists(1);
    if (const int r = ParsePageRangeItems(list, 0, kNoEntryPaperSource, 0, limits, &lists[0])) return r;
    std::sort(lists[0].begin(), lists[0].end(), ComparePageRangeItems);
    std::vector<PageRangeItem> clashes;
    if (const int r = CheckPageListsOverlap(lists, limits, &clashes)) {
      // Other failures, such as too many pages, leave clashes empty and the overlap text blank.
      if (!clashes.empty()) FormatPageRangeText(clashes, overlap);
      return r;
    }
    // Merging has to wait until the overlap check has passed; done earlier, "2,2" would shrink to
    // "2" and the double claim would be lost.
    MergeAdjacentPageRanges(&lists[0]);
    std::u16string canonical;
    // A text of exactly kPageListTextUnits characters fails too, because the terminator needs a
    // unit.
    if (FormatPageRangeText(lists[0], &canonical) || canonical.size() >= kPageListTextUnits)
      return kPageRangeFormatFailed;
    std::memcpy(text, canonical.data(), canonical.size() * sizeof(WCHAR));
    text[canonical.size()] = 0;
    return kPageRangeOk;
  } catch (const std::bad_alloc&) {
    // The buffer is still as typed here, since nothing allocates once writing to it has begun.
    overlap->clear();
    return kPageRangeNoMemory;
  }
}

// Works in two phases: every entry is parsed, checked and formatted before the first byte is
// written, so a failure in the last entry leaves the earlier ones alone. A count of 0 ends in
// kPageRangeMissing, from the check of the combined lists.
int CheckInterSheetPageLists(BYTE* entries, size_t count, const PageRangeLimits& limits, std::u16string* overlap) {
  if (!entries || !overlap) return kPageRangeMissing;
  overlap->clear();
  try {
    std::vector<std::vector<PageRangeItem>> lists(count);
    for (size_t e = 0; e < count; ++e) {
      const BYTE* entry = entries + e * kInterSheetRowBytes;
      const auto* text = reinterpret_cast<const WCHAR*>(entry + kPerPageTextAt);
      const std::u16string_view list = TextOf(text, kPerPageTextUnits - 1);
      if (list.empty()) return kPageRangeMissing;
      if (const int r = ParsePageRangeItems(list, LoadField<INT32>(entry, kPerPagePrintTypeAt),
                                            LoadField<INT32>(entry, kPerPagePaperSrcAt),
                                            LoadField<INT32>(entry, kPerPageTabPaperAt), limits, &lists[e]))
        return r;
      // CheckPageListsOverlap sorts its own copy, so each list needs its own sort for the merge
      // further down.
      std::sort(lists[e].begin(), lists[e].end(), ComparePageRangeItems);
    }
    std::vector<PageRangeItem> clashes;
    if (const int r = CheckPageListsOverlap(lists, limits, &clashes)) {
      if (!clashes.empty()) FormatPageRangeText(clashes, overlap);
      return r;
    }
    std::vector<std::u16string> canonical(count);
    for (size_t e = 0; e < count; ++e) {
      // Merging stays within an entry: 1-3 in one and 4-5 in the next touch but remain separate,
      // since each entry has its own settings.
      MergeAdjacentPageRanges(&lists[e]);
      if (FormatPageRangeText(lists[e], &canonical[e])) return kPageRangeFormatFailed;
    }
    for (size_t e = 0; e < count; ++e) {
      // The zeroed field is copied whole, which supplies the terminator and wipes the tail of a
      // longer typed text.
      WCHAR field[kPerPageTextUnits] = {};
      const size_t n = std::min(canonical[e].size(), kPerPageTextUnits - 1);
      std::memcpy(field, canonical[e].data(), n * sizeof(WCHAR));
      std::memcpy(entries + e * kInterSheetRowBytes + kPerPageTextAt, field, sizeof field);
    }
    return kPageRangeOk;
  } catch (const std::bad_alloc&) {
    overlap->clear();
    return kPageRangeNoMemory;
  }
}
