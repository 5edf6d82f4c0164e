// Tests of the GDI service: handles, blits with raster operations, clipping,
// mapping, DIB formats, paths, text metrics and rotation, glyph outlines
// against FreeType, font data, metafiles and PNG output.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "core/text.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/user.h"

namespace {

// A 32-bit top-down DIB section selected into a memory DC, filled white.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;
  // Points straight into the pixels of bm, which owns them, so it must not be used after the
  // destructor has deleted the bitmap. Indexing by y * w + x holds only at 32 bits per pixel,
  // where rows need no padding.
  uint32_t* bits = nullptr;
  int w, h;
  Canvas(int w_, int h_, int bpp = 32) : w(w_), h(h_) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    // The negative height makes row 0 the top row, so bits[y * w + x] and At(x, y) name the same
    // pixel.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    void* p = nullptr;
    bm = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    old = SelectObject(dc, bm);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // The bitmap has to leave the DC first: deleting a bitmap that is still selected is refused,
    // as the first test checks, and it would leak.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  // Goes through the DC, so the mapping and the clip region apply and a point outside the clip
  // gives CLR_INVALID. A COLORREF keeps red in its low byte, while a word of bits keeps blue
  // there, so the two forms cannot be compared directly.
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  // Bounding box of the pixels that are not white; empty when none.
  RECT Ink() const {
    // The box starts inside out so that the first inked pixel sets all four sides. Right and
    // bottom are exclusive: a single dark pixel at (3,4) gives {3, 4, 4, 5}. On a white canvas
    // right stays -1, which the DrawText test uses to see that nothing was drawn. The test below
    // masks off the top byte, which carries no colour.
    RECT b{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((bits[y * w + x] & 0xFFFFFF) != 0xFFFFFF) {
          b.left = std::min<LONG>(b.left, x);
          b.top = std::min<LONG>(b.top, y);
          b.right = std::max<LONG>(b.right, x + 1);
          b.bottom = std::max<LONG>(b.bottom, y + 1);
        }
    return b;
  }
};

// A negative height asks for an em of that many pixels, a positive one for a cell height. The
// angle is in tenths of a degree, so 900 is a quarter turn, and is passed as both escapement and
// orientation so that the glyphs turn with the line. The caller deletes the font after selecting
// it out of its DC.
HFONT Font(int height, int escapement = 0, const char16_t* face = u"DejaVu Sans", int weight = FW_NORMAL) {
  return CreateFontW(height, 0, escapement, escapement, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, 0,
                     ANTIALIASED_QUALITY, 0, face);
}

TEST(GdiObjects, HandlesSelectionAndStaleDetection) {
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
  ASSERT_NE(pen, nullptr);
  Canvas c(4, 4);
  HGDIOBJ prev = SelectObject(c.dc, pen);
  EXPECT_EQ(prev, GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(c.dc, prev), pen);
  LOGPEN lp{};
  EXPECT_EQ(GetObjectW(pen, sizeof(lp), &lp), static_cast<int>(sizeof(lp)));
  EXPECT_EQ(lp.lopnWidth.x, 2);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
  EXPECT_TRUE(DeleteObject(pen));
  // The handle is stale now, even after its slot is reused.
  HBRUSH b = CreateSolidBrush(0);
  // The brush made just before may occupy the slot the pen left. If the old handle still matched
  // that slot, this call would delete the brush, and the deletion of b further down would fail.
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(SelectObject(c.dc, pen), nullptr);
  EXPECT_TRUE(DeleteObject(b));
  // Stock objects survive deletion; forged handles are refused.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(0x12345678)), 0u);
  // A bitmap selected into a DC is not deleted under it.
  EXPECT_FALSE(DeleteObject(c.bm));
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(c.bm, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // For a DIB section GetObjectW reports the address of the live pixels, the same pointer
  // CreateDIBSection handed out, not a copy.
  EXPECT_EQ(bm.bmBits, c.bits);
}

// Draws a sprite in two steps. ANDing with the mask keeps the background where the mask is white
// and clears it to black under the sprite. XORing with the image then adds green to the cleared
// square and changes nothing elsewhere, because the image is black there and x ^ 0 = x.
TEST(GdiBlit, MaskThenImageWithSrcAndAndSrcInvert) {
  Canvas dst(40, 20);
  // Background: left half red, right half blue.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT l{0, 0, 20, 20}, r{20, 0, 40, 20};
  FillRect(dst.dc, &l, red);
  FillRect(dst.dc, &r, blue);
  // Mask: monochrome, black (0) where the sprite is (a 10x10 square at 15,5).
  HDC mdc = CreateCompatibleDC(dst.dc);
  HBITMAP mask = CreateCompatibleBitmap(mdc, 40, 20);  // a new memory DC makes monochrome bitmaps
  BITMAP info{};
  GetObjectW(mask, sizeof(info), &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  HGDIOBJ om = SelectObject(mdc, mask);
  // Set bits of a monochrome source become the destination's background colour and clear bits its
  // text colour. With the defaults of white and black, the mask works as all ones or all zeros in
  // the AND.
  PatBlt(mdc, 0, 0, 40, 20, WHITENESS);
  PatBlt(mdc, 15, 5, 10, 10, BLACKNESS);
  // Image: green sprite on black.
  Canvas img(40, 20);
  PatBlt(img.dc, 0, 0, 40, 20, BLACKNESS);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT s{15, 5, 25, 15};
  FillRect(img.dc, &s, green);

  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 40, 20, mdc, 0, 0, SRCAND));
  EXPECT_EQ(dst.At(17, 7), RGB(0, 0, 0));
  EXPECT_EQ(dst.At(2, 2), RGB(255, 0, 0));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 40, 20, img.dc, 0, 0, SRCINVERT));
  // The probes sit on both sides of the sprite's edges: (15,5) and (24,14) are its first and last
  // pixels, (14,5) and (25,14) lie one column outside. An offset of one pixel in either blit would
  // show.
  struct Probe {
    int x, y;
    COLORREF c;
  } probes[] = {{2, 2, RGB(255, 0, 0)},  {38, 18, RGB(0, 0, 255)}, {15, 5, RGB(0, 255, 0)},
                {24, 14, RGB(0, 255, 0)}, {14, 5, RGB(255, 0, 0)}, {25, 14, RGB(0, 0, 255)}};
  for (const Probe& p : probes) EXPECT_EQ(dst.At(p.x, p.y), p.c) << p.x << "," << p.y;

  // The same picture through MaskBlt in one call: foreground SRCCOPY where the
  // mask bit is set, the destination kept where it is clear.
  Canvas dst2(40, 20);
  FillRect(dst2.dc, &l, red);
  FillRect(dst2.dc, &r, blue);
  PatBlt(mdc, 0, 0, 40, 20, DSTINVERT);  // sprite bits now 1
  // MAKEROP4 takes the foreground operation first, used for set mask bits, and the background
  // operation second. That is why the mask had to be inverted: for SRCAND the sprite's bits were
  // clear.
  ASSERT_TRUE(MaskBlt(dst2.dc, 0, 0, 40, 20, img.dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  for (const Probe& p : probes) EXPECT_EQ(dst2.At(p.x, p.y), p.c) << p.x << "," << p.y;

  SelectObject(mdc, om);
  DeleteObject(mask);
  DeleteDC(mdc);
  for (HBRUSH h : {red, blue, green}) DeleteObject(h);
}

TEST(GdiBlit, StretchTransparentAlphaAndGradient) {
  Canvas src(2, 2), dst(8, 8);
  SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(src.dc, 1, 0, RGB(0, 255, 0));
  SetPixel(src.dc, 0, 1, RGB(0, 0, 255));
  SetPixel(src.dc, 1, 1, RGB(255, 0, 255));
  // COLORONCOLOR drops or repeats pixels instead of averaging them, so each source pixel becomes a
  // flat 4x4 block. Column 3 is the last of the left block and column 4 the first of the right
  // one, which lets the checks demand exact colours.
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dst.At(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(dst.At(4, 3), RGB(0, 255, 0));
  EXPECT_EQ(dst.At(7, 7), RGB(255, 0, 255));
  // Mirrored by a negative source width.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, 2, 0, -2, 2, SRCCOPY));
  // The source starts at x = 2 and runs leftwards, so its column 1, the green pixel, lands on the
  // left of the destination.
  EXPECT_EQ(dst.At(0, 0), RGB(0, 255, 0));

  Canvas t(8, 8);
  // The last argument is the colour to skip. The magenta source pixel covers the lower right 4x4
  // block, which therefore stays white, while the other three blocks are copied.
  ASSERT_TRUE(TransparentBlt(t.dc, 0, 0, 8, 8, src.dc, 0, 0, 2, 2, RGB(255, 0, 255)));
  EXPECT_EQ(t.At(7, 7), RGB(255, 255, 255));
  EXPECT_EQ(t.At(0, 7), RGB(0, 0, 255));

  Canvas a(2, 2);
  // The third value is a constant alpha and the last says that the source has no alpha of its own.
  // Over the red left by the previous blit, black at 128 of 255 leaves 255 * 127 / 255 = 127.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
  PatBlt(a.dc, 0, 0, 2, 2, BLACKNESS);
  ASSERT_TRUE(AlphaBlend(t.dc, 0, 0, 2, 2, a.dc, 0, 0, 2, 2, bf));
  COLORREF mid = t.At(0, 0);
  EXPECT_NEAR(GetRValue(mid), 127, 2);  // red blended half with black
  EXPECT_NEAR(GetBValue(mid), 0, 1);

  Canvas g(10, 1);
  // Vertex colours have 16 bits per channel, so 0xFF00 stands for 255. The second vertex at (10,1)
  // lies just past the last pixel, as the right and bottom sides are exclusive.
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {10, 1, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(GradientFill(g.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(g.At(0, 0), RGB(0, 0, 0));
  // Pixel 9 is the last one inside and must carry the full end colour. A ramp that divided by the
  // width of 10 would stop near 230 here.
  EXPECT_EQ(g.At(9, 0), RGB(255, 255, 255));
  EXPECT_LT(GetRValue(g.At(4, 0)), GetRValue(g.At(6, 0)));
}

TEST(GdiDib, IndexedFormatsRoundTripThroughGetDIBits) {
  // A width of 9 gives rows that need padding at each of these depths: 2 bytes at 1 bit, 5 at 4
  // bits, 9 at 8 bits and 27 at 24 bits, all rounded up to a multiple of four.
  for (int bpp : {1, 4, 8, 24}) {
    SCOPED_TRACE(bpp);
    // BITMAPINFO declares only one colour entry, so the header is laid over a raw buffer with room
    // for the largest table of 256 entries. The zero fill makes the entries that are not set
    // black.
    std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(buf.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = 9;
    bmi->bmiHeader.biHeight = 5;  // bottom-up
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = static_cast<WORD>(bpp);
    if (bpp <= 8) {
      bmi->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
      bmi->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
      if (bpp > 1) bmi->bmiColors[2] = RGBQUAD{0, 0, 255, 0};  // red
    }
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, 9, 5, WHITENESS);
    // A 1-bit table has just black and white, so red could not be read back exactly there and
    // black serves as the ink.
    COLORREF ink = bpp == 1 ? RGB(0, 0, 0) : RGB(255, 0, 0);
    SetPixel(dc, 2, 1, ink);
    EXPECT_EQ(GetPixel(dc, 2, 1), ink);
    EXPECT_EQ(GetPixel(dc, 3, 1), RGB(255, 255, 255));
    // Read back as a top-down 32-bit DIB.
    BITMAPINFO out{};
    out.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    out.bmiHeader.biWidth = 9;
    out.bmiHeader.biHeight = -5;
    out.bmiHeader.biPlanes = 1;
    out.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> px(45);
    // GetDIBits requires that the bitmap is not selected into a DC. Taking it out here also lets
    // DeleteObject succeed below.
    SelectObject(dc, old);
    EXPECT_EQ(GetDIBits(dc, bm, 0, 5, px.data(), &out, DIB_RGB_COLORS), 5);
    // Row 1, column 2 of the top-down copy is index 11. The section stores its rows bottom-up, so
    // a copy that forgot to flip them would put the ink in row 3, at index 29.
    EXPECT_EQ(px[1 * 9 + 2] & 0xFFFFFF, bpp == 1 ? 0x000000u : 0xFF0000u);
    EXPECT_EQ(px[1 * 9 + 3] & 0xFFFFFF, 0xFFFFFFu);
    DeleteObject(bm);
    DeleteDC(dc);
  }
}

TEST(GdiDib, StretchDIBitsCountsBottomUpRowsFromTheBottom) {
  // A 2x2 bottom-up DIB: bottom row red, top row blue.
  uint32_t px[4] = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
  BITMAPINFO bmi{};
  bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  Canvas c(4, 4);
  // The result counts source scan lines, not destination rows, hence 2 although four rows are
  // painted.
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, px, &bmi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.At(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.At(3, 3), RGB(255, 0, 0));
  // Source row 0 of a bottom-up DIB is its bottom row.
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 1, px, &bmi, DIB_RGB_COLORS, SRCCOPY), 1);
  // Only one source row was stretched over the whole canvas, so the top pixel that was blue a
  // moment ago is now red.
  EXPECT_EQ(c.At(0, 0), RGB(255, 0, 0));
  // A malformed header is refused.
  bmi.bmiHeader.biBitCount = 7;
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, px, &bmi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiDraw, ShapesPensBrushesAndClipping) {
  Canvas c(60, 60);
  HBRUSH br = CreateSolidBrush(RGB(0, 0, 255));
  // Width 0 means a pen one pixel wide whatever the mapping, so the border checks below can name
  // exact pixels.
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  HGDIOBJ ob = SelectObject(c.dc, br), op = SelectObject(c.dc, pen);
  Rectangle(c.dc, 10, 10, 20, 20);
  EXPECT_EQ(c.At(10, 10), RGB(255, 0, 0));   // border
  EXPECT_EQ(c.At(19, 19), RGB(255, 0, 0));   // right/bottom border inside the box
  EXPECT_EQ(c.At(20, 20), RGB(255, 255, 255));
  EXPECT_EQ(c.At(15, 15), RGB(0, 0, 255));   // interior
  // Clip to a region: drawing outside it leaves the picture alone.
  HRGN a = CreateRectRgn(30, 30, 40, 40), b = CreateRectRgn(35, 30, 50, 35), u = CreateRectRgn(0, 0, 0, 0);
  // The target region must exist before the call, which is why u was created empty. The two
  // rectangles overlap but do not line up, so their union is no rectangle and counts as complex.
  EXPECT_EQ(CombineRgn(u, a, b, RGN_OR), COMPLEXREGION);
  // The DC takes a copy of the region, so u still belongs to the test and is deleted at the end.
  SelectClipRgn(c.dc, u);
  RECT all{0, 0, 60, 60};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(c.dc, &all, green);
  EXPECT_EQ(c.At(31, 31), RGB(0, 255, 0));
  EXPECT_EQ(c.At(45, 32), RGB(0, 255, 0));
  // The point lies inside the bounding box of the clip, 30 to 50 by 30 to 40, but in neither
  // rectangle. It shows that the real shape is used and not only its box.
  EXPECT_EQ(c.At(45, 37), CLR_INVALID);  // outside the clip
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 30);
  EXPECT_EQ(box.right, 50);
  // The square up to 33 cuts the union down to the 3x3 block from (30,30), a plain rectangle
  // again, so the kind of region has to change back to simple.
  IntersectClipRect(c.dc, 0, 0, 33, 33);
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  SelectClipRgn(c.dc, nullptr);
  // Lifting the clip makes the pixel readable again, and its white proves that the green fill did
  // not reach it.
  EXPECT_EQ(c.At(45, 37), RGB(255, 255, 255));
  EXPECT_EQ(c.At(15, 15), RGB(0, 0, 255));
  // Wide pen, ellipse and polygon with a hatch brush.
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
  SelectObject(c.dc, wide);
  MoveToEx(c.dc, 0, 55, nullptr);
  // A pen 5 wide is centred on y = 55 and covers rows 53 to 57, so 52 and 58 are the first
  // untouched rows on either side.
  LineTo(c.dc, 59, 55);
  EXPECT_EQ(c.At(30, 53), RGB(0, 0, 0));
  EXPECT_EQ(c.At(30, 57), RGB(0, 0, 0));
  EXPECT_EQ(c.At(30, 52), RGB(255, 255, 255));
  EXPECT_EQ(c.At(30, 58), RGB(255, 255, 255));
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 0));
  SelectObject(c.dc, hatch);
  SetBkMode(c.dc, TRANSPARENT);
  POINT tri[3] = {{0, 25}, {25, 25}, {0, 50}};
  Polygon(c.dc, tri, 3);
  // The pattern is anchored to the origin of the DC and not to the top of the triangle: 31 = 3 * 8
  // + 7. Counted from the top at y = 25, the line would fall on row 32.
  EXPECT_EQ(c.At(2, 31), RGB(0, 0, 0));        // hatch line (row 7 of each 8)
  EXPECT_EQ(c.At(2, 30), RGB(255, 255, 255));  // transparent gap
  // ROP2: XOR twice restores.
  SelectObject(c.dc, GetStockObject(WHITE_PEN));
  // A white pen under XOR inverts what it crosses, so the first pass turns the blue interior
  // yellow and the second turns it back. Both passes must cover the same pixels for this to hold.
  SetROP2(c.dc, R2_XORPEN);
  COLORREF before = c.At(15, 12);
  MoveToEx(c.dc, 12, 12, nullptr);
  LineTo(c.dc, 18, 12);
  EXPECT_NE(c.At(15, 12), before);
  MoveToEx(c.dc, 12, 12, nullptr);
  LineTo(c.dc, 18, 12);
  EXPECT_EQ(c.At(15, 12), before);
  // The original objects go back first, since the hatch brush is still selected and every deletion
  // below must succeed.
  SelectObject(c.dc, ob);
  SelectObject(c.dc, op);
  for (HGDIOBJ h : {static_cast<HGDIOBJ>(br), static_cast<HGDIOBJ>(pen), static_cast<HGDIOBJ>(a),
                    static_cast<HGDIOBJ>(b), static_cast<HGDIOBJ>(u), static_cast<HGDIOBJ>(green),
                    static_cast<HGDIOBJ>(wide), static_cast<HGDIOBJ>(hatch)})
    EXPECT_TRUE(DeleteObject(h));
}

