// The render device's life cycle: DrvEnablePDEV (the job's settings, the
// device block, the page geometry and the capabilities reported to the
// engine), DrvCompletePDEV, DrvResetPDEV and DrvDisablePDEV.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "drv_internal.h"
#include "fax_kit_exports.h"
#include "fax_public_duplex.h"
#include "inter_sheet_entry.h"
#include "xl_pjl.h"
#include "oemdev.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/spooler.h"
#include "printer_info.h"
#include "spool_file.h"
#include "xl_compress.h"
#include "xl_encoder.h"
#include "xl_font.h"

namespace {

constexpr size_t kFaxMarkerOffset = 7864;
constexpr size_t kOemdevOffset = 224;
constexpr WCHAR kPrivateDevMode01[] = u"Private DevMode01";
constexpr WCHAR kPrivateDevMode02[] = u"Private DevMode02";

// The printer's DEVMODE (its public part and driver-extra bytes, at most
// capacity bytes); 0 when the printer has none.
size_t PrinterDevmode(HANDLE printer, BYTE* out, size_t capacity, std::u16string* name) {
  std::vector<BYTE> buf;
  if (!GetPrinterInfo2(printer, &buf)) return 0;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (pi->pPrinterName) *name = pi->pPrinterName;
  if (!pi->pDevMode) return 0;
  const DEVMODEW* dm = pi->pDevMode;
  size_t size = std::min<size_t>(size_t(dm->dmSize) + dm->dmDriverExtra, capacity);
  std::memcpy(out, dm, size);
  return size;
}

bool ReadDevSettings(HANDLE printer, DevSettings* dev) {
  BYTE* p = reinterpret_cast<BYTE*>(dev);
  DWORD type = 0, got1 = 0, got2 = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(kPrivateDevMode01), &type, p, kDevSettingsChunk1, &got1) !=
      ERROR_SUCCESS)
    return false;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(kPrivateDevMode02), &type, p + kDevSettingsChunk1,
                      sizeof(DevSettings) - kDevSettingsChunk1, &got2) != ERROR_SUCCESS)
    return false;
  return got1 + got2 == sizeof(DevSettings);
}

void SealSettings(FaxSettingsContext* b) {
  b->devmode.endMarker = kFaxDevmodeMarker;
  b->devmode.oemdev.dwChecksum = oemdev::SumWords(&b->devmode.oemdev, oemdev::kFrameFax.checksumSpan);
}

