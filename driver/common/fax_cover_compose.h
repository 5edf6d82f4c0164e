// The fax cover sheet's composition, shared by the fax interface library
// (which sends it) and the settings library (whose cover-sheet dialog
// previews it): the date line, the cover paper's geometry, the image file
// check, one cover page as an enhanced metafile, and the image position
// within a drawn page.
#pragma once

#include <string>

#include "model_data_file.h"
#include "plat/gdi.h"
#include "plat/types.h"

namespace faxcover {

// Reads the style texts, the default To text and the paper table from the
// model data (at library load).
void LoadCoverSheetTexts(ModelDataFile* f);
// The model's default To text ("FcsRAll" of "FcsRStandard", else its first
// item; at most 32 characters).
const WCHAR* DefaultToText();

// The date line of the Basic part for a date: empty when the date is off;
// the free text in free-text mode; else the date in the part's format (one
// of nine orders and separators), empty for a format above 8. At most 63
// characters.
std::u16string FormatCoverDate(const BYTE* basic, int year, int month, int day);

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

// The point of the Image part's position (X and Y, 1 to 100) within a
// drawn page: X - 1 and Y - 1 of 99 across the rectangle, kept inside it.
POINT MapCoverImagePosition(const BYTE* image, const RECT& r);

}  // namespace faxcover
