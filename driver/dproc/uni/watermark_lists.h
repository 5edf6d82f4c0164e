// The watermark lists of a sheet (public, private and their order) and how
// a settings record's embedded watermark finds its place in them.
#pragma once

#include <cstddef>

#include "fixed_tables.h"
#include "oemdev.h"
#include "plat/gdi.h"
#include "plat/types.h"

#pragma pack(push, 1)
// One place of the watermark order: the watermark it names and its list.
struct WMOrderRecord {
  CHAR szKey[32];
  INT32 bPublic;  // non-zero: the public list, else the private list
  WCHAR szTitle[32];
};
#pragma pack(pop)
static_assert(sizeof(WMOrderRecord) == 100);
static_assert(offsetof(WMOrderRecord, bPublic) == 32 && offsetof(WMOrderRecord, szTitle) == 36);

BOOL IsSameListEntryName(const WMOrderRecord* order, const WMInfo* wm);
void SetListEntryName(WMOrderRecord* order, const WMInfo* wm, BOOL isPublic);
void ValidateStampFontName(WMInfo* wm);
void SyncWatermarkListPos(const void* page, OEMDEV* s);

// The LOGFONTW of the first TrueType family of the face that the device
// context offers (the italic value asked for first, then any); 1 when found.
BOOL GetLogFontByFaceName(HDC dc, void*, LPCWSTR face, BOOL italic, LOGFONTW* out);
