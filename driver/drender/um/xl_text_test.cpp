// Text output and font download on a test device, with the platform's text
// objects: every stream must parse with the independent PCL XL reader; the
// fonts' headers, characters and text operators are checked against what
// the platform itself knows of the font (its glyph indices, its rasteriser's
// pixels), and the TrueType reading against damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "plat/gdi.h"
#include "test_drawing.h"
#include "test_pdev.h"
#include "xl_encoder.h"
#include "xl_font.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr MIX kCopyPen = 0x0D0D;
enum : uint8_t {
  kBeginFontHeader = 0x4F, kReadFontHeader = 0x50, kEndFontHeader = 0x51, kBeginChar = 0x52, kReadChar = 0x53,
  kEndChar = 0x54, kRemoveFont = 0x55, kSetCharAngle = 0x64, kSetFont = 0x6F, kText = 0xA8,
};
enum : uint16_t { kCharCode = 0xA2, kCharAngle = 0xA1, kFontName = 0xA8, kTextData = 0xAB, kXSpacing = 0xAF };

LOGFONTW Sans(LONG height, LONG escapement = 0, const char16_t* face = u"DejaVu Sans") {
  LOGFONTW lf{};
  lf.lfHeight = -height;
  lf.lfEscapement = escapement;
  lf.lfWeight = FW_NORMAL;
  lf.lfQuality = NONANTIALIASED_QUALITY;
  std::char_traits<char16_t>::copy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face));
  return lf;
}

struct TextDevice : DrawingDevice {
  BOOL Draw(plat::ddi::Text& t, COLORREF colour = 0) {
    plat::ddi::Brush brush;
    brush.obj.iSolidColor = colour;
    plat::ddi::Clip clip;
    const BOOL r =
        DrvTextOut(&so, &t.str, &t.font, &clip.obj, nullptr, nullptr, &brush.obj, nullptr, nullptr, kCopyPen);
    // The engine's font objects live for one run here, as the host makes them.
    DrvDestroyFont(&t.font);
    return r;
  }
};

int Count(const pclxl::Stream& s, uint8_t op) {
  int n = 0;
  for (const auto& o : s.operations) n += o.op == op;
  return n;
}

std::vector<const pclxl::Operation*> All(const pclxl::Stream& s, uint8_t op) {
  std::vector<const pclxl::Operation*> out;
  for (const auto& o : s.operations)
    if (o.op == op) out.push_back(&o);
  return out;
}

std::vector<int> Codes(const pclxl::Operation& text) {
  std::vector<int> out;
  if (const auto* a = text.Find(kTextData))
    for (double v : a->value.numbers) out.push_back(static_cast<int>(v));
  return out;
}

std::vector<uint8_t> HeaderBytes(const pclxl::Stream& s) {
  std::vector<uint8_t> out;
  for (const auto* o : All(s, kReadFontHeader)) out.insert(out.end(), o->data.begin(), o->data.end());
  return out;
}

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The platform's own glyph index of a character (GDI, not the engine objects).
WORD GdiGlyphIndex(const LOGFONTW& lf, WCHAR c) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  WORD g = 0;
  GetGlyphIndicesW(dc, &c, 1, &g, 0);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
  return g;
}

