#include "constraints/hints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text_lines.h"
#include "constraints/stop_icons.h"
#include "dproc.h"
#include "plat/commctrl.h"
#include "plat/prsht.h"
#include "settings/sheet_context.h"

namespace {

void SetHint(INT32 n, const char16_t* text) {
  ASSERT_NE(GetModelMessage(kHintStr, n), nullptr);
  SetModelMessage(kHintStr, n, text);
}

std::u16string TextOf(HWND dialog, int id) {
  WCHAR buf[4096] = {};
  GetDlgItemTextW(dialog, id, buf, 4096);
  return buf;
}

RECT RectIn(HWND dialog, int id) {
  RECT rc{};
  HWND c = GetDlgItem(dialog, id);
  GetWindowRect(c, &rc);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

// A dialog stand-in with a hint pane: a 10 x 10 light bulb and the text.
struct PaneDialog {
  HWND window = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
  PaneDialog() {
    CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 100, 100, 10, 10, window,
                    reinterpret_cast<HMENU>(1015), nullptr, nullptr);
    CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, 140, 90, 200,
                    60, window, reinterpret_cast<HMENU>(1016), nullptr, nullptr);
  }
  ~PaneDialog() { DestroyWindow(window); }
};

class HintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override { ClearHintLists(); }
};

TEST(HintText, AppendTextLineBounded) {
  struct {
    const char16_t* before;
    size_t capacity;
    const char16_t* add;
    const char16_t* after;
  } const cases[] = {
      {u"", 8, u"abc", u"abc"},
      {u"ab", 8, u"cd", u"ab\r\ncd"},
      {u"", 4, u"abcdef", u"abc"},         // cut before the last unit
      {u"abcd", 7, u"xyz", u"abcd\r\n"},   // the break fits, the text does not
      {u"abcde", 7, u"xyz", u"abcde\r"},   // not even the whole break
      {u"ab", 8, u"", u"ab\r\n"},          // an empty text still breaks the line
  };
  for (const auto& c : cases) {
    WCHAR buf[16] = {};
    lstrcpynW(buf, c.before, 16);
    AppendTextLineBounded(buf, c.capacity, c.add);
    EXPECT_EQ(std::u16string(buf), c.after) << std::string(c.before, c.before + std::char_traits<char16_t>::length(c.before));
  }
}

TEST_F(HintTest, TableRowsHaveTheirBlocks) {
  int rows = 0;
  for (const HintListRow* r = HintListTable; r->nDialogId; ++r, ++rows) {
    EXPECT_NE(r->hMessages, nullptr);
    EXPECT_NE(r->hLayout, nullptr);
    EXPECT_EQ(GlobalSize(r->hMessages), 400u);
    EXPECT_EQ(GlobalSize(r->hLayout), 36u);
  }
  EXPECT_EQ(rows, kHintListRows);
  EXPECT_EQ(HintListTable[0].nDialogId, 200);
  EXPECT_EQ(HintListTable[kHintListRows - 1].nDialogId, 151);
}

TEST_F(HintTest, HintListsHoldEachNumberOnceAndAtMostAHundred) {
  for (int n = 1; n <= 150; ++n) AddDialogHint(100, n);
  AddDialogHint(100, 5);
  AddDialogHint(101, 7);
  AddDialogHint(101, 7);
  AddDialogHint(4242, 7);  // no such dialog
  for (const HintListRow* r = HintListTable; r->nDialogId; ++r) {
    if (r->nDialogId == 100) {
      EXPECT_TRUE(r->bHasHints);
      EXPECT_EQ(r->nCount, 100);
      const auto* list = static_cast<const INT32*>(GlobalLock(r->hMessages));
      EXPECT_EQ(list[0], 1);
      EXPECT_EQ(list[99], 100);
      GlobalUnlock(r->hMessages);
    } else if (r->nDialogId == 101) {
      EXPECT_EQ(r->nCount, 1);
    } else {
      EXPECT_FALSE(r->bHasHints);
    }
  }
  ClearHintLists();
  for (const HintListRow* r = HintListTable; r->nDialogId; ++r) EXPECT_TRUE(!r->bHasHints && r->nCount == 0);
}

