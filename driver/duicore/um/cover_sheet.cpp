// The fax cover sheet's record as the fax interface library keeps it per
// user; its composition is shared with the settings library
// (fax_cover_compose.h).
#include "cover_sheet.h"

#include "fax_cover_record.h"
#include "uicore.h"

namespace uicore {
namespace {

std::u16string CoverKeyPath(HANDLE printer) {
  const std::u16string base = JobKeyPath(printer, UiCompanyName());
  return base.empty() ? base : base + u"\\FaxCoverSheet";
}

}  // namespace

void DefaultCoverSheetRecord(BYTE* r) { faxcover::DefaultRecord(r, faxcover::DefaultToText()); }

int ReadCoverSheetRecord(HANDLE printer, BYTE* record) {
  DefaultCoverSheetRecord(record);
  const std::u16string path = CoverKeyPath(printer);
  HKEY key = nullptr;
  if (path.empty() || OpenTokenUserRegistryKey(path, &key) != ERROR_SUCCESS) return 0;
  faxcover::ReadRecord(key, record, faxcover::DefaultToText());
  RegCloseKey(key);
  return 1;
}

int WriteCoverSheetRecord(HANDLE printer, const BYTE* record) {
  const std::u16string path = CoverKeyPath(printer);
  HKEY key = nullptr;
  if (path.empty() || OpenTokenUserRegistryKey(path, &key) != ERROR_SUCCESS) return 0;
  const bool ok = faxcover::WriteRecord(key, record);
  RegCloseKey(key);
  return ok ? 1 : 0;
}

}  // namespace uicore
