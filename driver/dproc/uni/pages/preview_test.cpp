// The paper view probed at the pixels where the sheet, the N-up cells, the
// staple marks and the watermark must be, for a table of settings; and the
// held value of a change that is being resolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "model/disp_strings.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "model/paper_list.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/preview.h"
#include "plat/resource.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/output_paper.h"
#include "settings/sheet_geometry.h"

namespace page_test {
namespace {

using PaperView = PageSheet;
using Preview = PageSheet::Preview;

COLORREF Rgb(int r, int g, int b) { return RGB(r, g, b); }
bool IsDark(COLORREF c) { return GetRValue(c) < 60 && GetGValue(c) < 60 && GetBValue(c) < 60; }
// Text is drawn smoothed: its pixels lie between the colour and the page.
bool IsReddish(COLORREF c) { return GetRValue(c) > 180 && GetGValue(c) < 110 && GetBValue(c) < 110; }
bool IsMidGrey(COLORREF c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return std::abs(r - g) < 6 && std::abs(g - b) < 6 && r >= 60 && r <= 120;
}

// Where the layers of the paper view lie for a sheet of w x h in a preview
// of the given client size (the placement rule of the sheet picture).
struct Geometry {
  RECT sheet, content;
};
Geometry Place(const RECT& client, int w, int h) {
  RECT inner = client;
  InflateRect(&inner, -2, -2);
  const int x = inner.left + (inner.right - inner.left + 4 - w) / 2;
  const int y = inner.top + 27 + (inner.bottom - inner.top + 4 - h - 27) / 2;
  return {{x, y, x + w, y + h}, {x, y, x + w - 4, y + h - 4}};
}

struct Case {
  const char* name;
  std::function<void(OEMDEV&)> set;
  std::function<void(const PageSheet::Preview&, const Geometry& portrait, const Geometry& landscape)> probe;
};

TEST_F(PaperView, ProbesOfTheLayersForATableOfSettings) {
  const Case cases[] = {
      {"plain portrait sheet",
       [](OEMDEV& s) { s.nOrientation = 1; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         EXPECT_EQ(p.At(g.content.left + 2, g.content.top + 2), Rgb(255, 255, 255)) << "the sheet";
         EXPECT_EQ(p.At(g.sheet.right - 2, g.sheet.bottom - 2), Rgb(80, 80, 80)) << "its shadow";
         EXPECT_EQ(p.At(4, p.client.bottom - 5), Rgb(120, 140, 170)) << "the background";
         EXPECT_EQ(p.At(g.content.left + 2, g.content.top + 2), p.At(g.content.right - 3, g.content.top + 2));
       }},
      {"landscape sheet",
       [](OEMDEV& s) { s.nOrientation = 2; },
       [](const Preview& p, const Geometry& portrait, const Geometry& l) {
         EXPECT_EQ(p.At(l.content.left + 2, l.content.top + 2), Rgb(255, 255, 255));
         EXPECT_EQ(p.At(l.sheet.right - 2, l.sheet.bottom - 2), Rgb(80, 80, 80));
         EXPECT_EQ(p.At(portrait.sheet.left + 3, portrait.sheet.bottom - 6), Rgb(120, 140, 170))
             << "no portrait sheet below the landscape one";
       }},
      {"2up turns a portrait document's sheet",
       [](OEMDEV& s) { s.nOrientation = 1, s.bNup = 1, s.nNup = 1; },
       [](const Preview& p, const Geometry&, const Geometry& l) {
         EXPECT_EQ(p.At(l.sheet.right - 2, l.sheet.bottom - 2), Rgb(80, 80, 80));
       }},
      {"4up cells with their borders",
       [](OEMDEV& s) { s.nOrientation = 1, s.bNup = 1, s.nNup = 2, s.bNupBorder_ui = 1, s.bPageBorder = 1; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         // The frame (67 x 95) and its dividers centred on the content.
         const int cx = (g.content.left + g.content.right) / 2, cy = (g.content.top + g.content.bottom) / 2;
         const int left = cx - 67 / 2, top = cy - 95 / 2;
         EXPECT_TRUE(IsDark(p.At(left, cy + 10))) << "the frame's left edge";
         EXPECT_TRUE(IsDark(p.At(left + 67 / 2, top + 10))) << "the vertical divider";
         EXPECT_TRUE(IsDark(p.At(left + 10, top + 95 / 2))) << "the horizontal divider";
         EXPECT_FALSE(IsDark(p.At(left + 67 / 4, top + 1))) << "inside a cell";
       }},
      {"a staple at the top left of a left-bound portrait sheet",
       [](OEMDEV& s) { s.nOrientation = 1, s.bStaple = 1, s.nStapleMode = 1, s.nBinding = kLeftBinding, s.nCopies = 2; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         EXPECT_TRUE(IsDark(p.At(g.content.left + 1 + 4, g.content.top + 1 + 4))) << "the staple";
         EXPECT_EQ(p.At(g.content.right - 4, g.content.top + 5), Rgb(255, 255, 255)) << "none at the right";
       }},
      {"no staple without stapling",
       [](OEMDEV& s) { s.nOrientation = 1, s.bStaple = 0, s.nBinding = kLeftBinding; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         EXPECT_EQ(p.At(g.content.left + 5, g.content.top + 5), Rgb(255, 255, 255));
       }},
      {"three punch holes at the top of a top-bound portrait sheet",
       [](OEMDEV& s) { s.nOrientation = 1, s.bPunch = 1, s.nPunchNum = 2, s.nBinding = kTopBinding; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         // The 87 x 9 strip at the top left of the content, holes at a quarter,
         // the middle and three quarters of it.
         const int left = g.content.left + 1, top = g.content.top + 1;
         EXPECT_EQ(p.At(left + 87 / 2, top + 4), Rgb(80, 80, 80)) << "the middle hole";
         EXPECT_EQ(p.At(left + 87 / 4, top + 4), Rgb(80, 80, 80)) << "the first hole";
         EXPECT_EQ(p.At(left + 32, top + 4), Rgb(255, 255, 255)) << "between the holes";
       }},
      {"no punch holes without punching",
       [](OEMDEV& s) { s.nOrientation = 1, s.bPunch = 0, s.nPunchNum = 2, s.nBinding = kTopBinding; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         EXPECT_EQ(p.At(g.content.left + 1 + 87 / 2, g.content.top + 5), Rgb(255, 255, 255));
       }},
      {"a thin binding line on the left of a left-bound portrait sheet",
       [](OEMDEV& s) { s.nOrientation = 1, s.bBinding = 0, s.nBinding = kLeftBinding; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         const int left = g.content.left + 1, mid = (g.content.top + g.content.bottom) / 2;
         EXPECT_EQ(p.At(left + 2, mid), Rgb(160, 160, 160)) << "the line";
         EXPECT_EQ(p.At(left + 3, mid), Rgb(255, 255, 255)) << "only one pixel wide";
       }},
      {"a thick binding band on the right of a right-bound portrait sheet",
       [](OEMDEV& s) { s.nOrientation = 1, s.bBinding = 1, s.nBinding = kRightBinding; },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         // The 7-pixel strip ends at the content's right edge less one.
         const int right = g.content.right - 1, mid = (g.content.top + g.content.bottom) / 2;
         EXPECT_EQ(p.At(right - 7 + 2, mid), Rgb(160, 160, 160));
         EXPECT_EQ(p.At(right - 7 + 4, mid), Rgb(160, 160, 160));
         EXPECT_EQ(p.At(right - 7 + 1, mid), Rgb(255, 255, 255));
         EXPECT_EQ(p.At(g.content.left + 3, mid), Rgb(255, 255, 255)) << "nothing on the left";
       }},
      {"a red watermark over the page",
       [](OEMDEV& s) {
         s.nOrientation = 1, s.nColorMode = 0, s.bWmk = 1, s.WmkInfo.crColor = static_cast<INT32>(RGB(255, 0, 0));
         s.WmkInfo.nAngle = 0, s.WmkInfo.bBkGrnd = 0;
       },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         int red = 0;
         for (int y = g.content.top; y < g.content.bottom; ++y)
           for (int x = g.content.left; x < g.content.right; ++x)
             if (IsReddish(p.At(x, y))) ++red;
         EXPECT_GT(red, 10) << "the asterisks in the watermark's colour";
       }},
      {"the watermark turns grey in monochrome",
       [](OEMDEV& s) {
         s.nOrientation = 1, s.nColorMode = 1, s.bWmk = 1, s.WmkInfo.crColor = static_cast<INT32>(RGB(255, 0, 0));
         s.WmkInfo.nAngle = 0, s.WmkInfo.bBkGrnd = 0;
       },
       [](const Preview& p, const Geometry& g, const Geometry&) {
         // Above the page number badge only: the badge has a grey border.
         int red = 0, grey = 0;
         for (int y = g.content.top; y < (g.content.top + g.content.bottom) / 2 + 8; ++y)
           for (int x = g.content.left; x < g.content.right; ++x) {
             if (IsReddish(p.At(x, y))) ++red;
             if (IsMidGrey(p.At(x, y))) ++grey;
           }
         EXPECT_EQ(red, 0);
         EXPECT_GT(grey, 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    s() = g_DefaultDocSettings;
    c.set(s());
    const OEMDEV wanted = s();
    Open();
    // The activation's rules may normalise: the case's own fields stand.
    s().nOrientation = wanted.nOrientation, s().bNup = wanted.bNup, s().nNup = wanted.nNup;
    s().bStaple = wanted.bStaple, s().nStapleMode = wanted.nStapleMode, s().nBinding = wanted.nBinding;
    s().bWmk = wanted.bWmk, s().nColorMode = wanted.nColorMode;
    s().bPunch = wanted.bPunch, s().nPunchNum = wanted.nPunchNum, s().bBinding = wanted.bBinding;
    Preview p = PaintPreview();
    c.probe(p, Place(p.client, 93, 121), Place(p.client, 121, 93));
    if (::testing::Test::HasFailure()) plat::gdi::SavePng(p.dc, (std::string("/tmp/preview_") + c.name + ".png").c_str());
    Release(p);
  }
}

// The overlay mark lies over the page content (drawn into it), centred.
TEST_F(PaperView, TheOverlayMarkLiesOverThePage) {
  ASSERT_EQ(g_pModelTable->nOverlayDlgType, 1);
  s().nOrientation = 1;
  Open();
  auto probe = [&](BYTE overlay) {
    s().bOverlay = overlay;
    Preview p = PaintPreview();
    const Geometry g = Place(p.client, 93, 121);
    const int cx = (g.content.left + g.content.right) / 2, cy = (g.content.top + g.content.bottom) / 2;
    // The mark's left frame line (71 x 99 centred on the content).
    const COLORREF c = p.At(cx - 71 / 2, cy);
    Release(p);
    return c;
  };
  const COLORREF without = probe(0), with = probe(1);
  EXPECT_NE(with, without);
  EXPECT_EQ(GetRValue(with), 0) << "blue over the page";
  EXPECT_GT(GetBValue(with), 0);
}

// A model that binds on four named edges draws its strips by the raw
// binding and never draws punch holes.
TEST_F(PaperView, AFourEdgeBindingModelDrawsNoPunchHoles) {
  const INT32 saved = g_pModelTable->b4Bind;
  g_pModelTable->b4Bind = 1;
  s().nOrientation = 1, s().bPunch = 1, s().nPunchNum = 2, s().nBinding = 2;
  Open();
  s().bPunch = 1, s().nPunchNum = 2, s().nBinding = 2, s().bBinding = 0;
  Preview p = PaintPreview();
  const Geometry g = Place(p.client, 93, 121);
  const int left = g.content.left + 1, top = g.content.top + 1;
  EXPECT_EQ(p.At(left + 87 / 2, top + 4), Rgb(255, 255, 255)) << "no hole";
  // Binding 2: the long horizontal strip (115 x 5) at the top left, its line in row 2.
  EXPECT_EQ(p.At(left + 40, top + 2), Rgb(160, 160, 160));
  Release(p);
  g_pModelTable->b4Bind = saved;
}

// The sample model's staple and punch entries, chosen on the Finishing page
// of a left-bound portrait document, draw what their names say: a staple
// strip lies along the content's left edge (one staple at its top, two at
// about a third and two thirds of it), a punch strip beside it.
TEST_F(PaperView, TheSampleFinishingEntriesDrawWhatTheyName) {
  s().nOrientation = 1, s().nCopies = 2;
  OpenSingle(110, Prc_DocFinishingProc_T2);
  struct Case {
    int check, combo;
    const char* key;
    bool corner, pair;  // a staple or hole in the corner; two along the edge
  } cases[] = {
      {1026, 1047, "StapleOff", false, false},     {1026, 1047, "OneStapleLeftTop", true, false},
      {1026, 1047, "TwoStaplesLeft", false, true}, {1029, 1050, "PunchOff", false, false},
      {1029, 1050, "TwoHolesLeft", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    if (!Checked(c.check)) Click(c.check);
    ASSERT_TRUE(PickKey(c.combo, c.key));
    Preview p = PaintPreview();
    const Geometry g = Place(p.client, 93, 121);
    const int left = g.content.left + 1, top = g.content.top + 1;
    auto marked = [&](int y) { return p.At(left + 4, top + y) != Rgb(255, 255, 255); };
    EXPECT_EQ(marked(4), c.corner) << "the corner";
    EXPECT_EQ(marked(38), c.pair) << "a third down the edge";
    EXPECT_EQ(marked(76), c.pair) << "two thirds down the edge";
    Release(p);
    Click(c.check);  // off again for the next entry
  }
}

// While a change is resolved the preview shows the held value; the paint
// never leaves it in the settings.
TEST_F(PaperView, AHeldOrientationIsDrawnAndNotKept) {
  s().nOrientation = 2;
  Open();
  const void* ctx = GetDlgUserData(Page());
  page::RaiseHoldSlot(ctx, page::kHoldOrientation);  // holds landscape
  s().nOrientation = 1;
  Preview p = PaintPreview();
  const Geometry l = Place(p.client, 121, 93);
  EXPECT_EQ(p.At(l.sheet.right - 2, l.sheet.bottom - 2), Rgb(80, 80, 80)) << "the landscape sheet is drawn";
  EXPECT_EQ(s().nOrientation, 1) << "the settings keep the new value";
  Release(p);
  page::LowerHoldSlot(ctx, page::kHoldOrientation);
}

// The colour cell of the function icon grid follows the colour mode; the job
// cell is there while the model keeps jobs.
TEST_F(PaperView, TheIconGridShowsTheColourModeAndTheJobCell) {
  for (BYTE mode : {0, 1}) {
    SCOPED_TRACE(mode);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    s().nColorMode = mode;
    Open();
    s().nColorMode = mode;
    HWND grid = Ctl(1123);
    InvalidateRect(grid, nullptr, FALSE);
    UpdateWindow(grid);
    HDC dc = GetDC(grid);
    RECT rc{};
    GetClientRect(grid, &rc);
    const int cw = (rc.right - 6) / 5, ch = (rc.bottom - 6) / 3;
    EXPECT_EQ(GetPixel(dc, 3 + 3, 3 + 2 * ch + 3), mode == 0 ? Rgb(0, 90, 200) : Rgb(80, 80, 80)) << "colour cell";
    EXPECT_NE(GetPixel(dc, 3 + 3, 3 + 3), Rgb(255, 255, 255)) << "job cell";
    EXPECT_EQ(GetPixel(dc, 3 + cw + cw / 2, 3 + ch + ch / 2), Rgb(255, 255, 255)) << "cell 1, 1 stays blank";
    ReleaseDC(grid, dc);
  }
}

// The preview control is subclassed at init: scroll requests move its bars
// within their range, every other message reaches the control (the paper
// view tests above paint through it), and activation sets the bars back.
TEST_F(PaperView, ScrollRequestsMoveThePreviewsBarsWithinTheirRange) {
  Open();
  HWND control = Ctl(1235);
  ASSERT_EQ(GetWindowLongPtrW(control, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(PreviewScrollProc));
  EXPECT_FALSE(IsWindowEnabled(control)) << "nothing to scroll: the control is disabled";
  const BYTE* ui = GetSheetUiState(GetDlgUserData(Page()));
  auto uiInt = [&](size_t offset) {
    INT32 v;
    std::memcpy(&v, ui + offset, sizeof v);
    return v;
  };
  struct {
    const char* name;
    int bar, maxRange, page, start;
    WPARAM request;
    int expected;
  } cases[] = {
      {"line right", SB_HORZ, 300, 100, 50, SB_LINERIGHT, 60},
      {"line left at the start stays", SB_HORZ, 300, 100, 0, SB_LINELEFT, 0},
      {"page down", SB_VERT, 300, 100, 50, SB_PAGEDOWN, 150},
      {"page down past the end stops at the largest", SB_VERT, 300, 100, 150, SB_PAGEDOWN, 200},
      {"thumb track", SB_HORZ, 300, 100, 0, MAKEWPARAM(SB_THUMBTRACK, 120), 120},
      {"thumb track past the end", SB_HORZ, 300, 100, 0, MAKEWPARAM(SB_THUMBTRACK, 500), 200},
      {"thumb track on a bar of range 0", SB_HORZ, 0, 0, 0, MAKEWPARAM(SB_THUMBTRACK, 500), 0},
      {"bottom", SB_VERT, 300, 100, 0, SB_BOTTOM, 200},
      {"top", SB_VERT, 300, 100, 170, SB_TOP, 0},
      {"end scroll changes nothing", SB_HORZ, 300, 100, 70, 8 /* SB_ENDSCROLL */, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, c.maxRange, static_cast<UINT>(c.page), c.start, 0};
    SetScrollInfo(control, c.bar, &si, FALSE);
    EXPECT_EQ(SendMessageW(control, c.bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, c.request, 0), 0);
    EXPECT_EQ(GetScrollPos(control, c.bar), c.expected);
    EXPECT_EQ(uiInt(sheet::kUiMyTabContext - 4 * (c.bar == SB_HORZ ? 2 : 1)), c.expected) << "kept in the sheet";
    EXPECT_EQ(uiInt(sheet::kUiMyTabContext - 12), 1) << "marked changed";
  }
  // Activation sets both bars back to nothing to scroll.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 300, 100, 120, 0};
  SetScrollInfo(control, SB_HORZ, &si, FALSE);
  SetScrollInfo(control, SB_VERT, &si, FALSE);
  EnableWindow(control, TRUE);
  Notify(PSN_SETACTIVE);
  SCROLLINFO got{sizeof got, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  for (int bar : {SB_HORZ, SB_VERT}) {
    GetScrollInfo(control, bar, &got);
    EXPECT_EQ(got.nMax, 0);
    EXPECT_EQ(got.nPage, 0u);
    EXPECT_EQ(got.nPos, 0);
  }
  EXPECT_FALSE(IsWindowEnabled(control));
}

// The printer view is drawn at the preview control's scroll position: the
// device picture moves with the bars, the sunken frame stays.
TEST_F(PaperView, ThePrinterViewFollowsTheScrollPosition) {
  Open();
  const void* ctx = GetDlgUserData(Page());
  // This kit's package has no device library: the W kit's draws the view.
  const bool bound = DeviceLibraryModule() == nullptr;
  if (bound) BindDeviceLibrary((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAW_D.DLL").c_str());
  ASSERT_NE(DeviceLibraryEntry(kDrawPrinterView), nullptr) << "the device library draws the printer view";
  page::WriteUiInt(ctx, page::kUiPrinterViewShown, 1);
  HWND control = Ctl(1235);
  auto grab = [&] {
    Preview p = PaintPreview();
    std::vector<COLORREF> pixels;
    for (int y = 0; y < p.client.bottom; ++y)
      for (int x = 0; x < p.client.right; ++x) pixels.push_back(p.At(x, y));
    const int w = p.client.right;
    Release(p);
    return std::make_pair(w, pixels);
  };
  const auto [w, still] = grab();
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 0, 0};
  SetScrollInfo(control, SB_HORZ, &si, FALSE);
  SetScrollInfo(control, SB_VERT, &si, FALSE);
  SendMessageW(control, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 7), 0);
  SendMessageW(control, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5), 0);
  const auto [w2, moved] = grab();
  ASSERT_EQ(w, w2);
  const int h = static_cast<int>(still.size()) / w;
  int differing = 0, shifted = 0;
  for (int y = 10; y < h - 20; ++y)
    for (int x = 10; x < w - 20; ++x) {
      differing += still[y * w + x] != moved[y * w + x];
      shifted += moved[y * w + x] == still[(y + 5) * w + x + 7];
    }
  const int inner = (h - 30) * (w - 30);
  EXPECT_GT(differing, 0) << "the picture moved";
  EXPECT_EQ(shifted, inner) << "by the scroll position";
  EXPECT_EQ(moved[1 * w + w / 2], still[1 * w + w / 2]) << "the frame stays";
  page::WriteUiInt(ctx, page::kUiPrinterViewShown, 0);
  if (bound) UnbindDeviceLibrary();
}

// The view switch names the view it leads to, in the model's words, on the
// Basic and the Layout page alike; a view the model names nothing keeps the
// button's text as it stands.
TEST_F(PaperView, TheViewSwitchNamesTheOtherView) {
  Open();
  const void* ctx = GetDlgUserData(Page());
  EXPECT_EQ(Text(kViewSwitchButton), u"View Printer");
  Click(kViewSwitchButton);
  EXPECT_EQ(page::ReadUiInt(ctx, page::kUiPrinterViewShown), 1);
  EXPECT_EQ(Text(kViewSwitchButton), u"View Paper");
  ShowPage(1);
  EXPECT_EQ(Text(kViewSwitchButton), u"View Paper") << "the Layout page shows the same view";
  Click(kViewSwitchButton);
  EXPECT_EQ(Text(kViewSwitchButton), u"View Printer");

  DlgDispString* common = FindDispStringTable("Property_0");
  ASSERT_NE(common, nullptr);
  DlgDispString* paper = nullptr;
  for (DlgDispString* r = common; r->szKey[0]; ++r)
    if (std::strcmp(r->szKey, "ViewPaper") == 0) paper = r;
  ASSERT_NE(paper, nullptr);
  const DlgDispString kept = *paper;
  std::memset(paper->szText, 0, sizeof paper->szText);
  Click(kViewSwitchButton);
  EXPECT_EQ(Text(kViewSwitchButton), u"View Printer") << "no text found: the button keeps its own";
  *paper = kept;
  Click(kViewSwitchButton);
}

// The page as the window system shows it, and the pixels of one control.
std::vector<COLORREF> ControlPixels(HWND page, int id) {
  RECT rc{};
  GetClientRect(page, &rc);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  PrintWindow(page, dc, PW_CLIENTONLY);
  RECT c{};
  GetWindowRect(GetDlgItem(page, id), &c);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&c), 2);
  std::vector<COLORREF> out;
  for (int y = c.top; y < c.bottom; ++y)
    for (int x = c.left; x < c.right; ++x) out.push_back(GetPixel(dc, x, y));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}
int CountOf(const std::vector<COLORREF>& pixels, COLORREF colour) {
  return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
}

// The pictures beside the Basic page's controls and in the Layout page's
// lists show what is chosen: each is a picture (paper white and the blue of
// its marks), and it changes with the setting it shows.
TEST_F(PaperView, ThePagesPicturesShowWhatIsChosen) {
  const COLORREF white = RGB(255, 255, 255), blue = RGB(0, 90, 200), printerGrey = RGB(215, 215, 215);
  Open();
  ShowWindow(sheet, SW_SHOW);
  Pump();
  struct Case {
    int picture;
    int button;  // clicked to change what it shows
  } cases[] = {{1211, 1023}, {1203, 1014}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::vector<COLORREF> before = ControlPixels(Page(), c.picture);
    EXPECT_GT(CountOf(before, white), 20) << "a sheet is drawn";
    Click(c.button);
    const std::vector<COLORREF> after = ControlPixels(Page(), c.picture);
    EXPECT_GT(CountOf(after, white), 20);
    EXPECT_NE(before, after) << "the picture follows the setting";
  }
  EXPECT_GT(CountOf(ControlPixels(Page(), 1211), blue), 5) << "the turned sheet's letter";
  EXPECT_GT(CountOf(ControlPixels(Page(), 1141), white), 5) << "the output-size mark";
  EXPECT_GT(CountOf(ControlPixels(Page(), 1138), printerGrey), 50) << "the output method's printer";

  ShowPage(1);
  Click(1779);  // N-up on
  ASSERT_TRUE(PickKey(1025, "4up"));
  const std::vector<COLORREF> four = ControlPixels(Page(), 1025);
  EXPECT_GT(CountOf(four, blue), 20) << "the pages on the sheet";
  ASSERT_TRUE(PickKey(1025, "2up"));
  EXPECT_NE(ControlPixels(Page(), 1025), four);
  for (int list : {1286, 1046}) EXPECT_GT(CountOf(ControlPixels(Page(), list), white), 50) << list;
}

// Each page of the sheet registers its own preview control; a page that goes
// takes its entry with it and its control gets its own procedure back.
TEST_F(PaperView, EachPagesPreviewIsRegisteredOnce) {
  Open();
  const void* ctx = GetDlgUserData(Page());
  const BYTE* ui = GetSheetUiState(ctx);
  auto count = [&] {
    INT32 v;
    std::memcpy(&v, ui + sheet::kUiMyTabContext - 16, sizeof v);
    return v;
  };
  EXPECT_EQ(count(), 1) << "the Basic page";
  ShowPage(1);
  EXPECT_EQ(count(), 2) << "and the Layout page at its init";
  ShowPage(0);
  EXPECT_EQ(count(), 2) << "activation adds nothing";
  HWND basic = Page();
  PropSheet_RemovePage(sheet, 0, nullptr);
  Pump();
  EXPECT_FALSE(IsWindow(basic));
  EXPECT_EQ(count(), 1) << "the removed page's entry is gone";
}

// A full list (31 controls) subclasses no more: the page's preview keeps its
// own procedure and still paints.
TEST_F(PaperView, AFullScrollListLeavesTheNextPreviewAlone) {
  Open();
  BYTE* ui = GetSheetUiState(GetDlgUserData(Page()));
  const INT32 full = 31;
  std::memcpy(ui + sheet::kUiMyTabContext - 16, &full, sizeof full);
  ShowPage(1);
  HWND control = Ctl(1235);
  EXPECT_NE(GetWindowLongPtrW(control, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(PreviewScrollProc));
  INT32 count = 0;
  std::memcpy(&count, ui + sheet::kUiMyTabContext - 16, sizeof count);
  EXPECT_EQ(count, 31);
  Preview p = PaintPreview();
  EXPECT_EQ(p.At(4, p.client.bottom - 5), Rgb(120, 140, 170)) << "the paper view's background";
  Release(p);
}

// The request of the printer view: the source's key, the bin, the centre
// staple, the covers from the inserter trays and the folding mode, each the
// held value while a change is resolved; the printer pages' request carries
// the two pointers only.
TEST_F(PaperView, ThePrinterViewRequestCarriesTheSettingsOrTheirHeldValues) {
  Open();
  const void* ctx = GetDlgUserData(Page());
  BYTE* ui = GetSheetUiState(ctx);
  const auto* tray = static_cast<const InTrayOption*>(g_pModelTable->pInTrayList);
  ASSERT_TRUE(tray && tray[0].szKey[0] && tray[1].szKey[0]);
  s().nDefaultSource = static_cast<INT16>(tray[1].nValue);
  s().nOutBin = 273, s().bCenterStapleFold = 1, s().bTrim = 1;
  s().CoverMFP.bPIFCover = 1, s().CoverMFP.nPIFCoverTray = 1002, s().CoverMFP.bPIBCover = 0;
  s().bFolding = 1, s().nFoldingMode = 13;
  PrinterViewRequest r{};
  BuildPrinterViewRequest(1, ctx, &r);
  EXPECT_EQ(+r.bSettings, 1);
  EXPECT_EQ(static_cast<void*>(r.pOptionArea), static_cast<void*>(GetSheetDevOptions(ctx)));
  EXPECT_STREQ(r.szSourceKey, tray[1].szKey);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(+r.nOutBin[i], i == 5 ? 1 : 0) << i;
  EXPECT_EQ(+r.bCenterStapleFold, 1);
  EXPECT_EQ(+r.bTrim, 1);
  EXPECT_EQ(+r.bCoverTray1, 0);
  EXPECT_EQ(+r.bCoverTray2, 1);
  EXPECT_EQ(+r.bFolding, 1);
  EXPECT_EQ(+r.bFold13, 1);
  EXPECT_EQ(+r.bFold1 + r.bFold2 + r.bFold14 + r.bFold15, 0);

  // Held values: the first tray, no bin of the table, folding mode 2.
  auto hold = [&](size_t slot, INT16 value) {
    ui[slot] = 1;
    std::memcpy(ui + slot + 1, &value, sizeof value);
  };
  hold(1501, static_cast<INT16>(tray[0].nValue));
  hold(1506, 999);
  hold(1541, 2);
  r = {};
  BuildPrinterViewRequest(1, ctx, &r);
  EXPECT_STREQ(r.szSourceKey, tray[0].szKey);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(+r.nOutBin[i], 0) << i;
  EXPECT_EQ(+r.bFold2, 1);
  EXPECT_EQ(+r.bFold13, 0);
  EXPECT_EQ(s().nDefaultSource, tray[1].nValue) << "the settings are not touched";
  ui[1501] = ui[1506] = ui[1541] = 0;

  r = {};
  BuildPrinterViewRequest(0, ctx, &r);
  EXPECT_EQ(+r.bSettings, 0);
  EXPECT_NE(static_cast<void*>(r.pOptionArea), nullptr);
  EXPECT_EQ(+r.szSourceKey[0], 0);
  EXPECT_EQ(+r.bFolding + r.bCenterStapleFold + r.bTrim, 0);
}

// The Quality page shows the colour-matching picture of the settings: each
// picture marks its own square in a row of ten at its top.
TEST_F(PaperView, TheQualityViewShowsTheColourMatchingPicture) {
  struct {
    const char* name;
    BYTE mode, match, pair;
    int square;  // the marked square, -1 for no picture
    bool colour;
  } cases[] = {
      {"auto", 0, 0, 0, 0, true},
      {"document shows the auto picture", 0, 1, 0, 0, true},
      {"photo", 0, 2, 0, 5, true},
      {"CAD", 0, 6, 0, 1, true},
      {"ICM in monochrome shows the monochrome auto picture", 1, 7, 0, 0, false},
      {"photo in monochrome", 1, 2, 0, 5, false},
      {"two colours, black and red", 2, 0, 0, 0, true},
      {"two colours, black and green, presentation", 2, 3, 1, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    s() = g_DefaultDocSettings;
    OpenSingle(105, Prc_DocQualityProc);
    s().nColorMode = c.mode, s().nColorMatch = c.match, s().nSelectTwoColors = c.pair;
    HWND control = Ctl(1236);
    ASSERT_TRUE(control);
    InvalidateRect(control, nullptr, FALSE);
    UpdateWindow(control);
    HDC dc = GetDC(control);
    RECT rc{};
    GetClientRect(control, &rc);
    const int left = rc.right / 2 - 72, top = rc.bottom / 2 - 135 / 2;
    const COLORREF marked = c.colour ? RGB(255, 220, 0) : RGB(0, 0, 0);
    for (int k = 0; k < 10; ++k) {
      const int x = left + 6 + 13 * k + 5;
      if (c.mode == 2 && x < 15 + 21) continue;  // under the colour pair's badge
      EXPECT_EQ(GetPixel(dc, x, top + 8 + 5), k == c.square ? marked : RGB(255, 255, 255)) << k;
    }
    const COLORREF body = GetPixel(dc, left + 72, top + 40);
    EXPECT_EQ(body, c.colour ? RGB(0, 90, 200) : RGB(160, 160, 160)) << "the picture's body";
    // The colour pair's badge at x = 15, its second colour on the right.
    const int badgeTop = top + ((c.match == 3 || c.match == 6) ? 17 : 3);
    const COLORREF second = GetPixel(dc, 15 + 16, badgeTop + 13);
    if (c.mode == 2) {
      EXPECT_EQ(GetPixel(dc, 15 + 4, badgeTop + 13), RGB(0, 0, 0));
      EXPECT_EQ(second, c.pair == 0 ? RGB(200, 0, 0) : RGB(0, 160, 0));
    } else {
      EXPECT_NE(GetPixel(dc, 15 + 4, badgeTop + 13), RGB(0, 0, 0)) << "no badge";
      EXPECT_NE(second, RGB(200, 0, 0));
      EXPECT_NE(second, RGB(0, 160, 0));
    }
    ReleaseDC(control, dc);
  }
}

// Puts a model switch back when the test ends.
struct ModelSwitch {
  INT32* field;
  INT32 saved;
  ModelSwitch(INT32* f, INT32 value) : field(f), saved(*f) { *f = value; }
  ~ModelSwitch() { *field = saved; }
};

// The duplex flip mark, the booklet cover mark and the booklet badge, probed
// for a table of settings: each mark's rim and middle where its edge and
// anchor put it, nothing where they do not apply.
TEST_F(PaperView, DuplexAndBookletMarksStandWhereTheirEdgesPutThem) {
  const COLORREF kRim = Rgb(80, 80, 80), kBlue = Rgb(0, 90, 200), kYellow = Rgb(255, 220, 0), kRed = Rgb(200, 0, 0);
  const COLORREF kBackground = Rgb(120, 140, 170);
  struct Mark {
    int x, y, w, h;  // where the mark lies, from the content's (or the sheet's) corner
  };
  // A duplex mark: its rim at its top-left corner, its arrow in the middle.
  auto flip = [&](const Preview& p, const RECT& c, int anchor, int dx, int dy, int w, int h, COLORREF arrow) {
    const int x = (anchor == 1 ? c.right - w : c.left) + dx, y = (anchor == 2 ? c.bottom - h : c.top) + dy;
    EXPECT_EQ(p.At(x, y + h / 3), kRim) << "the rim at " << x << "," << y;
    EXPECT_EQ(p.At(x + w / 2, y + h / 2), arrow) << "the arrow";
  };
  struct Case {
    const char* name;
    std::function<void(OEMDEV&)> set;
    INT32 driverBooklet;
    std::function<void(const Preview&, const Geometry& portrait, const Geometry& landscape)> probe;
  };
  const Case cases[] = {
      {"long-edge duplex of a left-bound portrait sheet: the back at the right",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 2, s.nBinding = kLeftBinding, s.nColorMode = 0; }, 0,
       [&](const Preview& p, const Geometry& g, const Geometry&) {
         flip(p, g.content, 1, 6, -2, 26, 123, kBlue);
         EXPECT_EQ(p.At(g.content.right + 5, g.content.top + 10), kRim) << "beyond the sheet";
       }},
      {"right-bound portrait sheet: the back at the left",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 2, s.nBinding = kRightBinding, s.nColorMode = 0; }, 0,
       [&](const Preview& p, const Geometry& g, const Geometry&) { flip(p, g.content, 0, -2, -2, 26, 123, kBlue); }},
      {"top-bound portrait sheet: the back at the bottom",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 2, s.nBinding = kTopBinding, s.nColorMode = 0; }, 0,
       [&](const Preview& p, const Geometry& g, const Geometry&) { flip(p, g.content, 2, -2, 6, 95, 26, kBlue); }},
      {"left-bound landscape sheet",
       [](OEMDEV& s) { s.nOrientation = 2, s.nDuplex = 2, s.nBinding = kLeftBinding, s.nColorMode = 0; }, 0,
       [&](const Preview& p, const Geometry&, const Geometry& l) { flip(p, l.content, 1, 6, -2, 26, 95, kBlue); }},
      {"monochrome draws the grey mark",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 2, s.nBinding = kLeftBinding, s.nColorMode = 1; }, 0,
       [&](const Preview& p, const Geometry& g, const Geometry&) { flip(p, g.content, 1, 6, -2, 26, 123, kRim); }},
      {"simplex draws none",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 1, s.nBinding = kLeftBinding, s.nColorMode = 0; }, 0,
       [&](const Preview& p, const Geometry& g, const Geometry&) {
         EXPECT_EQ(p.At(g.content.right + 5, g.content.top + 10), kBackground);
       }},
      {"a left-bound booklet: the cover on the left page",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 3, s.nBinding = kLeftBinding; }, 0,
       [&](const Preview& p, const Geometry&, const Geometry& l) {
         EXPECT_EQ(p.At(l.sheet.left, l.sheet.top + 50), kYellow) << "the cover's left rim";
         EXPECT_EQ(p.At(l.sheet.left + 59, l.sheet.top + 50), kYellow) << "its right rim";
         EXPECT_NE(p.At(l.sheet.left + 121 / 2 - 3 + 59, l.sheet.top + 50), kYellow) << "none on the right page";
       }},
      {"a right-bound booklet: the cover on the right page",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 3, s.nBinding = kRightBinding; }, 0,
       [&](const Preview& p, const Geometry&, const Geometry& l) {
         EXPECT_EQ(p.At(l.sheet.left + 121 / 2 - 3, l.sheet.top + 50), kYellow);
         EXPECT_NE(p.At(l.sheet.left, l.sheet.top + 50), kYellow);
       }},
      {"a driver booklet opening at the bottom: the cover on the lower page",
       [](OEMDEV& s) { s.nOrientation = 2, s.nDuplex = 3, s.nBookletOrder = 4; }, 1,
       [&](const Preview& p, const Geometry& g, const Geometry&) {
         EXPECT_EQ(p.At(g.sheet.left + 40, g.sheet.top + 121 / 2 - 3), kYellow);
         EXPECT_NE(p.At(g.sheet.left + 40, g.sheet.top), kYellow);
       }},
      {"badge of a right-ordered driver booklet with centre staple and fold",
       [](OEMDEV& s) { s.nOrientation = 1, s.nDuplex = 3, s.nBookletOrder = 2, s.bCenterStapleFold = 1; }, 1,
       [&](const Preview& p, const Geometry&, const Geometry& l) {
         // Row 1, column 3 of the badges (11046): its marker is red.
         EXPECT_EQ(p.At(5 + 4 + 3 * 8 + 2, l.sheet.top + 4 + 1 * 8 + 2), kRed);
         EXPECT_EQ(p.At(5 + 4 + 2, l.sheet.top + 4 + 2), Rgb(255, 255, 255));
       }},
      {"badge of a portrait booklet with staples only",
       [](OEMDEV& s) { s.nOrientation = 2, s.nDuplex = 3, s.bStaple = 1, s.bFolding = 0, s.bCenterStapleFold = 0; }, 0,
       [&](const Preview& p, const Geometry& g, const Geometry&) {
         EXPECT_EQ(p.At(5 + 4 + 1 * 8 + 2, g.sheet.top + 4 + 2 * 8 + 2), kRed);
       }},
      {"no badge without a booklet",
       [](OEMDEV& s) { s.nOrientation = 2, s.nDuplex = 1; }, 0,
       [&](const Preview& p, const Geometry&, const Geometry& l) {
         EXPECT_EQ(p.At(5 + 4 + 2, l.sheet.top + 4 + 2), kBackground);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (sheet) DestroyWindow(sheet), sheet = nullptr;
    ModelSwitch booklet(&g_pModelTable->bBookletByDriver, c.driverBooklet);
    s() = g_DefaultDocSettings;
    Open();
    c.set(s());
    Preview p = PaintPreview();
    c.probe(p, Place(p.client, 93, 121), Place(p.client, 121, 93));
    if (::testing::Test::HasFailure()) plat::gdi::SavePng(p.dc, (std::string("/tmp/preview_") + c.name + ".png").c_str());
    Release(p);
  }
}

