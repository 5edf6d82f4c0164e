// Window procedures of the common controls that live in their own files,
// registered with the others by the common-control class provider.
#pragma once

#include <string>

#include "plat/commctrl.h"

namespace plat::user {

// WM_NOTIFY from a control to its parent, with the header filled in.
LRESULT SendNotify(HWND ctl, UINT code, NMHDR* hdr);
// Copies an item text into a caller's buffer (cut, terminated); answers the count.
int CopyItemText(const std::u16string& s, LPWSTR buf, int cch);
// An item text argument (empty for null, a callback marker or a resource number).
std::u16string ItemTextArg(LPCWSTR s);

LRESULT CALLBACK ToolbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StatusBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TreeViewProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace plat::user
