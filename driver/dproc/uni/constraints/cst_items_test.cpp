#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "constraints/cst_binding.h"
#include "constraints/feature_items.h"
#include "constraints/rule_eval.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_texts.h"
#include "plat/settings.h"
#include "settings/sheet_geometry.h"
#include "testsupport.h"

namespace {

using modeltest::TempDir;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const WCHAR* s) {
  std::string r;
  for (int i = 0; s && i < 32 && s[i]; ++i) r += char(s[i]);
  return r;
}

struct Attached {
  explicit Attached(const std::filesystem::path& dir) { AttachLibrary(W(dir.string() + "/").c_str()); }
  ~Attached() { DetachLibrary(); }
};

int Find(const char* feature, const char* option = "") {
  return FindConstraintItemIndex(W(feature).c_str(), W(option).c_str());
}
const ConstraintItem& Item(int i) { return g_pConstraintItems[i]; }

// A folder with the sample model's files but not its constraint file.
void CopyModelWithoutConstraints(const TempDir& dir) {
  for (const char* name : {"ZEMRAA_D.WRB", "ZEMRAA__.WRB", "ZEMRAA_M.WRB"})
    std::filesystem::copy_file(std::filesystem::path(ZEMRA_PACKAGE_DIR) / name, dir.path() / name);
}

// Item keys to 8-bit text and model keys to item keys: a key that fills its
// 32-byte or 32-unit field is taken whole and ended; model keys are converted
// with the ANSI code page, as the item table's keys are, and a byte the code
// page cannot convert becomes '?' instead of emptying the key.
TEST(ItemKeys, BetweenEightBitAndWide) {
  const std::string full(32, 'K');
  const struct {
    const char* name;
    UINT codePage;
    std::string key;  // at most 32 bytes, unended when 32
    std::u16string wide;
  } widen[] = {
      {"empty", 1252, "", u""},
      {"ASCII", 1252, "Staple_op", u"Staple_op"},
      {"fills its field", 1252, full, std::u16string(32, u'K')},
      {"Western byte", 1252, "Caf\xE9", u"Caf\u00E9"},
      {"Japanese pair", 932, "A\x82\xA0", u"A\u3042"},
      {"lone lead byte", 932, "Tray\x82", u"Tray?"},
      // ASCII is the same text in the double-byte page, backslash and tilde too.
      {"ASCII in a double-byte page", 932, "Tray\\1~_op", u"Tray\\1~_op"},
      {"ASCII then a Western byte", 1252, "Staple_op\xE9", u"Staple_op\u00E9"},
  };
  for (const auto& c : widen) {
    plat::settings::SetAnsiCodePage(c.codePage);
    CHAR field[32];
    std::memset(field, 0x7F, sizeof field);  // what follows the key is not read
    std::memcpy(field, c.key.data(), c.key.size());
    if (c.key.size() < 32) field[c.key.size()] = 0;
    WCHAR out[33];
    std::memset(out, 0x55, sizeof out);
    WidenItemKey(field, out);
    EXPECT_EQ(std::u16string(out), c.wide) << c.name;
  }
  plat::settings::SetAnsiCodePage(1252);

  const struct {
    const char* name;
    std::u16string key;  // at most 32 units, unended when 32
    std::string narrow;
  } narrow[] = {
      {"ASCII", u"PaperSize", "PaperSize"},
      {"fills its field", std::u16string(32, u'K'), full},
      {"not ASCII", u"Caf\u00E9", "Caf?"},
  };
  for (const auto& c : narrow) {
    WCHAR field[32];
    std::fill(std::begin(field), std::end(field), u'\x7F');
    std::memcpy(field, c.key.data(), c.key.size() * sizeof(WCHAR));
    if (c.key.size() < 32) field[c.key.size()] = 0;
    CHAR out[33];
    NarrowItemKey(field, out);
    EXPECT_EQ(std::string(out), c.narrow) << c.name;
  }
}

TEST(FeatureItemTable, RowsOfThePostScriptKit) {
  EXPECT_EQ(CountFeatureItems(), 428);
  EXPECT_STREQ(g_FeatureItemTable[0].szFeature, "OutputMethod");
  EXPECT_STREQ(g_FeatureItemTable[427].szFeature, "EMFSpool");
  EXPECT_EQ(g_FeatureItemTable[428].szFeature[0], 0);
  // Keys that occur twice keep both rows, in order.
  int profRemove = 0, departmentPassword = 0;
  for (int i = 0; i < 428; ++i) {
    profRemove += std::strcmp(g_FeatureItemTable[i].szFeature, "Prof_Remove") == 0;
    departmentPassword += std::strcmp(g_FeatureItemTable[i].szFeature, "DepartmentPassword") == 0;
  }
  EXPECT_EQ(profRemove, 2);
  EXPECT_EQ(departmentPassword, 2);
}

