// The DEVMODE exports of the library.
#pragma once

#include <type_traits>

#include "dev_settings.h"
#include "fax_kit_exports.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "plat/spooler.h"

extern "C" {
DWORD Prc_GetDriverVersion();
BOOL Prc_NormalizeDMode(void*, void*);
void Prc_ResetDevOption(void* buffer);
BOOL Prc_ResetDevDMode(void* buffer);
BOOL Prc_ResetDocDMode(DEVMODEW* dm, OEMDEV* s, void* reserved, LPCWSTR printer);
BOOL Prc_UpdateCmnDModeArea(DEVMODEW* dm, OEMDEV* s, DevSettings* dev, void* reserved, LPCWSTR printer);
BOOL Prc_MergeDMode(DEVMODEW* target, OEMDEV* s, void* reserved, const DEVMODEW* src, LPCWSTR printer,
                    const DevOptionArea* option);
DWORD Prc_GetDefaultInPaperKey(LPSTR buffer, DWORD size, ModelDataFile* f);
INT32 Prc_DeviceCapabilities(DEVMODEW* dm, OEMDEV* s, DevSettings* dev, void* reserved, WORD index, void* out,
                             HANDLE printer);
}
#if defined(KIT_S)
static_assert(std::is_same_v<decltype(Prc_ResetDocDMode), fax_dmode::ResetDocDMode> &&
              std::is_same_v<decltype(Prc_UpdateCmnDModeArea), fax_dmode::UpdateCmnDModeArea> &&
              std::is_same_v<decltype(Prc_MergeDMode), fax_dmode::MergeDMode> &&
              std::is_same_v<decltype(Prc_DeviceCapabilities), fax_dmode::DeviceCapabilities>);
#endif

void GetPaperExtentRange(const void*, SIZE* minimum, SIZE* maximum);
