// The Basic and Layout pages driven through their messages as a user would:
// init, activation, control changes, kill-active, apply and the Default
// button, with the settings, the DEVMODE and the controls read back.
#include <gtest/gtest.h>

#include <algorithm>

#include "constraints/constraints.h"
#include "devtalk/credential_dialogs.h"
#include "devtalk/print_popups.h"
#include "model/model_table.h"
#include "mytab/mytab_context.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "plat/htmlhelp.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "settings/control_support.h"
#include "settings/paper_geometry.h"
#include "settings/sheet_geometry.h"
#include "store/temp_store.h"

namespace page_test {
namespace {

using BasicPage = PageSheet;

TEST_F(BasicPage, InitAndActivationFillTheListsFromTheModel) {
  Open();
  EXPECT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 100);
  // The document sizes: the model's papers, the custom size last.
  HWND sizes = Ctl(1000);
  const LRESULT n = SendMessageW(sizes, CB_GETCOUNT, 0, 0);
  ASSERT_GE(n, 2);
  const auto* last = reinterpret_cast<const FeatureOptionHead*>(SendMessageW(sizes, CB_GETITEMDATA, n - 1, 0));
  EXPECT_EQ(last->nValue, 256);
  const auto* chosen = reinterpret_cast<const FeatureOptionHead*>(
      SendMessageW(sizes, CB_GETITEMDATA, SendMessageW(sizes, CB_GETCURSEL, 0, 0), 0));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->nValue, s().nPaperSize);
  // The zoom caption takes the model's zoom range; the copies range its text.
  EXPECT_NE(Text(1178).find(u"25"), std::u16string::npos) << std::string(Text(1178).begin(), Text(1178).end());
  EXPECT_EQ(Text(1126).substr(0, 1), u"[");
  EXPECT_TRUE(Checked(s().nOrientation == 1 ? 1020 : 1023));
}

TEST_F(BasicPage, APaperSizeChoiceReachesTheSettingsAndTheDevmode) {
  Open();
  ASSERT_TRUE(PickKey(1000, "A3"));
  EXPECT_EQ(s().nPaperSize, 8);
  EXPECT_EQ(dm.dmPaperSize, 8);
  EXPECT_EQ(s().sizPaper.cx, 2970);
  EXPECT_EQ(s().sizPaper.cy, 4200);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDD_PSHEET_APPLYNOW))) << "the sheet was told of the change";
  EXPECT_EQ(page::ReadUiInt(doc.data() ? GetDlgUserData(Page()) : nullptr, page::kUiHoldSlots) & 0xFF, 0)
      << "the hold slot is lowered after the change";
}

