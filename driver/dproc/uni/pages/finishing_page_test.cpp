// The Finishing page driven as a user would: what the sample model offers,
// each change reaching the settings and the dependent controls, changes the
// rules refuse, the division count (typed, spun, repaired, checked when the
// page is left), lists without a choice, the Default button and the marks
// the rules put on list entries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "model/library_state.h"
#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/testlib/page_services.h"
#include "settings/sheet_context.h"

namespace page_test {
namespace {

std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class FinishingPage : public PageSheet {
 protected:
  void OpenFinishing() {
    OpenSingle(110, Prc_DocFinishingProc_T2);
    ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 110);
  }
  void Reopen() {
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    plat::ui::ClearMessageBoxes();
    OpenFinishing();
  }
  bool Shown(int id) { return Ctl(id) && IsWindowVisible(Ctl(id)); }
  bool Enabled(int id) { return Ctl(id) && IsWindowEnabled(Ctl(id)); }
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW)); }
  int Count(int id) { return static_cast<int>(SendMessageW(Ctl(id), CB_GETCOUNT, 0, 0)); }
  const FeatureOptionHead* Entry(int id, const char* key) {
    const int n = Count(id);
    for (int i = 0; i < n; ++i) {
      const auto* head = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(Ctl(id), CB_GETITEMDATA, i, 0));
      if (head && std::string(head->szKey) == key) return head;
    }
    return nullptr;
  }
  const OEMDEV& Defaults() { return *GetSheetDefaultDocSettings(GetDlgUserData(Page())); }
};

TEST_F(FinishingPage, InitShowsWhatTheModelOffersAndActivationFillsTheLists) {
  OpenFinishing();
  // The sample model staples, punches, folds, divides and has output trays,
  // orders and paper arrangement; it has no centre staple, centre erase,
  // trim, upper load, tandem or perfect binding.
  for (int id : {1026, 1047, 1029, 1050, 1037, 1053, 1182, 1184, 1185, 1179, 1144, 2118}) EXPECT_TRUE(Shown(id)) << id;
  for (int id : {1780, 1781, 1044, 1183, 1055, 2304, 2305, 2303}) EXPECT_FALSE(Shown(id)) << id;
  struct List {
    int id;
    int entries;
    const char* selected;
  } lists[] = {{1047, 4, "StapleOff"}, {1050, 4, "PunchOff"},     {1053, 2, "FoldOff"},
               {1179, 3, "OutBinAuto"}, {1144, 2, "OrderNormal"}, {2118, 2, "ArrangeOff"}};
  for (const List& l : lists) {
    EXPECT_EQ(Count(l.id), l.entries) << l.id;
    EXPECT_EQ(SelectedKey(l.id), l.selected) << l.id;
  }
  // The positions and the fold kind follow their switches; the count follows
  // the division switch.
  for (int id : {1047, 1050, 1053, 1184, 1021}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_EQ(GetDlgItemInt(Page(), 1184, nullptr, FALSE), static_cast<UINT>(s().nPageLoopNum));
  EXPECT_EQ(SendMessageW(Ctl(1053), CB_GETITEMHEIGHT, 0, 0), 32);
  EXPECT_EQ(SendMessageW(Ctl(1184), EM_GETLIMITTEXT, 0, 0), 3) << "the sample range ends at 999";
}

TEST_F(FinishingPage, EachChangeReachesItsFieldAndItsDependents) {
  OpenFinishing();
  Click(1026);
  EXPECT_EQ(s().bStaple, 1);
  EXPECT_TRUE(Enabled(1047));
  EXPECT_TRUE(ApplyEnabled());
  ASSERT_TRUE(PickKey(1047, "TwoStaplesLeft"));
  EXPECT_EQ(s().nStapleMode, 5);
  Click(1029);
  ASSERT_TRUE(PickKey(1050, "FourHolesLeft"));
  EXPECT_EQ(s().bPunch, 1);
  EXPECT_EQ(s().nPunchNum, 10);
  Click(1037);
  ASSERT_TRUE(PickKey(1053, "FoldHalf"));
  EXPECT_EQ(s().bFolding, 1);
  EXPECT_EQ(s().nFoldingMode, 4);
  ASSERT_TRUE(PickKey(1179, "OutBinFinisher"));
  EXPECT_EQ(s().nOutBin, 259) << "the tray keeps the low 16 bits of its value";
  ASSERT_TRUE(PickKey(1144, "OrderReverse"));
  EXPECT_EQ(s().nOutputMode, 1);
  ASSERT_TRUE(PickKey(2118, "ArrangeOn"));
  EXPECT_EQ(s().bPaperArrangement, 1);
  Click(1182);
  EXPECT_EQ(s().bPageLoop, 1);
  EXPECT_TRUE(Enabled(1184));
  Type(1184, u"25");
  EXPECT_EQ(s().nPageLoopNum, 25);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  Notify(PSN_APPLY);
  EXPECT_EQ(s().nPageLoopNum, 25);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  // Turning a switch off disables its list again.
  Click(1026);
  EXPECT_EQ(s().bStaple, 0);
  EXPECT_FALSE(Enabled(1047));
}

// The upper tray takes no stapled documents: the rules mark it in its list,
// refuse it, and the page keeps the previous tray with the preview's and
// printer view's holds lowered again.
TEST_F(FinishingPage, ATrayTheRulesForbidIsMarkedAndPutBack) {
  OpenFinishing();
  Click(1026);
  ASSERT_TRUE(PickKey(1047, "TwoStaplesLeft"));
  ASSERT_TRUE(PickKey(1179, "OutBinFinisher"));
  ASSERT_EQ(s().nOutBin, 259);
  const FeatureOptionHead* upper = Entry(1179, "OutBinUpper");
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper->bUnavailable, 0) << "marked while staples are on";
  EXPECT_EQ(Entry(1179, "OutBinAuto")->bUnavailable, 0);
  plat::ui::ClearMessageBoxes();
  ASSERT_TRUE(PickKey(1179, "OutBinUpper"));
  EXPECT_EQ(s().nOutBin, 259);
  EXPECT_EQ(SelectedKey(1179), "OutBinFinisher");
  EXPECT_FALSE(plat::ui::MessageBoxes().empty());
  const BYTE* ui = GetSheetUiState(GetDlgUserData(Page()));
  EXPECT_EQ(ui[1506], 0) << "the printer view's tray hold is lowered";
  EXPECT_EQ(ui[page::kUiHoldSlots + page::kHoldStapleMode * page::kHoldSlotBytes], 0);
  // Without a staple position the same tray stands.
  ASSERT_TRUE(PickKey(1047, "StapleOff"));
  EXPECT_EQ(upper->bUnavailable, 0);
  ASSERT_TRUE(PickKey(1179, "OutBinUpper"));
  EXPECT_EQ(s().nOutBin, 258);
}

