// The per-page row picture and the tab drawing: where a tab's caption lines
// go, how a tab is scaled, and what the row picture shows for an entry,
// probed in the pixels it draws.
#include "dialogs/per_page_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/list_constraints.h"
#include "pages/page_fixture.h"
#include "plat/gdi.h"

namespace {

using namespace per_page;

std::vector<BYTE> Entry(const std::u16string& caption, INT32 orient, INT32 across, INT32 along) {
  std::vector<BYTE> e(kInterSheetRowBytes, 0);
  TemplateEntry(e.data());
  std::memcpy(e.data() + kCaptionAt, caption.data(), caption.size() * 2);
  StoreField<INT32>(e.data(), kOrientAt, orient);
  StoreField<INT32>(e.data(), kPositionHAt, across);
  StoreField<INT32>(e.data(), kPositionVAt, along);
  return e;
}

// A box 100 wide around x 200 (left 150, right 250), 300 long from y 100.
constexpr RECT kBox{150, 100, 250, 400};
constexpr int kH = 10, kMargin = 4;

struct Line {
  int x, y;
  UINT align;
};
std::vector<Line> Lay(const std::vector<BYTE>& e) {
  std::vector<Line> out;
  for (const TabTextLine& l : LayTabText(e.data(), kBox, kH, kMargin)) out.push_back({l.x, l.y, l.align});
  return out;
}
bool operator==(const Line& a, const Line& b) { return a.x == b.x && a.y == b.y && a.align == b.align; }
void PrintTo(const Line& l, std::ostream* os) { *os << "(" << l.x << ", " << l.y << ", " << l.align << ")"; }

// Each line's place across the tab follows the direction and the place
// across; the place along it sets the alignment.
TEST(TabText, LinesGoAcrossTheTabByDirectionAndPlace) {
  struct Case {
    const char* name;
    std::u16string text;
    INT32 orient, across, along;
    std::vector<Line> want;
  } const cases[] = {
      {"three lines centred", u"A\r\nB\r\nC", 0, 1, 1, {{215, 250, TA_CENTER}, {205, 250, TA_CENTER}, {195, 250, TA_CENTER}}},
      {"left, top", u"A\r\nB", 0, 0, 0, {{170, 104, TA_LEFT}, {160, 104, TA_LEFT}}},
      {"right, bottom", u"A\r\nB", 0, 2, 2, {{250, 396, TA_RIGHT}, {240, 396, TA_RIGHT}}},
      {"flipped left, top", u"A\r\nB", 1, 0, 0, {{150, 104, TA_RIGHT}, {160, 104, TA_RIGHT}}},
      {"flipped centred", u"A\r\nB", 1, 1, 2, {{190, 396, TA_LEFT}, {200, 396, TA_LEFT}}},
      {"flipped right", u"A\r\nB", 1, 2, 1, {{230, 250, TA_CENTER}, {240, 250, TA_CENTER}}},
      {"vertical like normal", u"A", 2, 1, 1, {{205, 250, TA_CENTER}}},
      // An empty line draws nothing and keeps the next line's place.
      {"empty middle line", u"A\r\n\r\nC", 0, 1, 1, {{215, 250, TA_CENTER}, {205, 250, TA_CENTER}}},
      // A text ending in a line break has no empty line after it.
      {"ending in a break", u"A\r\nB\r\n", 0, 1, 1, {{210, 250, TA_CENTER}, {200, 250, TA_CENTER}}},
      {"empty", u"", 0, 1, 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lay(Entry(c.text, c.orient, c.across, c.along)), c.want) << c.name;
  // A line is cut at 64 characters.
  const std::vector<TabTextLine> long_ =
      LayTabText(Entry(std::u16string(100, u'x'), 0, 1, 1).data(), kBox, kH, kMargin);
  ASSERT_EQ(long_.size(), 1u);
  EXPECT_EQ(long_[0].text.size(), 64u);
}

// A picture to draw into and probe.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // Rows (top, bottom) where the column holds black.
  std::pair<int, int> BlackRows(int x) const {
    int top = -1, bottom = -1;
    for (int y = 0; y < h_; ++y)
      if (GetPixel(dc_, x, y) == RGB(0, 0, 0)) {
        if (top < 0) top = y;
        bottom = y;
      }
    return {top, bottom};
  }
  // The rightmost column with black.
  int RightmostBlack() const {
    for (int x = w_ - 1; x >= 0; --x)
      for (int y = 0; y < h_; ++y)
        if (GetPixel(dc_, x, y) == RGB(0, 0, 0)) return x;
    return -1;
  }
  int Count(COLORREF colour) const {
    int n = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) n += GetPixel(dc_, x, y) == colour;
    return n;
  }
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> out;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) out.push_back(GetPixel(dc_, x, y));
    return out;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