bool Offers(const std::vector<INT32>& ids, INT32 id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

bool IsCustomPaperId(INT32 id) { return id == 256 || (id & 0x1000) || (id >= 512 && id <= 521); }

// The zoom (percent, rounded) that fits the paper's printable area into the
// output paper's; false when either has none.
bool CalcFitZoomPercent(const OEMDEV_FAX& s, LONG* zoom) {
  const LONG inW = s.sizPaper.cx - s.rcMargin.left - s.rcMargin.right;
  const LONG inL = s.sizPaper.cy - s.rcMargin.top - s.rcMargin.bottom;
  LONG size[2], margin[4];
  if (inW <= 0 || inL <= 0 || !GetPaperExtent(s, size, margin)) return false;
  const LONG outW = size[0] - margin[0] - margin[2], outL = size[1] - margin[1] - margin[3];
  if (outW <= 0 || outL <= 0) return false;
  const LONG h = static_cast<LONG>((int64_t(outW) * 200 + inW) / (2 * int64_t(inW)));
  const LONG v = static_cast<LONG>((int64_t(outL) * 200 + inL) / (2 * int64_t(inL)));
  *zoom = std::min(h, v);
  return *zoom > 0;
}

// Whether the user-interface library offers the paper (a spooler form,
// id with 0x1000) for the printer, and its size in 0.1 mm: the library's
// paper ids and sizes, compared at the same index.
bool GetDevCapsPaperSize(INT32 id, FaxSettingsContext* b, SIZEL* size, const std::u16string& printerName) {
  WCHAR path[MAX_PATH];
  if (!CoreSiblingPath(u"ZEMRAS_U.DLL", path)) return false;
  HMODULE lib = LoadLibraryW(path);
  if (!lib) return false;
  bool found = false;
  auto caps = GET_EXPORT_AS(lib, fax_dmode::DeviceCapabilities, Prc_DeviceCapabilities);
  HANDLE printer = nullptr;
  std::u16string name = printerName;
  if (caps && OpenPrinterW(name.data(), &printer, nullptr)) {
    auto* dm = reinterpret_cast<DEVMODEW*>(b->devmode.dmPublic);
    OEMDEV_FAX* s = &b->devmode.oemdev;
    DevSettings* dev = &b->devSettings;
    constexpr INT32 kMaxPapers = 4096;
    const INT32 ids = caps(dm, s, dev, nullptr, 2, nullptr, printer);
    if (ids >= 1 && ids <= kMaxPapers) {
      std::vector<WORD> list(size_t(ids) + 1);
      const INT32 gotIds = std::min(caps(dm, s, dev, nullptr, 2, list.data(), printer), ids);
      const INT32 sizes = caps(dm, s, dev, nullptr, 3, nullptr, printer);
      if (gotIds >= 1 && sizes >= 1 && sizes <= kMaxPapers) {
        std::vector<INT32> extents(2 * (size_t(sizes) + 1));
        const INT32 gotSizes = std::min(caps(dm, s, dev, nullptr, 3, extents.data(), printer), sizes);
        for (INT32 i = 0; i < std::min(gotIds, gotSizes) && !found; ++i)
          if (list[size_t(i)] == WORD(id)) {
            size->cx = extents[2 * size_t(i)];
            size->cy = extents[2 * size_t(i) + 1];
            found = true;
          }
      }
    }
    ClosePrinter(printer);
  }
  FreeLibrary(lib);
  return found;
}

// The size class of a user size: large paper only (3) when it lies in the
// large-paper range and outside the user and long-paper ranges.
bool IsLargePaperOnly(const RenderModelData& m, LONG w, LONG l) {
  auto in = [&](const LONG lo[2], const LONG hi[2]) { return w >= lo[0] && w <= hi[0] && l >= lo[1] && l <= hi[1]; };
  if (!m.largeRange || !in(m.largeMin, m.largeMax)) return false;
  return !(m.userRange && in(m.userMin, m.userMax)) && !(m.longRange && in(m.longMin, m.longMax));
}

// The N-up kind of the binding rules: nNup when N-up is on (posters count
// as 0), -1 when it is off, -2 for a value outside the rules.
int BindingNupKind(const OEMDEV_FAX& s) {
  if (s.bNup == 0) return -1;
  if (s.bNup != 1) return -2;
  if (s.nNup >= 7 && s.nNup <= 9) return 0;
  return s.nNup <= 5 ? s.nNup : -2;
}
bool TurnsPages(int k) { return k == 1 || k == 3; }
bool PlainNup(int k) { return k == -1 || k == 0 || k == 2 || k == 4 || k == 5; }

// A booklet or perfect binding asked to be two-sided: the edge follows the
// public orientation (an automatic edge stays).
void BookletBindingRule(OEMDEV_FAX* s, int publicOrientation) {
  if (s->nBinding == 14) return;
  const int k = BindingNupKind(*s);
  bool portrait = publicOrientation == 1, landscape = publicOrientation == 2;
  if (TurnsPages(k)) std::swap(portrait, landscape);
  else if (!PlainNup(k)) return;
  if (portrait && s->nBinding == 17) s->nBinding = 15;
  else if (landscape && (s->nBinding == 15 || s->nBinding == 16)) s->nBinding = 17;
}

// A model binding on any edge: the edge of the duplex kind for the sheet's
// orientation (an edge already of that kind stays).
void DuplexKindRule(OEMDEV_FAX* s, int d) {
  const int k = BindingNupKind(*s);
  if (!TurnsPages(k) && !PlainNup(k)) return;
  bool portrait = s->nOrientation == 1;
  if (TurnsPages(k)) portrait = !portrait;
  const BYTE b = s->nBinding;
  if (d == 2) {
    if (portrait) { if (b != 0 && b != 1) s->nBinding = 0; }
    else if (b != 2 && b != 3) s->nBinding = 2;
  } else if (d == 3) {
    if (portrait) { if (b != 6 && b != 7) s->nBinding = 6; }
    else if (b != 4 && b != 5) s->nBinding = 4;
  }
}

// Two-sided by the public field: an automatic edge is made definite when the
// public duplex kind turns the sheet the other way than the paper's default
// edge does.
void AutomaticBindingRule(OEMDEV_FAX* s, int d, int publicOrientation) {
  s->nDuplex = 2;
  if (s->nBinding != 14) return;
  const int k = BindingNupKind(*s);
  if (!TurnsPages(k) && !PlainNup(k)) return;
  const RenderPaper* p = FindRenderPaper(FaxBindingPaperId(*s));
  const bool sheetPortrait = GetEffectiveOrientation(s->nOrientation, *s) == 1;
  const BYTE e = p && p->longEdge ? (sheetPortrait ? 17 : 15) : (sheetPortrait ? 15 : 17);
  bool caseA = d == 2;
  if (!s->bLayout) caseA = !caseA;
  if (TurnsPages(k)) caseA = !caseA;
  if (caseA) {
    if (publicOrientation == 1 && e == 15) s->nBinding = 17;
    else if (publicOrientation == 2 && e == 17) s->nBinding = 15;
  } else {
    if (publicOrientation == 1 && e == 17) s->nBinding = 15;
    else if (publicOrientation == 2 && e == 15) s->nBinding = 17;
  }
}

// The application's duplex field: one-sided or two-sided, with the binding
// rules of the model's binding style. A booklet the device makes stays.
void MergePublicDuplex(OEMDEV_FAX* s, const DEVMODEW* dm) {
  const int d = dm->dmDuplex == 2 || dm->dmDuplex == 3 ? dm->dmDuplex : 1;
  const BYTE n = d == 1 ? 1 : 2;
  const RenderModelData* m = RenderModel();
  const char* booklet = m ? FindModelPair(*m, "BookletPrint") : nullptr;
  const bool bookletByDriver = booklet && ModelNameEquals(booklet, "Driver");
  const bool bound = ((s->nDuplex == 3 || s->nDuplex == 4) && !bookletByDriver) ||
                     (s->bMusenToji && ModelSwitch("AdhesiveBind"));
  if (bound) {
    if (d == 1) s->nDuplex = n;
    else BookletBindingRule(s, dm->dmOrientation);
    return;
  }
  if (s->nDuplex == 3 || s->nDuplex == 4) return;
  s->nDuplex = n;
  if (ModelFourEdgeBinding()) DuplexKindRule(s, d);
  else if (d != 1) AutomaticBindingRule(s, d, dm->dmOrientation);
}

}  // namespace

