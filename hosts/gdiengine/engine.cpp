// The engine: the driver's function table and the printer device context.
#include "engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "plat/engine_drawing.h"
#include "printer_info.h"
#include "plat/gdi.h"

namespace gdiengine {

namespace {

std::once_flag g_loadOnce;
Driver g_driver;
std::string g_loadError;

// An engine bitmap over bits the caller keeps, deleted with the holder.
struct EngineBitmap {
  HBITMAP handle = nullptr;
  SURFOBJ* so = nullptr;
  EngineBitmap(SIZEL size, LONG stride, ULONG format, void* bits, bool bottomUp = false) {
    handle = EngCreateBitmap(size, stride, format, bottomUp ? 0 : BMF_TOPDOWN, bits);
    if (handle) so = EngLockSurface(reinterpret_cast<HSURF>(handle));
  }
  ~EngineBitmap() {
    if (so) EngUnlockSurface(so);
    if (handle) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  }
};

// The printer's port: the logical address the driver is given.
std::u16string PortOf(HANDLE printer) {
  std::vector<BYTE> buf;
  if (!GetPrinterInfo2(printer, &buf)) return {};
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return pi->pPortName ? std::u16string(pi->pPortName) : std::u16string();
}

bool Inside(const RECTL& r, LONG w, LONG h) {
  return std::min(r.left, r.right) >= 0 && std::min(r.top, r.bottom) >= 0 && std::max(r.left, r.right) <= w &&
         std::max(r.top, r.bottom) <= h;
}

}  // namespace

const Driver* LoadDriver(std::string* error) {
  std::call_once(g_loadOnce, [] {
    HMODULE m = LoadLibraryW(u"ZEMRAS_X.DLL");
    if (!m) {
      g_loadError = "cannot load ZEMRAS_X.DLL (error " + std::to_string(GetLastError()) + ")";
      return;
    }
    auto query = reinterpret_cast<PFN_QueryFunctionTblPtr>(GetProcAddress(m, "QueryFunctionTblPtr"));
    DRVFN fns[64];
    ULONG n = query ? query(fns, 64) : 0;
    if (n == 0) {
      g_loadError = "ZEMRAS_X.DLL offers no function table";
      FreeLibrary(m);
      return;
    }
    for (ULONG i = 0; i < n && i < 64; ++i)
      if (fns[i].iFunc < 128) g_driver.table[fns[i].iFunc] = fns[i].pfn;
    g_driver.module = m;
  });
  if (!g_driver.module) {
    if (error) *error = g_loadError;
    return nullptr;
  }
  return &g_driver;
}

INT PrinterDc::Event(INT event, ULONG cjIn, void* in) {
  if (!docEvent_ || !hdc_) return 1;
  return docEvent_(printer_, hdc_, event, cjIn, in, 0, nullptr);
}

LONG Image::StrideFor(LONG w, ULONG format) {
  LONG bpp = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8 : format == BMF_32BPP ? 32 : 24;
  return ((w * bpp + 31) / 32) * 4;
}

PrinterDc::~PrinterDc() { Close(); }

void PrinterDc::Close() {
  if (docOpen_) EndDoc(true);
  if (pdev_) Event(kEventDeleteDc);
  if (hdc_) {
    plat::gdi::SetEscapeHandler(hdc_, nullptr);
    DeleteDC(hdc_);
  }
  hdc_ = nullptr;
  docEvent_ = nullptr;
  if (eventLib_) FreeLibrary(eventLib_);
  eventLib_ = nullptr;
  if (so_) EngUnlockSurface(so_);
  so_ = nullptr;
  if (surface_ && drv_) drv_->Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(pdev_);
  surface_ = nullptr;
  if (pdev_ && drv_) drv_->Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev_);
  pdev_ = nullptr;
  if (printer_) ClosePrinter(printer_);
  printer_ = nullptr;
}

