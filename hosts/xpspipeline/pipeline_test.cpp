/*
 * Runs whole print jobs through xpspipe::Pipeline with small test filters, then checks the result
 * code, the job report and the package on disk. The fixture gives each test a scratch folder and a
 * three-page input, and RunChain turns a list of filter modes into a job on them. Helpers read the
 * output back with PackageReader or hand it to outside programs such as unzip, xmllint and
 * xpstopng. Tests of failing jobs look for the exact HRESULT and for an output path left empty.
 * When a test ends, the fixture expects the count of live host objects to be zero again.
 */
#include "pipeline.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "parts.h"
#include "plat/xpspkg.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty string for a file that cannot be opened, so a caller that compares two files must
// also check that one of them is not empty.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Replaces what the file held. The stream is closed on return, so a command started afterwards
// finds the whole content.
void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary);
  f << data;
}

// Returns the raw status of std::system, not the exit code: an exit with 1 comes back as 256.
// Callers may therefore only compare it with 0, which means the command ran and succeeded.
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// What a command writes on its standard error, and its exit code.
std::string ErrorOutput(const std::string& cmd, int* code) {
  std::string out;
  // The order of the redirections matters: standard error is first pointed at the pipe, and only
  // then is standard output sent away. The other way round, both would go to /dev/null.
  FILE* p = popen((cmd + " 2>&1 >/dev/null").c_str(), "r");
  // If the command cannot be started, *code keeps the value the caller gave it.
  if (!p) return out;
  char buf[4096];
  // The pipe is read to its end before pclose waits for the command; a command with more to say
  // than the pipe holds would otherwise block.
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *code = WEXITSTATUS(pclose(p));
  return out;
}

// Goes right after an element's name, so the string that follows it must begin with a space or
// close the tag.
const char kXpsNs[] = "xmlns=\"http://schemas.microsoft.com/xps/2005/06\"";

// Adds `pages` blank pages ("/p1.fpage", ...) and the document and sequence
// over them, as the package's document.
HRESULT AddBlankDocument(plat::xps::PackageWriter& w, int pages) {
  // The page list grows in the loop that writes the pages. For two pages it names /p1.fpage and
  // /p2.fpage, in that order.
  std::string fd = std::string("<FixedDocument ") + kXpsNs + ">";
  HRESULT hr = S_OK;
  // The loop stops at the first part that fails, and the checks after it skip the remaining steps,
  // so the caller gets the first error and not a later one.
  for (int i = 1; i <= pages && SUCCEEDED(hr); ++i) {
    std::string page = "/p" + std::to_string(i) + ".fpage";
    hr = w.AddPart(page, plat::xps::kTypeFixedPage,
                   std::string("<FixedPage ") + kXpsNs + " Width=\"10\" Height=\"10\"/>");
    fd += "<PageContent Source=\"" + page + "\"/>";
  }
  if (SUCCEEDED(hr)) hr = w.AddPart("/d.fdoc", plat::xps::kTypeFixedDocument, fd + "</FixedDocument>");
  if (SUCCEEDED(hr))
    hr = w.AddPart("/s.fdseq", plat::xps::kTypeFixedDocumentSequence,
                   std::string("<FixedDocumentSequence ") + kXpsNs +
                       "><DocumentReference Source=\"/d.fdoc\"/></FixedDocumentSequence>");
  // A reader finds the document by following this relationship from the package root; without it
  // the sequence would be just another part.
  if (SUCCEEDED(hr)) hr = w.AddRelationship("/", "/s.fdseq", plat::xps::kRelFixedRepresentation);
  return hr;
}

// The numbers matter, not just the names: TestFilter puts them in the class identifier, so the
// filter library has to know each mode by the same number. Inserting a mode in the middle would
// shift those after it.
enum Mode { kPass = 1, kFailPage2, kCancel, kNoClose, kRewrite, kBadPage, kEvilName, kWait, kGrow, kCopyTicket };

// All modes live in one library and differ only in the last byte of the class identifier. kCancel,
// which is 3, gives the name "test3" and an identifier ending in 03. The mode has to fit in that
// byte.
xpspipe::FilterSpec TestFilter(int mode) {
  xpspipe::FilterSpec s;
  s.name = "test" + std::to_string(mode);
  s.library = plat::Utf8ToUtf16(XPS_TEST_FILTERS);
  s.clsid = {0x7E57F170, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0, static_cast<unsigned char>(mode)}};
  return s;
}

