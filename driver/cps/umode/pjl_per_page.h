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

#include "inter_sheet_pages.h"
#include "pjl_values.h"
#include "template_expand.h"

// The job's list, read from the plug-in's block: no entries when there is no
// block or its count is beyond the rows a list may hold.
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

// Builds the state of a list; false when the list has no entries.
bool BuildPerPageState(const PerPageList& list, int countingMode, PjlPerPageState* state);

// True when the list holds a tab entry (kind 1 with its tab flag set).
bool PerPageListHasTabEntry(const PerPageList& list);

// The per-page keywords ("PPSParam", "PPSParam2", "PPSMediaPrePrinted",
// "PPSIndex…", "PPSInsertPages") and "Chapter". false when the keyword is not
// one of them; otherwise *ok is the keyword's result and *value its value.
// state is the entry being written, or null outside the per-page commands.
bool ResolvePerPageKeyword(const PjlJobValues& job, const PjlPerPageState* state, const PjlPlaceholder& p,
                           std::string* value, bool* ok);