bool PrinterDc::Open(const std::u16string& printer, const DEVMODEW* devmode, std::string* error) {
  Close();
  drv_ = LoadDriver(error);
  if (!drv_) return false;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(printer.c_str(), &printer_, &d)) {
    printer_ = nullptr;
    if (error) *error = "cannot open the printer (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The port name is the logical address the driver is given.
  std::u16string port = PortOf(printer_);
  std::u16string name = printer;
  // The fax driver's printer-interface library, held while the DC lives;
  // without it the DC sends no document events.
  eventLib_ = LoadLibraryW(u"ZEMRAS_C.DLL");
  docEvent_ = eventLib_ ? reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(eventLib_, "DrvDocumentEvent"))
                        : nullptr;
  Event(kEventCreateDcPre);
  auto enable = drv_->Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  HDEV hdev = reinterpret_cast<HDEV>(this);
  SetLastError(0);
  pdev_ = enable(const_cast<DEVMODEW*>(devmode), port.data(), 0, nullptr, sizeof(caps_),
                 reinterpret_cast<ULONG*>(&caps_), sizeof(info_), &info_, hdev, name.data(), printer_);
  if (!pdev_) {
    if (error) *error = "the driver refused the device (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  drv_->Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(pdev_, hdev);
  surface_ = drv_->Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(pdev_);
  so_ = surface_ ? EngLockSurface(surface_) : nullptr;
  if (!so_) {
    if (error) *error = "the driver made no drawing surface (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The engine ties the surface to the device it was enabled for.
  so_->dhpdev = pdev_;
  so_->hdev = hdev;
  // The device context of the job: a DC of the printer whose escapes reach
  // the driver.
  hdc_ = CreateDCW(nullptr, printer.c_str(), nullptr, devmode);
  if (!hdc_) hdc_ = CreateCompatibleDC(nullptr);
  if (hdc_) {
    // GDI drawing on the DC (the fax UI core's cover sheet) reaches the
    // driver before the next escape, page end or document end, as GDI
    // flushes its batch.
    plat::gdi::SetEngineDrawing(hdc_, int(caps_.ulHorzRes), int(caps_.ulVertRes), int(caps_.ulLogPixelsX),
                                int(caps_.ulLogPixelsY), Monochrome());
    plat::gdi::SetEscapeHandler(hdc_, [this](int code, int cjIn, const void* in, int cjOut, void* out) {
      FlushDrawing();
      return static_cast<int>(ExtEscape(static_cast<ULONG>(code), static_cast<ULONG>(cjIn), in,
                                        static_cast<ULONG>(cjOut), out));
    });
  }
  Event(kEventCreateDcPost);
  return true;
}

DWORD PrinterDc::StartDoc(const std::u16string& name) {
  if (!so_) return 0;
  std::u16string doc = name;
  if (Event(kEventStartDoc) == -1) return SetLastError(ERROR_CANCELLED), 0;
  DOC_INFO_1W di{};
  di.pDocName = doc.data();
  job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&di));
  if (!job_) return 0;
  if (!drv_->Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(so_, doc.data(), job_)) {
    EndDocPrinter(printer_);
    job_ = 0;
    return 0;
  }
  docOpen_ = true;
  DWORD id = job_;
  Event(kEventStartDocPost, sizeof(id), &id);
  // A job the driver's document events cancelled is gone from the queue:
  // the document is given up and the caller told.
  DWORD needed = 0;
  GetJobW(printer_, id, 1, nullptr, 0, &needed);
  if (!needed) {
    EndDoc(true);
    return SetLastError(ERROR_CANCELLED), 0;
  }
  return job_;
}

bool PrinterDc::StartPage() {
  if (!docOpen_) return false;
  StartPagePrinter(printer_);
  if (Event(kEventStartPage) == -1) return false;
  return drv_->Fn<PFN_DrvStartPage>(INDEX_DrvStartPage)(so_) != FALSE;
}

bool PrinterDc::EndPage() {
  if (!docOpen_) return false;
  const bool eventOk = Event(kEventEndPage) != -1;
  FlushDrawing();
  BOOL ok = eventOk && drv_->Fn<PFN_DrvSendPage>(INDEX_DrvSendPage)(so_);
  EndPagePrinter(printer_);
  return ok != FALSE;
}

bool PrinterDc::EndDoc(bool abort) {
  if (!docOpen_) return false;
  docOpen_ = false;
  Event(abort ? kEventAbortDoc : kEventEndDoc);
  FlushDrawing();
  BOOL ok = drv_->Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(so_, abort ? ED_ABORTDOC : 0);
  DWORD error = GetLastError();
  if (!abort) Event(kEventEndDocPost);
  // A job the driver could not complete is taken off the queue, as the
  // spooler does with a job whose document was aborted.
  if (abort || !ok) SetJobW(printer_, job_, 0, nullptr, JOB_CONTROL_DELETE);
  EndDocPrinter(printer_);
  SetLastError(error);
  return ok && !abort;
}

