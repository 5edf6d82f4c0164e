// Questions about the device's installed options: whether one device option
// has one value selected, and whether secure print is fixed on for the
// printer (every job then must be a secure print job).
#pragma once

#include "dev_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "plat/types.h"

BOOL IsDevOptionSetTo(const DevOptionArea* area, const DeviceOptionEntry* table, LPCSTR option, LPCSTR value);
BOOL IsSecurePrintFixed(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table);
BOOL IsSecurePrintFixedNoOutputMethod(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                                      const FixSettingList* fixed);
BOOL IsSecurePrintFixedForPrinter(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                                  HANDLE printer);
