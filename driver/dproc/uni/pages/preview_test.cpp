// The paper view probed at the pixels where the sheet, the N-up cells, the
// staple marks and the watermark must be, for a table of settings; and the
// held value of a change that is being resolved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "model/model_table.h"
#include "pages/page_fixture.h"
#include "pages/page_frame.h"
#include "pages/preview.h"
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
