// Model-data queries about the device's web service: the interface version a
// machine type and phase offer (from the "PVRAVersion" item of the model's
// machine information table and the device options "OpMachine" and
// "OpMachinePhase"), whether that version is one the driver can talk to, and
// the authentication and account-track tests of the device options. Also the
// stop icon of the device web-service password (icon 3283 of the acquisition
// setting dialog), which lists the machine types and phases that take it.
#pragma once

#include <cstddef>

#include "constraints/stop_icons.h"
#include "dev_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "plat/types.h"

namespace sheet {
// The device web-service flag of the SheetUiState (32-bit): the acquisition
// setting dialog sets it at its start when the machine type and phase stored
// in the device options have a supported web-service version, and keeps it at
// 0 otherwise (no stored device answer, or no usable version). No table of
// the sheet's fields places it, so it takes the free word right after the
// device-query state (283) and before the copy of the custom paper data (363).
inline constexpr size_t kUiDeviceServiceFlag = 287;
}  // namespace sheet

// 0 when the two names are equal without regard to ASCII case over the
// longer of the two lengths (a name that is a prefix of the other differs);
// non-zero otherwise and when either is null.
int CompareNameNoCase(LPCSTR a, LPCSTR b);

// Options of the device option "OpMachine" (or "OpMachinePhase"): 0 without
// a list, without that entry or when its first option has an empty key.
int CountMachineTypes(const DeviceOptionEntry* list = g_pDeviceOptionTable);
int CountMachinePhases(const DeviceOptionEntry* list = g_pDeviceOptionTable);
// The display name of option `index` of "OpMachine"; null when there is none.
const WCHAR* GetMachineTypeName(int index, const DeviceOptionEntry* list = g_pDeviceOptionTable);

// The key of the option selected for "OpMachine" / "OpMachinePhase" in the
// device options; null when the entry is missing or its selection names no
// option.
LPCSTR GetSelectedMachineType(const DevOptionArea* area, const DeviceOptionEntry* list = g_pDeviceOptionTable);
LPCSTR GetSelectedMachinePhase(const DevOptionArea* area, const DeviceOptionEntry* list = g_pDeviceOptionTable);
// Position of the "OpMachinePhase" option with that key; -1 for a null or
// unknown key.
int FindMachinePhaseIndex(const DeviceOptionEntry* list, LPCSTR phaseKey);

// The value text of the item "PVRAVersion" of the first machine-type record
// with that key that has one; null when none or an argument is null.
LPCSTR FindDeviceServiceVersionText(const ModelTable* mt, LPCSTR machineType);

// The parsed version list: one node per comma-separated item, blanks around
// the item removed, its value from the table of version names (0 for a name
// the table lacks). Each node and its text are one zero-filled allocation.
struct NumberListNode {
  LPSTR pszText;  // the item, stored behind the node
  double dValue;
  NumberListNode* pNext;
};
static_assert(sizeof(NumberListNode) == 24);

// Null for a null or empty text; a failed allocation ends the list there.
NumberListNode* ParseNumberList(LPCSTR text);
void FreeNumberList(NumberListNode* list);

// The interface version of a machine type and (optionally) phase; 0 when it
// cannot be found.
double GetDeviceServiceVersion(const ModelTable* mt, const DeviceOptionEntry* list, LPCSTR machineType,
                               LPCSTR phaseKey);
// The version of the machine type and phase selected in the device options.
double GetCurrentDeviceServiceVersion(const DevOptionArea* area, const ModelTable* mt = g_pModelTable,
                                      const DeviceOptionEntry* list = g_pDeviceOptionTable);
// 0 for the versions 0, 3.0, 3.1, 3.3, 4.0 and 51.1; 1 for any other.
BOOL IsDeviceServiceVersionSupported(double version);

// An item of a device-option acquisition request: the device option's key,
// then the key of the option the device answered (each 32 bytes, 8-bit, not
// necessarily terminated).
#pragma pack(push, 1)
struct AcquiredOptionItem {
  CHAR szKey[32];
  CHAR szAnswer[32];
};
#pragma pack(pop)
static_assert(sizeof(AcquiredOptionItem) == 64);

// The version for the machine type and phase the device answered; 0 without
// an "OpMachine" item.
double GetAcquiredDeviceServiceVersion(int count, const AcquiredOptionItem* items,
                                       const ModelTable* mt = g_pModelTable,
                                       const DeviceOptionEntry* list = g_pDeviceOptionTable);
// 0 when the device answered another machine type than the one selected in
// the device options; 1 otherwise (also without an "OpMachine" entry or items).
BOOL IsAcquiredMachineTypeSelected(const DevOptionArea* area, int count, const AcquiredOptionItem* items,
                                   const DeviceOptionEntry* list = g_pDeviceOptionTable);

// Authentication and account track as the model switches and the device
// options decide.
BOOL IsUserAuthenticationOn(const DevOptionArea* area, const ModelTable* mt = g_pModelTable,
                            const DeviceOptionEntry* list = g_pDeviceOptionTable);
BOOL IsAccountTrackOn(const DevOptionArea* area, const ModelTable* mt = g_pModelTable,
                      const DeviceOptionEntry* list = g_pDeviceOptionTable);
BOOL IsMiddleServerAuthSelected(const DevOptionArea* area, const ModelTable* mt = g_pModelTable,
                                const DeviceOptionEntry* list = g_pDeviceOptionTable);

// 1 "FactoryDefault", 2 "UserDefined", 3 "Unidentified" (without case); 0
// for anything else and null.
int ParseEncryptionSettingType(LPCSTR text);

// Icon 3283: while the model takes a device web-service password and the
// sheet's device web-service flag is 0, lists under header message 1 the
// machine types (message 330) or machine types and phases (message 331) whose
// version is supported.
void CheckDeviceServicePasswordIcon(HWND dialog, StopIconRow& row);
