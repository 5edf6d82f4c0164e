/*
 * Sits between the graphics engine and the host printer driver, adding job bookkeeping and output
 * suppression to the calls that pass through. ConstructOemPdev saves the host's functions in a
 * per-device record, one row for each hook, and the exported hooks find that record through the
 * surface or device handle, update it and call the saved function. The page, sheet and document
 * counters in the record are kept by the start-page, start-document and end-document hooks.
 * ResetOemPdev carries them to a new device when the settings change in mid-document, and
 * DisableOemPdev releases the record and what it owns.
 */
#include "render_pdev.h"

#include <cstring>
#include <string>

#include "inter_sheet_list.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "watermark.h"
#include "watermark_store.h"

// A function's position in this list is its row in hostHooks. HookRow must name the rows in the
// same order, or a hook would call another host function through the wrong signature.
const ULONG kHookIndex[kHookCount] = {
    INDEX_DrvRealizeBrush,         INDEX_DrvCopyBits,          INDEX_DrvBitBlt,
    INDEX_DrvStretchBlt,           INDEX_DrvStretchBltROP,     INDEX_DrvPlgBlt,
    INDEX_DrvTransparentBlt,       INDEX_DrvAlphaBlend,        INDEX_DrvGradientFill,
    INDEX_DrvTextOut,              INDEX_DrvStrokePath,        INDEX_DrvFillPath,
    INDEX_DrvStrokeAndFillPath,    INDEX_DrvStartPage,         INDEX_DrvSendPage,
    INDEX_DrvEscape,               INDEX_DrvStartDoc,          INDEX_DrvEndDoc,
    INDEX_DrvQueryFont,            INDEX_DrvQueryFontTree,     INDEX_DrvQueryFontData,
    INDEX_DrvQueryAdvanceWidths,   INDEX_DrvFontManagement,    INDEX_DrvGetGlyphMode,
    INDEX_DrvIcmCreateColorTransform, INDEX_DrvIcmDeleteColorTransform, INDEX_DrvQueryDeviceSupport};

namespace {

// Rows count from 0 in the order of kHookIndex: kRowRealizeBrush is 0, kRowEscape 15 and
// kRowQueryDeviceSupport 26. A row inserted in the middle shifts the later ones, including the
// escape row that OEMEscape's helper addresses by number.
enum HookRow {
  kRowRealizeBrush, kRowCopyBits, kRowBitBlt, kRowStretchBlt, kRowStretchBltROP, kRowPlgBlt, kRowTransparentBlt,
  kRowAlphaBlend, kRowGradientFill, kRowTextOut, kRowStrokePath, kRowFillPath, kRowStrokeAndFillPath, kRowStartPage,
  kRowSendPage, kRowEscape, kRowStartDoc, kRowEndDoc, kRowQueryFont, kRowQueryFontTree, kRowQueryFontData,
  kRowQueryAdvanceWidths, kRowFontManagement, kRowGetGlyphMode, kRowIcmCreateColorTransform,
  kRowIcmDeleteColorTransform, kRowQueryDeviceSupport
};

PDEVOBJ DevOf(SURFOBJ* so) { return so ? reinterpret_cast<PDEVOBJ>(so->dhpdev) : nullptr; }
PDEVOBJ DevOf(DHPDEV d) { return reinterpret_cast<PDEVOBJ>(d); }

// The saved address has no type, so the caller must name the function type that belongs to the
// row. The result is null when the device has no record or the host's table lacked the function.
template <typename Fn>
Fn HostFn(PDEVOBJ dev, int row) {
  OemPdev* p = PdevOf(dev);
  return p ? reinterpret_cast<Fn>(p->hostHooks[row]) : nullptr;
}

// A device without a record counts as not suppressed. Its hook then finds no host function and
// returns FALSE rather than TRUE.
bool Suppressed(PDEVOBJ dev) {
  OemPdev* p = PdevOf(dev);
  return p && p->bSuppressOutput;
}

// A suppressible hook: TRUE without the host while output is off.
#define SUPPRESSIBLE(row, Type, so, ...)            \
  if (Suppressed(DevOf(so))) return TRUE;           \
  auto fn = HostFn<Type>(DevOf(so), row);           \
  return fn ? fn(__VA_ARGS__) : FALSE

// Expands to a declaration and a final return, so it has to be the last statement of a hook and
// can be used once in each. The fail argument is the hook's own failure value, which differs with
// the return type.
#define PASS(row, Type, dev, fail, ...)   \
  auto fn = HostFn<Type>(dev, row);      \
  return fn ? fn(__VA_ARGS__) : fail

}  // namespace

