#include "injection.h"
#include "kit_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/vendor_name.h"
#include "constraints/device_service_caps.h"
#include "files/credential_store.h"
#include "inter_sheet_list.h"
#include "job_id.h"
#include "model/model_table.h"
#include "notify_library.h"
#include "oem_devmode.h"
#include "page_setup.h"
#include "pjl_output.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "ps_draw.h"
#include "render_pdev.h"
#include "tab_pages.h"
#include "watermark.h"

namespace {

bool FormCapture(PDEVOBJ dev) {
  const OemPdev* p = PdevOf(dev);
  return IsFormCreation(SettingsOf(dev)) && p && p->hFormFile && p->hFormFile != INVALID_HANDLE_VALUE;
}

bool IsFirstOfGroup(const OemPdev& p, int n) { return n == 1 || p.nPageCounter % DWORD(n) == 1; }

// Whether page or group k takes a form by the settings' overlay choice.
bool OverlayOnPage(const OEMDEV& s, DWORD k) {
  switch (s.nOverlay) {
    case 2: return true;
    case 3: return k == 1;
    case 4: return k % 2 == 0;
    case 5: return k % 2 == 1;
    default: return false;
  }
}

// The form of page or group k by the settings' overlay choice; -1 for none.
int FormForPage(const OEMDEV& s, DWORD k) {
  if (!OverlayOnPage(s, k)) return -1;
  return (s.nOverlay == 2 && k > 1 && s.bEnable2p) ? s.nFormListPos2p : s.nFormListPos;
}

bool SoftOverlayActive(const OEMDEV& s) { return IsOverlayPrinting(&s) && s.nFormListPos >= 0 && !IsFormCreation(&s); }

void TranslationLine(PsOut& out, PDEVOBJ dev, int x, int y) {
  const OEMDEV& s = *SettingsOf(dev);
  if (IsOutputPaperConversion(dev) && s.bScaleAuto) out.Format(128, "%d %d translate\n", x, y);
  else out.Format(128, "%d rate div %d rate div translate\n", x, y);
}

// The print-notification library beside the plug-in, loaded for this one
// call; a missing library or entry skips the step.
int RenderNotifyPrintStart(PDEVOBJ dev) {
  const OemPdev* p = PdevOf(dev);
  std::u16string path = std::u16string(ModuleDirectory()) + ZEMRA_RENDER_KIT_NAME("_N.DLL");
  HMODULE h = LoadLibraryW(path.c_str());
  if (!h) return 0;
  int r = 0;
  if (auto fn = GET_EXPORT(h, BdcSetNotifyPrint)) {
    // The printer's name in the ANSI code page.
    CHAR name[260] = {};
    DWORD needed = 0;
    std::vector<BYTE> buf;
    GetPrinterW(dev->hPrinter, 1, nullptr, 0, &needed);
    if (needed) {
      buf.resize(needed);
      if (GetPrinterW(dev->hPrinter, 1, buf.data(), needed, &needed)) {
        const auto* pi = reinterpret_cast<const PRINTER_INFO_1W*>(buf.data());
        if (pi->pName && WideCharToMultiByte(CP_ACP, 0, pi->pName, -1, name, sizeof name, nullptr, nullptr) <= 0)
          name[0] = 0;
      }
    }
    r = fn(p ? p->szDriverJobId : "", name);
  }
  FreeLibrary(h);
  return r;
}

void WatermarkAtShowpage(PsOut& out, PDEVOBJ dev) {
  OEMDEV& s = *SettingsOf(dev);
  OemPdev& p = *PdevOf(dev);
  const bool bookletModel = g_pModelTable && g_pModelTable->bBookletByDriver;
  if (!s.bWmk) return;
  if (bookletModel && (s.nDuplex == 3 || s.nDuplex == 4)) return;
  if (s.WmkInfo.bFstPg && p.nDocPages != 1) return;
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  p.bWatermarkDrawing = 1;
  WatermarkPrelude(out, dev);
  DrawWatermarkText(out, dc, &s, p.physSize[0] - 2 * p.physOffset[0], p.physSize[1] - 2 * p.physOffset[1]);
  out.Text(";\r\n");
  out.Text("\r\n");
  p.bWatermarkDrawing = 0;
  ReleaseDC(nullptr, dc);
}

}  // namespace

