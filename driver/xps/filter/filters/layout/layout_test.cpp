// The layout filter: its rules on small tables, and whole jobs through the
// pipeline host on documents that Ghostscript writes from PostScript made
// here. Every output goes through unzip -t, xmllint and xpstopng; pixel
// probes on the renders find each page's dark square where the settings put
// it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "layout_filter.h"
#include "xps_test_package.h"

using namespace xpstest;
using namespace xpsfilters;

namespace {

// ---------------------------------------------------------------------------
// Rules.

TEST(LayoutRules, PageRanges) {
  struct Case {
    const char16_t* text;
    HRESULT hr;
    std::vector<int> pages;
  } cases[] = {
      {u"1,3,5-7", S_OK, {1, 3, 5, 6, 7}},
      {u"2,5-7", S_OK, {2, 5, 6, 7}},
      {u"3,1", E_INVALIDARG, {}},
      {u"1-3,3", E_INVALIDARG, {}},
      {u"5-5", E_INVALIDARG, {}},
      {u"", E_INVALIDARG, {}},
      {u",1", E_INVALIDARG, {}},
      {u"1,,2", E_INVALIDARG, {}},
      {u"1-2-3", E_INVALIDARG, {}},
      {u"0", E_INVALIDARG, {}},
      {u"a", E_INVALIDARG, {}},
      // A range cannot make the list unbounded.
      {u"1-99999999999", E_INVALIDARG, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> pages{42};
    EXPECT_EQ(ParsePageRanges(c.text, &pages), c.hr) << plat::Utf16ToUtf8(c.text);
    EXPECT_EQ(pages, c.pages) << plat::Utf16ToUtf8(c.text);
  }
}

TEST(LayoutRules, CellOrdersAndGrids) {
  int c = 0, r = 0;
  NupGrid(kNup6, 1, &c, &r);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 2);
  NupGrid(kNup2, 0, &c, &r);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(NormaliseNupOrder(kNup4, 1, kRightToLeft), kUpperLeftRows);
  EXPECT_EQ(NormaliseNupOrder(kNup2, 1, kBottomToTop), kRightToLeft);
  EXPECT_EQ(NormaliseNupOrder(kNup2, 0, kRightToLeft), kBottomToTop);
  // 6in1, 3 x 2, upper right by columns: page 1 top right, page 2 below it.
  EXPECT_EQ(NupCellOrder(kUpperRightColumns, 3, 2), (std::vector<int>{5, 3, 1, 6, 4, 2}));
  EXPECT_EQ(NupCellOrder(kUpperLeftColumns, 2, 2), (std::vector<int>{1, 3, 2, 4}));
  EXPECT_EQ(NupCellOrder(kRightToLeft, 2, 1), (std::vector<int>{2, 1}));
  EXPECT_EQ(NupCellOrder(kBottomToTop, 1, 2), (std::vector<int>{2, 1}));
}

TEST(LayoutRules, QuarterTurnKeepsContentInside) {
  SinglePage node;
  node.width = 816;
  node.height = 1056;
  node.box = {16, 16, 784, 1024};
  ASSERT_EQ(node.RotateQuarter(0), S_OK);
  EXPECT_EQ(node.width, 1056);
  EXPECT_EQ(node.height, 816);
  EXPECT_EQ(node.box.x, 16);
  EXPECT_EQ(node.box.w, 1024);
  LayoutPoint corners[4] = {{0, 0}, {816, 0}, {816, 1056}, {0, 1056}};
  node.transform.Transform(corners, 4);
  for (const LayoutPoint& p : corners) {
    EXPECT_GE(p.x, -1e-9);
    EXPECT_LE(p.x, 1056 + 1e-9);
    EXPECT_GE(p.y, -1e-9);
    EXPECT_LE(p.y, 816 + 1e-9);
  }
  // The top-left corner of the content goes to the top right (clockwise).
  EXPECT_NEAR(corners[0].x, 1056, 1e-9);
  EXPECT_NEAR(corners[0].y, 0, 1e-9);
  LayoutMatrix singular{0, 0, 0, 0, 1, 1};
  LayoutMatrix inv;
  EXPECT_FALSE(singular.Invert(&inv));
}

TEST(LayoutRules, MediaSizeAndArrangement) {
  PaperSizeInfo user = DefaultPaper();
  user.optionName = u"UserPaper1";
  MediaSizeSpec m = MediaSizeForTicket(user);
  EXPECT_EQ(m.optionName, u"CustomMediaSize");
  EXPECT_EQ(m.optionSlot, xpsfw::kSlotKeywords);
  EXPECT_EQ(m.width, 210000);
  LayoutSettings a, b;
  a.nup = {1, kNup2, kTopToBottom};
  b.nup = {1, kNup2, kLeftToRight};
  EXPECT_FALSE(NupArrangementDiffers(a, b));
  b.outputTray = 3;
  EXPECT_TRUE(NupArrangementDiffers(a, b));
}

// ---------------------------------------------------------------------------
// Jobs.

std::string F(const std::string& name, const std::string& option, const std::string& inner = "",
              const std::string& scored = "") {
  return "<psf:Feature name=\"qzdm:" + name + "\"><psf:Option name=\"qzdm:" + option + "\">" + scored +
         "</psf:Option>" + inner + "</psf:Feature>";
}
std::string Int(const std::string& name, int v) {
  return "<psf:ScoredProperty name=\"qzdm:" + name + "\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(v) + "</psf:Value></psf:ScoredProperty>";
}
std::string DeviceName(const std::string& qname) {
  return "<psf:ScoredProperty name=\"qzdm:QZDevicePrintTicketName\"><psf:Value xsi:type=\"xsd:QName\">" + qname +
         "</psf:Value></psf:ScoredProperty>";
}
// Letter at 600 dpi with a margin of 100 dots, as the provider writes it.
std::string Letter(const std::string& feature, int printableWidth = 4900) {
  std::string s;
  for (auto [suffix, v] : std::initializer_list<std::pair<const char*, int>>{{"Width", 21590},
                                                                            {"Height", 27940},
                                                                            {"WidthDot", 5100},
                                                                            {"HeightDot", 6600},
                                                                            {"PrintableWidthDot", printableWidth},
                                                                            {"PrintableHeightDot", 6400},
                                                                            {"MarginDot", 100}})
    s += Int(feature + suffix, v);
  return F(feature, "NorthAmericaLetter", "", s + DeviceName("psk:NorthAmericaLetter"));
}
std::string Base(const std::string& orientation = "Portrait") {
  return Letter("PageQZdmPaperSize") + F("PageQZdmOutputPaperSize", "UsePaperSize") +
         F("PageQZdmPaperOrientation", orientation);
}
std::string Nup(const std::string& type, const std::string& order = "LeftToRight", bool border = false) {
  return F("PageQZdmNin1", "ON",
           F("PageQZdmNin1Type", type) + F("PageQZdmNin1OrderType", order) + F("PageQZdmNin1Border", border ? "ON" : "OFF"));
}
std::string Duplex(const std::string& type, const std::string& binding = "") {
  return F("PageQZdmDuplexType", type, binding.empty() ? "" : F("PageQZdmBookletBindingType", binding));
}

// Gray values of a rendered page.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> gray;
  bool Dark(int x, int y) const { return gray[static_cast<size_t>(y) * w + x] < 96; }
  // The centre of the dark pixels inside a rectangle (fractions of the image);
  // false when there are none.
  bool DarkCentre(double x0, double y0, double x1, double y1, double* cx, double* cy) const {
    double sx = 0, sy = 0;
    long n = 0;
    for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y)
      for (int x = static_cast<int>(x0 * w); x < static_cast<int>(x1 * w); ++x)
        if (Dark(x, y)) {
          sx += x + 0.5;
          sy += y + 0.5;
          ++n;
        }
    if (!n) return false;
    *cx = sx / n / w;
    *cy = sy / n / h;
    return true;
  }
};

