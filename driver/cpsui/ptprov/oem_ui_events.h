// Printer and driver events, printer upgrade, device capabilities and the
// colour profile of the PostScript UI plug-in, and the printer
// initialisation that stores the first device settings in printer data.
#pragma once

#include "dev_settings.h"
#include "oemdev.h"
#include "plat/printoem.h"

HRESULT OemDeviceCapabilities(HANDLE printer, PWSTR deviceName, WORD capability, PVOID output, PDEVMODEW dm,
                              OEMDEV* s, DWORD oldResult, DWORD* result);
HRESULT OemUpgradePrinter(DWORD level, PBYTE upgradeInfo);
HRESULT OemPrinterEvent(PWSTR printerName, INT event, DWORD flags, LPARAM lParam);
HRESULT OemDriverEvent(DWORD event, DWORD level, LPBYTE driverInfo, LPARAM lParam);
HRESULT OemQueryColorProfile(ULONG queryMode, VOID* buffer, ULONG* size, ULONG* flags);

// The printer initialisation: device options, built-in watermarks, presets,
// key material and the printer data of a new printer.
void InitializePrinter(LPCWSTR printerName);
// The device's answers for a new printer, when the device options take
// them automatically: RECORD and AREA are filled through the device talk of
// the user-interface library UI (loaded by the caller; null skips the step),
// and AREA is stored as the printer's "DevOption" when the device answered.
void InitDeviceOptionsFromDevice(HMODULE ui, HANDLE printer, LPCWSTR printerName, OEMDEV* record,
                                 DevOptionArea* area);
// Writes "InitializeData" = 1.
void SetInitializeDataFlag(LPCWSTR printerName);
