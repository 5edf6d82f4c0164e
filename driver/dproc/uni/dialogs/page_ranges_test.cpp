// Page lists: the cases users type, and a differential run against a small
// page-counting checker written here from the list grammar over generated
// lists.
#include "dialogs/page_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/list_constraints.h"
#include "core/text.h"

namespace {

std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }

struct ListResult {
  int code;
  std::string text;     // the list after the call
  std::string overlap;  // the pages claimed twice
};

// Runs one list through a zeroed buffer of the size ParsePageRangeList expects. The copy stops one
// unit short of the end, so the terminator survives a long list. The buffer is read back after the
// call, which lets a test see both the rewritten form and an untouched refusal.
ListResult RunList(const std::string& list, PageRangeLimits limits = {}) {
  WCHAR buffer[kPageListTextUnits] = {};
  const std::u16string wide = U16(list);
  std::memcpy(buffer, wide.data(), std::min(wide.size(), kPageListTextUnits - 1) * sizeof(WCHAR));
  std::u16string overlap;
  const int code = ParsePageRangeList(buffer, limits, &overlap);
  return {code, U8(buffer), U8(overlap)};
}

TEST(PageRangeList, TypedListsAreCheckedAndRewritten) {
  // In the refused rows text repeats list, which pins the rule that a failed call leaves the
  // buffer as typed.
  struct Case {
    const char* list;
    int code;
    const char* text;  // after the call
    const char* overlap;
  } const cases[] = {
      {"5,1-3,4", kPageRangeOk, "1-5", ""},
      {"3-1", kPageRangeOk, "1-3", ""},
      {"1,2,", kPageRangeOk, "1-2", ""},
      {"9999", kPageRangeOk, "9999", ""},
      {"7,2,9,3", kPageRangeOk, "2-3,7,9", ""},
      {"2,2", kPageRangeOverlap, "2,2", "2"},
      {"1-5,3-7", kPageRangeOverlap, "1-5,3-7", "3-5"},
      {"1-10,2-3,5-6", kPageRangeOverlap, "1-10,2-3,5-6", "2-3,5-6"},
      {"1-10,1-10,2-3,5-6", kPageRangeOverlap, "1-10,1-10,2-3,5-6", "1-10"},
      {"", kPageRangeMissing, "", ""},
      {",1", kPageRangeLeadingComma, ",1", ""},
      {"1,,2", kPageRangeLeadingComma, "1,,2", ""},
      {"1,2,,", kPageRangeLeadingComma, "1,2,,", ""},
      {"1-2-3", kPageRangeTwoDashes, "1-2-3", ""},
      {"-3", kPageRangeEmptyNumber, "-3", ""},
      {"3-", kPageRangeEmptyNumber, "3-", ""},
      {"1,-", kPageRangeEmptyNumber, "1,-", ""},
      {"0", kPageRangeZero, "0", ""},
      {"05", kPageRangeZero, "05", ""},
      {"1-0", kPageRangeZero, "1-0", ""},
      {"1 2", kPageRangeBadChar, "1 2", ""},
      {"+1", kPageRangeBadChar, "+1", ""},
      {"10000", kPageRangeTooHigh, "10000", ""},
      {"1-10000", kPageRangeTooHigh, "1-10000", ""},
      // Numbers that would wrap a 32-bit page number back into range.
      {"4294967297", kPageRangeTooHigh, "4294967297", ""},
      {"1-18446744073709551617", kPageRangeTooHigh, "1-18446744073709551617", ""},
  };
  for (const Case& c : cases) {
    const ListResult r = RunList(c.list);
    EXPECT_EQ(r.code, c.code) << c.list;
    EXPECT_EQ(r.text, c.text) << c.list;
    EXPECT_EQ(r.overlap, c.overlap) << c.list;
  }
}

