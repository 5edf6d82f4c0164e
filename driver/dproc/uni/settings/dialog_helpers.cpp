/*
 * Gives the driver's dialogs their shared services: message boxes built from the model's message
 * table, control texts replaced from display-string tables, help calls, control state and
 * placement, and owner-drawn items. Message helpers fetch a fixed-width row, copy it with a bound
 * and use a checking formatter where it takes arguments. Drawing helpers set up the device context
 * through ItemColours, load pictures from g_hImgResInst, copy them with BlitPair and delete them
 * again. The functions keep no state of their own between calls; they read the shared model tables
 * and image module, and pictures are left out while that module is null.
 */
#include "settings/dialog_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text_lines.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "plat/commctrl.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "plat/shellapi.h"
#include "settings/sheet_context.h"

namespace {

// Where the dialog's default hit test places a point on the caption bar.
constexpr LRESULT kHitCaption = 2;
// Rows walked at most in a display-string table that should end at its
// zero row.
constexpr int kMaxTableRows = 4096;
// Ends the walk over a row whose id slots are all used, with no 0 behind them.
constexpr int kMaxRowIds = 15;

// The 290-character row of message n of a table, or null.
const WCHAR* MessageRow(ModelMessageTableId table, INT32 n) { return GetModelMessage(table, n); }

// Table texts can fill their field with no closing zero, so the search stops at max: a full
// 290-unit row gives 290.
size_t BoundedLength(const WCHAR* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Whether a run of ids of a row reaches the given id, and the walk over the
// ids of a row: up to the first 0, at most 15.
template <typename Fn>
void ForEachId(const DlgDispString& row, Fn fn) {
  // A -1 is an unused slot, not the end: the ids 1001, -1, 1002, 0 lead to calls for 1001 and
  // 1002.
  for (int j = 0; j < kMaxRowIds && row.nCtrlId[j] != 0; ++j)
    if (row.nCtrlId[j] != -1) fn(row.nCtrlId[j]);
}

// The walk of ReplaceDlgDispString and its common-table variant.
void ReplaceTexts(HWND dialog, const DlgDispString* table, bool common) {
  if (!dialog || !table) return;
  for (int i = 0; i < kMaxTableRows && table[i].nCtrlId[0] != 0; ++i) {
    const DlgDispString& row = table[i];
    // The preview owns the texts of entries 1 to 5 of the common table.
    if (common && i >= 1 && i <= 5) continue;
    // The last unit of the field is not copied, so the zeroed buffer ends even a text that fills
    // its field. A row with an empty text leaves its controls as they are.
    WCHAR text[48] = {};
    std::memcpy(text, row.szText, sizeof(row.szText) - sizeof(WCHAR));
    if (!text[0]) continue;
    ForEachId(row, [&](int id) {
      // The first row of a dialog's own table sets the window title; its id only has to be
      // something other than 0 and -1 for this call to happen. In the common table row 0 names
      // controls like the later rows.
      if (i == 0 && !common) SetWindowTextW(dialog, text);
      else if (HWND c = GetDlgItem(dialog, id)) SetWindowTextW(c, text);
    });
  }
}

// Text colour of an owner-drawn item by its state.
COLORREF ItemTextColour(const DRAWITEMSTRUCT* item) {
  // Selection is tested first, so an item both selected and disabled gets the highlight text
  // colour.
  if (item->itemState & ODS_SELECTED) return GetSysColor(COLOR_HIGHLIGHTTEXT);
  if (item->itemState & ODS_DISABLED) return GetSysColor(COLOR_GRAYTEXT);
  return GetSysColor(COLOR_WINDOWTEXT);
}

// Sets the item's text colour and transparent text for the drawing, and
// puts both back when it goes.
struct ItemColours {
  // The members are initialised in this order, and SetTextColor and SetBkMode return the value
  // they replace. That is how the old state is saved in the same step that changes it; the
  // background colour is only read.
  HDC dc;
  COLORREF text, back;
  int mode;
  explicit ItemColours(const DRAWITEMSTRUCT* item)
      : dc(item->hDC),
        text(SetTextColor(item->hDC, ItemTextColour(item))),
        back(GetBkColor(item->hDC)),
        mode(SetBkMode(item->hDC, TRANSPARENT)) {}
  ~ItemColours() {
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    SetBkMode(dc, mode);
  }
};

int HalfBaseWidth() { return LOWORD(GetDialogBaseUnits()) / 2; }
int BaseWidth() { return LOWORD(GetDialogBaseUnits()); }

// Returns null for a number of 0 or less, which callers use for "no picture". The caller must
// delete the bitmap.
HBITMAP LoadImageBitmap(int number) {
  if (number <= 0 || !g_hImgResInst) return nullptr;
  return LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(number));
}

// Copies a transparent picture: the mask with SRCAND, then the image with
// SRCINVERT (the image alone with SRCAND without a mask), black on white.
void BlitPair(HDC dc, int x, int y, int w, int h, HBITMAP image, HBITMAP mask, int srcY, int srcW, int srcH) {
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  // In a copy from a monochrome bitmap, 0 bits take the text colour and 1 bits the background
  // colour. With black and white set, SRCAND keeps the target where the mask is white and clears
  // it where it is black; SRCINVERT then puts the image into the cleared part. Other colours would
  // tint the result.
  const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(mem, mask ? mask : image);
  StretchBlt(dc, x, y, w, h, mem, 0, srcY, srcW, srcH, SRCAND);
  if (mask) {
    SelectObject(mem, image);
    StretchBlt(dc, x, y, w, h, mem, 0, srcY, srcW, srcH, SRCINVERT);
  }
  // The bitmap must leave the memory context before the caller deletes it.
  SelectObject(mem, old);
  DeleteDC(mem);
  SetTextColor(dc, text);
  SetBkColor(dc, back);
}

// Centres one line of the current font: in a rectangle 40 high with a font 16 high the text starts
// 12 below the top.
int TextTop(HDC dc, const RECT& rc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return rc.top + (rc.bottom - rc.top - tm.tmHeight) / 2;
}

BOOL DrawIconText(const DRAWITEMSTRUCT* item, UINT icon, LPCWSTR text) {
  if (!item) return FALSE;
  ItemColours colours(item);
  const RECT& rc = item->rcItem;
  if (icon) {
    const int side = rc.bottom - rc.top;
    if (HICON h = LoadIconW(nullptr, MAKEINTRESOURCEW(icon))) DrawIconEx(item->hDC, rc.left, rc.top, h, side, side, 0, nullptr, DI_NORMAL);
  }
  if (!text) return TRUE;
  // Rows keep the 20-unit indent even without an icon, so their texts line up with rows that have
  // one. Only the closed field of a combo box without an icon moves the text left to 4.
  const int x = !icon && (item->itemState & ODS_COMBOBOXEDIT) ? rc.left + 4 : rc.left + 20;
  return TextOutW(item->hDC, x, rc.top + 1, text, lstrlenW(text));
}

// The My Tab context of a SheetUiState, or null.
const BYTE* MyTabContext(const BYTE* uiState) {
  if (!uiState) return nullptr;
  const BYTE* ctx = nullptr;
  // The block is addressed by byte offset, so the pointer is copied out bytewise, which asks
  // nothing of its alignment.
  std::memcpy(&ctx, uiState + sheet::kUiMyTabContext, sizeof(ctx));
  return ctx;
}

bool IsOsNt(OSVERSIONINFOW* vi) {
  std::memset(vi, 0, sizeof(*vi));
  // GetVersionExW fails unless the structure's size is filled in first.
  vi->dwOSVersionInfoSize = sizeof(*vi);
  return GetVersionExW(vi) && vi->dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

// ---- Messages.

void GetModelMessageText(INT32 n, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return;
  std::memset(buffer, 0, size_t(size) * sizeof(WCHAR));
  const WCHAR* row = MessageRow(kMessageStr, n);
  if (!row) return;
  // One unit is kept for the closing zero, which the cleared buffer supplies: a size of 10 takes
  // at most 9 characters. A missing row leaves the empty text.
  const size_t len = BoundedLength(row, std::min<size_t>(size - 1, kMessageSlotUnits - 1));
  std::memcpy(buffer, row, len * sizeof(WCHAR));
  ExpandLineBreaks(buffer);
}

DWORD GetMessageTextLength(ModelMessageTableId table, INT32 n) {
  // Counts the row as stored, before any line breaks are expanded, and gives 290 for a row without
  // a closing zero.
  const WCHAR* row = MessageRow(table, n);
  return row ? DWORD(BoundedLength(row, kMessageSlotUnits)) : 0;
}

namespace {

// Caption and text of a model message box: the text message followed, when
// extra is above 0, by the extra message (together at most 289 characters).
void ComposeMessage(INT32 caption, INT32 text, INT32 extra, WCHAR (&cap)[kMessageSlotUnits],
                    WCHAR (&body)[kMessageSlotUnits]) {
  GetModelMessageText(caption, cap, kMessageSlotUnits);
  GetModelMessageText(text, body, kMessageSlotUnits);
  if (extra > 0) {
    // The extra message gets the room that is left: after 100 characters it has 190 units, one of
    // them for the closing zero. Since used is at most 289, the size passed is never 0.
    const size_t used = BoundedLength(body, kMessageSlotUnits - 1);
    GetModelMessageText(extra, body + used, DWORD(kMessageSlotUnits - used));
  }
}

}  // namespace

int ShowModelMessageBox(HWND owner, INT32 caption, INT32 text, INT32 extra, UINT style, INT_PTR value1, INT_PTR value2) {
  WCHAR cap[kMessageSlotUnits], body[kMessageSlotUnits];
  ComposeMessage(caption, text, extra, cap, body);
  // The text comes from the model data: only the checking formatter applies it.
  WCHAR out[312] = {};
  const plat::FormatArg args[2] = {static_cast<long long>(value1), static_cast<long long>(value2)};
  plat::CheckedPrintfW(out, 312, body, args, 2);
  return MessageBoxW(owner, out, cap, style);
}

int ShowModelMessageBoxText(HWND owner, INT32 caption, INT32 text, INT32 extra, UINT style, LPCWSTR text1,
                            LPCWSTR text2) {
  WCHAR cap[kMessageSlotUnits], body[kMessageSlotUnits];
  ComposeMessage(caption, text, extra, cap, body);
  // Missing texts become empty ones, so the formatter and the length sums below need no null case.
  const char16_t* a = text1 ? text1 : u"";
  const char16_t* b = text2 ? text2 : u"";
  std::u16string out = plat::CheckedFormatW(body, {a, b});
  // The result has room for both texts and one message.
  const size_t room = std::char_traits<char16_t>::length(a) + std::char_traits<char16_t>::length(b) + kMessageSlotUnits - 1;
  if (out.size() > room) out.resize(room);
  return MessageBoxW(owner, out.c_str(), cap, style);
}

BOOL ShowModelWarningBox(HWND owner, DWORD captionPos, DWORD textPos, INT32) {
  // Positions name whole rows of the general message table.
  if (captionPos % kMessageSlotUnits || textPos % kMessageSlotUnits) return FALSE;
  // A position counts characters from the start of the table, so 580 is row 2 with 290 units to a
  // row.
  const WCHAR* cap = MessageRow(kMessageStr, INT32(captionPos / kMessageSlotUnits));
  const WCHAR* body = MessageRow(kMessageStr, INT32(textPos / kMessageSlotUnits));
  // FALSE tells the caller that no box was shown, also when one of the two rows is empty.
  if (!cap || !body || !cap[0] || !body[0]) return FALSE;
  WCHAR c[kMessageSlotUnits] = {}, t[kMessageSlotUnits] = {};
  std::memcpy(c, cap, BoundedLength(cap, kMessageSlotUnits - 1) * sizeof(WCHAR));
  std::memcpy(t, body, BoundedLength(body, kMessageSlotUnits - 1) * sizeof(WCHAR));
  MessageBoxW(owner, t, c, MB_OK | MB_ICONWARNING);
  return TRUE;
}

BOOL HasModelMessage96(INT32) { return GetMessageTextLength(kMessageStr, 96) > 0; }

BOOL Message234HasNumberField(INT32) {
  const WCHAR* row = MessageRow(kMessageStr, 234);
  if (!row) return FALSE;
  const size_t len = BoundedLength(row, kMessageSlotUnits);
  // The view is bounded by the measured length, because the row may have no closing zero.
  return std::u16string_view(row, len).find(u"%d") != std::u16string_view::npos;
}

// ---- Display strings.

DlgDispString* GetCommonDispStringTable() { return FindDispStringTable("Property_0"); }

ZEMRA_EXPORT BOOL ReplaceDlgDispString(HWND dialog, const DlgDispString* table) {
  ReplaceTexts(dialog, table, false);
  return TRUE;
}

BOOL ReplaceDlgDispStringCmn(HWND dialog, const DlgDispString* table) {
  ReplaceTexts(dialog, table, true);
  return TRUE;
}

ZEMRA_EXPORT BOOL ReplaceDlgDispStringCmnItem(HWND dialog, const DlgDispString* table) {
  return ReplaceDlgDispStringCmn(dialog, table);
}

BOOL FindDispStringByKey(void*, LPCSTR key, LPWSTR buffer) {
  const DlgDispString* t = FindDispStringTable("MyTab_Right_Menu");
  if (!t || !key || !buffer) return FALSE;
  // The table ends at its first row without a control; a row without a key
  // does not end it.
  for (int i = 0; i < kMaxTableRows && t[i].nCtrlId[0] != 0; ++i) {
    // strncmp stops at the field's width, so a longer key with the same beginning would match a
    // full field; the length test rules that out.
    if (std::strncmp(t[i].szKey, key, sizeof(t[i].szKey)) != 0 || std::strlen(key) >= sizeof(t[i].szKey)) continue;
    // The buffer must hold 48 units: up to 47 characters and the zero. It is left untouched when
    // no row matches.
    const size_t n = BoundedLength(t[i].szText, 47);
    std::memcpy(buffer, t[i].szText, n * sizeof(WCHAR));
    buffer[n] = 0;
    return TRUE;
  }
  return FALSE;
}

void SetDlgItemNumberText(HWND dialog, void*, LPCSTR key, int keyLength, const DlgDispString* table, INT32 number,
                          int controlId, BOOL sign) {
  if (!key || !table || keyLength < 0) return;
  for (int i = 0; i < kMaxTableRows && table[i].nCtrlId[0] != 0; ++i) {
    // Only the first keyLength characters count, so the key may be the start of a row's key, and a
    // length of 0 matches the first row. The first match is used and ends the search.
    if (std::strncmp(table[i].szKey, key, std::min(size_t(keyLength), sizeof(table[i].szKey))) != 0) continue;
    WCHAR format[48] = {};
    // The row's own text serves as the number format, cut to 47 characters to leave room for the
    // closing zero.
    std::memcpy(format, table[i].szText, BoundedLength(table[i].szText, 47) * sizeof(WCHAR));
    const WCHAR* f = format[0] ? format : sign ? u"%d" : u"+%d";
    WCHAR out[48] = {};
    const plat::FormatArg arg[1] = {static_cast<int>(number)};
    plat::CheckedPrintfW(out, 48, f, arg, 1);
    SetDlgItemTextW(dialog, controlId, out);
    return;
  }
}

ZEMRA_EXPORT HMODULE GetImgResInst() { return g_hImgResInst; }

// ---- Help.

std::u16string DriverHelpFile() { return LibraryFilePath(IsVistaOrLater() ? u"__.CHM" : u"__.HLP"); }

BOOL ShowDriverHelp(HWND window, UINT command, ULONG_PTR data) {
  const std::u16string file = DriverHelpFile();
  // Older systems take any WinHelp command. From Vista on HTML Help is used, and only HELP_CONTEXT
  // is passed on; other commands return FALSE.
  if (!IsVistaOrLater()) {
    // A context-help click on the caption bar asks for no help.
    if (DefDlgProcW(window, WM_NCHITTEST, 0, LPARAM(GetMessagePos())) == kHitCaption) return FALSE;
    return WinHelpW(window, file.c_str(), command, data);
  }
  if (command != HELP_CONTEXT) return FALSE;
  return HtmlHelpW(window, file.c_str(), HH_HELP_CONTEXT, data) != nullptr;
}

BOOL IsPointInControls(HWND window, HWND target, LPARAM lParam, const int* ids) {
  if (!ids) return FALSE;
  // A target with an id of its own is judged by the id alone. With no target, or one whose id is
  // 0, the point is tested against the screen rectangle of each listed control. The id list ends
  // at the first value of 0 or less.
  const int targetId = target ? GetDlgCtrlID(target) : 0;
  // The casts through short keep the sign: on a monitor left of the primary one x is negative, and
  // 0xFFF6 must become -10, not 65526.
  const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  for (int i = 0; i < kMaxTableRows && ids[i] > 0; ++i) {
    if (targetId == ids[i]) return TRUE;
    if (targetId != 0) continue;
    RECT rc{};
    HWND c = GetDlgItem(window, ids[i]);
    if (c && GetWindowRect(c, &rc) && PtInRect(&rc, pt)) return TRUE;
  }
  return FALSE;
}

HWND FindHelpTargetControl(HWND page, HWND target, LPARAM lParam, ControlSupportTest supported) {
  // Only a click reported for the page itself is looked at again; a click on a control already has
  // its target.
  if (!page || target != page || !supported) return target;
  POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ScreenToClient(page, &pt);
  const void* context = GetDlgUserData(page);
  for (const int id : {1130, 1201}) {
    HWND c = GetDlgItem(page, id);
    // A control the support test refuses is passed over, even when the point lies inside it.
    if (!c || !supported(context, UINT32(id))) continue;
    RECT rc{};
    GetWindowRect(c, &rc);
    // The rectangle is mapped to the page as two points, because the click point is already in
    // page coordinates.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rc), 2);
    if (PtInRect(&rc, pt)) return c;
  }
  return target;
}

// ---- Controls and windows.

void FocusDlgItem(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  // WM_NEXTDLGCTL lets the dialog manager keep the default button in step, which a bare SetFocus
  // does not do. The last argument 1 says that a window handle is passed, not a direction.
  if (c && GetFocus() != c) SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(c), 1);
}

BOOL ShowEnableDlgItem(HWND dialog, int id, BOOL on) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  ShowEnableWindowAlways(c, on);
  return TRUE;
}

