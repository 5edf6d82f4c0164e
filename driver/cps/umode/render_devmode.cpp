#include "render_devmode.h"

#include <cstring>

#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "oem_devmode.h"
#include "paper_lookup.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "render_state.h"
#include "settings/device_option.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"

namespace {

constexpr DWORD kDmCollate = 0x8000;
// Device pixels a page may have on an axis.
constexpr INT64 kMostDevicePixels = 32767;

bool IsValidRecord(const void* p) {
  if (!p || !oemdev::HasHeader(p, kOemDevFrame)) return false;
  const auto* s = static_cast<const OEMDEV*>(p);
  return s->dwChecksum == ComputeSettingsChecksum(s);
}

// The printer's collate switch: printer data "LDCol".
DWORD ReadCollateSwitch(HANDLE printer) {
  if (!printer) return 0;
  DWORD type = 0, value = 0, needed = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"LDCol"), &type, reinterpret_cast<LPBYTE>(&value), sizeof value,
                      &needed) != ERROR_SUCCESS)
    return 0;
  return value;
}

bool FitsDevice(const OEMDEV& s, INT32 resoH, INT32 resoV) {
  return INT64(s.sizPaper.cx) * resoH / 254 <= kMostDevicePixels &&
         INT64(s.sizPaper.cy) * resoV / 254 <= kMostDevicePixels;
}

bool IsUserPaperId(INT32 id) { return id == 256 || (id & 0x1000) || (id >= 512 && id <= 521); }

// One axis of the fit zoom: the printable length of the output paper over
// that of the document paper, in percent, rounded; 0 when the document has
// no printable length.
INT32 FitPercent(INT32 out, INT32 outMargins, INT32 doc, INT32 docMargins) {
  const INT64 d = INT64(doc) - docMargins;
  if (d <= 0) return 0;
  return INT32(((INT64(out) - outMargins) * 100 + d / 2) / d);
}

// A job whose output paper is the document paper (357) or its pair (358)
// cannot be printed as it stands when the document paper is one the device
// does not list, or a user size of the large class: it goes out on the
// model's default paper instead, fitted to it when the zoom is automatic.
void FixOutputPaper(OEMDEV* out) {
  const ModelTable* mt = g_pModelTable;
  if (!mt || (out->nOutPaperSize != 357 && out->nOutPaperSize != 358)) return;
  const INT32 doc = out->nPaperSize;
  const bool user = IsUserPaperId(doc);
  const bool large = user && mt->bUseLargeCustomPaper &&
                     ClassifyUserPaperSize(mt, out->sizPaper.cx, out->sizPaper.cy) == 3;
  if (!large && (user || FindPaperRecord(mt, doc))) return;
  // The default paper is the one the defaults were made with.
  const PaperSizeEntry* def = FindPaperRecord(mt, g_DefaultDocSettings.nPaperSize);
  if (!def) return;
  out->nOutPaperSize = INT16(def->nId);
  out->sizOutPaper.cx = INT16(def->nWidth);
  out->sizOutPaper.cy = INT16(def->nLength);
  if (!out->bScaleAuto) return;
  // The output paper's size and margins: its output-sheet form when the job
  // prints on one, else its model entry.
  INT32 ow = def->nWidth, ol = def->nLength;
  INT32 om[4] = {def->rcPrintable[0], def->rcPrintable[1], def->rcPrintable[2], def->rcPrintable[3]};
  CHAR name[32];
  INT32 id = 0;
  PageSheetInfo info{};
  BYTE data[128];
  if (LookupOutputPaper(mt, out, name, &id, &info, data)) {
    ow = info.nWidth;
    ol = info.nLength;
    std::memcpy(om, info.Printable, sizeof om);
  }
  // The document paper's margins: the model's user-paper margins for user
  // sizes, else the job's own.
  INT32 dm[4] = {out->rcMargin.left, out->rcMargin.top, out->rcMargin.right, out->rcMargin.bottom};
  if (user) std::memcpy(dm, mt->rcUserPaperPrintable, sizeof dm);
  const INT32 h = FitPercent(ow, om[0] + om[2], out->sizPaper.cx, dm[0] + dm[2]);
  const INT32 v = FitPercent(ol, om[1] + om[3], out->sizPaper.cy, dm[1] + dm[3]);
  const INT32 zoom = h < v ? h : v;
  if (zoom > 0 && zoom <= 0x7FFF) out->nScale = INT16(zoom);
}

