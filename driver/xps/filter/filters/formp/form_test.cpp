#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "form_archive.h"
#include "page_test_support.h"
#include "plat/kernel.h"
#include "plat/security.h"

using namespace pagetest;
using xpsforms::FormPartEntry;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FormArchive, PartIndex) {
  const std::string type = "application/vnd.ms-package.xps-resourcedictionary+xml";
  struct Case {
    const char* name;
    std::string text;
    HRESULT hr;
    std::vector<std::string> entries;  // entry names in list order
    std::string lastType;
  } cases[] = {
      {"one page", "Count=1\r\n0=QZForm_RD_1_2_3.xml,3," + type + "\r\n", S_OK, {"QZForm_RD_1_2_3.xml"}, type},
      {"upper case count", "COUNT=2\r\n0=a.xml,3,t\r\n1=b.png,0,image/png\r\n", S_OK, {"a.xml", "b.png"}, "image/png"},
      {"LF only", "Count=12\n0=a.xml,3,image/pngX\n", S_OK, {"a.xml"}, "image/png"},
      {"no form page line", "Count=1\r\n1=b.png,0,image/png\r\n", S_OK, {"form.xml", "b.png"}, "image/png"},
      {"missing or empty", "", S_OK, {"form.xml"}, type},
      {"count too large", "Count=5\r\n0=a.xml,3,t\r\n1=b,0,t\r\n2=c,0,t\r\n", E_FAIL, {"a.xml", "b", "c"}, "t"},
      {"empty type last", "Count=2\r\n0=a.xml,3,t\r\n2=QZForm_GP_1_2_3.png,0,\r\n", E_FAIL, {"a.xml"}, "t"},
      {"no line feed", "Count=1", E_FAIL, {}, ""},
      {"climbing name", "Count=3\r\n0=a.xml,3,t\r\n1=../../evil.xml,3,t\r\n2=ok.png,0,image/png\r\n", S_OK,
       {"a.xml", "ok.png"}, "image/png"},
      {"rooted name", "Count=2\r\n0=a.xml,3,t\r\n1=/Documents/1/Pages/1.fpage,3,t\r\n", E_FAIL, {"a.xml"}, "t"},
      {"font folder", "Count=2\r\n0=a.xml,3,t\r\n1=QZForm_GP_1_2_3/0A1B.odttf,2,f\r\n", S_OK,
       {"a.xml", "QZForm_GP_1_2_3/0A1B.odttf"}, "f"},
      {"huge count", "Count=99999999999999999999\r\n0=a.xml,3,t\r\n", E_FAIL, {"a.xml"}, "t"},
  };
  for (const Case& c : cases) {
    std::vector<FormPartEntry> parts;
    bool listed = false;
    EXPECT_EQ(xpsforms::ParsePartIndex(c.text, &parts, &listed), c.hr) << c.name;
    std::vector<std::string> names;
    for (const FormPartEntry& e : parts) names.emplace_back(e.entryName.begin(), e.entryName.end());
    EXPECT_EQ(names, c.entries) << c.name;
    if (!parts.empty()) {
      EXPECT_EQ(std::string(parts.back().contentType.begin(), parts.back().contentType.end()), c.lastType) << c.name;
    }
  }
}

