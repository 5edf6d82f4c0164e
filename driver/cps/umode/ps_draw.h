// PostScript drawing primitives of the plug-in: one-line writers, glyph
// outlines turned into path operators, watermark text with its frame and
// tiling. Coordinates are integers in device pixels of the job.
#pragma once

#include "plat/gdi.h"
#include "render_state.h"
#include "stamp_geometry.h"  // rotation, multi-line text measuring

void PsWriteM(PsOut& out, int x, int y);
void PsWriteI(PsOut& out, int x, int y);
void PsWriteLw(PsOut& out, int width);
void PsWriteK(PsOut& out);
void PsWriteRectFill(PsOut& out, int x, int y, int w, int h);
void PsWriteTranslate(PsOut& out, int x, int y);
void PsWriteWhiteColor(PsOut& out);
void PsWriteLc(PsOut& out, int cap);
void PsWriteLj(PsOut& out, int join);


// Converts one native glyph outline at (x, y); 0 when it cannot.
int DrawGlyphOutlinePath(PsOut& out, const BYTE* buffer, DWORD size, int x, int y, int lineWidth);
int DrawTextOutlines(PsOut& out, HDC dc, const WCHAR* text, int count, int angle, int x, int y, int lineWidth);
int DrawRotatedTextOutlines(PsOut& out, HDC dc, const WCHAR* text, int angle, int x, int y, int cx, int cy,
                            int lineWidth);
int DrawEllipseFrame(PsOut& out, int cx, int cy, int textWidth, int textHeight, int angle, int lineWidth);
int DrawRectangleFrame(PsOut& out, int cx, int cy, int textWidth, int textHeight, int angle, int lineWidth);
// The watermark of the settings on a page of the given size (device
// pixels); non-zero when drawn.
int DrawWatermarkText(PsOut& out, HDC dc, const OEMDEV* s, int pageWidth, int pageHeight);

// Tab geometry of a tab and insert-sheet list: its nine 32-bit tab settings
// (lengths in tenths of a millimetre; margins and gap in millimetres).
struct TabGeometry {
  INT32 kind;
  INT32 paperWidth, paperHeight;
  INT32 tabWidth;
  INT32 tabsPerSet;
  INT32 margin1, margin2, gap;
  INT32 position;
};
static_assert(sizeof(TabGeometry) == 36);
TabGeometry ReadTabGeometry(const BYTE* list);

// The caption of a list row: its text (CR LF between lines) and settings.
struct TabCaption {
  WCHAR text[194];
  INT32 direction;  // 1 or 2
  INT32 alignH, alignV;
  WCHAR face[33];
  INT32 style;  // 1 bold, 2 italic, 3 bold italic
  INT32 size;   // points
};
TabCaption ReadTabCaption(const BYTE* row);


// The caption of a tab at (x, y) as outlines; tab type 1 stands the tabs in
// a column (vertical strip). Non-zero when drawn; 0 when the geometry has no
// tabs or a character cannot be measured.
int DrawTabText(PsOut& out, HDC dc, const OEMDEV* s, int x, int y, int tabType, bool side, const TabGeometry& tab,
                const TabCaption& caption);
int DrawTabTextLines(PsOut& out, HDC dc, const OEMDEV* s, int x, int y, const TabGeometry& tab, const WCHAR* text,
                     int alignV, int alignH, bool vertical, bool side, bool direction1);
// Whitens the tab strip of width `strip` (tenths of a millimetre) at (x, y).
void FillTabBackground(PsOut& out, const OEMDEV* s, int x, int y, const TabGeometry& tab, bool vertical, bool side,
                       int strip);
