// Combo-box item tooltips: every combo box of a page uses the extended
// keyboard interface, a list left without a choice gets its selection back,
// and while a list is open the constraint text of the option under the
// selection shows in a tracking tooltip beside the list.
#include <cstring>
#include <new>
#include <string>

#include "constraints/stop_icons.h"
#include "devtalk/bidi_exports.h"
#include "model/library_state.h"
#include "model/option_lists.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/user.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"

// Watches the combo boxes of a dialog page through the messages it receives. ComboTipDlgHook
// prepares the boxes at WM_INITDIALOG; when a list drops down it records the box in g_Open and
// starts a timer, whose procedure polls the selection and creates, moves or removes the tooltip
// until the list closes. It then passes the command to ComboDropGuard, which remembers the
// selection at opening and puts it back if needed. Both halves share g_Open, so the code has to
// run on one thread. The asserts here keep the tip state clear of the neighbouring data in the
// sheet's UI state.
static_assert(sheet::kUiDeviceTalk + sizeof(SheetDeviceTalk) <= sheet::kUiComboTips);
static_assert(sheet::kUiComboTips + sizeof(ComboTipState) <= sheet::kUiStateBytes);

namespace {

// The open list; one list is open at a time on the UI thread.
struct OpenList {
  HWND combo = nullptr;
  HWND tooltip = nullptr;
  UINT_PTR timer = 0;
  LRESULT lastSelection = -1;
  WORD guardedId = 0;
  // -1 means there is nothing to put back: either no list is guarded or the list opened with no
  // selection.
  LRESULT selectionAtDrop = -1;
  TOOLINFOW tool{};
};
OpenList g_Open;

bool IsComboBox(HWND window) {
  WCHAR cls[257] = {};
  GetClassNameW(window, cls, 256);
  static const char16_t kCombo[] = u"COMBOBOX";
  // The loop compares nine characters, the last being the terminator, so ComboBoxEx32 is refused
  // at its ninth character although its first eight match.
  for (int i = 0; i < 9; ++i) {
    const char16_t c = cls[i] >= u'a' && cls[i] <= u'z' ? static_cast<char16_t>(cls[i] - 32) : cls[i];
    if (c != kCombo[i]) return false;
  }
  return true;
}

void DestroyTrackingTip() {
  if (g_Open.tooltip) DestroyWindow(g_Open.tooltip);
  g_Open.tooltip = nullptr;
}

void CALLBACK ComboTipTimerProc(HWND dialog, UINT, UINT_PTR, DWORD) {
  HWND combo = g_Open.combo;
  if (!combo) return;
  const LRESULT selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const bool changed = selection != g_Open.lastSelection;
  g_Open.lastSelection = selection;
  // With nothing selected the tip window is removed; the next selection that has a text builds a
  // new one.
  if (selection < 0) return DestroyTrackingTip();
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0);
  const INT32 value = data && data != CB_ERR ? reinterpret_cast<const FeatureOptionHead*>(data)->nValue : -1;
  OptionTip* tip = FindOptionTip(GetDlgCtrlID(combo), value);
  if (!tip || !tip->szText[0]) return DestroyTrackingTip();
  // The tip text is rewritten in place: a backslash and n pair becomes a space and a line break,
  // which keeps the length, and later ticks find nothing left to replace.
  for (WCHAR* p = tip->szText; p[0] && p[1]; ++p)
    if (p[0] == u'\\' && p[1] == u'n') p[0] = u' ', p[1] = u'\n';
  // Beside the list, level with the selected item.
  RECT r{};
  GetWindowRect(combo, &r);
  const LRESULT top = SendMessageW(combo, CB_GETTOPINDEX, 0, 0);
  int y = r.bottom;
  // Adds the heights of the items between the first visible one and the selection: with item 3 on
  // top and item 5 selected, the heights of 3 and 4.
  for (LRESULT i = top < 0 ? 0 : top; i < selection; ++i)
    y += static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0));
  bool fresh = false;
  if (!g_Open.tooltip) {
    g_Open.tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, g_hInstance, nullptr);
    if (!g_Open.tooltip) return;
    SendMessageW(g_Open.tooltip, TTM_SETMAXTIPWIDTH, 0, 1024);
    g_Open.tool = {};
    g_Open.tool.cbSize = sizeof g_Open.tool;
    g_Open.tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    g_Open.tool.hwnd = dialog;
    g_Open.tool.lpszText = tip->szText;
    SendMessageW(g_Open.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&g_Open.tool));
    SendMessageW(g_Open.tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&g_Open.tool));
    fresh = true;
  }
  // A tooltip created in this tick already carries the text; an older one is hidden and given the
  // new text only when the selection moved, so idle ticks do not rewrite it.
  if (!fresh && changed) {
    SendMessageW(g_Open.tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&g_Open.tool));
    g_Open.tool.lpszText = tip->szText;
    SendMessageW(g_Open.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&g_Open.tool));
  }
  SendMessageW(g_Open.tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(r.right, y));
  SendMessageW(g_Open.tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&g_Open.tool));
}

}  // namespace

