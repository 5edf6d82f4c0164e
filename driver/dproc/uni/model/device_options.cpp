#include "model/device_options.h"

#include <cstring>
#include <vector>

#include "plat/kernel.h"
#include "plat/spooler.h"

DeviceOptionEntry* g_pDeviceOptionTable;
MediaTypeLists* g_pMediaTypeLists;
DevOptionArea g_DefaultDevOption = BuiltinDevOptionArea();

namespace {

template <typename T>
T* HeapArray(size_t n) {
  return static_cast<T*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n * sizeof(T)));
}

void HeapRelease(void* p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}

void CopyKey(CHAR (&dst)[32], LPCSTR key) {
  std::memset(dst, 0, sizeof(dst));
  std::strncpy(dst, key, sizeof(dst) - 1);
}

// The 32-bit value at offset 12 of the table's default entry.
bool ReadDefaultEntryValue(ModelDataFile* f, LPCSTR table, INT32* value) {
  const DWORD at = FindModelDataTable(f, table);
  ModelTableInfo info{};
  ModelTableEntry e{};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.dwDefaultEntry ||
      !ReadModelDataRecord(f, info.dwDefaultEntry, sizeof(e), &e))
    return false;
  *value = INT32(e.dwNext);
  return true;
}

}  // namespace

int DeviceOptionCount(const DeviceOptionEntry* table) {
  int n = 0;
  while (table && table[n].szKey[0]) ++n;
  return n;
}

FeatureOption* ReadDeviceOptionValues(ModelDataFile* f, const ModelTable* mt, LPCSTR option, INT32* selection) {
  if (!FindModelDataTable(f, option)) return nullptr;
  CHAR dflt[128] = {};
  ReadTableDefaultKey(f, option, dflt, sizeof(dflt));
  const bool interim = ModelNameEquals(option, "DevUserAuthentication") && !(mt && mt->bInterimAuthenticSetting);
  const bool fixedSecure = ModelNameEquals(option, "OpFixSecurePrint") && !(mt && mt->nFixSecurePrint == 2);
  std::vector<FeatureOption> values;
  WalkModelTableDisplayOrder(f, option, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (fixedSecure) return false;
    if (!key[0] || (interim && ModelNameEquals(key, "DevUserAuthentic_InterSV"))) return true;
    FeatureOption o{};
    o.cbSize = sizeof(o);
    CopyKey(o.szKey, key);
    o.nValue = INT32(values.size());
    o.nIconId = kOptionIconId;
    ReadModelDataWideString(f, e.dwValue16, o.szName, 48);
    if (selection && dflt[0] && ModelNameEquals(key, dflt)) *selection = o.nValue;
    values.push_back(o);
    return true;
  });
  auto* list = HeapArray<FeatureOption>(values.size() + 1);
  if (!list) return nullptr;
  if (!values.empty()) std::memcpy(list, values.data(), values.size() * sizeof(FeatureOption));
  list[values.size()].cbSize = sizeof(FeatureOption);
  return list;
}

DeviceOptionEntry* ReadDeviceOptionTable(ModelDataFile* f, const ModelTable* mt) {
  DevOptionArea& area = g_DefaultDevOption;
  area.nDevOptions = 0;
  std::memset(area.DevOptionSel, 0, sizeof(area.DevOptionSel));
  if (!FindModelDataTable(f, "DeviceOption")) return nullptr;
  std::vector<DeviceOptionEntry> options;
  WalkModelTableDisplayOrder(f, "DeviceOption", [&](DWORD i, DWORD, const ModelTableEntry& e, LPCSTR key) {
    // An entry without a key would end the list early: it is left out.
    if (!key[0]) return true;
    DeviceOptionEntry d{};
    d.cbSize = sizeof(d);
    CopyKey(d.szKey, key);
    d.nIndex = INT32(i);
    ReadModelDataWideString(f, e.dwValue16, d.szName, 48);
    options.push_back(d);
    return true;
  });
  auto* table = HeapArray<DeviceOptionEntry>(options.size() + 1);
  if (!table) return nullptr;
  if (!options.empty()) std::memcpy(table, options.data(), options.size() * sizeof(DeviceOptionEntry));
  table[options.size()].cbSize = sizeof(DeviceOptionEntry);
  INT32 selections[kMaxDeviceOptions] = {};
  for (size_t i = 0; i < options.size(); ++i) {
    table[i].pValues = ReadDeviceOptionValues(f, mt, table[i].szKey, i < kMaxDeviceOptions ? &selections[i] : nullptr);
    if (!table[i].pValues) {
      // An option without its value table makes the whole table unusable.
      FreeDeviceOptionTable(table);
      return nullptr;
    }
  }
  std::memcpy(area.DevOptionSel, selections, sizeof(selections));
  area.nDevOptions = INT32(options.size() < kMaxDeviceOptions ? options.size() : kMaxDeviceOptions);
  return table;
}

