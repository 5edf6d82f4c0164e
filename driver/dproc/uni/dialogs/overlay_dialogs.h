// The overlay information dialog (template 119) that the Stamp page opens by
// its export name for models that keep overlay forms as files: the sheet's
// form list with Import and Delete (both stored at once), what the chosen
// form's file says, and the pages and the side of the page content the form
// prints on. Run modally through MyDialogBox with the page context; IDOK, or
// IDCANCEL when nothing was stored meanwhile (after an Import or a Delete,
// Cancel puts back only the print method and answers IDOK, so that the page
// refreshes its form list).
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR OverlayInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
