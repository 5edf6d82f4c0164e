// Staple and punch positions marked by the binding edge, through the service
// the pages call after each change and through the staple dialog.
#include "dialogs/staple_punch.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "model/model_table.h"
#include "model/option_lists.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

namespace {

using page_test::PageSheet;
constexpr int kStaples = 1047, kPunches = 1050, kDefault = 1032;

// The keys of a model list whose options are marked.
std::set<std::string> Marked(const void* list) {
  std::set<std::string> keys;
  for (int i = 0; const FeatureOptionHead* h = OptionListAt(list, i); ++i)
    if (h->bUnavailable) keys.insert(h->szKey);
  return keys;
}
FeatureOptionHead* Option(const void* list, const char* key) {
  return const_cast<FeatureOptionHead*>(FindOptionByKey(list, key));
}

class StaplePunchMarks : public PageSheet {
 protected:
  PROPSHEETPAGEW psp{};
  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    // Several collated copies: nothing keeps the document from stapling.
    s().nCopies = 5;
    s().bCollate = 1;
    ClearStaplePunchMarks();
  }
  void TearDown() override {
    ClearStaplePunchMarks();
    PageSheet::TearDown();
  }
  const void* Staples() { return g_pModelTable->pStapleList; }
  const void* Punches() { return g_pModelTable->pHolePunchList; }

  // Runs the staple dialog, or the punch dialog, as the per-page setting
  // dialog runs it.
  int combo = kStaples;
  INT32 Run(std::function<void(HWND)> script, bool punch = false) {
    combo = punch ? kPunches : kStaples;
    plat::ui::OnModal([this, script](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog && GetDlgItem(m.hwnd, combo)) script(m.hwnd);
    });
    const INT32 r = MyDialogBox(g_hDlgResInst, nullptr, punch ? 139 : 153, punch ? PerPagePunchDlgProc : PerPageStapleDlgProc,
                                reinterpret_cast<LPARAM>(&psp));
    plat::ui::OnModal({});
    return r;
  }
  std::string Chosen(HWND d) {
    const auto* o = static_cast<const FeatureOptionHead*>(SelectedItemData(GetDlgItem(d, combo)));
    return o ? o->szKey : "";
  }
  void Choose(HWND d, const char* key) {
    HWND box = GetDlgItem(d, combo);
    for (LRESULT i = 0; i < SendMessageW(box, CB_GETCOUNT, 0, 0); ++i) {
      const auto* o = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(box, CB_GETITEMDATA, i, 0));
      if (o && std::string(o->szKey) == key) {
        plat::ui::Pick(box, int(i));
        plat::ui::Pump();
        return;
      }
    }
    ADD_FAILURE() << "no option " << key;
  }
};

// The sample model offers the staples top left, two left and two at the
// top, and two holes left, two at the top and four left.
TEST_F(StaplePunchMarks, EachBindingEdgeMarksThePositionsThatDoNotFitIt) {
  struct Case {
    const char* name;
    BYTE binding;
    std::set<std::string> staples, punches;
  } const cases[] = {
      {"left", 15, {"TwoStaplesTop"}, {"TwoHolesTop"}},
      {"right", 16, {"OneStapleLeftTop", "TwoStaplesLeft", "TwoStaplesTop"}, {"TwoHolesLeft", "TwoHolesTop", "FourHolesLeft"}},
      {"top", 17, {"TwoStaplesLeft"}, {"TwoHolesLeft", "FourHolesLeft"}},
      {"a long-edge binding the table does not know", 0, {}, {}},
  };
  for (const Case& c : cases) {
    ClearStaplePunchMarks();
    s().nBinding = c.binding;
    EXPECT_TRUE(SetStaplePunchNamesByBinding(nullptr, &psp, 0));
    EXPECT_EQ(Marked(Staples()), c.staples) << c.name;
    EXPECT_EQ(Marked(Punches()), c.punches) << c.name;
  }
}