// The public fields from the settings (and the device name from the
// printer's name, up to its first comma).
void SyncPublicDevmode(FaxSettingsContext* b, const std::u16string& printerName) {
  const OEMDEV_FAX& s = b->devmode.oemdev;
  DEVMODEW dm;
  std::memcpy(&dm, b->devmode.dmPublic, sizeof(dm));
  if (!printerName.empty()) {
    std::memset(dm.dmDeviceName, 0, sizeof(dm.dmDeviceName));
    for (size_t i = 0; i < printerName.size() && i < 31 && printerName[i] != u','; ++i)
      dm.dmDeviceName[i] = printerName[i];
  }
  dm.dmOrientation = s.nOrientation;
  dm.dmPaperSize = s.nPaperSize;
  dm.dmPaperLength = s.sizPaper.cy;
  dm.dmPaperWidth = s.sizPaper.cx;
  dm.dmScale = 100;
  dm.dmCopies = static_cast<SHORT>(s.nCopies);
  dm.dmDefaultSource = s.nDefaultSource;
  dm.dmPrintQuality = s.nResoH;
  dm.dmColor = IsMonochromeJob(s) ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
  // The public duplex follows the settings (a constant 1 here would make
  // every two-sided job one-sided when the DEVMODE comes back).
  if (dm.dmFields & DM_DUPLEX) {
    const RenderPaper* p = FindRenderPaper(FaxBindingPaperId(s));
    if (const SHORT d = FaxPublicDuplex(s, p && p->longEdge)) dm.dmDuplex = d;
  }
  dm.dmYResolution = s.nResoV;
  dm.dmTTOption = 1;
  dm.dmICMMethod = 1;
  dm.dmICMIntent = 2;
  dm.dmMediaType = static_cast<DWORD>(static_cast<INT32>(s.nMediaType));
  if (const RenderPaper* p = FindRenderPaper(s.nPaperSize)) {
    std::memset(dm.dmFormName, 0, sizeof(dm.dmFormName));
    for (size_t i = 0; i < 31 && p->name[i]; ++i) dm.dmFormName[i] = p->name[i];
  }
  std::memcpy(b->devmode.dmPublic, &dm, sizeof(dm));
}

// The public fields of the application's DEVMODE that the job takes, then
// the checks that keep the settings printable, and the public fields
// refreshed from the result.
void MergePublicDevmode(FaxSettingsContext* b, const DEVMODEW* dm, const std::u16string& printerName) {
  OEMDEV_FAX& s = b->devmode.oemdev;
  const RenderModelData* m = RenderModel();
  const DWORD fields = dm->dmFields;
  if ((fields & DM_ORIENTATION) && (dm->dmOrientation == 1 || dm->dmOrientation == 2))
    s.nOrientation = static_cast<BYTE>(dm->dmOrientation);
  if ((fields & DM_PAPERSIZE) && (dm->dmPaperSize != s.nPaperSize || dm->dmPaperSize == 256)) {
    // A paper of the model's list; the user size takes its size from the
    // DEVMODE. Forms the model does not list are left alone.
    // A user size without a size of its own in the DEVMODE is not taken.
    const RenderPaper* p = FindRenderPaper(dm->dmPaperSize);
    if (p && p->id == 256 && (dm->dmPaperWidth <= 0 || dm->dmPaperLength <= 0)) p = nullptr;
    if (p) {
      LONG userWidth = dm->dmPaperWidth;
      // A user size on a model whose long-paper mode is 2 is no wider than
      // the maximum printable width of the installed machine.
      if (p->id == 256 && m && m->longPaperMode == 2) {
        const LONG maximum = GetPrintableWidthByMachine(b->devSettings.DevOption);
        if (maximum > 0) userWidth = std::min(userWidth, maximum);
      }
      s.nPaperSize = static_cast<INT16>(p->id);
      s.sizPaper.cx = static_cast<INT16>(p->id == 256 ? userWidth : p->width);
      s.sizPaper.cy = static_cast<INT16>(p->id == 256 ? dm->dmPaperLength : p->length);
      s.rcMargin.left = static_cast<INT16>(p->margin[0]);
      s.rcMargin.top = static_cast<INT16>(p->margin[1]);
      s.rcMargin.right = static_cast<INT16>(p->margin[2]);
      s.rcMargin.bottom = static_cast<INT16>(p->margin[3]);
    } else if (!FindRenderPaper(dm->dmPaperSize) && (dm->dmPaperSize & 0x1000)) {
      // A spooler form the user-interface library offers for the printer:
      // its size, with the margins of the model's user size.
      SIZEL size{};
      if (GetDevCapsPaperSize(dm->dmPaperSize, b, &size, printerName) && size.cx > 0 && size.cy > 0 &&
          size.cx <= 0x7FFF && size.cy <= 0x7FFF) {
        s.nPaperSize = dm->dmPaperSize;
        s.sizPaper.cx = static_cast<INT16>(size.cx);
        s.sizPaper.cy = static_cast<INT16>(size.cy);
        if (const RenderPaper* user = FindRenderPaper(256)) {
          s.rcMargin.left = static_cast<INT16>(user->margin[0]);
          s.rcMargin.top = static_cast<INT16>(user->margin[1]);
          s.rcMargin.right = static_cast<INT16>(user->margin[2]);
          s.rcMargin.bottom = static_cast<INT16>(user->margin[3]);
        }
      }
    }
  }
  if ((fields & DM_MEDIATYPE) && m && Offers(m->mediaTypes, static_cast<INT32>(dm->dmMediaType)))
    s.nMediaType = static_cast<INT16>(dm->dmMediaType);
  if (fields & DM_COPIES) {
    const SHORT maxCopies = static_cast<SHORT>(m ? m->maxCopies : 999);
    if (s.bCollate) s.nCopies = static_cast<WORD>(std::clamp<SHORT>(dm->dmCopies, 1, maxCopies));
    else s.nCopies = dm->dmCopies >= 1 && dm->dmCopies <= maxCopies ? static_cast<WORD>(dm->dmCopies) : 1;
  }
  if ((fields & DM_DEFAULTSOURCE) && m && Offers(m->paperSources, dm->dmDefaultSource))
    s.nDefaultSource = dm->dmDefaultSource;
  if (fields & DM_DUPLEX) MergePublicDuplex(&s, dm);
  if ((fields & (DM_PRINTQUALITY | DM_YRESOLUTION)) && m)
    for (const RenderModelData::Resolution& r : m->resolutions)
      if (r.h == dm->dmPrintQuality && r.v == dm->dmYResolution) {
        s.nResoH = static_cast<INT16>(r.h);
        s.nResoV = static_cast<INT16>(r.v);
        s.nResoHV = static_cast<INT16>(r.hv);
      }
  // A paper the model cannot put out as such goes out on the default
  // paper, zoomed to fit when the zoom is automatic: a user size only when
  // it is a large paper; another paper when the model's output paper list
  // lacks it (a model without such a list puts out every paper).
  if (m) {
    const bool custom = IsCustomPaperId(s.nPaperSize);
    const bool check = custom ? IsLargePaperOnly(*m, s.sizPaper.cx, s.sizPaper.cy)
                              : !m->outPapers.empty() && !Offers(m->outPapers, s.nPaperSize);
    const RenderPaper* def = FindRenderPaper(m->defaultPaperId);
    if (check && (s.nOutPaperSize == 357 || s.nOutPaperSize == 358) && def) {
      s.nOutPaperSize = static_cast<INT16>(def->id);
      s.sizOutPaper.cx = static_cast<INT16>(def->width);
      s.sizOutPaper.cy = static_cast<INT16>(def->length);
      LONG zoom = 0;
      if (s.bScaleAuto && CalcFitZoomPercent(s, &zoom)) s.nScale = static_cast<INT16>(std::min<LONG>(zoom, 0x7FFF));
    }
  }
  SyncPublicDevmode(b, printerName);
}

