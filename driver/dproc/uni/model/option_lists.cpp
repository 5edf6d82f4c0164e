#include "model/option_lists.h"

#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "model/option_texts.h"
#include "model/paper_list.h"
#include "plat/kernel.h"

namespace {

constexpr const char* kTrayListNames[kTrayListTables] = {"FCoverTray",   "BCoverTray", "SeparatePageTray",
                                                         "OHPIntTray",   "PIFrontCover", "PIBackCover",
                                                         "PerPageListPaperSrc"};

const PaperSourceRow kBuiltInPaperSources[kPaperSourceRows] = {
    {"InTrayAuto", 7, "", {"", "", "", "", "", "", ""}},
    {"SAMEASBODY", 32767, "", {"FCover_Auto", "BCover_Auto", "SPage_Auto", "", "", "", "PPSTraySameAsBody"}},
    {"InTray1", 257, "", {"FCover_Tray1", "BCover_Tray1", "SPage_Tray1", "OHPInt_Tray1", "", "", "PPSTray1"}},
    {"InTray2", 258, "", {"FCover_Tray2", "BCover_Tray2", "SPage_Tray2", "OHPInt_Tray2", "", "", "PPSTray2"}},
    {"InTray3", 259, "", {"FCover_Tray3", "BCover_Tray3", "SPage_Tray3", "OHPInt_Tray3", "", "", "PPSTray3"}},
    {"InTray4", 260, "", {"FCover_Tray4", "BCover_Tray4", "SPage_Tray4", "OHPInt_Tray4", "", "", "PPSTray4"}},
    {"InTray5", 261, "", {"FCover_Tray5", "BCover_Tray5", "SPage_Tray5", "OHPInt_Tray5", "", "", "PPSTray5"}},
    {"InTrayManual", 4, "", {"FCover_Manual", "BCover_Manual", "SPage_Manual", "OHPInt_Manual", "", "", "PPSMANUAL"}},
    {"PITray1", 1001, "", {"", "", "", "", "PIFTray1", "PIBTray1", "PPSPITray1"}},
    {"PITray2", 1002, "", {"", "", "", "", "PIFTray2", "PIBTray2", "PPSPITray2"}},
    {"InTrayLCT", 1000, "", {"FCover_LCT", "BCover_LCT", "", "OHPInt_LCT", "", "", "PPSLCT"}},
    {},
};

constexpr FeatureOption Opt(const char* key, INT32 value) {
  FeatureOption o{};
  o.cbSize = sizeof(FeatureOption);
  for (int i = 0; key[i] && i < 31; ++i) o.szKey[i] = key[i];
  o.nValue = value;
  o.nIconId = kOptionIconId;
  return o;
}
constexpr FeatureOption End() {
  FeatureOption o{};
  o.cbSize = sizeof(FeatureOption);
  return o;
}

// The cover kinds: the driver's own covers and the device's. The lists the
// sheets show start as copies of these rows and take the model's texts.
constexpr std::array<FeatureOption, 4> kFrontCoverDriverRows{
    {Opt("Blank_FCover", 1), Opt("Print_S_FCover", 2), Opt("Print_D_FCover", 3), End()}};
constexpr std::array<FeatureOption, 3> kFrontCoverDeviceRows{{Opt("Blank_FCover_PJL", 4), Opt("Print_FCover_PJL", 5), End()}};
constexpr std::array<FeatureOption, 4> kBackCoverDriverRows{
    {Opt("Blank_BCover", 1), Opt("Print_S_BCover", 2), Opt("Print_D_BCover", 3), End()}};
constexpr std::array<FeatureOption, 3> kBackCoverDeviceRows{{Opt("Blank_BCover_PJL", 4), Opt("Print_BCover_PJL", 5), End()}};
std::array<FeatureOption, 4> g_FrontCoverDriver = kFrontCoverDriverRows;
std::array<FeatureOption, 3> g_FrontCoverDevice = kFrontCoverDeviceRows;
std::array<FeatureOption, 4> g_BackCoverDriver = kBackCoverDriverRows;
std::array<FeatureOption, 3> g_BackCoverDevice = kBackCoverDeviceRows;
FeatureOption* const kFrontCoverDriver = g_FrontCoverDriver.data();
FeatureOption* const kFrontCoverDevice = g_FrontCoverDevice.data();
FeatureOption* const kBackCoverDriver = g_BackCoverDriver.data();
FeatureOption* const kBackCoverDevice = g_BackCoverDevice.data();

INT32 Get32(const BYTE* p) {
  INT32 v;
  std::memcpy(&v, p, 4);
  return v;
}

void CopyKey(CHAR (&dst)[32], LPCSTR key) {
  std::memset(dst, 0, sizeof(dst));
  std::strncpy(dst, key, sizeof(dst) - 1);
}

// The 8-bit text of an entry: the bytes as stored, not forced to end in zero.
template <size_t N>
void CopyText(CHAR (&dst)[N], const BYTE* src) {
  std::memcpy(dst, src, N);
}

template <typename R>
void FillHead(ModelDataFile* f, R& r, LPCSTR key, const ModelTableEntry& e, INT32 value) {
  CopyKey(r.szKey, key);
  r.nValue = value;
  r.nIconId = kOptionIconId;
  if constexpr (requires { r.szName; }) ReadModelDataWideString(f, e.dwValue16, r.szName, std::size(r.szName));
}

// Builds a list from a table in display order: every entry is read whole in
// its file form (form bytes) and handed to fill; an entry that cannot be
// read leaves its record empty but for the size, which ends the list for
// every reader. The block holds one more record, the end record.
template <typename R, typename Fill>
R* BuildList(ModelDataFile* f, LPCSTR table, DWORD form, Fill fill) {
  if (!FindModelDataTable(f, table)) return nullptr;
  std::vector<R> records;
  std::vector<BYTE> entry(form);
  WalkModelTableDisplayOrder(f, table, [&](DWORD i, DWORD offset, const ModelTableEntry& e, LPCSTR key) {
    R r{};
    if (ReadModelDataRecord(f, offset, form, entry.data())) fill(r, entry.data(), key, e, i);
    r.cbSize = sizeof(R);
    records.push_back(r);
    return true;
  });
  auto* out = static_cast<R*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (records.size() + 1) * sizeof(R)));
  if (!out) return nullptr;
  if (!records.empty()) std::memcpy(out, records.data(), records.size() * sizeof(R));
  out[records.size()].cbSize = sizeof(R);
  return out;
}

