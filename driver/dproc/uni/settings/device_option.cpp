#include "settings/device_option.h"

#include <cstring>

#include "byte_fields.h"
#include "files/credential_store.h"

namespace {

// Keys are compared exactly, within their 32-byte fields.
bool SameKey(const CHAR (&field)[32], LPCSTR key) { return std::strncmp(field, key, sizeof(field)) == 0 && std::strlen(key) < sizeof(field); }

// Walks at most this many records of a list that should end at an empty key.
constexpr int kMaxRecords = 4096;

}  // namespace

BOOL IsDevOptionSetTo(const DevOptionArea* area, const DeviceOptionEntry* table, LPCSTR option, LPCSTR value) {
  if (!area || !table || !option || !value) return FALSE;
  BOOL set = FALSE;
  // Every entry with the key is tested: a key that occurs twice is tested twice.
  for (int i = 0; i < kMaxRecords && table[i].szKey[0]; ++i) {
    if (!SameKey(table[i].szKey, option)) continue;
    // The area keeps a selection for the first 64 device options only.
    if (i >= kMaxDeviceOptions) break;
    const INT32 selected = area->DevOptionSel[i];
    const FeatureOption* values = table[i].pValues;
    for (int j = 0; values && j < kMaxRecords && values[j].szKey[0]; ++j)
      if (j == selected && SameKey(values[j].szKey, value)) set = TRUE;
  }
  return set;
}

BOOL IsSecurePrintFixed(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table) {
  if (!mt || !area) return FALSE;
  switch (mt->nFixSecurePrint) {
    case 1: return area->FixSecurePrint == 1;
    case 2: return IsDevOptionSetTo(area, table, "OpFixSecurePrint", "EnaOpFixSecurePrint");
    default: return FALSE;
  }
}

BOOL IsSecurePrintFixedNoOutputMethod(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                                      const FixSettingList* fixed) {
  return IsSecurePrintFixed(mt, area, table) && !FixSettingListHas(fixed, "OutputMethod");
}

BOOL IsSecurePrintFixedForPrinter(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                                  HANDLE printer) {
  FixSettingList fixed;
  if (ReadFixSettingData(printer, &fixed)) return IsSecurePrintFixedNoOutputMethod(mt, area, table, &fixed);
  return IsSecurePrintFixed(mt, area, table);
}

BOOL IsSecurePrintIdMissing(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                            HANDLE printer, const OEMDEV* settings) {
  if (!mt || !area || !settings || !mt->bPopupUserSettingDlg || area->PopupUserSettingDlg) return FALSE;
  const BYTE* p = reinterpret_cast<const BYTE*>(settings);
  constexpr BYTE kSecurePrintMethod = 3;
  if (p[credential_offsets::kOutputMethod] != kSecurePrintMethod &&
      !IsSecurePrintFixedForPrinter(mt, area, table, printer))
    return FALSE;
  return LoadField<WCHAR>(p, credential_offsets::kSecurePrintId) == 0;
}
