// Blits on a test device in monochrome output, judged by the independent
// PCL XL reader: print with black on brushes and grey images, the window of
// a source smaller than the destination, and the white page background
// that old presentation programs paint first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "test_drawing.h"
#include "test_pdev.h"

namespace {

using Bytes = std::vector<BYTE>;

struct Blitting : DrawingDevice {
  Blitting() { p->settings.devmode.oemdev.nColorMode = 1; }
};

// A 24-bit top-down source of one colour.
struct Source {
  HBITMAP handle = nullptr;
  SURFOBJ* so = nullptr;
  Source(LONG w, LONG h, BYTE value) {
    handle = EngCreateBitmap({w, h}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(handle));
    for (LONG y = 0; y < h; ++y)
      std::memset(static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(so->lDelta) * y, value, size_t(w) * 3);
  }
  ~Source() {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  }
};

int LastBrushGrey(const pclxl::Stream& s) {
  int grey = -1;
  for (const auto& o : s.operations)
    if (o.op == 0x63 && o.Find(0x09)) grey = static_cast<int>(o.Find(0x09)->value.Int());
  return grey;
}

TEST(DriverBlit, PrintWithBlackOnBrushesAndImages) {
  struct Case {
    const char* name;
    BYTE printBlack, mode, ignoreInk;
    int brush, image;  // grey levels sent
  } cases[] = {
      {"print with black", 1, 1, 0, 0, 0},
      {"switched off", 0, 1, 0, 128, 128},
      {"only where asked", 1, 2, 0, 128, 128},
      {"the fax UI core's own marks", 1, 1, 1, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blitting d;
    OEMDEV_FAX& s = d.p->settings.devmode.oemdev;
    s.bPrintBlack = c.printBlack;
    s.nPrintBlack = c.mode;
    d.p->ignoreInk = c.ignoreInk;
    plat::ddi::Brush grey;
    grey.obj.iSolidColor = 0x808080;
    RECTL r{10, 10, 30, 30};
    ASSERT_TRUE(DrvBitBlt(&d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &grey.obj, nullptr, 0xF0F0));
    EXPECT_EQ(LastBrushGrey(d.Read()), c.brush) << "a source-free fill";
    Source src(8, 4, 128);
    POINTL origin{0, 0};
    RECTL dest{0, 0, 8, 4};
    ASSERT_TRUE(DrvBitBlt(&d.so, src.so, nullptr, nullptr, nullptr, &dest, &origin, nullptr, nullptr, nullptr, 0xCCCC));
    std::vector<pclxl::Raster> rasters;
    std::string error;
    ASSERT_TRUE(pclxl::DecodeRasters(d.Read(), &rasters, &error)) << error;
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_EQ(rasters[0].pixels, Bytes(32, BYTE(c.image))) << "the grey image";
  }
}

// A destination larger than the source: the grey copy reads only the
// source's pixels (the sanitizer judges the reads) and the image is the
// source's window.
TEST(DriverBlit, GreyCopyStaysInsideTheSource) {
  struct Case {
    const char* name;
    POINTL origin;
    LONG width, height;  // of the image sent; 0: none
  } cases[] = {
      {"from the corner", {0, 0}, 6, 5},
      {"from inside", {2, 3}, 4, 2},
      {"from before the corner", {-2, -1}, 6, 5},
      {"from past the edge", {6, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blitting d;
    Source src(6, 5, 40);
    POINTL origin = c.origin;
    RECTL dest{0, 0, 50, 40};
    ASSERT_TRUE(DrvBitBlt(&d.so, src.so, nullptr, nullptr, nullptr, &dest, &origin, nullptr, nullptr, nullptr, 0xCCCC));
    std::vector<pclxl::Raster> rasters;
    std::string error;
    ASSERT_TRUE(pclxl::DecodeRasters(d.Read(), &rasters, &error)) << error;
    if (!c.width) {
      EXPECT_TRUE(rasters.empty());
      continue;
    }
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_EQ(rasters[0].width, uint32_t(c.width));
    EXPECT_EQ(rasters[0].height, uint32_t(c.height));
    EXPECT_EQ(rasters[0].pixels, Bytes(size_t(c.width * c.height), 40));
  }
}

// The image starts at its destination's corner whatever the clip: a clip
// larger than the image, or one cutting into it, only cuts it on the page.
TEST(DriverBlit, TheImageStartsAtItsDestination) {
  struct Case {
    const char* name;
    std::vector<RECTL> clip;  // empty: no clip
  } cases[] = {
      {"no clip", {}},
      {"a clip holding the image", {{0, 0, 200, 200}}},
      {"a clip inside the image", {{42, 51, 46, 53}}},
      {"a clip across its left edge", {{20, 40, 44, 60}}},
      {"a clip across its bottom edge", {{40, 52, 48, 90}}},
      {"a region", {{0, 0, 42, 200}, {45, 0, 200, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blitting d;
    Source src(8, 4, 128);
    POINTL origin{0, 0};
    RECTL dest{40, 50, 48, 54};
    plat::ddi::Clip clip;
    if (!c.clip.empty()) clip.Set(c.clip);
    ASSERT_TRUE(DrvBitBlt(&d.so, src.so, nullptr, c.clip.empty() ? nullptr : &clip.obj, nullptr, &dest, &origin,
                          nullptr, nullptr, nullptr, 0xCCCC));
    const pclxl::Stream s = d.Read();
    std::vector<double> cursor;
    bool image = false;
    for (const auto& o : s.operations) {
      if (o.op == 0x6B && o.Find(0x4C)) cursor = o.Find(0x4C)->value.numbers;
      if (o.op == 0xB0) {
        image = true;
        break;
      }
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(cursor, (std::vector<double>{40, 50}));
  }
}

// The grey copy weighs the colour the source holds: a source whose
// translation marks it blue-green-red keeps blue in its first byte, as the
// colour image writer reads it, so a pure blue pixel is the darkest of the
// three primaries and never read as red.
TEST(DriverBlit, GreyCopyFollowsTheSourcesByteOrder) {
  struct Case {
    const char* name;
    USHORT srcType;  // 0: no translation
    BYTE first, second, third;
    int grey;
  } cases[] = {
      {"first byte, no translation (red)", 0, 255, 0, 0, 76},
      {"first byte, red first", PAL_RGB, 255, 0, 0, 76},
      {"first byte, blue first", PAL_BGR, 255, 0, 0, 28},
      {"third byte, blue first (red)", PAL_BGR, 0, 0, 255, 76},
      {"second byte, blue first (green)", PAL_BGR, 0, 255, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blitting d;
    Source src(4, 2, 0);
    for (LONG y = 0; y < 2; ++y)
      for (LONG x = 0; x < 4; ++x) {
        BYTE* px = static_cast<BYTE*>(src.so->pvScan0) + static_cast<ptrdiff_t>(src.so->lDelta) * y + x * 3;
        px[0] = c.first, px[1] = c.second, px[2] = c.third;
      }
    XLATEOBJ xlate{};
    xlate.iSrcType = c.srcType;
    xlate.iDstType = PAL_RGB;
    POINTL origin{0, 0};
    RECTL dest{0, 0, 4, 2};
    ASSERT_TRUE(DrvBitBlt(&d.so, src.so, nullptr, nullptr, c.srcType ? &xlate : nullptr, &dest, &origin, nullptr,
                          nullptr, nullptr, 0xCCCC));
    std::vector<pclxl::Raster> rasters;
    std::string error;
    ASSERT_TRUE(pclxl::DecodeRasters(d.Read(), &rasters, &error)) << error;
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_EQ(rasters[0].pixels, Bytes(8, BYTE(c.grey)));
  }
}

// The first drawing of a page from an old presentation program that paints
// the page white is left out when the settings ask for it.
TEST(DriverBlit, PresentationProgramsWhiteBackground) {
  struct Case {
    const char* name;
    const char16_t* program;
    DWORD version, remove;
    ULONG colour;
    ROP4 rop;
    bool second;   // a drawing came first
    bool dropped;
  } cases[] = {
      {"white fill", u"POWERPNT.EXE", 11, 1, 0xFFFFFF, 0xF0F0, false, true},
      {"any colour with ROP3 0xFF", u"powerpnt.exe", 11, 1, 0x123456, 0xFFFF, false, true},
      {"black inverted", u"POWERPNT.EXE", 11, 1, 0x000000, 0x0F0F, false, true},
      {"a grey fill", u"POWERPNT.EXE", 11, 1, 0x808080, 0xF0F0, false, false},
      {"version 12", u"POWERPNT.EXE", 12, 1, 0xFFFFFF, 0xF0F0, false, false},
      {"switch off", u"POWERPNT.EXE", 11, 0, 0xFFFFFF, 0xF0F0, false, false},
      {"another program", u"WINWORD.EXE", 11, 1, 0xFFFFFF, 0xF0F0, false, false},
      {"a longer name", u"POWERPNT.EXE2", 11, 1, 0xFFFFFF, 0xF0F0, false, false},
      {"not the first drawing", u"POWERPNT.EXE", 11, 1, 0xFFFFFF, 0xF0F0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blitting d;
    auto* bytes = reinterpret_cast<BYTE*>(&d.p->settings.devmode.oemdev);
    std::memcpy(bytes + 7592, c.program, std::char_traits<char16_t>::length(c.program) * 2);
    std::memcpy(bytes + 7624, &c.version, 4);
    std::memcpy(bytes + 6800, &c.remove, 4);
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = c.colour;
    RECTL r{0, 0, 100, 100};
    if (c.second) {
      plat::ddi::Brush black;
      black.obj.iSolidColor = 0;
      ASSERT_TRUE(DrvBitBlt(&d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &black.obj, nullptr, 0xF0F0));
      d.Read();
    }
    ASSERT_TRUE(DrvBitBlt(&d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush.obj, nullptr, c.rop));
    int rectangles = 0;
    for (const auto& o : d.Read().operations) rectangles += o.op == 0xA0;
    EXPECT_EQ(rectangles, c.dropped ? 0 : 1);
  }
}

}  // namespace