// The common list of 148-byte entries: value at 12, 8-bit text at 16.
template <typename R>
R* BuildTextList(ModelDataFile* f, LPCSTR table, INT16 icon) {
  return BuildList<R>(f, table, 148, [&](R& r, const BYTE* p, LPCSTR key, const ModelTableEntry& e, DWORD) {
    FillHead(f, r, key, e, Get32(p + 12));
    r.nIconId = icon;
    if constexpr (requires { r.szText; }) CopyText(r.szText, p + 16);
  });
}

int TrayListColumn(LPCSTR table) {
  for (int i = 0; i < kTrayListTables; ++i)
    if (ModelNameEquals(table, kTrayListNames[i])) return i;
  return -1;
}

// The number at the last digit character of a key (0 without digits).
INT32 NumberAtLastDigit(LPCSTR key) {
  INT32 v = 0;
  for (const char* p = key; *p; ++p)
    if (*p >= '0' && *p <= '9') v = ParseDecimalInt(p);
  return v;
}

bool EndsWithNoCase(LPCSTR text, LPCSTR tail) {
  const size_t n = std::strlen(text), m = std::strlen(tail);
  return m < n && ModelNameEquals(text + (n - m), tail);
}

}  // namespace

PaperSourceRow g_PaperSourceTable[kPaperSourceRows];
const FeatureOption kBindingEdgeTable[5] = {Opt("AutoBinding", 14), Opt("LeftBinding", 15), Opt("RightBinding", 16),
                                            Opt("TopBinding", 17), End()};
BuiltInOptionListRow g_BuiltInOptionListTable[] = {
    {"FrontCover_op", kFrontCoverDevice},
    {"BackCover_op", kBackCoverDevice},
    {nullptr, nullptr},
};

void ResetPaperSourceRows(PaperSourceRow* rows) {
  std::memcpy(rows, kBuiltInPaperSources, sizeof(kBuiltInPaperSources));
}