void FreeDeviceOptionTable(DeviceOptionEntry* table) {
  if (!table) return;
  for (int i = 0; table[i].szKey[0]; ++i) HeapRelease(table[i].pValues);
  HeapRelease(table);
}

BOOL ReadTableTextByKey(ModelDataFile* f, LPCSTR table, LPCSTR key, WCHAR* text48) {
  if (!text48) return FALSE;
  std::memset(text48, 0, 48 * sizeof(WCHAR));
  BOOL found = FALSE;
  WalkModelTableChain(f, table, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR k) {
    if (!ModelNameEquals(k, key)) return true;
    found = ReadModelDataWideString(f, e.dwValue16, text48, 48);
    return false;
  });
  return found;
}

void MakeOptionFromEntry(FeatureOption* dst, const FeatureOptionHead* src, const WCHAR* name) {
  std::memset(dst, 0, sizeof(*dst));
  dst->cbSize = sizeof(*dst);
  dst->nIconId = kOptionIconId;
  std::memcpy(dst->szKey, src->szKey, sizeof(dst->szKey) - 1);
  dst->nValue = src->nValue;
  for (int i = 0; name && i < 47 && name[i]; ++i) dst->szName[i] = name[i];
}

namespace {

// A catch-all record: prepared with size and icon; key, value and name only
// when the model names its text.
void MakeCatchAll(ModelDataFile* f, FeatureOption* r, LPCSTR table, LPCSTR key, INT32 value) {
  std::memset(r, 0, sizeof(*r));
  r->cbSize = sizeof(*r);
  r->nIconId = kOptionIconId;
  if (!ReadTableTextByKey(f, table, key, r->szName)) return;
  CopyKey(r->szKey, key);
  r->nValue = value;
}

FeatureOption* BuildMediaList(ModelDataFile* f, const void* source, LPCSTR table, LPCSTR key, INT32 value,
                              bool sizes) {
  const int n = OptionListCount(source);
  auto* list = HeapArray<FeatureOption>(size_t(n) + 2);
  if (!list) return nullptr;
  int out = 0;
  for (int i = 0; i < n; ++i) {
    const FeatureOptionHead* r = OptionListAt(source, i);
    // The sizes that depend on the document paper are no tray media.
    if (sizes && (!std::strcmp(r->szKey, "UsePaperSize") || !std::strcmp(r->szKey, "PaperSizeTwice") ||
                  !std::strcmp(r->szKey, "OutPaperAuto")))
      continue;
    const auto* name = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(r) + sizeof(FeatureOptionHead));
    MakeOptionFromEntry(&list[out++], r, name);
  }
  MakeCatchAll(f, &list[out], table, key, value);
  list[out + 1].cbSize = sizeof(FeatureOption);
  return list;
}

}  // namespace

void BuildOrientationMediaList(ModelDataFile* f, FeatureOption* dst) {
  int out = 0;
  const struct {
    const char* key;
    INT32 value;
  } rows[] = {{"MediaTypeList_Portrait", 1}, {"MediaTypeList_Landscape", 2}};
  for (const auto& row : rows) {
    WCHAR text[48];
    if (!ReadTableTextByKey(f, "MediaTypeList_Orient", row.key, text)) continue;
    FeatureOptionHead h{};
    CopyKey(h.szKey, row.key);
    h.nValue = row.value;
    MakeOptionFromEntry(&dst[out++], &h, text);
  }
  MakeCatchAll(f, &dst[out], "MediaTypeList_Orient", "MediaTypeList_Orient_Unknown", -1);
}

MediaTypeLists* BuildMediaTypeLists(ModelDataFile* f) {
  const ModelTable* mt = g_pModelTable;
  auto* lists = HeapArray<MediaTypeLists>(1);
  if (!lists) return nullptr;
  auto& l = lists->pList;
  l[kMediaSizes] = BuildMediaList(f, mt ? mt->pOutPaperSizeList : nullptr, "MediaTypeList_Size",
                                  "MediaTypeList_Size_Unknown", -1, true);
  l[kMediaOrientations] = HeapArray<FeatureOption>(4);
  if (l[kMediaOrientations]) BuildOrientationMediaList(f, l[kMediaOrientations]);
  l[kMediaTypes] = BuildMediaList(f, mt ? mt->pMediaTypeList : nullptr, "MediaTypeList_Type", "MediaTypeList_Type_Unknown",
                                  -1, false);
  l[kMediaWeights] = BuildMediaList(f, mt ? mt->pMediaWeightList : nullptr, "MediaTypeList_Weight",
                                    "MediaTypeList_Weight_Unknown", -1, false);
  l[kMediaColors] = BuildMediaList(f, mt ? mt->pMediaColorList : nullptr, "MediaTypeList_Color",
                                   "MediaTypeList_Color_Unknown", -1, false);
  l[kMediaHoles] = BuildMediaList(f, mt ? mt->pMediaPrePunchedList : nullptr, "MediaTypeList_Hole",
                                  "MediaTypeList_Hole_Unknown", 255, false);
  for (FeatureOption* p : l) {
    if (!p) {
      FreeMediaTypeLists(lists);
      return nullptr;
    }
  }
  return lists;
}