// A combo box subclassed for clipped-item tooltips: while its list paints,
// an item too long for the list shows whole in the tooltip; one that fits
// leaves it alone. Undoing gives the combo its procedure back.
TEST_F(PageSheet, AClippedListItemShowsWholeInATooltip) {
  Open();
  HWND page = Page();
  const void* ctx = reinterpret_cast<const void*>(GetWindowLongPtrW(page, DWLP_USER));
  ASSERT_NE(ctx, nullptr);
  const std::u16string longName(60, u'W');
  HWND combo = CreateWindowExW(0, u"COMBOBOX", nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 120, 20,
                               page, reinterpret_cast<HMENU>(1350), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Serif"));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longName.c_str()));
  RECT r{};
  GetWindowRect(combo, &r);
  HWND list = CreateWindowExW(0, u"ComboLBox", nullptr, WS_POPUP | WS_VSCROLL, r.left, r.bottom, 120, 100, page,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  const auto original = GetWindowLongPtrW(combo, GWLP_WNDPROC);

  EXPECT_FALSE(InitComboTips(nullptr, page));
  ComboTipState* state = SheetComboTipState(ctx);
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(SubclassComboForTip(state, page, 1350, FALSE));  // no list yet
  ASSERT_TRUE(InitComboTips(ctx, page));
  EXPECT_FALSE(SubclassComboForTip(state, page, 4711, FALSE));  // no such control
  ASSERT_TRUE(SubclassComboForTip(state, page, 1350, FALSE));
  EXPECT_FALSE(SubclassComboForTip(state, page, 1000, FALSE));  // room for one only
  EXPECT_NE(GetWindowLongPtrW(combo, GWLP_WNDPROC), original);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);  // the combo still answers through its own procedure

  auto tipText = [&] {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = combo;
    tool.uId = reinterpret_cast<UINT_PTR>(combo);
    WCHAR text[128] = {};
    tool.lpszText = text;
    SendMessageW(state->tooltip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
    return std::u16string(text);
  };
  struct Step {
    int selection;
    std::u16string shown;
  } steps[] = {{0, u""}, {1, longName}};
  for (const Step& step : steps) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(step.selection), 0);
    SendMessageW(combo, WM_CTLCOLORLISTBOX, 0, reinterpret_cast<LPARAM>(list));
    ASSERT_TRUE(IsWindow(state->tooltip));
    EXPECT_EQ(tipText(), step.shown) << step.selection;
  }
  EXPECT_TRUE(ComboItemFits(combo, list, u"Serif"));
  EXPECT_FALSE(ComboItemFits(combo, list, longName.c_str()));
  EXPECT_TRUE(ComboItemFits(Ctl(1000), list, longName.c_str()));  // other lists are not measured

  HWND tooltip = state->tooltip;
  UnsubclassComboTips(state, page);
  EXPECT_EQ(GetWindowLongPtrW(combo, GWLP_WNDPROC), original);
  EXPECT_FALSE(IsWindow(tooltip));
  EXPECT_EQ(state->entries, nullptr);
  EXPECT_EQ(state->count, 0);
  DestroyWindow(list);
}

}  // namespace
}  // namespace page_test