void ResetPaperSourceTable() {
  ResetPaperSourceRows(g_PaperSourceTable);
  g_BuiltInOptionListTable[0].list = kFrontCoverDevice;
  g_BuiltInOptionListTable[1].list = kBackCoverDevice;
}

int OptionListCount(const void* list) {
  if (!list) return 0;
  int n = 0;
  while (OptionListAt(list, n)) ++n;
  return n;
}

const FeatureOptionHead* OptionListAt(const void* list, int index) {
  if (!list || index < 0) return nullptr;
  const auto* first = static_cast<const FeatureOptionHead*>(list);
  const INT32 size = first->cbSize;
  if (size < INT32(sizeof(FeatureOptionHead))) return nullptr;
  const BYTE* base = static_cast<const BYTE*>(list);
  for (int i = 0; i <= index; ++i) {
    const auto* r = reinterpret_cast<const FeatureOptionHead*>(base + size_t(i) * size_t(size));
    if (!r->szKey[0]) return nullptr;
    if (i == index) return r;
  }
  return nullptr;
}

const FeatureOptionHead* FindOptionByKey(const void* list, LPCSTR key) {
  if (!key) return nullptr;
  for (int i = 0; const FeatureOptionHead* r = OptionListAt(list, i); ++i)
    if (ModelNameEquals(r->szKey, key)) return r;
  return nullptr;
}

const FeatureOption* GetBuiltInOptionList(LPCSTR feature) {
  for (const BuiltInOptionListRow* r = g_BuiltInOptionListTable; r->feature; ++r)
    if (ModelNameEquals(r->feature, feature)) return r->list;
  return nullptr;
}

void ReadNumberingDensityList(ModelDataFile* f, ModelTable* mt) {
  mt->pNMEDensityList = BuildList<FeatureOption>(f, "NME_Density", 16, [&](FeatureOption& r, const BYTE*, LPCSTR key,
                                                                           const ModelTableEntry& e, DWORD) {
    const INT32 v = ModelNameEquals(key, "NME_Density_Light") ? 1 : ModelNameEquals(key, "NME_Density_Dark") ? 3 : 2;
    FillHead(f, r, key, e, v);
  });
}

void ReadMachineInfoTable(ModelDataFile* f, ModelTable* mt) {
  const DWORD at = FindModelDataTable(f, "MachineInfo");
  ModelTableInfo info{};
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info)) return;
  // A count that the image cannot hold is damage: no groups.
  const DWORD limit = f->cbImage / 40;
  if (info.count > limit) return;
  auto* groups = static_cast<MachineInfoGroup*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (size_t(info.count) + 1) * sizeof(MachineInfoGroup)));
  if (!groups) return;
  mt->pMachineInfo = groups;
  mt->nMachineInfoCount = INT32(info.count + 1);
  for (DWORD i = 0; i < info.count; ++i) {
    DWORD offset = 0;
    BYTE rec[40];
    if (!ReadModelDataDword(f, info.dwDisplayOrder + 4 * i, &offset) || !ReadModelDataRecord(f, offset, sizeof(rec), rec))
      continue;
    MachineInfoGroup& g = groups[i];
    std::memcpy(g.szName, rec, 31);
    const DWORD count = DWORD(Get32(rec + 32));
    const DWORD items = DWORD(Get32(rec + 36));
    if (count > f->cbImage / sizeof(MachineInfoItem)) continue;  // more than the file can hold
    g.pItems = static_cast<MachineInfoItem*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (size_t(count) + 1) * sizeof(MachineInfoItem)));
    if (!g.pItems) continue;
    g.nItems = INT32(count + 1);
    for (DWORD k = 0; k < count; ++k) {
      MachineInfoItem item{};
      if (!ReadModelDataRecord(f, items + k * DWORD(sizeof(item)), sizeof(item), &item)) break;
      item.szKey[31] = 0;
      item.szValue[127] = 0;
      g.pItems[k] = item;
    }
  }
}