TEST(XlText, TwoRunsShareOneFontAndSendOnlyNewCharacters) {
  TextDevice d;
  plat::ddi::Text hello, help;
  ASSERT_TRUE(hello.Set(Sans(50), u"Hello", 5, 100, 300));
  ASSERT_TRUE(help.Set(Sans(50), u"Help", 4, 100, 400));
  ASSERT_TRUE(d.Draw(hello));
  ASSERT_TRUE(d.Draw(help));
  pclxl::Stream s = d.Read();
  EXPECT_EQ(Count(s, kBeginFontHeader), 1);
  EXPECT_EQ(Count(s, kEndFontHeader), 1);
  EXPECT_EQ(Count(s, kSetFont), 1) << "the second run keeps the font";
  ASSERT_EQ(Count(s, kText), 2);
  // The default character first (code 0xFFFF, glyph 0), then H, e, l, o,
  // then only the p of the second run.
  std::vector<int> sent;
  for (const auto* o : All(s, kReadChar)) sent.push_back(static_cast<int>(o->Find(kCharCode)->value.Int()));
  EXPECT_EQ(sent, (std::vector<int>{0xFFFF, 'H', 'e', 'l', 'o', 'p'}));
  EXPECT_EQ(Count(s, kBeginChar), 3) << "the header's default character, then each run's new characters";
  EXPECT_EQ(Count(s, kEndChar), 3) << "the header's default character, then each run's new characters";
  const auto texts = All(s, kText);
  EXPECT_EQ(Codes(*texts[0]), (std::vector<int>{'H', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(Codes(*texts[1]), (std::vector<int>{'H', 'e', 'l', 'p'}));
  // Spacing: the advances of the glyph positions, as the platform laid them out.
  const auto* x = texts[0]->Find(kXSpacing);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->value.numbers.size(), 5u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(x->value.Int(i), hello.str.pgp[i + 1].ptl.x - hello.str.pgp[i].ptl.x);
  EXPECT_EQ(x->value.Int(4), 0);

  // The characters are the font's glyphs: format 1, class 1, the glyph id
  // the platform's GDI gives the character.
  const auto chars = All(s, kReadChar);
  EXPECT_EQ(BE16(chars[0]->data.data() + 8), 0) << "the default character goes as glyph 0";
  const pclxl::Operation& h = *chars[1];
  ASSERT_GE(h.data.size(), 20u);
  EXPECT_EQ(h.data[0], 1);
  EXPECT_EQ(h.data[1], 1);
  EXPECT_EQ(BE16(h.data.data() + 2), h.data.size() - 2);
  EXPECT_EQ(BE16(h.data.data() + 8), GdiGlyphIndex(Sans(50), u'H'));
  // The font name of the characters is the one selected for the text.
  const auto* begin = All(s, kBeginChar)[0]->Find(kFontName);
  const auto* set = All(s, kSetFont)[0]->Find(kFontName);
  ASSERT_TRUE(begin && set);
  EXPECT_EQ(begin->value.bytes, set->value.bytes);
  const std::string name(set->value.bytes.begin(), set->value.bytes.end());
  EXPECT_EQ(name.substr(0, 2), "BP");
  EXPECT_NE(name.find("DejaVu Sans"), std::string::npos) << name;
}

TEST(XlText, TrueTypeHeaderCarriesTheGlobalTables) {
  TextDevice d;
  plat::ddi::Text t;
  ASSERT_TRUE(t.Set(Sans(40), u"x", 1, 10, 100));
  ASSERT_TRUE(d.Draw(t));
  pclxl::Stream s = d.Read();
  const std::vector<uint8_t> h = HeaderBytes(s);
  ASSERT_GE(h.size(), 8u + 6 + 12 + 96 + 12 + 6);
  // Format 0, TrueType scaling, 1024 characters.
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 4, 0}));
  ASSERT_EQ(std::string(h.begin() + 8, h.begin() + 10), "GT");
  const uint32_t gt = BE32(&h[10]);
  ASSERT_EQ(h.size(), 8u + 6 + gt + 12 + 6);
  const uint8_t* seg = &h[14];
  EXPECT_EQ(BE16(seg + 4), 6) << "six tables";
  EXPECT_EQ(BE16(seg + 6), 96);
  const char* tags[] = {"cvt ", "fpgm", "gdir", "head", "maxp", "prep"};
  uint32_t at = 108;
  for (int i = 0; i < 6; ++i) {
    const uint8_t* rec = seg + 12 + 16 * i;
    EXPECT_EQ(std::string(rec, rec + 4), tags[i]);
    const uint32_t off = BE32(rec + 8), len = BE32(rec + 12);
    if (len == 0) continue;
    EXPECT_EQ(off, at) << tags[i];
    at += (len + 3) & ~3u;
    if (i == 3) {
      EXPECT_EQ(BE32(seg + off + 12), 0x5F0F3CF5u) << "the head table's magic number";
    }
  }
  EXPECT_EQ(at, gt);
  const uint8_t* tail = seg + gt;
  EXPECT_EQ(std::vector<uint8_t>(tail, tail + 18),
            (std::vector<uint8_t>{'G', 'C', 0, 0, 0, 6, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// An accented capital is a composite glyph in the sample face: its parts
// follow it as characters of their own, with the code 0xFFFF.
TEST(XlText, CompositeGlyphSendsItsComponents) {
  TextDevice d;
  plat::ddi::Text t;
  ASSERT_TRUE(t.Set(Sans(40), u"\u00C4", 1, 10, 100));
  ASSERT_TRUE(d.Draw(t));
  pclxl::Stream s = d.Read();
  std::vector<int> sent;
  for (const auto* o : All(s, kReadChar)) sent.push_back(static_cast<int>(o->Find(kCharCode)->value.Int()));
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[1], 0xC4);
  for (size_t i = 2; i < sent.size(); ++i) EXPECT_EQ(sent[i], 0xFFFF);
  const auto chars = All(s, kReadChar);
  EXPECT_LT(static_cast<int16_t>(BE16(chars[1]->data.data() + 10)), 0) << "negative contour count: composite";
}

// In bitmap mode the printer gets the engine's glyph images: decoded, they
// are the pixels the platform's own rasteriser draws for the same text.
TEST(XlText, BitmapGlyphsAreTheRasterisersPixels) {
  TextDevice d;
  d.p->settings.devmode.oemdev.nFontDownLoad = 2;
  const std::u16string text = u"Ag";
  plat::ddi::Text t;
  ASSERT_TRUE(t.Set(Sans(36), text.c_str(), 2, 20, 60));
  ASSERT_TRUE(d.Draw(t));
  pclxl::Stream s = d.Read();
  const std::vector<uint8_t> h = HeaderBytes(s);
  ASSERT_EQ(h.size(), 24u);
  EXPECT_EQ(h[4], 254) << "bitmap scaling";
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 8, h.begin() + 18),
            (std::vector<uint8_t>{'B', 'R', 0, 0, 0, 4, 600 >> 8, 600 & 0xFF, 600 >> 8, 600 & 0xFF}));
  const auto chars = All(s, kReadChar);
  ASSERT_EQ(chars.size(), 2u) << "no default character in bitmap fonts";
  std::set<std::pair<LONG, LONG>> drawn;
  for (size_t i = 0; i < 2; ++i) {
    const auto& data = chars[i]->data;
    ASSERT_GE(data.size(), 10u);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0);
    const int left = static_cast<int16_t>(BE16(&data[2])), top = static_cast<int16_t>(BE16(&data[4]));
    const int width = BE16(&data[6]), height = BE16(&data[8]);
    EXPECT_EQ(width % 32, 0);
    const size_t rowBytes = (width + 7) / 8;
    ASSERT_EQ(data.size(), 10 + rowBytes * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (data[10 + y * rowBytes + x / 8] & (0x80 >> (x % 8)))
          drawn.insert({t.str.pgp[i].ptl.x + left + x, t.str.pgp[i].ptl.y - top + y});
  }
  // The platform's rasteriser on a one-bit bitmap.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateBitmap(120, 90, 1, 1, nullptr);
  HGDIOBJ oldBm = SelectObject(dc, bm);
  PatBlt(dc, 0, 0, 120, 90, WHITENESS);
  LOGFONTW lf = Sans(36);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  TextOutW(dc, 20, 60, text.c_str(), 2);
  std::set<std::pair<LONG, LONG>> expected;
  for (LONG y = 0; y < 90; ++y)
    for (LONG x = 0; x < 120; ++x)
      if (GetPixel(dc, x, y) == RGB(0, 0, 0)) expected.insert({x, y});
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBm);
  DeleteObject(font);
  DeleteObject(bm);
  DeleteDC(dc);
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(drawn, expected);
  // Bitmap fonts are placed unturned.
  for (const auto* a : All(s, kSetCharAngle)) EXPECT_EQ(a->Find(kCharAngle)->value.Int(), 0);
}

