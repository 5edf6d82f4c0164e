// The engine services: bitmaps and their limits, blits and stretches through
// the rasteriser's raster operations, and the accessors of the host-built
// objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plat/ddi.h"
#include "plat/kernel.h"

namespace {

// Owns one engine bitmap together with its surface lock, so a test that stops early at a failed
// assertion still releases both. The destructor unlocks before it deletes. A copy would hold the
// same handle and lock and release them a second time, so hand it on by reference.
struct Bitmap {
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  // If creation fails, both members stay null and the destructor does nothing. Row() dereferences
  // so without a check, so test it first where creation might fail.
  Bitmap(LONG w, LONG h2, ULONG format, FLONG fl = BMF_TOPDOWN) {
    h = EngCreateBitmap({w, h2}, 0, format, fl, nullptr);
    if (h) so = EngLockSurface(reinterpret_cast<HSURF>(h));
  }
  ~Bitmap() {
    if (so) EngUnlockSurface(so);
    if (h) EngDeleteSurface(reinterpret_cast<HSURF>(h));
  }
  // pvScan0 is the top row in either orientation and lDelta is negative for bottom-up bits, so one
  // formula serves both. The widening cast comes before the multiplication, which keeps the offset
  // signed and out of LONG arithmetic.
  BYTE* Row(LONG y) { return static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(so->lDelta) * y; }
};

TEST(EngBitmaps, FormatsSizesAndOrientation) {
  struct Case {
    const char* name;
    SIZEL size;
    ULONG format;
    DWORD error;  // 0: made
  } cases[] = {
      {"24-bit", {5, 3}, BMF_24BPP, 0},
      {"1-bit", {9, 2}, BMF_1BPP, 0},
      {"zero width", {0, 3}, BMF_24BPP, ERROR_INVALID_PARAMETER},
      {"negative height", {4, -1}, BMF_8BPP, ERROR_INVALID_PARAMETER},
      {"run-length format", {4, 4}, BMF_8RLE, ERROR_INVALID_PARAMETER},
      {"more than 2 GiB of bits", {40000, 40000}, BMF_32BPP, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that an error left by an earlier one cannot pass for this one's.
    SetLastError(0);
    HBITMAP h = EngCreateBitmap(c.size, 0, c.format, BMF_TOPDOWN, nullptr);
    EXPECT_EQ(h != nullptr, c.error == 0) << c.name;
    if (!h) {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    } else {
      EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(h))) << c.name;
    }
  }
  Bitmap up(5, 3, BMF_24BPP, 0);
  ASSERT_NE(up.so, nullptr);
  // The negative stride puts the top row last in memory: with three rows of 16 bytes, pvScan0 lies
  // 2 * 16 = 32 bytes past pvBits.
  EXPECT_EQ(up.so->lDelta, -16) << "bottom-up rows of 15 bytes padded to 16";
  EXPECT_EQ(static_cast<BYTE*>(up.so->pvScan0), static_cast<BYTE*>(up.so->pvBits) + 32);
  HSURF device = EngCreateDeviceSurface(nullptr, {10, 10}, BMF_24BPP);
  ASSERT_NE(device, nullptr);
  SURFOBJ* dso = EngLockSurface(device);
  RECTL r{0, 0, 1, 1};
  EXPECT_FALSE(EngEraseSurface(dso, &r, 0)) << "a device surface has no bits to erase";
  // The association stores the hook flags with the surface, and EngSurfaceHooks must give back the
  // same value.
  EXPECT_TRUE(EngAssociateSurface(device, nullptr, 0x225FB));
  EXPECT_EQ(EngSurfaceHooks(device), 0x225FBu);
  EXPECT_TRUE(EngDeleteSurface(device));
  EXPECT_EQ(EngLockSurface(device), nullptr) << "a deleted handle";
}

