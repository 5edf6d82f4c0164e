/*
 * Googletest cases that feed hand-assembled operator bytes to the reader and compare what comes
 * back: parsed values, lists of problems, decoded rows, clip masks and drawn sheets. A stream is
 * joined from small byte vectors and goes through Parse, and the resulting Stream is handed to
 * Check, CheckStructure, DecodeRasters, ClipInForce or RenderSheets; only the run-length and
 * delta-row decoders are called on raw bytes. In these bytes a value comes first (type tag, then
 * its elements low byte first), then 0xF8 and the attribute id, and the operator byte closes the
 * list it applies to. Most tests are tables of cases run by one loop, and a fragment without a
 * header line is parsed with expectHeader false. The fixtures are constants or locals, so the
 * tests don't depend on each other's order.
 */
#include "pclxl_reader.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The ')' binding makes every multi-byte value that follows low byte first, and the line feed ends
// the header, so operators can be appended directly.
Bytes Header() {
  std::string h = ") HP-PCL XL;2;1;test\n";
  return Bytes(h.begin(), h.end());
}

// The first argument is taken by value, so a shared fixture such as session or page stays
// unchanged, and Cat(x, x) is well defined.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Parse looks at syntax alone, so the five operators needn't form a sensible job: a ReadImage with
// no BeginImage before it is accepted here.
TEST(Reader, ParsesHeaderValuesAndData) {
  // The input varies the encodings on purpose: an array whose length is a ubyte, a real, a signed
  // box, an attribute id of two bytes (0xF9), a four-byte data length (0xFA), and an escape
  // sequence at the end.
  Bytes s = Cat(Header(), {
      0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0x41,   // BeginSession
      0xC8, 0xC0, 0x03, 'a', 'b', 'c', 0xF8, 0xA8, 0x52,                           // ubyte array, ubyte length
      0xC5, 0x00, 0x00, 0xC0, 0x3F, 0xF8, 0xB1, 0x7D,                             // real32 1.5
      0xE3, 0xFF, 0xFF, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0xF9, 0x42, 0x00, 0xA1,  // box, two-byte attr id
      0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63, 0xC0, 0x00, 0xF8, 0x65, 0xB1,
      0xFA, 0x04, 0x00, 0x00, 0x00, 1, 2, 3, 4,                                    // four-byte data length
      0x1B, '%', '-'});
  pclxl::Stream st;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(s.data(), s.size(), &st, &error)) << error;
  EXPECT_EQ(st.protocolClass, 2);
  EXPECT_EQ(st.protocolRevision, 1);
  // An ASSERT, because the lines below index operations up to 4. They also use the result of Find
  // without a null check, so each attribute asked for must be in the bytes above.
  ASSERT_EQ(st.operations.size(), 5u);
  // Element 1 is the second half of the xy pair: 0x58, 0x02 is 0x0258, which is 600.
  EXPECT_EQ(st.operations[0].Find(0x89)->value.Int(1), 600);
  EXPECT_EQ(std::string(st.operations[1].Find(0xA8)->value.bytes.begin(), st.operations[1].Find(0xA8)->value.bytes.end()),
            "abc");
  // The bytes 00 00 C0 3F, low byte first, are 0x3FC00000, the IEEE single for 1.5.
  EXPECT_FLOAT_EQ(st.operations[2].Find(0xB1)->value.Real(), 1.5);
  // The box elements are sint16, so FF FF must come out sign-extended as -1 and not as 65535.
  // Finding it under 0x42 also shows that the two-byte id was read low byte first.
  EXPECT_EQ(st.operations[3].Find(0x42)->value.Int(0), -1);
  EXPECT_EQ(st.operations[4].data, Bytes({1, 2, 3, 4}));
  // The last three bytes start with an escape where an operator could begin, so they end the parse
  // without an error and are not counted in end.
  EXPECT_EQ(st.end, s.size() - 3) << "parsing stops where the job language resumes";
  // The expected text fixes the dump format: operator name, then name=type value for each
  // attribute in stream order, and the size of embedded data in brackets.
  std::string dump = pclxl::Dump(st);
  EXPECT_NE(dump.find("BeginSession Measure=ubyte 0 UnitsPerMeasure=uint16_xy (600,600)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("BeginChar FontName=ubyte_array \"abc\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("ReadImage StartLine=uint16 0 BlockHeight=uint16 1 CompressMode=ubyte 0 data[4]"),
            std::string::npos)
      << dump;
}

