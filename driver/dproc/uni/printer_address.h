// The network address of a printer, from its port.
#pragma once

#include "plat/types.h"

// The host name or address of the printer's port, in the ANSI code page,
// written with its terminator when it fits size bytes; *length gets the
// bytes written (or needed). 1 when an address was found.
BOOL GetPrinterHostAddress(LPCWSTR printer, LPSTR address, DWORD size, DWORD* length);
