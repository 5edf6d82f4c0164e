#include "dialog_data.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "ddproc.h"
#include "dialog_support.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/fixed_tables.h"
#include "model/locale_paper.h"
#include "model/model_table.h"
#include "model/paper_list.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "settings/settings_rules.h"
#include "settings/sheet_context.h"

namespace devdlg {

DlgDispString g_Property0Strings[17];
DlgDispString g_ColorSettingStrings[34];
DlgDispString g_TraySettingStrings[17];
FeatureOption g_CommonRgbList[3];
FeatureOption g_RgbFullLists[3][17];
FeatureOption g_RgbShortLists[3][3];
FeatureOption g_ColorMatchLists[3][5];
FeatureOption g_GrayLists[3][4];
FeatureOption g_HalftoneLists[2][4];
FeatureOption g_GraphHalftoneList[6];
FeatureOption g_SimulationList[8];
FeatureOption g_DestProfileList[2];
FeatureOption g_CmykGrayList[4];
FeatureOption g_DestinationLists[3][2];
HeadingRow g_MediaTypeListHeadings[8];
LocalePaperDefaults g_LocalePaper;

namespace {

const char* const kPrefix[3] = {"Text_", "Img_", "Graph_"};

std::string Key(ColourObject o, const char* name) { return std::string(kPrefix[o]) + name; }

// The value tables of the colour lists ("RGBProf", "ColorMatch", "Gray" and
// "Halftone"): the value of KEY in an object's column; 0 when no row has it.
INT32 LookUp(LPCSTR table, ColourObject o, LPCSTR key) {
  INT32 value = 0;
  return FindColourKeyValue(table, ::ColourObject(o), key, &value) ? value : 0;
}

const char* const kSimulationKeys[7] = {"Simu_None", "Simu_SWOP", "Simu_Euroscale", "Simu_CommercialPress",
                                        "Simu_TOYO", "Simu_DIC", "Simu_JapanColor"};

void Set(FeatureOption* slot, LPCSTR key, INT32 value, LPCWSTR text = nullptr) {
  MakeFeatureOption(slot, key, value, text);
}

template <size_t N>
void Clear(FeatureOption (&list)[N]) {
  std::memset(list, 0, sizeof list);
}

template <size_t N>
void FillBuiltIn(FeatureOption (&list)[N], LPCSTR table, ColourObject o) {
  Clear(list);
  size_t n = 0;
  for (const auto& [key, value] : ColourKeyColumn(table, ::ColourObject(o)))
    if (n + 1 < N) Set(&list[n++], key.c_str(), value);
}

void FillStrings(DlgDispString* table, std::initializer_list<std::pair<const char*, std::initializer_list<INT32>>> rows) {
  size_t i = 0;
  for (const auto& [key, ids] : rows) {
    DlgDispString& r = table[i++];
    std::memset(&r, 0, sizeof r);
    lstrcpynA(r.szKey, key, sizeof r.szKey);
    size_t k = 0;
    for (INT32 id : ids) r.nCtrlId[k++] = id;
  }
  std::memset(&table[i], 0, sizeof table[i]);
}

void ResetStrings() {
  FillStrings(g_Property0Strings,
              {{"ViewPrinter", {1130}}, {"ViewPaper", {1130}}, {"ViewCover", {1130}}, {"ViewOverlay", {1130}},
               {"ViewWatermark", {1130}}, {"ViewQuality", {1130}}, {"PrinterInfoBT", {1201}}, {"EasySet", {1131}},
               {"EasySetDefaults", {-1}}, {"EasySetUntitled", {-1}}, {"SaveEasySet", {1133}},
               {"EditEasySet", {1134}}, {"OK", {1}}, {"Cancel", {2}}, {"Default", {1032}}, {"Help", {9}}});
  FillStrings(g_ColorSettingStrings,
              {{"Dlg_ColorSetting", {122, 123, 124, 125, 128, 2505, 2506, 2507, 2508, 2529, 2530, 2589, 2590}},
               {"RGBProf", {1632}},
               {"Text", {1506}},
               {"Text_RGBProf", {1507}},
               {"Text_RGBColorMatch", {1465}},
               {"Text_RGBGray", {1466}},
               {"Text_Halftone", {1467}},
               {"Text_Destination", {1589}},
               {"Image", {1501}},
               {"Img_RGBProf", {1502}},
               {"Img_RGBColorMatch", {1468}},
               {"Img_RGBGray", {1469}},
               {"Img_Halftone", {1471}},
               {"Img_Destination", {1597}},
               {"Graphics", {1473}},
               {"Graph_MatchText", {1475}},
               {"Graph_MatchImage", {1477}},
               {"Graph_RGBProf", {1511}},
               {"Graph_RGBColorMatch", {1514}},
               {"Graph_RGBGray", {1517}},
               {"Graph_Halftone", {1520}},
               {"Graph_Destination", {1582}},
               {"PSProfile", {1523}},
               {"SimulationProf", {1398}},
               {"MatchPaperColor", {1526}},
               {"Simu_CMYKGray", {1625}},
               {"PSProfile2", {1630}},
               {"DestinationProf", {1408}},
               {"Profile_Download", {1393}},
               {"ManageProfile", {1528}},
               {"Text_Edge", {2510}},
               {"Img_Edge", {2509}},
               {"Graph_Edge", {2511}}});
  FillStrings(g_TraySettingStrings,
              {{"Dlg_PaperSourceTraySetting", {155}},
               {"MediaType_Info", {1845}},
               {"MediaTypeList_Tray", {-1}},
               {"MediaTypeList_Size", {-1}},
               {"MediaTypeList_Orient", {-1}},
               {"MediaTypeList_Type", {-1}},
               {"MediaTypeList_Weight", {-1}},
               {"MediaTypeList_Color", {-1}},
               {"MediaTypeList_Hole", {-1}},
               {"MediaType_Size", {1859}},
               {"MediaType_Orientation", {1861}},
               {"MediaType_Paper", {1005}},
               {"MediaType_Weight", {1084}},
               {"MediaType_Color", {1089}},
               {"MediaType_Hole", {1097}}});
}

void ResetHeadings() {
  static const std::pair<const char*, const char16_t*> kHeadings[7] = {
      {"MediaTypeList_Tray", u"Tray"},     {"MediaTypeList_Size", u"Size"},   {"MediaTypeList_Orient", u"Orientation"},
      {"MediaTypeList_Type", u"Type"},     {"MediaTypeList_Weight", u"Weight"}, {"MediaTypeList_Color", u"Color"},
      {"MediaTypeList_Hole", u"Hole"}};
  std::memset(g_MediaTypeListHeadings, 0, sizeof g_MediaTypeListHeadings);
  for (int i = 0; i < 7; ++i) {
    lstrcpynW(g_MediaTypeListHeadings[i].szText, kHeadings[i].second, 48);
    lstrcpynA(g_MediaTypeListHeadings[i].szKey, kHeadings[i].first, 32);
  }
}

void ResetLists() {
  Clear(g_CommonRgbList);
  Set(&g_CommonRgbList[0], "DeviceRGB", 0);
  Set(&g_CommonRgbList[1], "sRGB", 1);
  for (int o = 0; o < 3; ++o) {
    const auto obj = ColourObject(o);
    FillBuiltIn(g_RgbFullLists[o], "RGBProf", obj);
    FillBuiltIn(g_RgbShortLists[o], "RGBProf", obj);
    FillBuiltIn(g_ColorMatchLists[o], "ColorMatch", obj);
    FillBuiltIn(g_GrayLists[o], "Gray", obj);
    if (o < 2) FillBuiltIn(g_HalftoneLists[o], "Halftone", obj);
    Clear(g_DestinationLists[o]);
    Set(&g_DestinationLists[o][0], Key(obj, "DestAuto").c_str(), 0);
  }
  Clear(g_GraphHalftoneList);
  Set(&g_GraphHalftoneList[0], "Graph_HalftoneText", 3, u"Same as Text Setting");
  Set(&g_GraphHalftoneList[1], "Graph_HalftoneImage", 4, u"Same as Image Setting");
  Set(&g_GraphHalftoneList[2], "Graph_UltraDetail", 0, u"UltraDetail");
  Set(&g_GraphHalftoneList[3], "Graph_Detail", 1, u"Detail");
  Set(&g_GraphHalftoneList[4], "Graph_Smooth", 2, u"Smooth");
  Clear(g_SimulationList);
  for (int i = 0; i < 7; ++i) Set(&g_SimulationList[i], kSimulationKeys[i], i);
  Clear(g_DestProfileList);
  Set(&g_DestProfileList[0], "Dest_Auto", 0);
  Clear(g_CmykGrayList);
  Set(&g_CmykGrayList[0], "Simu_4Color", 0);
  Set(&g_CmykGrayList[1], "Simu_BandG", 1);
  Set(&g_CmykGrayList[2], "Simu_BlackOnly", 2);
}

// One entry of a section in display order: its key and display text.
struct SectionEntry {
  CHAR key[128];
  WCHAR text[48];
  bool hasText;
};

// The section's entries in display order (at most LIMIT); false when the
// section does not exist.
bool ReadSection(ModelDataFile* f, LPCSTR section, size_t limit, std::vector<SectionEntry>* out) {
  out->clear();
  if (!FindModelDataTable(f, section)) return false;
  WalkModelTableDisplayOrder(f, section, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    if (out->size() >= limit) return false;
    SectionEntry s{};
    lstrcpynA(s.key, key, sizeof s.key);
    s.hasText = e.dwValue16 != 0;
    if (s.hasText) ReadModelDataWideString(f, e.dwValue16, s.text, 48);
    s.text[47] = 0;
    out->push_back(s);
    return true;
  });
  return true;
}

// Fills LIST (N slots, the last the end slot) from a section; VALUE gives
// an entry's value from its key and position. False when the section is
// missing (the list stays as it was).
template <size_t N, typename ValueOf>
bool FillFromSection(ModelDataFile* f, LPCSTR section, FeatureOption (&list)[N], ValueOf value) {
  std::vector<SectionEntry> entries;
  if (!ReadSection(f, section, N - 1, &entries)) return false;
  Clear(list);
  for (size_t i = 0; i < entries.size(); ++i) Set(&list[i], entries[i].key, value(entries[i].key, INT32(i)), entries[i].text);
  return true;
}

void ReadRgbSource(ModelDataFile* f, ColourObject o) {
  auto value = [o](LPCSTR key, INT32) { return LookUp("RGBProf", o, key); };
  const std::string section = Key(o, "RGBProf");
  if (!FillFromSection(f, section.c_str(), g_RgbFullLists[o], value)) {
    // Without its section the Graphics source lists are empty.
    if (o == kGraphics) {
      Clear(g_RgbFullLists[o]);
      Clear(g_RgbShortLists[o]);
    }
    return;
  }
  FillFromSection(f, section.c_str(), g_RgbShortLists[o], value);
}

template <size_t N>
void ReadValued(ModelDataFile* f, ColourObject o, const char* name, FeatureOption (&list)[N], LPCSTR table) {
  FillFromSection(f, Key(o, name).c_str(), list, [&](LPCSTR key, INT32) { return LookUp(table, o, key); });
}

template <size_t N>
void ReadPositional(ModelDataFile* f, LPCSTR section, FeatureOption (&list)[N]) {
  FillFromSection(f, section, list, [](LPCSTR, INT32 i) { return i; });
}

void ReadSimulation(ModelDataFile* f) {
  std::vector<SectionEntry> entries;
  if (!ReadSection(f, "SimulationProf", 4096, &entries)) return;
  Clear(g_SimulationList);
  size_t n = 0;
  for (const SectionEntry& e : entries) {
    if (n + 1 >= std::size(g_SimulationList)) break;
    for (int k = 0; k < 7; ++k)
      if (strcasecmp(e.key, kSimulationKeys[k]) == 0) {
        Set(&g_SimulationList[n++], e.key, k, e.text);
        break;
      }
  }
}

void ReadHeadings(ModelDataFile* f) {
  ReadDlgDispStrings(f, "Dlg_PaperSourceTraySetting", g_TraySettingStrings);
  for (const DlgDispString* r = g_TraySettingStrings; r->nCtrlId[0]; ++r) {
    if (r->nCtrlId[0] != -1 || !r->szText[0]) continue;
    for (HeadingRow& h : g_MediaTypeListHeadings)
      if (h.szKey[0] && std::strncmp(h.szKey, r->szKey, sizeof h.szKey) == 0) {
        std::memcpy(h.szText, r->szText, sizeof h.szText);
        h.szText[47] = 0;
      }
  }
}

// The build the attach noted: its folder, and whether it has yet to run.
// The lock is held while a build runs, so a second caller waits for it.
std::mutex g_buildLock;
std::atomic<bool> g_buildPending{false};
std::u16string g_buildDir;

std::u16string ModuleFolder(HMODULE module) {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  std::u16string dir(path, n < MAX_PATH ? n : 0);
  const size_t cut = dir.find_last_of(u"/\\");
  return cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
}

}  // namespace

