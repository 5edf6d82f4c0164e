// The cover-sheet check window as the cover-sheet dialog opens it: the
// library loaded from the package, its export called with a picture, and
// the window driven through the modal hook as a user drives it (the zoom
// box, the menu, the toolbar, the keys, the scroll bars), its view drawn
// into a picture and measured.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "check_window_exports.h"
#include "plat/commctrl.h"
#include "plat/exports.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/user.h"

namespace {

constexpr int kZoomIn = 40001, kZoomOut = 40002, kWholePage = 40004, kWholeWidth = 40005;

class CheckWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_Z.DLL").c_str());
    ASSERT_NE(library_, nullptr);
    show_ = GET_EXPORT(library_, DispCheckFcsWindow);
    ASSERT_NE(show_, nullptr);
    owner_ = CreateWindowExW(0, u"#32770", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
    // An A4 sheet with a black block 20 to 60 mm from the left, 40 to 70 mm
    // from the top.
    HDC screen = GetDC(nullptr);
    const RECT frame{0, 0, 21000, 29700};
    HDC dc = CreateEnhMetaFileW(screen, nullptr, &frame, nullptr);
    SetMapMode(dc, MM_HIMETRIC);
    const RECT block{2000, -4000, 6000, -7000};
    FillRect(dc, &block, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    picture_ = CloseEnhMetaFile(dc);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(picture_, nullptr);
  }
  void TearDown() override {
    plat::ui::OnModal({});
    if (picture_) DeleteEnhMetaFile(picture_);
    if (owner_) DestroyWindow(owner_);
    if (library_) FreeLibrary(library_);
  }

  int Run(std::function<void(HWND)> script, HENHMETAFILE picture) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      if (m.kind == plat::ui::ModalKind::Dialog && m.hwnd) script(m.hwnd);
    });
    const int r = show_(owner_, picture, 1, 70, 30);
    plat::ui::OnModal({});
    return r;
  }

  static HWND View(HWND main) { return GetDlgItem(main, 0x1002); }
  static HWND Toolbar(HWND main) { return GetDlgItem(main, 0x1001); }
  static HWND ZoomBox(HWND main) { return GetDlgItem(Toolbar(main), 0x1005); }
  static std::u16string Text(HWND w) {
    WCHAR t[300] = {};
    GetWindowTextW(w, t, 300);
    return t;
  }
  static std::u16string Status(HWND main) {
    WCHAR t[64] = {};
    SendMessageW(GetDlgItem(main, 0x1004), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(t));
    return t;
  }
  // The zoom typed into the zoom box and Enter pressed there.
  static void TypeZoom(HWND main, const std::u16string& text) {
    SetFocus(ZoomBox(main));
    SetWindowTextW(ZoomBox(main), text.c_str());
    SendMessageW(main, WM_COMMAND, IDOK, 0);  // what the window's Enter key gives
  }
  static bool ToolbarChecked(HWND main, int id) {
    return SendMessageW(Toolbar(main), TB_GETSTATE, id, 0) & TBSTATE_CHECKED;
  }
  static bool MenuChecked(HWND main, int id) {
    HMENU zoom = GetSubMenu(GetMenu(main), 0);
    SendMessageW(main, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(zoom), 0);
    return GetMenuState(zoom, id, MF_BYCOMMAND) & MF_CHECKED;
  }
  // The black block of the view's picture: its box in view pixels.
  static RECT Block(HWND view) {
    RECT c{};
    GetClientRect(view, &c);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = c.right;
    bi.bmiHeader.biHeight = -c.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PrintWindow(view, dc, PW_CLIENTONLY);
    RECT box{c.right, c.bottom, -1, -1};
    const auto* px = static_cast<const uint32_t*>(bits);
    // Black pixels whose neighbours are all black: the block, not the
    // page's one-pixel frame (the box is one pixel in on each side).
    auto black = [&](LONG x, LONG y) { return (px[y * c.right + x] & 0xFFFFFF) == 0; };
    for (LONG y = 1; y + 1 < c.bottom; ++y)
      for (LONG x = 1; x + 1 < c.right; ++x) {
        bool all = true;
        for (LONG dy = -1; dy <= 1 && all; ++dy)
          for (LONG dx = -1; dx <= 1 && all; ++dx) all = black(x + dx, y + dy);
        if (all) box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return box;
  }

  HMODULE library_ = nullptr;
  decltype(&DispCheckFcsWindow) show_ = nullptr;
  HWND owner_ = nullptr;
  HENHMETAFILE picture_ = nullptr;
};

