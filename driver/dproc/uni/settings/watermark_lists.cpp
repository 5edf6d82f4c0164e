#include "settings/watermark_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "settings/sheet_context.h"
#include "settings/user_key.h"

namespace {

#define SAME_WIDE(a, b) SameWideField(a, sizeof(a) / 2, b, sizeof(b) / 2)
#define SAME_TEXT8(a, b) (std::strncmp(a, b, sizeof(a) < sizeof(b) ? sizeof(a) : sizeof(b)) == 0)

// The watermark fields that make two watermarks the same; the background,
// first-page-only and multiple-stamp switches are not among them.
bool SameWatermark(const WMInfo& a, const WMInfo& b) {
  return SAME_TEXT8(a.szKey, b.szKey) && SAME_WIDE(a.szWmkTitle, b.szWmkTitle) &&
         SAME_WIDE(a.szWmkStr, b.szWmkStr) && SAME_WIDE(a.szFontName, b.szFontName) && a.nStyle == b.nStyle && a.wSize == b.wSize &&
         a.crColor == b.crColor && a.nAngle == b.nAngle && a.ptWmkPos.x == b.ptWmkPos.x &&
         a.ptWmkPos.y == b.ptWmkPos.y && a.ptStrPOS.x == b.ptStrPOS.x && a.ptStrPOS.y == b.ptStrPOS.y &&
         a.wFrame == b.wFrame;
}

struct SheetWatermarks {
  DWORD publicCount = 0, privateCount = 0, orderCount = 0;
  const WMInfo* publicList = nullptr;
  const WMInfo* privateList = nullptr;
  const WMOrderRecord* order = nullptr;

  // The list that an order record names, with its count.
  const WMInfo* ListOf(const WMOrderRecord& r, DWORD* count) const {
    *count = r.bPublic ? publicCount : privateCount;
    const WMInfo* list = r.bPublic ? publicList : privateList;
    if (!list) *count = 0;
    return list;
  }
};

SheetWatermarks ReadSheetWatermarks(const BYTE* ui) {
  SheetWatermarks w;
  std::memcpy(&w.publicCount, ui + sheet::kUiPublicWmkCount, 4);
  std::memcpy(&w.publicList, ui + sheet::kUiPublicWmkList, sizeof(void*));
  std::memcpy(&w.privateCount, ui + sheet::kUiPrivateWmkCount, 4);
  std::memcpy(&w.privateList, ui + sheet::kUiPrivateWmkList, sizeof(void*));
  std::memcpy(&w.orderCount, ui + sheet::kUiWmkOrderCount, 4);
  std::memcpy(&w.order, ui + sheet::kUiWmkOrderList, sizeof(void*));
  if (!w.order) w.orderCount = 0;
  return w;
}

}  // namespace

void ValidateStampFontName(WMInfo* wm) {
  if (!wm) return;
  WCHAR face[LF_FACESIZE];
  CopyWideField(face, LF_FACESIZE, wm->szFontName, sizeof(wm->szFontName) / 2);
  HDC dc = GetDC(nullptr);
  LOGFONTW lf;
  const BOOL found = face[0] && GetLogFontByFaceName(dc, nullptr, face, FALSE, &lf);
  if (dc) ReleaseDC(nullptr, dc);
  if (found) return;
  CopyWideField(wm->szFontName, sizeof(wm->szFontName) / 2, u"Arial", 6);
}