TEST(Reader, MalformedInputIsRefusedWithAnOffset) {
  // Each body breaks one syntax rule. In the case of data past the end, for example, the length
  // says 255 bytes and a single byte follows; in the last case the attribute is complete but no
  // operator byte closes the list.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"value without attribute", {0xC0, 0x01, 0x41}},
      {"attribute without value", {0xF8, 0x86}},
      {"truncated uint16", {0xC1, 0x01}},
      {"unknown tag", {0xC6, 0x00, 0xF8, 0x01}},
      {"data past the end", {0xB1, 0xFA, 0xFF, 0x00, 0x00, 0x00, 1}},
      {"unknown operator", {0xBF}},
      {"ends inside operator", {0xC0, 0x01, 0xF8, 0x02}},
  };
  // A valid header goes in front of each body, so the refusal can only come from the body.
  for (const auto& [name, body] : cases) {
    Bytes s = Cat(Header(), body);
    pclxl::Stream st;
    std::string error;
    EXPECT_FALSE(pclxl::Parse(s.data(), s.size(), &st, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  pclxl::Stream st;
  std::string error;
  // The binding byte here is an apostrophe, neither of the two bindings a Stream can hold.
  Bytes ascii = {'\'', ' ', 'x', ';', '2', ';', '0', '\n'};
  EXPECT_FALSE(pclxl::Parse(ascii.data(), ascii.size(), &st, &error));
}

TEST(Reader, ChecksRequiredAttributes) {
  // The flag is true when Check must find nothing. The bodies that must fail are still well-formed
  // syntax, with a fault in the attributes or the data size: in the case with 1 point for 2, four
  // bytes hold one pair of 16-bit coordinates where two pairs need eight.
  const std::vector<std::pair<Bytes, bool>> cases = {
      {{0xC1, 0x0A, 0x00, 0xF8, 0x4B, 0x7A}, true},                       // SetPenWidth
      {{0x7A}, false},                                                    // SetPenWidth without PenWidth
      {{0xC0, 0x01, 0xF8, 0x03, 0xC0, 0x02, 0xF8, 0x02, 0x6A}, false},    // palette depth without data
      {{0xC0, 0x00, 0xF8, 0x05, 0xC0, 0x10, 0xF8, 0x09, 0x79}, false},    // two pen sources
      {{0xC1, 0x0A, 0x00, 0xF8, 0x6C, 0xB0}, false},                      // BeginImage missing most
      {{0xC0, 0x0A, 0xF8, 0x4B, 0x7A}, true},                             // PenWidth as ubyte is allowed
      {{0xC3, 0x0A, 0x00, 0xF8, 0x6C, 0xC1, 1, 0, 0xF8, 0x6B, 0xC0, 0, 0xF8, 0x64, 0xC0, 0, 0xF8, 0x62, 0xD1, 1, 0,
        1, 0, 0xF8, 0x67, 0xB0},
       false},                                                            // SourceWidth as sint16
      {{0xC1, 2, 0, 0xF8, 0x4D, 0xC0, 3, 0xF8, 0x50, 0x9B, 0xFB, 4, 0, 0, 0, 0}, false},  // 1 point for 2
      {{0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1}, false},  // ReadImage without data
      {{0xC2, 3, 0, 0, 0, 0xF8, 0x26, 0x46}, true},  // VendorUnique: attributes of the vendor's own types
      {{0xC2, 3, 0, 0, 0, 0xF8, 0x26, 0xC0, 0, 0xF8, 0x28, 0xC0, 2, 0xF8, 0x25, 0x43}, false},  // MediaSource as uint32
  };
  for (const auto& [body, ok] : cases) {
    pclxl::Stream st;
    std::string error;
    // Parsing has to succeed first, so that a failing case is one Check itself refused.
    ASSERT_TRUE(pclxl::Parse(body.data(), body.size(), &st, &error, false)) << error;
    EXPECT_EQ(pclxl::Check(st).empty(), ok) << pclxl::Dump(st);
  }
}

// SetColorSpace with a palette of n bytes, each byte its index.
Bytes PaletteColorSpace(uint8_t space, size_t n) {
  // The array length is written as a uint16 (0xC1) because the larger palettes don't fit a ubyte
  // count: 768 is 0x0300 and goes out as 0x00, 0x03.
  Bytes b = {0xC0, space, 0xF8, 0x03, 0xC0, 0x02, 0xF8, 0x02,
             0xC8, 0xC1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  // The cast wraps at 256, so a 768-byte palette repeats 0 to 255 three times. Only the length
  // matters to the cases that use it.
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
  return Cat(b, {0xF8, 0x06, 0x6A});
}

// ReadChar of a character whose data is a 10-byte header with the given
// format, width and height (big-endian) and `rows` bytes of bitmap.
Bytes Character(uint8_t format, uint16_t width, uint16_t height, size_t rows) {
  // The size counts the header too: an 8 x 2 bitmap with 2 bytes of rows gives 12. It is written
  // both as an attribute and as the one-byte length after 0xFB, so it must stay at 255 or less,
  // which leaves at most 245 bytes of bitmap.
  const size_t size = 10 + rows;
  // The attributes are low byte first like the rest of the stream, but the character data after
  // the 0xFB length is high byte first: the format fills bytes 0 and 1, the width bytes 6 and 7,
  // the height bytes 8 and 9.
  Bytes b = {0xC1, 0x41, 0x00, 0xF8, 0xA2, 0xC2, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0,
             0xF8, 0xA3, 0x53, 0xFB, static_cast<uint8_t>(size),
             format, format, 0x00, 0x01, 0x00, 0x02,
             static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
             static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height)};
  // The bitmap content is filler. The count is taken from the caller, not from width and height,
  // so that a case can make the two disagree.
  b.resize(b.size() + rows, 0x5A);
  return b;
}

TEST(Reader, PalettesAndBitmapCharactersHaveTheirFormatSizes) {
  // A palette passes with 2, 16 or 256 entries, of one byte each in grey and three in RGB, so 48
  // bytes are right for RGB and 16 are not. A bitmap row is rounded up to whole bytes: 9 x 2 needs
  // 2 * 2 = 4 bytes and 20 x 2 needs 3 * 2 = 6. The TrueType case has the same layout, but its
  // bytes 6 to 9 are not a width and height, so no row size is demanded of it.
  const std::vector<std::tuple<const char*, Bytes, bool>> cases = {
      {"grey, 2 entries", PaletteColorSpace(1, 2), true},
      {"grey, 16 entries", PaletteColorSpace(1, 16), true},
      {"grey, 256 entries", PaletteColorSpace(1, 256), true},
      {"RGB, 2 entries", PaletteColorSpace(2, 6), true},
      {"RGB, 16 entries", PaletteColorSpace(2, 48), true},
      {"RGB, 256 entries", PaletteColorSpace(2, 768), true},
      {"grey, 1 entry", PaletteColorSpace(1, 1), false},
      {"grey, 4 entries", PaletteColorSpace(1, 4), false},
      {"grey, 6 entries", PaletteColorSpace(1, 6), false},
      {"grey, 257 entries", PaletteColorSpace(1, 257), false},
      {"RGB, 1 entry", PaletteColorSpace(2, 3), false},
      {"RGB, 4 entries", PaletteColorSpace(2, 12), false},
      {"RGB, a partial entry", PaletteColorSpace(2, 7), false},
      {"RGB, 16 grey-sized entries", PaletteColorSpace(2, 16), false},
      {"bitmap 8 x 2", Character(0, 8, 2, 2), true},
      {"bitmap 9 x 2: two bytes a row", Character(0, 9, 2, 4), true},
      {"bitmap 32 x 3", Character(0, 32, 3, 12), true},
      {"bitmap 9 x 2 with one byte a row", Character(0, 9, 2, 2), false},
      {"bitmap 16 x 1 with a byte too many", Character(0, 16, 1, 3), false},
      {"bitmap 20 x 2 with rows cut to the drawn 13 pixels", Character(0, 20, 2, 4), false},
      {"bitmap header cut short", Bytes({0xC1, 0x41, 0x00, 0xF8, 0xA2, 0xC2, 6, 0, 0, 0, 0xF8, 0xA3, 0x53, 0xFB, 6,
                                         0, 0, 0, 1, 0, 2}),
       false},
      {"TrueType character", Character(1, 0x0012, 0x3456, 3), true},
  };
  for (const auto& [name, body, ok] : cases) {
    pclxl::Stream st;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(body.data(), body.size(), &st, &error, false)) << name << ": " << error;
    std::string all;
    // The problems are joined so that a case that fails shows all of them beside the dump.
    for (const auto& p : pclxl::Check(st)) all += p + "\n";
    EXPECT_EQ(all.empty(), ok) << name << "\n" << all << pclxl::Dump(st);
  }
}

TEST(Reader, ChecksNesting) {
  // These pieces are single operators with the attributes they need, so a case is a bad order of
  // good operators.
  const Bytes session = {0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0x41};
  // The second attribute, 0x82, is the DataOrg; 1 means low byte first, which agrees with the
  // binding assumed when there is no header.
  const Bytes source = {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
  const Bytes page = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43};
  const Bytes draw = {0x85};
  const Bytes endPage = {0x44}, closeSource = {0x49}, endSession = {0x42};
  // The stream name is a ubyte array with a uint16 count: two characters, S1.
  const Bytes exec = {0xC8, 0xC1, 0x02, 0x00, 'S', '1', 0xF8, 0x8B, 0x5E};
  // The number is the exact count of problems. In the second case that is one for the drawing
  // outside a page, one for the data source left open and one for the session left open.
  const std::vector<std::pair<Bytes, size_t>> cases = {
      {Cat(Cat(Cat(Cat(Cat(Cat(session, source), page), draw), endPage), closeSource), endSession), 0},
      {Cat(Cat(session, source), draw), 3},                         // outside a page; source and session left open
      {Cat(Cat(Cat(Cat(session, source), page), exec), endPage), 3},  // undefined stream; source, session open
      {Cat(session, session), 2},
  };
  for (const auto& [body, count] : cases) {
    pclxl::Stream st;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(body.data(), body.size(), &st, &error, false)) << error;
    std::vector<std::string> problems = pclxl::CheckStructure(st);
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    // The count is compared for equality, so a new rule in CheckStructure that also fires on these
    // sequences changes the expected numbers here.
    EXPECT_EQ(problems.size(), count) << pclxl::Dump(st) << all;
  }
}

