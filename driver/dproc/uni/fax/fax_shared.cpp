/*
 * Serves the fax dialogs with files, registry values and drawing. Companion files are found beside
 * this library, and the cover-sheet record is read and written under a per-user key whose path is
 * built from the maker, driver and printer names, so reading and writing must be given the same
 * names to meet. The two drawing routines answer owner-draw requests with bitmaps and icons from
 * the image library, and leave the caller's device context as they found it.
 */
#include <cstring>
#include <string>

#include "fax/fax_page.h"
#include "fax/font_substitution.h"
#include "fax_cover_record.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/resource.h"
#include "settings/dialog_helpers.h"
#include "settings/user_key.h"

namespace {

// This library's folder with `file` in place of its own name.
std::u16string BesideThisLibrary(const char16_t* file) {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_hInstance, path, MAX_PATH);
  // A result equal to the buffer size means the path was cut, so it is treated like a failure and
  // the caller gets an empty string.
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string full(path, n);
  const size_t cut = full.find_last_of(u"/\\");
  return cut == std::u16string::npos ? std::u16string() : full.substr(0, cut + 1) + file;
}

}  // namespace

std::u16string FaxCoverKeyPath(LPCWSTR printer, LPCWSTR driver) {
  WCHAR maker[64] = {};
  GetCompanyName(maker, 64);
  std::u16string name = printer ? printer : u"";
  // A printer given as \\server\Laser loses its two leading backslashes and becomes server,Laser;
  // a name of backslashes alone, or a null one, becomes empty.
  const size_t first = name.find_first_not_of(u'\\');
  name.erase(0, first == std::u16string::npos ? name.size() : first);
  // The printer's name is one part of the path: its other backslashes are commas.
  for (char16_t& c : name)
    if (c == u'\\') c = u',';
  return u"Software\\" + std::u16string(maker) + u"\\" + std::u16string(driver ? driver : u"") + u"\\" + name +
         u"\\FaxCoverSheet";
}

namespace {

void BlitBitmap(HDC dc, int x, int y, int id, DWORD rop) {
  HBITMAP bitmap = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(id));
  // A missing bitmap draws nothing, which also covers an image library that was not loaded.
  if (!bitmap) return;
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, rop);
  // The bitmap must be out of the memory context before it is deleted, since GDI does not delete a
  // selected bitmap.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

// Loads the bitmap just to measure it; a missing one measures 0 by 0.
SIZE BitmapSize(int id) {
  SIZE s{};
  if (HBITMAP b = LoadBitmapW(g_hImgResInst, MAKEINTRESOURCEW(id))) {
    BITMAP bm{};
    GetObjectW(b, sizeof bm, &bm);
    s.cx = bm.bmWidth, s.cy = bm.bmHeight;
    DeleteObject(b);
  }
  return s;
}

}  // namespace

HMODULE LoadFaxPhoneBookLibrary() {
  const std::u16string path = BesideThisLibrary(u"ZEMRAS_V.DLL");
  // The caller owns the returned handle and balances it with FreeLibrary.
  return path.empty() ? nullptr : LoadLibraryW(path.c_str());
}

FaxModelInformation FaxModelInformationBlock() {
  static const char16_t kModelFile[] = u"ZEMRAS_D.WRB";
  // Static, because the returned block carries its address; a later call refreshes the value that
  // earlier blocks point to.
  static INT32 international = 0;
  // Offered unless the model switches it off.
  international = !g_pModelTable || g_pModelTable->bFtpIntTransMode ? 1 : 0;
  return FaxModelInformation{kModelFile, &international, nullptr};
}

bool ReadFaxCoverSheetRecord(LPCWSTR printer, LPCWSTR driver, BYTE* record) {
  // The defaults go in first, so the record is usable even when the key fails to open and false is
  // returned.
  faxcover::DefaultRecord(record, GetFcsRecipientStandard());
  HKEY key = nullptr;
  // The call creates the key when it is absent, so a first read succeeds and keeps the defaults.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, FaxCoverKeyPath(printer, driver).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  faxcover::ReadRecord(key, record, GetFcsRecipientStandard());
  RegCloseKey(key);
  return true;
}

bool WriteFaxCoverSheetRecord(LPCWSTR printer, LPCWSTR driver, const BYTE* record) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, FaxCoverKeyPath(printer, driver).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = faxcover::WriteRecord(key, record);
  RegCloseKey(key);
  return ok;
}

void DrawFaxCoverPicture(const DRAWITEMSTRUCT* item, bool on) {
  if (!item || !item->hDC) return;
  const int image = on ? 10036 : 10038, mask = on ? 10037 : 10039;
  FillItemBackground(item);
  const SIZE size = BitmapSize(image);
  const RECT& rc = item->rcItem;
  // In an item 100 wide, a picture 40 wide starts 30 from the left edge.
  const int x = rc.left + (rc.right - rc.left - size.cx) / 2, y = rc.top + (rc.bottom - rc.top - size.cy) / 2;
  // The AND with the mask blackens the picture's shape and keeps the background where the mask is
  // white; the XOR then puts the colours into the black area, so the order matters.
  BlitBitmap(item->hDC, x, y, mask, SRCAND);
  BlitBitmap(item->hDC, x, y, image, SRCINVERT);
}

void DrawFaxIconButton(const DRAWITEMSTRUCT* item, UINT icon, UINT disabledIcon, LPCWSTR text) {
  if (!item || !item->hDC) return;
  HDC dc = item->hDC;
  RECT rc = item->rcItem;
  const bool pressed = item->itemState & ODS_SELECTED, disabled = item->itemState & ODS_DISABLED;
  DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  // The icon and the caption side by side, centred on the face.
  constexpr int kIconSide = 16, kGap = 4;
  const int length = text ? lstrlenW(text) : 0;
  SIZE extent{};
  if (length) GetTextExtentPoint32W(dc, text, length, &extent);
  // With a face from 0 to 120 and a caption 50 wide, the group is 16 + 4 + 50 = 70, so the icon
  // starts at 25 and the caption at 45.
  const int x = (rc.left + rc.right - (kIconSide + kGap + extent.cx)) / 2, middle = (rc.top + rc.bottom) / 2;
  HICON picture = g_hImgResInst ? LoadIconW(g_hImgResInst, MAKEINTRESOURCEW(disabled ? disabledIcon : icon)) : nullptr;
  if (picture) DrawIconEx(dc, x, middle - kIconSide / 2, picture, kIconSide, kIconSide, 0, nullptr, DI_NORMAL);
  if (length) {
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF colour = GetTextColor(dc);
    const int tx = x + kIconSide + kGap, ty = middle - extent.cy / 2;
    if (disabled) {
      // Grey over a white copy, as a classic button shows an unavailable caption.
      SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
      // The offset copy is drawn first so that the grey caption lies on top of it.
      TextOutW(dc, tx + 2, ty + 2, text, length);
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    } else {
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    }
    TextOutW(dc, tx, ty, text, length);
    SetTextColor(dc, colour);
    SetBkMode(dc, mode);
  }
  if (item->itemState & ODS_FOCUS) {
    RECT focus = item->rcItem;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
}
