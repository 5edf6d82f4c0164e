// The overlay information dialog that the Stamp page opens by its export
// name. For models that keep overlay forms as files (template 119, or 212
// with a second form for the pages after the first): the sheet's form list
// with Import and Delete (both stored at once), what the chosen forms' files
// say, and the pages and the side of the page content the form prints on.
// For models whose forms are registered in the printer (template 195): the
// numbered form list with Delete, the form file management dialog and the
// download manager, and the pages. Run modally through MyDialogBox with the
// page context; IDOK, or IDCANCEL when nothing was stored meanwhile (after
// the stored list changed, Cancel puts back only the print method and
// answers IDOK, so that the page refreshes its form list).
#pragma once

#include <string>

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR OverlayInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The form file management dialog (template 127, or 194 without the
// printer's forms) that the overlay information dialog opens for the
// numbered form list: on IDOK the sheet's list holds what the dialog shows
// (the caller stores it); IDCANCEL leaves it as it was.
INT_PTR OverlayFormManageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The text of the model's form location row of that value (empty when none).
std::u16string FormLocationText(INT32 code);