TEST(GdiDc, MappingModesTransformsAndSavedStates) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_GT(GetDeviceCaps(screen, HORZRES), 0);
  Canvas c(100, 100);
  int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  SetMapMode(c.dc, MM_HIMETRIC);  // 0.01 mm, y up
  // 2540 units of 0.01 mm are one inch, which is 96 pixels at 96 dpi. The y is negative because
  // this mode counts upwards while device rows count downwards.
  POINT p{2540, -2540};
  LPtoDP(c.dc, &p, 1);
  EXPECT_EQ(p.x, 96);
  EXPECT_EQ(p.y, 96);
  SetMapMode(c.dc, MM_ANISOTROPIC);
  SetWindowExtEx(c.dc, 1000, 1000, nullptr);
  SetViewportExtEx(c.dc, 100, 50, nullptr);
  SetViewportOrgEx(c.dc, 10, 20, nullptr);
  // Each axis scales by viewport over window extent and then adds the viewport origin: x = 500 *
  // 100 / 1000 + 10 = 60 and y = 500 * 50 / 1000 + 20 = 45. DPtoLP must undo exactly this.
  POINT q{500, 500};
  LPtoDP(c.dc, &q, 1);
  EXPECT_EQ(q.x, 60);
  EXPECT_EQ(q.y, 45);
  DPtoLP(c.dc, &q, 1);
  EXPECT_EQ(q.x, 500);
  EXPECT_EQ(q.y, 500);
  // The argument -1 means the most recently saved state. Restoring it removes it from the stack,
  // so the attempt to return to level 1 afterwards has to fail.
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetMapMode(c.dc), MM_TEXT);
  EXPECT_FALSE(RestoreDC(c.dc, 1));  // nothing saved any more
  // World transform: a 90-degree rotation about the origin then a shift.
  EXPECT_FALSE(SetWorldTransform(c.dc, nullptr));
  // World transforms need the advanced graphics mode; in the default compatible mode
  // SetWorldTransform fails.
  SetGraphicsMode(c.dc, GM_ADVANCED);
  // The members give x' = 0 * x - 1 * y + 50 and y' = 1 * x + 0 * y + 0, so the point (10,0)
  // becomes (50,10).
  XFORM xf{0, 1, -1, 0, 50, 0};
  ASSERT_TRUE(SetWorldTransform(c.dc, &xf));
  POINT r{10, 0};
  LPtoDP(c.dc, &r, 1);
  EXPECT_EQ(r.x, 50);
  EXPECT_EQ(r.y, 10);
  ModifyWorldTransform(c.dc, nullptr, MWT_IDENTITY);
  ReleaseDC(nullptr, screen);
}