void FreeMachineInfoTable(ModelTable* mt) {
  auto* groups = static_cast<MachineInfoGroup*>(mt->pMachineInfo);
  if (!groups) return;
  for (INT32 i = 0; i < mt->nMachineInfoCount; ++i) {
    if (groups[i].pItems) HeapFree(GetProcessHeap(), 0, groups[i].pItems);
    groups[i].pItems = nullptr;
  }
}

void ReadOutPaperSizeList(ModelDataFile* f, ModelTable* mt) {
  mt->pOutPaperSizeList = BuildList<OutPaperSizeEntry>(
      f, "OutPaperSize", 320, [&](OutPaperSizeEntry& r, const BYTE* p, LPCSTR key, const ModelTableEntry& e, DWORD) {
        FillHead(f, r, key, e, Get32(p + 16));
        std::memcpy(r.szName2, r.szName, sizeof(r.szName));
        ReadModelDataWideString(f, DWORD(Get32(p + 308)), r.szAltName, 48);
        std::memcpy(r.szAltName2, r.szAltName, sizeof(r.szAltName));
        r.Values[0] = Get32(p + 312);
        r.Values[1] = Get32(p + 316);
      });
}

void ReadMediaTypeList(ModelDataFile* f, ModelTable* mt) {
  mt->pMediaTypeList = BuildList<TextOption240>(
      f, "MediaType", 156, [&](TextOption240& r, const BYTE* p, LPCSTR key, const ModelTableEntry& e, DWORD) {
        FillHead(f, r, key, e, Get32(p + 12));
        CopyText(r.szText, p + 28);
      });
}

void ReadInTrayList(ModelDataFile* f, ModelTable* mt) {
  mt->pInTrayList = BuildList<InTrayOption>(
      f, "InTray", 156, [&](InTrayOption& r, const BYTE* p, LPCSTR key, const ModelTableEntry& e, DWORD) {
        // A tray whose flag is 0 is not offered: its record stays keyless.
        if (Get32(p + 24)) FillHead(f, r, key, e, Get32(p + 12));
        CopyText(r.szText, p + 28);
      });
}

void ReadAllInTrayTexts(ModelDataFile* f, ModelTable*, PaperSourceRow* rows) {
  WalkModelTableDisplayOrder(f, "ALL_InTray", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR key) {
    BYTE p[156];
    if (!key[0] || !ReadModelDataRecord(f, offset, sizeof(p), p)) return true;
    for (int i = 0; i < kPaperSourceRows; ++i) {
      PaperSourceRow& row = rows[i];
      if (!row.szKey[0]) break;
      if (!ModelNameEquals(row.szKey, key)) continue;
      CopyText(row.szText, p + 28);
      row.szText[127] = 0;
      row.nValue = INT16(Get32(p + 12));
      break;
    }
    return true;
  });
}

void ReadTrayMediaTypeList(ModelDataFile* f, ModelTable* mt) {
  const int trays = OptionListCount(mt->pInTrayList);
  if (!mt->pInTrayList) return;
  auto* list = static_cast<TrayMediaOption*>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (size_t(trays) + 1) * sizeof(TrayMediaOption)));
  if (!list) return;
  for (int i = 0; i < trays; ++i) {
    std::memcpy(&list[i], OptionListAt(mt->pInTrayList, i), sizeof(FeatureOptionHead));
    list[i].cbSize = sizeof(TrayMediaOption);
  }
  list[trays].cbSize = sizeof(TrayMediaOption);
  mt->pTrayMediaTypeList = list;
  WalkModelTableChain(f, "MediaTypeList_Tray", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (!key[0]) return true;
    for (int i = 0; i < trays; ++i) {
      // The tray key is the tail of the entry key ("…InTray1" renames InTray1).
      if (!EndsWithNoCase(key, list[i].szKey)) continue;
      CopyKey(list[i].szKey, key);
      std::memset(list[i].szName, 0, sizeof(list[i].szName));
      ReadModelDataWideString(f, e.dwValue16, list[i].szName, 32);
      break;
    }
    return true;
  });
}

void ReadOutputTrayList(ModelDataFile* f, ModelTable* mt) {
  mt->pOutputTrayList = BuildTextList<TextOption272>(f, "OutputTray", kOptionIconId);
}