// The steps build on each other: the row that the mirrored stretch leaves in dst is the source of
// the SRCAND blit, and white, the target of that blit, is then overwritten by the indexed copy.
TEST(EngBlits, StretchMirrorsAndRopsCombine) {
  // A 4x1 source of four grey levels (24-bit, R = G = B).
  Bitmap src(4, 1, BMF_24BPP);
  // Sets the three bytes of each pixel alike, to 10, 20, 30 and 40, so the checks need only read
  // the first byte of a pixel.
  for (int x = 0; x < 4; ++x) std::memset(src.Row(0) + 3 * x, 10 * (x + 1), 3);
  Bitmap dst(8, 1, BMF_24BPP);
  RECTL from{0, 0, 4, 1};
  RECTL grow{0, 0, 8, 1};
  ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &grow, &from, nullptr,
                            COLORONCOLOR));
  // Twice the width means each source pixel fills two target pixels: target 5 comes from source 5
  // * 4 / 8 = 2, which is 30.
  const BYTE doubled[8] = {10, 10, 20, 20, 30, 30, 40, 40};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Row(0)[3 * x], doubled[x]) << x;
  // Left greater than right asks for mirroring. Target pixel 0 then takes the last source pixel,
  // so the row reads 40 40 30 30 20 20 10 10.
  RECTL mirrored{8, 0, 0, 1};
  ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &from, nullptr,
                            COLORONCOLOR));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Row(0)[3 * x], doubled[7 - x]) << "mirrored " << x;
  // SRCAND keeps the darker of source and target; a clip limits it.
  Bitmap white(8, 1, BMF_24BPP);
  RECTL all{0, 0, 8, 1};
  ASSERT_TRUE(EngEraseSurface(white.so, &all, 0xFFFFFF));
  plat::ddi::Clip clip;
  // The right edges are exclusive, so the clip lets through pixels 2, 3 and 6 and nothing else.
  clip.Set({{2, 0, 4, 1}, {6, 0, 7, 1}});
  POINTL at{0, 0};
  // The rop has two bytes, one for the foreground and one for the background of a mask. Both are
  // 0x88, the ternary code of SRCAND, so without a mask the result is a plain AND.
  ASSERT_TRUE(EngBitBlt(white.so, dst.so, nullptr, &clip.obj, nullptr, &all, &at, nullptr, nullptr, nullptr, 0x8888));
  // White is all ones, so ANDing leaves the source: 30 at pixels 2 and 3, 10 at pixel 6. Pixel 7
  // would also become 10 but lies outside the clip and stays 255.
  const BYTE anded[8] = {255, 255, 30, 30, 255, 255, 10, 255};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(white.Row(0)[3 * x], anded[x]) << "clipped SRCAND " << x;
  // An indexed source through a colour table.
  Bitmap mono(8, 1, BMF_1BPP);
  // The highest bit is the leftmost pixel: 0xA0 is 1010 0000, so pixels 0 and 2 are set.
  mono.Row(0)[0] = 0xA0;
  plat::ddi::Xlate xlate;
  // The pixel's bit is the index into the table, and the entry is written low byte first: 0x00FF00
  // becomes the bytes 00 FF 00, and 0x0000FF puts FF in the first byte.
  xlate.SetTable({0x0000FF, 0x00FF00});
  ASSERT_TRUE(EngCopyBits(white.so, mono.so, nullptr, &xlate.obj, &all, &at));
  EXPECT_EQ(white.Row(0)[0], 0x00) << "bit 1: green has no red";
  EXPECT_EQ(white.Row(0)[1], 0xFF);
  EXPECT_EQ(white.Row(0)[3], 0xFF) << "bit 0: red";
}

TEST(EngObjects, ClipEnumerationInBatches) {
  plat::ddi::Clip clip;
  std::vector<RECTL> rects;
  // Five unit squares side by side. They could be merged into one rectangle, but the enumeration
  // must return them as given.
  for (LONG i = 0; i < 5; ++i) rects.push_back({i, 0, i + 1, 1});
  clip.Set(rects);
  EXPECT_EQ(clip.obj.iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip.obj.rclBounds.right, 5);
  // The limit of 0 does not cut the count short; the return value is the number of rectangles
  // still to be enumerated.
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip.obj, FALSE, CT_RECTANGLES, CD_ANY, 0), 5u);
  // Laid out as the enumeration fills it, a count followed by rectangles. Its size tells the
  // engine how many fit, here two, so five rectangles arrive as 2, 2 and 1.
  struct {
    ULONG c;
    RECTL r[2];
  } batch;
  std::vector<LONG> seen;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(&clip.obj, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
    // The batch is read before the result is tested, because the call that returns FALSE can still
    // deliver the last rectangles.
    for (ULONG i = 0; i < batch.c; ++i) seen.push_back(batch.r[i].left);
  } while (more);
  EXPECT_EQ(seen, (std::vector<LONG>{0, 1, 2, 3, 4}));
  CLIPOBJ foreign{};
  EXPECT_FALSE(CLIPOBJ_bEnum(&foreign, sizeof(batch), reinterpret_cast<ULONG*>(&batch))) << "not made by the engine";
}

