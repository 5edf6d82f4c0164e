// The page marks the core draws itself: text as PCL XL paths, the tab texts
// of the inter-sheet list and the copy-protect tiles, each stream read back
// by the independent PCL XL reader.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drv_internal.h"
#include "inter_sheet_entry.h"
#include "pclxl_reader.h"
#include "test_pdev.h"
#include "testsupport.h"
#include "xl_compress.h"
#include "xl_encoder.h"
#include "xl_marks.h"

namespace {

// The operators the tests count (the encoder's own codes).
using ::kOpBeginPage, ::kOpEndPage, ::kOpNewPath, ::kOpPaintPath, ::kOpBeginStream, ::kOpExecStream, ::kOpPushGS,
    ::kOpSetCursor, ::kOpRectangle;

pclxl::Stream Read(TestPdev& p) {
  const std::vector<BYTE> b = p.Take();
  pclxl::Stream s;
  std::string error;
  EXPECT_TRUE(pclxl::Parse(b.data(), b.size(), &s, &error, false)) << error;
  for (const std::string& problem : pclxl::Check(s)) ADD_FAILURE() << problem;
  return s;
}

std::string Ops(const pclxl::Stream& s) {
  std::string out;
  for (const pclxl::Operation& o : s.operations) {
    if (!out.empty()) out += ' ';
    out += pclxl::OperatorName(o.op);
  }
  return out;
}

int Count(const pclxl::Stream& s, uint8_t op) {
  int n = 0;
  for (const auto& o : s.operations) n += o.op == op;
  return n;
}

TEST(XlMarks, MillionthsToReal32) {
  struct Case {
    LONG value;
    DWORD bits;
  } const cases[] = {
      {0, 0},
      {1000000, 0x3F800000},   // 1.0
      {-500000, 0xBF000000},   // -0.5
      {1500000, 0x3FC00000},   // 1.5
      {250000, 0x3E800000},    // 0.25
      {100000, 0x3DCCCCCD},    // 0.1: more than 24 digits, one unit up
      {3000000, 0x40400000},   // 3.0
      {-2000000, 0xC0000000},  // -2.0
  };
  for (const Case& c : cases) EXPECT_EQ(MillionthsToReal32(c.value), c.bits) << c.value;
}

// SetPageScale carries the scale in millionths through that conversion,
// not a rounded float quotient: the real32 pair the reader decodes has
// exactly its bits, also where the two differ (0.7, 0.333333, 0.12).
TEST(XlMarks, PageScaleSendsTheConvertedMillionths) {
  struct Case {
    LONG sx, sy;
    DWORD x, y;
  } const cases[] = {
      {1000000, 1000000, 0x3F800000, 0x3F800000},
      {700000, 2500000, 0x3F333334, 0x40200000},
      {333333, 120000, 0x3EAAAAA0, 0x3DF5C290},
      {-700000, 1414214, 0xBF333334, 0x3FB504F7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sx);
    TestPdev p;
    ASSERT_TRUE(XL_SetPageScale(p.get(), c.sx, c.sy));
    const pclxl::Stream s = Read(p);
    ASSERT_EQ(s.operations.size(), 1u);
    EXPECT_EQ(s.operations[0].op, 0x77) << "SetPageScale";
    const pclxl::Attribute* scale = s.operations[0].Find(0x2B);
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->value.tag, pclxl::kReal32XY);
    EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(scale->value.Real(0))), c.x);
    EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(scale->value.Real(1))), c.y);
  }
}

TEST(XlMarks, WideAndAnsiConversionsTerminateTheirBuffers) {
  char a[4];
  EXPECT_EQ(WideToAnsi(u"abcdef", 6, a, sizeof a, 1252), 3) << "cut at the buffer, last byte the terminator";
  EXPECT_STREQ(a, "abc");
  WCHAR w[3];
  EXPECT_EQ(AnsiToWide("xyz", 3, w, sizeof w), 2);
  EXPECT_EQ(std::u16string(w), u"xy");
}

// A native outline built by hand: its header, then records.
struct Outline {
  std::vector<BYTE> bytes;
  size_t polygon = 0;
  static FIXED F(int v) { return FIXED{0, SHORT(v)}; }
  void Begin(int x, int y) {
    polygon = bytes.size();
    TTPOLYGONHEADER h{};
    h.dwType = 24;
    h.pfxStart = POINTFX{F(x), F(y)};
    Append(&h, sizeof h);
  }
  void Record(WORD type, std::initializer_list<std::pair<int, int>> points) {
    const WORD head[2] = {type, WORD(points.size())};
    Append(head, 4);
    for (auto [x, y] : points) {
      const POINTFX p{F(x), F(y)};
      Append(&p, sizeof p);
    }
  }
  void End() {
    const DWORD cb = DWORD(bytes.size() - polygon);
    std::memcpy(bytes.data() + polygon, &cb, 4);
  }
  void Append(const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
  }
};

