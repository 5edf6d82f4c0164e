// Lines, paths, region fills, brushes and pens on a test device, judged by
// the independent PCL XL reader: every stream must parse and carry the
// attributes its operators require, and the drawing operators come in the
// expected order with the expected points.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "xl_encoder.h"
#include "plat/gdi.h"
#include "test_drawing.h"
#include "test_pdev.h"

namespace {

using Bytes = std::vector<BYTE>;

POINTFIX Fx(LONG x, LONG y) { return {x * 16, y * 16}; }

using Drawing = DrawingDevice;

// The operators of a stream from the first NewPath on (the state set-up
// before it differs with the cache), as names joined by spaces.
std::string PathOps(const pclxl::Stream& s) {
  std::string out;
  bool on = false;
  for (const auto& o : s.operations) {
    on = on || o.op == 0x85;
    if (!on) continue;
    if (!out.empty()) out += ' ';
    out += pclxl::OperatorName(o.op);
  }
  return out;
}

const pclxl::Operation* First(const pclxl::Stream& s, uint8_t op) {
  for (const auto& o : s.operations)
    if (o.op == op) return &o;
  return nullptr;
}

// Relative points of a path operator's data, as (x, y) pairs.
std::vector<std::pair<int, int>> Points(const pclxl::Operation& o) {
  std::vector<std::pair<int, int>> out;
  const auto* type = o.Find(0x50);
  const int t = type ? static_cast<int>(type->value.Int()) : 3;
  for (size_t i = 0; t == 1 && i + 1 < o.data.size(); i += 2)
    out.push_back({static_cast<int8_t>(o.data[i]), static_cast<int8_t>(o.data[i + 1])});
  for (size_t i = 0; t == 3 && i + 3 < o.data.size(); i += 4)
    out.push_back({static_cast<int16_t>(o.data[i] | o.data[i + 1] << 8),
                   static_cast<int16_t>(o.data[i + 2] | o.data[i + 3] << 8)});
  return out;
}

constexpr MIX kCopyPen = 0x0D0D;  // R2_COPYPEN, foreground and background

struct PathCase {
  const char* name;
  std::vector<plat::ddi::Path::Sub> subs;
  std::string ops;                  // from NewPath on
  int pointType;                    // of the first path operator after SetCursor
  std::vector<std::pair<int, int>> points;  // its points
};

TEST(DriverPath, FillPathWritesRelativeOperators) {
  const std::vector<PathCase> cases = {
      {"wide delta needs sint16",
       {{{Fx(10, 10), Fx(15, 15), Fx(215, 15)}, false, false}},
       "NewPath SetCursor LineRelPath PaintPath", 3, {{5, 5}, {200, 0}}},
      {"small deltas fit a byte",
       {{{Fx(10, 10), Fx(15, 15), Fx(115, 15)}, false, false}},
       "NewPath SetCursor LineRelPath PaintPath", 1, {{5, 5}, {100, 0}}},
      {"closed figure ends with CloseSubPath",
       {{{Fx(0, 0), Fx(50, 0), Fx(50, 50)}, true, false}},
       "NewPath SetCursor LineRelPath CloseSubPath PaintPath", 1, {{50, 0}, {0, 50}}},
      {"Béziers relative to each curve's start",
       {{{Fx(0, 0), Fx(1, 2), Fx(3, 4), Fx(10, 10), Fx(11, 12), Fx(13, 14), Fx(20, 20)}, false, true}},
       "NewPath SetCursor BezierRelPath PaintPath", 1, {{1, 2}, {3, 4}, {10, 10}, {1, 2}, {3, 4}, {10, 10}}},
      {"two subpaths",
       {{{Fx(0, 0), Fx(5, 0)}, true, false}, {{Fx(100, 100), Fx(100, 105)}, false, false}},
       "NewPath SetCursor LineRelPath CloseSubPath SetCursor LineRelPath PaintPath", 1, {{5, 0}}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    plat::ddi::Path path;
    path.subs = c.subs;
    path.Finish();
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0x0000FF;
    ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, kCopyPen, FP_ALTERNATEMODE));
    pclxl::Stream s = d.Read();
    EXPECT_EQ(PathOps(s), c.ops);
    const auto* fill = First(s, 0x6E);  // SetFillMode
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->Find(0x46)->value.Int(), 1) << "even-odd for the alternate mode";
    const auto* cursor = First(s, 0x6B);
    ASSERT_TRUE(cursor);
    const pclxl::Operation* next = cursor + 1;
    ASSERT_TRUE(next->Find(0x50));
    EXPECT_EQ(next->Find(0x50)->value.Int(), c.pointType);
    EXPECT_EQ(Points(*next), c.points);
  }
}

TEST(DriverPath, LineToWritesCursorAndEndPoint) {
  Drawing d;
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0;
  RECTL bounds{0, 0, 200, 200};
  ASSERT_TRUE(DrvLineTo(&d.so, nullptr, &brush.obj, 10, 10, 100, 50, &bounds, kCopyPen));
  pclxl::Stream s = d.Read();
  EXPECT_EQ(PathOps(s), "NewPath SetCursor LinePath PaintPath");
  const auto* cursor = First(s, 0x6B);
  EXPECT_EQ(cursor->Find(0x4C)->value.numbers, (std::vector<double>{10, 10}));
  const auto* line = First(s, 0x9B);
  EXPECT_EQ(line->Find(0x45)->value.numbers, (std::vector<double>{100, 50}));
  EXPECT_TRUE(First(s, 0x79)) << "the line has a pen";
  const auto* width = First(s, 0x7A);
  ASSERT_TRUE(width);
  EXPECT_EQ(width->Find(0x4B)->value.Int(), 1);
}

