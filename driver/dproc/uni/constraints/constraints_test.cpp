#include "constraints/constraints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "constraint_file.h"
#include "constraints/builtin_checks.h"
#include "constraints/dialog_controls.h"
#include "constraints/forced_change.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_fixture.h"
#include "constraints/stop_icons.h"
#include "dproc.h"
#include "model/default_settings.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model_data_file.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/output_paper.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"
#include "user/template_builder.h"

using namespace cst_test;

namespace {

template <typename T>
void Put(std::vector<BYTE>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// A page of a PostScript document or printer sheet: the host's block, a
// dialog with the fixture's controls (N-up, duplex, paper, copies) and a
// page procedure that handles a change as the pages do: write the new value,
// run the pass, put the old value back when the pass refuses it.
class ConstraintPassTest : public RuleFixture {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }

  OEMDEV settings{};
  OEMUIPSPARAM uips{};
  std::vector<BYTE> block;
  PROPSHEETPAGEW psp{};
  HWND dlg = nullptr;
  int lastResult = -1;
  static ConstraintPassTest* current;

  void SetUp() override {
    RuleFixture::SetUp();
    plat::ui::ClearMessageBoxes();
    g_DeviceOptionIndex = -1;
    current = this;
  }
  void TearDown() override {
    plat::ui::OnModal({});
    if (dlg) DestroyWindow(dlg);
    ClearRuleMarkedOptions();
    current = nullptr;
    RuleFixture::TearDown();
  }

  void OpenPage(bool printerSheet = false, int showMessages = 1) {
    block.assign(printerSheet ? sheet::kPrnBlockBytes : sheet::kDocBlockBytes, 0);
    block[0] = 1;
    block[1] = printerSheet ? 2 : 1;
    uips.pOEMDM = &settings;
    if (!printerSheet) Put(block, sheet::kDocOemUipsParam, &uips);
    DevOptionArea* area = reinterpret_cast<DevOptionArea*>(
        block.data() + (printerSheet ? sheet::kPrnDevOptions : sheet::kDocDevOptions));
    area->DisplayConstMsg = static_cast<INT16>(showMessages);
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(block.data());

    plat::user::TemplateBuilder t(WS_POPUP, 300, 200, u"Page");
    t.Control(1025, 0x85, u"", CBS_DROPDOWNLIST, 5, 5, 100, 60);
    t.Control(1286, 0x85, u"", CBS_DROPDOWNLIST, 5, 20, 100, 60);
    t.Control(1000, 0x85, u"", CBS_DROPDOWNLIST, 5, 35, 100, 60);
    t.Control(1011, 0x81, u"", ES_AUTOHSCROLL, 5, 50, 100, 12);
    t.Control(1112, 0x82, u"", 0, 120, 5, 10, 10);  // stop icon of N-up
    dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, PageProc, 0);
    ASSERT_NE(dlg, nullptr);
    SetWindowLongPtrW(dlg, GWLP_ID, kFixtureDialogId);
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&psp));
    ShowWindow(dlg, SW_SHOW);
    Fill(1025, nupList);
    Fill(1286, duplexList);
    Fill(1000, paperList);
    items[1].nStopIconId = 1112;
  }
  void Fill(int id, std::vector<FeatureOption>& list) {
    HWND c = GetDlgItem(dlg, id);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      const int at = static_cast<int>(SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")));
      SendMessageW(c, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&list[i]));
    }
  }
  // The controls show the settings as the page's refreshers would.
  void Refresh() {
    SelectEntryByValue(GetDlgItem(dlg, 1025), CB_GETCOUNT, CB_GETITEMDATA, CB_SETCURSEL, S().nNup);
    SelectEntryByValue(GetDlgItem(dlg, 1286), CB_GETCOUNT, CB_GETITEMDATA, CB_SETCURSEL, S().nDuplex);
    SelectEntryByValue(GetDlgItem(dlg, 1000), CB_GETCOUNT, CB_GETITEMDATA, CB_SETCURSEL, S().nPaperSize);
  }
  INT32 Selected(int id) {
    HWND c = GetDlgItem(dlg, id);
    const LRESULT at = SendMessageW(c, CB_GETCURSEL, 0, 0);
    return at < 0 ? -1 : reinterpret_cast<const FeatureOption*>(SendMessageW(c, CB_GETITEMDATA, at, 0))->nValue;
  }
  void SetFixed(const char* feature, const char* option) {
    FixSettingList fixed{};
    fixed.nCount = 1;
    std::strncpy(fixed.Pairs[0].key, feature, 31);
    std::strncpy(fixed.Pairs[0].value, option, 31);
    std::memcpy(GetSheetUiState(&psp) + sheet::kUiFixedSettings, &fixed, sizeof fixed);
  }

  static INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_COMMAND || HIWORD(wp) != CBN_SELCHANGE || LOWORD(wp) != 1025 || !current) return FALSE;
    ConstraintPassTest& t = *current;
    HWND combo = reinterpret_cast<HWND>(lp);
    const BYTE old = t.S().nNup;
    const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    t.S().nNup = static_cast<BYTE>(reinterpret_cast<const FeatureOption*>(SendMessageW(combo, CB_GETITEMDATA, at, 0))->nValue);
    t.lastResult = DoConstraints(0, hwnd, nullptr, 1025, -1);
    if (static_cast<unsigned>(t.lastResult - 100) < 2) {
      t.S().nNup = old;
      SelectEntryByValue(combo, CB_GETCOUNT, CB_GETITEMDATA, CB_SETCURSEL, old);
    }
    return TRUE;
  }
  static void Answer(int id, std::function<void()> also = {}) {
    plat::ui::OnModal([id, also](plat::ui::Modal& m) {
      if (m.kind != plat::ui::ModalKind::MessageBox) return;
      if (also) also();
      m.result = id;
    });
  }
  static std::u16string Msg(ModelMessageTableId t, int n) { return GetModelMessage(t, n); }
  static INT32 StopShown(INT32 icon) {
    const StopIconRow* row = FindStopIconRow(StopIconTable, icon);
    return row ? row->bStop : -1;
  }
  // The settings of the sheet, which the pass binds its items to.
  OEMDEV& S() { return *GetSheetDocSettings(&psp); }
};
ConstraintPassTest* ConstraintPassTest::current = nullptr;

