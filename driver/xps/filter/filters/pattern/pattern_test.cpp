/*
 * Tests the shrinking of tile viewports at two levels. The first tests feed texts and small image
 * bytes straight to the two free functions; the fixture builds a three-page package, sends it
 * through a pipeline that names only this filter and reads the output parts back. The pages and
 * the dictionary stay the same for each run and only the job ticket changes, so the tests can
 * compare what the option does.
 */
#include <gtest/gtest.h>

#include "page_test_support.h"
#include "pattern_filter.h"

using namespace pagetest;

namespace {

// Encodes in two passes: for a null buffer libpng only reports the size, then it fills a string of
// that size. The first byte of each pixel is 200 and the others stay 0, the alpha of an RGBA image
// included.
std::string PngOf(int format, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(image), 0);
  for (size_t i = 0; i < px.size(); i += PNG_IMAGE_PIXEL_SIZE(format)) px[i] = 200;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A little-endian TIFF header with one directory of SHORT entries (tag,
// value); `bitsAt` puts BitsPerSample as four values behind the directory.
std::string Tiff(std::vector<std::pair<int, int>> entries, bool bitsAt = false) {
  std::string b = "II";
  auto u16 = [&](int v) { b.push_back(static_cast<char>(v & 0xFF)), b.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u16(42);
  u32(8);
  u16(static_cast<int>(entries.size()));
  // Offset of the first byte behind the directory: header, entry count, 12 bytes an entry and the
  // link to a next directory. Four entries give 8 + 2 + 48 + 4 = 62.
  size_t after = 8 + 2 + entries.size() * 12 + 4;
  for (auto [tag, value] : entries) {
    u16(tag);
    u16(3);
    // An entry has four bytes for its value. Four SHORTs take eight, so the entry holds their
    // offset instead; a single SHORT fits and stands in the first two bytes, padded with zero.
    if (bitsAt && tag == 258) {
      u32(4);
      u32(static_cast<uint32_t>(after));
    } else {
      u32(1);
      u16(value);
      u16(0);
    }
  }
  u32(0);
  if (bitsAt)
    for (int i = 0; i < 4; ++i) u16(8);
  return b;
}

// Dividing 0.004 and 0.008 by 8 would put the smaller below 0.001, so both are divided by 4 and
// keep their ratio. The position comes back as the text it was, without decimals, and an empty
// field is skipped, which makes 5,6,,8,24 a text of four fields.
TEST(Pattern, ShrinkViewportText) {
  struct Case {
    const char16_t *in, *out;
    HRESULT hr;
  } cases[] = {
      {u"0,0,16,16", u"0,0,2.000000,2.000000", S_OK},
      {u"0,0,0.004,0.008", u"0,0,0.001000,0.002000", S_OK},
      {u"5,6,,8,24", u"5,6,1.000000,3.000000", S_OK},
      {u"0,0,0,16", u"0,0,0,16", S_FALSE},
      {u"0,0,16", u"0,0,16", S_FALSE},
      {u"0,0,16,16,1", u"0,0,16,16,1", S_FALSE},
      {u"0,0,nan,16", u"0,0,nan,16", S_FALSE},
      {u"0,0,-8,16", u"0,0,-8,16", S_FALSE},
  };
  for (const Case& c : cases) {
    std::u16string v = c.in;
    EXPECT_EQ(xpsfilters::ShrinkViewportText(&v), c.hr);
    EXPECT_EQ(v, c.out);
  }
}

TEST(Pattern, ImagePixelFormat) {
  std::string onebit = PngOf(PNG_FORMAT_RGBA, 1, 1);
  // The signature, the chunk's length and type, and width and height take 8 bytes each, which puts
  // these two fields at 24 and 25. The chunk's checksum is not renewed, so the case needs a
  // function that reads the header without verifying it.
  onebit[24] = 1;  // bit depth
  onebit[25] = 3;  // palette
  // In the TIFF cases tag 258 is bits per sample, 277 samples per pixel, 262 the photometric
  // interpretation and 338 the extra samples. The explicit lengths keep the NULs inside the
  // literals.
  struct Case {
    const char* name;
    std::string bytes;
    int format;
  } cases[] = {
      {"png rgba", PngOf(PNG_FORMAT_RGBA, 4, 4), xpsfilters::kPixelFormat32bppARGB},
      {"png rgb", PngOf(PNG_FORMAT_RGB, 4, 4), 0},
      {"png grey", PngOf(PNG_FORMAT_GRAY, 4, 4), 0},
      {"png 1-bit palette", onebit, xpsfilters::kPixelFormat1bppIndexed},
      {"tiff bilevel", Tiff({{258, 1}, {277, 1}, {262, 0}}), xpsfilters::kPixelFormat1bppIndexed},
      {"tiff rgba", Tiff({{258, 8}, {277, 4}, {262, 2}, {338, 2}}, true), xpsfilters::kPixelFormat32bppARGB},
      {"tiff rgb", Tiff({{258, 8}, {277, 3}, {262, 2}}, true), 0},
      {"tiff directory past the end", std::string("II*\0\xff\xff\0\0", 8), 0},
      {"jpeg", std::string("\xff\xd8\xff\xe0", 4), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(xpsfilters::ImagePixelFormat(c.bytes), c.format) << c.name;
}

class PatternJob : public ::testing::Test {
 protected:
  // Page 1 has a brush to shrink and the dictionary's, page 2 three brushes that must keep their
  // viewports (no alpha, another tile mode, no viewport at all), page 3 the dictionary's alone.
  // The dictionary's tile is 32 x 16 and not 16 x 16, so its result cannot be taken for a page's.
  PatternJob() {
    package_.resources["/Resources/argb.png"] = {"image/png", PngOf(PNG_FORMAT_RGBA, 4, 4)};
    package_.resources["/Resources/rgb.png"] = {"image/png", PngOf(PNG_FORMAT_RGB, 4, 4)};
    package_.resources["/Resources/shared.dict"] = {
        kDictionaryType,
        std::string("<ResourceDictionary xmlns=\"") + kXpsNs +
            "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
            "<ImageBrush x:Key=\"tile\" Viewport=\"0,0,32,16\" ImageSource=\"/Resources/argb.png\" TileMode=\"Tile\" "
            "Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\"/></ResourceDictionary>"};
    auto brush = [](const std::string& image, const std::string& tile) {
      return "<Path Data=\"M 0,0 L 400,0 400,400 0,400 Z\"><Path.Fill><ImageBrush Viewport=\"0,0,16,16\" "
             "ImageSource=\"" + image + "\" TileMode=\"" + tile +
             "\" Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>";
    };
    std::string withDict = "<Canvas><Canvas.Resources><ResourceDictionary Source=\"../../../Resources/shared.dict\"/>"
                           "</Canvas.Resources><Path Data=\"M 400,400 L 800,400 800,800 Z\" Fill=\"{StaticResource tile}\"/>"
                           "</Canvas>";
    std::vector<std::string> all = {"/Resources/argb.png", "/Resources/rgb.png", "/Resources/shared.dict"};
    package_.docs.push_back(
        {{{FixedPage(brush("/Resources/argb.png", "Tile") + withDict), all},
          {FixedPage(brush("/Resources/rgb.png", "Tile") + brush("/Resources/argb.png", "FlipX") +
                     "<Path Data=\"M 0,0 L 9,9\" Stroke=\"#FF000000\" FixedPage.NavigateUri=\"http://example.com/?a=1&amp;b=2\"><Path.Fill><ImageBrush "
                     "ImageSource=\"/Resources/argb.png\" Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" "
                     "ViewportUnits=\"Absolute\" TileMode=\"Tile\"/></Path.Fill></Path>"),
           all},
          {FixedPage(withDict), all}}});
  }
  HRESULT Run(const std::string& ticket) {
    package_.jobTicket = ticket;
    // EXPECT, since ASSERT returns without a value and so works only in a void function.
    EXPECT_EQ(Build(In(), package_), S_OK);
    return xpspipe::Pipeline(xpstest::Job(In(), Out(), {"pattern"})).Run();
  }
  std::string In() const { return (dir_.path() / "in.xps").string(); }
  std::string Out() const { return (dir_.path() / "out.xps").string(); }
  Package package_;
  xpstest::TempDir dir_;
};

TEST_F(PatternJob, FineShrinksTiledBitmapBrushes) {
  ASSERT_EQ(Run(xpstest::Ticket(Feature("JobQZdmPrintQualityPattern", "Fine"))), S_OK);
  xpstest::CheckWithOutsideTools(dir_, Out());
  plat::xps::PackageReader r;
  ASSERT_EQ(r.Open(Out()), S_OK);
  const auto& pages = r.Info().documents.at(0).pages;
  ASSERT_EQ(pages.size(), 3u);
  std::string p1, p2, p3;
  ASSERT_EQ(r.ReadPart(pages[0].part, &p1), S_OK);
  ASSERT_EQ(r.ReadPart(pages[1].part, &p2), S_OK);
  ASSERT_EQ(r.ReadPart(pages[2].part, &p3), S_OK);
  // The viewport moves to the end of the start tag, shrunk for the tiled ARGB brush only.
  EXPECT_NE(p1.find("TileMode=\"Tile\" Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" "
                    "Viewport=\"0,0,2.000000,2.000000\"/>"),
            std::string::npos)
      << p1;
  // The image without alpha keeps its tile size, yet its viewport has moved as well: the page was
  // re-emitted and this brush left out for its format.
  EXPECT_NE(p2.find("ImageSource=\"/Resources/rgb.png\" TileMode=\"Tile\" Viewbox=\"0,0,4,4\" "
                    "ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" Viewport=\"0,0,16,16\"/>"),
            std::string::npos)
      << p2;
  EXPECT_NE(p2.find("TileMode=\"FlipX\" Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" "
                    "Viewport=\"0,0,16,16\"/>"),
            std::string::npos);
  // A brush without a viewport gets none.
  EXPECT_EQ(p2.find("Viewport=\"\""), std::string::npos) << p2;
  // The shared dictionary: one rewritten part for pages 1 and 3, the source
  // renamed, the original gone from both pages.
  auto dicts = [](const plat::xps::PageInfo& p) {
    // Takes the original's name as well as a rewritten one, so a list of exactly one entry shows
    // that the original was replaced, not joined by a copy.
    std::vector<std::string> d;
    for (const std::string& s : p.resources)
      if (s.find("RD_") != std::string::npos || s.find(".dict") != std::string::npos) d.push_back(s);
    return d;
  };
  ASSERT_EQ(dicts(pages[0]).size(), 1u);
  // The same name on both pages shows one shared part instead of one written for each page.
  EXPECT_EQ(dicts(pages[0]), dicts(pages[2]));
  std::string name = dicts(pages[0])[0];
  EXPECT_NE(name.find("/QZPattern_RD_"), std::string::npos) << name;
  EXPECT_NE(p3.find("Source=\"" + name + "\""), std::string::npos) << p3;
  std::string dict;
  ASSERT_EQ(r.ReadPart(name, &dict), S_OK);
  EXPECT_NE(dict.find("Viewport=\"0,0,4.000000,2.000000\"/>"), std::string::npos) << dict;
}

TEST_F(PatternJob, CoarseOrNoOptionLeavesPagesAlone) {
  for (const std::string& t :
       {xpstest::Ticket(Feature("JobQZdmPrintQualityPattern", "Coarse")), xpstest::Ticket("")}) {
    ASSERT_EQ(Run(t), S_OK);
    plat::xps::PackageReader in, out;
    ASSERT_EQ(in.Open(In()), S_OK);
    ASSERT_EQ(out.Open(Out()), S_OK);
    for (size_t i = 0; i < 3; ++i) {
      std::string a, b;
      ASSERT_EQ(in.ReadPart(in.Info().documents[0].pages[i].part, &a), S_OK);
      ASSERT_EQ(out.ReadPart(out.Info().documents[0].pages[i].part, &b), S_OK);
      // Byte for byte, because a page re-emitted without any shrinking would already differ: its
      // viewports would have moved to the end of their tags.
      EXPECT_EQ(a, b);
      EXPECT_EQ(in.Info().documents[0].pages[i].resources, out.Info().documents[0].pages[i].resources);
    }
  }
}

}  // namespace
