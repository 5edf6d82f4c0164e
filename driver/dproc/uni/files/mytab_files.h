// Where My Tab's values are kept: the arrangement (the group ids of the left
// column, -1, those of the right column, 0, as signed 32-bit little-endian
// values) per user in the registry or, shared by an administrator, per
// printer in printer data; the guide switch beside the user's arrangement;
// and the two sections a settings file carries for them.
//
// Buffers handed out are zero-filled global memory that the caller frees
// with GlobalFree. A stored arrangement is read only up to its last whole
// value and always ends with a 0 the reader adds, so a damaged value (odd
// length, no terminator) reads as the entries it holds, never past its end.
// Store failures are silent, as for every My Tab value: a missing value
// reads as absent, a failed write leaves the old value.
#pragma once

#include "dev_settings.h"
#include "plat/types.h"

namespace mytab {
// The mark between the columns of an arrangement (and after each group of
// the group lists), and the most values a group list or an arrangement holds.
inline constexpr INT32 kGroupEnd = -1;
inline constexpr int kControlListValues = 322;
}  // namespace mytab

// Printer data "MyTabData" of the printer (the shared arrangement), or null.
INT32* ReadPrinterMyTabData(HANDLE printer);
// Sets it; false when an argument is missing or the spooler refuses.
BOOL WritePrinterMyTabData(HANDLE printer, const void* data, DWORD size);
// "Software\<vendor>\<driver>\<printer without leading backslashes>" into
// out (capacity characters); 0 when it does not fit or the printer has no
// name or driver.
BOOL BuildMyTabUserKeyPath(HANDLE printer, LPWSTR out, DWORD capacity);
// The per-user value (selector 1 "MyTabInfo", other "MyTabData") and its
// size in whole values' bytes; null when the key or the value is absent.
inline constexpr int kMyTabInfo = 1, kMyTabData = 0;
void* ReadUserMyTabValue(HANDLE printer, DWORD* size, int selector);
BOOL WriteUserMyTabValue(HANDLE printer, const void* data, DWORD size, int selector);

// The settings file's "MyTab_Management" and "MyTab_Arrangement" sections,
// written after and read after the rest of the file (a model without My Tab
// management writes and reads nothing). 0 when the name, path or area is
// missing; the import also answers 0 for a damaged arrangement section (an
// entry that is no group id, or more entries than an arrangement holds):
// nothing of it is stored and the stored arrangement stays as it was.
BOOL ExportMyTabSettings(HANDLE printer, LPCWSTR printerName, LPCWSTR path, const DevOptionArea* area);
BOOL ImportMyTabSettings(HANDLE printer, LPCWSTR printerName, LPCWSTR path, DevOptionArea* area);