TEST(XlText, TurnedRunsSetTheirAngle) {
  struct Case {
    LONG escapement;
    int angle;
  } cases[] = {{0, 0}, {900, 90}, {1800, 180}, {2700, 270}};
  for (const Case& c : cases) {
    TextDevice d;
    plat::ddi::Text t;
    ASSERT_TRUE(t.Set(Sans(40, c.escapement), u"T", 1, 300, 300));
    ASSERT_TRUE(d.Draw(t));
    pclxl::Stream s = d.Read();
    int last = -1;
    for (const auto* a : All(s, kSetCharAngle)) last = static_cast<int>(a->Find(kCharAngle)->value.Int());
    if (c.angle == 0 && last == -1) last = 0;  // 0 is the state's start
    EXPECT_EQ(last, c.angle) << c.escapement;
  }
  // The arctangent for turns that are not quarter turns, to the degree.
  for (int degrees : {10, 30, 45, 60, 120, 200, 330}) {
    const double r = degrees * M_PI / 180, sc = 40.0 / 2048;
    const XFORML xf{FLOATL(sc * std::cos(r)), FLOATL(-sc * std::sin(r)), FLOATL(sc * std::sin(r)),
                    FLOATL(sc * std::cos(r)), 0, 0};
    const int got = GetTextAngleFromXform(xf, 2048);
    EXPECT_LE(std::abs(got - degrees), 1) << degrees;
    EXPECT_EQ(GetCharSizeFromXform(xf, 2048), 40) << degrees;
  }
}