// A scratch folder with a three-page document made by Ghostscript's xpswrite
// device (A4 portrait, letter landscape, A5 portrait, text and a fill each).
class XpsPipeline : public ::testing::Test {
 protected:
  // The assertions here are fatal, and a fatal failure in SetUp keeps the test body from running,
  // so no test starts without its input.
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-xpspipe-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the template is a local array and
    // not a string literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    WriteFile(dir_ / "doc.ps",
              "%!PS\n"
              "<< /PageSize [595.28 841.89] >> setpagedevice\n"
              "/Helvetica findfont 24 scalefont setfont\n"
              "72 720 moveto (Page one) show 72 72 200 200 rectfill showpage\n"
              "<< /PageSize [792 612] >> setpagedevice\n"
              "/Helvetica findfont 24 scalefont setfont\n"
              "72 500 moveto (Page two) show showpage\n"
              "<< /PageSize [419.53 595.28] >> setpagedevice\n"
              "1 0 0 setrgbcolor 50 50 100 100 rectfill showpage\n");
    // Ghostscript's exit code decides whether there is an input at all, so a machine without gs
    // fails here and not in some later check.
    ASSERT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=xpswrite -sOutputFile=" + In() + " " +
                    (dir_ / "doc.ps").string()),
              0);
  }
  void TearDown() override {
    // The test body has returned by now and its local pipelines, readers and streams are gone, so
    // a count above zero means that something still holds a host object.
    EXPECT_EQ(xpspipe::LiveHostObjects(), 0);
    fs::remove_all(dir_);
  }
  // Both paths go unquoted into shell commands, which works because the scratch folder's name has
  // no spaces or special characters. Keep it so if the template changes.
  std::string In() const { return (dir_ / "doc.xps").string(); }
  std::string Out() const { return (dir_ / "out.xps").string(); }

  // The modes stand in chain order, the first one next to the input. An empty `input` means the
  // fixture's own document. The output always goes to Out(), so a test that runs several jobs must
  // remove an earlier result before it expects none.
  HRESULT RunChain(const std::vector<int>& modes, xpspipe::JobReport* report, size_t capacity = 8,
                   const std::string& input = "") {
    xpspipe::JobOptions o;
    o.input = input.empty() ? In() : input;
    o.output = Out();
    for (int m : modes) o.filters.push_back(TestFilter(m));
    o.queueCapacity = capacity;
    // The pipeline is local, so it is destroyed before the caller looks at the output file.
    xpspipe::Pipeline p(o);
    return p.Run(report);
  }

  // The output package opens in the outside tools: the zip tests clean,
  // every XML part is well-formed, every page renders at its size.
  void CheckWithOutsideTools(const std::string& path, size_t pages) {
    EXPECT_EQ(Shell("unzip -tq " + path), 0);
    fs::path x = dir_ / "x";
    // Clears what an earlier call unpacked; otherwise parts of an older package would be checked
    // along with the new ones.
    fs::remove_all(x);
    ASSERT_EQ(Shell("unzip -q -d " + x.string() + " " + path), 0);
    for (auto& e : fs::recursive_directory_iterator(x)) {
      std::string ext = e.path().extension().string();
      // Fonts and images are not XML and would fail xmllint, so parts are picked by their
      // extension.
      if (ext == ".xml" || ext == ".rels" || ext == ".fpage" || ext == ".fdoc" || ext == ".fdseq") {
        // The quotes are needed because these names come out of the package and may hold
        // characters the shell would interpret, such as the brackets in [Content_Types].xml.
        EXPECT_EQ(Shell("xmllint --noout --nonet '" + e.path().string() + "'"), 0) << e.path();
      }
    }
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(path), S_OK);
    // Must be fatal, since the next line indexes the first document. The size check after it
    // likewise guards the loop over the pages.
    ASSERT_EQ(r.Info().documents.size(), 1u);
    const auto& pg = r.Info().documents[0].pages;
    ASSERT_EQ(pg.size(), pages);
    fs::path png = dir_ / "pg";
    // XPS measures in units of 1/96 inch, so at 96 dpi one unit is one pixel and the page sizes
    // can be compared directly with the image sizes. The A4 page is 595.28 points wide, and 595.28
    // * 96 / 72 is about 793.7 units.
    ASSERT_EQ(Shell("xpstopng -r 96 " + path + " " + png.string()), 0);
    for (size_t i = 0; i < pages; ++i) {
      // The renderer numbers its files from 1, the page list counts from 0.
      std::string bytes = ReadFile(dir_ / ("pg-" + std::to_string(i + 1) + ".png"));
      // A PNG starts with 8 bytes of signature, then 4 of chunk length and 4 of chunk type; width
      // and height follow at offsets 16 and 20. The header is thus complete at 24 bytes, the least
      // that be32 may read from.
      ASSERT_GE(bytes.size(), 24u) << i;
      // Reads a big-endian number. The casts keep a byte of 0x80 or more from turning negative
      // when it is widened. The bytes 00 00 03 1A give 3 * 256 + 26 = 794.
      auto be32 = [&](size_t o) {
        return (static_cast<unsigned char>(bytes[o]) << 24) | (static_cast<unsigned char>(bytes[o + 1]) << 16) |
               (static_cast<unsigned char>(bytes[o + 2]) << 8) | static_cast<unsigned char>(bytes[o + 3]);
      };
      // Two pixels of slack leave room for the renderer's rounding of fractional sizes.
      EXPECT_NEAR(be32(16), pg[i].width, 2.0);
      EXPECT_NEAR(be32(20), pg[i].height, 2.0);
    }
  }

  // A package made by a Python script (given the package's path).
  std::string FromPython(const char* script, const std::string& name) {
    WriteFile(dir_ / (name + ".py"), script);
    std::string path = (dir_ / (name + ".xps")).string();
    // Not fatal, because gtest's ASSERT macros only work in functions that return void. After a
    // failure the path is still returned, and the job that uses it fails in turn.
    EXPECT_EQ(Shell("python3 " + (dir_ / (name + ".py")).string() + " " + path), 0);
    return path;
  }

  // The renderer draws the same pages from both packages.
  void ExpectRendersAlike(const std::string& a, const std::string& b, int pages) {
    // A low resolution is enough to see a missing image or fill and keeps the files small: a page
    // of 200 units becomes 50 pixels wide.
    ASSERT_EQ(Shell("xpstopng -r 24 " + a + " " + (dir_ / "a").string()), 0);
    ASSERT_EQ(Shell("xpstopng -r 24 " + b + " " + (dir_ / "b").string()), 0);
    for (int i = 1; i <= pages; ++i) {
      std::string page = "-" + std::to_string(i) + ".png";
      std::string x = ReadFile(dir_ / ("a" + page)), y = ReadFile(dir_ / ("b" + page));
      // Two images that were both never written would read as equal empty strings, so one side has
      // to be shown to exist.
      EXPECT_FALSE(x.empty()) << page;
      EXPECT_EQ(x, y) << page;
    }
  }

  // Nothing but the input (and the scratch files) is left in the folder.
  void ExpectNoOutput() {
    EXPECT_FALSE(fs::exists(Out()));
    // Searches for the name inside each file name instead of comparing it whole, so a temporary
    // file named after the output counts as left over too.
    for (auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find("out.xps"), std::string::npos) << e.path();
  }

  // Set by SetUp and removed with everything in it by TearDown, so tests need not delete their own
  // files.
  fs::path dir_;
};