TEST(ConstraintItemTable, SampleFamilyItems) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pModelTable, nullptr);
  ASSERT_NE(g_pConstraintItems, nullptr);
  const ModelTable& mt = *g_pModelTable;

  // Radio rows are found by option; an empty option finds the first one.
  const int landscape = Find("Orientation", "Landscape");
  ASSERT_GE(landscape, 0);
  EXPECT_EQ(Item(landscape).nControlId, 1023);
  EXPECT_EQ(Item(landscape).nKind, kItemKindRadio);
  EXPECT_EQ(Item(Find("Orientation")).nControlId, 1020);
  EXPECT_EQ(N(Item(Find("Orientation")).szOption), "Portrait");
  // Several media rows share control 1003: the first is MediaType.
  EXPECT_EQ(N(Item(FindConstraintItemByControl(1003)).szFeature), "MediaType");

  // The rows' fields are copied, the working fields start as the pass expects.
  const ConstraintItem& copies = Item(Find("Copies"));
  EXPECT_EQ(copies.nControlId, 1011);
  EXPECT_EQ(copies.nStopIconId, 2260);
  EXPECT_EQ(copies.nRelatedIds[0], 1012);
  EXPECT_EQ(copies.nRelatedIds[2], 1126);
  EXPECT_EQ(copies.nRelatedIds[3], 0);
  EXPECT_EQ(copies.nTemplateIds[0], 100);
  EXPECT_EQ(copies.nTemplateIds[1], 200);
  EXPECT_EQ(copies.nTemplateIds[2], 0);
  EXPECT_EQ(copies.nPendingValue, -1);
  EXPECT_EQ(copies.bRuleDisabled, 0);
  EXPECT_EQ(copies.pField, nullptr);

  // Option lists: the model's lists, the built-in cover lists, the static
  // lists of the option texts, none for a key without a list.
  EXPECT_EQ(Item(Find("PaperSize")).pOptions, mt.pPaperSizeList);
  EXPECT_EQ(Item(Find("MediaType_LCT")).pOptions, mt.pMediaTypeList);
  EXPECT_EQ(Item(Find("PerPageStaple")).pOptions, mt.pStapleList);
  EXPECT_EQ(Item(Find("SelectColor")).pOptions, mt.pSelectColorList);
  ASSERT_NE(mt.pDoubleSidesList, nullptr);
  EXPECT_EQ(Item(Find("DoubleSides")).pOptions, mt.pDoubleSidesList);
  EXPECT_EQ(Item(Find("FrontCover_op")).pOptions, GetBuiltInOptionList("FrontCover_op"));
  EXPECT_EQ(static_cast<void*>(Item(Find("WM_Style")).pOptions), FindStaticOptionList("WM_Style")->list);
  EXPECT_EQ(Item(Find("Copies")).pOptions, nullptr);

  // One item per device option, in list order, where the OptionSetting row stands.
  const int options = DeviceOptionCount(g_pDeviceOptionTable);
  ASSERT_EQ(options, 7);
  const int first = Find("OpMachine");
  ASSERT_GE(first, 1);
  EXPECT_EQ(N(Item(first - 1).szFeature), "DepartmentPassword");
  for (int i = 0; i < options; ++i) {
    const ConstraintItem& it = Item(first + i);
    EXPECT_EQ(N(it.szFeature), g_pDeviceOptionTable[i].szKey);
    EXPECT_EQ(it.bDeviceOptionItem, 1);
    EXPECT_EQ(it.nControlId, 1081);
    EXPECT_EQ(it.nStopIconId, 2502);
    EXPECT_EQ(it.nRelatedIds[0], 1079);
    EXPECT_EQ(it.pOptions, g_pDeviceOptionTable[i].pValues);
  }
  EXPECT_EQ(N(Item(first + options).szFeature), "MediaTypeList_Tray");
  EXPECT_EQ(Find("OptionSetting"), -1);

  // The registers name the items of their keys; the last HeaderFooter wins.
  const std::pair<const char*, INT32> registers[] = {
      {"PaperSize", g_CstItemIndex.PaperSize},
      {"OutPaperSize", g_CstItemIndex.OutPaperSize},
      {"Resolution", g_CstItemIndex.Resolution},
      {"Staple_op", g_CstItemIndex.Staple_op},
      {"HolePunch_op", g_CstItemIndex.HolePunch_op},
      {"UserPaper_Width", g_CstItemIndex.UserPaper_Width},
      {"UserPaper_Length", g_CstItemIndex.UserPaper_Length},
      {"OutUserPaper_Width", g_CstItemIndex.OutUserPaper_Width},
      {"OutUserPaper_Length", g_CstItemIndex.OutUserPaper_Length},
      {"PerPageListStaple", g_CstItemIndex.PerPageListStaple},
      {"PerPageListHolePunch", g_CstItemIndex.PerPageListHolePunch},
      {"ColAdj_Smoothing", g_CstItemIndex.ColAdj_Smoothing},
      {"HeaderFooter", g_CstItemIndex.HeaderFooter},
  };
  for (const auto& [key, index] : registers) {
    ASSERT_GE(index, 0) << key;
    EXPECT_EQ(N(Item(index).szFeature), key);
    EXPECT_EQ(Find(key), index) << key;
  }

  // Rows that never get an item, and the numbering rows of a model without
  // a numbering stamp: a rule naming them resolves to -1.
  for (const char* key : {"NME_Density", "ColAdj_Saturation", "ColAdj_Cyan", "ColAdj_Black", "NME_Type", "NME_Color"})
    EXPECT_EQ(Find(key), -1) << key;

  // The rules of the sample constraint file are resolved against the items.
  ASSERT_GT(g_ConstraintHeader.nRules, 0);
  ASSERT_EQ(g_nResolvedRules, g_ConstraintHeader.nRules);
  EXPECT_EQ(GetRuleSubjectItem(0, 0), g_CstItemIndex.Staple_op);
  EXPECT_EQ(GetRuleConditionItem(0, 0), g_CstItemIndex.PaperSize);
}

