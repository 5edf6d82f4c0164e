// The print-notification library that may sit beside the driver (ZEMRA?_N,
// not delivered with this package): each print start tells it the driver
// job id and the printer's name in the ANSI code page.
#pragma once

#include "plat/types.h"

ZEMRA_EXPORT BOOL BdcSetNotifyPrint(LPCSTR jobId, LPCSTR printerName);