// Rule files and settings with what the pass leaves behind when a page opens
// or after a change of the N-up control.
TEST_F(ConstraintPassTest, RuleTableCases) {
  const RuleSpec forceLong{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {{1029, 2}}};
  const RuleSpec forceCopies{1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Copies", u"", u"1", {{1029, 3}}};
  const RuleSpec booklet4Up{1023, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up", {{1030, 2}}};
  const RuleSpec long4Up{1023, {{u"DoubleSides", u"Long", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up", {{1030, 3}}};
  const RuleSpec stopNup{1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"",
                         {{1028, 0}, {1031, 2}}};
  ASSERT_FALSE(Msg(kToolChipStr, 2).empty());
  const RuleSpec force4Up{1022, {{u"Copies", u"1", kOpGreater}}, {0, 1017}, u"Nup_op", u"", u"4Up", {}};
  struct Case {
    const char* name;
    std::vector<RuleSpec> rules;
    INT16 nup;
    BYTE duplex;
    INT32 copies;
    UINT control;  // 0: the page opens
    const char* fixed = nullptr;  // N-up option fixed by the printer
    bool printerSheet = false, deviceSubject = false;
    // Expected:
    BYTE duplexAfter = 0;
    INT16 nupAfter = 0;
    INT32 copiesAfter = 0;
    INT32 unavailable4Up = 0, nupDisabled = 0, stop = 0;
  };
  const Case cases[] = {
      {"forced at open without a question", {forceLong}, 4, 0, 5, 0, nullptr, false, false, 1, 4, 5},
      {"already at the forced value", {forceLong}, 4, 1, 5, 0, nullptr, false, false, 1, 4, 5},
      {"rule not naming the changed control", {forceCopies}, 4, 0, 5, 1025, nullptr, false, false, 0, 4, 5},
      {"same rule at open", {forceCopies}, 4, 0, 5, 0, nullptr, false, false, 0, 4, 1},
      {"conflict marks the option", {booklet4Up}, 1, 3, 5, 0, nullptr, false, false, 3, 1, 5, 1},
      {"conflict does not hold", {booklet4Up}, 1, 1, 5, 0, nullptr, false, false, 1, 1, 5, 0},
      {"true rule first keeps the mark", {booklet4Up, long4Up}, 1, 3, 5, 0, nullptr, false, false, 3, 1, 5, 1},
      {"true rule last keeps the mark", {long4Up, booklet4Up}, 1, 3, 5, 0, nullptr, false, false, 3, 1, 5, 1},
      {"disable and stop actions hold", {stopNup}, 1, 3, 5, 0, nullptr, false, false, 3, 1, 5, 0, 1, 1},
      {"disable and stop actions do not hold", {stopNup}, 1, 0, 5, 0, nullptr, false, false, 0, 1, 5, 0, 0, 0},
      {"fixed setting forced and disabled", {}, 1, 0, 5, 0, "2Up", false, false, 0, 2, 5, 0, 1},
      {"fixed setting never forced by a rule", {force4Up}, 1, 0, 5, 0, "2Up", false, false, 0, 2, 5, 0, 1},
      {"printer sheet ignores document subjects", {forceLong}, 4, 0, 5, 0, nullptr, true, false, 0, 4, 5},
      {"printer sheet forces device subjects", {forceLong}, 4, 0, 5, 0, nullptr, true, true, 1, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPage(c.printerSheet);
    items[2].bDeviceSettings = c.deviceSubject;
    for (int i = 0; i < CountConstraintItems(); ++i) items[size_t(i)].bRuleDisabled = 0, items[size_t(i)].nPendingValue = -1;
    nupList[2].bUnavailable = 0;
    ClearRuleMarkedOptions();
    if (c.rules.empty()) FreeResolvedConstraintRules();
    else Load(c.rules);
    if (c.fixed) SetFixed("Nup_op", c.fixed);
    S().nNup = static_cast<BYTE>(c.nup), S().nDuplex = c.duplex, S().nCopies = static_cast<UINT16>(c.copies);
    S().nPaperSize = 9;
    Refresh();
    EXPECT_EQ(DoConstraints(0, dlg, nullptr, static_cast<WORD>(c.control), -1), kCstDone);
    EXPECT_EQ(S().nDuplex, c.duplexAfter);
    EXPECT_EQ(S().nNup, c.nupAfter);
    EXPECT_EQ(S().nCopies, c.copiesAfter);
    EXPECT_EQ(Selected(1286), c.duplexAfter);
    EXPECT_EQ(Selected(1025), c.nupAfter);
    EXPECT_EQ(nupList[2].bUnavailable, c.unavailable4Up);
    EXPECT_EQ(items[1].bRuleDisabled, c.nupDisabled);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(dlg, 1025)) != 0, c.nupDisabled == 0);
    EXPECT_EQ(StopShown(1112), c.stop);
    const std::u16string tip = FindStopIconRow(StopIconTable, 1112)->szText;
    if (c.stop) EXPECT_NE(tip.find(Msg(kToolChipStr, 2)), std::u16string::npos);
    else EXPECT_EQ(tip, u"");
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(dlg, 1112)) != 0, c.stop == 1);
    EXPECT_TRUE(plat::ui::MessageBoxes().empty());
    for (int i = 0; i < CountConstraintItems(); ++i) EXPECT_EQ(items[size_t(i)].nPendingValue, -1) << i;
    DestroyWindow(dlg);
    dlg = nullptr;
  }
}

// The stop icon a rule shows carries the rule's tip, after the header line,
// in the icon's tooltip.
TEST_F(ConstraintPassTest, RuleStopIconsCarryTheirTips) {
  OpenPage();
  SetModelMessage(kToolChipStr, 1, u"Not available:\\n");
  SetModelMessage(kToolChipStr, 5, u"Booklets print 1-up.");
  Load({{1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"", {{1031, 5}}}});
  CreateToolWindows(dlg);
  S().nNup = 1, S().nDuplex = 3, S().nPaperSize = 9;
  Refresh();
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  const StopIconRow* row = FindStopIconRow(StopIconTable, 1112);
  ASSERT_NE(row->hToolTip, nullptr);
  WCHAR text[300] = {};
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = GetDlgItem(dlg, 1112);
  ti.lpszText = text;
  SendMessageW(row->hToolTip, TTM_GETTEXTW, 300, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(text), u"Not available: \nBooklets print 1-up.");
  // The next pass, with the rule no longer holding, empties it.
  S().nDuplex = 0;
  Refresh();
  DoConstraints(0, dlg, nullptr, 0, -1);
  EXPECT_EQ(row->bStop, 0);
  EXPECT_EQ(row->szText[0], 0);
  DestroyWindow(dlg);
  dlg = nullptr;
}

// The user picks an option that the previous pass marked unavailable: the
// conflict message is shown and the page puts the old option back.
TEST_F(ConstraintPassTest, ConflictRefusesTheChangeAndThePageRestoresIt) {
  Load({{1023, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up", {{1030, 2}}}});
  OpenPage();
  S().nDuplex = 3, S().nNup = 2;
  Refresh();
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  ASSERT_EQ(nupList[2].bUnavailable, 1);

  plat::ui::Pick(GetDlgItem(dlg, 1025), 2);
  EXPECT_EQ(lastResult, kCstConflict);
  EXPECT_EQ(S().nNup, 2);
  EXPECT_EQ(Selected(1025), 2);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, Msg(kCstMessageStr, 0));
  EXPECT_NE(boxes[0].type & MB_ICONWARNING, 0u);
  std::u16string head = Msg(kCstMessageStr, 1);
  ExpandLineBreaks(head.data());
  EXPECT_EQ(boxes[0].text, head + u"\r\n" + Msg(kCstMessageStr, 2));

  // An option the rule allows stands.
  plat::ui::ClearMessageBoxes();
  plat::ui::Pick(GetDlgItem(dlg, 1025), 0);
  EXPECT_EQ(lastResult, kCstDone);
  EXPECT_EQ(S().nNup, 1);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

// Two sheets open in one process: a change is judged on the marks of its own
// sheet's last pass, not on those of whichever sheet ran a pass last.
TEST_F(ConstraintPassTest, EachSheetKeepsItsOwnMarks) {
  Load({{1023, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up", {{1030, 2}}}});
  OpenPage();  // sheet A prints a booklet: 4-up is marked unavailable
  S().nDuplex = 3, S().nNup = 2;
  Refresh();
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  ASSERT_EQ(nupList[2].bUnavailable, 1);

  // Sheet B, opened next, does not print a booklet: its pass clears the mark.
  OEMDEV settingsB{};
  OEMUIPSPARAM uipsB{};
  uipsB.pOEMDM = &settingsB;
  std::vector<BYTE> blockB(sheet::kDocBlockBytes, 0);
  blockB[0] = 1, blockB[1] = 1;
  Put(blockB, sheet::kDocOemUipsParam, &uipsB);
  reinterpret_cast<DevOptionArea*>(blockB.data() + sheet::kDocDevOptions)->DisplayConstMsg = 1;
  PROPSHEETPAGEW pspB{};
  pspB.dwSize = sizeof pspB;
  pspB.lParam = reinterpret_cast<LPARAM>(blockB.data());
  plat::user::TemplateBuilder t(WS_POPUP, 300, 200, u"Page B");
  t.Control(1025, 0x85, u"", CBS_DROPDOWNLIST, 5, 5, 100, 60);
  t.Control(1286, 0x85, u"", CBS_DROPDOWNLIST, 5, 20, 100, 60);
  HWND dlgB = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, nullptr, 0);
  ASSERT_NE(dlgB, nullptr);
  SetWindowLongPtrW(dlgB, GWLP_ID, kFixtureDialogId);
  SetWindowLongPtrW(dlgB, DWLP_USER, reinterpret_cast<LONG_PTR>(&pspB));
  settingsB.nDuplex = 0, settingsB.nNup = 2;
  ASSERT_EQ(DoConstraints(0, dlgB, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(nupList[2].bUnavailable, 0);

  // On sheet A, 4-up is still refused.
  plat::ui::Pick(GetDlgItem(dlg, 1025), 2);
  EXPECT_EQ(lastResult, kCstConflict);
  EXPECT_EQ(S().nNup, 2);
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u);

  // On sheet B, 4-up stands.
  plat::ui::ClearMessageBoxes();
  settingsB.nNup = static_cast<BYTE>(nupList[2].nValue);
  EXPECT_EQ(DoConstraints(0, dlgB, nullptr, 1025, -1), kCstDone);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  DestroyWindow(dlgB);
}

// A change whose consequences the user refuses (100) is put back, and none
// of the values it would have forced is left pending; accepted, the forced
// values reach the settings and the controls.
TEST_F(ConstraintPassTest, ForcedChangesRefusedOrAccepted) {
  Load({{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {{1029, 2}}},
        {1022, {{u"Nup_op", u"2Up", kOpGreaterEqual}}, {0, 1017}, u"Copies", u"", u"1", {{1029, 3}}}});
  OpenPage();
  S().nNup = 1, S().nDuplex = 0, S().nCopies = 5;
  Refresh();
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  ASSERT_EQ(S().nCopies, 5);

  Answer(IDNO);
  plat::ui::Pick(GetDlgItem(dlg, 1025), 2);
  EXPECT_EQ(lastResult, kCstRefused);
  EXPECT_EQ(S().nNup, 1);
  EXPECT_EQ(Selected(1025), 1);
  EXPECT_EQ(S().nDuplex, 0);
  EXPECT_EQ(S().nCopies, 5);
  for (int i = 0; i < CountConstraintItems(); ++i) EXPECT_EQ(items[size_t(i)].nPendingValue, -1) << i;
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, Msg(kChgMessageStr, 0));
  EXPECT_EQ(boxes[0].type & (MB_YESNO | MB_ICONQUESTION), UINT(MB_YESNO | MB_ICONQUESTION));

  plat::ui::ClearMessageBoxes();
  Answer(IDYES);
  plat::ui::Pick(GetDlgItem(dlg, 1025), 2);
  EXPECT_EQ(lastResult, kCstDone);
  EXPECT_EQ(S().nNup, 4);
  EXPECT_EQ(S().nDuplex, 1);
  EXPECT_EQ(Selected(1286), 1);
  EXPECT_EQ(S().nCopies, 1);
  WCHAR text[16] = {};
  GetDlgItemTextW(dlg, 1011, text, 16);
  EXPECT_EQ(std::u16string(text), u"1");
  DWORD flags = 0;
  std::memcpy(&flags, GetSheetUiState(&psp) + sheet::kUiDialogModeFlags, sizeof flags);
  EXPECT_NE(flags & kUiNumberSetByConstraint, 0u);
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u);
}

// With the constraint-message switch off the forced values are made without
// a question.
TEST_F(ConstraintPassTest, ForcedChangesWithoutMessages) {
  Load({{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {{1029, 2}}}});
  OpenPage(false, 0);
  Refresh();
  plat::ui::Pick(GetDlgItem(dlg, 1025), 2);
  EXPECT_EQ(lastResult, kCstDone);
  EXPECT_EQ(S().nDuplex, 1);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

// A page that asks for a pass from inside the pass's own message box gets
// nothing done, and the running pass goes on with its own state.
TEST_F(ConstraintPassTest, PassIsNotReentered) {
  Load({{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {{1029, 2}}}});
  OpenPage();
  Refresh();
  int nested = -1;
  Answer(IDYES, [&] { nested = DoConstraints(0, dlg, nullptr, 1286, 3); });
  plat::ui::Pick(GetDlgItem(dlg, 1025), 2);
  EXPECT_EQ(nested, kCstNothingDone);
  EXPECT_EQ(lastResult, kCstDone);
  EXPECT_EQ(g_DeviceOptionIndex, -1);
  EXPECT_EQ(S().nDuplex, 1);
  EXPECT_EQ(Selected(1286), 1);
  // After the pass a new one runs again.
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
}

TEST_F(ConstraintPassTest, NothingDoneWithoutPageContextOrWhenOnlyBinding) {
  Load({{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {}}});
  OpenPage();
  S().nNup = 4;
  EXPECT_EQ(DoConstraints(1, dlg, nullptr, 0, -1), kCstNothingDone);
  EXPECT_EQ(S().nDuplex, 0);
  psp.lParam = 0;  // a page without its sheet block
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstNothingDone);
  psp.lParam = reinterpret_cast<LPARAM>(block.data());
  SetWindowLongPtrW(dlg, DWLP_USER, 0);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstNothingDone);
  EXPECT_EQ(DoConstraints(0, nullptr, nullptr, 0, -1), kCstNothingDone);
  EXPECT_EQ(S().nDuplex, 0);
}

// Options marked by a conflict rule stay marked against built-in code that
// clears flags, until a pass finds the rule no longer holding.
TEST_F(ConstraintPassTest, RuleMarkedOptionsResistBuiltInClearing) {
  Load({{1023, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up", {{1030, 2}}}});
  OpenPage();
  S().nDuplex = 3;
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(FindItemOption("nup_OP", "4UP"), &nupList[2]);
  EXPECT_EQ(FindItemOption("Nup_op", "9Up"), nullptr);
  EXPECT_EQ(SetOptionUnavailable("Nup_op", "4Up", 0), 0);
  EXPECT_EQ(nupList[2].bUnavailable, 1);
  EXPECT_EQ(SetOptionUnavailable("Nup_op", "2Up", 1), 1);
  EXPECT_EQ(nupList[1].bUnavailable, 1);
  EXPECT_EQ(SetOptionUnavailable("Nup_op", "2Up", 0), 0);
  EXPECT_EQ(nupList[1].bUnavailable, 0);
  S().nDuplex = 0;
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(nupList[2].bUnavailable, 0);
  EXPECT_FALSE(IsRuleMarkedOption(&nupList[2]));
}

// Hint rules that hold add their numbers, each once, to the hint lists of
// the dialogs of their first condition's item.
TEST_F(ConstraintPassTest, HintRulesFillTheHintListsOfTheirDialogs) {
  Load({{1024, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"", u"", u"", {{1032, 7}, {1032, 8}, {1032, 7}}},
        {1024, {{u"DoubleSides", u"Long", kOpEqual}}, {0, 1017}, u"", u"", u"", {{1032, 9}}}});
  OpenPage();
  auto hints = []() {
    std::vector<INT32> out;
    for (const HintListRow* r = HintListTable; r->nDialogId; ++r) {
      if (r->nDialogId != kFixtureDialogId || !r->hMessages) continue;
      const auto* list = static_cast<const INT32*>(GlobalLock(r->hMessages));
      out.assign(list, list + r->nCount);
      GlobalUnlock(r->hMessages);
    }
    return out;
  };
  S().nDuplex = 3;
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(hints(), (std::vector<INT32>{7, 8}));
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(hints(), (std::vector<INT32>{7, 8}));
  S().nDuplex = 1;
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(hints(), (std::vector<INT32>{9}));
}

// A conflict rule on a class of user papers marks the paper options of that
// class: the user-defined size when its size is of the class.
TEST_F(ConstraintPassTest, ConflictOnUserPaperClassMarksThosePapers) {
  paperList.insert(paperList.end() - 1, Opt("User", 256));
  items[0].pOptions = paperList.data();
  Load({{1023, {{u"Copies", u"1", kOpGreater}}, {0, 1017}, u"PaperSize", u"", u"UserPaper", {{1030, 2}}}});
  OpenPage();
  const ModelTable* mt = g_pModelTable;
  S().sizInUserDefPaperMM.cx = static_cast<INT16>(mt->wUserPaperWidthMin);
  S().sizInUserDefPaperMM.cy = static_cast<INT16>(mt->wUserPaperLengthMin);
  ASSERT_EQ(ClassifyUserPaperSize(mt, S().sizInUserDefPaperMM.cx, S().sizInUserDefPaperMM.cy), 1);
  S().nCopies = 5;
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(paperList[3].bUnavailable, 1);
  EXPECT_EQ(paperList[0].bUnavailable, 0);
  S().nCopies = 1;
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(paperList[3].bUnavailable, 0);

  // Choosing the user paper of that class is refused with the rule's message.
  S().nCopies = 5;
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  S().nPaperSize = 256;
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 1000, -1), kCstConflict);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  std::u16string head = Msg(kCstMessageStr, 1);
  ExpandLineBreaks(head.data());
  EXPECT_EQ(plat::ui::MessageBoxes()[0].text, head + u"\r\n" + Msg(kCstMessageStr, 2));
  // A user paper of another class is not the rule's.
  S().sizInUserDefPaperMM.cy = 0;
  ASSERT_NE(ClassifyUserPaperSize(mt, S().sizInUserDefPaperMM.cx, S().sizInUserDefPaperMM.cy), 1);
  WCHAR text[kCstTextUnits] = {};
  EXPECT_EQ(CollectRuleConflicts(dlg, 1000, 0, text), 1);
  EXPECT_EQ(text[0], 0);
}

// Outside a pass, when a page asks again which controls the rules disable,
// a rule about a class of user papers judges the paper of the dialog's sheet.
TEST_F(ConstraintPassTest, UserPaperClassRulesOutsideAPass) {
  Load({{kRuleForced, {{u"PaperSize", u"UserPaper", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"", {{1028, 0}}}});
  OpenPage();
  const ModelTable* mt = g_pModelTable;
  S().sizInUserDefPaperMM.cx = static_cast<INT16>(mt->wUserPaperWidthMin);
  S().sizInUserDefPaperMM.cy = static_cast<INT16>(mt->wUserPaperLengthMin);
  ASSERT_EQ(ClassifyUserPaperSize(mt, S().sizInUserDefPaperMM.cx, S().sizInUserDefPaperMM.cy), 1);
  const struct {
    const char* name;
    INT16 paper;
    INT32 disabled;
  } cases[] = {{"user paper of the class", kUserPaperId, 1}, {"a paper of the model", 9, 0}};
  for (const auto& c : cases) {
    S().nPaperSize = c.paper;
    items[1].bRuleDisabled = 1 - c.disabled;
    UpdateRuleDisabled(dlg, 0);
    EXPECT_EQ(items[1].bRuleDisabled, c.disabled) << c.name;
  }
}

// A forced-change rule on the class of long user papers: when the user
// size becomes long, the change of the paper size asks and forces duplex off.
TEST_F(ConstraintPassTest, LongUserPaperForcesAChange) {
  ModelTable model = *g_pModelTable;
  model.wUserPaperWidthMin = 900, model.wUserPaperWidthMax = 3000;
  model.wUserPaperLengthMin = 1400, model.wUserPaperLengthMax = 4320;
  model.bUseLongLengthPaper = 1;
  model.wLongPaperWidthMin = 900, model.wLongPaperWidthMax = 3000;
  model.wLongPaperLengthMin = 4000, model.wLongPaperLengthMax = 12000;
  model.nUserPaperWidthMin = 900, model.nUserPaperWidthMax = 3000;
  model.nUserPaperLengthMin = 1400, model.nUserPaperLengthMax = 12000;
  struct ModelSwap {
    ModelTable* saved = g_pModelTable;
    ~ModelSwap() { g_pModelTable = saved; }
  } swap;
  g_pModelTable = &model;

  Load({{1022, {{u"PaperSize", u"UserLongLengthPaper", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"None", {{1029, 2}}}});
  OpenPage();
  S().nPaperSize = 256, S().nDuplex = 1;
  S().sizInUserDefPaperMM.cx = 2100, S().sizInUserDefPaperMM.cy = 2970;
  Refresh();
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(S().nDuplex, 1);

  S().sizInUserDefPaperMM.cy = 6000;  // the user makes the paper long
  Answer(IDYES);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 1000, -1), kCstDone);
  EXPECT_EQ(S().nDuplex, 0);
  EXPECT_EQ(Selected(1286), 0);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(Msg(kChgMessageStr, 2)), std::u16string::npos);

  // The class holds no longer for a paper of the model.
  S().nPaperSize = 9, S().nDuplex = 1;
  Refresh();
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 1000, -1), kCstDone);
  EXPECT_EQ(S().nDuplex, 1);
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u);
}

// The pages ask whether a rule disabled a control's item in their dialog.
TEST_F(ConstraintPassTest, ItemAvailabilityByDialogAndControl) {
  ConstraintItem other = items[1];  // the same control in another dialog
  other.nTemplateIds[0] = 200;
  other.bRuleDisabled = 0;
  ConstraintItem noTemplate = items[3];  // a control of no dialog
  noTemplate.nControlId = 1300;
  noTemplate.nTemplateIds[0] = 0;
  noTemplate.nTemplateIds[1] = 100;
  noTemplate.bRuleDisabled = 1;
  items.insert(items.end() - 1, {other, noTemplate});
  g_pConstraintItems = items.data();
  items[1].bRuleDisabled = 1;
  const struct {
    INT32 dialogId;
    UINT control;
    INT32 expected;
  } cases[] = {{100, 1025, 1}, {200, 1025, 0}, {0, 1025, 1},    {300, 1025, 0},
               {100, 0x10000 + 1025, 1}, {0, 1300, 0}, {100, 1300, 0}, {100, 4242, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(GetItemAvailability(c.dialogId, c.control, g_pConstraintItems), c.expected) << c.dialogId << " " << c.control;

  OpenPage();
  HWND nupCombo = GetDlgItem(dlg, 1025), paperCombo = GetDlgItem(dlg, 1000);
  EXPECT_EQ(EnableConstrainedDlgItem(dlg, 100, 1025, nullptr, TRUE), 0);
  EXPECT_FALSE(IsWindowEnabled(nupCombo));
  EXPECT_EQ(EnableConstrainedDlgItem(dlg, 100, 1000, nullptr, TRUE), 1);
  EXPECT_TRUE(IsWindowEnabled(paperCombo));
  EXPECT_EQ(EnableConstrainedDlgItem(dlg, 100, 1000, nullptr, FALSE), 0);
  EXPECT_FALSE(IsWindowEnabled(paperCombo));
  ShowWindow(paperCombo, SW_HIDE);
  EXPECT_EQ(EnableConstrainedDlgItem(dlg, 100, 1000, nullptr, TRUE), 1);
  EXPECT_FALSE(IsWindowEnabled(paperCombo));  // a hidden control stays disabled
}

// In the per-page setting dialog, leaving a row whose rules proposed changes
// asks the user: No refuses the change (104), Yes lets it stand (103).
TEST_F(ConstraintPassTest, PerPageProposalConfirmedOrRefused) {
  OpenPage();
  CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg,
                  reinterpret_cast<HMENU>(INT_PTR(kPerPageListViewId)), nullptr, nullptr);
  std::vector<BYTE> rows(2 * kInterSheetRowBytes);
  InterSheetListBlock list{};
  list.nRows = 2;
  list.pRows = rows.data();
  const INT16 changed = 1;
  std::memcpy(rows.data() + kPerPageRuleChangedAt, &changed, sizeof changed);
  std::memcpy(g_PerPageWorkingEntry + kPerPageRuleChangedAt, &changed, sizeof changed);
  g_PerPageDialogLists[0] = &list;
  g_CurrentPerPageList = 0;
  g_CurrentPerPageRow = 1;
  Answer(IDNO);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, kPerPageListViewId, -1), kCstPerPageRefused);
  Answer(IDYES);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, kPerPageListViewId, -1), kCstPerPageAccepted);
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 2u);
  // A row without a proposal does not ask.
  g_CurrentPerPageRow = 2;
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, kPerPageListViewId, -1), kCstDone);
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 2u);
  g_PerPageDialogLists[0] = nullptr;
  std::memset(g_PerPageWorkingEntry, 0, kInterSheetRowBytes);
}