// The limit is on the number of pages, not on the page numbers: 1-10,20-39 holds 10 + 20 = 30
// pages and passes although it reaches page 39, while 20-40 makes it 31.
TEST(PageRangeList, TotalPageLimit) {
  PageRangeLimits chapters;
  chapters.totalPages = 30;
  EXPECT_EQ(RunList("1-31", chapters).code, kPageRangeTooManyPages);
  EXPECT_EQ(RunList("1-30", chapters).code, kPageRangeOk);
  EXPECT_EQ(RunList("1-10,20-39", chapters).code, kPageRangeOk);
  EXPECT_EQ(RunList("1-10,20-40", chapters).code, kPageRangeTooManyPages);
}

// Per-page entries as the per-page setting dialog keeps them.
struct Entry {
  std::string pages;
  INT32 printType = 0;
  // The default is not one of the post-inserter trays, so entries that name no source share a
  // class and can clash.
  INT32 paperSource = 1;
  // Nonzero forbids commas and dashes in pages.
  INT32 singlePage = 0;
};
std::vector<BYTE> Entries(const std::vector<Entry>& list) {
  // The filler is nonzero so that a stray write of zeros outside the page list shows up when the
  // bytes are compared with the copy taken before the call.
  std::vector<BYTE> out(list.size() * kInterSheetRowBytes, 0xEE);
  for (size_t i = 0; i < list.size(); ++i) {
    BYTE* e = out.data() + i * kInterSheetRowBytes;
    WCHAR field[kPerPageTextUnits] = {};
    const std::u16string wide = U16(list[i].pages);
    // Two bytes per UTF-16 unit; the last unit stays zero as the terminator, and a longer text is
    // cut.
    std::memcpy(field, wide.data(), std::min(wide.size(), kPerPageTextUnits - 1) * 2);
    std::memcpy(e + kPerPageTextAt, field, sizeof field);
    StoreField<INT32>(e, kPerPagePrintTypeAt, list[i].printType);
    StoreField<INT32>(e, kPerPagePaperSrcAt, list[i].paperSource);
    StoreField<INT32>(e, kPerPageTabPaperAt, list[i].singlePage);
  }
  return out;
}
// The field is copied into a WCHAR array first, so the byte block is not read through a pointer of
// another type.
std::string PagesOf(const std::vector<BYTE>& entries, size_t i) {
  WCHAR field[kPerPageTextUnits] = {};
  std::memcpy(field, entries.data() + i * kInterSheetRowBytes + kPerPageTextAt, sizeof field);
  return U8(field);
}

// Each row is one whole per-page list. The rows vary print type, tray and tab paper setting to
// show which overlaps count, and mix good entries with a bad one to show that one refusal holds
// back every rewrite.
TEST(InterSheetPageLists, EntriesAreCheckedTogether) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    INT32 tabPaperSetting;
    int code;
    const char* overlap;
    std::vector<std::string> pagesAfter;  // empty: unchanged
  } const cases[] = {
      {"canonical forms", {{"5,1-3,4"}, {"9,7"}}, 0, kPageRangeOk, "", {"1-5", "7,9"}},
      {"two entries share pages", {{"1-5"}, {"4-9"}}, 0, kPageRangeOverlap, "4-5", {}},
      {"post-inserter apart from the body", {{"1-5", 0, 1001}, {"4-9", 0, 7}}, 1, kPageRangeOk, "", {"1-5", "4-9"}},
      {"post-inserters of both kinds", {{"1-5", 0, 1001}, {"4-9", 0, 1002}}, 2, kPageRangeOverlap, "4-5", {}},
      {"print types apart", {{"1-5", 0}, {"4-9", 4}, {"3", 2}}, 0, kPageRangeOk, "", {"1-5", "4-9", "3"}},
      {"every overlap counts", {{"1-5", 0, 1001}, {"4-9", 4, 7}}, 3, kPageRangeOverlap, "4-5", {}},
      {"single page", {{"3", 0, 1, 1}}, 0, kPageRangeOk, "", {"3"}},
      {"single page with a comma", {{"1-2"}, {"3,4", 0, 1, 1}}, 0, kPageRangeSinglePage, "", {}},
      {"single page with a range", {{"3-4", 0, 1, 1}}, 0, kPageRangeSinglePage, "", {}},
      {"an entry without pages", {{"1"}, {""}}, 0, kPageRangeMissing, "", {}},
      {"no entries", {}, 0, kPageRangeMissing, "", {}},
      {"a bad entry", {{"1"}, {"2-x"}}, 0, kPageRangeBadChar, "", {}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> entries = Entries(c.entries);
    const std::vector<BYTE> before = entries;
    PageRangeLimits limits;
    limits.tabPaperSetting = c.tabPaperSetting;
    std::u16string overlap;
    // An empty vector may hand out a null pointer, which would be refused as a missing argument.
    // Pointing at a real byte lets the row without entries reach the check for empty lists
    // instead.
    BYTE none = 0;
    EXPECT_EQ(CheckInterSheetPageLists(entries.empty() ? &none : entries.data(), c.entries.size(), limits, &overlap),
              c.code)
        << c.name;
    EXPECT_EQ(U8(overlap), c.overlap) << c.name;
    // An empty pagesAfter marks a refused row, so the whole block is compared, filler included.
    if (c.pagesAfter.empty()) {
      EXPECT_EQ(entries, before) << c.name << ": nothing is written unless all pass";
    } else {
      for (size_t i = 0; i < c.pagesAfter.size(); ++i) EXPECT_EQ(PagesOf(entries, i), c.pagesAfter[i]) << c.name;
      // Only the page list changes, and the rest of its field is cleared.
      for (size_t i = 0; i < c.entries.size(); ++i)
        EXPECT_EQ(0, std::memcmp(entries.data() + i * kInterSheetRowBytes + 66,
                                 before.data() + i * kInterSheetRowBytes + 66, kInterSheetRowBytes - 66))
            << c.name;
    }
  }
}

