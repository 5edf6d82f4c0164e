// Text-fit diagnostic and wait cursor; see sheet_diagnostics.h.
#include "settings/sheet_diagnostics.h"

#include <algorithm>
#include <string>

#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/spooler.h"

namespace {

constexpr int kTextUnits = 256;

bool IsItemType(int type) { return type == kClipComboItem || type == kClipListItem; }

int MarginOf(int type) {
  if (type == kClipText) return 10;
  if (type == kClipCheck || type == kClipRadio || type == kClipAutoRadio) return 18;
  if (IsItemType(type)) return 23;
  return 0;
}

// A mnemonic ampersand is dropped; a doubled one stands for itself.
std::u16string DropMnemonics(const char16_t* text) {
  std::u16string out;
  for (size_t i = 0; text[i]; ++i) {
    if (text[i] == u'&') {
      if (text[i + 1] != u'&') continue;
      ++i;
    }
    out += text[i];
  }
  return out;
}

// The width of text in the font of control on the dialog's device context.
int TextWidth(HWND dialog, HWND control, const std::u16string& text) {
  HDC dc = GetDC(dialog);
  if (!dc) return 0;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  return size.cx;
}

int WindowWidth(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r.right - r.left;
}

template <typename CountMsg, typename LenMsg, typename TextMsg>
void ClipTestItems(HWND dialog, int id, int type, LPCWSTR label, int extraMargin, DWORD mode, CountMsg count,
                   LenMsg length, TextMsg get) {
  HWND list = GetDlgItem(dialog, id);
  if (!list) return;
  const LRESULT n = SendMessageW(list, count, 0, 0);
  const int width = WindowWidth(list);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT len = SendMessageW(list, length, WPARAM(i), 0);
    if (len < 0 || len >= kTextUnits) continue;  // an item longer than the report's text is not read
    WCHAR text[kTextUnits] = {};
    SendMessageW(list, get, WPARAM(i), reinterpret_cast<LPARAM>(text));
    const std::u16string shown = DropMnemonics(text);
    ClipTestReport(type, label, width, TextWidth(dialog, list, shown), MarginOf(type), extraMargin, text, mode);
  }
}

}  // namespace

DWORD IsClipTestOn(HANDLE printer) {
  BYTE keys[256] = {};
  if (!GetKeyboardState(keys)) return 0;
  if (!(keys[VK_LSHIFT] & 0x80) || !(keys[VK_LCONTROL] & 0x80) || !(keys[VK_LMENU] & 0x80)) return 0;
  DWORD type = 0, value = 0, needed = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"ClipTest"), &type, reinterpret_cast<LPBYTE>(&value), sizeof value,
                      &needed) != ERROR_SUCCESS ||
      needed != sizeof value)
    return 0;
  return value;
}

void ClipTestBanner(LPCWSTR dialogName, BOOL start) {
  WCHAR line[400] = {};
  wsprintfW(line, start ? u"********** %s Start  ********************\n" : u"********** %s Finish ********************\n",
            dialogName ? dialogName : u"");
  OutputDebugStringW(line);
}

BOOL ClipTestReport(int type, LPCWSTR label, int ctrlWidth, int textWidth, int margin, int extraMargin, LPCWSTR text,
                    DWORD mode) {
  const int available = ctrlWidth - margin - extraMargin;
  const int display = std::min(available * 95 / 100, available - 4);
  const bool clipped = textWidth > display;
  if ((mode == 2 || mode == 4) && !clipped) return FALSE;
  const bool longForm = mode == 3 || mode == 4;
  const char16_t* status = clipped ? u"Check!!" : u"Ok     ";
  const char16_t* t = text ? text : u"";
  const char16_t* l = label ? label : u"";
  WCHAR line[1024] = {};
  if (IsItemType(type)) {
    if (longForm)
      wsprintfW(line, u"%s   %s -- \"%s\"        #[DisplayWidth: %d, CharWidth: %d, Ctrl: %d, Mrgn: %d, MrgnAdd: %d]#\n",
                status, l, t, display, textWidth, ctrlWidth, margin, extraMargin);
    else
      wsprintfW(line, u"%s   %s -- \"%s\"\n", status, l, t);
  } else {
    if (longForm)
      wsprintfW(line, u"%s \"%s\"        #[DisplayWidth: %d, CharWidth: %d, Ctrl: %d, Mrgn: %d, MrgnAdd: %d]#\n", status,
                t, display, textWidth, ctrlWidth, margin, extraMargin);
    else
      wsprintfW(line, u"%s \"%s\"\n", status, t);
  }
  OutputDebugStringW(line);
  return clipped;
}

void ClipTestControl(HWND dialog, int ctrlId, int type, DWORD mode) {
  HWND control = GetDlgItem(dialog, ctrlId);
  if (!control || !IsWindowVisible(control)) return;
  WCHAR text[kTextUnits] = {};
  GetWindowTextW(control, text, kTextUnits);
  const std::u16string shown = DropMnemonics(text);
  ClipTestReport(type, nullptr, WindowWidth(control), TextWidth(dialog, control, shown), MarginOf(type), 0,
                 shown.c_str(), mode);
}

void ClipTestComboItems(HWND dialog, int comboId, LPCWSTR label, int extraMargin, DWORD mode) {
  ClipTestItems(dialog, comboId, kClipComboItem, label, extraMargin, mode, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

void ClipTestListItems(HWND dialog, int listId, LPCWSTR label, int extraMargin, DWORD mode) {
  ClipTestItems(dialog, listId, kClipListItem, label, extraMargin, mode, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

CWaitCursor::CWaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))), active_(1) {}

CWaitCursor::~CWaitCursor() {
  if (active_) SetCursor(previous_);
}

void CWaitCursor::Restore() {
  SetCursor(previous_);
  active_ = 0;
}