TEST(GdiPath, BuildQueryFlattenAndFill) {
  Canvas c(40, 40);
  // Until EndPath the drawing calls are recorded in the path and put nothing on the canvas.
  ASSERT_TRUE(BeginPath(c.dc));
  MoveToEx(c.dc, 5, 5, nullptr);
  LineTo(c.dc, 30, 5);
  LineTo(c.dc, 30, 30);
  CloseFigure(c.dc);
  POINT bz[3] = {{10, 35}, {20, 35}, {25, 25}};
  MoveToEx(c.dc, 5, 25, nullptr);
  PolyBezierTo(c.dc, bz, 3);
  ASSERT_TRUE(EndPath(c.dc));
  // With a size of 0 only the number of points is returned. The triangle gives one move and two
  // lines, the curve one move and three Bézier points, 7 in all. CloseFigure adds no point, only a
  // flag on the last line.
  int n = GetPath(c.dc, nullptr, nullptr, 0);
  ASSERT_EQ(n, 7);
  std::vector<POINT> pts(7);
  std::vector<BYTE> types(7);
  ASSERT_EQ(GetPath(c.dc, pts.data(), types.data(), 7), 7);
  EXPECT_EQ(types[0], PT_MOVETO);
  EXPECT_EQ(types[2], PT_LINETO | PT_CLOSEFIGURE);
  EXPECT_EQ(types[4], PT_BEZIERTO);
  EXPECT_EQ(pts[6].x, 25);
  ASSERT_TRUE(FlattenPath(c.dc));
  int flat = GetPath(c.dc, nullptr, nullptr, 0);
  EXPECT_GT(flat, 7);
  std::vector<POINT> fp(flat);
  std::vector<BYTE> ft(flat);
  GetPath(c.dc, fp.data(), ft.data(), flat);
  // The close flag can be combined with any line or curve type, so it is masked off before
  // comparing.
  for (BYTE t : ft) EXPECT_NE(t & ~PT_CLOSEFIGURE, PT_BEZIERTO);
  HBRUSH br = CreateSolidBrush(RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, br);
  // Filling closes open figures with a straight line, here from (25,25) back to (5,25). That makes
  // (15,29) an inside point, although the curve itself was never closed.
  ASSERT_TRUE(FillPath(c.dc));
  EXPECT_EQ(c.At(28, 8), RGB(0, 0, 0));       // inside the triangle
  EXPECT_EQ(c.At(8, 20), RGB(255, 255, 255));  // outside both figures
  EXPECT_EQ(c.At(15, 29), RGB(0, 0, 0));       // inside the closed curve
  EXPECT_EQ(GetPath(c.dc, nullptr, nullptr, 0), -1);  // filling used up the path
  SelectObject(c.dc, old);
  DeleteObject(br);
}

