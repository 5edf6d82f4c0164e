// Pages per second of a job through ZEMRAX_F and ZEMRAX_C (read, two filter
// stages on their own threads, checked and written), and the peak resident
// memory after each size, which must stay flat as the page count grows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "pipeline.h"
#include "plat/xpspkg.h"

namespace fs = std::filesystem;

namespace {

const char kTicket[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">"
    "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\"/></psf:Feature>"
    "<psf:Feature name=\"qzdm:PageQZdmNin1\"><psf:Option name=\"qzdm:OFF\"/></psf:Feature>"
    "</psf:PrintTicket>";

// A document of `pages` text-heavy pages; every other page has a ticket.
std::string MakeJob(const fs::path& dir, int pages) {
  std::string path = (dir / ("job" + std::to_string(pages) + ".xps")).string();
  if (fs::exists(path)) return path;
  plat::xps::PackageWriter w;
  w.Create(path);
  std::string fd = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  for (int p = 1; p <= pages; ++p) {
    std::string page = "/Documents/1/Pages/" + std::to_string(p) + ".fpage";
    std::string markup = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">";
    for (int i = 0; i < 60; ++i)
      markup += "<Path Data=\"M 10," + std::to_string(10 + i * 16) + " L 800," + std::to_string(10 + i * 16) +
                " 800," + std::to_string(20 + i * 16) + " 10," + std::to_string(20 + i * 16) +
                " Z\" Fill=\"#FF202020\"/>";
    markup += "</FixedPage>";
    w.AddPart(page, plat::xps::kTypeFixedPage, markup);
    if (p % 2) {
      std::string t = "/Documents/1/Pages/" + std::to_string(p) + "_PT.xml";
      w.AddPart(t, plat::xps::kTypePrintTicket, kTicket);
      w.AddRelationship(page, t, plat::xps::kRelPrintTicket);
    }
    fd += "<PageContent Source=\"" + page + "\"/>";
  }
  fd += "</FixedDocument>";
  w.AddPart("/Documents/1/FixedDocument.fdoc", plat::xps::kTypeFixedDocument, fd);
  w.AddPart("/Documents/1/FD_PT.xml", plat::xps::kTypePrintTicket, kTicket);
  w.AddRelationship("/Documents/1/FixedDocument.fdoc", "/Documents/1/FD_PT.xml", plat::xps::kRelPrintTicket);
  w.AddPart("/FixedDocumentSequence.fdseq", plat::xps::kTypeFixedDocumentSequence,
            "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
            "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
  w.AddPart("/Job_PT.xml", plat::xps::kTypePrintTicket, kTicket);
  w.AddRelationship("/FixedDocumentSequence.fdseq", "/Job_PT.xml", plat::xps::kRelPrintTicket);
  w.AddRelationship("/", "/FixedDocumentSequence.fdseq", plat::xps::kRelFixedRepresentation);
  w.Close();
  return path;
}

// A private folder for the jobs, removed when the program ends.
fs::path Scratch() {
  // Never destroyed, so that the removal at exit still knows the folder.
  static const fs::path* dir = new fs::path([] {
    std::string tmpl = (fs::temp_directory_path() / "xpsbench_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    fs::path made(mkdtemp(buf.data()));
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Scratch(), ec);
    });
    return made;
  }());
  return *dir;
}

void BM_AddTicketThenCleanUp(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  fs::path dir = Scratch();
  std::string in = MakeJob(dir, pages);
  xpspipe::JobOptions o;
  o.input = in;
  o.output = (dir / "out.xps").string();
  for (const char* name : {"addpt", "cleanup"}) {
    xpspipe::FilterSpec spec;
    xpspipe::PackageFilter(name, plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &spec);
    o.filters.push_back(spec);
  }
  for (auto _ : state) {
    xpspipe::JobReport rep;
    if (xpspipe::Pipeline(o).Run(&rep) != S_OK || rep.pagesWritten != pages) {
      state.SkipWithError("job failed");
      break;
    }
  }
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(pages) * state.iterations(), benchmark::Counter::kIsRate);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_AddTicketThenCleanUp)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