TEST(FormArchive, WhiteTilesAndVersions) {
  xpsforms::WhiteTileTracker t;
  int removed = -1;
  EXPECT_EQ(t.TakeWhiteRectangle(u"#FFFFFFFF", u"M 0,0 L 100,0 100,50 0,50 z", &removed), S_OK);
  EXPECT_EQ(removed, 1);
  struct Step {
    const char16_t *fill, *data;
    int removed;
  } steps[] = {
      {u"#ffffff", u"M 0,50 L 100,50 100,100 0,100 Z", 1},     // below, as wide
      {u"#FFFFFF", u"M 0,160 L 100,160 100,210 0,210 Z", 0},   // not below the last one
      {u"#FFFEFEFE", u"M 100,0 L 200,0 200,25 100,25 Z", 0},   // not white
      {u" #FFFFFF", u"M 100,0 L 200,0 200,25 100,25 Z", 0},    // a leading blank
      {u"#FFFFFF", u"M 100,0 L 200,0 200,25 100,25 Z", 1},     // a new column
      {u"#FFFFFF", u"M 100,25 L 200,25 200,65 100,65 Z", 0},   // ends between the old bottoms
      {u"#FFFFFF", u"F1 M 100,25 L 100,50 200,50 200,25 Z", 1},  // ends on the next old bottom
      {u"#FFFFFF", u"M 0,0 L 9,0 9,9 0,9 5,5 Z", 0},             // five points
      {u"#FFFFFF", u"M 0,0 C 9,0 9,9 0,9 Z", 0},                 // a curve
      {u"#FFFFFF", u"M 0,0 L 1e999,0 1e999,9 0,9 Z", 0},         // out of range
  };
  for (const Step& s : steps) {
    EXPECT_EQ(t.TakeWhiteRectangle(s.fill, s.data, &removed), S_OK);
    EXPECT_EQ(removed, s.removed) << std::string(s.data, s.data + std::char_traits<char16_t>::length(s.data));
  }
  for (auto [v, want] : {std::pair{u"12.0.6211.1000", true}, {u"12.0", false}, {u"120.0.0.1", false},
                         {u"14.0.4760.1000", false}, {u"", false}})
    EXPECT_EQ(xpsforms::IsPresentationVersion12(v), want);
}

std::string Sizes(const std::string& feature, const std::string& option, int w, int h) {
  std::string s;
  int values[] = {w, h, 4960, 7015, 4760, 6815, 100};
  const char* suffix[] = {"Width", "Height", "WidthDot", "HeightDot", "PrintableWidthDot", "PrintableHeightDot",
                          "MarginDot"};
  for (int i = 0; i < 7; ++i)
    s += "<psf:ScoredProperty name=\"qzdm:" + feature + suffix[i] + "\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(values[i]) + "</psf:Value></psf:ScoredProperty>";
  return "<psf:Feature name=\"qzdm:" + feature + "\"><psf:Option name=\"qzdm:" + option + "\">" + s +
         "</psf:Option></psf:Feature>";
}

std::string Parameter(const std::string& feature, const std::string& value) {
  return "<psf:Feature name=\"qzdm:" + feature + "\"><psf:Option><psf:ScoredProperty name=\"qzdm:Ref\">"
         "<psf:ParameterRef name=\"qzdm:" + feature + "Ref\"/></psf:ScoredProperty></psf:Option></psf:Feature>"
         "<psf:ParameterInit name=\"qzdm:" + feature + "Ref\"><psf:Value xsi:type=\"xsd:string\">" + value +
         "</psf:Value></psf:ParameterInit>";
}

std::string CreateTicket(const std::string& path, const std::string& extra = "") {
  return xpstest::Ticket(extra + Feature("JobQZdmOverlayCreate", "ON") + Parameter("JobQZdmOverlayFileName", path) +
                         Parameter("JobQZdmOverlayOverlayName", "Letterhead") +
                         Sizes("PageQZdmPaperSize", "ISOA4", 21000, 29700) +
                         Sizes("PageQZdmOutputPaperSize", "UsePaperSize", 21000, 29700) +
                         Feature("PageQZdmPaperOrientation", "Portrait"));
}

std::string PrintTicket(const std::string& path, const std::string& pages, const std::string& placement,
                        const std::string& extra = "") {
  return xpstest::Ticket(Feature("JobQZdmOverlayPrint", "ON") + Parameter("JobQZdmOverlayFileName", path) +
                         Feature("JobQZdmOverlayPrintPages", pages) +
                         Feature("JobQZdmOverlayPrintPlacement", placement) + extra);
}

std::string BluePng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 4;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> px(4 * 4 * 3, 0);
  for (size_t i = 2; i < px.size(); i += 3) px[i] = 220;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

struct FormOptions {
  std::string band = "#FF00B000";
  bool dictionary = false;      // the band's brush comes from a dictionary part
  bool whiteBackground = false;  // a white page-sized path under everything
  std::string extraTicket;
};

