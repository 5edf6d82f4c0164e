#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "xps_test_package.h"

using namespace xpstest;

namespace {

std::string T(const char* marker) {
  return Ticket("<psf:Feature name=\"psk:" + std::string(marker) + "\"><psf:Option name=\"psk:X\"/></psf:Feature>");
}

TEST(AddPrintTicket, PagesAndDocumentsGetTheNearestTicket) {
  TempDir dir;
  std::string in = (dir.path() / "in.xps").string(), out = (dir.path() / "out.xps").string();
  struct Case {
    JobSpec spec;
    // For each document, its ticket's marker and each page's (empty: none).
    std::vector<std::vector<std::string>> want;
  } cases[] = {
      // No tickets anywhere: nothing is added.
      {{"", {{"", {{""}, {""}}}}}, {{"", "", ""}}},
      // Document 1 has its own; document 2 gets the job's, and so do its
      // pages (not document 1's); a page's own ticket stays.
      {{T("JobMark"),
        {{T("Doc1Mark"), {{""}, {T("PageMark")}}}, {"", {{""}}}}},
       {{"Doc1Mark", "Doc1Mark", "PageMark"}, {"JobMark", "JobMark"}}},
      // Without a job ticket, pages of a document without one stay without.
      {{"", {{"", {{""}}}, {T("Doc2Mark"), {{""}}}}}, {{"", ""}, {"Doc2Mark", "Doc2Mark"}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BuildPackage(in, c.spec), S_OK);
    ASSERT_EQ(xpspipe::Pipeline(Job(in, out, {"addpt"})).Run(), S_OK);
    CheckWithOutsideTools(dir, out);
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(out), S_OK);
    const auto& docs = r.Info().documents;
    ASSERT_EQ(docs.size(), c.want.size());
    auto marker = [&](const std::string& part) {
      if (part.empty()) return std::string();
      std::string s;
      EXPECT_EQ(r.ReadPart(part, &s), S_OK);
      for (const char* m : {"JobMark", "Doc1Mark", "Doc2Mark", "PageMark"})
        if (s.find(m) != std::string::npos) return std::string(m);
      return std::string("?");
    };
    for (size_t d = 0; d < docs.size(); ++d) {
      EXPECT_EQ(marker(docs[d].ticket), c.want[d][0]) << d;
      ASSERT_EQ(docs[d].pages.size() + 1, c.want[d].size());
      for (size_t p = 0; p < docs[d].pages.size(); ++p)
        EXPECT_EQ(marker(docs[d].pages[p].ticket), c.want[d][p + 1]) << d << "/" << p;
    }
    // One part shared, not copies: the job's ticket part is the one named.
    if (!c.spec.ticket.empty() && docs.size() > 1) {
      EXPECT_EQ(docs[1].ticket, r.Info().sequenceTicket);
    }
  }
}

TEST(AddPrintTicket, ClassObjects) {
  std::u16string lib = plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAX_F.DLL");
  xpspipe::FilterSpec spec;
  ASSERT_TRUE(xpspipe::PackageFilter("addpt", plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &spec));
  HMODULE m = nullptr;
  IUnknown *a = nullptr, *b = nullptr;
  ASSERT_EQ(plat::com::GetClassObjectFromLibrary(lib.c_str(), spec.clsid, IID_IPrintPipelineFilter,
                                                 reinterpret_cast<void**>(&a), &m),
            S_OK);
  HMODULE m2 = nullptr;
  ASSERT_EQ(plat::com::GetClassObjectFromLibrary(lib.c_str(), spec.clsid, IID_IUnknown, reinterpret_cast<void**>(&b),
                                                 &m2),
            S_OK);
  EXPECT_NE(a, b);  // one object per call
  a->Release();
  b->Release();
  FreeLibrary(m2);
  FreeLibrary(m);
  // Another filter's class, and a class factory, are not served.
  xpspipe::FilterSpec other;
  ASSERT_TRUE(xpspipe::PackageFilter("cleanup", plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &other));
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(plat::com::GetClassObjectFromLibrary(lib.c_str(), other.clsid, IID_IPrintPipelineFilter, &obj, &m),
            CLASS_E_CLASSNOTAVAILABLE);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(plat::com::GetClassObjectFromLibrary(lib.c_str(), spec.clsid, IID_IClassFactory, &obj, &m), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
}

// A document made by a program no one here wrote, through both filters from
// the command line, with a user ticket.
TEST(AddPrintTicket, RealDocumentThroughBothFiltersFromTheCommandLine) {
  TempDir dir;
  fs::path ps = dir.path() / "doc.ps", in = dir.path() / "doc.xps", out = dir.path() / "out.xps",
           ticket = dir.path() / "t.xml";
  {
    std::ofstream f(ps);
    f << "%!PS\n<< /PageSize [595.28 841.89] >> setpagedevice\n/Helvetica findfont 24 scalefont setfont\n"
         "72 720 moveto (One) show showpage\n<< /PageSize [792 612] >> setpagedevice\n"
         "0 0 1 setrgbcolor 72 72 200 200 rectfill showpage\n";
    std::ofstream(ticket) << Ticket("<psf:Feature name=\"qzdm:JobQZdmJobNameMode\"><psf:Option name=\"qzdm:Auto\"/>"
                                    "</psf:Feature>");
  }
  ASSERT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=xpswrite -sOutputFile=" + in.string() + " " + ps.string()),
            0);
  std::string zemra = std::string(ZEMRA_TOOLS_DIR) + "/zemra";
  ASSERT_EQ(Shell(zemra + " xps --filters addpt,cleanup --ticket " + ticket.string() + " " + in.string() + " " +
                  out.string()),
            0);
  CheckWithOutsideTools(dir, out.string());
  plat::xps::PackageReader a, b;
  ASSERT_EQ(a.Open(in.string()), S_OK);
  ASSERT_EQ(b.Open(out.string()), S_OK);
  ASSERT_EQ(b.Info().documents.size(), 1u);
  ASSERT_EQ(b.Info().documents[0].pages.size(), a.Info().documents[0].pages.size());
  for (size_t i = 0; i < a.Info().documents[0].pages.size(); ++i) {
    EXPECT_NEAR(b.Info().documents[0].pages[i].width, a.Info().documents[0].pages[i].width, 0.01);
    EXPECT_NEAR(b.Info().documents[0].pages[i].height, a.Info().documents[0].pages[i].height, 0.01);
  }
  // A user ticket that does not parse ends the job; nothing is written.
  std::ofstream(ticket) << "<psf:PrintTicket";
  fs::path out2 = dir.path() / "out2.xps";
  EXPECT_NE(Shell(zemra + " xps --filters addpt,cleanup --ticket " + ticket.string() + " " + in.string() + " " +
                  out2.string()),
            0);
  EXPECT_FALSE(fs::exists(out2));
}

// Each filter library exports its three entry points and nothing else: the
// framework and the shared string library compiled into it stay inside.
TEST(FilterLibraries, ExportOnlyTheirEntryPoints) {
  for (const char* library : {"ZEMRAX_C.DLL", "ZEMRAX_F.DLL"}) {
    std::string path = std::string(ZEMRA_PACKAGE_DIR) + "/" + library;
    FILE* nm = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[4096];
    while (fgets(line, sizeof line, nm)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      name = name.substr(name.rfind(' ') + 1);
      // Names of the toolchain and the sanitizers begin with an underscore;
      // C++ names begin with _Z and count.
      if (name.empty() || (name[0] == '_' && name.rfind("_Z", 0) != 0)) continue;
      exported.insert(name);
    }
    EXPECT_EQ(pclose(nm), 0) << library;
    EXPECT_EQ(exported, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllMain"})) << library;
  }
}

}  // namespace