bool IsValidFaxDevmode(const DEVMODEW* dm, size_t available) {
  if (!dm || available < kFaxDevmodeSize) return false;
  if (dm->dmSpecVersion != kFaxSpecVersion || dm->dmSize != sizeof(DEVMODEW) || dm->dmDriverExtra != kFaxDriverExtra)
    return false;
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  DWORD marker;
  std::memcpy(&marker, p + kFaxMarkerOffset, 4);
  if (marker != kFaxDevmodeMarker) return false;
  const BYTE* s = p + kOemdevOffset;
  if (!oemdev::HasHeader(s, oemdev::kFrameFax)) return false;
  DWORD checksum;
  std::memcpy(&checksum, s + oemdev::kFrameFax.checksumOffset, 4);
  return checksum == oemdev::SumWords(s, oemdev::kFrameFax.checksumSpan);
}

bool ResolvePdevDevmode(FaxSettingsContext* out, const DEVMODEW* app, HANDLE printer) {
  auto work = std::make_unique<FaxSettingsContext>();
  std::memset(work.get(), 0, sizeof(*work));
  // The printer's settings.
  BYTE* dm = reinterpret_cast<BYTE*>(&work->devmode);
  std::u16string printerName;
  size_t got = PrinterDevmode(printer, dm, sizeof(work->devmode), &printerName);
  bool printerValid = IsValidFaxDevmode(reinterpret_cast<const DEVMODEW*>(dm), got);
  if (!printerValid) {
    std::memset(dm, 0, sizeof(work->devmode));
  } else if (!ReadDevSettings(printer, &work->devSettings)) {
    // Device settings missing or of the wrong size: the defaults of the
    // device options (all zero here until the UI core resets them).
    std::memset(&work->devSettings, 0, sizeof(work->devSettings));
  }
  // Without usable printer settings the job cannot be rendered: the reset of
  // the printer's settings to their defaults belongs to the fax UI core,
  // which the printer's installation has run when its DEVMODE is stored.
  if (!printerValid) return SetLastError(ERROR_INVALID_DATA), false;
  // The application's DEVMODE: its private part when it is a fax DEVMODE,
  // its public fields in any case.
  if (app) {
    size_t appSize = size_t(app->dmSize) + app->dmDriverExtra;
    if (IsValidFaxDevmode(app, appSize)) {
      std::memcpy(&work->devmode.oemdev, reinterpret_cast<const BYTE*>(app) + kOemdevOffset, sizeof(OEMDEV_FAX));
      work->devmode.endMarker = kFaxDevmodeMarker;
    }
    if (app->dmSize >= sizeof(DEVMODEW)) MergePublicDevmode(work.get(), app, printerName);
  }
  SealSettings(work.get());
  std::memcpy(out, work.get(), sizeof(*out));
  return true;
}

namespace {

// The built-in halftone colour information.
COLORINFO BuiltinColorInfo() {
  COLORINFO c{};
  c.Red = {6810, 3050, 0};
  c.Green = {2260, 6550, 0};
  c.Blue = {1810, 500, 0};
  c.Cyan = {2000, 2450, 0};
  c.Magenta = {5210, 2100, 0};
  c.Yellow = {4750, 5100, 0};
  c.AlignmentWhite = {3324, 3474, 10000};
  c.RedGamma = c.GreenGamma = c.BlueGamma = 10000;
  c.MagentaInCyanDye = 1422;
  c.YellowInCyanDye = 952;
  c.CyanInMagentaDye = 787;
  c.YellowInMagentaDye = 495;
  c.CyanInYellowDye = 324;
  c.MagentaInYellowDye = 248;
  return c;
}

}  // namespace