TEST(ConstraintItemTable, AttachWithoutConstraintFile) {
  TempDir dir;
  CopyModelWithoutConstraints(dir);
  Attached a(dir.path());
  ASSERT_NE(g_pModelTable, nullptr);
  ASSERT_NE(g_pConstraintItems, nullptr);
  EXPECT_GE(Find("Staple_op"), 0);
  EXPECT_EQ(g_ConstraintHeader.nRules, 0);
  EXPECT_EQ(g_pResolvedRules, nullptr);
  for (const RuleGroup& g : g_RuleGroups) EXPECT_EQ(g.nCount, 0);
}

TEST(ConstraintItemTable, AttachWithoutModelKeepsTheRows) {
  TempDir dir;
  Attached a(dir.path());
  ASSERT_EQ(g_pModelTable, nullptr);
  ASSERT_NE(g_pConstraintItems, nullptr);
  // No device options and no model lists, but every other row's item.
  EXPECT_EQ(Find("OpMachine"), -1);
  EXPECT_EQ(Item(Find("PaperSize")).pOptions, nullptr);
  EXPECT_EQ(Item(Find("BackCover_op")).pOptions, GetBuiltInOptionList("BackCover_op"));
  EXPECT_EQ(N(Item(GetBindingEdgeItemIndex()).szFeature), "BindingEdge_MFP");
}

TEST(ConstraintItemTable, EmptyDeviceOptionListYieldsNoItem) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ConstraintItem* table = BuildConstraintItemTable(g_FeatureItemTable, nullptr);
  ASSERT_NE(table, nullptr);
  int i = 0;
  while (N(table[i].szFeature) != "DepartmentPassword" || table[i].nControlId != 2029) ++i;
  EXPECT_EQ(N(table[i + 1].szFeature), "MediaTypeList_Tray");
  int count = 0;
  while (table[count].szFeature[0]) ++count;
  EXPECT_EQ(count, CountConstraintItems() - DeviceOptionCount(g_pDeviceOptionTable));
  FreeConstraintItemTable(table);
}

// Rows are told apart by their feature keys as the model's names compare
// (letters in any case, the whole key): a key in another case is that key,
// one that only begins or runs past it is another. The item-index registers
// keep the last item of their key, the option lists and stop icons follow
// the key, and the device-option row expands wherever it stands.
TEST(ConstraintItemTable, RowKeysCountAsTheModelsNamesCompare) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pModelTable, nullptr);
  const ModelTable saved = *g_pModelTable;
  g_pModelTable->bTonerSave = 0;
  g_pModelTable->bPaperOption1 = 1;
  const int options = DeviceOptionCount(g_pDeviceOptionTable);
  ASSERT_GT(options, 0);
  FeatureItem rows[] = {
      {{100}, 5001, kItemKindCombo, "papersize", "", 0, {}, 0},
      {{100}, 5002, kItemKindCombo, "PaperSiz", "", 0, {}, 0},
      {{100}, 5003, kItemKindCombo, "PaperSizes", "", 0, {}, 0},
      {{100}, 5004, kItemKindCombo, "nme_DENSITY", "", 0, {}, 0},
      {{100}, 5005, kItemKindCombo, "PAPERSIZE", "", 0, {}, 0},
      {{100}, 5006, kItemKindCombo, "optionSETTING", "", 0, {}, 0},
      {{100}, 5007, kItemKindCheck, "TONERSAVE", "", 1168, {}, 0},
      {{100}, 5008, kItemKindCheck, "paperoption1", "", 1195, {}, 0},
      {{100}, 5009, kItemKindCombo, "coladj_smoothing", "", 0, {}, 0},
      {{100}, 5010, kItemKindCombo, "Staple_OP", "", 0, {}, 0},
      {{100}, 5011, kItemKindCombo, "Staple_op_", "", 0, {}, 0},
      {{}, 0, 0, "", "", 0, {}, 0},
  };
  const ConstraintItemRegisters registers = g_CstItemIndex;
  g_CstItemIndex = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};
  ConstraintItem* table = BuildConstraintItemTable(rows, g_pDeviceOptionTable);
  const ConstraintItemRegisters built = g_CstItemIndex;
  g_CstItemIndex = registers;
  *g_pModelTable = saved;
  ASSERT_NE(table, nullptr);

  const StaticOptionList* smoothing = FindStaticOptionList("ColAdj_Smoothing");
  ASSERT_NE(smoothing, nullptr);
  const struct {
    INT32 control;
    int item;  // -1: no item
    INT32 stop;
    const void* options;
  } cases[] = {
      {5001, 0, 0, saved.pPaperSizeList},
      {5002, 1, 0, nullptr},
      {5003, 2, 0, nullptr},
      {5004, -1, 0, nullptr},  // never an item
      {5005, 3, 0, saved.pPaperSizeList},
      {5007, 4 + options, 0, nullptr},  // the model has no toner save: no stop icon
      {5008, 5 + options, 1195, nullptr},
      {5009, 6 + options, 0, smoothing->list},
      {5010, 7 + options, 0, saved.pStapleList},
      {5011, 8 + options, 0, nullptr},
  };
  int count = 0;
  while (table[count].szFeature[0]) ++count;
  EXPECT_EQ(count, 9 + options);
  for (const auto& c : cases) {
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i)
      if (table[i].nControlId == c.control) found = i;
    EXPECT_EQ(found, c.item) << c.control;
    if (found < 0) continue;
    EXPECT_EQ(table[found].nStopIconId, c.stop) << c.control;
    EXPECT_EQ(static_cast<const void*>(table[found].pOptions), c.options) << c.control;
  }
  for (int i = 0; i < options; ++i) {
    EXPECT_EQ(table[4 + i].nControlId, 5006) << i;
    EXPECT_EQ(table[4 + i].bDeviceOptionItem, 1) << i;
  }
  // The last item of a key holds its register; a key of no register leaves
  // it as it was.
  EXPECT_EQ(built.PaperSize, 3);
  EXPECT_EQ(built.ColAdj_Smoothing, 6 + options);
  EXPECT_EQ(built.Staple_op, 7 + options);
  EXPECT_EQ(built.OutPaperSize, -1);
  EXPECT_EQ(built.HeaderFooter, -1);
  FreeConstraintItemTable(table);
}

