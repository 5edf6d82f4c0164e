// The device overlay dialogs of the Stamp/Composition page: the overlay the
// device prints on the front and the back (template 3108: number, colour,
// density, placement, the back the same as the front, the pages), and the
// list of the overlays the device holds (template 3141), opened from the
// first to pick one; the order the user sorts that list into is kept per
// user and orders the number lists of the first. Both run through
// MyDialogBox with the page context and answer IDOK or IDCANCEL.
#pragma once

#include <array>

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR DevOverlayInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR DevOvlDevFileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The user's order of the overlay numbers 1 to 100 for the sheet's printer
// (per-user value "Order" of the key "...\DevOvlDevFile\"): a stored value
// that is no order of the hundred numbers keeps its first mention of each
// valid number and takes the missing numbers after them in ascending order;
// 1 to 100 when nothing reads.
std::array<INT32, 100> ReadDeviceOverlayOrder(const void* ctx);
// Writes the order; false when it cannot be written.
bool WriteDeviceOverlayOrder(const void* ctx, const std::array<INT32, 100>& order);