// In the per-page setting dialog the per-page rules leave the values they
// force on document settings pending; accepting the proposal of the row
// being left writes them into the settings.
TEST_F(ConstraintPassTest, AcceptedPerPageProposalWritesPendingValues) {
  std::vector<FeatureOption> sources{Opt("Tray1", 1), Opt("Tray2", 2), {}};
  sources.back().cbSize = sizeof(FeatureOption);
  items.pop_back();
  Add(u"PerPageListPaperSrc", 1610, kItemKindPerPage, nullptr, 0, sources.data());
  items.emplace_back();
  g_pConstraintItems = items.data();
  const int copiesItem = 3;
  ASSERT_TRUE(SameKey32(items[copiesItem].szFeature, u"Copies"));
  // Pages from tray 2 print one copy.
  Load({{kRulePerPageForced, {{u"PerPageListPaperSrc", u"Tray2", kOpEqual}}, {0, 1017}, u"Copies", u"", u"1",
         {{1029, 2}}}});
  OpenPage();
  CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg,
                  reinterpret_cast<HMENU>(INT_PTR(kPerPageListViewId)), nullptr, nullptr);
  std::vector<BYTE> rows(2 * kInterSheetRowBytes);
  const INT32 tray2 = 2;
  std::memcpy(rows.data() + kPerPagePaperSrcAt, &tray2, sizeof tray2);
  std::memcpy(g_PerPageWorkingEntry, rows.data(), kInterSheetRowBytes);
  InterSheetListBlock list{};
  list.nRows = 2;
  list.pRows = rows.data();
  g_PerPageDialogLists[0] = &list;
  g_CurrentPerPageList = 0;
  g_CurrentPerPageRow = 1;
  S().nCopies = 5;

  // The dialog opens: the rule holds for the row, its value waits.
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(S().nCopies, 5);
  EXPECT_EQ(items[copiesItem].nPendingValue, 1);

  // The user leaves the row and accepts its proposal.
  Answer(IDYES);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, kPerPageListViewId, -1), kCstPerPageAccepted);
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(S().nCopies, 1);
  EXPECT_EQ(items[copiesItem].nPendingValue, -1);
  g_PerPageDialogLists[0] = nullptr;
  std::memset(g_PerPageWorkingEntry, 0, kInterSheetRowBytes);
}

