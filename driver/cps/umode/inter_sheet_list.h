// The rendering side's readers of the per-user tab and insert-sheet lists
// ("Software\<vendor>\<driver>\<printer key>\InterSheetList<n>" of the
// job's user). A list is one LocalAlloc'd allocation: the 82-byte
// InterSheetListBlock (name, row count at byte 34, pointer to the rows at
// byte 38, tab settings at byte 46) followed by its 574-byte rows, the way
// the device state keeps it (OemPdev::pInterSheetList, freed with LocalFree).
#pragma once

#include "plat/registry.h"
#include "plat/types.h"

namespace render {

// The most rows a stored list may have; a larger stored count reads as an
// empty list.
inline constexpr DWORD kMaxInterSheetRows = 256;

// The printer part of the list key into `out` (`size` characters): the
// printer name, with the server in front unless the server is this computer.
// ERROR_SUCCESS, or the reason the name cannot be formed.
DWORD BuildPrinterKeyName(LPCWSTR printer, LPCWSTR server, LPWSTR out, DWORD size);

// Opens (creating it when missing) the key of list `list` (1 to 10) of the
// calling user; null when it cannot be opened.
HKEY OpenInterSheetListKey(LPCWSTR server, LPCWSTR driver, LPCWSTR printer, int list);

// Reads a list: its name, its rows (only those whose 16-bit word at byte 570
// is 0 are kept, in order) and its tab settings. A missing key or value gives
// an empty list; null only when memory runs out.
BYTE* ReadInterSheetList(LPCWSTR server, LPCWSTR driver, LPCWSTR printer, int list);

// As ReadInterSheetList, with the server taken from the job's machine name
// (leading backslashes dropped); no server when the job cannot be read.
BYTE* ReadInterSheetListForJob(HANDLE hPrinter, DWORD jobId, LPCWSTR printer, LPCWSTR driver, int list);

// From row `start` on, the first row whose page list ("3-5,9") holds `page`;
// false when none does, or when an item of a page list has more than one dash
// (the search ends there).
bool FindInterSheetPageEntry(const BYTE* list, DWORD start, DWORD page, DWORD* index);

// Whether a row asks for tab text and carries some.
bool HasInterSheetTabText(const BYTE* list);

// The job's list (number `list` of the settings' per-page list) read for the
// job on `hPrinter` by the printer's and driver's names, the server part of
// the printer name dropped; null when the printer cannot be read or memory
// runs out. Free with LocalFree.
BYTE* LoadJobInterSheetList(HANDLE hPrinter, DWORD jobId, int list);

}  // namespace render