// Which rows a model switch omits and which stop icons it hides, on a copy
// of the sample model table with that one switch changed.
TEST(ConstraintItemTable, ModelSwitchesOmitRowsAndStopIcons) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pModelTable, nullptr);
  const ModelTable saved = *g_pModelTable;
  struct Case {
    const char* name;
    std::function<void(ModelTable&)> set;
    const char* key;
    bool present;
    INT32 stop;  // expected stop icon when present
  };
  const Case cases[] = {
      {"numbering stamp", [](ModelTable& m) { m.bHFNumberIsNumber = 1; }, "NME_Type", true, 2539},
      {"no numbering stamp", [](ModelTable& m) { m.bHFNumberIsNumber = 0; }, "NME_StartNumber", false, 0},
      {"numbering density never", [](ModelTable& m) { m.bHFNumberIsNumber = 1; }, "NME_Density", false, 0},
      {"mono watermark", [](ModelTable& m) { m.nWatermarkColor = 2; }, "DevOvlBackSelColor", false, 0},
      {"colour watermark", [](ModelTable& m) { m.nWatermarkColor = 1; }, "WM_Color", true, 0},
      {"mono copy protect", [](ModelTable& m) { m.nCopyProtectColor = 2; }, "CPE_SS_Color", false, 0},
      {"no date colour", [](ModelTable& m) { m.bDateTimePageColor = 0; }, "DPE_PageNumColor", false, 0},
      {"no header colour", [](ModelTable& m) { m.bHeaderFooterColor = 0; }, "HFE_TextColor", false, 0},
      {"header colour", [](ModelTable& m) { m.bHeaderFooterColor = 1; }, "HFE_TextColor", true, 2285},
      {"no colour radio", [](ModelTable& m) { m.nSelectColorUI = 0; }, "SelectColor_RB", false, 0},
      {"mono adjustment", [](ModelTable& m) { m.bColorAdjustDlgMono = 1; }, "ColAdj_PureBlack", false, 0},
      {"colour adjustment", [](ModelTable& m) { m.bColorAdjustDlgMono = 0; }, "ColAdj_ColorMatchType", true, 2281},
      {"paper option off", [](ModelTable& m) { m.bPaperOption1 = 0; }, "PaperOption1", true, 0},
      {"paper option on", [](ModelTable& m) { m.bPaperOption2 = 1; }, "PaperOption2", true, 1196},
      {"toner save off", [](ModelTable& m) { m.bTonerSave = 0; }, "TonerSave", true, 0},
      {"separation on", [](ModelTable& m) { m.bColorSeparation = 1; }, "ColorSeparation", true, 1168},
      {"no interleave", [](ModelTable& m) { m.bOHPInterleave = 0; }, "OHPIntTray", true, 0},
      {"interleave", [](ModelTable& m) { m.bOHPInterleave = 1; }, "OHP_Interleave_op", true, 1154},
  };
  for (const Case& c : cases) {
    *g_pModelTable = saved;
    c.set(*g_pModelTable);
    ConstraintItem* table = BuildConstraintItemTable(g_FeatureItemTable, g_pDeviceOptionTable);
    ASSERT_NE(table, nullptr);
    ConstraintItem* keep = g_pConstraintItems;
    g_pConstraintItems = table;
    const int i = Find(c.key);
    EXPECT_EQ(i >= 0, c.present) << c.name;
    if (i >= 0) {
      EXPECT_EQ(table[i].nStopIconId, c.stop) << c.name;
    }
    g_pConstraintItems = keep;
    FreeConstraintItemTable(table);
  }
  *g_pModelTable = saved;
}

