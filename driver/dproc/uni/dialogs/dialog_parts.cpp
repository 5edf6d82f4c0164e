/*
 * Gives the page dialogs shared helpers for check boxes, edits, list views, range warnings, layout
 * and drawing. Dialog and list helpers work directly on the window handles passed in and keep no
 * state between calls. Text written into an edit goes through dialog_frame's RefreshScope, so a
 * change handler can tell it from typing. Pictures come from the image resource module, and
 * warning texts from the model's messages.
 */
#include "dialogs/dialog_parts.h"

#include <vector>

#include "dialogs/dialog_frame.h"
#include "model/library_state.h"
#include "model/number_text.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"

namespace dialog_parts {

// The third state of a three-state box counts as not checked.
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void EnableVisible(HWND dialog, int id, bool on) {
  if (HWND c = GetDlgItem(dialog, id)) EnableVisibleWindow(c, on);
}
void ShowEnable(HWND dialog, int id, bool on) { ShowEnableDlgItem(dialog, id, on); }

std::u16string EditText(HWND dialog, int id) {
  // Holds 63 characters and the terminator; longer text is cut.
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

void SetEditText(HWND dialog, int id, const std::u16string& text) {
  dialog_frame::RefreshScope scope(dialog);
  SetDlgItemTextW(dialog, id, text.c_str());
}

// With decimals 1 to 3 the value counts tenths, hundredths or thousandths, so 125 with one decimal
// reads 12.5; any other count writes it as a whole number.
std::u16string FixedText(INT32 value, int decimals) {
  WCHAR text[32] = {};
  if (decimals == 1) FormatFixed1(value, text, 32);
  else if (decimals == 2) FormatFixed2(value, text, 32);
  else if (decimals == 3) FormatFixed3(value, text, 32);
  else wsprintfW(text, u"%d", value);
  return text;
}

// The body is the lead text, the separator and then the message with its numbers filled in, in the
// order of values. The lead and separator are joined on afterwards, so a percent sign in them is
// never taken as a format.
void ShowRangeWarning(HWND dialog, INT32 message, const char16_t* separator, std::initializer_list<long long> values) {
  WCHAR caption[kMessageSlotUnits] = {}, lead[kMessageSlotUnits] = {}, text[kMessageSlotUnits] = {};
  GetModelMessageText(1, caption, kMessageSlotUnits);
  GetModelMessageText(2, lead, kMessageSlotUnits);
  GetModelMessageText(message, text, kMessageSlotUnits);
  // The numbers go only into the message's own text, which comes from the
  // model data: the checking formatter applies it.
  std::vector<plat::FormatArg> args;
  for (long long v : values) args.push_back(v);
  const std::u16string body =
      std::u16string(lead) + separator + plat::CheckedFormatW(text, args.data(), args.size());
  MessageBoxW(dialog, body.c_str(), caption, MB_OK | MB_ICONWARNING);
}

void MoveUpAndShorten(HWND dialog, std::initializer_list<int> ids, int shift) {
  for (int id : ids) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) continue;
    RECT r{};
    GetWindowRect(c, &r);
    // GetWindowRect answers in screen coordinates while SetWindowPos places a child in its
    // parent's client area, so the shifted corner is converted. With a shift of 40, a control at
    // client y 200 moves to 160 and a dialog 300 high becomes 260. A second call shifts everything
    // again.
    POINT p{r.left, r.top - shift};
    ScreenToClient(dialog, &p);
    SetWindowPos(c, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT w{};
  GetWindowRect(dialog, &w);
  SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left, w.bottom - w.top - shift, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int ListCount(HWND list) { return list ? int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0; }
int ListSelected(HWND list) {
  // The search starts before the first row, so the topmost selected row is found; -1 means no
  // selection or no list.
  return list ? int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1;
}
LPARAM ListData(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  // Zero stands for a negative row and a failed query as well as for a row whose stored value is
  // 0.
  return row >= 0 && SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
}
std::u16string ListText(HWND list, int row, int column) {
  WCHAR text[260] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 259;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  return text;
}
void SetListText(HWND list, int row, int column, const std::u16string& text) {
  LVITEMW item{};
  item.iSubItem = column;
  // The cast is needed because LVITEMW also serves for reading; setting an item's text does not
  // write through the pointer.
  item.pszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}
void SelectListRow(HWND list, int row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Row -1 addresses all rows: with the state bits zero, this clears selection and focus
  // everywhere first. A negative row argument therefore just deselects.
  SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&state));
  if (row < 0) return;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}
int ListTextWidth(HWND list, const std::u16string& text) {
  HDC dc = GetDC(list);
  if (!dc) return 0;
  // Measures in the list's own font, since a fresh DC holds the system font and would give another
  // width. The result is the bare text width, without column padding.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(list, dc);
  return size.cx;
}
int ListHeaderMargin(HWND list) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  return header ? int(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0)) : 0;
}

void DrawMaskedPicture(HDC dc, int x, int y, int image, int mask) {
  if (!dc || !g_hImgResInst) return;
  HBITMAP img = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(image));
  HBITMAP msk = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(mask));
  if (img && msk) {
    BITMAP info{};
    GetObjectW(img, sizeof info, &info);
    HDC mem = CreateCompatibleDC(dc);
    // When a monochrome mask is copied to a colour DC, its 0 bits take the text colour and its 1
    // bits the background colour, so these must be black and white. ANDing then blackens the
    // picture's area and keeps the rest, and the XOR puts the image into the black. A mask bit of
    // 0 turns grey C0C0C0 into 000000 and then into the image's colour; a bit of 1 keeps C0C0C0,
    // provided the image is black there.
    const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(mem, msk);
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, SRCAND);
    SelectObject(mem, img);
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, SRCINVERT);
    // Takes the image out of the memory DC, because a bitmap cannot be deleted while it is
    // selected into one.
    SelectObject(mem, old);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    DeleteDC(mem);
  }
  if (img) DeleteObject(img);
  if (msk) DeleteObject(msk);
}

void DrawMaskedPicture(const DRAWITEMSTRUCT* item, int image, int mask) {
  if (item) DrawMaskedPicture(item->hDC, item->rcItem.left, item->rcItem.top, image, mask);
}

namespace {

// Keeps TrueType faces that are not device fonts and whose name does not start with one of three
// marks; '@' is the prefix of fonts for vertical writing. Returning 1 continues the enumeration,
// so once the set holds 4096 names the remaining ones are passed over.
int CALLBACK AddFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* faces = reinterpret_cast<std::set<std::u16string>*>(param);
  const WCHAR first = lf->lfFaceName[0];
  if ((type & TRUETYPE_FONTTYPE) && !(type & DEVICE_FONTTYPE) && first && first != u'@' && first != u'&' &&
      first != u'$' && faces->size() < 4096)
    faces->insert(lf->lfFaceName);
  return 1;
}

}  // namespace

std::set<std::u16string> TrueTypeFaces(HWND window) {
  std::set<std::u16string> faces;
  if (HDC dc = GetDC(window)) {
    LOGFONTW want{};
    // With this character set and no face name, the enumeration covers all faces and can report
    // one once per character set; the set folds these repeats into one sorted entry.
    want.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &want, AddFace, reinterpret_cast<LPARAM>(&faces), 0);
    ReleaseDC(window, dc);
  }
  return faces;
}

}  // namespace dialog_parts
