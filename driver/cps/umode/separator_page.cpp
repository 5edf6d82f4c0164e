/*
 * Loads the separator page rows of the model data file's default entry into one static table,
 * which callers then read through a const pointer.
 */
#include "separator_page.h"

#include <cstring>

namespace {

SeparatorPageRow g_SeparatorPageStart[kSeparatorPageRows];

constexpr DWORD kRecordSize = 128;
constexpr DWORD kFirstBlock = 8;
constexpr DWORD kBlockSize = 20;

DWORD Dword(const BYTE* p) {
  return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

}  // namespace

void ReadSeparatorPageSetting(ModelDataFile* f) {
  // Cleared before the checks, so a null file or a failed lookup leaves empty rows, not an earlier
  // file's.
  std::memset(g_SeparatorPageStart, 0, sizeof g_SeparatorPageStart);
  if (!f) return;
  const DWORD table = FindModelDataTable(f, "SeparatorPage");
  ModelTableInfo info{};
  BYTE record[kRecordSize];
  if (!table || !ReadModelTableInfo(f, table + kModelTableInfoOffset, &info) || !info.dwDefaultEntry ||
      !ReadModelDataRecord(f, info.dwDefaultEntry, kRecordSize, record))
    return;
  for (int i = 0; i < kSeparatorPageBlocks; ++i) {
    const BYTE* block = record + kFirstBlock + DWORD(i) * kBlockSize;
    SeparatorPageRow& row = g_SeparatorPageStart[i];
    // A zero offset leaves the cleared text empty; block 1 starts at byte 8 + 20 = 28, so its
    // first offset is read at 32.
    if (const DWORD at = Dword(block + 4)) ReadModelDataString(f, at, row.szText, sizeof row.szText);
    if (const DWORD at = Dword(block + 8)) ReadModelDataWideString(f, at, row.szWide1, kModelMaxText16);
    if (const DWORD at = Dword(block + 12)) ReadModelDataWideString(f, at, row.szWide2, kModelMaxText16);
    row.dwValue = Dword(block + 16);
  }
}

// A later read rewrites the rows behind this pointer.
const SeparatorPageRow* SeparatorPageTable() { return g_SeparatorPageStart; }