void ResetDeviceDialogData() {
  ResetStrings();
  ResetLists();
  ResetHeadings();
}

void FreeDeviceDialogData() {
  std::lock_guard<std::mutex> lock(g_buildLock);
  if (g_buildPending.load(std::memory_order_relaxed)) {
    // Nothing was built since the attach: the tables hold nothing to free,
    // and the next build resets them anyway.
    g_buildPending.store(false, std::memory_order_relaxed);
    return;
  }
  if (g_pModelTable) FreeModelTable();
  g_pModelTable = nullptr;
  if (g_pMediaTypeLists) FreeMediaTypeLists(g_pMediaTypeLists);
  g_pMediaTypeLists = nullptr;
  ResetDeviceDialogData();
}

}  // namespace devdlg

using namespace devdlg;

void ReadDestinationList(ModelDataFile* f, INT32 object) {
  const int o = object == 1 ? kText : object == 2 ? kImage : object == 4 ? kGraphics : -1;
  if (o < 0) return;
  FeatureOption saved[2];
  std::memcpy(saved, g_DestinationLists[o], sizeof saved);
  std::vector<SectionEntry> entries;
  if (!ReadSection(f, Key(devdlg::ColourObject(o), "Destination").c_str(), 1, &entries)) return;
  FeatureOption* list = g_DestinationLists[o];
  std::memset(list, 0, sizeof(FeatureOption) * 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (const FeatureOption& s : saved) {
      if (!s.szKey[0] || !ModelNameEquals(s.szKey, entries[i].key)) continue;
      MakeFeatureOption(&list[i], s.szKey, s.nValue, entries[i].hasText ? entries[i].text : s.szName);
      break;
    }
  }
}

