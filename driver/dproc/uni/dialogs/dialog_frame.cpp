// The common frame of the page dialogs.
#include "dialogs/dialog_frame.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "model/disp_strings.h"
#include "model/number_text.h"
#include "plat/commctrl.h"
#include "plat/prsht.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/sheet_diagnostics.h"
#include "sheet_layout.h"

namespace dialog_frame {
namespace {

// Per open dialog: the spin flag and the depth of writes into its controls.
struct DialogFlags {
  bool spin = false;
  // A depth and not a bool, because scopes can nest: an inner RefreshScope that ends must not
  // clear the mark while an outer one is still writing.
  int refreshing = 0;
};
// Entries are keyed by window handle. Begin creates or resets one and Finish erases it; the
// readers use find, so that merely asking about a dialog adds no entry.
std::map<HWND, DialogFlags>& Flags() {
  static std::map<HWND, DialogFlags> flags;
  return flags;
}

}  // namespace

bool OfferToDevice(INT32 templateId, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  return OfferDeviceDialogHook(templateId, dialog, message, wParam, lParam, result);
}

HWND Begin(HWND dialog, const void* ctx, INT32 templateId, LPCSTR section) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  // Starts from clean flags even if the system hands out a window handle that an earlier dialog
  // used.
  Flags()[dialog] = DialogFlags{};
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  // Runs after the common table, so the section's text is the one that stays where both tables
  // name the same control.
  if (const DlgDispString* table = FindDispStringTable(section)) ReplaceDlgDispString(dialog, table);
  CreateToolWindows(dialog);
  HWND tooltip = CreateTooltipWindow(dialog);
  StoreStopIconRect(dialog, StopIconTable);
  // The tooltip window must exist by now, because the constraint pass is given its handle.
  DoConstraints(0, dialog, tooltip, 0, -1);
  DispHint(dialog, ctx, templateId, TRUE);
  return tooltip;
}

const void* Context(HWND dialog) {
  return dialog ? reinterpret_cast<const void*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}

void Snapshot(const void* ctx) {
  const OEMDEV* s = GetSheetDocSettings(ctx);
  OEMDEV* saved = GetSheetSavedDocSettings(ctx);
  // Copying a record onto itself would be an overlapping memcpy, so equal pointers are skipped, as
  // is a missing record.
  if (s && saved && s != saved) std::memcpy(saved, s, sizeof(OEMDEV));
}

// Drops every change made to the current record since the last Snapshot; the saved record stays as
// it was and can be restored again.
void RestoreSnapshot(const void* ctx) {
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* saved = GetSheetSavedDocSettings(ctx);
  if (s && saved && s != saved) std::memcpy(s, saved, sizeof(OEMDEV));
}

void DisablePermissionList(HWND dialog, const void* ctx, const int* ids) {
  if (IsSheetChangeAllowed(ctx) || !ids) return;
  // Any value of zero or below ends the list. Controls are only disabled here, never enabled
  // again.
  for (const int* id = ids; *id > 0; ++id)
    if (HWND c = GetDlgItem(dialog, *id)) EnableWindow(c, FALSE);
}