std::vector<int> Points(const pclxl::Operation& o) {
  std::vector<int> v;
  const pclxl::Attribute* type = o.Find(0x50);
  const bool sbyte = type && type->value.Int() == 1;
  for (size_t i = 0; sbyte ? i < o.data.size() : i + 1 < o.data.size(); i += sbyte ? 1 : 2)
    v.push_back(sbyte ? int(int8_t(o.data[i])) : int(int16_t(o.data[i] | o.data[i + 1] << 8)));
  return v;
}

TEST(XlMarks, GlyphOutlinesBecomeRelativePaths) {
  // Contour 1: small line steps (sbyte). Contour 2: one long step turns its
  // record into sint16; then a quadratic spline S (0,0), Q (30,60), E (60,0),
  // y measured up from the baseline 100.
  Outline o;
  o.Begin(0, 0);
  o.Record(TT_PRIM_LINE, {{10, 0}, {10, 10}});
  o.End();
  o.Begin(0, 0);
  o.Record(TT_PRIM_LINE, {{200, 0}, {0, 0}});
  o.Record(TT_PRIM_QSPLINE, {{30, 60}, {60, 0}});
  o.End();
  TestPdev p;
  ASSERT_TRUE(XL_WriteGlyphOutline(p.get(), o.bytes.data(), DWORD(o.bytes.size()), 100, 5, 7));
  const pclxl::Stream s = Read(p);
  EXPECT_EQ(Ops(s), "SetCursor LineRelPath CloseSubPath SetCursor LineRelPath BezierRelPath CloseSubPath PaintPath");
  ASSERT_EQ(s.operations.size(), 8u);
  const pclxl::Attribute* start = s.operations[0].Find(0x4C);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->value.Int(0), 5);
  EXPECT_EQ(start->value.Int(1), 107) << "y is the baseline less the outline's y, then moved";
  EXPECT_EQ(s.operations[1].Find(0x50)->value.Int(), 1) << "sbyte points";
  EXPECT_EQ(Points(s.operations[1]), (std::vector<int>{10, 0, 0, -10}));
  EXPECT_EQ(s.operations[4].Find(0x50)->value.Int(), 3) << "sint16 points";
  EXPECT_EQ(Points(s.operations[4]), (std::vector<int>{200, 0, -200, 0}));
  // The cubic: S + 2(Q - S)/3 = (20, -40), E + 2(Q - E)/3 = (40, -40), E.
  EXPECT_EQ(Points(s.operations[5]), (std::vector<int>{20, -40, 40, -40, 60, 0}));

  // A damaged header (longer than the outline) draws nothing.
  std::vector<BYTE> damaged = o.bytes;
  const DWORD huge = 100000;
  std::memcpy(damaged.data(), &huge, 4);
  EXPECT_TRUE(XL_WriteGlyphOutline(p.get(), damaged.data(), DWORD(damaged.size()), 100, 0, 0));
  EXPECT_TRUE(p.Take().empty());
}

// A screen DC with a DejaVu font of the height in pixels.
struct FontDc {
  explicit FontDc(int height) {
    dc = CreateCompatibleDC(nullptr);
    font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    old = SelectObject(dc, font);
  }
  ~FontDc() {
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
  }
  HDC dc;
  HFONT font;
  HGDIOBJ old;
};

TEST(XlMarks, TextOutlinesSkipSpacesAndStartEachGlyphAfresh) {
  FontDc f(40);
  TestPdev p;
  ASSERT_TRUE(XL_DrawTextOutlines(p.get(), f.dc, u"A B", 3, 30, 0, 100, 200));
  const pclxl::Stream s = Read(p);
  // Two glyphs, each its own path: a PaintPath without a NewPath before it
  // would paint the previous glyph (or the tab frame) again.
  EXPECT_EQ(Count(s, kOpNewPath), 2);
  EXPECT_EQ(Count(s, kOpPaintPath), 2);
  bool newPathSincePaint = true;
  for (const auto& o : s.operations) {
    if (o.op == kOpPaintPath) {
      EXPECT_TRUE(newPathSincePaint);
      newPathSincePaint = false;
    }
    if (o.op == kOpNewPath) newPathSincePaint = true;
  }
  // The space advanced the pen: B starts further than two A widths.
  std::vector<int64_t> cursorsX;
  for (const auto& o : s.operations)
    if (o.op == kOpSetCursor) cursorsX.push_back(o.Find(0x4C)->value.Int(0));
  ASSERT_GE(cursorsX.size(), 2u);
  ABC a{}, space{};
  GetCharABCWidthsW(f.dc, u'A', u'A', &a);
  GetCharABCWidthsW(f.dc, u' ', u' ', &space);
  EXPECT_GE(cursorsX.back() - 100, a.abcA + LONG(a.abcB) + a.abcC + space.abcA + LONG(space.abcB) + space.abcC);
}