// The user's stored credentials, output method and box (per user and
// printer) go into the job's settings, as the user last gave them; on a
// printer whose authentication goes through a middle server the stored
// middle-server values are taken. The procedure library offers no check of
// the user name's length (Prc_TBLimit_CheckString), so the name stays as read.
void LoadUserAuthSettings(PDEVOBJ dev) {
  OEMDEV* s = SettingsOf(dev);
  if (!s || !dev->hPrinter) return;
  DevOptionArea area{};
  ReadDevOptionData(&area, dev->hPrinter);
  const ModelTable* mt = g_pModelTable;
  BOOL logonNameTaken = FALSE;
  LoadUserCredentials(dev->hPrinter, g_szVendorName, s, IsMiddleServerAuthSelected(&area, mt),
                      mt && mt->bUseDefaultLoginUserName, &logonNameTaken, mt, &area);
}

namespace {

// The driver job id (adapter address and time stamp) for the device and the
// print notification; nothing is kept when no time stamp can be made.
void MakeDriverJobId(OemPdev* p) {
  char ansi[27] = {};
  char16_t wide[27] = {};
  if (!MakeJobId(ansi, wide)) return;
  std::memcpy(p->szDriverJobId, ansi, sizeof p->szDriverJobId - 1);
  p->szDriverJobId[sizeof p->szDriverJobId - 1] = 0;
}

// The inserted tab and blank pages of the job's list, their captions measured
// on a screen device context when one is available.
void InjectInsertedPagesWithScreen(PsOut& out, PDEVOBJ dev, InsertPoint point) {
  const OEMDEV* s = SettingsOf(dev);
  const OemPdev* p = PdevOf(dev);
  if (!s || !p || !s->CoverMFP.bUsePerPageSet || !p->pInterSheetList) return;
  HDC dc = GetDC(nullptr);
  InjectInsertedPages(out, dev, dc, point);
  if (dc) ReleaseDC(nullptr, dc);
}

}  // namespace

bool IsOverlayPrinting(const OEMDEV* s) {
  if (!s || !g_pModelTable) return false;
  const int type = g_pModelTable->nOverlayDlgType;
  return (type == 1 && s->bOverlay) || (type == 2 && s->nOverlay_Switch_op == 2);
}

