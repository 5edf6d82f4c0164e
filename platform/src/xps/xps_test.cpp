#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "plat/settings.h"
#include "plat/xpspkg.h"

namespace fs = std::filesystem;
using plat::xps::PackageReader;
using plat::xps::PackageWriter;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary);
  f << data;
}

int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// What a command prints on its standard output.
std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A scratch folder with a two-page document (A4 portrait, then US letter
// landscape) that Ghostscript's xpswrite device makes from PostScript.
class XpsPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-xps-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    WriteFile(dir_ / "doc.ps",
              "%!PS\n"
              "<< /PageSize [595.28 841.89] >> setpagedevice\n"
              "/Helvetica findfont 24 scalefont setfont\n"
              "72 720 moveto (Page one) show 72 72 200 200 rectfill showpage\n"
              "<< /PageSize [792 612] >> setpagedevice\n"
              "/Helvetica findfont 24 scalefont setfont\n"
              "72 500 moveto (Page two) show showpage\n");
    ASSERT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=xpswrite -sOutputFile=" + (dir_ / "doc.xps").string() +
                  " " + (dir_ / "doc.ps").string()),
              0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Copies every part and relationship of `in` into a new package.
  HRESULT Copy(const PackageReader& in, const fs::path& out) {
    PackageWriter w;
    HRESULT hr = w.Create(out.string());
    if (FAILED(hr)) return hr;
    std::vector<std::string> sources = {"/"};
    for (const std::string& part : in.PartNames()) {
      if (part == "/[Content_Types].xml" || part.find("/_rels/") != std::string::npos) continue;
      std::string data;
      if (FAILED(hr = in.ReadPart(part, &data))) return hr;
      if (FAILED(hr = w.AddPart(part, in.ContentType(part), data))) return hr;
      sources.push_back(part);
    }
    for (const std::string& s : sources) {
      std::vector<plat::xps::Relationship> rels;
      if (FAILED(hr = in.Relationships(s, &rels))) return hr;
      for (auto& r : rels)
        if (FAILED(hr = r.external ? w.AddExternalRelationship(s, r.target, r.type)
                                   : w.AddRelationship(s, r.target, r.type)))
          return hr;
    }
    return w.Close();
  }

  fs::path dir_;
};

TEST_F(XpsPackage, ReadsStructureAndWritesAPackageOthersRender) {
  PackageReader r;
  ASSERT_EQ(r.Open((dir_ / "doc.xps").string()), S_OK);
  const plat::xps::PackageInfo& info = r.Info();
  EXPECT_FALSE(info.sequence.empty());
  ASSERT_EQ(info.documents.size(), 1u);
  ASSERT_EQ(info.documents[0].pages.size(), 2u);
  const auto& p1 = info.documents[0].pages[0];
  const auto& p2 = info.documents[0].pages[1];
  EXPECT_NEAR(p1.width, 595.28 * 96 / 72, 1.0);
  EXPECT_NEAR(p1.height, 841.89 * 96 / 72, 1.0);
  EXPECT_NEAR(p2.width, 792 * 96 / 72, 1.0);
  EXPECT_NEAR(p2.height, 612 * 96 / 72, 1.0);
  EXPECT_EQ(r.ContentType(p1.part), plat::xps::kTypeFixedPage);
  std::string page;
  ASSERT_EQ(r.ReadPart(p1.part, &page), S_OK);
  EXPECT_NE(page.find("FixedPage"), std::string::npos);
  for (const std::string& res : p1.resources) EXPECT_TRUE(r.HasPart(res)) << res;

  fs::path out = dir_ / "out.xps";
  ASSERT_EQ(Copy(r, out), S_OK);
  EXPECT_EQ(Shell("unzip -tq " + out.string()), 0);
  // Every XML part is well-formed.
  fs::path x = dir_ / "x";
  ASSERT_EQ(Shell("unzip -q -d " + x.string() + " " + out.string()), 0);
  int xmlParts = 0;
  for (auto& e : fs::recursive_directory_iterator(x)) {
    std::string ext = e.path().extension().string();
    if (e.path().filename() == ".rels") ext = ".rels";
    if (ext == ".xml" || ext == ".rels" || ext == ".fpage" || ext == ".fdoc" || ext == ".fdseq") {
      EXPECT_EQ(Shell("xmllint --noout --nonet '" + e.path().string() + "'"), 0) << e.path();
      ++xmlParts;
    }
  }
  EXPECT_GE(xmlParts, 6);
  // The copy reads back the same and renders page by page at the page sizes.
  PackageReader again;
  ASSERT_EQ(again.Open(out.string()), S_OK);
  ASSERT_EQ(again.Info().documents.size(), 1u);
  ASSERT_EQ(again.Info().documents[0].pages.size(), 2u);
  ASSERT_EQ(Shell("xpstopng -r 96 " + out.string() + " " + (dir_ / "pg").string()), 0);
  int rendered = 0;
  for (int i = 1; i <= 2; ++i) {
    fs::path png = dir_ / ("pg-" + std::to_string(i) + ".png");
    ASSERT_TRUE(fs::exists(png)) << png;
    std::string bytes = ReadFile(png);
    ASSERT_GE(bytes.size(), 24u);
    auto be32 = [&](size_t o) {
      return (static_cast<unsigned char>(bytes[o]) << 24) | (static_cast<unsigned char>(bytes[o + 1]) << 16) |
             (static_cast<unsigned char>(bytes[o + 2]) << 8) | static_cast<unsigned char>(bytes[o + 3]);
    };
    const auto& pg = again.Info().documents[0].pages[i - 1];
    EXPECT_NEAR(be32(16), pg.width, 2.0);
    EXPECT_NEAR(be32(20), pg.height, 2.0);
    ++rendered;
  }
  EXPECT_EQ(rendered, 2);
}