TEST_F(XpsPipeline, PassThroughChainKeepsEveryPartAndRenders) {
  // A queue of one part between stages: the stages must hand parts along
  // while the sink writes.
  xpspipe::JobReport rep;
  ASSERT_EQ(RunChain({kPass, kPass, kPass}, &rep, 1), S_OK);
  EXPECT_EQ(rep.pagesWritten, 3);
  // One entry per filter in the chain, and the value 1 means that it reported its end exactly
  // once.
  EXPECT_EQ(rep.filterFinished, (std::vector<int>{1, 1, 1}));
  EXPECT_TRUE(rep.shutdownRequests.empty());
  CheckWithOutsideTools(Out(), 3);

  // The outside tools only show that the package is valid. This part shows that pages and
  // resources kept their names, their order and their bytes.
  plat::xps::PackageReader in, out;
  ASSERT_EQ(in.Open(In()), S_OK);
  ASSERT_EQ(out.Open(Out()), S_OK);
  const auto& a = in.Info().documents[0].pages;
  const auto& b = out.Info().documents[0].pages;
  // Keeps b[i] within range in the loop below.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].part, b[i].part);
    std::string pa, pb;
    ASSERT_EQ(in.ReadPart(a[i].part, &pa), S_OK);
    ASSERT_EQ(out.ReadPart(b[i].part, &pb), S_OK);
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(a[i].resources, b[i].resources);
    for (const auto& res : b[i].resources) {
      std::string ra, rb;
      ASSERT_EQ(in.ReadPart(res, &ra), S_OK);
      ASSERT_EQ(out.ReadPart(res, &rb), S_OK);
      EXPECT_EQ(ra, rb) << res;
    }
  }
}

// A package with what the filters never see: a document structure and story
// fragments (named by the document's and the page's own relationships),
// link targets in the document's page list, an image a page uses without
// listing it, a dictionary's own resources and a relationship to a place
// outside the package. Made with Python's zipfile.
const char kRichPackage[] = R"PY(import zipfile, sys, zlib, struct
def png(w, h, rgb):
    raw = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
X = 'xmlns="http://schemas.microsoft.com/xps/2005/06"'
R = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
RES = 'http://schemas.microsoft.com/xps/2005/06/required-resource'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>'
  '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
  '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
  '<Default Extension="png" ContentType="image/png"/>'
  '<Default Extension="dict" ContentType="application/vnd.ms-package.xps-resourcedictionary+xml"/>'
  '<Default Extension="struct" ContentType="application/vnd.ms-package.xps-documentstructure+xml"/>'
  '<Default Extension="frag" ContentType="application/vnd.ms-package.xps-storyfragments+xml"/></Types>')