TEST(ConstraintItemTable, BindingEdgeKeys) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pModelTable, nullptr);
  const int edge = GetBindingEdgeItemIndex();
  ASSERT_GE(edge, 0);
  EXPECT_EQ(Item(edge).nControlId, 1046);
  // A model that binds by position: the MFP key and the model's list; the
  // orientation keys find nothing.
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_MFP");
  EXPECT_EQ(Item(edge).pOptions, g_pModelTable->pBindingEdgeMFPList);
  EXPECT_EQ(Find("BindingEdge_MFP"), edge);
  EXPECT_EQ(Find("BindingEdge_PS"), -1);
  EXPECT_EQ(Find("BindingEdge_PRN_Portrait"), -1);

  // A model that binds by sheet orientation.
  g_pModelTable->b4Bind = 1;
  OEMDEV s = g_DefaultDocSettings;
  s.bNup = 0;
  s.nOrientation = 2;
  ASSERT_EQ(IsSheetLandscape(&s), 1);
  EXPECT_EQ(SelectBindingEdgeItem(&s), TRUE);
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_PRN_Landscape");
  EXPECT_EQ(Item(edge).pOptions[0].nValue, 2);  // LongEdgeTop
  for (const char* key : {"BindingEdge_PS", "BindingEdge_PRN_Portrait", "BindingEdge_PRN_Landscape"})
    EXPECT_EQ(Find(key), edge) << key;
  s.nOrientation = 1;
  EXPECT_EQ(SelectBindingEdgeItem(&s), TRUE);
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_PRN_Portrait");
  // The row carries the key too, so a table built later starts from it.
  const FeatureItem* row = g_FeatureItemTable;
  while (row->nControlId != 1046) ++row;
  EXPECT_STREQ(row->szFeature, "BindingEdge_PRN_Portrait");

  // Only whole keys switch the item, in any case.
  EXPECT_EQ(SetBindingEdgeItemKey("BindingEdge_MFPX"), FALSE);
  EXPECT_EQ(SetBindingEdgeItemKey("BindingEdge_MF"), FALSE);
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_PRN_Portrait");
  EXPECT_EQ(SetBindingEdgeItemKey("bindingedge_mfp"), TRUE);
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_MFP");
  EXPECT_EQ(SelectBindingEdgeItem(nullptr), FALSE);
  g_pModelTable->b4Bind = 0;
}

}  // namespace

namespace {

// The sample family attached, a settings record and a device option area
// of its defaults, and the items bound to them.
class BindingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    ASSERT_NE(g_pModelTable, nullptr);
    saved = *g_pModelTable;
    s = g_DefaultDocSettings;
    area = g_DefaultDevOption;
    g_MediaDialogMode = 0;
  }
  void TearDown() override {
    *g_pModelTable = saved;
    g_MediaDialogMode = 0;
    Bind();  // leaves the binding-edge key of the defaults
  }
  void Bind(bool withSettings = true, bool withArea = true) {
    BindConstraintItems(nullptr, 0, g_pConstraintItems, withSettings ? &s : nullptr, withArea ? &area : nullptr,
                        nullptr, g_pDeviceOptionTable);
  }
  const ConstraintItem& At(const char* key, const char* option = "") {
    const int i = Find(key, option);
    EXPECT_GE(i, 0) << key;
    return i >= 0 ? Item(i) : empty;
  }
  void* Field(const char* key, const char* option = "") { return At(key, option).pField; }
  ModelTable saved{};
  OEMDEV s{};
  DevOptionArea area{};
  ConstraintItem empty{};
};

BYTE* Byte(OEMDEV& s, size_t offset) { return reinterpret_cast<BYTE*>(&s) + offset; }