bool PrinterDc::Reset(const DEVMODEW* devmode, std::string* error) {
  if (!pdev_) return false;
  FlushDrawing();
  GDIINFO caps{};
  DEVINFO info{};
  HDEV hdev = reinterpret_cast<HDEV>(this);
  std::u16string port = PortOf(printer_);
  DHPDEV next = drv_->Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      const_cast<DEVMODEW*>(devmode), port.data(), 0, nullptr, sizeof(caps), reinterpret_cast<ULONG*>(&caps),
      sizeof(info), &info, hdev, nullptr, printer_);
  if (!next) {
    if (error) *error = "the driver refused the new settings (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  drv_->Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(next, hdev);
  if (!drv_->Fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(pdev_, next)) {
    drv_->Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(next);
    if (error) *error = "the driver could not carry the job over";
    return false;
  }
  HSURF surface = drv_->Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(next);
  SURFOBJ* so = surface ? EngLockSurface(surface) : nullptr;
  // The old device goes in every case; the job now lives on the new one.
  if (so_) EngUnlockSurface(so_);
  drv_->Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(pdev_);
  drv_->Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev_);
  pdev_ = next;
  surface_ = surface;
  so_ = so;
  caps_ = caps;
  info_ = info;
  if (!so_) {
    if (error) *error = "the driver made no drawing surface";
    return false;
  }
  so_->dhpdev = pdev_;
  so_->hdev = hdev;
  if (hdc_)
    plat::gdi::SetEngineDrawing(hdc_, int(caps_.ulHorzRes), int(caps_.ulVertRes), int(caps_.ulLogPixelsX),
                                int(caps_.ulLogPixelsY), Monochrome());
  return true;
}

ULONG PrinterDc::ExtEscape(ULONG code, ULONG cjIn, const void* in, ULONG cjOut, void* out) {
  if (!so_) return 0;
  return drv_->Fn<PFN_DrvEscape>(INDEX_DrvEscape)(so_, code, cjIn, const_cast<void*>(in), cjOut, out);
}

bool PrinterDc::Blit(const Image& image, const RECTL& dest, const RECTL* src, const std::vector<RECTL>* clip) {
  if (!so_ || image.width <= 0 || image.height <= 0) return false;
  std::vector<BYTE> reversed;
  const BYTE* bits = image.bits.data();
  if (image.bottomUp) {
    // A bottom-up bitmap keeps its last row first in memory.
    reversed.resize(image.bits.size());
    for (LONG y = 0; y < image.height; ++y)
      std::memcpy(reversed.data() + size_t(image.height - 1 - y) * image.stride,
                  image.bits.data() + size_t(y) * image.stride, size_t(image.stride));
    bits = reversed.data();
  }
  EngineBitmap b({image.width, image.height}, image.stride, image.format, const_cast<BYTE*>(bits), image.bottomUp);
  if (!b.so) return false;
  plat::ddi::Xlate xlate;
  if (!image.palette.empty()) xlate.SetTable(image.palette);
  plat::ddi::Clip clipObj;
  const LONG w = so_->sizlBitmap.cx, h = so_->sizlBitmap.cy;
  if (clip && !clip->empty()) clipObj.Set(*clip);
  else if (!Inside(dest, w, h)) clipObj.Set({{0, 0, w, h}});
  RECTL s = src ? *src : RECTL{0, 0, image.width, image.height};
  const LONG dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  if (dw == s.right - s.left && dh == s.bottom - s.top) {
    POINTL at{s.left, s.top};
    RECTL d = dest;
    return drv_->Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(so_, b.so, &clipObj.obj, &xlate.obj, &d, &at) != FALSE;
  }
  RECTL d = dest;
  return drv_->Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(so_, b.so, nullptr, &clipObj.obj, &xlate.obj, nullptr,
                                                          nullptr, &d, &s, nullptr, COLORONCOLOR) != FALSE;
}