// Pens: the width and the dash style from the line attributes.
TEST(DriverPath, StrokePathPenWidthAndDash) {
  struct Case {
    const char* name;
    FLONG fl;
    FLOAT_LONG width;
    std::vector<FLOAT_LONG> style;
    int expectWidth;
    std::vector<double> dash;  // empty: solid
  };
  auto L = [](LONG v) { FLOAT_LONG f; f.l = v; return f; };
  auto E = [](FLOAT v) { FLOAT_LONG f; f.e = v; return f; };
  const std::vector<Case> cases = {
      {"cosmetic -1 at 600 dpi", 0, L(-1), {}, 8, {}},
      {"cosmetic 3 dashed", 0, L(3), {L(2), L(1)}, 3, {24, 12}},
      {"geometric 12.7 dashed", LA_GEOMETRIC, E(12.7f), {E(30), E(10)}, 12, {30, 10}},
      {"style of zeros is solid", 0, L(2), {L(0), L(0)}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(100, 0)}, false, false}};
    path.Finish();
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0;
    std::vector<FLOAT_LONG> style = c.style;
    LINEATTRS la{};
    la.fl = c.fl;
    la.elWidth = c.width;
    la.cstyle = static_cast<ULONG>(style.size());
    la.pstyle = style.empty() ? nullptr : style.data();
    ASSERT_TRUE(DrvStrokePath(&d.so, &path.obj, nullptr, nullptr, &brush.obj, nullptr, &la, kCopyPen));
    pclxl::Stream s = d.Read();
    EXPECT_EQ(PathOps(s), "NewPath SetCursor LineRelPath PaintPath");
    const auto* width = First(s, 0x7A);
    ASSERT_TRUE(width);
    EXPECT_EQ(width->Find(0x4B)->value.Int(), c.expectWidth);
    const auto* dash = First(s, 0x70);
    ASSERT_TRUE(dash);
    if (c.dash.empty()) {
      EXPECT_TRUE(dash->Find(0x4E)) << "solid line";
    } else {
      ASSERT_TRUE(dash->Find(0x4A));
      EXPECT_EQ(dash->Find(0x4A)->value.numbers, c.dash);
    }
    EXPECT_TRUE(First(s, 0x71) && First(s, 0x72)) << "round cap and join";
  }
}