z.writestr('_rels/.rels', '<Relationships %s><Relationship Id="R1" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/s.fdseq"/></Relationships>' % R)
z.writestr('s.fdseq', '<FixedDocumentSequence %s><DocumentReference Source="/Documents/1/d.fdoc"/></FixedDocumentSequence>' % X)
z.writestr('Documents/1/d.fdoc', '<FixedDocument %s><PageContent Source="Pages/1.fpage"><PageContent.LinkTargets><LinkTarget Name="intro"/><LinkTarget Name="a&amp;b"/></PageContent.LinkTargets></PageContent><PageContent Source="Pages/2.fpage"/></FixedDocument>' % X)
z.writestr('Documents/1/_rels/d.fdoc.rels', '<Relationships %s><Relationship Id="S" Type="http://schemas.microsoft.com/xps/2005/06/documentstructure" Target="Structure/DocStructure.struct"/></Relationships>' % R)
z.writestr('Documents/1/Structure/DocStructure.struct', '<DocumentStructure xmlns="http://schemas.microsoft.com/xps/2005/06/documentstructure"><DocumentStructure.Outline><DocumentOutline xml:lang="en-US"><OutlineEntry OutlineLevel="1" OutlineTarget="../Pages/1.fpage#intro" Description="Intro"/></DocumentOutline></DocumentStructure.Outline></DocumentStructure>')
z.writestr('Documents/1/Structure/Fragments/1.frag', '<StoryFragments xmlns="http://schemas.microsoft.com/xps/2005/06/documentstructure"><StoryFragment FragmentType="Content"><StoryBreak/></StoryFragment></StoryFragments>')
z.writestr('Documents/1/Pages/1.fpage', '<FixedPage %s Width="200" Height="200" xml:lang="en-US"><Canvas Name="intro"><Path Data="M 0,0 L 100,0 100,100 0,100 Z"><Path.Fill><ImageBrush ImageSource="/Resources/unlisted.png" Viewbox="0,0,2,2" ViewboxUnits="Absolute" Viewport="0,0,100,100" ViewportUnits="Absolute"/></Path.Fill></Path></Canvas></FixedPage>' % X)
z.writestr('Documents/1/Pages/_rels/1.fpage.rels', '<Relationships %s><Relationship Id="F" Type="http://schemas.microsoft.com/xps/2005/06/storyfragments" Target="../Structure/Fragments/1.frag"/><Relationship Id="H" Type="http://schemas.openxmlformats.org/package/2006/relationships/hyperlink" Target="https://example.com/a?b=1&amp;c=2" TargetMode="External"/></Relationships>' % R)
z.writestr('Documents/1/Pages/2.fpage', '<FixedPage %s Width="200" Height="200" xml:lang="en-US"><FixedPage.Resources><ResourceDictionary Source="/Resources/brushes.dict"/></FixedPage.Resources><Path Data="M 100,100 L 200,100 200,200 100,200 Z" Fill="{StaticResource logo}"/><Path Data="M 0,100 L 100,100 100,200 0,200 Z"><Path.Fill><ImageBrush ImageSource="/Resources/listed.png" Viewbox="0,0,2,2" ViewboxUnits="Absolute" Viewport="0,100,100,100" ViewportUnits="Absolute"/></Path.Fill></Path></FixedPage>' % X)
z.writestr('Documents/1/Pages/_rels/2.fpage.rels', '<Relationships %s><Relationship Id="D" Type="%s" Target="/Resources/brushes.dict"/><Relationship Id="I" Type="%s" Target="/Resources/listed.png"/></Relationships>' % (R, RES, RES))
z.writestr('Resources/brushes.dict', '<ResourceDictionary %s xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key"><ImageBrush x:Key="logo" ImageSource="/Resources/listed.png" Viewbox="0,0,2,2" ViewboxUnits="Absolute" Viewport="100,100,100,100" ViewportUnits="Absolute"/></ResourceDictionary>' % X)
z.writestr('Resources/_rels/brushes.dict.rels', '<Relationships %s><Relationship Id="I" Type="%s" Target="listed.png"/><Relationship Id="J" Type="%s" Target="dictonly.png"/></Relationships>' % (R, RES, RES))
z.writestr('Resources/unlisted.png', png(2, 2, (255, 0, 0)))
z.writestr('Resources/listed.png', png(2, 2, (0, 0, 255)))
z.writestr('Resources/dictonly.png', png(2, 2, (0, 255, 0)))
z.close()
)PY";

// The chain only passes parts on, so whatever is lost or changed here was lost by the host while
// copying what the filters did not handle.
TEST_F(XpsPipeline, WhatTheFiltersLeaveAlonePassesThrough) {
  std::string in = FromPython(kRichPackage, "rich");
  xpspipe::JobReport rep;
  ASSERT_EQ(RunChain({kPass, kPass}, &rep, 2, in), S_OK);
  EXPECT_EQ(Shell("unzip -tq " + Out()), 0);

  plat::xps::PackageReader a, b;
  ASSERT_EQ(a.Open(in), S_OK);
  ASSERT_EQ(b.Open(Out()), S_OK);
  // Every part of the input but the ones the host writes anew comes out as
  // it went in, with every relationship it had.
  const std::set<std::string> rewritten = {"/[Content_Types].xml", "/Documents/1/d.fdoc", "/s.fdseq"};
  for (const std::string& part : a.PartNames()) {
    // Relationship parts are compared by meaning further down, not by their bytes, because the
    // output may order or name its relationships differently.
    if (part.find("/_rels/") != std::string::npos) continue;
    // The parts written anew are spared only the comparison of bytes; their relationships are
    // still checked below.
    if (!rewritten.count(part)) {
      ASSERT_TRUE(b.HasPart(part)) << part;
      std::string x, y;
      ASSERT_EQ(a.ReadPart(part, &x), S_OK);
      ASSERT_EQ(b.ReadPart(part, &y), S_OK);
      EXPECT_EQ(x, y) << part;
      EXPECT_EQ(b.ContentType(part), a.ContentType(part)) << part;
    }
    std::vector<plat::xps::Relationship> ra, rb;
    // A part without a relationships part of its own is no error: the reader answers S_FALSE and
    // the list stays empty.
    ASSERT_EQ(a.Relationships(part, &ra), a.HasPart(plat::xps::RelationshipsPartName(part)) ? S_OK : S_FALSE);
    // The result is not checked here, because relationships that are missing show up one by one in
    // the loop below.
    b.Relationships(part, &rb);
    // Checks one direction only: each relationship of the input must be in the output, while
    // additional ones are allowed. Identifiers are left out of the comparison. For brushes.dict
    // both listed.png and dictonly.png must be found.
    for (const auto& want : ra) {
      bool found = false;
      for (const auto& got : rb)
        found |= got.type == want.type && got.target == want.target && got.external == want.external;
      EXPECT_TRUE(found) << part << " -> " << want.target;
    }
  }
  // Each part once, the dictionary's image too.
  std::vector<std::string> names = b.PartNames();
  // A set drops duplicates, so a part written twice makes it smaller than the list. The candidate
  // is listed.png, which both the second page and the dictionary refer to.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  const auto& pages = b.Info().documents.at(0).pages;
  ASSERT_EQ(pages.size(), 2u);
  // The markup says "a&amp;b". The name has to be decoded on reading and escaped again on writing
  // to arrive as "a&b".
  EXPECT_EQ(pages[0].linkTargets, (std::vector<std::string>{"intro", "a&b"}));
  EXPECT_TRUE(pages[1].linkTargets.empty());
  ExpectRendersAlike(in, Out(), 2);
}

