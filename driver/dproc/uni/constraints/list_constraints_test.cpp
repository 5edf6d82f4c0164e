#include "constraints/list_constraints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constraints/check_fixture.h"
#include "constraints/rule_eval.h"

using namespace check_test;
using cst_test::BuildRules;
using cst_test::Cond;
using cst_test::RuleSpec;

namespace {

constexpr INT32 kChapter = 4, kPlain = 1;
constexpr INT16 kStaple1 = 257, kStaple2 = 258;
constexpr UINT kPrintTypeControl = 1611, kStapleControl = 1612;

class PerPageRules : public CheckFixture {
 protected:
  std::vector<FeatureOption> printTypes{Opt("Plain", kPlain), Opt("Chapter", kChapter), {}};
  std::vector<FeatureOption> perPageStaples{Opt("AsJob", 255), Opt("Staple1", kStaple1), Opt("Staple2", kStaple2), {}};
  std::vector<ConstraintRule> rules;
  std::vector<std::vector<ConstraintCondition>> conds;
  std::vector<std::vector<INT32>> programs;
  std::vector<std::vector<ConstraintAction>> actions;
  // The sheet's lists: blocks and their rows.
  std::vector<InterSheetListBlock> blocks = std::vector<InterSheetListBlock>(kInterSheetLists);
  std::vector<std::vector<BYTE>> rowData = std::vector<std::vector<BYTE>>(kInterSheetLists);

  void SetUp() override {
    CheckFixture::SetUp();
    printTypes.back().cbSize = perPageStaples.back().cbSize = sizeof(FeatureOption);
    items.pop_back();
    Add(u"PerPageListPrintType", kPrintTypeControl, kItemKindPerPage, nullptr, 0, printTypes.data());
    Add(u"PerPageListStaple", kStapleControl, kItemKindPerPage, nullptr, 0, perPageStaples.data());
    Add(u"PerPageSetting_op", 1222, 1, Field(offsetof(OEMDEV, CoverMFP.nPerPageList)), kValueInt16, nullptr);
    items.emplace_back();
    g_pConstraintItems = items.data();
    mt.nPPSLVEditLines = 20;
    s.nBinding = kRightBinding;
    s.CoverMFP.bUsePerPageSet = 1;
    s.CoverMFP.nPerPageList = 1;
    g_CurrentPerPageList = 0;
    g_CurrentPerPageRow = 1;
    for (auto& l : g_PerPageDialogLists) l = nullptr;
  }
  void TearDown() override {
    for (auto& l : g_PerPageDialogLists) l = nullptr;
    CheckFixture::TearDown();
  }

  void Load(const std::vector<RuleSpec>& specs) {
    BuildRules(specs, rules, conds, programs, actions);
    ASSERT_EQ(ResolveConstraintRules(rules.data(), static_cast<INT32>(rules.size())), 1);
    AllocPerPageMessageSlots(static_cast<INT32>(rules.size()));
  }

  // A list of rows {print type, staple}, as the sheet's list i.
  BYTE* MakeList(int i, const std::vector<std::pair<INT32, INT16>>& rows) {
    rowData[size_t(i)].assign(rows.size() * kInterSheetRowBytes, 0);
    for (size_t j = 0; j < rows.size(); ++j) {
      BYTE* r = rowData[size_t(i)].data() + j * kInterSheetRowBytes;
      std::memcpy(r + kPerPagePrintTypeAt, &rows[j].first, 4);
      std::memcpy(r + kPerPageStapleAt, &rows[j].second, 2);
    }
    InterSheetListBlock& b = blocks[size_t(i)];
    b = InterSheetListBlock{};
    b.nRows = static_cast<DWORD>(rows.size());
    b.pRows = rowData[size_t(i)].data();
    InterSheetListBlock* p = &b;
    std::memcpy(UiState() + sheet::kUiInterSheetLists + 8 * size_t(i), &p, sizeof p);
    return b.pRows;
  }
  BYTE* Row(int i, int j) { return rowData[size_t(i)].data() + size_t(j) * kInterSheetRowBytes; }
  static INT16 I16(const BYTE* row, size_t at) {
    INT16 v;
    std::memcpy(&v, row + at, 2);
    return v;
  }
  static INT16 Changed(const BYTE* row) { return I16(row, kPerPageRuleChangedAt); }
  static INT16 Refused(const BYTE* row) { return I16(row, kPerPageRefusedAt); }
  static INT16 StapleOf(const BYTE* row) { return I16(row, kPerPageStapleAt); }
  // The proposed row and the message numbers of slot (i, j).
  std::vector<BYTE> Proposed(int i, int j) {
    PerPageMessageSlot& slot = g_pPerPageMessageSlots[i][j];
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(slot.hRow));
    std::vector<BYTE> copy(p, p + kInterSheetRowBytes);
    GlobalUnlock(slot.hRow);
    return copy;
  }
  std::vector<DWORD> Numbers(int i, int j) {
    const PerPageMessageSlot& slot = g_pPerPageMessageSlots[i][j];
    return std::vector<DWORD>(slot.pNumbers, slot.pNumbers + slot.nCount);
  }
  bool ListMarked(int i) const { return g_PerPageListOptions[i].bUnavailable != 0; }

