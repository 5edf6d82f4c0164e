#include "constraints/device_service_caps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "constraints/stop_icons.h"
#include "dproc.h"
#include "model/option_lists.h"
#include "settings/sheet_context.h"

namespace {

// A device option value with its key and display name.
FeatureOption Value(const char* key, const char16_t* name = u"") {
  FeatureOption o{};
  o.cbSize = sizeof o;
  std::strncpy(o.szKey, key, sizeof o.szKey - 1);
  for (size_t i = 0; name[i] && i + 1 < 48; ++i) o.szName[i] = name[i];
  return o;
}

// A small model: device options (each with its values, ended by an empty
// key) and the machine information records.
struct Model {
  std::vector<std::vector<FeatureOption>> values;
  std::vector<DeviceOptionEntry> options;
  std::vector<std::vector<MachineInfoItem>> items;
  std::vector<MachineInfoGroup> groups;
  ModelTable mt{};

  void Option(const char* key, std::vector<FeatureOption> list) {
    list.emplace_back();
    values.push_back(std::move(list));
    DeviceOptionEntry e{};
    e.cbSize = sizeof e;
    std::strncpy(e.szKey, key, sizeof e.szKey - 1);
    options.push_back(e);
  }
  void Machine(const char* name, std::vector<MachineInfoItem> list) {
    list.emplace_back();
    items.push_back(std::move(list));
    MachineInfoGroup g{};
    std::strncpy(g.szName, name, sizeof g.szName - 1);
    groups.push_back(g);
  }
  // Links the lists once every option and machine is added.
  const DeviceOptionEntry* Build() {
    for (size_t i = 0; i < options.size(); ++i) {
      options[i].nIndex = INT32(i);
      options[i].pValues = values[i].data();
    }
    options.emplace_back();
    for (size_t i = 0; i < groups.size(); ++i) {
      groups[i].pItems = items[i].data();
      groups[i].nItems = INT32(items[i].size());
    }
    groups.emplace_back();
    mt.pMachineInfo = groups.data();
    mt.nMachineInfoCount = INT32(groups.size());
    return options.data();
  }
};

MachineInfoItem Item(const char* key, const char* value) {
  MachineInfoItem i{};
  std::strncpy(i.szKey, key, sizeof i.szKey - 1);
  std::strncpy(i.szValue, value, sizeof i.szValue - 1);
  return i;
}

// Machine A: one version per phase; B: one version for every phase; C: no
// version item; D: more versions than phases.
Model SampleModel() {
  Model m;
  m.Option("OpMemory", {Value("Mem1"), Value("Mem2")});
  m.Option("OpMachine", {Value("MachineA", u"Model A"), Value("MachineB", u"Model B"), Value("MachineC", u"Model C"),
                         Value("MachineD", u"Model D")});
  m.Option("OpMachinePhase", {Value("Phase1", u"Phase 1"), Value("Phase2", u"Phase 2"), Value("Phase3", u"Phase 3")});
  m.Option("DevUserAuthentication", {Value("DevUserAuthentic_Dis"), Value("DevUserAuthentic_GeneralSV"),
                                     Value("DevUserAuthentic_Engin"), Value("DevUserAuthentic_InterSV")});
  m.Option("DevAccountTrack", {Value("DevAccountTrack_Dis"), Value("DevAccountTrack_Ena")});
  m.Machine("MachineA", {Item("PrintableWidth", "2900"), Item("PVRAVersion", "VERSION_3_3, VERSION_4_2")});
  m.Machine("MachineB", {Item("pvraversion", "version_4_2")});
  m.Machine("MachineC", {Item("Speed", "45")});
  m.Machine("MachineD", {Item("PVRAVersion", "VERSION_3_0,VERSION_4_2,VERSION_4_0,VERSION_4_2")});
  m.Machine("MachineA", {Item("PVRAVersion", "VERSION_4_2")});  // a later record of A is not read
  return m;
}

std::vector<std::pair<std::string, double>> Parse(const char* text) {
  std::vector<std::pair<std::string, double>> out;
  NumberListNode* list = ParseNumberList(text);
  for (const NumberListNode* n = list; n; n = n->pNext) out.emplace_back(n->pszText, n->dValue);
  FreeNumberList(list);
  return out;
}

TEST(DeviceServiceCaps, VersionListsByName) {
  using L = std::vector<std::pair<std::string, double>>;
  struct Case {
    const char* text;
    L expected;
  } const cases[] = {
      {"VERSION_3_3, VERSION_4_2", {{"VERSION_3_3", 3.3}, {"VERSION_4_2", 4.2}}},
      {"  version_4_2  ", {{"version_4_2", 4.2}}},
      {"VERSION_4_2X", {{"VERSION_4_2X", 0}}},
      {"VERSION_4", {{"VERSION_4", 0}}},
      {"VERSION_INVALIDATE,VERSION_51_1", {{"VERSION_INVALIDATE", 0}, {"VERSION_51_1", 51.1}}},
      {"3.3", {{"3.3", 0}}},  // numbers are not names
      {"VERSION_3_0,,VERSION_3_1", {{"VERSION_3_0", 3.0}, {"", 0}, {"VERSION_3_1", 3.1}}},
      {"VERSION_4_0,", {{"VERSION_4_0", 4.0}}},
      {",", {{"", 0}}},
      {"VERSION_4_2 VERSION_3_0", {{"VERSION_4_2 VERSION_3_0", 0}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(ParseNumberList(nullptr), nullptr);
  FreeNumberList(nullptr);
}

TEST(DeviceServiceCaps, SupportedVersions) {
  for (double v : {0.0, 3.0, 3.1, 3.3, 4.0, 51.1}) EXPECT_FALSE(IsDeviceServiceVersionSupported(v)) << v;
  for (double v : {4.2, 3.2, 5.0, 51.0, -1.0}) EXPECT_TRUE(IsDeviceServiceVersionSupported(v)) << v;
}

TEST(DeviceServiceCaps, NamesCompareWithoutCaseOverTheLongerLength) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } const cases[] = {
      {"OpMachine", "opmachine", true}, {"OpMachine", "OpMachinePhase", false},
      {"OpMachinePhase", "OpMachine", false}, {"", "", true}, {"", "A", false},
      {nullptr, "A", false}, {"A", nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareNameNoCase(c.a, c.b) == 0, c.equal) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
}

TEST(DeviceServiceCaps, MachineTypesAndPhasesOfTheDeviceOptions) {
  Model m = SampleModel();
  const DeviceOptionEntry* list = m.Build();
  EXPECT_EQ(CountMachineTypes(list), 4);
  EXPECT_EQ(CountMachinePhases(list), 3);
  EXPECT_EQ(std::u16string(GetMachineTypeName(1, list)), u"Model B");
  EXPECT_EQ(GetMachineTypeName(4, list), nullptr);
  EXPECT_EQ(GetMachineTypeName(-1, list), nullptr);
  EXPECT_EQ(FindMachinePhaseIndex(list, "phase3"), 2);
  EXPECT_EQ(FindMachinePhaseIndex(list, "Phase"), -1);
  EXPECT_EQ(FindMachinePhaseIndex(list, nullptr), -1);

  DevOptionArea area{};
  area.DevOptionSel[1] = 2;  // OpMachine: MachineC
  area.DevOptionSel[2] = 1;  // OpMachinePhase: Phase2
  EXPECT_STREQ(GetSelectedMachineType(&area, list), "MachineC");
  EXPECT_STREQ(GetSelectedMachinePhase(&area, list), "Phase2");
  area.DevOptionSel[2] = 3;  // a selection beyond the list names nothing
  EXPECT_EQ(GetSelectedMachinePhase(&area, list), nullptr);
  EXPECT_EQ(GetSelectedMachineType(nullptr, list), nullptr);

  // Without the entries, or with an entry whose first option is empty.
  Model none;
  none.Option("OpMemory", {Value("Mem1")});
  none.Option("OpMachinePhase", {});
  const DeviceOptionEntry* bare = none.Build();
  EXPECT_EQ(CountMachineTypes(bare), 0);
  EXPECT_EQ(CountMachinePhases(bare), 0);
  EXPECT_EQ(CountMachineTypes(nullptr), 0);
  EXPECT_EQ(GetSelectedMachineType(&area, bare), nullptr);
}

TEST(DeviceServiceCaps, VersionByMachineTypeAndPhasePosition) {
  Model m = SampleModel();
  const DeviceOptionEntry* list = m.Build();
  EXPECT_STREQ(FindDeviceServiceVersionText(&m.mt, "machinea"), "VERSION_3_3, VERSION_4_2");
  EXPECT_EQ(FindDeviceServiceVersionText(&m.mt, "MachineC"), nullptr);
  EXPECT_EQ(FindDeviceServiceVersionText(&m.mt, "Machine"), nullptr);
  EXPECT_EQ(FindDeviceServiceVersionText(nullptr, "MachineA"), nullptr);

  struct Case {
    const char* machine;
    const char* phase;
    double version;
  } const cases[] = {
      {"MachineA", "Phase1", 3.3},  {"MachineA", "Phase2", 4.2}, {"MachineA", "Phase3", 0},
      {"MachineA", nullptr, 3.3},   {"MachineA", "NoSuchPhase", 3.3},
      {"MachineB", "Phase1", 4.2},  {"MachineB", "Phase3", 4.2},  // one version for every phase
      {"MachineC", "Phase1", 0},    {"MachineX", nullptr, 0},     {nullptr, "Phase1", 0},
      {"MachineD", "Phase3", 4.0},  {"MachineD", nullptr, 3.0},   // the fourth version has no phase
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetDeviceServiceVersion(&m.mt, list, c.machine, c.phase), c.version)
        << (c.machine ? c.machine : "null") << " " << (c.phase ? c.phase : "null");
  EXPECT_EQ(GetDeviceServiceVersion(nullptr, list, "MachineA", nullptr), 0);

  DevOptionArea area{};
  area.DevOptionSel[1] = 0;
  area.DevOptionSel[2] = 1;
  EXPECT_EQ(GetCurrentDeviceServiceVersion(&area, &m.mt, list), 4.2);
  area.DevOptionSel[1] = 9;  // no machine type selected
  EXPECT_EQ(GetCurrentDeviceServiceVersion(&area, &m.mt, list), 0);
}

// Acquisition request items: a key and an answer of 32 bytes each, the
// answer filling its field without an end.
AcquiredOptionItem Acquired(const char* key, const char* answer) {
  AcquiredOptionItem i{};
  std::memcpy(i.szKey, key, std::min(std::strlen(key), sizeof i.szKey));
  std::memcpy(i.szAnswer, answer, std::min(std::strlen(answer), sizeof i.szAnswer));
  return i;
}

TEST(DeviceServiceCaps, AcquiredMachineTypeAndVersion) {
  Model m = SampleModel();
  const DeviceOptionEntry* list = m.Build();
  std::vector<AcquiredOptionItem> items{Acquired("OpMemory", "Mem2"), Acquired("opmachinephase", "Phase2"),
                                        Acquired("OPMACHINE", "machinea"), Acquired("OpMachine", "MachineB")};
  EXPECT_EQ(GetAcquiredDeviceServiceVersion(int(items.size()), items.data(), &m.mt, list), 4.2);
  EXPECT_EQ(GetAcquiredDeviceServiceVersion(1, items.data(), &m.mt, list), 0);  // no machine type answered
  EXPECT_EQ(GetAcquiredDeviceServiceVersion(0, nullptr, &m.mt, list), 0);

  DevOptionArea area{};
  area.DevOptionSel[1] = 0;  // MachineA
  EXPECT_TRUE(IsAcquiredMachineTypeSelected(&area, 3, items.data(), list));
  EXPECT_FALSE(IsAcquiredMachineTypeSelected(&area, 4, items.data(), list));  // the second answer differs
  EXPECT_TRUE(IsAcquiredMachineTypeSelected(&area, 0, items.data(), list));
  area.DevOptionSel[1] = 1;  // MachineB
  EXPECT_FALSE(IsAcquiredMachineTypeSelected(&area, 3, items.data(), list));

  // An answer of a full field compares over 31 characters.
  Model longNames;
  longNames.Option("OpMachine", {Value("Machine_with_a_very_long_name_12")});
  const DeviceOptionEntry* longList = longNames.Build();
  const AcquiredOptionItem answer = Acquired("OpMachine", "MACHINE_WITH_A_VERY_LONG_NAME_1X");
  EXPECT_TRUE(IsAcquiredMachineTypeSelected(&area, 1, &answer, longList));
}

TEST(DeviceServiceCaps, AuthenticationAndAccountTrack) {
  Model m = SampleModel();
  const DeviceOptionEntry* list = m.Build();
  struct Case {
    INT32 userAuth, accountTrack, interim;
    INT32 authSel, trackSel;
    BOOL userOn, trackOn, middle;
  } const cases[] = {
      {1, 1, 1, 1, 1, 1, 1, 0},  // general server, account track on
      {1, 1, 1, 0, 0, 0, 0, 0},  // both off on the device
      {0, 0, 1, 1, 1, 0, 0, 0},  // both off in the model
      {1, 0, 1, 3, 1, 1, 0, 1},  // middle server
      {1, 0, 0, 3, 0, 0, 0, 0},  // middle server the model does not offer
      {1, 1, 0, 2, 0, 1, 0, 0},  // device authentication
  };
  for (const Case& c : cases) {
    m.mt.bUserAuthentication = c.userAuth;
    m.mt.bAccountTrackSetting = c.accountTrack;
    m.mt.bInterimAuthenticSetting = c.interim;
    DevOptionArea area{};
    area.DevOptionSel[3] = c.authSel;
    area.DevOptionSel[4] = c.trackSel;
    const std::string at = std::to_string(&c - cases);
    EXPECT_EQ(IsUserAuthenticationOn(&area, &m.mt, list), c.userOn) << at;
    EXPECT_EQ(IsAccountTrackOn(&area, &m.mt, list), c.trackOn) << at;
    EXPECT_EQ(IsMiddleServerAuthSelected(&area, &m.mt, list), c.middle) << at;
  }
  EXPECT_FALSE(IsUserAuthenticationOn(nullptr, nullptr, list));
}

TEST(DeviceServiceCaps, EncryptionSettingTypes) {
  struct Case {
    const char* text;
    int type;
  } const cases[] = {{"FactoryDefault", 1}, {"userdefined", 2}, {"UNIDENTIFIED", 3},
                     {"UserDefinedX", 0},   {"", 0},            {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseEncryptionSettingType(c.text), c.type) << (c.text ? c.text : "null");
}

// Icon 3283 on the acquisition dialog of a printer sheet, with the model's
// device options and machine information swapped in.
class PasswordIconTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }

  void SetUp() override {
    savedModel = g_pModelTable;
    savedOptions = g_pDeviceOptionTable;
    model.Option("OpMachine", {Value("MachineA", u"Model A"), Value("MachineB", u"Model B")});
    model.Option("OpMachinePhase", {Value("Phase1", u"Phase 1"), Value("Phase2", u"Phase 2"), Value("Phase3", u"Phase 3")});
    model.Machine("MachineA", {Item("PVRAVersion", "VERSION_4_2, VERSION_3_3, VERSION_4_2, VERSION_3_0")});
    model.Machine("MachineB", {Item("PVRAVersion", "VERSION_4_2")});
    g_pDeviceOptionTable = const_cast<DeviceOptionEntry*>(model.Build());
    model.mt.bPVRADriverUserPassword = 1;
    g_pModelTable = &model.mt;

    block.assign(sheet::kPrnBlockBytes, 0);
    block[0] = 1;
    block[1] = 2;
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(block.data());
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.cbWndExtra = 32;
    wc.lpszClassName = u"PasswordIconDialog";
    RegisterClassW(&wc);
    dialog = CreateWindowExW(0, u"PasswordIconDialog", u"", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&page));
    CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, dialog,
                    reinterpret_cast<HMENU>(INT_PTR{3283}), nullptr, nullptr);

    for (INT32 n : {1, 330, 331}) saved[n] = GetModelMessage(kToolChipStr, n);
    SetToolChip(1, u"Takes the password:\\n");
    SetToolChip(330, u"%s");
    SetToolChip(331, u"%s, %s");
  }
  void TearDown() override {
    DestroyWindow(dialog);
    for (auto& [n, text] : saved) SetToolChip(n, text.c_str());
    g_pModelTable = savedModel;
    g_pDeviceOptionTable = savedOptions;
  }