void ShowEnableWindowAlways(HWND window, BOOL on) {
  if (!window) return;
  ShowWindow(window, on ? SW_SHOW : SW_HIDE);
  EnableWindow(window, on);
}

void EnableVisibleWindow(HWND window, BOOL on) {
  if (!window) return;
  // The window's own visibility: a page is shown only after its activation
  // refreshed it, so the visibility of its ancestors says nothing here.
  EnableWindow(window, on && (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0);
}

void CenterWindowOnDesktop(HWND window) {
  RECT desk{}, rc{};
  if (!window || !GetClientRect(GetDesktopWindow(), &desk) || !GetWindowRect(window, &rc)) return;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // On a desktop 1920 wide a window 400 wide starts at (1920 - 400) / 2 = 760. A window larger
  // than the desktop gets a negative offset and sticks out equally on both sides.
  const int x = desk.left + (desk.right - desk.left - w) / 2;
  const int y = desk.top + (desk.bottom - desk.top - h) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterLabelUnderTrackbar(HWND dialog, void*, int trackbarId, int labelId) {
  HWND bar = GetDlgItem(dialog, trackbarId);
  HWND label = GetDlgItem(dialog, labelId);
  if (!bar || !label) return;
  // The slider is moved to 0 so that the thumb rectangle read next belongs to that position. It
  // stays there, so the caller has to set the real position afterwards.
  SendMessageW(bar, TBM_SETPOS, TRUE, 0);
  RECT thumb{}, rc{};
  SendMessageW(bar, TBM_GETTHUMBRECT, 0, LPARAM(&thumb));
  // The thumb comes in the slider's client coordinates and the label below in screen coordinates;
  // both are brought into the dialog's before they are compared.
  MapWindowPoints(bar, dialog, reinterpret_cast<POINT*>(&thumb), 2);
  GetWindowRect(label, &rc);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
  const int width = rc.right - rc.left;
  // Both halves are rounded up: a thumb from 100 to 111 has its middle at 106, and a label 40 wide
  // then starts at 86.
  const int left = thumb.left + (thumb.right - thumb.left + 1) / 2 - (width + 1) / 2;
  MoveWindow(label, left, rc.top, width, rc.bottom - rc.top, FALSE);
}

void ValidateControlRect(const BYTE* uiState, HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return;
  HWND painter = dialog;
  const BYTE* ctx = MyTabContext(uiState);
  // When the context starts with this tag the rectangle is validated on the root window instead of
  // the dialog, so it must be mapped to the window that is validated.
  if (ctx && std::memcmp(ctx, "QZMT", 4) == 0) painter = GetAncestor(dialog, GA_ROOT);
  RECT rc{};
  GetWindowRect(c, &rc);
  MapWindowPoints(nullptr, painter, reinterpret_cast<POINT*>(&rc), 2);
  // Takes the control's area out of the pending repaint of the painter window.
  ValidateRect(painter, &rc);
}

// Checks a block by its tag, a value of 1 at byte 4 and a non-zero value at byte 24, and hands
// back the same pointer or null. A block that is passed in must have at least 28 bytes.
void* GetAuthPopupContext(void* block, void*) {
  if (!block) return nullptr;
  const BYTE* b = static_cast<const BYTE*>(block);
  INT32 kind = 0, ready = 0;
  std::memcpy(&kind, b + 4, 4);
  std::memcpy(&ready, b + 24, 4);
  return std::memcmp(b, "PPOP", 4) == 0 && kind == 1 && ready != 0 ? block : nullptr;
}

BOOL IsAuthOptionSelected(HWND dialog, void*) {
  HWND list = GetDlgItem(dialog, 1078);
  if (!list || !g_pDeviceOptionTable) return FALSE;
  // The result is negative when no item is selected.
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return FALSE;
  const LRESULT data = SendMessageW(list, LB_GETITEMDATA, WPARAM(sel), 0);
  for (int i = 0; i < kMaxTableRows && g_pDeviceOptionTable[i].szKey[0]; ++i) {
    const DeviceOptionEntry& e = g_pDeviceOptionTable[i];
    // The 32-byte key field may be full, so the copy has one byte more for the closing zero.
    CHAR key[33] = {};
    std::memcpy(key, e.szKey, 32);
    // An item's data is compared with nIndex of the option, not with its row in the table, so the
    // order of the list box does not matter.
    if ((ModelNameEquals(key, "DevUserAuthentication") || ModelNameEquals(key, "DevAccountTrack")) && data == e.nIndex)
      return TRUE;
  }
  return FALSE;
}

BOOL CanEnterCloseDialog(void*, const void* page) {
  // The high bit of the key state makes it negative while the key is down, so anything but Enter
  // may close the dialog at once. With Enter down, a busy value in the context forbids it; without
  // a context it is allowed.
  if (GetKeyState(VK_RETURN) >= 0) return TRUE;
  const BYTE* ctx = MyTabContext(GetSheetUiState(page));
  INT32 busy = 0;
  if (ctx) std::memcpy(&busy, ctx + sheet::kMyTabBusy, 4);
  return busy ? FALSE : TRUE;
}

// ---- Owner-drawn items.

void DrawIconTextItem(const DRAWITEMSTRUCT* item, UINT icon, LPCWSTR text) { DrawIconText(item, icon, text); }

BOOL DrawIconTextLabel(const DRAWITEMSTRUCT* item, UINT icon, LPCWSTR text) { return DrawIconText(item, icon, text); }

// The value of size is the drawn side and also the height of one frame in the picture strip: frame
// 2 at size 32 starts at row 64. An icon of 0xFFFF means no icon column, while 0 keeps the column
// empty so that rows line up.
void DrawBitmapTextItem(const DRAWITEMSTRUCT* item, UINT icon, int image, int mask, int frame, LPCWSTR text, int size,
                        int sourceWidth) {
  if (!item) return;
  ItemColours colours(item);
  const RECT& rc = item->rcItem;
  const int half = HalfBaseWidth();
  const bool iconColumn = icon != 0xFFFF;
  const int top = rc.top + (rc.bottom - rc.top - size) / 2;
  if (iconColumn && icon)
    if (HICON h = LoadIconW(nullptr, MAKEINTRESOURCEW(icon))) DrawIconEx(item->hDC, rc.left + half, top, h, size, size, 0, nullptr, DI_NORMAL);
  // With a base width of 8 the column adds 4 + 16 = 20. The picture then starts 24 to the right of
  // the item's edge and, for a sourceWidth of 32, the text 60.
  const int shift = iconColumn ? half + 16 : 0;
  HBITMAP img = LoadImageBitmap(image);
  HBITMAP msk = LoadImageBitmap(mask);
  if (img) BlitPair(item->hDC, rc.left + half + shift, top, size, size, img, msk, frame * size, sourceWidth, size);
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
  if (text) TextOutW(item->hDC, rc.left + BaseWidth() + sourceWidth + shift, TextTop(item->hDC, rc), text, lstrlenW(text));
}

void DrawBitmapTextItem32(const DRAWITEMSTRUCT* item, int image, int mask, int frame, LPCWSTR text) {
  DrawBitmapTextItem(item, 0xFFFF, image, mask, frame, text, 32, 32);
}

void DrawBitmapPairItem(const DRAWITEMSTRUCT* item, int image, int mask, int frame, LPCWSTR text, int overlayImage,
                        int overlayMask) {
  if (!item) return;
  ItemColours colours(item);
  const RECT& rc = item->rcItem;
  const int x = rc.left + HalfBaseWidth();
  const int top = rc.top + (rc.bottom - rc.top - 32) / 2;
  HBITMAP img = LoadImageBitmap(image);
  HBITMAP msk = LoadImageBitmap(mask);
  // Unlike DrawBitmapTextItem, this draws no picture without its mask. The text is placed as if
  // the picture were there.
  if (img && msk) {
    BlitPair(item->hDC, x, top, 32, 32, img, msk, frame * 32, 32, 32);
    // An overlay needs both of its numbers and both bitmaps. It is drawn second, over the picture,
    // and always from the first frame of its strip.
    HBITMAP oi = overlayImage && overlayMask ? LoadImageBitmap(overlayImage) : nullptr;
    HBITMAP om = overlayImage && overlayMask ? LoadImageBitmap(overlayMask) : nullptr;
    if (oi && om) BlitPair(item->hDC, x, top, 32, 32, oi, om, 0, 32, 32);
    if (oi) DeleteObject(oi);
    if (om) DeleteObject(om);
  }
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
  if (text) TextOutW(item->hDC, rc.left + BaseWidth() + 32, TextTop(item->hDC, rc), text, lstrlenW(text));
}

void DrawPictureItem(const DRAWITEMSTRUCT* item, int image, int mask) {
  if (!item) return;
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
  HBITMAP img = LoadImageBitmap(image);
  HBITMAP msk = LoadImageBitmap(mask);
  if (img && msk) {
    // The width is in the low half and the height in the high half; a failed query gives 0 by 0.
    const UINT64 size = GetBitmapSize(img);
    const int w = static_cast<int>(size & 0xFFFFFFFF), h = static_cast<int>(size >> 32);
    const RECT& rc = item->rcItem;
    BlitPair(item->hDC, rc.left + (rc.right - rc.left - w) / 2, rc.top + (rc.bottom - rc.top - h) / 2, w, h, img, msk,
             0, w, h);
  }
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
}

void DrawItemFocusRect(const DRAWITEMSTRUCT* item) {
  // DrawFocusRect inverts the pixels, so a second call with the same rectangle takes the frame
  // away again.
  if (item) DrawFocusRect(item->hDC, &item->rcItem);
}

void FillItemBackground(const DRAWITEMSTRUCT* item) {
  if (!item) return;
  const bool selected = item->itemState & ODS_SELECTED;
  int colour = selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  // Disabled list box items keep the normal window or highlight colours; the other control types
  // change to the button or inactive caption colour.
  if ((item->itemState & ODS_DISABLED) && item->CtlType != ODT_LISTBOX)
    colour = selected ? COLOR_INACTIVECAPTION : COLOR_BTNFACE;
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(colour));
}

// Builds a list of up to three images of 15 by 15 from two vertical strips. When a strip cannot be
// loaded the list is still returned, but empty, so a non-null result does not prove that it has
// images. The caller destroys the list.
HIMAGELIST CreateCheckImageList() {
  constexpr int kSide = 15;
  HIMAGELIST list = ImageList_Create(kSide, kSide, ILC_COLOR24 | ILC_MASK, 3, 0);
  if (!list) return nullptr;
  HBITMAP images = LoadImageBitmap(10034);
  HBITMAP masks = LoadImageBitmap(10035);
  if (images && masks) {
    HDC screen = GetDC(nullptr);
    HDC src = CreateCompatibleDC(screen);
    HDC dst = CreateCompatibleDC(screen);
    for (int frame = 0; frame < 3; ++frame) {
      // Each frame is cut out of the strip as a bitmap of its own.
      HBITMAP cut[2] = {CreateCompatibleBitmap(screen, kSide, kSide), CreateCompatibleBitmap(screen, kSide, kSide)};
      HBITMAP from[2] = {images, masks};
      for (int k = 0; k < 2; ++k) {
        if (!cut[k]) continue;
        HGDIOBJ os = SelectObject(src, from[k]);
        HGDIOBJ od = SelectObject(dst, cut[k]);
        // The frames lie below each other, starting at rows 0, 15 and 30.
        BitBlt(dst, 0, 0, kSide, kSide, src, 0, frame * kSide, SRCCOPY);
        // A bitmap can be selected into only one context at a time and cannot be used by the image
        // list while selected, so both are taken out before ImageList_Add.
        SelectObject(src, os);
        SelectObject(dst, od);
      }
      if (cut[0] && cut[1]) ImageList_Add(list, cut[0], cut[1]);
      // ImageList_Add copies the pixels, so the cut bitmaps can go after each frame.
      for (HBITMAP b : cut)
        if (b) DeleteObject(b);
    }
    DeleteDC(src);
    DeleteDC(dst);
    ReleaseDC(nullptr, screen);
  }
  if (images) DeleteObject(images);
  if (masks) DeleteObject(masks);
  return list;
}

UINT64 GetBitmapSize(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, sizeof(bm), &bm) != sizeof(bm)) return 0;
  // The height goes through DWORD before the shift, which keeps sign bits out. A bitmap 24 wide
  // and 48 high gives 48 in the upper half and 24 in the lower.
  return UINT64(DWORD(bm.bmWidth)) | (UINT64(DWORD(bm.bmHeight)) << 32);
}

