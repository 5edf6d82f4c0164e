// The page arithmetic of a job's per-page list (the inter-sheet list:
// insert sheets, tab sheets and page ranges on another tray or with other
// finishing), shared by the job headers of the PostScript plug-in and the
// fax core: the entries' page lists are parsed, sorted and renumbered for
// the sheets the device inserts, so that the pages sent are pages of the
// output; the same arithmetic renumbers the job's chapter page list.
//
// An entry is 574 bytes: its page list (UTF-16, "n" or "a-b" items separated
// by ",") at byte 0, its kind (0 to 4) at 66, its tab-text flag at 82 and
// its tab text at 86.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

// One item ("n" or "a-b") of an entry's page list.
struct PageRangeRecord {
  INT32 kind = 0;         // the entry's kind, 0 to 4
  INT32 outputKind = 0;   // the kind, or 1 once renumbering makes it an inserted sheet
  INT32 hasText = 0;      // the tab-text flag is set and the tab text is not empty
  INT32 tabTextFlag = 0;
  INT32 entryIndex = 0;
  INT32 itemIndex = 0;    // 0, 1, ... within the entry
  INT32 first = 0, last = 0;        // as written
  INT32 newFirst = 0, newLast = 0;  // after renumbering
};

// A job's per-page list: its entries and tab settings.
struct PerPageList {
  const BYTE* rows = nullptr;  // count x 574 bytes
  DWORD count = 0;
  INT32 tabPaperKind = 0;      // 9 A4 tab paper, 1 letter tab paper
  INT32 tabsPerSet = 0;
};

// Every page-list item of the entries, in entry order.
std::vector<PageRangeRecord> ExpandInterSheetPageRanges(const BYTE* rows, DWORD count);
// Sorts and renumbers the records for the inserted sheets (counting mode 2,
// or 0 and 1).
std::vector<PageRangeRecord*> SortAndRenumber(std::vector<PageRangeRecord>& records, int countingMode);
// A record placed before the first page of the document ("F").
bool IsFrontPageRange(const PageRangeRecord& r, int countingMode);
// Appends a record's renumbered pages ("n", "a-b", "F", "F-b"), after a comma
// when asked.
void FormatPageRangeItem(const PageRangeRecord& r, int countingMode, bool comma, std::string* out);

// The per-page table of a list: entries with an item before the first page
// of the document ("F") move to the front, in list order, the others follow
// in theirs; slot i of texts and outputKinds describes entry order[i]: its
// renumbered page-list text and the output kind of its first item (1 for
// an inserted sheet; 0 for an entry without items).
struct PerPageIndexTable {
  std::vector<DWORD> order;
  std::vector<std::string> texts;
  std::vector<INT32> outputKinds;
};
PerPageIndexTable BuildPerPageIndexTable(const BYTE* rows, DWORD count, int countingMode);

// The chapter page list (wide text, as the settings keep it) renumbered for
// the list's inserted sheets, as single page numbers "1,2,3,7"; items are
// appended while they fit, with a terminating zero, into capacity bytes.
std::string FormatChapterPageList(const PerPageList& list, int countingMode, std::u16string_view chapter, size_t capacity);