// A hatch brush goes out as an 8 x 8 one-bit raster pattern with a two-entry
// palette, selected by its id; the same hatch again is not sent twice.
TEST(DriverPath, HatchBrushIsARasterPattern) {
  Drawing d;
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0xFFFFFFFF;
  plat::ddi::Xlate xlate;
  xlate.SetTable({0xFFFFFF, 0x000000});
  ASSERT_TRUE(DrvRealizeBrush(&brush.obj, &d.so, nullptr, nullptr, &xlate.obj, HS_HORIZONTAL));
  plat::ddi::Path path;
  path.subs = {{{Fx(0, 0), Fx(64, 0), Fx(64, 64)}, true, false}};
  path.Finish();
  ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
  ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
  pclxl::Stream s = d.Read();
  int patterns = 0;
  for (const auto& o : s.operations) patterns += o.op == 0xB3;
  EXPECT_EQ(patterns, 1);
  std::vector<pclxl::Raster> rasters;
  std::string error;
  ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
  ASSERT_EQ(rasters.size(), 1u);
  EXPECT_TRUE(rasters[0].pattern);
  EXPECT_EQ(rasters[0].width, 8u);
  EXPECT_EQ(rasters[0].height, 8u);
  Bytes rows;
  for (uint32_t y = 0; y < 8; ++y) rows.push_back(rasters[0].pixels[y * rasters[0].rowBytes]);
  EXPECT_EQ(rows, (Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const auto* space = First(s, 0x6A);
  ASSERT_TRUE(space && space->Find(0x06));
  EXPECT_EQ(space->Find(0x06)->value.bytes, (Bytes{0, 0, 0, 255, 255, 255})) << "foreground then background";
  const pclxl::Operation* select = nullptr;
  for (const auto& o : s.operations)
    if (o.op == 0x63 && o.Find(0x08)) select = &o;
  ASSERT_TRUE(select);
  EXPECT_EQ(select->Find(0x08)->value.Int(), First(s, 0xB3)->Find(0x69)->value.Int());
}

// Pattern brushes go out as raster patterns of their own id: indexed
// patterns (1, 4 and 8 bits) with the brush's palette and their indexes,
// direct patterns (24 and 32 bits) as RGB; the reader's decoded pixels are
// the pattern's. A pattern too big for one block is split into blocks.
TEST(DriverPath, PatternBrushIsARasterPattern) {
  struct Case {
    const char* name;
    ULONG format;
    LONG width, height;
    DWORD bits;
    std::vector<ULONG> table;  // palette of an indexed pattern
  };
  const Case cases[] = {
      {"1 bit", BMF_1BPP, 13, 5, 1, {0x0000FF, 0xFFFFFF}},
      {"4 bits", BMF_4BPP, 7, 4, 4, {0x000000, 0x112233, 0x445566, 0x778899}},
      {"8 bits", BMF_8BPP, 6, 3, 8, {0x000000, 0x102030, 0x405060}},
      {"24 bits", BMF_24BPP, 5, 3, 24, {}},
      {"32 bits", BMF_32BPP, 4, 2, 32, {}},
      {"24 bits, many blocks", BMF_24BPP, 1000, 40, 24, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    const LONG stride = LONG((c.bits * DWORD(c.width) + 31) / 32 * 4);
    Bytes bits(size_t(stride) * size_t(c.height));
    std::mt19937 random(7);
    for (LONG y = 0; y < c.height; ++y)
      for (LONG i = 0; i < LONG((c.bits * DWORD(c.width) + 7) / 8); ++i) {
        BYTE v = BYTE(random());
        if (c.bits == 4) v &= 0x33;  // indexes 0 to 3
        if (c.bits == 8) v %= 3;
        bits[size_t(y) * size_t(stride) + size_t(i)] = v;
      }
    SURFOBJ pattern{};
    pattern.sizlBitmap = {c.width, c.height};
    pattern.lDelta = stride;
    pattern.pvScan0 = bits.data();
    pattern.iBitmapFormat = c.format;
    pattern.iUniq = 77;
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0xFFFFFFFF;
    plat::ddi::Xlate xlate;
    if (!c.table.empty()) xlate.SetTable(c.table);
    ASSERT_TRUE(DrvRealizeBrush(&brush.obj, &d.so, &pattern, nullptr, c.table.empty() ? nullptr : &xlate.obj, 0xFFFF));
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(64, 0), Fx(64, 64)}, true, false}};
    path.Finish();
    ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    pclxl::Stream s = d.Read();
    std::vector<pclxl::Raster> rasters;
    std::string error;
    ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
    ASSERT_EQ(rasters.size(), 1u);
    const pclxl::Raster& r = rasters[0];
    EXPECT_TRUE(r.pattern);
    EXPECT_EQ(r.width, uint32_t(c.width));
    EXPECT_EQ(r.height, uint32_t(c.height));
    for (uint8_t mode : r.compressModes) EXPECT_EQ(mode, 3) << "delta row";
    if (c.width == 1000) {
      EXPECT_GT(r.compressModes.size(), 1u);
    }
    // The expected pixels: packed indexes (the bits past the last pixel
    // cleared) or RGB bytes.
    const size_t used = c.bits <= 8 ? (size_t(c.width) * c.bits + 7) / 8 : size_t(c.width) * 3;
    const BYTE tail = (size_t(c.width) * c.bits) % 8 ? BYTE(0xFF << (8 - (size_t(c.width) * c.bits) % 8)) : BYTE(0xFF);
    Bytes expected, got;
    for (LONG y = 0; y < c.height; ++y) {
      const BYTE* row = bits.data() + size_t(y) * size_t(stride);
      if (c.bits <= 8) {
        expected.insert(expected.end(), row, row + used);
        if (c.bits < 8) expected.back() &= tail;
      } else {
        for (LONG x = 0; x < c.width; ++x) {
          const BYTE* px = row + size_t(x) * (c.bits / 8);
          expected.insert(expected.end(), {px[0], px[1], px[2]});
        }
      }
    }
    ASSERT_EQ(r.pixels.size(), r.rowBytes * r.height);
    for (uint32_t y = 0; y < r.height; ++y) {
      Bytes line(r.pixels.begin() + ptrdiff_t(y * r.rowBytes), r.pixels.begin() + ptrdiff_t(y * r.rowBytes + used));
      if (c.bits < 8) line.back() &= tail;
      got.insert(got.end(), line.begin(), line.end());
    }
    EXPECT_EQ(got, expected);
    const pclxl::Operation* select = nullptr;
    for (const auto& o : s.operations)
      if (o.op == 0xB5 || (o.op == 0x63 && o.Find(0x08))) select = &o;
    ASSERT_TRUE(select && select->Find(0x08));
    EXPECT_EQ(select->Find(0x08)->value.Int(), First(s, 0xB3)->Find(0x69)->value.Int());
    if (!c.table.empty()) {
      const auto* space = First(s, 0x6A);
      ASSERT_TRUE(space && space->Find(0x06));
      const Bytes& palette = space->Find(0x06)->value.bytes;
      ASSERT_EQ(palette.size(), size_t(3) << c.bits);
      EXPECT_EQ(palette[0], BYTE(c.table[0])) << "first entry, red";
      EXPECT_EQ(palette[3 * (c.table.size() - 1) + 2], BYTE(c.table.back() >> 16)) << "last stored entry, blue";
      EXPECT_EQ(palette.back(), c.table.size() < (size_t(1) << c.bits) ? 255 : BYTE(c.table.back() >> 16))
          << "entries past the table are white";
    }
  }
}

// While blank pages are dropped, a pattern brush whose rows are all white
// leaves no ink: a page filled with it stays blank; one dot of colour makes it
// ink.
TEST(DriverPath, AllWhitePatternBrushLeavesNoInk) {
  for (bool dot : {false, true}) {
    SCOPED_TRACE(dot ? "one dot of colour" : "all white");
    Drawing d;
    d.p->settings.devmode.oemdev.bStopBlankPaper = 1;
    Bytes bits(8 * 4, 0);  // 8 x 4, 8-bit indexes into {white, black}
    if (dot) bits[13] = 1;
    SURFOBJ pattern{};
    pattern.sizlBitmap = {8, 4};
    pattern.lDelta = 8;
    pattern.pvScan0 = bits.data();
    pattern.iBitmapFormat = BMF_8BPP;
    pattern.iUniq = 5;
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0xFFFFFFFF;
    plat::ddi::Xlate xlate;
    xlate.SetTable({0xFFFFFF, 0x000000});
    ASSERT_TRUE(DrvRealizeBrush(&brush.obj, &d.so, &pattern, nullptr, &xlate.obj, 0xFFFF));
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(64, 0), Fx(64, 64)}, true, false}};
    path.Finish();
    d.p->inkMarks = 0;
    ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    EXPECT_EQ(d.p->inkMarks != 0, dot);
    d.Read();
  }
}