// Pages that renderers open: a path whose data runs to 11 MB and a page
// nested 300 deep (past the XML parser's default limits of 10 MB and 256).
const char kLargeMarkupPackage[] = R"PY(
import zipfile, sys
X = 'xmlns="http://schemas.microsoft.com/xps/2005/06"'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>'
  '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
  '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/></Types>')
z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="R1" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/s.fdseq"/></Relationships>')
z.writestr('s.fdseq', '<FixedDocumentSequence %s><DocumentReference Source="/d.fdoc"/></FixedDocumentSequence>' % X)
z.writestr('d.fdoc', '<FixedDocument %s><PageContent Source="/1.fpage"/><PageContent Source="/2.fpage"/></FixedDocument>' % X)
page = '<FixedPage %s Width="200" Height="200" xml:lang="en-US">%s</FixedPage>'
z.writestr('1.fpage', page % (X, '<Path Data="M 10,10 L 150,10 150,150 Z' + ' ' * (11 << 20) + '" Fill="#FF0000FF"/>'))
z.writestr('2.fpage', page % (X, '<Canvas>' * 300 + '<Path Data="M 10,10 L 150,10 150,150 Z" Fill="#FFFF0000"/>' + '</Canvas>' * 300))
z.close()
)PY";

TEST_F(XpsPipeline, PagesRenderersOpenPassThrough) {
  // The first page's path data holds 11 << 20 = 11534336 spaces. On the second page the path lies
  // inside 300 canvases and the page element, which makes 302 levels.
  std::string in = FromPython(kLargeMarkupPackage, "large");
  xpspipe::JobReport rep;
  ASSERT_EQ(RunChain({kPass, kPass}, &rep, 1, in), S_OK);
  EXPECT_EQ(rep.pagesWritten, 2);
  EXPECT_EQ(Shell("unzip -tq " + Out()), 0);
  ExpectRendersAlike(in, Out(), 2);
}

// A filter that writes more than a part keeps in memory: what it wrote is
// what comes out.
TEST_F(XpsPipeline, LargePartsWrittenByFiltersComeOutWhole) {
  xpspipe::JobReport rep;
  // The filter adds a comment of 5 << 20 = 5242880 letters to a page. Three such pages make about
  // 15 MiB, well within the default bound of at least 64 MiB.
  ASSERT_EQ(RunChain({kGrow, kPass}, &rep, 2), S_OK);
  EXPECT_EQ(Shell("unzip -tq " + Out()), 0);
  plat::xps::PackageReader a, b;
  ASSERT_EQ(a.Open(In()), S_OK);
  ASSERT_EQ(b.Open(Out()), S_OK);
  const auto& pages = a.Info().documents.at(0).pages;
  ASSERT_EQ(b.Info().documents.at(0).pages.size(), pages.size());
  for (const auto& pg : pages) {
    std::string x, y;
    ASSERT_EQ(a.ReadPart(pg.part, &x), S_OK);
    ASSERT_EQ(b.ReadPart(pg.part, &y), S_OK);
    // Compared inside EXPECT_TRUE so that a failure names the page and does not print two strings
    // of 5 MiB. The same is done with the other long strings below.
    EXPECT_TRUE(y == x + "<!--" + std::string(5u << 20, 'x') + "-->") << pg.part;
  }
  // A job allowed less than one such page stops at the filter's write.
  fs::remove(Out());
  xpspipe::JobOptions o;
  o.input = In();
  o.output = Out();
  o.filters = {TestFilter(kGrow), TestFilter(kPass)};
  // 4 MiB is less than a single grown page of 5 MiB, so the bound on one part is enough to end the
  // job.
  o.maxOutputBytes = 4u << 20;
  EXPECT_EQ(xpspipe::Pipeline(o).Run(&rep), XPS_E_OUTPUT_TOO_LARGE);
  ExpectNoOutput();
}