HPALETTE CreateDibPalette(const BITMAPINFOHEADER* header) {
  if (!header) return nullptr;
  int entries = 0;
  // The number of colours follows from the bit depth alone, so the full table must lie behind the
  // header: at 8 bits that is 256 entries of 4 bytes. Other depths have no palette here and give
  // null.
  switch (header->biBitCount) {
    case 1: entries = 2; break;
    case 4: entries = 16; break;
    case 8: entries = 256; break;
    default: return nullptr;
  }
  // LOGPALETTE already includes one entry, so the block is one entry larger than needed.
  std::string block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(entries), '\0');
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(entries);
  // The colour table follows the 40-byte header in blue, green, red order.
  const BYTE* table = reinterpret_cast<const BYTE*>(header) + 40;
  for (int i = 0; i < entries; ++i) {
    lp->palPalEntry[i].peRed = table[4 * i + 2];
    lp->palPalEntry[i].peGreen = table[4 * i + 1];
    lp->palPalEntry[i].peBlue = table[4 * i];
    lp->palPalEntry[i].peFlags = 0;
  }
  // CreatePalette makes its own copy, so the block may go; the caller deletes the palette.
  return CreatePalette(lp);
}

// ---- Windows and the host process.

int GetOsVersionClass() {
  OSVERSIONINFOW vi;
  if (!IsOsNt(&vi)) return -1;
  const DWORD major = vi.dwMajorVersion, minor = vi.dwMinorVersion;
  // Versions sort into classes by major and minor number: 4.x gives 0, 5.0 gives 1, 5.1 gives 2,
  // 5.2 gives 3, and anything newer, such as 6.1, gives 4. Older versions and failures give -1.
  if (major > 5 || (major == 5 && minor > 2)) return 4;
  if (major == 5) return minor == 0 ? 1 : minor == 1 ? 2 : 3;
  if (major == 4) return 0;
  return -1;
}