bool PrinterDc::BlitRows(const BYTE* bits, LONG stride, LONG width, LONG rows, const RECTL& dest, ULONG format,
                         LONG srcX) {
  if (!so_ || width <= 0 || rows <= 0 || srcX < 0) return false;
  EngineBitmap b({srcX + width, rows}, stride, format, const_cast<BYTE*>(bits));
  if (!b.so) return false;
  plat::ddi::Xlate xlate;
  if (format == BMF_8BPP) {
    static const std::vector<ULONG> ramp = [] {
      std::vector<ULONG> r(256);
      for (ULONG i = 0; i < 256; ++i) r[i] = i * 0x010101u;
      return r;
    }();
    xlate.SetTable(ramp);
  } else if (format == BMF_1BPP) {
    xlate.SetTable({0xFFFFFF, 0x000000});
  }
  plat::ddi::Clip clipObj;
  POINTL at{srcX, 0};
  RECTL d = dest;
  return drv_->Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(so_, b.so, &clipObj.obj, &xlate.obj, &d, &at) != FALSE;
}

bool PrinterDc::FillRect(const RECTL& r, COLORREF colour, const std::vector<RECTL>* clip) {
  if (!so_) return false;
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = colour & 0xFFFFFF;  // a COLORREF is a device colour: red in the low byte
  plat::ddi::Clip clipObj;
  const LONG w = so_->sizlBitmap.cx, h = so_->sizlBitmap.cy;
  if (clip && !clip->empty()) clipObj.Set(*clip);
  else if (!Inside(r, w, h)) clipObj.Set({{0, 0, w, h}});
  RECTL d = r;
  return drv_->Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(so_, nullptr, nullptr, &clipObj.obj, nullptr, &d, nullptr, nullptr,
                                                  &brush.obj, nullptr, 0xF0F0) != FALSE;
}

namespace {

void ClipFor(plat::ddi::Clip* clipObj, const std::vector<RECTL>* clip, LONG w, LONG h) {
  if (clip && !clip->empty()) clipObj->Set(*clip);
  else clipObj->Set({{0, 0, w, h}});
}

void FillPathObject(plat::ddi::Path* path, const std::vector<POINT>& points, bool closed) {
  plat::ddi::Path::Sub sub;
  sub.closed = closed;
  sub.points.reserve(points.size());
  for (const POINT& p : points) sub.points.push_back({p.x * 16, p.y * 16});
  path->subs.push_back(std::move(sub));
  path->Finish();
}

}  // namespace

bool PrinterDc::FillPath(const std::vector<POINT>& points, bool alternate, COLORREF colour, int hatch,
                         const std::vector<RECTL>* clip, const std::vector<BYTE>* pattern) {
  if (!so_ || points.size() < 2) return false;
  plat::ddi::Path path;
  FillPathObject(&path, points, true);
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = colour & 0xFFFFFF;
  if (hatch >= 0) {
    // A hatch in the colour on white: entry 1 is the foreground.
    plat::ddi::Xlate xlate;
    xlate.SetTable({0xFFFFFF, colour & 0xFFFFFF});
    brush.obj.iSolidColor = 0xFFFFFFFF;
    if (!drv_->Fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush)(&brush.obj, so_, nullptr, nullptr, &xlate.obj,
                                                              static_cast<ULONG>(hatch)))
      return false;
  } else if (pattern && pattern->size() == 8) {
    // An 8 x 8 one-bit pattern surface, rows padded to four bytes; index 0
    // is white, index 1 the colour.
    BYTE rows[8 * 4] = {};
    for (int y = 0; y < 8; ++y) rows[4 * y] = (*pattern)[size_t(y)];
    SURFOBJ surface{};
    surface.sizlBitmap = {8, 8};
    surface.lDelta = 4;
    surface.pvScan0 = rows;
    surface.pvBits = rows;
    surface.cjBits = sizeof rows;
    surface.iBitmapFormat = BMF_1BPP;
    surface.iUniq = 1;
    plat::ddi::Xlate xlate;
    xlate.SetTable({0xFFFFFF, colour & 0xFFFFFF});
    brush.obj.iSolidColor = 0xFFFFFFFF;
    if (!drv_->Fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush)(&brush.obj, so_, &surface, nullptr, &xlate.obj,
                                                              HS_DIAGCROSS + 1))
      return false;
  }
  plat::ddi::Clip clipObj;
  ClipFor(&clipObj, clip, so_->sizlBitmap.cx, so_->sizlBitmap.cy);
  constexpr MIX kCopyPen = 0x0D0D;
  return drv_->Fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(so_, &path.obj, &clipObj.obj, &brush.obj, nullptr, kCopyPen,
                                                      alternate ? FP_ALTERNATEMODE : FP_WINDINGMODE) != FALSE;
}