// What a printer of the protocol class refuses in a single operator: an
// attribute the operator does not take or takes once, a value outside its
// enumeration, a paper that is not one of the enumeration.
TEST(Reader, RefusesAttributesAndValuesAPrinterRefuses) {
  const Bytes page = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43};
  // The problem text is a fragment to be found somewhere in the joined output of Check, so a case
  // may raise further problems without failing. An empty text is stricter: no problem at all may
  // be reported.
  const struct {
    const char* name;
    Bytes ops;
    const char* problem;  // empty: none
  } cases[] = {
      {"an A4 page", page, ""},
      {"a custom size in tenths of a millimetre",
       {0xC0, 0, 0xF8, 0x28, 0xD1, 0x34, 0x08, 0x9A, 0x0B, 0xF8, 0x2F, 0xC0, 2, 0xF8, 0x30, 0x43}, ""},
      {"a paper by its name", {0xC0, 0, 0xF8, 0x28, 0xC8, 0xC0, 2, 'A', '4', 0xF8, 0x25, 0x43}, ""},
      {"MediaSize 50", {0xC0, 0, 0xF8, 0x28, 0xC0, 50, 0xF8, 0x25, 0x43}, "MediaSize ubyte 50 is not a paper"},
      {"MediaSize 185, a paper of the family", {0xC0, 0, 0xF8, 0x28, 0xC0, 185, 0xF8, 0x25, 0x43}, ""},
      {"Orientation 4", {0xC0, 4, 0xF8, 0x28, 0xC0, 2, 0xF8, 0x25, 0x43}, "Orientation ubyte 4 is not one of"},
      {"a custom size without units", {0xC0, 0, 0xF8, 0x28, 0xD1, 1, 0, 1, 0, 0xF8, 0x2F, 0x43},
       "do not form one of the allowed sets"},
      {"MediaSize given twice", {0xC0, 0, 0xF8, 0x28, 0xC0, 2, 0xF8, 0x25, 0xC0, 2, 0xF8, 0x25, 0x43},
       "MediaSize given twice"},
      {"PageCopies on BeginPage", {0xC0, 0, 0xF8, 0x28, 0xC0, 2, 0xF8, 0x25, 0xC1, 1, 0, 0xF8, 0x31, 0x43},
       "PageCopies is not an attribute of this operator"},
      {"an attribute id no class has", {0xC0, 1, 0xF8, 0x7E, 0x85}, "attribute 126 is not an attribute"},
      {"ColorSpace 3", {0xC0, 3, 0xF8, 0x03, 0x6A}, "ColorSpace ubyte 3 is not one of"},
      {"ClipMode 2", {0xC0, 2, 0xF8, 0x54, 0x7F}, "ClipMode ubyte 2 is not one of"},
      {"SimplexPageMode 1", {0xC0, 0, 0xF8, 0x28, 0xC0, 2, 0xF8, 0x25, 0xC0, 1, 0xF8, 0x34, 0x43},
       "SimplexPageMode ubyte 1 is not one of"},
      {"CompressMode 5",
       {0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 5, 0xF8, 0x65, 0xB1, 0xFB, 1, 0},
       "CompressMode ubyte 5 is not one of"},
      {"an RGB colour of two components", {0xC8, 0xC0, 2, 1, 2, 0xF8, 0x0B, 0x63}, "RGBColor"},
      {"PageCopies 0", {0xC1, 0, 0, 0xF8, 0x31, 0x44}, "PageCopies uint16 0 is not positive"},
      {"a palette of one-byte entries at depth e4Bit",
       {0xC0, 1, 0xF8, 0x03, 0xC0, 1, 0xF8, 0x02, 0xC8, 0xC0, 2, 0, 255, 0xF8, 0x06, 0x6A}, "PaletteDepth e8Bit"},
      {"text advances that do not match the characters",
       {0xC8, 0xC0, 2, 'a', 'b', 0xF8, 0xAB, 0xC8, 0xC0, 1, 10, 0xF8, 0xAF, 0xA8}, "one advance a character"},
  };
  // Where a case concerns a number, the bytes can be checked by hand: the custom size 0x0834 by
  // 0x0B9A is 2100 by 2970 tenths of a millimetre, which is A4, and the id 0x7E has no name, so it
  // is reported as 126.
  for (const auto& c : cases) {
    pclxl::Stream st;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(c.ops.data(), c.ops.size(), &st, &error, false)) << c.name << ": " << error;
    std::string all;
    for (const auto& p : pclxl::Check(st)) all += p + "\n";
    // An empty problem text starts with its terminator, which is what the test on the first
    // character detects. The googletest macros are built to stand in an if/else without braces, so
    // the else below belongs to this if.
    if (!*c.problem) EXPECT_EQ(all, "") << c.name;
    else EXPECT_NE(all.find(c.problem), std::string::npos) << c.name << ": " << all;
  }
}