namespace page_test {
namespace {

using BasicPage = PageSheet;
using LayoutPage = PageSheet;

TEST_F(BasicPage, OrientationCollateAndCopiesReachSettingsAndDevmode) {
  s().nCopies = 1;
  Open();
  Click(1023);
  EXPECT_EQ(s().nOrientation, 2);
  EXPECT_EQ(dm.dmOrientation, 2);
  Type(1011, u"7");
  EXPECT_EQ(s().nCopies, 7) << "the copies come from the spin";
  EXPECT_EQ(dm.dmCopies, 7);
  const BYTE collate = s().bCollate;
  Click(1014);
  EXPECT_EQ(s().bCollate, collate ? 0 : 1);
  EXPECT_EQ(dm.dmCollate, s().bCollate);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0) << "valid entries let the page go";
}

// Entries that cannot stand keep the page active with the range message
// until they are corrected.
TEST_F(BasicPage, OutOfRangeEntriesAreRefusedAtKillActive) {
  struct Case {
    const char* name;
    int edit;
    const char16_t* text;
    bool manualZoom;
  } cases[] = {
      {"zoom below the range", 1033, u"5", true},
      {"zoom above the range", 1033, u"999", true},
      {"empty zoom", 1033, u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    plat::ui::ClearMessageBoxes();
    s().nCopies = 3, s().nScale = 100, s().bScaleAuto = c.manualZoom ? 0 : 1;
    Open();
    Type(c.edit, c.text);
    EXPECT_EQ(Notify(PSN_KILLACTIVE), 1) << "the page stays";
    const auto boxes = plat::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_GE(s().nCopies, 1);
    EXPECT_LE(s().nCopies, 9999);
    // The page cannot be left until the entry is corrected.
    Type(c.edit, u"150");
    EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
    EXPECT_EQ(s().nScale, 150);
  }
}

TEST_F(BasicPage, NonNumericAndOutOfRangeCopiesAreNeverStored) {
  s().nCopies = 3;
  Open();
  Type(1011, u"ab");
  EXPECT_EQ(s().nCopies, 3);
  Type(1011, u"0");
  EXPECT_EQ(s().nCopies, 3) << "the spin keeps the copies within the range";
  Type(1011, u"99999");
  EXPECT_LE(s().nCopies, 9999);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
}

// Settings outside the model's lists: the page falls back to the defaults'
// paper, shows no output method and keeps the page until one is chosen.
TEST_F(BasicPage, SettingsOutsideTheModelListsTakeTheFallback) {
  s().nPaperSize = 999;
  s().nDefaultSource = 12345;
  s().nOutputMethod = 250;
  Open();
  EXPECT_EQ(s().nPaperSize, GetSheetDefaultDocSettings(GetDlgUserData(Page()))->nPaperSize);
  EXPECT_EQ(SendMessageW(Ctl(1006), CB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(SendMessageW(Ctl(1138), CB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 1) << "no output method chosen";
  plat::ui::Pick(Ctl(1138), 0);
  Pump();
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  EXPECT_NE(s().nOutputMethod, 250);
}

// The custom size opens the user paper dialog; without that dialog in the
// library the previous paper stays.
TEST_F(BasicPage, TheCustomSizeWithoutItsDialogKeepsThePreviousPaper) {
  Open();
  const INT16 before = s().nPaperSize;
  ASSERT_TRUE(PickKey(1000, "UserPaper"));
  EXPECT_EQ(s().nPaperSize, before);
  EXPECT_EQ(SelectedKey(1000) == "UserPaper", false) << "the list shows the paper in force";
}

TEST_F(BasicPage, DefaultPutsTheDefaultsBack) {
  Open();
  ASSERT_TRUE(PickKey(1000, "A3"));
  Click(1023);
  Type(1011, u"12");
  Click(1032);
  const OEMDEV* d = GetSheetDefaultDocSettings(GetDlgUserData(Page()));
  EXPECT_EQ(s().nPaperSize, d->nPaperSize);
  EXPECT_EQ(s().nOrientation, d->nOrientation);
  EXPECT_EQ(s().nCopies, d->nCopies);
  EXPECT_EQ(GetDlgItemInt(Page(), 1011, nullptr, FALSE), d->nCopies);
}

TEST_F(BasicPage, ApplyDerivesThePaperGeometry) {
  Open();
  ASSERT_TRUE(PickKey(1000, "Legal"));
  s().sizPaper = {};
  Notify(PSN_APPLY);
  EXPECT_EQ(s().sizPaper.cx, 2159);
  EXPECT_EQ(s().sizPaper.cy, 3556);
  EXPECT_EQ(dm.dmPaperWidth, 2159);
}

TEST(MyDialogBox, AMissingTemplateAnswersMinusOne) {
  AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  EXPECT_EQ(MyDialogBox(g_hDlgResInst, nullptr, 4242, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0), -1);
  EXPECT_EQ(CopyDlgTemplate(g_hDlgResInst, 4242, nullptr, 0), 0u);
  const DWORD size = CopyDlgTemplate(g_hDlgResInst, 100, nullptr, 0);
  EXPECT_GT(size, 0u);
  DetachLibrary();
}

// A dialog run from its template's copy is still known by the template's
// number to whoever watches the modal dialogs (scripts and the sheet command
// find their dialog that way); a template built in memory has none.
TEST(MyDialogBox, TheCopiedDialogKeepsItsTemplatesNumber) {
  AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  std::vector<int> seen;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    seen.push_back(m.templateId);
    EndDialog(m.hwnd, IDCANCEL);
  });
  const auto proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  for (int templateId : {167, 199, 2171, 186}) EXPECT_EQ(MyDialogBox(g_hDlgResInst, nullptr, templateId, proc, 0), IDCANCEL);
  std::vector<BYTE> copy(CopyDlgTemplate(g_hDlgResInst, 167, nullptr, 0));
  ASSERT_FALSE(copy.empty());
  ASSERT_TRUE(CopyDlgTemplate(g_hDlgResInst, 167, copy.data(), static_cast<DWORD>(copy.size())));
  // The font-patched copy is a template of its own.
  DialogBoxIndirectParamW(g_hDlgResInst, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr, proc, 0);
  plat::ui::OnModal({});
  EXPECT_EQ(seen, (std::vector<int>{167, 199, 2171, 186, 0}));
  DetachLibrary();
}

// A copy of a template carries the default GUI font instead of the
// template's own, and its items still load from the moved item list.
TEST(MyDialogBox, ACopyCarriesTheDefaultGuiFontAndItsItemsStillLoad) {
  AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  INT32 points = 0;
  WCHAR face[33] = {};
  GetDialogFontInfo(&points, face, nullptr);
  ASSERT_NE(face[0], 0);
  ASSERT_GT(points, 0);
  auto holds = [](const std::vector<BYTE>& bytes, std::u16string_view text) {
    const auto* b = reinterpret_cast<const BYTE*>(text.data());
    return std::search(bytes.begin(), bytes.end(), b, b + text.size() * 2) != bytes.end();
  };
  for (int templateId : {167, 168}) {
    SCOPED_TRACE(templateId);
    const DWORD size = CopyDlgTemplate(g_hDlgResInst, templateId, nullptr, 0);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> copy(size);
    ASSERT_EQ(CopyDlgTemplate(g_hDlgResInst, templateId, copy.data(), size), size);
    EXPECT_FALSE(holds(copy, u"MS Shell Dlg"));
    const std::u16string wanted(face);
    ASSERT_TRUE(holds(copy, wanted + u'\0'));
    // The point size sits 6 bytes before the face in an extended template.
    const auto* b = reinterpret_cast<const BYTE*>(wanted.data());
    const size_t at = std::search(copy.begin(), copy.end(), b, b + wanted.size() * 2) - copy.begin();
    WORD size16 = 0;
    std::memcpy(&size16, copy.data() + at - 6, 2);
    EXPECT_EQ(size16, points);
    int controls = 0;
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      for (int id : {1900, 1901, 1902, 1903, 1904, 1905, 1906, IDOK, IDCANCEL, 9})
        if (GetDlgItem(m.hwnd, id)) ++controls;
      EndDialog(m.hwnd, IDCANCEL);
    });
    DialogBoxIndirectParamW(g_hDlgResInst, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr,
                            [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    plat::ui::OnModal({});
    EXPECT_EQ(controls, 10);
  }
  DetachLibrary();
}

// The Color Setting dialog's template by the model's type and the sheet
// kind; while the dialog's export is missing the opener shows nothing.
TEST(ColorSetting, TheTemplateFollowsTheTypeAndTheSheet) {
  AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  ASSERT_NE(g_pModelTable, nullptr);
  const INT32 saved = g_pModelTable->nColorSettingDlgType;
  std::vector<BYTE> ps(sheet::kDocBlockBytes), fax(sheet::kDocBlockBytes);
  ps[0] = 1, ps[1] = 1;
  PROPSHEETPAGEW psPage{}, faxPage{};
  psPage.lParam = reinterpret_cast<LPARAM>(ps.data());
  faxPage.lParam = reinterpret_cast<LPARAM>(fax.data());
  const struct {
    INT32 type, postscript, faxCore;
  } cases[] = {{1, 122, 123}, {2, 124, 125}, {3, 128, 123}, {4, 2505, 2506},
               {5, 2507, 2508}, {6, 2529, 2530}, {7, 2589, 2590}, {9, 124, 125}};
  for (const auto& c : cases) {
    g_pModelTable->nColorSettingDlgType = c.type;
    EXPECT_EQ(ColorSettingTemplate(&psPage), c.postscript) << c.type;
    EXPECT_EQ(ColorSettingTemplate(&faxPage), c.faxCore) << c.type;
  }
  g_pModelTable->nColorSettingDlgType = saved;
  int shown = 0;
  plat::ui::OnModal([&](plat::ui::Modal&) { ++shown; });
  EXPECT_EQ(OpenColorSettingDialog(nullptr, &psPage), -1);
  plat::ui::OnModal({});
  EXPECT_EQ(shown, 0);
  // The cover-sheet dialog of the fax kit is exported by every kit and not built.
  EXPECT_EQ(FaxCoverSheet_PopupDialog(nullptr, nullptr, nullptr, TRUE, nullptr, nullptr, 0, nullptr, nullptr), -1);
  DetachLibrary();
}

// A refused change: booklet printing cannot take 4 pages per sheet. The
// conflict is shown and the page keeps the previous choice.
TEST_F(LayoutPage, AChoiceTheRulesRefuseIsPutBack) {
  s().nDuplex = 3;
  s().bNup = 1;
  s().nNup = 1;
  Open();
  ShowPage(1);
  ASSERT_EQ(GetWindowLongPtrW(Page(), GWLP_ID), 101);
  EXPECT_EQ(SelectedKey(1286), "Booklet");
  plat::ui::ClearMessageBoxes();
  ASSERT_TRUE(PickKey(1025, "4up"));
  EXPECT_EQ(s().nNup, 1) << "the refused value is not applied";
  EXPECT_EQ(SelectedKey(1025), "2up");
  const auto boxes = plat::ui::MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].text.find(u"booklet"), std::u16string::npos);
  // Without booklet the same choice stands.
  ASSERT_TRUE(PickKey(1286, "Duplex"));
  ASSERT_TRUE(PickKey(1025, "4up"));
  EXPECT_EQ(s().nNup, 2);
}

TEST_F(LayoutPage, KillActiveDerivesTheRenderingFields) {
  s().nDuplex = 1;
  Open();
  ShowPage(1);
  Click(1779);
  ASSERT_TRUE(s().bNup);
  ASSERT_TRUE(PickKey(1025, "4up"));
  s().bNupBorder_ui = 1;
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  EXPECT_EQ(s().bNupBorder, 1);
  EXPECT_EQ(s().byNupPages, 1);
  EXPECT_EQ(s().byBookletOrder, 1);
}

TEST_F(LayoutPage, ChapterPagesAreCheckedBeforeThePageIsLeft) {
  struct Case {
    const char* name;
    const char16_t* text;
    bool stays;
    const char16_t* stored;
  } cases[] = {
      {"empty list", u"", true, nullptr},
      {"descending range", u"7-3", true, nullptr},
      {"not a number", u"2,x", true, nullptr},
      {"page 0", u"0", true, nullptr},
      {"a list in order", u"6-10, 2,4", false, u"2,4,6-10"},
  };
  // The sample model has no chapter pages: the test turns them on.
  const INT32 saved = g_pModelTable->bChapter;
  g_pModelTable->bChapter = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    plat::ui::ClearMessageBoxes();
    Open();
    ShowPage(1);
    if (!Checked(1294)) Click(1294);
    ASSERT_TRUE(Checked(1294));
    Type(1147, c.text);
    EXPECT_EQ(Notify(PSN_KILLACTIVE), c.stays ? 1 : 0);
    EXPECT_EQ(plat::ui::MessageBoxes().size(), c.stays ? 1u : 0u);
    if (c.stored) {
      EXPECT_EQ(std::u16string(s().szChapterPage), c.stored);
    }
  }
  g_pModelTable->bChapter = saved;
}

