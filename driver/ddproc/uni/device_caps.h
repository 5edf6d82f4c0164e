// Device capabilities that depend on the installed options, the printer's
// network address and the device options the printer view reads.
#pragma once

#include "dev_settings.h"
#include "device_library_exports.h"
#include "plat/types.h"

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
