#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "constraints.h"
#include "dproc.h"
#include "rule_fixture.h"
#include "sheet_context.h"
#include "stop_icons.h"

using namespace cst_test;

namespace {

void SetToolChip(INT32 n, const char16_t* text) {
  auto* slot = const_cast<WCHAR*>(GetModelMessage(kToolChipStr, n));
  ASSERT_NE(slot, nullptr);
  std::memset(slot, 0, kMessageSlotUnits * sizeof(WCHAR));
  lstrcpynW(slot, text, static_cast<int>(kMessageSlotUnits));
}

std::u16string Msg(INT32 n) { return GetModelMessage(kToolChipStr, n); }

void ClearRows() {
  for (StopIconRow* r = StopIconTable; r->nControlId; ++r) {
    r->bStop = r->nTextFlags = 0;
    r->szText[0] = 0;
  }
}

StopIconRow& Row(INT32 id) { return *FindStopIconRow(StopIconTable, id); }

// A dialog window class with room for DWLP_USER.
HWND NewDialog() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.cbWndExtra = 32;
    wc.lpszClassName = u"StopTipsDialog";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, u"StopTipsDialog", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                         nullptr, nullptr);
}

HWND AddControl(HWND dialog, int id, const char16_t* cls = u"BUTTON") {
  return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, dialog,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

class StopTipsTest : public RuleFixture {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string(u"" ZEMRA_PACKAGE_DIR "/").c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    RuleFixture::SetUp();
    ClearRows();
    EmptyOptionTipList();
    dialog = NewDialog();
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
  items[2].nStopIconId = 1113;  // DoubleSides
  AddControl(dialog, 1286);
  AddControl(dialog, 1113);
  SetToolChip(5, u"Booklets need 2-sided printing.");
  SetToolChip(6, u"N-up is off.");
  duplex = 3;
  Load({
      {1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 5}}},
      {1022, {{u"DoubleSides", u"Booklet", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 5}}},
      {1022, {{u"Nup_op", u"4Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 7}}},  // false
      {1025, {{u"Nup_op", u"1Up", kOpEqual}}, {0, 1017}, u"DoubleSides", u"", u"", {{1031, 6}}},
  });
  Row(1113).bStop = 1;  // as the rules' stop marks left it
  EXPECT_EQ(BuildStopTips(dialog, 0, 0, StopIconTable), 1);
  EXPECT_EQ(std::u16string(Row(1113).szText), u"Restricted: \n" + Msg(5) + u"\r\n" + Msg(6));
  EXPECT_EQ(Row(1113).nTextFlags, kTipPrefix1);

  // A row whose icon is not shown gets no text; nor does an icon whose
  // subject control is not in the dialog.
  ClearRows();
  BuildStopTips(dialog, 0, 0, StopIconTable);
  EXPECT_EQ(Row(1113).szText[0], 0);
}

TEST_F(StopTipsTest, ConflictRulesGiveTipsOfSingleOptions) {
  AddControl(dialog, 1025, u"COMBOBOX");
  SetToolChip(8, u"4-up needs A4.");
  SetToolChip(9, u"Not with Letter.");
  paper = 1;
  nupList[2].bUnavailable = 1;  // 4Up, marked by the pass
  Load({
      {1023, {{u"PaperSize", u"Letter", kOpEqual}}, {0, 1017}, u"Nup_op", u"4Up", u"4Up", {{1030, 1}, {1031, 8}}},
      {1023, {{u"PaperSize", u"A4", kOpNotEqual}}, {0, 1017}, u"Nup_op", u"4Up", u"4Up", {{1031, 9}}},
      {1023, {{u"PaperSize", u"Letter", kOpEqual}}, {0, 1017}, u"Nup_op", u"2Up", u"2Up", {{1031, 9}}},  // not marked
  });
  BuildStopTips(dialog, 0, 0, StopIconTable);
  const OptionTip* t = FindOptionTip(1025, 4);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->szText), Msg(8) + u"\r\n" + Msg(9));
  EXPECT_EQ(FindOptionTip(1025, 2), nullptr);
  EmptyOptionTipList();
  EXPECT_EQ(OptionTipList, nullptr);
}