// Every key lands on its own field with its type: a value written through
// the binding is read back from the field, and read back through it.
TEST_F(BindingTest, ItemsReadAndWriteTheirFields) {
  Bind();
  struct Case {
    const char* key;
    const char* option;
    void* field;
    INT32 type;
    INT32 value;
  };
  const Case cases[] = {
      {"Orientation", "Landscape", &s.nOrientation, kValueUInt8, 2},
      {"PaperSize", "", &s.nPaperSize, kValueInt16, -3},
      {"OutPaperSize", "", &s.nOutPaperSize, kValueInt16, 513},
      {"Copies", "", &s.nCopies, kValueUInt16, 60000},
      {"ZoomValue", "", &s.nScale, kValueInt16, 250},
      {"InTray", "", &s.nDefaultSource, kValueInt16, 258},
      {"UserPaper_Length", "", &s.sizInUserDefPaperMM.cy, kValueInt16, 2970},
      {"OutUserPaper_Width", "", &s.sizOutUserDefPaperMM.cx, kValueInt16, 1480},
      {"ServerSetting", "", Byte(s, 1108), kValueInt16, 3},
      {"UserAuthentication", "", Byte(s, 6808), kValueUInt8, 1},
      {"UserAuthentication_RB", "PublicUser", Byte(s, 7070), kValueUInt8, 1},
      {"Staple_op", "", &s.nStapleMode, kValueUInt8, 4},
      {"PerPageStaple", "", &s.nStapleMode, kValueUInt8, 5},
      {"PerPageSetting_op", "", &s.CoverMFP.nPerPageList, kValueInt16, 7},
      {"PerPageListName", "", &s.CoverMFP.nPerPageList, kValueInt16, 8},
      {"Watermark_op", "", &s.wWmkListPos, kValueUInt16, 40000},
      {"WM_Pos_Y", "", &s.WmkInfo.ptWmkPos.y, kValueInt32e, -70000},
      {"DPE_PageNumStartPage", "", &s.DateTimePageNo.nPN_StartPage, kValueInt32e, 100000},
      {"DevOvlSurfaceSelDensity", "", &s.DevOvlInfo.DevOvlSurface.nDevOvlDensity, kValueUInt8, 9},
      {"DevOvlBackSelDensity", "", &s.DevOvlInfo.DevOvlBack.nDevOvlDensity, kValueUInt8, 11},
      {"ColAdj_Brightness", "", &s.nMonoBrightness, kValueInt8, -5},
      {"ColAdj_Contrast", "", &s.nMonoContrast, kValueInt8, 7},
      {"ColAdj_EachObject_op", "", &s.ColorAdjustMFP.nMatchType, kValueUInt8, 3},
      {"Img_RGBColorMatch", "", &s.ColorImage.nColorChg, kValueUInt8, 2},
      {"ICM_Intent", "ICM_Proof", &s.ColorICM.nIntent, kValueUInt8, 3},
      {"FontSubstitute", "", &s.nTTFont, kValueUInt8, 1},
      {"HFE_TextColor", "", &s.nHFE_TextColor, kValueInt16, 12},
      {"CopyProtect_op", "", &s.nCSE_CopyProtectOp, kValueUInt8, 2},
      {"TonerSave", "", &s.bTonerSave, kValueUInt8, 1},
      {"EMFSpool", "", &area.EMFSpool, kValueInt16, 1},
      {"DestCustomize", "DestPrinterName", &area.CustomAcquisition, kValueUInt8, 2},
      {"Cordalis", "", &area.Cordalis, kValueUInt8, 3},
      {"PopupAuthenticDlg", "", &area.PopupAuthenticDlg, kValueInt16, -1},
      {"OpMachine", "", &area.DevOptionSel[0], kValueInt32e, 1},
      {"OpFixSecurePrint", "", &area.DevOptionSel[3], kValueInt32e, 1},
  };
  for (const Case& c : cases) {
    const ConstraintItem& it = At(c.key, c.option);
    ASSERT_EQ(it.pField, c.field) << c.key;
    EXPECT_EQ(it.nValueType, c.type) << c.key;
    WriteItemValue(it, it.pField, c.value);
    EXPECT_EQ(ReadItemValue(it.pField, it), c.value) << c.key;
  }
  EXPECT_EQ(s.nCopies, 60000);
  EXPECT_EQ(s.WmkInfo.ptWmkPos.y, -70000);
  EXPECT_EQ(area.DevOptionSel[3], 1);
  EXPECT_EQ(Byte(s, 1108)[0], 3);
  // The device settings flag marks the items of the device option area,
  // with or without a field.
  EXPECT_EQ(At("EMFSpool").bDeviceSettings, 1);
  EXPECT_EQ(At("OpMachine").bDeviceSettings, 1);
  EXPECT_EQ(At("RefreshOption").bDeviceSettings, 1);
  EXPECT_EQ(At("RefreshOption").pField, nullptr);
  EXPECT_EQ(At("Copies").bDeviceSettings, 0);
  // A watermark colour is read, never written by a rule.
  const ConstraintItem& colour = At("WM_Color");
  ASSERT_EQ(colour.pField, &s.WmkInfo.crColor);
  EXPECT_EQ(colour.nValueType, kValueInt32ReadOnly);
  s.WmkInfo.crColor = 0x00FF8040;
  WriteItemValue(colour, colour.pField, 0);
  EXPECT_EQ(ReadItemValue(colour.pField, colour), 0x00FF8040);
  // A 16-bit field bound as an 8-bit value is read through its low byte.
  const ConstraintItem& angle = At("CP_Angle");
  ASSERT_EQ(angle.pField, &s.nAngle);
  EXPECT_EQ(angle.nValueType, kValueUInt8);
  s.nAngle = 0x012D;
  EXPECT_EQ(ReadItemValue(angle.pField, angle), 0x2D);
  // Keys without a field stay unbound.
  EXPECT_EQ(Field("UserSetting"), nullptr);
  EXPECT_EQ(Field("Paper_Width"), nullptr);
}

TEST_F(BindingTest, WithoutRecordOrAreaTheirItemsStayUnbound) {
  Bind(true, false);
  EXPECT_EQ(Field("EMFSpool"), nullptr);
  EXPECT_EQ(Field("OpMachine"), nullptr);
  EXPECT_EQ(Field("Copies"), &s.nCopies);
  Bind(false, true);
  EXPECT_EQ(Field("Copies"), nullptr);
  EXPECT_EQ(Field("EMFSpool"), &area.EMFSpool);
  BindConstraintItems(nullptr, 0, nullptr, &s, &area, nullptr, g_pDeviceOptionTable);  // no table: nothing
}