void SyncWatermarkListPos(const void* page, OEMDEV* s) {
  const BYTE* ui = GetSheetUiState(page);
  if (!ui || !s) return;
  const SheetWatermarks w = ReadSheetWatermarks(ui);
  if (s->bWmk && w.orderCount) {
    WMInfo mine = s->WmkInfo;
    ValidateStampFontName(&mine);
    for (DWORD i = 0; i < w.orderCount; ++i) {
      DWORD count = 0;
      const WMInfo* list = w.ListOf(w.order[i], &count);
      for (DWORD j = 0; j < count; ++j) {
        if (!IsSameListEntryName(&w.order[i], &list[j])) continue;
        WMInfo entry = list[j];
        ValidateStampFontName(&entry);
        if (!SameWatermark(mine, entry)) continue;
        s->wWmkListPos = WORD(i);
        s->WmkInfo = mine;
        return;
      }
    }
  }
  if (!w.orderCount) return;
  const DWORD d = s->wWmkListPos < w.orderCount ? s->wWmkListPos : 0;
  DWORD count = 0;
  const WMInfo* list = w.ListOf(w.order[d], &count);
  for (DWORD j = 0; j < count; ++j) {
    if (!IsSameListEntryName(&w.order[d], &list[j])) continue;
    s->WmkInfo = list[j];
    ValidateStampFontName(&s->WmkInfo);
    s->wWmkListPos = WORD(d);
    return;
  }
}

namespace {

// "Software\<maker>\<driver>\<printer without leading backslashes>[\sub]".
bool OpenWatermarkUserKey(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const char16_t* sub, HKEY* key) {
  if (!maker || !printerName || !driverName) return false;
  std::u16string printer(printerName);
  printer.erase(0, std::min(printer.find_first_not_of(u'\\'), printer.size()));
  std::u16string path = std::u16string(u"Software\\") + maker + u"\\" + driverName + u"\\" + printer;
  if (sub) path += std::u16string(u"\\") + sub;
  return OpenUserRegistryKey(nullptr, nullptr, path.c_str(), key) == ERROR_SUCCESS;
}

}  // namespace

INT32 ReadUserWatermarks(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, WMInfo** out) {
  if (!out) return 0;
  *out = nullptr;
  HKEY key = nullptr;
  if (!OpenWatermarkUserKey(maker, printerName, driverName, nullptr, &key)) return 0;
  const INT32 n = ReadUserWatermarksFromKey(key, out);
  RegCloseKey(key);
  return n;
}

INT32 ReadWatermarkOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, INT32 publicCount,
                         const WMInfo* publicList, INT32 privateCount, const WMInfo* privateList, WMOrderRecord** out) {
  if (!out) return 0;
  *out = nullptr;
  const INT32 total = (publicList ? std::max(publicCount, 0) : 0) + (privateList ? std::max(privateCount, 0) : 0);
  HKEY key = nullptr;
  if (total && !OpenWatermarkUserKey(maker, printerName, driverName, u"WMOrder", &key)) key = nullptr;
  const INT32 n = ReadWatermarkOrderFromKey(key, publicCount, publicList, privateCount, privateList, out);
  if (key) RegCloseKey(key);
  return n;
}

BOOL WritePrinterWatermarks(LPCWSTR printerName, const WMInfo* list, INT32 count) {
  if (!printerName || count < 0 || (count && !list)) return FALSE;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &pd)) return FALSE;
  // The old values are emptied, not removed; a damaged old count empties no
  // more than a list of this driver can hold.
  DWORD old = 0, type = 0, got = 0;
  if (GetPrinterDataW(printer, u"WMInfoCnt", &type, reinterpret_cast<BYTE*>(&old), 4, &got) == ERROR_SUCCESS && got == 4)
    for (DWORD n = 1; n <= std::min(old, kStoredWatermarkMax); ++n)
      SetPrinterDataW(printer, WatermarkValueName(n).c_str(), REG_BINARY, reinterpret_cast<const BYTE*>(&old), 0);
  const DWORD n = DWORD(count);
  bool ok = SetPrinterDataW(printer, u"WMInfoCnt", REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) == ERROR_SUCCESS;
  for (DWORD i = 1; ok && i <= n; ++i)
    ok = SetPrinterDataW(printer, WatermarkValueName(i).c_str(), REG_BINARY, reinterpret_cast<const BYTE*>(&list[i - 1]),
                         sizeof(WMInfo)) == ERROR_SUCCESS;
  ClosePrinter(printer);
  return ok;
}