// An inter-sheet list of one entry with tab text for page 3.
std::vector<BYTE> TabList(const std::u16string& text, INT32 kind = 1) {
  using namespace intersheet;
  std::vector<BYTE> list(kBlockSize + kEntrySize, 0);
  const DWORD count = 1;
  std::memcpy(list.data() + kBlockCount, &count, 4);
  const INT32 tabs[9] = {9, 200, 2970, 20, 5, 10, 10, 2, 1};  // depth 20 mm, 5 tabs on A4's long edge
  std::memcpy(list.data() + kBlockTabSettings, tabs, sizeof tabs);
  BYTE* e = list.data() + kBlockSize;
  std::memcpy(e + kEntryPageList, u"3", 2);
  std::memcpy(e + kEntryKind, &kind, 4);
  const INT32 one = 1, size = 12;
  std::memcpy(e + kEntryTabFlag, &one, 4);
  std::memcpy(e + kEntryTabText, text.data(), text.size() * 2);
  std::memcpy(e + kEntryFace, u"DejaVu Sans", 22);
  std::memcpy(e + kEntryFontSize, &size, 4);
  std::memcpy(e + kEntryAlignH, &one, 4);
  std::memcpy(e + kEntryAlignV, &one, 4);
  return list;
}

struct TabCase {
  std::u16string text;
  pclxl::Stream stream;
};

pclxl::Stream DrawTabs(TestPdev& p, std::vector<BYTE>& list, bool ownPage, int kind, DWORD page) {
  p->interSheetList = list.data();
  OEMDEV_FAX& s = p->settings.devmode.oemdev;
  s.nResoH = s.nResoV = 600;
  s.nOrientation = 1;
  BYTE record[520] = {};
  record[16] = 1;
  DrawTabText(p.get(), ownPage, record, 1, kind, page);
  p->interSheetList = nullptr;
  return Read(p);
}

TEST(XlMarks, TabTextsAreDrawnAsOutlinesInTheirTab) {
  std::vector<BYTE> one = TabList(u"A"), gap = TabList(u"A\r\n\r\nB");
  TestPdev p;
  p->sideCounter = 7;
  p->tabCounter = 3;
  const pclxl::Stream a = DrawTabs(p, one, false, 1, 3);
  EXPECT_EQ(p->sideCounter, 7u) << "a tab text does not count as a side";
  EXPECT_EQ(p->tabCounter, 4u) << "automatic position: the counter mod the tab count, plus one";
  EXPECT_EQ(p->tabPaperWords[0], 0u) << "the tab-page state is cleared at the end";
  EXPECT_EQ(Count(a, kOpRectangle), 1) << "the white tab strip";
  EXPECT_EQ(Count(a, kOpNewPath), 1);

  const pclxl::Stream b = DrawTabs(p, gap, false, 1, 3);
  EXPECT_EQ(Count(b, kOpNewPath), 2) << "two drawn lines, the empty one only advances";
  // The lines are three line heights apart less one: the empty line between.
  std::vector<std::pair<int64_t, int64_t>> starts;
  bool next = false;
  for (const auto& o : b.operations) {
    if (o.op == kOpNewPath) next = true;
    if (o.op == kOpSetCursor && next) {
      starts.emplace_back(o.Find(0x4C)->value.Int(0), o.Find(0x4C)->value.Int(1));
      next = false;
    }
  }
  ASSERT_EQ(starts.size(), 2u);
  // Portrait tabs are turned a quarter: lines follow each other along x.
  const int64_t apart = std::llabs(starts[1].first - starts[0].first);
  const int64_t lineHeight = 12 * 600 / 72;
  EXPECT_GT(apart, lineHeight * 3 / 2) << "more than one line apart";
  EXPECT_LT(apart, lineHeight * 3) << "at most two and a bit lines apart";

  // Other pages and other kinds draw nothing; a page of its own is begun
  // and ended around the text.
  EXPECT_TRUE(DrawTabs(p, one, false, 1, 4).operations.empty());
  EXPECT_TRUE(DrawTabs(p, one, false, 0, 3).operations.empty());
  const pclxl::Stream own = DrawTabs(p, one, true, -1, 3);
  ASSERT_FALSE(own.operations.empty());
  EXPECT_EQ(own.operations.front().op, kOpBeginPage);
  EXPECT_EQ(own.operations.back().op, kOpEndPage);
  EXPECT_EQ(p->sideCounter, 7u);

  // SelectTabEntry marks the page with the entry it found.
  p->interSheetList = one.data();
  EXPECT_EQ(SelectTabEntry(p.get(), 1, 3), 0);
  EXPECT_EQ(p->tabPaperWords[0], 1u);
  p->tabPaperWords[0] = 0;
  EXPECT_EQ(SelectTabEntry(p.get(), 1, 9), 0);
  EXPECT_EQ(DWORD(p->tabPaperWords[0]), 0u) << "no entry for page 9";
  p->interSheetList = nullptr;
}