TEST(InterSheetPageLists, ThirtyTwoCharacterListsStayWhole) {
  // The first text shrinks when 5 to 9 join, from 31 characters to 25, so it also shows that no
  // old tail is left behind. In the second, 9999 follows directly on 9998 and the two become one
  // range.
  std::vector<BYTE> entries = Entries({{"9,8,7,6,5,3,1,11,13,15,17,19,21"}, {"9999,9990-9998"}});
  std::u16string overlap;
  ASSERT_EQ(CheckInterSheetPageLists(entries.data(), 2, {}, &overlap), kPageRangeOk);
  EXPECT_EQ(PagesOf(entries, 0), "1,3,5-9,11,13,15,17,19,21");
  EXPECT_EQ(PagesOf(entries, 1), "9990-9999");
}

// --- The checker the parser is compared with ---------------------------
//
// It reads the grammar with a cursor, item by item, and counts pages in an
// array instead of comparing ranges: a page is claimed twice when two
// ranges of one class hold it; the canonical list is the runs of pages
// held.

struct Range {
  // Parse puts the smaller page in first; cls is the slot from ClassOf, 0 to 5.
  int first, last, cls;
};

// The codes are returned as plain numbers equal to the PageRangeCode values, so the tests compare
// them directly; renumbering the enum means changing them here too. When a list has several
// faults, the order of the tests decides which is reported, so that order has to match the
// parser's.
struct Oracle {
  // These defaults equal those of PageRangeLimits. A test that changes a limit must set it on both
  // sides, or the two checkers judge by different rules.
  int highest = 9999;
  int total = 9999;
  int tabSetting = 0;