int DoPsInjection(PDEVOBJ dev, DWORD index, PVOID, DWORD, IPrintOemDriverPS* drv) {
  OEMDEV* s = SettingsOf(dev);
  OemPdev* p = PdevOf(dev);
  if (!s || !p) return 1;
  PsOut out(dev, drv);
  const bool capture = FormCapture(dev);
  const int n = PagesPerSheet(p->nNupCode);
  const bool nup = p->nNupCode >= 1 && p->nNupCode <= 5;
  switch (index) {
    case PSINJECT_BEGINSTREAM: {
      if (p->pInterSheetList) LocalFree(p->pInterSheetList);
      p->pInterSheetList = render::LoadJobInterSheetList(dev->hPrinter, p->dwJobId, s->CoverMFP.nPerPageList);
      p->nLastTrayCommand = 0;
      LoadUserAuthSettings(dev);
      MakeDriverJobId(p);
      RenderNotifyPrintStart(dev);
      if (capture) break;
      if (dev->pPublicDM && g_pModelTable && g_pModelTable->wCopiesMax > 0 &&
          dev->pPublicDM->dmCopies > g_pModelTable->wCopiesMax)
        dev->pPublicDM->dmCopies = SHORT(g_pModelTable->wCopiesMax);
      WritePjlJobHeader(out, dev);
      break;
    }
    case PSINJECT_BEGINPROLOG:
      if (capture) out.Text("false{\r\n");
      break;
    case PSINJECT_ENDPROLOG:
      if (nup) EmitNupProcSet(out, int(p->nPageLayout), p->nOrientation);
      if (capture) out.Text("}if\r\n");
      break;
    case PSINJECT_BEGINSETUP:
      if (capture) out.Text("false{\r\n");
      WriteBeginSetupCommands(out, dev);
      break;
    case PSINJECT_ENDSETUP:
      EmitMatrix(out, dev, SetupMatrix::kWatermark);
      EmitMatrix(out, dev, SetupMatrix::kTab);
      EmitClipAliases(out);
      EmitFrontCover(out, dev);
      if (capture) {
        out.Text("}if\r\n");
        out.Text("/ovlsetup where {pop\r\n");
        out.Text("initmatrix initclip\r\n");
        out.Text("/rotate180 where {begin rotate180 end}{false} ifelse {\r\n");
        out.Format(128, "currentpagedevice /PageSize get aload pop translate %d rotate\n", 180);
        out.Text("} if\r\n");
        out.Text("ovlsetup concat\r\n");
        out.Text("} if\r\n");
        out.Text("/ovlimageshift where {begin ovlimageshift end} if\r\n");
      }
      break;
    case PSINJECT_BEGINPAGESETUP: {
      const bool first = IsFirstOfGroup(*p, n);
      if (n > 1 && p->nDocPages > 1 && !first) out.Text("/definenup where {pop end end} if\n");
      InjectInsertedPagesWithScreen(out, dev, InsertPoint::kBeginPageSetup);
      if (capture) out.Text("false{\r\n");
      if (SoftOverlayActive(*s) && s->nFormLaying && nup && p->nDocPages > 1 && first) {
        const DWORD k = p->nAlignedPages / DWORD(n);
        const int form = FormForPage(*s, k);
        if (form >= 0) EmitSoftOverlayForm(out, dev, form);
      }
      if (first) EmitMatrix(out, dev, SetupMatrix::kOverlay);
      if (SoftOverlayActive(*s) && first) {
        INT32 ix, iy, bx, by;
        GetImageShift(dev, &ix, &iy);
        GetBindingShift(dev, &bx, &by);
        if (ix + bx || iy + by) {
          out.Text("/ovlimageshift {\r\n");
          TranslationLine(out, dev, ix + bx, iy + by);
          out.Text("} bind def\r\n");
        }
      }
      const bool finished = n > 1 && p->nDocPages > 1 && first;
      if (finished) out.Text("/finalpage where {pop finalpage} if\n/definenup where {pop end end} if\n");
      // The sheet's paper commands come once the sheet before it is out: a
      // paper change clears the page being drawn.
      WriteOutPaperBeginPageCommand(out, dev, PSINJECT_BEGINPAGESETUP, 0);
      if (finished) {
        out.Text("/tabprocpost where {pop tabprocpost /tabprocpost {} store} if\r\n");
        // A blank tab sheet that goes before this group comes out now that
        // the sheet before it is finished.
        out.Text("/tabprocins where {pop tabprocins /tabprocins {} store} if\r\n");
      }
      WriteOutPaperBeginPageCommand(out, dev, PSINJECT_BEGINPAGESETUP, 1);
      if (first) EmitMatrix(out, dev, SetupMatrix::kTab);
      if (p->bResetPending) EmitMatrix(out, dev, SetupMatrix::kWatermark);
      if (first) {
        // A reset that changed the page settings sets the device up again.
        if (p->bResetPending && p->nSettingsChanged == -1) WriteBeginSetupCommands(out, dev);
        p->bResetPending = 0;
        const bool conversion = IsOutputPaperConversion(dev);
        EmitRateDefinitions(out, dev);
        EmitRotate180(out, dev);
        if (s->bRotate180) out.Text("userdict begin /rotate180 true def end\r\n");
        if (nup) {
          out.Text("/definenup where {currentdict exch begin begin} if\n");
          EmitNupStartLine(out, dev, conversion);
        }
      } else {
        p->bResetPending = 0;
      }
      if (finished) out.Text("%%");
      break;
    }
    case PSINJECT_ENDPAGESETUP: {
      const bool first = IsFirstOfGroup(*p, n);
      if (!IsOutputPaperConversion(dev) && s->bScaleAuto && (!s->bBinding || s->nBindingMode != 1) && !nup) {
        INT32 x, y;
        GetCentringOffsets(dev, &x, &y);
        out.Format(128, "%d rate div %d rate div translate\n", x, y);
      }
      if (!nup) {
        INT32 ix, iy, bx, by;
        GetImageShift(dev, &ix, &iy);
        GetBindingShift(dev, &bx, &by);
        if (ix + bx || iy + by) TranslationLine(out, dev, ix + bx, iy + by);
      } else {
        out.Text("/definenup where {begin nupimageshift end} if\n");
        if (first) out.Text("/definenup where {pop end end} if\n");
      }
      if (!s->bScaleAuto) EmitClipRedefinitions(out, dev);
      if (SoftOverlayActive(*s) && !s->nFormLaying && (!nup || p->nAlignedPages % DWORD(n) == 1)) {
        const DWORD k = nup ? p->nNupGroups : p->nDocPages;
        const int form = FormForPage(*s, k);
        if (form >= 0) EmitSoftOverlayForm(out, dev, form);
      }
      if (s->bBinding && s->nBindingMode == 1) EmitBindingScaleLine(out, GetBindingReduction(dev).scale);
      if (!s->bScaleAuto) {
        EmitPercentScaleLine(out, s->nScale > 0 ? s->nScale : 100);
        EmitClipRectLine(out, dev);
      }
      // A form stored in the device, on the pages the overlay choice names
      // (N-up: on each sheet's first page); booklets take none.
      if (g_pModelTable && g_pModelTable->nOverlayDlgType == 0 && s->szOvlFname_PS[0] && s->nDuplex != 3 &&
          s->nDuplex != 4 && (!nup || p->nAlignedPages % DWORD(n) == 1) &&
          OverlayOnPage(*s, nup ? p->nNupGroups : p->nDocPages))
        EmitPrinterOverlayCommand(out, dev);
      if (capture) out.Text("}if\r\n");
      break;
    }
    case PSINJECT_PAGETRAILER:
      // The per-page begin-page commands come from the model command file.
      break;
    case PSINJECT_SHOWPAGE:
      if (capture) {
        out.Text("%%");
        break;
      }
      WatermarkAtShowpage(out, dev);
      if (SoftOverlayActive(*s) && s->nFormLaying && !nup) {
        const int form = FormForPage(*s, p->nDocPages);
        if (form >= 0) EmitSoftOverlayForm(out, dev, form);
      }
      if (nup) out.Text("/definenup where {currentdict exch begin begin} if\n");
      InjectInsertedPagesWithScreen(out, dev, InsertPoint::kShowpage);
      break;
    case PSINJECT_TRAILER: {
      if (nup) out.Text("/definenup where {pop end end} if\n");
      // The trailer's paper command is the tab pages' own, written after the
      // last sheet is out (InjectInsertedPages): here it would clear that
      // sheet while it is still open.
      if (SoftOverlayActive(*s) && s->nFormLaying && nup && p->nLastDocPages > 0) {
        const DWORD k = (p->nLastDocPages - 1) / DWORD(n) + 1;
        const int form = FormForPage(*s, k);
        if (form >= 0) EmitSoftOverlayForm(out, dev, form);
      }
      InjectInsertedPagesWithScreen(out, dev, InsertPoint::kTrailer);
      if (capture) out.Text("false{\r\n");
      const bool backCover = s->bBackCover && s->nBackCoverMode == 1 && g_pModelTable && g_pModelTable->bPICover;
      if (backCover && s->nDuplex != 1 && s->nDuplex != 3 && s->nDuplex != 4 && p->bFrontFace == 1)
        out.Text("showpage\n");
      break;
    }
    case PSINJECT_EOF:
      EmitBackCover(out, dev);
      if (capture) {
        out.Text("}if\r\n");
        out.Text("%%");
      }
      break;
    case PSINJECT_ENDSTREAM:
      if (p->pInterSheetList) LocalFree(p->pInterSheetList);
      p->pInterSheetList = nullptr;
      if (!capture) WritePjlJobTrailer(out, dev);
      break;
    default:
      break;
  }
  return out.failed() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Covers and overlay forms.

namespace {

bool FrontCoverOn(const OEMDEV& s) {
  return s.bFrontCover && s.nFrontCoverMode == 1 && g_pModelTable && g_pModelTable->bPICover;
}
bool BackCoverOn(const OEMDEV& s) {
  return s.bBackCover && s.nBackCoverMode == 1 && g_pModelTable && g_pModelTable->bPICover;
}

void EjectSheet(PsOut& out, PDEVOBJ dev) {
  const OEMDEV& s = *SettingsOf(dev);
  out.Text(s.nDuplex == 1 ? "showpage\n" : "showpage\nshowpage\n");
  ++PdevOf(dev)->nSheets;
}

}  // namespace

// A cover sheet is fed from its own tray (the model command file's
// "BP_InTray" commands), and the document's tray is selected again after
// it; a tray without a command leaves the tray in use.
void EmitFrontCover(PsOut& out, PDEVOBJ dev) {
  OEMDEV& s = *SettingsOf(dev);
  const bool front = FrontCoverOn(s), back = BackCoverOn(s);
  if (!front && !back) return;
  if (s.nFrontCoverTray == 0x7FFF) s.nFrontCoverTray = s.nDefaultSource;
  if (s.nBackCoverTray == 0x7FFF) s.nBackCoverTray = s.nDefaultSource;
  const bool booklet = s.nDuplex == 3 || s.nDuplex == 4;
  out.Text("%% Add Front cover page operator _QUV-PS_Begin_\n");
  // A booklet's back cover is the outside of its first sheet. After the
  // cover, the document's pages come from its own tray again.
  const int coverTray = front ? s.nFrontCoverTray : booklet && back ? s.nBackCoverTray : s.nDefaultSource;
  if (coverTray != s.nDefaultSource) WriteInTrayCommand(out, dev, coverTray);
  if (front || (booklet && back)) EjectSheet(out, dev);
  if (coverTray != s.nDefaultSource) WriteInTrayCommand(out, dev, s.nDefaultSource);
  out.Text("%% Add Front cover page operator _QUV-PS_End_\n");
}

// The back cover follows the document's last sheet with the job's device
// setup again, from its own tray.
void EmitBackCover(PsOut& out, PDEVOBJ dev) {
  OEMDEV& s = *SettingsOf(dev);
  if (!BackCoverOn(s) || s.nDuplex == 3 || s.nDuplex == 4) return;
  if (s.nBackCoverTray == 0x7FFF) s.nBackCoverTray = s.nDefaultSource;
  out.Text("%% Add Back cover page operator _QUV-PS_Begin_\n");
  WriteBeginSetupCommands(out, dev);
  if (s.nBackCoverTray != s.nDefaultSource) WriteInTrayCommand(out, dev, s.nBackCoverTray);
  EjectSheet(out, dev);
  out.Text("%% Add Back cover page operator _QUV-PS_End_\n");
}

void EmitSoftOverlayForm(PsOut& out, PDEVOBJ dev, int formNumber) {
  const OEMDEV& s = *SettingsOf(dev);
  if (!IsOverlayPrinting(&s) || formNumber < 0 || IsFormCreation(&s)) return;
  DWORD needed = 0;
  std::vector<BYTE> buf;
  GetPrinterW(dev->hPrinter, 2, nullptr, 0, &needed);
  if (!needed) return;
  buf.resize(needed);
  if (!GetPrinterW(dev->hPrinter, 2, buf.data(), needed, &needed)) return;
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (!pi->pDriverName || !pi->pPrinterName) return;
  std::u16string printer = pi->pPrinterName;
  while (!printer.empty() && printer[0] == u'\\') printer.erase(0, 1);
  const std::u16string key =
      u"Software\\" + std::u16string(g_szVendorName) + u"\\" + std::u16string(pi->pDriverName) + u"\\" + printer;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
  char valueName[32];
  std::snprintf(valueName, sizeof valueName, "Form%d", formNumber + 1);
  std::u16string wideName(valueName, valueName + std::strlen(valueName));
  WCHAR path[261] = {};
  DWORD type = 0, size = sizeof path - sizeof(WCHAR);
  const LONG rc = RegQueryValueExW(h, wideName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || !path[0]) return;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  BYTE header[96];
  DWORD got = 0;
  std::vector<BYTE> body;
  bool ok = ReadFile(f, header, sizeof header, &got, nullptr) && got == sizeof header &&
            std::memcmp(header, "LVR2", 4) == 0;
  WORD version = 0, headerLength = 0;
  if (ok) {
    std::memcpy(&version, header + 4, 2);
    std::memcpy(&headerLength, header + 6, 2);
    ok = (version == 1 && headerLength == 96) || (version == 2 && headerLength == 224);
  }
  if (ok && headerLength == 224) {
    BYTE more[128];
    ok = ReadFile(f, more, sizeof more, &got, nullptr) && got == sizeof more;
  }
  if (ok) {
    const DWORD total = GetFileSize(f, nullptr);
    if (total == INVALID_FILE_SIZE || total < headerLength) ok = false;
    else {
      body.resize(total - headerLength);
      ok = body.empty() || (ReadFile(f, body.data(), DWORD(body.size()), &got, nullptr) && got == body.size());
    }
  }
  CloseHandle(f);
  if (!ok) return;
  static const char kCut[] = "(%%[Page: 1";
  size_t bodyLen = body.size();
  for (size_t i = 0; i + sizeof kCut - 1 <= body.size(); ++i)
    if (std::memcmp(body.data() + i, kCut, sizeof kCut - 1) == 0) {
      bodyLen = i;
      break;
    }
  out.Text("%%Start:SoftOverlayForm\r\n");
  out.Text("colspRefresh\r\n");
  out.Text("/softoverlay save def\r\n");
  out.Text("userdict begin /insideform true def end\r\n");
  out.Text("countdictstack array dictstack dup length 3 sub 3 exch getinterval\r\nuserdict begin /dictstackarray exch def end\r\n");
  out.Write(body.data(), bodyLen);
  out.Text("\r\ncleardictstack dictstackarray {begin} forall\r\n");
  out.Text("userdict begin /insideform false def end\r\n");
  out.Text("\r\nsoftoverlay restore\r\n");
  out.Text("%%End:SoftOverlayForm\r\n");
}
