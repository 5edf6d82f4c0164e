// The watermark dialog (template 111) that the Stamp page opens by its
// export name: the merged list of the printer's public and the user's
// private watermarks, the chosen one edited in the settings' watermark with
// a live preview, and on OK the rows written back into the sheet's public,
// private and order lists (stored when the sheet is applied). Run modally
// through MyDialogBox with the page context; IDOK or IDCANCEL.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR WatermarkDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The private message the dialog posts to itself when the list's selection
// moved off the current watermark: it commits the change.
inline constexpr UINT kWatermarkCommitMessage = WM_USER + 512;