// Items that share one stop icon: it shows while the rules stop any of them,
// whichever of them the rules reach last.
TEST_F(ConstraintPassTest, SharedStopIconShowsWhileAnyItemStops) {
  // N-up stops from 2 copies on, duplex from 10 copies on.
  const RuleSpec stopNup{kRuleForced, {{u"Copies", u"1", kOpGreater}}, {0, 1017}, u"Nup_op", u"", u"", {{1031, 2}}};
  const RuleSpec stopDuplex{kRuleForced, {{u"Copies", u"9", kOpGreater}}, {0, 1017}, u"DoubleSides", u"", u"",
                            {{1031, 3}}};
  const struct {
    const char* name;
    std::vector<RuleSpec> rules;
    INT32 copies, stop;
  } cases[] = {
      {"N-up stops, reached first", {stopNup, stopDuplex}, 5, 1},
      {"N-up stops, reached last", {stopDuplex, stopNup}, 5, 1},
      {"both stop", {stopNup, stopDuplex}, 20, 1},
      {"neither stops", {stopNup, stopDuplex}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPage();
    items[2].nStopIconId = 1112;  // duplex shares the N-up icon
    Load(c.rules);
    S().nCopies = static_cast<UINT16>(c.copies);
    ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
    EXPECT_EQ(StopShown(1112), c.stop);
    DestroyWindow(dlg);
    dlg = nullptr;
  }
}

TEST_F(ConstraintPassTest, ChangeListWritesSettingsAndListedControls) {
  OpenPage();
  HWND check = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 10, 10, dlg,
                               reinterpret_cast<HMENU>(INT_PTR(1779)), nullptr, nullptr);
  BYTE nupOn = 0, other = 7;
  INT16 late = 0;
  const ForcedChange list[] = {
      {1025, &nup, kValueInt16, 4, 1},
      {1779, &nupOn, kValueUInt8, 1, 2},
      {1286, &other, kValueUInt8, 3, 3},  // a control the list does not show
      {1025, &late, kValueInt16, 2, 0},   // no item: the list ends here
      {1779, &nupOn, kValueUInt8, 0, 2},
      {0, nullptr, 0, 0, 0},
  };
  EXPECT_EQ(ApplyChangeList(dlg, 0, list), 2);
  EXPECT_EQ(nup, 4);
  EXPECT_EQ(Selected(1025), 4);
  EXPECT_EQ(nupOn, 1);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(other, 7);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(ApplyChangeList(dlg, 0, nullptr), 0);
}

