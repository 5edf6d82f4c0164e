// The graphics engine of the fax driver: loads the rendering core
// ZEMRAS_X through QueryFunctionTblPtr and drives its graphics-driver entry
// points as the engine does, on a printer device context of its own.
//
//   gdiengine::PrinterDc dc;
//   if (!dc.Open(u"Fax", devmode, &error)) ...;   // DrvEnablePDEV .. DrvEnableSurface
//   dc.StartDoc(u"report");                       // StartDocPrinter, DrvStartDoc
//   dc.StartPage(); dc.Blit(...); dc.EndPage();   // DrvStartPage, DrvCopyBits, DrvSendPage
//   dc.EndDoc();                                  // DrvEndDoc, EndDocPrinter
//
// Text runs go to the core's DrvTextOut as the engine's text objects. Drawing
// the core does not do itself (its entry point fails) is drawn by the engine
// with the platform's GDI into a white bitmap of the drawing's bounds and
// sent as a blit that keeps what is under the white (SRCAND).
#pragma once

#include <string>
#include <vector>

#include "plat/ddi.h"
#include "plat/kernel.h"
#include "plat/spooler.h"

namespace gdiengine {

// The driver library and its function table, loaded once per process.
struct Driver {
  HMODULE module = nullptr;
  PFN_DDI table[128] = {};
  template <class F>
  F Fn(ULONG index) const {
    return index < 128 ? reinterpret_cast<F>(table[index]) : nullptr;
  }
};
// Loads ZEMRAS_X from the driver directory; null with a message on failure.
const Driver* LoadDriver(std::string* error);

// The document events of the fax driver's printer-interface library
// ZEMRAS_C, fired around the driver's document calls in GDI's order.
enum DocumentEvent : INT {
  kEventCreateDcPre = 1,
  kEventCreateDcPost = 2,
  kEventStartDoc = 5,
  kEventStartPage = 6,
  kEventEndPage = 7,
  kEventEndDoc = 8,
  kEventAbortDoc = 9,
  kEventDeleteDc = 10,
  kEventEndDocPost = 12,
  kEventStartDocPost = 13,
};
using PFN_DrvDocumentEvent = INT (*)(HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID);

// A 24-bit top-down picture in device byte order (R, G, B), rows padded to
// 4 bytes, or a 1-, 8-bit picture with its palette (device colours, red in
// the low byte).
struct Image {
  LONG width = 0;
  LONG height = 0;
  ULONG format = BMF_24BPP;
  LONG stride = 0;
  std::vector<BYTE> bits;
  std::vector<ULONG> palette;
  // Handed to the driver as a bottom-up bitmap (as a DIB is); the rows in
  // bits stay top to bottom.
  bool bottomUp = false;
  static LONG StrideFor(LONG w, ULONG format);
};

class PrinterDc {
 public:
  PrinterDc() = default;
  ~PrinterDc();
  PrinterDc(const PrinterDc&) = delete;
  PrinterDc& operator=(const PrinterDc&) = delete;

  // Opens the printer and enables the device with the DEVMODE (null: the
  // printer's own); false with a message when the printer or the driver
  // refuses.
  bool Open(const std::u16string& printer, const DEVMODEW* devmode, std::string* error);
  // Starts a spooler job and the driver's document; the job id, 0 on failure
  // (ERROR_CANCELLED when the fax driver's document events cancelled the
  // job: no recipients, or the user cancelled).
  DWORD StartDoc(const std::u16string& name);
  bool StartPage();
  bool EndPage();
  // Ends the document (aborts it with abort set) and the spooler job; false
  // when the driver or the spooler reports a failure.
  bool EndDoc(bool abort = false);
  ULONG ExtEscape(ULONG code, ULONG cjIn, const void* in, ULONG cjOut, void* out);
  // Changes the DEVMODE between pages (ResetDC): a new device is enabled,
  // the old one hands its job over (DrvResetPDEV) and is disabled.
  bool Reset(const DEVMODEW* devmode, std::string* error);

  // The page as the driver reported it: printable size in dots, offsets of
  // the printable area and the paper size in dots, resolutions.
  const GDIINFO& Caps() const { return caps_; }
  // The device information the driver reported (default fonts, graphics
  // capabilities).
  const DEVINFO& Info() const { return info_; }