// Print with black in monochrome output: fills (and the second pen of a
// stroke and fill) turn every grey but white into black where the settings
// ask for it; plain strokes, colour output, the ignore-ink state and the
// "only where the caller says" setting keep the grey.
TEST(DriverPath, PrintWithBlack) {
  struct Case {
    const char* name;
    BYTE colourMode, printBlack, mode, ignoreInk;
    int fill, hatchForeground, stroke, strokeAndFillPen;  // grey levels sent
  };
  const Case cases[] = {
      {"print with black", 1, 1, 1, 0, 0, 0, 128, 0},
      {"switched off", 1, 0, 1, 0, 128, 128, 128, 128},
      {"only where the caller says", 1, 1, 2, 0, 128, 128, 128, 128},
      {"ignore ink", 1, 1, 1, 1, 128, 128, 128, 128},
      {"colour output", 0, 1, 1, 0, -1, -1, -1, -1},
  };
  auto lastGrey = [](const pclxl::Stream& s, uint8_t op) {
    int grey = -1;
    for (const auto& o : s.operations)
      if (o.op == op && o.Find(0x09)) grey = static_cast<int>(o.Find(0x09)->value.Int());
    return grey;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    OEMDEV_FAX& s = d.p->settings.devmode.oemdev;
    s.nColorMode = c.colourMode;
    s.bPrintBlack = c.printBlack;
    s.nPrintBlack = c.mode;
    d.p->ignoreInk = c.ignoreInk;
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(64, 0), Fx(64, 64)}, true, false}};
    path.Finish();
    plat::ddi::Brush grey, white;
    grey.obj.iSolidColor = 0x808080;
    white.obj.iSolidColor = 0xFFFFFF;
    ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &grey.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    pclxl::Stream fill = d.Read();
    EXPECT_EQ(lastGrey(fill, 0x63), c.fill) << "fill";
    ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &white.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    EXPECT_EQ(lastGrey(d.Read(), 0x63), c.colourMode == 1 ? 255 : -1) << "white stays white";
    plat::ddi::Brush hatch;
    hatch.obj.iSolidColor = 0xFFFFFFFF;
    plat::ddi::Xlate xlate;
    xlate.SetTable({0xFFFFFF, 0x808080});
    ASSERT_TRUE(DrvRealizeBrush(&hatch.obj, &d.so, nullptr, nullptr, &xlate.obj, HS_CROSS));
    ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &hatch.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    pclxl::Stream hatched = d.Read();
    const auto* space = First(hatched, 0x6A);
    if (c.colourMode == 1) {
      ASSERT_TRUE(space && space->Find(0x06));
      EXPECT_EQ(space->Find(0x06)->value.bytes, (Bytes{BYTE(c.hatchForeground), 255})) << "hatch palette";
    }
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.elWidth.e = 3;
    ASSERT_TRUE(DrvStrokePath(&d.so, &path.obj, nullptr, nullptr, &grey.obj, nullptr, &la, kCopyPen));
    EXPECT_EQ(lastGrey(d.Read(), 0x79), c.stroke) << "stroke";
    XL_ResetStateCache(d.p.get());
    ASSERT_TRUE(DrvStrokeAndFillPath(&d.so, &path.obj, nullptr, nullptr, &grey.obj, &la, &white.obj, nullptr,
                                     kCopyPen, FP_WINDINGMODE));
    EXPECT_EQ(lastGrey(d.Read(), 0x79), c.strokeAndFillPen) << "stroke and fill: the pen";
  }
}

TEST(DriverPath, PaintFillsTheClipBounds) {
  Drawing d;
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0x808080;
  EXPECT_TRUE(DrvPaint(&d.so, nullptr, &brush.obj, nullptr, kCopyPen));
  EXPECT_TRUE(d.p.Take().empty()) << "no clip: nothing painted";
  plat::ddi::Clip clip;
  clip.Set({{10, 20, 30, 40}, {50, 20, 70, 40}});
  clip.obj.iDComplexity = DC_COMPLEX;
  EXPECT_TRUE(DrvPaint(&d.so, &clip.obj, &brush.obj, nullptr, kCopyPen));
  pclxl::Stream s = d.Read();
  const auto* rect = First(s, 0xA0);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->Find(0x42)->value.numbers, (std::vector<double>{10, 20, 70, 40}));
}

// Bad input: a clip whose enumeration gives no rectangle, a path of a
// million points (more than one operator can carry), points far outside the
// 16-bit range of the driver's own drawing.
TEST(DriverPath, HugePathAndEmptyComplexClip) {
  Drawing d;
  plat::ddi::Clip clip;
  clip.Set({});
  clip.obj.iDComplexity = DC_COMPLEX;
  plat::ddi::Path path;
  plat::ddi::Path::Sub sub;
  constexpr LONG kPoints = 1000000;
  sub.points.reserve(kPoints);
  for (LONG i = 0; i < kPoints; ++i) sub.points.push_back(Fx(i % 1000, (i / 1000) % 1000));
  path.subs = {std::move(sub)};
  path.Finish();
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0;
  ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, &clip.obj, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
  pclxl::Stream s = d.Read();
  size_t points = 0;
  for (const auto& o : s.operations)
    if (o.op == 0x9D || o.op == 0x9B) points += static_cast<size_t>(o.Find(0x4D)->value.Int());
  EXPECT_EQ(points, static_cast<size_t>(kPoints - 1)) << "every point after the cursor";
  EXPECT_EQ(s.operations.back().op, 0x86);
}

TEST(DriverPath, OwnDrawingClampsAbsolutePoints) {
  Drawing d;
  d.p->ignoreInk = 1;
  plat::ddi::Path path;
  path.subs = {{{Fx(0, 0), {600000, 0}, {-600000, 16}}, false, false}};
  path.Finish();
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0;
  ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
  pclxl::Stream s = d.Read();
  EXPECT_EQ(PathOps(s), "NewPath SetCursor LinePath PaintPath");
  EXPECT_EQ(Points(*First(s, 0x9B)), (std::vector<std::pair<int, int>>{{32767, 0}, {-32767, 1}}));
}

