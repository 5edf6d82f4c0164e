/*
 * Runs small XPS packages through a pipeline holding only the blank-paper filter and checks which
 * page parts come out. The fixture keeps shared resources and a temporary folder; each test adds
 * documents and a job ticket, builds the input, runs the job and reads the output package back.
 * One test covers the verdict page by page, one covers whole documents and jobs, and the last
 * calls the element tests directly.
 */
#include <gtest/gtest.h>

#include "blank_filter.h"
#include "page_test_support.h"

using namespace pagetest;

namespace {

const char kKeyNs[] = "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";

// Makes a 2 by 2 RGB image, hence 12 bytes of pixels. The first write has no buffer and only
// reports the size needed; the second fills the string, which is then cut to the size actually
// written.
std::string Png() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 2;
  image.format = PNG_FORMAT_RGB;
  unsigned char px[12] = {};
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px, 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, px, 0, nullptr);
  out.resize(size);
  return out;
}

// The prefix must be x, because the scanner compares the qualified name "x:Key" as text.
std::string Dictionary(const std::string& body) {
  return std::string("<ResourceDictionary xmlns=\"") + kXpsNs + "\" xmlns:x=\"" + kKeyNs + "\">" + body +
         "</ResourceDictionary>";
}

// `extra` goes into the same ticket beside the feature, which lets a case add a device property.
std::string DeleteTicket(const std::string& extra = "") {
  return xpstest::Ticket(Feature("JobQZdmDeleteBlankPaper", "ON") + extra);
}

class Blank : public ::testing::Test {
 protected:
  // Both dictionaries define the same key r, one black and one white. A page's verdict therefore
  // depends on finding the table of the right part, not just on finding the key.
  Blank() {
    package_.resources["/Resources/i.png"] = {"image/png", Png()};
    package_.resources["/Resources/black.dict"] = {
        kDictionaryType, Dictionary("<SolidColorBrush x:Key=\"r\" Color=\"#FF000000\"/>")};
    package_.resources["/Resources/white.dict"] = {
        kDictionaryType, Dictionary("<SolidColorBrush x:Key=\"r\" Color=\"#FFFFFFFF\"/>")};
  }
  // Returns the pipeline's result unchecked, since a cancelled job is an expected outcome of some
  // cases. Documents have to be in package_ before the call.
  HRESULT Run(const std::string& ticket) {
    package_.jobTicket = ticket;
    EXPECT_EQ(Build(In(), package_), S_OK);
    return xpspipe::Pipeline(xpstest::Job(In(), Out(), {"blank"})).Run();
  }
  // The page parts of the output, document by document.
  std::vector<std::vector<std::string>> OutputPages() {
    std::vector<std::vector<std::string>> docs;
    plat::xps::PackageReader r;
    EXPECT_EQ(r.Open(Out()), S_OK);
    // A document without pages would show up as an empty inner list, so a document left out can be
    // told from one that was merely emptied.
    for (const auto& d : r.Info().documents) {
      docs.emplace_back();
      for (const auto& p : d.pages) docs.back().push_back(p.part);
    }
    return docs;
  }
  std::string In() const { return (dir_.path() / "in.xps").string(); }
  std::string Out() const { return (dir_.path() / "out.xps").string(); }

  Package package_;
  xpstest::TempDir dir_;
};