// The operator sequences a printer refuses in a whole job.
TEST(Reader, RefusesOperatorSequencesAPrinterRefuses) {
  const Bytes session = {0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0x41};
  const Bytes source = {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
  // Differs from source only in the DataOrg value, 0 in place of 1, which contradicts the ')'
  // binding of the header.
  const Bytes bigEndianSource = {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x00, 0xF8, 0x82, 0x48};
  const Bytes page = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43};
  const Bytes endPage = {0x44}, close = {0x49, 0x42};
  // A stream S1 whose body (after its own header line) is the given bytes.
  auto define = [](Bytes body) {
    // A user stream carries a header line of its own in front of its operators, so that line is
    // part of the data and of its length.
    std::string h = ") HP-PCL XL;2;1\n";
    body.insert(body.begin(), h.begin(), h.end());
    // One byte has to hold the header line (16 bytes) plus the body, so a body may have at most
    // 239 bytes. For the rectangle below, 16 + 12 gives 28.
    const uint8_t n = static_cast<uint8_t>(body.size());
    // The same length is written twice, as the value of attribute 0x8C and as the embedded data
    // length after 0xFA, and the two have to agree. Operator 0x5B opens the definition under the
    // name S1, 0x5C carries the data and 0x5D, appended below, closes it.
    Bytes b = {0xC8, 0xC1, 0x02, 0x00, 'S', '1', 0xF8, 0x8B, 0x5B, 0xC2, n, 0, 0, 0, 0xF8, 0x8C, 0x5C, 0xFA, n, 0, 0, 0};
    b = Cat(b, body);
    b.push_back(0x5D);
    return b;
  };
  const Bytes exec = {0xC8, 0xC1, 0x02, 0x00, 'S', '1', 0xF8, 0x8B, 0x5E};
  const Bytes remove = {0xC8, 0xC1, 0x02, 0x00, 'S', '1', 0xF8, 0x8B, 0x5F};
  const Bytes rect = {0xE1, 0, 0, 0, 0, 10, 0, 10, 0, 0xF8, 0x42, 0xA0};
  // Wraps the parts in an open session and data source and closes both, so that a case lists only
  // what lies between and gets no problem from the frame itself.
  auto job = [&](std::initializer_list<Bytes> parts) {
    Bytes out = Cat(session, source);
    for (const Bytes& p : parts) out = Cat(out, p);
    return Cat(out, close);
  };
  // Several cases are one step away from a valid job: in PopGS without PushGS the first pop has
  // its push and the second has none, and the image that stops short has a SourceHeight of 2 and
  // one block of one row. The drawing inside an image also leaves that image open, which does no
  // harm because only a fragment of the output is looked for.
  const struct {
    const char* name;
    Bytes ops;
    const char* problem;  // empty: none
  } cases[] = {
      {"a stream defined, run in a page and removed there", job({define(rect), page, exec, remove, endPage}), ""},
      {"RemoveStream between pages", job({define(rect), page, exec, endPage, remove}),
       "RemoveStream: outside a page"},
      {"a stream defined twice", job({define(rect), define(rect)}), "stream \"S1\" is already defined"},
      {"a stream removed twice", job({define(rect), page, remove, remove, endPage}), "\"S1\" is not defined"},
      {"what a stream holds is checked where it runs",
       job({define({0xC0, 0, 0xF8, 0x54, 0xC0, 7, 0xF8, 0x28, 0x7F}), page, exec, endPage}),
       "in stream \"S1\""},
      {"a stream that begins a page", job({define(page), page, exec, endPage}), "BeginPage: inside a stream"},
      {"a page outside the data source", Cat(Cat(session, page), Bytes{0x44, 0x42}), "outside an open data source"},
      {"a data source of the other byte order", Cat(Cat(session, bigEndianSource), close),
       "DataOrg does not match the stream's binding"},
      {"PopGS without PushGS", job({page, Bytes{0x61, 0x60, 0x60}, endPage}), "no graphics state was pushed"},
      {"text without a font", job({page, Bytes{0xC8, 0xC0, 1, 'a', 0xF8, 0xAB, 0xA8}, endPage}),
       "no font is set on this page"},
      {"a pattern brush never defined", job({page, Bytes{0xC3, 7, 0, 0xF8, 0x08, 0x63}, endPage}),
       "pattern 7 is not defined"},
      {"an image whose blocks stop short",
       job({page,
            Bytes{0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 1, 0, 0xF8, 0x6C, 0xC1, 2, 0, 0xF8, 0x6B, 0xD1, 1, 0,
                  2, 0, 0xF8, 0x67, 0xB0, 0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1,
                  0xFB, 4, 0, 0, 0, 0, 0xB2},
            endPage}),
       "the blocks do not cover SourceHeight"},
      {"a drawing between the image's blocks",
       job({page,
            Bytes{0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 1, 0, 0xF8, 0x6C, 0xC1, 1, 0, 0xF8, 0x6B, 0xD1, 1, 0,
                  1, 0, 0xF8, 0x67, 0xB0},
            rect, endPage}),
       "inside BeginImage"},
  };
  for (const auto& c : cases) {
    // Unlike the attribute tests, the job is parsed with its header, since the binding that
    // DataOrg is compared with comes from there.
    Bytes bytes = Cat(Header(), c.ops);
    pclxl::Stream st;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(bytes.data(), bytes.size(), &st, &error)) << c.name << ": " << error;
    std::string all;
    for (const auto& p : pclxl::CheckStructure(st)) all += p + "\n";
    if (!*c.problem) EXPECT_EQ(all, "") << c.name;
    else EXPECT_NE(all.find(c.problem), std::string::npos) << c.name << ": " << all << pclxl::Dump(st);
  }
}