// Reports success without calling the host, whatever the state of suppression.
ZEMRA_EXPORT BOOL APIENTRY OEMRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return TRUE; }
ZEMRA_EXPORT BOOL APIENTRY OEMCopyBits(SURFOBJ* d, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* p) {
  // The surface is given twice: first for finding the device, then as the first argument of the
  // host's function.
  SUPPRESSIBLE(kRowCopyBits, PFN_DrvCopyBits, d, d, s, c, x, r, p);
}
ZEMRA_EXPORT BOOL APIENTRY OEMBitBlt(SURFOBJ* d, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, RECTL* r,
                                     POINTL* ps, POINTL* pm, BRUSHOBJ* b, POINTL* pb, ROP4 rop) {
  SUPPRESSIBLE(kRowBitBlt, PFN_DrvBitBlt, d, d, s, m, c, x, r, ps, pm, b, pb, rop);
}
ZEMRA_EXPORT BOOL APIENTRY OEMStretchBlt(SURFOBJ* d, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x,
                                         COLORADJUSTMENT* ca, POINTL* o, RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
  SUPPRESSIBLE(kRowStretchBlt, PFN_DrvStretchBlt, d, d, s, m, c, x, ca, o, rd, rs, pm, mode);
}
ZEMRA_EXPORT BOOL APIENTRY OEMStretchBltROP(SURFOBJ* d, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x,
                                            COLORADJUSTMENT* ca, POINTL* o, RECTL* rd, RECTL* rs, POINTL* pm,
                                            ULONG mode, BRUSHOBJ* b, DWORD rop) {
  SUPPRESSIBLE(kRowStretchBltROP, PFN_DrvStretchBltROP, d, d, s, m, c, x, ca, o, rd, rs, pm, mode, b, rop);
}
ZEMRA_EXPORT BOOL APIENTRY OEMPlgBlt(SURFOBJ* d, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, COLORADJUSTMENT* ca,
                                     POINTL* o, POINTFIX* pf, RECTL* r, POINTL* pm, ULONG mode) {
  SUPPRESSIBLE(kRowPlgBlt, PFN_DrvPlgBlt, d, d, s, m, c, x, ca, o, pf, r, pm, mode);
}
ZEMRA_EXPORT BOOL APIENTRY OEMTransparentBlt(SURFOBJ* d, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* rd, RECTL* rs,
                                             ULONG color, ULONG reserved) {
  SUPPRESSIBLE(kRowTransparentBlt, PFN_DrvTransparentBlt, d, d, s, c, x, rd, rs, color, reserved);
}
ZEMRA_EXPORT BOOL APIENTRY OEMAlphaBlend(SURFOBJ* d, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* rd, RECTL* rs,
                                         BLENDOBJ* b) {
  SUPPRESSIBLE(kRowAlphaBlend, PFN_DrvAlphaBlend, d, d, s, c, x, rd, rs, b);
}
ZEMRA_EXPORT BOOL APIENTRY OEMGradientFill(SURFOBJ* d, CLIPOBJ* c, XLATEOBJ* x, TRIVERTEX* v, ULONG nv, PVOID m,
                                           ULONG nm, RECTL* r, POINTL* o, ULONG mode) {
  SUPPRESSIBLE(kRowGradientFill, PFN_DrvGradientFill, d, d, c, x, v, nv, m, nm, r, o, mode);
}
ZEMRA_EXPORT BOOL APIENTRY OEMTextOut(SURFOBJ* d, STROBJ* str, FONTOBJ* f, CLIPOBJ* c, RECTL* re, RECTL* ro,
                                      BRUSHOBJ* fore, BRUSHOBJ* opaque, POINTL* org, MIX mix) {
  // The clip is chosen before the macro, which may return early and otherwise passes it to the
  // host. A device without a record keeps the caller's clip.
  OemPdev* p = PdevOf(DevOf(d));
  // Inserted pages draw without the page's clip region.
  CLIPOBJ* clip = p && p->bInsertedPageDrawing ? nullptr : c;
  SUPPRESSIBLE(kRowTextOut, PFN_DrvTextOut, d, d, str, f, clip, re, ro, fore, opaque, org, mix);
}
ZEMRA_EXPORT BOOL APIENTRY OEMStrokePath(SURFOBJ* d, PATHOBJ* path, CLIPOBJ* c, XFORMOBJ* x, BRUSHOBJ* b, POINTL* o,
                                         LINEATTRS* la, MIX mix) {
  SUPPRESSIBLE(kRowStrokePath, PFN_DrvStrokePath, d, d, path, c, x, b, o, la, mix);
}
ZEMRA_EXPORT BOOL APIENTRY OEMFillPath(SURFOBJ* d, PATHOBJ* path, CLIPOBJ* c, BRUSHOBJ* b, POINTL* o, MIX mix,
                                       FLONG opts) {
  SUPPRESSIBLE(kRowFillPath, PFN_DrvFillPath, d, d, path, c, b, o, mix, opts);
}
ZEMRA_EXPORT BOOL APIENTRY OEMStrokeAndFillPath(SURFOBJ* d, PATHOBJ* path, CLIPOBJ* c, XFORMOBJ* x, BRUSHOBJ* bs,
                                                LINEATTRS* la, BRUSHOBJ* bf, POINTL* o, MIX mix, FLONG opts) {
  SUPPRESSIBLE(kRowStrokeAndFillPath, PFN_DrvStrokeAndFillPath, d, d, path, c, x, bs, la, bf, o, mix, opts);
}