// The read streams the host hands to filters read a part as it inflates,
// in pieces, and seek either way.
TEST_F(XpsPipeline, ReadStreamsSeekAndReadInPieces) {
  // The running multiples give text that hardly repeats ("0,7919,15838,"), so a read from a wrong
  // offset does not match by chance.
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i * 7919) + ",";
  {
    // The block closes and destroys the writer before the package is opened for reading.
    plat::xps::PackageWriter w;
    ASSERT_EQ(w.Create((dir_ / "s.xps").string()), S_OK);
    ASSERT_EQ(w.AddPart("/data.bin", "application/octet-stream", bytes), S_OK);
    ASSERT_EQ(AddBlankDocument(w, 1), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  auto source = std::make_shared<xpspipe::PackageSource>();
  ASSERT_EQ(source->Open((dir_ / "s.xps").string()), S_OK);
  // Both kinds of content go through the same steps and must behave alike, so that a filter cannot
  // tell where a part's bytes come from.
  struct Case {
    const char* name;
    std::shared_ptr<const xpspipe::Content> content;
  } cases[] = {
      {"in memory", xpspipe::MemoryContent(bytes)},
      {"in the package", source->PartContent("/data.bin")},
  };
  for (const Case& c : cases) {
    xpspipe::ComPtr<IPrintReadStream> s = xpspipe::NewReadStream(c.content);
    // Cuts the buffer down to the count the stream reported, so the comparisons below check that
    // count as well as the bytes.
    auto read = [&](ULONG n, std::string* out, BOOL* eof) {
      std::string buf(n, '\0');
      ULONG got = 0;
      HRESULT hr = s->ReadBytes(buf.data(), n, &got, eof);
      *out = buf.substr(0, got);
      return hr;
    };
    std::string got;
    // Starts as TRUE so that the FALSE expected after the first read must have been set by the
    // stream.
    BOOL eof = TRUE;
    ASSERT_EQ(read(1000, &got, &eof), S_OK) << c.name;
    EXPECT_EQ(got, bytes.substr(0, 1000)) << c.name;
    EXPECT_FALSE(eof) << c.name;
    ULONGLONG at = 0;
    // Seeking to the end is how the length is learned; it must be right even though only 1000
    // bytes have been read so far.
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_END, &at), S_OK) << c.name;
    EXPECT_EQ(at, bytes.size()) << c.name;
    ASSERT_EQ(s->Seek(10, STREAM_SEEK_SET, &at), S_OK) << c.name;  // back
    ASSERT_EQ(read(5, &got, &eof), S_OK) << c.name;
    EXPECT_EQ(got, bytes.substr(10, 5)) << c.name;
    // The last read ended at 10 + 5 = 15, so 200000 further on is 200015.
    ASSERT_EQ(s->Seek(200000, STREAM_SEEK_CUR, &at), S_OK) << c.name;  // forward
    EXPECT_EQ(at, 200015u) << c.name;
    // Asks for far more than the roughly 100000 bytes that are left. A short read is a success,
    // and it is this read that reports the end.
    ASSERT_EQ(read(1u << 20, &got, &eof), S_OK) << c.name;
    EXPECT_TRUE(got == bytes.substr(200015)) << c.name;
    EXPECT_TRUE(eof) << c.name;
    // Reading at the end again succeeds with no bytes, so a loop that stops on eof or on an empty
    // read works.
    ASSERT_EQ(read(10, &got, &eof), S_OK) << c.name;
    EXPECT_TRUE(got.empty() && eof) << c.name;
    // A position before the start is refused and not moved to 0.
    EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION) << c.name;
  }
}

// A job ticket with a payload of 1 MiB of white space, which a filter writes
// again for every page: twenty copies are a job's ordinary growth, a hundred
// and twenty pass the bound (64 MiB and 32 times the input) and end the job
// with a clear error before it has written them all.
TEST_F(XpsPipeline, AJobThatMultipliesItsInputIsStopped) {
  const std::string ticket =
      "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
      "version=\"1\">" +
      std::string(1u << 20, ' ') + "</psf:PrintTicket>";
  struct Case {
    int pages;
    HRESULT want;
  } cases[] = {{20, S_OK}, {120, XPS_E_OUTPUT_TOO_LARGE}};
  // The input's parts hold little more than the 1 MiB ticket, so the bound is about 64 + 32 * 1 =
  // 96 MiB. Twenty copies make 20 MiB and fit; a hundred and twenty make 120 MiB and do not.
  for (const Case& c : cases) {
    std::string in = (dir_ / ("job" + std::to_string(c.pages) + ".xps")).string();
    {
      plat::xps::PackageWriter w;
      ASSERT_EQ(w.Create(in), S_OK);
      ASSERT_EQ(AddBlankDocument(w, c.pages), S_OK);
      ASSERT_EQ(w.AddPart("/job.xml", plat::xps::kTypePrintTicket, ticket), S_OK);
      // Hung on the sequence, the ticket belongs to the whole job, so a ticket found on a page
      // afterwards was put there by the filter.
      ASSERT_EQ(w.AddRelationship("/s.fdseq", "/job.xml", plat::xps::kRelPrintTicket), S_OK);
      ASSERT_EQ(w.Close(), S_OK);
    }
    // The first case leaves a package behind, which the second would otherwise take for output of
    // the stopped job.
    fs::remove(Out());
    xpspipe::JobReport rep;
    EXPECT_EQ(RunChain({kCopyTicket, kPass}, &rep, 2, in), c.want) << c.pages;
    if (c.want != S_OK) {
      ExpectNoOutput();
      continue;
    }
    EXPECT_EQ(Shell("unzip -tq " + Out()), 0);
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    for (const auto& pg : r.Info().documents.at(0).pages) {
      std::string copy;
      // Reads through the page's own ticket name, so a page that got no ticket does not pass.
      ASSERT_EQ(r.ReadPart(pg.ticket, &copy), S_OK) << pg.part;
      EXPECT_TRUE(copy == ticket) << pg.part;
    }
  }
}

TEST_F(XpsPipeline, FilterFailuresEndTheJobWithoutOutput) {
  struct Case {
    int mode;
    HRESULT want;
  } cases[] = {
      {kFailPage2, E_FAIL},                   // fails after a page went through
      {kCancel, E_PRINT_CANCELLED},           // cancels the job
      {kNoClose, E_INVALIDARG},               // fails without closing its sender
      {kBadPage, XPS_E_DAMAGED_PACKAGE},      // writes a page that is not XML
      {kEvilName, XPS_E_BAD_PART_NAME},       // asks for a part outside the package
  };
  // The failing filter stands in the middle, so the end of the job has to reach both the stage
  // that still feeds it and the stage that waits for its parts.
  for (const Case& c : cases) {
    xpspipe::JobReport rep;
    EXPECT_EQ(RunChain({kPass, c.mode, kPass}, &rep, 2), c.want) << c.mode;
    EXPECT_EQ(rep.result, c.want);
    // Stays 0 even for kFailPage2, where one page had already gone through, because no package was
    // written.
    EXPECT_EQ(rep.pagesWritten, 0);
    // Every filter was told to finish, and none more than once.
    EXPECT_EQ(rep.filterFinished, (std::vector<int>{1, 1, 1})) << c.mode;
    ExpectNoOutput();
  }
  // The scratch folder lies directly in /tmp, so two levels up is the root and the file looked for
  // is /evil.xml.
  EXPECT_FALSE(fs::exists(dir_.parent_path().parent_path() / "evil.xml"));
}