  static void SetToolChip(INT32 n, const char16_t* text) {
    ASSERT_NE(GetModelMessage(kToolChipStr, n), nullptr);
    SetModelMessage(kToolChipStr, n, text);
  }
  // The icon's tip after the built-in checks, or nothing when it is hidden.
  std::optional<std::u16string> Tip() {
    StopIconRow* row = FindStopIconRow(StopIconTable, 3283);
    row->bStop = row->nTextFlags = 0;
    row->szText[0] = 0;
    UpdateBuiltInStops(dialog, StopIconTable);
    if (!row->bStop) return std::nullopt;
    return std::u16string(row->szText);
  }

  Model model;
  ModelTable* savedModel = nullptr;
  DeviceOptionEntry* savedOptions = nullptr;
  std::map<INT32, std::u16string> saved;
  std::vector<BYTE> block;
  PROPSHEETPAGEW page{};
  HWND dialog = nullptr;
};

TEST_F(PasswordIconTest, ListsTheMachineTypesAndPhasesThatTakeThePassword) {
  // Machine A: phases 1 and 3 of its four versions are supported; B has one
  // version for every phase.
  EXPECT_EQ(Tip(), u"Takes the password:\r\nModel A, Phase 1\r\nModel A, Phase 3\r\nModel B");

  // Without the per-phase message, machine A's first version decides.
  SetToolChip(331, u"");
  EXPECT_EQ(Tip(), u"Takes the password:\r\nModel A\r\nModel B");
  model.items[0][0] = Item("PVRAVersion", "VERSION_3_3, VERSION_4_2");
  EXPECT_EQ(Tip(), u"Takes the password:\r\nModel B");
  SetToolChip(330, u"");
  EXPECT_EQ(Tip(), std::nullopt);
}

