// The device picture with its option units, the highlighted paper source and
// output destination and the model name, and the logos of the pages.
#pragma once

#include <cstddef>

#include "device_library_exports.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"

#pragma pack(push, 1)

// What the page showing the picture passes.
struct PrinterViewInfo {
  BYTE bShowSelection;
  const void* pDeviceOptions;
  const void* pDevOptionArea;
  CHAR szInTray[32];
  INT32 nOutFlags[12];  // output destinations 258 and 271 to 281
  INT32 nFlag97;
  BYTE reserved_101[72];
  INT32 nFlag173;
};
static_assert(sizeof(PrinterViewInfo) == 177);
static_assert(offsetof(PrinterViewInfo, szInTray) == 17);
static_assert(offsetof(PrinterViewInfo, nOutFlags) == 49);
static_assert(offsetof(PrinterViewInfo, nFlag97) == 97);
static_assert(offsetof(PrinterViewInfo, nFlag173) == 173);

#pragma pack(pop)