TEST(GdiText, MetricsAreStableAndFollowTheFontTables) {
  HDC dc = GetDC(nullptr);
  HFONT f = Font(-13);
  HGDIOBJ old = SelectObject(dc, f);
  TEXTMETRICW tm1{}, tm2{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm1));
  // DejaVu Sans: 2048 units per em, Windows ascent 1901, descent 483.
  EXPECT_EQ(tm1.tmAscent, 12);
  EXPECT_EQ(tm1.tmDescent, 3);
  EXPECT_EQ(tm1.tmHeight, 15);
  EXPECT_EQ(tm1.tmInternalLeading, 2);
  EXPECT_EQ(tm1.tmWeight, FW_NORMAL);
  EXPECT_TRUE(tm1.tmPitchAndFamily & TMPF_TRUETYPE);
  WCHAR face[LF_FACESIZE];
  GetTextFaceW(dc, LF_FACESIZE, face);
  EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
  SIZE s1{}, s2{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Watermark", 9, &s1));
  // A second font object and DC give the same answers.
  HDC dc2 = CreateCompatibleDC(nullptr);
  HFONT f2 = Font(-13);
  HGDIOBJ old2 = SelectObject(dc2, f2);
  GetTextMetricsW(dc2, &tm2);
  GetTextExtentPoint32W(dc2, u"Watermark", 9, &s2);
  EXPECT_EQ(0, std::memcmp(&tm1, &tm2, sizeof(tm1)));
  EXPECT_EQ(s1.cx, s2.cx);
  EXPECT_EQ(s1.cy, 15);
  INT widths[9];
  ASSERT_TRUE(GetCharWidth32W(dc, u'W', u'W', widths));
  ABC abc[1];
  ASSERT_TRUE(GetCharABCWidthsW(dc, u'W', u'W', abc));
  // The space before the glyph, the glyph's own width and the space after it must add up to the
  // advance. A and C may be negative, so the unsigned B is cast to keep the sum signed.
  EXPECT_EQ(abc[0].abcA + static_cast<int>(abc[0].abcB) + abc[0].abcC, widths[0]);
  INT fit = 0, dx[9];
  SIZE sz;
  // Half the width is the limit for fit, the number of characters that go in. The running widths
  // in dx are still expected for the whole string, so the last one equals the full extent.
  ASSERT_TRUE(GetTextExtentExPointW(dc, u"Watermark", 9, s1.cx / 2, &fit, dx, &sz));
  EXPECT_GT(fit, 0);
  EXPECT_LT(fit, 9);
  EXPECT_EQ(dx[8], s1.cx);
  // Positive heights are cell heights.
  HFONT cell = Font(30);
  SelectObject(dc2, cell);
  TEXTMETRICW tc;
  GetTextMetricsW(dc2, &tc);
  EXPECT_NEAR(tc.tmHeight, 30, 1);
  OUTLINETEXTMETRICW otm{};
  // Asked without a buffer, the call returns the size of the structure plus the name strings
  // stored behind it. That is why the buffer is larger than otm, which receives only the fixed
  // part.
  UINT need = GetOutlineTextMetricsW(dc2, 0, nullptr);
  std::vector<uint8_t> buf(need);
  ASSERT_EQ(GetOutlineTextMetricsW(dc2, need, reinterpret_cast<OUTLINETEXTMETRICW*>(buf.data())), need);
  std::memcpy(&otm, buf.data(), sizeof(otm));
  EXPECT_EQ(otm.otmEMSquare, 2048u);
  EXPECT_LT(otm.otmrcFontBox.left, 0);
  EXPECT_GT(otm.otmrcFontBox.top, otm.otmrcFontBox.bottom);
  // The name members are typed as pointers but hold byte offsets from the start of the structure,
  // so the offset is added to buf and never followed directly.
  auto* fam = reinterpret_cast<const char16_t*>(buf.data() + reinterpret_cast<uintptr_t>(otm.otmpFamilyName));
  EXPECT_EQ(std::u16string(fam), u"DejaVu Sans");
  // Glyph indices and the missing-glyph mark.
  WORD idx[2];
  // The flag makes a character without a glyph come back as 0xFFFF, so it can be told apart from a
  // real index.
  EXPECT_EQ(GetGlyphIndicesW(dc, u"A\xE000", 2, idx, GGI_MARK_NONEXISTING_GLYPHS), 2u);
  EXPECT_NE(idx[0], 0);
  EXPECT_EQ(idx[1], 0xFFFF);
  SelectObject(dc, old);
  SelectObject(dc2, old2);
  for (HFONT h : {f, f2, cell}) DeleteObject(h);
  DeleteDC(dc2);
  ReleaseDC(nullptr, dc);
}