// The steps of every mode once the record is made: secure print when the
// printer fixes it, an output paper the device can print on, a resolution at which the paper fits the device's pixel
// range, and the checksum.
void FinalSteps(POEMDMPARAM param, OEMDEV* out) {
  DevOptionArea area{};
  ReadDevOptionData(&area, param->hPrinter);
  if (g_pModelTable && IsSecurePrintFixedForPrinter(g_pModelTable, &area, g_pDeviceOptionTable, param->hPrinter))
    out->nOutputMethod = 3;
  FixOutputPaper(out);
  if (g_pModelTable && !FitsDevice(*out, out->nResoH, out->nResoV)) {
    for (int i = 0; const auto* r = OptionAt<ResolutionOption>(g_pModelTable->pResolutionList, i); ++i) {
      if (r->nResoH <= 0 || r->nResoV <= 0 || !FitsDevice(*out, r->nResoH, r->nResoV)) continue;
      out->nResoH = r->nResoH;
      out->nResoV = r->nResoV;
      out->nResoHV = r->nResoHV;
      out->byResolution = BYTE(r->nValue);
      if (DEVMODEW* pub = param->pPublicDMOut) {
        pub->dmPrintQuality = out->nResoH;
        pub->dmYResolution = out->nResoV;
      }
      break;
    }
  }
  out->dwChecksum = ComputeSettingsChecksum(out);
}

}  // namespace

HRESULT RenderOemDevMode(DWORD mode, POEMDMPARAM param) {
  if (!param || mode < OEMDM_SIZE || mode > OEMDM_MERGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  if (mode == OEMDM_SIZE) {
    param->cbBufSize = kOemDevSize;
    return S_OK;
  }
  auto* out = static_cast<OEMDEV*>(param->pOEMDMOut);
  if (mode == OEMDM_DEFAULT) {
    if (!out) return E_FAIL;
    std::memcpy(out, &g_DefaultDocSettings, kOemDevSize);
    oemdev::SetHeader(out, kOemDevFrame);
    ApplyMonoDriverDefaults(out, param->hPrinter, param->pPublicDMIn ? param->pPublicDMIn : param->pPublicDMOut);
    if (DEVMODEW* pub = param->pPublicDMIn) {
      pub->dmPaperSize = out->nPaperSize;
      pub->dmMediaType = DWORD(out->nMediaType);
      pub->dmDefaultSource = out->nDefaultSource;
      pub->dmPrintQuality = out->nResoH;
      pub->dmYResolution = out->nResoV;
      const int colourMode = g_pModelTable ? g_DefaultDocSettings.nColorMode : 0;
      pub->dmColor = colourMode == 2 ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
      const DWORD collate = ReadCollateSwitch(param->hPrinter);
      pub->dmFields |= kDmCollate;
      pub->dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
      pub->dmICMMethod = 1;
    }
    out->bCollate = 0;
    if (out->nColorMatch != 7) out->ColorICM.nMethod = 1;
    FinalSteps(param, out);
    return S_OK;
  }
  // Convert and merge: the record as the UI plug-in merges it (a record that
  // cannot be trusted gives the defaults), then, with both public DEVMODEs,
  // the public fields kept in step with it.
  if (!out) return S_OK;
  if (!MergeOemDevmode(param) && !IsValidRecord(out)) std::memcpy(out, &g_DefaultDocSettings, kOemDevSize);
  oemdev::SetHeader(out, kOemDevFrame);
  if (param->pPublicDMIn && param->pPublicDMOut && param->pOEMDMIn) {
    MergePublicDevmodeFields(param);
    // The rendering side's collate: the input's only when the printer
    // collates.
    const DWORD collate = ReadCollateSwitch(param->hPrinter);
    param->pPublicDMOut->dmFields |= kDmCollate;
    param->pPublicDMOut->dmCollate = collate ? param->pPublicDMIn->dmCollate : short(0);
  }
  FinalSteps(param, out);
  return S_OK;
}