  // Drawing. Coordinates are device dots of the printable area.
  // A picture (or the part src of it) into dest: DrvCopyBits when the sizes
  // match, DrvStretchBlt otherwise.
  bool Blit(const Image& image, const RECTL& dest, const RECTL* src = nullptr, const std::vector<RECTL>* clip = nullptr);
  // Rows of a 24-bit (R, G, B), 8-bit grey or 1-bit black-and-white (1
  // black) picture whose bits the caller keeps, from the pixel srcX of each
  // row on, into dest.
  bool BlitRows(const BYTE* bits, LONG stride, LONG width, LONG rows, const RECTL& dest, ULONG format = BMF_24BPP,
                LONG srcX = 0);
  // The driver draws the job in grey: it reports one bit a pixel. Pages
  // rendered for it are then grey, else colour.
  bool Monochrome() const { return caps_.cBitsPixel == 1; }
  // A rectangle filled with a solid colour (DrvBitBlt with PATCOPY).
  bool FillRect(const RECTL& r, COLORREF colour, const std::vector<RECTL>* clip = nullptr);
  // A closed polygon filled through DrvFillPath (even-odd with alternate),
  // with a solid brush or, for hatch 0 to 5 (the HS_ styles), a hatch brush
  // the driver realises in the colour on white, or, with eight pattern rows,
  // an 8 x 8 pattern brush (1 bits in the colour, 0 bits white) the driver
  // realises from a one-bit pattern surface; false when the driver does not
  // draw it.
  bool FillPath(const std::vector<POINT>& points, bool alternate, COLORREF colour, int hatch,
                const std::vector<RECTL>* clip = nullptr, const std::vector<BYTE>* pattern = nullptr);
  // A polyline stroked through DrvStrokePath with a pen of the width in
  // dots and, when dash is not empty, those dash and gap lengths in dots.
  bool StrokePath(const std::vector<POINT>& points, LONG width, COLORREF colour, const std::vector<LONG>& dash,
                  const std::vector<RECTL>* clip = nullptr);
  // A text run in the logical font (lfHeight in dots), its baseline starting
  // at (x, y), in the colour: the engine's text objects handed to
  // DrvTextOut when the surface hooks text. False when the surface does not
  // hook text, no font matches or the driver does not draw the run (the
  // caller then draws it itself).
  bool TextOut(const LOGFONTW& font, LONG x, LONG y, const std::u16string& text, COLORREF colour,
               const std::vector<RECTL>* clip = nullptr);
  // Drawing of the platform's GDI on a white bitmap of the bounds, sent with
  // SRCAND; draw gets a memory DC whose origin is the bounds' corner.
  template <class F>
  bool DrawFallback(const RECTL& bounds, F draw);
  bool DrawFallbackImpl(const RECTL& bounds, void (*draw)(HDC, void*), void* context);
  // What was drawn on the DC with GDI since the last flush, sent to the
  // driver as blits that keep what is under the white (done before every
  // escape, page end and document end).
  void FlushDrawing();

  SURFOBJ* Surface() const { return so_; }
  DHPDEV Device() const { return pdev_; }
  HANDLE Printer() const { return printer_; }
  DWORD JobId() const { return job_; }
  // The device context the fax driver's document events and escapes work on.
  HDC Dc() const { return hdc_; }
  const Driver* DriverTable() const { return drv_; }

 private:
  void Close();
  // Fires a document event; 1 when there is no event library.
  INT Event(INT event, ULONG cjIn = 0, void* in = nullptr);
  // 24-bit R, G, B rows into bounds with SRCAND.
  bool BlitKeepingUnderWhite(const RECTL& bounds, BYTE* bits, LONG stride);
  const Driver* drv_ = nullptr;
  HMODULE eventLib_ = nullptr;
  PFN_DrvDocumentEvent docEvent_ = nullptr;
  HDC hdc_ = nullptr;
  HANDLE printer_ = nullptr;
  DHPDEV pdev_ = nullptr;
  HSURF surface_ = nullptr;
  SURFOBJ* so_ = nullptr;
  GDIINFO caps_{};
  DEVINFO info_{};
  DWORD job_ = 0;
  bool docOpen_ = false;
};

template <class F>
bool PrinterDc::DrawFallback(const RECTL& bounds, F draw) {
  return DrawFallbackImpl(bounds, [](HDC dc, void* c) { (*static_cast<F*>(c))(dc); }, &draw);
}

}  // namespace gdiengine