void FillGdiInfo(void* buffer, ULONG size, RenderPdev* pdev) {
  if (!buffer) return;
  std::memset(buffer, 0, size);
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  const PageGeometry& g = pdev->geometry[0];
  const bool landscape = pdev->device.orientation == 2;
  GDIINFO gi{};
  gi.ulVersion = 0x400;
  gi.ulTechnology = 2;
  gi.ulHorzSize = static_cast<ULONG>(g.printableWidth / 10);
  gi.ulVertSize = static_cast<ULONG>(g.printableLength / 10);
  gi.ulHorzRes = static_cast<ULONG>(g.printableWidthDots);
  gi.ulVertRes = static_cast<ULONG>(g.printableHeightDots);
  // The job's colour as the driver draws it: the engine renders the pages
  // it hands the driver in grey or in colour by what is reported here.
  const bool mono = IsMonochromeJob(s);
  gi.cBitsPixel = mono ? 1 : 24;
  gi.cPlanes = 1;
  gi.ulNumColors = mono ? 256 : 0xFFFFFF;
  gi.ulLogPixelsX = landscape ? pdev->device.resolutionV : pdev->device.resolutionH;
  gi.ulLogPixelsY = landscape ? pdev->device.resolutionH : pdev->device.resolutionV;
  gi.flTextCaps = 0x419;
  gi.ulAspectX = gi.ulLogPixelsX;
  gi.ulAspectY = gi.ulLogPixelsY;
  gi.ulAspectXY = static_cast<ULONG>(s.nResoHV);
  gi.xStyleStep = 1;
  gi.yStyleStep = 1;
  gi.denStyleStep = static_cast<LONG>(gi.ulLogPixelsX / 50);
  gi.ptlPhysOffset = {g.printableLeftDots, g.printableTopDots};
  gi.szlPhysSize = {g.paperWidthDots, g.paperLengthDots};
  gi.ciDevice = BuiltinColorInfo();
  gi.ulDevicePelsDPI = 0;
  gi.ulHTPatternSize = 7;
  gi.ulHTOutputFormat = mono ? 0 : 6;
  gi.flHTFlags = 2;
  // Long paper: a model whose long-paper mode is 2 or 3 prints no wider than
  // its maximum printable width (of the installed machine), along the
  // paper's physical width: across the page in portrait, down it in
  // landscape.
  const RenderModelData* m = RenderModel();
  if (m && (m->longPaperMode == 2 || m->longPaperMode == 3)) {
    const LONG maximum = GetPrintableWidthByMachine(pdev->pSettings->devSettings.DevOption);
    const LONG extent = landscape ? g.printableLength : g.printableWidth;
    // A model that gives no maximum has none (a cap of 0 would leave no page).
    if (maximum > 0 && extent >= maximum) {
      (landscape ? gi.ulVertSize : gi.ulHorzSize) = static_cast<ULONG>(maximum / 10);
      (landscape ? gi.ulVertRes : gi.ulHorzRes) =
          static_cast<ULONG>(MarginDots(static_cast<LONG>(landscape ? gi.ulLogPixelsY : gi.ulLogPixelsX), maximum));
    }
  }
  // The page extent of the page coverage is the page the engine was told of.
  pdev->pageExtentX = gi.ulHorzRes;
  pdev->pageExtentY = gi.ulVertRes;
  std::memcpy(buffer, &gi, std::min<size_t>(size, sizeof(gi)));
}

namespace {

bool IsNt6OrLater() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExW(&info) && info.dwMajorVersion > 5;
}

// The printer has its key under the spooler's printers in the local machine
// hive (backslashes of the name become commas there).
bool PrinterKeyExists(const WCHAR* printer) {
  std::u16string name(printer);
  for (auto& c : name)
    if (c == u'\\') c = u',';
  HKEY h = nullptr;
  const std::u16string key = u"System\\CurrentControlSet\\Control\\Print\\Printers\\" + name;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// The three fonts the device reports to the engine: 12 points at the
// horizontal resolution; the default one the gothic face of the Japanese
// character set, the ANSI ones a proportional and a fixed face.
void SetDefaultFonts(RenderPdev* pdev, LONG resolutionH) {
  struct Font {
    BYTE charSet, pitchAndFamily;
    const char16_t* face;
  } constexpr kFonts[3] = {
      {128, 0x11, u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF"},
      {0, 0x22, u"Helvetica"},
      {0, 0x31, u"Courier"},
  };
  for (int i = 0; i < 3; ++i) {
    LOGFONTW f{};
    f.lfHeight = -static_cast<LONG>((int64_t(resolutionH) * 12 + 71) / 72);
    f.lfWeight = 400;
    f.lfCharSet = kFonts[i].charSet;
    f.lfOutPrecision = 2;
    f.lfClipPrecision = 1;
    f.lfPitchAndFamily = kFonts[i].pitchAndFamily;
    for (int k = 0; k < LF_FACESIZE - 1 && kFonts[i].face[k]; ++k) f.lfFaceName[k] = kFonts[i].face[k];
    static_assert(sizeof(pdev->defaultFonts[0]) == sizeof(LOGFONTW));
    std::memcpy(pdev->defaultFonts[i], &f, sizeof(f));
  }
}

void FillDevInfo(DEVINFO* buffer, ULONG size, RenderPdev* pdev) {
  if (!buffer) return;
  std::memset(buffer, 0, size);
  DEVINFO di{};
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  WORD sw952;
  std::memcpy(&sw952, reinterpret_cast<const BYTE*>(&pdev->settings.devSettings.DevOption) + 952, 2);
  FLONG caps = sw952 == 0 ? 0x2000 : 0;
  // On version 6 and later, or with the printer's key in the spooler's
  // hive, a job with a cover sheet, tab texts or a watermark is journalled.
  if (caps && (IsNt6OrLater() || PrinterKeyExists(pdev->printerName)) &&
      (OemByte(s, 7518) || s.bWmk || JobOwnerHasTabText(pdev)))
    caps &= ~FLONG(0x2000);
  di.flGraphicsCaps = caps | 0x11D;
  std::memcpy(&di.lfDefaultFont, pdev->defaultFonts[0], sizeof(LOGFONTW));
  std::memcpy(&di.lfAnsiVarFont, pdev->defaultFonts[1], sizeof(LOGFONTW));
  std::memcpy(&di.lfAnsiFixFont, pdev->defaultFonts[2], sizeof(LOGFONTW));
  di.cFonts = 0;
  di.iDitherFormat = BMF_24BPP;
  di.hpalDefault = pdev->hpalDefault;
  std::memcpy(buffer, &di, std::min<size_t>(size, sizeof(di)));
}

void FreeRecord(RenderPdev* pdev) {
  if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
  std::free(pdev);
}

}  // namespace

// The key of the job owner: HKEY_USERS\<SID of the thread's token, else
// the process's> followed by the sub path; HKEY_CURRENT_USER when no token
// can be read. Created when asked, else opened; the registry's error code.
LONG OpenTokenUserRegistryKey(bool create, const std::u16string& sub, HKEY* out) {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    token = nullptr;
    if (GetLastError() == ERROR_NO_TOKEN && !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      token = nullptr;
  }
  HKEY root = HKEY_CURRENT_USER;
  std::u16string path = sub;
  if (token) {
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    LPWSTR sid = nullptr;
    if (needed && GetTokenInformation(token, TokenUser, buf.data(), needed, &needed) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid) && sid) {
      root = HKEY_USERS;
      path = std::u16string(sid) + (sub.empty() ? u"" : u"\\" + sub);
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  if (create) return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr);
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, out);
}

