// The fax cover sheet's record as the fax interface library keeps it per
// user; its composition is shared with the settings library
// (fax_cover_compose.h).
#include "cover_sheet.h"

#include "fax_cover_record.h"
#include "uicore.h"

namespace uicore {

namespace {

// The cover sheet's key under the user's job key of the printer, created
// when missing.
HKEY CoverKey(HKEY jobKey) {
  HKEY key = nullptr;
  if (!jobKey || RegCreateKeyExW(jobKey, u"FaxCoverSheet", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
                     ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

void DefaultCoverSheetRecord(BYTE* r) { faxcover::DefaultRecord(r, faxcover::DefaultToText()); }

int ReadCoverSheetRecord(HKEY jobKey, BYTE* record) {
  DefaultCoverSheetRecord(record);
  HKEY key = CoverKey(jobKey);
  if (!key) return 0;
  faxcover::ReadRecord(key, record, faxcover::DefaultToText());
  RegCloseKey(key);
  return 1;
}

int WriteCoverSheetRecord(HKEY jobKey, const BYTE* record) {
  HKEY key = CoverKey(jobKey);
  if (!key) return 0;
  const bool ok = faxcover::WriteRecord(key, record);
  RegCloseKey(key);
  return ok ? 1 : 0;
}

}  // namespace uicore
