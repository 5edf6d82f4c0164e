// The custom paper dialog (template 115) that the Settings printer page
// opens by its export name: the printer's named custom papers (at most nine)
// are added, renamed, resized and deleted; OK stores them as the printer data
// "CustomPaperData" and registers each as a form of the print server, so that
// every application and every sheet can choose it. Run modally through
// MyDialogBox with the page context; IDOK after a store, IDCANCEL when
// nothing was stored.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR CustomPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
