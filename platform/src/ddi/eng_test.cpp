// The engine services: bitmaps and their limits, blits and stretches through
// the rasteriser's raster operations, and the accessors of the host-built
// objects.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/ddi.h"
#include "plat/kernel.h"

namespace {

struct Bitmap {
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  Bitmap(LONG w, LONG h2, ULONG format, FLONG fl = BMF_TOPDOWN) {
    h = EngCreateBitmap({w, h2}, 0, format, fl, nullptr);
    if (h) so = EngLockSurface(reinterpret_cast<HSURF>(h));
  }
  ~Bitmap() {
    if (so) EngUnlockSurface(so);
    if (h) EngDeleteSurface(reinterpret_cast<HSURF>(h));
  }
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
  EXPECT_EQ(up.so->lDelta, -16) << "bottom-up rows of 15 bytes padded to 16";
  EXPECT_EQ(static_cast<BYTE*>(up.so->pvScan0), static_cast<BYTE*>(up.so->pvBits) + 32);
  HSURF device = EngCreateDeviceSurface(nullptr, {10, 10}, BMF_24BPP);
  ASSERT_NE(device, nullptr);
  SURFOBJ* dso = EngLockSurface(device);
  RECTL r{0, 0, 1, 1};
  EXPECT_FALSE(EngEraseSurface(dso, &r, 0)) << "a device surface has no bits to erase";
  EXPECT_TRUE(EngAssociateSurface(device, nullptr, 0x225FB));
  EXPECT_EQ(EngSurfaceHooks(device), 0x225FBu);
  EXPECT_TRUE(EngDeleteSurface(device));
  EXPECT_EQ(EngLockSurface(device), nullptr) << "a deleted handle";
}

TEST(EngBlits, StretchMirrorsAndRopsCombine) {
  // A 4x1 source of four grey levels (24-bit, R = G = B).
  Bitmap src(4, 1, BMF_24BPP);
  for (int x = 0; x < 4; ++x) std::memset(src.Row(0) + 3 * x, 10 * (x + 1), 3);
  Bitmap dst(8, 1, BMF_24BPP);
  RECTL from{0, 0, 4, 1};
  RECTL grow{0, 0, 8, 1};
  ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &grow, &from, nullptr,
                            COLORONCOLOR));
  const BYTE doubled[8] = {10, 10, 20, 20, 30, 30, 40, 40};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Row(0)[3 * x], doubled[x]) << x;
  RECTL mirrored{8, 0, 0, 1};
  ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &from, nullptr,
                            COLORONCOLOR));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.Row(0)[3 * x], doubled[7 - x]) << "mirrored " << x;
  // SRCAND keeps the darker of source and target; a clip limits it.
  Bitmap white(8, 1, BMF_24BPP);
  RECTL all{0, 0, 8, 1};
  ASSERT_TRUE(EngEraseSurface(white.so, &all, 0xFFFFFF));
  plat::ddi::Clip clip;
  clip.Set({{2, 0, 4, 1}, {6, 0, 7, 1}});
  POINTL at{0, 0};
  ASSERT_TRUE(EngBitBlt(white.so, dst.so, nullptr, &clip.obj, nullptr, &all, &at, nullptr, nullptr, nullptr, 0x8888));
  const BYTE anded[8] = {255, 255, 30, 30, 255, 255, 10, 255};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(white.Row(0)[3 * x], anded[x]) << "clipped SRCAND " << x;
  // An indexed source through a colour table.
  Bitmap mono(8, 1, BMF_1BPP);
  mono.Row(0)[0] = 0xA0;
  plat::ddi::Xlate xlate;
  xlate.SetTable({0x0000FF, 0x00FF00});
  ASSERT_TRUE(EngCopyBits(white.so, mono.so, nullptr, &xlate.obj, &all, &at));
  EXPECT_EQ(white.Row(0)[0], 0x00) << "bit 1: green has no red";
  EXPECT_EQ(white.Row(0)[1], 0xFF);
  EXPECT_EQ(white.Row(0)[3], 0xFF) << "bit 0: red";
}

TEST(EngObjects, ClipEnumerationInBatches) {
  plat::ddi::Clip clip;
  std::vector<RECTL> rects;
  for (LONG i = 0; i < 5; ++i) rects.push_back({i, 0, i + 1, 1});
  clip.Set(rects);
  EXPECT_EQ(clip.obj.iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip.obj.rclBounds.right, 5);
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip.obj, FALSE, CT_RECTANGLES, CD_ANY, 0), 5u);
  struct {
    ULONG c;
    RECTL r[2];
  } batch;
  std::vector<LONG> seen;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(&clip.obj, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
    for (ULONG i = 0; i < batch.c; ++i) seen.push_back(batch.r[i].left);
  } while (more);
  EXPECT_EQ(seen, (std::vector<LONG>{0, 1, 2, 3, 4}));
  CLIPOBJ foreign{};
  EXPECT_FALSE(CLIPOBJ_bEnum(&foreign, sizeof(batch), reinterpret_cast<ULONG*>(&batch))) << "not made by the engine";
}

TEST(EngGlyphSets, CodePageCharactersInRuns) {
  FD_GLYPHSET* set = EngComputeGlyphSet(0, 0, 256);
  ASSERT_NE(set, nullptr);
  // Every byte of code page 1252 maps to a character; they are sorted by
  // their UTF-16 value, each handle the byte it came from.
  EXPECT_EQ(set->cGlyphsSupported, 256u);
  bool euro = false, a = false;
  ULONG total = 0;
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
  EXPECT_EQ(EngComputeGlyphSet(0, 200, 100), nullptr) << "past the single-byte range";
}

}  // namespace