// Deltas between far-apart points that leave the 16-bit range are written
// as absolute points instead of wrapping around.
TEST(DriverPath, DeltaOutsideSixteenBitsIsWrittenAbsolute) {
  Drawing d;
  plat::ddi::Path path;
  path.subs = {{{Fx(-30000, 0), Fx(30000, 10), Fx(30001, 10)}, false, false}};
  path.Finish();
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0;
  ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
  pclxl::Stream s = d.Read();
  EXPECT_EQ(PathOps(s), "NewPath SetCursor LinePath PaintPath");
  EXPECT_EQ(Points(*First(s, 0x9B)), (std::vector<std::pair<int, int>>{{30000, 10}, {30001, 10}}));
}

// The figures of every clip path in a stream (from the NewPath before each
// SetClipReplace), in absolute pixels, and the clip mode each was set with.
struct ClipPath {
  std::vector<std::vector<std::pair<int, int>>> figures;
  int64_t clipMode = -1;
};
std::vector<ClipPath> ClipPaths(const pclxl::Stream& s) {
  std::vector<ClipPath> out;
  ClipPath cur;
  int64_t mode = -1;
  std::pair<int, int> at{0, 0};
  for (const auto& o : s.operations) {
    switch (o.op) {
      case 0x7F: mode = o.Find(0x54)->value.Int(); break;  // SetClipMode
      case 0x85: cur = ClipPath(); break;                  // NewPath
      case 0x6B: {                                         // SetCursor
        const auto& v = o.Find(0x4C)->value;
        at = {static_cast<int>(v.Int(0)), static_cast<int>(v.Int(1))};
        cur.figures.push_back({at});
        break;
      }
      case 0x9D:  // LineRelPath
        for (const auto& [dx, dy] : Points(o)) {
          at = {at.first + dx, at.second + dy};
          if (!cur.figures.empty()) cur.figures.back().push_back(at);
        }
        break;
      case 0x62:  // SetClipReplace
        cur.clipMode = mode;
        out.push_back(cur);
        break;
      default: break;
    }
  }
  return out;
}

// Whether the pixel centre lies inside the figures by the even-odd rule.
bool InsideEvenOdd(const ClipPath& c, double px, double py) {
  int crossings = 0;
  for (const auto& f : c.figures)
    for (size_t i = 0; i < f.size(); ++i) {
      const auto& a = f[i];
      const auto& b = f[(i + 1) % f.size()];
      if ((a.second <= py) == (b.second <= py)) continue;
      if (a.first + (py - a.second) * (b.first - a.first) / double(b.second - a.second) > px) ++crossings;
    }
  return crossings % 2 == 1;
}

// A complex clip goes out as the path of its region (read back and filled
// by the even-odd rule it is set with, it covers exactly the clip's
// rectangles), once: the same region again sends nothing, until something
// else has replaced the clip (another region, a rectangle, no clip, a new
// page, PopGS, the page clip escape).
TEST(DriverPath, ComplexClipIsWrittenOnceAsItsRegionsPath) {
  const std::vector<RECTL> a = {{10, 10, 40, 30}, {30, 20, 60, 50}, {70, 10, 80, 20}};
  const std::vector<RECTL> b = {{10, 10, 40, 30}, {50, 40, 60, 55}};
  const std::vector<RECTL> rect = {{5, 5, 25, 25}};
  const std::vector<RECTL> none;
  enum Kind { kFill, kNewPage, kEscape };
  struct Step {
    Kind kind;
    const std::vector<RECTL>* clip;
    ULONG escape;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    size_t paths;        // clip paths written
    size_t rectangles;   // SetClipRectangle of the rectangular clip
  } cases[] = {
      {"the same clip twice", {{kFill, &a, 0}, {kFill, &a, 0}}, 1, 0},
      {"a new clip", {{kFill, &a, 0}, {kFill, &b, 0}, {kFill, &b, 0}}, 2, 0},
      {"a rectangle between", {{kFill, &a, 0}, {kFill, &rect, 0}, {kFill, &a, 0}}, 2, 1},
      {"no clip between", {{kFill, &a, 0}, {kFill, &none, 0}, {kFill, &a, 0}}, 2, 0},
      {"a new page between", {{kFill, &a, 0}, {kNewPage, nullptr, 0}, {kFill, &a, 0}}, 2, 0},
      {"PopGS between", {{kFill, &a, 0}, {kEscape, nullptr, 0x60003}, {kEscape, nullptr, 0x60004}, {kFill, &a, 0}},
       2, 0},
      {"the page clip escape between", {{kFill, &a, 0}, {kEscape, nullptr, 0x30003}, {kFill, &a, 0}}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(100, 0), Fx(100, 100)}, true, false}};
    path.Finish();
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0;
    std::vector<const std::vector<RECTL>*> drawnWith;
    for (const Step& step : c.steps) {
      if (step.kind == kNewPage) {
        XL_ResetStateCache(d.p.get());
      } else if (step.kind == kEscape) {
        EXPECT_EQ(DrvEscape(&d.so, step.escape, 0, nullptr, 0, nullptr), 1u);
      } else {
        // Each call gets a clip object of its own, as the engine makes them.
        plat::ddi::Clip clip;
        clip.Set(*step.clip);
        if (step.clip->size() > 1) drawnWith.push_back(step.clip);
        ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, step.clip->empty() ? nullptr : &clip.obj, &brush.obj, nullptr,
                                kCopyPen, FP_WINDINGMODE));
      }
    }
    pclxl::Stream s = d.Read();
    const std::vector<ClipPath> clips = ClipPaths(s);
    ASSERT_EQ(clips.size(), c.paths);
    // The rectangular clip's own SetClipRectangle (the page clip, from 0,
    // 0, may come before a clip path).
    size_t rectangles = 0;
    for (const auto& o : s.operations)
      rectangles += o.op == 0x68 && o.Find(0x42)->value.numbers == std::vector<double>{5, 5, 25, 25};
    EXPECT_EQ(rectangles, c.rectangles);
    // The paths written are those of the complex clips drawn with, in order
    // and without repeats.
    drawnWith.erase(std::unique(drawnWith.begin(), drawnWith.end()), drawnWith.end());
    if (c.paths == 2 && drawnWith.size() == 1) drawnWith.push_back(drawnWith[0]);
    ASSERT_EQ(drawnWith.size(), clips.size());
    for (size_t k = 0; k < clips.size(); ++k) {
      EXPECT_EQ(clips[k].clipMode, 1) << "even-odd";
      for (LONG y = 0; y < 64; ++y)
        for (LONG x = 0; x < 96; ++x) {
          bool want = false;
          for (const RECTL& r : *drawnWith[k]) want = want || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
          ASSERT_EQ(InsideEvenOdd(clips[k], x + 0.5, y + 0.5), want) << "clip " << k << " at " << x << "," << y;
        }
    }
  }
}

