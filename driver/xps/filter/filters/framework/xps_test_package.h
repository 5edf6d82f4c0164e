// Test support for the filters: small XPS packages with print tickets at
// every scope, written with the platform's package writer, and jobs run
// through the pipeline host with the package's filter libraries.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "pipeline.h"
#include "plat/security.h"
#include "plat/xpspkg.h"

namespace xpstest {

namespace fs = std::filesystem;

// A directory for one test, removed with all its contents when the object goes. The object must
// outlive every use of a path below it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "xpsfilter_XXXXXX").string();
    // mkdtemp writes the final name over the six X's, so it needs a writable, null-terminated
    // buffer. If it fails, path_ stays empty.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    // The error_code form keeps the destructor from throwing, and a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The prefixes declared here are those a ticket body may use; a body with another prefix must
// declare it itself, or the XML is not valid.
inline const char kTicketHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" "
    "xmlns:qz=\"http://schemas.orventa.com/windows/printing/printschema/Varnock\" version=\"1\">";
inline const char kTicketTail[] = "</psf:PrintTicket>";

// Ticket("") is a ticket part with no features in it, while an empty string makes BuildPackage
// leave the part out.
inline std::string Ticket(const std::string& body) { return kTicketHead + body + kTicketTail; }

struct PageSpec {
  std::string ticket;  // empty: none
};
struct DocSpec {
  std::string ticket;
  std::vector<PageSpec> pages;
};
struct JobSpec {
  std::string ticket;
  std::vector<DocSpec> docs;
};

// Page n of a document: a filled rectangle in a colour of its own.
inline std::string PageMarkup(int n) {
  // The colours repeat after four pages: page 4 is filled like page 0.
  static const char* colours[] = {"#FFE00000", "#FF00A000", "#FF0000E0", "#FF808000"};
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" "
         "xml:lang=\"und\"><Path Data=\"M 96,96 L 400,96 400,400 96,400 Z\" Fill=\"" +
         std::string(colours[n % 4]) + "\"/></FixedPage>";
}

// Goes from the inside out, because each parent's markup gathers the names of its children: pages,
// then their document, then the sequence. Names count from 1, so docs[0].pages[1] becomes
// /Documents/1/Pages/2.fpage with its ticket in 2_PT.xml. The first failure is returned at once,
// without Close.
inline HRESULT BuildPackage(const std::string& path, const JobSpec& job) {
  using namespace plat::xps;
  PackageWriter w;
  HRESULT hr = w.Create(path);
  if (FAILED(hr)) return hr;
  std::string fds = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  for (size_t d = 0; d < job.docs.size(); ++d) {
    std::string dir = "/Documents/" + std::to_string(d + 1);
    std::string fd = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
    for (size_t p = 0; p < job.docs[d].pages.size(); ++p) {
      std::string page = dir + "/Pages/" + std::to_string(p + 1) + ".fpage";
      // The number given to PageMarkup starts again at 0 in each document, so the first pages of
      // two documents have the same content.
      if (FAILED(hr = w.AddPart(page, kTypeFixedPage, PageMarkup(static_cast<int>(p))))) return hr;
      if (!job.docs[d].pages[p].ticket.empty()) {
        std::string t = dir + "/Pages/" + std::to_string(p + 1) + "_PT.xml";
        if (FAILED(hr = w.AddPart(t, kTypePrintTicket, job.docs[d].pages[p].ticket))) return hr;
        if (FAILED(hr = w.AddRelationship(page, t, kRelPrintTicket))) return hr;
      }
      fd += "<PageContent Source=\"" + page + "\" Width=\"816\" Height=\"1056\"/>";
    }
    fd += "</FixedDocument>";
    std::string fdName = dir + "/FixedDocument.fdoc";
    if (FAILED(hr = w.AddPart(fdName, kTypeFixedDocument, fd))) return hr;
    if (!job.docs[d].ticket.empty()) {
      if (FAILED(hr = w.AddPart(dir + "/FD_PT.xml", kTypePrintTicket, job.docs[d].ticket))) return hr;
      if (FAILED(hr = w.AddRelationship(fdName, dir + "/FD_PT.xml", kRelPrintTicket))) return hr;
    }
    fds += "<DocumentReference Source=\"" + fdName + "\"/>";
  }
  fds += "</FixedDocumentSequence>";
  if (FAILED(hr = w.AddPart("/FixedDocumentSequence.fdseq", kTypeFixedDocumentSequence, fds))) return hr;
  if (FAILED(hr = w.AddRelationship("/", "/FixedDocumentSequence.fdseq", kRelFixedRepresentation))) return hr;
  // The job's ticket hangs on the sequence part, not on the package root.
  if (!job.ticket.empty()) {
    if (FAILED(hr = w.AddPart("/Job_PT.xml", kTypePrintTicket, job.ticket))) return hr;
    if (FAILED(hr = w.AddRelationship("/FixedDocumentSequence.fdseq", "/Job_PT.xml", kRelPrintTicket))) return hr;
  }
  return w.Close();
}

// The process user's token, which a job carries as its user's unless a test
// says otherwise (kept for the whole test program).
inline HANDLE ProcessUserToken() {
  // The lambda runs on the first call only. A failure is reported to the test that made that call,
  // and later calls do not try again.
  static HANDLE token = [] {
    HANDLE t = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &t));
    return t;
  }();
  return token;
}