TEST(XlMarks, PatternBitsRepeatThePatternOrTheFixedFills) {
  MonoBitmap b;
  b.width = 32, b.height = 5, b.stride = 4;
  b.bits.assign(20, 0);
  MonoBitmap pattern;
  pattern.width = 16, pattern.height = 2, pattern.stride = 2;
  pattern.bits = {0x01, 0x02, 0x10, 0x20};
  OrPatternBits(&b, &pattern, 0);
  EXPECT_EQ(b.bits[0], 0x01);
  EXPECT_EQ(b.bits[3], 0x02) << "column 3 takes the pattern's column 1";
  EXPECT_EQ(b.bits[4 * 4 + 2], 0x01) << "row 4 takes the pattern's row 0";
  MonoBitmap f1 = b, f2 = b;
  std::fill(f1.bits.begin(), f1.bits.end(), 0);
  std::fill(f2.bits.begin(), f2.bits.end(), 0);
  OrPatternBits(&f1, nullptr, 1);
  OrPatternBits(&f2, nullptr, 2);
  EXPECT_EQ((std::vector<BYTE>(f1.bits.begin(), f1.bits.begin() + 4)), (std::vector<BYTE>{0x0F, 0xFF, 0x0F, 0xFF}));
  EXPECT_EQ((std::vector<BYTE>(f2.bits.begin() + 8, f2.bits.begin() + 12)), (std::vector<BYTE>{0xDD, 0xDD, 0xDD, 0xDD}));
}

