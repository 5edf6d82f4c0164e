/*
 * Drives the toolbar and status bar through their window messages and checks their replies, places
 * and pixels. Each test gets a fresh 400 x 300 frame window, and the bars are created as its
 * children. Commands that reach the frame are written to a log, which shows both what a click
 * sends and what the toolbar passes on from its own children. Drawing is checked by having a bar
 * paint into a memory bitmap and reading single pixels from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/user.h"

namespace {

// A window procedure is a plain function and can't reach the fixture, so it finds the running
// test's log through this pointer. It is null between tests.
std::vector<std::string>* g_log = nullptr;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The entry is the control id and then the notification code: a click on button 40004 gives
  // "COMMAND:40004:0".
  if (msg == WM_COMMAND && g_log)
    g_log->push_back("COMMAND:" + std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam)));
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class BarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    InitCommonControls();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"ZemraBarsFrame";
    // The result is not checked, because the class may still be registered from an earlier test in
    // the same process. The assertion on frame_ covers a class that can't be used.
    RegisterClassExW(&wc);
    // A popup without border or caption has a client area as large as the window, so the tests can
    // count on 400 x 300.
    frame_ = CreateWindowExW(0, u"ZemraBarsFrame", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
  }
  void TearDown() override {
    // The frame goes first, while the log still exists, so commands sent during destruction have
    // somewhere to go.
    DestroyWindow(frame_);
    g_log = nullptr;
  }
  RECT InFrame(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // A RECT is laid out as two points, so both corners are converted in one call.
    MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  std::vector<std::string> log_;
  HWND frame_ = nullptr;
};

TEST_F(BarsTest, ToolbarButtonsStatesCommandsAndLayout) {
  // A toolbar as the check window builds it: two buttons, a separator, two
  // check buttons, a separator and a placeholder.
  const TBBUTTON buttons[] = {
      {0, 40001, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},  {1, 40002, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},         {2, 40004, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},
      {3, 40005, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0},   {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
      {0, 40003, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
  };
  // The zero button size leaves it to the 20-pixel images: the buttons become 20 + 7 = 27 pixels
  // square and the bar 31 high.
  HWND tb = CreateToolbarEx(frame_, WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_TRANSPARENT, 0x1001, 4, nullptr, 101,
                            buttons, 7, 0, 0, 20, 20, sizeof(TBBUTTON));
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(GetDlgCtrlID(tb), 0x1001);
  EXPECT_EQ(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0), 7);
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 40004, 0), 3);
  // The toolbar lies along the top of its parent, as wide as it.
  RECT r = InFrame(tb);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 400);
  EXPECT_GE(r.bottom - r.top, 27);

  // The transparent style bit can be cleared through the window style.
  SetWindowLongPtrW(tb, GWL_STYLE, GetWindowLongPtrW(tb, GWL_STYLE) & ~static_cast<LONG_PTR>(TBSTYLE_TRANSPARENT));
  EXPECT_EQ(SendMessageW(tb, TB_GETSTYLE, 0, 0) & TBSTYLE_TRANSPARENT, 0);

  // The placeholder becomes an 80-pixel separator; its rectangle follows.
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_STYLE | TBIF_SIZE;
  info.fsStyle = BTNS_SEP;
  info.cx = 80;
  // Without TBIF_BYINDEX in the mask, 40003 is taken as a command id.
  ASSERT_TRUE(SendMessageW(tb, TB_SETBUTTONINFOW, 40003, reinterpret_cast<LPARAM>(&info)));
  RECT item{};
  ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 6, reinterpret_cast<LPARAM>(&item)));
  // The items before it take 27 + 27 + 8 + 27 + 27 + 8 = 124 pixels, so the separator spans 124 to
  // 204.
  EXPECT_EQ(item.right - item.left, 80);
  RECT prev{};
  SendMessageW(tb, TB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&prev));
  EXPECT_EQ(item.left, prev.right);
  // Index 7 is one past the last button. The failed call leaves item as it was, and the combo box
  // below still uses it.
  EXPECT_FALSE(SendMessageW(tb, TB_GETITEMRECT, 7, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(SendMessageW(tb, TB_SETBUTTONINFOW, 99999, reinterpret_cast<LPARAM>(&info)), -1);

  // States: check buttons toggle when clicked, disabled buttons do nothing.
  plat::ui::ClickToolbarButton(tb, 40004);
  EXPECT_EQ(SendMessageW(tb, TB_GETSTATE, 40004, 0), TBSTATE_ENABLED | TBSTATE_CHECKED);
  plat::ui::ClickToolbarButton(tb, 40001);
  // A state of 0 clears the enabled bit, so the next click must leave no entry in the log.
  SendMessageW(tb, TB_SETSTATE, 40002, MAKELPARAM(0, 0));
  plat::ui::ClickToolbarButton(tb, 40002);
  plat::ui::ClickToolbarButton(tb, 40004);
  // Three entries for four clicks. The second click on 40004 sends a command like the first, but
  // clears the check again.
  EXPECT_EQ(log_, (std::vector<std::string>{"COMMAND:40004:0", "COMMAND:40001:0", "COMMAND:40004:0"}));
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONCHECKED, 40004, 0));
  EXPECT_TRUE(SendMessageW(tb, TB_CHECKBUTTON, 40005, TRUE));
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONCHECKED, 40005, 0));
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONENABLED, 40002, 0));
  EXPECT_EQ(SendMessageW(tb, TB_GETSTATE, 12345, 0), -1);
  EXPECT_FALSE(SendMessageW(tb, TB_CHECKBUTTON, 12345, TRUE));

  // A combo box laid over the placeholder reports to the toolbar's owner.
  log_.clear();
  // The combo box is a child of the toolbar, so its notifications go there first and reach the
  // frame only if the toolbar passes them on.
  HWND zoom = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | WS_VSCROLL, item.left,
                              item.top, 80, 200, tb, reinterpret_cast<HMENU>(0x1005), nullptr, nullptr);
  ASSERT_NE(zoom, nullptr);
  SendMessageW(zoom, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"100%"));
  plat::ui::Pick(zoom, 0);
  // 4101 is the control id 0x1005 in decimal. The log is searched rather than compared, as a combo
  // box may send other notifications too.
  EXPECT_NE(std::find(log_.begin(), log_.end(), "COMMAND:4101:" + std::to_string(CBN_SELENDOK)), log_.end());
}

TEST_F(BarsTest, CheckGroupKeepsOneButtonChecked) {
  HWND tb = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD, 0, 0, 0, 0, frame_, nullptr, nullptr, nullptr);
  // Buttons 1 and 2 form the group. Button 3 can be checked but lacks the group style, which ends
  // the run.
  const TBBUTTON group[] = {{0, 1, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECKGROUP, {}, 0, 0},
                            {1, 2, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
                            {2, 3, TBSTATE_ENABLED, BTNS_CHECK, {}, 0, 0}};
  SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  ASSERT_TRUE(SendMessageW(tb, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(group)));
  plat::ui::ClickToolbarButton(tb, 2);
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONCHECKED, 1, 0));
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONCHECKED, 2, 0));
  plat::ui::ClickToolbarButton(tb, 2);  // a checked group button stays checked
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONCHECKED, 2, 0));
  // Button 3 toggles by itself; checking it must not release button 2.
  plat::ui::ClickToolbarButton(tb, 3);
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONCHECKED, 2, 0));  // outside the group
}

TEST_F(BarsTest, StatusBarPartsTextsAndLayout) {
  HWND sb = CreateStatusWindowW(WS_VISIBLE | SBARS_SIZEGRIP, u"Ready", frame_, 0x1004);
  ASSERT_NE(sb, nullptr);
  RECT r = InFrame(sb);
  // The default bar is 22 pixels high, so it lies from 278 to 300.
  EXPECT_EQ(r.bottom, 300);
  EXPECT_EQ(r.right - r.left, 400);
  // The text was given as the window name, so this also shows that the name reaches part 0.
  LRESULT len = SendMessageW(sb, SB_GETTEXTLENGTHW, 0, 0);
  EXPECT_EQ(LOWORD(len), 5);

  // Two parts ending 16 pixels short of the right edge, as the check window sets them.
  int edges[2] = {400 - 16 - 50, 400 - 16};
  ASSERT_TRUE(SendMessageW(sb, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges)));
  // Part number and flags share wParam: 0 is the part, SBT_NOBORDERS the flag, read back below
  // from the high word.
  ASSERT_TRUE(SendMessageW(sb, SB_SETTEXTW, 0 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(u"")));
  ASSERT_TRUE(SendMessageW(sb, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"100%")));
  EXPECT_FALSE(SendMessageW(sb, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(u"x")));
  WCHAR buf[16];
  LRESULT got = SendMessageW(sb, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"100%");
  EXPECT_EQ(LOWORD(got), 4);
  EXPECT_EQ(HIWORD(SendMessageW(sb, SB_GETTEXTLENGTHW, 0, 0)), SBT_NOBORDERS);
  int back[4] = {};
  // There is room for four edges but the bar has two parts, so two are written and the count
  // returned is 2.
  EXPECT_EQ(SendMessageW(sb, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(back)), 2);
  EXPECT_EQ(back[1], 384);
  RECT part{};
  // Part 1 begins after the border, at 334 + 2 = 336, and ends at 384.
  ASSERT_TRUE(SendMessageW(sb, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part)));
  EXPECT_GE(part.left, edges[0]);
  EXPECT_LE(part.right, edges[1]);
  EXPECT_FALSE(SendMessageW(sb, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(edges)));
  // 300 is above the limit of 256 parts. A refused call leaves the two parts in place.
  EXPECT_FALSE(SendMessageW(sb, SB_SETPARTS, 300, reinterpret_cast<LPARAM>(edges)));

  // When the frame grows and passes WM_SIZE on, the bar follows its bottom edge.
  MoveWindow(frame_, 0, 0, 500, 400, FALSE);
  // FrameProc does not pass its size on, so the test does. The zeros do no harm: the bar measures
  // its parent itself.
  SendMessageW(sb, WM_SIZE, 0, 0);
  r = InFrame(sb);
  EXPECT_EQ(r.bottom, 400);
  EXPECT_EQ(r.right, 500);
}

}  // namespace

namespace {

// The picture of `window` (its client area), `w` x `h` pixels.
struct Picture {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Picture(HWND window, int w, int h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // Made to match the screen, not the new memory DC, which starts with a one-bit bitmap and
    // would yield a picture without colours.
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    // Has the window paint itself into the memory DC, so the test does not depend on what is
    // visible on the screen.
    PrintWindow(window, dc, PW_CLIENTONLY);
  }
  ~Picture() {
    // The bitmap must leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

}  // namespace

// What the bars show: the toolbar's buttons with the images of their strip
// (a checked one pressed in, an unavailable one washed out, separators a
// gap) on the button face; the status bar's parts with their texts.
TEST_F(BarsTest, BarsDrawTheirButtonsAndParts) {
  // A strip of two 10 x 10 images: red, then blue; handed over by handle.
  HDC screen = GetDC(nullptr);
  HBITMAP strip = CreateCompatibleBitmap(screen, 20, 10);
  ReleaseDC(nullptr, screen);
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    const RECT red{0, 0, 10, 10}, blue{10, 0, 20, 10};
    HBRUSH r = CreateSolidBrush(RGB(255, 0, 0)), b = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &red, r);
    FillRect(dc, &blue, b);
    DeleteObject(r);
    DeleteObject(b);
    // Takes the strip out of this DC, because the toolbar has to select it into its own while
    // painting.
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  TBBUTTON buttons[4] = {{0, 1, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
                         {0, 0, 0, BTNS_SEP, {}, 0, 0},
                         {1, 2, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECK, {}, 0, 0},
                         {1, 3, 0, BTNS_BUTTON, {}, 0, 0}};
  // With a null module the last bitmap argument is the handle itself, so the strip stays the
  // test's to delete.
  HWND tb = CreateToolbarEx(frame_, WS_VISIBLE, 0x1001, 2, nullptr, reinterpret_cast<UINT_PTR>(strip), buttons, 4, 20,
                            20, 10, 10, sizeof(TBBUTTON));
  ASSERT_NE(tb, nullptr);
  RECT items[4]{};
  // With 20-pixel buttons the items span 0 to 20, 20 to 28, 28 to 48 and 48 to 68.
  for (int i = 0; i < 4; ++i) SendMessageW(tb, TB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&items[i]));
  auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
  {
    Picture p(tb, 400, 30);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The 10-pixel image sits 5 pixels inside its button, so the button's centre lies well within
    // the red.
    EXPECT_EQ(p.At(centre(items[0]).x, centre(items[0]).y), RGB(255, 0, 0));
    EXPECT_EQ(p.At(centre(items[1]).x, centre(items[1]).y), face) << "a separator is a gap";
    // Checked: the image one pixel down and right, in a sunken frame.
    EXPECT_EQ(p.At(centre(items[2]).x + 1, centre(items[2]).y + 1), RGB(0, 0, 255));
    // The corner pixel belongs to the sunken frame, which only a checked or pressed button has.
    EXPECT_NE(p.At(items[2].left, items[2].top), face);
    // Unavailable: the blue washed towards the face.
    const COLORREF washed = p.At(centre(items[3]).x, centre(items[3]).y);
    EXPECT_NE(washed, RGB(0, 0, 255));
    // The exact shade depends on the system's face colour, so only the remaining blue tint is
    // tested.
    EXPECT_GT(GetBValue(washed), GetRValue(washed));
    EXPECT_EQ(p.At(399, 5), face);
  }
  // The toolbar goes before its strip, so that it can't paint from a deleted bitmap.
  DestroyWindow(tb);
  DeleteObject(strip);

  HWND sb = CreateStatusWindowW(WS_VISIBLE, u"", frame_, 0x1004);
  ASSERT_NE(sb, nullptr);
  int edges[2] = {300, 384};
  SendMessageW(sb, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
  SendMessageW(sb, SB_SETTEXTW, 0 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(u""));
  SendMessageW(sb, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"100%"));
  RECT rc{};
  GetClientRect(sb, &rc);
  Picture p(sb, rc.right, rc.bottom);
  // Counts dark pixels in columns x0 up to x1, leaving out 4 rows at the top and bottom to keep
  // clear of the frame.
  auto inked = [&](int x0, int x1) {
    int n = 0;
    for (int y = 4; y < rc.bottom - 4; ++y)
      for (int x = x0; x < x1; ++x) {
        const COLORREF c = p.At(x, y);
        // The comparison adds 1 for a pixel whose three channels sum to less than 384, that is,
        // average below 128.
        n += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128;  // the text's ink
      }
    return n;
  };
  EXPECT_EQ(inked(2, 298), 0) << "the empty first part";
  EXPECT_GT(inked(302, 382), 10) << "the zoom's text";
  // x = 300 is where the first part ends and the left line of the second part's frame is drawn.
  EXPECT_NE(p.At(300, rc.bottom / 2), GetSysColor(COLOR_BTNFACE)) << "the second part's frame";
  // Row 1 lies above the parts, which start 2 pixels down, so only the background shows there.
  EXPECT_EQ(p.At(150, 1), GetSysColor(COLOR_BTNFACE));
}
