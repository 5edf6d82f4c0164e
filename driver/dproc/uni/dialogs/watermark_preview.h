// The watermark preview of a sheet: the small picture of the paper with the
// chosen watermark on it, kept in step with the watermark by
// SetFontOfWatermark and drawn into the watermark dialog's control 1693 by
// DrawWatermarkPreview. Everything is laid out in points of the real paper,
// so the picture keeps the proportions of the print.
#pragma once

#include <cstddef>

#include "oemdev.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"

// The preview record the Stamp page allocates (300 bytes) and keeps in the
// SheetUiState; the page fills the three paper rectangles whenever the paper
// or its orientation changes.
struct WatermarkPreview {
  RECT paper;          // 0, 0, width, height in 0.1 mm (exchanged for landscape)
  RECT paperInch;      // the same in 1/100 inch
  RECT paperPoints;    // the same in points (1/72 inch)
  WCHAR text[64];      // the watermark's text, at most 63 characters
  LOGFONTW font;       // its height holds the size in points
  COLORREF colour;
  INT32 x, y;          // the position in percent
  INT32 frame;         // 1 none, 2 circle, 3 square
  RECT picture;        // the paper inside the control, in pixels, set at each drawing
};
static_assert(offsetof(WatermarkPreview, text) == 48 && offsetof(WatermarkPreview, font) == 176 &&
              offsetof(WatermarkPreview, colour) == 268 && offsetof(WatermarkPreview, picture) == 284 &&
              sizeof(WatermarkPreview) == 300);

// The control of a dialog the preview draws into.
inline constexpr int kWatermarkPreviewControl = 1693;

// Takes the watermark's text, font (the display's family of that exact face
// name, else the default GUI font's with the face written in; "Courier" is
// drawn as "Courier New"), style, size, angle, colour, position and frame
// into the preview. A null preview or watermark does nothing.
ZEMRA_EXPORT void SetFontOfWatermark(void* preview, const OemDev_WmkInfo* watermark);
// Sets only the weight and italic of the preview's font from a style
// (1 regular, 2 italic, 3 bold, 4 bold italic; others leave them).
void SetWatermarkPreviewStyle(WatermarkPreview* preview, INT32 style);
// Draws the paper with the settings' watermark (its text, size, angle,
// frame, position and repeat; the preview's font and colour) into the
// dialog's control 1693, built off screen and copied in one operation.
// Nothing for a null preview, dialog or settings.
ZEMRA_EXPORT void DrawWatermarkPreview(void* preview, HWND dialog, const OEMDEV* settings);
// The same picture drawn into a DC of the given client size (the drawing
// behind DrawWatermarkPreview).
void PaintWatermarkPreview(WatermarkPreview* preview, HDC dc, int width, int height, const OEMDEV* settings);
// The palette the picture is shown through on a display of 256 colours:
// the system palette's first 253 entries, then white, the watermark colour
// and its light tint (each channel c / 2 + 125). The caller deletes it.
HPALETTE CreateWatermarkPalette(HDC dc, COLORREF colour);