TEST_F(HintTest, PaneShowsRuleHintsInListOrderAndHidesWithoutThem) {
  SetHint(1, u"Stapling needs\\ntwo sheets.");
  SetHint(2, u"Booklets are folded.");
  PaneDialog d;
  AddDialogHint(100, 2);
  AddDialogHint(100, 1);
  DispHint(d.window, nullptr, 100, TRUE);
  EXPECT_EQ(TextOf(d.window, 1016), u"Booklets are folded.\r\nStapling needs\r\ntwo sheets.");
  // The light bulb grew about its centre to the bitmap's 32 x 32.
  const RECT icon = RectIn(d.window, 1015);
  EXPECT_EQ(icon.left, 89);
  EXPECT_EQ(icon.top, 89);
  EXPECT_EQ(icon.right, 121);
  EXPECT_EQ(icon.bottom, 121);
  EXPECT_EQ(RectIn(d.window, 1016).left, 140);

  ClearHintLists();
  DispHint(d.window, nullptr, 100, TRUE);
  EXPECT_EQ(RectIn(d.window, 1016).right - RectIn(d.window, 1016).left, 0);
  EXPECT_EQ(RectIn(d.window, 1015).right - RectIn(d.window, 1015).left, 0);

  // Measured once: a later show puts the pane back where it was.
  AddDialogHint(100, 2);
  DispHint(d.window, nullptr, 100, TRUE);
  EXPECT_EQ(RectIn(d.window, 1016).right, 340);
  EXPECT_EQ(RectIn(d.window, 1015).right, 121);
}

TEST_F(HintTest, FixedHintsOfTheDialogs) {
  SetHint(150, u"Watermarks print on every page.");
  SetHint(54, u"Enter your ID.");
  SetHint(55, u"And your password.");
  SetHint(304, u"");
  PaneDialog d;
  DispHint(d.window, nullptr, 104, TRUE);
  EXPECT_EQ(TextOf(d.window, 1016), u"Watermarks print on every page.");
  DispHint(d.window, nullptr, 199, TRUE);
  EXPECT_EQ(TextOf(d.window, 1016), u"Enter your ID.\r\nAnd your password.");
  // The Configure page's hint only when its message has text.
  SetDlgItemTextW(d.window, 1016, u"unchanged");
  WCHAR text[kHintTextUnits] = {};
  EXPECT_EQ(BuildDialogHintText(d.window, nullptr, 156, text), 0);
  SetHint(304, u"Remote printer.");
  EXPECT_EQ(BuildDialogHintText(d.window, nullptr, 156, text), 1);
  EXPECT_EQ(std::u16string(text), u"Remote printer.");
  // Rule hints follow the fixed one.
  SetHint(3, u"Rule hint.");
  AddDialogHint(104, 3);
  DispHint(d.window, nullptr, 104, TRUE);
  EXPECT_EQ(TextOf(d.window, 1016), u"Watermarks print on every page.\r\nRule hint.");
}

TEST_F(HintTest, LiveMyTabPageShowsNoHintsOfItsOwn) {
  SetHint(150, u"Watermarks print on every page.");
  std::vector<BYTE> block(sheet::kDocBlockBytes, 0);
  block[0] = block[1] = 1;  // a document sheet of the PostScript UI plug-in
  PROPSHEETPAGEW page{};
  page.lParam = reinterpret_cast<LPARAM>(block.data());
  BYTE context[64] = {};
  std::memcpy(context, "QZMT", 4);
  const BYTE* p = context;
  std::memcpy(block.data() + sheet::kDocUiState + sheet::kUiMyTabContext, &p, sizeof(p));
  PaneDialog d;
  SetDlgItemTextW(d.window, 1016, u"unchanged");
  DispHint(d.window, &page, 104, TRUE);
  EXPECT_EQ(TextOf(d.window, 1016), u"unchanged");
  // Without the check (the print-start dialog), and once a modal dialog
  // cleared the magic, the hint shows.
  DispHint(d.window, &page, 104, FALSE);
  EXPECT_EQ(TextOf(d.window, 1016), u"Watermarks print on every page.");
  SetDlgItemTextW(d.window, 1016, u"unchanged");
  std::memset(context, 0, 4);
  DispHint(d.window, &page, 104, TRUE);
  EXPECT_EQ(TextOf(d.window, 1016), u"Watermarks print on every page.");
}

TEST_F(HintTest, SettingsPageHintWhileSecurePrintIsFixed) {
  SetHint(285, u"Every job is a secure print job.");
  std::vector<BYTE> block(sheet::kPrnBlockBytes, 0);
  block[0] = 1;
  block[1] = 2;  // a printer sheet
  PROPSHEETPAGEW page{};
  page.lParam = reinterpret_cast<LPARAM>(block.data());
  DevOptionArea& dev = *GetSheetDevOptions(&page);
  const INT32 saved = g_pModelTable->nFixSecurePrint;
  struct {
    INT32 model;
    INT16 fixed, popup;
    bool shown;
  } const cases[] = {{1, 1, 0, true}, {0, 1, 0, false}, {1, 0, 0, false}, {1, 1, 1, false}};
  for (const auto& c : cases) {
    g_pModelTable->nFixSecurePrint = c.model;
    dev.FixSecurePrint = c.fixed;
    dev.PopupUserSettingDlg = c.popup;
    WCHAR text[kHintTextUnits] = {};
    EXPECT_EQ(BuildDialogHintText(nullptr, &page, 157, text), c.shown ? 1 : 0);
    EXPECT_EQ(std::u16string(text), c.shown ? u"Every job is a secure print job." : u"");
  }
  g_pModelTable->nFixSecurePrint = saved;
}

