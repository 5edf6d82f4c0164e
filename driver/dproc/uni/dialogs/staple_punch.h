// Staple and punch positions against the binding edge, and the staple and
// punch dialogs (templates 153 and 139) that the per-page setting dialog
// opens to choose the document's staple position and punch.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

// Marks, in the model's staple and punch option lists, every position that
// does not fit the effective binding edge of the sheet's settings (left,
// right or top; a model with four binding edges marks none), so that the
// combo boxes that show the lists draw a warning icon beside them; the
// window is repainted. A mark is only ever added here: a mark of an earlier
// edge stays until something clears it. Always TRUE.
BOOL MarkStaplePunchBindingConflicts(HWND window, const void* ctx, INT32 ignored);
// The same service under the name the pages look it up by.
ZEMRA_EXPORT BOOL SetStaplePunchNamesByBinding(HWND window, const void* ctx, INT32 ignored);

// The staple dialog: the model's staple positions, those that do not fit
// the binding edge marked. Run modally through MyDialogBox with the page
// context; IDOK keeps the chosen position, IDCANCEL puts the settings back.
ZEMRA_EXPORT INT_PTR PerPageStapleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The punch dialog: the model's punch options, marked the same way;
// IDOK keeps the chosen punch, IDCANCEL puts the settings back.
ZEMRA_EXPORT INT_PTR PerPagePunchDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
