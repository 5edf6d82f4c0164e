// Device capabilities that depend on the installed options, the printer's
// network address and the device options the printer view reads.
#pragma once

#include "dev_settings.h"
#include "plat/types.h"

struct ModelTable;

// What the printer view draws, read from the device options.
struct ViewOptions {
  INT32 bPrinterOnly;
  INT32 nInTrayUnit;   // 1 to 3, 0 none
  INT32 nOutTrayUnit;  // 1 to 4, 0 none
  INT32 bFaxKit;
  INT32 bHardDisk;
  INT32 bSaddleKit;
};

void ReadViewOptions(const void* optionList, const DevOptionArea* area, ViewOptions* view);

// The network address of the printer's port as 8-bit text (the settings
// model's routine, in this library's own instance): 1 when written; 0 when
// there is none or it does not fit (*needed then holds the size).
BOOL GetPrinterHostAddress(LPCWSTR printerName, LPSTR out, DWORD size, DWORD* needed);

ZEMRA_EXPORT BOOL DDProc_DeviceCapabilities(const ModelTable* mt, const void* optionList, void* unused,
                                            const DevOptionArea* area, WORD capability, void* output, INT32* count);
ZEMRA_EXPORT BOOL DDProc_GetPrinterIPAddress(LPCWSTR printerName, const DevOptionArea* area, LPSTR out, DWORD size,
                                             DWORD* needed);