TEST(XlText, RegistryReplacesTheOldestFontAfterTwoHundred) {
  TestPdev p;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "F" + std::to_string(i);
    EXPECT_FALSE(FindOrRegisterDownloadedFont(p.get(), name.c_str(), 0, 0, 0, false));
  }
  EXPECT_TRUE(FindOrRegisterDownloadedFont(p.get(), "F7", 0, 0, 0, false));
  EXPECT_FALSE(TestAndMarkCharDownloaded(p.get(), 'a', false));
  EXPECT_TRUE(TestAndMarkCharDownloaded(p.get(), 'a', true));
  EXPECT_TRUE(p->fontRegistry->count == 200);
  EXPECT_TRUE(p.Take().empty()) << "nothing removed yet";
  EXPECT_FALSE(FindOrRegisterDownloadedFont(p.get(), "F200", 0, 0, 0, false));
  Bytes b = p.Take();
  pclxl::Stream s;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(b.data(), b.size(), &s, &error, false)) << error;
  ASSERT_EQ(Count(s, kRemoveFont), 1);
  const auto* name = All(s, kRemoveFont)[0]->Find(kFontName);
  EXPECT_EQ(std::string(name->value.bytes.begin(), name->value.bytes.end()), "F0");
  EXPECT_FALSE(IsFontDownloaded(p.get(), "F0", 0, 0, 0, false));
  EXPECT_TRUE(IsFontDownloaded(p.get(), "F200", 0, 0, 0, false));
  EXPECT_EQ(p->fontRegistry->count, 200);
  // Bitmap fonts are told apart by identity, outline fonts by style.
  EXPECT_FALSE(FindOrRegisterDownloadedFont(p.get(), "B", 5, 0, 0, true));
  EXPECT_TRUE(IsFontDownloaded(p.get(), "B", 5, 0, 0, true));
  EXPECT_FALSE(IsFontDownloaded(p.get(), "B", 6, 0, 0, true));
  EXPECT_FALSE(IsFontDownloaded(p.get(), "F200", 0, 1, 0, false));
  // Removing them all: one RemoveFont each, and the current font is forgotten.
  p.Take();
  XL_RemoveDownloadedFonts(p.get());
  b = p.Take();
  ASSERT_TRUE(pclxl::Parse(b.data(), b.size(), &s, &error, false)) << error;
  EXPECT_EQ(Count(s, kRemoveFont), 200);
  EXPECT_FALSE(TestAndMarkCharDownloaded(p.get(), 'a', true));
}

// With a font memory budget, a run that would overflow it first removes
// every downloaded font and then sends its own font anew, header included.
TEST(XlText, BudgetRemovesEveryFontBeforeItOverflows) {
  TextDevice d;
  ASSERT_NE(DeviceFontRegistry(d.p.get()), nullptr);
  plat::ddi::Text small, big, again;
  ASSERT_TRUE(small.Set(Sans(30), u"ab", 2, 10, 100));
  ASSERT_TRUE(big.Set(Sans(31), u"cd", 2, 10, 200));
  d.p->fontMemoryLimit = 0xFFFFFF;
  ASSERT_TRUE(d.Draw(small));
  const DWORD afterFirst = d.p->fontBytesSent;
  EXPECT_GT(afterFirst, 100u);
  pclxl::Stream first = d.Read();
  EXPECT_EQ(Count(first, kRemoveFont), 0);
  // Room for a little more than the first font.
  d.p->fontMemoryLimit = afterFirst + 50;
  ASSERT_TRUE(d.Draw(big));
  pclxl::Stream second = d.Read();
  EXPECT_EQ(Count(second, kRemoveFont), 1);
  EXPECT_EQ(Count(second, kBeginFontHeader), 1);
  ASSERT_FALSE(second.operations.empty());
  EXPECT_LT(All(second, kRemoveFont)[0]->offset, All(second, kBeginFontHeader)[0]->offset);
  // The first font is gone: drawing with it again sends it again.
  ASSERT_TRUE(again.Set(Sans(30), u"a", 1, 10, 300));
  d.p->fontMemoryLimit = 0;
  ASSERT_TRUE(d.Draw(again));
  EXPECT_EQ(Count(d.Read(), kBeginFontHeader), 1);
}