void BuildDeviceDialogData(HMODULE module) { BuildDeviceDialogDataIn(ModuleFolder(module).c_str()); }

namespace devdlg {
namespace {

void Build(LPCWSTR dir) {
  ResetDeviceDialogData();
  InitBuiltInDocSettings(&g_DefaultDocSettings);
  ModelDataFile* f = OpenModelDataFile((std::u16string(dir ? dir : u"") + ZEMRA_DD_KIT u"_D.WRB").c_str());
  if (!f) return;
  g_pModelTable = BuildModelTable(f);
  if (!g_pModelTable) {
    CloseModelDataFile(f);
    return;
  }
  const std::string paper = GetLocaleDefaultPaperKey(g_pModelTable, f);
  LoadDefaultDocSettings(f, g_pModelTable, paper.c_str());
  LoadExtraDefaults(f, paper.c_str());
  ReadDlgDispStrings(f, "Property_0", g_Property0Strings);
  ReadDlgDispStrings(f, "Dlg_ColorSetting", g_ColorSettingStrings);
  ReadPositional(f, "RGBProf", g_CommonRgbList);
  const ColourObject order[3] = {kText, kImage, kGraphics};
  for (ColourObject o : order) {
    ReadRgbSource(f, o);
    ReadValued(f, o, "RGBColorMatch", g_ColorMatchLists[o], "ColorMatch");
    ReadValued(f, o, "RGBGray", g_GrayLists[o], "Gray");
    if (o == kGraphics) ReadValued(f, o, "Halftone", g_GraphHalftoneList, "Halftone");
    else ReadValued(f, o, "Halftone", g_HalftoneLists[o], "Halftone");
  }
  ReadSimulation(f);
  ReadPositional(f, "DestinationProf", g_DestProfileList);
  ReadPositional(f, "Simu_CMYKGray", g_CmykGrayList);
  ReadHeadings(f);
  g_pMediaTypeLists = BuildMediaTypeLists(f);
  for (INT32 object : {1, 2, 4}) ReadDestinationList(f, object);
  CloseModelDataFile(f);
}

}  // namespace
}  // namespace devdlg