TEST_F(PasswordIconTest, NothingWhileTheServiceIsUsableOrTheModelTakesNoPassword) {
  BYTE* ui = GetSheetUiState(&page);
  ASSERT_NE(ui, nullptr);
  ui[sheet::kUiDeviceServiceFlag] = 1;
  EXPECT_EQ(Tip(), std::nullopt);
  ui[sheet::kUiDeviceServiceFlag] = 0;
  model.mt.bPVRADriverUserPassword = 0;
  EXPECT_EQ(Tip(), std::nullopt);
  model.mt.bPVRADriverUserPassword = 1;
  // No supported version anywhere.
  model.items[0][0] = Item("PVRAVersion", "VERSION_3_3, VERSION_51_1");
  model.items[1][0] = Item("PVRAVersion", "VERSION_4_0");
  EXPECT_EQ(Tip(), std::nullopt);
}

TEST_F(PasswordIconTest, TipLinesGoThroughTheCheckingFormatterAndAreBounded) {
  // A conversion that does not take text prints nothing.
  SetToolChip(330, u"%d:%s");
  SetToolChip(331, u"");
  model.items[0][0] = Item("PVRAVersion", "VERSION_4_2");
  EXPECT_EQ(Tip(), u"Takes the password:\r\n:\r\n:");

  // A formatted line keeps at most 289 characters and its end.
  const std::u16string longFormat = std::u16string(287, u'x') + u"%s";
  SetToolChip(330, longFormat.c_str());
  const std::optional<std::u16string> tip = Tip();
  ASSERT_TRUE(tip.has_value());
  const std::u16string header = u"Takes the password:\r\n";
  const std::u16string line = std::u16string(287, u'x') + u"Mo";
  EXPECT_EQ(*tip, header + line + u"\r\n" + line);
}

}  // namespace

