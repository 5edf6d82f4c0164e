// Device talk as the command line shows it: what the device behind a printer
// answers, as lines of text for a person, never with a secret in them.
#pragma once

#include "plat/types.h"

// What Bidi_DeviceReport asks.
enum DeviceReportKind : DWORD {
  // The web service's configuration and authentication capability.
  kDeviceReportCheck = 0,
  // The user's stored credentials for the printer, checked by the device.
  kDeviceReportLogin = 1,
  // The installed options the device reports, taken into the printer's
  // device settings (stored when the caller may change the printer).
  kDeviceReportOptions = 2,
};

// Asks the device behind PRINTER (its name PRINTER_NAME) what WHAT names and
// writes the answer into TEXT (UNITS characters, always terminated), one
// item a line ("address: ...", "error: ..."). 0 when the device answered
// (for a login: accepted it); 1 when it could not be asked or refused; 2
// for bad arguments.
ZEMRA_EXPORT DWORD Bidi_DeviceReport(HANDLE printer, LPCWSTR printerName, DWORD what, LPWSTR text, DWORD units);