// PopGS brings back the printer's graphics state of its PushGS: a brush,
// pen, line width, dash or raster operation set between them is no longer in
// force, so the same one is sent again for the next drawing; without the
// PushGS and PopGS it is sent once.
TEST(DriverPath, TheGraphicsStateOfAPushGSComesBackAtPopGS) {
  enum Attr { kBrushColour, kPenColour, kWidth, kDash, kRop };
  struct Case {
    const char* name;
    Attr attr;
    bool pushPop;  // the second drawing between PushGS and PopGS
    BYTE resent;   // the operator wanted between the PopGS and the last drawing; 0 none
  } cases[] = {
      {"brush colour", kBrushColour, true, 0x63},   {"pen colour", kPenColour, true, 0x79},
      {"pen width", kWidth, true, 0x7A},            {"line dash", kDash, true, 0x70},
      {"raster operation", kRop, true, 0x7B},       {"brush colour without PushGS", kBrushColour, false, 0},
      {"pen width without PushGS", kWidth, false, 0}, {"raster operation without PushGS", kRop, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(100, 0), Fx(100, 100)}, true, false}};
    path.Finish();
    // The first drawing's state (0) and the second's and third's (1).
    auto draw = [&](int which) {
      plat::ddi::Brush brush;
      brush.obj.iSolidColor = which && (c.attr == kBrushColour || c.attr == kPenColour) ? 0x00FF00 : 0x0000FF;
      const MIX mix = which && c.attr == kRop ? MIX(0x0F0F) : kCopyPen;  // R2_MERGEPEN, else R2_COPYPEN
      if (c.attr == kBrushColour || c.attr == kRop) {
        ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, nullptr, &brush.obj, nullptr, mix, FP_WINDINGMODE));
        return;
      }
      std::vector<FLOAT_LONG> style(2);
      style[0].l = 2;
      style[1].l = 1;
      LINEATTRS la{};
      la.elWidth.l = which && c.attr == kWidth ? 8 : 3;
      const bool dashed = which && c.attr == kDash;
      la.cstyle = dashed ? 2 : 0;
      la.pstyle = dashed ? style.data() : nullptr;
      ASSERT_TRUE(DrvStrokePath(&d.so, &path.obj, nullptr, nullptr, &brush.obj, nullptr, &la, mix));
    };
    draw(0);
    if (c.pushPop) {
      EXPECT_EQ(DrvEscape(&d.so, 0x60003, 0, nullptr, 0, nullptr), 1u);
    }
    draw(1);
    if (c.pushPop) {
      EXPECT_EQ(DrvEscape(&d.so, 0x60004, 0, nullptr, 0, nullptr), 1u);
    }
    d.Read();
    draw(1);
    const pclxl::Stream s = d.Read();
    ASSERT_FALSE(s.operations.empty());
    EXPECT_EQ(s.operations.back().op, 0x86) << "the drawing ends with PaintPath";
    size_t sent = 0;
    for (const auto& o : s.operations)
      sent += c.resent ? o.op == c.resent
                       : (o.op == 0x63 || o.op == 0x79 || o.op == 0x7A || o.op == 0x70 || o.op == 0x7B);
    EXPECT_EQ(sent, c.resent ? 1u : 0u);
  }
}

// A clip the engine hands over again under the same id is the clip in force:
// a rectangle (with the same bounds) or a region is sent once, until
// something else replaces the clip. Another id is another clip, even for the
// same rectangle.
TEST(DriverPath, AClipUnderTheSameIdIsSentOnce) {
  const struct {
    const char* name;
    std::vector<int> steps;  // clip objects 0 (rectangle), 1 (rectangle, same bounds), 2 (region); -1 new page
    int rectangles, paths;
  } cases[] = {
      {"a rectangle twice", {0, 0}, 1, 0},
      {"the same rectangle under another id", {0, 1}, 2, 0},
      {"a rectangle, a new page, the rectangle", {0, -1, 0}, 2, 0},
      {"a region twice", {2, 2}, 0, 1},
      {"a region, the rectangle, the region", {2, 0, 2}, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    plat::ddi::Clip clips[3];
    clips[0].Set({{5, 5, 25, 25}});
    clips[1].Set({{5, 5, 25, 25}});
    clips[2].Set({{10, 10, 40, 30}, {30, 20, 60, 50}});
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(100, 0), Fx(100, 100)}, true, false}};
    path.Finish();
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0;
    for (int step : c.steps) {
      if (step < 0) XL_ResetStateCache(d.p.get());
      else ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, &clips[step].obj, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    }
    pclxl::Stream s = d.Read();
    int rectangles = 0;
    for (const auto& o : s.operations)
      rectangles += o.op == 0x68 && o.Find(0x42)->value.numbers == std::vector<double>{5, 5, 25, 25};
    EXPECT_EQ(rectangles, c.rectangles);
    EXPECT_EQ(static_cast<int>(ClipPaths(s).size()), c.paths);
  }
}