TEST_F(LayoutPage, TheChapterTextIsCutAtItsLimitInTheCodePage) {
  const INT32 saved = g_pModelTable->bChapter;
  g_pModelTable->bChapter = 1;
  Open();
  ShowPage(1);
  Click(1294);
  SendMessageW(Ctl(1147), EM_LIMITTEXT, 600, 0);
  std::u16string longText;
  for (int i = 0; i < 150; ++i) longText += u"1,";
  Type(1147, longText);
  EXPECT_LE(Text(1147).size(), 511u);
  g_pModelTable->bChapter = saved;
}

}  // namespace
}  // namespace page_test

namespace page_test {
namespace {

// The fields the renderers read are derived when the Layout page is left.
TEST_F(PageSheet, LeavingTheLayoutPageDerivesTheRenderingFieldsForEachLayout) {
  struct Case {
    const char* name;
    BYTE nup, nupValue, border, duplex, order, bookletBorder, marginLine;
    BYTE nupBorder, nupPages, bookletOrder, posterBorder;
  } cases[] = {
      {"4up with borders", 1, 2, 1, 1, 0, 0, 0, /*->*/ 1, 1, 1, 0},
      {"4up without borders", 1, 2, 0, 1, 0, 0, 0, /*->*/ 0, 1, 1, 0},
      {"booklet of the driver", 0, 1, 0, 3, 2, 1, 0, /*->*/ 1, 0, 2, 0},
      {"3x3 poster with margin lines", 1, 8, 0, 1, 0, 0, 1, /*->*/ 2, 1, 1, 1},
      {"3x3 poster without margin lines", 1, 8, 0, 1, 0, 0, 0, /*->*/ 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    s() = g_DefaultDocSettings;
    s().bNup = c.nup, s().nNup = c.nupValue, s().bNupBorder_ui = c.border, s().nDuplex = c.duplex;
    s().nBookletOrder = c.order, s().bBookletBorder = c.bookletBorder, s().nPosterMarginLine = c.marginLine;
    Open();
    ShowPage(1);
    // The activation's normalisers may adjust the order; the case's own values stand.
    s().nBookletOrder = c.order;
    ASSERT_EQ(Notify(PSN_KILLACTIVE), 0);
    EXPECT_EQ(s().bNupBorder, c.nupBorder);
    EXPECT_EQ(s().byNupPages, c.nupPages);
    EXPECT_EQ(s().byBookletOrder, c.bookletOrder);
    EXPECT_EQ(s().bPosterBorder, c.posterBorder);
  }
}

// An N-up value that the model does not offer (6 has no name) shows no choice,
// and the page is not left until one is made.
TEST_F(PageSheet, AnNupValueOutsideTheListKeepsTheLayoutPage) {
  s().bNup = 1, s().nNup = 6, s().nDuplex = 1;
  Open();
  ShowPage(1);
  EXPECT_EQ(SendMessageW(Ctl(1025), CB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 1);
  ASSERT_TRUE(PickKey(1025, "2up"));
  EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
  EXPECT_EQ(s().nNup, 1);
}

// The duplex choice keeps the public DEVMODE's duplex in step.
TEST_F(PageSheet, TheDuplexChoiceReachesTheDevmode) {
  s().nOrientation = 1, s().nBinding = 15;
  Open();
  ShowPage(1);
  ASSERT_TRUE(PickKey(1286, "Duplex"));
  EXPECT_EQ(s().nDuplex, 2);
  EXPECT_EQ(dm.dmDuplex, 2) << "long-edge binding of a portrait sheet";
  ASSERT_TRUE(PickKey(1286, "Simplex"));
  EXPECT_EQ(s().nDuplex, 1);
  EXPECT_EQ(dm.dmDuplex, 1);
}

}  // namespace
}  // namespace page_test

namespace page_test {
namespace {

// A list left without a choice (Escape) gets back the selection it had when
// it opened; the lists use the extended keyboard interface.
TEST_F(PageSheet, AListLeftWithoutAChoiceKeepsItsSelection) {
  Open();
  HWND combo = Ctl(1006);
  ASSERT_TRUE(SendMessageW(combo, CB_GETEXTENDEDUI, 0, 0));
  const LRESULT before = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  ASSERT_GE(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
  const LRESULT other = before == 0 ? 1 : 0;
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1006, CBN_DROPDOWN), reinterpret_cast<LPARAM>(combo));
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(other), 0);  // moving in the open list
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1006, CBN_SELENDCANCEL), reinterpret_cast<LPARAM>(combo));
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1006, CBN_CLOSEUP), reinterpret_cast<LPARAM>(combo));
  Pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), before);
  // A click elsewhere while a list is open does the same.
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1006, CBN_DROPDOWN), reinterpret_cast<LPARAM>(combo));
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(other), 0);
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1014, BN_CLICKED), reinterpret_cast<LPARAM>(Ctl(1014)));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), before);
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1006, CBN_CLOSEUP), reinterpret_cast<LPARAM>(combo));
}

