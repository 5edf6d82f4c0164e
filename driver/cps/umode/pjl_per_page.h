// Per-page settings in the PJL job header. The job's per-page list (the
// inter-sheet list the plug-in holds for the job: insert sheets, tab sheets
// and page ranges on another tray or with other finishing) becomes one
// "PerPageSet" command per entry. The entries' page lists are parsed,
// sorted and renumbered for the sheets the device inserts, so that the pages
// sent are pages of the output; the same arithmetic renumbers the job's
// chapter page list.
//
// The list is read as the plug-in keeps it: an 82-byte block (entry count at
// byte 34, pointer to the 574-byte entries at byte 38, tab settings at byte
// 46) with its entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pjl_values.h"
#include "template_expand.h"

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

// The job's list, read from the plug-in's block: no entries when there is no
// block or its count is beyond the rows a list may hold.
struct PerPageList {
  const BYTE* rows = nullptr;  // count x 574 bytes
  DWORD count = 0;
  INT32 tabPaperKind = 0;      // 9 A4 tab paper, 1 letter tab paper
  INT32 tabsPerSet = 0;
};
PerPageList ReadPerPageList(const BYTE* block);

// The state of one job while its "PerPageSet" commands are written: a
// working copy of the entries (the front entries moved first), per entry the
// renumbered page list and output kind, and the entry being written.
struct PjlPerPageState {
  std::vector<BYTE> entries;  // count x 574 bytes
  DWORD count = 0;
  INT32 tabsPerSet = 0;
  int countingMode = 0;
  std::vector<std::string> pageLists;
  std::vector<INT32> outputKinds;
  DWORD current = 0;
};

// Every page-list item of the entries, in entry order.
std::vector<PageRangeRecord> ExpandInterSheetPageRanges(const BYTE* rows, DWORD count);
// Sorts and renumbers the records for the inserted sheets (counting mode 2,
// or 0 and 1).
std::vector<PageRangeRecord*> SortAndRenumber(std::vector<PageRangeRecord>& records, int countingMode);
// Builds the state of a list; false when the list has no entries.
bool BuildPerPageState(const PerPageList& list, int countingMode, PjlPerPageState* state);

// The chapter page list (wide text, as the settings keep it) renumbered for
// the list's inserted sheets, as single page numbers "1,2,3,7"; items are
// appended while they fit, with a terminating zero, into capacity bytes.
std::string FormatChapterPageList(const PerPageList& list, int countingMode, std::u16string_view chapter, size_t capacity);

// True when the list holds a tab entry (kind 1 with its tab flag set).
bool PerPageListHasTabEntry(const PerPageList& list);

// The per-page keywords ("PPSParam", "PPSParam2", "PPSMediaPrePrinted",
// "PPSIndex…", "PPSInsertPages") and "Chapter". false when the keyword is not
// one of them; otherwise *ok is the keyword's result and *value its value.
// state is the entry being written, or null outside the per-page commands.
bool ResolvePerPageKeyword(const PjlJobValues& job, const PjlPerPageState* state, const PjlPlaceholder& p,
                           std::string* value, bool* ok);