BOOL WriteUserWatermarks(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const WMInfo* list, INT32 count) {
  if (count < 0 || (count && !list)) return FALSE;
  HKEY key = nullptr;
  if (!OpenWatermarkUserKey(maker, printerName, driverName, nullptr, &key)) return FALSE;
  DWORD old = 0, size = 4, type = 0;
  if (RegQueryValueExW(key, u"WMInfoCnt", nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS) {
    if (size == 4)
      for (DWORD n = 1; n <= std::min(old, kStoredWatermarkMax); ++n) RegDeleteValueW(key, WatermarkValueName(n).c_str());
    RegDeleteValueW(key, u"WMInfoCnt");
  }
  const DWORD n = DWORD(count);
  bool ok = true;
  for (DWORD i = 1; ok && i <= n; ++i)
    ok = RegSetValueExW(key, WatermarkValueName(i).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&list[i - 1]),
                        sizeof(WMInfo)) == ERROR_SUCCESS;
  // The count goes last: a list cut short by a failed write reads as missing.
  ok = ok && RegSetValueExW(key, u"WMInfoCnt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

BOOL WriteWatermarkOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const WMOrderRecord* order,
                         INT32 count) {
  if (count < 0 || (count && !order)) return FALSE;
  HKEY key = nullptr;
  if (!OpenWatermarkUserKey(maker, printerName, driverName, u"WMOrder", &key)) return FALSE;
  // The old list ends at its first missing number.
  for (DWORD n = 0; n < kStoredWatermarkMax && RegDeleteValueW(key, OrderValueName(n).c_str()) == ERROR_SUCCESS; ++n) {
  }
  bool ok = true;
  for (DWORD i = 0; ok && i < DWORD(count); ++i)
    ok = RegSetValueExW(key, OrderValueName(i).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&order[i]),
                        sizeof(WMOrderRecord)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

BOOL RegisterDefaultWatermarks(HANDLE printer) {
  if (!printer || printer == INVALID_HANDLE_VALUE) return FALSE;
  DWORD n = 0;
  while (n < DWORD(kWatermarkCapacity) && g_WatermarkList[n].szWmkTitle[0]) ++n;
  DWORD stored = 0, type = 0, got = 0;
  // A printer that has a public list keeps it: an administrator may have
  // made it shorter than the built-in table on purpose.
  if (GetPrinterDataW(printer, u"WMInfoCnt", &type, reinterpret_cast<BYTE*>(&stored), 4, &got) ==
          ERROR_SUCCESS &&
      got == 4)
    return TRUE;
  // The records first, the count last: a failed write leaves no count, and
  // the next initialisation tries again.
  for (DWORD i = 1; i <= n; ++i)
    if (SetPrinterDataW(printer, WatermarkValueName(i).c_str(), REG_BINARY,
                        reinterpret_cast<BYTE*>(&g_WatermarkList[i - 1]), sizeof(WMInfo)) != ERROR_SUCCESS)
      return FALSE;
  return SetPrinterDataW(printer, u"WMInfoCnt", REG_DWORD, reinterpret_cast<BYTE*>(&n), 4) ==
         ERROR_SUCCESS;
}

BOOL Prc_RegDefWMarkW(LPCWSTR printerName) {
  if (!printerName) return FALSE;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &pd)) return FALSE;
  const BOOL registered = RegisterDefaultWatermarks(printer);
  const BOOL closed = ClosePrinter(printer);
  return registered && closed;
}

BOOL Prc_RegDefWMarkA(LPCSTR printerName) {
  if (!printerName) return FALSE;
  const int units = MultiByteToWideChar(CP_ACP, 0, printerName, -1, nullptr, 0);
  if (units <= 0) return FALSE;
  std::u16string wide(size_t(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, printerName, -1, wide.data(), units) != units) return FALSE;
  return Prc_RegDefWMarkW(wide.c_str());
}