TEST_F(XpsPackage, RefusesDamagedAndUnsafePackages) {
  std::string good = ReadFile(dir_ / "doc.xps");
  // Truncated, and with the middle overwritten.
  WriteFile(dir_ / "trunc.xps", good.substr(0, good.size() / 2));
  std::string flipped = good;
  for (size_t i = good.size() / 3; i < good.size() / 3 + 64; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  WriteFile(dir_ / "flip.xps", flipped);
  WriteFile(dir_ / "empty.xps", "");
  for (const char* name : {"trunc.xps", "flip.xps", "empty.xps"}) {
    PackageReader r;
    HRESULT hr = r.Open((dir_ / name).string());
    if (SUCCEEDED(hr)) {
      // A damage the directory does not show is found when the parts are read.
      bool bad = false;
      for (const std::string& part : r.PartNames()) {
        std::string data;
        if (FAILED(r.ReadPart(part, &data))) bad = true;
      }
      EXPECT_TRUE(bad) << name;
    } else {
      EXPECT_EQ(hr, XPS_E_DAMAGED_PACKAGE) << name;
    }
  }
  PackageReader missing;
  EXPECT_TRUE(FAILED(missing.Open((dir_ / "none.xps").string())));

  // Entries and references that climb out of the package, and a page that is
  // not well-formed, made with Python's zipfile from the good package.
  fs::path src = dir_ / "doc.xps";
  auto variant = [&](const std::string& name, const std::string& py) {
    std::string script = "import zipfile,sys\n"
                         "src=zipfile.ZipFile(sys.argv[1]); dst=zipfile.ZipFile(sys.argv[2],'w')\n"
                         "for i in src.infolist():\n"
                         "  data=src.read(i.filename)\n" +
                         py +
                         "  dst.writestr(i.filename,data)\n"
                         "dst.close()\n";
    WriteFile(dir_ / "v.py", script);
    EXPECT_EQ(Shell("python3 " + (dir_ / "v.py").string() + " " + src.string() + " " + (dir_ / name).string()), 0);
    return (dir_ / name).string();
  };
  std::string evilEntry = variant("entry.xps", "  if i.filename.endswith('.fdoc'): dst.writestr('../../evil.txt', b'x')\n");
  std::string evilRef = variant("ref.xps",
                                "  if i.filename.endswith('.fdoc'): data=data.replace(b'Source=\"', "
                                "b'Source=\"../../../../', 1)\n");
  std::string badPage = variant("page.xps", "  if i.filename.endswith('.fdseq'): data=data[:len(data)//2]\n");
  PackageReader r1, r2, r3;
  EXPECT_EQ(r1.Open(evilEntry), XPS_E_BAD_PART_NAME);
  EXPECT_EQ(r2.Open(evilRef), XPS_E_BAD_PART_NAME);
  EXPECT_EQ(r3.Open(badPage), XPS_E_DAMAGED_PACKAGE);
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "evil.txt"));
  // A document that inflates past the bound of a structure part (a zip
  // bomb) is refused as too large, not as damage.
  std::string bomb = variant("bomb.xps", "  if i.filename.endswith('.fdoc'):\n"
                                         "    dst.writestr(i.filename, data.replace(b'>', b'>' + b' ' * " +
                                             std::to_string(plat::xps::kMaxStructurePart) +
                                             ", 1), zipfile.ZIP_DEFLATED); continue\n");
  PackageReader r4;
  EXPECT_EQ(r4.Open(bomb), XPS_E_PART_TOO_LARGE);
  EXPECT_LT(fs::file_size(bomb), plat::xps::kMaxStructurePart / 100);
}