class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    forms_ = (dir_.path() / "forms").string();
    fs::create_directories(forms_);
    setenv("ZEMRA_FORMS_DIR", forms_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ZEMRA_FORMS_DIR"); }

  // The form: a green band across the top drawn by a path and a blue image
  // square, on a page with a white presentation-like background.
  HRESULT CreateForm(const std::string& path, const FormOptions& o = FormOptions()) {
    Package p;
    p.jobTicket = CreateTicket(path, o.extraTicket);
    p.resources["/Resources/blue.png"] = {"image/png", BluePng()};
    std::vector<std::string> resources = {"/Resources/blue.png"};
    std::string band = Rect(96, 96, 600, 96, o.band);
    if (o.dictionary) {
      p.resources["/Resources/band.dict"] = {
          kDictionaryType, std::string("<ResourceDictionary xmlns=\"") + kXpsNs +
                               "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                               "<SolidColorBrush x:Key=\"band\" Color=\"" + o.band + "\"/></ResourceDictionary>"};
      resources.push_back("/Resources/band.dict");
      band = "<Canvas><Canvas.Resources><ResourceDictionary Source=\"/Resources/band.dict\"/></Canvas.Resources>" +
             Rect(96, 96, 600, 96, "{StaticResource band}") + "</Canvas>";
    }
    std::string page = FixedPage((o.whiteBackground ? Rect(0, 0, 816, 1056, "#FFFFFFFF") : std::string()) + band +
                                 "<Path Name=\"Link1\" Data=\"M 0,0 L 1,1\" Stroke=\"#FF101010\" "
                                 "FixedPage.NavigateUri=\"http://example.com/?a=1&amp;b=&lt;2&gt;\"/>" +
                                 "<Path Data=\"M 96,300 L 396,300 396,600 96,600 Z\"><Path.Fill><ImageBrush "
                                 "ImageSource=\"/Resources/blue.png\" Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" "
                                 "Viewport=\"96,300,300,300\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>");
    p.docs = {{{{page, resources}, {FixedPage(Rect(0, 0, 50, 50, "#FF000000")), {}}}}};
    EXPECT_EQ(Build(In("create.xps"), p), S_OK);
    return xpspipe::Pipeline(JobFor(In("create.xps"), "formc")).Run();
  }
  // A job as the process user, or as the user of `token_` when a test sets
  // one.
  xpspipe::JobOptions JobFor(const std::string& in, const std::string& filter) const {
    xpspipe::JobOptions o = xpstest::Job(in, Out(), {filter});
    if (useToken_) o.userToken = token_;
    return o;
  }
  // The form entry of an archive, as text.
  std::string FormEntry(const std::string& archive) {
    std::string zip = (dir_.path() / "entry.zip").string(), x = (dir_.path() / "entry").string();
    WriteFile(zip, ReadFile(archive).substr(224));
    fs::remove_all(x);
    EXPECT_EQ(xpstest::Shell("unzip -q -d '" + x + "' '" + zip + "'"), 0);
    std::string index = ReadFile(x + "/parts.txt");
    size_t at = index.find("0=") + 2;
    return ReadFile(x + "/" + index.substr(at, index.find(',', at) - at));
  }
  // Three pages with a red square over part of the form's band.
  HRESULT PrintJob(const std::string& ticket, bool whiteBackground = false, xpspipe::JobReport* report = nullptr) {
    Package p;
    p.jobTicket = ticket;
    std::string page =
        FixedPage((whiteBackground ? Rect(0, 0, 816, 1056, "#FFFFFFFF") : std::string()) + Rect(500, 60, 200, 300, "#FFE00000") +
                  "<Path Data=\"M 0,0 L 1,1\" Stroke=\"#FF000000\" FixedPage.NavigateUri=\"http://e.com/?a&amp;b\"/>");
    p.docs = {{{{page, {}}, {page, {}}, {page, {}}}}};
    EXPECT_EQ(Build(In("print.xps"), p), S_OK);
    return xpspipe::Pipeline(JobFor(In("print.xps"), "formp")).Run(report);
  }
  std::string In(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string Out() const { return (dir_.path() / "out.xps").string(); }

  xpstest::TempDir dir_;
  std::string forms_;
  bool useToken_ = false;
  HANDLE token_ = nullptr;
};

TEST_F(Forms, CreatedArchiveHoldsThePageAndItsParts) {
  EXPECT_EQ(CreateForm("letterhead.lvr"), static_cast<HRESULT>(0x8007003F));
  std::string archive = ReadFile(forms_ + "/letterhead.lvr");
  ASSERT_GT(archive.size(), 224u);
  xpsforms::FormArchiveHeader h;
  std::memcpy(&h, archive.data(), sizeof h);
  EXPECT_EQ(std::string(h.magic, 4), "LVR3");
  EXPECT_EQ(h.version, 2);
  EXPECT_EQ(h.size, 224);
  EXPECT_EQ(h.width, 2100);
  EXPECT_EQ(h.height, 2970);
  EXPECT_EQ(h.value88, 2);
  EXPECT_EQ(h.orientation, 1);
  EXPECT_STREQ(h.ansiName, "Letterhead");
  EXPECT_EQ(h.wideName[0], 0);
  std::string zip = (dir_.path() / "part.zip").string(), x = (dir_.path() / "x").string();
  WriteFile(zip, archive.substr(224));
  EXPECT_EQ(xpstest::Shell("unzip -tq '" + zip + "'"), 0);
  ASSERT_EQ(xpstest::Shell("unzip -q -d '" + x + "' '" + zip + "'"), 0);
  std::string index = ReadFile(x + "/parts.txt");
  ASSERT_EQ(index.rfind("Count=2\r\n0=QZForm_RD_", 0), 0u) << index;
  EXPECT_NE(index.find(",3,application/vnd.ms-package.xps-resourcedictionary+xml\r\n1=QZForm_GP_"), std::string::npos);
  EXPECT_NE(index.find(".png,0,image/png\r\n"), std::string::npos) << index;
  std::string formEntry = index.substr(index.find("0=") + 2, index.find(",3,") - index.find("0=") - 2);
  EXPECT_EQ(xpstest::Shell("xmllint --noout --nonet '" + x + "/" + formEntry + "'"), 0);
  std::string form = ReadFile(x + "/" + formEntry);
  EXPECT_NE(form.find("<VisualBrush x:Key=\"QZFormKey\" Viewbox=\"0,0,816.000000,1056.000000\""), std::string::npos)
      << form;
  EXPECT_NE(form.find("ImageSource=\"/Resource/Form/QZForm_GP_"), std::string::npos) << form;
  EXPECT_EQ(form.find("#FF000000"), std::string::npos);  // only the first page
  // The page's link is left out of the brush, which renderers would refuse.
  EXPECT_EQ(form.find("NavigateUri"), std::string::npos) << form;
  // Nor may anything in a dictionary carry a Name.
  EXPECT_EQ(form.find(" Name=\""), std::string::npos) << form;
  EXPECT_NE(form.find("Stroke=\"#FF101010\""), std::string::npos) << form;
  // Nothing else was left in the forms folder or written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(forms_), fs::directory_iterator()), 1);
}

// The form's band shows on the selected pages: under the red square with
// Back, over it with Front.
TEST_F(Forms, PrintedUnderOrOverTheContent) {
  ASSERT_EQ(CreateForm("letterhead.lvr"), static_cast<HRESULT>(0x8007003F));
  const int dpi = 24;
  auto px = [&](const Raster& r, int x, int y) { return r.At(x * dpi / 96, y * dpi / 96); };
  struct Case {
    const char *pages, *placement;
    std::vector<bool> marked;
    bool formOnTop;
  } cases[] = {{"AllPage", "Back", {true, true, true}, false},
               {"AllPage", "Front", {true, true, true}, true},
               {"1stPageOnly", "Back", {true, false, false}, false},
               {"EvenPage", "Front", {false, true, false}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pages) + " " + c.placement);
    ASSERT_EQ(PrintJob(PrintTicket(forms_ + "/letterhead.lvr", c.pages, c.placement)), S_OK);
    xpstest::CheckWithOutsideTools(dir_, Out());
    std::vector<Raster> pages = Render(dir_.path(), Out(), dpi, "p");
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const unsigned char* band = px(pages[i], 200, 144);   // the band alone
      const unsigned char* image = px(pages[i], 250, 450);  // the form's image
      const unsigned char* both = px(pages[i], 600, 144);   // band and red square
      if (!c.marked[i]) {
        EXPECT_EQ(band[1], 255) << i;  // white paper
        EXPECT_EQ(both[0], 224) << i;
        continue;
      }
      EXPECT_GT(band[1], 150) << i;
      EXPECT_LT(band[0], 60) << i;
      EXPECT_GT(image[2], 180) << i;
      EXPECT_LT(image[0], 60) << i;
      if (c.formOnTop) {
        EXPECT_GT(both[1], 150) << i;
      } else {
        EXPECT_EQ(both[0], 224) << i;
      }
    }
    // Each form part is written once and shared by the marked pages.
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    std::set<std::string> formParts;
    for (const auto& p : r.Info().documents[0].pages)
      for (const std::string& res : p.resources) formParts.insert(res);
    EXPECT_EQ(formParts.size(), 2u);
    for (const std::string& part : formParts) EXPECT_EQ(part.rfind("/Resource/Form/QZForm_", 0), 0u) << part;
  }
}