TEST_F(XpsPipeline, NewPartsFromFiltersAreWritten) {
  xpspipe::JobReport rep;
  // The second filter only passes parts on, so it has to handle pages that exist in no package
  // yet, only in what the first filter wrote.
  ASSERT_EQ(RunChain({kRewrite, kPass}, &rep), S_OK);
  CheckWithOutsideTools(Out(), 3);
  plat::xps::PackageReader in, out;
  ASSERT_EQ(in.Open(In()), S_OK);
  ASSERT_EQ(out.Open(Out()), S_OK);
  const auto& a = in.Info().documents[0].pages;
  const auto& b = out.Info().documents[0].pages;
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(b[i].part.rfind("/Rewritten/", 0), 0u) << b[i].part;
    EXPECT_FALSE(out.HasPart(a[i].part)) << a[i].part;  // the replaced page is gone
    EXPECT_EQ(b[i].resources, a[i].resources);
    // Fatal, because the name is used to read the ticket right after.
    ASSERT_FALSE(b[i].ticket.empty());
    std::string t;
    ASSERT_EQ(out.ReadPart(b[i].ticket, &t), S_OK);
    EXPECT_NE(t.find("PrintTicket"), std::string::npos);
  }
}

TEST_F(XpsPipeline, BadInputEndsTheJob) {
  std::string good = ReadFile(In());
  // A zip file keeps its directory at the end, so the first half lacks it and cannot be opened as
  // a package.
  WriteFile(dir_ / "trunc.xps", good.substr(0, good.size() / 2));
  // The second page's entry left out of the package.
  WriteFile(dir_ / "v.py",
            "import zipfile,sys\n"
            "src=zipfile.ZipFile(sys.argv[1]); dst=zipfile.ZipFile(sys.argv[2],'w')\n"
            "pages=sorted(n for n in src.namelist() if n.endswith('.fpage'))\n"
            "for i in src.infolist():\n"
            "  if i.filename==pages[1]: continue\n"
            "  dst.writestr(i.filename,src.read(i.filename))\n"
            "dst.close()\n");
  // The document part is copied unchanged and still lists the page that was left out, so the
  // package opens as a zip but misses a part.
  ASSERT_EQ(Shell("python3 " + (dir_ / "v.py").string() + " " + In() + " " + (dir_ / "nopage.xps").string()), 0);
  // A page that names a ticket the package does not hold.
  {
    plat::xps::PackageWriter w;
    ASSERT_EQ(w.Create((dir_ / "noticket.xps").string()), S_OK);
    ASSERT_EQ(AddBlankDocument(w, 1), S_OK);
    // The writer accepts a relationship to a part that was never added, which is what makes this
    // input possible.
    ASSERT_EQ(w.AddRelationship("/p1.fpage", "/missing_PT.xml", plat::xps::kRelPrintTicket), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  struct Case {
    std::string input;
    HRESULT want;
  } cases[] = {
      {(dir_ / "noticket.xps").string(), XPS_E_MISSING_PART},
      {(dir_ / "trunc.xps").string(), XPS_E_DAMAGED_PACKAGE},
      {(dir_ / "nopage.xps").string(), XPS_E_MISSING_PART},
      {(dir_ / "none.xps").string(), XPS_E_MISSING_PART},
  };
  // The last case names a file that does not exist; it gives the same code as a part missing
  // inside a package.
  for (const Case& c : cases) {
    xpspipe::JobReport rep;
    EXPECT_EQ(RunChain({kPass}, &rep, 8, c.input), c.want) << c.input;
    ExpectNoOutput();
  }
}

TEST_F(XpsPipeline, FilterThatCannotBeLoadedEndsTheJobBeforeItStarts) {
  xpspipe::JobOptions o;
  o.input = In();
  o.output = Out();
  xpspipe::FilterSpec unknown = TestFilter(kPass);
  // The library itself loads, but it offers no class under this identifier.
  unknown.clsid.Data1 = 0x12345678;
  o.filters = {TestFilter(kPass), unknown};
  // 0x80040111 is COM's "class not available". Run is called without a report here, so the job
  // must also work when the caller wants none.
  EXPECT_EQ(xpspipe::Pipeline(o).Run(), (HRESULT)0x80040111L);
  ExpectNoOutput();
  xpspipe::FilterSpec missing = TestFilter(kPass);
  missing.library = plat::Utf8ToUtf16((dir_ / "NOSUCH.DLL").string());
  o.filters = {missing};
  // Only failure is asked for, because the code depends on how the loading of the library fails.
  EXPECT_TRUE(FAILED(xpspipe::Pipeline(o).Run()));
  ExpectNoOutput();
}

TEST_F(XpsPipeline, CancelFromAnotherThreadStopsWaitingFilters) {
  xpspipe::JobOptions o;
  o.input = In();
  o.output = Out();
  o.filters = {TestFilter(kPass), TestFilter(kWait)};
  // The pipeline is held here and not made by RunChain, because Run and Cancel have to be called
  // on the same object from two threads.
  xpspipe::Pipeline p(o);
  xpspipe::JobReport rep;
  HRESULT hr = S_OK;
  // The thread writes hr and rep and the test reads hr only after join, so no lock is needed. All
  // three captured objects outlive the thread.
  std::thread t([&] { hr = p.Run(&rep); });
  p.Cancel();  // before or while the job runs: the job ends either way
  t.join();
  EXPECT_EQ(hr, E_PRINT_CANCELLED);
  ExpectNoOutput();
}

TEST_F(XpsPipeline, CommandLine) {
  std::string zemra = std::string(ZEMRA_TOOLS_DIR) + "/zemra";
  // The shift takes the exit code out of the wait status: an exit with 2 arrives as 0x0200. The
  // command answers 2 when its arguments are wrong, here with no filters or an unknown one, and 1
  // when a job fails.
  EXPECT_EQ(std::system((zemra + " xps " + In() + " " + Out() + " 2>/dev/null").c_str()) >> 8, 2);
  EXPECT_EQ(std::system((zemra + " xps --filters nosuch " + In() + " " + Out() + " 2>/dev/null").c_str()) >> 8, 2);
  ExpectNoOutput();
  // A failed job names what went wrong in words as well as by its code.
  int code = 0;
  // The folder "no" is never made, so the output cannot be created although the input is good.
  std::string missingFolder = (dir_ / "no" / "out.xps").string();
  std::string err = ErrorOutput(zemra + " xps --filters addpt " + In() + " " + missingFolder, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("The system cannot find the path specified. (0x80070003)"), std::string::npos) << err;
  EXPECT_NE(err.find(missingFolder), std::string::npos) << err;
  err = ErrorOutput(zemra + " xps --filters addpt " + (dir_ / "none.xps").string() + " " + Out(), &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("missing part or file (0x80070002)"), std::string::npos) << err;
  ExpectNoOutput();

  // Markup nested deeper than the readers go, and a ticket with an external
  // entity: the message says what stopped the job.
  WriteFile(dir_ / "deep.py",
            "import zipfile,sys\n"
            "src=zipfile.ZipFile(sys.argv[1]); dst=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
            "first=sorted(n for n in src.namelist() if n.endswith('.fpage'))[0]\n"
            "for i in src.infolist():\n"
            "  data=src.read(i.filename)\n"
            "  if i.filename==first: data=data.replace(b'</FixedPage>', b'<Canvas>'*200000+b'</Canvas>'*200000+"
            "b'</FixedPage>')\n"
            "  dst.writestr(i.filename,data)\n"
            "dst.close()\n");
  std::string deep = (dir_ / "deep.xps").string();
  ASSERT_EQ(Shell("python3 " + (dir_ / "deep.py").string() + " " + In() + " " + deep), 0);
  // Goes with the deep package. This ticket is well-formed, so it is the nesting of the page,
  // twice the bound of 100000, that has to stop the job.
  WriteFile(dir_ / "black.xml",
            "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
            "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">"
            "<psf:Feature name=\"qzdm:JobQZdmPrintWithBlack\"><psf:Option name=\"qzdm:ON\"/>"
            "<psf:Feature name=\"qzdm:JobQZdmPrintWithBlackTarget\"><psf:Option name=\"qzdm:Text\"/></psf:Feature>"
            "</psf:Feature></psf:PrintTicket>");
  // Goes with the ordinary document, so only the ticket can stop the job. It must be refused for
  // its declaration, before the entity brings in the file it names.
  WriteFile(dir_ / "xxe.xml",
            "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
            "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
            "version=\"1\">&e;</psf:PrintTicket>");
  struct Case {
    std::string args, want;
  } cases[] = {
      {"--ticket " + (dir_ / "black.xml").string() + " " + deep,
       "markup past the host's bounds (a tag, comment or section over 64 MiB, or elements nested over 100000 deep) "
       "(0x80070008)"},
      {"--ticket " + (dir_ / "xxe.xml").string() + " " + In(),
       "markup with a DTD or an entity declaration, which is refused (0xC00CE569)"},
  };
  for (const Case& c : cases) {
    err = ErrorOutput(zemra + " xps --filters black " + c.args + " " + Out(), &code);
    EXPECT_EQ(code, 1) << c.args;
    EXPECT_NE(err.find(c.want), std::string::npos) << err;
    ExpectNoOutput();
  }
}

// Needs no job and no scratch folder, so it is a plain TEST and runs without Ghostscript.
TEST(XpsPipelineMessages, EveryResultReadsInWordsWithItsCode) {
  // The cases cover the host's own wording, system messages, a code from a filter and codes nobody
  // knows. HRESULT_FROM_WIN32 keeps the low 16 bits and adds 0x80070000, so error 3 becomes
  // 0x80070003 and 0xFFF0 becomes 0x8007FFF0.
  struct Case {
    HRESULT hr;
    const char* want;
  } cases[] = {
      {E_PRINT_CANCELLED, "the job was cancelled (0x8007003F)"},
      {XPS_E_DAMAGED_PACKAGE, "damaged package or part (0x8007000D)"},
      {XPS_E_OUTPUT_TOO_LARGE,
       "the job would write more than its bound (by default 64 MiB plus 32 times its input) (0x800700DF)"},
      {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified. (0x80070003)"},
      {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "Access is denied. (0x80070005)"},
      {(HRESULT)0x80040005L, "delta print ticket does not parse (0x80040005)"},
      {(HRESULT)0x8765ABCDL, "unknown error (0x8765ABCD)"},
      {HRESULT_FROM_WIN32(0xFFF0), "unknown error (0x8007FFF0)"},
  };
  // The whole text is compared, so the code must appear as eight hex digits in capitals, and a
  // change of wording has to be made here too.
  for (const Case& c : cases) EXPECT_EQ(xpspipe::DescribeResult(c.hr), c.want);
}

}  // namespace