// Bytes this process has read from files so far (/proc/self/io "rchar").
long long BytesReadByProcess() {
  std::ifstream f("/proc/self/io");
  std::string key;
  long long value = 0;
  while (f >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

const std::string kXpsNs = "xmlns=\"http://schemas.microsoft.com/xps/2005/06\"";

// Adds the document over `pages` and the sequence over the document, as the
// package's document.
HRESULT AddDocument(PackageWriter& w, const std::vector<std::string>& pages) {
  std::string fd = "<FixedDocument " + kXpsNs + ">";
  for (const std::string& page : pages) fd += "<PageContent Source=\"" + page + "\"/>";
  HRESULT hr = w.AddPart("/Documents/1/d.fdoc", plat::xps::kTypeFixedDocument, fd + "</FixedDocument>");
  if (SUCCEEDED(hr))
    hr = w.AddPart("/s.fdseq", plat::xps::kTypeFixedDocumentSequence,
                   "<FixedDocumentSequence " + kXpsNs +
                       "><DocumentReference Source=\"/Documents/1/d.fdoc\"/></FixedDocumentSequence>");
  if (SUCCEEDED(hr)) hr = w.AddRelationship("/", "/s.fdseq", plat::xps::kRelFixedRepresentation);
  return hr;
}

// A package of `pages` small pages, each with a ticket.
void WriteManyPages(const fs::path& path, int pages) {
  PackageWriter w;
  ASSERT_EQ(w.Create(path.string()), S_OK);
  std::vector<std::string> names;
  for (int i = 1; i <= pages; ++i) {
    std::string page = "/Documents/1/Pages/" + std::to_string(i) + ".fpage";
    ASSERT_EQ(w.AddPart(page, plat::xps::kTypeFixedPage,
                        "<FixedPage " + kXpsNs + " Width=\"816\" Height=\"1056\"><Path Data=\"M 0,0 L 10," +
                            std::to_string(i) + "\" Fill=\"#FF000000\"/></FixedPage>"),
              S_OK);
    std::string ticket = page + ".pt.xml";
    ASSERT_EQ(w.AddPart(ticket, plat::xps::kTypePrintTicket, "<PrintTicket/>"), S_OK);
    ASSERT_EQ(w.AddRelationship(page, ticket, plat::xps::kRelPrintTicket), S_OK);
    names.push_back(page);
  }
  ASSERT_EQ(AddDocument(w, names), S_OK);
  ASSERT_EQ(w.Close(), S_OK);
}

// Reading a part goes straight to its entry: what opening the package and
// reading every page and ticket once costs per page stays the same whether
// the package has 200 pages or 1600 (a search of the zip directory per part
// makes it grow with the page count).
TEST_F(XpsPackage, ReadingAPartCostsTheSameInALargerPackage) {
  auto bytesPerPage = [&](int pages) {
    fs::path path = dir_ / ("many" + std::to_string(pages) + ".xps");
    WriteManyPages(path, pages);
    long long before = BytesReadByProcess();
    PackageReader r;
    EXPECT_EQ(r.Open(path.string()), S_OK);
    for (const auto& page : r.Info().documents.at(0).pages) {
      std::string data;
      EXPECT_EQ(r.ReadPart(page.part, &data), S_OK);
      EXPECT_EQ(r.ReadPart(page.ticket, &data), S_OK);
    }
    return static_cast<double>(BytesReadByProcess() - before) / pages;
  };
  ASSERT_GE(BytesReadByProcess(), 0);
  double small = bytesPerPage(200);
  double large = bytesPerPage(1600);
  EXPECT_LT(large, small * 2) << small << " bytes read a page at 200 pages, " << large << " at 1600";
}

// Zip entries carry the local time of the platform clock when the package was
// written, as zipinfo reads them (a zeroed date reads as 1980-01-00).
TEST(XpsPackageWriter, EntriesCarryTheClockDate) {
  struct Case {
    const char* name;
    SYSTEMTIME utc;
    int offsetMinutes;
    const char* want;  // zipinfo -T: yyyymmdd.hhmmss
  } cases[] = {
      {"two hours east", {2024, 5, 5, 17, 10, 20, 31, 0}, 120, "20240517.122030"},
      {"crosses midnight", {2023, 12, 0, 31, 23, 59, 58, 0}, 60, "20240101.005958"},
      {"before zip dates begin", {1975, 6, 0, 1, 12, 0, 0, 0}, 0, "19800101.000000"},
  };
  char tmpl[] = "/tmp/zemra-xpsd-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  for (const Case& c : cases) {
    plat::settings::SetFixedUtcTime(c.utc);
    plat::settings::SetUtcOffsetMinutes(c.offsetMinutes);
    std::string path = std::string(tmpl) + "/dated.xps";
    PackageWriter w;
    ASSERT_EQ(w.Create(path), S_OK);
    ASSERT_EQ(w.AddPart("/a.xml", "text/xml", "<a/>"), S_OK);
    ASSERT_EQ(w.AddRelationship("/", "/a.xml", "urn:x"), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
    EXPECT_EQ(Shell("unzip -tq " + path), 0) << c.name;
    std::istringstream lines(Output("zipinfo -T " + path));
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
      if (line.find(" defN ") == std::string::npos && line.find(" stor ") == std::string::npos) continue;
      ++entries;
      EXPECT_NE(line.find(std::string(" ") + c.want + " "), std::string::npos) << c.name << ": " << line;
    }
    EXPECT_EQ(entries, 3) << c.name;  // the part, the package relationships, the content types
  }
  plat::settings::ResetAll();
  fs::remove_all(tmpl);
}

// A job killed while it writes leaves its temporary file beside the target;
// the next package written in that folder removes it, and only it: a writer
// that still runs, files of other names and links keep their place.
TEST(XpsPackageWriter, RemovesTemporariesOfKilledWritersOnly) {
  char tmpl[] = "/tmp/zemra-xpsk-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto names = [&] {
    std::set<std::string> n;
    for (auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
    return n;
  };
  // A writer whose process ends before it closes (as when it is killed).
  pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    PackageWriter w;
    bool ok = w.Create(dir + "/job.xps") == S_OK && w.AddPart("/a.xml", "text/xml", "<a/>") == S_OK;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_EQ(status, 0);
  std::set<std::string> left = names();
  ASSERT_EQ(left.size(), 1u);
  const std::string stale = *left.begin();
  // A writer that is still at work in another process.
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    close(go[1]);
    close(ready[0]);
    PackageWriter w;
    if (w.Create(dir + "/other.xps") != S_OK) _exit(1);
    char c = 'r';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    _exit(w.Close() == S_OK ? 0 : 1);
  }
  close(go[0]);
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  std::set<std::string> live;
  for (const std::string& n : names())
    if (n != stale) live.insert(n);
  ASSERT_EQ(live.size(), 1u);
  // Names that are not ours, and a link of our form.
  WriteFile(fs::path(dir) / "job.xps.partial-1-abcdef", "x");
  WriteFile(fs::path(dir) / ".job.xps.partial-x1-abcdef", "x");
  WriteFile(fs::path(dir) / "keep.txt", "x");
  fs::create_symlink(dir + "/keep.txt", fs::path(dir) / ".keep.xps.partial-999999999-abcdef");

  PackageWriter w;
  ASSERT_EQ(w.Create(dir + "/job.xps"), S_OK);
  ASSERT_EQ(w.AddPart("/a.xml", "text/xml", "<a/>"), S_OK);
  ASSERT_EQ(w.Close(), S_OK);
  std::set<std::string> after = names();
  EXPECT_FALSE(after.count(stale)) << stale;
  EXPECT_TRUE(after.count(*live.begin())) << *live.begin();
  for (const char* kept : {"job.xps", "job.xps.partial-1-abcdef", ".job.xps.partial-x1-abcdef", "keep.txt",
                           ".keep.xps.partial-999999999-abcdef"})
    EXPECT_TRUE(after.count(kept)) << kept;
  EXPECT_EQ(after.size(), 6u);

  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  ASSERT_EQ(waitpid(running, &status, 0), running);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(dir + "/other.xps"));
  EXPECT_FALSE(fs::exists(dir + "/" + *live.begin()));
  fs::remove_all(dir);
}

