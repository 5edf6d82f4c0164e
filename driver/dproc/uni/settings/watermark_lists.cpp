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

// Texts of the packed records are read unit by unit through memcpy: the
// records carry no alignment.
WCHAR UnitAt(const void* text, size_t i) {
  WCHAR c;
  std::memcpy(&c, static_cast<const BYTE*>(text) + 2 * i, 2);
  return c;
}

// Two UTF-16 fields of the given capacities hold the same text.
bool SameWide(const void* a, size_t na, const void* b, size_t nb) {
  for (size_t i = 0;; ++i) {
    const WCHAR ca = i < na ? UnitAt(a, i) : 0;
    const WCHAR cb = i < nb ? UnitAt(b, i) : 0;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

// Copies a UTF-16 text into a field, cut to it with a terminator.
void CopyWide(void* dst, size_t nd, const void* src, size_t ns) {
  std::memset(dst, 0, nd * 2);
  for (size_t i = 0; i + 1 < nd && i < ns; ++i) {
    const WCHAR c = UnitAt(src, i);
    if (!c) break;
    std::memcpy(static_cast<BYTE*>(dst) + 2 * i, &c, 2);
  }
}

#define SAME_WIDE(a, b) SameWide(a, sizeof(a) / 2, b, sizeof(b) / 2)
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

BOOL IsSameListEntryName(const WMOrderRecord* order, const WMInfo* wm) {
  if (!order || !wm) return FALSE;
  if (order->szKey[0]) return SAME_TEXT8(order->szKey, wm->szKey);
  return !wm->szKey[0] && SAME_WIDE(order->szTitle, wm->szWmkTitle);
}

void SetListEntryName(WMOrderRecord* order, const WMInfo* wm, BOOL isPublic) {
  if (!order || !wm) return;
  std::memset(order->szKey, 0, sizeof(order->szKey));
  std::memcpy(order->szKey, wm->szKey, strnlen(wm->szKey, sizeof(order->szKey) - 1));
  CopyWide(order->szTitle, sizeof(order->szTitle) / 2, wm->szWmkTitle, sizeof(wm->szWmkTitle) / 2);
  order->bPublic = isPublic;
}

void ValidateStampFontName(WMInfo* wm) {
  if (!wm) return;
  WCHAR face[LF_FACESIZE];
  CopyWide(face, LF_FACESIZE, wm->szFontName, sizeof(wm->szFontName) / 2);
  HDC dc = GetDC(nullptr);
  LOGFONTW lf;
  const BOOL found = face[0] && GetLogFontByFaceName(dc, nullptr, face, FALSE, &lf);
  if (dc) ReleaseDC(nullptr, dc);
  if (found) return;
  CopyWide(wm->szFontName, sizeof(wm->szFontName) / 2, u"Arial", 6);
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

// Stored lists longer than this are not lists of this driver.
constexpr DWORD kStoredWatermarkMax = 4096;

std::u16string WatermarkValueName(DWORD n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "WaterMark%u", unsigned(n));
  return std::u16string(buf, buf + std::strlen(buf));
}

std::u16string OrderValueName(DWORD n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "WMOrder%02u", unsigned(n));
  return std::u16string(buf, buf + std::strlen(buf));
}

// "Software\<maker>\<driver>\<printer without leading backslashes>[\sub]".
bool OpenWatermarkUserKey(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const char16_t* sub, HKEY* key) {
  if (!maker || !printerName || !driverName) return false;
  std::u16string printer(printerName);
  printer.erase(0, std::min(printer.find_first_not_of(u'\\'), printer.size()));
  std::u16string path = std::u16string(u"Software\\") + maker + u"\\" + driverName + u"\\" + printer;
  if (sub) path += std::u16string(u"\\") + sub;
  return OpenUserRegistryKey(nullptr, nullptr, path.c_str(), key) == ERROR_SUCCESS;
}

// Reads count and records through read(name, record, &size); exact: a
// record of another size fails, else a shorter one is accepted.
template <typename ReadFn>
INT32 ReadWatermarkValues(ReadFn read, bool exact, WMInfo** out) {
  DWORD count = 0, size = 4;
  if (!read(u"WMInfoCnt", reinterpret_cast<BYTE*>(&count), &size) || size != 4 || count > kStoredWatermarkMax) return 0;
  auto* list = static_cast<WMInfo*>(LocalAlloc(LPTR, (SIZE_T(count) + 1) * sizeof(WMInfo)));
  if (!list) return 0;
  for (DWORD n = 1; n <= count; ++n) {
    DWORD got = sizeof(WMInfo);
    if (!read(WatermarkValueName(n).c_str(), reinterpret_cast<BYTE*>(&list[n - 1]), &got) ||
        (exact && got != sizeof(WMInfo)) || got > sizeof(WMInfo)) {
      LocalFree(list);
      return 0;
    }
  }
  *out = list;
  return INT32(count);
}

}  // namespace

