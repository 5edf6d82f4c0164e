// The dialogs the Stamp page opens for its stamps: the distribution number
// (template 183, also opened by the header/footer and copy-security
// dialogs), the numbering (193), the date, time and page number (2055 or
// 191, with the start-number dialog 2551) and the header and footer (185).
// Each works on the sheet's settings in place and answers IDOK or IDCANCEL;
// Cancel puts back the settings the dialog started with.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR ShareNumberDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR NumberingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace stamp_dialogs {
// Which pair of settings the distribution number dialog edits (the sheet
// UI state's selector): the print items' start number, or (any other
// value) the header and footer's.
inline constexpr BYTE kStartNumberOfPrintItems = 1, kStartNumberOfHeaderFooter = 2;
// The distribution number's limits and its preview ("%08ld" with fixed
// eight digits, else "%ld").
inline constexpr INT64 kStartNumberMin = 1, kStartNumberMax = 99999999;
}  // namespace stamp_dialogs
