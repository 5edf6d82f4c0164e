#include "settings/combo_item_tips.h"

#include <new>
#include <string>

#include "model/library_state.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "settings/sheet_context.h"

// Combo boxes subclassed for clipped-item tooltips.

namespace {

constexpr int kWatermarkFontCombo = 1350, kAuthServerCombo = 2180;

LRESULT ComboTipSubclass(ComboTipState* state, HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  ComboSubclassEntry* entry = FindComboSubclass(state, GetParent(combo), combo);
  if (!entry) return 0;
  const WNDPROC previous = entry->previous;
  if (message == WM_CTLCOLORLISTBOX) {
    if (!state->tooltip) {
      state->tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, combo, nullptr,
                                       g_hDlgResInst, nullptr);
      if (state->tooltip) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
        tool.hwnd = combo;
        tool.uId = reinterpret_cast<UINT_PTR>(combo);
        tool.lpszText = const_cast<LPWSTR>(u"");
        SendMessageW(state->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      }
    }
    if (state->tooltip) ShowClippedItemTip(combo, reinterpret_cast<HWND>(lParam), state->tooltip);
  }
  return CallWindowProcW(previous, combo, message, wParam, lParam);
}

LRESULT CALLBACK ComboTipSubclassProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  const void* ctx = reinterpret_cast<const void*>(GetWindowLongPtrW(GetParent(combo), DWLP_USER));
  return ComboTipSubclass(SheetComboTipState(ctx), combo, message, wParam, lParam);
}

// The combo box's own record of the state it was given.
constexpr char16_t kStateProperty[] = u"ComboTipState";

LRESULT CALLBACK ComboTipSubclassProcDirect(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = static_cast<ComboTipState*>(GetPropW(combo, kStateProperty));
  return ComboTipSubclass(state, combo, message, wParam, lParam);
}

}  // namespace

ComboTipState* SheetComboTipState(const void* ctx) {
  // The fax core's UI state is shorter and has no place for it.
  const SheetKind kind = GetSheetKind(ctx);
  if (kind != SheetKind::PsDocument && kind != SheetKind::PsPrinter) return nullptr;
  BYTE* ui = GetSheetUiState(ctx);
  return ui ? reinterpret_cast<ComboTipState*>(ui + sheet::kUiComboTips) : nullptr;
}

BOOL InitComboTips(const void* ctx, HWND dialog) { return InitComboTipState(SheetComboTipState(ctx), dialog); }

BOOL InitComboTipState(ComboTipState* state, HWND dialog) {
  if (!state) return FALSE;
  UnsubclassComboTips(state, dialog);
  // Room for one combo box and the end entry.
  state->entries = new (std::nothrow) ComboSubclassEntry[2]{{0, nullptr}, {-1, nullptr}};
  return state->entries ? TRUE : FALSE;
}

BOOL SubclassComboForTip(ComboTipState* state, HWND dialog, int comboId, BOOL direct) {
  if (!state || !state->entries) return FALSE;
  ComboSubclassEntry* free = nullptr;
  for (ComboSubclassEntry* e = state->entries; e->id != -1; ++e)
    if (!e->previous) {
      free = e;
      break;
    }
  HWND combo = dialog ? GetDlgItem(dialog, comboId) : nullptr;
  if (!free || !combo) return FALSE;
  free->id = comboId;
  if (direct) SetPropW(combo, kStateProperty, state);
  const WNDPROC proc = direct ? ComboTipSubclassProcDirect : ComboTipSubclassProc;
  free->previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  if (!free->previous) {
    free->id = 0;
    return FALSE;
  }
  ++state->count;
  return TRUE;
}

void UnsubclassComboTips(ComboTipState* state, HWND dialog) {
  if (!state) return;
  for (ComboSubclassEntry* e = state->entries; e && e->id != -1; ++e) {
    HWND combo = dialog && e->previous ? GetDlgItem(dialog, e->id) : nullptr;
    if (combo) {
      SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(e->previous));
      RemovePropW(combo, kStateProperty);
    }
  }
  if (state->tooltip) DestroyWindow(state->tooltip);
  state->tooltip = nullptr;
  delete[] state->entries;
  state->entries = nullptr;
  state->count = 0;
}

ComboSubclassEntry* FindComboSubclass(ComboTipState* state, HWND, HWND combo) {
  if (!state || !combo) return nullptr;
  const int id = GetDlgCtrlID(combo);
  for (ComboSubclassEntry* e = state->entries; e && e->id != -1; ++e)
    if (e->previous && e->id == id) return e;
  return nullptr;
}

BOOL ComboItemFits(HWND combo, HWND list, LPCWSTR text) {
  HWND dialog = combo ? GetParent(combo) : nullptr;
  const int id = combo ? GetDlgCtrlID(combo) : 0;
  if (!dialog || !text || !text[0] || !id || !IsWindowVisible(combo)) return TRUE;
  if (id != kWatermarkFontCombo && id != kAuthServerCombo) return TRUE;
  // The list's frame and scroll bar take 23 pixels, less the scroll bar
  // when the list has none.
  int frame = 23;
  if (!list || !(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL)) frame -= GetSystemMetrics(SM_CXVSCROLL);
  RECT r{};
  if (list) GetWindowRect(list, &r);
  int room = (r.right - r.left) - frame;
  if (room - room * 95 / 100 < 4) room -= 4;
  HDC dc = GetDC(dialog);
  if (!dc) return TRUE;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  return size.cx <= room ? TRUE : FALSE;
}

void ShowClippedItemTip(HWND combo, HWND list, HWND tooltip) {
  if (!combo || !list || !tooltip) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = combo;
  tool.uId = reinterpret_cast<UINT_PTR>(combo);
  const int height = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  const LRESULT top = SendMessageW(combo, CB_GETTOPINDEX, 0, 0);
  const LRESULT selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  RECT lr{}, cr{};
  GetWindowRect(list, &lr);
  GetWindowRect(combo, &cr);
  const int x = GetDlgCtrlID(combo) == kAuthServerCombo ? cr.left + 18 : cr.right;
  const bool open = lr.bottom > cr.bottom || lr.top < cr.top;
  const LRESULT y = lr.top + LRESULT(height) * (selection - top);
  SendMessageW(tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  if (!open || selection < 0 || top < 0 || height <= 0 || y < 0 || y < lr.top || y > lr.bottom - height) return;
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0);
  if (length <= 0) return;
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  if (ComboItemFits(combo, list, text.c_str())) return;
  SendMessageW(tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(x, static_cast<int>(y)));
  tool.lpszText = text.data();
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  SetWindowPos(tooltip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}