// Archives that cannot be used leave the pages as they are and the job
// prints; a path outside the forms folder is neither read nor written.
TEST_F(Forms, BadArchivesLeaveThePagesAlone) {
  ASSERT_EQ(CreateForm("good.lvr"), static_cast<HRESULT>(0x8007003F));
  std::string good = ReadFile(forms_ + "/good.lvr");
  std::string badMagic = good;
  badMagic[3] = '2';
  WriteFile(forms_ + "/magic.lvr", badMagic);
  std::string badVersion = good;
  badVersion[4] = 3;
  WriteFile(forms_ + "/version.lvr", badVersion);
  WriteFile(forms_ + "/short.lvr", good.substr(0, 100));
  WriteFile(forms_ + "/damaged.lvr", good.substr(0, 224) + std::string(500, 'x'));
  fs::create_directories(dir_.path() / "outside");
  WriteFile((dir_.path() / "outside" / "good.lvr").string(), good);
  // An index that names an entry outside the form's folder, and one whose
  // entry inflates past the bound.
  auto archive = [&](const std::string& name, const std::string& index, const std::string& entry, size_t bytes) {
    std::string zip = (dir_.path() / (name + ".zip")).string();
    {
      xpsforms::FormArchiveWriter w(zip);
      EXPECT_EQ(w.Open(1), S_OK);
      EXPECT_EQ(w.OpenEntry(std::u16string(entry.begin(), entry.end())), S_OK);
      std::string chunk(1 << 20, '\0');
      for (size_t done = 0; done < bytes; done += chunk.size()) EXPECT_EQ(w.WriteBytes(chunk.data(), chunk.size()), S_OK);
      EXPECT_EQ(w.OpenEntry(u"parts.txt"), S_OK);
      EXPECT_EQ(w.WriteText(index), S_OK);
      EXPECT_EQ(w.Close(), S_OK);
    }
    WriteFile(forms_ + "/" + name, good.substr(0, 224) + ReadFile(zip));
  };
  archive("slip.lvr", "Count=1\r\n0=../../../FixedDocumentSequence.fdseq,3,t\r\n", "../../../FixedDocumentSequence.fdseq", 1);
  archive("bomb.lvr", "Count=1\r\n0=bomb.xml,3,t\r\n", "bomb.xml", ((xpsforms::kMaxEntryBytes >> 20) + 1) << 20);
  for (const std::string& path :
       {forms_ + "/missing.lvr", forms_ + "/magic.lvr", forms_ + "/version.lvr", forms_ + "/short.lvr",
        forms_ + "/damaged.lvr", forms_ + "/slip.lvr", forms_ + "/bomb.lvr",
        (dir_.path() / "outside" / "good.lvr").string(), forms_ + "/../outside/good.lvr", std::string("")}) {
    SCOPED_TRACE(path);
    xpspipe::JobReport report;
    ASSERT_EQ(PrintJob(PrintTicket(path, "AllPage", "Back"), false, &report), S_OK);
    // The user is told once that the form was left out, and why.
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0].rfind("Form print: the form \"" + path + "\" was not printed: ", 0), 0u)
        << report.notes[0];
    plat::xps::PackageReader in, out;
    ASSERT_EQ(in.Open(In("print.xps")), S_OK);
    ASSERT_EQ(out.Open(Out()), S_OK);
    ASSERT_EQ(out.Info().documents.at(0).pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      std::string a, b;
      ASSERT_EQ(in.ReadPart(in.Info().documents[0].pages[i].part, &a), S_OK);
      ASSERT_EQ(out.ReadPart(out.Info().documents[0].pages[i].part, &b), S_OK);
      EXPECT_EQ(a, b);
    }
    xpstest::CheckWithOutsideTools(dir_, Out());
  }
  // The form-create filter writes nowhere but the forms folder, and says
  // that it recorded nothing.
  for (const std::string& target : {(dir_.path() / "outside" / "new.lvr").string(), forms_ + "/../escape.lvr"}) {
    EXPECT_EQ(CreateForm(target), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(fs::exists(target)) << target;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "escape.lvr"));
}

