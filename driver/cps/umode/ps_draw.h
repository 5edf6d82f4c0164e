// PostScript drawing primitives of the plug-in: one-line writers, glyph
// outlines turned into path operators, watermark text with its frame and
// tiling. Coordinates are integers in device pixels of the job.
#pragma once

#include "plat/gdi.h"
#include "render_state.h"

void PsWriteM(PsOut& out, int x, int y);
void PsWriteI(PsOut& out, int x, int y);
void PsWriteLw(PsOut& out, int width);
void PsWriteK(PsOut& out);
void PsWriteRectFill(PsOut& out, int x, int y, int w, int h);
void PsWriteTranslate(PsOut& out, int x, int y);
void PsWriteWhiteColor(PsOut& out);
void PsWriteLc(PsOut& out, int cap);
void PsWriteLj(PsOut& out, int join);

// Cosine and sine of a whole degree in millionths, truncated toward zero.
int CosMillionths(int degrees);
int SinMillionths(int degrees);
void RotatePointDegrees(int cx, int cy, int angle, int x, int y, int* ox, int* oy);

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