TEST(Decompress, RunLengthAndDeltaRow) {
  Bytes out;
  // A control byte above 0x80 repeats the next byte 257 minus itself times, so 0xFE gives three
  // 7s; 0x01 copies the next two bytes. The length passed is 5, so the decoder is not given the
  // final 0x80.
  ASSERT_TRUE(pclxl::DecodeRLE(Bytes({0xFE, 7, 0x01, 1, 2, 0x80}).data(), 5, 5, &out));
  EXPECT_EQ(out, Bytes({7, 7, 7, 1, 2}));
  out.clear();
  // The run yields three bytes and the input ends with two still to come.
  EXPECT_FALSE(pclxl::DecodeRLE(Bytes({0xFE, 7}).data(), 2, 5, &out)) << "short input";
  out.clear();
  // 0xF0 asks for 257 - 240 = 17 copies where 5 bytes are expected.
  EXPECT_FALSE(pclxl::DecodeRLE(Bytes({0xF0, 7}).data(), 2, 5, &out)) << "run past the expected size";

  // Row 1: replace 2 bytes at offset 1; row 2: offset 31 + extension 255, 2 (= 288).
  Bytes delta = {3, 0, 0x21, 0xAA, 0xBB};
  // The seed starts empty and must still serve for rows of 300 bytes; the decoder leaves the last
  // row in it.
  Bytes seed;
  std::string error;
  out.clear();
  // The first two bytes say that three bytes of commands follow. In the command 0x21 the top three
  // bits are the replacement count less one (1, so two bytes) and the low five bits the offset
  // (1), which puts 0xAA at 1 and 0xBB at 2.
  ASSERT_TRUE(pclxl::DecodeDeltaRows(delta.data(), delta.size(), 1, 300, &seed, &out, &error)) << error;
  EXPECT_EQ(out[1], 0xAA);
  EXPECT_EQ(out[2], 0xBB);
  out.clear();
  // Row 2 holds four command bytes. In 0x1F the count is one byte and the offset 31, the largest
  // five bits can hold, which means that offset bytes follow; a 255 is added and continues, and
  // the 2 is added and ends it.
  delta = {3, 0, 0x21, 0xAA, 0xBB, 4, 0, 0x1F, 255, 2, 0xCC};
  // Without this the last row of the previous call would be the starting row of this one, and the
  // check on the carried seed would prove nothing.
  seed.clear();
  ASSERT_TRUE(pclxl::DecodeDeltaRows(delta.data(), delta.size(), 2, 300, &seed, &out, &error)) << error;
  // The command of row 2 touches byte 288 alone, so 0xAA at byte 1 can only have come from row 1.
  EXPECT_EQ(out[300 + 1], 0xAA) << "the seed carries into the next row";
  EXPECT_EQ(out[300 + 288], 0xCC);
  seed.clear();
  out.clear();
  // The same commands with rows of 100 bytes: offset 288 lies outside the row, and the decoder
  // must refuse rather than write there.
  EXPECT_FALSE(pclxl::DecodeDeltaRows(delta.data(), delta.size(), 2, 100, &seed, &out, &error))
      << "replacement past the row width";
}

TEST(Decompress, JpegBlock) {
  // Both sizes go into the operator bytes below as the low byte of a uint16 with a zero high byte,
  // so they must stay at 255 or less. Being constants, they need no cast in the braced lists.
  const int w = 64, h = 16;
  Bytes rgb(w * h * 3);
  // A smooth gradient, which JPEG keeps closely. The largest values are 63 * 4 = 252 and 15 * 16 =
  // 240, so no channel wraps and makes a hard edge.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      rgb[(y * w + x) * 3] = static_cast<uint8_t>(x * 4);
      rgb[(y * w + x) * 3 + 1] = static_cast<uint8_t>(y * 16);
      rgb[(y * w + x) * 3 + 2] = 128;
    }
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // libjpeg needs the error handler in place before jpeg_create_compress, which may already report
  // through it. The standard handler ends the process on a fatal error.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  // With a null buffer and size 0, jpeg_mem_dest lets libjpeg allocate and grow the output, and
  // the caller has to free it.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it is set first; the quality comes after, since this
  // call would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
  // packed row of w * 3 bytes.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = rgb.data() + c.next_scanline * w * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  // The buffer pointer and size are final only once the compression is finished, so they are read
  // after this call.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The data is copied out before the library's buffer is released.
  Bytes jpeg(mem, mem + size);
  free(mem);

  // A single block with CompressMode 2 covers the whole image: its BlockHeight and the
  // SourceHeight are both h. The stream stops at 0xFA so that the four length bytes and the JPEG
  // data can follow.
  Bytes s = {0xC0, 2, 0xF8, 0x03, 0x6A,  // RGB
             0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, w, 0, 0xF8, 0x6C, 0xC1, h, 0, 0xF8, 0x6B,
             0xD1, w, 0, h, 0, 0xF8, 0x67, 0xB0,
             0xC1, 0, 0, 0xF8, 0x6D, 0xC1, h, 0, 0xF8, 0x63, 0xC0, 2, 0xF8, 0x65, 0xB1, 0xFA};
  // The four-byte length form is used because a JPEG of this size need not fit the one-byte form.
  uint32_t n = static_cast<uint32_t>(jpeg.size());
  s.insert(s.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                     static_cast<uint8_t>(n >> 24)});
  s = Cat(s, jpeg);
  s.push_back(0xB2);
  pclxl::Stream st;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(s.data(), s.size(), &st, &error, false)) << error;
  EXPECT_TRUE(pclxl::Check(st).empty());
  std::vector<pclxl::Raster> rasters;
  ASSERT_TRUE(pclxl::DecodeRasters(st, &rasters, &error)) << error;
  ASSERT_EQ(rasters.size(), 1u);
  // 64 * 16 * 3 = 3072 bytes: the rows come back without padding, so they can be compared with rgb
  // index by index.
  ASSERT_EQ(rasters[0].pixels.size(), rgb.size());
  double mse = 0;
  // JPEG is lossy, so the pixels are compared by their mean squared error. The subtraction is done
  // in int, so a negative difference doesn't wrap.
  for (size_t i = 0; i < rgb.size(); ++i) mse += std::pow(rasters[0].pixels[i] - rgb[i], 2);
  mse /= rgb.size();
  // The floor of 1e-9 avoids a division by zero on an exact match. The limit of 30 dB corresponds
  // to a mean squared error of about 65, or roughly 8 levels a channel.
  double psnr = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
  EXPECT_GT(psnr, 30.0);
}

TEST(Decompress, RasterBlocksMustCoverTheImage) {
  // An 8-bit grey image of 2 rows with a single 1-row uncompressed block.
  Bytes s = {0xC0, 1, 0xF8, 0x03, 0x6A,
             0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 4, 0, 0xF8, 0x6C, 0xC1, 2, 0, 0xF8, 0x6B,
             0xD1, 4, 0, 2, 0, 0xF8, 0x67, 0xB0,
             0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1, 0xFB, 4, 1, 2, 3, 4,
             0xB2};
  pclxl::Stream st;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(s.data(), s.size(), &st, &error, false)) << error;
  std::vector<pclxl::Raster> rasters;
  EXPECT_FALSE(pclxl::DecodeRasters(st, &rasters, &error));
  // The message has to name SourceHeight, so a refusal for some other reason doesn't pass as this
  // one.
  EXPECT_NE(error.find("SourceHeight"), std::string::npos) << error;
}

