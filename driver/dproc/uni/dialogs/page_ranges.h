// Page lists as users type them ("1,3-5,9"): the Layout page's chapter
// pages and the page column of the per-page setting dialog. A list is
// checked, turned into sorted ranges, ranges that touch are merged, and the
// list is written back in its canonical form; pages that two ranges claim
// and lists whose pages add up past a limit are refused. Nothing is shown
// here: every operation answers a PageRangeCode and the caller shows the
// message.
//
// Grammar: list = item ("," item)* [","]; item = number ["-" number];
// number = decimal digits, the first not "0". No blanks or signs. 5-3 is
// the same as 3-5; a final comma is accepted, an empty item elsewhere is not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

enum PageRangeCode : int {
  kPageRangeOk = 0,
  kPageRangeMissing = 2,        // no argument, an empty list, an entry without pages
  kPageRangeFormatFailed = 3,   // the canonical text does not fit
  kPageRangeNoMemory = 4,
  kPageRangeOverlap = 5,        // the overlapping pages come back as a page list
  kPageRangeTooHigh = 6,        // a page above the highest page number
  kPageRangeZero = 7,           // a page 0 or a number that starts with "0"
  kPageRangeEmptyNumber = 8,    // a dash at the start or end of an item
  kPageRangeBadChar = 9,        // a character other than digits, "-" and ","
  kPageRangeLeadingComma = 10,  // a leading comma or two commas in a row
  kPageRangeTwoDashes = 11,     // more than one dash in an item
  kPageRangeTooManyPages = 12,  // the pages of all ranges exceed the total-page limit
  kPageRangeSinglePage = 13,    // a comma or dash in the list of a single-page entry
};

// The caller's limits: both callers allow pages up to 9999; the total-page
// limit is the chapter limit on the Layout page and 9999 in the per-page
// setting dialog.
struct PageRangeLimits {
  UINT32 highestPage = 9999;
  UINT32 totalPages = 9999;
  // The model's "PPS_TabPaperSetting" value: 0, 1 and 2 count an overlap only
  // between ranges of the same print-type and paper-source class.
  INT32 tabPaperSetting = 0;
};

// One parsed range; the last three fields come from the per-page entry the
// list belongs to (0, 0x7FFF and 0 for a list of no entry) and only decide
// which overlaps count.
struct PageRangeItem {
  UINT32 first;
  UINT32 last;  // first <= last
  INT32 printType;
  INT32 paperSource;
  INT32 singlePage;
};
static_assert(sizeof(PageRangeItem) == 20);

inline constexpr INT32 kNoEntryPaperSource = 0x7FFF;
// Capacity of the text ParsePageRangeList rewrites, terminator included.
inline constexpr size_t kPageListTextUnits = 512;

// The steps, each usable on its own.
int CheckPageListChars(std::u16string_view text, std::u16string_view allowed);
int CheckPageNumberText(std::u16string_view text);
// Appends the ranges of text to items. An empty text adds nothing and is
// accepted.
int ParsePageRangeItems(std::u16string_view text, INT32 printType, INT32 paperSource, INT32 singlePage,
                        const PageRangeLimits& limits, std::vector<PageRangeItem>* items);
bool ComparePageRangeItems(const PageRangeItem& a, const PageRangeItem& b);
// Sorted items: ranges that overlap or touch become one.
void MergeAdjacentPageRanges(std::vector<PageRangeItem>* items);
// Sorted items: the pages two ranges claim (as counted by the limits' tab
// paper setting), sorted and merged; kPageRangeOverlap when there are any.
int FindPageRangeOverlaps(const std::vector<PageRangeItem>& items, const PageRangeLimits& limits,
                          std::vector<PageRangeItem>* overlaps);
// All lists together: overlaps first, then the total-page limit.
int CheckPageListsOverlap(const std::vector<std::vector<PageRangeItem>>& lists, const PageRangeLimits& limits,
                          std::vector<PageRangeItem>* overlaps);
// "1,3-5,9" from sorted, merged items.
int FormatPageRangeText(const std::vector<PageRangeItem>& items, std::u16string* text);

// Checks the list in text (a buffer of kPageListTextUnits units, terminated).
// On kPageRangeOk the text holds its canonical form; on kPageRangeOverlap
// overlap receives the pages claimed twice; otherwise the text is unchanged.
int ParsePageRangeList(WCHAR* text, const PageRangeLimits& limits, std::u16string* overlap);

// Checks the page lists of the entries (574-byte per-page entries, one after
// another) of one per-page list together. On kPageRangeOk every entry's page
// list is rewritten in its canonical form; on kPageRangeOverlap overlap
// receives the pages two entries claim. Nothing is written otherwise.
int CheckInterSheetPageLists(BYTE* entries, size_t count, const PageRangeLimits& limits, std::u16string* overlap);