// The WM_COMMAND share of the hook: an extended-interface list that is left
// without a choice, or abandoned for another command, gets back the selection
// it had when it opened.
void ComboDropGuard(HWND dialog, WPARAM wParam, LPARAM lParam) {
  HWND control = reinterpret_cast<HWND>(lParam);
  const WORD code = HIWORD(wParam);
  if (control && IsComboBox(control)) {
    if (!SendMessageW(control, CB_GETEXTENDEDUI, 0, 0)) return;
    switch (code) {
      case CBN_DROPDOWN:
        g_Open.guardedId = LOWORD(wParam);
        g_Open.selectionAtDrop = SendMessageW(control, CB_GETCURSEL, 0, 0);
        break;
      case CBN_SELENDCANCEL:
        // Posted, not sent, so the box finishes its own cancel handling before the selection is
        // set.
        if (g_Open.selectionAtDrop >= 0) PostMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(g_Open.selectionAtDrop), 0);
        g_Open.selectionAtDrop = -1;
        break;
      case CBN_SELENDOK:
        g_Open.selectionAtDrop = -1;
        break;
      case CBN_CLOSEUP:
        g_Open.guardedId = 0;
        break;
      default:
        break;
    }
    return;
  }
  if (g_Open.guardedId && g_Open.guardedId != LOWORD(wParam) && g_Open.selectionAtDrop >= 0) {
    HWND combo = GetDlgItem(dialog, g_Open.guardedId);
    const LRESULT selection = g_Open.selectionAtDrop;
    // Cleared before the messages below, because closing the list sends notifications that come
    // back into this function; they then find nothing to restore.
    g_Open.guardedId = 0, g_Open.selectionAtDrop = -1;
    if (combo) {
      SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    }
  }
}

void ComboTipDlgHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    HWND first = GetWindow(dialog, GW_CHILD);
    int guard = 0;
    for (HWND c = first; c && guard < 4096; ++guard) {
      if (IsComboBox(c) && (GetWindowLongPtrW(c, GWL_STYLE) & 3)) SendMessageW(c, CB_SETEXTENDEDUI, TRUE, 0);
      c = GetWindow(c, GW_HWNDNEXT);
      if (c == first) break;
    }
    return;
  }
  if (message != WM_COMMAND) return;
  HWND control = reinterpret_cast<HWND>(lParam);
  switch (HIWORD(wParam)) {
    case CBN_DROPDOWN:
      g_Open.combo = control;
      g_Open.lastSelection = -1;
      g_Open.timer = SetTimer(dialog, LOWORD(wParam), 100, ComboTipTimerProc);
      break;
    case CBN_CLOSEUP:
      g_Open.combo = nullptr;
      DestroyTrackingTip();
      if (g_Open.timer) KillTimer(dialog, LOWORD(wParam));
      g_Open.timer = 0;
      break;
    default:
      break;
  }
  ComboDropGuard(dialog, wParam, lParam);
}