TEST_F(HintTest, HundredLongHintsAreCutAt2047Units) {
  std::u16string line(100, u'h');
  PaneDialog d;
  for (int n = 0; n < 100; ++n) {
    SetHint(800 + n, line.c_str());
    AddDialogHint(113, 800 + n);
  }
  DispHint(d.window, nullptr, 113, TRUE);
  EXPECT_EQ(TextOf(d.window, 1016).size(), kHintTextUnits - 1);
}

TEST_F(HintTest, DialogWithoutPaneMeasuresEmptyRectangles) {
  HWND bare = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  AddDialogHint(105, 2);
  DispHint(bare, nullptr, 105, TRUE);
  const HintPaneLayout* l = FindHintLayout(105);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->bMeasured);
  EXPECT_EQ(l->rcText.right, 0);
  // Without controls the icon rectangle is the bitmap's size about 0, 0.
  EXPECT_EQ(l->rcIcon.right - l->rcIcon.left, 32);
  DestroyWindow(bare);
  EXPECT_EQ(FindHintLayout(4242), nullptr);
}

TEST_F(HintTest, ToolTipsOfControls) {
  SetModelMessage(kToolChipStr, 12, u"Two\\nlines");
  HWND owner = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 80, 40, nullptr, nullptr, nullptr, nullptr);
  HWND tip = CreateTooltipWindow(owner);
  AddToolChipTip(owner, tip, -1);
  AddToolChipTip(owner, nullptr, 12);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
  AddToolChipTip(owner, tip, 12);
  WCHAR buf[64] = {};
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = owner;
  ti.lpszText = buf;
  SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(buf), u"Two \nlines");
  // The table keeps its text as read.
  EXPECT_EQ(std::u16string(GetModelMessage(kToolChipStr, 12)), u"Two\\nlines");
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(tip));
}

// A property sheet stand-in: answers PSM_GETTABCONTROL with its tab control.
LRESULT CALLBACK SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == PSM_GETTABCONTROL) return reinterpret_cast<LRESULT>(GetDlgItem(hwnd, 12320));
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(HintTest, SheetTabsGetTheTipsOfTheirCaptions) {
  const TabTipRow* basic = nullptr;
  for (const TabTipRow* r = TabTipTable; r->szTextsTable[0]; ++r)
    if (std::strcmp(r->szCaptionKey, "Prop_Basic") == 0) basic = r;
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(std::u16string(basic->szCaption), u"Basic");
  EXPECT_EQ(std::u16string(basic->szTip), u"Paper size, copies\r\nand orientation\r\nOutput method");

  WNDCLASSW wc{};
  wc.lpfnWndProc = SheetProc;
  wc.lpszClassName = u"HintTestSheet";
  RegisterClassW(&wc);
  HWND sheet = CreateWindowExW(0, u"HintTestSheet", u"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                               nullptr);
  HWND tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 30, sheet,
                             reinterpret_cast<HMENU>(12320), nullptr, nullptr);
  const char16_t* captions[] = {u"Basic", u"Layout", u"Other"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(captions[i]);
    SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  HWND page = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 0, 30, 400, 270, sheet, nullptr, nullptr, nullptr);
  HWND tips = GetSheetTabTooltips(page);
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(tab, TCM_GETTOOLTIPS, 0, 0)), tips);
  // Only the Basic tab has tip lines ("Layout" has a caption but no lines).
  EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
  WCHAR buf[kTabTipUnits] = {};
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = tab;
  ti.uId = 0;
  ti.lpszText = buf;
  SendMessageW(tips, TTM_GETTEXTW, kTabTipUnits, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(buf), u"Paper size, copies\r\nand orientation\r\nOutput method");
  EXPECT_EQ(SendMessageW(tips, TTM_GETMAXTIPWIDTH, 0, 0), 1024);
  // A second page finds the same window.
  EXPECT_EQ(GetSheetTabTooltips(page), tips);
  EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
  DestroyWindow(sheet);
  EXPECT_FALSE(IsWindow(tips));
  EXPECT_EQ(GetSheetTabTooltips(nullptr), nullptr);
}

}  // namespace
