#include "xl_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pclxl_reader.h"
#include "plat/kernel.h"
#include "test_pdev.h"

namespace {

using Bytes = std::vector<BYTE>;

std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (BYTE v : b) {
    std::snprintf(t, sizeof(t), "%02X ", v);
    s += t;
  }
  return s;
}

// The bytes a writer produces must also read back as well-formed operators.
void ExpectWellFormed(const Bytes& b) {
  pclxl::Stream s;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(b.data(), b.size(), &s, &error, false)) << error << "\n" << Hex(b);
  for (const std::string& p : pclxl::Check(s)) ADD_FAILURE() << p << "\n" << Hex(b);
}

struct WriterCase {
  const char* name;
  std::function<void(RenderPdev*)> write;
  Bytes expected;
};

Bytes Repeat(BYTE v, size_t n) { return Bytes(n, v); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const XLPoint16 kPts[2] = {{1, -2}, {300, 4}};

TEST(XLWriters, BytesOfEachWriter) {
  static const BYTE data255[255] = {};
  static const BYTE data256[256] = {};
  static const BYTE hatch[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  static const XLFontRecord font = {"Courier", 1200, 277};
  static const WORD dash[2] = {60, 30};
  const RECTL dst = {10, 20, 210, 120};
  const std::vector<WriterCase> cases = {
      {"PenWidth 300", [](RenderPdev* p) { XL_SetPenWidth(p, 300); }, {0xC1, 0x2C, 0x01, 0xF8, 0x4B, 0x7A}},
      {"SetCursor in range", [](RenderPdev* p) { XL_SetCursor(p, -5, 70000 - 65536); },
       {0xD3, 0xFB, 0xFF, 0x70, 0x11, 0xF8, 0x4C, 0x6B}},
      {"SetCursor below -32768", [](RenderPdev* p) { XL_SetCursor(p, -40000, 10); },
       {0xD3, 0x00, 0x80, 0x00, 0x00, 0xF8, 0x4C, 0x6B, 0xD3, 0xC0, 0xE3, 0x0A, 0x00, 0xF8, 0x4C, 0x6C}},
      {"BeginImage", [dst](RenderPdev* p) { XL_BeginImage(p, 100, 50, 5, 0, &dst); },
       {0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1, 0x64, 0x00, 0xF8, 0x6C, 0xC1, 0x32, 0x00, 0xF8,
        0x6B, 0xD1, 0xC8, 0x00, 0x64, 0x00, 0xF8, 0x67, 0xB0}},
      {"ReadImage 255 bytes: one-byte length", [](RenderPdev* p) { XL_ReadImage(p, data255, 0, 1, 255, 0); },
       Cat({0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63, 0xC0, 0x00, 0xF8, 0x65, 0xB1, 0xFB, 0xFF},
           Repeat(0, 255))},
      {"ReadImage 256 bytes: four-byte length", [](RenderPdev* p) { XL_ReadImage(p, data256, 0, 1, 256, 0); },
       Cat({0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63, 0xC0, 0x00, 0xF8, 0x65, 0xB1, 0xFA, 0x00,
            0x01, 0x00, 0x00},
           Repeat(0, 256))},
      {"ReadRastPattern 256 bytes, delta mode sent as 3",
       [](RenderPdev* p) { XL_ReadRastPattern(p, data256, 0, 1, 256, 0xFE); },
       Cat({0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63, 0xC0, 0x03, 0xF8, 0x65, 0xB4, 0xFA, 0x00,
            0x01, 0x00, 0x00},
           Repeat(0, 256))},
      {"hatch pattern", [](RenderPdev* p) { XL_WriteRastPattern(p, 7, hatch, 1, 8, 8); },
       [] {
         Bytes b = {0xC0, 0x01, 0xF8, 0x64, 0xC0, 0x00, 0xF8, 0x62, 0xC1, 0x08, 0x00, 0xF8, 0x6C, 0xC1, 0x08,
                    0x00, 0xF8, 0x6B, 0xD1, 0x08, 0x00, 0x08, 0x00, 0xF8, 0x67, 0xC3, 0x07, 0x00, 0xF8, 0x69,
                    0xC0, 0x01, 0xF8, 0x68, 0xB3, 0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x08, 0x00, 0xF8, 0x63,
                    0xC0, 0x00, 0xF8, 0x65, 0xB4, 0xFB, 0x20};
         for (BYTE r : hatch) b.insert(b.end(), {r, 0, 0, 0});
         b.push_back(0xB5);
         return b;
       }()},
      {"colour space without palette", [](RenderPdev* p) { XL_SetColorSpace(p, 2, nullptr, 0); },
       {0xC0, 0x02, 0xF8, 0x03, 0x6A}},
      {"colour space with grey palette",
       [](RenderPdev* p) {
         static const BYTE pal[2] = {0, 255};
         XL_SetColorSpace(p, 1, pal, 2);
       },
       {0xC0, 0x01, 0xF8, 0x03, 0xC0, 0x02, 0xF8, 0x02, 0xC8, 0xC1, 0x02, 0x00, 0x00, 0xFF, 0xF8, 0x06, 0x6A}},
      {"RGB pen", [](RenderPdev* p) {
         static const BYTE c[3] = {1, 2, 3};
         XL_SetPenColor(p, c, FALSE);
       },
       {0xC8, 0xC1, 0x03, 0x00, 0x01, 0x02, 0x03, 0xF8, 0x0B, 0x79}},
      {"null pen", [](RenderPdev* p) { XL_SetPenColor(p, nullptr, TRUE); }, {0xC0, 0x00, 0xF8, 0x05, 0x79}},
      {"dash", [](RenderPdev* p) { XL_SetLineDash(p, dash, 2); },
       {0xC9, 0xC1, 0x02, 0x00, 0x3C, 0x00, 0x1E, 0x00, 0xF8, 0x4A, 0xC1, 0x00, 0x00, 0xF8, 0x43, 0x70}},
      {"solid line", [](RenderPdev* p) { XL_SetLineDash(p, nullptr, -1); }, {0xC0, 0x00, 0xF8, 0x4E, 0x70}},
      {"dash style 2 at 1200 dpi",
       [](RenderPdev* p) {
         p->device.resolutionH = 1200;
         XL_SetPenDashStyle(p, 2, nullptr, 0);
       },
       {0xC9, 0xC1, 0x02, 0x00, 0x1E, 0x00, 0x3C, 0x00, 0xF8, 0x4A, 0xC1, 0x00, 0x00, 0xF8, 0x43, 0x70}},
      {"first SelectRop3 after reset", [](RenderPdev* p) { XL_SelectRop3(p, 0xCC); },
       {0xC0, 0x00, 0xF8, 0x2D, 0x78, 0xC0, 0x00, 0xF8, 0x2D, 0x7C, 0xC0, 0xCC, 0xF8, 0x2C, 0x7B}},
      {"fill mode 1", [](RenderPdev* p) { XL_SetFillMode(p, 1); }, {0xC0, 0x01, 0xF8, 0x46, 0x6E}},
      {"clip mode 1", [](RenderPdev* p) { XL_SetClipMode(p, 1); }, {0xC0, 0x01, 0xF8, 0x54, 0x7F}},
      {"clip rectangle", [](RenderPdev* p) { XL_SetClipRectangle(p, 0, 0, 100, -1); },
       {0xE3, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0xFF, 0xFF, 0xF8, 0x42, 0xC0, 0x00, 0xF8, 0x53, 0x68}},
      {"rectangle path", [](RenderPdev* p) { XL_RectanglePath(p, 1, 2, 3, 4); },
       {0xE3, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0xF8, 0x42, 0xA1}},
      {"rectangle path u16", [](RenderPdev* p) { XL_RectanglePathU16(p, 0, 0, 40000, 2); },
       {0xE1, 0x00, 0x00, 0x00, 0x00, 0x40, 0x9C, 0x02, 0x00, 0xF8, 0x42, 0xA1}},
      {"line to one point", [](RenderPdev* p) { XL_LinePath(p, 1, kPts); },
       {0xD3, 0x01, 0x00, 0xFE, 0xFF, 0xF8, 0x45, 0x9B}},
      {"line through two points", [](RenderPdev* p) { XL_LinePath(p, 2, kPts); },
       {0xC1, 0x02, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x9B, 0xFB, 0x08, 0x01, 0x00, 0xFE, 0xFF, 0x2C,
        0x01, 0x04, 0x00}},
      {"relative line, sbyte points", [](RenderPdev* p) { XL_LineRelPath(p, 2, kPts, 1); },
       {0xC1, 0x02, 0x00, 0xF8, 0x4D, 0xC0, 0x01, 0xF8, 0x50, 0x9D, 0xFB, 0x04, 0x01, 0xFE, 0x2C, 0x04}},
      {"relative bezier, sint16 points", [](RenderPdev* p) { XL_BezierRelPath(p, 2, kPts, 3); },
       {0xC1, 0x02, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x95, 0xFB, 0x08, 0x01, 0x00, 0xFE, 0xFF, 0x2C,
        0x01, 0x04, 0x00}},
      {"font", [](RenderPdev* p) { XL_SetFont(p, &font); },
       {0xC8, 0xC1, 0x07, 0x00, 'C', 'o', 'u', 'r', 'i', 'e', 'r', 0xF8, 0xA8, 0xC1, 0xB0, 0x04, 0xF8, 0xA6, 0xC1,
        0x15, 0x01, 0xF8, 0xAA, 0x6F}},
      {"text with x advances",
       [](RenderPdev* p) {
         static const SHORT dx[2] = {10, 0};
         XL_Text(p, FALSE, 0, "AB", 2, dx, nullptr);
       },
       {0xC8, 0xC1, 0x02, 0x00, 'A', 'B', 0xF8, 0xAB, 0xCB, 0xC1, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xF8, 0xAF,
        0xA8}},
      {"char scale", [](RenderPdev* p) { XL_SetCharScale(p, 1.0f, 2.0f); },
       {0xD5, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0xF8, 0xA4, 0x65}},
      {"char bold value", [](RenderPdev* p) { XL_SetCharBoldValue(p, 0.5f); },
       {0xC5, 0x00, 0x00, 0x00, 0x3F, 0xF8, 0xB1, 0x7D}},
      {"brush pattern", [](RenderPdev* p) { XL_SetBrushPattern(p, 3); }, {0xC3, 0x03, 0x00, 0xF8, 0x08, 0x63}},
      {"TrueType character",
       [](RenderPdev* p) {
         BYTE metrics[16] = {0x00, 0x05, 0x02, 0x58, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12};
         static const BYTE glyph[2] = {0xAA, 0xBB};
         XL_ReadChar(p, "F1", glyph, 2, 65, metrics, nullptr, FALSE);
         XL_EndChar(p);
       },
       {0xC8, 0xC1, 0x02, 0x00, 'F', '1', 0xF8, 0xA8, 0x52, 0xC1, 0x41, 0x00, 0xF8, 0xA2, 0xC2, 0x0C, 0x00, 0x00,
        0x00, 0xF8, 0xA3, 0x53, 0xFA, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x0A, 0x00, 0x05, 0x02, 0x58,
        0x12, 0x34, 0xAA, 0xBB, 0x54}},
      {"bitmap character with padded rows",
       [](RenderPdev* p) {
         static const BYTE rows[2] = {0xF0, 0x0F};
         XLGlyphHeader g = {-1, 2, 16, 2, 8};
         XL_ReadChar(p, "F2", rows, 4, 66, nullptr, &g, TRUE);
       },
       {0xC8, 0xC1, 0x02, 0x00, 'F', '2', 0xF8, 0xA8, 0x52, 0xC1, 0x42, 0x00, 0xF8, 0xA2, 0xC2, 0x0E, 0x00, 0x00,
        0x00, 0xF8, 0xA3, 0x53, 0xFB, 0x0E, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x10, 0x00, 0x02, 0xF0,
        0x00, 0x0F, 0x00}},
      {"bitmap character whose declared width is not a multiple of 8",
       [](RenderPdev* p) {
         static const BYTE rows[4] = {0xFF, 0xF8, 0x80, 0x08};
         XLGlyphHeader g = {0, 0, 20, 2, 13};
         XL_ReadChar(p, "F3", rows, 6, 67, nullptr, &g, TRUE);
       },
       {0xC8, 0xC1, 0x02, 0x00, 'F', '3', 0xF8, 0xA8, 0x52, 0xC1, 0x43, 0x00, 0xF8, 0xA2, 0xC2, 0x10, 0x00, 0x00,
        0x00, 0xF8, 0xA3, 0x53, 0xFB, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x02, 0xFF,
        0xF8, 0x00, 0x80, 0x08, 0x00}},
      {"bitmap character of full rows",
       [](RenderPdev* p) {
         static const BYTE rows[4] = {0x12, 0x34, 0x56, 0x78};
         XLGlyphHeader g = {0, 0, 9, 2, 9};
         XL_ReadChar(p, "F4", rows, 4, 68, nullptr, &g, TRUE);
       },
       {0xC8, 0xC1, 0x02, 0x00, 'F', '4', 0xF8, 0xA8, 0x52, 0xC1, 0x44, 0x00, 0xF8, 0xA2, 0xC2, 0x0E, 0x00, 0x00,
        0x00, 0xF8, 0xA3, 0x53, 0xFB, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x02, 0x12,
        0x34, 0x56, 0x78}},
      {"colour space with 16 RGB entries",
       [](RenderPdev* p) {
         static const BYTE pal[48] = {1, 2, 3};
         XL_SetColorSpace(p, 2, pal, 48);
       },
       Cat(Cat({0xC0, 0x02, 0xF8, 0x03, 0xC0, 0x02, 0xF8, 0x02, 0xC8, 0xC1, 0x30, 0x00, 1, 2, 3}, Repeat(0, 45)),
           {0xF8, 0x06, 0x6A})},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdev p;
    c.write(p.get());
    Bytes got = p.Take();
    EXPECT_EQ(Hex(got), Hex(c.expected));
    ExpectWellFormed(got);
  }
}

TEST(XLWriters, LengthFormsFollowThePointCount) {
  std::vector<XLPoint16> pts(130, XLPoint16{1, 1});
  struct Case {
    DWORD count;
    BYTE pointType;
    bool relative;
    BYTE form;
  } cases[] = {{63, 3, false, 0xFB}, {64, 3, false, 0xFA}, {63, 3, true, 0xFB},
               {64, 3, true, 0xFA},  {127, 1, true, 0xFB}, {128, 1, true, 0xFA}};
  for (const Case& c : cases) {
    TestPdev p;
    if (c.relative)
      XL_LineRelPath(p.get(), c.count, pts.data(), c.pointType);
    else
      XL_LinePath(p.get(), c.count, pts.data());
    Bytes b = p.Take();
    ASSERT_GT(b.size(), 10u);
    EXPECT_EQ(b[10], c.form) << c.count;
    ExpectWellFormed(b);
  }
}

TEST(XLWriters, BadInputWritesNothing) {
  static const BYTE data[16] = {};
  const RECTL dst = {0, 0, 10, 10};
  std::vector<BYTE> big(70000);
  const std::vector<std::pair<const char*, std::function<BOOL(RenderPdev*)>>> cases = {
      {"zero block height", [](RenderPdev* p) { return XL_ReadImage(p, data, 0, 0, 16, 0); }},
      {"zero source height", [&](RenderPdev* p) { return XL_BeginImage(p, 10, 0, 5, 0, &dst); }},
      {"unknown depth code", [&](RenderPdev* p) { return XL_BeginImage(p, 10, 10, 4, 0, &dst); }},
      {"source wider than uint16", [&](RenderPdev* p) { return XL_BeginImage(p, 70000, 10, 5, 0, &dst); }},
      {"pattern block length above 16 bits",
       [&](RenderPdev* p) { return XL_ReadRastPattern(p, big.data(), 0, 1, 70000, 0); }},
      {"hatch pattern of 256 padded bytes", [&](RenderPdev* p) { return XL_WriteRastPattern(p, 1, data, 16, 128, 16); }},
      {"hatch pattern of zero height", [](RenderPdev* p) { return XL_WriteRastPattern(p, 1, data, 1, 8, 0); }},
      {"character header size above 16 bits",
       [&](RenderPdev* p) {
         BYTE metrics[16] = {};
         return XL_ReadChar(p, "F", big.data(), 65530, 1, metrics, nullptr, FALSE);
       }},
      {"bitmap rows that do not match the length",
       [](RenderPdev* p) {
         XLGlyphHeader g = {0, 0, 16, 2, 8};
         return XL_ReadChar(p, "F", data, 3, 1, nullptr, &g, TRUE);
       }},
      {"full bitmap rows shorter than ceil(width / 8)",
       [](RenderPdev* p) {
         XLGlyphHeader g = {0, 0, 9, 2, 9};
         return XL_ReadChar(p, "F", data, 2, 1, nullptr, &g, TRUE);
       }},
      {"bitmap rows padded short of the declared width",
       [](RenderPdev* p) {
         XLGlyphHeader g = {0, 0, 20, 2, 13};
         return XL_ReadChar(p, "F", data, 4, 1, nullptr, &g, TRUE);
       }},
      {"palette of one grey entry", [](RenderPdev* p) { return XL_SetColorSpace(p, 1, data, 1); }},
      {"palette of four grey entries", [](RenderPdev* p) { return XL_SetColorSpace(p, 1, data, 4); }},
      {"palette of 16 bytes in RGB", [](RenderPdev* p) { return XL_SetColorSpace(p, 2, data, 16); }},
      {"palette of an unknown colour space", [](RenderPdev* p) { return XL_SetColorSpace(p, 3, data, 2); }},
      {"array longer than uint16", [&](RenderPdev* p) { return XL_WriteUByteArray(p, big.data(), 70000); }},
  };
  for (const auto& [name, write] : cases) {
    SCOPED_TRACE(name);
    TestPdev p;
    SetLastError(0);
    EXPECT_FALSE(write(p.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(p.Take().empty());
    EXPECT_EQ(p->fontBytesSent, 0u);
    EXPECT_EQ(p->charDownloadOpen, 0u);
  }
}

TEST(XLWriters, AWriteFailureIsNotHiddenByLaterWrites) {
  static const BYTE data[300] = {};
  static const WORD words[300] = {};
  static const BYTE palette[6] = {0, 0, 0, 255, 255, 255};
  static const BYTE hatch[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  static const XLFontRecord font = {"Courier", 1200, 277};
  static const SHORT dx[3] = {10, 20, 30};
  static const WORD dash[2] = {60, 30};
  static std::vector<XLPoint16> points(200, XLPoint16{1, 2});
  // Writers of several parts (a header and chunks of data, or several
  // operators): each part would succeed on its own.
  const std::vector<std::pair<const char*, std::function<BOOL(RenderPdev*)>>> cases = {
      {"uint16 array in chunks", [](RenderPdev* p) { return XL_WriteUInt16Array(p, words, 300); }},
      {"sint16 array", [](RenderPdev* p) { return XL_WriteSInt16Array(p, reinterpret_cast<const SHORT*>(words), 3); }},
      {"ubyte array", [](RenderPdev* p) { return XL_WriteUByteArray(p, data, 300); }},
      {"image block", [](RenderPdev* p) { return XL_ReadImage(p, data, 0, 1, 300, 0); }},
      {"pattern block", [](RenderPdev* p) { return XL_ReadRastPattern(p, data, 0, 1, 300, 0); }},
      {"hatch pattern", [](RenderPdev* p) { return XL_WriteRastPattern(p, 7, hatch, 1, 8, 8); }},
      {"palette", [](RenderPdev* p) { return XL_SetColorSpace(p, 2, palette, 6); }},
      {"split cursor", [](RenderPdev* p) { return XL_SetCursor(p, -40000, 10); }},
      {"line in chunks", [](RenderPdev* p) { return XL_LinePath(p, 200, points.data()); }},
      {"relative line", [](RenderPdev* p) { return XL_LineRelPath(p, 200, points.data(), 1); }},
      {"font", [](RenderPdev* p) { return XL_SetFont(p, &font); }},
      {"text", [](RenderPdev* p) { return XL_Text(p, FALSE, 0, "abc", 3, dx, nullptr); }},
      {"char scale", [](RenderPdev* p) { return XL_SetCharScale(p, 2.0f, 2.0f); }},
      {"char shear", [](RenderPdev* p) { return XL_SetCharShear(p, 0.5f, 0.0f); }},
      {"dash", [](RenderPdev* p) { return XL_SetLineDash(p, dash, 2); }},
      {"font header", [](RenderPdev* p) { return XL_ReadFontHeader(p, data, 80); }},
      {"TrueType character",
       [](RenderPdev* p) {
         BYTE metrics[16] = {};
         return XL_ReadChar(p, "F", data, 20, 1, metrics, nullptr, FALSE);
       }},
      {"bitmap character",
       [](RenderPdev* p) {
         XLGlyphHeader g = {0, 0, 32, 2, 8};
         return XL_ReadChar(p, "F", data, 8, 1, nullptr, &g, TRUE);
       }},
      {"remove font", [](RenderPdev* p) { return XL_RemoveFont(p, "F"); }},
      {"rop after reset", [](RenderPdev* p) { return XL_SelectRop3(p, 0xCC); }},
  };
  for (const auto& [name, write] : cases) {
    SCOPED_TRACE(name);
    // A file store without its file: every write to it fails.
    SpoolBufferFile failing{};
    failing.kind = kSpoolTempFile;
    {
      TestPdev p;
      SpoolBufferFile* capture = p->captureStream;
      p->captureStream = &failing;
      EXPECT_FALSE(write(p.get())) << "no part reached the recording";
      p->captureStream = capture;
    }
    TestPdev p;
    SpoolBufferFile* capture = p->captureStream;
    p->captureStream = &failing;
    EXPECT_FALSE(XL_NewPath(p.get()));
    // The store would take the writer's bytes again; the earlier loss still
    // makes the writer fail, and nothing is recorded after the gap.
    p->captureStream = capture;
    EXPECT_FALSE(write(p.get()));
    EXPECT_TRUE(p.Take().empty());
  }
}

TEST(XLStateCache, SuppressesUnchangedStateAndResendsAfterReset) {
  TestPdev p;
  static const BYTE grey[2] = {128, 0};
  static const BYTE rgb[3] = {10, 20, 30};
  static const WORD dashA[2] = {60, 30}, dashB[2] = {60, 31};
  auto writeAll = [&] {
    XL_SetPenWidth(p.get(), 300);
    XL_SetPenColor(p.get(), rgb, FALSE);
    XL_SetLineDash(p.get(), dashA, 2);
    XL_SetFillMode(p.get(), 1);
    XL_SetClipMode(p.get(), 1);
    XL_SelectRop3(p.get(), 0xCC);
    XL_SetColorSpace(p.get(), 1, grey, 2);
    XL_SetBrushPattern(p.get(), 5);
    XL_SetCharAngle(p.get(), 90);
    XL_SetCharShear(p.get(), 0.25f, 0);
    XL_SetCharBoldValue(p.get(), 0.1f);
  };
  writeAll();
  Bytes first = p.Take();
  EXPECT_FALSE(first.empty());
  ExpectWellFormed(first);
  writeAll();
  EXPECT_TRUE(p.Take().empty()) << "unchanged state must not be sent again";

  XL_SetLineDash(p.get(), dashB, 2);  // differs only in its second value
  EXPECT_FALSE(p.Take().empty());

  XL_ResetStateCache(p.get());
  writeAll();
  EXPECT_EQ(Hex(p.Take()), Hex(first)) << "after the reset every value is sent again";
}

TEST(XLStateCache, CharScaleForcesTheAngle) {
  TestPdev p;
  XL_SetCharAngle(p.get(), 45);
  p.Take();
  XL_SetCharAngle(p.get(), 45);
  EXPECT_TRUE(p.Take().empty());
  XL_SetCharScale(p.get(), 2.0f, 2.0f);
  p.Take();
  XL_SetCharAngle(p.get(), 45);
  EXPECT_EQ(Hex(p.Take()), Hex({0xC3, 0x2D, 0x00, 0xF8, 0xA1, 0x64}));
  // A NaN scale never equals the cache.
  XL_SetCharScale(p.get(), NAN, 1.0f);
  p.Take();
  XL_SetCharScale(p.get(), NAN, 1.0f);
  EXPECT_FALSE(p.Take().empty());
}

TEST(XLStateCache, ResetValuesFollowImposition) {
  struct Case {
    BYTE nupOn, nup;
    float scale;
    SHORT angle;
  } cases[] = {{0, 1, 0.0f, 0}, {1, 1, -1.0f, -1}, {1, 8, 0.0f, 0}};
  for (const Case& c : cases) {
    TestPdev p;
    p->settings.devmode.oemdev.bNup = c.nupOn;
    p->settings.devmode.oemdev.nNup = c.nup;
    XL_ResetStateCache(p.get());
    EXPECT_EQ(p->xl.charScaleX, c.scale);
    EXPECT_EQ(p->xl.charBoldValue, c.scale);
    EXPECT_EQ(p->xl.charAngle, c.angle);
    EXPECT_EQ(p->xl.rop3, 0xFFFFFFFFu);
    EXPECT_EQ(p->xl.pageClipState, 0xFFFFu);
    EXPECT_EQ(p->xl.patternId, 1);
    EXPECT_EQ(p->xl.brush.kind, kSlotUnknown);
    EXPECT_EQ(p->xl.colorSpace.form, kColorSpaceUnknown);
  }
}

TEST(XLStateCache, PaletteWhiteFlag) {
  TestPdev p;
  static const BYTE white[2] = {255, 255}, oneBlack[2] = {255, 0};
  static const BYTE rgbWhite[6] = {255, 255, 255, 255, 255, 255};
  XL_SetColorSpace(p.get(), 1, white, 2);
  EXPECT_EQ(p->xl.colorSpace.allWhite, 1);
  XL_SetColorSpace(p.get(), 1, oneBlack, 2);
  EXPECT_EQ(p->xl.colorSpace.allWhite, 0);
  XL_SetColorSpace(p.get(), 2, rgbWhite, 6);
  EXPECT_EQ(p->xl.colorSpace.allWhite, 1);
  XL_SetColorSpace(p.get(), 2, nullptr, 0);
  EXPECT_EQ(p->xl.colorSpace.allWhite, 0);
}

TEST(XLInk, TextAndDrawingMarks) {
  TestPdev p;
  p->settings.devmode.oemdev.bStopBlankPaper = 1;
  XL_Text(p.get(), FALSE, 0, " \r ", 3, nullptr, nullptr);
  EXPECT_EQ(p->inkMarks & kInkText, 0u);
  static const WORD wide[2] = {0x8140, 13};
  XL_Text(p.get(), TRUE, kTextDoubleByteBlank, wide, 2, nullptr, nullptr);
  EXPECT_EQ(p->inkMarks & kInkText, 0u);
  XL_Text(p.get(), FALSE, 0, " x", 2, nullptr, nullptr);
  EXPECT_EQ(p->inkMarks & kInkText, kInkText);

  // Drawing leaves ink only with a visible brush or pen.
  XL_RectanglePath(p.get(), 0, 0, 1, 1);
  EXPECT_EQ(p->inkMarks & kInkRectanglePath, 0u) << "brush and pen unknown";
  static const BYTE black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
  XL_SetPenColor(p.get(), white, FALSE);
  XL_RememberBrush(p.get(), kSlotNull, nullptr, 0);
  XL_Rectangle(p.get(), 0, 0, 1, 1);
  EXPECT_EQ(p->inkMarks & kInkRectangle, 0u) << "null brush, white pen";
  XL_SetPenColor(p.get(), black, FALSE);
  XL_Rectangle(p.get(), 0, 0, 1, 1);
  EXPECT_EQ(p->inkMarks & kInkRectangle, kInkRectangle);
  // A pattern brush with a blank pen: ink unless the pattern is listed blank.
  XL_SetPenColor(p.get(), nullptr, TRUE);
  XL_SetBrushPattern(p.get(), 1);
  p->xl.blankPatterns = static_cast<SHORT*>(std::malloc(sizeof(SHORT)));
  p->xl.blankPatterns[0] = 1;
  p->xl.blankPatternCount = 1;
  XL_PaintPath(p.get());
  EXPECT_EQ(p->inkMarks & kInkPaintPath, 0u);
  p->xl.patternId = 2;
  XL_PaintPath(p.get());
  EXPECT_EQ(p->inkMarks & kInkPaintPath, kInkPaintPath);
  p->ignoreInk = 1;
  XL_CloseSubPath(p.get());
  EXPECT_EQ(p->inkMarks & kInkCloseSubPath, 0u);
}

TEST(XLSupport, Rop2IntHypotSwap) {
  EXPECT_EQ(Rop2ToRop3(13), 0x00F00021u);
  EXPECT_EQ(Rop2ToRop3(1), 0x00000042u);
  EXPECT_EQ(Rop2ToRop3(0), 0xFFFFFFFFu);
  EXPECT_EQ(Rop2ToRop3(17), 0xFFFFFFFFu);
  struct H {
    LONG a, b, r;
  } cases[] = {{3, 4, 5}, {-7, 0, 7}, {0, -9, 9}, {1, 1, 2}, {1000000, 1, 1000001}, {-46341, 46341, 65537}};
  for (const H& h : cases) EXPECT_EQ(IntHypot(h.a, h.b), h.r) << h.a << "," << h.b;
  EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211u);
}

TEST(XLSupport, FontBytesCountWhileDownloadOpen) {
  TestPdev p;
  BYTE metrics[16] = {};
  static const BYTE glyph[4] = {1, 2, 3, 4};
  XL_ReadChar(p.get(), "F", glyph, 4, 1, metrics, nullptr, FALSE);
  Bytes b = p.Take();
  ExpectWellFormed(b);
  // 3 for the character, then every byte after BeginChar.
  size_t beginChar = 0;
  while (b[beginChar] != 0x52) ++beginChar;
  EXPECT_EQ(p->fontBytesSent, 3 + (b.size() - beginChar - 1));
  XL_EndChar(p.get());
  EXPECT_EQ(p->charDownloadOpen, 0u);
  EXPECT_EQ(Hex(p.Take()), Hex({0x54}));
  XL_EndChar(p.get());
  EXPECT_TRUE(p.Take().empty());
}

TEST(XLTables, OperatorAndTypeTables) {
  int operators = 0;
  for (size_t i = 0; i < XLOperatorTable.size(); ++i)
    if (XLOperatorTable[i] != 0xFF) {
      ++operators;
      EXPECT_EQ(XLOperatorTable[i], 0x41 + i);
    }
  EXPECT_EQ(operators, 86);
  EXPECT_EQ(XLDataTypeTags[0], 0xC0);
  EXPECT_EQ(XLDataTypeTags[13], 0xE3);
  EXPECT_EQ(XLDataTypeTags[21], 0xFB);
  EXPECT_EQ(XLDataTypeTags[25], 0xD5);
}

}  // namespace