void ReadMediaWeightList(ModelDataFile* f, ModelTable* mt) {
  mt->pMediaWeightList = BuildTextList<MediaWeightOption>(f, "MediaWeight", kOptionIconId);
}

void ReadMediaColorList(ModelDataFile* f, ModelTable* mt) {
  mt->pMediaColorList = BuildTextList<TextOption240>(f, "MediaColor", kOptionIconId);
}

void ReadResolutionList(ModelDataFile* f, ModelTable* mt) {
  mt->pResolutionList = BuildList<ResolutionOption>(
      f, "Resolution", 36, [&](ResolutionOption& r, const BYTE* p, LPCSTR key, const ModelTableEntry& e, DWORD i) {
        FillHead(f, r, key, e, INT32(i));
        r.nResoH = INT16(Get32(p + 20));
        r.nResoV = INT16(Get32(p + 24));
        r.nResoHV = INT16(Get32(p + 28));
        const INT32 bits = Get32(p + 32);
        r.nBitsPixel = INT16(bits == 1 || bits == 24 ? bits : 24);
      });
}

void ReadTextOptionList(ModelDataFile* f, ModelTable*, LPCSTR table, DWORD recordSize, void** field) {
  // Combination and Folding draw no icon beside their options.
  const INT16 icon = ModelNameEquals(table, "Combination") || ModelNameEquals(table, "Folding") ? 0 : kOptionIconId;
  void* list = nullptr;
  if (recordSize == sizeof(TextOption240)) list = BuildTextList<TextOption240>(f, table, icon);
  else if (recordSize == sizeof(TextOption272)) list = BuildTextList<TextOption272>(f, table, icon);
  else if (recordSize == sizeof(FinishingOption)) list = BuildTextList<FinishingOption>(f, table, icon);
  *field = list;
  if (list && ModelNameEquals(table, "PaperArrangement")) {
    // The list stops at the first entry without a key.
    for (int i = 0;; ++i) {
      auto* r = reinterpret_cast<FeatureOptionHead*>(static_cast<BYTE*>(list) + size_t(i) * recordSize);
      if (!r->szKey[0]) {
        std::memset(reinterpret_cast<BYTE*>(r) + 4, 0, recordSize - 4);
        break;
      }
    }
  }
}

void ReadJobRetentionList(ModelDataFile* f, ModelTable* mt) {
  mt->pJobRetentionList = nullptr;
  auto* list = BuildTextList<FeatureOption>(f, "JobRetention", kOptionIconId);
  if (list) list[OptionListCount(list)].nIconId = kOptionIconId;
  mt->pJobRetentionList = list;
}

BOOL FindPaperSourceValue(LPCSTR table, LPCSTR key, INT16* value, const PaperSourceRow* rows) {
  const int column = table && key && rows ? TrayListColumn(table) : -1;
  if (column < 0) return FALSE;
  for (int i = 0; i < kPaperSourceRows; ++i) {
    const PaperSourceRow& row = rows[i];
    if (!row.szKey[0]) break;
    if (row.szAlias[column][0] && ModelNameEquals(row.szAlias[column], key)) {
      if (value) *value = row.nValue;
      return TRUE;
    }
  }
  return FALSE;
}

void ReadPaperSourceList(ModelDataFile* f, ModelTable* mt, LPCSTR table, int selector, const PaperSourceRow* rows) {
  void** field = nullptr;
  switch (selector) {
    case 1: field = &mt->pFCoverTrayList; break;
    case 2: field = &mt->pBCoverTrayList; break;
    case 4: field = &mt->pSeparatePageTrayList; break;
    case 8: field = &mt->pOHPIntTrayList; break;
    case 16: field = &mt->pPIFrontCoverList; break;
    case 32: field = &mt->pPIBackCoverList; break;
    case 64: field = &mt->pPerPagePaperSrcList; break;
    default: return;
  }
  auto* list = BuildList<FeatureOption>(f, table, 16, [&](FeatureOption& r, const BYTE*, LPCSTR key, const ModelTableEntry& e, DWORD) {
    INT16 v = 0;
    FindPaperSourceValue(table, key, &v, rows);
    FillHead(f, r, key, e, v);
  });
  if (list) *field = list;
}