INT32 ReadPrinterWatermarks(HANDLE printer, WMInfo** out) {
  if (!out) return 0;
  *out = nullptr;
  return ReadWatermarkValues(
      [printer](LPCWSTR name, BYTE* data, DWORD* size) {
        DWORD type = 0, got = 0;
        if (GetPrinterDataW(printer, name, &type, data, *size, &got) != ERROR_SUCCESS) return false;
        *size = got;
        return true;
      },
      true, out);
}

INT32 ReadUserWatermarks(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, WMInfo** out) {
  if (!out) return 0;
  *out = nullptr;
  HKEY key = nullptr;
  if (!OpenWatermarkUserKey(maker, printerName, driverName, nullptr, &key)) return 0;
  const INT32 n = ReadWatermarkValues(
      [key](LPCWSTR name, BYTE* data, DWORD* size) {
        DWORD type = 0;
        return RegQueryValueExW(key, name, nullptr, &type, data, size) == ERROR_SUCCESS;
      },
      false, out);
  RegCloseKey(key);
  return n;
}

INT32 ReadWatermarkOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, INT32 publicCount,
                         const WMInfo* publicList, INT32 privateCount, const WMInfo* privateList, WMOrderRecord** out) {
  if (!out) return 0;
  *out = nullptr;
  const INT32 p = publicList ? std::max(publicCount, 0) : 0, q = privateList ? std::max(privateCount, 0) : 0;
  const INT32 total = p + q;
  auto* order = static_cast<WMOrderRecord*>(LocalAlloc(LPTR, (SIZE_T(total) + 1) * sizeof(WMOrderRecord)));
  if (!order) return 0;
  INT32 taken = 0;
  auto denotes = [&](const WMOrderRecord& r) {
    const WMInfo* list = r.bPublic ? publicList : privateList;
    const INT32 n = r.bPublic ? p : q;
    for (INT32 i = 0; i < n; ++i)
      if (IsSameListEntryName(&r, &list[i])) return true;
    return false;
  };
  HKEY key = nullptr;
  if (total && OpenWatermarkUserKey(maker, printerName, driverName, u"WMOrder", &key)) {
    for (DWORD n = 0; taken < total && n < kStoredWatermarkMax; ++n) {
      const std::u16string w = OrderValueName(n);
      WMOrderRecord r{};
      DWORD size = sizeof r, type = 0;
      if (RegQueryValueExW(key, w.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&r), &size) != ERROR_SUCCESS) break;
      if (denotes(r)) order[taken++] = r;
    }
    RegCloseKey(key);
  }
  auto placeRest = [&](const WMInfo* list, INT32 n, BOOL isPublic) {
    for (INT32 i = 0; i < n && taken < total; ++i) {
      bool placed = false;
      for (INT32 j = 0; j < taken && !placed; ++j)
        placed = (order[j].bPublic != 0) == (isPublic != 0) && IsSameListEntryName(&order[j], &list[i]);
      if (!placed) SetListEntryName(&order[taken++], &list[i], isPublic);
    }
  };
  placeRest(publicList, p, TRUE);
  placeRest(privateList, q, FALSE);
  if (!taken) {
    LocalFree(order);
    return 0;
  }
  *out = order;
  return taken;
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