BOOL IsVistaOrLater() {
  OSVERSIONINFOW vi;
  return IsOsNt(&vi) && vi.dwMajorVersion > 5;
}

BOOL IsHostModule(LPCWSTR fileName) {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A returned length of MAX_PATH means the path was cut, so its file name cannot be relied on and
  // the answer is FALSE.
  if (n == 0 || n >= MAX_PATH || !fileName) return FALSE;
  const std::u16string p(path, n);
  const size_t cut = p.find_last_of(u"/\\");
  // Only the part behind the last slash or backslash is compared, without regard to case.
  const std::u16string name = cut == std::u16string::npos ? p : p.substr(cut + 1);
  return lstrcmpiW(name.c_str(), fileName) == 0;
}

BOOL IsHostExplorer() { return IsHostModule(u"explorer.exe"); }

BOOL IsHostExcel() { return IsHostModule(u"EXCEL.EXE"); }

BOOL ShellOpenFile(HWND owner, LPCWSTR file) {
  WCHAR dir[MAX_PATH] = {};
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, dir);
  // A directory too long for the buffer is replaced by an empty one, since the call then returns
  // the size it needs and no usable path.
  if (n >= MAX_PATH) dir[0] = 0;
  const HINSTANCE r = ShellExecuteW(owner, u"open", file, nullptr, dir, SW_SHOW);
  // ShellExecuteW returns a value above 32 on success and an error code otherwise; it is not a
  // real instance handle.
  return reinterpret_cast<INT_PTR>(r) > 32;
}
