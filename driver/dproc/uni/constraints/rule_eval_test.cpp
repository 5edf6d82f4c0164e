#include "constraints/rule_eval.h"
#include "constraints/rule_fixture.h"
#include "model/default_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "constraints/constraints.h"
#include "model/model_table.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"

namespace {

using namespace cst_test;

TEST(RuleProgramCheck, AcceptsSoundProgramsAndRejectsUnsafeOnes) {
  std::vector<INT32> deep;
  for (int i = 0; i < kRuleStackDepth; ++i) deep.push_back(0);
  std::vector<INT32> tooDeep = deep;
  tooDeep.push_back(0);
  struct Case {
    const char* name;
    std::vector<INT32> program;
    INT32 conditions;
    bool ok;
  } cases[] = {
      {"single", {0, 1017}, 1, true},
      {"and of two", {0, 1, 1003, 1017}, 2, true},
      {"nested", {0, 1, 1004, 2, 1003, 1017}, 3, true},
      {"empty program", {}, 1, true},
      {"no end value", {0, 1, 1003}, 2, true},
      {"stack of twenty", deep, 1, true},
      {"stack of twenty-one", tooDeep, 1, false},
      {"operand past the conditions", {0, 2, 1003, 1017}, 2, false},
      {"negative operand", {-1, 1017}, 1, false},
      {"operator value as operand", {1005, 1017}, 1, false},
      {"and on one value", {0, 1003, 1017}, 1, false},
      {"or on empty stack", {1004, 1017}, 2, false},
      {"end on empty stack", {1017}, 1, false},
      {"values after the end are not run", {0, 1017, 1003, 1003}, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckRuleProgram(c.program.data(), static_cast<INT32>(c.program.size()), c.conditions), c.ok) << c.name;
  EXPECT_FALSE(CheckRuleProgram(nullptr, 2, 1));
  EXPECT_FALSE(CheckRuleProgram(deep.data(), -1, 1));
}

TEST(RuleCompare, OperatorTable) {
  struct Case {
    INT32 op, c, v, expect;
  } cases[] = {
      {1005, 3, 3, 1}, {1005, 3, 4, 0}, {1006, 3, 4, 1}, {1006, 4, 4, 0}, {1009, -2, 1, 1}, {1009, 1, 1, 0},
      {1010, 2, 1, 1}, {1010, -1, 1, 0}, {1011, 1, 1, 1}, {1012, 2, 1, 0}, {1013, 1, 1, 1}, {1014, 0, 1, 0},
      {1007, 1, 1, 0}, {1008, 1, 1, 0}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareValues(c.op, c.c, c.v), c.expect) << c.op << " " << c.c << " " << c.v;
}

TEST(RuleNumbers, ParseConstraintNumber) {
  const struct {
    const char16_t* text;
    INT32 value;
  } cases[] = {
      {u"12", 12},   {u"-7", -7},      {u"99999999999", 0x7FFFFFFF}, {u"", 0},
      {u"2.5", 25},  {u"-2.5", -25},   {u"2.55", 25},                {u"2.", 20},
      {u"0.5", 5},   {u".5", 5},       {u"99999999999.9", 0x7FFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseConstraintNumber(c.text), c.value) << std::u16string(c.text).size();
  EXPECT_EQ(ParseConstraintNumber(nullptr), 0);
}

TEST_F(RuleFixture, ConditionsAgainstBoundSettings) {
  Load({
      {1022, {{u"PaperSize", u"a3", kOpEqual}}, {0, 1017}, u"Nup_op", u""},                                  // key without case
      {1022, {{u"Nup_op", u"2Up", kOpGreaterEqual}, {u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1, 1003, 1017}, u"", u""},
      {1022, {{u"Copies", u"3", kOpLess}}, {0, 1017}, u"", u""},                                            // number item
      {1022, {{u"PaperSize", u"Tabloid", kOpEqual}}, {0, 1017}, u"", u""},                                  // no such option
      {1022, {{u"NoSuchFeature", u"X", kOpEqual}}, {0, 1017}, u"", u""},                                   // no such item
      {1022, {{u"Collate", u"On", kOpEqual}}, {0, 1017}, u"", u""},                                        // item without list
      {1022, {{u"PaperSize", u"DefaultPaper", kOpEqual}}, {0, 1017}, u"", u""},
      {1022, {{u"PaperSize", u"A4", kOpEqual}, {u"Nup_op", u"4Up", kOpEqual}, {u"Copies", u"1", kOpGreater}},
       {0, 1, 1004, 2, 1003, 1017}, u"", u""},
      {1022, {{u"PaperSize", u"A4", kOpEqual}}, {0}, u"", u""},  // never reaches the end value
  });
  const INT16 savedDefault = g_DefaultDocSettings.nPaperSize;
  g_DefaultDocSettings.nPaperSize = 8;
  EXPECT_EQ(Eval(0), 0);
  paper = 8;
  EXPECT_EQ(Eval(0), 1);
  EXPECT_EQ(Eval(6), 1);  // the default paper size is A3 here
  g_DefaultDocSettings.nPaperSize = savedDefault;

  nup = 4, duplex = 3;
  EXPECT_EQ(Eval(1), 1);
  duplex = 1;
  EXPECT_EQ(Eval(1), 0);
  nup = 1, duplex = 3;
  EXPECT_EQ(Eval(1), 0);

  copies = 2;
  EXPECT_EQ(Eval(2), 1);
  copies = 3;
  EXPECT_EQ(Eval(2), 0);

  EXPECT_EQ(Eval(3), -kOptNone);
  EXPECT_EQ(Eval(4), -kOptNone);
  EXPECT_EQ(Eval(5), -kOptNone);  // an item without a list names no option

  // (c0 or c1) and c2
  paper = 9, nup = 1, copies = 2;
  EXPECT_EQ(Eval(7), 1);
  paper = 8, nup = 4;
  EXPECT_EQ(Eval(7), 1);
  paper = 8, nup = 1;
  EXPECT_EQ(Eval(7), 0);
  paper = 9, copies = 1;
  EXPECT_EQ(Eval(7), 0);

  paper = 9;
  EXPECT_EQ(Eval(8), 0);
}

TEST_F(RuleFixture, BadProgramsAreSkippedNotRun) {
  Load({
      {1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 5, 1003, 1017}, u"Nup_op", u""},  // operand past its conditions
      {1022, {{u"PaperSize", u"A4", kOpEqual}}, {1003, 1017}, u"Nup_op", u""},        // pops an empty stack
      {1022, {{u"PaperSize", u"A4", kOpEqual}}, std::vector<INT32>(40, 0), u"Nup_op", u""},
      {1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Nup_op", u""},
  });
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(g_pResolvedRules[r].bRunnable, 0) << r;
    int result = 7;
    EXPECT_EQ(EvaluateRule(evalDialog.window, 0, r, 1, 0, nullptr, &result), kOptNone) << r;
    EXPECT_EQ(result, 7) << r;
  }
  EXPECT_EQ(Eval(3), 1);
}

TEST_F(RuleFixture, ChangedItemRequirementAndUncountedConditions) {
  Load({{1022, {{u"PaperSize", u"A4", kOpEqual}, {u"Nup_op", u"2Up", kOpEqual}}, {0, 1, 1003, 1017}, u"Nup_op", u"2Up"}});
  int first = -1, result = -1;
  const HWND d = evalDialog.window;
  EXPECT_EQ(EvaluateRule(d, /*Copies*/ 1011, 0, 2, 1, &first, &result), kEvalNotConcerned);
  EXPECT_EQ(EvaluateRule(d, /*no item*/ 4242, 0, 2, 1, &first, &result), kOptNone);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(EvaluateRule(d, /*PaperSize*/ 1000, 0, 2, 1, &first, &result), kEvalDone);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(result, 0);  // N-up is 1
  // The changed control is that of an item of the dialog's template.
  SetWindowLongPtrW(d, GWLP_ID, kFixtureDialogId + 1);
  EXPECT_EQ(EvaluateRule(d, 1000, 0, 2, 1, &first, &result), kOptNone);
  SetWindowLongPtrW(d, GWLP_ID, kFixtureDialogId);
  // Without the requirement the control is not looked at.
  EXPECT_EQ(EvaluateRule(d, 4242, 0, 2, 0, nullptr, &result), kEvalDone);
  // Leaving out the last condition counts it as holding, and never reads
  // past the results of the counted ones.
  EXPECT_EQ(EvaluateRule(d, 0, 0, 1, 0, nullptr, &result), kEvalDone);
  EXPECT_EQ(result, 1);
}

TEST_F(RuleFixture, FixedSettingIsNeverForced) {
  Load({{1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Nup_op", u"2Up"},
        {1023, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Nup_op", u""}});
  rules[0].Target = rules[0].Subject;
  rules[1].Target = rules[1].Subject;
  FixSettingList fixed{};
  fixed.nCount = 1;
  std::strcpy(fixed.Pairs[0].key, "Nup_op");
  g_pCstFixedSettings = &fixed;
  EXPECT_EQ(Eval(0), 0);
  EXPECT_EQ(Eval(1), 1);  // only forced-change rules give way
  g_pCstFixedSettings = nullptr;
  EXPECT_EQ(Eval(0), 1);
}

TEST_F(RuleFixture, GroupsAndResolution) {
  struct Case {
    std::vector<INT32> kinds;
    RuleGroup expect[4];
  } cases[] = {
      {{1023, 1023, 1022, 1025}, {{1022, 2, 1}, {1023, 0, 2}, {1024, 0, 0}, {1025, 3, 1}}},
      {{1022, 1023, 1022, 1022}, {{1022, 2, 2}, {1023, 1, 1}, {1024, 0, 0}, {1025, 0, 0}}},
      {{1024, 0, 1022}, {{1022, 0, 0}, {1023, 0, 0}, {1024, 0, 1}, {1025, 0, 0}}},
      {{0, 1022}, {{1022, 0, 0}, {1023, 0, 0}, {1024, 0, 0}, {1025, 0, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<RuleSpec> specs;
    for (INT32 k : c.kinds) specs.push_back({k, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Nup_op", u"4Up"});
    Load(specs);
    for (int g = 0; g < 4; ++g) {
      EXPECT_EQ(g_RuleGroups[g].nFirst, c.expect[g].nFirst) << g;
      EXPECT_EQ(g_RuleGroups[g].nCount, c.expect[g].nCount) << g;
    }
  }
  Load({{1022, {{u"PaperSize", u"A4", kOpEqual}, {u"Nothing", u"", kOpEqual}, {u"", u"", kOpEqual}}, {0, 1017}, u"Copies", u""}});
  EXPECT_EQ(GetRuleConditionItem(0, 0), 0);
  EXPECT_EQ(GetRuleConditionItem(0, 1), -1);
  EXPECT_EQ(GetRuleConditionItem(0, 2), -1);
  EXPECT_EQ(GetRuleConditionItem(0, 3), -1);
  EXPECT_EQ(GetRuleConditionItem(1, 0), -1);
  EXPECT_EQ(GetRuleSubjectItem(0, 0), 3);
  EXPECT_EQ(GetRuleSubjectItem(1, 0), -1);  // not a device-settings item
  items[3].bDeviceSettings = 1;
  EXPECT_EQ(GetRuleSubjectItem(1, 0), 3);
  EXPECT_EQ(ResolveConstraintRules(rules.data(), 0), 0);
  EXPECT_EQ(g_pResolvedRules, nullptr);
}

TEST_F(RuleFixture, UserPaperFlag) {
  Load({{1022, {{u"PaperSize", u"UserPaper", kOpEqual}}, {0, 1017}, u"", u""},
        {1022, {{u"UserPaper_Width", u"300", kOpGreater}}, {0, 1017}, u"", u""},
        {1022, {{u"Copies", u"1", kOpEqual}}, {0, 1017}, u"PaperSize", u"UserPaper"},
        {1023, {{u"Copies", u"1", kOpEqual}}, {0, 1017}, u"PaperSize", u"UserPaper"},
        {1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"", u""}});
  const INT32 expect[] = {1, 1, 1, 0, 0};  // a conflict rule looks at its target option
  for (int r = 0; r < 5; ++r) EXPECT_EQ(g_pResolvedRules[r].bUserPaper, expect[r]) << r;
}

TEST_F(RuleFixture, ItemValueAccessByType) {
  BYTE buf[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  struct Case {
    INT32 type, read;
  } reads[] = {{1, -2}, {10, -2}, {4, 0xFE}, {9, -2}, {5, -2}, {6, 0xFFFE}, {11, 0}};
  for (const Case& c : reads) {
    ConstraintItem it{};
    it.nValueType = c.type;
    EXPECT_EQ(ReadItemValue(buf, it), c.read) << c.type;
    EXPECT_EQ(ReadItemValue(nullptr, it), 0);
  }
  ConstraintItem it{};
  it.nValueType = 10;
  WriteItemValue(it, buf, 5);
  EXPECT_EQ(buf[0], 0xFE);  // read-only type
  it.nValueType = 5;
  WriteItemValue(it, buf, 0x12345);
  EXPECT_EQ(buf[0], 0x45);
  EXPECT_EQ(buf[1], 0x23);
  EXPECT_EQ(buf[2], 0xFF);
  WriteItemValue(it, nullptr, 1);
}

TEST_F(RuleFixture, OptionKeysAndItemLookup) {
  EXPECT_EQ(ParseOptionKey(u"letter", items[0]), 1);
  EXPECT_EQ(ParseOptionKey(u"UserPaper", items[0]), kOptUserPaper);
  EXPECT_EQ(ParseOptionKey(u"userpaper", items[0]), kOptNone);  // special keys keep their case
  EXPECT_EQ(ParseOptionKey(u"UserLargePaper", items[0]), kOptUserLargePaper);
  EXPECT_EQ(ParseOptionKey(u"A4", items[4]), kOptNone);
  EXPECT_EQ(GetOptionValue(items[0], 2), 8);
  EXPECT_EQ(GetOptionValue(items[0], kOptNoKey), kOptClass);
  EXPECT_EQ(GetOptionValue(items[4], 0), kOptNoList);
  EXPECT_EQ(GetOptionValue(items[3], 42), 42);
  EXPECT_EQ(FindConstraintItemIndex(u"Nup_op", u"2Up"), 1);
  EXPECT_EQ(FindConstraintItemIndex(u"Nup", nullptr), -1);
  EXPECT_EQ(FindConstraintItemByControl(0x10000 + 1286), 2);
  // A record whose size cannot be stepped over ends the list.
  paperList[1].cbSize = 3;
  EXPECT_EQ(CountItemOptions(items[0]), 1);
  EXPECT_EQ(ParseOptionKey(u"A3", items[0]), kOptNone);
}

// Rules on user papers during a pass: the fixture's paper item is bound to
// the settings of a document sheet whose custom paper list holds a model
// paper, the user size and registered papers of each size class, as it does
// while the sheet's lists are built; the model has every user-size range.
class UserPaperRules : public RuleFixture {
 protected:
  OEMDEV s{};
  OEMUIPSPARAM uips{};
  std::vector<BYTE> block = std::vector<BYTE>(sheet::kDocBlockBytes);
  PROPSHEETPAGEW psp{};
  ModelTable mt{};
  ModelTable* savedModel = nullptr;
  std::vector<SheetPaperEntry> sheetList{Paper(9, 2100, 2970), Paper(kUserPaperId, 0, 0), Paper(0x1001, 2500, 3000),
                                         Paper(0x1002, 2000, 5000), Paper(0x1003, 3100, 2000), SheetPaperEntry{}};

  static SheetPaperEntry Paper(INT32 id, INT32 width, INT32 length) {
    SheetPaperEntry e{};
    e.cbSize = sizeof e;
    std::snprintf(e.szKey, sizeof e.szKey, "P%d", id);
    e.nValue = id;
    e.nWidth = width;
    e.nLength = length;
    return e;
  }
  void SetUp() override {
    RuleFixture::SetUp();
    // Regular 900-3000 x 1400-4320, long 900-3000 x 4000-12000, large
    // 900-3300 x 1400-4870.
    mt.wUserPaperWidthMin = 900, mt.wUserPaperWidthMax = 3000;
    mt.wUserPaperLengthMin = 1400, mt.wUserPaperLengthMax = 4320;
    mt.bUseLongLengthPaper = 1;
    mt.wLongPaperWidthMin = 900, mt.wLongPaperWidthMax = 3000;
    mt.wLongPaperLengthMin = 4000, mt.wLongPaperLengthMax = 12000;
    mt.bUseLargeCustomPaper = 1;
    mt.wLargePaperWidthMin = 900, mt.wLargePaperWidthMax = 3300;
    mt.wLargePaperLengthMin = 1400, mt.wLargePaperLengthMax = 4870;
    mt.nUserPaperWidthMin = 900, mt.nUserPaperWidthMax = 3300;
    mt.nUserPaperLengthMin = 1400, mt.nUserPaperLengthMax = 12000;
    savedModel = g_pModelTable;
    g_pModelTable = &mt;

    block[0] = 1, block[1] = 1;
    uips.pOEMDM = &s;
    const OEMUIPSPARAM* p = &uips;
    std::memcpy(block.data() + sheet::kDocOemUipsParam, &p, sizeof p);
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(block.data());

    items[0].pField = &s.nPaperSize;
    items[0].nValueType = kValueInt16;
    items[0].pOptions = reinterpret_cast<FeatureOption*>(sheetList.data());
    ConstraintItem width = items[3];
    SetKey(width.szFeature, u"UserPaper_Width");
    width.nControlId = 1061;
    width.pField = &s.sizInUserDefPaperMM.cx;
    width.nValueType = kValueInt16;
    items.insert(items.end() - 1, width);  // index 5
    g_pConstraintItems = items.data();
  }
  void TearDown() override {
    g_CustomPaperListReady = 0;
    g_DeviceOptionIndex = -1;
    g_pModelTable = savedModel;
    RuleFixture::TearDown();
  }
  // The sheet's list of document papers, present or not.
  void ShowList(bool present) {
    const SheetPaperEntry* list = present ? sheetList.data() : nullptr;
    const INT32 count = present ? INT32(sheetList.size() - 1) : 0;
    BYTE* ui = GetSheetUiState(&psp);
    std::memcpy(ui + sheet::kUiInPaperList, &list, sizeof list);
    std::memcpy(ui + sheet::kUiInPaperList + sizeof list, &count, sizeof count);
  }
};

TEST_F(UserPaperRules, ClassesAndSizesOfUserAndRegisteredPapers) {
  Load({
      {1022, {{u"PaperSize", u"UserPaper", kOpEqual}}, {0, 1017}, u"", u""},
      {1022, {{u"PaperSize", u"UserLongLengthPaper", kOpEqual}}, {0, 1017}, u"", u""},
      {1022, {{u"PaperSize", u"UserLargePaper", kOpEqual}}, {0, 1017}, u"", u""},
      {1022, {{u"UserPaper_Width", u"2400", kOpGreater}}, {0, 1017}, u"", u""},
      {1022, {{u"UserPaper_Width", u"2200", kOpLess}}, {0, 1017}, u"", u""},
      // Both passes fail, each on another condition: the class alone, counted
      // in the first pass, would make it hold.
      {1022, {{u"PaperSize", u"UserPaper", kOpEqual}, {u"UserPaper_Width", u"2200", kOpLess}}, {0, 1, 1003, 1017}, u"", u""},
      {1022, {{u"Nup_op", u"UserPaper", kOpEqual}}, {0, 1017}, u"", u""},  // not a paper feature
  });
  ASSERT_EQ(g_pResolvedRules[0].bUserPaper, 1);
  ASSERT_EQ(g_pResolvedRules[3].bUserPaper, 1);
  enum Sheet { kNoSheet, kReady, kNotBuilt, kNotFlagged, kDeviceOption };
  struct Case {
    const char* what;
    INT16 paper, userWidth, userLength;
    Sheet sheet;
    INT32 expect[7];  // rules 0 to 6
  } cases[] = {
      {"user size of class 1", kUserPaperId, 2100, 2970, kReady, {1, 0, 0, 0, 1, 1, 0}},
      {"long user size", kUserPaperId, 2100, 5000, kReady, {0, 1, 0, 0, 1, 0, 0}},
      {"large user size", kUserPaperId, 3100, 2000, kReady, {0, 0, 1, 1, 0, 0, 0}},
      {"user size outside every range", kUserPaperId, 500, 500, kReady, {0, 0, 0, 0, 1, 0, 0}},
      {"registered class 1: true only on the second evaluation", 0x1001, 2100, 2970, kReady, {1, 0, 0, 1, 1, 0, 0}},
      {"registered long paper", 0x1002, 2100, 2970, kReady, {0, 1, 0, 0, 1, 0, 0}},
      {"registered large paper", 0x1003, 2100, 2970, kReady, {0, 0, 1, 1, 1, 0, 0}},
      {"registered paper missing from the list", 0x1009, 2100, 2970, kReady, {0, 0, 0, 0, 1, 0, 0}},
      {"model paper", 9, 2100, 2970, kReady, {0, 0, 0, 0, 1, 0, 0}},
      {"lists not built", 0x1001, 2100, 2970, kNotBuilt, {0, 0, 0, 0, 1, 0, 0}},
      {"lists not built, user size", kUserPaperId, 2100, 2970, kNotBuilt, {1, 0, 0, 0, 1, 1, 0}},
      {"lists there but not flagged: one evaluation", 0x1001, 2100, 2970, kNotFlagged, {1, 0, 0, 0, 1, 1, 0}},
      {"device options page: one evaluation", 0x1001, 2100, 2970, kDeviceOption, {1, 0, 0, 0, 1, 1, 0}},
      {"dialog without a page context", kUserPaperId, 2100, 2970, kNoSheet, {0, 0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    s = OEMDEV{};
    s.nPaperSize = c.paper;
    s.sizInUserDefPaperMM.cx = c.userWidth, s.sizInUserDefPaperMM.cy = c.userLength;
    SetWindowLongPtrW(evalDialog.window, DWLP_USER, c.sheet == kNoSheet ? 0 : reinterpret_cast<LONG_PTR>(&psp));
    g_CustomPaperListReady = c.sheet == kReady || c.sheet == kDeviceOption || c.sheet == kNoSheet;
    g_DeviceOptionIndex = c.sheet == kDeviceOption ? 2 : -1;
    ShowList(c.sheet != kNotBuilt);
    for (int r = 0; r < 7; ++r) EXPECT_EQ(Eval(r), c.expect[r]) << c.what << ", rule " << r;
  }
}

}  // namespace

namespace {

// The sample family's compiled constraint file: every rule is runnable, each
// kind is one contiguous run, and all operators and action codes occur.
TEST(SampleConstraintFile, RulesAreSoundAndCoverTheFormat) {
  ConstraintFileHeader header{};
  LoadConstraintFileFromPath((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAA_C.WRB").c_str(), &header);
  ASSERT_GT(header.nRules, 0);
  std::set<INT32> kinds, ops, codes;
  INT32 previous = 0;
  for (INT32 r = 0; r < header.nRules; ++r) {
    const ConstraintRule& rule = g_pConstraintRules[r];
    EXPECT_TRUE(CheckRuleProgram(rule.pProgram, rule.nProgram, rule.nConditions)) << r;
    if (rule.nKind != previous) {
      EXPECT_TRUE(kinds.insert(rule.nKind).second) << "second run of kind " << rule.nKind;
    }
    previous = rule.nKind;
    for (int k = 0; k < rule.nConditions; ++k) ops.insert(rule.pConditions[k].nOperator);
    for (int a = 0; a < rule.nActions; ++a) codes.insert(rule.pActions[a].nCode);
  }
  EXPECT_EQ(kinds, (std::set<INT32>{1022, 1023, 1024, 1025}));
  EXPECT_EQ(ops, (std::set<INT32>{1005, 1006, 1009, 1010, 1011, 1012, 1013, 1014}));
  EXPECT_EQ(codes, (std::set<INT32>{1028, 1029, 1030, 1031, 1032}));
  FreeConstraintFile(&header);
}

}  // namespace