// Bytes of clip and path operators (low byte first) for the clip model.
namespace clipops {
// Writes left, top, right and bottom as a sint16 box, then the operator. With region set it adds
// attribute 0x53 with value 0, the interior, which the clip rectangle operator takes and the path
// and paint operators don't.
Bytes Box(uint8_t op, int l, int t, int r, int b, bool region = false) {
  Bytes out = {0xE3};
  // The casts keep the low 16 bits in two's complement, so a negative coordinate is written
  // correctly: -1 becomes FF FF.
  for (int v : {l, t, r, b}) out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  out.insert(out.end(), {0xF8, 0x42});
  if (region) out.insert(out.end(), {0xC0, 0, 0xF8, 0x53});
  out.push_back(op);
  return out;
}
// ClipRect sets the clip by itself, while RectPath only adds to the current path and has no effect
// on the clip until kReplace or kIntersect follows.
Bytes ClipRect(int l, int t, int r, int b) { return Box(0x68, l, t, r, b, true); }
Bytes RectPath(int l, int t, int r, int b) { return Box(0xA1, l, t, r, b); }
// Mode 1 selects the even-odd rule; without a Mode the cases below get the non-zero winding rule.
Bytes Mode(uint8_t m) { return {0xC0, m, 0xF8, 0x54, 0x7F}; }
const Bytes kReplace = {0xC0, 0, 0xF8, 0x53, 0x62};
const Bytes kIntersect = {0xC0, 0, 0xF8, 0x53, 0x67};
// The same operator as kIntersect with the region set to 1, the exterior, which the clip model
// refuses.
const Bytes kExterior = {0xC0, 1, 0xF8, 0x53, 0x67};
const Bytes kPage = {0x69}, kNewPath = {0x85}, kPaint = {0x86}, kPush = {0x61}, kPop = {0x60}, kClose = {0x84};
Bytes Cursor(int x, int y) {
  return {0xD3, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
          static_cast<uint8_t>(y >> 8), 0xF8, 0x4C, 0x6B};
}
// LineRelPath with signed-byte deltas.
Bytes LineRel(std::vector<std::pair<int, int>> deltas) {
  // The data length after 0xFB is one byte and each delta takes two, so a call can hold at most
  // 127 deltas, each from -128 to 127. A delta of -8 is written as 0xF8.
  Bytes out = {0xC1, static_cast<uint8_t>(deltas.size()), 0, 0xF8, 0x4D, 0xC0, 1, 0xF8, 0x50, 0x9D, 0xFB,
               static_cast<uint8_t>(2 * deltas.size())};
  for (auto [x, y] : deltas) out.insert(out.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y)});
  return out;
}
// The offset adds to the origin already in force: (2, 3) followed by (1, 1) leaves it at (3, 4),
// until kDefaultCTM returns it to the page's corner.
Bytes Origin(int x, int y) {
  return {0xD3, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
          static_cast<uint8_t>(y >> 8), 0xF8, 0x2A, 0x75};
}
const Bytes kDefaultCTM = {0x74};
// Order matters here as in a job: the operators take effect in the order in which the parts are
// listed.
Bytes All(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out = Cat(out, p);
  return out;
}
}  // namespace clipops