void ReadTabPaperSizeList(ModelDataFile* f, ModelTable* mt) {
  mt->pTabPaperSizeList = BuildList<TabPaperOption>(
      f, "TabPaperPaperSize", 28, [&](TabPaperOption& r, const BYTE* p, LPCSTR key, const ModelTableEntry& e, DWORD) {
        FillHead(f, r, key, e, Get32(p + 12));
        for (int k = 0; k < 3; ++k) r.Values[k] = Get32(p + 16 + 4 * k);
      });
}

void ReadCollateList(ModelDataFile* f, ModelTable* mt) {
  mt->pCollateList = BuildList<CollateOption>(
      f, "Collate", 156, [&](CollateOption& r, const BYTE* p, LPCSTR key, const ModelTableEntry& e, DWORD) {
        FillHead(f, r, key, e, Get32(p + 12));
        r.bFlag = Get32(p + 24);
        CopyText(r.szText1, p + 28);
        CopyText(r.szText2, p + 92);
      });
}

void ReadNumberedOptionList(ModelDataFile* f, ModelTable* mt, LPCSTR table) {
  void** field = ModelNameEquals(table, "Smoothing_op")  ? &mt->pSmoothingOpList
                 : ModelNameEquals(table, "Thinning_op") ? &mt->pThinningOpList
                                                         : nullptr;
  if (!field) return;
  *field = BuildList<FeatureOption>(f, table, 16, [&](FeatureOption& r, const BYTE*, LPCSTR key, const ModelTableEntry& e, DWORD) {
    FillHead(f, r, key, e, NumberAtLastDigit(key));
  });
}

void ReadBindingEdgeMFPList(ModelDataFile* f, ModelTable* mt) {
  mt->pBindingEdgeMFPList = BuildList<FeatureOption>(
      f, "BindingEdge_MFP", 16, [&](FeatureOption& r, const BYTE*, LPCSTR key, const ModelTableEntry& e, DWORD) {
        const FeatureOptionHead* b = FindOptionByKey(kBindingEdgeTable, key);
        FillHead(f, r, key, e, b ? b->nValue : 0);
      });
}

void ReadDoubleSidesList(ModelDataFile* f, ModelTable* mt) {
  mt->pDoubleSidesList = BuildTextList<FeatureOption>(f, "DoubleSides", kOptionIconId);
}

void ReadSelectColorList(ModelDataFile* f, ModelTable* mt) {
  mt->pSelectColorList = BuildTextList<FeatureOption>(f, "SelectColor", kOptionIconId);
  mt->bSelectColor2Color = FindOptionByKey(mt->pSelectColorList, "2Color") ? 1 : 0;
}

// Default lookups ---------------------------------------------------------

BOOL ReadDefaultPaperSource(ModelDataFile* f, LPCSTR table, INT16* value) {
  CHAR key[128];
  if (!ReadTableDefaultKey(f, table, key, sizeof(key))) return FALSE;
  return FindPaperSourceValue(table, key, value);
}

BOOL ReadDefaultOptionByte(ModelDataFile* f, LPCSTR table, const void* list, BYTE* value) {
  CHAR key[128];
  if (!ReadTableDefaultKey(f, table, key, sizeof(key))) return FALSE;
  const FeatureOptionHead* r = FindOptionByKey(list, key);
  if (!r) return FALSE;
  *value = BYTE(r->nValue);
  return TRUE;
}

BOOL ReadDefaultOptionValue(ModelDataFile* f, LPCSTR table, const void* list, INT16* value, WCHAR* name40) {
  CHAR key[128];
  if (!ReadTableDefaultKey(f, table, key, sizeof(key))) return FALSE;
  const FeatureOptionHead* r = FindOptionByKey(list, key);
  if (!r) return FALSE;
  *value = INT16(r->nValue);
  if (name40) {
    // Every list with a name keeps it right after the head.
    const auto* name = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(r) + sizeof(FeatureOptionHead));
    std::memset(name40, 0, 40 * sizeof(WCHAR));
    for (int i = 0; i < 40 && name[i]; ++i) name40[i] = name[i];
  }
  return TRUE;
}