// On the device options page only the rules about the device option being
// edited set disable and stop marks, and no control value is changed.
TEST_F(ConstraintPassTest, DeviceOptionModeMarksOnlyThatOption) {
  Load({{1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"", {{1028, 0}, {1031, 5}}}});
  OpenPage();
  S().nDuplex = 3;
  Refresh();
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, 7), kCstDone);  // no device option has index 7
  EXPECT_EQ(items[1].bRuleDisabled, 0);
  EXPECT_EQ(StopShown(1112), 0);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -5), kCstDone);  // a negative index is no device option
  EXPECT_EQ(items[1].bRuleDisabled, 1);
  EXPECT_EQ(StopShown(1112), 1);
}

// What the pass knows of the printer and the sheet, from a real printer of
// the spooler, on the OS versions and with the attributes that change it.
TEST_F(ConstraintPassTest, PassContextOfThePrinter) {
  plat::testing::TempStore store;
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  std::u16string driver = u"Sample Color PS", path = ZEMRA_PACKAGE_DIR_U16;
  di.pName = driver.data();
  di.pDriverPath = path.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  PRINTER_INFO_2W pi{};
  std::u16string name = u"Office", port = u"IP_192.0.2.10";
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  pi.Attributes = PRINTER_ATTRIBUTE_RAW_ONLY;
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(printer, nullptr);
  uips.hPrinter = printer;
  OpenPage();
  struct {
    DWORD major;
    ConstraintPassContext expected;
  } cases[] = {
      {10, {1, 1, 1, 0, 0, g_pModelTable->nSelectColorUI ? 0 : 1}},
      {5, {1, 1, 0, 0, 0, g_pModelTable->nSelectColorUI ? 0 : 1}},
  };
  for (const auto& c : cases) {
    plat::settings::SetOsVersion(c.major, 1, 2600);
    g_ConstraintPassContext = {};
    ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
    const ConstraintPassContext& got = g_ConstraintPassContext;
    EXPECT_EQ(got.AdminAccess, c.expected.AdminAccess);
    EXPECT_EQ(got.RawOnlySpooling, c.expected.RawOnlySpooling);
    EXPECT_EQ(got.VistaOrLater, c.expected.VistaOrLater);
    EXPECT_EQ(got.RemotePrinter, c.expected.RemotePrinter);
    EXPECT_EQ(got.FaxSheet, c.expected.FaxSheet);
    EXPECT_EQ(got.MonoVariant, c.expected.MonoVariant);
  }
  DestroyWindow(dlg);
  dlg = nullptr;
  ClosePrinter(printer);
  plat::settings::ResetAll();
}

