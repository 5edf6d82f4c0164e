/*
 * Checks which stop icons a dialog shows and what tip text they carry, for tips that come from
 * constraint rules and for the icons with checks of their own. A test puts settings, model flags
 * and pass context in place, adds the controls to a plain window, runs BuildStopTips or
 * UpdateBuiltInStops, and compares the text left in StopIconTable with message texts it has set
 * itself. That table, the message texts, the model table and the option tip list are globals, so
 * the fixtures clear or restore them around a test. Rows also have to be cleared between two runs
 * inside one test, because a further pass appends to the text already there.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "constraints/check_fixture.h"
#include "constraints/constraints.h"
#include "constraints/rule_fixture.h"
#include "constraints/stop_icons.h"
#include "dproc.h"
#include "files/dialog_lists.h"
#include "model/fixed_tables.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/dialog_helpers.h"
#include "settings/download_manager.h"
#include "settings/overlay_form_list.h"
#include "settings/settings_summary.h"
#include "settings/sheet_context.h"
#include "store/temp_store.h"
#include "testsupport.h"

using namespace cst_test;

namespace {

// The ASSERT makes a missing message number a test failure instead of a write to a slot that is
// not there. It leaves this helper only; the calling test goes on.
void SetToolChip(INT32 n, const char16_t* text) {
  ASSERT_NE(GetModelMessage(kToolChipStr, n), nullptr);
  SetModelMessage(kToolChipStr, n, text);
}

// Expectations read the text back from the table, so they follow whatever SetToolChip stored last.
// The number must exist, since a string cannot be built from a null pointer.
std::u16string Msg(INT32 n) { return GetModelMessage(kToolChipStr, n); }

// Walks up to the row whose nControlId is 0, which ends the table. Flags and text go together: a
// flag left set would make a later pass believe that its heading is already in the text.
void ClearRows() {
  for (StopIconRow* r = StopIconTable; r->nControlId; ++r) {
    r->bStop = r->nTextFlags = 0;
    r->szText[0] = 0;
  }
}

// Dereferences the lookup result unchecked, so the id must be one that StopIconTable holds.
StopIconRow& Row(INT32 id) { return *FindStopIconRow(StopIconTable, id); }

// A dialog window class with room for DWLP_USER.
HWND NewDialog() {
  // A static local runs the registration once per process; registering the same class name a
  // second time would fail.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    // In a 64-bit build DWLP_USER lies at offset 16 and takes 8 bytes, so 24 of these 32 bytes are
    // needed. Without them SetWindowLongPtrW could not store the page pointer.
    wc.cbWndExtra = 32;
    wc.lpszClassName = u"StopTipsDialog";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  // Created at top level and visible, as the parent of the controls that the tests add.
  return CreateWindowExW(0, u"StopTipsDialog", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                         nullptr, nullptr);
}

// For a child window the menu parameter carries the control id, which is what GetDlgItem later
// searches for.
HWND AddControl(HWND dialog, int id, const char16_t* cls = u"BUTTON") {
  return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, dialog,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// Runs the tips made from constraint rules on top of the rule fixture, whose items, settings and
// Load the tests use. The base is set up first and torn down last, so the dialog and the tip list
// live inside its lifetime.
class StopTipsTest : public RuleFixture {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    RuleFixture::SetUp();
    ClearRows();
    EmptyOptionTipList();
    dialog = NewDialog();
    // The text ends in a backslash and the letter n, two characters, not in a line break. Turning
    // that pair into a break is part of what the tests check.
    SetToolChip(1, u"Restricted:\\n");
  }
  void TearDown() override {
    DestroyWindow(dialog);
    EmptyOptionTipList();
    RuleFixture::TearDown();
  }
  HWND dialog = nullptr;
};

TEST_F(StopTipsTest, RuleTipsCarryTheHeaderOnceAndEachMessageOnce) {
  // Ties the DoubleSides item to icon 1113. The rules below name the feature, and this field leads
  // from the feature to the table row that gets the text.
  items[2].nStopIconId = 1113;  // DoubleSides
  AddControl(dialog, 1286);
  AddControl(dialog, 1113);
  SetToolChip(5, u"Booklets need 2-sided printing.");
  SetToolChip(6, u"N-up is off.");
  // Makes the Booklet condition of the first two rules true.
  duplex = 3;
  // The last pair of each rule names its message: 5 twice from two equal rules, 7 from a rule
  // whose condition fails, and 6 from a rule of another kind. The tip must therefore hold 5 once,
  // then 6, and no 7.
  Load({
      {1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 5}}},
      {1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 5}}},
      {1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 7}}},  // false
      {1025, {{u"Nup_op", u"1Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 6}}},
  });
  Row(1113).bStop = 1;  // as the rules' stop marks left it
  EXPECT_EQ(BuildStopTips(dialog, 0, 0, StopIconTable), 1);
  // In a rule tip the two-character escape becomes a space and a line feed, so the heading keeps
  // its length. The built-in checks further down give a carriage return and a line feed instead.
  EXPECT_EQ(std::u16string(Row(1113).szText), u"Restricted: \n" + Msg(5) + u"\r\n" + Msg(6));
  // The flag records that heading 1 is in the text, which is how it gets in only once however many
  // messages follow.
  EXPECT_EQ(Row(1113).nTextFlags, kTipPrefix1);

  // A row whose icon is not shown gets no text; nor does an icon whose
  // subject control is not in the dialog.
  ClearRows();
  // With bStop cleared the same true rules still apply, so an empty text shows that the row's stop
  // mark decides.
  BuildStopTips(dialog, 0, 0, StopIconTable);
  EXPECT_EQ(Row(1113).szText[0], 0);
}

// Rules that forbid one value of a feature do not write to an icon row. Their messages go to
// OptionTipList, keyed by control id and option value, so the tip can belong to a single entry of
// a combo box.
TEST_F(StopTipsTest, ConflictRulesGiveTipsOfSingleOptions) {
  AddControl(dialog, 1025, u"COMBOBOX");
  SetToolChip(8, u"4-up needs A4.");
  SetToolChip(9, u"Not with Letter.");
  // Makes the conditions of all three rules true: the paper equals Letter, and it is not A4. What
  // separates the rules is then the option they name and whether that option is marked.
  paper = 1;
  // Only marked options get a tip. The 2Up rule holds as well, but its option has no mark, and so
  // the lookup for value 2 finds nothing.
  nupList[2].bUnavailable = 1;  // 4Up, marked by the pass
  Load({
      {1023, {{u"PaperSize", u"Letter", kOpEqual}}, {0, 1017}, u"Nup_op", u"4Up", u"4Up", {{1030, 1}, {1031, 8}}},
      {1023, {{u"PaperSize", u"A4", kOpNotEqual}}, {0, 1017}, u"Nup_op", u"4Up", u"4Up", {{1031, 9}}},
      {1023, {{u"PaperSize", u"Letter", kOpEqual}}, {0, 1017}, u"Nup_op", u"2Up", u"2Up", {{1031, 9}}},  // not marked
  });
  BuildStopTips(dialog, 0, 0, StopIconTable);
  // The key is the control of Nup_op and the value of 4Up. Both rules on that option add to one
  // tip, joined by a line break in rule order.
  const OptionTip* t = FindOptionTip(1025, 4);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->szText), Msg(8) + u"\r\n" + Msg(9));
  EXPECT_EQ(FindOptionTip(1025, 2), nullptr);
  // Emptying must also reset the global head pointer, or the next lookup would walk freed entries.
  EmptyOptionTipList();
  EXPECT_EQ(OptionTipList, nullptr);
}

// The built-in icon checks on a PostScript printer sheet, with the pass
// context and the model table set per case.
class BuiltInStopsTest : public ::testing::Test {
 protected:
  // The library is attached once for the whole suite, before SetUp reads the model table and the
  // messages.
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    ClearRows();
    // The model table is saved by value and later written back in place. The pointer itself never
    // changes, so references the tests take to the table stay valid.
    savedModel = *g_pModelTable;
    savedContext = g_ConstraintPassContext;
    g_ConstraintPassContext = ConstraintPassContext{};
    // The accessors find the sheet by a chain: the dialog's DWLP_USER holds the page, and the
    // page's lParam holds this block. The first two bytes are filled in before any accessor runs.
    block.assign(sheet::kPrnBlockBytes, 0);
    block[0] = 1;
    block[1] = 2;
    page.dwSize = sizeof(page);
    page.lParam = reinterpret_cast<LPARAM>(block.data());
    dialog = NewDialog();
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&page));
    // Gives each number a text of its own, so a failed comparison shows which message was chosen.
    // Tests that need other numbers or special wording set them themselves.
    for (INT32 n : {4,   20,  21,  22,  40,  41,  90,  91,  100, 101, 151, 152, 153, 154, 155, 156, 157, 158, 164,
                    182, 183, 184, 185, 186, 205, 251, 252, 253, 254, 302, 303, 304, 312, 313, 315, 316, 317, 318,
                    319, 323, 329})
      SetToolChip(n, (u"Message " + ToText(n)).c_str());
    // These four serve as headings. Their trailing escape must come out as a carriage return and a
    // line feed in the finished tip.
    SetToolChip(1, u"Restricted:\\n");
    SetToolChip(2, u"Colour only:\\n");
    SetToolChip(6, u"Remote printer, EMF spooling:\\n");
    SetToolChip(9, u"Note:\\n");
  }
  // Restores the model table and the pass context. Icon rows are not reset here, since SetUp
  // clears them before the next test.
  void TearDown() override {
    DestroyWindow(dialog);
    *g_pModelTable = savedModel;
    g_ConstraintPassContext = savedContext;
  }
  // The digits are plain ASCII, so widening them one by one gives the right UTF-16 text.
  static std::u16string ToText(INT32 n) {
    std::u16string s;
    for (char c : std::to_string(n)) s += char16_t(c);
    return s;
  }
  OEMDEV& Settings() { return *GetSheetDocSettings(&page); }
  DevOptionArea& Options() { return *GetSheetDevOptions(&page); }
  BYTE* Ui() { return GetSheetUiState(&page); }
  // Copies sizeof(T) bytes to a byte offset that need not be aligned for T. Callers name T
  // explicitly, because a wrong width would leave part of the field unset or run into its
  // neighbour.
  template <typename T>
  void SetUi(size_t at, T value) {
    std::memcpy(Ui() + at, &value, sizeof value);
  }
  // Adds the icon control if the dialog lacks it, then runs the whole built-in pass and reads one
  // row. A shown icon without text gives an empty string, which stays distinct from "(hidden)".
  // The rows are not cleared here, so a caller that wants a fresh text calls ClearRows first.
  std::u16string Run(INT32 icon) {
    if (!GetDlgItem(dialog, icon)) AddControl(dialog, icon);
    UpdateBuiltInStops(dialog, StopIconTable);
    return Row(icon).bStop ? std::u16string(Row(icon).szText) : u"(hidden)";
  }
  // A list box of the dialog whose rows carry the given item data.
  HWND FillList(int id, const std::vector<const void*>& data, int selected) {
    // Reuses the list box if it exists and empties it first, so that a case never sees rows of the
    // one before. The item data are bare pointers, so callers empty the list again before the
    // records they point to go away.
    HWND list = GetDlgItem(dialog, id);
    if (!list) list = AddControl(dialog, id, u"LISTBOX");
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const void* d : data) {
      // The list box answers with the index of the new row, and the item data must be attached to
      // that index.
      const LRESULT i = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"row"));
      SendMessageW(list, LB_SETITEMDATA, WPARAM(i), reinterpret_cast<LPARAM>(d));
    }
    // An index of -1 removes the selection, which is how the cases ask for "nothing selected".
    SendMessageW(list, LB_SETCURSEL, WPARAM(selected), 0);
    return list;
  }

  ModelTable savedModel{};
  ConstraintPassContext savedContext{};
  // The page's lParam points into this vector, so it must not be resized once SetUp has run.
  std::vector<BYTE> block;
  PROPSHEETPAGEW page{};
  HWND dialog = nullptr;
};

TEST_F(BuiltInStopsTest, IconsByModelSettingsAndPrinter) {
  ModelTable& mt = *g_pModelTable;
  ConstraintPassContext& ctx = g_ConstraintPassContext;
  // The setup functions start from zeroed settings and name just what a case needs. For example
  // nDuplex 3 shows message 154 on icon 1113 while bBookletByDriver is 1, and the same nDuplex
  // with the flag at 0 hides it.
  struct Case {
    const char* name;
    INT32 icon;
    std::function<void(OEMDEV&)> setup;
    std::u16string expected;
  } const cases[] = {
      {"booklet by driver", 1113, [&](OEMDEV& s) { mt.bBookletByDriver = 1; s.nDuplex = 3; }, Msg(154)},
      {"booklet by device", 1113, [&](OEMDEV& s) { mt.bBookletByDriver = 0; s.nDuplex = 3; }, u"(hidden)"},
      {"booklet on the fax sheet", 1113, [&](OEMDEV& s) { mt.bBookletByDriver = 1; s.nDuplex = 4; ctx.FaxSheet = 1; },
       u"(hidden)"},
      {"colour match", 1119, [&](OEMDEV& s) { s.nColorMatch = 5; }, Msg(251)},
      {"colour match 7", 1119, [&](OEMDEV& s) { s.nColorMatch = 7; }, u"(hidden)"},
      {"colour match fax", 1119, [&](OEMDEV& s) { s.nColorMatch = 7; ctx.FaxSheet = 1; }, Msg(252)},
      {"binding 1-sided", 1399, [&](OEMDEV& s) { s.nDuplex = 1; s.bBindingSame = 1; }, Msg(91)},
      {"binding same", 1399, [&](OEMDEV& s) { s.nDuplex = 2; s.bBindingSame = 1; }, Msg(90)},
      {"binding apart", 1399, [&](OEMDEV& s) { s.nDuplex = 2; }, u"(hidden)"},
      {"image shift", 1425, [&](OEMDEV& s) { s.nDuplex = 0; s.bImgShiftBackAuto = 1; }, Msg(100)},
      {"other page", 2262, [&](OEMDEV&) {}, Msg(303)},
      {"watermark colour", 2216,
       [&](OEMDEV& s) { mt.nWmkResolutionV = 0; mt.bBookletByDriver = 0; s.nColorMode = 1; }, Msg(152)},
      {"watermark mono", 2216,
       [&](OEMDEV& s) { mt.nWmkResolutionV = 0; mt.bBookletByDriver = 0; s.nColorMode = 1; ctx.MonoVariant = 1; },
       u"(hidden)"},
      {"trapping", 3159,
       [&](OEMDEV& s) { mt.bAutoTrapping = 1; s.nColorMode = 1; }, u"Colour only:\r\n" + Msg(254)},
      {"remote fax EMF", 1140,
       [&](OEMDEV&) {
         // The message needs all of these together: a fax sheet, a remote printer, and EMF
         // spooling both in the model and in the device options. The next case drops just the
         // remote printer, and the icon is hidden.
         ctx.FaxSheet = ctx.RemotePrinter = 1;
         mt.bEMFSpool = 1;
         Options().EMFSpool = 1;
         // Text 8 is the heading here. It is set inside the case because the fixture does not fill
         // that number.
         SetToolChip(8, u"Remote:\\n");
       },
       u"Remote:\r\n" + Msg(315)},
      {"local fax EMF", 1140,
       [&](OEMDEV&) {
         ctx.FaxSheet = 1;
         mt.bEMFSpool = 1;
         Options().EMFSpool = 1;
       },
       u"(hidden)"},
  };
  for (const Case& c : cases) {
    ClearRows();
    *g_pModelTable = savedModel;
    // Each case begins from the saved model, an empty context and zeroed settings, so the order of
    // the cases does not matter. The lambdas hold references to these same globals, which
    // assignment in place keeps valid.
    g_ConstraintPassContext = ConstraintPassContext{};
    std::memset(&Settings(), 0, sizeof(OEMDEV));
    std::memset(&Options(), 0, sizeof(DevOptionArea));
    c.setup(Settings());
    EXPECT_EQ(Run(c.icon), c.expected) << c.name;
  }
}

// The icon is shown in both runs and only its text changes: 171 while the item is enabled, 170
// once bRuleDisabled is set.
TEST_F(BuiltInStopsTest, ChapterNumberTipFollowsItsEditControl) {
  SetToolChip(170, u"Chapter numbers are off.");
  SetToolChip(171, u"Chapter numbers are on.");
  // The second element stays zero and ends the item table.
  std::vector<ConstraintItem> items(2);
  SetKey(items[0].szFeature, u"PN_ChapterNum");
  items[0].nControlId = 2555;
  items[0].nTemplateIds[0] = 2551;
  ConstraintItem* saved = g_pConstraintItems;
  g_pConstraintItems = items.data();
  EXPECT_EQ(Run(2563), Msg(171));
  ClearRows();
  items[0].bRuleDisabled = 1;
  EXPECT_EQ(Run(2563), Msg(170));
  // The global points at a vector local to this test, so it has to be put back before returning.
  // The checks above are EXPECTs, which do not leave the function early, so this line is reached
  // even when they fail.
  g_pConstraintItems = saved;
}

TEST_F(BuiltInStopsTest, PrefixOnceMessageEveryTime) {
  g_pModelTable->bImageCompression = 1;
  g_ConstraintPassContext.FaxSheet = 1;
  Settings().nColorMode = 1;
  AddControl(dialog, 2544);
  // Two passes with no ClearRows between them. The row's flags keep the heading from being
  // repeated, while the message has no such guard and is appended again.
  UpdateBuiltInStops(dialog, StopIconTable);
  UpdateBuiltInStops(dialog, StopIconTable);
  EXPECT_EQ(std::u16string(Row(2544).szText), u"Colour only:\r\n" + Msg(254) + u"\r\n" + Msg(254));
}

TEST_F(BuiltInStopsTest, AuthenticationTextsOfEmfSpooling) {
  ModelTable& mt = *g_pModelTable;
  mt.bEMFSpool = 1;
  mt.bUserAuthentication = 1;
  mt.bAccountTrackSetting = 0;
  g_ConstraintPassContext.FaxSheet = 1;
  g_ConstraintPassContext.RemotePrinter = 1;
  SetToolChip(317, u"");  // absent texts are skipped
  // The blank text 317 leaves no gap between 316 and 318. The second heading starts a new block,
  // set off by an empty line.
  EXPECT_EQ(Run(2503), u"Remote printer, EMF spooling:\r\n" + Msg(316) + u"\r\n" + Msg(318) + u"\r\n\r\nNote:\r\n" +
                           Msg(329));
  // One flag for each heading used, so the row remembers both blocks.
  EXPECT_EQ(Row(2503).nTextFlags, kTipPrefix6 | kTipPrefix9);
}

TEST_F(BuiltInStopsTest, WatermarkShrinkNoteGoesThroughTheCheckingFormatter) {
  // The two conversions are filled in this order, nWmkResolutionV and then nWmkResolutionValue,
  // giving 600 x 300.
  g_pModelTable->nWmkResolutionV = 600;
  g_pModelTable->nWmkResolutionValue = 300;
  SetToolChip(164, u"Shrunk for %d x %d dpi");
  EXPECT_EQ(Run(2216), u"Shrunk for 600 x 300 dpi");
  // A conversion that does not match its number prints nothing.
  ClearRows();
  // Here %s meets an integer, which plain printf would read as a string pointer. The formatter
  // prints nothing for it but still uses up the 600, so %d gets 300 and two spaces remain side by
  // side in the result.
  SetToolChip(164, u"Shrunk %s for %d dpi");
  EXPECT_EQ(Run(2216), u"Shrunk  for 300 dpi");
}

// This check does more than choose a text: it also sets OHPInterleaveAllowed and may switch bOHP
// off in the settings. Both effects are tested together with the icon.
TEST_F(BuiltInStopsTest, TransparencyInterleaveOffWithUncollatedCopies) {
  std::vector<FeatureOption> media{Opt("Plain", 1), Opt("OHP", 12), {}};
  // The closing entry has an empty key but carries its record size.
  media.back().cbSize = sizeof(FeatureOption);
  std::vector<ConstraintItem> items(3);
  SetKey(items[0].szFeature, u"MediaType");
  items[0].nControlId = 1100;
  items[0].pOptions = media.data();
  SetKey(items[1].szFeature, u"OHP_Interleave");
  items[1].nControlId = 1214;
  ConstraintItem* saved = g_pConstraintItems;
  g_pConstraintItems = items.data();

  g_pModelTable->bOHPInterleave = 1;
  OEMDEV& s = Settings();
  // The paper type is found through the source: nDefaultSource 3 matches the first PTInfoEach
  // entry with nValue 3, whose nPaperType2 of 12 is the OHP entry of the media list.
  s.nDefaultSource = 3;
  s.PTInfoEach[0].nValue = 3;
  s.PTInfoEach[0].nPaperType2 = 12;
  s.bOHP = 1;
  s.nCopies = 2;
  s.bCollate = 1;
  SetToolChip(132, u"Interleaving needs collated copies.");
  EXPECT_EQ(Run(1154), u"(hidden)");
  EXPECT_EQ(OHPInterleaveAllowed, 1);
  EXPECT_EQ(s.bOHP, 1);

  // Two copies without collation conflict with interleaving. The earlier run left the row hidden
  // and empty, so no ClearRows is needed before this one.
  s.bCollate = 0;
  EXPECT_EQ(Run(1154), Msg(132));
  EXPECT_EQ(OHPInterleaveAllowed, 0);
  EXPECT_EQ(s.bOHP, 0);
  g_pConstraintItems = saved;
}

// The watermark dialog's icons: the limits of 30 public and 20 private
// watermarks and the sharing of the selected row, for administrators and
// other users.
TEST_F(BuiltInStopsTest, WatermarkDialogIcons) {
  // Each limit is tested at its edge. With 30 public and 20 private rows an administrator gets
  // message 182, and with 19 private rows the icon is hidden. Another user is held to the private
  // limit alone: 20 private rows give message 183 even with a single public one.
  struct Case {
    const char* name;
    INT32 icon;
    bool admin;
    int publics, privates;  // rows: the public ones first
    int selected;           // -1: none
    // As the case names tell, 0x20 goes with the public list being shown and 0x40 with the private
    // one.
    DWORD sharing;          // the dialog's sharing bits
    // Icon 2219 goes by this position for the entry. With 3 public rows and row 1 selected,
    // position 5 is a private row and gives message 21. Position 99 lies past the end and hides
    // the icon.
    WORD listPos;
    std::u16string expected;
  } const cases[] = {
      {"new: both lists full", 2217, true, 30, 20, 0, 0x20, 0, Msg(182)},
      {"new: private list not full", 2217, true, 30, 19, 0, 0x20, 0, u"(hidden)"},
      {"new: user's private list full", 2217, false, 1, 20, 0, 0x40, 0, Msg(183)},
      {"new: user, room left", 2217, false, 30, 19, 0, 0x40, 0, u"(hidden)"},
      {"delete: user, private row while public shown", 2218, false, 2, 2, 3, 0x20, 3, Msg(184)},
      {"delete: public row", 2218, false, 2, 2, 1, 0x20, 1, Msg(185)},
      {"delete: admin, private row", 2218, true, 2, 2, 3, 0x40, 3, u"(hidden)"},
      {"delete: no row selected", 2218, false, 2, 2, -1, 0x20, 0, u"(hidden)"},
      {"sharing: not an administrator", 2219, false, 2, 2, 0, 0x20, 0, Msg(20)},
      {"sharing: admin, nothing selected", 2219, true, 30, 2, -1, 0x40, 0, u"(hidden)"},
      {"sharing: admin, private shown, 30 public", 2219, true, 30, 2, 31, 0x40, 31, Msg(22)},
      {"sharing: admin, private shown, 29 public", 2219, true, 29, 2, 30, 0x40, 30, u"(hidden)"},
      {"sharing: admin, public entry", 2219, true, 3, 20, 1, 0x20, 1, Msg(186)},
      {"sharing: admin, private entry, 20 private", 2219, true, 3, 20, 1, 0x20, 5, Msg(21)},
      {"sharing: admin, private entry, room left", 2219, true, 3, 19, 1, 0x20, 5, u"(hidden)"},
      {"sharing: list position beyond the rows", 2219, true, 3, 20, 1, 0x20, 99, u"(hidden)"},
      {"list: user, private row while public shown", 2547, false, 1, 1, 1, 0x20, 1, Msg(151)},
      {"list: user, private row while private shown", 2547, false, 1, 1, 1, 0x40, 1, u"(hidden)"},
      {"list: admin", 2547, true, 1, 1, 1, 0x20, 1, u"(hidden)"},
  };
  for (const Case& c : cases) {
    ClearRows();
    std::vector<WatermarkListItem> rows(size_t(c.publics + c.privates));
    std::vector<const void*> data;
    for (size_t i = 0; i < rows.size(); ++i) {
      // The public rows come first, so with 2 of each the indexes 0 and 1 are public and 2 and 3
      // are private.
      rows[i].bPublic = int(i) < c.publics ? 1 : 0;
      data.push_back(&rows[i]);
    }
    FillList(kWatermarkListId, data, c.selected);
    g_ConstraintPassContext.AdminAccess = c.admin;
    SetUi<DWORD>(sheet::kUiDialogModeFlags, c.sharing);
    Settings().wWmkListPos = c.listPos;
    EXPECT_EQ(Run(c.icon), c.expected) << c.name;
    // The counts come from the rows' item data, so this also proves that the list was filled as
    // the case says.
    EXPECT_EQ(CountPublicWatermarks(dialog), c.publics) << c.name;
    EXPECT_EQ(CountPrivateWatermarks(dialog), c.privates) << c.name;
    // The rows are local to this turn of the loop. Emptying the list keeps it from holding
    // pointers to freed records.
    FillList(kWatermarkListId, {}, -1);
  }
  // A missing dialog counts as an empty list.
  EXPECT_EQ(CountPublicWatermarks(nullptr), 0);
}

// The preset dialogs' icons: the edit dialog reads its own list, the save
// dialog the sheet's preset list.
TEST_F(BuiltInStopsTest, PresetDialogIcons) {
  // Icon 1927 looks at the room in the other store. A shared preset meets the limit of 30 per-user
  // ones (message 22), and a per-user preset the limit of 20 shared ones (message 21), unless it
  // is built in. Saving tests both limits, the per-user one first: 25 shared and 30 per-user give
  // message 22.
  struct Case {
    const char* name;
    INT32 icon;
    bool admin;
    int shared, user;  // rows: the shared ones first
    int selected;      // -1: none
    WORD builtIn;      // of the selected preset
    std::u16string expected;
  } const cases[] = {
      {"edit: admin, shared preset, 30 per-user", 1927, true, 2, 30, 0, 0, Msg(22)},
      {"edit: admin, shared preset, 29 per-user", 1927, true, 2, 29, 0, 0, u"(hidden)"},
      {"edit: admin, per-user preset, 20 shared", 1927, true, 20, 1, 20, 0, Msg(21)},
      {"edit: admin, built-in per-user preset", 1927, true, 20, 1, 20, 1, u"(hidden)"},
      {"edit: admin, per-user preset, 19 shared", 1927, true, 19, 1, 19, 0, u"(hidden)"},
      {"edit: user, shared preset", 1927, false, 2, 1, 1, 0, Msg(20)},
      {"edit: user, own preset", 1927, false, 2, 1, 2, 0, u"(hidden)"},
      {"edit: nothing selected", 1927, false, 2, 1, -1, 0, u"(hidden)"},
      {"import: 20 shared", 1929, false, 20, 0, 3, 0, Msg(4)},
      {"import: 19 shared", 1929, true, 19, 5, 3, 0, u"(hidden)"},
      {"import: nothing selected", 1929, true, 20, 0, -1, 0, u"(hidden)"},
      {"save: not an administrator", 1995, false, 1, 0, -1, 0, Msg(20)},
      {"save: 30 per-user", 1995, true, 25, 30, -1, 0, Msg(22)},
      {"save: 29 per-user, 20 shared", 1995, true, 20, 29, -1, 0, Msg(21)},
      {"save: room in both", 1995, true, 19, 29, -1, 0, u"(hidden)"},
  };
  for (const Case& c : cases) {
    ClearRows();
    std::vector<PresetRecord> records(size_t(c.shared + c.user));
    std::vector<PresetDialogItem> items(records.size());
    std::vector<const void*> data;
    PresetList sheetList;
    for (size_t i = 0; i < records.size(); ++i) {
      records[i].dwStoreKind = int(i) < c.shared ? kPresetStoreShared : kPresetStoreUser;
      records[i].Header.wBuiltIn = int(i) == c.selected ? c.builtIn : 0;
      // The same records are reachable in two ways, as a doubly linked list with null at both ends
      // and through the dialog items. Whichever source the icon reads, it sees the same presets.
      records[i].pPrev = i ? &records[i - 1] : nullptr;
      records[i].pNext = i + 1 < records.size() ? &records[i + 1] : nullptr;
      items[i].pRecord = &records[i];
      data.push_back(&items[i]);
    }
    sheetList.pHead = records.empty() ? nullptr : &records.front();
    sheetList.pTail = records.empty() ? nullptr : &records.back();
    // Just one source is filled per case, so a check that read the wrong one would count no
    // presets and fail the cases at the limits.
    if (c.icon == 1995) SetUi<PresetList*>(sheet::kUiPresetList, &sheetList);
    else FillList(kPresetEditListId, data, c.selected);
    g_ConstraintPassContext.AdminAccess = c.admin;
    EXPECT_EQ(Run(c.icon), c.expected) << c.name;
    // sheetList lives in this turn of the loop, so its address must not stay in the sheet.
    SetUi<PresetList*>(sheet::kUiPresetList, nullptr);
    FillList(kPresetEditListId, {}, -1);
  }
  // A sheet whose preset list is not built counts no presets.
  ClearRows();
  // AdminAccess is still set from the last case. Without it the icon would show message 20 and say
  // nothing about the counts.
  EXPECT_EQ(Run(1995), u"(hidden)");
}

// The Excel host icons. This program is not EXCEL.EXE; the test below runs
// this case again in a copy of the program named so.
TEST_F(BuiltInStopsTest, ExcelHostIcons) {
  const bool excel = IsHostExcel() != 0;
  // With the variable set the host must be recognised as Excel. Otherwise a failed detection would
  // pass unnoticed, since the expectations below all turn to "(hidden)" outside Excel. The ASSERT
  // comes before the item table is replaced, so leaving here strands no pointer.
  if (std::getenv("ZEMRA_EXPECT_EXCEL_HOST")) {
    ASSERT_TRUE(excel);
  }
  std::vector<ConstraintItem> items(2);
  SetKey(items[0].szFeature, u"Resolution");
  items[0].nControlId = 1013;
  ConstraintItem* saved = g_pConstraintItems;
  g_pConstraintItems = items.data();
  struct Case {
    INT32 icon;
    // Only the value 1 shows an icon; 0 and 2 both hide it. Icon 1297 also needs the Resolution
    // item to be enabled.
    INT32 excelSwitch;
    INT32 resolutionDisabled;
    std::u16string inExcel;
  } const cases[] = {
      {2260, 1, 0, Msg(41)},     {2260, 0, 0, u"(hidden)"}, {2260, 2, 0, u"(hidden)"},
      {1297, 1, 0, Msg(253)},    {1297, 0, 0, u"(hidden)"}, {1297, 1, 1, u"(hidden)"},
  };
  for (const Case& c : cases) {
    ClearRows();
    SetUi<INT32>(sheet::kUiExcelJobCtrl, c.excelSwitch);
    items[0].bRuleDisabled = c.resolutionDisabled;
    EXPECT_EQ(Run(c.icon), excel ? c.inExcel : u"(hidden)") << c.icon << " switch " << c.excelSwitch;
  }
  g_pConstraintItems = saved;
}

// Confirms first that this process is not taken for Excel, so the rerun under the other name tests
// the name alone.
TEST(ExcelHost, IconsShowWhenTheProgramIsNamedExcel) {
  EXPECT_EQ(IsHostExcel(), 0);
  modeltest::RerunTestAsProgram("Excel.exe", "BuiltInStopsTest.ExcelHostIcons");
}

// The download manager icons, with the manager's App Paths entry in the
// registry naming a folder that holds the program or not.
TEST_F(BuiltInStopsTest, DownloadManagerIcons) {
  plat::testing::TempStore store;
  g_pModelTable->bPrinterOverlayDLMgr = 1;
  g_pModelTable->nOverlayDlgType = 0;
  // mkdtemp writes the final name over the X characters, so it needs this writable string and not
  // a constant.
  std::string tmpl = (std::filesystem::temp_directory_path() / "zemra-dlmgr-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::u16string folder = plat::ToWindowsPath(dir.string());
  const char16_t* key = u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\VELTRIDO.EXE";
  // A REG_SZ size is given in bytes and includes the closing null: a path of 10 characters is
  // stored as 22 bytes. The ASSERT leaves only the lambda.
  auto setPath = [&](const std::u16string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * 2));
    RegCloseKey(k);
  };
  // Run adds just the icon it is asked for, so the second one must be put into the dialog by hand.
  AddControl(dialog, 1192);
  // Gives both results as "1192|1530". The first row is read after Run, because the pass that Run
  // starts fills both rows.
  auto both = [&] {
    ClearRows();
    const std::u16string overlay = Run(1530);  // one pass over both icons
    return (Row(1192).bStop ? std::u16string(Row(1192).szText) : u"(hidden)") + u"|" + overlay;
  };
  const std::u16string shown = Msg(205) + u"|" + Msg(205);
  EXPECT_EQ(both(), shown) << "no App Paths entry";
  setPath(folder);
  EXPECT_EQ(both(), shown) << "a folder without the program";
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // next check. Its content does not matter for being installed.
  std::ofstream(dir / "VELTRIDO.EXE") << "program";
  EXPECT_EQ(IsInstalledDLManager(), 1);
  EXPECT_EQ(both(), u"(hidden)|(hidden)");
  // The overlay icon only asks on printer-overlay models that use the manager.
  std::filesystem::remove(dir / "VELTRIDO.EXE");
  // The program is gone again, yet the overlay icon is hidden, so its check depends on this model
  // value and not just on the file.
  g_pModelTable->nOverlayDlgType = 1;
  EXPECT_EQ(both(), u"(hidden)|" + Msg(205));

  // The full path: no double backslash; the model's program name.
  WCHAR path[kDLManagerPathUnits] = {};
  // The folder now ends in a backslash of its own, and the joined path must still have a single
  // one.
  setPath(folder + u"\\");
  EXPECT_EQ(GetDLManagerPath(path), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(path), folder + u"\\VELTRIDO.EXE");
  // The name sits in a global buffer that the fixture does not restore, so it is saved here and
  // copied back below.
  const std::string savedName = g_szProfileDownloadProgram;
  std::strcpy(g_szProfileDownloadProgram, "");
  EXPECT_EQ(GetDLManagerPath(path), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(path), folder + u"\\VELTRIDO.EXE") << "no name in the model";
  // No App Paths entry was written for this name. The call reports the error and also empties the
  // buffer that still held the previous path.
  std::strcpy(g_szProfileDownloadProgram, "OTHER.EXE");
  EXPECT_EQ(GetDLManagerPath(path), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(path[0], 0);
  std::strcpy(g_szProfileDownloadProgram, savedName.c_str());
  // A folder too long for the path buffer names no file.
  setPath(u"\\" + std::u16string(515, u'a'));
  // The folder has 516 characters, and a backslash with the 12-character program name makes 529.
  // The result is still ERROR_SUCCESS, so a caller has to look at the path as well as at the
  // return value.
  EXPECT_EQ(GetDLManagerPath(path), ERROR_SUCCESS);
  EXPECT_EQ(path[0], 0);

  // Starting it: the program file itself, with no command line, no handles
  // inherited and a start-up record of its own size; a program that is not
  // installed or cannot run starts nothing.
  namespace fs = std::filesystem;
  // Drops earlier start records, so that the counts below belong to this test.
  plat::process::ClearStarted();
  setPath(folder);
  EXPECT_EQ(StartDLManager(), 0) << "not installed";
  std::ofstream(dir / "VELTRIDO.EXE") << "program";
  // Without the execute right the file still counts as installed. Being installed and being
  // startable are separate questions, and the start answers 0.
  fs::permissions(dir / "VELTRIDO.EXE", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(IsInstalledDLManager(), 1);
  EXPECT_EQ(StartDLManager(), 0) << "a file that may not run";
  EXPECT_TRUE(plat::process::Started().empty());
  fs::permissions(dir / "VELTRIDO.EXE", fs::perms::owner_all);
  EXPECT_EQ(StartDLManager(), 1);
  // An ASSERT, because the lines below index the first record.
  ASSERT_EQ(plat::process::Started().size(), 1u);
  EXPECT_EQ(plat::process::Started()[0].application, folder + u"\\VELTRIDO.EXE");
  EXPECT_EQ(plat::process::Started()[0].commandLine, u"");
  EXPECT_FALSE(plat::process::Started()[0].inheritHandles);
  EXPECT_EQ(plat::process::Started()[0].startupInfoSize, DWORD(sizeof(STARTUPINFOW)));
  // A folder of the program's name is not the program.
  fs::remove(dir / "VELTRIDO.EXE");
  // The name now exists but is a directory, so a mere test for existence would wrongly accept it.
  fs::create_directory(dir / "VELTRIDO.EXE");
  EXPECT_EQ(IsInstalledDLManager(), 0) << "a folder";
  EXPECT_EQ(StartDLManager(), 0);
  std::error_code ec;
  // The error_code form does not throw, so a failed clean-up cannot fail the test.
  std::filesystem::remove_all(dir, ec);
}

// The overlay icons read the sheet's overlay form list object: missing, or a
// list with or without forms.
TEST_F(BuiltInStopsTest, OverlayIconsAndTheFormList) {
  FormListEntry file{};
  OpenFormList files{};
  OpenFormList noFiles{};
  // A list counts as having forms when its first and last pointers are set; the other lists keep
  // them null. One entry is enough, since the cases only distinguish empty from not empty.
  files.pFirst = files.pLast = &file;
  FormNumberRecord number{};
  OpenFormNumberList numbers{};
  OpenFormNumberList noNumbers{};
  numbers.pFirst = numbers.pLast = &number;
  ModelTable& mt = *g_pModelTable;
  ConstraintPassContext& ctx = g_ConstraintPassContext;
  struct Case {
    const char* name;
    INT32 icon;
    // Goes into nOverlayDlgType and tells the check what type the untyped object has: a number
    // list for 0, a file list for 1 and 2. The object of a case must match its kind, or the check
    // would read it as the wrong structure.
    INT32 kind;
    const void* object;
    std::function<void(OEMDEV&)> setup;
    std::u16string expected;
  } const cases[] = {
      {"no object, colour", 1219, 1, nullptr, [&](OEMDEV& s) { s.nColorMode = 1; }, Msg(155) + u"\r\n" + Msg(158)},
      {"form files, colour", 1219, 1, &files, [&](OEMDEV& s) { s.nColorMode = 1; }, Msg(155)},
      {"form files, mono", 1219, 1, &files, [&](OEMDEV& s) { s.nColorMode = 2; }, u"(hidden)"},
      {"empty file list", 1219, 1, &noFiles, [&](OEMDEV& s) { s.nColorMode = 2; }, Msg(158)},
      {"numbered forms", 1219, 0, &numbers, [&](OEMDEV& s) { s.nColorMode = 2; }, u"(hidden)"},
      {"empty numbered list", 1219, 0, &noNumbers, [&](OEMDEV& s) { s.nColorMode = 2; }, Msg(158)},
      {"booklet by driver with forms", 1219, 1, &files,
       [&](OEMDEV& s) { mt.bBookletByDriver = 1; s.nDuplex = 3; s.nColorMode = 1; },
       Msg(156) + u"\r\n" + Msg(157)},
      {"booklet by driver without forms", 1219, 1, nullptr,
       [&](OEMDEV& s) { mt.bBookletByDriver = 1; s.nDuplex = 3; s.nColorMode = 1; }, Msg(158)},
      {"2-sided by driver without forms", 1219, 1, nullptr,
       [&](OEMDEV& s) { mt.bBookletByDriver = 1; s.nDuplex = 1; s.nColorMode = 1; },
       Msg(156) + u"\r\n" + Msg(158)},
      {"remote fax, EMF spooling", 1219, 1, &files,
       [&](OEMDEV& s) {
         // This tip comes with a heading and also ends in a line break, unlike the plain messages
         // of the cases above.
         ctx.FaxSheet = ctx.RemotePrinter = 1;
         mt.bEMFSpool = 1;
         Options().EMFSpool = 1;
         s.nColorMode = 2;
       },
       u"Restricted:\r\n" + Msg(304) + u"\r\n"},
      {"remote fax on Vista with a watermark", 1219, 1, &files,
       [&](OEMDEV& s) {
         // Here EMF spooling stays off. Message 312 comes from the watermark together with the
         // remote fax and the Vista flag.
         ctx.FaxSheet = ctx.RemotePrinter = ctx.VistaOrLater = 1;
         s.bWmk = 1;
         s.nColorMode = 2;
       },
       u"Restricted:\r\n" + Msg(312) + u"\r\n"},
      {"host print, no object", 3105, 2, nullptr, [&](OEMDEV& s) { s.nOverlay_Switch_op = 2; s.nColorMode = 2; },
       Msg(323)},
      {"host print, empty file list", 3105, 2, &noFiles,
       [&](OEMDEV& s) { s.nOverlay_Switch_op = 2; s.nColorMode = 2; }, Msg(323)},
      {"host print with forms", 3105, 2, &files, [&](OEMDEV& s) { s.nOverlay_Switch_op = 2; s.nColorMode = 2; },
       u"(hidden)"},
      {"host print in colour without forms", 3105, 2, nullptr,
       [&](OEMDEV& s) { s.nOverlay_Switch_op = 2; s.nColorMode = 1; }, Msg(155) + u"\r\n" + Msg(323)},
      {"host create without forms", 3105, 2, nullptr, [&](OEMDEV& s) { s.nOverlay_Switch_op = 1; }, u"(hidden)"},
  };
  for (const Case& c : cases) {
    ClearRows();
    *g_pModelTable = savedModel;
    // The saved model may have these switched on, so they are cleared explicitly and a case turns
    // on what it needs in its setup.
    mt.bBookletByDriver = 0;
    mt.bEMFSpool = 0;
    mt.nOverlayDlgType = c.kind;
    g_ConstraintPassContext = ConstraintPassContext{};
    std::memset(&Settings(), 0, sizeof(OEMDEV));
    std::memset(&Options(), 0, sizeof(DevOptionArea));
    // Stored before the setup and the run, because the check picks the object up from the sheet.
    // Null stands for a sheet without a form list.
    SetUi<const void*>(sheet::kUiOverlayFormList, c.object);
    c.setup(Settings());
    EXPECT_EQ(Run(c.icon), c.expected) << c.name;
  }
  // The lists are local to this test, so the sheet must not keep a pointer to the last one.
  SetUi<const void*>(sheet::kUiOverlayFormList, nullptr);
}

// Rules of the per-page kind whose conditions name a per-page column give
// their tips when a row of the list in use holds them.
class PerPageStopTips : public check_test::CheckFixture {
 protected:
  std::vector<FeatureOption> printTypes{Opt("Plain", 1), Opt("Chapter", 4), {}};
  // Storage handed to BuildRules for the rule and its parts. It is kept in members so that it
  // outlives SetUp, as the tests evaluate the rule afterwards.
  std::vector<ConstraintRule> rules;
  std::vector<std::vector<ConstraintCondition>> conds;
  std::vector<std::vector<INT32>> programs;
  std::vector<std::vector<ConstraintAction>> actions;
  InterSheetListBlock block{};
  std::vector<BYTE> rows;

  void SetUp() override {
    CheckFixture::SetUp();
    printTypes.back().cbSize = sizeof(FeatureOption);
    // The base fixture has already closed the table. Its end entry is taken off, the new item
    // added, and a fresh end entry appended, since anything behind the end entry would not be
    // seen.
    items.pop_back();
    Add(u"PerPageListPrintType", 1611, kItemKindPerPage, nullptr, 0, printTypes.data());
    items.emplace_back();
    items[size_t(ItemOf(1159))].nStopIconId = 2214;  // "PerPageSetting"
    // Adding items may have moved the vector's storage, so the global pointer is set again.
    g_pConstraintItems = items.data();
    AddControl(dialog, 1159);
    // Per-page settings are on and list 1 is in use, the list that UseList fills.
    s.CoverMFP.bUsePerPageSet = 1;
    s.CoverMFP.nPerPageList = 1;
    ClearRows();
    EmptyOptionTipList();
    SetToolChip(1, u"Restricted:\\n");
    SetToolChip(7, u"Chapters are printed one-sided.");
    BuildRules({{kRulePerPageForced,
                 {{u"PerPageListPrintType", u"Chapter", kOpEqual}},
                 {0, 1017},
                 u"PerPageSetting",
                 u"",
                 u"",
                 {{1031, 7}}}},
               rules, conds, programs, actions);
    // Comes last, because the rule refers by name to items that must already be in the table. A
    // fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(ResolveConstraintRules(rules.data(), static_cast<INT32>(rules.size())), 1);
  }
  void TearDown() override {
    // Takes the address of the block out of the sheet before the base fixture tears the sheet
    // down.
    InterSheetListBlock* none = nullptr;
    std::memcpy(UiState() + sheet::kUiInterSheetLists, &none, sizeof none);
    CheckFixture::TearDown();
  }
  // The sheet's first list with rows of these print types.
  void UseList(const std::vector<INT32>& types) {
    // Rows are raw bytes of a fixed size, zero except for the print type. Row j starts at j *
    // kInterSheetRowBytes, and its type is copied to a fixed offset inside it.
    rows.assign(types.size() * kInterSheetRowBytes, 0);
    for (size_t j = 0; j < types.size(); ++j) std::memcpy(&rows[j * kInterSheetRowBytes + kPerPagePrintTypeAt], &types[j], 4);
    block = InterSheetListBlock{};
    block.nRows = DWORD(types.size());
    block.pRows = rows.data();
    // The sheet stores a pointer to the block, not the block itself, so both block and rows have
    // to be members that stay in place while the tip is built.
    InterSheetListBlock* p = &block;
    std::memcpy(UiState() + sheet::kUiInterSheetLists, &p, sizeof p);
  }
  // Resets this one row by hand and marks it as shown, because BuildStopTips writes texts only for
  // marked rows. Each call thus starts from an empty tip.
  std::u16string Tip() {
    Row(2214).bStop = 1;  // as the rules' stop marks left it
    Row(2214).szText[0] = 0;
    Row(2214).nTextFlags = 0;
    BuildStopTips(dialog, 0, 0, StopIconTable);
    return Row(2214).szText;
  }
};

TEST_F(PerPageStopTips, TipOnlyWhenARowHoldsTheRule) {
  // Both rows are Plain, so no row meets the Chapter condition.
  UseList({1, 1});
  EXPECT_EQ(Tip(), u"");
  // One Chapter row among three is enough to make the rule hold.
  UseList({1, 4, 1});
  EXPECT_EQ(Tip(), u"Restricted: \n" + Msg(7));
  // Another list in use, or none: the rows of list 1 do not count.
  s.CoverMFP.nPerPageList = 2;
  EXPECT_EQ(Tip(), u"");
  s.CoverMFP.nPerPageList = 0;
  EXPECT_EQ(Tip(), u"");
}

}  // namespace
