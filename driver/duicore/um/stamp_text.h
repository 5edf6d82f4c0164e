// Page decorations the fax UI core draws itself, with ordinary GDI calls on
// the job's device context while the document prints: the job's watermark
// stamp at the end of each page and the texts of tab paper. The document
// events bracket each drawing with the core's ignore-ink and graphics-state
// escapes, so that the core writes it as added drawing, not page content.
#pragma once

#include "oemdev.h"
#include "stamp_geometry.h"
#include "plat/gdi.h"
#include "uicore.h"

namespace uicore {

// The tab geometry is shared with the rendering core (stamp_geometry.h).
using ::CalcTabTextOrigin;
using ::ReadTabSettings;
using ::TabLength;
using ::TabSettingData;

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