// "DefaultPaper" forces the paper size of the model's default settings, as
// the attach read them from the model data.
TEST_F(ConstraintPassTest, DefaultPaperIsTheModelsDefaultPaperSize) {
  const INT16 defaultPaper = g_DefaultDocSettings.nPaperSize;
  ASSERT_TRUE(std::any_of(paperList.begin(), paperList.end(), [&](const FeatureOption& o) {
    return o.szKey[0] && o.nValue == defaultPaper;
  })) << defaultPaper;
  Load({{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"PaperSize", u"", u"DefaultPaper"}});
  OpenPage();
  S().nNup = 4;
  S().nPaperSize = defaultPaper == 8 ? 9 : 8;
  Refresh();
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(S().nPaperSize, defaultPaper);
  EXPECT_EQ(Selected(1000), defaultPaper);
}

// In the per-page setting dialog a conflict rule about a per-page column
// judges the row being edited (the working entry), whatever the rows of the
// lists hold; choosing the marked option is refused.
TEST_F(ConstraintPassTest, PerPageColumnConflictsJudgeTheRowBeingEdited) {
  std::vector<FeatureOption> printTypes{Opt("Plain", 1), Opt("Chapter", 4), {}};
  std::vector<FeatureOption> staples{Opt("AsJob", 255), Opt("Staple1", 257), {}};
  printTypes.back().cbSize = staples.back().cbSize = sizeof(FeatureOption);
  items.pop_back();
  Add(u"PerPageListPrintType", 1610, kItemKindPerPage, nullptr, 0, printTypes.data());
  Add(u"PerPageListStaple", 1610, kItemKindPerPage, nullptr, 0, staples.data());
  items.emplace_back();
  g_pConstraintItems = items.data();
  Load({{kRuleConflict, {{u"PerPageListPrintType", u"Chapter", kOpEqual}}, {0, 1017}, u"PerPageListStaple", u"",
         u"Staple1", {{1030, 2}}}});
  OpenPage();
  CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg,
                  reinterpret_cast<HMENU>(INT_PTR(kPerPageListViewId)), nullptr, nullptr);
  std::vector<BYTE> rows(kInterSheetRowBytes);
  InterSheetListBlock list{};
  list.nRows = 1;
  list.pRows = rows.data();
  g_PerPageDialogLists[0] = &list;
  g_CurrentPerPageList = 0;
  g_CurrentPerPageRow = 1;
  auto set = [](BYTE* row, INT32 printType, INT16 staple) {
    std::memcpy(row + kPerPagePrintTypeAt, &printType, sizeof printType);
    std::memcpy(row + kPerPageStapleAt, &staple, sizeof staple);
  };
  struct {
    INT32 rowType, entryType;
    INT32 marked;
  } cases[] = {{1, 4, 1}, {4, 1, 0}, {4, 4, 1}, {1, 1, 0}};
  for (const auto& c : cases) {
    set(rows.data(), c.rowType, 255);
    set(g_PerPageWorkingEntry, c.entryType, 255);
    EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
    EXPECT_EQ(staples[1].bUnavailable, c.marked) << c.rowType << " " << c.entryType;
  }
  // The working entry's print type holds: choosing Staple1 in the staple
  // column is refused with the rule's message.
  set(rows.data(), 1, 255);
  set(g_PerPageWorkingEntry, 4, 255);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  set(g_PerPageWorkingEntry, 4, 257);
  g_PerPageColumnId = 3;
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 1610, -1), kCstConflict);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  g_PerPageColumnId = -2;
  g_PerPageDialogLists[0] = nullptr;
  std::memset(g_PerPageWorkingEntry, 0, kInterSheetRowBytes);
}

// The option tips are emptied by the option marks of the conflict rules: a
// pass without a conflict rule it can apply leaves them as they are.
TEST_F(ConstraintPassTest, OptionTipsEmptiedByTheConflictRules) {
  auto addTip = [] {
    auto* t = new OptionTip{};
    t->nControlId = 4242;
    t->pNext = OptionTipList;
    OptionTipList = t;
  };
  struct {
    RuleSpec rule;
    bool emptied;
  } cases[] = {
      {{kRuleForced, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up"}, false},
      {{kRuleConflict, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"8Up"}, false},  // no such option
      {{kRuleConflict, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up"}, true},
  };
  OpenPage();
  for (const auto& c : cases) {
    Load({c.rule});
    EmptyOptionTipList();
    addTip();
    EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
    EXPECT_EQ(FindOptionTip(4242, 0) == nullptr, c.emptied) << c.rule.targetOption.size();
  }
  EmptyOptionTipList();
}

// The sample family's own rules, items and bindings: a page of its dialog
// template with a control for each item the template shows.
class SampleFamilyPass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  OEMDEV settings{};
  OEMUIPSPARAM uips{};
  std::vector<BYTE> block = std::vector<BYTE>(sheet::kDocBlockBytes);
  PROPSHEETPAGEW psp{};
  HWND dlg = nullptr;

  void SetUp() override {
    ASSERT_NE(g_pConstraintItems, nullptr);
    ASSERT_GT(g_nResolvedRules, 0);
    ClearRuleMarkedOptions();
    plat::ui::ClearMessageBoxes();
    g_DeviceOptionIndex = -1;
  }
  void TearDown() override {
    if (dlg) DestroyWindow(dlg);
    ClearRuleMarkedOptions();
  }
  void OpenPage(INT32 templateId) {
    block[0] = 1;
    block[1] = 1;
    uips.pOEMDM = &settings;
    Put(block, sheet::kDocOemUipsParam, &uips);
    reinterpret_cast<DevOptionArea*>(block.data() + sheet::kDocDevOptions)->DisplayConstMsg = 1;
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(block.data());
    plat::user::TemplateBuilder t(WS_POPUP, 600, 400, u"Page");
    dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dlg, nullptr);
    SetWindowLongPtrW(dlg, GWLP_ID, templateId);
    SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&psp));
    ShowWindow(dlg, SW_SHOW);
    for (int i = 0; g_pConstraintItems[i].szFeature[0]; ++i) {
      const ConstraintItem& it = g_pConstraintItems[i];
      if (std::find(std::begin(it.nTemplateIds), std::end(it.nTemplateIds), templateId) == std::end(it.nTemplateIds))
        continue;
      if (it.nStopIconId > 0 && !GetDlgItem(dlg, it.nStopIconId)) Add(u"STATIC", it.nStopIconId, 0);
      if (it.nControlId <= 0 || GetDlgItem(dlg, it.nControlId)) continue;
      if (it.nKind == 1) {
        HWND c = Add(u"COMBOBOX", it.nControlId, CBS_DROPDOWNLIST);
        for (int o = 0; o < CountItemOptions(it); ++o) {
          const LRESULT at = SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
          SendMessageW(c, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(ItemOption(it, o)));
        }
      } else {
        Add(it.nKind == 4 ? u"EDIT" : u"BUTTON", it.nControlId, it.nKind == 5 ? BS_AUTOCHECKBOX : 0);
      }
    }
  }
  HWND Add(const char16_t* cls, int id, DWORD style) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 20, dlg,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
};

// Many copies force collation when the Basic page opens; the check box shows it.
TEST_F(SampleFamilyPass, BasicPageForcesCollationForManyCopies) {
  const FeatureOption* on = FindItemOption("Collate", "CollateOn");
  ASSERT_NE(on, nullptr);
  OpenPage(100);
  settings.nCopies = 20;
  settings.bCollate = static_cast<BYTE>(!on->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(settings.bCollate, on->nValue);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1014), static_cast<UINT>(on->nValue));
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());

  settings.nCopies = 1;
  settings.bCollate = static_cast<BYTE>(!on->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_NE(settings.bCollate, on->nValue);
}