// The Layout page with a printer of its own in a temporary store, for the
// printer's "ClipTest" value: help runs the text-fit diagnostic instead
// while it is on (three left keys held and the value set) and shows help
// 2000 when it is off.
TEST_F(PageSheet, LayoutHelpRunsTheClipTestWhileItIsOn) {
  plat::testing::TempStore store;
  plat::settings::SetAdministrator(true);
  std::u16string driver = u"ORVENTA Sample Color PS", path = ZEMRA_PACKAGE_DIR_U16, name = u"Layout Desk",
                 port = u"IP_192.0.2.13";
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = driver.data();
  di.pDriverPath = path.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(printer, nullptr);
  uips.hPrinter = printer;
  const DWORD mode = 3;
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"ClipTest"), REG_DWORD, reinterpret_cast<const BYTE*>(&mode),
                            sizeof mode),
            DWORD(ERROR_SUCCESS));
  Open();
  ShowPage(1);
  for (int vk : {VK_LSHIFT, VK_LCONTROL, VK_LMENU}) plat::ui::SetKeyDown(vk, true);
  plat::debug::TakeOutput();
  plat::help::ClearRequests();
  Notify(PSN_HELP);
  const std::u16string out = plat::debug::TakeOutput();
  EXPECT_NE(out.find(u"Layout Tab Start"), std::u16string::npos);
  EXPECT_NE(out.find(u"Layout Tab Finish"), std::u16string::npos);
  EXPECT_TRUE(plat::help::Requests().empty());
  plat::ui::SetKeyDown(VK_LMENU, false);
  Notify(PSN_HELP);
  EXPECT_TRUE(plat::debug::TakeOutput().empty());
  const auto requests = plat::help::Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data, DWORD_PTR(2000));
  for (int vk : {VK_LSHIFT, VK_LCONTROL}) plat::ui::SetKeyDown(vk, false);
  DestroyWindow(sheet);
  sheet = nullptr;
  ClosePrinter(printer);
  plat::settings::ResetAll();
}