// The pixels a path encloses (pixel centres) on a size x size grid, by the
// even-odd or the winding rule, and the figures' count.
std::vector<bool> Enclosed(PATHOBJ* ppo, LONG size, bool evenOdd, size_t* figures) {
  std::vector<std::vector<POINTFIX>> polys;
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  BOOL more;
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    // An empty path yields a batch without points; it must not count as a figure.
    if (!pd.count) continue;
    // Each batch has to be one whole closed figure, since the loop makes a polygon of every batch
    // and joins its last point to its first.
    EXPECT_EQ(pd.flags, ULONG(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE));
    polys.emplace_back(pd.pptfx, pd.pptfx + pd.count);
  } while (more);
  *figures = polys.size();
  std::vector<bool> in(size_t(size * size));
  for (LONG y = 0; y < size; ++y)
    for (LONG x = 0; x < size; ++x) {
      // Path coordinates are in sixteenths of a pixel, so the centre is 8 past the pixel's corner:
      // pixel 1 has its centre at 24.
      const double px = x * 16 + 8, py = y * 16 + 8;
      int winding = 0, crossings = 0;
      for (const auto& poly : polys)
        for (size_t i = 0; i < poly.size(); ++i) {
          const POINTFIX& a = poly[i];
          const POINTFIX& b = poly[(i + 1) % poly.size()];
          // Keeps only edges with one end at or above the ray and the other below it. That drops
          // horizontal edges, so the division below cannot be by zero, and counts a vertex shared
          // by two edges once.
          if ((a.y <= py) == (b.y <= py)) continue;
          const double cx = a.x + (py - a.y) * (b.x - a.x) / double(b.y - a.y);
          if (cx <= px) continue;
          ++crossings;
          // Edges running down the page add one and edges running up take one away. Two identical
          // squares of the same direction give 2 crossings and a winding of 2: outside by
          // even-odd, inside by winding. Overlapping figures would therefore make the two rules
          // disagree.
          winding += b.y > a.y ? 1 : -1;
        }
      in[size_t(y * size + x)] = evenOdd ? crossings % 2 == 1 : winding != 0;
    }
  return in;
}