// The per-user key of the printer: "Software\<vendor>\<driver>\<printer>".
bool PrinterUserKeyPath(HANDLE printer, std::u16string* path) {
  std::vector<BYTE> buf;
  if (!GetPrinterInfo2(printer, &buf)) return false;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (!pi->pDriverName || !pi->pPrinterName) return false;
  const WCHAR* name = pi->pPrinterName;
  while (*name == u'\\') ++name;
  const RenderModelData* m = RenderModel();
  const std::u16string vendor = m ? m->vendorName : u"ORVENTA";
  *path = u"Software\\" + vendor + u"\\" + std::u16string(pi->pDriverName) + u"\\" + std::u16string(name);
  return true;
}

bool LoadColorSettingCommands(RenderPdev* pdev) {
  FreeColorSettingCommands(pdev);
  auto* c = new (std::nothrow) ColorSettingCommands;
  if (!c) return false;
  const WCHAR* path = RenderModelPath();
  if (ModelDataFile* f = path ? OpenModelDataFile(path) : nullptr) {
    ReadColorSettingCommands(f, &c->lists);
    CloseModelDataFile(f);
  }
  pdev->colorSettingCommands = c;
  return true;
}

void FreeColorSettingCommands(RenderPdev* pdev) {
  delete pdev->colorSettingCommands;
  pdev->colorSettingCommands = nullptr;
}

bool LoadWatermarkLists(RenderPdev* pdev) {
  if (pdev->watermarkLists) return true;
  auto* w = new (std::nothrow) WatermarkLists;
  if (!w) return false;
  // The printer's list from its printer data, the owner's under the
  // printer's per-user key (opened, never created here).
  auto take = [](OemDev_WmkInfo* list, INT32 count, size_t most, std::vector<OemDev_WmkInfo>* out) {
    if (list) out->assign(list, list + std::min<size_t>(size_t(std::max<INT32>(count, 0)), most));
    if (list) LocalFree(list);
  };
  OemDev_WmkInfo* list = nullptr;
  INT32 n = ReadPrinterWatermarks(pdev->hPrinter, &list);
  take(list, n, kMaxPrinterWatermarks, &w->printer);
  std::u16string path;
  HKEY key = nullptr, orderKey = nullptr;
  if (PrinterUserKeyPath(pdev->hPrinter, &path)) {
    if (OpenTokenUserRegistryKey(false, path, &key) != ERROR_SUCCESS) key = nullptr;
    if (OpenTokenUserRegistryKey(false, path + u"\\WMOrder", &orderKey) != ERROR_SUCCESS) orderKey = nullptr;
  }
  list = nullptr;
  n = ReadUserWatermarksFromKey(key, &list);
  take(list, n, kMaxUserWatermarks, &w->user);
  WMOrderRecord* order = nullptr;
  n = ReadWatermarkOrderFromKey(orderKey, INT32(w->printer.size()), w->printer.data(), INT32(w->user.size()),
                                w->user.data(), &order);
  if (order) {
    w->order.assign(order, order + std::min<size_t>(size_t(std::max<INT32>(n, 0)), kMaxWatermarkOrder));
    LocalFree(order);
  }
  if (key) RegCloseKey(key);
  if (orderKey) RegCloseKey(orderKey);
  pdev->watermarkLists = w;
  return true;
}