// No picture: nothing is shown and the owner is left alone.
TEST_F(CheckWindow, NoPictureShowsNothing) {
  bool shown = false;
  EXPECT_EQ(Run([&](HWND) { shown = true; }, nullptr), 0);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

// The window opens on the whole page with the model's texts and the image
// position; the zoom follows the zoom box, the menu and the toolbar; Esc in
// the zoom box closes it and the owner is usable again.
TEST_F(CheckWindow, ZoomFollowsTheBoxTheMenuAndTheToolbar) {
  struct Seen {
    std::u16string title, position, close;
    bool ownerDisabled = false, pageChecked = false, pageMenuChecked = false;
    std::u16string fitted, fittedStatus;
    std::vector<std::u16string> zooms;
    bool widthChecked = false, noneChecked = false;
  } seen;
  const int r = Run(
      [&](HWND main) {
        seen.title = Text(main);
        HWND bar = GetWindow(GetDlgItem(main, 0x1003), GW_CHILD);
        seen.position = Text(GetDlgItem(bar, 1001));
        seen.close = Text(GetDlgItem(bar, 2));
        seen.ownerDisabled = !IsWindowEnabled(owner_);
        seen.pageChecked = ToolbarChecked(main, kWholePage);
        seen.pageMenuChecked = MenuChecked(main, kWholePage);
        seen.fitted = Text(ZoomBox(main));
        seen.fittedStatus = Status(main);
        const struct {
          std::function<void()> act;
        } steps[] = {
            {[&] { TypeZoom(main, u"120"); }},
            {[&] { SendMessageW(main, WM_COMMAND, kZoomIn, 0); }},   // 150
            {[&] { TypeZoom(main, u"120"); SendMessageW(main, WM_COMMAND, kZoomOut, 0); }},  // 100
            {[&] { TypeZoom(main, u"7"); }},                        // refused: stays 100
            {[&] { TypeZoom(main, u" 75%"); }},                     // 75
            {[&] { TypeZoom(main, u"500"); SendMessageW(main, WM_COMMAND, kZoomIn, 0); }},   // stays 500
            {[&] { TypeZoom(main, u"10"); SendMessageW(main, WM_COMMAND, kZoomOut, 0); }},   // stays 10
            {[&] { SetFocus(main); SetWindowTextW(ZoomBox(main), u"300"); SendMessageW(main, WM_COMMAND, IDOK, 0); }},
        };
        for (const auto& s : steps) {
          s.act();
          seen.zooms.push_back(Text(ZoomBox(main)) + u"/" + Status(main));
        }
        plat::ui::ClickToolbarButton(Toolbar(main), kWholeWidth);
        seen.widthChecked = MenuChecked(main, kWholeWidth) && !MenuChecked(main, kWholePage);
        const std::u16string widthZoom = Text(ZoomBox(main));
        plat::ui::ClickToolbarButton(Toolbar(main), kWholeWidth);
        seen.noneChecked = !MenuChecked(main, kWholeWidth) && !MenuChecked(main, kWholePage) &&
                           Text(ZoomBox(main)) == widthZoom;
        // Esc where the zoom box has the focus.
        SetFocus(ZoomBox(main));
        PostMessageW(ZoomBox(main), WM_KEYDOWN, VK_ESCAPE, 0);
      },
      picture_);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen.title, u"Check the Fax Cover Sheet") << "the model's title";
  EXPECT_EQ(seen.position, u"Image position X 70 Y 30");
  EXPECT_EQ(seen.close, u"Close");
  EXPECT_TRUE(seen.ownerDisabled);
  EXPECT_TRUE(seen.pageChecked);
  EXPECT_TRUE(seen.pageMenuChecked);
  EXPECT_EQ(seen.fitted, seen.fittedStatus);
  EXPECT_EQ(seen.zooms, (std::vector<std::u16string>{u"120%/120%", u"150%/150%", u"100%/100%", u"100%/100%",
                                                     u"75%/75%", u"500%/500%", u"10%/10%", u"10%/10%"}));
  EXPECT_TRUE(seen.widthChecked);
  EXPECT_TRUE(seen.noneChecked);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

// The whole page fits the view and stays centred as the window is resized;
// a tiny window gives 10 %, never less. At a zoom of its own the page stands
// at 8, 8 and scrolls: a line is 10 pixels, the end is the range less the
// view, and the picture moves by what was scrolled. Twice the zoom draws
// the block twice as wide.
TEST_F(CheckWindow, TheViewFitsScrollsAndScales) {
  RECT fitted{}, at100{}, scrolled{}, at200{};
  LONG centreDrift = 0;
  int lineStep = 0, bottomPos = 0, bottomExpected = 0;
  std::u16string tiny;
  Run(
      [&](HWND main) {
        HWND view = View(main);
        SetWindowPos(main, nullptr, 0, 0, 600, 700, SWP_NOMOVE | SWP_NOZORDER);
        fitted = Block(view);
        RECT c{};
        GetClientRect(view, &c);
        SetWindowPos(main, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
        const RECT wider = Block(view);
        RECT c2{};
        GetClientRect(view, &c2);
        // The block keeps its place against the view's centre.
        centreDrift = (wider.left - c2.right / 2) - (fitted.left - c.right / 2);
        TypeZoom(main, u"100");
        at100 = Block(view);
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
        lineStep = GetScrollPos(view, SB_VERT);
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 120), 0);
        scrolled = Block(view);
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(view, SB_VERT, &si);
        bottomPos = si.nPos;
        bottomExpected = si.nMax - int(si.nPage);
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
        TypeZoom(main, u"200");
        at200 = Block(view);
        plat::ui::ClickToolbarButton(Toolbar(main), kWholePage);
        SetWindowPos(main, nullptr, 0, 0, 120, 160, SWP_NOMOVE | SWP_NOZORDER);
        tiny = Text(ZoomBox(main));
        SendMessageW(main, WM_CLOSE, 0, 0);
      },
      picture_);
  EXPECT_GT(fitted.right, fitted.left) << "the block is drawn";
  EXPECT_LE(std::abs(centreDrift), 1);
  EXPECT_EQ(lineStep, 10);
  EXPECT_EQ(scrolled.top, at100.top - 120);
  EXPECT_EQ(scrolled.left, at100.left);
  EXPECT_EQ(bottomPos, bottomExpected);
  EXPECT_NEAR(double(at200.right - at200.left + 3), 2.0 * (at100.right - at100.left + 3), 3.0);
  EXPECT_EQ(tiny, u"10%");
}

}  // namespace