TabPaper A4(INT32 tabs) {
  TabPaper t{9, 2100, 2970, 1860, tabs, 34, 34, 10, 0};
  return t;
}

// The tab of five on A4 with 34 mm spaces and a 10 mm gap is
// (2970 - 780 - 4) / 5 = 437 long: in a box 157 high it is drawn 131
// pixels long (the height less its slanted ends and the sheet's rims), the
// drawing moved right by a third of the width it leaves.
TEST(TabSheet, ATabIsDrawnToScaleInTheBox) {
  Canvas c(81, 157);
  const std::vector<BYTE> e = Entry(u"", 0, 1, 1);
  RECT r{0, 0, 81, 157};
  DrawTabSheetPreview(c.dc(), e.data(), A4(5), &r, 2100, 2970);
  EXPECT_EQ(r.left, 11);  // (81 - 157 x 0.2998) / 3
  EXPECT_EQ(r.top, 0);
  // The tab's straight edge is the rightmost black.
  const int edge = c.RightmostBlack();
  EXPECT_EQ(edge, 11 + 8 + 38);
  const auto [top, bottom] = c.BlackRows(edge);
  EXPECT_NEAR(bottom - top, 131, 1);
}

// A tab shorter than 378 keeps the scale of a 378 one: fifteen tabs of
// (2970 - 780 - 14) / 15 = 145 are drawn 145/378 as long as one of 378.
TEST(TabSheet, AShortTabKeepsTheScaleOfALongOne) {
  auto drawn = [](INT32 tabs, INT32 length) {
    Canvas c(81, 157);
    const std::vector<BYTE> e = Entry(u"", 0, 1, 1);
    RECT r{0, 0, 81, 157};
    DrawTabSheetPreview(c.dc(), e.data(), A4(tabs), &r, 2100, length);
    const auto [top, bottom] = c.BlackRows(c.RightmostBlack());
    return bottom - top;
  };
  // 5 tabs on a sheet of 780 + 4 + 5 x 378 are 378 long.
  const int full = drawn(5, 780 + 4 + 5 * 378);
  const int short_ = drawn(15, 2970);
  EXPECT_NEAR(short_, full * 145 / 378, 2) << full;
  EXPECT_LT(short_, full / 2);
}

TEST(TabSheet, NothingIsDrawnWithoutCaptionSizeLengthOrTabs) {
  std::vector<BYTE> e = Entry(u"X", 0, 1, 1);
  struct Case {
    const char* name;
    INT32 size, length, tabs;
  } const cases[] = {{"no caption size", 0, 2970, 5}, {"no length", 12, 0, 5}, {"no tabs", 12, 2970, 0}};
  for (const Case& k : cases) {
    Canvas c(81, 157);
    StoreField<INT32>(e.data(), kFontSizeAt, k.size);
    RECT r{0, 0, 81, 157};
    DrawTabSheetPreview(c.dc(), e.data(), A4(k.tabs), &r, 2100, k.length);
    EXPECT_EQ(c.Count(RGB(255, 255, 255)), 81 * 157) << k.name;
  }
}