  // Chapter rows stapled at position 1 must not be stapled (message 20); a
  // second rule gives the same message for the same rows.
  void LoadChapterRules() {
    Load({{kRulePerPageForced,
           {{u"PerPageListPrintType", u"Chapter", kOpEqual}, {u"PerPageListStaple", u"Staple1", kOpEqual}},
           {0, 1, kProgramAnd, 1017},
           u"PerPageListStaple",
           u"",
           u"AsJob",
           {{1029, 20}}},
          {kRulePerPageForced,
           {{u"PerPageListPrintType", u"Chapter", kOpEqual}},
           {0, 1017},
           u"PerPageListStaple",
           u"",
           u"AsJob",
           {{1029, 20}, {1029, 21}}}});
  }
};

TEST_F(PerPageRules, FieldsOfARow) {
  BYTE row[kInterSheetRowBytes] = {};
  struct {
    const char16_t* key;
    size_t at;
    INT32 type;
  } cases[] = {{u"PerPageListPrintType", 66, kValueInt32e}, {u"perpagelistpapersrc", 70, kValueInt32e},
               {u"PerPageListStaple", 74, kValueInt16},     {u"PERPAGELISTHOLEPUNCH", 76, kValueInt16},
               {u"PerPageListStapleEnd", 78, kValueInt32e}, {u"PerPageListTabPaper", 82, kValueInt32e}};
  for (auto c : cases) {
    INT32 type = 0, found = 0;
    EXPECT_EQ(GetPerPageField(row, &type, &found, c.key), row + c.at);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(found, 1);
  }
  for (const char16_t* key : {u"PerPageListCaption", u"PPSListInsertPage", u"PerPageListStapl", u""}) {
    INT32 type = -7, found = -7;
    EXPECT_EQ(GetPerPageField(row, &type, &found, key), nullptr);
    EXPECT_EQ(type, -7);
    EXPECT_EQ(found, -7);
  }
  BindPerPageItems(dialog, 0, g_pConstraintItems, g_PerPageWorkingEntry);
  const ConstraintItem& staple = items[size_t(ItemOf(kStapleControl))];
  EXPECT_EQ(staple.pField, g_PerPageWorkingEntry + kPerPageStapleAt);
  EXPECT_EQ(staple.nValueType, kValueInt16);
  EXPECT_EQ(items[size_t(ItemOf(1047))].pField, &s.nStapleMode);  // other kinds stay bound
}