// The sample family as shipped: its 35 ppm model answers in a supported
// version, its 45 ppm model only in the second of its two phases, so the
// icon names the first model alone and the second with that phase.
class SamplePasswordIcon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
};

TEST_F(SamplePasswordIcon, NamesTheMachinesAndPhasesWithASupportedVersion) {
  ASSERT_NE(g_pModelTable, nullptr);
  ASSERT_EQ(g_pModelTable->bPVRADriverUserPassword, 1);
  std::vector<BYTE> block(sheet::kPrnBlockBytes, 0);
  block[0] = 1;
  block[1] = 2;
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(block.data());
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.cbWndExtra = 32;
  wc.lpszClassName = u"SamplePasswordIconDialog";
  RegisterClassW(&wc);
  HWND dialog = CreateWindowExW(0, u"SamplePasswordIconDialog", u"", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&page));
  CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, dialog,
                  reinterpret_cast<HMENU>(INT_PTR{3283}), nullptr, nullptr);
  StopIconRow* row = FindStopIconRow(StopIconTable, 3283);
  row->bStop = row->nTextFlags = 0;
  row->szText[0] = 0;
  UpdateBuiltInStops(dialog, StopIconTable);
  EXPECT_EQ(row->bStop, 1);
  const std::u16string tip = row->szText;
  EXPECT_NE(tip.find(u"35 ppm model: the password"), std::u16string::npos) << std::string(tip.begin(), tip.end());
  EXPECT_NE(tip.find(u"45 ppm model (Second phase): the password"), std::u16string::npos);
  EXPECT_EQ(tip.find(u"First phase"), std::u16string::npos);
  row->bStop = row->nTextFlags = 0;
  row->szText[0] = 0;
  DestroyWindow(dialog);
}
