// Page decorations the fax UI core draws itself, with ordinary GDI calls on
// the job's device context while the document prints: the job's watermark
// stamp at the end of each page and the texts of tab paper. The document
// events bracket each drawing with the core's ignore-ink and graphics-state
// escapes, so that the core writes it as added drawing, not page content.
#pragma once

#include "oemdev.h"
#include "plat/gdi.h"
#include "uicore.h"

namespace uicore {

// The tab settings of an inter-sheet list (the 36 bytes at byte 46 of the
// list block): nine 32-bit values.
#pragma pack(push, 1)
struct TabSettingData {
  INT32 kind;         // tab paper kind
  INT32 depth;        // tab depth across the edge, 0.1 mm
  INT32 edge;         // length of the tabbed edge, 0.1 mm
  INT32 inner;        // inner offset of the text area, 0.1 mm
  INT32 count;        // tabs per set
  INT32 endOffset1;   // space before the first tab, mm
  INT32 endOffset2;   // space after the last tab, mm
  INT32 gap;          // gap between tabs, mm
  INT32 textShift;    // shift of the text across the tab, mm
};
#pragma pack(pop)
static_assert(sizeof(TabSettingData) == 36);

TabSettingData ReadTabSettings(const BYTE* listBlock);

// The length of one tab along the edge in 0.1 mm; 0 when the settings have
// no tabs, or lengths beyond ten metres or more than a thousand tabs
// (damaged data).
int TabLength(const TabSettingData& t);

// The origin, in 0.1 mm, of the text area of tab n (1-based, held to the
// tab count) whose area is `width` across and `pitch` along the edge: the
// tabs are stacked from the first end offset in steps of the pitch and the
// gap. Portrait: x is the inner offset plus the area width (the inner
// offset, one pitch lower, for vertical text); landscape the tabs run along
// x, counted from the far edge on the front side and from the near edge on
// the back, and y is mirrored across the tab depth on the back side.
POINT CalcTabTextOrigin(const TabSettingData& t, int width, int pitch, int n, bool portrait, bool front,
                        bool vertical);

// The job's watermark (the settings' WmkInfo) on a page of width x height
// device pixels: one stamp, or tiled over the page. 1 when drawn; 0 when the
// font, colour or metrics cannot be had or the text cannot be written, with
// the device context as it was.
int DrawWatermarkStamp(HDC dc, HMODULE module, const OEMDEV_FAX& settings, int width, int height);

// `ExtTextOutW` at (x, y) turned about (cx, cy); a failing call is tried
// again, ten calls in all. 1 when written.
int DrawRotatedText(HDC dc, const WCHAR* text, int x, int y, int angle, int cx, int cy);
// The text as a path at (x, y) turned about (cx, cy), stroked with a mitred
// pen of the width and colour and, unless hollow, filled with the colour.
int DrawOutlinedText(HDC dc, const WCHAR* text, int x, int y, int angle, int cx, int cy, COLORREF colour,
                     bool hollow, int penWidth);
// The stamp frames: an ellipse of 361 points or a closed box about the
// centre, turned by the angle.
int DrawStampEllipse(HDC dc, int cx, int cy, int textWidth, int textHeight, int angle, COLORREF colour,
                     int penWidth);
int DrawStampBox(HDC dc, int cx, int cy, int textWidth, int textHeight, int angle, COLORREF colour, int penWidth);

// The tab text of one page entry with its own font (face, style, size,
// direction). `side` 2 is a horizontal tab; `orient` is set when the
// landscape page is not turned to 270 degrees. 1 when drawn.
int DrawTabTextWithFont(HDC dc, HMODULE module, int side, bool orient, const TabSettingData& t, const BYTE* entry);
// Lays out the lines of the text in the tab (alignments along and across
// it, the text shift) and writes each with TextOutW in the DC's font. 1 when
// every line was written; 0 when the settings have no tabs.
int DrawTabTextBlock(HDC dc, const TabSettingData& t, const WCHAR* text, int position, int alignV, int alignH,
                     int side, bool orient, int direction);
// Paints the tab strip of the list white (no outline), `depth` wide in
// 0.1 mm, in device pixels of the DC.
void ClearTabArea(HDC dc, const BYTE* listBlock, int side, bool orient, int depth);

}  // namespace uicore
