// The user-defined paper size dialog (template 151) that the Basic page opens
// by its export name when its paper size list (or its output paper size
// list) selects the user-defined size: width and length in millimetres or
// inches within the model's limits. It edits the output user paper when the
// sheet's dialog-mode flags carry bit 1 or bit 2, else the input user paper.
// Run modally through MyDialogBox with the page context; IDOK keeps only the
// unit and the two sizes, IDCANCEL puts the settings back as they were.
#pragma once

#include <string>

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR UserPaperDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Unit arithmetic of the paper size dialogs. k is 1000 for thousandths of an
// inch (the models with fine precision), 100 for hundredths.
namespace paper_units {
// Tenths of a millimetre to inch units, rounded.
inline INT32 TenthsToInch(INT32 tenths, INT32 k) { return (tenths * k + 127) / 254; }
// Inch units back to tenths of a millimetre, rounded.
inline INT32 InchToTenths(INT32 inch, INT32 k) { return (inch * 254 + k / 2) / k; }
// A lower bound in inch units is rounded up, an upper bound down, so that
// both stay inside the millimetre range.
inline INT32 MinimumToInch(INT32 tenths, INT32 k) { return (tenths * k + 253) / 254; }
inline INT32 MaximumToInch(INT32 tenths, INT32 k) { return tenths * k / 254; }
// Tenths of a millimetre as whole millimetres, rounded.
inline INT32 TenthsToWhole(INT32 tenths) { return (tenths + 5) / 10; }

// The messages of the paper size dialogs. "The value is outside the range."
// with the axis's range message (width or length, millimetres or inches)
// filled with the two limits as the edit shows them.
void ShowRangeWarning(HWND owner, int axis, bool inches, const std::u16string& low, const std::u16string& high);
// Asks whether a long paper's width may be set to the long paper's range:
// the change message for a width below it or above it. True for Yes.
bool AskLongPaperWidth(HWND owner, bool below);
}  // namespace paper_units