  // Parses one list; 0 and the ranges, or the code.
  int Parse(const std::string& s, bool single, int cls, std::vector<Range>* out) const {
    // As in the parser, the character scan covers the whole list before any item is looked at.
    for (char c : s)
      if (!(c >= '0' && c <= '9') && c != '-' && c != ',') return 9;
    size_t p = 0;
    std::vector<Range> got;
    while (p < s.size()) {
      const size_t end = s.find(',', p);
      // Tested before the empty item, so ",1" in a single-page entry gives 13 and not 10.
      if (end != std::string::npos && single) return 13;
      // The comma sits at the cursor, so the item is empty. A final comma does not get here,
      // because the cursor has then reached the end of the text.
      if (end == p) return 10;
      const std::string item = s.substr(p, end == std::string::npos ? std::string::npos : end - p);
      const size_t d = item.find('-');
      if (d != std::string::npos && single) return 13;
      // With no dash d is npos, and the first substring is the whole item.
      std::string numbers[2] = {item.substr(0, d), d == std::string::npos ? "" : item.substr(d + 1)};
      const int count = d == std::string::npos ? 1 : 2;
      long long value[2] = {0, 0};
      for (int k = 0; k < count; ++k) {
        const std::string& n = numbers[k];
        // The order within a number is empty, second dash, leading zero. "1-0-2" therefore gives
        // 11 although its second number also starts with 0.
        if (n.empty()) return 8;
        if (n.find('-') != std::string::npos) return 11;
        if (n[0] == '0') return 7;
        value[k] = n.size() > 6 ? 1000000 : std::stoll(n);
      }
      if (count == 1) value[1] = value[0];
      // Both numbers are read before either is compared with the limit, the same order as in the
      // parser.
      if (value[0] > highest || value[1] > highest) return 6;
      got.push_back({int(std::min(value[0], value[1])), int(std::max(value[0], value[1])), cls});
      if (end == std::string::npos) break;
      p = end + 1;
    }
    out->insert(out->end(), got.begin(), got.end());
    return 0;
  }

  // held is indexed by page, with slot 0 left empty so that held[p - 1] can be read for page 1.
  // With pages 1 to 5 and 7 held it returns "1-5,7".
  static std::string Runs(const std::vector<int>& held) {
    std::string out;
    for (size_t p = 1; p < held.size(); ++p) {
      // Only a held page whose predecessor is free starts a run, so the inner pages of a run are
      // passed over.
      if (!held[p] || held[p - 1]) continue;
      size_t q = p;
      while (q + 1 < held.size() && held[q + 1]) ++q;
      if (!out.empty()) out += ',';
      out += q == p ? std::to_string(p) : std::to_string(p) + "-" + std::to_string(q);
    }
    return out;
  }

  // The check of several lists: code, overlap text, canonical lists.
  int Check(const std::vector<std::vector<Range>>& lists, std::string* overlap, std::vector<std::string>* canon) const {
    // Slots run from 0 to highest + 1, so every page that Parse accepts has a slot of its own.
    std::vector<int> twice(size_t(highest) + 2, 0);
    // One row of counters per class, so a page held by two classes reaches 1 in each row and is
    // not a clash.
    std::vector<std::vector<int>> count(6, std::vector<int>(size_t(highest) + 2, 0));
    long long pages = 0;
    bool any = false;
    for (const auto& l : lists)
      for (const Range& r : l) {
        any = true;
        pages += r.last - r.first + 1;
        // Outside settings 0 to 2 all ranges share row 0, and any two of them can clash.
        const int c = tabSetting >= 0 && tabSetting <= 2 ? r.cls : 0;
        // The second hit on a page within a row marks it: 1-5 and 3-7 bring pages 3, 4 and 5 to
        // two, which Runs turns into "3-5".
        for (int p = r.first; p <= r.last; ++p)
          if (++count[size_t(c)][size_t(p)] >= 2) twice[size_t(p)] = 1;
      }
    if (!any) return 2;
    *overlap = Runs(twice);
    // Overlap is reported ahead of the page total, since a list can break both rules at once.
    if (!overlap->empty()) return 5;
    if (pages > total) return 12;
    for (const auto& l : lists) {
      // Touching ranges need no merge step here: their pages sit next to each other in held and
      // come out as one run.
      std::vector<int> held(size_t(highest) + 2, 0);
      for (const Range& r : l)
        for (int p = r.first; p <= r.last; ++p) held[size_t(p)] = 1;
      canon->push_back(Runs(held));
    }
    return 0;
  }
};

// States the class rule a second time instead of calling the code under test. The slot must stay
// below 6, the number of counter rows in Check.
int ClassOf(INT32 printType, INT32 paperSource) {
  return (printType == 0 ? 0 : printType == 4 ? 1 : 2) * 2 + (paperSource == 1001 || paperSource == 1002 ? 1 : 0);
}

