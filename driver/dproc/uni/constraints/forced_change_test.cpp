#include "constraints/forced_change.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "constraints/check_fixture.h"
#include "constraints/constraints.h"
#include "constraints/cst_binding.h"
#include "constraints/hints.h"
#include "constraints/list_constraints.h"
#include "constraints/rule_fixture.h"
#include "dproc.h"
#include "model/device_options.h"

using namespace cst_test;

namespace {

// A dialog stand-in with the template id the fixture's items carry.
struct Dialog {
  HWND window = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  Dialog() {
    SetWindowLongPtrW(window, GWLP_ID, kFixtureDialogId);
    ShowWindow(window, SW_SHOW);
  }
  ~Dialog() { DestroyWindow(window); }
  HWND Add(const char16_t* cls, int id, DWORD style = WS_VISIBLE) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | style, 0, 0, 100, 20, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  HWND Combo(int id, std::vector<FeatureOption>& list) {
    HWND c = Add(u"COMBOBOX", id, WS_VISIBLE | CBS_DROPDOWNLIST);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      const int at = static_cast<int>(SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")));
      SendMessageW(c, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&list[i]));
    }
    SendMessageW(c, CB_SETCURSEL, 0, 0);
    return c;
  }
};

class ForcedChangeTest : public RuleFixture {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    RuleFixture::SetUp();
    plat::ui::ClearMessageBoxes();
    g_DeviceOptionIndex = -1;
  }
  void TearDown() override {
    plat::ui::OnModal({});
    RuleFixture::TearDown();
  }
  static void Answer(int id) {
    plat::ui::OnModal([id](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::MessageBox) m.result = id;
    });
  }
  static std::u16string Msg(ModelMessageTableId t, int n) { return GetModelMessage(t, n); }
  WCHAR text[kCstTextUnits] = {};
};

TEST(CstText, ExpandLineBreaksAndBoundedLines) {
  std::u16string s = u"a\\nb\\\\nc\\";
  ExpandLineBreaks(s.data());
  EXPECT_EQ(s, u"a \nb\\ \nc\\");
  ExpandLineBreaks(nullptr);
  // Each further line starts with a line break; what does not fit is cut.
  WCHAR buf[8] = {};
  AppendTextLineBounded(buf, 8, u"abc");
  EXPECT_EQ(std::u16string(buf), u"abc");
  AppendTextLineBounded(buf, 8, u"def");
  EXPECT_EQ(std::u16string(buf), u"abc\r\nde");
}

