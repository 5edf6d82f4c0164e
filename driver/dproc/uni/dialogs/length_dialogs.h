// The dialogs of the Layout and Finishing pages that edit lengths: the
// binding margin (template 117), the image shift (182), the tab image shift
// (2322) and perfect binding (2308). The pages open them by their export
// names through MyDialogBox with the page context; each answers IDOK or
// IDCANCEL (Cancel puts the settings back as they were at its start).
#pragma once

#include <string>

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR BindShiftDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR ImageShiftDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR TabImageShiftDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR PerfectBindingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A millimetre range in tenths as thousandths of an inch, rounded inwards;
// a range symmetric about 0 stays symmetric.
void MmRangeToInchRange(INT32 lo, INT32 hi, INT32* inchLo, INT32* inchHi);
// "mm[-10.0...10.0]" (unit 0, tenths) or "inch[-0.393...0.393]" (thousandths);
// empty when both limits are 0.
std::u16string FormatShiftRangeLabel(int unit, INT32 lower, INT32 upper);
// "mm[1.0...30.0]" of limits in tenths; empty when both are 0.
std::u16string FormatWidthRangeLabel(INT32 lower, INT32 upper);
