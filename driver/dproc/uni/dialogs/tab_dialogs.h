// The tab paper dialog (template 140) and the tab text details dialog
// (template 141) that the per-page setting dialog opens. The first edits
// the tab paper of the list being edited (its size, number of tabs, the
// spaces above and below the tabs, the gap between them and where the tab
// texts sit), the second how the caption of the current entry is written
// (direction, place along and across the tab, face, style and size). Both
// write as the user types; Cancel puts back what was there.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR TabPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR TabTextDetailDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace per_page {

// The widest gap between tabs, in millimetres, for a tab paper size and
// number of tabs (Letter tabs are a millimetre narrower from 10 tabs on).
int GetTabGapLimit(INT32 paperSize, INT32 tabs);

}  // namespace per_page