// N-up 4 on booklet paper: rules force long-edge 2-sided printing; two rules
// with the same message list it once under one header.
TEST_F(ForcedChangeTest, ForcedChangeAcceptedIsWrittenIntoSettingAndControl) {
  Load({{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {{1029, 2}}},
        {1022, {{u"Nup_op", u"2Up", kOpGreaterEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {{1029, 2}}},
        {1022, {{u"PaperSize", u"A4", kOpEqual}}, {0, 1017}, u"Copies", u"", u"1", {{1029, 3}}}});
  Dialog d;
  HWND duplexCombo = d.Combo(1286, duplexList);
  nup = 4;
  INT32 changed[3] = {};
  EXPECT_EQ(CollectForcedChanges(d.window, 1025, 0, changed, text, kCstTextUnits, 1, 1), 1);
  EXPECT_EQ(changed[0], 1);
  EXPECT_EQ(changed[1], 1);
  EXPECT_EQ(changed[2], 0);  // its condition does not name the changed control
  EXPECT_EQ(items[2].nPendingValue, 1);
  // The header's line-break escapes are expanded in the text.
  std::u16string header = Msg(kChgMessageStr, 1);
  ExpandLineBreaks(header.data());
  EXPECT_EQ(std::u16string(text), header + u"\r\n" + Msg(kChgMessageStr, 2));

  Answer(IDYES);
  EXPECT_EQ(ConfirmForcedChanges(d.window, text), 1);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::MessageBoxes()[0].caption, Msg(kChgMessageStr, 0));
  int flag = 1;
  EXPECT_EQ(ShowPendingValue(d.window, 2, &flag), 1);
  EXPECT_EQ(duplex, 1);
  EXPECT_EQ(SendMessageW(duplexCombo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(items[2].nPendingValue, -1);

  // Nothing is pending when the setting already has the forced value.
  text[0] = 0;
  EXPECT_EQ(CollectForcedChanges(d.window, 1025, 0, changed, text, kCstTextUnits, 1, 1), 0);
  EXPECT_EQ(items[2].nPendingValue, -1);
  EXPECT_EQ(text[0], 0);
}

TEST_F(ForcedChangeTest, ForcedChangeRefusedAndSilentWithoutMessages) {
  Load({{1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"Long", {{1029, 2}}}});
  Dialog d;
  nup = 4;
  EXPECT_EQ(CollectForcedChanges(d.window, 1025, 0, nullptr, text, kCstTextUnits, 1, 1), 1);
  Answer(IDNO);
  EXPECT_EQ(ConfirmForcedChanges(d.window, text), 0);
  EXPECT_EQ(duplex, 0);  // the caller restores; nothing was written

  // With the message switch off the value is still pending, without a text.
  items[2].nPendingValue = -1;
  text[0] = 0;
  EXPECT_EQ(CollectForcedChanges(d.window, 1025, 0, nullptr, text, kCstTextUnits, 0, 1), 0);
  EXPECT_EQ(items[2].nPendingValue, 1);
  EXPECT_EQ(text[0], 0);
}

TEST_F(ForcedChangeTest, ConflictRefusesTheChosenOption) {
  Load({{1023, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"4Up", {{1030, 2}}}});
  Dialog d;
  d.Combo(1025, nupList);
  duplex = 3, nup = 4;
  EXPECT_EQ(CollectRuleConflicts(d.window, 1025, 0, text), 1);
  EXPECT_EQ(std::u16string(text), Msg(kCstMessageStr, 1) + u"\r\n" + Msg(kCstMessageStr, 2));
  nupList[2].bUnavailable = 1;  // marked by the previous pass
  EXPECT_EQ(ShowConflictIfChosen(d.window, 1025, 1, 2, text), 101);
  ASSERT_EQ(plat::ui::MessageBoxes().size(), 1u);
  EXPECT_EQ(plat::ui::MessageBoxes()[0].caption, Msg(kCstMessageStr, 0));
  EXPECT_NE(plat::ui::MessageBoxes()[0].type & MB_ICONWARNING, 0u);
  // Another option, or another changed control, is not refused.
  EXPECT_EQ(ShowConflictIfChosen(d.window, 1025, 1, 1, text), 0);
  EXPECT_EQ(ShowConflictIfChosen(d.window, 4242, 1, 2, text), 0xFFFF);
  // The rule does not hold without booklet printing.
  duplex = 1;
  text[0] = 0;
  EXPECT_EQ(CollectRuleConflicts(d.window, 1025, 0, text), 0);
  EXPECT_EQ(text[0], 0);
}

TEST_F(ForcedChangeTest, ShowPendingValueByControlKind) {
  Dialog d;
  HWND copiesEdit = d.Add(u"EDIT", 1011);
  HWND collateCheck = d.Add(u"BUTTON", 1014, WS_VISIBLE | BS_AUTOCHECKBOX);
  INT32 collate = 0;
  items[4].pField = &collate;
  items[4].nKind = 5;
  items[3].nPendingValue = -5;
  items[4].nPendingValue = 1;
  int flag = 0;
  EXPECT_EQ(ShowPendingValue(d.window, 3, &flag), 1);
  EXPECT_EQ(ShowPendingValue(d.window, 4, &flag), 1);
  EXPECT_EQ(copies, -5);
  WCHAR buf[16] = {};
  GetWindowTextW(copiesEdit, buf, 16);
  EXPECT_EQ(std::u16string(buf), u"-5");
  EXPECT_EQ(SendMessageW(collateCheck, BM_GETCHECK, 0, 0), BST_CHECKED);

  // In device-option mode only the setting is written.
  g_DeviceOptionIndex = 2;
  items[3].nPendingValue = 7;
  EXPECT_EQ(ShowPendingValue(d.window, 3, &flag), 1);
  EXPECT_EQ(copies, 7);
  GetWindowTextW(copiesEdit, buf, 16);
  EXPECT_EQ(std::u16string(buf), u"-5");
  g_DeviceOptionIndex = -1;

  // An unknown control kind drops the pending value.
  items[3].nKind = 9;
  items[3].nPendingValue = 3;
  EXPECT_EQ(ShowPendingValue(d.window, 3, &flag), 0);
  EXPECT_EQ(items[3].nPendingValue, -1);
}

// The double-sided combo lists short- and long-edge printing under one
// value: a forced value shows as the entry paired with the item's option.
TEST_F(ForcedChangeTest, DoubleSidedComboShowsThePairedEntry) {
  Dialog d;
  std::vector<FeatureOption> entries{Opt("None", 0), Opt("Short", 1), Opt("Long", 1), Opt("Booklet", 3), {}};
  HWND combo = d.Combo(1286, entries);
  const struct {
    const char* what;
    bool itemOptions;
    INT32 pending;
    LRESULT shown;
  } cases[] = {
      {"paired by the item's option", true, 1, 2},
      {"a value listed once", true, 3, 3},
      {"no option list: the first entry of the value", false, 1, 1},
      {"a value no entry has keeps the selection", true, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    items[2].pOptions = c.itemOptions ? duplexList.data() : nullptr;
    items[2].nPendingValue = c.pending;
    int flag = 1;
    EXPECT_EQ(ShowPendingValue(d.window, 2, &flag), 1);
    EXPECT_EQ(duplex, static_cast<BYTE>(c.pending));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.shown);
    EXPECT_EQ(flag, 0);
  }
}

// The buttons of a radio feature are found by their option keys, also by a
// key that fills its whole field: a forced value checks its button, and a
// rule that disables the feature's item disables that option's button.
TEST_F(ForcedChangeTest, RadioButtonsOfKeysThatFillTheirField) {
  const std::string full(32, 'L');
  std::vector<FeatureOption> sides{Opt("Portrait", 1), Opt("", 2), {}};
  std::memcpy(sides[1].szKey, full.data(), 32);  // no terminator: the value follows
  sides.back().cbSize = sizeof(FeatureOption);
  INT32 orientation = 1;
  items.pop_back();
  Add(u"Orientation", 1020, kItemKindRadio, &orientation, kValueInt32, sides.data());
  Add(u"Orientation", 1023, kItemKindRadio, &orientation, kValueInt32, sides.data());
  SetKey(items[5].szOption, u"Portrait");
  for (size_t c = 0; c < 32; ++c) items[6].szOption[c] = u'L';
  items.emplace_back();
  g_pConstraintItems = items.data();
  Dialog d;
  HWND portrait = d.Add(u"BUTTON", 1020, WS_VISIBLE | BS_AUTORADIOBUTTON);
  HWND landscape = d.Add(u"BUTTON", 1023, WS_VISIBLE | BS_AUTORADIOBUTTON);
  SendMessageW(portrait, BM_SETCHECK, BST_CHECKED, 0);

  items[5].nPendingValue = 2;
  int flag = 0;
  EXPECT_EQ(ShowPendingValue(d.window, 5, &flag), 1);
  EXPECT_EQ(orientation, 2);
  EXPECT_EQ(SendMessageW(landscape, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(portrait, BM_GETCHECK, 0, 0), BST_UNCHECKED);

  items[5].bRuleDisabled = 1;
  EnableRuleSubject(d.window, 5, 1, 0);
  EXPECT_FALSE(IsWindowEnabled(landscape));
  EXPECT_TRUE(IsWindowEnabled(portrait));
}

TEST_F(ForcedChangeTest, DisableActionFollowsTheConditions) {
  Load({{1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"Nup_op", u"", u"", {{1028, 0}}}});
  Dialog d;
  HWND nupCombo = d.Combo(1025, nupList);
  items[1].nRelatedIds[0] = 1777;
  HWND label = d.Add(u"STATIC", 1777);
  duplex = 3;
  UpdateRuleDisabled(d.window, 0);
  EXPECT_EQ(items[1].bRuleDisabled, 1);
  EnableRuleSubject(d.window, 1, kOptNoKey, 0);
  EXPECT_FALSE(IsWindowEnabled(nupCombo));
  EXPECT_FALSE(IsWindowEnabled(label));
  duplex = 0;
  UpdateRuleDisabled(d.window, 0);
  EXPECT_EQ(items[1].bRuleDisabled, 0);
  EnableRuleSubject(d.window, 1, kOptNoKey, 0);
  EXPECT_TRUE(IsWindowEnabled(nupCombo));
  EXPECT_TRUE(IsWindowEnabled(label));
  // On a printer sheet only device-settings subjects count.
  duplex = 3;
  UpdateRuleDisabled(d.window, 1);
  EXPECT_EQ(items[1].bRuleDisabled, 0);
}

// The per-tray media dialog: the document's tray keeps plain paper while the
// dialog edits thick paper for another tray.
class MediaDialogTest : public check_test::CheckFixture {
 protected:
  static constexpr INT16 kPlain = 1, kThick = 5, kNormalWeight = 1, kHeavyWeight = 3;
  std::vector<FeatureOption> mediaList{Opt("Plain", kPlain), Opt("Thick", kThick), {}};
  std::vector<FeatureOption> weightList{Opt("NormalWeight", kNormalWeight), Opt("HeavyWeight", kHeavyWeight), {}};
  std::vector<ConstraintRule> rules;
  std::vector<std::vector<ConstraintCondition>> conds;
  std::vector<std::vector<INT32>> programs;
  std::vector<std::vector<ConstraintAction>> actions;
  int media = -1, weight = -1;
  WCHAR text[kCstTextUnits] = {};

  void SetUp() override {
    CheckFixture::SetUp();
    mediaList.back().cbSize = weightList.back().cbSize = sizeof(FeatureOption);
    items.pop_back();
    media = static_cast<int>(items.size());
    Add(u"MediaType", 1003, 1, Field(offsetof(OEMDEV, PTInfoEach[0].nPaperType2)), kValueInt16, mediaList.data());
    weight = static_cast<int>(items.size());
    Add(u"MediaWeight", 1086, 1, Field(offsetof(OEMDEV, PTInfoEach[0].nPaperWeight)), kValueInt16, weightList.data());
    items.emplace_back();
    g_pConstraintItems = items.data();
    s.nDefaultSource = 1;
    SetDocMedia(kPlain);
    SetWeight(kNormalWeight);
    g_MediaDialogMode = 2;
    g_MediaTypeDlgState = {2, kThick};
    g_DeviceOptionIndex = -1;
  }
  void TearDown() override {
    g_MediaDialogMode = 0;
    g_MediaTypeDlgState = {};
    CheckFixture::TearDown();
  }
  void Load(const std::vector<RuleSpec>& specs) {
    BuildRules(specs, rules, conds, programs, actions);
    ASSERT_EQ(ResolveConstraintRules(rules.data(), static_cast<INT32>(rules.size())), 1);
  }
  INT16 DocMedia() { return Get16(offsetof(OEMDEV, PTInfoEach[0].nPaperType2)); }
  void SetDocMedia(INT16 v) { std::memcpy(Field(offsetof(OEMDEV, PTInfoEach[0].nPaperType2)), &v, sizeof v); }
  void SetWeight(INT16 v) { std::memcpy(Field(offsetof(OEMDEV, PTInfoEach[0].nPaperWeight)), &v, sizeof v); }
  INT16 Get16(size_t offset) {
    INT16 v;
    std::memcpy(&v, Field(offset), sizeof v);
    return v;
  }
  HWND TrayList() {
    return CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, dialog,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(1848)), nullptr, nullptr);
  }
  // The weight the rules force after a change of control, -1 for none.
  INT32 Forced(UINT control) {
    items[size_t(weight)].nPendingValue = -1;
    text[0] = 0;
    CollectForcedChanges(dialog, control, 0, nullptr, text, kCstTextUnits, 1, control != 0);
    return items[size_t(weight)].nPendingValue;
  }
};

// Thick paper needs the heavy weight; a rule on the media type item itself
// follows the document's tray.
const std::vector<RuleSpec> kMediaRules = {
    {1022, {{u"MediaType", u"Thick", kOpEqual}}, {0, 1017}, u"MediaWeight", u"", u"HeavyWeight", {{1029, 7}}},
};

TEST_F(MediaDialogTest, RulesAskAboutTheTrayTheDialogEdits) {
  Load(kMediaRules);
  struct Case {
    const char* what;
    UINT control;
    INT16 documentSource, documentMedia;
    bool trayList;
    INT32 forced;
  } cases[] = {
      {"media combo, another tray than the document's", 1003, 1, kPlain, true, kHeavyWeight},
      {"media combo, the document's own tray", 1003, 2, kPlain, true, -1},
      {"tray picked in the list", 1006, 1, kThick, true, -1},
      {"dialog opened", 0, 1, kPlain, true, kHeavyWeight},
      {"outside the media dialog", 1003, 1, kPlain, false, -1},
      {"outside the media dialog, thick paper in the document's tray", 1003, 1, kThick, false, kHeavyWeight},
      {"outside the media dialog, opened", 0, 1, kPlain, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND list = c.trayList ? TrayList() : nullptr;
    s.nDefaultSource = c.documentSource;
    SetDocMedia(c.documentMedia);
    EXPECT_EQ(Forced(c.control), c.forced);
    EXPECT_EQ(DocMedia(), c.documentMedia);  // the document's media type is put back
    if (list) DestroyWindow(list);
  }
  SetDocMedia(kPlain);
  // The change message of the forced weight is listed.
  TrayList();
  EXPECT_EQ(Forced(1003), kHeavyWeight);
  EXPECT_EQ(Text(text), u"Head \n\r\nG7");
}

TEST_F(MediaDialogTest, MediaTypeIsPutBackOnEveryPath) {
  // A rule about the media type item itself follows the document's tray when
  // the combo changes; a rule that cannot be evaluated (an unknown option)
  // leaves the document's value as it was too.
  Load({{1022, {{u"MediaType", u"Thick", kOpEqual}}, {0, 1017}, u"MediaType", u"", u"Plain", {{1029, 8}}},
        {1022, {{u"MediaType", u"Thick", kOpEqual}, {u"MediaWeight", u"NoSuchWeight", kOpEqual}}, {0, 1, 1003, 1017},
         u"MediaWeight", u"", u"HeavyWeight", {{1029, 7}}}});
  TrayList();
  SetDocMedia(kThick);  // the document's tray holds thick paper
  g_MediaTypeDlgState = {2, kPlain};
  const struct {
    UINT control;
    INT32 mediaForced;
  } cases[] = {{1003, kPlain}, {0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    items[size_t(media)].nPendingValue = -1;
    EXPECT_EQ(Forced(c.control), -1);
    EXPECT_EQ(items[size_t(media)].nPendingValue, c.mediaForced);
    EXPECT_EQ(DocMedia(), kThick);
  }
}

// In the per-page setting dialog the column combo changes the column chosen
// there: a per-page rule that requires the changed item forces its change
// only when its conditions name that column.
TEST_F(ForcedChangeTest, PerPageColumnComboForcesOnTheColumnEdited) {
  std::vector<FeatureOption> printTypes{Opt("Plain", 1), Opt("Chapter", 4), {}};
  std::vector<FeatureOption> staples{Opt("AsJob", 255), Opt("Staple1", 257), {}};
  printTypes.back().cbSize = staples.back().cbSize = sizeof(FeatureOption);
  items.pop_back();
  Add(u"PerPageSettingChange", 1610, 1, nullptr, kValueInt32, nullptr);                 // item 5
  Add(u"PerPageListPrintType", 1610, kItemKindPerPage, nullptr, 0, printTypes.data());  // item 6
  Add(u"PerPageListStaple", 1610, kItemKindPerPage, nullptr, 0, staples.data());        // item 7
  items.emplace_back();
  g_pConstraintItems = items.data();
  Load({{kRulePerPageForced, {{u"PerPageListPrintType", u"Chapter", kOpEqual}}, {0, 1017}, u"PerPageListStaple", u"",
         u"AsJob", {{1029, 2}}}});
  Dialog d;
  d.Add(u"STATIC", kPerPageListViewId);
  const INT32 chapter = 4;
  const INT16 staple1 = 257;
  std::memcpy(g_PerPageWorkingEntry + kPerPagePrintTypeAt, &chapter, sizeof chapter);
  std::memcpy(g_PerPageWorkingEntry + kPerPageStapleAt, &staple1, sizeof staple1);
  BindPerPageItems(d.window, 1610, g_pConstraintItems, g_PerPageWorkingEntry);
  struct {
    INT32 column;
    int item;
    bool forced;
  } cases[] = {
      {1, 6, true},    // the print type column
      {3, 7, false},   // the staple column: the rule does not name it
      {42, 6, true},   // no such column: the first one
      {-2, 5, false},  // no column chosen: the combo's own item
  };
  for (const auto& c : cases) {
    g_PerPageColumnId = c.column;
    items[7].nPendingValue = -1;
    text[0] = 0;
    INT32 changed[1] = {};
    EXPECT_EQ(FindItemForControl(d.window, 1610), c.item) << c.column;
    EXPECT_EQ(CollectForcedChanges(d.window, 1610, 0, changed, text, kCstTextUnits, 1, 1), c.forced ? 1 : 0) << c.column;
    EXPECT_EQ(items[7].nPendingValue, c.forced ? 255 : -1) << c.column;
    EXPECT_EQ(changed[0], c.forced ? 1 : 0) << c.column;
  }
  g_PerPageColumnId = -2;
  std::memset(g_PerPageWorkingEntry, 0, kInterSheetRowBytes);
}

// The sample family's item table: the device options share combo 1081 and
// the per-page columns share combo 1610; the option or column being edited
// decides which item a change concerns.
class SampleFamilyItems : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void TearDown() override {
    g_DeviceOptionIndex = -1;
    g_PerPageColumnId = -2;
  }
  static int ItemOf(const CHAR* key) {
    WCHAR wide[33] = {};
    for (int c = 0; c < 32 && key[c]; ++c) wide[c] = static_cast<unsigned char>(key[c]);
    return FindConstraintItemIndex(wide, nullptr);
  }
};

TEST_F(SampleFamilyItems, ChangedControlResolvesToTheOptionOrColumnEdited) {
  ASSERT_NE(g_pConstraintItems, nullptr);
  const DeviceOptionEntry* options = g_pDeviceOptionTable;
  ASSERT_GE(DeviceOptionCount(options), 3);
  HWND page = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  const int first = ItemOf(options[0].szKey), second = ItemOf(options[1].szKey), third = ItemOf(options[2].szKey);
  const int change = ItemOf("PerPageSettingChange");
  ASSERT_GE(first, 0);
  ASSERT_NE(second, first);
  struct {
    INT32 device, column, dialogId;
    UINT control;
    int item;
  } cases[] = {
      {options[1].nIndex, -2, 156, 1081, second},
      {options[2].nIndex, -2, 207, 1081, third},
      {999, -2, 156, 1081, first},                        // no such option: the first one
      {-1, -2, 156, 1081, first},                         // by control and dialog
      {-1, 3, 137, 1610, ItemOf("PerPageListStaple")},    // the staple column
      {-1, 99, 137, 1610, ItemOf("PerPageListPrintType")},  // no such column: the first one
      {-1, -2, 137, 1610, change},                        // by control and dialog
      {options[1].nIndex, 3, 137, 1610, change},          // both set: by control and dialog
  };
  for (const auto& c : cases) {
    g_DeviceOptionIndex = c.device;
    g_PerPageColumnId = c.column;
    SetWindowLongPtrW(page, GWLP_ID, c.dialogId);
    EXPECT_EQ(FindItemForControl(page, c.control), c.item) << c.device << " " << c.column;
  }
  DestroyWindow(page);
}

}  // namespace