TEST_F(StaplePunchMarks, MarksAddUpAndFourEdgeModelsHaveNone) {
  s().nBinding = 15;
  MarkStaplePunchBindingConflicts(nullptr, &psp, 0);
  s().nBinding = 17;
  MarkStaplePunchBindingConflicts(nullptr, &psp, 0);
  // The left edge's mark stays when the top edge adds its own.
  EXPECT_EQ(Marked(Staples()), (std::set<std::string>{"TwoStaplesTop", "TwoStaplesLeft"}));

  ClearStaplePunchMarks();
  const INT32 saved = g_pModelTable->b4Bind;
  g_pModelTable->b4Bind = 1;
  s().nBinding = 16;
  MarkStaplePunchBindingConflicts(nullptr, &psp, 0);
  g_pModelTable->b4Bind = saved;
  EXPECT_TRUE(Marked(Staples()).empty());
  EXPECT_TRUE(Marked(Punches()).empty());
}

TEST_F(StaplePunchMarks, TheStapleDialogStartsFromClearedMarksAndKeepsTheChoice) {
  s().nBinding = 15;
  s().nStapleMode = 3;
  Option(Staples(), "OneStapleLeftTop")->bUnavailable = 1;  // left from an earlier edge
  std::set<std::string> marked;
  std::string chosen;
  const INT32 r = Run([&](HWND d) {
    marked = Marked(Staples());
    chosen = Chosen(d);
    Choose(d, "TwoStaplesLeft");
    plat::ui::Click(GetDlgItem(d, IDOK));
    plat::ui::Pump();
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(marked, (std::set<std::string>{"TwoStaplesTop"}));
  EXPECT_EQ(chosen, "OneStapleLeftTop");
  EXPECT_EQ(s().nStapleMode, 5);
}

TEST_F(StaplePunchMarks, TheStapleDialogReplacesAPositionOffTheEdge) {
  s().nBinding = 15;
  s().nStapleMode = 7;  // two at the top, which left binding replaces by two left
  std::string chosen, afterDefault;
  const INT32 r = Run([&](HWND d) {
    chosen = Chosen(d);
    plat::ui::Click(GetDlgItem(d, kDefault));
    plat::ui::Pump();
    afterDefault = Chosen(d);
    plat::ui::Click(GetDlgItem(d, IDCANCEL));
    plat::ui::Pump();
  });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(chosen, "TwoStaplesLeft");
  EXPECT_EQ(afterDefault, "StapleOff");
  // Cancel goes back to the position the dialog opened with: the one that
  // fits the edge.
  EXPECT_EQ(s().nStapleMode, 5);
}

TEST_F(StaplePunchMarks, ThePunchDialogMarksByTheEdgeAndCancelKeepsTheOldPunch) {
  s().nBinding = 17;
  s().nPunchNum = 6;
  Option(Punches(), "TwoHolesTop")->bUnavailable = 1;  // left from an earlier edge
  std::set<std::string> marked;
  std::string chosen;
  const INT32 r = Run(
      [&](HWND d) {
        marked = Marked(Punches());
        chosen = Chosen(d);
        Choose(d, "PunchOff");
        EXPECT_EQ(s().nPunchNum, 0);
        plat::ui::Click(GetDlgItem(d, IDCANCEL));
        plat::ui::Pump();
      },
      true);
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(marked, (std::set<std::string>{"TwoHolesLeft", "FourHolesLeft"}));
  EXPECT_EQ(chosen, "TwoHolesTop");
  EXPECT_EQ(s().nPunchNum, 6);
}

TEST_F(StaplePunchMarks, ThePunchDialogsDefaultFallsBackToTheFirstPunch) {
  OEMDEV* def = GetSheetDefaultDocSettings(&psp);
  ASSERT_NE(def, nullptr);
  const BYTE saved = def->nPunchNum;
  def->nPunchNum = 99;  // no punch option has it
  s().nBinding = 15;
  s().nPunchNum = 4;
  std::string chosen;
  const INT32 r = Run(
      [&](HWND d) {
        plat::ui::Click(GetDlgItem(d, kDefault));
        plat::ui::Pump();
        chosen = Chosen(d);
        plat::ui::Click(GetDlgItem(d, IDOK));
        plat::ui::Pump();
      },
      true);
  def->nPunchNum = saved;
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(chosen, "PunchOff");
  EXPECT_EQ(s().nPunchNum, 0);
}

}  // namespace