// Outside the dialog: proposals go into the slots, the rows keep their
// values, only rows whose value differs get a proposal, a message number is
// recorded once.
TEST_F(PerPageRules, SheetListsGetProposalsNotChanges) {
  LoadChapterRules();
  MakeList(0, {{kChapter, kStaple1}, {kPlain, kStaple1}, {kChapter, 255}});
  MakeList(3, {{kChapter, kStaple2}});
  EXPECT_EQ(ApplyPerPageRules(dialog, 1000, 1), 0);

  EXPECT_EQ(StapleOf(Row(0, 0)), kStaple1);  // never written directly
  EXPECT_EQ(Changed(Row(0, 0)), 1);
  EXPECT_EQ(StapleOf(Proposed(0, 0).data()), 255);
  EXPECT_EQ(Numbers(0, 0), (std::vector<DWORD>{20, 21}));
  EXPECT_EQ(Changed(Row(0, 1)), 0);
  EXPECT_EQ(Numbers(0, 1), std::vector<DWORD>{});
  EXPECT_EQ(Changed(Row(0, 2)), 0);  // already "as the job"
  EXPECT_EQ(Numbers(0, 2), std::vector<DWORD>{});
  EXPECT_EQ(Changed(Row(3, 0)), 1);
  EXPECT_TRUE(ListMarked(0));
  EXPECT_FALSE(ListMarked(1));
  EXPECT_TRUE(ListMarked(3));

  // A change of the print type column announces the proposal; another
  // control does not, nor the column of the last condition.
  EXPECT_EQ(ApplyPerPageRules(dialog, kPrintTypeControl, 1), 1);
  EXPECT_EQ(ApplyPerPageRules(dialog, kPrintTypeControl, 0), 0);
  EXPECT_EQ(ApplyPerPageRules(dialog, kStapleControl, 1), 0);

  // A new pass starts afresh: rows and marks follow the rows as they are now.
  const INT32 plain = kPlain;
  std::memcpy(Row(0, 0) + kPerPagePrintTypeAt, &plain, 4);
  std::memcpy(Row(3, 0) + kPerPagePrintTypeAt, &plain, 4);
  EXPECT_EQ(ApplyPerPageRules(dialog, 1000, 1), 0);
  EXPECT_EQ(Changed(Row(0, 0)), 0);
  EXPECT_EQ(Numbers(0, 0), std::vector<DWORD>{});
  EXPECT_FALSE(ListMarked(0));
  EXPECT_FALSE(ListMarked(3));
}

