// Texts of the stamp pages: the page-number sample, and the test that a
// text pattern of the stamp and watermark previews can be measured with the
// font selected into a device context.
#pragma once

#include "oemdev.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"

inline constexpr int kPageNumberTextChars = 260;

// The sample text of the page-number stamp in its chosen format, into a
// buffer of kPageNumberTextChars characters.
void FormatPageNumberText(const OEMDEV* s, WCHAR* buffer, const void*);
// Sets a control of the dialog to the page-number sample of the sheet.
void SetPageNumberText(HWND dialog, const void* page, int controlId);

// 1 when the font of the device context gives the widths of every character
// of the text; 0 at the first that fails and for a null text.
int HasCharWidths(HDC dc, LPCWSTR text);
// One cell of a text pattern: whether its text can be measured.
int DrawPatternTextLine(HDC dc, int x, int y, const TEXTMETRICW* tm, int textWidth, BOOL frame, int, LPCWSTR text,
                        int style);
// Walks the cells of a text pattern turned by the angle (degrees) over an
// area; 1 when the text can be measured in every cell, 0 at the first cell
// where it cannot. Nothing is drawn.
int DrawRotatedTextPattern(HDC dc, int resX, int resY, const TEXTMETRICW* tm, int textWidth, BOOL frame, int,
                           LPCWSTR text, int style, int angle, int frameStyle, int frameAllowance, int posXPercent,
                           int posYPercent, int areaWidth, int areaHeight);
