// The vendor (maker) name that names the driver's registry homes.
#pragma once

#include "plat/types.h"

inline constexpr DWORD kVendorNameUnits = 257;
// The vendor (maker) name that names the per-user key: built in, replaced at
// attach by the model data's "VendorName".
extern WCHAR g_szVendorName[kVendorNameUnits];
void ResetVendorName();
void SetVendorName(LPCWSTR name);
