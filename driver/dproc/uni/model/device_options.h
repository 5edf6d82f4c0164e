// What sits beside the model table: the device options with the value list
// of each, the six media-type lists of the tray media dialogs, the default
// device option area the model completes, and the settings that the
// device-dependent side fixed for a printer ("DD-FixSetting").
#pragma once

#include <cstddef>

#include "dev_settings.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model_data_file.h"
#include "plat/types.h"

#pragma pack(push, 1)
// One device option: its key, its position in the list, its display name
// and its values (FeatureOption records whose value is their position).
struct DeviceOptionEntry {
  INT32 cbSize;
  CHAR szKey[32];
  INT32 nIndex;
  INT32 reserved40;
  INT16 nIconId;
  INT16 reserved46;
  WCHAR szName[48];
  FeatureOption* pValues;
};
static_assert(sizeof(DeviceOptionEntry) == 152);
static_assert(offsetof(DeviceOptionEntry, pValues) == 144);

struct FixSettingList {
  INT32 nCount;
  FeatureSettingPair Pairs[4];
};
static_assert(sizeof(FixSettingList) == 260);
#pragma pack(pop)

// The six lists of the tray media dialogs, each ending at an empty key.
enum MediaTypeListId { kMediaSizes, kMediaOrientations, kMediaTypes, kMediaWeights, kMediaColors, kMediaHoles };
struct MediaTypeLists {
  FeatureOption* pList[6];
};

extern DeviceOptionEntry* g_pDeviceOptionTable;
extern MediaTypeLists* g_pMediaTypeLists;
// The device option area that resets copy: built-in values completed at load.
extern DevOptionArea g_DefaultDevOption;

int DeviceOptionCount(const DeviceOptionEntry* table);

DeviceOptionEntry* ReadDeviceOptionTable(ModelDataFile* f, const ModelTable* mt);
FeatureOption* ReadDeviceOptionValues(ModelDataFile* f, const ModelTable* mt, LPCSTR option, INT32* selection);
void FreeDeviceOptionTable(DeviceOptionEntry* table);

BOOL ReadTableTextByKey(ModelDataFile* f, LPCSTR table, LPCSTR key, WCHAR* text48);
void MakeOptionFromEntry(FeatureOption* dst, const FeatureOptionHead* src, const WCHAR* name);
void BuildOrientationMediaList(ModelDataFile* f, FeatureOption* dst);
MediaTypeLists* BuildMediaTypeLists(ModelDataFile* f);
void FreeMediaTypeLists(MediaTypeLists* lists);

BOOL ReadFixSettingData(HANDLE printer, FixSettingList* out);
BOOL FixSettingListHas(const FixSettingList* list, LPCSTR key);

void LoadExtraDefaults(ModelDataFile* f, LPCSTR localePaperKey);
