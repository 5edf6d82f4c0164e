// How the device talk finds the device behind a printer and reads its
// installed options: the device's network address (through the
// device-dependent library, which answers the manual address or the one of
// the printer's port), whether a printer sits on a USB printing port and can
// be asked now, and the acquisition of the installed options and the tray
// media into the device options (DevOptionArea), over USB or the network.
#pragma once

#include <cstddef>

#include "dev_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "plat/types.h"

// Results of QueryPrinterIPAddress.
enum PrinterAddressCode : int {
  kAddressFound = 0,
  kAddressArgumentMissing = 1,
  kAddressEntryMissing = 2,
  kAddressPrinterNotOpened = 3,
  kAddressNone = 4,
  kAddressUsbNoBidi = 5,
  kAddressUsbOffline = 6,
  kAddressUsbPaused = 7,
  kAddressUsbJobsQueued = 8,
};

// Results of AcquireDeviceOptions.
enum AcquireCode : int {
  kAcquireDone = 0,
  kAcquireArgumentMissing = 1,
  kAcquireEntryMissing = 2,
  kAcquirePrinterNotOpened = 3,
  kAcquireNotSupported = 9,
  kAcquireBidiLibraryOff = 10,
  kAcquireUnreachable = 11,
  kAcquireMemory = 12,
  kAcquireUsbOptionsFailed = 13,
  kAcquireUsbTraysFailed = 14,
};

// The item-group masks the callers pass on to the device-dependent library.
inline constexpr INT32 kAcquireMaskSheet = 887, kAcquireMaskJob = 39;
inline constexpr size_t kDeviceAddressBytes = 64;

// The device's address for PRINTER (8-bit, at most 63 characters, ADDRESS
// zero-filled first when given). With usbAllowed, a printer on a USB
// printing port that can be asked now is found with *onUsb 1 and an empty
// address. Codes as PrinterAddressCode.
int QueryPrinterIPAddress(BOOL usbAllowed, HMODULE deviceLibrary, LPCWSTR printer, const DevOptionArea* area,
                          DWORD* onUsb, LPSTR address);

// 1 when a device of the enumerator "USBPRINT" owns PORT (the "PortName" of
// the device's parameters in the machine's device tree, without case).
BOOL IsUsbPrintPort(LPCWSTR port);
BOOL IsPrinterOnUsbPort(HANDLE printer);
// Status and attributes of the printer, and whether a job is queued; 0 when
// the printer cannot be read.
BOOL ReadPrinterQueueState(HANDLE printer, DWORD* status, DWORD* attributes, BOOL* jobQueued);

// The value of ANSWER in one of the six tray answer maps (the media-type
// lists of the model, in the order of the tray answers: size, direction,
// type, weight, colour, pre-punched); an empty answer is not found.
BOOL FindTrayAnswerValue(const FeatureOption* map, LPCSTR answer, INT32* value);

// Reads the installed options and the tray media of the device (over USB
// with onUsb, else at ADDRESS) into AREA. AREA changes only when every
// request succeeded. Codes as AcquireCode.
int AcquireDeviceOptions(INT32 mask, INT32 second, BOOL onUsb, LPCSTR address, HMODULE deviceLibrary,
                         LPCWSTR printer, const ModelTable* mt, const DeviceOptionEntry* list,
                         const MediaTypeLists* maps, DevOptionArea* area, BOOL* optionsChanged, BOOL* traysChanged);