// The clip operators of a stream as text, one group per drawing (each
// drawing ends with its PaintPath, shown as "|"): page (SetClipToPage),
// mode0 and mode1 (SetClipMode), rect and path with their boxes
// (SetClipRectangle, RectanglePath), intersect (SetClipIntersect), replace
// (SetClipReplace).
std::string ClipOps(const pclxl::Stream& s) {
  std::string out;
  auto box = [](const pclxl::Operation& o) {
    const auto& n = o.Find(0x42)->value.numbers;
    std::string b;
    for (double v : n) b += (b.empty() ? "(" : ",") + std::to_string(static_cast<long>(v));
    return b + ")";
  };
  for (const auto& o : s.operations) {
    std::string w;
    switch (o.op) {
      case 0x69: w = "page"; break;
      case 0x7F: w = "mode" + std::to_string(o.Find(0x54)->value.Int()); break;
      case 0x68: w = "rect" + box(o); break;
      case 0xA1: w = "path" + box(o); break;
      case 0x67: w = "intersect"; break;
      case 0x62: w = "replace"; break;
      case 0x86: w = "|"; break;
      default: continue;
    }
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

// The clip each drawing gets: a rectangle within the printable area in
// even-odd clip mode, the page clip (non-zero winding) for no clip or a
// trivial one, nothing where the clip in force is the one asked for, and
// nothing at all while the core draws an inserted page. The page is A4 at
// 600 dpi with margins; the page clip is due (as at the start of a page).
TEST(DriverPath, ClipSelection) {
  enum Step { kRect, kSameRect, kOtherRect, kTrivial, kNone, kRegion };
  using Paper = TestPaper;  // the page fills its paper, or is clipped to its printable area
  TestPdev probe;
  SetUpA4Page(probe.get(), kPrintable);
  const PageGeometry& g = probe->geometry[0];
  ASSERT_GT(g.printableWidthDots, 100);
  ASSERT_LT(g.printableWidthDots, g.paperWidthDots);
  const std::string area = "(0,0," + std::to_string(g.printableWidthDots) + "," +
                           std::to_string(g.printableHeightDots) + ")";
  const std::string printablePage = "rect" + area + " path" + area + " intersect";
  const std::string within = " path" + area + " intersect";
  const struct {
    const char* name;
    Paper paper;
    std::vector<Step> steps;
    DWORD ignoreInk, inserting;
    std::string ops;
  } cases[] = {
      {"a rectangle on a page at its own size", kOwnPaper, {kRect}, 0, 0, "page mode1 rect(5,5,25,25) |"},
      {"a rectangle within the printable area", kPrintable, {kRect}, 0, 0,
       printablePage + " mode1 rect(5,5,25,25)" + within + " |"},
      {"the same rectangle twice: sent once", kOwnPaper, {kRect, kRect}, 0, 0, "page mode1 rect(5,5,25,25) | |"},
      {"the same bounds under another id: sent again", kOwnPaper, {kRect, kSameRect}, 0, 0,
       "page mode1 rect(5,5,25,25) | page rect(5,5,25,25) |"},
      {"a trivial clip after a rectangle: the page clip, non-zero winding", kOwnPaper, {kRect, kTrivial}, 0, 0,
       "page mode1 rect(5,5,25,25) | page mode0 |"},
      {"no clip after a rectangle, within the printable area", kPrintable, {kRect, kNone}, 0, 0,
       printablePage + " mode1 rect(5,5,25,25)" + within + " | " + printablePage + " mode0 |"},
      {"a rectangle after a rectangle", kPrintable, {kRect, kOtherRect}, 0, 0,
       printablePage + " mode1 rect(5,5,25,25)" + within + " | " + printablePage + " rect(30,40,50,60)" + within +
           " |"},
      {"no clip twice: the page clip once", kOwnPaper, {kNone, kTrivial, kNone}, 0, 0, "page | | |"},
      {"a region after a rectangle: its path replaces the clip", kPrintable, {kRect, kRegion}, 0, 0,
       printablePage + " mode1 rect(5,5,25,25)" + within + " | " + printablePage + " replace" + within + " |"},
      {"the driver's own drawing on a zoomed page: no clip rectangle", kPrintable, {kRect, kRect}, 1, 0,
       printablePage + " mode1 | |"},
      {"the driver's own drawing at its own size keeps the rectangle", kOwnPaper, {kRect}, 1, 0,
       "page mode1 rect(5,5,25,25) |"},
      {"an inserted page: nothing", kPrintable, {kRect, kTrivial, kNone, kRegion}, 0, 1, "| | | |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    SetUpA4Page(d.p.get(), c.paper);
    d.p->ignoreInk = c.ignoreInk;
    d.p->inserting = c.inserting;
    plat::ddi::Clip rect, sameRect, otherRect, trivial, region;
    rect.Set({{5, 5, 25, 25}});
    sameRect.Set({{5, 5, 25, 25}});
    otherRect.Set({{30, 40, 50, 60}});
    trivial.Set({});
    trivial.obj.iDComplexity = DC_TRIVIAL;
    region.Set({{10, 10, 40, 30}, {30, 20, 60, 50}});
    CLIPOBJ* clips[] = {&rect.obj, &sameRect.obj, &otherRect.obj, &trivial.obj, nullptr, &region.obj};
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(100, 0), Fx(100, 100)}, true, false}};
    path.Finish();
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0;
    for (Step step : c.steps)
      ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, clips[step], &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
    EXPECT_EQ(ClipOps(d.Read()), c.ops);
  }
}