ZEMRA_EXPORT BOOL APIENTRY OEMStartPage(SURFOBJ* so) {
  PDEVOBJ dev = DevOf(so);
  OemPdev* p = PdevOf(dev);
  const OEMDEV* s = SettingsOf(dev);
  if (p) {
    // The three counters start together but part at a reset: a full reset sets nPageCounter back
    // to 0, keeps nDocPages and rounds nAlignedPages up to whole sheet faces. They advance before
    // the host is called, so they count the page even if the host then fails.
    ++p->nPageCounter;
    ++p->nDocPages;
    ++p->nAlignedPages;
    // The orientation is taken again on the first page after a full reset too, because that reset
    // clears the page counter.
    if (p->nPageCounter == 1 && dev->pPublicDM) p->nOrientation = dev->pPublicDM->dmOrientation;
    // PagesPerSheet must give at least 1 here, since n is used as a divisor.
    const DWORD n = DWORD(PagesPerSheet(p->nNupCode));
    const DWORD k = p->nPageCounter - 1;
    if (s && s->nDuplex == 1) {
      // One-sided printing: each group of n pages takes a new sheet and always lies on the front.
      // With n = 2, pages 1, 2 and 3 give k = 0, 1 and 2, so groups and sheets are counted at
      // pages 1 and 3.
      p->bFrontFace = 1;
      if (k % n == 0) {
        ++p->nNupGroups;
        ++p->nSheets;
      }
    } else if (k % n == 0) {
      // Otherwise the face flips with each group, and a sheet is counted only when a front begins.
      // From bFrontFace 0 with n = 2, page 1 starts the front of sheet 1, page 3 its back and page
      // 5 the front of sheet 2. Settings that are absent also take this path.
      ++p->nNupGroups;
      if (p->bFrontFace) {
        p->bFrontFace = 0;
      } else {
        p->bFrontFace = 1;
        ++p->nSheets;
      }
    }
  }
  PASS(kRowStartPage, PFN_DrvStartPage, dev, FALSE, so);
}

// Not suppressible: pages are still started and sent through the host while the drawing hooks are
// switched off.
ZEMRA_EXPORT BOOL APIENTRY OEMSendPage(SURFOBJ* so) { PASS(kRowSendPage, PFN_DrvSendPage, DevOf(so), FALSE, so); }

ZEMRA_EXPORT BOOL APIENTRY OEMStartDoc(SURFOBJ* so, LPWSTR name, DWORD jobId) {
  PDEVOBJ dev = DevOf(so);
  // Only the first start of a document records the job. ResetOemPdev marks the new device as
  // started, so a start call after a reset keeps the job id and name copied from the old device.
  if (OemPdev* p = PdevOf(dev); p && !p->bDocStarted) {
    p->bDocStarted = 1;
    p->dwJobId = jobId;
    std::memset(p->szDocName, 0, sizeof p->szDocName);
    const WCHAR* src = name ? name : u"null";
    // Copies at most 200 units and stops at a line feed, so "Report\nA" becomes "Report". The
    // cleared buffer supplies the terminator, which needs room for at least 201 units.
    for (size_t i = 0; i < 200 && src[i] && src[i] != u'\n'; ++i) p->szDocName[i] = src[i];
  }
  PASS(kRowStartDoc, PFN_DrvStartDoc, dev, FALSE, so, name, jobId);
}