bool StepUpDown(HWND dialog, const NMHDR* header, int decimals) {
  if (!header || header->code != UINT(UDN_DELTAPOS)) return false;
  const auto* step = reinterpret_cast<const NMUPDOWN*>(header);
  HWND buddy = reinterpret_cast<HWND>(SendMessageW(header->hwndFrom, UDM_GETBUDDY, 0, 0));
  if (!buddy) return false;
  INT32 low = 0, high = 0;
  SendMessageW(header->hwndFrom, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  // An up-down control may have its upper limit below its lower one; the clamp below needs them in
  // ascending order.
  if (low > high) std::swap(low, high);
  INT32 value = step->iPos + step->iDelta;
  // With a range of 0 to 100, position 98 and a step of 5 give 103, which is cut to 100.
  value = value < low ? low : value > high ? high : value;
  // Set before the text is written: a single-line edit sends its change notification from inside
  // SetWindowTextW, so the handler runs before that call returns.
  Flags()[dialog].spin = true;
  WCHAR wide[32] = {};
  if (decimals == 1) FormatFixed1(value, wide, 32);
  else if (decimals == 2) FormatFixed2(value, wide, 32);
  else if (decimals == 3) FormatFixed3(value, wide, 32);
  else {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    for (int i = 0; text[i]; ++i) wide[i] = WCHAR(text[i]);
  }
  SetWindowTextW(buddy, wide);
  return true;
}

// Reading clears the flag, so one step excuses one change notification; the next one, from typing,
// is handled as the user's own.
bool TakeSpinFlag(HWND dialog) {
  auto it = Flags().find(dialog);
  if (it == Flags().end()) return false;
  const bool spin = it->second.spin;
  it->second.spin = false;
  return spin;
}

bool ReadEditNumber(HWND dialog, int edit, INT32* value) {
  WCHAR text[32] = {};
  GetDlgItemTextW(dialog, edit, text, 32);
  {
    // The filter writes the cut text back into the edit.
    RefreshScope scope(dialog);
    FilterNumericEditText(dialog, edit, text, TRUE, FALSE);
  }
  int i = 0;
  bool negative = false;
  if (text[0] == u'-') negative = true, ++i;
  // An empty edit or a lone minus sign holds no number; *value is then left untouched.
  if (!text[i]) return false;
  INT64 v = 0;
  // Stops taking digits once the value reaches 100000, so at most six significant digits count and
  // INT32 cannot overflow: "1234567" gives 123456.
  for (; text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i) v = v * 10 + (text[i] - u'0');
  *value = INT32(negative ? -v : v);
  return true;
}

void ShowEditNumber(HWND dialog, int edit, INT32 value) {
  // The scope has to span the write, since the edit's change handler runs inside it and asks
  // Refreshing.
  RefreshScope scope(dialog);
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WCHAR wide[16] = {};
  for (int i = 0; text[i]; ++i) wide[i] = WCHAR(text[i]);
  SetDlgItemTextW(dialog, edit, wide);
}

bool Refreshing(HWND dialog) {
  auto it = Flags().find(dialog);
  return it != Flags().end() && it->second.refreshing > 0;
}

RefreshScope::RefreshScope(HWND dialog) : dialog_(dialog) { ++Flags()[dialog_].refreshing; }
RefreshScope::~RefreshScope() {
  auto it = Flags().find(dialog_);
  // The entry may be gone if Finish ran while the scope was open; find keeps the destructor from
  // creating it anew.
  if (it != Flags().end() && it->second.refreshing > 0) --it->second.refreshing;
}

void Help(HWND dialog, const void* ctx, ULONG_PTR helpContext, LPCWSTR clipTitle, const int (*clipControls)[2],
          int clipCount) {
  const DWORD mode = IsClipTestOn(GetSheetPrinterHandle(ctx));
  if (!mode) {
    ShowDriverHelp(dialog, HELP_CONTEXT, helpContext);
    return;
  }
  ClipTestBanner(clipTitle, TRUE);
  // Both numbers of each pair go to the test together with the mode, so clipControls must hold at
  // least clipCount pairs.
  for (int i = 0; i < clipCount; ++i) ClipTestControl(dialog, clipControls[i][0], clipControls[i][1], mode);
  ClipTestBanner(clipTitle, FALSE);
}

bool HelpMessage(UINT message, WPARAM wParam, LPARAM lParam, const int* helpIds) {
  if (message == WM_HELP) {
    if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
      ShowDriverHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(helpIds));
    // The message counts as handled even when it carries no help data.
    return true;
  }
  if (message == WM_CONTEXTMENU) {
    // For WM_CONTEXTMENU, wParam holds the window that was right-clicked.
    ShowDriverHelp(reinterpret_cast<HWND>(wParam), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(helpIds));
    return true;
  }
  return false;
}

void Finish(HWND dialog, HWND tooltip) {
  // The tooltip may already have been destroyed along with its owner window, hence the IsWindow
  // check.
  if (tooltip && IsWindow(tooltip)) DestroyWindow(tooltip);
  Flags().erase(dialog);
}

void SheetChanged(HWND dialog) {
  // PSM_CHANGED needs the handle of a page, not of this dialog, so the sheet's current page is
  // passed.
  if (HWND sheet = GetParent(dialog))
    SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(PropSheet_GetCurrentPageHwnd(sheet)), 0);
}

}  // namespace dialog_frame
