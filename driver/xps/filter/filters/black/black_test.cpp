#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "black_filter.h"
#include "page_test_support.h"
#include "xps_color.h"

using namespace pagetest;
using xpspages::XpsColorKind;

namespace {

// Classification, reading, the white and transparent tests, and the text
// written back after SetBlack, for every syntax and some malformed values.
TEST(XpsColor, EverySyntax) {
  struct Case {
    const char16_t* text;
    HRESULT classifyHr;
    XpsColorKind kind;
    HRESULT parseHr;
    bool white, transparent;
    const char16_t* black;  // Format after SetBlack; null: not checked
  } cases[] = {
      {u"#FF0000", S_OK, XpsColorKind::Srgb, S_OK, false, false, u"#FF000000"},
      {u"#80FF0000", S_OK, XpsColorKind::Srgb, S_OK, false, false, u"#80000000"},
      {u"#FFFFFF", S_OK, XpsColorKind::Srgb, S_OK, true, false, nullptr},
      {u"#00FFFFFF", S_OK, XpsColorKind::Srgb, S_OK, true, true, nullptr},
      {u"#FEFFFFFF", S_OK, XpsColorKind::Srgb, S_OK, true, false, nullptr},
      {u"#00123456", S_OK, XpsColorKind::Srgb, S_OK, false, true, u"#00000000"},
      {u"#ffffff", S_OK, XpsColorKind::Srgb, S_OK, true, false, nullptr},
      {u"#ABCD", S_OK, XpsColorKind::Srgb, E_FAIL, true, false, nullptr},
      {u"#GG0000", S_OK, XpsColorKind::Srgb, S_OK, false, false, u"#FF000000"},
      {u"#-F0000", S_OK, XpsColorKind::Srgb, S_OK, false, false, u"#FF000000"},
      {u"sc#1,0.5,0.25", S_OK, XpsColorKind::ScRgb, S_OK, false, false, u"sc#1.00,0.00,0.00,0.00"},
      {u"sc#1,1,1,1", S_OK, XpsColorKind::ScRgb, S_OK, true, false, nullptr},
      {u"sc#1,1,1.0001,1", S_OK, XpsColorKind::ScRgb, S_OK, false, false, nullptr},
      {u"SC# 0.5, 0.2, 0.3, 0.4", S_OK, XpsColorKind::ScRgb, S_OK, false, false, u"sc#0.50,0.00,0.00,0.00"},
      {u"sc#0,1,0,0", S_OK, XpsColorKind::ScRgb, S_OK, false, true, nullptr},
      {u"sc#1,2", S_OK, XpsColorKind::ScRgb, E_FAIL, true, false, nullptr},
      {u"sc#nan,1,0,0", S_OK, XpsColorKind::ScRgb, E_FAIL, true, false, nullptr},
      {u"sc#1,1e999,0,0", S_OK, XpsColorKind::ScRgb, E_FAIL, true, false, nullptr},
      {u"ContextColor /p.icc 1,0.2,0.3,0.4,0.5", S_OK, XpsColorKind::ContextColor4, S_OK, false, false,
       u"ContextColor /p.icc 1.00,0.00,0.00,0.00,1.00"},
      {u"ContextColor /p.icc 1,0,0,0,0", S_OK, XpsColorKind::ContextColor4, S_OK, true, false, nullptr},
      {u"ContextColor /p.icc 1,0.2,0.3,0.4", S_OK, XpsColorKind::ContextColorN, S_OK, false, false,
       u"ContextColor /p.icc 1.00,0.00,0.00,0.00"},
      {u"contextcolor /p.icc 0,0.5,0.5,0.5,0.5,0.5,0.5", S_OK, XpsColorKind::ContextColorN, S_OK, false, true,
       u"contextcolor /p.icc 0.00,0.00,0.00,0.00,0.00,0.00,0.00"},
      {u"ContextColor /p.icc 1,0.5", S_OK, XpsColorKind::Other, S_OK, false, false, nullptr},
      {u"ContextColor /p.icc 1,1,1,1,1,1,1,1,1,1", S_OK, XpsColorKind::Other, S_OK, false, false, nullptr},
      {u"ContextColor ", E_FAIL, XpsColorKind::Other, S_OK, false, false, nullptr},
      {u"{StaticResource Brush1}", S_OK, XpsColorKind::Other, S_OK, false, false, nullptr},
      {u" #FF0000", S_OK, XpsColorKind::Other, S_OK, false, false, nullptr},
      {u"#FF", E_INVALIDARG, XpsColorKind::Other, S_OK, false, false, nullptr},
      {u"", E_INVALIDARG, XpsColorKind::Other, S_OK, false, false, nullptr},
  };
  for (const Case& c : cases) {
    std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    XpsColorKind kind = XpsColorKind::Other;
    EXPECT_EQ(xpspages::ClassifyXpsColor(c.text, &kind), c.classifyHr) << name;
    if (FAILED(c.classifyHr)) continue;
    EXPECT_EQ(kind, c.kind) << name;
    std::unique_ptr<xpspages::XpsColor> color;
    ASSERT_EQ(xpspages::CreateXpsColor(c.text, &color), S_OK) << name;
    if (c.kind == XpsColorKind::Other) {
      EXPECT_EQ(color, nullptr) << name;
      continue;
    }
    ASSERT_NE(color, nullptr) << name;
    EXPECT_EQ(color->Parse(c.text), c.parseHr) << name;
    if (FAILED(c.parseHr)) continue;
    EXPECT_EQ(color->IsWhite(), c.white) << name;
    EXPECT_EQ(color->IsTransparent(), c.transparent) << name;
    if (!c.black) continue;
    color->SetBlack();
    std::u16string out;
    ASSERT_EQ(color->Format(&out), S_OK);
    EXPECT_EQ(out, c.black) << name;
  }
}

TEST(XpsColor, ConvertColorAttribute) {
  struct Case {
    const char16_t *name, *value;
    int changed;
    const char16_t* out;
  } cases[] = {
      {u"Fill", u"#FF0000", 1, u"#FF000000"},     {u"Stroke", u"#800000FF", 1, u"#80000000"},
      {u"Color", u"sc#1,0,1,0", 1, u"sc#1.00,0.00,0.00,0.00"},
      {u"Fill", u"#FFFFFF", 0, nullptr},          {u"Opacity", u"#FF0000", 0, nullptr},
      {u"Fill", u"{StaticResource b}", 0, nullptr}, {u"Fill", u"#F0", 0, nullptr},
  };
  for (const Case& c : cases) {
    std::u16string out;
    int changed = -1;
    EXPECT_EQ(xpspages::ConvertColorAttribute(c.name, c.value, &out, &changed), S_OK);
    EXPECT_EQ(changed, c.changed);
    if (c.out) {
      EXPECT_EQ(out, c.out);
    }
  }
  std::u16string out;
  int changed;
  // A malformed sRGB value of the right class fails its element.
  EXPECT_EQ(xpspages::ConvertColorAttribute(u"Fill", u"#ABCDE", &out, &changed), E_FAIL);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A red PNG of 8 x 8 pixels.
std::string RedPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 8;
  image.height = 8;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> px(8 * 8 * 3);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = 230;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::string BlackTicket(const std::string& on, const std::string& target, const std::string& extra = "") {
  return xpstest::Ticket(Feature("JobQZdmPrintWithBlack", on, Feature("JobQZdmPrintWithBlackTarget", target)) + extra);
}

class Black : public ::testing::Test {
 protected:
  // Pages 1 and 3 use one shared dictionary (whose brush fills a square),
  // every page has red text, a red square, a red stroke and a red image; page
  // 2 has a value with an ampersand.
  Package MakeJob(const std::string& ticket) {
    Package p;
    p.jobTicket = ticket;
    p.resources["/Resources/DejaVuSans.ttf"] = {"application/vnd.ms-opentype",
                                                ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")};
    p.resources["/Resources/red.png"] = {"image/png", RedPng()};
    p.resources["/Resources/shared.dict"] = {
        kDictionaryType,
        std::string("<ResourceDictionary xmlns=\"") + kXpsNs +
            "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
            "<SolidColorBrush x:Key=\"shared\" Color=\"#FF00A000\"/></ResourceDictionary>"};
    std::string body =
        "<Glyphs Fill=\"#FFE00000\" FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"160\" "
        "OriginX=\"96\" OriginY=\"250\" UnicodeString=\"HH\"/>" +
        Rect(96, 400, 200, 200, "#FFE00000") +
        "<Path Data=\"M 400,400 L 600,400 600,600 400,600 Z\" Stroke=\"#FF0000E0\" StrokeThickness=\"40\"/>"
        "<Path Data=\"M 96,700 L 296,700 296,900 96,900 Z\"><Path.Fill><ImageBrush ImageSource=\"/Resources/red.png\" "
        "Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" Viewport=\"96,700,200,200\" ViewportUnits=\"Absolute\"/>"
        "</Path.Fill></Path>";
    std::string sharedUse =
        "<Canvas><Canvas.Resources><ResourceDictionary Source=\"../../../Resources/shared.dict\"/></Canvas.Resources>"
        "<Path Data=\"M 500,700 L 700,700 700,900 500,900 Z\" Fill=\"{StaticResource shared}\"/>"
        // Text through the dictionary's brush, and text with a brush element.
        "<Glyphs Fill=\"{StaticResource shared}\" FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"80\" "
        "OriginX=\"96\" OriginY=\"360\" UnicodeString=\"HH\"/>"
        "<Glyphs FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"80\" OriginX=\"500\" OriginY=\"250\" "
        "UnicodeString=\"HH\"><Glyphs.Fill><LinearGradientBrush StartPoint=\"0,0\" EndPoint=\"1,1\" "
        "MappingMode=\"RelativeToBoundingBox\"><LinearGradientBrush.GradientStops><GradientStop Color=\"#FF0000E0\" "
        "Offset=\"0\"/><GradientStop Color=\"#FFE00000\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
        "</LinearGradientBrush></Glyphs.Fill></Glyphs></Canvas>";
    std::vector<std::string> all = {"/Resources/DejaVuSans.ttf", "/Resources/red.png"};
    std::vector<std::string> withDict = all;
    withDict.push_back("/Resources/shared.dict");
    p.docs.push_back({{{FixedPage(body + sharedUse), withDict},
                       {FixedPage(body + "<Path Data=\"M 0,0 L 1,1\" Stroke=\"#FF000000\" "
                                         "FixedPage.NavigateUri=\"http://example.com/?a=1&amp;b=&lt;2&gt;\"/>"),
                        all},
                       {FixedPage(body + sharedUse), withDict}}});
    return p;
  }

  HRESULT Run(const Package& p) {
    EXPECT_EQ(Build(In(), p), S_OK);
    return xpspipe::Pipeline(xpstest::Job(In(), Out(), {"black"})).Run();
  }
  std::string In() const { return (dir_.path() / "in.xps").string(); }
  std::string Out() const { return (dir_.path() / "out.xps").string(); }

  // The largest chroma inside a box given in page units, at `dpi`.
  static int MaxChroma(const Raster& r, int dpi, int x0, int y0, int x1, int y1) {
    int m = 0;
    for (int y = y0 * dpi / 96; y < y1 * dpi / 96 && y < r.height; ++y)
      for (int x = x0 * dpi / 96; x < x1 * dpi / 96 && x < r.width; ++x) m = std::max(m, r.Chroma(x, y));
    return m;
  }
  static int MinRed(const Raster& r, int dpi, int x0, int y0, int x1, int y1) {
    int m = 255;
    for (int y = y0 * dpi / 96 + 2; y < y1 * dpi / 96 - 2; ++y)
      for (int x = x0 * dpi / 96 + 2; x < x1 * dpi / 96 - 2; ++x) m = std::min(m, static_cast<int>(r.At(x, y)[0]));
    return m;
  }

  xpstest::TempDir dir_;
};

// The renders show which elements lost their colour: text only for Text,
// text, fills, strokes and dictionary brushes for TextAndGraphics and All;
// the image keeps its colour in every case.
TEST_F(Black, RenderedColoursFollowTheTarget) {
  const int dpi = 48;
  const int kTol = 24;  // anti-aliasing of grey edges stays far below this
  struct Case {
    const char* target;
    bool graphicsBlack;
  } cases[] = {{"Text", false}, {"TextAndGraphics", true}, {"All", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(Run(MakeJob(BlackTicket("ON", c.target))), S_OK);
    xpstest::CheckWithOutsideTools(dir_, Out());
    // Text painted through a resource gets a black brush of its own; the
    // resource keeps its colour for the graphics that use it.
    if (!c.graphicsBlack) {
      plat::xps::PackageReader r;
      ASSERT_EQ(r.Open(Out()), S_OK);
      std::string page;
      ASSERT_EQ(r.ReadPart(r.Info().documents[0].pages[0].part, &page), S_OK);
      EXPECT_EQ(page.find("<Glyphs Fill=\"{StaticResource shared}\""), std::string::npos) << page;
      EXPECT_NE(page.find("Fill=\"{StaticResource shared}\""), std::string::npos) << page;
    }
    std::vector<Raster> in = Render(dir_.path(), In(), dpi, "in"), out = Render(dir_.path(), Out(), dpi, "out");
    ASSERT_EQ(in.size(), 3u);
    ASSERT_EQ(out.size(), 3u);
    for (int page : {0, 2}) {
      // The input is coloured where the checks look.
      ASSERT_GT(MaxChroma(in[page], dpi, 96, 100, 420, 260), 100);
      ASSERT_GT(MaxChroma(in[page], dpi, 96, 400, 296, 600), 100);
      ASSERT_GT(MaxChroma(in[page], dpi, 380, 380, 620, 620), 100);
      ASSERT_GT(MaxChroma(in[page], dpi, 500, 700, 700, 900), 100);
      EXPECT_LE(MaxChroma(out[page], dpi, 96, 100, 420, 260), kTol);  // text
      // Text coloured through a Glyphs.Fill brush is text too.
      ASSERT_GT(MaxChroma(in[page], dpi, 500, 180, 720, 262), 100);
      EXPECT_LE(MaxChroma(out[page], dpi, 500, 180, 720, 262), kTol);
      int graphics = std::max({MaxChroma(out[page], dpi, 96, 400, 296, 600), MaxChroma(out[page], dpi, 380, 380, 620, 620),
                               MaxChroma(out[page], dpi, 500, 700, 700, 900)});
      if (c.graphicsBlack) {
        EXPECT_LE(graphics, kTol);
      } else {
        EXPECT_GT(graphics, 100);
      }
      // The image is as it was.
      EXPECT_GT(MinRed(out[page], dpi, 96, 700, 296, 900), 200);
      EXPECT_GT(MaxChroma(out[page], dpi, 96, 700, 296, 900), 200);
    }
  }
}

// One rewritten copy of the shared dictionary serves pages 1 and 3, and
// neither page keeps the original.
TEST_F(Black, SharedDictionaryIsRewrittenOnce) {
  ASSERT_EQ(Run(MakeJob(BlackTicket("ON", "TextAndGraphics"))), S_OK);
  plat::xps::PackageReader r;
  ASSERT_EQ(r.Open(Out()), S_OK);
  const auto& pages = r.Info().documents.at(0).pages;
  ASSERT_EQ(pages.size(), 3u);
  auto dictOf = [](const plat::xps::PageInfo& p) {
    std::vector<std::string> d;
    for (const std::string& res : p.resources)
      if (res.find(".dict") != std::string::npos || res.find("QZBlack_RD_") != std::string::npos) d.push_back(res);
    return d;
  };
  std::vector<std::string> d1 = dictOf(pages[0]), d3 = dictOf(pages[2]);
  ASSERT_EQ(d1.size(), 1u);
  EXPECT_EQ(d1, d3);
  EXPECT_NE(d1[0].find("/QZBlack_RD_"), std::string::npos) << d1[0];
  EXPECT_TRUE(dictOf(pages[1]).empty());
  std::string page1, dict;
  ASSERT_EQ(r.ReadPart(pages[0].part, &page1), S_OK);
  EXPECT_NE(page1.find("Source=\"" + d1[0] + "\""), std::string::npos) << page1;
  ASSERT_EQ(r.ReadPart(d1[0], &dict), S_OK);
  EXPECT_NE(dict.find("Color=\"#FF000000\""), std::string::npos) << dict;
  // The value with entities comes out escaped again.
  std::string page2;
  ASSERT_EQ(r.ReadPart(pages[1].part, &page2), S_OK);
  EXPECT_NE(page2.find("a=1&amp;b=&lt;2&gt;"), std::string::npos) << page2;
}

// Settings that leave every page byte for byte as it came.
TEST_F(Black, PagesPassUnchanged) {
  const std::string cases[] = {
      BlackTicket("ON", "TextAndGraphics", Property("QZdmPrintWithBlack", "Printer")),
      BlackTicket("OFF", "TextAndGraphics"),
      BlackTicket("ON", "Everything"),
      xpstest::Ticket(Feature("JobQZdmPrintWithBlack", "ON")),  // no target
      xpstest::Ticket(""),
  };
  for (const std::string& ticket : cases) {
    SCOPED_TRACE(ticket);
    ASSERT_EQ(Run(MakeJob(ticket)), S_OK);
    plat::xps::PackageReader in, out;
    ASSERT_EQ(in.Open(In()), S_OK);
    ASSERT_EQ(out.Open(Out()), S_OK);
    for (size_t i = 0; i < 3; ++i) {
      std::string a, b;
      ASSERT_EQ(in.ReadPart(in.Info().documents[0].pages[i].part, &a), S_OK);
      ASSERT_EQ(out.ReadPart(out.Info().documents[0].pages[i].part, &b), S_OK);
      EXPECT_EQ(a, b);
    }
  }
}

// The filter's own spelling of the features, with the target as a feature of
// its own, reads as well.
TEST_F(Black, FilterSpellingOfTheFeatures) {
  ASSERT_EQ(Run(MakeJob(xpstest::Ticket(Feature("JobQZdmPrintWithBlackForFilter", "ON") +
                                        Feature("JobQZdmPrintWithBlackTargetForFilter", "Text")))),
            S_OK);
  plat::xps::PackageReader r;
  ASSERT_EQ(r.Open(Out()), S_OK);
  std::string page;
  ASSERT_EQ(r.ReadPart(r.Info().documents[0].pages[0].part, &page), S_OK);
  EXPECT_NE(page.find("<Glyphs Fill=\"#FF000000\""), std::string::npos) << page;
  EXPECT_NE(page.find("Fill=\"#FFE00000\"/>"), std::string::npos) << page;  // the square keeps its red
}

}  // namespace
