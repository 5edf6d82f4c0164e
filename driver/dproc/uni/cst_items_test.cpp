#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "default_settings.h"
#include "device_options.h"
#include "dproc.h"
#include "feature_items.h"
#include "model_table.h"
#include "option_texts.h"
#include "rule_eval.h"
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
  EXPECT_EQ(Item(Find("FrontCover_op")).pOptions, GetBuiltInOptionList("FrontCover_op"));
  EXPECT_EQ(static_cast<void*>(Item(Find("WM_Style")).pOptions), FindStaticOptionList("WM_Style")->list);
  EXPECT_EQ(Item(Find("Copies")).pOptions, nullptr);

  // One item per device option, in list order, where the OptionSetting row stands.
  const int options = DeviceOptionCount(g_pDeviceOptionTable);
  ASSERT_EQ(options, 4);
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
