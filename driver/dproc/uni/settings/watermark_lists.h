// The watermark lists of a sheet (public, private and their order) and how
// a settings record's embedded watermark finds its place in them.
#pragma once

#include <cstddef>

#include "face_lookup.h"  // GetLogFontByFaceName
#include "model/fixed_tables.h"
#include "oemdev.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "watermark_store.h"  // WMOrderRecord, the readers shared with the rendering core

void ValidateStampFontName(WMInfo* wm);
void SyncWatermarkListPos(const void* page, OEMDEV* s);


// The stored lists: the public list in printer data, the private list and
// the order under the user's printer key ("Software\<maker>\<driver>\<printer>",
// the order in its subkey "WMOrder"). The readers answer the count and hand
// over a LocalAlloc array (count + 1 records) or nothing; a missing value or
// a record of the wrong size gives 0.
INT32 ReadUserWatermarks(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, WMInfo** out);
// The stored order entries that name a watermark of their list, then every
// public and private watermark no entry names.
INT32 ReadWatermarkOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, INT32 publicCount,
                         const WMInfo* publicList, INT32 privateCount, const WMInfo* privateList, WMOrderRecord** out);

// The writers replace a stored list as a whole, in the format the readers
// read; 1 when every value was written, 0 at the first write that fails
// (the list may then be left half written and reads as missing).
// The public list: opens the printer by name with administer access.
BOOL WritePrinterWatermarks(LPCWSTR printerName, const WMInfo* list, INT32 count);
BOOL WriteUserWatermarks(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const WMInfo* list, INT32 count);
BOOL WriteWatermarkOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const WMOrderRecord* order,
                         INT32 count);

// Registers the built-in watermark table as the printer's public list when
// the printer has none yet (no "WMInfoCnt"): the records as "WaterMark1"
// onwards, then the count. A printer that has a list keeps it, shorter or
// not. 1 when the list is in place, 0 when a write failed.
BOOL RegisterDefaultWatermarks(HANDLE printer);
