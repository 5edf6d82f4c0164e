#include "render_devmode.h"

#include <cstring>

#include "model/default_settings.h"
#include "model/model_table.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "render_state.h"

namespace {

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
    if (DEVMODEW* pub = param->pPublicDMIn) {
      pub->dmPaperSize = out->nPaperSize;
      pub->dmMediaType = DWORD(out->nMediaType);
      pub->dmDefaultSource = out->nDefaultSource;
      pub->dmPrintQuality = out->nResoH;
      pub->dmYResolution = out->nResoV;
      const int colourMode = g_pModelTable ? g_DefaultDocSettings.nColorMode : 0;
      pub->dmColor = colourMode == 2 ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
      const DWORD collate = ReadCollateSwitch(param->hPrinter);
      pub->dmFields |= DM_COLLATE;
      pub->dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    }
    out->dwChecksum = ComputeSettingsChecksum(out);
    return S_OK;
  }
  // Convert and merge: a valid input record is taken whole, anything else
  // gives the defaults; the output always carries its header and checksum.
  if (!out) return S_OK;
  if (IsValidRecord(param->pOEMDMIn)) {
    if (param->pOEMDMIn != out) std::memcpy(out, param->pOEMDMIn, kOemDevSize);
  } else if (!IsValidRecord(out)) {
    std::memcpy(out, &g_DefaultDocSettings, kOemDevSize);
  }
  oemdev::SetHeader(out, kOemDevFrame);
  if (param->pPublicDMIn && param->pPublicDMOut) {
    const DWORD collate = ReadCollateSwitch(param->hPrinter);
    param->pPublicDMOut->dmFields |= DM_COLLATE;
    param->pPublicDMOut->dmCollate = collate ? param->pPublicDMIn->dmCollate : short(0);
  }
  out->dwChecksum = ComputeSettingsChecksum(out);
  return S_OK;
}