class CopyProtect : public ::testing::Test {
 protected:
  void SetUp() override {
    sibling_ = LoadLibraryW((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_J.DLL").c_str());
    ASSERT_TRUE(sibling_);
    g_hRenderModule = sibling_;
    path_ = modeltest::Compile(dir_, "file model\ntable FeatureSetting pairs\n  pair CopyProtect Driver\nend\n"
                                     "table WM_Font\n  default Sans\n  entry Sans wide \"DejaVu Sans\"\nend\n");
    ASSERT_TRUE(LoadRenderModelDataFile(modeltest::Wide(path_).c_str()));
  }
  void TearDown() override {
    ReleaseRenderModelData();
    g_hRenderModule = nullptr;
    if (sibling_) FreeLibrary(sibling_);
  }
  static void Settings(TestPdev& p, int placement) {
    OEMDEV_FAX& s = p->settings.devmode.oemdev;
    s.bCopyProtect = 1;
    s.nCPE_SS_Placement = BYTE(placement);
    s.nFixedStamp = 100;
    s.nPatternSize = 0;
    s.nAngle = 1;
    s.nResoH = s.nResoV = 300;
    s.nOrientation = 1;
    s.nPaperSize = 11;  // A5
    s.sizPaper.cx = 1480, s.sizPaper.cy = 2100;
    s.rcMargin.left = s.rcMargin.top = s.rcMargin.right = s.rcMargin.bottom = 50;
    s.nOutPaperSize = 356;
  }
  HMODULE sibling_ = nullptr;
  modeltest::TempDir dir_;
  std::filesystem::path path_;
};

TEST_F(CopyProtect, TilesAreRecordedOnceAndReplayedAtTheirPlacement) {
  TestPdev p;
  Settings(p, 1);
  EXPECT_EQ(DrawCopyProtectTiles(p.get(), 0), 0) << "placement 0 is not this job's";
  // Placement 1: right after BeginPage, in a page the reader accepts whole.
  BYTE record[520] = {};
  WriteBeginPageAttributes(p.get(), record);
  ASSERT_GT(DWORD(p->copyProtectTileWidth), 0u);
  XL_EndPage(p.get(), 1);
  pclxl::Stream first = Read(p);
  ASSERT_FALSE(first.operations.empty());
  EXPECT_EQ(first.operations.front().op, kOpBeginPage);
  EXPECT_EQ(first.operations[1].op, kOpBeginStream) << "the tile comes before the page's own drawing";
  // In a session and its data source, as a job has it.
  pclxl::Operation op;
  op.op = 0x48;
  first.operations.insert(first.operations.begin(), op);
  op.op = 0x41;
  first.operations.insert(first.operations.begin(), op);
  op.op = 0x49;
  first.operations.push_back(op);
  op.op = 0x42;
  first.operations.push_back(op);
  for (const std::string& problem : pclxl::CheckStructure(first)) ADD_FAILURE() << problem;
  // The recorded stream is itself a valid run of operators: the page scale
  // and the tile as an image drawn with source AND destination.
  std::vector<uint8_t> recorded;
  for (const auto& o : first.operations)
    if (o.op == 0x5C) recorded.insert(recorded.end(), o.data.begin(), o.data.end());
  pclxl::Stream inner;
  std::string error;
  // The body opens with its 16-byte stream header line.
  ASSERT_GT(recorded.size(), 16u);
  ASSERT_TRUE(pclxl::Parse(recorded.data(), recorded.size(), &inner, &error, true)) << error;
  for (const std::string& problem : pclxl::Check(inner)) ADD_FAILURE() << problem;
  EXPECT_EQ(Count(inner, 0x77), 1) << "SetPageScale";
  EXPECT_EQ(Count(inner, 0xB0), 1) << "BeginImage";
  bool rop88 = false;
  for (const auto& o : inner.operations)
    if (o.op == 0x7B && o.Find(0x2C) && o.Find(0x2C)->value.Int() == 0x88) rop88 = true;
  EXPECT_TRUE(rop88);
  EXPECT_EQ(Count(first, kOpBeginStream), 1) << "the tile is recorded as a stream";
  const int tiles = Count(first, kOpExecStream);
  EXPECT_GE(tiles, 1);
  EXPECT_EQ(Count(first, kOpPushGS), tiles);
  ASSERT_EQ(DrawCopyProtectTiles(p.get(), 1), 1);
  const pclxl::Stream second = Read(p);
  EXPECT_EQ(Count(second, kOpBeginStream), 0) << "recorded once per job";
  EXPECT_EQ(Count(second, kOpExecStream), tiles);
  p->noCopyProtect = 1;
  EXPECT_EQ(DrawCopyProtectTiles(p.get(), 1), 0);
}

TEST_F(CopyProtect, AnEmptyCustomTextIsTheDefaultText) {
  // The tile's width follows the text: an empty custom text and the text
  // "Copy Protect" make the same tile.
  TestPdev empty, spelled, other;
  for (TestPdev* p : {&empty, &spelled, &other}) Settings(*p, 1);
  std::memcpy(spelled->settings.devmode.oemdev.szCPText, u"Copy Protect", 24);
  std::memcpy(other->settings.devmode.oemdev.szCPText, u"X", 2);
  for (TestPdev* p : {&empty, &spelled, &other}) ASSERT_EQ(BuildCopyProtectStream(p->get()), 1);
  EXPECT_EQ(DWORD(empty->copyProtectTileWidth), DWORD(spelled->copyProtectTileWidth));
  EXPECT_LT(DWORD(other->copyProtectTileWidth), DWORD(spelled->copyProtectTileWidth));
}

TEST_F(CopyProtect, PageEndsCarryTheTilesOfPlacementZero) {
  TestPdev p;
  Settings(p, 0);
  XL_EndPage(p.get(), 1);
  const pclxl::Stream s = Read(p);
  ASSERT_GE(s.operations.size(), 2u);
  EXPECT_EQ(s.operations.back().op, kOpEndPage);
  EXPECT_GE(Count(s, kOpExecStream), 1);
  BYTE record[520] = {};
  WriteBeginPageAttributes(p.get(), record);
  EXPECT_EQ(Count(Read(p), kOpExecStream), 0) << "nothing after BeginPage for placement 0";
}

}  // namespace