ZEMRA_EXPORT BOOL APIENTRY OEMEndDoc(SURFOBJ* so, FLONG flags) {
  PDEVOBJ dev = DevOf(so);
  OemPdev* p = PdevOf(dev);
  if (p) {
    p->bDocStarted = 0;
    p->nDocPages = 0;
    p->nPageCounter = 0;
    // The aligned count must be saved before the next line clears it. All this happens before the
    // host's end-document call, so the record already shows the document as closed while the host
    // runs.
    p->nLastDocPages = p->nAlignedPages;
    p->nAlignedPages = 0;
  }
  auto fn = HostFn<PFN_DrvEndDoc>(dev, kRowEndDoc);
  const BOOL r = fn ? fn(so, flags) : FALSE;
  // The form file stays open until the host's end-document call has returned. Both 0 and
  // INVALID_HANDLE_VALUE mean no file, and the handle is reset after closing so that a second end
  // of document does not close it twice.
  if (p && IsFormCreation(SettingsOf(dev)) && p->hFormFile && p->hFormFile != INVALID_HANDLE_VALUE) {
    CloseHandle(p->hFormFile);
    p->hFormFile = INVALID_HANDLE_VALUE;
  }
  return r;
}

ZEMRA_EXPORT IFIMETRICS* APIENTRY OEMQueryFont(DHPDEV d, ULONG_PTR file, ULONG face, ULONG_PTR* id) {
  PASS(kRowQueryFont, PFN_DrvQueryFont, DevOf(d), nullptr, d, file, face, id);
}
ZEMRA_EXPORT PVOID APIENTRY OEMQueryFontTree(DHPDEV d, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id) {
  PASS(kRowQueryFontTree, PFN_DrvQueryFontTree, DevOf(d), nullptr, d, file, face, mode, id);
}
ZEMRA_EXPORT LONG APIENTRY OEMQueryFontData(DHPDEV d, FONTOBJ* f, ULONG mode, HGLYPH g, GLYPHDATA* gd, PVOID v,
                                            ULONG cb) {
  // The failure value is -1, the engine's FD_ERROR, because 0 could be read as a valid size.
  PASS(kRowQueryFontData, PFN_DrvQueryFontData, DevOf(d), -1, d, f, mode, g, gd, v, cb);
}
ZEMRA_EXPORT BOOL APIENTRY OEMQueryAdvanceWidths(DHPDEV d, FONTOBJ* f, ULONG mode, HGLYPH* g, PVOID w, ULONG n) {
  PASS(kRowQueryAdvanceWidths, PFN_DrvQueryAdvanceWidths, DevOf(d), FALSE, d, f, mode, g, w, n);
}
ZEMRA_EXPORT ULONG APIENTRY OEMFontManagement(SURFOBJ* so, FONTOBJ* f, ULONG mode, ULONG cin, PVOID in, ULONG cout,
                                              PVOID out) {
  PASS(kRowFontManagement, PFN_DrvFontManagement, DevOf(so), 0, so, f, mode, cin, in, cout, out);
}
ZEMRA_EXPORT ULONG APIENTRY OEMGetGlyphMode(DHPDEV d, FONTOBJ* f) {
  PASS(kRowGetGlyphMode, PFN_DrvGetGlyphMode, DevOf(d), 0, d, f);
}
ZEMRA_EXPORT HANDLE APIENTRY OEMIcmCreateColorTransform(DHPDEV d, PVOID a, PVOID b, ULONG c, PVOID e, ULONG f, PVOID g,
                                                        ULONG h, DWORD i) {
  PASS(kRowIcmCreateColorTransform, PFN_DrvIcmCreateColorTransform, DevOf(d), nullptr, d, a, b, c, e, f, g, h, i);
}
ZEMRA_EXPORT BOOL APIENTRY OEMIcmDeleteColorTransform(DHPDEV d, HANDLE t) {
  PASS(kRowIcmDeleteColorTransform, PFN_DrvIcmDeleteColorTransform, DevOf(d), FALSE, d, t);
}
ZEMRA_EXPORT BOOL APIENTRY OEMQueryDeviceSupport(SURFOBJ* so, XLATEOBJ* x, XFORMOBJ* xf, ULONG type, ULONG cin,
                                                 PVOID in, ULONG cout, PVOID out) {
  PASS(kRowQueryDeviceSupport, PFN_DrvQueryDeviceSupport, DevOf(so), FALSE, so, x, xf, type, cin, in, cout, out);
}

// OEMEscape lives with the private escapes.
ZEMRA_EXPORT ULONG APIENTRY OEMEscape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out);