// The built-in icon checks on a PostScript printer sheet, with the pass
// context and the model table set per case.
class BuiltInStopsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string(u"" ZEMRA_PACKAGE_DIR "/").c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    ClearRows();
    savedModel = *g_pModelTable;
    savedContext = g_ConstraintPassContext;
    g_ConstraintPassContext = ConstraintPassContext{};
    block.assign(sheet::kPrnBlockBytes, 0);
    block[0] = 1;
    block[1] = 2;
    page.dwSize = sizeof(page);
    page.lParam = reinterpret_cast<LPARAM>(block.data());
    dialog = NewDialog();
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&page));
    for (INT32 n : {40, 90, 91, 100, 101, 152, 153, 154, 164, 251, 252, 254, 302, 303, 315, 316, 317, 318, 319, 329})
      SetToolChip(n, (u"Message " + ToText(n)).c_str());
    SetToolChip(2, u"Colour only:\\n");
    SetToolChip(6, u"Remote printer, EMF spooling:\\n");
    SetToolChip(9, u"Note:\\n");
  }
  void TearDown() override {
    DestroyWindow(dialog);
    *g_pModelTable = savedModel;
    g_ConstraintPassContext = savedContext;
  }
  static std::u16string ToText(INT32 n) {
    std::u16string s;
    for (char c : std::to_string(n)) s += char16_t(c);
    return s;
  }
  OEMDEV& Settings() { return *GetSheetDocSettings(&page); }
  DevOptionArea& Options() { return *GetSheetDevOptions(&page); }
  std::u16string Run(INT32 icon) {
    AddControl(dialog, icon);
    UpdateBuiltInStops(dialog, StopIconTable);
    return Row(icon).bStop ? std::u16string(Row(icon).szText) : u"(hidden)";
  }

  ModelTable savedModel{};
  ConstraintPassContext savedContext{};
  std::vector<BYTE> block;
  PROPSHEETPAGEW page{};
  HWND dialog = nullptr;
};

TEST_F(BuiltInStopsTest, IconsByModelSettingsAndPrinter) {
  ModelTable& mt = *g_pModelTable;
  ConstraintPassContext& ctx = g_ConstraintPassContext;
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
         ctx.FaxSheet = ctx.RemotePrinter = 1;
         mt.bEMFSpool = 1;
         Options().EMFSpool = 1;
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
    g_ConstraintPassContext = ConstraintPassContext{};
    std::memset(&Settings(), 0, sizeof(OEMDEV));
    std::memset(&Options(), 0, sizeof(DevOptionArea));
    c.setup(Settings());
    EXPECT_EQ(Run(c.icon), c.expected) << c.name;
  }
}

TEST_F(BuiltInStopsTest, ChapterNumberTipFollowsItsEditControl) {
  SetToolChip(170, u"Chapter numbers are off.");
  SetToolChip(171, u"Chapter numbers are on.");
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
  g_pConstraintItems = saved;
}

TEST_F(BuiltInStopsTest, PrefixOnceMessageEveryTime) {
  g_pModelTable->bImageCompression = 1;
  g_ConstraintPassContext.FaxSheet = 1;
  Settings().nColorMode = 1;
  AddControl(dialog, 2544);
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
  EXPECT_EQ(Run(2503), u"Remote printer, EMF spooling:\r\n" + Msg(316) + u"\r\n" + Msg(318) + u"\r\n\r\nNote:\r\n" +
                           Msg(329));
  EXPECT_EQ(Row(2503).nTextFlags, kTipPrefix6 | kTipPrefix9);
}

TEST_F(BuiltInStopsTest, WatermarkShrinkNoteGoesThroughTheCheckingFormatter) {
  g_pModelTable->nWmkResolutionV = 600;
  g_pModelTable->nWmkResolutionValue = 300;
  SetToolChip(164, u"Shrunk for %d x %d dpi");
  EXPECT_EQ(Run(2216), u"Shrunk for 600 x 300 dpi");
  // A conversion that does not match its number prints nothing.
  ClearRows();
  SetToolChip(164, u"Shrunk %s for %d dpi");
  EXPECT_EQ(Run(2216), u"Shrunk  for 300 dpi");
}

TEST_F(BuiltInStopsTest, TransparencyInterleaveOffWithUncollatedCopies) {
  std::vector<FeatureOption> media{Opt("Plain", 1), Opt("OHP", 12), {}};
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

  s.bCollate = 0;
  EXPECT_EQ(Run(1154), Msg(132));
  EXPECT_EQ(OHPInterleaveAllowed, 0);
  EXPECT_EQ(s.bOHP, 0);
  g_pConstraintItems = saved;
}

}  // namespace