// Keys whose field the units, the colour adjustment mode, the copy
// protection type, the colour selection style and the binding style choose.
TEST_F(BindingTest, ModesChooseTheField) {
  s.byBindingUnit = 1;
  s.byImageShiftUnit = 0;
  Bind();
  EXPECT_EQ(Field("BindShift_Front"), &s.nBindingUp_Inch);
  EXPECT_EQ(Field("BindShift_Back"), &s.nBindingDown_Inch);
  EXPECT_EQ(Field("ImgShiftMFP_BackV"), &s.ImgShiftBackSide.nY);
  s.byBindingUnit = 0;
  s.byImageShiftUnit = 1;
  Bind();
  EXPECT_EQ(Field("BindShift_Front"), &s.nBindingUp);
  EXPECT_EQ(Field("ImgShiftMFP_FrontH"), &s.ImgShiftFronSide.nX_Inch);

  // Colour adjustment sets (the sample model's dialog is of type 1).
  struct SetCase {
    BYTE settings, type;
    void* screen;
  };
  const SetCase sets[] = {
      {0, 1, &s.ColorAdjustMFP.OthersAll.nScreen},
      {1, 1, &s.ColorAdjustMFP.EachPhoto.Others.nScreen},
      {1, 2, nullptr},
      {1, 3, &s.ColorAdjustMFP.EachText.Others.nScreen},
  };
  for (const SetCase& c : sets) {
    s.ColorAdjustMFP.nMatchSettings = c.settings;
    s.ColorAdjustMFP.nMatchType = c.type;
    Bind();
    EXPECT_EQ(Field("ColAdj_Screen"), c.screen) << int(c.settings) << "/" << int(c.type);
    EXPECT_EQ(Field("ColAdj_Brightness"), &s.nMonoBrightness);
  }
  g_pModelTable->nColorAdjustDlgType = 2;
  s.ColorAdjustMFP.nMatchType = 2;
  Bind();
  EXPECT_EQ(Field("ColAdj_Smoothing"), &s.ColorAdjustMFP.EachEtcType2.Others.nSmoothing);

  // Profiles per object once the colour adjustment carries them.
  g_pModelTable->bColorAdjustIccProf = 0;
  Bind();
  EXPECT_EQ(Field("Img_RGBProf"), &s.nImageRGBColor);
  EXPECT_EQ(Field("ColAdj_RGBProf"), nullptr);
  g_pModelTable->bColorAdjustIccProf = 1;
  Bind();
  EXPECT_EQ(Field("Img_RGBProf"), nullptr);
  EXPECT_EQ(Field("ColAdj_RGBProf"), &s.nGraphicsRGBColor);
  EXPECT_EQ(Field("ColAdj_SimulationProf"), &s.nSimProfileMode);

  // Copy protection or copy security.
  EXPECT_EQ(Field("CP_Angle"), &s.nAngle);
  EXPECT_EQ(Field("CSE_TextAngle"), nullptr);
  g_pModelTable->nCopyProtect = 2;
  Bind();
  EXPECT_EQ(Field("CP_Angle"), nullptr);
  EXPECT_EQ(Field("CSE_TextAngle"), &s.nAngle);
  EXPECT_EQ(Field("CSE_CP_Density"), &s.nCPE_CP_Density);

  // Colour selection by radio buttons (the sample) or by combo box.
  EXPECT_EQ(Field("SelectColor_RB", "FullColor"), &s.nColorMode);
  EXPECT_EQ(Field("SelectColor"), nullptr);
  EXPECT_EQ(Field("TwoColors"), &s.nSelectTwoColors);  // the list offers "2Color"
  g_pModelTable->nSelectColorUI = 1;
  Bind();
  EXPECT_EQ(Field("SelectColor"), &s.nColorMode);
  EXPECT_EQ(Field("SelectColor_RB", "FullColor"), nullptr);

  // Post-inserter covers only on a model that has them; server texts by
  // their first byte only where the model asks for them.
  EXPECT_EQ(Field("PIFrontCover"), nullptr);
  EXPECT_EQ(Field("TreeDomainName"), nullptr);
  g_pModelTable->bPICover = 1;
  g_pModelTable->bTreeDomainName = 1;
  Bind();
  EXPECT_EQ(Field("PIFrontCover_op"), &s.CoverMFP.nPIFCoverTray);
  EXPECT_EQ(At("TreeDomainName").nValueType, kValueInt8);
  EXPECT_EQ(Field("TreeDomainName"), Byte(s, 1110));
}

TEST_F(BindingTest, BindingEdgeFollowsTheSheet) {
  const int edge = GetBindingEdgeItemIndex();
  Bind();
  EXPECT_EQ(Item(edge).pField, &s.nBinding);
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_MFP");
  g_pModelTable->b4Bind = 1;
  s.bNup = 0;
  s.nOrientation = 2;
  Bind();
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_PRN_Landscape");
  EXPECT_EQ(Item(edge).pField, &s.nBinding);
  EXPECT_EQ(Find("BindingEdge_PS"), edge);
  s.nOrientation = 1;
  Bind();
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_PRN_Portrait");
  EXPECT_EQ(Item(edge).pField, &s.nBinding);
  g_pModelTable->b4Bind = 0;
  Bind();
  EXPECT_EQ(N(Item(edge).szFeature), "BindingEdge_PRN_Portrait");  // switched only on orientation models
  EXPECT_EQ(Item(edge).pField, nullptr);
  SetBindingEdgeItemKey("BindingEdge_MFP");
}

