/*
 * Takes the model's "VendorName" item and hands its text back as zero-padded UTF-16.
 */
#include "model_vendor_name.h"

#include <algorithm>
#include <cstring>

#include "plat/kernel.h"

BOOL ReadModelVendorName(ModelDataFile* f, char16_t out[128]) {
  if (!f || !out) return FALSE;
  BOOL found = FALSE;
  ForEachModelKeyValue(f, "RegistryKeySetting", 288, [&](LPCSTR key, LPCSTR value) {
    if (!ModelNameEquals(key, "VendorName")) return true;
    char16_t name[257] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, value, -1, name, 257);
    // The length n counts the terminator: 1 is an empty text, 0 a failed conversion. Both leave
    // `out` as it was.
    if (n > 1) {
      std::memset(out, 0, 128 * sizeof(char16_t));
      std::memcpy(out, name, size_t(std::min(n - 1, 127)) * sizeof(char16_t));
      found = TRUE;
    }
    return false;
  });
  return found;
}
