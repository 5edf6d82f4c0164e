// The DEVMODE exports of the library.
#pragma once

#include "dev_settings.h"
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
void GetPaperExtentRange(const void*, SIZE* minimum, SIZE* maximum);
