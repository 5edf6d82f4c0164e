#include "constraints/stop_icons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dproc.h"
#include "model/library_state.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"

namespace {

// Writes a ToolChipStr message into the attached library's table.
void SetToolChip(INT32 n, const char16_t* text) {
  ASSERT_NE(GetModelMessage(kToolChipStr, n), nullptr);
  SetModelMessage(kToolChipStr, n, text);
}

std::u16string TipText(HWND tooltip, HWND icon) {
  WCHAR buf[kStopTipUnits] = {};
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = icon;
  ti.uId = 0;
  ti.lpszText = buf;
  SendMessageW(tooltip, TTM_GETTEXTW, kStopTipUnits, reinterpret_cast<LPARAM>(&ti));
  return buf;
}

// A dialog stand-in with owner-drawn icon buttons.
struct Dialog {
  HWND window = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
  ~Dialog() { DestroyWindow(window); }
  HWND Icon(int id, int x, int y, int cx = 21, int cy = 22) {
    return CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | BS_NOTIFY, x, y, cx, cy, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  RECT RectOf(int id) {
    RECT rc{};
    GetCtrlRectInDialog(window, id, &rc);
    return rc;
  }
};

class StopIconTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void SetUp() override {
    for (StopIconRow* r = StopIconTable; r->nControlId; ++r) {
      r->bStop = r->nTextFlags = 0;
      r->szText[0] = 0;
    }
  }
};

TEST_F(StopIconTest, TableHoldsEveryIconWithItsBitmapPair) {
  std::set<INT32> ids;
  int rows = 0;
  for (const StopIconRow* r = StopIconTable; r->nControlId; ++r, ++rows) ids.insert(r->nControlId);
  EXPECT_EQ(rows, kStopIconRows);
  EXPECT_EQ(ids.size(), size_t(kStopIconRows));
  EXPECT_EQ(StopIconTable[0].nControlId, 1115);
  EXPECT_EQ(StopIconTable[kStopIconRows - 1].nControlId, 3283);
  struct {
    INT32 id;
    WORD image, mask;
  } const cases[] = {{1115, 198, 199}, {2216, 198, 199}, {2503, 202, 203}, {1219, 202, 203},
                     {1929, 403, 404}, {2538, 403, 404}, {2226, 405, 406}, {2233, 405, 406}};
  for (const auto& c : cases) {
    const StopIconRow* r = FindStopIconRow(StopIconTable, c.id);
    ASSERT_NE(r, nullptr) << c.id;
    EXPECT_EQ(r->wImageBitmap, c.image) << c.id;
    EXPECT_EQ(r->wMaskBitmap, c.mask) << c.id;
  }
  EXPECT_EQ(FindStopIconRow(StopIconTable, 4242), nullptr);
  EXPECT_TRUE(IsCtrlNotStopped(nullptr, 4242));
}

TEST_F(StopIconTest, StopMarkShowsMovesAndHides) {
  Dialog d;
  HWND stop = d.Icon(1108, 40, 50);
  HWND info = d.Icon(2501, 120, 60, 26, 17);
  HWND absent = d.Icon(4242, 200, 60);  // no row: left alone
  StoreStopIconRect(d.window, StopIconTable);
  EXPECT_EQ(FindStopIconRow(StopIconTable, 1108)->rcPlace.left, 40);
  EXPECT_EQ(FindStopIconRow(StopIconTable, 2501)->rcPlace.bottom, 77);

  FindStopIconRow(StopIconTable, 1108)->bStop = 1;
  ReqDrawStopInfoIcon(d.window, 1108, nullptr, StopIconTable);
  ReqDrawStopInfoIcon(d.window, 2501, nullptr, StopIconTable);
  EXPECT_EQ(d.RectOf(1108).left, 40);
  EXPECT_EQ(d.RectOf(1108).right, 61);
  EXPECT_TRUE(IsWindowEnabled(stop));
  EXPECT_FALSE(IsCtrlNotStopped(d.window, 1108));
  // The information icon is not shown: zero size and disabled.
  EXPECT_EQ(d.RectOf(2501).right - d.RectOf(2501).left, 0);
  EXPECT_FALSE(IsWindowEnabled(info));
  EXPECT_TRUE(IsCtrlNotStopped(d.window, 2501));

  // The stop bubble was drawn over the control (its red fill, white around).
  HDC dc = GetDC(stop);
  EXPECT_EQ(GetPixel(dc, 4, 8), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(dc, 20, 21), RGB(255, 255, 255));
  ReleaseDC(stop, dc);

  // A stored rectangle elsewhere moves it there; the draw data's control id
  // is the one drawn.
  FindStopIconRow(StopIconTable, 1108)->rcPlace = RECT{300, 10, 321, 32};
  DRAWITEMSTRUCT draw{};
  draw.CtlType = ODT_BUTTON;
  draw.CtlID = 1108;
  draw.hwndItem = stop;
  ReqDrawStopInfoIcon(d.window, 2501, &draw, StopIconTable);
  EXPECT_EQ(d.RectOf(1108).left, 300);
  EXPECT_EQ(d.RectOf(2501).right - d.RectOf(2501).left, 0);

  // Cleared: hidden and disabled.
  FindStopIconRow(StopIconTable, 1108)->bStop = 0;
  ReqDrawStopInfoIcon(d.window, 1108, nullptr, StopIconTable);
  EXPECT_EQ(d.RectOf(1108).right - d.RectOf(1108).left, 0);
  EXPECT_FALSE(IsWindowEnabled(stop));
  EXPECT_EQ(d.RectOf(4242).left, 200);
  (void)absent;
}

TEST_F(StopIconTest, InvisibleIconIsPlacedButNotEnabled) {
  Dialog d;
  HWND stop = d.Icon(1108, 40, 50);
  StoreStopIconRect(d.window, StopIconTable);
  EnableWindow(stop, FALSE);
  ShowWindow(stop, SW_HIDE);
  FindStopIconRow(StopIconTable, 1108)->bStop = 1;
  ReqDrawStopInfoIcon(d.window, 1108, nullptr, StopIconTable);
  EXPECT_EQ(d.RectOf(1108).right, 61);
  EXPECT_FALSE(IsWindowEnabled(stop));
}

TEST_F(StopIconTest, PrefixMessagesAreAddedOnceAndFollowedByTheirMessage) {
  SetToolChip(1, u"Restricted by the printer:\\n");
  SetToolChip(2, u"Not with colour printing");
  SetToolChip(8, u"Remote printer:\\n");
  SetToolChip(315, u"Authentication runs at the device.");
  SetToolChip(254, u"Only in colour.");
  StopIconRow& row = *FindStopIconRow(StopIconTable, 2544);

  PrefixStopTip(row, 2);
  AppendStopTip(row, 254);
  PrefixStopTip(row, 2);  // bit 2 set: not again
  AppendStopTip(row, 254);
  EXPECT_EQ(std::u16string(row.szText), u"Not with colour printing\r\nOnly in colour.\r\nOnly in colour.");
  EXPECT_EQ(row.nTextFlags, kTipPrefix2);

  // A prefix's own line break is dropped; on a new line it is set apart.
  StopIconRow& other = *FindStopIconRow(StopIconTable, 1140);
  PrefixStopTip(other, 1);
  AppendStopTip(other, 315);
  PrefixStopTip(other, 8, true);
  AppendStopTip(other, 315);
  EXPECT_EQ(std::u16string(other.szText),
            u"Restricted by the printer:\r\nAuthentication runs at the device.\r\n\r\nRemote printer:\r\n"
            u"Authentication runs at the device.");
  EXPECT_EQ(other.nTextFlags, kTipPrefix1 | kTipPrefix8);

  struct {
    INT32 n, bit;
  } const bits[] = {{1, 0x1}, {2, 0x2}, {3, 0x4}, {6, 0x20}, {7, 0x40}, {8, 0x80}, {9, 0x100}, {4, 0}};
  for (const auto& b : bits) EXPECT_EQ(TipPrefixBit(b.n), b.bit) << b.n;
}

TEST_F(StopIconTest, TipTextIsCutAt4096Units) {
  std::u16string longText(280, u'x');
  SetToolChip(40, longText.c_str());
  StopIconRow& row = *FindStopIconRow(StopIconTable, 1108);
  for (int i = 0; i < 20; ++i) AppendStopTip(row, 40);
  EXPECT_EQ(std::char_traits<char16_t>::length(row.szText), kStopTipUnits - 1);
  EXPECT_TRUE(IsToolChipPresent(40));
  EXPECT_FALSE(IsToolChipPresent(997));
}

TEST_F(StopIconTest, TipsAreRegisteredAndReplacedOnTheNextPass) {
  Dialog d;
  HWND stop = d.Icon(1108, 40, 50);
  d.Icon(2501, 120, 60);
  StoreStopIconRect(d.window, StopIconTable);
  CreateToolWindows(d.window);
  StopIconRow& row = *FindStopIconRow(StopIconTable, 1108);
  ASSERT_NE(row.hToolTip, nullptr);
  EXPECT_NE(FindStopIconRow(StopIconTable, 2501)->hToolTip, nullptr);
  EXPECT_EQ(FindStopIconRow(StopIconTable, 1110)->hToolTip, nullptr);  // not in this dialog

  row.bStop = 1;
  lstrcpynW(row.szText, u"First\\nline", kStopTipUnits);
  ShowStopIconsAndTips(d.window);
  EXPECT_EQ(TipText(row.hToolTip, stop), u"First \nline");
  EXPECT_EQ(SendMessageW(row.hToolTip, TTM_GETMAXTIPWIDTH, 0, 0), 1024);
  EXPECT_EQ(SendMessageW(row.hToolTip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);
  EXPECT_EQ(SendMessageW(row.hToolTip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 0);

  lstrcpynW(row.szText, u"Second", kStopTipUnits);
  ShowStopIconsAndTips(d.window);
  EXPECT_EQ(SendMessageW(row.hToolTip, TTM_GETTOOLCOUNT, 0, 0), 1);
  EXPECT_EQ(TipText(row.hToolTip, stop), u"Second");

  // A new dialog replaces the row's tooltip window.
  HWND old = row.hToolTip;
  EXPECT_NE(RecreateToolWindow(d.window, 1108), nullptr);
  EXPECT_FALSE(IsWindow(old));
  EXPECT_EQ(RecreateToolWindow(d.window, 1110), nullptr);
}

TEST(StopIconDetach, DetachDestroysEveryTooltipWindow) {
  AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
  HWND tips[2] = {};
  {
    Dialog d;
    d.Icon(1108, 40, 50);
    d.Icon(2501, 120, 60);
    // Tooltip windows owned elsewhere (the device library's dialogs keep the
    // icons) stay recorded until detach.
    CreateToolWindows(d.window);
    tips[0] = FindStopIconRow(StopIconTable, 1108)->hToolTip;
    tips[1] = FindStopIconRow(StopIconTable, 2501)->hToolTip;
    ASSERT_TRUE(IsWindow(tips[0]) && IsWindow(tips[1]));
    const size_t before = plat::ui::WindowCount();
    DetachLibrary();
    EXPECT_FALSE(IsWindow(tips[0]));
    EXPECT_FALSE(IsWindow(tips[1]));
    EXPECT_EQ(plat::ui::WindowCount(), before - 2);
  }
  for (const StopIconRow* r = StopIconTable; r->nControlId; ++r) EXPECT_EQ(r->hToolTip, nullptr);
}

// An attach starts every row afresh whatever the last dialog left in it: no
// place, flags, tooltip or text; the control ids and bitmaps are the table's.
TEST(StopIconDetach, AttachStartsEveryRowAfresh) {
  const std::u16string dir = std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/";
  AttachLibrary(dir.c_str());
  std::vector<StopIconRow> fresh(StopIconTable, StopIconTable + kStopIconRows + 1);
  for (StopIconRow* r = StopIconTable; r->nControlId; ++r) {
    r->rcPlace = {1, 2, 3, 4};
    r->bStop = 1;
    r->nTextFlags = 3;
    for (int i = 0; i < 50; ++i) AppendStopTip(*r, 1);
  }
  DetachLibrary();
  AttachLibrary(dir.c_str());
  for (int i = 0; i <= kStopIconRows; ++i) {
    const StopIconRow& r = StopIconTable[i];
    const StopIconRow& want = fresh[size_t(i)];
    EXPECT_EQ(r.nControlId, want.nControlId) << i;
    EXPECT_EQ(r.wImageBitmap, want.wImageBitmap) << i;
    EXPECT_EQ(r.wMaskBitmap, want.wMaskBitmap) << i;
    EXPECT_EQ(std::memcmp(&r.rcPlace, &want.rcPlace, sizeof r.rcPlace), 0) << i;
    EXPECT_EQ(r.bStop, 0) << i;
    EXPECT_EQ(r.nTextFlags, 0) << i;
    EXPECT_EQ(r.hToolTip, nullptr) << i;
    EXPECT_EQ(r.szText[0], 0) << i;
  }
  // A tip written after the attach holds only what was written since.
  StopIconRow& row = *FindStopIconRow(StopIconTable, 1108);
  const std::u16string tip = GetModelMessage(kToolChipStr, 1);
  ASSERT_FALSE(tip.empty());
  AppendStopTip(row, 1);
  EXPECT_EQ(std::u16string(row.szText), tip);
  DetachLibrary();
}

}  // namespace
