#include "watermark_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plat/kernel.h"
#include "plat/spooler.h"

namespace {

WCHAR UnitAt(const void* text, size_t i) {
  WCHAR c;
  std::memcpy(&c, static_cast<const BYTE*>(text) + 2 * i, 2);
  return c;
}

#define SAME_TEXT8(a, b) (std::strncmp(a, b, sizeof(a) < sizeof(b) ? sizeof(a) : sizeof(b)) == 0)

// Reads count and records through read(name, record, &size); exact: a
// record of another size fails, else a shorter one is accepted.
template <typename ReadFn>
INT32 ReadWatermarkValues(ReadFn read, bool exact, OemDev_WmkInfo** out) {
  DWORD count = 0, size = 4;
  if (!read(u"WMInfoCnt", reinterpret_cast<BYTE*>(&count), &size) || size != 4 || count > kStoredWatermarkMax) return 0;
  auto* list = static_cast<OemDev_WmkInfo*>(LocalAlloc(LPTR, (SIZE_T(count) + 1) * sizeof(OemDev_WmkInfo)));
  if (!list) return 0;
  for (DWORD n = 1; n <= count; ++n) {
    DWORD got = sizeof(OemDev_WmkInfo);
    if (!read(WatermarkValueName(n).c_str(), reinterpret_cast<BYTE*>(&list[n - 1]), &got) ||
        (exact && got != sizeof(OemDev_WmkInfo)) || got > sizeof(OemDev_WmkInfo)) {
      LocalFree(list);
      return 0;
    }
  }
  *out = list;
  return INT32(count);
}

}  // namespace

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

bool SameWideField(const void* a, size_t na, const void* b, size_t nb) {
  for (size_t i = 0;; ++i) {
    const WCHAR ca = i < na ? UnitAt(a, i) : 0;
    const WCHAR cb = i < nb ? UnitAt(b, i) : 0;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

void CopyWideField(void* dst, size_t nd, const void* src, size_t ns) {
  std::memset(dst, 0, nd * 2);
  for (size_t i = 0; i + 1 < nd && i < ns; ++i) {
    const WCHAR c = UnitAt(src, i);
    if (!c) break;
    std::memcpy(static_cast<BYTE*>(dst) + 2 * i, &c, 2);
  }
}

BOOL IsSameListEntryName(const WMOrderRecord* order, const OemDev_WmkInfo* wm) {
  if (!order || !wm) return FALSE;
  if (order->szKey[0]) return SAME_TEXT8(order->szKey, wm->szKey);
  return !wm->szKey[0] && SameWideField(order->szTitle, sizeof(order->szTitle) / 2, wm->szWmkTitle,
                                        sizeof(wm->szWmkTitle) / 2);
}

void SetListEntryName(WMOrderRecord* order, const OemDev_WmkInfo* wm, BOOL isPublic) {
  if (!order || !wm) return;
  std::memset(order->szKey, 0, sizeof(order->szKey));
  std::memcpy(order->szKey, wm->szKey, strnlen(wm->szKey, sizeof(order->szKey) - 1));
  CopyWideField(order->szTitle, sizeof(order->szTitle) / 2, wm->szWmkTitle, sizeof(wm->szWmkTitle) / 2);
  order->bPublic = isPublic;
}

INT32 ReadPrinterWatermarks(HANDLE printer, OemDev_WmkInfo** out) {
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

INT32 ReadUserWatermarksFromKey(HKEY key, OemDev_WmkInfo** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!key) return 0;
  return ReadWatermarkValues(
      [key](LPCWSTR name, BYTE* data, DWORD* size) {
        DWORD type = 0;
        return RegQueryValueExW(key, name, nullptr, &type, data, size) == ERROR_SUCCESS;
      },
      false, out);
}

INT32 ReadWatermarkOrderFromKey(HKEY key, INT32 publicCount, const OemDev_WmkInfo* publicList, INT32 privateCount,
                                const OemDev_WmkInfo* privateList, WMOrderRecord** out) {
  if (!out) return 0;
  *out = nullptr;
  const INT32 p = publicList ? std::max(publicCount, 0) : 0, q = privateList ? std::max(privateCount, 0) : 0;
  const INT32 total = p + q;
  auto* order = static_cast<WMOrderRecord*>(LocalAlloc(LPTR, (SIZE_T(total) + 1) * sizeof(WMOrderRecord)));
  if (!order) return 0;
  INT32 taken = 0;
  auto denotes = [&](const WMOrderRecord& r) {
    const OemDev_WmkInfo* list = r.bPublic ? publicList : privateList;
    const INT32 n = r.bPublic ? p : q;
    for (INT32 i = 0; i < n; ++i)
      if (IsSameListEntryName(&r, &list[i])) return true;
    return false;
  };
  if (total && key) {
    for (DWORD n = 0; taken < total && n < kStoredWatermarkMax; ++n) {
      const std::u16string w = OrderValueName(n);
      WMOrderRecord r{};
      DWORD size = sizeof r, type = 0;
      if (RegQueryValueExW(key, w.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&r), &size) != ERROR_SUCCESS) break;
      if (denotes(r)) order[taken++] = r;
    }
  }
  auto placeRest = [&](const OemDev_WmkInfo* list, INT32 n, BOOL isPublic) {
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