// One page per case in one document: the blank ones are left out, the others
// stay in their order.
TEST_F(Blank, DropsExactlyTheBlankPages) {
  const std::string white = "#FFFFFFFF", black = "#FF000000";
  const std::string imageBrush =
      "<ImageBrush ImageSource=\"/Resources/i.png\" Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" "
      "Viewport=\"0,0,100,100\" ViewportUnits=\"Absolute\"";
  const std::string glyphs = "<Glyphs Fill=\"#FF000000\" FontUri=\"/f.ttf\" FontRenderingEmSize=\"12\" "
                             "OriginX=\"10\" OriginY=\"10\" UnicodeString=\"";
  // `resources` are the parts the page lists, which may differ from those its markup names. The
  // page that uses black.dict without listing it stands before the one that lists it, so at that
  // point the document's cache has no table for it.
  struct Case {
    const char* name;
    std::string markup;
    bool kept;
    std::vector<std::string> resources;
  } cases[] = {
      {"white fill", FixedPage(Rect(0, 0, 100, 100, white)), false, {}},
      {"black fill", FixedPage(Rect(0, 0, 100, 100, black)), true, {}},
      {"short white", FixedPage(Rect(0, 0, 100, 100, "#ffffff")), false, {}},
      {"transparent red", FixedPage(Rect(0, 0, 100, 100, "#00FF0000")), false, {}},
      {"scRGB white", FixedPage(Rect(0, 0, 100, 100, "sc#1,1,1,1")), false, {}},
      {"malformed colour", FixedPage(Rect(0, 0, 100, 100, "#12345")), true, {}},
      {"blank text", FixedPage(glyphs + "   \"/>"), false, {}},
      {"zero-width space", FixedPage(glyphs + "&#x200B;\"/>"), true, {}},
      {"canvas opacity 0", FixedPage("<Canvas Opacity=\"0\">" + Rect(0, 0, 9, 9, black) + "</Canvas>"), false, {}},
      {"canvas opacity 0.5", FixedPage("<Canvas Opacity=\"0.5\">" + Rect(0, 0, 9, 9, black) + "</Canvas>"), true, {}},
      {"image on the page",
       FixedPage("<Path Data=\"M 0,0 L 100,0 100,100 Z\"><Path.Fill>" + imageBrush + "/></Path.Fill></Path>"), true,
       {"/Resources/i.png"}},
      {"keyed image not used", FixedPage("", "<ResourceDictionary>" + imageBrush + " x:Key=\"i\"/></ResourceDictionary>"),
       false, {"/Resources/i.png"}},
      {"keyed image used",
       FixedPage("<Path Data=\"M 0,0 L 100,0 100,100 Z\" Fill=\"{StaticResource i}\"/>",
                 "<ResourceDictionary>" + imageBrush + " x:Key=\"i\"/></ResourceDictionary>"),
       true, {"/Resources/i.png"}},
      {"white brush", FixedPage("<Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"{StaticResource b}\"/>",
                                "<ResourceDictionary><SolidColorBrush x:Key=\"b\" Color=\"" + white +
                                    "\"/></ResourceDictionary>"),
       false, {}},
      {"black brush", FixedPage("<Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"{StaticResource b}\"/>",
                                "<ResourceDictionary><SolidColorBrush x:Key=\"b\" Color=\"" + black +
                                    "\"/></ResourceDictionary>"),
       true, {}},
      // What cannot be looked up may print: the page stays.
      {"undefined brush", FixedPage("<Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"{StaticResource b}\"/>"), true, {}},
      {"remote brush the page does not list",
       FixedPage("<Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"{StaticResource r}\"/>",
                 "<ResourceDictionary Source=\"/Resources/black.dict\"/>"),
       true, {}},
      // A black path whose outline is a geometry resource shows.
      {"geometry resource", FixedPage("<Path Data=\"{StaticResource g}\" Fill=\"#FF000000\"/>",
                                      "<ResourceDictionary><PathGeometry x:Key=\"g\" Figures=\"M 0,0 L 9,0 9,9 Z\"/>"
                                      "</ResourceDictionary>"),
       true, {}},
      {"remote black brush",
       FixedPage("<Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"{StaticResource r}\"/>",
                 "<ResourceDictionary Source=\"/Resources/black.dict\"/>"),
       true, {"/Resources/black.dict"}},
      {"remote white brush",
       FixedPage("<Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"{StaticResource r}\"/>",
                 "<ResourceDictionary Source=\"../../../Resources/white.dict\"/>"),
       false, {"/Resources/white.dict"}},
      {"empty page", FixedPage(""), false, {}},
      {"gradient", FixedPage("<Path Data=\"M 0,0 L 9,0 9,9 Z\"><Path.Fill><LinearGradientBrush StartPoint=\"0,0\" "
                             "EndPoint=\"9,9\" MappingMode=\"Absolute\"><LinearGradientBrush.GradientStops>"
                             "<GradientStop Color=\"#FFFFFFFF\" Offset=\"0\"/><GradientStop Color=\"#FF0000FF\" "
                             "Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>"),
       true, {}},
  };
  Doc doc;
  std::vector<std::string> want;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Kept pages are expected under their input names: parts are numbered from 1 and not
    // renumbered, so with page 1 dropped the first expected name ends in 2.fpage.
    doc.pages.push_back({cases[i].markup, cases[i].resources});
    if (cases[i].kept) want.push_back("/Documents/1/Pages/" + std::to_string(i + 1) + ".fpage");
  }
  package_.docs = {doc};
  package_.jobTicket = DeleteTicket();
  ASSERT_EQ(Build(In(), package_), S_OK);
  // Of the 22 cases 12 are kept, so 11 notes are expected: one saying that the filter is on, and
  // one for each of the 10 pages left out.
  xpspipe::JobReport report;
  ASSERT_EQ(xpspipe::Pipeline(xpstest::Job(In(), Out(), {"blank"})).Run(&report), S_OK);
  // Each page left out is named in the job's report.
  EXPECT_EQ(report.notes.size(), 1 + std::size(cases) - want.size());
  if (!report.notes.empty()) {
    EXPECT_EQ(report.notes[0], "Save blank paper: pages that print nothing are left out");
  }
  // Starts behind the opening note. rfind with position 0 can match only at the start, which makes
  // it a prefix test.
  for (size_t i = 1; i < report.notes.size(); ++i)
    EXPECT_EQ(report.notes[i].rfind("Save blank paper: page ", 0), 0u) << report.notes[i];
  auto docs = OutputPages();
  // Must stop the test on failure, because docs[0] is read below.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0], want);
  // The comparison above already covers names and order; this loop repeats it page by page so that
  // a failure names its case.
  for (size_t i = 0; i < std::size(cases); ++i) {
    bool kept = std::find(docs[0].begin(), docs[0].end(),
                          "/Documents/1/Pages/" + std::to_string(i + 1) + ".fpage") != docs[0].end();
    EXPECT_EQ(kept, cases[i].kept) << cases[i].name;
  }
}

