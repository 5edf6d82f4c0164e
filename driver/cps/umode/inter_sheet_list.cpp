/*
 * Finds the registry key of one of a user's tab and insert-sheet lists, has the intersheet helpers
 * read it into a single block, and searches that block by page. LoadJobInterSheetList settles the
 * printer and driver names, ReadInterSheetListForJob adds the machine the job came from, and
 * ReadInterSheetList opens the key, reads it and closes it. The key path is made of vendor,
 * driver, server and printer, so a list is found only under the same names it was stored with.
 */
#include "inter_sheet_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "inter_sheet_entry.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/user_key.h"

namespace render {

namespace {

constexpr DWORD kRowBytes = kInterSheetRowBytes;   // 574
// Rows are stepped through here by kRowBytes but parsed by the intersheet helpers, so the build
// stops if the two sizes differ.
static_assert(sizeof(InterSheetListBlock) == intersheet::kBlockSize && kRowBytes == intersheet::kEntrySize);

std::u16string Decimal(unsigned long v) {
  const std::string n = std::to_string(v);
  return std::u16string(n.begin(), n.end());
}

// The rows of a list.
const BYTE* Rows(const BYTE* list, DWORD* count) {
  // Bytes 34 and 38 are not aligned for a DWORD or a pointer, hence the copies instead of direct
  // reads.
  std::memcpy(count, list + offsetof(InterSheetListBlock, nRows), sizeof *count);
  const BYTE* rows = nullptr;
  std::memcpy(&rows, list + offsetof(InterSheetListBlock, pRows), sizeof rows);
  // With no rows the count must be 0 too, since callers use it alone as their loop bound.
  if (!rows) *count = 0;
  return rows;
}

}  // namespace

DWORD BuildPrinterKeyName(LPCWSTR printer, LPCWSTR server, LPWSTR out, DWORD size) {
  if (!printer || !out || !size) return ERROR_INVALID_PARAMETER;
  std::u16string prefix;
  if (server) {
    while (*server == u'\\') ++server;
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    // If the computer name cannot be read, the server counts as remote and stays in the key.
    const bool local = GetComputerNameW(computer, &n) && lstrcmpiW(computer, server) == 0;
    if (!local) prefix = server;
  }
  WCHAR path[MAX_PATH] = {};
  const DWORD rc = GetUserPrinterKeyPath(printer, prefix.empty() ? nullptr : prefix.c_str(), path, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  const size_t length = std::char_traits<char16_t>::length(path);
  // The size includes the terminator: "Office" needs 7 characters. On failure the output is left
  // untouched.
  if (length + 1 > size) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, path, (length + 1) * sizeof(WCHAR));
  return ERROR_SUCCESS;
}

HKEY OpenInterSheetListKey(LPCWSTR server, LPCWSTR driver, LPCWSTR printer, int list) {
  if (!printer || list < 1 || list > kInterSheetLists) return nullptr;
  WCHAR name[MAX_PATH] = {};
  if (BuildPrinterKeyName(printer, server, name, MAX_PATH) != ERROR_SUCCESS) return nullptr;
  const std::u16string sub = std::u16string(u"Software\\") + g_szVendorName + u"\\" + (driver ? driver : u"") +
                             u"\\" + name + u"\\InterSheetList" + Decimal(unsigned(list));
  HKEY key = nullptr;
  // The caller owns the returned key and must close it.
  return OpenUserRegistryKey(nullptr, nullptr, sub.c_str(), &key) == ERROR_SUCCESS ? key : nullptr;
}

BYTE* ReadInterSheetList(LPCWSTR server, LPCWSTR driver, LPCWSTR printer, int list) {
  HKEY key = OpenInterSheetListKey(server, driver, printer, list);
  BYTE* block = intersheet::ReadListFromKey(key);
  if (key) RegCloseKey(key);
  return block;
}

BYTE* ReadInterSheetListForJob(HANDLE hPrinter, DWORD jobId, LPCWSTR printer, LPCWSTR driver, int list) {
  std::u16string server;
  DWORD needed = 0;
  // This first call only asks for the size; it stays 0 when the job cannot be read, which leaves
  // the server empty.
  GetJobW(hPrinter, jobId, 1, nullptr, 0, &needed);
  if (needed) {
    std::vector<BYTE> buf(needed);
    if (GetJobW(hPrinter, jobId, 1, buf.data(), needed, &needed)) {
      const auto* job = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
      if (job->pMachineName) {
        const char16_t* m = job->pMachineName;
        while (*m == u'\\') ++m;
        server = m;
      }
    }
  }
  return ReadInterSheetList(server.empty() ? nullptr : server.c_str(), driver, printer, list);
}

BYTE* LoadJobInterSheetList(HANDLE hPrinter, DWORD jobId, int list) {
  if (!hPrinter) return nullptr;
  // The names as the plug-in's call keeps them (PrinterNamesOfCall), else
  // from the printer's whole record.
  WCHAR printerName[260] = {}, driverName[260] = {};
  // Declared outside the branch because name and driver may point into it until the final call.
  std::vector<BYTE> buf;
  const char16_t* name = printerName;
  const char16_t* driver = driverName;
  if (!ReadPrinterName(hPrinter, printerName, 260) || !GetPrinterDriverName(hPrinter, driverName, nullptr)) {
    DWORD needed = 0;
    GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
    if (!needed) return nullptr;
    buf.resize(needed);
    if (!GetPrinterW(hPrinter, 2, buf.data(), needed, &needed)) return nullptr;
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    if (!pi->pPrinterName) return nullptr;
    name = pi->pPrinterName;
    driver = pi->pDriverName;
  }
  // "\\server\printer" names the printer alone in the key.
  if (name[0] == u'\\' && name[1] == u'\\') {
    // "\\srv\Office" becomes "Office"; without a second separator the name stays whole.
    const char16_t* cut = name + 2;
    while (*cut && *cut != u'\\') ++cut;
    if (*cut) name = cut + 1;
  }
  return ReadInterSheetListForJob(hPrinter, jobId, name, driver, list);
}

bool FindInterSheetPageEntry(const BYTE* list, DWORD start, DWORD page, DWORD* index) {
  if (!list || !index) return false;
  DWORD count = 0;
  const BYTE* rows = Rows(list, &count);
  for (DWORD i = start; i < count; ++i) {
    const int holds = intersheet::PageListHolds(rows + SIZE_T(i) * kRowBytes, page);
    // Zero moves on to the next row, while a negative result ends the search even if a later row
    // would match.
    if (holds < 0) return false;
    if (holds) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool HasInterSheetTabText(const BYTE* list) { return intersheet::ListHasTabText(list); }

}  // namespace render