TEST(GdiText, UnknownFaceFallsBackToTheDefaultFamilies) {
  HDC dc = CreateCompatibleDC(nullptr);
  // A face that is installed wins. Otherwise the pitch and family byte chooses: roman leads to the
  // serif face, fixed pitch to the monospaced one, and 0 to the sans face.
  struct Case {
    const char16_t* face;
    BYTE pitch;
    const char16_t* expect;
  } cases[] = {{u"No Such Face", 0, u"DejaVu Sans"},
               {u"", FF_ROMAN, u"DejaVu Serif"},
               {u"No Such Mono", FIXED_PITCH, u"DejaVu Sans Mono"},
               {u"DejaVu Serif", 0, u"DejaVu Serif"}};
  for (const Case& c : cases) {
    HFONT f = CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, c.pitch, c.face);
    HGDIOBJ old = SelectObject(dc, f);
    WCHAR face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    EXPECT_EQ(std::u16string(face), std::u16string(c.expect));
    SelectObject(dc, old);
    DeleteObject(f);
  }
  DeleteDC(dc);
}

TEST(GdiText, RotatedStringBoundingBox) {
  Canvas c(200, 200);
  HFONT flat = Font(-20);
  HGDIOBJ old = SelectObject(c.dc, flat);
  SIZE ext{};
  GetTextExtentPoint32W(c.dc, u"HHHHHH", 6, &ext);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(0, 0, 0));
  TextOutW(c.dc, 20, 20, u"HHHHHH", 6);
  RECT h = c.Ink();
  EXPECT_NEAR(h.right - h.left, ext.cx, 4);
  EXPECT_NEAR(h.bottom - h.top, 15, 2);  // cap height of a 20-pixel em
  // Rotated by 90 degrees: the text runs upwards from the reference point.
  PatBlt(c.dc, 0, 0, 200, 200, WHITENESS);
  HFONT up = Font(-20, 900);
  SelectObject(c.dc, up);
  // With baseline alignment the reference point lies on the baseline itself, so the turned text
  // can be predicted: it starts at y = 150, runs up, and keeps its capitals to the left of x =
  // 100.
  SetTextAlign(c.dc, TA_BASELINE | TA_LEFT);
  TextOutW(c.dc, 100, 150, u"HHHHHH", 6);
  RECT v = c.Ink();
  EXPECT_NEAR(v.bottom - v.top, ext.cx, 4);
  EXPECT_NEAR(v.right - v.left, 15, 2);
  EXPECT_LE(v.bottom, 151);
  EXPECT_GE(v.bottom, 146);
  EXPECT_LE(v.right, 101);  // glyphs stand on the left of the baseline
  // 45 degrees: a square-ish box whose sides are the extent over sqrt(2) plus the height.
  PatBlt(c.dc, 0, 0, 200, 200, WHITENESS);
  HFONT diag = Font(-20, 450);
  SelectObject(c.dc, diag);
  TextOutW(c.dc, 40, 160, u"HHHHHH", 6);
  RECT d = c.Ink();
  // A box of length L and height 15 turned by 45 degrees spans (L + 15) / sqrt(2) both ways. With
  // L = 90 that is about 74 pixels.
  double side = ext.cx / std::sqrt(2.0);
  EXPECT_NEAR(d.right - d.left, side + 15 / std::sqrt(2.0), 6);
  EXPECT_NEAR(d.bottom - d.top, side + 15 / std::sqrt(2.0), 6);
  SelectObject(c.dc, old);
  for (HFONT f : {flat, up, diag}) DeleteObject(f);
}

// A vertical face ("@" before the name) turns its glyphs a quarter turn and
// runs them down the line, also when the same glyphs at the same size were
// just drawn upright.
TEST(GdiText, VerticalFaceTurnsGlyphsDrawnUprightBefore) {
  Canvas c(200, 200);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(0, 0, 0));
  SetTextAlign(c.dc, TA_BASELINE | TA_LEFT);
  HFONT flat = Font(-24);
  HFONT vertical = Font(-24, 0, u"@DejaVu Sans");
  HGDIOBJ old = SelectObject(c.dc, flat);
  for (const char16_t* text : {u"L", u"LLLL", u"HHHHHH"}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(text));
    int n = static_cast<int>(std::char_traits<char16_t>::length(text));
    // The upright drawing has to come first in each round. A glyph picture reused by glyph and
    // size alone would then appear unturned in the vertical text, and the swapped width and height
    // would not match.
    SelectObject(c.dc, flat);
    PatBlt(c.dc, 0, 0, 200, 200, WHITENESS);
    TextOutW(c.dc, 20, 60, text, n);
    RECT h = c.Ink();
    ASSERT_GT(h.right, h.left);
    SelectObject(c.dc, vertical);
    PatBlt(c.dc, 0, 0, 200, 200, WHITENESS);
    TextOutW(c.dc, 100, 20, text, n);
    RECT v = c.Ink();
    ASSERT_GT(v.right, v.left);
    // The same ink turned: width and height change places.
    EXPECT_NEAR(v.right - v.left, h.bottom - h.top, 2);
    EXPECT_NEAR(v.bottom - v.top, h.right - h.left, 2);
    // And no glyph lands on another: as much ink as upright.
    auto count = [&] {
      int k = 0;
      for (int i = 0; i < c.w * c.h; ++i) k += (c.bits[i] & 0xFFFFFF) != 0xFFFFFF;
      return k;
    };
    int vInk = count();
    SelectObject(c.dc, flat);
    PatBlt(c.dc, 0, 0, 200, 200, WHITENESS);
    TextOutW(c.dc, 20, 60, text, n);
    // Overlapping glyphs would hide part of each other and lower the count. A tenth is allowed
    // because smoothed edges may cover slightly different pixels once turned.
    EXPECT_NEAR(vInk, count(), count() / 10);
  }
  SelectObject(c.dc, old);
  DeleteObject(flat);
  DeleteObject(vertical);
}

// Characters the requested face lacks (Japanese in the default family) are
// drawn from an installed font that has them, never as the face's empty box.
TEST(GdiText, CharactersTheFaceLacksComeFromAnInstalledFont) {
  Canvas c(400, 60);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, RGB(0, 0, 0));
  SetTextAlign(c.dc, TA_BASELINE | TA_LEFT);
  HFONT f = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, u"");
  HGDIOBJ old = SelectObject(c.dc, f);
  WCHAR face[LF_FACESIZE] = {};
  GetTextFaceW(c.dc, LF_FACESIZE, face);
  EXPECT_EQ(std::u16string(face), u"DejaVu Sans");  // the face stays the requested one
  // The ink of one glyph, cropped to its box.
  auto picture = [&](const WCHAR* text, UINT options) {
    PatBlt(c.dc, 0, 0, c.w, c.h, WHITENESS);
    ExtTextOutW(c.dc, 10, 40, options, nullptr, text, 1, nullptr);
    RECT b = c.Ink();
    std::vector<uint32_t> p;
    for (LONG y = b.top; y < b.bottom; ++y)
      for (LONG x = b.left; x < b.right; ++x) p.push_back(c.bits[y * c.w + x] & 0xFFFFFF);
    return p;
  };
  // With ETO_GLYPH_INDEX the text is taken as glyph numbers, and glyph 0 is the one a font shows
  // for characters it lacks. The count of 1 is passed, so the zero does not end the string.
  const WCHAR notdef[] = {0};
  auto box = picture(notdef, ETO_GLYPH_INDEX);  // the face's empty box
  ASSERT_FALSE(box.empty());
  std::set<std::vector<uint32_t>> seen;
  for (const char16_t* ch : {u"日", u"本", u"語", u"あ", u"カ"}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(ch));
    auto p = picture(ch, 0);
    EXPECT_FALSE(p.empty());
    EXPECT_TRUE(p != box) << "drawn as the face's empty box";
    EXPECT_TRUE(seen.insert(p).second);  // each character its own shape
  }
  // Measured as drawn: full-width characters, one em each.
  SIZE sz{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"日本語", 3, &sz));
  EXPECT_NEAR(sz.cx, 3 * 24, 3);
  // Mixed with Latin, which stays in the requested face.
  PatBlt(c.dc, 0, 0, c.w, c.h, WHITENESS);
  ASSERT_TRUE(TextOutW(c.dc, 10, 40, u"A日B", 3));
  RECT ink = c.Ink();
  SIZE ab{};
  GetTextExtentPoint32W(c.dc, u"AB", 2, &ab);
  EXPECT_NEAR(ink.right - ink.left, ab.cx + 24, 4);
  SelectObject(c.dc, old);
  DeleteObject(f);
}

