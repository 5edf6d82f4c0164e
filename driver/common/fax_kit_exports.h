// The fax kit's types of the settings library's exports that take the kit's
// settings record. The fax printer-interface library and the fax rendering
// core bind these exports by name and are built without a kit's layout, so
// they cannot take the exports' own declarations; those declarations check
// that they agree with these types when the fax kit is built.
#pragma once

#include "dev_settings.h"
#include "oemdev.h"
#include "plat/spooler.h"
#include "plat/types.h"

struct DeviceServiceComBlock;

namespace fax_bidi {
using PrinterEventInitialize = DWORD(HANDLE, LPCWSTR, DeviceServiceComBlock*, OEMDEV_FAX*, DevOptionArea*);
using DevicePropertySheetsInit = DWORD(HANDLE, LPCWSTR, DeviceServiceComBlock*, DevOptionArea*, BYTE*, OEMDEV_FAX*,
                                       BOOL*, BOOL*, BOOL*);
using VerifyAndEncryptKey = DWORD(HANDLE, LPCSTR, DeviceServiceComBlock*, OEMDEV_FAX*, DevOptionArea*, LPSTR, DWORD,
                                  DWORD);
using GetEncryptionKey = DWORD(HANDLE, LPCSTR, DeviceServiceComBlock*, OEMDEV_FAX*, DevOptionArea*);
}  // namespace fax_bidi

namespace fax_dmode {
using ResetDocDMode = BOOL(DEVMODEW*, OEMDEV_FAX*, void*, LPCWSTR);
using UpdateCmnDModeArea = BOOL(DEVMODEW*, OEMDEV_FAX*, DevSettings*, void*, LPCWSTR);
using MergeDMode = BOOL(DEVMODEW*, OEMDEV_FAX*, void*, const DEVMODEW*, LPCWSTR, const DevOptionArea*);
using DeviceCapabilities = INT32(DEVMODEW*, OEMDEV_FAX*, DevSettings*, void*, WORD, void*, HANDLE);
}  // namespace fax_dmode
