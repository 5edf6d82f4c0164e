// Page marks the rendering core draws itself, not the application: the
// copy-protect pattern (a tile recorded once per job as the user stream
// "CP0" and replayed over the printable area of each page) and the tab texts
// of the inter-sheet list (drawn as glyph outlines, so that they need no
// font in the device), with the text-as-paths writers and three small
// conversions they and other parts use.
#pragma once

#include "plat/gdi.h"
#include "render_pdev.h"

// ---- Conversions -------------------------------------------------------------

// The IEEE single-precision bit pattern of value / 1,000,000, built from the
// integer part and up to 32 binary digits of the fraction, truncated to 23
// bits and rounded up by one unit when more than 24 digits were produced.
DWORD MillionthsToReal32(LONG value);
// Clears the buffer, converts with the code page ((UINT)-1: the ANSI code
// page) and terminates the buffer's last byte; the resulting length.
int WideToAnsi(const WCHAR* text, int length, char* buffer, int bufferSize, UINT codePage);
// Clears the buffer, converts from the ANSI code page into bufferBytes / 2
// units and terminates the last unit; the resulting length.
int AnsiToWide(const char* text, int length, WCHAR* buffer, int bufferBytes);
// length x viewport width / window width of the DC's mapping.
int WindowToViewportX(HDC dc, int length);

// ---- Text as PCL XL paths -----------------------------------------------------

// One native TrueType outline (GGO_NATIVE with the identity matrix) as a
// path at (x, y): whole units, y taken as baseline - y; lines as
// LineRelPath and quadratic splines as cubic BezierRelPath, each record in
// sbyte points when all its deltas fit, else sint16; every contour closed,
// the path painted. A damaged record ends the outline where it starts.
BOOL XL_WriteGlyphOutline(RenderPdev* pdev, const BYTE* outline, DWORD size, LONG baseline, LONG x, LONG y);
// The outline of one character in the DC's font; a character without an
// outline (or whose outline cannot be read) draws nothing and succeeds.
BOOL XL_DrawGlyphOutline(RenderPdev* pdev, HDC dc, WCHAR c, LONG baseline, LONG x, LONG y);
// Each character above the space, up to the count or a NUL, at its origin
// turned about the line's start by the angle (whole degrees); the pen
// advances by the characters' A + B + C widths in device units. 0 when a
// width cannot be read (the line ends there).
BOOL XL_DrawTextOutlines(RenderPdev* pdev, HDC dc, const WCHAR* text, int count, LONG baseline, int angle, LONG x,
                         LONG y);

// ---- Tab texts ---------------------------------------------------------------

// The next entry of the inter-sheet list from the cursor whose page list
// holds the page, whose tab flag is set and, for a kind that is not
// negative, whose kind matches; its index, the cursor moved past it. -1 when
// there is none.
int FindTabTextEntry(const BYTE* list, int kind, DWORD* cursor, DWORD page);
// The first entry with tab text for the page: marks the page as a tab page
// with that entry; the entry's index, 0 when there is none.
int SelectTabEntry(RenderPdev* pdev, int kind, DWORD page);
// Draws every tab text of the entries of that kind for the page. With
// ownPage, each is drawn on a page of its own (BeginPage with the page
// record, EndPage with the copies). The side counter is left as it was.
void DrawTabText(RenderPdev* pdev, bool ownPage, const BYTE pageRecord[520], WORD copies, int kind, DWORD page);

// ---- Copy protect -------------------------------------------------------------

// The copy-protect tiles over the printable area when the job's placement
// is this one (1 after BeginPage, 0 before EndPage); records the tile first.
// 1 when tiles were drawn or nothing had to be, 0 otherwise.
int DrawCopyProtectTiles(RenderPdev* pdev, int placement);
// Records the tile as the user stream "CP0"; 0 on any failure.
int BuildCopyProtectStream(RenderPdev* pdev);

// A 1-bit bitmap with rows of `stride` bytes, top-down.
struct MonoBitmap {
  LONG width = 0, height = 0, stride = 0;
  std::vector<BYTE> bits;
};
// Loads a 1-bit bitmap resource of the module, rows top-down; the byte
// count copied, 0 when it is missing or not a 1-bit bitmap.
DWORD LoadPatternBitmap(HMODULE module, MonoBitmap* out, WORD id);
// ORs a pattern into the bitmap: byte (i, j) takes the pattern's byte at
// (i mod its height, j mod its row length); without a pattern, fill 1 and
// fill 2 OR the fixed patterns.
void OrPatternBits(MonoBitmap* bitmap, const MonoBitmap* pattern, int fill);
// Renders the stamp text into `text` (ink 1) and its inverse into
// `inverse`, sized from the background tile; 0 when no font or DC.
int RenderCopyProtectText(RenderPdev* pdev, const MonoBitmap& background, MonoBitmap* text, MonoBitmap* inverse);
