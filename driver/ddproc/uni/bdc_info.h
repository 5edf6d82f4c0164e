// The device-communication library (ZEMRAW_B, outside the package) and the
// device information it gives: bound by name for each call, its answers
// turned into option values and tray media keys through rule tables.
#pragma once

#include <cstddef>
#include <string>

#include "mib_queries.h"
#include "plat/types.h"
#include "usb_status.h"

#pragma pack(push, 1)

// The address record every device call receives.
struct BdcDeviceAddress {
  INT32 nOne1;
  INT32 nOne2;
  CHAR szHost[64];
  INT32 nCommValue;  // what the communication information reports
  BYTE reserved_76[256];
  CHAR szEmpty[64];
  CHAR szCommunity[32];
};
static_assert(sizeof(BdcDeviceAddress) == 428);
static_assert(offsetof(BdcDeviceAddress, nCommValue) == 72);
static_assert(offsetof(BdcDeviceAddress, szEmpty) == 332);
static_assert(offsetof(BdcDeviceAddress, szCommunity) == 396);

#pragma pack(pop)

// Entry points, in binding order.
typedef INT32 (*PFN_BdcGetLibVersion)(INT32* status, BYTE* version16);
typedef INT32 (*PFN_BdcGetDevCommInfo)(LPCSTR host, INT32* status, BYTE* info336);
typedef INT32 (*PFN_BdcGetDevNameEx)(BdcDeviceAddress* addr, INT32 kind, INT32* status, BYTE* name836);
typedef INT32 (*PFN_BdcGetList)(BdcDeviceAddress* addr, INT32* count, INT32* status, BYTE* entries);
typedef INT32 (*PFN_BdcGetInputTrayInfoEx)(BdcDeviceAddress* addr, INT32* count, INT32 kind, INT32* status,
                                           BYTE* entries);
typedef INT32 (*PFN_BdcGetMediaPathInfo)(BdcDeviceAddress* addr, INT32* status, BYTE* record8);

inline constexpr int kBdcEntryPoints = 22;
extern const char* const kBdcEntryNames[kBdcEntryPoints];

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

ZEMRA_EXPORT BOOL DDProc_IsEnableBdcLib();
ZEMRA_EXPORT BOOL DDProc_GetPrinterInfo_MIB2(INT32 mask, INT32 skipModelCheck, LPCSTR host, INT32* supported,
                                             DWORD optionCount, MibOptionItem* options, DWORD trayCount,
                                             TrayMediaItem* trays);
ZEMRA_EXPORT BOOL DDProc_GetPrinterInfo_MIB(LPCSTR host, INT32* supported, DWORD optionCount, MibOptionItem* options,
                                            DWORD trayCount, TrayMediaItem* trays);
