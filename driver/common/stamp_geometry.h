// Geometry shared by the watermark stamps and tab texts of the PostScript
// plug-in and the fax UI core: whole-degree rotation from a table of sines
// and cosines, and the measuring of texts whose lines end with CR LF.
#pragma once

#include <string>
#include <vector>

#include "plat/gdi.h"

// Cosine and sine of a whole degree in millionths, truncated toward zero
// (cos 0 = 1000000, sin 30 = 499999).
int CosMillionths(int degrees);
int SinMillionths(int degrees);
// (x, y) turned about (cx, cy) by the angle with the table's values in
// ten-thousandths; results truncated toward zero.
void RotatePointDegrees(int cx, int cy, int angle, int x, int y, int* ox, int* oy);

// The lines of a text split at CR LF (a lone CR or LF stays in its line).
std::vector<std::u16string> SplitTextLines(const WCHAR* text);
// The extent of one line in the DC's font; an empty line has no width and
// the height of a space.
SIZE MeasureTextLine(HDC dc, const std::u16string& line);
// Widest line and total height of a text whose lines end with CR LF.
void MeasureMultiLineText(HDC dc, const WCHAR* text, int* width, int* height);

// ---- Tab paper -----------------------------------------------------------

// The tab settings of an inter-sheet list (the 36 bytes at byte 46 of the
// list block): nine 32-bit values.
#pragma pack(push, 1)
struct TabSettingData {
  INT32 kind;         // tab paper kind
  INT32 depth;        // width of the tab paper across the tabbed edge, 0.1 mm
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
// The shift of tab n from the first (0.1 mm): step = pitch + gap x 10;
// portrait (0, step x (n - 1)); landscape (step x (count - n), 0) on the
// front side, (step x (n - 1), 0) on the back.
POINT CalcTabShiftOffset(const TabSettingData& t, int pitch, int n, bool portrait, bool front);
// An alignment's share of the free room: half of it for 1 (centre); for 2
// all of it when `fullFor2`, none otherwise; other values the opposite.
int AlignedShare(int room, int align, bool fullFor2);
// The offset of a text block in a tab's area (along the edge, across it):
// aligned in the free room by the two codes, moved across by the text
// shift (10 x margin, the other way for vertical text).
POINT CalcStampTextOffset(int across, int pitch, int blockWidth, int blockHeight, int margin, int alignH, int alignV,
                          bool vertical);
// The page offset (x, y) of one line of a block: aligned along the block
// by the code, `above` below the block's start, turned to the page by the
// tab's orientation (portrait: vertical text turned a quarter one way,
// other text the other; landscape: upright, or a half turn when the
// vertical flag differs from the back-side flag).
POINT OrientStampTextOffset(POINT block, int above, int blockWidth, int lineWidth, int alignH, bool portrait,
                            bool front, bool vertical);
