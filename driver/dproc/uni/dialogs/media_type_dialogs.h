// The media loaded in the trays: the per-tray dialog (template 130, the
// Basic page's paper setting button) and the auto-tray dialog (template
// 164). The Basic page opens them by their export names through MyDialogBox
// with the page context; each answers IDOK or IDCANCEL (Cancel puts the
// settings back). After either, the document's paper source and media type
// are those it had before the per-tray dialog opened.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR MediaTypeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR MediaTypeAutoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Whether a media column ("MediaTypeList_Type", "MediaTypeList_Weight", ...)
// is shown in the per-tray list and its choice in the dialogs, by the
// model's media dialog type and media switches.
BOOL IsTrayMediaColumnShown(LPCSTR column);
