// Device queries over SNMP: installed options, consumables, overlay forms
// and colour profiles, from read-only tables of object identifiers and rules.
#pragma once

#include "device_library_exports.h"
#include "plat/types.h"

#pragma pack(push, 1)

// One rule of the option query table.
struct MibCondition {
  CHAR szName[32];    // the option value the rule yields
  CHAR szOid[256];    // dotted, leading dot; empty: the rule always yields
  CHAR szSuffix[32];  // instance suffix, such as ".0"
  INT32 nMatchKind;   // kMibMatch*
  CHAR szMatch[256];
};

enum : INT32 { kMibMatchExists = 0, kMibMatchInteger = 1, kMibMatchText = 2, kMibMatchOid = 3 };

struct MibQueryRow {
  CHAR szKey[32];
  UINT32 nConditions;
  MibCondition* pConditions;
};

struct MibQueryTable {
  UINT32 nRows;
  MibQueryRow* pRows;
};

// One row of the consumables table.
struct MrkSupItem {
  CHAR szKey[32];
  INT32 nKind;  // kMrkSup*
  INT32 nFlag;
  INT32 nStateVariant;
  CHAR szSuffix[32];
  INT32 crColor;
};

enum : INT32 { kMrkSupNone = 0, kMrkSupLevel = 1, kMrkSupState = 2, kMrkSupUnasked = 3, kMrkSupEnd = 999 };

struct MrkSupReqInfo {
  CHAR szCapacityOid[256];
  CHAR szLevelOid[256];
  UINT32 nRows;
  MrkSupItem* pRows;
};

struct MibStorageName {
  CHAR szName[32];
  INT32 nCode;
};

struct OvlReqInfo {
  CHAR szNameOid[256];
  CHAR szTextOid[256];
  CHAR szThirdOid[256];
  UINT32 nStorage;
  MibStorageName* pStorage;
};

struct CMProfReqInfo {
  CHAR szFirstTextOid[256];
  CHAR szSecondTextOid[256];
  CHAR szClassOid[256];
  CHAR szStorageOid[256];
  UINT32 nStorage;
  MibStorageName* pStorage;
};

// Items exchanged with the caller.
struct MibOptionItem {
  CHAR szKey[32];    // in
  CHAR szValue[32];  // out; empty when unknown
};
static_assert(sizeof(MibOptionItem) == 64);

struct MrkSupRequestItem {
  CHAR szKey[32];
  INT32 nKind;
  INT32 nLevel;
  INT32 crColor;
};
static_assert(sizeof(MrkSupRequestItem) == 44);

struct OverlayFormEntry {
  CHAR szText[128];  // second text column
  CHAR szName[128];
  CHAR szStorage[32];
};
static_assert(sizeof(OverlayFormEntry) == 288);

struct DeviceFormList {
  UINT32 nCount;
  OverlayFormEntry* pEntries;
};

struct ProfileEntry {
  CHAR szFirstText[128];
  CHAR szSecondText[128];
  CHAR szStorage[32];
  INT32 nColorSpace;
};
static_assert(sizeof(ProfileEntry) == 292);

struct ProfileListHead {
  UINT32 nCount;
  ProfileEntry* pEntries;
};

struct DeviceProfileList {
  ProfileListHead lists[3];  // A, B, C
};

#pragma pack(pop)

// The model's device-link switch, which the profile walk reads (set by the
// library from its model data; 0 when there is none).
extern INT32 g_bMibUseDeviceLinkProfile;

// Bounds of a walk over one of the device's lists (overlay forms, colour
// profiles): at most nMaxIndex indexes and at most nBudgetMs milliseconds in
// all, read on pNow before each index. A device that answers every index
// would otherwise keep a walk going for 32,767 indexes, a request or more
// each. A walk that reaches either bound ends there, with the entries found
// so far, as at the end of the list. Tests set their own clock and bounds.
struct MibWalkBounds {
  DWORD nMaxIndex;      // 32,767
  ULONGLONG nBudgetMs;  // 30,000
  ULONGLONG (*pNow)();  // monotonic milliseconds (GetTickCount64)
};
extern MibWalkBounds g_MibWalkBounds;


ZEMRA_EXPORT BOOL MIB_OptionRequest(LPCSTR host, DWORD count, MibOptionItem* items);
ZEMRA_EXPORT DeviceFormList* MIB_OverlayRequest(LPCSTR host, INT32 filter);
ZEMRA_EXPORT DeviceProfileList* MIB_ProfileRequest(LPCSTR host);
ZEMRA_EXPORT void MIB_FreeOverlayInfo(void* list);
ZEMRA_EXPORT void MIB_FreeProfileInfo(void* list);
ZEMRA_EXPORT MibQueryTable* MIB_ModelCheckInfo();
ZEMRA_EXPORT MibQueryTable* MIB_OptionReqInfo();
ZEMRA_EXPORT MrkSupReqInfo* MIB_MrkSupReqInfo();
ZEMRA_EXPORT OvlReqInfo* MIB_OvlReqInfo();
ZEMRA_EXPORT CMProfReqInfo* MIB_CMProfReqInfo();
