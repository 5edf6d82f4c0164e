// Pictures of the per-page settings: the row picture of the per-page setting
// dialog (the document's paper with the row's print type, staple and punch,
// or a tab sheet drawn to scale with its caption), and the tab drawing the
// tab text dialog shares.
#pragma once

#include <string>
#include <vector>

#include "dialogs/per_page_lists.h"
#include "model/option_lists.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "settings/user_key.h"

namespace per_page {

// Pictures of the image library.
inline constexpr int kBackgroundTile = 1012, kBlankPaper = 1015, kPaperMask = 1016, kPrintedPaper = 1019;

// The model's tab paper record of a size, null when the model has none.
const TabPaperOption* FindTabPaperSize(INT32 size);

// One line of a tab's caption: where it is written and how it is aligned
// (TA_LEFT, TA_CENTER or TA_RIGHT along the text).
struct TabTextLine {
  std::u16string text;
  int x = 0, y = 0;
  UINT align = 0;
};
// The lines of the entry's caption in a tab whose bounding box is (left,
// top, right, bottom), for a font height and margin in pixels: split at
// carriage returns (a line feed after one is skipped), at most 64
// characters a line, empty lines left out.
std::vector<TabTextLine> LayTabText(const BYTE* entry, const RECT& box, int fontHeight, int margin);

// Writes the entry's caption inside the tab outline (four corners), in the
// entry's face, style and direction at the font height.
void DrawTabTextInTab(HDC dc, const POINT (&tab)[4], const BYTE* entry, int margin, int fontHeight);

// Draws one tab of the tab paper to scale, with the entry's caption, into
// the rectangle and moves its left and top to where it drew. Nothing when
// the caption size, the sheet length or the number of tabs is 0.
void DrawTabSheetPreview(HDC dc, const BYTE* entry, const TabPaper& tab, RECT* rect, INT32 sheetWidth,
                         INT32 sheetLength);

// The row picture of the per-page setting dialog. A tab entry (on a list
// view of more than the two fixed rows) shows its tab sheet; every other
// row the document's paper with the entry's settings applied.
struct RowPicture {
  const void* ctx = nullptr;
  int rowCount = 0;       // rows of the list view, fixed rows included
  bool entryRow = false;  // the row is an entry, not the start or end row
  const BYTE* entry = nullptr;  // the entry the dialog edits (574 bytes)
  const InterSheetListBlock* list = nullptr;
  INT32 tabNumber = 0;    // the tab the entry falls on (0: none)
};
void DrawRowPicture(HDC target, const RECT* item, const RowPicture& p);

}  // namespace per_page
