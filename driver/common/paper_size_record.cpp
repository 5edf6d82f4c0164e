/*
 * Fetches fixed-size records of the model data: the paper record by key when one matches, else the
 * table's default entry.
 */
#include "paper_size_record.h"

#include <cstring>

BOOL ReadModelTableDefaultRecord(ModelDataFile* f, LPCSTR table, DWORD size, void* record) {
  const DWORD at = FindModelDataTable(f, table);
  ModelTableInfo info{};
  // Offset 0 stands for absence, both of the table and of its default entry.
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.dwDefaultEntry) return FALSE;
  return ReadModelDataRecord(f, info.dwDefaultEntry, size, record);
}

BOOL ReadPaperSizeRecord(ModelDataFile* f, LPCSTR key, INT32* id, BYTE* record) {
  if (!f || !record || !FindModelDataTable(f, "PaperSize")) return FALSE;
  bool found = false;
  if (key && *key) {
    WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR k) {
      // True keeps the walk going, also after a match whose record could not be read.
      if (!ModelNameEquals(k, key)) return true;
      found = ReadModelDataRecord(f, offset, kPaperSizeRecordSize, record);
      return !found;
    });
  }
  if (!found && !ReadModelTableDefaultRecord(f, "PaperSize", kPaperSizeRecordSize, record)) return FALSE;
  if (id) std::memcpy(id, record + kPaperSizeRecordIdOffset, sizeof *id);
  return TRUE;
}
