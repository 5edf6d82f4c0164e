// The dialogs of the pages that choose among options: the print position
// (template 163, Layout page), the N-up and booklet styles (116 and 134,
// Layout page), the font setting (121, Quality pages) and the date/time
// format of a stamp (2083, opened by the stamp dialogs). The pages open them by their export names
// through MyDialogBox with the page context; each answers IDOK or IDCANCEL
// (Cancel puts the settings back as they were at its start).
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR PrintPositionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR NupStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR BookletStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR FontSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR DateTimeFormatDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