void devdlg::BuildDeviceDialogDataIn(LPCWSTR dir) {
  std::lock_guard<std::mutex> lock(g_buildLock);
  Build(dir);
  g_buildPending.store(false, std::memory_order_release);
}

void devdlg::DeferDeviceDialogData(LPCWSTR dir) {
  std::lock_guard<std::mutex> lock(g_buildLock);
  g_buildDir = dir ? dir : u"";
  g_buildPending.store(true, std::memory_order_release);
}

void devdlg::EnsureDeviceDialogData() {
  if (!g_buildPending.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_buildLock);
  if (!g_buildPending.load(std::memory_order_relaxed)) return;
  Build(g_buildDir.c_str());
  g_buildPending.store(false, std::memory_order_release);
}

INT32 ApplyLocaleDefaults(ModelDataFile* f) {
  LocalePaperDefaults& d = g_LocalePaper;
  d = LocalePaperDefaults{};
  const ModelTable* mt = g_pModelTable;
  const std::string key = GetLocaleDefaultPaperKey(mt, f);
  for (int i = 0; const PaperSizeEntry* p = PaperListAt(mt, i); ++i) {
    if (key.empty() || strncasecmp(p->szKey, key.c_str(), sizeof p->szKey) != 0) continue;
    d.nPaperId = p->nId;
    d.nWidth = p->nWidth;
    d.nLength = p->nLength;
    std::copy(std::begin(p->rcPrintable), std::end(p->rcPrintable), d.Margins);
    break;
  }
  const bool thousandths = mt && mt->bPaperFigureMFP;
  d.nWidthInch = thousandths ? ToThousandthsOfInch(d.nWidth) : ToHundredthsOfInch(d.nWidth);
  d.nLengthInch = thousandths ? ToThousandthsOfInch(d.nLength) : ToHundredthsOfInch(d.nLength);
  d.bInch = IsInchLocale() ? 1 : 0;
  return d.nPaperId;
}

