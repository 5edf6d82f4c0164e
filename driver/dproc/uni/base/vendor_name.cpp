#include "base/vendor_name.h"

#include <cstring>

#include "plat/kernel.h"

WCHAR g_szVendorName[kVendorNameUnits];

namespace {

constexpr char16_t kBuiltInVendor[] = u"ORVENTA";

}  // namespace

void ResetVendorName() { SetVendorName(kBuiltInVendor); }

void SetVendorName(LPCWSTR name) {
  std::memset(g_szVendorName, 0, sizeof(g_szVendorName));
  if (name) lstrcpynW(g_szVendorName, name, kVendorNameUnits);
}