// A rule whose subject is a setting of the sheet leaves a pending value; the
// list chosen on the Cover Page announces it.
TEST_F(PerPageRules, SheetSettingSubjectIsPending) {
  Load({{kRulePerPageForced, {{u"PerPageListPrintType", u"Chapter", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"1Up",
         {{1029, 22}}}});
  s.nNup = 9;
  MakeList(0, {{kPlain, 0}});
  MakeList(2, {{kChapter, 0}});
  EXPECT_EQ(ApplyPerPageRules(dialog, 1222, 1), 0);  // the current list has no such row
  EXPECT_EQ(items[size_t(ItemOf(1025))].nPendingValue, 1);
  EXPECT_EQ(s.nNup, 9);
  EXPECT_TRUE(ListMarked(2));
  EXPECT_EQ(Numbers(2, 0), std::vector<DWORD>{22});
  g_CurrentPerPageList = 2;
  EXPECT_EQ(ApplyPerPageRules(dialog, 1222, 1), 1);
  EXPECT_EQ(ApplyPerPageRules(dialog, 1159, 1), 1);
  EXPECT_EQ(ApplyPerPageRules(dialog, 1000, 1), 0);

  ShowPerPageChangeNote();
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::MessageBoxes()[0].text, u"M400");
  EXPECT_EQ(plat::ui::MessageBoxes()[0].caption, u"M8");
  EXPECT_EQ(plat::ui::MessageBoxes()[0].type, UINT(MB_OK | MB_ICONINFORMATION));
}

// The per-page staple against the binding edge: rows whose staple position
// clashes get "as the job" and message 148, each row on its own.
TEST_F(PerPageRules, StapleAgainstTheBindingEdge) {
  UseStaples({Finishing("Left", 1, {1, 0, 0, 0, 1, 50, 2, 60, 0, 0, 0, 0})});
  mt.bPPSStaple = 1;
  // A rule forces the first row's staple column; the second row clashes
  // with the edge on its own and is still checked.
  Load({{kRulePerPageForced, {{u"PerPageListPrintType", u"Chapter", kOpEqual}}, {0, 1017}, u"PerPageListStaple", u"",
         u"Staple2", {{1029, 23}}}});
  MakeList(0, {{kChapter, kStaple1}, {kPlain, kStaple1}, {kPlain, kStaple2}});
  EXPECT_EQ(ApplyPerPageRules(dialog, 1046, 1), 1);
  EXPECT_EQ(StapleOf(Proposed(0, 0).data()), kStaple2);  // the rule's value, not the edge's
  EXPECT_EQ(Numbers(0, 0), std::vector<DWORD>{23});
  EXPECT_EQ(Changed(Row(0, 1)), 1);
  EXPECT_EQ(StapleOf(Proposed(0, 1).data()), kPerPageStapleNone);
  EXPECT_EQ(Numbers(0, 1), std::vector<DWORD>{148});
  EXPECT_EQ(Changed(Row(0, 2)), 0);  // staple position 2 has no clash
  EXPECT_EQ(ApplyPerPageRules(dialog, 1159, 1), 1);
  EXPECT_EQ(ApplyPerPageRules(dialog, 1047, 1), 0);  // not a control that moves the edge

  // Without per-page settings in use, or on a model without the check.
  s.CoverMFP.bUsePerPageSet = 0;
  EXPECT_EQ(ApplyPerPageRules(dialog, 1046, 1), 0);
  EXPECT_EQ(Changed(Row(0, 1)), 0);
  s.CoverMFP.bUsePerPageSet = 1;
  mt.bPPSStaple = 0;
  EXPECT_EQ(ApplyPerPageRules(dialog, 1046, 1), 0);
  EXPECT_EQ(Changed(Row(0, 1)), 0);

  INT32 message = -1, value = -1;
  BYTE proposed[kInterSheetRowBytes] = {};
  std::memcpy(proposed + kPerPageStapleAt, &kStaple1, 2);
  EXPECT_EQ(CheckPerPageStapleEdge(dialog, proposed, &message, &value), 1);
  EXPECT_EQ(message, 148);
  EXPECT_EQ(value, 255);
  s.nBinding = kLeftBinding;
  EXPECT_EQ(CheckPerPageStapleEdge(dialog, proposed, &message, &value), 0);
  EXPECT_EQ(message, 0);
  EXPECT_EQ(value, 0);
}

// Rows beyond the model's slots have no proposed row and no message
// numbers, but their rules still mark them, leave their pending values and
// give the result the caller announces.
TEST_F(PerPageRules, RowsWithoutSlotsAreStillJudged) {
  LoadChapterRules();
  std::vector<std::pair<INT32, INT16>> rows(25, {kPlain, 0});
  rows[22] = {kChapter, kStaple1};
  MakeList(0, rows);
  ASSERT_LT(g_nPerPageMessageSlotRows, 23);
  EXPECT_EQ(ApplyPerPageRules(dialog, kPrintTypeControl, 1), 1);
  EXPECT_EQ(Changed(Row(0, 22)), 1);
  EXPECT_EQ(StapleOf(Row(0, 22)), kStaple1);  // never written directly
  EXPECT_TRUE(ListMarked(0));

  // A setting of the sheet as the subject: its pending value, and the
  // Cover Page's controls announce it for the list in use.
  Load({{kRulePerPageForced, {{u"PerPageListPrintType", u"Chapter", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"1Up",
         {{1029, 22}}}});
  s.nNup = 9;
  for (UINT control : {1222u, 1159u}) {
    items[size_t(ItemOf(1025))].nPendingValue = -1;
    EXPECT_EQ(ApplyPerPageRules(dialog, control, 1), 1) << control;
    EXPECT_EQ(items[size_t(ItemOf(1025))].nPendingValue, 1) << control;
    EXPECT_EQ(Changed(Row(0, 22)), 1) << control;
  }
  EXPECT_EQ(s.nNup, 9);
}

// In the per-page setting dialog: the dialog's lists and the working entry;
// the user's answer to the proposal of the current row.
TEST_F(PerPageRules, DialogRowConfirmedOrRefused) {
  LoadChapterRules();
  HWND listView = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 0, 0, 10, 10, dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPerPageListViewId)), nullptr, nullptr);
  ASSERT_NE(listView, nullptr);
  BYTE* rows = MakeList(0, {{kChapter, kStaple1}, {kChapter, kStaple1}});
  g_PerPageDialogLists[0] = &blocks[0];
  g_PerPageDialogLists[1] = nullptr;
  std::memset(UiState() + sheet::kUiInterSheetLists, 0, 8);  // the sheet's lists are not used
  std::memcpy(g_PerPageWorkingEntry, rows, kInterSheetRowBytes);
  const INT16 one = 1;
  std::memcpy(rows + kInterSheetRowBytes + kPerPageRefusedAt, &one, 2);  // an earlier refusal of row 2

  EXPECT_EQ(ApplyPerPageRules(dialog, kPrintTypeControl, 1), 0);
  EXPECT_EQ(Changed(Row(0, 0)), 1);
  EXPECT_EQ(Changed(g_PerPageWorkingEntry), 1);
  EXPECT_EQ(StapleOf(Proposed(0, 0).data()), 255);
  EXPECT_EQ(Changed(Row(0, 1)), 0);  // not the current row: only the list is marked
  EXPECT_EQ(Refused(Row(0, 1)), 1);  // and it keeps its flags
  EXPECT_EQ(Numbers(0, 1), (std::vector<DWORD>{20, 21}));
  EXPECT_TRUE(ListMarked(0));

  // Both rules give message 20: it is listed once.
  plat::ui::OnModal([](plat::ui::Modal& m) { m.result = IDYES; });
  EXPECT_EQ(ConfirmPerPageChanges(), 1);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::MessageBoxes()[0].text, u"G147\nG20\nG21\n");
  EXPECT_EQ(plat::ui::MessageBoxes()[0].caption, u"Caption");
  EXPECT_EQ(plat::ui::MessageBoxes()[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(Refused(Row(0, 0)), 0);

  plat::ui::OnModal([](plat::ui::Modal& m) { m.result = IDNO; });
  EXPECT_EQ(ConfirmPerPageChanges(), 0);
  EXPECT_EQ(Refused(Row(0, 0)), 1);
  EXPECT_EQ(Refused(g_PerPageWorkingEntry), 1);

  // The next pass clears the current row's flags and proposes again.
  EXPECT_EQ(ApplyPerPageRules(dialog, kPrintTypeControl, 1), 0);
  EXPECT_EQ(Refused(Row(0, 0)), 0);
  EXPECT_EQ(Changed(Row(0, 0)), 1);

  // A working entry that no longer holds the row's staple gets no proposal.
  std::memcpy(g_PerPageWorkingEntry + kPerPageStapleAt, &kStaple2, 2);
  EXPECT_EQ(ApplyPerPageRules(dialog, kPrintTypeControl, 1), 0);
  EXPECT_EQ(Changed(Row(0, 0)), 1);
  EXPECT_EQ(Changed(g_PerPageWorkingEntry), 0);
  DestroyWindow(listView);
}

// The header text: a line break follows it unless it ends in another escape;
// long texts stop within the box's 1023 characters.
TEST_F(PerPageRules, ConfirmationText) {
  LoadChapterRules();
  MakeList(0, {{kChapter, kStaple1}});
  g_PerPageDialogLists[0] = &blocks[0];
  ApplyPerPageRules(dialog, 1000, 1);
  SetMessage(kChgMessageStr, 147, u"Changes\\t");
  SetMessage(kChgMessageStr, 20, std::u16string(289, u'x'));
  SetMessage(kChgMessageStr, 21, u"Line\\nbreak");
  EXPECT_EQ(ConfirmPerPageChanges(), 1);  // no hook: the default button
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::MessageBoxes()[0].text, u"Changes\\t" + std::u16string(289, u'x') + u"\nLine \nbreak\n");

  PerPageMessageSlot& slot = g_pPerPageMessageSlots[0][0];
  ASSERT_EQ(slot.nCount, 2);
  plat::ui::ClearMessageBoxes();
  SetMessage(kChgMessageStr, 21, std::u16string(289, u'y'));
  // Four long messages would not fit: the text stops at 1023 characters.
  AllocPerPageMessageSlots(8);
  ApplyPerPageRules(dialog, 1000, 1);
  PerPageMessageSlot& big = g_pPerPageMessageSlots[0][0];
  const DWORD extra[] = {20, 21, 20, 21};
  big.nCount = 0;
  for (DWORD n : extra) big.pNumbers[big.nCount++] = n;
  EXPECT_EQ(ConfirmPerPageChanges(), 1);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::MessageBoxes()[0].text.size(), 1023u);
}

// Per-row evaluation for stop marks: the list the settings choose, every row.
TEST_F(PerPageRules, EvaluationOverTheRowsInUse) {
  LoadChapterRules();
  MakeList(0, {{kPlain, 0}, {kChapter, 0}});
  MakeList(1, {{kPlain, 0}});
  int result = -1;
  EXPECT_EQ(RuleNamesPerPageColumn(1, 1), true);
  EXPECT_EQ(EvaluatePerPageRule(dialog, 1, 1, &result), kEvalDone);
  EXPECT_EQ(result, 1);
  s.CoverMFP.nPerPageList = 2;
  EXPECT_EQ(EvaluatePerPageRule(dialog, 1, 1, &result), kEvalDone);
  EXPECT_EQ(result, 0);
  // No list of that value, or a list without rows: not evaluated.
  result = -1;
  s.CoverMFP.nPerPageList = 0;
  EXPECT_EQ(EvaluatePerPageRule(dialog, 1, 1, &result), 0);
  s.CoverMFP.nPerPageList = 5;
  EXPECT_EQ(EvaluatePerPageRule(dialog, 1, 1, &result), 0);
  EXPECT_EQ(result, -1);
}

}  // namespace