TEST(GdiText, DrawTextFormats) {
  Canvas c(200, 60);
  HFONT f = Font(-12);
  HGDIOBJ old = SelectObject(c.dc, f);
  SIZE ext;
  GetTextExtentPoint32W(c.dc, u"Cover sheet", 11, &ext);
  RECT calc{10, 10, 10, 10};
  // DT_CALCRECT sizes the rectangle to the text, keeping its top left corner, and returns the
  // height. The empty rectangle at (10,10) therefore grows to the measured extent.
  int h = DrawTextW(c.dc, u"Cover sheet", -1, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  EXPECT_EQ(calc.right - calc.left, ext.cx);
  EXPECT_EQ(h, calc.bottom - calc.top);
  EXPECT_TRUE(c.Ink().right < 0);  // calculating draws nothing
  RECT two{0, 0, 200, 0};
  int h2 = DrawTextW(c.dc, u"one\r\ntwo", -1, &two, DT_CALCRECT);
  // The carriage return and line feed together make one break; counted separately they would give
  // three lines.
  EXPECT_EQ(h2, 2 * h);
  // End ellipsis keeps the text inside the rectangle.
  WCHAR text[] = u"A rather long document name.txt";
  RECT narrow{0, 0, 60, 20};
  SetBkMode(c.dc, TRANSPARENT);
  DrawTextW(c.dc, text, -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER);
  RECT ink = c.Ink();
  EXPECT_LE(ink.right, 60);
  EXPECT_GT(ink.right, 40);
  // DT_MODIFYSTRING writes the shortened text back, so the call needs a writable copy with spare
  // room for the dots. The text takes 32 characters with its terminator.
  WCHAR mod[64];
  std::memcpy(mod, text, sizeof(text));
  RECT narrow2{0, 0, 60, 20};
  DrawTextExW(c.dc, mod, -1, &narrow2, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT, nullptr);
  std::u16string m(mod);
  EXPECT_EQ(m.substr(m.size() - 3), u"...");
  SelectObject(c.dc, old);
  DeleteObject(f);
}

// Collects the points of a GGO_NATIVE buffer.
std::multiset<std::pair<long, long>> NativePoints(const std::vector<uint8_t>& b, int* contours) {
  std::multiset<std::pair<long, long>> pts;
  // The whole part is signed and the fraction always counts upwards: -1.5 is stored as -2 and
  // 0x8000, which gives -98304 in 16.16 and -96 in 26.6, that is -1.5 * 64.
  auto fx = [](const POINTFX& p) {
    long x = static_cast<long>(p.x.value) * 65536 + p.x.fract, y = static_cast<long>(p.y.value) * 65536 + p.y.fract;
    return std::make_pair(x >> 10, y >> 10);  // 16.16 -> 26.6
  };
  size_t off = 0;
  *contours = 0;
  // Each contour starts with a header whose cb is the length in bytes of the whole contour, header
  // included. The inner loop walks the curve records up to that end, and the next header follows
  // there.
  while (off + sizeof(TTPOLYGONHEADER) <= b.size()) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, b.data() + off, sizeof(h));
    EXPECT_EQ(h.dwType, static_cast<DWORD>(TT_POLYGON_TYPE));
    ++*contours;
    pts.insert(fx(h.pfxStart));
    size_t p = off + sizeof(h), end = off + h.cb;
    while (p < end) {
      // A record is two words, the kind and the number of points, followed by that many points.
      // Everything is copied out of the byte buffer, which promises no alignment for these types.
      WORD hdr[2];
      std::memcpy(hdr, b.data() + p, 4);
      EXPECT_TRUE(hdr[0] == TT_PRIM_LINE || hdr[0] == TT_PRIM_QSPLINE);
      for (WORD i = 0; i < hdr[1]; ++i) {
        POINTFX q;
        std::memcpy(&q, b.data() + p + 4 + i * sizeof(POINTFX), sizeof(q));
        pts.insert(fx(q));
      }
      p += 4 + hdr[1] * sizeof(POINTFX);
    }
    off = end;
  }
  return pts;
}