BOOL ReadDefaultLocationType(ModelDataFile* f, LPCSTR table, const void* list, OEMDEV* s) {
  CHAR key[128];
  if (!s || !ReadTableDefaultKey(f, table, key, sizeof(key))) return FALSE;
  const FeatureOptionHead* r = FindOptionByKey(list, key);
  if (!r) return FALSE;
  const INT32 v = r->nValue;
  if (ModelNameEquals(table, "OvlForm_Location")) {
    s->dwOvlSrcType = v;
  } else {
    s->SimProfile.dwSrcType = v;
    s->DestProfile.dwSrcType = v;
    s->CharRGBSc.dwSrcType = v;
    s->ImageRGBSc.dwSrcType = v;
    s->GraphRGBSc.dwSrcType = v;
  }
  return TRUE;
}

BOOL ReadTableDefaultNumber(ModelDataFile* f, LPCSTR table, INT32* value) {
  INT32 lo, hi, d;
  if (!ReadNamedRange(f, table, &lo, &hi, &d)) return FALSE;
  *value = d;
  return TRUE;
}

void InitTrayMediaSlots(const ModelTable* mt, OEMDEV* s) {
  if (!mt || !s) return;
  const INT32 autoTray = g_PaperSourceTable[0].nValue;
  int slot = 0;
  for (int i = 0; slot < 10; ++i) {
    const auto* tray = OptionAt<InTrayOption>(mt->pInTrayList, i);
    if (!tray) break;
    if (tray->nValue == autoTray) continue;
    auto& e = s->PTInfoEach[slot++];
    std::memset(e.szKey, 0, sizeof(e.szKey));
    std::memcpy(e.szKey, tray->szKey, sizeof(e.szKey) - 1);
    e.nValue = tray->nValue;
    e.nPaperType2 = s->nMediaType;
    e.nPaperWeight = s->PTInfoAuto.nPaperWeight;
    e.nPaperColor = s->PTInfoAuto.nPaperColor;
    e.nPaperPrePunched = s->PTInfoAuto.nPaperPrePunched;
  }
}

void ReadCoverKindTexts(ModelDataFile* f) {
  g_FrontCoverDriver = kFrontCoverDriverRows;
  g_FrontCoverDevice = kFrontCoverDeviceRows;
  g_BackCoverDriver = kBackCoverDriverRows;
  g_BackCoverDevice = kBackCoverDeviceRows;
  for (FeatureOption* list : {kFrontCoverDriver, kFrontCoverDevice})
    ReadOptionListTexts(f, "FrontCover", list, sizeof(FeatureOption));
  for (FeatureOption* list : {kBackCoverDriver, kBackCoverDevice})
    ReadOptionListTexts(f, "BackCover", list, sizeof(FeatureOption));
}

void ApplyCoverPrintDefaults(const ModelTable* mt, OEMDEV* s) {
  if (!mt || !s) return;
  s->nFrontCoverMode = mt->bFCoverByDriver ? 1 : 4;
  s->nBackCoverMode = mt->bBCoverByDriver ? 1 : 4;
  bool front = false, back = false;
  for (BuiltInOptionListRow* r = g_BuiltInOptionListTable; r->feature && !(front && back); ++r) {
    if (!front && ModelNameEquals(r->feature, "FrontCover_op")) {
      r->list = mt->bFCoverByDriver ? kFrontCoverDriver : kFrontCoverDevice;
      front = true;
    } else if (!back && ModelNameEquals(r->feature, "BackCover_op")) {
      r->list = mt->bBCoverByDriver ? kBackCoverDriver : kBackCoverDevice;
      back = true;
    }
  }
}

void ReadPaperArrangementDefault(ModelDataFile* f, const ModelTable* mt, OEMDEV* s) {
  if (!mt || !s || mt->bPaperArrangement != 1 || !mt->pPaperArrangementList) return;
  const DWORD at = FindModelDataTable(f, "PaperArrangement");
  ModelTableInfo info{};
  BYTE rec[148];
  if (!at || !ReadModelTableInfo(f, at + kModelTableInfoOffset, &info) || !info.dwDefaultEntry ||
      !ReadModelDataRecord(f, info.dwDefaultEntry, sizeof(rec), rec))
    return;
  if (const INT32 v = Get32(rec + 12)) s->bPaperArrangement = BYTE(v);
}