// The filters run in the order of the names. An unknown name fails the test but still adds its
// spec, so the chain keeps its length.
inline xpspipe::JobOptions Job(const std::string& in, const std::string& out, const std::vector<std::string>& filters) {
  xpspipe::JobOptions o;
  o.input = in;
  o.output = out;
  o.userToken = ProcessUserToken();
  for (const std::string& f : filters) {
    xpspipe::FilterSpec spec;
    EXPECT_TRUE(xpspipe::PackageFilter(f, plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &spec)) << f;
    o.filters.push_back(spec);
  }
  return o;
}

// The redirections are appended to the text, so in a compound command they cover just the last
// part. Compare the result with 0 only; other values are system's raw status.
inline int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The output passes the outside tools: zip test, XML well-formedness of every
// XML part, and a render of every page.
inline void CheckWithOutsideTools(const TempDir& dir, const std::string& path) {
  EXPECT_EQ(Shell("unzip -tq '" + path + "'"), 0);
  fs::path x = dir.path() / "unzipped";
  // The same directory can be checked twice; parts left from an earlier package would otherwise be
  // tested as if they belonged to this one.
  fs::remove_all(x);
  // Fatal, because the iterator below throws if the directory was never made.
  ASSERT_EQ(Shell("unzip -q -d '" + x.string() + "' '" + path + "'"), 0);
  for (auto& e : fs::recursive_directory_iterator(x)) {
    std::string ext = e.path().extension().string();
    if (ext == ".xml" || ext == ".rels" || ext == ".fpage" || ext == ".fdoc" || ext == ".fdseq") {
      EXPECT_EQ(Shell("xmllint --noout --nonet '" + e.path().string() + "'"), 0) << e.path();
    }
  }
  // xpstopng reports a page it cannot render on its error output and still
  // exits with 0: the error output must stay empty.
  fs::path errors = dir.path() / "render.err";
  EXPECT_EQ(std::system(("xpstopng -r 24 '" + path + "' '" + (dir.path() / "render").string() + "' >/dev/null 2>'" +
                         errors.string() + "'").c_str()),
            0);
  // The lambda is evaluated only when the check fails, so the file is read just for the message.
  EXPECT_EQ(fs::file_size(errors), 0u) << "xpstopng: " << [&] {
    std::string text, line;
    std::ifstream f(errors);
    while (std::getline(f, line)) text += line + "\n";
    return text;
  }();
}

}  // namespace xpstest