// A clip's region handed over as a path encloses exactly the pixels of its
// rectangles, under either fill rule, however the rectangles overlap.
TEST(EngObjects, ClipPathEnclosesTheRegion) {
  constexpr LONG kSize = 24;
  const struct {
    const char* name;
    std::vector<RECTL> rects;
    // The region is cut at every top and bottom edge. "two apart" has bands 1-2, 2-5 and 5-8 with
    // 1, 2 and 1 rectangles, so 4. In "one inside another" all three bands span 0 to 20 and join
    // into 1.
    size_t figures;  // rectangles of the banded region
  } cases[] = {
      {"two apart", {{1, 1, 5, 5}, {10, 2, 14, 8}}, 4},
      {"overlapping", {{2, 2, 12, 12}, {6, 6, 18, 18}}, 3},
      {"the same twice", {{3, 3, 9, 9}, {3, 3, 9, 9}}, 1},
      {"a frame of four", {{0, 0, 20, 4}, {0, 16, 20, 20}, {0, 4, 4, 16}, {16, 4, 20, 16}}, 4},
      {"touching across", {{0, 0, 5, 5}, {5, 0, 10, 5}}, 1},
      {"one inside another", {{0, 0, 20, 20}, {5, 5, 10, 10}}, 1},
      {"empty ones dropped", {{4, 4, 4, 9}, {1, 1, 3, 3}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ddi::Clip clip;
    clip.Set(c.rects);
    // Forces the route through the banded rectangles, even for a case that ends as a single
    // rectangle and could be answered from its bounds.
    clip.obj.iDComplexity = DC_COMPLEX;
    PATHOBJ* path = CLIPOBJ_ppoGetPath(&clip.obj);
    ASSERT_NE(path, nullptr);
    std::vector<bool> want(size_t(kSize * kSize));
    // The expected region is painted pixel by pixel, independently of the banding. Overlaps are
    // simply set twice, and a rectangle of no width sets nothing.
    for (const RECTL& r : c.rects)
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) want[size_t(y * kSize + x)] = true;
    for (bool evenOdd : {true, false}) {
      size_t figures = 0;
      EXPECT_EQ(Enclosed(path, kSize, evenOdd, &figures), want) << (evenOdd ? "even-odd" : "winding");
      EXPECT_EQ(figures, c.figures);
    }
    // The path belongs to the caller, who must give it back.
    EngDeletePath(path);
  }
}

// What cannot be handed over as a path is refused with a reason: a trivial
// clip, a clip the engine did not make, a region of too many rectangles. A
// rectangular clip is its bounds; deleting what the engine did not give out
// does nothing.
TEST(EngObjects, ClipPathRefusals) {
  plat::ddi::Clip trivial;
  trivial.Set({});
  SetLastError(0);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(&trivial.obj), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  CLIPOBJ foreign{};
  // Marked complex so that the refusal must come from the object's origin and not from its being
  // trivial.
  foreign.iDComplexity = DC_COMPLEX;
  EXPECT_EQ(CLIPOBJ_ppoGetPath(&foreign), nullptr);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(nullptr), nullptr);
  // A staircase of 1,024 rectangles, as many as are cut into bands, is a
  // path; one more is refused.
  std::vector<RECTL> rects;
  // Each 5 x 5 square moves 2 right and 3 down, so it overlaps the next one: the first covers rows
  // 0 to 4 and the second rows 3 to 7. The banding has real merging to do at the limit.
  for (LONG i = 0; i < 1024; ++i) rects.push_back({2 * i, 3 * i, 2 * i + 5, 3 * i + 5});
  plat::ddi::Clip most;
  most.Set(rects);
  PATHOBJ* stairs = CLIPOBJ_ppoGetPath(&most.obj);
  ASSERT_NE(stairs, nullptr);
  EngDeletePath(stairs);
  rects.push_back({0, 5000, 1, 5001});
  plat::ddi::Clip many;
  many.Set(rects);
  SetLastError(0);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(&many.obj), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  plat::ddi::Clip rect;
  rect.Set({{3, 4, 30, 40}});
  PATHOBJ* path = CLIPOBJ_ppoGetPath(&rect.obj);
  ASSERT_NE(path, nullptr);
  RECTFX b;
  PATHOBJ_vGetBounds(path, &b);
  // Bounds are in sixteenths too: the left edge is 48, and the bottom is 640, the exclusive edge
  // at 40 rather than the last row.
  EXPECT_EQ(b.xLeft, 3 * 16);
  EXPECT_EQ(b.yBottom, 40 * 16);
  EngDeletePath(path);
  // This path is owned by the test and freed by its own destructor, so EngDeletePath must leave it
  // usable, as the enumeration below shows.
  plat::ddi::Path own;
  EngDeletePath(&own.obj);
  EngDeletePath(nullptr);
  PATHDATA pd;
  PATHOBJ_vEnumStart(&own.obj);
  EXPECT_FALSE(PATHOBJ_bEnum(&own.obj, &pd)) << "still the caller's, and still empty";
}