// Duplex with automatic binding resolves the edge by the paper: a paper
// that swaps its binding binds a portrait sheet at the top, and the mark
// stands at the bottom.
TEST_F(PaperView, AutomaticBindingFollowsThePapersSwapFlag) {
  Open();
  s().nOrientation = 1, s().nDuplex = 2, s().nBinding = kAutoBinding, s().nColorMode = 0;
  s().nOutPaperSize = kUsePaperSize;
  PaperSizeEntry* paper = nullptr;
  for (auto* p = static_cast<PaperSizeEntry*>(g_pModelTable->pPaperSizeList); p && p->szKey[0]; ++p)
    if (p->nId == s().nPaperSize) paper = p;
  ASSERT_NE(paper, nullptr);
  for (BYTE swap : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(swap));
    const BYTE saved = paper->BindingSwap[0];
    paper->BindingSwap[0] = swap;
    Preview p = PaintPreview();
    const Geometry g = Place(p.client, 93, 121);
    const RECT& c = g.content;
    const bool bottom = p.At(c.left - 2 + 95 / 2, c.bottom - 26 + 6 + 13) == Rgb(0, 90, 200);
    const bool right = p.At(c.right - 26 + 6 + 13, c.top - 2 + 61) == Rgb(0, 90, 200);
    EXPECT_EQ(bottom, swap == 1);
    EXPECT_EQ(right, swap == 0);
    Release(p);
    paper->BindingSwap[0] = saved;
  }
}

