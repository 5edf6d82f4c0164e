// A printer's PRINTER_INFO_2W as the spooler gives it.
#pragma once

#include <vector>

#include "plat/spooler.h"

// The printer's level-2 information in buf (its texts and DEVMODE behind the
// structure): asked for once into a buffer that mostly holds it, again at
// the size the spooler names when it does not. False when the spooler gives
// none (the error as it set it).
bool GetPrinterInfo2(HANDLE printer, std::vector<BYTE>* buf);