// What the clip operators leave in force, as the independent reader's clip
// model sees it at each drawing: the clip's own area within the printable
// area, or the printable area itself for no clip, around the printable
// area's corner (where the page clip and the intersection cut).
TEST(DriverPath, TheClipInForceIsTheClipWithinThePrintableArea) {
  Drawing probe;
  OEMDEV_FAX& ps = probe.p->settings.devmode.oemdev;
  ps.nOrientation = 1, ps.nPaperSize = 9, ps.sizPaper.cx = 2100, ps.sizPaper.cy = 2970;
  ps.rcMargin.left = 50, ps.rcMargin.top = 40, ps.rcMargin.right = 80, ps.rcMargin.bottom = 100;
  ps.nResoH = ps.nResoV = 600, ps.nScale = 100, ps.nOutPaperSize = 356;
  CalcPrintableArea(&probe.p->geometry[0], ps, 1);
  const LONG w = probe.p->geometry[0].printableWidthDots, h = probe.p->geometry[0].printableHeightDots;
  ASSERT_GT(w, 100);
  const std::vector<RECTL> across = {{w - 20, h - 30, w + 20, h + 10}};
  const std::vector<RECTL> inner = {{w - 35, h - 35, w - 25, h - 25}};
  const std::vector<RECTL> region = {{w - 30, h - 30, w + 10, h - 10}, {w - 20, h - 20, w + 30, h + 30}};
  const std::vector<RECTL> none;
  const struct {
    const char* name;
    BYTE scaleAuto;  // 1: the page fills its paper (no printable-area cut)
    std::vector<const std::vector<RECTL>*> clips;
  } cases[] = {
      {"clipped to the printable area", 0, {&across, &inner, &none, &region, &across, &across, &none, &none}},
      {"a page at its own size", 1, {&across, &none, &region, &inner, &none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing d;
    d.p->settings.devmode.oemdev = ps;
    d.p->settings.devmode.oemdev.bScaleAuto = c.scaleAuto;
    if (c.scaleAuto) d.p->settings.devmode.oemdev.nOutPaperSize = 358;
    d.p->geometry[0] = probe.p->geometry[0];
    d.p->xl.pageClipState = 0;
    XL_SetPageClip(d.p.get());
    plat::ddi::Path path;
    path.subs = {{{Fx(0, 0), Fx(100, 0), Fx(100, 100)}, true, false}};
    path.Finish();
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = 0;
    std::vector<plat::ddi::Clip> objects(c.clips.size());
    plat::ddi::Clip* current = nullptr;
    for (size_t k = 0; k < c.clips.size(); ++k) {
      // The same rectangles twice in a row are the same clip object.
      if (k == 0 || c.clips[k] != c.clips[k - 1]) {
        objects[k].Set(*c.clips[k]);
        current = &objects[k];
      }
      ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, c.clips[k]->empty() ? nullptr : &current->obj, &brush.obj, nullptr,
                              kCopyPen, FP_WINDINGMODE));
    }
    const pclxl::Stream s = d.Read();
    const pclxl::Window window{w - 40, h - 40, 80, 80};
    size_t drawing = 0;
    for (size_t i = 0; i < s.operations.size(); ++i) {
      if (s.operations[i].op != 0x86) continue;
      ASSERT_LT(drawing, c.clips.size());
      SCOPED_TRACE("drawing " + std::to_string(drawing));
      std::vector<uint8_t> inside;
      std::string error;
      ASSERT_TRUE(pclxl::ClipInForce(s, i, window, &inside, &error)) << error;
      const std::vector<RECTL>& clip = *c.clips[drawing++];
      for (LONG y = 0; y < window.height; ++y)
        for (LONG x = 0; x < window.width; ++x) {
          const LONG px = window.left + x, py = window.top + y;
          bool want = c.scaleAuto || (px < w && py < h);
          if (!clip.empty()) {
            bool in = false;
            for (const RECTL& r : clip) in = in || (px >= r.left && px < r.right && py >= r.top && py < r.bottom);
            want = want && in;
          }
          ASSERT_EQ(inside[size_t(y * window.width + x)] != 0, want) << "at " << px << "," << py;
        }
    }
    EXPECT_EQ(drawing, c.clips.size());
  }
}

// A region the engine does not hand over as a path (too many rectangles)
// still clips: its rectangles replace the clip, and they are sent again for
// each call.
TEST(DriverPath, ComplexClipWithoutAPathFallsBackToItsRectangles) {
  Drawing d;
  std::vector<RECTL> rects;
  for (LONG i = 0; i < 5000; ++i) rects.push_back({2 * i, i, 2 * i + 1, i + 1});
  plat::ddi::Clip clip;
  clip.Set(rects);
  plat::ddi::Path path;
  path.subs = {{{Fx(0, 0), Fx(100, 0), Fx(100, 100)}, true, false}};
  path.Finish();
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0;
  ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, &clip.obj, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
  ASSERT_TRUE(DrvFillPath(&d.so, &path.obj, &clip.obj, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE));
  pclxl::Stream s = d.Read();
  size_t rectanglePaths = 0, replaces = 0;
  for (const auto& o : s.operations) {
    rectanglePaths += o.op == 0xA1;
    replaces += o.op == 0x62;
  }
  EXPECT_EQ(replaces, 2u);
  EXPECT_GE(rectanglePaths, 2u * 5000);
}

TEST(DriverPath, InvalidSurfaceFails) {
  SURFOBJ so{};
  plat::ddi::Brush brush;
  EXPECT_FALSE(DrvFillPath(&so, nullptr, nullptr, &brush.obj, nullptr, kCopyPen, 0));
  EXPECT_FALSE(DrvLineTo(&so, nullptr, &brush.obj, 0, 0, 1, 1, nullptr, kCopyPen));
  EXPECT_FALSE(DrvRealizeBrush(&brush.obj, &so, nullptr, nullptr, nullptr, HS_CROSS));
}

}  // namespace