// The page numbers, drawn into a frame and compared with the badge pictures
// where each must stand.
class PageNumbers : public PageSheet {
 protected:
  static constexpr int kW = 200, kH = 160;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void SetUp() override {
    PageSheet::SetUp();
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
  }
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    PageSheet::TearDown();
  }
  void Clear() {
    const RECT all{0, 0, kW, kH};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // True when the badge of the label stands with its top-left corner at x, y.
  bool BadgeAt(int label, bool upsideDown, int x, int y) {
    static const std::map<int, int> kUp = {{1, 307}, {2, 309}, {3, 311}, {4, 313}, {5, 315},
                                           {6, 317}, {7, 319}, {9, 321}, {13, 323}, {16, 325}};
    static const std::map<int, int> kDown = {{1, 509}, {2, 511}, {3, 513}, {4, 515}, {5, 517},
                                             {6, 519}, {7, 521}, {9, 523}, {13, 525}, {16, 527}};
    HBITMAP b = LoadBitmapW(GetImgResInst(), MAKEINTRESOURCEW((upsideDown ? kDown : kUp).at(label)));
    BITMAP bm{};
    GetObjectW(b, sizeof bm, &bm);
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ o = SelectObject(src, b);
    bool same = bm.bmWidth > 0;
    for (int j = 0; same && j < bm.bmHeight; ++j)
      for (int i = 0; same && i < bm.bmWidth; ++i) same = GetPixel(dc, x + i, y + j) == GetPixel(src, i, j);
    SelectObject(src, o);
    DeleteDC(src);
    DeleteObject(b);
    return same;
  }
  // Where a badge stands centred in a cell: at its bottom, or its top when
  // upside down.
  static POINT Centred(const RECT& cell, int label, bool upsideDown) {
    const int w = label >= 10 ? 19 : 11;
    return {cell.left + (cell.right - cell.left - w) / 2, upsideDown ? cell.top + 1 : cell.bottom - 1 - 13};
  }
  static RECT Cell(const RECT& f, int c, int r, int cols, int rows) {
    const int w = f.right - f.left, h = f.bottom - f.top;
    return {f.left + w * c / cols, f.top + h * r / rows, f.left + w * (c + 1) / cols, f.top + h * (r + 1) / rows};
  }
  int CountBadgePixels(const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) ++n;
    return n;
  }
};