// Lists a user might type, and some a user might mistype.
std::string RandomList(std::mt19937& rng, int highest) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string s;
  // About a quarter of the lists are loose characters, to reach the error codes; the others are
  // built item by item and are mostly well formed.
  if (pick(rng) < 25) {
    // Characters of the grammar (and a few outside it) in any order.
    static const char kChars[] = "0123456789123456789--,,, x";
    // n can be 0, which gives an empty list.
    const int n = pick(rng) % 12;
    // The - 1 keeps the string's own terminator out of the draw.
    for (int i = 0; i < n; ++i) s += kChars[size_t(pick(rng)) % (sizeof kChars - 1)];
    return s;
  }
  const int items = 1 + pick(rng) % 5;
  // The bound is drawn once per list. Most lists stay within pages 1 to 40, where ranges often
  // meet; the others go up to two pages past the limit to reach the too-high code.
  std::uniform_int_distribution<int> page(1, pick(rng) < 70 ? 40 : highest + 2);
  for (int i = 0; i < items; ++i) {
    if (i) s += ',';
    const int a = page(rng);
    s += std::to_string(a);
    // Half of the items become ranges. Half of those run at most five pages on from a; the others
    // end on any page, so some are typed backwards.
    if (pick(rng) < 50) s += "-" + std::to_string(pick(rng) < 50 ? a + pick(rng) % 6 : page(rng));
  }
  if (pick(rng) < 10) s += ',';
  // The zero may land in front of a number, giving "04", or inside or behind one, giving "40", so
  // it can lead to a refusal or just to a different page.
  if (pick(rng) < 5) s.insert(size_t(pick(rng)) % (s.size() + 1), "0");
  return s;
}

TEST(PageRangeDifferential, SingleListsAgreeWithThePageCounter) {
  // A fixed seed repeats the same run with a given standard library. The distributions are not
  // specified bit for bit, so another library may draw other lists.
  std::mt19937 rng(52);
  Oracle oracle;
  // Small limits let random lists run into both of them, and keep the page arrays short over 20000
  // rounds.
  oracle.highest = 60;
  oracle.total = 45;
  PageRangeLimits limits;
  limits.highestPage = 60;
  limits.totalPages = 45;
  int accepted = 0, overlapping = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::string list = RandomList(rng, oracle.highest);
    std::vector<std::vector<Range>> ranges(1);
    // Parse answers 0 for an empty text, as ParsePageRangeItems does, so the missing-list code is
    // supplied here.
    int expected = list.empty() ? 2 : oracle.Parse(list, false, 0, &ranges[0]);
    std::string overlap;
    std::vector<std::string> canon;
    if (!expected) expected = oracle.Check(ranges, &overlap, &canon);
    const ListResult r = RunList(list, limits);
    ASSERT_EQ(r.code, expected) << "list " << list;
    ASSERT_EQ(r.overlap, expected == 5 ? overlap : "") << "list " << list;
    // A refused list must come back exactly as it was typed.
    ASSERT_EQ(r.text, expected == 0 ? canon[0] : list) << "list " << list;
    accepted += expected == 0;
    overlapping += expected == 5;
  }
  // The generator reaches both outcomes often enough to mean something.
  EXPECT_GT(accepted, 3000);
  EXPECT_GT(overlapping, 1000);
}

