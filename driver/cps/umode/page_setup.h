// The page set-up PostScript: the N-up procedure set and start line, the
// fit ratio, scale and translation lines, the 180-degree rotation, the
// watermark, overlay and tab matrices, the clip aliases and redefinitions,
// and the image and binding shifts they use. All numbers are integers;
// fractions are written as whole part and hundredths.
#pragma once

#include "render_state.h"

// Sizes of the page the job prints on, from the paper lookups.
struct PageGeometry {
  INT32 width = 0, length = 0;        // 0.1 mm
  INT32 margin[4] = {0, 0, 0, 0};     // left, top, right, bottom, 0.1 mm
  INT32 widthPt = 0, lengthPt = 0;    // points
  INT32 marginPt[4] = {0, 0, 0, 0};   // points
};
PageGeometry GetPageGeometry(PDEVOBJ dev);
// Margin of 0.1 mm in points: ((m * 100 + 127) / 254 * 72 + 50) / 100.
INT32 TenthMmToPoints(INT32 m);

// The procedure set of the given page layout (variant A to E) and
// orientation, one line per write, each ending in CR LF.
void EmitNupProcSet(PsOut& out, int layout, int orientation);
int NupProcSetLineCount(int layout, int orientation);
void EmitNupStartLine(PsOut& out, PDEVOBJ dev, bool conversion);
void EmitRateDefinitions(PsOut& out, PDEVOBJ dev);
void EmitRotate180(PsOut& out, PDEVOBJ dev);
enum class SetupMatrix { kWatermark, kOverlay, kTab };
void EmitMatrix(PsOut& out, PDEVOBJ dev, SetupMatrix which);
void EmitClipAliases(PsOut& out);
void EmitClipRedefinitions(PsOut& out, PDEVOBJ dev);
void EmitClipRectLine(PsOut& out, PDEVOBJ dev);
void EmitPercentScaleLine(PsOut& out, int scale);
void EmitBindingScaleLine(PsOut& out, INT32 millionths);

// The printable area in device pixels (width, height) for the sheet's
// orientation.
void GetPrintableArea(PDEVOBJ dev, INT32* width, INT32* height);
// The image shift and binding shift in device pixels.
void GetImageShift(PDEVOBJ dev, INT32* x, INT32* y);
void GetBindingShift(PDEVOBJ dev, INT32* x, INT32* y);
// Binding by reduction: the page fitted to the printable area is scaled
// (millionths) so that the binding's room stays free, and placed (device
// pixels) beside that room. A scale of 1000000 and no shift without it.
struct BindingReduction {
  INT32 scale = 1000000;
  INT32 x = 0, y = 0;
};
BindingReduction GetBindingReduction(PDEVOBJ dev);
// Centring offsets of the fitted page (no N-up).
void GetCentringOffsets(PDEVOBJ dev, INT32* x, INT32* y);
bool IsOutputPaperConversion(PDEVOBJ dev);