// The markup check: what renderers open passes (long attribute values, deep
// nesting, any encoding), what is not one well-formed document without a
// document type does not, and the markup items the parser would have to
// hold whole are bounded. Every byte read reaches the copy.
TEST(XpsCheckXml, AcceptsWhatRenderersOpenWithinItsBounds) {
  using Make = std::function<std::string()>;
  auto nest = [](int depth) -> Make {
    return [depth] {
      std::string s = "<FixedPage Width=\"10\" Height=\"20\">";
      for (int i = 0; i < depth; ++i) s += "<Canvas>";
      for (int i = 0; i < depth; ++i) s += "</Canvas>";
      return s + "</FixedPage>";
    };
  };
  auto utf16 = [](const std::string& ascii, bool little) -> Make {
    return [=] {
      std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
      for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
      return out;
    };
  };
  auto text = [](const char* markup) -> Make { return [markup] { return std::string(markup); }; };
  // Markup around a run one byte longer than a markup item may be.
  auto around = [](const char* before, const char* after) -> Make {
    return [=] { return before + std::string(plat::xps::kMaxMarkupItem + 1, 'x') + after; };
  };
  struct Case {
    const char* name;
    Make markup;
    HRESULT want;
    size_t chunk;  // the most a read gives
  } cases[] = {
      {"an 11 MB attribute",
       [] {
         return "<FixedPage Width=\"10\" Height=\"20\"><Path Data=\"" + std::string(11u << 20, '1') +
                "\"/></FixedPage>";
       },
       S_OK, 1 << 16},
      {"nested 300 deep", nest(300), S_OK, 1 << 16},
      {"nested as deep as allowed", nest(plat::xps::kMaxNesting - 1), S_OK, 1 << 16},
      {"nested deeper than allowed", nest(plat::xps::kMaxNesting), XPS_E_MARKUP_TOO_LARGE, 1 << 16},
      {"text longer than one markup item", around("<a>", "</a>\n"), S_OK, 1 << 16},
      {"an attribute past the bound", around("<a b='", "'/>"), XPS_E_MARKUP_TOO_LARGE, 1 << 16},
      {"a comment past the bound", around("<a><!--", "--></a>"), XPS_E_MARKUP_TOO_LARGE, 1 << 16},
      {"short markup of every kind", text("<?xml version='1.0'?><!-- c --><a x='>' y=\"'\"><![CDATA[<]]><?pi d?></a>"),
       S_OK, 3},
      {"UTF-16, little end first", utf16("<FixedPage Width='10' Height='20'><Path/></FixedPage>", true), S_OK, 3},
      {"UTF-16, big end first", utf16("<FixedPage Width='10' Height='20'><Path/></FixedPage>", false), S_OK, 5},
      {"a document type", text("<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>"), XPS_E_DAMAGED_PACKAGE, 1 << 16},
      {"an undeclared entity", text("<a>&e;</a>"), XPS_E_DAMAGED_PACKAGE, 1 << 16},
      {"not closed", text("<a><b></a>"), XPS_E_DAMAGED_PACKAGE, 1 << 16},
      {"two roots", text("<a/><b/>"), XPS_E_DAMAGED_PACKAGE, 1 << 16},
      {"empty", text(""), XPS_E_DAMAGED_PACKAGE, 1 << 16},
  };
  for (const Case& c : cases) {
    const std::string markup = c.markup();
    size_t at = 0;
    std::string copied;
    auto read = [&](void* b, size_t n, size_t* got) {
      *got = std::min({n, c.chunk, markup.size() - at});
      std::memcpy(b, markup.data() + at, *got);
      at += *got;
      return S_OK;
    };
    auto take = [&](const void* d, size_t n) {
      copied.append(static_cast<const char*>(d), n);
      return S_OK;
    };
    plat::xps::XmlRoot root;
    EXPECT_EQ(plat::xps::CheckXml(read, take, &root), c.want) << c.name;
    if (c.want != S_OK) continue;
    EXPECT_EQ(copied.size(), markup.size()) << c.name;
    EXPECT_TRUE(copied == markup) << c.name;
    if (root.name == "FixedPage") {
      EXPECT_EQ(root.Attribute("Width"), "10") << c.name;
      EXPECT_EQ(root.Attribute("Height"), "20") << c.name;
    }
  }
  // Only the start is read when only the document element is asked for, and
  // what the reading callbacks fail with is what the check fails with.
  std::string broken = "<FixedPage Width='5' Height='6'><Canvas>" + std::string(1 << 20, ' ') + "</Path>";
  size_t at = 0;
  auto read = [&](void* b, size_t n, size_t* got) {
    *got = std::min({n, size_t{8}, broken.size() - at});
    std::memcpy(b, broken.data() + at, *got);
    at += *got;
    return S_OK;
  };
  plat::xps::XmlRoot root;
  EXPECT_EQ(plat::xps::CheckXml(read, nullptr, &root, true), S_OK);
  EXPECT_EQ(root.Attribute("Height"), "6");
  EXPECT_LT(at, broken.size());
  auto failing = [](void*, size_t, size_t* got) {
    *got = 0;
    return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  };
  EXPECT_EQ(plat::xps::CheckXml(failing, nullptr, nullptr), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
  at = 0;
  auto refusing = [](const void*, size_t) { return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT); };
  EXPECT_EQ(plat::xps::CheckXml(read, refusing, nullptr), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
}

// A part streams as it inflates: a large page is written and read in pieces,
// and a part whose bytes do not match the zip directory fails at the latest
// at its end.
TEST_F(XpsPackage, PartsStreamAndAreCheckedAtTheirEnd) {
  std::string page = "<FixedPage " + kXpsNs + " Width=\"10\" Height=\"10\">";
  for (int i = 0; page.size() < (3u << 20); ++i) page += "<Path Data=\"M 0," + std::to_string(i) + " L 9,9\"/>";
  page += "</FixedPage>";
  fs::path path = dir_ / "big.xps";
  {
    PackageWriter w;
    ASSERT_EQ(w.Create(path.string()), S_OK);
    ASSERT_EQ(w.BeginPart("/p.fpage", plat::xps::kTypeFixedPage, 0), S_OK);
    EXPECT_EQ(w.BeginPart("/q.fpage", plat::xps::kTypeFixedPage, 0), E_UNEXPECTED);  // one part at a time
    for (size_t at = 0; at < page.size(); at += 1000)
      ASSERT_EQ(w.WritePart(page.data() + at, std::min<size_t>(1000, page.size() - at)), S_OK);
    ASSERT_EQ(w.EndPart(), S_OK);
    ASSERT_EQ(AddDocument(w, {"/p.fpage"}), S_OK);
    ASSERT_EQ(w.Close(), S_OK);
  }
  EXPECT_EQ(Shell("unzip -tq " + path.string()), 0);
  // The page's size comes from its start when the document leaves it out.
  PackageReader r;
  ASSERT_EQ(r.Open(path.string()), S_OK);
  EXPECT_EQ(r.Info().documents.at(0).pages.at(0).width, 10);
  EXPECT_EQ(r.PartSize("/p.fpage"), page.size());
  std::unique_ptr<plat::xps::PartStream> stream;
  ASSERT_EQ(r.OpenPart("/p.fpage", &stream), S_OK);
  std::string back;
  char buf[777];
  size_t got = 1;
  while (got) {
    ASSERT_EQ(stream->Read(buf, sizeof buf, &got), S_OK);
    back.append(buf, got);
  }
  EXPECT_TRUE(back == page);
  EXPECT_EQ(r.OpenPart("/none.fpage", &stream), XPS_E_MISSING_PART);

  // A bit of the page's compressed bytes turned: the package opens, the page
  // does not read.
  std::string zip = ReadFile(path);
  zip[2000] = static_cast<char>(zip[2000] ^ 0x10);
  fs::path bad = dir_ / "bad.xps";
  WriteFile(bad, zip);
  PackageReader damaged;
  ASSERT_EQ(damaged.Open(bad.string()), S_OK);
  ASSERT_EQ(damaged.OpenPart("/p.fpage", &stream), S_OK);
  HRESULT hr = S_OK;
  for (got = 1; SUCCEEDED(hr) && got;) hr = stream->Read(buf, sizeof buf, &got);
  EXPECT_EQ(hr, XPS_E_DAMAGED_PACKAGE);
  std::string whole;
  EXPECT_EQ(damaged.ReadPart("/p.fpage", &whole), XPS_E_DAMAGED_PACKAGE);
}

// A writer with a size limit refuses the write that would pass it, counting
// what Close adds, and then leaves nothing behind.
TEST(XpsPackageWriter, SizeLimitStopsThePackage) {
  char tmpl[] = "/tmp/zemra-xpsl-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string part(600, 'x');
  struct Case {
    const char* name;
    uint64_t limit;
    int parts;
    HRESULT lastAdd, close;
  } cases[] = {
      {"under the limit", 2000, 2, S_OK, S_OK},
      {"a part past it", 1000, 2, XPS_E_OUTPUT_TOO_LARGE, XPS_E_OUTPUT_TOO_LARGE},
      {"past it with the relationships and content types", 1300, 2, S_OK, XPS_E_OUTPUT_TOO_LARGE},
  };
  for (const Case& c : cases) {
    std::string path = std::string(tmpl) + "/out.xps";
    PackageWriter w;
    ASSERT_EQ(w.Create(path), S_OK);
    w.SetSizeLimit(c.limit);
    HRESULT hr = S_OK;
    for (int i = 0; i < c.parts; ++i) hr = w.AddPart("/p" + std::to_string(i) + ".bin", "x/y", part);
    EXPECT_EQ(hr, c.lastAdd) << c.name;
    ASSERT_EQ(w.AddRelationship("/", "/p0.bin", "urn:x"), S_OK);
    EXPECT_EQ(w.Close(), c.close) << c.name;
    EXPECT_EQ(fs::exists(path), c.close == S_OK) << c.name;
    if (c.close == S_OK) {
      EXPECT_EQ(Shell("unzip -tq " + path), 0) << c.name;
    }
    fs::remove(path);
    EXPECT_TRUE(fs::is_empty(tmpl)) << c.name;
  }
  fs::remove_all(tmpl);
}

TEST(XpsPartNames, Resolution) {
  struct Case {
    const char* source;
    const char* target;
    const char* want;  // null: refused
  } cases[] = {
      {"/Documents/1/FixedDocument.fdoc", "Pages/1.fpage", "/Documents/1/Pages/1.fpage"},
      {"/Documents/1/Pages/1.fpage", "../Resources/f.odttf", "/Documents/1/Resources/f.odttf"},
      {"/Documents/1/Pages/1.fpage", "/Resources/x.png#frag", "/Resources/x.png"},
      {"/", "FixedDocSeq.fdseq", "/FixedDocSeq.fdseq"},
      {"/a.fpage", "../../x", nullptr},
      {"/a/b.fpage", "c//d", nullptr},
      {"/a/b.fpage", "c\\d", nullptr},
      {"/a/b.fpage", "c.", nullptr},
      {"/a/b.fpage", "http://example.com/x", nullptr},
      {"/a/b.fpage", "", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = plat::xps::ResolvePartName(c.source, c.target, &out);
    if (c.want) {
      EXPECT_TRUE(ok) << c.target;
      EXPECT_EQ(out, c.want);
    } else {
      EXPECT_FALSE(ok) << c.target;
    }
  }
  EXPECT_EQ(plat::xps::RelationshipsPartName("/Documents/1/Pages/1.fpage"), "/Documents/1/Pages/_rels/1.fpage.rels");
  EXPECT_EQ(plat::xps::RelationshipsPartName("/"), "/_rels/.rels");
  // A writer refuses unsafe names and leaves nothing behind when dropped.
  char tmpl[] = "/tmp/zemra-xpsw-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  {
    PackageWriter w;
    ASSERT_EQ(w.Create(std::string(tmpl) + "/o.xps"), S_OK);
    EXPECT_EQ(w.AddPart("/../x", "text/plain", "x"), XPS_E_BAD_PART_NAME);
    EXPECT_EQ(w.AddPart("/_rels/.rels", "text/plain", "x"), XPS_E_BAD_PART_NAME);
    EXPECT_EQ(w.AddPart("/a.txt", "text/plain", "x"), S_OK);
    EXPECT_EQ(w.AddPart("/A.TXT", "text/plain", "x"), XPS_E_BAD_PART_NAME);
  }
  EXPECT_TRUE(fs::is_empty(tmpl));
  fs::remove_all(tmpl);
}

}  // namespace