// A single copy forces stapling off on the Finishing page and disables the
// staple control while it holds.
TEST_F(SampleFamilyPass, FinishingPageForcesStaplingOffForOneCopy) {
  const FeatureOption* off = FindItemOption("Staple_op", "StapleOff");
  const FeatureOption* topLeft = FindItemOption("Staple_op", "OneStapleLeftTop");
  ASSERT_NE(off, nullptr);
  ASSERT_NE(topLeft, nullptr);
  OpenPage(110);
  HWND staple = GetDlgItem(dlg, 1047);
  settings.nCopies = 1;
  settings.nStapleMode = static_cast<BYTE>(topLeft->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(settings.nStapleMode, off->nValue);
  const LRESULT at = SendMessageW(staple, CB_GETCURSEL, 0, 0);
  ASSERT_GE(at, 0);
  EXPECT_EQ(reinterpret_cast<const FeatureOption*>(SendMessageW(staple, CB_GETITEMDATA, at, 0)), off);
  EXPECT_FALSE(IsWindowEnabled(staple));

  settings.nCopies = 3;
  settings.nStapleMode = static_cast<BYTE>(topLeft->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(settings.nStapleMode, topLeft->nValue);
  EXPECT_TRUE(IsWindowEnabled(staple));
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

// A message text for a failure note (the sample texts are ASCII).
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Choosing booklet printing on the Layout page with 4 pages per sheet: the
// user is asked and accepts the change to 2 pages per sheet, the 4-up option
// is marked unavailable and the N-up icon tells why; choosing 4-up again is
// refused with the rule's conflict text.
TEST_F(SampleFamilyPass, BookletMarksFourUpUnavailableAndForcesTwoUp) {
  const FeatureOption* simplex = FindItemOption("DoubleSides", "Simplex");
  const FeatureOption* booklet = FindItemOption("DoubleSides", "Booklet");
  const FeatureOption* fourUp = FindItemOption("Nup_op", "4up");
  const FeatureOption* twoUp = FindItemOption("Nup_op", "2up");
  ASSERT_NE(simplex, nullptr);
  ASSERT_NE(booklet, nullptr);
  ASSERT_NE(fourUp, nullptr);
  ASSERT_NE(twoUp, nullptr);
  OpenPage(101);
  settings.nCopies = 1;
  settings.bScaleAuto = 1;  // a manual zoom forbids booklets (below)
  settings.nNup = static_cast<BYTE>(fourUp->nValue);
  settings.nDuplex = static_cast<BYTE>(simplex->nValue);
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_FALSE(INT32(fourUp->bUnavailable));
  EXPECT_FALSE(INT32(booklet->bUnavailable));

  plat::ui::OnModal([](plat::ui::Modal& m) { m.result = IDYES; });
  settings.nDuplex = static_cast<BYTE>(booklet->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 1286, -1), kCstDone);
  EXPECT_EQ(INT32(settings.nNup), INT32(twoUp->nValue));
  HWND nup = GetDlgItem(dlg, 1025);
  const LRESULT at = SendMessageW(nup, CB_GETCURSEL, 0, 0);
  ASSERT_GE(at, 0);
  EXPECT_EQ(reinterpret_cast<const FeatureOption*>(SendMessageW(nup, CB_GETITEMDATA, at, 0)), twoUp);
  EXPECT_TRUE(INT32(fourUp->bUnavailable));
  EXPECT_FALSE(INT32(twoUp->bUnavailable));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, std::u16string(GetModelMessage(kChgMessageStr, 0)));
  EXPECT_NE(boxes[0].text.find(GetModelMessage(kChgMessageStr, 507)), std::u16string::npos) << Narrow(boxes[0].text);
  const StopIconRow* icon = FindStopIconRow(StopIconTable, 1112);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(INT32(icon->bStop), 1);
  EXPECT_NE(std::u16string(icon->szText).find(GetModelMessage(kToolChipStr, 505)), std::u16string::npos);

  plat::ui::ClearMessageBoxes();
  settings.nNup = static_cast<BYTE>(fourUp->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 1025, -1), kCstConflict);
  boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, std::u16string(GetModelMessage(kCstMessageStr, 0)));
  EXPECT_NE(boxes[0].text.find(GetModelMessage(kCstMessageStr, 501)), std::u16string::npos) << Narrow(boxes[0].text);
  plat::ui::OnModal({});
}

// Thick paper from the automatic tray forces 1-sided printing when the Layout
// page opens: the print type shows it, stays disabled and its icon says why.
TEST_F(SampleFamilyPass, ThickPaperPrintsOneSided) {
  const FeatureOption* simplex = FindItemOption("DoubleSides", "Simplex");
  const FeatureOption* duplex = FindItemOption("DoubleSides", "Duplex");
  const FeatureOption* thick = FindItemOption("MediaType", "MediaThick");
  const FeatureOption* automatic = FindItemOption("InTray", "InTrayAuto");
  ASSERT_NE(simplex, nullptr);
  ASSERT_NE(duplex, nullptr);
  ASSERT_NE(thick, nullptr);
  ASSERT_NE(automatic, nullptr);
  OpenPage(101);
  settings.nCopies = 1;
  settings.nDefaultSource = static_cast<INT16>(automatic->nValue);
  settings.PTInfoAuto.nPaperType2 = static_cast<INT16>(thick->nValue);
  settings.nDuplex = static_cast<BYTE>(duplex->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(INT32(settings.nDuplex), INT32(simplex->nValue));
  HWND sides = GetDlgItem(dlg, 1286);
  const LRESULT at = SendMessageW(sides, CB_GETCURSEL, 0, 0);
  ASSERT_GE(at, 0);
  EXPECT_EQ(reinterpret_cast<const FeatureOption*>(SendMessageW(sides, CB_GETITEMDATA, at, 0)), simplex);
  EXPECT_FALSE(IsWindowEnabled(sides));
  const StopIconRow* icon = FindStopIconRow(StopIconTable, 1113);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(INT32(icon->bStop), 1);
  EXPECT_NE(std::u16string(icon->szText).find(GetModelMessage(kToolChipStr, 507)), std::u16string::npos);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());

  // Plain paper leaves the print type to the user.
  settings.PTInfoAuto.nPaperType2 = static_cast<INT16>(FindItemOption("MediaType", "MediaPlain")->nValue);
  settings.nDuplex = static_cast<BYTE>(duplex->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_EQ(INT32(settings.nDuplex), INT32(duplex->nValue));
  EXPECT_TRUE(IsWindowEnabled(sides));
}

// With a manual zoom the built-in check marks the booklet option and refuses
// it with its own conflict text.
TEST_F(SampleFamilyPass, ManualZoomRefusesBooklet) {
  const FeatureOption* simplex = FindItemOption("DoubleSides", "Simplex");
  const FeatureOption* booklet = FindItemOption("DoubleSides", "Booklet");
  ASSERT_NE(simplex, nullptr);
  ASSERT_NE(booklet, nullptr);
  OpenPage(101);
  settings.nCopies = 1;
  settings.bScaleAuto = 0;
  settings.nDuplex = static_cast<BYTE>(simplex->nValue);
  ASSERT_EQ(DoConstraints(0, dlg, nullptr, 0, -1), kCstDone);
  EXPECT_TRUE(INT32(booklet->bUnavailable));
  settings.nDuplex = static_cast<BYTE>(booklet->nValue);
  EXPECT_EQ(DoConstraints(0, dlg, nullptr, 1286, -1), kCstConflict);
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(GetModelMessage(kCstMessageStr, 72)), std::u16string::npos) << Narrow(boxes[0].text);
}

// Every sample rule names items the library has and options of their lists;
// a rule that names anything else would never run.
TEST_F(SampleFamilyPass, RulesNameRealItemsAndOptions) {
  auto parses = [](const WCHAR* option, int item) {
    return !option[0] || ParseOptionKey(option, g_pConstraintItems[item]) != kOptNone;
  };
  for (int r = 0; r < g_nResolvedRules; ++r) {
    const ConstraintRule& rule = g_pCstRules[r];
    const int subject = GetRuleSubjectItem(0, r);
    ASSERT_GE(subject, 0) << "rule " << r;
    EXPECT_TRUE(parses(rule.Target.szOption, subject)) << "rule " << r;
    for (int k = 0; k < rule.nConditions; ++k) {
      const int item = GetRuleConditionItem(r, k);
      ASSERT_GE(item, 0) << "rule " << r << " condition " << k;
      EXPECT_TRUE(parses(rule.pConditions[k].szOption, item)) << "rule " << r << " condition " << k;
    }
  }
}

