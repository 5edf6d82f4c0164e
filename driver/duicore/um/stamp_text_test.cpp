// The stamp and tab-text drawing of the fax UI core, drawn by the platform's
// GDI into a picture and judged by where the dark pixels fall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "stamp_geometry.h"
#include "stamp_text.h"

namespace {

using namespace uicore;

// A white 24-bit picture with a memory DC on it.
class Canvas {
 public:
  Canvas(LONG w, LONG h) : w_(w), h_(h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    dc_ = CreateCompatibleDC(nullptr);
    dib_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, dib_);
    PatBlt(dc_, 0, 0, w, h, WHITENESS);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(dib_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  bool Dark(LONG x, LONG y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
    const BYTE* p = static_cast<const BYTE*>(bits_) + size_t(y) * Stride() + size_t(x) * 3;
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
  }
  bool White(LONG x, LONG y) const {
    const BYTE* p = static_cast<const BYTE*>(bits_) + size_t(y) * Stride() + size_t(x) * 3;
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }
  // The bounds of the dark pixels (right and bottom exclusive); empty when
  // none.
  RECT DarkBounds() const {
    RECT r{w_, h_, 0, 0};
    for (LONG y = 0; y < h_; ++y)
      for (LONG x = 0; x < w_; ++x)
        if (Dark(x, y)) r = RECT{std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
    return r;
  }

 private:
  size_t Stride() const { return size_t((w_ * 3 + 3) & ~3); }
  LONG w_, h_;
  HDC dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

OEMDEV_FAX StampSettings(const std::u16string& text) {
  OEMDEV_FAX s{};
  s.nResoH = s.nResoV = 100;
  s.nColorMode = 2;
  OemDev_WmkInfo& w = s.WmkInfo;
  std::memcpy(w.szWmkStr, text.c_str(), (text.size() + 1) * 2);
  const std::u16string face = u"DejaVu Sans";
  std::memcpy(w.szFontName, face.c_str(), (face.size() + 1) * 2);
  w.nStyle = 1;
  w.wSize = 36;
  w.crColor = 0;
  return s;
}

TEST(StampGeometry, TableAndTurning) {
  EXPECT_EQ(CosMillionths(0), 1000000);
  EXPECT_EQ(SinMillionths(30), 499999);
  EXPECT_EQ(SinMillionths(90), 1000000);
  EXPECT_EQ(CosMillionths(-90), 0);
  int x, y;
  RotatePointDegrees(100, 100, 90, 200, 100, &x, &y);
  EXPECT_EQ(x, 100);  // a point right of the centre goes up
  EXPECT_EQ(y, 0);
}

// A single stamp sits where its percentages put it; a stamp whose font is
// not installed is not drawn and the DC keeps its state.
TEST(WatermarkStamp, SingleStampPlacesAndRefusals) {
  constexpr LONG W = 800, H = 600;
  struct Case {
    const char* what;
    INT32 x, y;
    double cx, cy;
  } cases[] = {{"centred", 0, 0, W / 2.0, H / 2.0}, {"right and top edges", 100, 100, W, 0},
               {"left half way", -50, 0, W / 4.0, H / 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(W, H);
    OEMDEV_FAX s = StampSettings(u"SAMPLE");
    s.WmkInfo.ptWmkPos.x = c.x;
    s.WmkInfo.ptWmkPos.y = c.y;
    ASSERT_EQ(DrawWatermarkStamp(canvas.dc(), nullptr, s, W, H), 1);
    const RECT b = canvas.DarkBounds();
    ASSERT_LT(b.left, b.right);
    // The box's visible part: its middle where the page holds all of it,
    // else it reaches the page's edge.
    if (c.cx < W) {
      EXPECT_NEAR((b.left + b.right) / 2.0, c.cx, 6);
    } else {
      EXPECT_GE(b.right, W - 12);  // a gap between letters may fall on the edge
    }
    if (c.cy > 0) {
      EXPECT_NEAR((b.top + b.bottom) / 2.0, c.cy, 8);
    } else {
      EXPECT_LE(b.top, 12);
    }
  }
  Canvas canvas(W, H);
  OEMDEV_FAX s = StampSettings(u"SAMPLE");
  const std::u16string missing = u"No Such Face";
  std::memcpy(s.WmkInfo.szFontName, missing.c_str(), (missing.size() + 1) * 2);
  const COLORREF before = SetTextColor(canvas.dc(), RGB(1, 2, 3));
  EXPECT_EQ(DrawWatermarkStamp(canvas.dc(), nullptr, s, W, H), 0);
  EXPECT_EQ(canvas.DarkBounds().right, 0) << "nothing drawn";
  EXPECT_EQ(GetTextColor(canvas.dc()), RGB(1, 2, 3)) << "the DC is restored";
  (void)before;
}

// A 30-degree stamp with a box frame: the box turns with the text, so its
// corners lie on the turned rectangle and the unturned corner stays empty.
TEST(WatermarkStamp, TurnedBoxFrame) {
  constexpr LONG W = 600, H = 600;
  Canvas canvas(W, H);
  OEMDEV_FAX s = StampSettings(u"X");
  s.WmkInfo.nAngle = 30;
  s.WmkInfo.wFrame = 3;
  ASSERT_EQ(DrawWatermarkStamp(canvas.dc(), nullptr, s, W, H), 1);
  // The frame's half sizes as the stamp computes them, from the text's
  // metrics in the stamp's font.
  HDC dc = canvas.dc();
  LOGFONTW lf{};
  std::memcpy(lf.lfFaceName, u"DejaVu Sans", 12 * 2);
  lf.lfHeight = -(36 * 100 / 72);
  lf.lfEscapement = lf.lfOrientation = 300;
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE e{};
  GetTextExtentPoint32W(dc, u"X", 1, &e);
  SelectObject(dc, old);
  DeleteObject(f);
  const int hw = std::max(int(e.cx * 0.75), int(tm.tmHeight * 0.75)), hh = int(tm.tmHeight * 0.75);
  auto nearDark = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (canvas.Dark(x + dx, y + dy)) return true;
    return false;
  };
  const int corners[4][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
  for (const auto& k : corners) {
    int x, y;
    RotatePointDegrees(W / 2, H / 2, 30, W / 2 + k[0], H / 2 + k[1], &x, &y);
    EXPECT_TRUE(nearDark(x, y)) << "turned corner " << k[0] << "," << k[1];
  }
  EXPECT_FALSE(nearDark(W / 2 + hw, H / 2 - hh)) << "the unturned corner is empty";
}

// The outline styles draw the letters as a path: filled, or hollow (only
// the outline) when the stamp is see-through; both cover about the same box.
TEST(WatermarkStamp, OutlineStylesFilledAndHollow) {
  constexpr LONG W = 600, H = 300;
  auto draw = [&](bool hollow, RECT* box) {
    Canvas canvas(W, H);
    OEMDEV_FAX s = StampSettings(u"OHO");
    s.WmkInfo.nStyle = 3;
    s.WmkInfo.wSize = 72;
    s.WmkInfo.bBkGrnd = hollow ? 1 : 0;
    EXPECT_EQ(DrawWatermarkStamp(canvas.dc(), nullptr, s, W, H), 1);
    *box = canvas.DarkBounds();
    long dark = 0;
    for (LONG y = 0; y < H; ++y)
      for (LONG x = 0; x < W; ++x) dark += canvas.Dark(x, y);
    return dark;
  };
  RECT filledBox{}, hollowBox{};
  const long filled = draw(false, &filledBox), hollow = draw(true, &hollowBox);
  EXPECT_GT(hollow, 100) << "the outline is drawn";
  EXPECT_LT(hollow * 2, filled) << "a hollow stamp leaves the letters open";
  EXPECT_NEAR(hollowBox.left, filledBox.left, 3);
  EXPECT_NEAR(hollowBox.right, filledBox.right, 3);
}

// Tiled stamps cover the page in a grid: several rows and columns.
TEST(WatermarkStamp, TiledStampsCoverThePage) {
  constexpr LONG W = 800, H = 800;
  Canvas canvas(W, H);
  OEMDEV_FAX s = StampSettings(u"AB");
  s.WmkInfo.bMultiStamp = 1;
  ASSERT_EQ(DrawWatermarkStamp(canvas.dc(), nullptr, s, W, H), 1);
  int bands = 0;
  bool was = false;
  for (LONG y = 0; y < H; ++y) {
    bool any = false;
    for (LONG x = 0; x < W && !any; ++x) any = canvas.Dark(x, y);
    if (any && !was) ++bands;
    was = any;
  }
  EXPECT_GE(bands, 4) << "rows of stamps down the page";
  const RECT b = canvas.DarkBounds();
  EXPECT_LT(b.left, W / 8);
  EXPECT_GT(b.right, W - W / 8);
}

// The tab text block: lines laid out along the tab by the horizontal
// alignment and across it by the vertical one. Drawn in the DC's units
// (here pixels), the first turn (x along, y across) of a horizontal tab.
TEST(TabText, BlockAlignmentsAcrossAndAlong) {
  TabSettingData t{};
  t.depth = 300;  // across the tab
  t.inner = 100;  // the text area is 200 across
  t.edge = 1000;
  t.count = 2;     // each tab (1000 - 20 * 10) / 2 = 400 along
  t.endOffset1 = 10, t.endOffset2 = 10, t.gap = 0;
  ASSERT_EQ(TabLength(t), 400);
  struct Case {
    const char* what;
    int alignV, alignH;
    double centreAcross, centreAlong;  // of the block's ink
  } cases[] = {
      {"centred both ways", 1, 1, 100, 200},
      {"far side, start", 2, 2, 200, 0},
      {"near side, end", 3, 3, 0, 400},
  };
  LOGFONTW lf{};
  std::memcpy(lf.lfFaceName, u"DejaVu Sans", 12 * 2);
  lf.lfHeight = -30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(500, 400);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(canvas.dc(), f);
    SetBkMode(canvas.dc(), TRANSPARENT);
    int bw, bh;
    MeasureMultiLineText(canvas.dc(), u"TAB\r\nTWO", &bw, &bh);
    ASSERT_EQ(DrawTabTextBlock(canvas.dc(), t, u"TAB\r\nTWO", 1, c.alignV, c.alignH, 2, true, 1), 1);
    SelectObject(canvas.dc(), old);
    DeleteObject(f);
    const RECT b = canvas.DarkBounds();
    ASSERT_LT(b.top, b.bottom);
    // The block's cell is bh across and bw along; the ink lies inside it.
    const double across = c.centreAcross == 100 ? 100 : c.centreAcross == 200 ? 200 - bh / 2.0 : bh / 2.0;
    const double along = c.centreAlong == 200 ? 200 : c.centreAlong == 0 ? bw / 2.0 : 400 - bw / 2.0;
    EXPECT_NEAR((b.top + b.bottom) / 2.0, across, bh / 4.0);
    EXPECT_NEAR((b.left + b.right) / 2.0, along, bw / 4.0);
  }
  // No tabs, or damaged settings: nothing to lay out, no division by zero
  // and no overflow.
  struct Damaged {
    const char* what;
    void (*damage)(TabSettingData*);
  } damaged[] = {
      {"no tabs", [](TabSettingData* d) { d->count = 0; }},
      {"2^31 - 1 tabs", [](TabSettingData* d) { d->count = 0x7FFFFFFF; }},
      {"a gap of 2^31 - 1 mm", [](TabSettingData* d) { d->gap = 0x7FFFFFFF; }},
      {"an edge of -2^31", [](TabSettingData* d) { d->edge = INT32(0x80000000); }},
  };
  for (const Damaged& d : damaged) {
    TabSettingData bad = t;
    d.damage(&bad);
    Canvas canvas(100, 100);
    EXPECT_EQ(DrawTabTextBlock(canvas.dc(), bad, u"A", 1, 1, 1, 2, true, 1), 0) << d.what;
    EXPECT_EQ(TabLength(bad), 0) << d.what;
  }
}

// The tab's font follows the entry (size in points as 0.1 mm units, style)
// and its angle the side, direction and orientation.
TEST(TabText, FontFollowsTheEntry) {
  TabSettingData t{};
  t.depth = 300, t.inner = 100, t.edge = 1000, t.count = 1;
  std::vector<BYTE> entry(intersheet::kEntrySize, 0);
  const std::u16string text = u"Index", face = u"DejaVu Sans";
  std::memcpy(entry.data() + intersheet::kEntryTabText, text.c_str(), (text.size() + 1) * 2);
  std::memcpy(entry.data() + intersheet::kEntryFace, face.c_str(), (face.size() + 1) * 2);
  StoreField<INT32>(entry.data(), intersheet::kEntryStyle, 1);
  StoreField<INT32>(entry.data(), intersheet::kEntryFontSize, 12);
  StoreField<INT32>(entry.data(), intersheet::kEntryAlignH, 1);
  StoreField<INT32>(entry.data(), intersheet::kEntryAlignV, 1);
  struct Case {
    int side, direction;
    bool orient;
    bool upright;  // the text runs along x
  } cases[] = {{2, 1, false, true}, {2, 2, true, true}, {1, 1, false, false}, {1, 2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " direction " << c.direction);
    StoreField<INT32>(entry.data(), intersheet::kEntryDirection, c.direction);
    Canvas canvas(1200, 1200);
    // The drawing runs in 0.1 mm; the origin is put in the middle so every
    // turn of the block stays on the picture.
    SetViewportOrgEx(canvas.dc(), 600, 600, nullptr);
    EXPECT_EQ(DrawTabTextWithFont(canvas.dc(), nullptr, c.side, c.orient, t, entry.data()), 1);
    const RECT b = canvas.DarkBounds();
    ASSERT_LT(b.left, b.right);
    const LONG w = b.right - b.left, h = b.bottom - b.top;
    EXPECT_EQ(w > h, c.upright) << w << " x " << h;
    // 12 points are 42 units: the letters' height (upright) or width.
    EXPECT_LT(c.upright ? h : w, 60);
    EXPECT_GT(c.upright ? h : w, 20);
  }
}

// The tab strip is painted white over what was there, nothing outside it.
TEST(TabText, ClearTabAreaPaintsTheStripWhite) {
  std::vector<BYTE> block(intersheet::kBlockSize, 0);
  TabSettingData t{};
  t.depth = 200, t.inner = 50, t.edge = 1000, t.count = 4, t.endOffset1 = 0, t.endOffset2 = 0;
  std::memcpy(block.data() + intersheet::kBlockTabSettings, &t, sizeof t);
  Canvas canvas(300, 300);  // 0.1 mm at 254 dpi: one unit a pixel
  PatBlt(canvas.dc(), 0, 0, 300, 300, BLACKNESS);
  ClearTabArea(canvas.dc(), block.data(), 1, false, 100);
  const int dpi = GetDeviceCaps(canvas.dc(), LOGPIXELSX);
  const int left = MulDiv(t.inner + 100 - 100, dpi, 254), right = MulDiv(t.inner + 100 - 1, dpi, 254);
  ASSERT_LT(left + 1, right - 1);
  EXPECT_TRUE(canvas.White(left + 1, 5));
  EXPECT_TRUE(canvas.White(right - 2, 5));
  EXPECT_TRUE(canvas.Dark(right + 2, 5)) << "beyond the strip";
  if (left > 1) {
    EXPECT_TRUE(canvas.Dark(left - 2, 5)) << "before the strip";
  }
}

}  // namespace