TEST(GdiText, GlyphOutlineMatchesFreeType) {
  HDC dc = GetDC(nullptr);
  // An em of 2048 pixels: outline coordinates are the font's own units.
  HFONT f = Font(-2048);
  HGDIOBJ old = SelectObject(dc, f);
  // A FIXED lists its fraction before its whole part, so {0, 1} is 1.0 and this is the identity
  // matrix.
  MAT2 id{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  for (char16_t ch : {u'g', u'O', u'A', u'8'}) {
    SCOPED_TRACE(static_cast<int>(ch));
    DWORD need = GetGlyphOutlineW(dc, ch, GGO_NATIVE | GGO_UNHINTED, &gm, 0, nullptr, &id);
    ASSERT_NE(need, GDI_ERROR);
    ASSERT_GT(need, 0u);
    std::vector<uint8_t> buf(need);
    ASSERT_EQ(GetGlyphOutlineW(dc, ch, GGO_NATIVE | GGO_UNHINTED, &gm, need, buf.data(), &id), need);
    // A buffer one byte too short must be refused rather than filled in part.
    EXPECT_EQ(GetGlyphOutlineW(dc, ch, GGO_NATIVE | GGO_UNHINTED, &gm, need - 1, buf.data(), &id), GDI_ERROR);
    int contours = 0;
    auto ours = NativePoints(buf, &contours);

    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
    FT_Load_Char(face, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    const FT_Outline& o = face->glyph->outline;
    EXPECT_EQ(contours, o.n_contours);
    std::multiset<std::pair<long, long>> theirs;
    // Unscaled FreeType points are whole font units. Multiplying by 64 brings them to the 26.6
    // scale that NativePoints returns.
    for (int i = 0; i < o.n_points; ++i) theirs.insert({o.points[i].x * 64, o.points[i].y * 64});
    // Every stored point appears in our outline, and ours adds nothing.
    std::set<std::pair<long, long>> a(ours.begin(), ours.end()), b(theirs.begin(), theirs.end());
    // Comparing sets ignores repeats, since a contour may name its starting point again where it
    // closes.
    EXPECT_EQ(a, b);
    EXPECT_EQ(gm.gmCellIncX, face->glyph->advance.x);
    FT_BBox bbox;
    FT_Outline_Get_CBox(&o, &bbox);
    // The origin is the upper left corner of the black box measured from the baseline upwards, so
    // it pairs the smallest x with the largest y.
    EXPECT_EQ(gm.gmptGlyphOrigin.x, bbox.xMin);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, bbox.yMax);
    EXPECT_EQ(static_cast<long>(gm.gmBlackBoxX), bbox.xMax - bbox.xMin);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // A rotation through MAT2: 90 degrees turns the advance upwards.
  MAT2 rot{{0, 0}, {0, 1}, {0, -1}, {0, 0}};
  // GGO_METRICS fills only gm and needs no buffer. The matrix turns an advance of (w, 0) into (0,
  // w).
  GetGlyphOutlineW(dc, u'A', GGO_METRICS, &gm, 0, nullptr, &rot);
  EXPECT_EQ(gm.gmCellIncX, 0);
  EXPECT_GT(gm.gmCellIncY, 0);
  // Bitmaps at a small size: mono rows are DWORD aligned; grey levels bounded.
  HFONT small = Font(-16);
  SelectObject(dc, small);
  DWORD mono = GetGlyphOutlineW(dc, u'A', GGO_BITMAP, &gm, 0, nullptr, &id);
  // Rows are padded to whole 32-bit words: a box 11 pixels wide needs (11 + 31) / 32 = 1 word, or
  // 4 bytes a row. The box comes from gm, which the same call has just filled.
  EXPECT_EQ(mono, ((gm.gmBlackBoxX + 31) / 32) * 4 * gm.gmBlackBoxY);
  DWORD grey = GetGlyphOutlineW(dc, u'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &id);
  std::vector<uint8_t> g(grey);
  ASSERT_EQ(GetGlyphOutlineW(dc, u'A', GGO_GRAY8_BITMAP, &gm, grey, g.data(), &id), grey);
  uint8_t top = 0;
  for (uint8_t v : g) top = std::max(top, v);
  // This format has 65 levels, 0 to 64, so a fully covered pixel holds 64 and not 255.
  EXPECT_EQ(top, 64);
  // Bézier form: cubic records only.
  DWORD bz = GetGlyphOutlineW(dc, u'O', GGO_BEZIER, &gm, 0, nullptr, &id);
  EXPECT_NE(bz, GDI_ERROR);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteObject(small);
  ReleaseDC(nullptr, dc);
}

TEST(GdiText, FontDataWholeFileAndTables) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT f = Font(-12);
  HGDIOBJ old = SelectObject(dc, f);
  // Table 0 stands for the whole font file, and a null buffer asks only for its size.
  DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
  EXPECT_EQ(size, std::filesystem::file_size("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  // 'head' table: the magic number sits at offset 12, big-endian.
  DWORD head = 'h' | ('e' << 8) | ('a' << 16) | ('d' << 24);
  uint8_t magic[4];
  // The tag was built with its first letter in the lowest byte, the order in which the letters lie
  // in the file. The data itself comes back as stored, so the bytes are checked one at a time.
  ASSERT_EQ(GetFontData(dc, head, 12, magic, 4), 4u);
  EXPECT_EQ(magic[0], 0x5F);
  EXPECT_EQ(magic[3], 0xF5);
  EXPECT_EQ(GetFontData(dc, head, 100000, magic, 4), GDI_ERROR);
  DWORD none = 'z' | ('z' << 8) | ('z' << 16) | ('z' << 24);
  EXPECT_EQ(GetFontData(dc, none, 0, nullptr, 0), GDI_ERROR);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
}

// The caller passes its vector through lp, and the cast relies on exactly this element type.
// Returning nonzero keeps the enumeration going; 0 would stop it after the first font.
int CALLBACK CollectFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM lp) {
  auto* v = reinterpret_cast<std::vector<std::pair<std::u16string, DWORD>>*>(lp);
  v->emplace_back(lf->lfFaceName, type);
  return 1;
}

TEST(GdiText, EnumeratesTrueTypeFamilies) {
  HDC dc = GetDC(nullptr);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  std::vector<std::pair<std::u16string, DWORD>> all;
  EnumFontFamiliesExW(dc, &lf, CollectFamily, reinterpret_cast<LPARAM>(&all), 0);
  bool found = false;
  for (auto& e : all)
    if (e.first == u"DejaVu Sans") found = e.second == TRUETYPE_FONTTYPE;
  EXPECT_TRUE(found);
  std::vector<std::pair<std::u16string, DWORD>> styles;
  // The size of the literal includes its terminator, so the name is complete in the field. With a
  // name set, the callback runs for each style of that family instead of for each family.
  std::memcpy(lf.lfFaceName, u"DejaVu Sans Mono", sizeof(u"DejaVu Sans Mono"));
  EnumFontFamiliesExW(dc, &lf, CollectFamily, reinterpret_cast<LPARAM>(&styles), 0);
  EXPECT_GE(styles.size(), 2u);  // regular and bold at least
  for (auto& e : styles) EXPECT_EQ(e.first, u"DejaVu Sans Mono");
  ReleaseDC(nullptr, dc);
}

TEST(GdiMetafile, PlayedAtAnotherScaleWithFrameAndBounds) {
  HDC ref = GetDC(nullptr);
  // Frame of 100 x 50 pixels at 96 dpi, in 0.01 mm.
  RECT frame{0, 0, 2646, 1323};
  // 100 pixels at 96 dpi are 100 * 2540 / 96 = 2645.8, hence 2646 in the frame. The description
  // holds two strings, each ended by a zero, and the literal's own terminator closes the list: 5 +
  // 6 + 1 = 12 characters, as the header check expects.
  HDC mdc = CreateEnhMetaFileW(ref, nullptr, &frame, u"test\0cover\0");
  ASSERT_NE(mdc, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(mdc, red);
  SelectObject(mdc, GetStockObject(NULL_PEN));
  Rectangle(mdc, 10, 10, 30, 20);
  SelectObject(mdc, oldBrush);
  DeleteObject(red);  // the metafile keeps its own copy
  HPEN blue = CreatePen(PS_SOLID, 0, RGB(0, 0, 255));
  SelectObject(mdc, blue);
  MoveToEx(mdc, 50, 40, nullptr);
  LineTo(mdc, 90, 40);
  HENHMETAFILE emf = CloseEnhMetaFile(mdc);
  ASSERT_NE(emf, nullptr);
  DeleteObject(blue);
  ENHMETAHEADER h{};
  ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof(h), &h), sizeof(h));
  EXPECT_EQ(h.dSignature, static_cast<DWORD>(ENHMETA_SIGNATURE));
  EXPECT_EQ(h.rclFrame.right, 2646);
  EXPECT_EQ(h.rclFrame.bottom, 1323);
  EXPECT_EQ(h.rclBounds.left, 10);
  EXPECT_EQ(h.rclBounds.top, 10);
  // A line does not draw its end point, so the last pixel is x = 89. Unlike most rectangles here,
  // these bounds include their right and bottom edges.
  EXPECT_EQ(h.rclBounds.right, 89);
  EXPECT_EQ(h.rclBounds.bottom, 40);
  EXPECT_EQ(h.nDescription, 12u);

  Canvas c(200, 100);
  RECT target{0, 0, 200, 100};  // twice the frame
  // Recorded coordinates double: the rectangle from (10,10) to (30,20) lands on (20,20) to
  // (60,40), and the line at y = 40 moves to 80. The probes at x = 19 and x = 62 fall just outside
  // the rectangle.
  ASSERT_TRUE(PlayEnhMetaFile(c.dc, emf, &target));
  EXPECT_EQ(c.At(25, 25), RGB(255, 0, 0));
  EXPECT_EQ(c.At(58, 38), RGB(255, 0, 0));
  EXPECT_EQ(c.At(62, 25), RGB(255, 255, 255));
  EXPECT_EQ(c.At(19, 25), RGB(255, 255, 255));
  EXPECT_EQ(c.At(140, 80), RGB(0, 0, 255));
  // Played again at an offset and half the size.
  Canvas d(100, 100);
  // The frame shrinks to half and moves by 50, so the left edge is 10 / 2 + 50 = 55 and the line
  // ends near 90 / 2 + 50 = 95.
  RECT half{50, 50, 100, 75};
  ASSERT_TRUE(PlayEnhMetaFile(d.dc, emf, &half));
  EXPECT_EQ(d.At(56, 56), RGB(255, 0, 0));
  EXPECT_EQ(d.At(54, 54), RGB(255, 255, 255));
  RECT ink = d.Ink();
  EXPECT_GE(ink.left, 55);
  EXPECT_LE(ink.right, 96);
  // The DC's own state is back after playing.
  EXPECT_EQ(GetCurrentObject(d.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteEnhMetaFile(emf));
  EXPECT_FALSE(DeleteEnhMetaFile(emf));
  ReleaseDC(nullptr, ref);
}

TEST(GdiMetafile, FrameFromBoundsWhenNoneGiven) {
  HDC mdc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  HFONT f = Font(-20);
  SelectObject(mdc, f);
  SetBkMode(mdc, TRANSPARENT);
  TextOutW(mdc, 10, 10, u"Cover", 5);
  HENHMETAFILE emf = CloseEnhMetaFile(mdc);
  DeleteObject(f);
  ENHMETAHEADER h{};
  GetEnhMetaFileHeader(emf, sizeof(h), &h);
  EXPECT_GE(h.rclBounds.left, 10);
  EXPECT_GT(h.rclBounds.right, h.rclBounds.left + 30);
  // Adding half the divisor rounds to nearest: a left bound of 10 pixels gives (25400 + 48) / 96 =
  // 265 units of 0.01 mm.
  EXPECT_EQ(h.rclFrame.left, (h.rclBounds.left * 2540 + 48) / 96);
  Canvas c(100, 50);
  RECT same{0, 0, 0, 0};
  // Turns the frame back into pixels and places that width at the recorded left bound, so the
  // picture plays at its original size and position. The bottom needs the extra 1 because the
  // bounds are inclusive.
  same.right = (h.rclFrame.right * 96 + 1270) / 2540 - (h.rclFrame.left * 96 + 1270) / 2540 + h.rclBounds.left;
  same.left = h.rclBounds.left;
  same.top = h.rclBounds.top;
  same.bottom = h.rclBounds.bottom + 1;
  PlayEnhMetaFile(c.dc, emf, &same);
  RECT ink = c.Ink();
  EXPECT_NEAR(ink.left, h.rclBounds.left, 2);
  EXPECT_NEAR(ink.right - 1, h.rclBounds.right, 2);
  DeleteEnhMetaFile(emf);
}

TEST(GdiPng, WritesAPictureOfADc) {
  Canvas c(64, 48);
  HBRUSH b = CreateSolidBrush(RGB(30, 90, 200));
  RECT r{8, 8, 56, 40};
  FillRect(c.dc, &r, b);
  DeleteObject(b);
  // The process id in the name keeps test runs that go on at the same time from writing to the
  // same file.
  auto path = std::filesystem::temp_directory_path() / ("gdi_png_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(plat::gdi::SavePng(c.dc, path.c_str()));
  std::ifstream in(path, std::ios::binary);
  char sig[8];
  in.read(sig, 8);
  EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
  in.close();
  std::filesystem::remove(path);
  EXPECT_FALSE(plat::gdi::SavePng(nullptr, path.c_str()));
}

TEST(GdiWindow, GetDcAndBeginPaintUseTheWindowSurface) {
  HWND w = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.bottom, 20);
  SetPixel(dc, 3, 4, RGB(1, 2, 3));
  EndPaint(w, &ps);
  HDC again = GetDC(w);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetPixel(again, 3, 4), RGB(1, 2, 3));  // the surface persists
  EXPECT_EQ(ReleaseDC(w, again), 1);
  DestroyWindow(w);
  plat::gdi::ForgetWindowSurface(w);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
  ReleaseDC(nullptr, screen);
}

// The classic button frames: a push button's raised edge (sunken while
// pushed) around the face, a check box's tick and a radio button's dot only
// when checked, in grey when inactive; other kinds are not drawn.
TEST(GdiFrames, ButtonFramesOfTheStandardButtons) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_3DLIGHT),
                 dark = GetSysColor(COLOR_3DDKSHADOW), text = GetSysColor(COLOR_WINDOWTEXT);
  {
    Canvas c(20, 20, 32);
    // The rectangle is inset by 2 and excludes its right and bottom sides, so (2,2) and (17,17)
    // are the outermost corner pixels of the button.
    RECT r{2, 2, 18, 18};
    ASSERT_TRUE(DrawFrameControl(c.dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH));
    EXPECT_EQ(c.At(2, 2), light) << "raised: light above and left";
    EXPECT_EQ(c.At(17, 17), dark) << "dark below and right";
    EXPECT_EQ(c.At(10, 10), face);
    ASSERT_TRUE(DrawFrameControl(c.dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED));
    EXPECT_NE(c.At(2, 2), light) << "pushed: sunken";
  }
  for (const UINT kind : {UINT(DFCS_BUTTONCHECK), UINT(DFCS_BUTTONRADIO)}) {
    SCOPED_TRACE(kind);
    // Draws one state on a fresh canvas and counts the pixels of the mark's colour in the central
    // 5x5 square only. The frame of the box or circle lies outside that square and cannot be
    // mistaken for a mark.
    auto inkInside = [&](UINT state) {
      Canvas c(21, 21, 32);
      RECT r{0, 0, 21, 21};
      EXPECT_TRUE(DrawFrameControl(c.dc, &r, DFC_BUTTON, kind | state));
      int n = 0;
      for (int y = 8; y < 13; ++y)
        for (int x = 8; x < 13; ++x) n += c.At(x, y) == (state & DFCS_INACTIVE ? GetSysColor(COLOR_GRAYTEXT) : text);
      return n;
    };
    EXPECT_EQ(inkInside(0), 0) << "unchecked: no mark";
    EXPECT_GT(inkInside(DFCS_CHECKED), 0);
    EXPECT_GT(inkInside(DFCS_CHECKED | DFCS_INACTIVE), 0) << "the mark in grey";
  }
  Canvas c(10, 10, 32);
  RECT r{0, 0, 10, 10};
  EXPECT_FALSE(DrawFrameControl(c.dc, &r, DFC_CAPTION, 0));
  EXPECT_FALSE(DrawFrameControl(nullptr, &r, DFC_BUTTON, DFCS_BUTTONPUSH));
}

}  // namespace
