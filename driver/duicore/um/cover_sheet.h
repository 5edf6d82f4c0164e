// The fax cover sheet: its record, kept per user in the registry and handed
// to the rendering core with the recipients, and its composition as an
// enhanced metafile of one page (shared with the settings library).
#pragma once

#include "fax_cover_compose.h"
#include "fax_job.h"
#include "plat/types.h"

namespace uicore {

using namespace faxjob::cover;
using faxcover::ComposeCoverSheet;
using faxcover::CoverGeometry;
using faxcover::FormatCoverDate;
using faxcover::GetCoverPaperSize;
using faxcover::IsBitmapFile;
using faxcover::LoadCoverSheetTexts;

// The built-in record: subject on, one page in all, scale 100, both image
// positions 1, and the model's default To text.
void DefaultCoverSheetRecord(BYTE* record);
// The record kept under the user's job key of the printer (jobKey, opened),
// in its key "FaxCoverSheet"; a missing value keeps its default part. 0 when
// the key cannot be opened.
int ReadCoverSheetRecord(HKEY jobKey, BYTE* record);
// Writes the six values, stopping at the first failure; 1 when all were
// written.
int WriteCoverSheetRecord(HKEY jobKey, const BYTE* record);

}  // namespace uicore