// Documents whose pages are all blank vanish; a job left with no page is
// cancelled, a job that printed earlier documents is not.
TEST_F(Blank, DocumentsAndJobs) {
  // The two building blocks of the cases: a white rectangle that is dropped and a black one that
  // is kept.
  const Page blank{FixedPage(Rect(0, 0, 9, 9, "#FFFFFFFF")), {}};
  const Page ink{FixedPage(Rect(0, 0, 99, 99, "#FF000000")), {}};
  // `pages` has one inner list per document of the output. With the first document blank a single
  // list remains, holding "/Documents/2/Pages/2.fpage": the first document was replaced while
  // held, and page 1 of the second was dropped.
  struct Case {
    const char* name;
    std::vector<Doc> docs;
    std::string ticket;
    HRESULT result;
    std::vector<std::vector<std::string>> pages;
  } cases[] = {
      {"first document blank", {{{blank, blank}}, {{blank, ink}}}, DeleteTicket(), S_OK,
       {{"/Documents/2/Pages/2.fpage"}}},
      {"last document blank", {{{ink, blank}}, {{blank}}}, DeleteTicket(), S_OK, {{"/Documents/1/Pages/1.fpage"}}},
      {"everything blank", {{{blank, blank}}}, DeleteTicket(), static_cast<HRESULT>(0x8007003F), {}},
      {"device drops blank paper", {{{blank, ink}}}, DeleteTicket(Property("QZdmSaveBlankPaper", "Printer")), S_OK,
       {{"/Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.fpage"}}},
      {"switched off", {{{blank}}}, xpstest::Ticket(Feature("JobQZdmDeleteBlankPaper", "OFF")), S_OK,
       {{"/Documents/1/Pages/1.fpage"}}},
      {"no feature", {{{blank}}}, xpstest::Ticket(""), S_OK, {{"/Documents/1/Pages/1.fpage"}}},
  };
  // Cases share the fixture's folder and file names, so each run builds its package at the same
  // path as the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    package_.docs = c.docs;
    ASSERT_EQ(Run(c.ticket), c.result);
    // A cancelled job has no pages to compare, so the result code is the whole check.
    if (FAILED(c.result)) continue;
    EXPECT_EQ(OutputPages(), c.pages);
    xpstest::CheckWithOutsideTools(dir_, Out());
  }
}

// f is reused throughout, so the 0 expected for U+0085 right after a 1 also shows that the
// functions reset the flag themselves.
TEST(BlankTests, ElementTests) {
  int f = -1;
  EXPECT_EQ(xpsfilters::IsZeroOpacity(u"Canvas", u"Opacity", u"0.0", &f), S_OK);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(xpsfilters::IsZeroOpacity(u"Canvas", u"Opacity", u"abc", &f), S_OK);
  EXPECT_EQ(f, 1);  // text that is no number reads as 0
  // Only exactly zero hides an element; 0.01 is faint but counts as visible.
  EXPECT_EQ(xpsfilters::IsZeroOpacity(u"Glyphs", u"Opacity", u"0.01", &f), S_OK);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(xpsfilters::IsInvisibleColor(u"Canvas", u"Fill", u"#FFFFFF", &f), S_OK);
  EXPECT_EQ(f, 0);  // not a pair that paints
  // The colour channels are black here, so it is the alpha of 0 that makes it invisible.
  EXPECT_EQ(xpsfilters::IsInvisibleColor(u"GradientStop", u"Color", u"#00000000", &f), S_OK);
  EXPECT_EQ(f, 1);
  // U+0085 is a line control that Unicode counts as white space, but the filter's list does not
  // hold it, so such a text keeps its page.
  EXPECT_EQ(xpsfilters::IsBlankText(u"Glyphs", u"UnicodeString", u"\u0085", &f), S_OK);
  EXPECT_EQ(f, 0);
  // Blank, tab and ideographic space are all in the list, and each character has to be for the
  // flag to become 1.
  EXPECT_EQ(xpsfilters::IsBlankText(u"Glyphs", u"UnicodeString", u" \t\u3000", &f), S_OK);
  EXPECT_EQ(f, 1);
}

}  // namespace