TEST(EngGlyphSets, CodePageCharactersInRuns) {
  FD_GLYPHSET* set = EngComputeGlyphSet(0, 0, 256);
  ASSERT_NE(set, nullptr);
  // Every byte of code page 1252 maps to a character; they are sorted by
  // their UTF-16 value, each handle the byte it came from.
  EXPECT_EQ(set->cGlyphsSupported, 256u);
  bool euro = false, a = false;
  ULONG total = 0;
  // A run covers consecutive UTF-16 values from wcLow, and phg[i] is the handle of wcLow + i. The
  // lengths of the runs must add up to the total.
  for (ULONG r = 0; r < set->cRuns; ++r) {
    const WCRUN& run = set->awcrun[r];
    total += run.cGlyphs;
    for (USHORT i = 0; i < run.cGlyphs; ++i) {
      if (run.wcLow + i == 0x20AC) euro = run.phg[i] == 0x80;
      if (run.wcLow + i == u'A') a = run.phg[i] == 0x41;
    }
  }
  EXPECT_EQ(total, 256u);
  EXPECT_GT(set->cRuns, 1u) << "0x80 to 0x9F are not consecutive in UTF-16";
  EXPECT_TRUE(euro) << "0x80 is the euro sign";
  EXPECT_TRUE(a);
  EngFreeMem(set);
  // 200 + 100 is 300, beyond the 256 values a byte can have.
  EXPECT_EQ(EngComputeGlyphSet(0, 200, 100), nullptr) << "past the single-byte range";
}

}  // namespace

namespace {

// ---- Text objects -----------------------------------------------------------

LOGFONTW SansFont(LONG height, LONG escapement = 0) {
  LOGFONTW lf{};
  // A negative height asks for the em height rather than the cell height, which is what makes the
  // scale exactly height / 2048 in the metrics test.
  lf.lfHeight = -height;
  lf.lfEscapement = escapement;
  lf.lfWeight = FW_NORMAL;
  // Without smoothing a pixel is either ink or paper, so two renderings can be compared exactly.
  lf.lfQuality = NONANTIALIASED_QUALITY;
  const char16_t face[] = u"DejaVu Sans";
  std::memcpy(lf.lfFaceName, face, sizeof face);
  return lf;
}

// The platform's own rasteriser draws the same text in black on a white
// one-bit bitmap; the pixels set, as (x, y) pairs.
std::vector<std::pair<LONG, LONG>> GdiTextPixels(const LOGFONTW& lf, const std::u16string& s, LONG x, LONG y, LONG w,
                                                 LONG h) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(w, h, 1, 1, nullptr);
  HGDIOBJ oldBm = SelectObject(dc, bm);
  PatBlt(dc, 0, 0, w, h, WHITENESS);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  // Makes y the baseline, the same reference point that the text object's origins use.
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  TextOutW(dc, x, y, s.c_str(), static_cast<int>(s.size()));
  std::vector<std::pair<LONG, LONG>> out;
  // Scans row by row, the order in which the caller collects its own pixels; the two lists are
  // compared element by element.
  for (LONG py = 0; py < h; ++py)
    for (LONG px = 0; px < w; ++px)
      if (GetPixel(dc, px, py) == RGB(0, 0, 0)) out.emplace_back(px, py);
  // The old objects go back first, since a bitmap or font should not be deleted while it is
  // selected into a DC.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBm);
  DeleteObject(font);
  DeleteObject(bm);
  DeleteDC(dc);
  return out;
}