void FreeMediaTypeLists(MediaTypeLists* lists) {
  if (!lists) return;
  for (FeatureOption*& p : lists->pList) {
    HeapRelease(p);
    p = nullptr;
  }
  HeapRelease(lists);
}

BOOL ReadFixSettingData(HANDLE printer, FixSettingList* out) {
  if (!out) return FALSE;
  std::memset(out, 0, sizeof(*out));
  FixSettingList data{};
  DWORD type = 0, needed = 0;
  if (!printer ||
      GetPrinterDataW(printer, u"DD-FixSetting", &type, reinterpret_cast<BYTE*>(&data), sizeof(data), &needed) !=
          ERROR_SUCCESS ||
      needed != sizeof(data))
    return FALSE;
  // The texts are used terminated inside their fields, whatever was stored.
  for (FeatureSettingPair& p : data.Pairs) {
    p.key[31] = 0;
    p.value[31] = 0;
  }
  *out = data;
  return TRUE;
}

BOOL FixSettingListHas(const FixSettingList* list, LPCSTR key) {
  if (!list || !key) return FALSE;
  const INT32 n = list->nCount < 0 ? 0 : list->nCount > 4 ? 4 : list->nCount;
  for (INT32 i = 0; i < n; ++i) {
    CHAR k[33] = {};
    std::memcpy(k, list->Pairs[i].key, 32);
    if (ModelNameEquals(k, key)) return TRUE;
  }
  return FALSE;
}

void LoadExtraDefaults(ModelDataFile* f, LPCSTR localePaperKey) {
  DevOptionArea& a = g_DefaultDevOption;
  INT32 paper = 0, type = 0, weight = 0, color = 0, holes = 0;
  if (FindModelDataTable(f, "PaperSize")) {
    bool found = false;
    if (localePaperKey && *localePaperKey) {
      WalkModelTableDisplayOrder(f, "PaperSize", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR key) {
        if (!ModelNameEquals(key, localePaperKey)) return true;
        DWORD id = 0;
        found = ReadModelDataDword(f, offset + 16, &id);
        paper = INT32(id);
        return false;
      });
    }
    if (!found) {
      const DWORD at = FindModelDataTable(f, "PaperSize");
      ModelTableInfo info{};
      DWORD id = 0;
      if (ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) && info.dwDefaultEntry &&
          ReadModelDataDword(f, info.dwDefaultEntry + 16, &id))
        paper = INT32(id);
    }
  }
  ReadDefaultEntryValue(f, "MediaType", &type);
  ReadDefaultEntryValue(f, "MediaWeight", &weight);
  ReadDefaultEntryValue(f, "MediaColor", &color);
  ReadDefaultEntryValue(f, "MediaPrePunched", &holes);
  for (TrayMediaRecord& t : a.Trays) {
    if (INT16(paper)) t.nPaperSize = INT16(paper);
    if (INT16(type)) t.nMediaType = INT16(type);
    if (INT16(weight)) t.nMediaWeight = INT16(weight);
    if (INT16(color)) t.nMediaColor = INT16(color);
    if (BYTE(holes)) t.nHoles = BYTE(holes);
  }
  INT32 v;
  if (ReadDefaultEntryValue(f, "AutoAcquisition", &v)) a.AutoAcquisition = INT16(v);
  if (ReadDefaultEntryValue(f, "EMFSpool", &v)) a.EMFSpool = INT16(v);
  if (ReadDefaultEntryValue(f, "EncryptionKey", &v)) a.EncryptionKey = INT16(v);
  if (ReadDefaultEntryValue(f, "ConfirmFaxNumber", &v)) a.ConfirmFaxNumber = INT16(v);
  if (ReadDefaultEntryValue(f, "PopupUserSettingDlg", &v)) a.PopupUserSettingDlg = INT16(v);
  const ModelTable* mt = g_pModelTable;
  if (mt && mt->nFixSecurePrint == 2) a.FixSecurePrint = 0;
  else if (mt && mt->nFixSecurePrint == 1 && ReadDefaultEntryValue(f, "FixSecurePrint", &v)) a.FixSecurePrint = INT16(v);
}
