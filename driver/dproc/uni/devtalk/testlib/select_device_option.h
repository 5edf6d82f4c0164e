// Tests' way of setting a device option of the attached model as the user
// or the device's answers would: VALUE of OPTION selected in AREA.
#pragma once

#include <cstring>

#include "dev_settings.h"
#include "model/device_options.h"
#include "model/option_lists.h"

// False when the model has no such option or value (the area is unchanged).
inline bool SelectDeviceOption(DevOptionArea* area, const char* option, const char* value) {
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  for (int i = 0; list && i < kMaxDeviceOptions && list[i].szKey[0]; ++i) {
    if (std::strcmp(list[i].szKey, option) != 0 || !list[i].pValues) continue;
    const int n = OptionListCount(list[i].pValues);
    for (int k = 0; k < n; ++k)
      if (std::strcmp(list[i].pValues[k].szKey, value) == 0) {
        area->DevOptionSel[i] = k;
        return true;
      }
  }
  return false;
}
