/*
 * These tests cover constraint rules from the stack check of their programs to the evaluation of
 * loaded rules against settings. A program is a list of numbers: a small one pushes the result of
 * that condition, 1003 and 1004 join the top two results by and/or, and 1017 ends the run. Most
 * cases go through RuleFixture, where Load installs rules and Eval runs one by its index against
 * the fixture's current paper, nup, duplex and copies. Several tests also set globals or patch the
 * fixture's items and option list to reach edge cases. The last test applies the same program
 * check to a real compiled constraint file.
 */
#include "rule_eval.h"
#include "rule_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace cst_test;

// The check guards stack and operand bounds, not whether a program yields a result: an empty
// program and one without 1017 both pass. Operands must lie below the condition count, so with two
// conditions 0 and 1 are valid and 2 is not.
TEST(RuleProgramCheck, AcceptsSoundProgramsAndRejectsUnsafeOnes) {
  std::vector<INT32> deep;
  // Each 0 pushes one value, so this program fills the stack exactly; the extra 0 in tooDeep is
  // the first push that has no room.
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
  // A null program with a positive length is refused, and so is a negative length on a valid
  // pointer.
  EXPECT_FALSE(CheckRuleProgram(nullptr, 2, 1));
  EXPECT_FALSE(CheckRuleProgram(deep.data(), -1, 1));
}

// The first value is the left operand and the comparison is signed: 1009 gives 1 for -2 against 1,
// and 1010 gives 0 for -1 against 1. Codes 1007, 1008 and 0 give 0 even for equal values.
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
  EXPECT_EQ(ParseConstraintNumber(u"12"), 12);
  EXPECT_EQ(ParseConstraintNumber(u"-7"), -7);
  // Too large a number stops at the 32-bit maximum instead of wrapping. Empty and null texts give
  // 0, so a caller cannot tell them from "0".
  EXPECT_EQ(ParseConstraintNumber(u"99999999999"), 0x7FFFFFFF);
  EXPECT_EQ(ParseConstraintNumber(u""), 0);
  EXPECT_EQ(ParseConstraintNumber(nullptr), 0);
}

// The rules are addressed by their position in this list, so inserting one shifts every Eval index
// below. Changes to paper, nup, duplex and copies carry over from one step to the next.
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
  g_DefaultPaperSize = 8;
  EXPECT_EQ(Eval(0), 0);
  paper = 8;
  EXPECT_EQ(Eval(0), 1);
  EXPECT_EQ(Eval(6), 1);  // the default paper size is A3 here

  // N-up 4 satisfies "at least 2Up" and duplex 3 is Booklet, so both sides of the and hold; the
  // next two steps break one side each.
  nup = 4, duplex = 3;
  EXPECT_EQ(Eval(1), 1);
  duplex = 1;
  EXPECT_EQ(Eval(1), 0);
  nup = 1, duplex = 3;
  EXPECT_EQ(Eval(1), 0);

  // The key "3" is taken as a number here, and less-than is strict: 2 copies hold, 3 do not.
  copies = 2;
  EXPECT_EQ(Eval(2), 1);
  copies = 3;
  EXPECT_EQ(Eval(2), 0);

  // A key that resolves to no option or no item comes out as the negated kOptNone, not as a plain
  // false.
  EXPECT_EQ(Eval(3), -kOptNone);
  EXPECT_EQ(Eval(4), -kOptNone);
  EXPECT_EQ(Eval(5), -kOptNone);  // an item without a list names no option

  // (c0 or c1) and c2
  paper = 9, nup = 1, copies = 2;
  // Paper 9 is A4, so this is (1 or 0) and 1 = 1. The next step holds through N-up instead, the
  // third has neither side of the or, and the last fails on the copies.
  EXPECT_EQ(Eval(7), 1);
  paper = 8, nup = 4;
  EXPECT_EQ(Eval(7), 1);
  paper = 8, nup = 1;
  EXPECT_EQ(Eval(7), 0);
  paper = 9, copies = 1;
  EXPECT_EQ(Eval(7), 0);

  // The paper condition holds here, yet a program that never reaches 1017 counts as not holding.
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
  // The three bad programs are loaded but marked not runnable, and evaluating them leaves the
  // output alone; 7 is neither 0 nor 1, so a stray write would show.
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(g_pResolvedRules[r].bRunnable, 0) << r;
    int result = 7;
    EXPECT_EQ(EvaluateRuleForItem(r, 1, -1, nullptr, &result), kOptNone) << r;
    EXPECT_EQ(result, 7) << r;
  }
  // A sound rule still runs after bad ones in the same table.
  EXPECT_EQ(Eval(3), 1);
}