bool ReadPng(const std::string& path, Image* img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_GRAY;
  img->w = static_cast<int>(p.width);
  img->h = static_cast<int>(p.height);
  img->gray.resize(PNG_IMAGE_SIZE(p));
  bool ok = png_image_finish_read(&p, nullptr, img->gray.data(), 0, nullptr) != 0;
  png_image_free(&p);
  return ok;
}

// Page i (from 0) of a test document carries one black square of one inch
// whose top-left corner is one inch from the left edge and 1 + 2 (i mod 4)
// inches from the top, so the square tells which page it is.
double SquareCentreY(int i) { return (1.5 + 2 * (i % 4)) / 11.0; }
constexpr double kSquareCentreX = 1.5 / 8.5;

class Layout : public ::testing::Test {
 protected:
  // A Letter document of `pages` pages made by Ghostscript, given a job
  // ticket (and optionally page tickets) and extra markup per page.
  std::string MakeDocument(int pages, const std::string& jobTicket, const std::vector<std::string>& pageTickets = {},
                           bool withJobTicket = true) {
    std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
    for (int i = 0; i < pages; ++i)
      ps += "0 setgray 72 " + std::to_string(792 - 72 * (2 + 2 * (i % 4))) + " 72 72 rectfill showpage\n";
    return MakeDocumentFrom(ps, pages, jobTicket, pageTickets, withJobTicket);
  }
  // The same from PostScript of the test's own.
  std::string MakeDocumentFrom(const std::string& ps, int pages, const std::string& jobTicket,
                               const std::vector<std::string>& pageTickets = {}, bool withJobTicket = true) {
    fs::path psPath = dir_.path() / "doc.ps", gsOut = dir_.path() / "gs.xps";
    std::ofstream(psPath) << ps;
    EXPECT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite -sOutputFile='" + gsOut.string() + "' '" +
                    psPath.string() + "'"),
              0);
    plat::xps::PackageReader r;
    EXPECT_EQ(r.Open(gsOut.string()), S_OK);
    std::vector<std::string> markup;
    if (r.Info().documents.size() == 1)
      for (const auto& p : r.Info().documents[0].pages) {
        std::string m;
        EXPECT_EQ(r.ReadPart(p.part, &m), S_OK);
        markup.push_back(m);
      }
    EXPECT_EQ(static_cast<int>(markup.size()), pages);
    return Write(markup, withJobTicket ? Ticket(jobTicket) : "", pageTickets);
  }

  std::string Write(const std::vector<std::string>& pages, const std::string& jobTicket,
                    const std::vector<std::string>& pageTickets) {
    using namespace plat::xps;
    std::string path = (dir_.path() / "in.xps").string();
    PackageWriter w;
    EXPECT_EQ(w.Create(path), S_OK);
    std::string fd = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
    for (size_t i = 0; i < pages.size(); ++i) {
      std::string part = "/Documents/1/Pages/" + std::to_string(i + 1) + ".fpage";
      EXPECT_EQ(w.AddPart(part, kTypeFixedPage, pages[i]), S_OK);
      if (i < pageTickets.size() && !pageTickets[i].empty()) {
        std::string t = "/Documents/1/Pages/" + std::to_string(i + 1) + "_PT.xml";
        EXPECT_EQ(w.AddPart(t, kTypePrintTicket, pageTickets[i]), S_OK);
        EXPECT_EQ(w.AddRelationship(part, t, kRelPrintTicket), S_OK);
      }
      fd += "<PageContent Source=\"" + part + "\"/>";
    }
    fd += "</FixedDocument>";
    EXPECT_EQ(w.AddPart("/Documents/1/FixedDocument.fdoc", kTypeFixedDocument, fd), S_OK);
    AddSequence(w, "/Documents/1/FixedDocument.fdoc", jobTicket);
    EXPECT_EQ(w.Close(), S_OK);
    return path;
  }

  // The sequence over one document, with the job's ticket (none when empty).
  static void AddSequence(plat::xps::PackageWriter& w, const std::string& document, const std::string& jobTicket) {
    using namespace plat::xps;
    EXPECT_EQ(w.AddPart("/FixedDocumentSequence.fdseq", kTypeFixedDocumentSequence,
                        "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                        "<DocumentReference Source=\"" + document + "\"/></FixedDocumentSequence>"),
              S_OK);
    EXPECT_EQ(w.AddRelationship("/", "/FixedDocumentSequence.fdseq", kRelFixedRepresentation), S_OK);
    if (!jobTicket.empty()) {
      EXPECT_EQ(w.AddPart("/Job_PT.xml", kTypePrintTicket, jobTicket), S_OK);
      EXPECT_EQ(w.AddRelationship("/FixedDocumentSequence.fdseq", "/Job_PT.xml", kRelPrintTicket), S_OK);
    }
  }

  HRESULT Run(const std::string& in) {
    fs::remove(Out());
    xpspipe::JobOptions o = Job(in, Out(), {"layout"});
    return xpspipe::Pipeline(o).Run();
  }
  std::string Out() const { return (dir_.path() / "out.xps").string(); }

  // The output's pages after the outside tools, rendered at 24 dpi.
  std::vector<Image> Check(size_t pages) {
    CheckWithOutsideTools(dir_, Out());
    plat::xps::PackageReader r;
    EXPECT_EQ(r.Open(Out()), S_OK);
    size_t n = 0;
    for (const auto& d : r.Info().documents) n += d.pages.size();
    EXPECT_EQ(n, pages);
    std::vector<Image> images;
    for (size_t i = 1; i <= n; ++i) {
      Image img;
      EXPECT_TRUE(ReadPng((dir_.path() / ("render-" + std::to_string(i) + ".png")).string(), &img)) << i;
      images.push_back(img);
    }
    return images;
  }
  std::string Part(size_t page, bool ticket) {
    plat::xps::PackageReader r;
    EXPECT_EQ(r.Open(Out()), S_OK);
    size_t k = 0;
    for (const auto& d : r.Info().documents)
      for (const auto& p : d.pages)
        if (k++ == page) {
          std::string s;
          if (ticket && p.ticket.empty()) return "";
          EXPECT_EQ(r.ReadPart(ticket ? p.ticket : p.part, &s), S_OK);
          return s;
        }
    return "";
  }

  TempDir dir_;
};