// Damaged font data is read within its bounds (the sanitizer watches the
// exact-size buffers) and gives no glyph.
TEST(XlText, DamagedTrueTypeDataIsReadWithinItsBounds) {
  // A format 4 subtable cut short, and one whose segment count claims more
  // than it holds.
  Bytes cmap = {0, 4, 0, 32, 0, 0, 0, 4, 0, 4, 0, 1, 0, 0, 0x00, 0x7A, 0xFF, 0xFF, 0, 0, 0x00, 0x61, 0xFF, 0xFF,
                0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(LookupCmapFormat4(cmap.data(), DWORD(cmap.size()), 1, u'b'), 'b' + 0);
  Bytes cut(cmap.begin(), cmap.begin() + 20);
  EXPECT_EQ(LookupCmapFormat4(cut.data(), DWORD(cut.size()), 1, u'b'), 0);
  Bytes lying = cmap;
  lying[7] = 200;  // 100 segments
  EXPECT_EQ(LookupCmapFormat4(lying.data(), DWORD(lying.size()), 1, u'b'), 0);

  // A font directory claiming 4000 tables in 64 bytes; a table past the end.
  Bytes font(64, 0);
  font[1] = 1;
  font[4] = 0x0F;
  font[5] = 0xA0;
  std::memcpy(&font[12], "glyf", 4);
  font[12 + 8] = 0;
  font[12 + 11] = 40;   // offset 40
  font[12 + 15] = 100;  // length 100: past the end
  TrueTypeFile f{font.data(), DWORD(font.size()), 0};
  DWORD o = 0, l = 0;
  EXPECT_FALSE(f.Find("glyf", &o, &l));
  EXPECT_FALSE(f.Find("loca", &o, &l));
  EXPECT_FALSE(LookupLoca(f, 0, 10, 3, &o, &l));
  EXPECT_EQ(SumTrueTypeTableSizes(f), 0u);
  // A collection that claims more members than it holds.
  Bytes ttc(16, 0);
  std::memcpy(ttc.data(), "ttcf", 4);
  ttc[8] = 0x7F;
  ttc[15] = 200;  // first member at 200
  TrueTypeFile c{ttc.data(), DWORD(ttc.size()), 0};
  EXPECT_EQ(FindCollectionFontOffset(c, nullptr), 200u);
  EXPECT_EQ(FindCollectionFontOffset(TrueTypeFile{ttc.data(), 12, 0}, nullptr), 0u);
}

TEST(XlText, InvalidDevicesAndFontsDrawNothingHere) {
  // A surface without a render device: the engine draws the run itself.
  BYTE bits[4 * 40 * 30] = {};
  std::memset(bits, 0xFF, sizeof bits);
  SURFOBJ bitmap{};
  bitmap.sizlBitmap = {40, 30};
  bitmap.pvBits = bitmap.pvScan0 = bits;
  bitmap.lDelta = 4 * 40;
  bitmap.cjBits = sizeof bits;
  bitmap.iBitmapFormat = BMF_32BPP;
  plat::ddi::Text t;
  ASSERT_TRUE(t.Set(Sans(20), u"I", 1, 10, 25));
  plat::ddi::Brush black;
  black.obj.iSolidColor = 0;
  EXPECT_TRUE(DrvTextOut(&bitmap, &t.str, &t.font, nullptr, nullptr, nullptr, &black.obj, nullptr, nullptr, kCopyPen));
  int dark = 0;
  for (size_t i = 0; i < sizeof bits; i += 4) dark += bits[i] == 0;
  EXPECT_GT(dark, 5);
  // A raster font: success and nothing sent.
  TextDevice d;
  t.font.flFontType = FO_TYPE_RASTER;
  EXPECT_TRUE(d.Draw(t));
  pclxl::Stream s = d.Read();
  EXPECT_EQ(Count(s, kText), 0);
  EXPECT_EQ(Count(s, kBeginFontHeader), 0);
}

}  // namespace