TEST(EngText, GlyphsAndPositionsAreTheRasterisersOwn) {
  const std::u16string s = u"Hg!";
  plat::ddi::Text text;
  ASSERT_TRUE(text.Set(SansFont(40), s.c_str(), 3, 20, 60));
  EXPECT_EQ(text.str.cGlyphs, 3u);
  EXPECT_TRUE(text.str.flAccel & SO_HORIZONTAL);
  EXPECT_FALSE(text.str.flAccel & SO_GLYPHINDEX_TEXT);
  EXPECT_EQ(std::u16string(text.str.pwszOrg), s);
  EXPECT_TRUE(text.font.flFontType & FO_TYPE_TRUETYPE);

  // The origins advance as the DCs' text measures the characters.
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW lf = SansFont(40);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE h{}, hg{};
  // The width of each prefix gives the next origin: 'g' starts after "H", and '!' after "Hg".
  GetTextExtentPoint32W(dc, u"H", 1, &h);
  GetTextExtentPoint32W(dc, u"Hg", 2, &hg);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  ULONG count = 0;
  GLYPHPOS* pos = nullptr;
  STROBJ_vEnumStart(&text.str);
  // FALSE means that nothing follows this batch, not that it failed: all three glyphs come at
  // once.
  EXPECT_FALSE(STROBJ_bEnum(&text.str, &count, &pos));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(pos[0].ptl.x, 20);
  EXPECT_EQ(pos[0].ptl.y, 60);
  EXPECT_EQ(pos[1].ptl.x, 20 + h.cx);
  EXPECT_EQ(pos[2].ptl.x, 20 + hg.cx);
  EXPECT_EQ(pos[2].ptl.y, 60);

  // Drawn from the glyph bits, the run has exactly the pixels the GDI
  // rasteriser gives the same text.
  Bitmap page(120, 90, BMF_24BPP);
  ASSERT_NE(page.so, nullptr);
  RECTL all{0, 0, 120, 90};
  ASSERT_TRUE(EngEraseSurface(page.so, &all, 0xFFFFFF));
  plat::ddi::Brush black;
  black.obj.iSolidColor = 0;
  // Both bytes of the mix are R2_COPYPEN, so the brush colour simply replaces what lies under the
  // glyph bits.
  ASSERT_TRUE(EngTextOut(page.so, &text.str, &text.font, nullptr, nullptr, nullptr, &black.obj, nullptr, nullptr, 0x0D0D));
  std::vector<std::pair<LONG, LONG>> drawn;
  for (LONG y = 0; y < 90; ++y)
    for (LONG x = 0; x < 120; ++x)
      if (page.Row(y)[x * 3] == 0) drawn.emplace_back(x, y);
  const auto expected = GdiTextPixels(SansFont(40), s, 20, 60, 120, 90);
  // Guards the comparison below, which two blank pages would also pass.
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(drawn, expected);

  // The glyph data: advance and ink of the 'H'.
  HGLYPH hgH = pos[0].hg;
  GLYPHDATA* gd = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(&text.font, FO_GLYPHBITS, 1, &hgH, reinterpret_cast<PVOID*>(&gd)), 1u);
  ASSERT_NE(gd, nullptr);
  // The advance is in sixteenths of a pixel, hence the factor on the width measured by the DC.
  EXPECT_EQ(gd->fxD, h.cx * 16);
  ASSERT_NE(gd->gdf.pgb, nullptr);
  EXPECT_GT(gd->gdf.pgb->sizlBitmap.cx, 0);
  EXPECT_LT(gd->gdf.pgb->ptlOrigin.y, 0);  // the H stands on the baseline
  EXPECT_EQ(gd->fxInkBottom, 0);
}