TEST_F(PageNumbers, EachCellShowsItsPage) {
  const RECT land{10, 10, 10 + 97, 10 + 67}, port{10, 10, 10 + 67, 10 + 97};
  RECT lh[2] = {land, land}, ph[2] = {port, port};
  lh[0].right = lh[1].left = land.left + 97 / 2;
  ph[0].bottom = port.top + 97 / 2 - 1, ph[1].top = port.top + 97 / 2 + 1;  // 2up halves, a pixel apart
  RECT ph4[2] = {port, port};
  ph4[0].bottom = ph4[1].top = port.top + 97 / 2;
  struct Badge {
    int label;
    bool upsideDown;
    RECT cell;
  };
  struct Case {
    const char* name;
    std::function<void(OEMDEV&)> set;
    BOOL landscape;
    RECT frame;
    std::vector<Badge> badges;
    std::vector<RECT> empty;  // no badge in these
  };
  const Case cases[] = {
      {"4up by columns from the upper right", [](OEMDEV& s) { s.bNup = 1, s.nNup = 2, s.nPageLayout = 7; }, FALSE, port,
       {{3, false, Cell(port, 0, 0, 2, 2)}, {1, false, Cell(port, 1, 0, 2, 2)}, {4, false, Cell(port, 0, 1, 2, 2)},
        {2, false, Cell(port, 1, 1, 2, 2)}},
       {}},
      {"2up in layout mode 0 numbers the second half on",
       [](OEMDEV& s) { s.bNup = 1, s.nNup = 1, s.nPageLayout = 0, s.bLayout = 1, s.nLayoutMode = 0; }, FALSE, port,
       {{1, false, Cell(ph[0], 0, 0, 2, 1)}, {2, false, Cell(ph[0], 1, 0, 2, 1)}, {3, false, Cell(ph[1], 0, 0, 2, 1)},
        {4, false, Cell(ph[1], 1, 0, 2, 1)}},
       {}},
      {"2up in layout mode 1 repeats the pages",
       [](OEMDEV& s) { s.bNup = 1, s.nNup = 1, s.nPageLayout = 0, s.bLayout = 1, s.nLayoutMode = 1; }, FALSE, port,
       {{1, false, Cell(ph[0], 0, 0, 2, 1)}, {2, false, Cell(ph[0], 1, 0, 2, 1)}, {1, false, Cell(ph[1], 0, 0, 2, 1)},
        {2, false, Cell(ph[1], 1, 0, 2, 1)}},
       {}},
      {"layout mode 2 with 4up turns the first half",
       [](OEMDEV& s) { s.bNup = 1, s.nNup = 2, s.nPageLayout = 4, s.bLayout = 1, s.nLayoutMode = 2; }, TRUE, land,
       {{4, true, Cell(lh[0], 0, 0, 2, 2)}, {3, true, Cell(lh[0], 1, 0, 2, 2)}, {2, true, Cell(lh[0], 0, 1, 2, 2)},
        {1, true, Cell(lh[0], 1, 1, 2, 2)}, {1, false, Cell(lh[1], 0, 0, 2, 2)}, {2, false, Cell(lh[1], 1, 0, 2, 2)},
        {3, false, Cell(lh[1], 0, 1, 2, 2)}, {4, false, Cell(lh[1], 1, 1, 2, 2)}},
       {}},
      {"layout mode 3 with 2up turns the second half",
       [](OEMDEV& s) { s.bNup = 1, s.nNup = 1, s.nPageLayout = 2, s.bLayout = 1, s.nLayoutMode = 3; }, TRUE, land,
       {{1, false, Cell(lh[0], 0, 0, 1, 2)}, {2, false, Cell(lh[0], 0, 1, 1, 2)}, {2, true, Cell(lh[1], 0, 0, 1, 2)},
        {1, true, Cell(lh[1], 0, 1, 1, 2)}},
       {}},
      {"6up by rows from the upper right: the second half numbers 8, 7, 12, 11, of which 7 has a badge",
       [](OEMDEV& s) { s.bNup = 1, s.nNup = 3, s.nPageLayout = 6, s.bLayout = 1, s.nLayoutMode = 0; }, TRUE, land,
       {{2, false, Cell(lh[0], 0, 0, 2, 3)}, {1, false, Cell(lh[0], 1, 0, 2, 3)}, {6, false, Cell(lh[0], 0, 2, 2, 3)},
        {5, false, Cell(lh[0], 1, 2, 2, 3)}, {7, false, Cell(lh[1], 1, 0, 2, 3)}},
       {Cell(lh[1], 0, 0, 2, 3), Cell(lh[1], 0, 2, 2, 3), Cell(lh[1], 1, 2, 2, 3)}},
      {"a booklet of 2up pages shows the same numbers in both halves",
       [](OEMDEV& s) { s.bNup = 1, s.nNup = 1, s.nPageLayout = 1, s.nDuplex = 3; }, FALSE, port,
       {{2, false, Cell(ph[0], 0, 0, 2, 1)}, {1, false, Cell(ph[0], 1, 0, 2, 1)}, {2, false, Cell(ph[1], 0, 0, 2, 1)},
        {1, false, Cell(ph[1], 1, 0, 2, 1)}},
       {}},
      {"a 1-up booklet: page 1 on each half", [](OEMDEV& s) { s.bNup = 0, s.nDuplex = 4; }, TRUE, land,
       {{1, false, lh[0]}, {1, false, lh[1]}},
       {}},
      {"a layout whose page order does not fit its lie keeps the plain numbers",
       [](OEMDEV& s) { s.bNup = 1, s.nNup = 1, s.nPageLayout = 0, s.bLayout = 1, s.nLayoutMode = 0; }, TRUE, land,
       {{1, false, Cell(land, 0, 0, 2, 1)}, {2, false, Cell(land, 1, 0, 2, 1)}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OEMDEV settings = g_DefaultDocSettings;
    settings.nDuplex = 1, settings.bLayout = 0;
    c.set(settings);
    Clear();
    DrawPageNumbers(dc, &c.frame, &settings, c.landscape);
    for (const Badge& b : c.badges) {
      const POINT at = Centred(b.cell, b.label, b.upsideDown);
      EXPECT_TRUE(BadgeAt(b.label, b.upsideDown, at.x, at.y))
          << b.label << (b.upsideDown ? " upside down" : "") << " at " << at.x << "," << at.y;
    }
    for (const RECT& r : c.empty) EXPECT_EQ(CountBadgePixels(r), 0);
    if (::testing::Test::HasFailure()) plat::gdi::SavePng(dc, (std::string("/tmp/numbers_") + c.name + ".png").c_str());
  }
}

// 9up and 16up spreads put each badge in its cell's own outer corner.
TEST_F(PageNumbers, NineAndSixteenUpSpreadsUseTheCellCorners) {
  const RECT land{10, 10, 10 + 97 * 2, 10 + 67 * 2};
  RECT half = land;
  half.right = land.left + (land.right - land.left) / 2;
  OEMDEV s = g_DefaultDocSettings;
  s.nDuplex = 1, s.bNup = 1, s.nNup = 4, s.nPageLayout = 4, s.bLayout = 1, s.nLayoutMode = 1;
  Clear();
  DrawPageNumbers(dc, &land, &s, TRUE);
  const RECT tl = Cell(half, 0, 0, 3, 3), br = Cell(half, 2, 2, 3, 3), tr = Cell(half, 2, 0, 3, 3);
  EXPECT_TRUE(BadgeAt(1, false, tl.left + 1, tl.top + 1));
  EXPECT_TRUE(BadgeAt(3, false, tr.right - 1 - 11, tr.top + 1));
  EXPECT_TRUE(BadgeAt(9, false, br.right - 1 - 11, br.bottom - 1 - 13));
}

// A row of the per-page settings list: the sheet of the row's settings with
// its staples; the full picture adds the page, the frame and the duplex mark.
TEST_F(PaperView, APerPageRowDrawsTheSheetAndItsMarks) {
  Open();
  const void* ctx = GetDlgUserData(Page());
  s().nOrientation = 1, s().nColorMode = 0, s().bNup = 0;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 160, 160);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT rect{0, 0, 160, 160};
  OEMDEV row = s();
  row.bStaple = 1, row.nStapleMode = 1, row.nBinding = kLeftBinding, row.nDuplex = 2;
  // The sheet placed on the rectangle itself: no 2-pixel inset.
  const int x = (160 + 4 - 93) / 2, y = 27 + (160 + 4 - 121 - 27) / 2;
  const RECT content{x, y, x + 89, y + 117};
  for (BOOL full : {FALSE, TRUE}) {
    SCOPED_TRACE(full);
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawPerPagePaperView(&row, dc, &rect, ctx, full);
    EXPECT_EQ(GetPixel(dc, x + 20, y + 119), Rgb(80, 80, 80)) << "the sheet's shadow";
    EXPECT_TRUE(IsDark(GetPixel(dc, content.left + 1 + 4, content.top + 1 + 4))) << "the staple";
    const COLORREF middle = GetPixel(dc, (content.left + content.right) / 2, (content.top + content.bottom) / 2);
    const COLORREF flip = GetPixel(dc, content.right - 26 + 6 + 13, content.top - 2 + 61);
    if (full) {
      EXPECT_NE(middle, Rgb(255, 255, 255)) << "the page content";
      EXPECT_EQ(flip, Rgb(0, 90, 200)) << "the duplex mark";
      EXPECT_EQ(GetPixel(dc, 1, 80), GetSysColor(COLOR_BTNSHADOW)) << "the sunken frame";
    } else {
      EXPECT_EQ(middle, Rgb(255, 255, 255)) << "the sheet layers only";
      EXPECT_NE(flip, Rgb(0, 90, 200));
      EXPECT_EQ(GetPixel(dc, 1, 80), Rgb(255, 255, 255));
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST(PaperViewText, ScaledDecimals) {
  struct {
    INT32 value, divisor;
    const char16_t* text;
  } cases[] = {{2159, 10, u"215.9"}, {2100, 10, u"210"}, {8500, 1000, u"8.5"}, {11000, 1000, u"11"}, {1234, 1, u"1234"},
               {8268, 1000, u"8.268"}, {5, 100, u"0.05"}};
  for (const auto& c : cases) {
    WCHAR out[64];
    FormatScaledDecimal(c.value, c.divisor, out);
    EXPECT_EQ(std::u16string(out), c.text) << c.value << "/" << c.divisor;
  }
}

}  // namespace
}  // namespace page_test