bool PrinterDc::StrokePath(const std::vector<POINT>& points, LONG width, COLORREF colour,
                           const std::vector<LONG>& dash, const std::vector<RECTL>* clip) {
  if (!so_ || points.size() < 2) return false;
  plat::ddi::Path path;
  FillPathObject(&path, points, false);
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = colour & 0xFFFFFF;
  std::vector<FLOAT_LONG> style(dash.size());
  for (size_t i = 0; i < dash.size(); ++i) style[i].e = static_cast<FLOAT>(dash[i]);
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC | (style.empty() ? 0 : LA_STYLED);
  la.iJoin = JOIN_ROUND;
  la.iEndCap = ENDCAP_ROUND;
  la.elWidth.e = static_cast<FLOAT>(width);
  la.cstyle = static_cast<ULONG>(style.size());
  la.pstyle = style.empty() ? nullptr : style.data();
  plat::ddi::Clip clipObj;
  ClipFor(&clipObj, clip, so_->sizlBitmap.cx, so_->sizlBitmap.cy);
  constexpr MIX kCopyPen = 0x0D0D;
  return drv_->Fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(so_, &path.obj, &clipObj.obj, nullptr, &brush.obj, nullptr,
                                                          &la, kCopyPen) != FALSE;
}

bool PrinterDc::TextOut(const LOGFONTW& font, LONG x, LONG y, const std::u16string& text, COLORREF colour,
                        const std::vector<RECTL>* clip) {
  auto drvTextOut = drv_ ? drv_->Fn<PFN_DrvTextOut>(INDEX_DrvTextOut) : nullptr;
  if (!so_ || !drvTextOut || !(EngSurfaceHooks(surface_) & HOOK_TEXTOUT) || text.empty()) return false;
  plat::ddi::Text run;
  if (!run.Set(font, text.data(), static_cast<ULONG>(text.size()), x, y)) return false;
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = colour & 0xFFFFFF;
  plat::ddi::Clip clipObj;
  ClipFor(&clipObj, clip, so_->sizlBitmap.cx, so_->sizlBitmap.cy);
  POINTL origin{x, y};
  constexpr MIX kCopyPen = 0x0D0D;
  const BOOL drawn = drvTextOut(so_, &run.str, &run.font, &clipObj.obj, nullptr, nullptr, &brush.obj, nullptr,
                                &origin, kCopyPen);
  // The driver's state of the font object ends with it.
  if (auto destroy = drv_->Fn<void (*)(FONTOBJ*)>(INDEX_DrvDestroyFont)) destroy(&run.font);
  return drawn != FALSE;
}

bool PrinterDc::DrawFallbackImpl(const RECTL& bounds, void (*draw)(HDC, void*), void* context) {
  const LONG w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  if (!so_ || w <= 0 || h <= 0) return false;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc || !dib || !bits) {
    if (dib) DeleteObject(dib);
    if (dc) DeleteDC(dc);
    return false;
  }
  HGDIOBJ old = SelectObject(dc, dib);
  PatBlt(dc, 0, 0, w, h, WHITENESS);
  SetWindowOrgEx(dc, bounds.left, bounds.top, nullptr);
  draw(dc, context);
  // The DIB's pixels are B, G, R in memory; the device's are R, G, B.
  Image img;
  img.width = w;
  img.height = h;
  img.format = BMF_24BPP;
  img.stride = Image::StrideFor(w, BMF_24BPP);
  img.bits.assign(static_cast<const BYTE*>(bits), static_cast<const BYTE*>(bits) + size_t(img.stride) * h);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) std::swap(img.bits[size_t(y) * img.stride + x * 3], img.bits[size_t(y) * img.stride + x * 3 + 2]);
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  return BlitKeepingUnderWhite(bounds, img.bits.data(), img.stride);
}

