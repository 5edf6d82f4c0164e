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
