// Test double of a device-dependent library that exports only its
// capability hook: it answers the copies maximum (index 18) with 77 and
// leaves every other index to the caller.
#include "device_library_exports.h"
#include "plat/types.h"

ZEMRA_EXPORT BOOL DDProc_DeviceCapabilities(const ModelTable*, const void*, void*, const DevOptionArea*, WORD index,
                                            void*, INT32* result) {
  if (index != 18) return FALSE;
  *result = 77;
  return TRUE;
}