// Each entry pairs an engine index with the plug-in's replacement. A hook added here also needs
// its place in kHookIndex and HookRow, so that the host's function is saved for it to call.
DRVFN g_DrvHookTable[kHookCount] = {
    {INDEX_DrvRealizeBrush, reinterpret_cast<void*>(&OEMRealizeBrush)},
    {INDEX_DrvCopyBits, reinterpret_cast<void*>(&OEMCopyBits)},
    {INDEX_DrvBitBlt, reinterpret_cast<void*>(&OEMBitBlt)},
    {INDEX_DrvStretchBlt, reinterpret_cast<void*>(&OEMStretchBlt)},
    {INDEX_DrvStretchBltROP, reinterpret_cast<void*>(&OEMStretchBltROP)},
    {INDEX_DrvPlgBlt, reinterpret_cast<void*>(&OEMPlgBlt)},
    {INDEX_DrvTransparentBlt, reinterpret_cast<void*>(&OEMTransparentBlt)},
    {INDEX_DrvAlphaBlend, reinterpret_cast<void*>(&OEMAlphaBlend)},
    {INDEX_DrvGradientFill, reinterpret_cast<void*>(&OEMGradientFill)},
    {INDEX_DrvTextOut, reinterpret_cast<void*>(&OEMTextOut)},
    {INDEX_DrvStrokePath, reinterpret_cast<void*>(&OEMStrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<void*>(&OEMFillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<void*>(&OEMStrokeAndFillPath)},
    {INDEX_DrvStartPage, reinterpret_cast<void*>(&OEMStartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<void*>(&OEMSendPage)},
    {INDEX_DrvEscape, reinterpret_cast<void*>(&OEMEscape)},
    {INDEX_DrvStartDoc, reinterpret_cast<void*>(&OEMStartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<void*>(&OEMEndDoc)},
    {INDEX_DrvQueryFont, reinterpret_cast<void*>(&OEMQueryFont)},
    {INDEX_DrvQueryFontTree, reinterpret_cast<void*>(&OEMQueryFontTree)},
    {INDEX_DrvQueryFontData, reinterpret_cast<void*>(&OEMQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, reinterpret_cast<void*>(&OEMQueryAdvanceWidths)},
    {INDEX_DrvFontManagement, reinterpret_cast<void*>(&OEMFontManagement)},
    {INDEX_DrvGetGlyphMode, reinterpret_cast<void*>(&OEMGetGlyphMode)},
    {INDEX_DrvIcmCreateColorTransform, reinterpret_cast<void*>(&OEMIcmCreateColorTransform)},
    {INDEX_DrvIcmDeleteColorTransform, reinterpret_cast<void*>(&OEMIcmDeleteColorTransform)},
    {INDEX_DrvQueryDeviceSupport, reinterpret_cast<void*>(&OEMQueryDeviceSupport)},
};

// ---------------------------------------------------------------------------
// Life cycle.

namespace {

// Does the printer have its key under the spooler's printers in the local
// machine hive? Backslashes of the name become commas there.
int PrinterKeyExists(HANDLE printer) {
  // The first call only asks for the buffer size. The result has three values: 1 when the key
  // opens, 0 when it does not, and -1 when the printer's name could not be read; ConstructOemPdev
  // treats -1 like 1.
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return -1;
  std::string buf(needed, '\0');
  if (!GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(buf.data()), needed, &needed)) return -1;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (!pi->pPrinterName) return -1;
  std::u16string name(pi->pPrinterName);
  if (name.size() > 259) name.resize(259);
  // A key name cannot contain a backslash, so \\server\Laser is looked up as ,,server,Laser.
  for (auto& c : name)
    if (c == u'\\') c = u',';
  const std::u16string key = u"System\\CurrentControlSet\\Control\\Print\\Printers\\" + name;
  HKEY h = nullptr;
  // Any failure to open the key counts as 0, a refused access as well as a missing key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
  RegCloseKey(h);
  return 1;
}

// Windows NT 6 or later.
bool IsNt6OrLater() {
  OSVERSIONINFOW info{};
  // GetVersionExW needs the structure size set beforehand. If the call fails, the system is
  // treated as older than version 6.
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExW(&info) && info.dwMajorVersion >= 6;
}

// Does the job's per-page list (when the settings use one) give some page a
// tab text? The list is the job user's, read by the printer's and driver's
// names.
bool JobListHasTabText(HANDLE printer, const OEMDEV& s) {
  // Checked first so that jobs without a per-page list cost no spooler call.
  if (!s.CoverMFP.bUsePerPageSet) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return false;
  // The name pointers in PRINTER_INFO_2W point into this same buffer, so it has to live until the
  // list has been read.
  std::string buf(needed, '\0');
  if (!GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(buf.data()), needed, &needed)) return false;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (!pi->pPrinterName) return false;
  BYTE* list = render::ReadInterSheetListForJob(printer, 0, pi->pPrinterName, pi->pDriverName, s.CoverMFP.nPerPageList);
  const bool text = render::HasInterSheetTabText(list);
  // The list belongs to the caller and is freed here, after the text test has finished with it.
  if (list) LocalFree(list);
  return text;
}

}  // namespace

OemPdev* ConstructOemPdev(PDEVOBJ dev, GDIINFO* gdi, DEVINFO* devinfo, const DRVENABLEDATA* host, OemPdev* rec) {
  // The caller provides the record and gets the same pointer back. Clearing it makes the counters
  // 0 and the host rows null. Since DisableOemPdev ends with delete, the record must have been
  // allocated with new.
  std::memset(rec, 0, sizeof *rec);
  for (int i = 0; i < kHookCount; ++i) {
    if (!host) break;
    for (ULONG j = 0; j < host->c && host->pdrvfn; ++j)
      if (host->pdrvfn[j].iFunc == kHookIndex[i]) {
        rec->hostHooks[i] = host->pdrvfn[j].pfn;
        break;
      }
  }
  OEMDEV* s = SettingsOf(dev);
  if (gdi) {
    rec->physSize[0] = gdi->szlPhysSize.cx;
    rec->physSize[1] = gdi->szlPhysSize.cy;
    rec->physOffset[0] = gdi->ptlPhysOffset.x;
    rec->physOffset[1] = gdi->ptlPhysOffset.y;
  }
  rec->nNupCode = NupCodeOf(s);
  if (s) {
    rec->nPageLayout = s->nPageLayout;
    rec->bNupBorder = s->bPageBorder;
  }
  if (dev && dev->pPublicDM) rec->nOrientation = dev->pPublicDM->dmOrientation;
  // The cleared record holds 0 here, so the "no file" value is set explicitly.
  rec->hFormFile = INVALID_HANDLE_VALUE;
  if (s && s->bPassthruOff) {
    if (gdi) {
      // With passthrough off the device is described as a 24-bit RGB surface. The GDIINFO and
      // DEVINFO fields have to agree on that format, which is why depth, halftone format, dither
      // format and palette change together.
      gdi->ulNumColors = 0xFFFFFFFF;
      gdi->cBitsPixel = 24;
      gdi->ulNumPalReg = 0;
      gdi->ulHTOutputFormat = HT_FORMAT_24BPP;
    }
    // An RGB palette needs no colour entries. The record keeps the handle because DisableOemPdev
    // has to delete the palette.
    rec->hPalette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    if (devinfo) {
      devinfo->flGraphicsCaps = 0;
      devinfo->iDitherFormat = BMF_24BPP;
      devinfo->hpalDefault = rec->hPalette;
      devinfo->flGraphicsCaps2 = 0;
    }
  } else if (devinfo) {
    // Without this capability bit the engine does not hand JPEG sources to the driver undecoded.
    devinfo->flGraphicsCaps2 &= ~ULONG(GCAPS2_JPEGSRC);
  }
  if (dev && devinfo) {
    // This step must follow the passthrough branch above, which sets all the graphics capabilities
    // to 0 and would wipe out a journalling bit set earlier.
    const int known = dev->hPrinter ? PrinterKeyExists(dev->hPrinter) : -1;
    if (known == 0) {
      devinfo->flGraphicsCaps |= GCAPS_DONTJOURNAL;
    } else {
      // Journalled pages keep what the plug-in draws at page end: the
      // watermark, and on later systems the tab texts of the job's list.
      if (s && s->bWmk) devinfo->flGraphicsCaps &= ~ULONG(GCAPS_DONTJOURNAL);
      // The tests run from cheap to costly: the spooler and the per-page list are read only for a
      // job with settings and a printer on a recent enough system.
      if (s && dev->hPrinter && IsNt6OrLater() && JobListHasTabText(dev->hPrinter, *s))
        devinfo->flGraphicsCaps &= ~ULONG(GCAPS_DONTJOURNAL);
    }
  }
  if (dev && dev->hPrinter && s) {
    // The buffer takes its size from the settings field, because the loaded bytes are later viewed
    // as that type and copied over it whole.
    BYTE wm[sizeof s->WmkInfo] = {};
    if (LoadSelectedWatermark(dev, s, wm)) {
      const auto* w = reinterpret_cast<const decltype(s->WmkInfo)*>(wm);
      // A loaded watermark with title, text and key all empty counts as not found and leaves the
      // job's own in place. Otherwise a difference in title or text decides whether the whole
      // watermark is replaced.
      const bool found = w->szWmkTitle[0] || w->szWmkStr[0] || w->szKey[0];
      if (found && (std::memcmp(w->szWmkTitle, s->WmkInfo.szWmkTitle, sizeof w->szWmkTitle) != 0 ||
                    std::memcmp(w->szWmkStr, s->WmkInfo.szWmkStr, sizeof w->szWmkStr) != 0)) {
        std::memcpy(&s->WmkInfo, wm, sizeof wm);
        // The record stays valid for whoever reads the DEVMODE next.
        s->dwChecksum = ComputeSettingsChecksum(s);
      }
    }
  }
  return rec;
}

namespace {

// Decides nSettingsChanged in ResetOemPdev: equal gives 0, any difference gives -1. A setting that
// must be noticed between pages has to be added to this list.
bool PageSettingsEqual(const OEMDEV* o, const OEMDEV* n) {
// The record is packed: its fields are compared by value, its texts unit by
// unit.
#define EQ(f) (o->f == n->f)
// Both capacities are passed along, so each text is limited by its own array.
#define EQW(f) SameWideField(o->f, sizeof(o->f) / sizeof(WCHAR), n->f, sizeof(n->f) / sizeof(WCHAR))
  // The transparency mode counts only while the option is on. Two records with the option off
  // compare equal here even if their stored modes are 2 and 5.
  const int ohpO = o->bOHP ? o->nOHPMode : 0, ohpN = n->bOHP ? n->nOHPMode : 0;
  return EQ(nOutPaperSize) && ohpO == ohpN && EQ(nOHPTray) && EQ(nBinding) && EQ(nBindingUp) && EQ(nBindingDown) &&
         EQ(nScale) && EQ(nResoH) && EQ(nResoV) && EQ(nResoHV) && EQ(nColorMode) && EQ(nColorMatch) &&
         EQ(ColorImage.nColorChg) && EQ(ColorImage.nScreen) && EQ(ColorImage.nMkBlack) && EQ(ColorChar.nColorChg) &&
         EQ(ColorChar.nScreen) && EQ(ColorChar.nMkBlack) && EQ(nColorGraphics) && EQ(ColorGraphics.nColorChg) &&
         EQ(ColorGraphics.nScreen) && EQ(ColorGraphics.nMkBlack) && EQ(bTonerSave) && EQ(bRotate180) &&
         EQ(ImgShiftFronSide.nX) && EQ(ImgShiftFronSide.nY) && EQ(ImgShiftBackSide.nX) && EQ(ImgShiftBackSide.nY) &&
         EQW(WmkInfo.szWmkStr) && EQW(WmkInfo.szFontName) && EQ(WmkInfo.crColor) && EQ(WmkInfo.nAngle) &&
         EQ(WmkInfo.bBkGrnd) && EQ(WmkInfo.bFstPg) && EQ(WmkInfo.bMultiStamp) && EQ(nImageRGBColor) &&
         EQ(nCharRGBColor) && EQ(nGraphicsRGBColor) && EQ(nSimProfileMode) && EQW(SimProfile.szProfileName) &&
         EQW(SimProfile.szDownloadName) && EQ(nDestProfileMode) && EQW(DestProfile.szProfileName) &&
         EQW(DestProfile.szDownloadName) && EQW(CharRGBSc.szProfileName) && EQW(CharRGBSc.szDownloadName) &&
         EQW(ImageRGBSc.szProfileName) && EQW(ImageRGBSc.szDownloadName) && EQW(GraphRGBSc.szProfileName) &&
         EQW(GraphRGBSc.szDownloadName) && EQW(CharDestSc.szProfileName) && EQW(CharDestSc.szDownloadName) &&
         EQW(ImageDestSc.szProfileName) && EQW(ImageDestSc.szDownloadName) && EQW(GraphDestSc.szProfileName) &&
         EQW(GraphDestSc.szDownloadName) && EQ(nCharDestColor) && EQ(nImageDestColor) && EQ(nGraphDestColor) &&
         EQ(nOverlay);
#undef EQ
#undef EQW
}

}  // namespace

int ResetOemPdev(PDEVOBJ oldDev, PDEVOBJ newDev) {
  OemPdev* o = PdevOf(oldDev);
  OemPdev* n = PdevOf(newDev);
  // Before a document has started there is nothing to carry over, and the new device keeps what
  // ConstructOemPdev gave it.
  if (!o || !n || !o->bDocStarted) return 1;
  n->bResetPending = 1;
  n->bDocStarted = 1;
  n->nDocPages = o->nDocPages;
  n->dwJobId = o->dwJobId;
  // The page layout comes from the old device, not from the new settings, so the document goes on
  // with the N-up arrangement it began with.
  n->nNupCode = o->nNupCode;
  n->nPageLayout = o->nPageLayout;
  n->bNupBorder = o->bNupBorder;
  n->nSheets = o->nSheets;
  std::memcpy(n->szDocName, o->szDocName, sizeof n->szDocName);
  n->szDocName[200] = 0;
  n->hFormFile = o->hFormFile;
  n->nNupGroups = o->nNupGroups;
  n->pInterSheetList = o->pInterSheetList;
  n->nLastTab = o->nLastTab;
  n->bSuppressOutput = o->bSuppressOutput;
  n->nLastTrayCommand = o->nLastTrayCommand;
  // The list now belongs to the new state.
  o->pInterSheetList = nullptr;
  // The form file moves to the new device like the list. Clearing the old handle keeps the old
  // device from closing a file the new one still uses.
  o->hFormFile = INVALID_HANDLE_VALUE;

  const OEMDEV* so = SettingsOf(oldDev);
  const OEMDEV* sn = SettingsOf(newDev);
  const DEVMODEW* po = oldDev->pPublicDM;
  const DEVMODEW* pn = newDev->pPublicDM;
  auto fullReset = [&] {
    n->nSettingsChanged = -1;
    n->nPageCounter = 0;
    n->nOrientation = pn ? pn->dmOrientation : 0;
    // With the face at 0 and the page counter at 0, the next page of a two-sided job begins the
    // front of a new sheet.
    n->bFrontFace = 0;
    const DWORD per = DWORD(PagesPerSheet(o->nNupCode));
    // Rounds up to a whole number of groups: with 4 pages per sheet, 5 pages become (5 + 3) / 4 *
    // 4 = 8, and 8 stay 8.
    n->nAlignedPages = (o->nAlignedPages + per - 1) / per * per;
    return 1;
  };
  if (!so || !sn || !po || !pn) return fullReset();
  // The nNup values 7 to 9 do not count as N-up here. For a job that does count, a change of the
  // private orientation alone does not force a full reset in the test below.
  const bool oldNup = so->bNup && !(so->nNup >= 7 && so->nNup <= 9);
  // A change of paper, source, duplex or media cannot continue on the sheet in progress, so
  // counting starts afresh.
  if (po->dmPaperSize != pn->dmPaperSize || po->dmPaperLength != pn->dmPaperLength ||
      po->dmPaperWidth != pn->dmPaperWidth || po->dmDefaultSource != pn->dmDefaultSource ||
      po->dmDuplex != pn->dmDuplex || po->dmMediaType != pn->dmMediaType ||
      so->sizInUserDefPaperMM.cx != sn->sizInUserDefPaperMM.cx ||
      so->sizInUserDefPaperMM.cy != sn->sizInUserDefPaperMM.cy || (!oldNup && so->nOrientation != sn->nOrientation))
    return fullReset();
  // The private duplex value can differ even though the public one was found equal above, so it is
  // tested separately.
  if (so->nDuplex != sn->nDuplex) {
    if (sn->nDuplex >= 1 && sn->nDuplex <= 4) return fullReset();
    return 1;
  }
  n->nSettingsChanged = PageSettingsEqual(so, sn) ? 0 : -1;
  // Nothing here forces a new sheet, so counting goes on where it stood. With 4 pages per sheet
  // and 2 already printed, the next page gives k = 2 and joins the same group.
  n->nPageCounter = o->nPageCounter;
  n->nOrientation = o->nOrientation;
  n->bFrontFace = o->bFrontFace;
  n->nAlignedPages = o->nAlignedPages;
  return 1;
}

void DisableOemPdev(PDEVOBJ dev) {
  OemPdev* p = PdevOf(dev);
  if (!p) return;
  if (p->hPalette) EngDeletePalette(p->hPalette);
  // After a reset the old record's list pointer is null, so disabling the old device does not free
  // the list that the new one has taken over.
  if (p->pInterSheetList) LocalFree(p->pInterSheetList);
  std::memset(p, 0, sizeof *p);
  delete p;
  // Cleared after the delete so that the device no longer points to freed memory.
  dev->pdevOEM = nullptr;
}