// Leaving the page: a list without a choice or a count outside 1..999 keeps
// the page with the focus on the control at fault.
TEST_F(FinishingPage, LeavingWithABadValueIsRefusedWithTheFocusOnIt) {
  struct Case {
    const char* name;
    void (*prepare)(OEMDEV&);
    const char16_t* typed;  // into the count edit, or null
    int focus;              // 0: the page can be left
    bool message;
  } cases[] = {
      {"a punch position no entry has", [](OEMDEV& s) { s.nPunchNum = 77; }, nullptr, 1050, false},
      {"a tray no entry has", [](OEMDEV& s) { s.nOutBin = 999; }, nullptr, 1179, false},
      {"an output order no entry has", [](OEMDEV& s) { s.nOutputMode = 9; }, nullptr, 1144, false},
      {"a fold kind no entry has", [](OEMDEV& s) { s.nFoldingMode = 0; }, nullptr, 1053, false},
      {"an empty count", [](OEMDEV& s) { s.bPageLoop = 1; }, u"", 1184, true},
      {"a count longer than the edit takes (cut to 100)", [](OEMDEV& s) { s.bPageLoop = 1; }, u"1000", 0, false},
      {"a count in range", [](OEMDEV& s) { s.bPageLoop = 1; }, u"999", 0, false},
      {"a paper arrangement no entry has", [](OEMDEV& s) { s.bPaperArrangement = 7; }, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *settings = g_DefaultDocSettings;
    c.prepare(s());
    Reopen();
    if (c.typed) Type(1184, c.typed);
    plat::ui::ClearMessageBoxes();
    EXPECT_EQ(Notify(PSN_KILLACTIVE), c.focus ? 1 : 0);
    const auto boxes = plat::ui::MessageBoxes();
    EXPECT_EQ(boxes.size(), c.message ? 1u : 0u);
    if (c.message && !boxes.empty()) {
      EXPECT_NE(boxes[0].text.find(u"from 1 to 999"), std::u16string::npos) << N(boxes[0].text);
    }
    if (c.focus) {
      Pump();
      EXPECT_EQ(GetFocus(), Ctl(c.focus));
    }
  }
}

TEST_F(FinishingPage, TheSpinStaysInItsRangeAndTheEditFollows) {
  s().bPageLoop = 1;
  s().nPageLoopNum = 997;
  OpenFinishing();
  plat::ui::Spin(Ctl(1185), 1);
  Pump();
  EXPECT_EQ(s().nPageLoopNum, 998);
  plat::ui::Spin(Ctl(1185), 5);
  Pump();
  EXPECT_EQ(s().nPageLoopNum, 999);
  EXPECT_EQ(GetDlgItemInt(Page(), 1184, nullptr, FALSE), 999u);
  // Typing moves the spin's position with it.
  Type(1184, u"10");
  EXPECT_EQ(LOWORD(SendMessageW(Ctl(1185), UDM_GETPOS, 0, 0)), 10);
  plat::ui::Spin(Ctl(1185), -2);
  Pump();
  EXPECT_EQ(s().nPageLoopNum, 8);
}

// Switching division finish off, or staples off while division is off, puts
// a count outside the range back to the default count; a count in range
// stays.
TEST_F(FinishingPage, SwitchingOffRepairsACountOutOfRange) {
  struct Case {
    const char* name;
    BYTE staple, loop;
    INT16 count;
    int click;
    INT16 expected;
  } cases[] = {
      {"division off, count 0", 0, 1, 0, 1182, -1},
      {"division off, count in range", 0, 1, 40, 1182, 40},
      {"staple off, division off, count 0", 1, 0, 0, 1026, -1},
      {"staple off, division on, count 0", 1, 1, 0, 1026, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *settings = g_DefaultDocSettings;
    s().bStaple = c.staple;
    s().nStapleMode = 3;
    s().bPageLoop = c.loop;
    s().nPageLoopNum = c.count;
    Reopen();
    Click(c.click);
    const INT16 expected = c.expected < 0 ? Defaults().nPageLoopNum : c.expected;
    EXPECT_EQ(s().nPageLoopNum, expected);
    EXPECT_EQ(GetDlgItemInt(Page(), 1184, nullptr, FALSE), static_cast<UINT>(expected));
  }
}

TEST_F(FinishingPage, DefaultPutsTheDefaultsBack) {
  OpenFinishing();
  Click(1026);
  ASSERT_TRUE(PickKey(1047, "TwoStaplesTop"));
  ASSERT_TRUE(PickKey(1144, "OrderReverse"));
  Click(1182);
  Type(1184, u"12");
  Click(1032);
  const OEMDEV& d = Defaults();
  EXPECT_EQ(s().bStaple, d.bStaple);
  EXPECT_EQ(s().nStapleMode, d.nStapleMode);
  EXPECT_EQ(s().nOutputMode, d.nOutputMode);
  EXPECT_EQ(s().bPageLoop, d.bPageLoop);
  EXPECT_EQ(s().nPageLoopNum, d.nPageLoopNum);
  EXPECT_EQ(SelectedKey(1144), "OrderNormal");
  EXPECT_FALSE(Checked(1026));
  EXPECT_FALSE(Enabled(1047));
}

// After each constraint pass the page has the staple and punch options
// brought in step with the binding edge by the library's export of that
// name; without the export the page works the same and nothing is called.
TEST_F(FinishingPage, TheStaplePunchServiceFollowsEachConstraintPass) {
  struct Step {
    const char* name;
    std::function<void()> act;
    int calls;  // with the export
  } steps[] = {
      {"activation", [] {}, 1},
      {"a setting", [this] { Click(1026); }, 1},
      {"Default that changes something", [this] { Click(1032); }, 1},
      {"Default that changes nothing", [this] { Click(1032); }, 0},
      {"leaving the count", [this] { SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1184, EN_KILLFOCUS), 0); }, 1},
  };
  OEMDEV withExport{}, without{};
  for (bool stub : {true, false}) {
    SCOPED_TRACE(stub ? "exported" : "missing");
    PageServices services(stub);
    *settings = g_DefaultDocSettings;
    Reopen();
    int before = 0;
    for (const Step& step : steps) {
      step.act();
      const PageServices::Calls seen = services.Seen();
      EXPECT_EQ(seen.relabel - before, stub ? step.calls : 0) << step.name;
      if (stub && step.calls) {
        EXPECT_EQ(seen.lastPage, static_cast<void*>(Page())) << step.name;
      }
      before = seen.relabel;
    }
    (stub ? withExport : without) = s();
    DestroyWindow(sheet), sheet = nullptr;
  }
  EXPECT_EQ(std::memcmp(&withExport, &without, sizeof without), 0) << "the settings do not depend on the export";
}

}  // namespace
}  // namespace page_test
