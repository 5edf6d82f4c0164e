#include "constraints/device_service_caps.h"

#include <algorithm>
#include <cstring>

#include "base/text_lines.h"
#include "constraints/hints.h"
#include "model/library_state.h"
#include "model/option_lists.h"
#include "plat/kernel.h"
#include "settings/device_option.h"
#include "settings/sheet_context.h"

namespace {

// Walks at most this many records of a list that should end at an empty key.
constexpr int kMaxRecords = 4096;

// A formatted tip line: a message slot's size with its end.
constexpr size_t kTipLineUnits = kMessageSlotUnits;

struct VersionName {
  const char* name;
  double value;
};
constexpr VersionName kVersionNames[] = {
    {"VERSION_INVALIDATE", 0},  {"VERSION_3_0", 3.0}, {"VERSION_3_1", 3.1},  {"VERSION_3_3", 3.3},
    {"VERSION_4_0", 4.0},       {"VERSION_51_1", 51.1}, {"VERSION_4_2", 4.2},
};

// Versions the driver's device talk does not use.
constexpr double kUnsupportedVersions[] = {0, 3.0, 3.1, 3.3, 4.0, 51.1};

// The index of the device option with that key, -1 when none. The device
// options keep a selection for the first entries only, so an entry beyond
// them counts as missing.
int FindDeviceOption(const DeviceOptionEntry* list, LPCSTR key) {
  if (!list) return -1;
  for (int i = 0; i < kMaxDeviceOptions && list[i].szKey[0]; ++i) {
    CHAR name[sizeof list[i].szKey + 1] = {};
    std::memcpy(name, list[i].szKey, sizeof list[i].szKey);
    if (CompareNameNoCase(name, key) == 0) return i;
  }
  return -1;
}

int CountOptions(const FeatureOption* values) {
  int n = 0;
  while (values && n < kMaxRecords && values[n].szKey[0]) ++n;
  return n;
}

// The options of a device option, with their number; null when the entry is
// missing or its first option has an empty key.
const FeatureOption* OptionsOf(const DeviceOptionEntry* list, LPCSTR key, int* count) {
  *count = 0;
  const int i = FindDeviceOption(list, key);
  if (i < 0 || !list[i].pValues || !list[i].pValues[0].szKey[0]) return nullptr;
  *count = CountOptions(list[i].pValues);
  return list[i].pValues;
}

const FeatureOption* OptionAt(const DeviceOptionEntry* list, LPCSTR key, int index) {
  int count = 0;
  const FeatureOption* values = OptionsOf(list, key, &count);
  return values && index >= 0 && index < count ? &values[index] : nullptr;
}

LPCSTR SelectedKey(const DevOptionArea* area, const DeviceOptionEntry* list, LPCSTR key) {
  if (!area) return nullptr;
  const int i = FindDeviceOption(list, key);
  if (i < 0) return nullptr;
  const FeatureOption* o = OptionAt(list, key, area->DevOptionSel[i]);
  return o ? o->szKey : nullptr;
}

// A key of a fixed 32-byte field as a terminated text.
struct Key33 {
  CHAR text[33] = {};
  explicit Key33(const CHAR (&field)[32]) { std::memcpy(text, field, sizeof field); }
};

// A display name of a 48-character field as a terminated text.
struct Name49 {
  WCHAR text[49] = {};
  explicit Name49(const WCHAR (&field)[48]) { std::memcpy(text, field, sizeof field); }
};

double VersionOfName(LPCSTR name) {
  for (const VersionName& v : kVersionNames)
    if (CompareNameNoCase(name, v.name) == 0) return v.value;
  return 0;
}

// Appends a formatted tip line (message n with text arguments) to the row.
void AppendFormattedTip(StopIconRow& row, INT32 n, std::initializer_list<plat::FormatArg> args) {
  const WCHAR* format = GetModelMessage(kToolChipStr, n);
  WCHAR line[kTipLineUnits] = {};
  plat::CheckedPrintfW(line, kTipLineUnits, format ? format : u"", args.begin(), args.size());
  AppendTextLineBounded(row.szText, kStopTipUnits, line);
}

}  // namespace

int CompareNameNoCase(LPCSTR a, LPCSTR b) { return ModelNameEquals(a, b) ? 0 : 1; }

int CountMachineTypes(const DeviceOptionEntry* list) {
  int count = 0;
  OptionsOf(list, "OpMachine", &count);
  return count;
}

int CountMachinePhases(const DeviceOptionEntry* list) {
  int count = 0;
  OptionsOf(list, "OpMachinePhase", &count);
  return count;
}

