// The device-communication library (ZEMRAW_B beside the library, ZEMRAA_B
// and ZEMRAS_B in the other kits; driver/ddproc/bdc) and the device
// information it gives: bound by name for each call, its answers turned into
// option values and tray media keys through rule tables.
#pragma once

#include <cstddef>
#include <string>

#include "bdc_api.h"
#include "mib_queries.h"
#include "plat/types.h"
#include "usb_status.h"

struct BdcBinding {
  HMODULE hModule;
  void* proc[kBdcEntryPoints];
  BYTE reserved[256 - 8 - kBdcEntryPoints * 8];
};
static_assert(sizeof(BdcBinding) == 256);

BOOL BindBdcLibrary(LPCWSTR path, BdcBinding* binding);
void UnbindBdcLibrary(BdcBinding* binding);
// This library's folder, with a trailing separator.
std::u16string GetModuleFolder();
BOOL IsBdcLibraryUsable(LPCWSTR folder);

ZEMRA_EXPORT BOOL DDProc_GetPrinterInfo_MIB(LPCSTR host, INT32* supported, DWORD optionCount, MibOptionItem* options,
                                            DWORD trayCount, TrayMediaItem* trays);
