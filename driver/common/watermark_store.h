// The stored watermark lists: the printer's list in printer data
// ("WMInfoCnt", "WaterMark<n>" of 449 bytes), the user's list with the same
// values under the user's printer key, and the user's order of both lists
// ("WMOrder<nn>" of 100 bytes under that key's subkey "WMOrder"). The
// readers answer the count and hand over a LocalAlloc array (count + 1
// records) or nothing; a missing value or a record of the wrong size gives
// 0. The user-interface library and the fax rendering core read them here,
// each opening the user's key its own way.
#pragma once

#include <cstddef>
#include <string>

#include "oemdev.h"
#include "plat/registry.h"
#include "plat/types.h"

#pragma pack(push, 1)
// One place of the watermark order: the watermark it names and its list.
struct WMOrderRecord {
  CHAR szKey[32];
  INT32 bPublic;  // non-zero: the public (printer's) list, else the private (user's) list
  WCHAR szTitle[32];
};
#pragma pack(pop)
static_assert(sizeof(WMOrderRecord) == 100);
static_assert(offsetof(WMOrderRecord, bPublic) == 32 && offsetof(WMOrderRecord, szTitle) == 36);

// Stored lists longer than this are not lists of this driver.
inline constexpr DWORD kStoredWatermarkMax = 4096;

// "WaterMark<n>" and "WMOrder<nn>".
std::u16string WatermarkValueName(DWORD n);
std::u16string OrderValueName(DWORD n);

// Two UTF-16 fields of the given capacities (in units) hold the same text;
// the records are packed, so the fields are read unit by unit.
bool SameWideField(const void* a, size_t na, const void* b, size_t nb);
// Copies a UTF-16 text into a field of nd units, cut to it with a terminator.
void CopyWideField(void* dst, size_t nd, const void* src, size_t ns);

// An order record names a watermark: by its key when the record has one,
// else by the title of a watermark without a key.
BOOL IsSameListEntryName(const WMOrderRecord* order, const OemDev_WmkInfo* wm);
void SetListEntryName(WMOrderRecord* order, const OemDev_WmkInfo* wm, BOOL isPublic);

INT32 ReadPrinterWatermarks(HANDLE printer, OemDev_WmkInfo** out);
// The user's list from the user's printer key (null: none).
INT32 ReadUserWatermarksFromKey(HKEY key, OemDev_WmkInfo** out);
// The stored order entries under the order key (null: none) that name a
// watermark of their list, then every public and private watermark no entry
// names.
INT32 ReadWatermarkOrderFromKey(HKEY orderKey, INT32 publicCount, const OemDev_WmkInfo* publicList,
                                INT32 privateCount, const OemDev_WmkInfo* privateList, WMOrderRecord** out);

// The exports of the user-interface library that register its built-in
// watermarks as a printer's public list (other libraries call them by name
// at printer initialisation): nonzero when the printer opened and its
// public list is in place, 0 otherwise.
ZEMRA_EXPORT BOOL Prc_RegDefWMarkA(LPCSTR printerName);
ZEMRA_EXPORT BOOL Prc_RegDefWMarkW(LPCWSTR printerName);
using PFN_Prc_RegDefWMarkA = decltype(&Prc_RegDefWMarkA);
using PFN_Prc_RegDefWMarkW = decltype(&Prc_RegDefWMarkW);