namespace {

TEST(XlText, ShiftJisRepertoire) {
  struct Case {
    WORD code;
    int in;
  } cases[] = {
      {0x0020, 1}, {0x007E, 1}, {0xFF61, 1}, {0xFF9F, 1}, {0x001F, 0}, {0x007F, 0}, {0x0080, 0}, {0x00A0, 0},
      {0x3000, 1}, {0xFF5E, 1}, {0x301C, 0}, {0x2212, 0}, {0x2170, 1}, {0xE000, 0}, {0xE757, 0}, {0xF8F0, 0},
      {0xD800, 0}, {0xFFFF, 0}, {0x30FB, 1}, {0x4E00, 1}, {0xFFE0, 1}, {0x00A2, 0}, {0x2225, 1}, {0x2016, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932Repertoire(c.code), c.in) << std::hex << c.code;
  int count = 0, runs = 0;
  bool previous = false;
  for (int c = 0; c < 65536; ++c) {
    const bool in = Cp932Repertoire(static_cast<WORD>(c)) != 0;
    count += in;
    runs += in && !previous;
    previous = in;
  }
  EXPECT_EQ(count, 7484);
  EXPECT_EQ(runs, 4247);
}

}  // namespace

namespace {

// A test device with the package's font library and every font of it, and
// a substitution pair for the sample TrueType face.
struct DeviceFontDevice : TextDevice {
  DeviceFontDevice() {
    BYTE* s = reinterpret_cast<BYTE*>(&p->settings.devmode.oemdev);
    s[7526] = 128;
    std::u16string lib = (std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/ZEMRAS_F.DLL");
    p->hFontModule = static_cast<HMODULE>(EngLoadModule(lib.data()));
    EXPECT_NE(p->hFontModule, nullptr);
    EXPECT_TRUE(BuildDeviceFontTable(p.get()));
  }
  ~DeviceFontDevice() { FreeDeviceFontModule(p.get()); }
  // The first family (regular member) of a character set, 1-based; 0 none.
  int FamilyOf(BYTE charSet) {
    for (ULONG i = 0; i < 128; i += 4)
      if (const DeviceFontRecord* r = DeviceFont(p.get(), i); r && r->ifi && r->ifi->jWinCharSet == charSet)
        return int(i / 4) + 1;
    return 0;
  }
  void Substitute(const char* family, int deviceFamily) {
    OEMDEV_FAX& s = p->settings.devmode.oemdev;
    DWORD sum = 0;
    for (const char* c = family; *c; ++c) sum += BYTE(*c);
    s.SubFontEntryNum = 1;
    s.SubTTFontNameNumber[0] = INT32(sum);
    s.bySubPrnFontIndex[0] = BYTE(deviceFamily);
  }
};

std::string FontNameOf(const pclxl::Operation& setFont) {
  const auto* a = setFont.Find(kFontName);
  return a ? std::string(a->value.bytes.begin(), a->value.bytes.end()) : "";
}

TEST(XlDeviceFonts, TableAndQueries) {
  DeviceFontDevice d;
  const int latin = d.FamilyOf(0), japanese = d.FamilyOf(128);
  ASSERT_GT(latin, 0);
  ASSERT_GT(japanese, 0);
  ULONG_PTR id = 7;
  const auto* ifi = static_cast<const IFIMETRICS*>(DrvQueryFont(DHPDEV(d.p.get()), 0, ULONG(4 * latin - 3), &id));
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(ifi->fsType, 2);
  EXPECT_TRUE(ifi->flInfo == 0x82038 || ifi->flInfo == 0x483038) << std::hex << ifi->flInfo;
  EXPECT_EQ(DrvQueryFont(DHPDEV(d.p.get()), 0, 0, &id), nullptr);
  EXPECT_EQ(DrvQueryFont(DHPDEV(d.p.get()), 0, 129, &id), nullptr);
  SetLastError(0);
  TestPdev invalid;
  invalid->marker = 0;
  EXPECT_EQ(DrvQueryFont(DHPDEV(invalid.get()), 0, 1, &id), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  invalid->marker = kRenderPdevMarker;
  // The glyph sets: a code page of 256 for Latin fonts, the Shift-JIS
  // repertoire with each glyph its code-page-932 code for Japanese ones.
  EXPECT_EQ(DrvQueryFontTree(DHPDEV(d.p.get()), 0, ULONG(4 * latin - 3), 2, &id), nullptr);
  const auto* latinSet = static_cast<const FD_GLYPHSET*>(DrvQueryFontTree(DHPDEV(d.p.get()), 0, ULONG(4 * latin - 3), 3, &id));
  ASSERT_NE(latinSet, nullptr);
  EXPECT_GT(latinSet->cGlyphsSupported, 200u);
  const auto* sjis = static_cast<const FD_GLYPHSET*>(DrvQueryFontTree(DHPDEV(d.p.get()), 0, ULONG(4 * japanese - 3), 3, &id));
  ASSERT_NE(sjis, nullptr);
  EXPECT_EQ(sjis->cGlyphsSupported, 7484u);
  ASSERT_EQ(sjis->cRuns, 4247u);
  bool found = false;
  for (ULONG r = 0; r < sjis->cRuns && !found; ++r) {
    const WCRUN& run = sjis->awcrun[r];
    if (u'\u6F22' >= run.wcLow && u'\u6F22' < run.wcLow + run.cGlyphs) {
      EXPECT_EQ(run.phg[u'\u6F22' - run.wcLow], 0x8ABFu) << "the kanji's code-page-932 code";
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // Without a count in the settings the table is empty.
  TestPdev none;
  none->hFontModule = d.p->hFontModule;
  EXPECT_TRUE(BuildDeviceFontTable(none.get()));
  EXPECT_EQ(DrvQueryFont(DHPDEV(none.get()), 0, 1, &id), nullptr);
  FreeDeviceFontTable(none.get());
  none->hFontModule = nullptr;
}

// The largest extents of a resident font at 600 dpi and a 50-pixel em.
TEST(XlDeviceFonts, MaximumExtentsAtATransform) {
  DeviceFontDevice d;
  const int latin = d.FamilyOf(0);
  ASSERT_GT(latin, 0);
  const IFIMETRICS& m = *DeviceFont(d.p.get(), ULONG(4 * latin - 4))->ifi;
  const float scale = 50.0f / float(m.fwdUnitsPerEm);
  const XFORML xf{scale, 0, 0, scale, 0, 0};
  EXPECT_EQ(QueryDeviceFontMaxExtents(m, xf, 600, nullptr, 0), 124) << "the size without a record";
  std::vector<BYTE> buffer(200, 0xCC);
  SetLastError(0);
  EXPECT_EQ(QueryDeviceFontMaxExtents(m, xf, 600, buffer.data(), 123), -1) << "a buffer short of the record";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer[0], 0xCC) << "nothing written";
  ASSERT_EQ(QueryDeviceFontMaxExtents(m, xf, 600, buffer.data(), 124), 124);
  EXPECT_EQ(buffer[124], 0xCC) << "nothing written past the record";
  FD_DEVICEMETRICS dm;
  std::memcpy(&dm, buffer.data(), sizeof dm);
  EXPECT_EQ(dm.flRealizedType, 0u);
  EXPECT_FLOAT_EQ(dm.pteBase.x, 1.0f);
  EXPECT_FLOAT_EQ(dm.pteBase.y, 0.0f);
  EXPECT_FLOAT_EQ(dm.pteSide.x, 0.0f);
  EXPECT_FLOAT_EQ(dm.pteSide.y, -1.0f);
  EXPECT_EQ(dm.fxMaxAscender % 16, 0);
  EXPECT_EQ(dm.fxMaxAscender, LONG(std::lround(m.rclFontBox.top * scale)) * 16);
  EXPECT_EQ(dm.fxMaxDescender, LONG(std::lround(std::labs(m.rclFontBox.bottom) * scale)) * 16);
  EXPECT_EQ(dm.cxMax, ULONG(std::lround(m.fwdMaxCharInc * scale)));
  EXPECT_EQ(dm.lD, 0) << "a proportional font has no fixed advance";
  EXPECT_EQ(dm.ptlULThickness.y, LONG(std::lround(m.fwdUnderscoreSize * scale)));
  EXPECT_EQ(dm.ptlUnderline1.y, LONG(std::lround(-m.fwdUnderscorePosition * scale)));
  EXPECT_GE(dm.lNonLinearExtLeading, 0);
  EXPECT_EQ(dm.lNonLinearExtLeading % 16, 0);
}

TEST(XlDeviceFonts, SubstitutedRunsUseTheResidentFont) {
  DeviceFontDevice d;
  const int latin = d.FamilyOf(0);
  ASSERT_GT(latin, 0);
  d.Substitute("DejaVu Sans", latin);
  plat::ddi::Text hi;
  ASSERT_TRUE(hi.Set(Sans(50), u"Hi", 2, 100, 200));
  ASSERT_TRUE(d.Draw(hi));
  pclxl::Stream s = d.Read();
  EXPECT_EQ(Count(s, kBeginFontHeader), 0) << "nothing downloaded";
  ASSERT_EQ(Count(s, kSetFont), 1);
  const DeviceFontRecord* regular = DeviceFont(d.p.get(), ULONG(4 * latin - 4));
  EXPECT_EQ(FontNameOf(*All(s, kSetFont)[0]), std::string(regular->name));
  EXPECT_EQ(All(s, kSetFont)[0]->Find(0xAA)->value.Int(), regular->symbolSet);
  const auto* text = All(s, kText)[0]->Find(kTextData);
  EXPECT_EQ(text->value.tag, pclxl::kUByteArray);
  EXPECT_EQ(text->value.bytes, (std::vector<uint8_t>{'H', 'i'}));

  // A bold face takes the family's bold member.
  LOGFONTW bold = Sans(50);
  bold.lfWeight = FW_BOLD;
  plat::ddi::Text b;
  ASSERT_TRUE(b.Set(bold, u"Hi", 2, 100, 300));
  ASSERT_TRUE(d.Draw(b));
  s = d.Read();
  ASSERT_EQ(Count(s, kSetFont), 1);
  EXPECT_EQ(FontNameOf(*All(s, kSetFont)[0]), std::string(DeviceFont(d.p.get(), ULONG(4 * latin - 3))->name));

  // With TrueType fonts kept as they are, the run is downloaded.
  d.p->settings.devmode.oemdev.nTTFont = 1;
  plat::ddi::Text again;
  ASSERT_TRUE(again.Set(Sans(50), u"Hi", 2, 100, 400));
  ASSERT_TRUE(d.Draw(again));
  EXPECT_EQ(Count(d.Read(), kBeginFontHeader), 1);
}

TEST(XlDeviceFonts, ShiftJisRunsNeedEveryCharacterInTheRepertoire) {
  DeviceFontDevice d;
  const int japanese = d.FamilyOf(128);
  ASSERT_GT(japanese, 0);
  d.Substitute("DejaVu Sans", japanese);
  LOGFONTW lf = Sans(50);
  lf.lfCharSet = SHIFTJIS_CHARSET;
  plat::ddi::Text in;
  ASSERT_TRUE(in.Set(lf, u"A\uFF71\u6F22", 3, 100, 200));
  ASSERT_TRUE(d.Draw(in));
  pclxl::Stream s = d.Read();
  EXPECT_EQ(Count(s, kBeginFontHeader), 0);
  ASSERT_EQ(Count(s, kText), 1);
  EXPECT_EQ(Codes(*All(s, kText)[0]), (std::vector<int>{0x41, 0xB1, 0x8ABF}));
  EXPECT_EQ(All(s, kSetFont)[0]->Find(0xAA)->value.Int(), 619);
  // Half-width text only: one byte a character.
  plat::ddi::Text narrow;
  ASSERT_TRUE(narrow.Set(lf, u"A\uFF71", 2, 100, 300));
  ASSERT_TRUE(d.Draw(narrow));
  s = d.Read();
  EXPECT_EQ(All(s, kText)[0]->Find(kTextData)->value.bytes, (std::vector<uint8_t>{0x41, 0xB1}));
  // One character outside the repertoire: the whole run is downloaded.
  plat::ddi::Text out;
  ASSERT_TRUE(out.Set(lf, u"A\u00A2", 2, 100, 400));
  ASSERT_TRUE(d.Draw(out));
  s = d.Read();
  EXPECT_EQ(Count(s, kBeginFontHeader), 1);
  EXPECT_EQ(Codes(*All(s, kText)[0]), (std::vector<int>{0x41, 0xA2}));
}

}  // namespace

namespace {

// The sample face's file, cut short and with its outline tables scrambled:
// every character is read within the file (the sanitizer watches the
// exact-size copies), and the stream stays readable.
TEST(XlText, CutAndScrambledFontFilesAreReadWithinBounds) {
  plat::ddi::Text t;
  ASSERT_TRUE(t.Set(Sans(30), u"A", 1, 0, 50));
  ULONG size = 0;
  const auto* bytes = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(&t.font, &size));
  ASSERT_NE(bytes, nullptr);
  const Bytes whole(bytes, bytes + size);
  TrueTypeFile original{whole.data(), DWORD(whole.size()), 0};
  DWORD glyf = 0, glyfLength = 0, loca = 0, locaLength = 0;
  ASSERT_TRUE(original.Find("glyf", &glyf, &glyfLength));
  ASSERT_TRUE(original.Find("loca", &loca, &locaLength));
  std::vector<Bytes> files;
  files.emplace_back(whole.begin(), whole.begin() + whole.size() / 2);  // cut in the middle
  files.emplace_back(whole.begin(), whole.begin() + glyf + 64);        // cut inside 'glyf'
  Bytes scrambled = whole;
  uint32_t x = 12345;
  for (DWORD i = 0; i < locaLength; i += 3) scrambled[loca + i] = BYTE(x = x * 1103515245 + 12345);
  for (DWORD i = 0; i < glyfLength; i += 7) scrambled[glyf + i] = BYTE((x = x * 1103515245 + 12345) >> 16);
  files.push_back(std::move(scrambled));
  for (size_t f = 0; f < files.size(); ++f) {
    TestPdev p;
    ASSERT_FALSE(FindOrRegisterDownloadedFont(p.get(), "F", 0, 0, 0, false));
    const TrueTypeFile file{files[f].data(), DWORD(files[f].size()), 0};
    DWORD sent = 0;
    for (WCHAR c = 0x20; c < 0x250; ++c) {
      sent += DownloadTrueTypeFont(p.get(), &t.font, "F", c, 0, false, file, false, true);
      DownloadTrueTypeFont(p.get(), &t.font, "F", c, 0, false, file, false, false);
    }
    for (WCHAR g = 0; g < 3000; g += 7) DownloadTrueTypeFont(p.get(), &t.font, "F", g, 0, false, file, true, false);
    XL_EndChar(p.get());
    WriteDownloadFontHeader(p.get(), "G", &file, false, false);
    DrvDestroyFont(&t.font);
    Bytes b = p.Take();
    pclxl::Stream s;
    std::string error;
    EXPECT_TRUE(pclxl::Parse(b.data(), b.size(), &s, &error, false)) << f << ": " << error;
    (void)sent;
  }
}

}  // namespace