// The message numbers that the engine's own code shows, by table: captions
// and headers of its message boxes and tips, the built-in conflicts and
// changes, the per-page notes, and the prefixes and tips of the built-in stop
// icons. A number added to the code belongs here too.
struct EngineMessages {
  ModelMessageTableId table;
  std::vector<INT32> numbers;
};
const EngineMessages kEngineMessages[] = {
    {kMessageStr, {8, 400}},
    {kChgMessageStr, {0, 1, 73, 74, 147, 148, 149, 152, 153, 154, 160, 162, 163, 164, 165, 168, 170, 171, 172, 173}},
    {kCstMessageStr, {0, 1, 2, 70, 71, 72, 140, 141, 142, 143, 145, 146, 147}},
    {kToolChipStr, {1,   2,   3,   4,   6,   7,   8,   9,   20,  21,  22,  40,  41,  55,  73,  74,  90,
                    91,  100, 101, 131, 132, 151, 152, 153, 154, 155, 156, 157, 158, 164, 170, 171, 182,
                    183, 184, 185, 186, 205, 230, 231, 250, 251, 252, 253, 254, 270, 282, 292, 301, 302,
                    303, 304, 311, 312, 313, 315, 316, 317, 318, 319, 323, 326, 327, 328, 329, 330, 331}},
};

using MessageRef = std::pair<ModelMessageTableId, INT32>;

std::vector<MessageRef> EngineMessageRefs() {
  std::vector<MessageRef> refs;
  for (const EngineMessages& e : kEngineMessages)
    for (INT32 n : e.numbers) refs.emplace_back(e.table, n);
  return refs;
}

// The messages that rule actions name: changes (1029), conflicts (1030), tips
// (1031) and hints (1032).
void AddRuleMessages(const ConstraintRule* rules, int count, std::vector<MessageRef>& refs) {
  for (int r = 0; r < count; ++r)
    for (int a = 0; a < rules[r].nActions; ++a) {
      const ConstraintAction& act = rules[r].pActions[a];
      if (act.nCode == 1029) refs.emplace_back(kChgMessageStr, act.nArgument);
      if (act.nCode == 1030) refs.emplace_back(kCstMessageStr, act.nArgument);
      if (act.nCode == 1031) refs.emplace_back(kToolChipStr, act.nArgument);
      if (act.nCode == 1032) refs.emplace_back(kHintStr, act.nArgument);
    }
}

// The conflict and change messages of the staple and punch positions, per
// binding edge.
size_t AddFinishingMessages(const ModelTable& mt, std::vector<MessageRef>& refs) {
  const size_t before = refs.size();
  for (const void* list : {mt.pStapleList, mt.pHolePunchList})
    for (int i = 0; const FeatureOptionHead* h = OptionListAt(list, i); ++i) {
      const auto* f = reinterpret_cast<const FinishingOption*>(h);
      for (int g = 0; g < 3; ++g) {
        if (INT32 n = f->Position[g * kEdgeGroupSize + kEdgeGroupConflictMsg]) refs.emplace_back(kCstMessageStr, n);
        if (INT32 n = f->Position[g * kEdgeGroupSize + kEdgeGroupChangeMsg]) refs.emplace_back(kChgMessageStr, n);
      }
    }
  return refs.size() - before;
}

// Every message the engine can show on the colour model has a text, and the
// change header ends in the line-break escape that the header of the built-in
// changes relies on.
TEST_F(SampleFamilyPass, EveryMessageTheEngineShowsHasText) {
  ASSERT_NE(g_pModelTable, nullptr);
  std::vector<MessageRef> refs = EngineMessageRefs();
  AddRuleMessages(g_pCstRules, g_ConstraintHeader.nRules, refs);
  EXPECT_GT(AddFinishingMessages(*g_pModelTable, refs), 0u);
  for (const auto& [table, n] : refs) {
    const WCHAR* m = GetModelMessage(table, n);
    EXPECT_TRUE(m && m[0]) << kMessageTableNames[table] << " " << n;
  }
  const std::u16string header = GetModelMessage(kChgMessageStr, 1);
  EXPECT_TRUE(header.size() > 2 && header.ends_with(u"\\n")) << Narrow(header);
}

// The fax model carries the same texts for the engine and for its own rules.
TEST(SampleFamilyMessages, FaxModelHasTheEngineTexts) {
  ModelDataFile* f = OpenModelDataFile((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_D.WRB").c_str());
  ASSERT_NE(f, nullptr);
  std::vector<std::vector<WCHAR>> blocks(kMessageTableCount, std::vector<WCHAR>(kMessageSlots * kMessageSlotUnits));
  for (int t = 0; t < kMessageTableCount; ++t) ReadMessageTableSection(f, kMessageTableNames[t], blocks[size_t(t)].data());
  CloseModelDataFile(f);
  std::vector<MessageRef> refs = EngineMessageRefs();
  ConstraintFileHeader header{};
  LoadConstraintFileFromPath((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_C.WRB").c_str(), &header);
  EXPECT_GT(header.nRules, 0);
  AddRuleMessages(g_pConstraintRules, header.nRules, refs);
  FreeConstraintFile(&header);
  for (const auto& [table, n] : refs) {
    ASSERT_TRUE(n >= 0 && n < INT32(kMessageSlots)) << n;
    EXPECT_NE(blocks[size_t(table)][size_t(n) * kMessageSlotUnits], 0) << kMessageTableNames[table] << " " << n;
  }
}

// While a pass has a dialog's controls listed, a lookup answers what
// GetDlgItem answers: the first child of an id in z-order, nothing for an id
// only a grandchild has; other dialogs, and every dialog once the scope
// closes, are asked live.
TEST(DialogControls, ScopeAnswersAsGetDlgItem) {
  plat::user::TemplateBuilder t(WS_POPUP, 300, 200, u"Page");
  auto proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, proc, 0);
  HWND other = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, proc, 0);
  ASSERT_TRUE(dlg && other);
  auto add = [](HWND parent, int id) {
    return CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  // Out of id order, an id twice, a group box whose own child has an id of
  // its own, an id of 0.
  for (int id : {1016, 7, 1547, 7, 0, 65535}) add(dlg, id);
  HWND group = add(dlg, 300);
  add(group, 301);
  add(other, 7);
  const int ids[] = {7, 0, 300, 301, 1016, 1547, 65535, 5, -1, 70000};

  auto same = [&](const char* when) {
    for (int id : ids) {
      EXPECT_EQ(PassDlgItem(dlg, id), GetDlgItem(dlg, id)) << when << " id " << id;
      EXPECT_EQ(PassDlgItem(other, id), GetDlgItem(other, id)) << when << " id " << id;
    }
  };
  same("no scope");
  {
    const DialogControlsScope scope(dlg);
    same("scope");
    EXPECT_NE(PassDlgItem(dlg, 7), PassDlgItem(other, 7));
    EXPECT_EQ(PassDlgItem(dlg, 301), nullptr);
    {
      // A pass on another dialog inside this one lists that dialog; this
      // one's list is back when it ends.
      const DialogControlsScope inner(other);
      same("inner scope");
    }
    same("outer scope again");
    // Another dialog is asked live: a control it gains is found.
    HWND late = add(other, 1016);
    EXPECT_EQ(PassDlgItem(other, 1016), late);
  }
  same("after the scope");
  EXPECT_EQ(PassDlgItem(nullptr, 7), nullptr);
  DestroyWindow(other);
  DestroyWindow(dlg);
}

}  // namespace