// The regular files of a folder, by name.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  return names;
}

std::string PrivateTemp() { return plat::PrivateTempDir(); }

// The form filters touch form archives only as the job's user. A capture
// without a user it can impersonate, or whose user has no temporary folder,
// writes nothing: the archive already there stays as it was and no work
// file is left. The print filter fails a job with no user token, and leaves
// the pages alone when the token cannot be impersonated.
TEST_F(Forms, FormFilesAreTouchedOnlyAsTheJobsUser) {
  ASSERT_EQ(CreateForm("kept.lvr"), static_cast<HRESULT>(0x8007003F));
  const std::string kept = ReadFile(forms_ + "/kept.lvr");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE closed = plat::security::CreateUserToken(u"S-1-5-21-7-7-7-3001", u"gone");
  ASSERT_TRUE(CloseHandle(closed));
  HANDLE other = plat::security::CreateUserToken(u"S-1-5-21-7-7-7-3002", u"other");
  HANDLE homeless = plat::security::CreateUserToken(u"S-1-5-21-7-7-7-3003", u"homeless");
  ASSERT_NE(other, nullptr);
  ASSERT_NE(homeless, nullptr);
  // The homeless user's temporary folder cannot be made: a file has its name.
  WriteFile(PrivateTemp() + "/S-1-5-21-7-7-7-3003", "");

  struct Case {
    const char* name;
    HANDLE token;
    bool written;
  } creates[] = {{"no token", nullptr, false},
                 {"invalid handle value", INVALID_HANDLE_VALUE, false},
                 {"not a token", event, false},
                 {"closed token", closed, false},
                 {"no temporary folder", homeless, false},
                 {"another user", other, true}};
  FormOptions blue;
  blue.band = "#FF0000C0";
  for (const Case& c : creates) {
    SCOPED_TRACE(c.name);
    useToken_ = true;
    token_ = c.token;
    std::set<std::string> temp = FilesIn(PrivateTemp());
    // Only a recorded form ends the job as cancelled; a capture that wrote
    // nothing fails with its reason.
    HRESULT created = CreateForm("kept.lvr", blue);
    if (c.written) EXPECT_EQ(created, static_cast<HRESULT>(0x8007003F));
    else EXPECT_TRUE(FAILED(created) && created != static_cast<HRESULT>(0x8007003F)) << std::hex << created;
    std::string now = ReadFile(forms_ + "/kept.lvr");
    if (c.written) {
      EXPECT_FALSE(now == kept);
      EXPECT_NE(now.find("QZForm_RD_"), std::string::npos);
      // The work files were made in the user's own folder and are gone.
      EXPECT_TRUE(FilesIn(PrivateTemp() + "/S-1-5-21-7-7-7-3002").empty());
    } else {
      EXPECT_TRUE(now == kept) << "the archive changed";
    }
    EXPECT_EQ(FilesIn(forms_), std::set<std::string>{"kept.lvr"});
    EXPECT_EQ(FilesIn(PrivateTemp()), temp);
  }

  // Printing: no token fails the job before anything is written; a token
  // that cannot be impersonated reads no archive, so the pages print as
  // they are; another user's token prints the form.
  struct PrintCase {
    const char* name;
    HANDLE token;
    HRESULT hr;
    bool formPrinted;
  } prints[] = {{"no token", nullptr, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), false},
                {"invalid handle value", INVALID_HANDLE_VALUE, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), false},
                {"not a token", event, S_OK, false},
                {"closed token", closed, S_OK, false},
                {"another user", other, S_OK, true}};
  for (const PrintCase& c : prints) {
    SCOPED_TRACE(c.name);
    useToken_ = true;
    token_ = c.token;
    fs::remove(Out());
    ASSERT_EQ(PrintJob(PrintTicket("kept.lvr", "AllPage", "Back")), c.hr);
    if (FAILED(c.hr)) {
      EXPECT_FALSE(fs::exists(Out()));
      continue;
    }
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    ASSERT_EQ(r.Info().documents.at(0).pages.size(), 3u);
    for (const auto& p : r.Info().documents[0].pages) EXPECT_EQ(p.resources.empty(), !c.formPrinted);
  }
  std::remove((PrivateTemp() + "/S-1-5-21-7-7-7-3003").c_str());
  for (HANDLE h : {event, other, homeless}) CloseHandle(h);
}