TEST_F(RuleFixture, ChangedItemRequirementAndUncountedConditions) {
  Load({{1022, {{u"PaperSize", u"A4", kOpEqual}, {u"Nup_op", u"2Up", kOpEqual}}, {0, 1, 1003, 1017}, u"Nup_op", u"2Up"}});
  int first = -1, result = -1;
  // Copies appears in neither condition, so a change to it leaves the rule out; PaperSize appears
  // in the first.
  EXPECT_EQ(EvaluateRuleForItem(0, 2, /*Copies*/ 3, &first, &result), kEvalNotConcerned);
  EXPECT_EQ(EvaluateRuleForItem(0, 2, /*PaperSize*/ 0, &first, &result), kEvalDone);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(result, 0);  // N-up is 1
  // Leaving out the last condition counts it as holding, and never reads
  // past the results of the counted ones.
  EXPECT_EQ(EvaluateRuleForItem(0, 1, -1, nullptr, &result), kEvalDone);
  // The A4 condition holds and the uncounted N-up one is taken as 1, so 1 and 1 gives 1 where the
  // full count gave 0.
  EXPECT_EQ(result, 1);
}

TEST_F(RuleFixture, FixedSettingIsNeverForced) {
  Load({{1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Nup_op", u"2Up"},
        {1023, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Nup_op", u""}});
  // Both rules get a target on the fixed item, so the different answers below come from the rule
  // kind and not from a missing target.
  rules[0].Target = rules[0].Subject;
  rules[1].Target = rules[1].Subject;
  FixSettingList fixed{};
  fixed.nCount = 1;
  std::strcpy(fixed.Pairs[0].key, "Nup_op");
  g_pCstFixedSettings = &fixed;
  EXPECT_EQ(Eval(0), 0);
  EXPECT_EQ(Eval(1), 1);  // only forced-change rules give way
  // The list is a local, so the global must be cleared before the test returns. Rule 0 then holds
  // again, which shows that only the fixed setting held it back.
  g_pCstFixedSettings = nullptr;
  EXPECT_EQ(Eval(0), 1);
}

TEST_F(RuleFixture, GroupsAndResolution) {
  // Each expected group is kind, first index and count. Case two shows that a later run of a kind
  // replaces an earlier one: 1022 at index 0 gives way to the run of two at index 2. Cases three
  // and four show that kind 0 ends the scan, so the 1022 behind it is not grouped.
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
  // An unknown key, an empty key, a condition index past the end and a rule index past the end all
  // answer -1.
  EXPECT_EQ(GetRuleConditionItem(0, 1), -1);
  EXPECT_EQ(GetRuleConditionItem(0, 2), -1);
  EXPECT_EQ(GetRuleConditionItem(0, 3), -1);
  EXPECT_EQ(GetRuleConditionItem(1, 0), -1);
  // Here the rule index is the second argument; the first asks for device-settings items only,
  // which is why setting the flag on item 3 changes the answer.
  EXPECT_EQ(GetRuleSubjectItem(0, 0), 3);
  EXPECT_EQ(GetRuleSubjectItem(1, 0), -1);  // not a device-settings item
  items[3].bDeviceSettings = 1;
  EXPECT_EQ(GetRuleSubjectItem(1, 0), 3);
  // Resolving zero rules also clears the table pointer, so no earlier rules stay reachable.
  EXPECT_EQ(ResolveConstraintRules(rules.data(), 0), 0);
  EXPECT_EQ(g_pResolvedRules, nullptr);
}

TEST_F(RuleFixture, UserPaperFlag) {
  Load({{1022, {{u"PaperSize", u"UserPaper", kOpEqual}}, {0, 1017}, u"", u""},
        {1022, {{u"UserPaper_Width", u"300", kOpGreater}}, {0, 1017}, u"", u""},
        {1022, {{u"Copies", u"1", kOpEqual}}, {0, 1017}, u"PaperSize", u"UserPaper"},
        {1023, {{u"Copies", u"1", kOpEqual}}, {0, 1017}, u"PaperSize", u"UserPaper"},
        {1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"", u""}});
  // In order: a UserPaper option in a condition, a custom paper width item, a 1022 subject, a 1023
  // subject that does not count, and plain A4.
  const INT32 expect[] = {1, 1, 1, 0, 0};  // a conflict rule looks at its target option
  for (int r = 0; r < 5; ++r) EXPECT_EQ(g_pResolvedRules[r].bUserPaper, expect[r]) << r;
}

TEST_F(RuleFixture, ItemValueAccessByType) {
  // The bytes separate signed from unsigned reads: type 4 gives 254 and type 6 gives 65534, while
  // the signed types give -2. Type 11 reads as 0.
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
  // Only the low 16 bits are stored, low byte first: 0x12345 becomes 45 23, and the third byte
  // must stay FF.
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
  // Option indexes and stored values differ: index 2 in the paper list holds the value 8. A number
  // item such as Copies passes its value straight through.
  EXPECT_EQ(GetOptionValue(items[0], 2), 8);
  EXPECT_EQ(GetOptionValue(items[0], kOptNoKey), kOptClass);
  EXPECT_EQ(GetOptionValue(items[4], 0), kOptNoList);
  EXPECT_EQ(GetOptionValue(items[3], 42), 42);
  EXPECT_EQ(FindConstraintItemIndex(u"Nup_op", u"2Up"), 1);
  EXPECT_EQ(FindConstraintItemIndex(u"Nup", nullptr), -1);
  EXPECT_EQ(FindConstraintItemByControl(0x10000 + 1286), 2);
  // A record whose size cannot be stepped over ends the list.
  paperList[1].cbSize = 3;
  // Only the record before the broken one is counted, and A3, which lies behind it, can no longer
  // be found.
  EXPECT_EQ(CountItemOptions(items[0]), 1);
  EXPECT_EQ(ParseOptionKey(u"A3", items[0]), kOptNone);
}

}  // namespace

namespace {

// The sample family's compiled constraint file: every rule is runnable, each
// kind is one contiguous run, and all operators and action codes occur.
TEST(SampleConstraintFile, RulesAreSoundAndCoverTheFormat) {
  ConstraintFileHeader header{};
  LoadConstraintFileFromPath(u"" ZEMRA_PACKAGE_DIR "/ZEMRAA_C.WRB", &header);
  // Stops the test when nothing was loaded, before the rule table is indexed.
  ASSERT_GT(header.nRules, 0);
  std::set<INT32> kinds, ops, codes;
  INT32 previous = 0;
  for (INT32 r = 0; r < header.nRules; ++r) {
    const ConstraintRule& rule = g_pConstraintRules[r];
    EXPECT_TRUE(CheckRuleProgram(rule.pProgram, rule.nProgram, rule.nConditions)) << r;
    if (rule.nKind != previous) {
      // The insert fails when a kind returns after another one. That matters because a rule group
      // holds a single first index and count, so split runs could not both be kept.
      EXPECT_TRUE(kinds.insert(rule.nKind).second) << "second run of kind " << rule.nKind;
    }
    previous = rule.nKind;
    for (int k = 0; k < rule.nConditions; ++k) ops.insert(rule.pConditions[k].nOperator);
    for (int a = 0; a < rule.nActions; ++a) codes.insert(rule.pActions[a].nCode);
  }
  // Exact set comparison catches an unexpected code as well as a missing one.
  EXPECT_EQ(kinds, (std::set<INT32>{1022, 1023, 1024, 1025}));
  EXPECT_EQ(ops, (std::set<INT32>{1005, 1006, 1009, 1010, 1011, 1012, 1013, 1014}));
  EXPECT_EQ(codes, (std::set<INT32>{1028, 1029, 1030, 1031, 1032}));
  FreeConstraintFile(&header);
}

}  // namespace