OEMDEV* LoadDialogDefaultSettings(const void* context) {
  BYTE* record = nullptr;
  switch (GetSheetKind(context)) {
    case SheetKind::Fax: record = GetSheetBlock(context) + sheet::kFaxDefaults; break;
    case SheetKind::PsDocument:
    case SheetKind::PsPrinter:
      if (BYTE* doc = GetSheetDocBlock(context)) record = doc + sheet::kDocDefaults;
      break;
    default: break;
  }
  auto* dest = reinterpret_cast<OEMDEV*>(record);
  const std::u16string path = ModuleFolder(g_hDDInstance) + ZEMRA_DD_KIT u"_D.WRB";
  ModelDataFile* f = OpenModelDataFile(path.c_str());
  if (dest) {
#if defined(KIT_S)
    ApplyLocaleDefaults(f);
#else
    const HANDLE printer = GetSheetPrinterHandle(context);
    if (!ReadDefaultOemDev(printer, dest)) {
      ApplyLocaleDefaults(f);
      std::memcpy(dest, &g_DefaultDocSettings, kOemDevSize);
      ApplyMonochromeRules(dest, printer == INVALID_HANDLE_VALUE ? nullptr : printer, nullptr);
    }
#endif
  }
  if (f) CloseModelDataFile(f);
  return dest;
}

namespace {
const FeatureOption* RgbList(const void* context, devdlg::ColourObject o) {
  return GetSheetKind(context) == SheetKind::Fax ? g_RgbShortLists[o] : g_RgbFullLists[o];
}
}  // namespace

const FeatureOption* GetTextRgbProfileList(const void* context) { return RgbList(context, kText); }
const FeatureOption* GetImageRgbProfileList(const void* context) { return RgbList(context, kImage); }
const FeatureOption* GetGraphicsRgbProfileList(const void* context) { return RgbList(context, kGraphics); }