// The device prints the form, or the job does not ask for one: nothing
// changes and no archive is opened.
TEST_F(Forms, DeviceFormsAndJobsWithoutForms) {
  for (const std::string& ticket :
       {PrintTicket("nothing-here.lvr", "AllPage", "Back", Property("QZdmOverlay", "Printer")), xpstest::Ticket("")}) {
    ASSERT_EQ(PrintJob(ticket), S_OK);
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    for (const auto& p : r.Info().documents[0].pages) EXPECT_TRUE(p.resources.empty());
  }
  // A create job whose ticket the device handles prints as usual.
  Package p;
  p.jobTicket = xpstest::Ticket(Feature("JobQZdmOverlayCreate", "ON") + Parameter("JobQZdmOverlayFileName", "d.lvr") +
                                Property("QZdmOverlay", "Printer"));
  p.docs = {{{{FixedPage(Rect(0, 0, 9, 9, "#FF000000")), {}}}}};
  ASSERT_EQ(Build(In("c.xps"), p), S_OK);
  ASSERT_EQ(xpspipe::Pipeline(xpstest::Job(In("c.xps"), Out(), {"formc"})).Run(), S_OK);
  EXPECT_FALSE(fs::exists(forms_ + "/d.lvr"));
}

const std::string kPresentation =
    Feature("JobQZdmOverlayRemoveWBGonPPT", "ON") + Property("QZdmParentProcessName", "powerpnt.exe") +
    Property("QZdmParentProcessVersion", "12.0.6211.1000");