// The caption is written inside the tab, in black.
TEST(TabSheet, TheCaptionLiesInsideTheTab) {
  Canvas bare(81, 157), captioned(81, 157);
  RECT r1{0, 0, 81, 157}, r2 = r1;
  std::vector<BYTE> e = Entry(u"", 0, 1, 1);
  StoreField<INT32>(e.data(), kFontSizeAt, 32);
  DrawTabSheetPreview(bare.dc(), e.data(), A4(5), &r1, 2100, 2970);
  e = Entry(u"WWWW", 0, 1, 1);
  StoreField<INT32>(e.data(), kFontSizeAt, 32);
  DrawTabSheetPreview(captioned.dc(), e.data(), A4(5), &r2, 2100, 2970);
  const int edge = bare.RightmostBlack();
  EXPECT_EQ(captioned.RightmostBlack(), edge) << "no ink outside the tab";
  EXPECT_GT(captioned.Count(RGB(0, 0, 0)), bare.Count(RGB(0, 0, 0)) + 20);
}

// The row picture of the per-page dialog over a document sheet.
class RowPictureTest : public page_test::PageSheet {
 protected:
  PROPSHEETPAGEW psp{};
  InterSheetListBlock list{};
  void SetUp() override {
    PageSheet::SetUp();
    psp.dwSize = sizeof psp;
    psp.lParam = reinterpret_cast<LPARAM>(doc.data());
    SetTabPaper(&list, DefaultTabPaper());
  }
  std::vector<COLORREF> Draw(const std::vector<BYTE>& entry, bool entryRow = true, int rows = 3) {
    Canvas c(200, 247);
    RowPicture p;
    p.ctx = &psp;
    p.rowCount = rows;
    p.entryRow = entryRow;
    p.entry = entry.data();
    p.list = &list;
    p.tabNumber = 1;
    const RECT item{0, 0, 200, 247};
    DrawRowPicture(c.dc(), &item, p);
    return c.Pixels();
  }
  static int Count(const std::vector<COLORREF>& pixels, COLORREF colour) {
    int n = 0;
    for (COLORREF c : pixels) n += c == colour;
    return n;
  }
  static std::vector<BYTE> Plain() {
    std::vector<BYTE> e(kInterSheetRowBytes, 0);
    TemplateEntry(e.data());
    return e;
  }
};

// An entry's staple code shows its position: 261 shows as 259, and both
// differ from no staple.
TEST_F(RowPictureTest, StapleCodesShowTheirPositions) {
  std::vector<BYTE> e = Plain();
  StoreField<INT32>(e.data(), kPerPagePrintTypeAt, 1);
  StoreField<INT16>(e.data(), kPerPageStapleAt, 261);
  const std::vector<COLORREF> a = Draw(e);
  StoreField<INT16>(e.data(), kPerPageStapleAt, 259);
  const std::vector<COLORREF> b = Draw(e);
  StoreField<INT16>(e.data(), kPerPageStapleAt, 0);
  const std::vector<COLORREF> none = Draw(e);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, none);
  EXPECT_EQ(+s().bStaple, 0) << "the document's settings stay as they were";
}

// A tab entry shows its tab sheet: the light yellow tab, which a tab entry
// without caption size, a tab paper the model does not list, the start row
// or an entry without tab paper do not show.
TEST_F(RowPictureTest, ATabEntryShowsItsTab) {
  const COLORREF tab = RGB(255, 255, 128);
  std::vector<BYTE> e = Plain();
  StoreField<INT32>(e.data(), kPerPageTabPaperAt, 1);
  EXPECT_GT(Count(Draw(e), tab), 200);
  EXPECT_EQ(Count(Draw(e, false), tab), 0) << "start row";
  EXPECT_EQ(Count(Draw(e, true, 2), tab), 0) << "a list view of the fixed rows only";
  std::vector<BYTE> noSize = e;
  StoreField<INT32>(noSize.data(), kFontSizeAt, 0);
  EXPECT_EQ(Count(Draw(noSize), tab), 0) << "no caption size";
  TabPaper unknown = DefaultTabPaper();
  unknown.nPaperSize = 77;
  SetTabPaper(&list, unknown);
  EXPECT_EQ(Count(Draw(e), tab), 0) << "a tab paper the model does not list";
  SetTabPaper(&list, DefaultTabPaper());
  StoreField<INT32>(e.data(), kPerPageTabPaperAt, 0);
  EXPECT_EQ(Count(Draw(e), tab), 0) << "no tab paper";
}

}  // namespace