// A sheet that has My Tab: the context lives in the UI state while the test
// runs and is taken out before the sheet closes.
class MyTabSheet : public PageSheet {
 protected:
  mytab::Context context{};
  BYTE* Ui() { return GetSheetUiState(GetDlgUserData(Page())); }
  void Attach(bool present) {
    mytab::Context* c = &context;
    std::memcpy(Ui() + sheet::kUiMyTabContext, &c, sizeof c);
    const INT32 on = present ? 1 : 0;
    std::memcpy(Ui() + mytab::kUiPresent, &on, sizeof on);
  }
  void TearDown() override {
    if (sheet && Page()) std::memset(Ui() + sheet::kUiMyTabContext, 0, 12);
    PageSheet::TearDown();
  }
};

// Default tells My Tab whether it changed a setting, so that My Tab
// revalidates the pages it hosts; a Default that finds nothing to put back
// leaves the flag alone.
TEST_F(MyTabSheet, DefaultThatChangesSomethingFlagsMyTab) {
  const OEMDEV& d = g_DefaultDocSettings;
  struct Case {
    int templateId;
    DLGPROC proc;
    void (*change)(OEMDEV&, const OEMDEV&);
  } cases[] = {
      {105, Prc_DocQualityProc, [](OEMDEV& s, const OEMDEV& d) { s.nColorMatch = BYTE(d.nColorMatch + 1); }},
      {104, Prc_DocWOProc, [](OEMDEV& s, const OEMDEV& d) { s.bWmk = d.bWmk ? 0 : 1; }},
      {110, Prc_DocFinishingProc_T2, [](OEMDEV& s, const OEMDEV& d) { s.bStaple = d.bStaple ? 0 : 1; }},
      {113, Prc_DocCoverPageProc_T2, [](OEMDEV& s, const OEMDEV& d) { s.bFrontCover = d.bFrontCover ? 0 : 1; }},
  };
  for (const Case& c : cases) {
    OpenSingle(c.templateId, c.proc);
    Attach(false);
    Click(1032);
    context.changed = 0;
    Click(1032);
    EXPECT_EQ(context.changed, 0) << c.templateId << ": nothing to put back";
    c.change(s(), d);
    Click(1032);
    EXPECT_EQ(context.changed, 1) << c.templateId;
    TearDown();
    sheet = nullptr;
    context = {};
  }
}

