// The drawing on a printer DC that a graphics engine drives (the DC whose
// escapes reach the driver, plat::gdi::SetEscapeHandler).
//
//   plat::gdi::SetEngineDrawing(dc, width, height, dpiX, dpiY);  // as the driver reported
//   ... the application draws on dc with GDI ...
//   RECT area; std::vector<BYTE> rgb; LONG stride;
//   if (plat::gdi::TakeEngineDrawing(dc, &area, &rgb, &stride)) ...;  // send it to the driver
#pragma once

#include <vector>

#include "plat/gdi.h"

namespace plat::gdi {

// The page of the printer DC becomes the one the driver reported (printable
// size in dots and resolution, as GetDeviceCaps answers them), and GDI
// drawing on the DC goes into a white page surface of that size, made at the
// first drawing (a DC nobody draws on costs nothing). A size of 0 turns it
// off. Any other DC is left alone. With grey set the surface keeps a grey
// byte a pixel instead of three colour bytes (for a device that prints in
// black only: a third of the memory).
PLATAPI void SetEngineDrawing(HDC hdc, int width, int height, int dpiX, int dpiY, bool grey = false);
// What was drawn since the engine last asked: the area (device pixels, right
// and bottom exclusive) and its pixels as rows of R, G, B, top to bottom,
// each row padded to 4 bytes. The area is white again afterwards. False when
// nothing was drawn. With maxRows the area is at most that many rows, from
// the top of what was drawn; the rest is handed out by the next calls.
PLATAPI bool TakeEngineDrawing(HDC hdc, RECT* area, std::vector<BYTE>* rgb, LONG* stride, LONG maxRows = 0);

}  // namespace plat::gdi
