/*
 * Looks up a device option by key and follows the printer's selection to the chosen option record.
 * The position found in the list doubles as the index into DevOptionSel, so the list and the area
 * must belong to the same model. Returned pointers point into the caller's records and live only
 * as long as those do.
 */
#include "view_options.h"

#include <cstring>

#include "plat/kernel.h"

void ReadEntryKey(const BYTE* entry, char key[33]) {
  std::memcpy(key, entry + 4, 32);
  // A field filled to all 32 bytes is cut to 31 characters.
  key[31] = 0;
  key[32] = 0;
}

const BYTE* FindDeviceOption(const void* list, const char* key, int* index) {
  if (!list || !key) return nullptr;
  const BYTE* e = static_cast<const BYTE*>(list);
  for (int i = 0; i < kMaxListEntries; ++i, e += kDeviceOptionEntryBytes) {
    char k[33];
    ReadEntryKey(e, k);
    if (!k[0]) return nullptr;
    if (lstrcmpiA(k, key) == 0) {
      // DevOptionSel has no slot for a position this high, so a match here counts as absent.
      if (i >= kMaxDeviceOptions) return nullptr;
      if (index) *index = i;
      return e;
    }
  }
  return nullptr;
}

static const BYTE* OptionsOf(const BYTE* deviceOption) {
  const BYTE* options;
  std::memcpy(&options, deviceOption + 144, sizeof options);
  return options;
}

int OptionCount(const BYTE* deviceOption) {
  const BYTE* o = deviceOption ? OptionsOf(deviceOption) : nullptr;
  int n = 0;
  if (!o) return 0;
  for (; n < kMaxListEntries; ++n, o += kFeatureOptionBytes) {
    char k[33];
    ReadEntryKey(o, k);
    if (!k[0]) break;
  }
  return n;
}

const BYTE* SelectedOption(const BYTE* deviceOption, int index, const DevOptionArea* area) {
  if (!deviceOption || !area || index < 0 || index >= kMaxDeviceOptions) return nullptr;
  // With three records, selections 0 to 2 are valid, and 2 lands 288 bytes in.
  const INT32 sel = area->DevOptionSel[index];
  if (sel < 0 || sel >= OptionCount(deviceOption)) return nullptr;
  return OptionsOf(deviceOption) + size_t(sel) * kFeatureOptionBytes;
}

bool SelectedOptionKey(const void* list, const DevOptionArea* area, const char* key, char out[33]) {
  int index = 0;
  const BYTE* option = FindDeviceOption(list, key, &index);
  const BYTE* opt = SelectedOption(option, index, area);
  if (!opt) return false;
  ReadEntryKey(opt, out);
  return true;
}