void RefreshJobWatermark(RenderPdev* pdev) {
  const WatermarkLists* w = pdev->watermarkLists;
  if (!w || w->order.empty()) return;
  OEMDEV_FAX& s = pdev->settings.devmode.oemdev;
  if (s.wWmkListPos >= w->order.size()) s.wWmkListPos = 0;
  const WMOrderRecord& entry = w->order[s.wWmkListPos];
  for (const OemDev_WmkInfo& candidate : entry.bPublic ? w->printer : w->user) {
    if (!IsSameListEntryName(&entry, &candidate)) continue;
    if (!SameWideField(s.WmkInfo.szWmkTitle, 32, candidate.szWmkTitle, 32) ||
        !SameWideField(s.WmkInfo.szWmkStr, 129, candidate.szWmkStr, 129))
      s.WmkInfo = candidate;
    return;
  }
}

void FreeWatermarkLists(RenderPdev* pdev) {
  delete pdev->watermarkLists;
  pdev->watermarkLists = nullptr;
}

bool JobOwnerHasTabText(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  if (!s.CoverMFP.bUsePerPageSet) return false;
  const int list = s.CoverMFP.nPerPageList;
  if (list < 0 || list > 10) return false;
  // The job owner's list of the printer, read by the job's machine: the
  // printer's own key while the device is enabled (no job yet).
  std::u16string path;
  if (!PrinterUserKeyPath(pdev->hPrinter, &path)) return false;
  const std::string number = std::to_string(list);
  path += u"\\InterSheetList" + std::u16string(number.begin(), number.end());
  HKEY key = nullptr;
  if (OpenTokenUserRegistryKey(false, path, &key) != ERROR_SUCCESS) return false;
  BYTE* block = intersheet::ReadListFromKey(key);
  RegCloseKey(key);
  const bool text = intersheet::ListHasTabText(block);
  if (block) LocalFree(block);
  return text;
}

