// The per-page setting dialog (template 137) that the Cover Page page opens
// by its export name, and the list name dialog (template 138) it opens. The
// dialog edits copies of the user's ten per-page setting lists: the list the
// document uses, its entries (pages and the settings that differ from the
// body: print type, tab paper, paper source, staple, finishing staple, hole
// punch, caption and inserted sheets) and their order. OK hands the copies
// to the sheet; Cancel leaves the sheet's lists and settings as they were.
#pragma once

#include <vector>

#include "plat/types.h"
#include "plat/user.h"
#include "settings/user_key.h"

ZEMRA_EXPORT INT_PTR PerPageSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Renames the per-page list the per-page setting dialog works on (the
// sheet's list of the document's choice when it is not open).
ZEMRA_EXPORT INT_PTR PerPageListNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace per_page {

// The tab each entry of a list falls on (0: none), by entry: every entry on
// tab paper, in the order of its first page (entries that start on the same
// page in list order), takes its own tab position or the tab after the one
// before it, counted round the list's number of tabs.
std::vector<INT32> NumberTabs(const InterSheetListBlock* list);

// The list the per-page setting dialog's sub-dialogs edit: the dialog's
// current list while it runs, else the sheet's list of the document's
// choice (its index into *index); null when there is none.
InterSheetListBlock* EditedList(const void* ctx, int* index);
// The entry of that list on the dialog's current row (its first entry when
// no entry names that row); null for a list without entries.
BYTE* CurrentEntry(const void* ctx);

}  // namespace per_page
