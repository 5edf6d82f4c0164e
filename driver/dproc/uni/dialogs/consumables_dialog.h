// The consumables dialog (template 152) that the Configure page of the
// printer sheet opens through MyDialogBox with its context: the supplies'
// levels and states read from the device, Refresh, the web shop, Close
// (the only result, 2).
#pragma once

#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR ConsumablesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