// Per-tray media: the media record of the paper source in use.
TEST_F(BindingTest, MediaKeysBindToTheTrayInUse) {
  ASSERT_EQ(g_pModelTable->bMediaTypeDetail, 1);
  g_pModelTable->bMediaPrePunched = 1;
  g_pModelTable->bMediaWeight = 0;
  s.nDefaultSource = kAutoTraySource;
  Bind();
  EXPECT_EQ(Field("MediaType"), &s.PTInfoAuto.nPaperType2);
  EXPECT_EQ(Field("MediaPrePunched"), &s.PTInfoAuto.nPaperPrePunched);
  EXPECT_EQ(Field("MediaWeight"), nullptr);  // media weights switched off
  EXPECT_EQ(At("MediaPrePunched").nControlId, 1094);
  // The bypass tray is the third tray of the list after the automatic one.
  s.nDefaultSource = 4;
  Bind();
  EXPECT_EQ(Field("MediaType"), &s.PTInfoEach[2].nPaperType2);
  EXPECT_EQ(Field("MediaPrePunched"), &s.PTInfoEach[2].nPaperPrePunched);
  g_MediaDialogMode = 1;  // the automatic-tray media dialog is open
  Bind();
  EXPECT_EQ(Field("MediaType"), &s.PTInfoAuto.nPaperType2);
  g_MediaDialogMode = 0;
  // A source the list does not hold: the record after all its trays.
  s.nDefaultSource = 999;
  Bind();
  EXPECT_EQ(Field("MediaType"), &s.PTInfoEach[3].nPaperType2);

  // A list longer than the ten tray records has no record for the trays
  // past them: those stay unbound instead of reaching the fields behind.
  std::vector<InTrayOption> trays(14);
  for (size_t i = 0; i < trays.size(); ++i) {
    trays[i].cbSize = sizeof(InTrayOption);
    std::snprintf(trays[i].szKey, sizeof trays[i].szKey, "T%zu", i);
    trays[i].nValue = INT32(300 + i);
  }
  trays.back() = InTrayOption{};
  trays.back().cbSize = sizeof(InTrayOption);
  g_pModelTable->pInTrayList = trays.data();
  s.nDefaultSource = 309;
  Bind();
  EXPECT_EQ(Field("MediaType"), &s.PTInfoEach[9].nPaperType2);
  s.nDefaultSource = 310;
  Bind();
  EXPECT_EQ(Field("MediaType"), nullptr);

  // One media field per tray key when the model has no per-tray detail.
  g_pModelTable->bMediaTypeDetail = 0;
  Bind();
  EXPECT_EQ(Field("MediaType"), &s.nMediaType);
  for (int k = 0; k < 10; ++k) std::memset(s.PTInfoEach[k].szKey, 0, sizeof s.PTInfoEach[k].szKey);
  std::strcpy(s.PTInfoEach[1].szKey, "InTrayManual");
  std::strcpy(s.PTInfoEach[5].szKey, "intraymanual");
  Bind();
  EXPECT_EQ(Field("MediaType_Manual"), &s.PTInfoEach[5].nPaperType2);  // the last one
  EXPECT_EQ(Field("MediaType_Tray1"), nullptr);
}

// More device options than the area keeps selections for: the options past
// the 64th have no slot.
TEST_F(BindingTest, DeviceOptionsPastTheAreaStayUnbound) {
  std::vector<DeviceOptionEntry> options(67);
  for (size_t i = 0; i + 1 < options.size(); ++i) {
    options[i].cbSize = sizeof(DeviceOptionEntry);
    std::snprintf(options[i].szKey, sizeof options[i].szKey, "Opt%zu", i);
    options[i].nIndex = INT32(i);
  }
  ConstraintItem* table = BuildConstraintItemTable(g_FeatureItemTable, options.data());
  ASSERT_NE(table, nullptr);
  ConstraintItem* keep = g_pConstraintItems;
  g_pConstraintItems = table;
  BindConstraintItems(nullptr, 0, table, &s, &area, nullptr, options.data());
  EXPECT_EQ(Field("Opt0"), &area.DevOptionSel[0]);
  EXPECT_EQ(Field("Opt63"), &area.DevOptionSel[63]);
  EXPECT_EQ(Field("Opt64"), nullptr);
  EXPECT_EQ(Field("Opt65"), nullptr);
  g_pConstraintItems = keep;
  FreeConstraintItemTable(table);
}

}  // namespace

// Every option a sample rule names must be one of its item's options:
// a key that matches nothing makes the rule silently do nothing. Per-page
// rules are left out: they name values of the per-page list columns.
TEST(ConstraintItemTable, SampleRulesNameRealOptions) {
  Attached a(ZEMRA_PACKAGE_DIR);
  ASSERT_NE(g_pConstraintItems, nullptr);
  ASSERT_GT(g_ConstraintHeader.nRules, 0);
  auto check = [](int r, const WCHAR* feature, const WCHAR* option) {
    if (!feature[0] || !option[0]) return;
    const int i = FindConstraintItemIndex(feature, u"");
    if (i < 0) return;
    const ConstraintItem& item = Item(i);
    if (item.nKind == kItemKindNumber || !item.pOptions) return;
    EXPECT_NE(ParseOptionKey(option, item), kOptNone) << "rule " << r << ": " << N(feature) << " " << N(option);
  };
  for (int r = 0; r < g_ConstraintHeader.nRules; ++r) {
    const ConstraintRule& rule = g_pConstraintRules[r];
    if (rule.nKind == kRulePerPageForced) continue;
    check(r, rule.Subject.szFeature, rule.Subject.szOption);
    check(r, rule.Target.szFeature, rule.Target.szOption);
    for (int k = 0; k < rule.nConditions; ++k) check(r, rule.pConditions[k].szFeature, rule.pConditions[k].szOption);
  }
}