// A presentation program's white page background is left out of the form it
// makes and of the page a form is printed under, so the form stays visible.
TEST_F(Forms, PresentationBackgroundsAreLeftOut) {
  FormOptions white;
  white.whiteBackground = true;
  ASSERT_EQ(CreateForm("kept.lvr", white), static_cast<HRESULT>(0x8007003F));
  EXPECT_NE(FormEntry(forms_ + "/kept.lvr").find("Fill=\"#FFFFFFFF\""), std::string::npos);
  white.extraTicket = kPresentation;
  ASSERT_EQ(CreateForm("slide.lvr", white), static_cast<HRESULT>(0x8007003F));
  std::string form = FormEntry(forms_ + "/slide.lvr");
  EXPECT_EQ(form.find("Fill=\"#FFFFFFFF\""), std::string::npos) << form;
  EXPECT_NE(form.find("Fill=\"#FF00B000\""), std::string::npos) << form;

  const int dpi = 24;
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    ASSERT_EQ(PrintJob(PrintTicket("slide.lvr", "AllPage", "Back", remove ? kPresentation : ""), true), S_OK);
    xpstest::CheckWithOutsideTools(dir_, Out());
    std::vector<Raster> pages = Render(dir_.path(), Out(), dpi, "w");
    ASSERT_EQ(pages.size(), 3u);
    const unsigned char* band = pages[0].At(200 * dpi / 96, 144 * dpi / 96);
    if (remove) {
      EXPECT_GT(band[1], 150);  // the form shows through
      EXPECT_LT(band[0], 60);
    } else {
      EXPECT_EQ(band[0], 255);  // hidden under the page's white
    }
  }
}

// "OddPage" with a second form: page 1 gets the main form, page 3 the other,
// page 2 none. A form whose band comes from its own dictionary draws it too.
TEST_F(Forms, SecondFormAndFormDictionaries) {
  ASSERT_EQ(CreateForm("main.lvr"), static_cast<HRESULT>(0x8007003F));
  FormOptions other;
  other.band = "#FF0000C0";
  other.dictionary = true;
  ASSERT_EQ(CreateForm("other.lvr", other), static_cast<HRESULT>(0x8007003F));
  ASSERT_EQ(PrintJob(PrintTicket("main.lvr", "OddPage", "Front",
                                 Feature("JobQZdmOtherOverlayPrint", "ON") +
                                     Parameter("JobQZdmOtherOverlayFileName", "other.lvr"))),
            S_OK);
  xpstest::CheckWithOutsideTools(dir_, Out());
  const int dpi = 24;
  std::vector<Raster> pages = Render(dir_.path(), Out(), dpi, "o");
  ASSERT_EQ(pages.size(), 3u);
  auto band = [&](int page) { return pages[page].At(200 * dpi / 96, 144 * dpi / 96); };
  EXPECT_GT(band(0)[1], 150);  // green: the main form
  EXPECT_LT(band(0)[2], 60);
  EXPECT_EQ(band(1)[0], 255);  // no form
  EXPECT_GT(band(2)[2], 150);  // blue: the other form, through its dictionary
  EXPECT_LT(band(2)[1], 60);
}