const WCHAR* GetMachineTypeName(int index, const DeviceOptionEntry* list) {
  const FeatureOption* o = OptionAt(list, "OpMachine", index);
  return o ? o->szName : nullptr;
}

LPCSTR GetSelectedMachineType(const DevOptionArea* area, const DeviceOptionEntry* list) {
  return SelectedKey(area, list, "OpMachine");
}

LPCSTR GetSelectedMachinePhase(const DevOptionArea* area, const DeviceOptionEntry* list) {
  return SelectedKey(area, list, "OpMachinePhase");
}

int FindMachinePhaseIndex(const DeviceOptionEntry* list, LPCSTR phaseKey) {
  if (!phaseKey) return -1;
  int count = 0;
  const FeatureOption* values = OptionsOf(list, "OpMachinePhase", &count);
  for (int l = 0; values && l < count; ++l)
    if (CompareNameNoCase(Key33(values[l].szKey).text, phaseKey) == 0) return l;
  return -1;
}

LPCSTR FindDeviceServiceVersionText(const ModelTable* mt, LPCSTR machineType) {
  if (!mt || !machineType || !mt->pMachineInfo) return nullptr;
  const auto* groups = static_cast<const MachineInfoGroup*>(mt->pMachineInfo);
  for (INT32 g = 0; g < mt->nMachineInfoCount; ++g) {
    const MachineInfoGroup& group = groups[g];
    if (!group.pItems || CompareNameNoCase(Key33(group.szName).text, machineType) != 0) continue;
    for (INT32 k = 0; k < group.nItems && group.pItems[k].szKey[0]; ++k) {
      const MachineInfoItem& item = group.pItems[k];
      if (CompareNameNoCase(Key33(item.szKey).text, "PVRAVersion") == 0 &&
          std::memchr(item.szValue, 0, sizeof item.szValue))
        return item.szValue;
    }
  }
  return nullptr;
}

NumberListNode* ParseNumberList(LPCSTR text) {
  if (!text) return nullptr;
  NumberListNode* head = nullptr;
  NumberListNode** tail = &head;
  const char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ',') ++p;
    const char* end = p;
    if (*p == ',') ++p;
    while (end > start && end[-1] == ' ') --end;
    const size_t length = size_t(end - start);
    // The node, its text and the text's end in one block.
    auto* node = static_cast<NumberListNode*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(NumberListNode) + length + 1));
    if (!node) break;
    node->pszText = reinterpret_cast<LPSTR>(node + 1);
    std::memcpy(node->pszText, start, length);
    node->dValue = VersionOfName(node->pszText);
    *tail = node;
    tail = &node->pNext;
  }
  return head;
}

void FreeNumberList(NumberListNode* list) {
  while (list) {
    NumberListNode* next = list->pNext;
    HeapFree(GetProcessHeap(), 0, list);
    list = next;
  }
}

double GetDeviceServiceVersion(const ModelTable* mt, const DeviceOptionEntry* list, LPCSTR machineType,
                               LPCSTR phaseKey) {
  if (!mt || !machineType) return 0;
  const int phase = phaseKey ? FindMachinePhaseIndex(list, phaseKey) : -1;
  NumberListNode* versions = ParseNumberList(FindDeviceServiceVersionText(mt, machineType));
  if (!versions) return 0;
  double value = versions->dValue;
  if (versions->pNext && phase >= 0) {
    const NumberListNode* n = versions;
    for (int i = 0; n && i < phase; ++i) n = n->pNext;
    value = n ? n->dValue : 0;
  }
  FreeNumberList(versions);
  return value;
}

double GetCurrentDeviceServiceVersion(const DevOptionArea* area, const ModelTable* mt,
                                      const DeviceOptionEntry* list) {
  return GetDeviceServiceVersion(mt, list, GetSelectedMachineType(area, list), GetSelectedMachinePhase(area, list));
}

BOOL IsDeviceServiceVersionSupported(double version) {
  return std::find(std::begin(kUnsupportedVersions), std::end(kUnsupportedVersions), version) ==
                 std::end(kUnsupportedVersions)
             ? 1
             : 0;
}

double GetAcquiredDeviceServiceVersion(int count, const AcquiredOptionItem* items, const ModelTable* mt,
                                       const DeviceOptionEntry* list) {
  if (!items) return 0;
  const AcquiredOptionItem* machine = nullptr;
  const AcquiredOptionItem* phase = nullptr;
  for (int i = 0; i < count; ++i) {
    const Key33 key(items[i].szKey);
    if (!machine && CompareNameNoCase(key.text, "OpMachine") == 0) machine = &items[i];
    if (!phase && CompareNameNoCase(key.text, "OpMachinePhase") == 0) phase = &items[i];
  }
  if (!machine) return 0;
  const Key33 machineKey(machine->szAnswer);
  if (!phase) return GetDeviceServiceVersion(mt, list, machineKey.text, nullptr);
  const Key33 phaseKey(phase->szAnswer);
  return GetDeviceServiceVersion(mt, list, machineKey.text, phaseKey.text);
}