namespace {

// One per-user value of the settings: read into the field, or, when the key
// is missing, created with the field's cleared value.
void SyncUserValue(const std::u16string& key, const char16_t* value, BYTE* field, DWORD size, DWORD type) {
  HKEY k = nullptr;
  if (OpenTokenUserRegistryKey(false, key, &k) != ERROR_SUCCESS) {
    k = nullptr;
    if (OpenTokenUserRegistryKey(true, key, &k) != ERROR_SUCCESS) return;
    std::memset(field, 0, size);
    DWORD zero = 0;
    RegSetValueExW(k, value, 0, type, type == REG_DWORD ? reinterpret_cast<const BYTE*>(&zero) : field,
                   type == REG_DWORD ? 4 : 2);
  }
  DWORD got = type == REG_DWORD ? 4 : size, readType = 0;
  std::vector<BYTE> buf(got + 2, 0);
  if (RegQueryValueExW(k, value, nullptr, &readType, buf.data(), &got) == ERROR_SUCCESS) {
    if (type == REG_DWORD) {
      field[0] = buf[0];
    } else {
      // A text of the field's size at most, kept with its terminator.
      std::memset(field, 0, size);
      std::memcpy(field, buf.data(), std::min<DWORD>(got, size - 2));
    }
  } else if (type == REG_DWORD) {
    field[0] = 0;
    DWORD zero = 0;
    RegSetValueExW(k, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  }
  RegCloseKey(k);
}

}  // namespace

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR, HANDLE hDriver) {
  if (!LoadRenderModelData()) return nullptr;
  auto fail = [](DWORD error) {
    ReleaseRenderModelData();
    if (error) SetLastError(error);
    return DHPDEV(nullptr);
  };
  // The printer's name.
  WCHAR name[260] = {};
  {
    std::vector<BYTE> buf;
    if (!GetPrinterInfo2(hDriver, &buf)) return fail(0);
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    if (!pi->pPrinterName) return fail(ERROR_INVALID_PARAMETER);
    lstrcpynW(name, pi->pPrinterName, 260);
  }
  auto* pdev = static_cast<RenderPdev*>(std::calloc(1, sizeof(RenderPdev)));
  if (!pdev) return fail(ERROR_NOT_ENOUGH_MEMORY);
  if (!ResolvePdevDevmode(&pdev->settings, pdm, hDriver)) {
    std::free(pdev);
    return fail(0);
  }
  pdev->marker = kRenderPdevMarker;
  pdev->size = kRenderPdevSize;
  pdev->pSettings = &pdev->settings;
  pdev->marker2 = kRenderPdevMarker;
  pdev->self = pdev;
  pdev->hPrinter = hDriver;
  lstrcpynW(pdev->printerName, name, 260);
  if (pwszLogAddress) lstrcpynW(pdev->logicalAddress, pwszLogAddress, 260);

  // The device block.
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  DeviceBlock& d = pdev->device;
  d.orientation = s.nOrientation == 2 ? 2 : 1;
  d.resolutionH = static_cast<DWORD>(s.nResoH);
  d.resolutionV = static_cast<DWORD>(s.nResoV);
  d.resolutionPair = static_cast<DWORD>(s.nResoHV);
  std::memcpy(d.halftoneHeader, &pdev->settings.devSettings, sizeof(d.halftoneHeader));
  std::memcpy(d.devSettingsTail, reinterpret_cast<const BYTE*>(&pdev->settings.devSettings) + 1228,
              sizeof(d.devSettingsTail));
  d.copyCount = s.nCopies;
  d.outputCapacity = 512;
  d.surfaceKind = 2;
  d.colorFormat = 2;
  d.drawMasks[0] = 73;
  d.drawMasks[1] = 8194;
  d.drawMasks[2] = 475123;

  // The page: a resolution or paper the page cannot be made of is refused
  // here, before any surface is asked for.
  constexpr LONG kMaxResolution = 4800;
  if (s.nResoH <= 0 || s.nResoV <= 0 || s.nResoH > kMaxResolution || s.nResoV > kMaxResolution ||
      s.sizPaper.cx <= 0 || s.sizPaper.cy <= 0) {
    std::free(pdev);
    return fail(ERROR_INVALID_PARAMETER);
  }
  CalcPrintableArea(&pdev->geometry[0], s, static_cast<int>(d.orientation));
  pdev->geometry[1] = pdev->geometry[2] = pdev->geometry[0];
  const PageGeometry& g = pdev->geometry[0];
  // Coordinates are written as 16-bit values: a page whose extent does not
  // fit them cannot be described.
  if (g.printableWidthDots <= 0 || g.printableHeightDots <= 0 || g.paperWidthDots > 0x7FFF ||
      g.paperLengthDots > 0x7FFF) {
    std::free(pdev);
    return fail(ERROR_INVALID_PARAMETER);
  }

  // Device set-up: the palette and the band layout parameters.
  ULONG rgb[1] = {0};
  pdev->hpalDefault = EngCreatePalette(PAL_RGB, 0, rgb, 0, 0, 0);
  pdev->minBands = 1;
  pdev->maxBands = 1;
  pdev->bandDirection = d.orientation == 1 ? 17 : (OemByte(s, 7525) == 1 ? 18 : 34);
  pdev->forcedBanding = 0;
  SetDefaultFonts(pdev, s.nResoH);
  // Job settings set-up.
  pdev->compressPreset = CompressPresetFromSetting(s.nCompressMode);
  pdev->jpegSampling = JpegSamplingFromSetting(pdev->compressPreset, s.nJpegSamplingRate);
  pdev->jpegQuality = JpegQualityFromSetting(pdev->compressPreset, s.nJpegCompressRatio);
  pdev->lastMediaSource = pdev->lastMediaType = -1;
  pdev->lastDuplex = 0xFF;
  pdev->suppressOutput = 0;
  pdev->dropJob = 0;
  XL_ResetStateCache(pdev);
  LoadModelCommandFileXL(pdev);
  LoadColorSettingCommands(pdev);
  LoadWatermarkLists(pdev);
  RefreshJobWatermark(pdev);
  // The printer's resident fonts: without the font library no device is made.
  if (!LoadDeviceFontModule(pdev)) {
    FreeModelCommandFileXL(pdev);
    FreeColorSettingCommands(pdev);
    FreeWatermarkLists(pdev);
    EngDeletePalette(pdev->hpalDefault);
    std::free(pdev);
    return fail(ERROR_FILE_NOT_FOUND);
  }

  FillGdiInfo(pdevcaps, cjCaps, pdev);
  FillDevInfo(pdi, cjDevInfo, pdev);
  if (phsurfPatterns && cPat) std::memset(phsurfPatterns, 0, size_t(cPat) * sizeof(HSURF));
  (void)hdev;
  return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  auto* pdev = reinterpret_cast<RenderPdev*>(dhpdev);
  if (!IsValidRenderPdev(pdev)) return SetLastError(ERROR_INVALID_PARAMETER);
  pdev->hdev = hdev;
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  auto* o = reinterpret_cast<RenderPdev*>(dhpdevOld);
  auto* n = reinterpret_cast<RenderPdev*>(dhpdevNew);
  if (!IsValidRenderPdev(o) || !IsValidRenderPdev(n)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (o->jobState & kJobPageOpen) {
    EndPclXlPage(o);
    o->jobState = (o->jobState & ~kJobPageOpen) | kJobPageSent;
  }
  CarryJobAcrossReset(o, n);
  if (o->outputBlock) FlushJobOutput(o);
  n->jobState = o->jobState;
  n->pagesOfJob = o->pagesOfJob;
  n->pagesOfDevice = o->pagesOfDevice;
  std::memcpy(n->logicalAddress, o->logicalAddress, sizeof(n->logicalAddress));
  if (o->documentName[0]) std::memcpy(n->documentName, o->documentName, sizeof(n->documentName));
  if (o->fourthText[0]) std::memcpy(n->fourthText, o->fourthText, sizeof(n->fourthText));
  if (o->jobId) n->jobId = o->jobId;
  n->jobValue = o->jobValue;
  std::memcpy(n->middleServerAuth, o->middleServerAuth, sizeof(n->middleServerAuth));
  n->headerWritten = o->headerWritten;
  n->interSheetList = o->interSheetList;
  o->interSheetList = nullptr;
  // The output method and box of the job owner's last choice.
  std::u16string key;
  if (PrinterUserKeyPath(n->hPrinter, &key)) {
    BYTE* s = reinterpret_cast<BYTE*>(&n->settings.devmode.oemdev);
    SyncUserValue(key + u"\\OutputMethod", u"OutputMethodValue", s + offsetof(OEMDEV_FAX, nOutputMethod), 1,
                  REG_DWORD);
    SyncUserValue(key + u"\\BoxFileName", u"BoxFileNameValue", s + 714, 62, REG_SZ);
    SyncUserValue(key + u"\\BoxNumber", u"BoxNumberValue", s + 776, 34, REG_SZ);
  }
  return TRUE;
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<RenderPdev*>(dhpdev);
  if (!IsValidRenderPdev(pdev)) return SetLastError(ERROR_INVALID_PARAMETER);
  // What the job still holds (a device deleted without DrvEndDoc) is freed
  // here; what a reset moved to a new device is no longer held by this one.
  FreeJobState(pdev);
  FreeModelCommandFileXL(pdev);
  FreeColorSettingCommands(pdev);
  FreeWatermarkLists(pdev);
  FreeFontRegistry(pdev);
  ForgetClipPath(pdev);
  FreeDeviceFontModule(pdev);
  std::free(pdev->interSheetList);
  pdev->marker = pdev->marker2 = 0;
  FreeRecord(pdev);
  ReleaseRenderModelData();
}