// An archive whose index does not list the form page gets "form.xml" as its
// form page; with a second dictionary in the archive the form page goes
// inline, read by its own entry name.
TEST_F(Forms, UnlistedFormPageWithDictionaries) {
  FormOptions o;
  o.band = "#FF0000C0";
  o.dictionary = true;
  ASSERT_EQ(CreateForm("source.lvr", o), static_cast<HRESULT>(0x8007003F));
  std::string archive = ReadFile(forms_ + "/source.lvr");
  std::string zip = (dir_.path() / "source.zip").string(), x = (dir_.path() / "source").string();
  WriteFile(zip, archive.substr(224));
  ASSERT_EQ(xpstest::Shell("unzip -q -d '" + x + "' '" + zip + "'"), 0);
  std::istringstream index(ReadFile(x + "/parts.txt"));
  std::string line, rebuilt;
  std::vector<std::string> lines;
  while (std::getline(index, line)) lines.push_back(line);  // each still ends with CR
  ASSERT_EQ(lines.size(), 4u);
  std::string formEntry = lines[1].substr(2, lines[1].find(',') - 2);
  std::string made = (dir_.path() / "made.zip").string();
  {
    xpsforms::FormArchiveWriter w(made);
    ASSERT_EQ(w.Open(1), S_OK);
    for (size_t i = 2; i < lines.size(); ++i) {
      std::string name = lines[i].substr(lines[i].find('=') + 1);
      name = name.substr(0, name.find(','));
      ASSERT_EQ(w.OpenEntry(std::u16string(name.begin(), name.end())), S_OK);
      ASSERT_EQ(w.WriteText(ReadFile(x + "/" + name)), S_OK);
    }
    ASSERT_EQ(w.OpenEntry(u"form.xml"), S_OK);
    ASSERT_EQ(w.WriteText(ReadFile(x + "/" + formEntry)), S_OK);
    ASSERT_EQ(w.OpenEntry(u"parts.txt"), S_OK);
    ASSERT_EQ(w.WriteText("Count=2\r\n" + lines[2] + "\n" + lines[3] + "\n"), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  WriteFile(forms_ + "/unlisted.lvr", archive.substr(0, 224) + ReadFile(made));
  ASSERT_EQ(PrintJob(PrintTicket("unlisted.lvr", "1stPageOnly", "Front")), S_OK);
  xpstest::CheckWithOutsideTools(dir_, Out());
  const int dpi = 24;
  std::vector<Raster> pages = Render(dir_.path(), Out(), dpi, "u");
  ASSERT_EQ(pages.size(), 3u);
  const unsigned char* band = pages[0].At(200 * dpi / 96, 144 * dpi / 96);
  EXPECT_GT(band[2], 150);
  EXPECT_LT(band[1], 60);
}

// Without capture, a failure of the form-create filter is the job's failure:
// a document whose ticket cannot be read is not dropped from a job reported
// as printed.
TEST_F(Forms, CreateFilterPassesFailuresOn) {
  xpstest::JobSpec spec{xpstest::Ticket(""), {{"<NotATicket/>", {{""}, {""}}}}};
  ASSERT_EQ(xpstest::BuildPackage(In("broken.xps"), spec), S_OK);
  HRESULT hr = xpspipe::Pipeline(xpstest::Job(In("broken.xps"), Out(), {"formc"})).Run();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  spec.docs[0].ticket = xpstest::Ticket("");
  ASSERT_EQ(xpstest::BuildPackage(In("fine.xps"), spec), S_OK);
  EXPECT_EQ(xpspipe::Pipeline(xpstest::Job(In("fine.xps"), Out(), {"formc"})).Run(), S_OK);
}

}  // namespace