BOOL IsAcquiredMachineTypeSelected(const DevOptionArea* area, int count, const AcquiredOptionItem* items,
                                   const DeviceOptionEntry* list) {
  const LPCSTR selected = GetSelectedMachineType(area, list);
  if (!selected || !items || count <= 0) return 1;
  for (int i = 0; i < count; ++i) {
    if (CompareNameNoCase(Key33(items[i].szKey).text, "OpMachine") != 0) continue;
    // The answer and the selected key are compared over 31 characters.
    CHAR answer[32] = {}, mine[32] = {};
    std::memcpy(answer, items[i].szAnswer, 31);
    std::strncpy(mine, selected, 31);
    if (CompareNameNoCase(answer, mine) != 0) return 0;
  }
  return 1;
}

BOOL IsUserAuthenticationOn(const DevOptionArea* area, const ModelTable* mt, const DeviceOptionEntry* list) {
  if (!mt || !mt->bUserAuthentication) return 0;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_Dis")) return 0;
  if (IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV"))
    return mt->bInterimAuthenticSetting ? 1 : 0;
  return 1;
}

BOOL IsAccountTrackOn(const DevOptionArea* area, const ModelTable* mt, const DeviceOptionEntry* list) {
  if (!mt || !mt->bAccountTrackSetting) return 0;
  return IsDevOptionSetTo(area, list, "DevAccountTrack", "DevAccountTrack_Dis") ? 0 : 1;
}

BOOL IsMiddleServerAuthSelected(const DevOptionArea* area, const ModelTable* mt, const DeviceOptionEntry* list) {
  return mt && mt->bInterimAuthenticSetting &&
                 IsDevOptionSetTo(area, list, "DevUserAuthentication", "DevUserAuthentic_InterSV")
             ? 1
             : 0;
}

int ParseEncryptionSettingType(LPCSTR text) {
  if (!text) return 0;
  if (CompareNameNoCase(text, "FactoryDefault") == 0) return 1;
  if (CompareNameNoCase(text, "UserDefined") == 0) return 2;
  if (CompareNameNoCase(text, "Unidentified") == 0) return 3;
  return 0;
}

void CheckDeviceServicePasswordIcon(HWND dialog, StopIconRow& row) {
  const ModelTable* mt = g_pModelTable;
  const DeviceOptionEntry* list = g_pDeviceOptionTable;
  if (!mt || !mt->bPVRADriverUserPassword) return;
  const BYTE* ui = GetSheetUiState(GetDlgUserData(dialog));
  INT32 serviceFlag = 0;
  if (ui) std::memcpy(&serviceFlag, ui + sheet::kUiDeviceServiceFlag, sizeof serviceFlag);
  if (!ui || serviceFlag != 0) return;

  const int machines = CountMachineTypes(list);
  const int phases = CountMachinePhases(list);
  for (int j = 0; j < machines; ++j) {
    const FeatureOption* machine = OptionAt(list, "OpMachine", j);
    if (!machine) break;
    const Key33 machineKey(machine->szKey);
    const Name49 machineName(machine->szName);  // GetMachineTypeName(j), terminated
    NumberListNode* versions = ParseNumberList(FindDeviceServiceVersionText(mt, machineKey.text));
    const bool perPhase = versions && versions->pNext;
    FreeNumberList(versions);
    if (perPhase && phases > 0 && IsToolChipPresent(331)) {
      for (int l = 0; l < phases; ++l) {
        const FeatureOption* phase = OptionAt(list, "OpMachinePhase", l);
        if (!phase) break;
        const Key33 phaseKey(phase->szKey);
        if (!IsDeviceServiceVersionSupported(GetDeviceServiceVersion(mt, list, machineKey.text, phaseKey.text)))
          continue;
        row.bStop = 1;
        PrefixStopTip(row, 1);
        AppendFormattedTip(row, 331, {machineName.text, Name49(phase->szName).text});
      }
    } else if (IsToolChipPresent(330) &&
               IsDeviceServiceVersionSupported(GetDeviceServiceVersion(mt, list, machineKey.text, nullptr))) {
      row.bStop = 1;
      PrefixStopTip(row, 1);
      AppendFormattedTip(row, 330, {machineName.text});
    }
  }
}