TEST(EngText, MetricsTransformAndFontFile) {
  plat::ddi::Text text;
  const WCHAR s[] = u"A";
  ASSERT_TRUE(text.Set(SansFont(64), s, 1, 0, 100));
  IFIMETRICS* ifi = FONTOBJ_pifi(&text.font);
  ASSERT_NE(ifi, nullptr);
  EXPECT_GE(ifi->cjThis, sizeof(IFIMETRICS));
  const auto* base = reinterpret_cast<const BYTE*>(ifi);
  // The name is found by a byte offset from the start of the structure, so it is read relative to
  // base.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(base + ifi->dpwszFamilyName)), u"DejaVu Sans");
  EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
  EXPECT_EQ(ifi->jWinCharSet, ANSI_CHARSET);
  EXPECT_EQ(ifi->jWinPitchAndFamily & 0x0F, VARIABLE_PITCH);
  EXPECT_TRUE(ifi->flInfo & FM_INFO_TECH_TRUETYPE);
  // The font box has y pointing up, unlike the page: ascenders are positive and descenders
  // negative.
  EXPECT_GT(ifi->rclFontBox.top, 0);
  EXPECT_LT(ifi->rclFontBox.bottom, 0);

  XFORML xf{};
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(&text.font), &xf), ULONG(GX_SCALE));
  // The transform takes font units to pixels: 64 / 2048 is 0.03125 pixels per unit.
  EXPECT_FLOAT_EQ(xf.eM11, 64.0f / 2048);
  EXPECT_FLOAT_EQ(xf.eM22, 64.0f / 2048);

  ULONG size = 0;
  const auto* file = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(&text.font, &size));
  ASSERT_NE(file, nullptr);
  EXPECT_GT(size, 10000u);
  // The version number that opens a font file with TrueType outlines. It contains zero bytes, so
  // it is compared by length and not as a string.
  EXPECT_EQ(std::memcmp(file, "\0\1\0\0", 4), 0);

  // The same face at the same size is the same realisation; another size
  // is another one.
  plat::ddi::Text again, bigger;
  // The different position must not matter: iUniq identifies the realised font, not the text
  // placed with it.
  ASSERT_TRUE(again.Set(SansFont(64), s, 1, 50, 50));
  ASSERT_TRUE(bigger.Set(SansFont(65), s, 1, 0, 100));
  EXPECT_EQ(again.font.iUniq, text.font.iUniq);
  EXPECT_NE(bigger.font.iUniq, text.font.iUniq);

  // A quarter turn counter-clockwise: the baseline runs up the page.
  plat::ddi::Text turned;
  const WCHAR two[] = u"AA";
  // Escapement is in tenths of a degree, so 900 is the quarter turn.
  ASSERT_TRUE(turned.Set(SansFont(64, 900), two, 2, 100, 500));
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(&turned.font), &xf), ULONG(GX_GENERAL));
  EXPECT_NEAR(xf.eM11, 0, 1e-6);
  // eM12 carries the font's x into the page's y. Page y grows downwards, so a baseline that runs
  // up has a negative value here, and the second origin keeps x = 100 while its y falls below 500.
  EXPECT_FLOAT_EQ(xf.eM12, -64.0f / 2048);
  EXPECT_FLOAT_EQ(xf.eM21, 64.0f / 2048);
  EXPECT_EQ(turned.str.pgp[1].ptl.x, 100);
  EXPECT_LT(turned.str.pgp[1].ptl.y, 500);
}

TEST(EngText, BadRequestsAreRefused) {
  plat::ddi::Text text;
  EXPECT_FALSE(text.Set(SansFont(20), u"", 0, 0, 0));
  EXPECT_FALSE(text.Set(SansFont(20), nullptr, 3, 0, 0));
  const WCHAR s[] = u"ab";
  ASSERT_TRUE(text.Set(SansFont(20), s, 2, 0, 30));
  // A glyph index beyond the font, an unknown mode.
  HGLYPH far = 0x7FFFFFF0;
  // Starts as a non-null value, so the null found afterwards shows that the failing call cleared
  // it.
  PVOID data = reinterpret_cast<PVOID>(1);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&text.font, FO_GLYPHBITS, 1, &far, &data), 0u);
  EXPECT_EQ(data, nullptr);
  HGLYPH first = text.str.pgp[0].hg;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&text.font, FO_PATHOBJ, 1, &first, &data), 0u);
  // Objects the engine did not make.
  FONTOBJ stray{};
  STROBJ strayStr{};
  // Starts non-zero for the same reason: a refused call has to report a size of 0.
  ULONG c = 5;
  GLYPHPOS* p = nullptr;
  EXPECT_EQ(FONTOBJ_pifi(&stray), nullptr);
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(&stray, &c), nullptr);
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&stray, FO_GLYPHBITS, 1, &first, &data), 0u);
  EXPECT_FALSE(STROBJ_bEnum(&strayStr, &c, &p));
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(FONTOBJ_pxoGetXform(&stray), nullptr);
  // Glyph indices as the string.
  const WCHAR indices[] = {36, 37};
  // The last argument makes the values glyph indices, which become the handles unchanged, with no
  // mapping from characters. Setting the same object again replaces its earlier text.
  ASSERT_TRUE(text.Set(SansFont(20), indices, 2, 0, 30, true));
  EXPECT_TRUE(text.str.flAccel & SO_GLYPHINDEX_TEXT);
  EXPECT_EQ(text.str.pgp[0].hg, 36u);
  EXPECT_EQ(text.str.pgp[1].hg, 37u);
}

}  // namespace