// With My Tab the Finishing page's activation is My Tab's revalidation, which
// does nothing while My Tab itself activates its pages; without My Tab the
// activation puts right a staple position the binding edge does not allow.
TEST_F(MyTabSheet, FinishingActivationRevalidatesThroughMyTab) {
  OpenSingle(110, Prc_DocFinishingProc_T2);
  s().nOrientation = 1;
  s().nBinding = 16;  // right edge: TwoStaplesLeft (5) becomes 6
  s().bStaple = 1;
  s().nStapleMode = 5;
  Attach(true);
  context.flags = mytab::kFlagActivatePass;
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(+s().nStapleMode, 5) << "left to My Tab's own pass";
  context.flags = 0;
  Notify(PSN_SETACTIVE);
  EXPECT_NE(+s().nStapleMode, 5) << "revalidated";
}

// Inside My Tab the Quality page keeps its controls where the template puts
// them (My Tab arranges them); on its own the colour matching list moves
// down to end where the hidden Setting button ends.
TEST_F(MyTabSheet, TheQualityPageKeepsTheTemplatePlacesInsideMyTab) {
  for (bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "inside My Tab" : "on its own");
    context = {};
    context.magic = inside ? mytab::kMagic : 0;
    mytab::Context* c = &context;
    std::memcpy(doc.data() + sheet::kDocUiState + sheet::kUiMyTabContext, &c, sizeof c);
    OpenSingle(105, Prc_DocQualityProc);
    RECT list{}, setting{};
    GetWindowRect(Ctl(1028), &list);
    GetWindowRect(Ctl(1007), &setting);
    EXPECT_EQ(list.bottom == setting.bottom, !inside);
    TearDown();
    sheet = nullptr;
  }
}

