// Questions about the device's installed options: whether one device option
// has one value selected, and whether secure print is fixed on for the
// printer (every job then must be a secure print job).
#pragma once

#include "dev_settings.h"
#include "oemdev.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "plat/types.h"

BOOL IsDevOptionSetTo(const DevOptionArea* area, const DeviceOptionEntry* table, LPCSTR option, LPCSTR value);
BOOL IsSecurePrintFixed(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table);
BOOL IsSecurePrintFixedNoOutputMethod(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                                      const FixSettingList* fixed);
BOOL IsSecurePrintFixedForPrinter(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                                  HANDLE printer);
// True when a job on this printer must be a secure print job and the private
// settings hold no secure-print ID, while the model asks for the ID in its
// User Setting dialog and the device's own print-time prompt is off: the
// dialog then marks the ID box with the stop icon.
BOOL IsSecurePrintIdMissing(const ModelTable* mt, const DevOptionArea* area, const DeviceOptionEntry* table,
                            HANDLE printer, const OEMDEV* settings);