// The clip model: what each clip operator leaves in force over an 8 x 8
// window, by pixel centres ('#' inside).
TEST(ClipModel, ClipOperatorsOverAWindow) {
  using namespace clipops;
  // The rows follow from pixel centres. For the triangle a pixel is inside when (x + 0.5) + (y +
  // 0.5) < 8, so row 0 has 7 pixels and a centre exactly on the slanted edge is out. In the page
  // origin case the clip is x 2 to 6, y 3 to 6, the path moved to (3, 4) cuts it to x 3 to 6, y 4
  // to 6, and the last path, back at the corner, cuts x at 5.
  const struct {
    const char* name;
    Bytes ops;
    std::vector<std::string> rows;
  } cases[] = {
      {"the page clip", {}, {"########", "########", "########", "########", "########", "########", "########",
                             "########"}},
      {"a clip rectangle", ClipRect(2, 1, 6, 3),
       {"........", "..####..", "..####..", "........", "........", "........", "........", "........"}},
      {"a clip rectangle replaces the last one", All({ClipRect(0, 0, 2, 2), ClipRect(4, 4, 8, 8)}),
       {"........", "........", "........", "........", "....####", "....####", "....####", "....####"}},
      {"a clip rectangle cut by the intersection with a rectangle path",
       All({ClipRect(0, 0, 6, 6), RectPath(4, 2, 8, 8), kIntersect}),
       {"........", "........", "....##..", "....##..", "....##..", "....##..", "........", "........"}},
      {"overlapping rectangles by the non-zero winding rule",
       All({kNewPath, RectPath(0, 0, 4, 4), RectPath(2, 2, 6, 6), kReplace}),
       {"####....", "####....", "######..", "######..", "..####..", "..####..", "........", "........"}},
      {"overlapping rectangles by the even-odd rule",
       All({Mode(1), kNewPath, RectPath(0, 0, 4, 4), RectPath(2, 2, 6, 6), kReplace}),
       {"####....", "####....", "##..##..", "##..##..", "..####..", "..####..", "........", "........"}},
      {"the page clip again", All({ClipRect(2, 1, 6, 3), kPage}),
       {"########", "########", "########", "########", "########", "########", "########", "########"}},
      {"PopGS brings back the clip saved by PushGS", All({ClipRect(0, 0, 4, 8), kPush, ClipRect(0, 0, 1, 1), kPop}),
       {"####....", "####....", "####....", "####....", "####....", "####....", "####....", "####...."}},
      {"a triangle of relative lines", All({kNewPath, Cursor(0, 0), LineRel({{8, 0}, {-8, 8}}), kClose, kReplace}),
       {"#######.", "######..", "#####...", "####....", "###.....", "##......", "#.......", "........"}},
      {"a painted path is not the next clip's path",
       All({kNewPath, RectPath(0, 0, 8, 8), kPaint, ClipRect(0, 0, 4, 4), RectPath(2, 2, 8, 8), kIntersect}),
       {"........", "........", "..##....", "..##....", "........", "........", "........", "........"}},
      {"user coordinates moved by the page origin, until the page's own come back",
       All({Origin(2, 3), ClipRect(0, 0, 4, 3), Origin(1, 1), RectPath(0, 0, 8, 8), kIntersect, kDefaultCTM,
            RectPath(0, 0, 5, 8), kIntersect}),
       {"........", "........", "........", "........", "...##...", "...##...", "........", "........"}},
      {"a clip path is used once",
       All({kNewPath, RectPath(0, 0, 6, 6), kReplace, RectPath(2, 2, 8, 8), kIntersect}),
       {"........", "........", "..####..", "..####..", "..####..", "..####..", "........", "........"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pclxl::Stream st;
    std::string error;
    ASSERT_TRUE(pclxl::Parse(c.ops.data(), c.ops.size(), &st, &error, false)) << error;
    // The operators of a case must also pass Check, which keeps the byte helpers above honest
    // about the attributes each operator takes.
    EXPECT_TRUE(pclxl::Check(st).empty());
    std::vector<uint8_t> inside;
    // Passing the number of operations as upTo applies all of them; the page clip case has none
    // and gets the state at the start.
    ASSERT_TRUE(pclxl::ClipInForce(st, st.operations.size(), {0, 0, 8, 8}, &inside, &error)) << error;
    std::vector<std::string> rows;
    for (int y = 0; y < 8; ++y) {
      // Turning the mask into text makes a mismatch readable as a picture in the failure message.
      std::string row;
      for (int x = 0; x < 8; ++x) row += inside[size_t(y * 8 + x)] ? '#' : '.';
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// The window may lie anywhere on the page; operators the model cannot
// follow are reported, not guessed.
TEST(ClipModel, OffsetWindowAndWhatIsNotFollowed) {
  using namespace clipops;
  // The rectangle covers x 100 and 101 on row 200. Right and bottom edges are exclusive, so in a
  // window from x 99 the first row reads 0 1 1 0 and row 201 is empty.
  Bytes ops = All({ClipRect(100, 200, 102, 201)});
  pclxl::Stream st;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(ops.data(), ops.size(), &st, &error, false)) << error;
  std::vector<uint8_t> inside;
  ASSERT_TRUE(pclxl::ClipInForce(st, 1, {99, 200, 4, 2}, &inside, &error)) << error;
  EXPECT_EQ(inside, (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0}));
  // With upTo 0 the clip rectangle has not been applied yet, so the page clip holds and the whole
  // window is inside.
  ASSERT_TRUE(pclxl::ClipInForce(st, 0, {99, 200, 4, 2}, &inside, &error)) << "before the clip rectangle";
  EXPECT_EQ(inside, std::vector<uint8_t>(8, 1));
  // A page scale of 1 changes nothing.
  ops = Cat({0xD5, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0xF8, 0x2B, 0x77}, ClipRect(100, 200, 102, 201));
  ASSERT_TRUE(pclxl::Parse(ops.data(), ops.size(), &st, &error, false)) << error;
  // The scale is now operation 0 and the clip rectangle operation 1, so upTo has to be 2 to
  // include both.
  ASSERT_TRUE(pclxl::ClipInForce(st, 2, {99, 200, 4, 2}, &inside, &error)) << error;
  EXPECT_EQ(inside, (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0}));
  // All of these parse; the refusal must come from the clip model. The last two carry a single
  // ubyte where a box or a point is expected, so the model has to look at the type before it uses
  // the elements.
  const struct {
    const char* name;
    Bytes ops;
  } refused[] = {
      {"an exterior region", All({RectPath(0, 0, 1, 1), kExterior})},
      {"a Bézier path", {0xC1, 1, 0, 0xF8, 0x4D, 0xC0, 1, 0xF8, 0x50, 0x95, 0xFB, 6, 1, 1, 2, 2, 3, 3}},
      {"a page scale of 2", {0xD5, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0xF8, 0x2B, 0x77}},
      {"a page rotation", {0xC1, 90, 0, 0xF8, 0x29, 0x76}},
      {"PopGS without PushGS", kPop},
      // A clip rectangle whose BoundingBox is one number, not four.
      {"a bounding box of another type", {0xC0, 0, 0xF8, 0x42, 0xC0, 0, 0xF8, 0x53, 0x68}},
      {"a point of another type", {0xC0, 0, 0xF8, 0x4C, 0x6B}},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(pclxl::Parse(r.ops.data(), r.ops.size(), &st, &error, false)) << error;
    // Cleared so that the message found afterwards was written by ClipInForce for this case.
    error.clear();
    EXPECT_FALSE(pclxl::ClipInForce(st, st.operations.size(), {0, 0, 2, 2}, &inside, &error));
    EXPECT_FALSE(error.empty());
  }
}

// The reader draws a job as a printer does: the paper, the page transform
// (a quarter turn is counter-clockwise on the sheet), fills, pictures and
// the clip.
TEST(Render, DrawsPapersTransformsFillsPicturesAndClips) {
  using namespace clipops;
  // The unit of measure is 100 an inch, so coordinates in the job are device dots at 100 dpi.
  const Bytes session = {0xC0, 0x00, 0xF8, 0x86, 0xD1, 100, 0, 100, 0, 0xF8, 0x89, 0x41,
                         0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
  const Bytes a4 = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43};
  const Bytes a4Landscape = {0xC0, 0x01, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43};
  const Bytes black = {0xC0, 0, 0xF8, 0x09, 0x63};
  // Operator 0xA0 paints the rectangle at once with the brush, where RectPath uses 0xA1 to add it
  // to the path.
  auto rect = [](int l, int t, int r, int b) { return Box(0xA0, l, t, r, b); };
  const Bytes turn = {0xC3, 90, 0, 0xF8, 0x29, 0x76};
  // A grey picture of two pixels (black, white) 20 x 10 dots at the cursor.
  const Bytes picture = {0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 2, 0, 0xF8, 0x6C, 0xC1, 1, 0, 0xF8, 0x6B,
                         0xD1, 20, 0, 10, 0, 0xF8, 0x67, 0xB0, 0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63,
                         0xC0, 0, 0xF8, 0x65, 0xB1, 0xFB, 4, 0, 255, 0, 0, 0xB2};
  // 204 is 0xCC, the raster operation that copies the source, so the black brush still in force
  // plays no part in the picture.
  const Bytes copySource = {0xC0, 204, 0xF8, 0x2C, 0x7B};
  // Each part is drawn in its own area, and kDefaultCTM removes the origin and the turn before the
  // next one. The clip rectangle comes last because it would cut everything drawn after it. The
  // second page is empty and serves to check the landscape size.
  Bytes job = Cat(Header(), All({session, a4, black, rect(10, 10, 20, 20), Origin(100, 200), turn,
                                 rect(0, 0, 30, 10), kDefaultCTM, Origin(300, 300), Cursor(0, 0), copySource,
                                 picture, kDefaultCTM, ClipRect(400, 400, 405, 500), rect(390, 390, 500, 500),
                                 Bytes{0x44}, a4Landscape, Bytes{0x44, 0x49, 0x42}}));
  pclxl::Stream st;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(job.data(), job.size(), &st, &error)) << error;
  // The same probes are read at full and at half resolution. They lie inside their areas, away
  // from the edges, so a halved pixel doesn't mix two colours.
  for (int divisor : {1, 2}) {
    SCOPED_TRACE(divisor);
    std::vector<pclxl::Sheet> sheets;
    ASSERT_TRUE(pclxl::RenderSheets(st, divisor, &sheets, &error)) << error;
    ASSERT_EQ(sheets.size(), 2u);
    // The paper size is rounded up to whole dots and then to whole pixels: 210 mm at 100 dpi is
    // 826.8, so 827 dots, and with a divisor of 2 that makes 414 pixels.
    EXPECT_EQ(sheets[0].width, (827 + divisor - 1) / divisor) << "A4 at 100 dpi";
    EXPECT_EQ(sheets[0].height, (1170 + divisor - 1) / divisor);
    EXPECT_EQ(sheets[1].width, sheets[0].height) << "the landscape sheet lies turned";
    // Takes device dots and converts them to sheet pixels, so the expectations read in the
    // coordinates of the job.
    auto at = [&](int x, int y) { return sheets[0].At(x / divisor, y / divisor); };
    EXPECT_EQ(at(12, 12), 0);
    EXPECT_EQ(at(22, 12), 255);
    // Turned a quarter: the rectangle's x runs up from the origin, its y
    // to the right.
    EXPECT_EQ(at(104, 180), 0);
    EXPECT_EQ(at(104, 205), 255) << "nothing below the origin";
    EXPECT_EQ(at(120, 180), 255) << "ten dots wide only";
    // Two source pixels are stretched over 20 dots, so the black one covers x 300 to 310 and the
    // white one x 310 to 320.
    EXPECT_EQ(at(304, 304), 0) << "the picture's black pixel";
    EXPECT_EQ(at(314, 304), 255) << "its white pixel";
    // The rectangle starts at 390 but the clip lets through only x 400 to 405, so 402 is painted
    // and 395 is not.
    EXPECT_EQ(at(402, 450), 0) << "inside the clip";
    EXPECT_EQ(at(395, 450), 255) << "outside the clip";
  }
  // What it does not draw is said.
  Bytes arc = Cat(Header(), All({session, a4, Box(0xA2, 0, 0, 10, 10), Bytes{0x44, 0x49, 0x42}}));
  // The parse succeeds; the refusal belongs to the drawing, and its message has to name the
  // operator.
  ASSERT_TRUE(pclxl::Parse(arc.data(), arc.size(), &st, &error)) << error;
  std::vector<pclxl::Sheet> sheets;
  EXPECT_FALSE(pclxl::RenderSheets(st, 4, &sheets, &error));
  EXPECT_NE(error.find("RoundRectangle"), std::string::npos) << error;
}

// Numbers past what a page holds are read without a fault: a rectangle
// reaching 10^18 dots is drawn cut to its sheet, and a raster whose
// StartLine is not a number is refused for its type.
TEST(Render, NumbersPastThePageAreCutOrRefused) {
  using namespace clipops;
  // Copies the float's bytes in the order of the host, which is the low-byte-first order the
  // stream needs when the host is little-endian.
  auto real = [](float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    return Bytes(b, b + 4);
  };
  const Bytes session = {0xC0, 0x00, 0xF8, 0x86, 0xD1, 100, 0, 100, 0, 0xF8, 0x89, 0x41,
                         0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
  const Bytes a4 = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43};
  const Bytes black = {0xC0, 0, 0xF8, 0x09, 0x63};
  // Left and top are 10, right and bottom 1e18, far outside what a 32-bit pixel coordinate can
  // hold, so the reader has to cut the box before it converts it.
  Bytes huge = Cat(Cat(Cat(Cat(Bytes{0xE5}, real(10)), real(10)), real(1e18f)), real(1e18f));
  huge.insert(huge.end(), {0xF8, 0x42, 0xA0});
  Bytes job = Cat(Header(), All({session, a4, black, huge, Bytes{0x44, 0x49, 0x42}}));
  pclxl::Stream st;
  std::string error;
  ASSERT_TRUE(pclxl::Parse(job.data(), job.size(), &st, &error)) << error;
  std::vector<pclxl::Sheet> sheets;
  ASSERT_TRUE(pclxl::RenderSheets(st, 4, &sheets, &error)) << error;
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].At(sheets[0].width - 1, sheets[0].height - 1), 0) << "the rectangle runs off the sheet";
  // At a divisor of 4 this pixel covers dots 0 to 3, which lie before the rectangle's corner at
  // 10.
  EXPECT_EQ(sheets[0].At(0, 0), 255);

  // The NaN stands in the StartLine of a ReadImage that is otherwise in order: one row,
  // uncompressed, 4 bytes of data.
  Bytes nan = Cat(Bytes{0xC5}, real(std::nanf("")));
  nan.insert(nan.end(), {0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1, 0xFB, 4, 0, 0, 0, 0});
  const Bytes image = {0xC0, 0, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 2, 0, 0xF8, 0x6C, 0xC1, 1, 0, 0xF8, 0x6B,
                       0xD1, 20, 0, 10, 0, 0xF8, 0x67, 0xB0};
  job = Cat(Header(), All({session, a4, image, nan, Bytes{0xB2, 0x44, 0x49, 0x42}}));
  ASSERT_TRUE(pclxl::Parse(job.data(), job.size(), &st, &error)) << error;
  EXPECT_FALSE(pclxl::Check(st).empty()) << "a real StartLine";
  // Value::Int reads a NaN as 0, because both of its range comparisons are false, and 0 is where
  // the first block belongs. The wrong type is for Check to report, not for the sequence check.
  EXPECT_TRUE(pclxl::CheckStructure(st).empty()) << "the rows start at line 0 as far as the sequence goes";
}

}  // namespace