// The device talk's User Settings dialog is a dialog of the sheet like any
// other: while it runs My Tab is told to keep still (its magic cleared, its
// busy word set), and both are put back when it ends.
TEST_F(MyTabSheet, TheUserSettingsDialogKeepsMyTabStill) {
  Open();
  Attach(true);
  context.magic = mytab::kMagic;
  std::vector<std::pair<DWORD, INT32>> inside;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    inside.emplace_back(context.magic, context.busy);
    EndDialog(m.hwnd, IDCANCEL);
  });
  EXPECT_EQ(RunUserSettingsDialog(Page(), GetDlgUserData(Page())), kPopupCancel);
  plat::ui::OnModal({});
  EXPECT_EQ(inside, (std::vector<std::pair<DWORD, INT32>>{{0u, 1}}));
  EXPECT_EQ(context.magic, mytab::kMagic);
  EXPECT_EQ(context.busy, 0);
}

// With My Tab the Cover page revalidates before it fills its lists, so the
// lists show what the constraint pass made of the settings: ten copies are
// collated by a forced rule, and collated copies keep their interleave sheets.
TEST_F(MyTabSheet, CoverActivationFillsTheListsAfterTheRevalidation) {
  OpenSingle(113, Prc_DocCoverPageProc_T2);
  Attach(true);
  s().nCopies = 10;
  s().bCollate = 0;
  s().bOHP = 1;
  Notify(PSN_SETACTIVE);
  EXPECT_EQ(+s().bCollate, 1) << "the forced rule ran";
  EXPECT_EQ(+s().bOHP, 1) << "the fill step saw the collated copies";
  EXPECT_TRUE(Checked(1214));
}

}  // namespace
}  // namespace page_test