// Where page `k`'s square lands on a sheet whose cell (x0, y0, x1, y1 as
// fractions) holds the page upright, scaled to fit.
void ExpectSquareInCell(const Image& img, double x0, double y0, double x1, double y1, int k, double pageAspect,
                        const std::string& what) {
  double cx = 0, cy = 0;
  ASSERT_TRUE(img.DarkCentre(x0, y0, x1, y1, &cx, &cy)) << what;
  double cw = (x1 - x0) * img.w, ch = (y1 - y0) * img.h;
  double s = std::min(cw / pageAspect, ch);  // page height in pixels
  double pw = s * pageAspect, ph = s;
  double ex = (x0 * img.w + (cw - pw) / 2 + kSquareCentreX * pw) / img.w;
  double ey = (y0 * img.h + (ch - ph) / 2 + SquareCentreY(k) * ph) / img.h;
  EXPECT_NEAR(cx, ex, 0.04) << what;
  EXPECT_NEAR(cy, ey, 0.04) << what;
}

TEST_F(Layout, NupSheetsPlaceEachPageInItsCell) {
  const double letter = 8.5 / 11;
  struct Cell {
    double x0, y0, x1, y1;
  };
  struct Case {
    std::string name, ticket;
    int pages;
    size_t sheets;
    bool landscapeSheet;
    // For each sheet, the cells in page order.
    std::vector<Cell> cells;
  } cases[] = {
      {"2in1 left to right, 5 pages", Nup("2in1"), 5, 3, true, {{0, 0, .5, 1}, {.5, 0, 1, 1}}},
      {"2in1 right to left", Nup("2in1", "RightToLeft"), 2, 1, true, {{.5, 0, 1, 1}, {0, 0, .5, 1}}},
      {"4in1 right to left reads as rows from the upper left, 6 pages", Nup("4in1", "RightToLeft", true), 6, 2,
       false, {{0, 0, .5, .5}, {.5, 0, 1, .5}, {0, .5, .5, 1}, {.5, .5, 1, 1}}},
      {"4in1 columns from the upper right", Nup("4in1", "UpperRight_Columns"), 4, 1, false,
       {{.5, 0, 1, .5}, {.5, .5, 1, 1}, {0, 0, .5, .5}, {0, .5, .5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(MakeDocument(c.pages, Base() + c.ticket)), S_OK);
    std::vector<Image> sheets = Check(c.sheets);
    ASSERT_EQ(sheets.size(), c.sheets);
    for (int k = 0; k < c.pages; ++k) {
      const Image& img = sheets[k / c.cells.size()];
      EXPECT_EQ(img.w > img.h, c.landscapeSheet);
      const Cell& cell = c.cells[k % c.cells.size()];
      ExpectSquareInCell(img, cell.x0, cell.y0, cell.x1, cell.y1, k, letter, "page " + std::to_string(k));
    }
    // The last sheet of 5 pages 2-up holds one page: its second cell is empty.
    if (c.pages == 5) {
      double cx, cy;
      EXPECT_FALSE(sheets[2].DarkCentre(.5, .1, .95, .9, &cx, &cy));
    }
    // The sheet's ticket is turned for a 2in1 sheet and keeps the output paper.
    if (c.landscapeSheet) {
      std::string ticket = Part(0, true);
      EXPECT_NE(ticket.find("qzdm:Landscape"), std::string::npos) << ticket;
    }
  }
}

// A page without layout features passes unchanged; a sheet still
// collecting pages goes out before it, so the pages keep their order.
// Documents keep their resources beside their pages and name them relative
// to the page, with Name values each page uses again. Composed sheets and
// poster tiles are new parts elsewhere: every reference still reaches its
// part, names stay unique on a sheet, and each cell shows its page's text,
// image and dictionary brush.
TEST_F(Layout, ComposedSheetsKeepResourcesNamedRelativeToThePage) {
  auto makePackage = [&](const std::string& jobTicket, int pages, const std::string& imageRef) {
    using namespace plat::xps;
    std::string path = (dir_.path() / "rel.xps").string();
    PackageWriter w;
    EXPECT_EQ(w.Create(path), S_OK);
    std::string font, png;
    {
      std::ifstream f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      font = ss.str();
    }
    {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = image.height = 4;
      image.format = PNG_FORMAT_GRAY;
      std::vector<unsigned char> px(16, 0);
      png_alloc_size_t size = 0;
      png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
      png.resize(size);
      png_image_write_to_memory(&image, png.data(), &size, 0, px.data(), 0, nullptr);
      png.resize(size);
    }
    // The font is obfuscated, as producers embed fonts: its first 32 bytes
    // are mixed with the GUID of its name.
    const std::string guid = "B0C5D7A3-1234-4CDE-9ABC-0123456789AB";
    const unsigned char key[16] = {0xA3, 0xD7, 0xC5, 0xB0, 0x34, 0x12, 0xDE, 0x4C,
                                   0x9A, 0xBC, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    for (int i = 0; i < 32; ++i) font[static_cast<size_t>(i)] ^= static_cast<char>(key[15 - i % 16]);
    EXPECT_EQ(w.AddPart("/Documents/1/Resources/Fonts/" + guid + ".odttf",
                        "application/vnd.ms-package.obfuscated-opentype", font),
              S_OK);
    EXPECT_EQ(w.AddPart("/Documents/1/Resources/Images/i.png", "image/png", png), S_OK);
    EXPECT_EQ(w.AddPart("/Documents/1/Resources/d.dict", "application/vnd.ms-package.xps-resourcedictionary+xml",
                        "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                        "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                        "<SolidColorBrush x:Key=\"ink\" Color=\"#FF000000\"/></ResourceDictionary>"),
              S_OK);
    std::string fd = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
    for (int i = 1; i <= pages; ++i) {
      std::string part = "/Documents/1/Pages/" + std::to_string(i) + ".fpage";
      std::string page =
          "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" xml:lang=\"und\">"
          "<FixedPage.Resources><ResourceDictionary Source=\"../Resources/d.dict\"/></FixedPage.Resources>"
          "<Glyphs Name=\"Title\" Fill=\"#FF000000\" FontUri=\"../Resources/Fonts/B0C5D7A3-1234-4CDE-9ABC-0123456789AB."
          "odttf\" FontRenderingEmSize=\"96\" "
          "OriginX=\"96\" OriginY=\"200\" UnicodeString=\"HH\"/>"
          "<Path Name=\"Picture\" Data=\"M 96,400 L 400,400 400,704 96,704 Z\"><Path.Fill><ImageBrush ImageSource=\"" +
          imageRef +
          "\" Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" Viewport=\"96,400,304,304\" ViewportUnits=\"Absolute\"/>"
          "</Path.Fill></Path>"
          "<Path Data=\"M 500,800 L 700,800 700,1000 500,1000 Z\" Fill=\"{StaticResource ink}\"/>"
          "<Path Data=\"M 0,0 L 1,1\" Stroke=\"#FF000000\" FixedPage.NavigateUri=\"../../2/Doc.fdoc#x\"/>"
          "<Path Data=\"M 2,2 L 3,3\" Stroke=\"#FF000000\" FixedPage.NavigateUri=\"http://example.com/?a=1&amp;b=2\"/>"
          "</FixedPage>";
      EXPECT_EQ(w.AddPart(part, kTypeFixedPage, page), S_OK);
      for (const char* res : {"/Documents/1/Resources/Fonts/B0C5D7A3-1234-4CDE-9ABC-0123456789AB.odttf",
                              "/Documents/1/Resources/Images/i.png", "/Documents/1/Resources/d.dict"})
        EXPECT_EQ(w.AddRelationship(part, res, kRelRequiredResource), S_OK);
      fd += "<PageContent Source=\"Pages/" + std::to_string(i) + ".fpage\"/>";
    }
    EXPECT_EQ(w.AddPart("/Documents/1/FixedDocument.fdoc", kTypeFixedDocument, fd + "</FixedDocument>"), S_OK);
    // The document's outline, as producers write it.
    EXPECT_EQ(w.AddPart("/Documents/1/Structure/DocStructure.struct",
                        "application/vnd.ms-package.xps-documentstructure+xml",
                        "<DocumentStructure xmlns=\"http://schemas.microsoft.com/xps/2005/06/documentstructure\">"
                        "<DocumentStructure.Outline><DocumentOutline xml:lang=\"und\"><OutlineEntry "
                        "OutlineLevel=\"1\" OutlineTarget=\"../FixedDocument.fdoc#Title\" Description=\"Title\"/>"
                        "</DocumentOutline></DocumentStructure.Outline></DocumentStructure>"),
              S_OK);
    EXPECT_EQ(w.AddRelationship("/Documents/1/FixedDocument.fdoc", "/Documents/1/Structure/DocStructure.struct",
                                "http://schemas.microsoft.com/xps/2005/06/documentstructure"),
              S_OK);
    // The sequence names its document relative to itself.
    AddSequence(w, "Documents/1/FixedDocument.fdoc", Ticket(jobTicket));
    EXPECT_EQ(w.Close(), S_OK);
    return path;
  };
  // A cell shows text (top), the image (middle) and the brush (bottom) of
  // its page: dark ink in each band of the cell.
  auto expectPageIn = [](const Image& img, double x0, double y0, double x1, double y1, const std::string& what) {
    double cx = 0, cy = 0;
    double h = y1 - y0, w = x1 - x0;
    EXPECT_TRUE(img.DarkCentre(x0, y0 + .05 * h, x0 + .6 * w, y0 + .25 * h, &cx, &cy)) << what << ": text";
    EXPECT_TRUE(img.DarkCentre(x0, y0 + .38 * h, x0 + .6 * w, y0 + .66 * h, &cx, &cy)) << what << ": image";
    EXPECT_TRUE(img.DarkCentre(x0 + .55 * w, y0 + .75 * h, x1, y1, &cx, &cy)) << what << ": brush";
  };
  struct Case {
    const char* name;
    std::string ticket;
    int pages;
    size_t sheets;
  } cases[] = {{"2in1", Base() + Nup("2in1"), 2, 1}, {"4in1", Base() + Nup("4in1"), 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(makePackage(c.ticket, c.pages, "../Resources/Images/i.png")), S_OK);
    std::vector<Image> sheets = Check(c.sheets);
    ASSERT_EQ(sheets.size(), 1u);
    if (c.pages == 2) {
      expectPageIn(sheets[0], 0, 0, .5, 1, "left cell");
      expectPageIn(sheets[0], .5, 0, 1, 1, "right cell");
    } else {
      for (int k = 0; k < 4; ++k)
        expectPageIn(sheets[0], .5 * (k % 2), .5 * (k / 2), .5 * (k % 2) + .5, .5 * (k / 2) + .5,
                     "cell " + std::to_string(k));
    }
    std::string sheet = Part(0, false);
    EXPECT_EQ(sheet.find("\"../"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("FontUri=\"/Documents/1/Resources/Fonts/B0C5D7A3-1234-4CDE-9ABC-0123456789AB.odttf\""),
              std::string::npos);
    EXPECT_NE(sheet.find("NavigateUri=\"http://example.com/?a=1&amp;b=2\""), std::string::npos);
    EXPECT_NE(sheet.find("NavigateUri=\"/Documents/2/Doc.fdoc#x\""), std::string::npos);
    EXPECT_NE(sheet.find("Name=\"Title_2\""), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("Name=\"Title_" + std::to_string(c.pages + 1) + "\""), std::string::npos);
  }
  // A poster tile is a new part too.
  ASSERT_EQ(Run(makePackage(Base() + Nup("Poster22"), 1, "../Resources/Images/i.png")), S_OK);
  std::vector<Image> tiles = Check(4);
  double cx = 0, cy = 0;
  EXPECT_TRUE(tiles[0].DarkCentre(0, 0, 1, 1, &cx, &cy));
  // The whole chain of filters on such a document: every output opens in
  // the outside tools, and each cell still shows its page.
  {
    fs::remove(Out());
    xpspipe::JobOptions o = Job(makePackage(Base() + Nup("2in1") +
                                                "<psf:Feature name=\"qzdm:JobQZdmPrintWithBlack\"><psf:Option "
                                                "name=\"qzdm:ON\"/><psf:Feature name=\"qzdm:JobQZdmPrintWithBlackTarget\">"
                                                "<psf:Option name=\"qzdm:Text\"/></psf:Feature></psf:Feature>" +
                                                F("JobQZdmDeleteBlankPaper", "ON") +
                                                F("JobQZdmPrintQualityPattern", "Fine"),
                                            2, "../Resources/Images/i.png"),
                                Out(), {"layout", "black", "blank", "pattern", "cleanup", "addpt"});
    ASSERT_EQ(xpspipe::Pipeline(o).Run(), S_OK);
    std::vector<Image> chained = Check(1);
    expectPageIn(chained[0], 0, 0, .5, 1, "chain, left cell");
    expectPageIn(chained[0], .5, 0, 1, 1, "chain, right cell");
  }
  // A page that names a part the package does not give it stops the job: a
  // blank cell would print as if nothing were wrong.
  EXPECT_EQ(Run(makePackage(Base() + Nup("2in1"), 2, "../Resources/Images/none.png")), XPS_E_MISSING_PART);
  EXPECT_FALSE(fs::exists(Out()));
}

// Pages whose own size differs from the ticket's paper are fitted, never
// cut: an A4 page on Letter is made smaller, a landscape page on portrait
// paper is turned, and 2-up cells show landscape pages whole. Each page has
// a black square at the edge that a cut would lose.
TEST_F(Layout, PagesOfAnotherSizeAreFittedNotCut) {
  const std::string ps =
      "%!PS\n"
      "<< /PageSize [595.28 841.89] >> setpagedevice 0 setgray 100 8 50 50 rectfill showpage\n"  // A4, at the foot
      "<< /PageSize [792 612] >> setpagedevice 0 setgray 736 280 50 50 rectfill showpage\n"      // landscape, right
      "<< /PageSize [792 612] >> setpagedevice 0 setgray 736 280 50 50 rectfill showpage\n";
  double cx = 0, cy = 0;
  ASSERT_EQ(Run(MakeDocumentFrom(ps, 3, Base())), S_OK);
  std::vector<Image> pages = Check(3);
  EXPECT_TRUE(pages[0].DarkCentre(0, .88, 1, 1, &cx, &cy)) << "A4 foot";
  // Turned clockwise: the page's right edge is at the paper's foot.
  EXPECT_TRUE(pages[1].DarkCentre(.3, .88, .7, 1, &cx, &cy)) << "landscape right edge";
  ASSERT_EQ(Run(MakeDocumentFrom(ps, 3, Base() + Nup("2in1"))), S_OK);
  std::vector<Image> sheets = Check(2);
  EXPECT_TRUE(sheets[0].DarkCentre(0, 0, .5, 1, &cx, &cy)) << "A4 in the first cell";
  EXPECT_TRUE(sheets[0].DarkCentre(.5, 0, 1, 1, &cx, &cy)) << "landscape page in the second cell";
  EXPECT_TRUE(sheets[1].DarkCentre(0, 0, .5, 1, &cx, &cy)) << "landscape page on the second sheet";
}

TEST_F(Layout, PageWithoutLayoutFollowsThePendingSheet) {
  std::string nup = Ticket(Base() + Nup("2in1"));
  ASSERT_EQ(Run(MakeDocument(3, "", {nup, "", nup}, false)), S_OK);
  std::vector<Image> out = Check(3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_GT(out[0].w, out[0].h);
  EXPECT_LT(out[1].w, out[1].h);
  EXPECT_GT(out[2].w, out[2].h);
  const double letter = 8.5 / 11;
  ExpectSquareInCell(out[0], 0, 0, .5, 1, 0, letter, "page 1 on the first sheet");
  ExpectSquareInCell(out[1], 0, 0, 1, 1, 1, letter, "page 2 as it was");
  ExpectSquareInCell(out[2], 0, 0, .5, 1, 2, letter, "page 3 on the last sheet");
}

std::string Length(const std::string& feature, int value) {
  return "<psf:Feature name=\"qzdm:" + feature + "\"><psf:Option name=\"qzdm:Value\">" + Int("Ref", value) +
         "</psf:Option></psf:Feature>";
}

// Front and back sides, as the image and binding shifts show them: a front
// side moves by the front lengths, a back side by the back lengths.
TEST_F(Layout, SidesFollowDuplexChaptersAndShifts) {
  std::string imageShift = F("PageQZdmImageShift", "ON") + Length("PageQZdmImageShiftLengthFrontHorizontal", 1000) +
                           Length("PageQZdmImageShiftLengthFrontVertical", 0) +
                           Length("PageQZdmImageShiftLengthBackHorizontal", -1000) +
                           Length("PageQZdmImageShiftLengthBackVertical", 0);
  std::string chapter2 = F("JobQZdmChapter", "ON") +
                         "<psf:Feature name=\"qzdm:JobQZdmChapterText\"><psf:Option name=\"qzdm:Text\">"
                         "<psf:ScoredProperty name=\"qzdm:Ref\"><psf:Value xsi:type=\"xsd:string\">2</psf:Value>"
                         "</psf:ScoredProperty></psf:Option></psf:Feature>";
  // Parallel binding shift of 500 on the left: 48 units to the right on a
  // front side, to the left on the back of it.
  std::string bindShift = F("PageQZdmBindingForFilter", "Left") +
                          F("PageQZdmBindShift", "ON",
                            F("PageQZdmBindShiftMode", "Parallel") + F("PageQZdmBindShiftLengthSame", "ON")) +
                          Length("PageQZdmBindShiftLengthFront", 500);
  // Page 2 printed on one side: it and the page after it start front sides.
  std::string perPage =
      F("JobQZdmPerPageSetting", "ON",
        F("JobQZdmPerPageSettingListElement1", "ON", F("JobQZdmPerPageSettingListElement1Mode", "PrintSimplex"))) +
      "<psf:Feature name=\"qzdm:JobQZdmPerPageSettingListElement1PageNumberText\"><psf:Option name=\"qzdm:Text\">"
      "<psf:ScoredProperty name=\"qzdm:Ref\"><psf:Value xsi:type=\"xsd:string\">2</psf:Value>"
      "</psf:ScoredProperty></psf:Option></psf:Feature>";
  struct Case {
    std::string name, ticket;
    std::vector<double> shifts;  // in 1/96 inch, per page
  } cases[] = {
      {"duplex with page 2 on one side", Duplex("Duplex") + imageShift + perPage, {96, 96, 96, -96}},
      {"duplex", Duplex("Duplex") + imageShift, {96, -96, 96, -96}},
      {"simplex", Duplex("Simplex") + imageShift, {96, 96, 96, 96}},
      {"duplex with a chapter at page 2", Duplex("Duplex") + imageShift + chapter2, {96, 96, -96, 96}},
      {"parallel binding shift", Duplex("Duplex") + bindShift, {48, -48, 48, -48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(MakeDocument(4, Base() + c.ticket)), S_OK);
    std::vector<Image> pages = Check(4);
    for (size_t i = 0; i < pages.size(); ++i) {
      double cx, cy;
      ASSERT_TRUE(pages[i].DarkCentre(0, 0, 1, 1, &cx, &cy)) << i;
      EXPECT_NEAR(cx, (144 + c.shifts[i]) / 816, 0.01) << i;
      EXPECT_NEAR(cy, SquareCentreY(static_cast<int>(i)), 0.01) << i;
    }
  }
}

TEST_F(Layout, PostersBookletsAndTurns) {
  // Poster 2 x 2 of one page: four tiles; the top-left tile shows the square
  // twice as large, one to three inches from its edges (margins aside).
  ASSERT_EQ(Run(MakeDocument(1, Base() + Nup("Poster22"))), S_OK);
  std::vector<Image> tiles = Check(4);
  double cx = 0, cy = 0;
  ASSERT_TRUE(tiles[0].DarkCentre(0, 0, 1, 1, &cx, &cy));
  EXPECT_NEAR(cx, 3.0 / 8.5, 0.04);
  EXPECT_NEAR(cy, 3.0 / 11, 0.04);
  for (int t = 1; t < 4; ++t) EXPECT_FALSE(tiles[t].DarkCentre(0.02, 0.02, 0.98, 0.98, &cx, &cy)) << t;

  // Rotation by 180 degrees: the square goes to the bottom right.
  ASSERT_EQ(Run(MakeDocument(1, Base() + F("PageQZdmRotate180", "ON"))), S_OK);
  std::vector<Image> turned = Check(1);
  ASSERT_TRUE(turned[0].DarkCentre(0, 0, 1, 1, &cx, &cy));
  EXPECT_NEAR(cx, 1 - kSquareCentreX, 0.03);
  EXPECT_NEAR(cy, 1 - SquareCentreY(0), 0.03);

  // Manual 200 %: only the top-left quarter of the page shows, twice as large.
  ASSERT_EQ(Run(MakeDocument(1, Base() + F("PageQZdmScaling", "Manual", Int("Ref", 200)))), S_OK);
  std::vector<Image> zoomed = Check(1);
  ASSERT_TRUE(zoomed[0].DarkCentre(0, 0, 1, 1, &cx, &cy));
  EXPECT_NEAR(cx, 2 * kSquareCentreX, 0.04);
  EXPECT_NEAR(cy, 2 * SquareCentreY(0), 0.04);

  // A booklet of 5 pages bound on the left: 8 slots, 4 sides on landscape
  // sheets; the first side shows page 1 on the right and the blank last
  // slot on the left, the second side page 2 on the left.
  ASSERT_EQ(Run(MakeDocument(5, Base() + Duplex("Booklet", "Left") +
                                    "<psf:Feature name=\"psk:JobDuplexAllDocumentsContiguously\">"
                                    "<psf:Option name=\"psk:OneSided\"/></psf:Feature>")),
            S_OK);
  std::vector<Image> sides = Check(4);
  for (const Image& s : sides) EXPECT_GT(s.w, s.h);
  const double letter = 8.5 / 11;
  ExpectSquareInCell(sides[0], .5, 0, 1, 1, 0, letter, "page 1 on the right of side 1");
  EXPECT_FALSE(sides[0].DarkCentre(0.02, 0.02, 0.5, 0.98, &cx, &cy));
  ExpectSquareInCell(sides[1], 0, 0, .5, 1, 1, letter, "page 2 on the left of side 2");
  ExpectSquareInCell(sides[3], 0, 0, .5, 1, 3, letter, "page 4 on the left of side 4");
  ExpectSquareInCell(sides[3], .5, 0, 1, 1, 4, letter, "page 5 on the right of side 4");
  // The booklet goes out as one document whose sequence ticket asks for
  // short-edge duplex.
  std::string sequenceTicket;
  {
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    EXPECT_EQ(r.Info().documents.size(), 1u);
    ASSERT_EQ(r.ReadPart(r.Info().sequenceTicket, &sequenceTicket), S_OK);
  }
  EXPECT_NE(sequenceTicket.find("TwoSidedShortEdge"), std::string::npos) << sequenceTicket;

  // A front cover printed on one side, 3 pages: covers come in pairs, so a
  // blank back cover is added; the slots are page 1, the blank inside of the
  // cover, page 2, page 3 and four blank ones: the sides are (page 1, blank),
  // (blank, blank), (page 2, blank), (page 3, blank), the first sheet from
  // the cover tray.
  ASSERT_EQ(Run(MakeDocument(3, Base() + Duplex("Booklet", "Left") +
                                    F("JobQZdmFrontCover", "ON", F("JobQZdmFrontCoverMode", "PrintSimplex") +
                                                                     F("JobQZdmFrontCoverTray", "TRAY1")))),
            S_OK);
  std::vector<Image> covered = Check(4);
  ExpectSquareInCell(covered[0], .5, 0, 1, 1, 0, letter, "page 1 on the right of side 1");
  EXPECT_FALSE(covered[0].DarkCentre(0.02, 0.02, 0.5, 0.98, &cx, &cy));
  EXPECT_FALSE(covered[1].DarkCentre(0.02, 0.02, 0.98, 0.98, &cx, &cy));
  ExpectSquareInCell(covered[2], .5, 0, 1, 1, 1, letter, "page 2 on the right of side 3");
  ExpectSquareInCell(covered[3], 0, 0, .5, 1, 2, letter, "page 3 on the left of side 4");
  for (size_t side : {0, 1}) EXPECT_NE(Part(side, true).find("TRAY1"), std::string::npos) << side;
  EXPECT_NE(Part(1, true).find("PageFilterInsertPageType"), std::string::npos);
  EXPECT_EQ(Part(2, true).find("TRAY1"), std::string::npos);

  // A booklet of 4in1 pages, 8 pages: every four pages form one group that
  // fills one half; two groups make four slots, the first group goes on the
  // right of side 1, the second on the left of side 2.
  ASSERT_EQ(Run(MakeDocument(8, Base() + Duplex("Booklet", "Left") + Nup("4in1"))), S_OK);
  std::vector<Image> grouped = Check(2);
  for (int side = 0; side < 2; ++side) {
    double x0 = side == 0 ? .5 : 0;
    int found = 0;
    for (double y0 : {0.0, 0.5})
      for (double dx : {0.0, 0.25}) found += grouped[side].DarkCentre(x0 + dx, y0, x0 + dx + .25, y0 + .5, &cx, &cy);
    EXPECT_EQ(found, 4) << side;
    EXPECT_FALSE(grouped[side].DarkCentre(.5 - x0 + .02, .02, 1 - x0 - .02, .98, &cx, &cy)) << side;
  }

}

TEST_F(Layout, CoversAddSheets) {
  std::string duplex = Duplex("Duplex");
  std::string frontBlank = F("JobQZdmFrontCover", "ON", F("JobQZdmFrontCoverMode", "Blank") +
                                                             F("JobQZdmFrontCoverTray", "TRAY2"));
  std::string backBlank =
      F("JobQZdmBackCover", "ON", F("JobQZdmBackCoverMode", "Blank") + F("JobQZdmBackCoverTray", "TRAY3"));
  struct Case {
    std::string name, ticket;
    int pages;
    size_t out;
    size_t blank;  // the inserted sheet
    const char* tray;
  } cases[] = {
      {"front cover blank in a duplex job", duplex + frontBlank, 2, 3, 0, "TRAY2"},
      {"back cover blank", backBlank, 3, 4, 3, "TRAY3"},
      // The inside of a back cover printed on one side is an inserted blank
      // sheet from the cover tray; the last page is printed on its back.
      {"back cover printed on one side in a duplex job",
       duplex + F("JobQZdmBackCover", "ON", F("JobQZdmBackCoverMode", "PrintSimplex") +
                                                F("JobQZdmBackCoverTray", "TRAY3")),
       3, 4, 2, "TRAY3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(MakeDocument(c.pages, Base() + c.ticket)), S_OK);
    std::vector<Image> pages = Check(c.out);
    double cx, cy;
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(pages[i].DarkCentre(0, 0, 1, 1, &cx, &cy), i != c.blank) << i;
    std::string ticket = Part(c.blank, true);
    EXPECT_NE(ticket.find("PageFilterInsertPageType"), std::string::npos) << ticket;
    EXPECT_NE(ticket.find(c.tray), std::string::npos) << ticket;
  }
  // The printed back cover comes from the cover tray, without duplex.
  std::string last = Part(3, true);
  EXPECT_NE(last.find("TRAY3"), std::string::npos) << last;
  EXPECT_EQ(last.find("PageDuplex"), std::string::npos) << last;
  EXPECT_EQ(last.find("PageQZdmDuplexType"), std::string::npos) << last;
}

// Borders: with Frame every edge of every cell once, with Line only the
// dividing lines.
TEST_F(Layout, NupBorders) {
  struct Case {
    std::string type, borderType;
    size_t edges;
  } cases[] = {{"2in1", "Frame", 7}, {"2in1", "Line", 1}, {"4in1", "Frame", 12}, {"4in1", "Line", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.borderType);
    std::string nup = F("PageQZdmNin1", "ON",
                        F("PageQZdmNin1Type", c.type) +
                            F("PageQZdmNin1Border", "ON", F("PageQZdmNin1BorderType", c.borderType)));
    ASSERT_EQ(Run(MakeDocument(c.type == "2in1" ? 2 : 4, Base() + nup)), S_OK);
    Check(1);
    std::string sheet = Part(0, false);
    size_t path = sheet.find("<Path Stroke=\"#000000\"");
    ASSERT_NE(path, std::string::npos) << sheet;
    std::string data = sheet.substr(path, sheet.find("/>", path) - path);
    size_t edges = 0;
    for (size_t at = data.find("M "); at != std::string::npos; at = data.find("M ", at + 1)) ++edges;
    EXPECT_EQ(edges, c.edges) << data;
  }
  ASSERT_EQ(Run(MakeDocument(2, Base() + Nup("2in1"))), S_OK);
  EXPECT_EQ(Part(0, false).find("<Path Stroke"), std::string::npos);
}

TEST_F(Layout, BadInput) {
  // Values outside their ranges fall back: an unknown N-up type leaves N-up
  // off, a manual zoom of 0 % is Auto, a per-page range that does not parse
  // is dropped. The job goes through page for page.
  struct Case {
    std::string name, ticket;
    int pages;
    size_t out;
  } fallbacks[] = {
      {"unknown N-up type", F("PageQZdmNin1", "ON", F("PageQZdmNin1Type", "7in1")), 2, 2},
      {"zoom of zero", F("PageQZdmScaling", "Manual", Int("Ref", 0)), 1, 1},
      {"zoom far too large", F("PageQZdmScaling", "Manual", Int("Ref", 1000000)), 1, 1},
      {"unknown duplex type with 2in1", Duplex("Triplex") + Nup("2in1"), 2, 1},
  };
  for (const Case& c : fallbacks) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(MakeDocument(c.pages, Base() + c.ticket)), S_OK);
    std::vector<Image> out = Check(c.out);
    double cx, cy;
    ASSERT_TRUE(out[0].DarkCentre(0, 0, 1, 1, &cx, &cy));
    if (c.out == static_cast<size_t>(c.pages)) {
      EXPECT_NEAR(cx, kSquareCentreX, 0.03);  // laid out at 100 %
      EXPECT_NEAR(cy, SquareCentreY(0), 0.03);
    }
  }

  // A paper without a printable area cannot be laid out: the pages pass
  // unchanged, as pages without layout features do.
  std::string noArea = Letter("PageQZdmPaperSize", 0) + F("PageQZdmOutputPaperSize", "UsePaperSize") +
                       F("PageQZdmPaperOrientation", "Portrait") + Nup("2in1");
  std::string in = MakeDocument(2, noArea);
  ASSERT_EQ(Run(in), S_OK);
  Check(2);
  {
    plat::xps::PackageReader a, b;
    ASSERT_EQ(a.Open(in), S_OK);
    ASSERT_EQ(b.Open(Out()), S_OK);
    std::string x, y;
    ASSERT_EQ(a.ReadPart(a.Info().documents[0].pages[0].part, &x), S_OK);
    ASSERT_EQ(b.ReadPart(b.Info().documents[0].pages[0].part, &y), S_OK);
    EXPECT_EQ(x, y);
  }

  // A page with no size gets the size of its sheet; attribute values keep
  // their escapes; a resource that two pages share goes with each sheet.
  std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"und\">"
      "<Path Data=\"M 96,96 L 192,96 192,192 96,192 Z\" Fill=\"#FF000000\" FixedPage.NavigateUri=\"http://x/?a=1&amp;b=&quot;2&quot;\"/>"
      "<Path Data=\"M 300,300 L 400,300 400,400 300,400 Z\"><Path.Fill><ImageBrush ImageSource=\"/Resources/i.png\" "
      "Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" Viewport=\"300,300,100,100\" ViewportUnits=\"Absolute\"/>"
      "</Path.Fill></Path></FixedPage>";
  {
    using namespace plat::xps;
    // A 2 x 2 PNG (black), written by the test's own encoder.
    std::vector<uint8_t> pixels(2 * 2 * 3, 0);
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = 2;
    p.height = 2;
    p.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    ASSERT_TRUE(png_image_write_to_memory(&p, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string png(size, '\0');
    ASSERT_TRUE(png_image_write_to_memory(&p, png.data(), &size, 0, pixels.data(), 0, nullptr));
    std::string path = (dir_.path() / "shared.xps").string();
    PackageWriter w;
    ASSERT_EQ(w.Create(path), S_OK);
    ASSERT_EQ(w.AddPart("/Resources/i.png", "image/png", png), S_OK);
    std::string fd = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
    for (int i = 1; i <= 3; ++i) {
      std::string part = "/Documents/1/Pages/" + std::to_string(i) + ".fpage";
      ASSERT_EQ(w.AddPart(part, kTypeFixedPage, page), S_OK);
      ASSERT_EQ(w.AddRelationship(part, "/Resources/i.png", kRelRequiredResource), S_OK);
      fd += "<PageContent Source=\"" + part + "\"/>";
    }
    ASSERT_EQ(w.AddPart("/Documents/1/FixedDocument.fdoc", kTypeFixedDocument, fd + "</FixedDocument>"), S_OK);
    AddSequence(w, "/Documents/1/FixedDocument.fdoc", Ticket(Base() + Nup("2in1")));
    ASSERT_EQ(w.Close(), S_OK);
    ASSERT_EQ(Run(path), S_OK);
    std::vector<Image> sheets = Check(2);
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    for (const auto& pg : r.Info().documents[0].pages) {
      ASSERT_EQ(pg.resources.size(), 1u);
      EXPECT_EQ(pg.resources[0], "/Resources/i.png");
    }
    std::string first = Part(0, false);
    EXPECT_NE(first.find("a=1&amp;b=&quot;2&quot;"), std::string::npos) << first;
    // Both pages' images are on the first sheet.
    double cx, cy;
    EXPECT_TRUE(sheets[0].DarkCentre(0, 0, .5, 1, &cx, &cy));
    EXPECT_TRUE(sheets[0].DarkCentre(.5, 0, 1, 1, &cx, &cy));
  }

  // A single page without a size: laid out, it gets the sheet's.
  ASSERT_EQ(Run(Write({page}, Ticket(Base()), {})), S_OK);
  Check(1);
  std::string sized = Part(0, false);
  EXPECT_NE(sized.find("Width=\"816.000000\" Height=\"1056.000000\""), std::string::npos) << sized;

  // A page nested deeper than the XML parser's own default allows (256
  // levels) is still within the pipeline's bounds and is laid out.
  {
    std::string deep = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">";
    for (int i = 0; i < 300; ++i) deep += "<Canvas>";
    deep += "<Path Data=\"M 96,96 L 192,96 192,192 96,192 Z\" Fill=\"#FF000000\"/>";
    for (int i = 0; i < 300; ++i) deep += "</Canvas>";
    deep += "</FixedPage>";
    ASSERT_EQ(Run(Write({deep, deep}, Ticket(Base() + Nup("2in1")), {})), S_OK);
    // xmllint needs to be told that such nesting is fine.
    EXPECT_EQ(Shell("unzip -tq '" + Out() + "'"), 0);
    fs::path x = dir_.path() / "deep";
    ASSERT_EQ(Shell("unzip -q -d '" + x.string() + "' '" + Out() + "'"), 0);
    for (auto& e : fs::recursive_directory_iterator(x)) {
      if (e.path().extension() == ".xml") {
        EXPECT_EQ(Shell("xmllint --huge --noout --nonet '" + e.path().string() + "'"), 0) << e.path();
      }
    }
    EXPECT_EQ(Shell("xpstopng -r 24 '" + Out() + "' '" + (dir_.path() / "deep").string() + "'"), 0);
  }

  // A booklet of no pages and a document of no pages: the job ends without
  // a package or with a well-formed one, never with a partial one.
  for (const std::string& ticket : {Base() + Duplex("Booklet", "Left"), Base() + Nup("4in1")}) {
    std::string path = Write({}, Ticket(ticket), {});
    HRESULT hr = Run(path);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(Shell("unzip -tq '" + Out() + "'"), 0);
    } else {
      EXPECT_FALSE(fs::exists(Out()));
    }
  }

  // A page whose required resource is missing ends the job, and nothing is
  // written.
  {
    using namespace plat::xps;
    std::string path = (dir_.path() / "missing.xps").string();
    PackageWriter w;
    ASSERT_EQ(w.Create(path), S_OK);
    ASSERT_EQ(w.AddPart("/Documents/1/Pages/1.fpage", kTypeFixedPage, page), S_OK);
    ASSERT_EQ(w.AddRelationship("/Documents/1/Pages/1.fpage", "/Resources/i.png", kRelRequiredResource), S_OK);
    ASSERT_EQ(w.AddPart("/Documents/1/FixedDocument.fdoc", kTypeFixedDocument,
                        "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                        "<PageContent Source=\"/Documents/1/Pages/1.fpage\"/></FixedDocument>"),
              S_OK);
    AddSequence(w, "/Documents/1/FixedDocument.fdoc", Ticket(Base() + Nup("2in1")));
    ASSERT_EQ(w.Close(), S_OK);
    EXPECT_TRUE(FAILED(Run(path)));
    EXPECT_FALSE(fs::exists(Out()));
  }

  // A page whose markup is broken ends the job, and nothing is written.
  std::string broken = Write({page, "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\">"},
                             Ticket(Base()), {});
  EXPECT_TRUE(FAILED(Run(broken)));
  EXPECT_FALSE(fs::exists(Out()));
}

}  // namespace
