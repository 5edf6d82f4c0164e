// The copy-protect dialogs the Stamp page opens: the tabbed editor (template
// 2124) with its print-item page (2126) and composition page (2145, or 192
// for models of copy-protect dialog type 2), the editor of models whose
// copy protection the driver draws (3270), the short form that chooses only
// the string and the back pattern (198), and the colour and density dialogs
// of the copy-protect pattern (2090), the stamp (2103) and the copy-security
// pattern (216). Each works on the sheet's settings in place and answers
// IDOK or IDCANCEL; Cancel puts back the settings the dialog started with.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR CopyProtectEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CopyProtectDrvEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CopyProtectDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CopyProtectTextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CopyProtectPatternPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR UCopyCAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR PspCAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR CseUCopyCAdjustDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace copyprotect {
// The custom row of the driver's string list: its text is the settings' own.
inline constexpr INT32 kCustomString = 100;
// The contrast's fixed range; the density's comes from the model's limit of
// its edit (-1 to 1 without one).
inline constexpr INT32 kContrastMin = -2, kContrastMax = 2;
}  // namespace copyprotect