namespace {

// The ink of a 24-bit (R, G, B) area drawn in one colour on white: every
// pixel that is not white lies between white and the darkest pixel (the
// smoothed edges of text and lines are mixtures of the two). False when the
// area holds no ink or more than one colour.
bool SingleInk(const BYTE* bits, LONG stride, LONG w, LONG h, BYTE ink[3]) {
  int darkest = 3 * 255;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* p = bits + size_t(y) * size_t(stride);
    for (LONG x = 0; x < w; ++x, p += 3)
      if (p[0] + p[1] + p[2] < darkest) darkest = p[0] + p[1] + p[2], std::memcpy(ink, p, 3);
  }
  if (darkest == 3 * 255) return false;
  // The channel that darkens most measures how much of the ink a pixel has;
  // the other two must follow within a small rounding.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (ink[i] < ink[k]) k = i;
  const int d = 255 - ink[k];
  for (LONG y = 0; y < h; ++y) {
    const BYTE* p = bits + size_t(y) * size_t(stride);
    for (LONG x = 0; x < w; ++x, p += 3) {
      if ((p[0] & p[1] & p[2]) == 0xFF) continue;
      const int a = 255 - p[k];
      for (int j = 0; j < 3; ++j)
        if (std::abs((255 - p[j]) * d - a * (255 - ink[j])) > 3 * d) return false;
    }
  }
  return true;
}

// The mask of a one-ink area: black (0 bits) where a pixel holds at least
// half the ink, white elsewhere.
std::vector<BYTE> InkMask(const BYTE* bits, LONG stride, LONG w, LONG h, const BYTE ink[3], LONG* maskStride) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (ink[i] < ink[k]) k = i;
  const int d = 255 - ink[k];
  *maskStride = ((w + 31) / 32) * 4;
  std::vector<BYTE> mask(size_t(*maskStride) * size_t(h), 0xFF);
  for (LONG y = 0; y < h; ++y) {
    const BYTE* p = bits + size_t(y) * size_t(stride) + k;
    BYTE* m = mask.data() + size_t(y) * size_t(*maskStride);
    for (LONG x = 0; x < w; ++x, p += 3)
      if (2 * (255 - *p) >= d) m[x >> 3] &= BYTE(~(0x80u >> (x & 7)));
  }
  return mask;
}

}  // namespace

bool PrinterDc::BlitKeepingUnderWhite(const RECTL& bounds, BYTE* bits, LONG stride) {
  const LONG w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  if (!so_ || w <= 0 || h <= 0) return false;
  plat::ddi::Clip clipObj;
  const LONG sw = so_->sizlBitmap.cx, sh = so_->sizlBitmap.cy;
  if (!Inside(bounds, sw, sh)) clipObj.Set({{0, 0, sw, sh}});
  RECTL d = bounds;
  POINTL at{0, 0};
  // Drawing of one colour (text, lines, a watermark) goes as a one-bit
  // mask that paints the colour's brush where the mask is black and keeps
  // the page elsewhere (D and (P or S)): an eighth of the picture, and the
  // driver paints it with the brush its settings ask for.
  BYTE ink[3];
  if (SingleInk(bits, stride, w, h, ink)) {
    LONG maskStride = 0;
    std::vector<BYTE> mask = InkMask(bits, stride, w, h, ink, &maskStride);
    EngineBitmap b({w, h}, maskStride, BMF_1BPP, mask.data());
    if (!b.so) return false;
    plat::ddi::Xlate xlate;
    xlate.SetTable({0x000000, 0xFFFFFF});
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = RGB(ink[0], ink[1], ink[2]);
    return drv_->Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(so_, b.so, nullptr, &clipObj.obj, &xlate.obj, &d, &at, nullptr,
                                                    &brush.obj, nullptr, 0xA8A8) != FALSE;
  }
  EngineBitmap b({w, h}, stride, BMF_24BPP, bits);
  if (!b.so) return false;
  return drv_->Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(so_, b.so, nullptr, &clipObj.obj, nullptr, &d, &at, nullptr, nullptr,
                                                  nullptr, 0x8888) != FALSE;
}

void PrinterDc::FlushDrawing() {
  if (!hdc_ || !so_) return;
  RECT area{};
  std::vector<BYTE> rgb;
  LONG stride = 0;
  // Taken and sent in bands, as pages are: the driver's rows stay short and
  // no copy of the whole drawing is made.
  constexpr LONG kBandRows = 256;
  while (plat::gdi::TakeEngineDrawing(hdc_, &area, &rgb, &stride, kBandRows))
    BlitKeepingUnderWhite(RECTL{area.left, area.top, area.right, area.bottom}, rgb.data(), stride);
}

}  // namespace gdiengine
