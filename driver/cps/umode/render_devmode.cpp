#include "render_devmode.h"

#include <cstring>

#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "oem_devmode.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "render_state.h"
#include "settings/device_option.h"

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

// The steps of every mode once the record is made: secure print when the
// printer fixes it, a resolution at which the paper fits the device's pixel
// range, and the checksum.
void FinalSteps(POEMDMPARAM param, OEMDEV* out) {
  DevOptionArea area{};
  ReadDevOptionData(&area, param->hPrinter);
  if (g_pModelTable && IsSecurePrintFixedForPrinter(g_pModelTable, &area, g_pDeviceOptionTable, param->hPrinter))
    out->nOutputMethod = 3;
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