TEST(PageRangeDifferential, EntryListsAgreeWithThePageCounter) {
  std::mt19937 rng(1052);
  std::uniform_int_distribution<int> pick(0, 99);
  // Types 1 and 2 share a class while 0 and 4 stand alone; of the sources, 1001 and 1002 form one
  // class and the other two the other. The draws thus give both equal and different classes.
  const INT32 kPrintTypes[] = {0, 4, 1, 2};
  const INT32 kSources[] = {1001, 1002, 3, 32767};
  int accepted = 0, overlapping = 0;
  for (int n = 0; n < 5000; ++n) {
    Oracle oracle;
    oracle.highest = 50;
    oracle.total = 60;
    // Settings 0 to 2 keep classes apart and 3 does not, so both ways of counting overlaps are
    // compared.
    oracle.tabSetting = pick(rng) % 4;
    PageRangeLimits limits;
    limits.highestPage = 50;
    limits.totalPages = 60;
    limits.tabPaperSetting = oracle.tabSetting;
    std::vector<Entry> entries(size_t(1 + pick(rng) % 4));
    for (Entry& e : entries) {
      do e.pages = RandomList(rng, 50);
      while (e.pages.size() > 32);
      e.printType = kPrintTypes[pick(rng) % 4];
      e.paperSource = kSources[pick(rng) % 4];
      e.singlePage = pick(rng) < 15;
    }
    int expected = 0;
    std::vector<std::vector<Range>> ranges(entries.size());
    // Stops at the first entry with a code, because CheckInterSheetPageLists also returns the code
    // of the first bad entry.
    for (size_t i = 0; i < entries.size() && !expected; ++i)
      expected = entries[i].pages.empty()
                     ? 2
                     : oracle.Parse(entries[i].pages, entries[i].singlePage != 0,
                                    ClassOf(entries[i].printType, entries[i].paperSource), &ranges[i]);
    std::string overlap;
    std::vector<std::string> canon;
    if (!expected) expected = oracle.Check(ranges, &overlap, &canon);

    std::vector<BYTE> block = Entries(entries);
    std::u16string got;
    ASSERT_EQ(CheckInterSheetPageLists(block.data(), entries.size(), limits, &got), expected) << "case " << n;
    ASSERT_EQ(U8(got), expected == 5 ? overlap : "") << "case " << n;
    // Every entry is compared, so a refusal caused by one entry also proves that the others were
    // left alone.
    for (size_t i = 0; i < entries.size(); ++i)
      ASSERT_EQ(PagesOf(block, i), expected == 0 ? canon[i] : entries[i].pages) << "case " << n << " entry " << i;
    accepted += expected == 0;
    overlapping += expected == 5;
  }
  // Agreement on refusals alone would prove little; these floors fail the test if the generator
  // stops producing accepted and overlapping lists.
  EXPECT_GT(accepted, 300);
  EXPECT_GT(overlapping, 300);
}

TEST(PageRangeItems, TenThousandRangesAreCheckedWhole) {
  // Far more ranges than a typed list holds: the overlap and the total are
  // still exact, and a list of the same range many times does not build
  // one overlap per pair.
  std::u16string list;
  for (int i = 0; i < 10000; ++i) {
    if (i) list += u',';
    // The pages fall from 9999 to 1, and i = 9999 starts again at 9999, so one page occurs twice.
    // The falling order also makes the result depend on the sort.
    const std::string item = std::to_string(9999 - i % 9999);
    list.append(item.begin(), item.end());
  }
  PageRangeLimits limits;
  limits.totalPages = 20000;
  std::vector<std::vector<PageRangeItem>> lists(1);
  // The steps are called directly, since a text this long does not fit the buffer that
  // ParsePageRangeList rewrites.
  ASSERT_EQ(ParsePageRangeItems(list, 0, kNoEntryPaperSource, 0, limits, &lists[0]), kPageRangeOk);
  ASSERT_EQ(lists[0].size(), 10000u);
  std::vector<PageRangeItem> overlaps;
  ASSERT_EQ(CheckPageListsOverlap(lists, limits, &overlaps), kPageRangeOverlap);
  std::u16string text;
  ASSERT_EQ(FormatPageRangeText(overlaps, &text), kPageRangeOk);
  EXPECT_EQ(U8(text), "9999");  // 9999 pages once, and page 9999 a second time

  // Every copy after the first adds the same 1-9999 entry, and the merge folds these 9999 entries
  // into one.
  std::vector<std::vector<PageRangeItem>> same(1, std::vector<PageRangeItem>(10000, {1, 9999, 0, 0, 0}));
  // overlaps still holds the earlier result; FindPageRangeOverlaps clears it before storing the
  // new one.
  ASSERT_EQ(CheckPageListsOverlap(same, limits, &overlaps), kPageRangeOverlap);
  ASSERT_EQ(FormatPageRangeText(overlaps, &text), kPageRangeOk);
  EXPECT_EQ(U8(text), "1-9999");
}

}  // namespace
