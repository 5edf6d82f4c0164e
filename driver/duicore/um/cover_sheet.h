// The fax cover sheet: its record, kept per user in the registry and handed
// to the rendering core with the recipients, and its composition as an
// enhanced metafile of one page.
#pragma once

#include <string>

#include "fax_job.h"
#include "model_data_file.h"
#include "plat/gdi.h"
#include "plat/types.h"

namespace uicore {

using namespace faxjob::cover;

// The built-in record: subject on, one page in all, scale 100, both image
// positions 1, and the model's default To text.
void DefaultCoverSheetRecord(BYTE* record);
// The record kept for the printer under the user's key "...\FaxCoverSheet";
// a missing value keeps its default part. 0 when the key cannot be opened.
int ReadCoverSheetRecord(HANDLE printer, BYTE* record);
// Writes the six values, stopping at the first failure; 1 when all were
// written.
int WriteCoverSheetRecord(HANDLE printer, const BYTE* record);
// The date line of the Basic part for a date: empty when the date is off.
std::u16string FormatCoverDate(const BYTE* basic, int year, int month, int day);
// Reads the style texts, the default To text and the paper table from the
// model data (at attach).
void LoadCoverSheetTexts(ModelDataFile* f);

// The paper of a cover page and its geometry, in 0.1 mm: width and height
// and the margins left, top, right, bottom, turned with the page.
struct CoverGeometry {
  int rotation = 0;  // 0, 90 or 270
  LONG width = 0, height = 0;
  LONG margin[4] = {};
};
// The cover page's paper id for the record's cover size key and the job's
// fax settings record (7640 bytes): key 0 takes the job's output paper and
// its orientation; `out` receives the geometry.
SHORT GetCoverPaperSize(WORD key, const BYTE* oemdev, CoverGeometry* out);
// True for a ".BMP" or ".DIB" path of a readable file that starts with "BM".
bool IsBitmapFile(const std::u16string& path);

// One cover page as an enhanced metafile recorded on `ref`, or null (a style
// above 3, or no metafile). `recipients` holds `count` 652-byte recipients;
// with `singleText` only `toText` is printed as the addressee. `size`
// receives the frame's width and height in 0.1 mm.
HENHMETAFILE ComposeCoverSheet(int rotation, HDC ref, const std::u16string& date, bool singleText,
                               const std::u16string& toText, const BYTE* recipients, int count, const BYTE* basic,
                               const BYTE* sender, const BYTE* image, SIZE* size);

}  // namespace uicore
