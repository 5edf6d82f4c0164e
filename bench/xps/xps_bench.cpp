// Pages per second of a job through ZEMRAX_F and ZEMRAX_C (read, two filter
// stages on their own threads, checked and written) at 20, 200 and 800
// pages, which must stay flat as the page count grows; the peak memory of a
// job whose one page is large, which must not grow with the page; and an
// anchor (deflating page markup with zlib) to compare runs on other machines
// by: read a job's time per page as a multiple of the anchor's time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// `count` lines of a text-heavy page, as path figures.
std::string PageBody(size_t count) {
  std::string markup;
  for (size_t i = 0; i < count; ++i) {
    size_t y = 10 + i % 60 * 16;
    markup += "<Path Data=\"M 10," + std::to_string(y) + " L 800," + std::to_string(y) + " 800," +
              std::to_string(y + 10) + " 10," + std::to_string(y + 10) + " Z\" Fill=\"#FF202020\"/>";
  }
  return markup;
}

// A document of `pages` pages of `lines` lines each; every other page has a
// ticket.
std::string MakeJob(const fs::path& dir, int pages, size_t lines = 60) {
  std::string path = (dir / ("job" + std::to_string(pages) + "x" + std::to_string(lines) + ".xps")).string();
  if (fs::exists(path)) return path;
  plat::xps::PackageWriter w;
  w.Create(path);
  std::string fd = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  for (int p = 1; p <= pages; ++p) {
    std::string page = "/Documents/1/Pages/" + std::to_string(p) + ".fpage";
    w.AddPart(page, plat::xps::kTypeFixedPage,
              "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">" +
                  PageBody(lines) + "</FixedPage>");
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

xpspipe::JobOptions Options(const std::string& in) {
  xpspipe::JobOptions o;
  o.input = in;
  o.output = (Scratch() / "out.xps").string();
  for (const char* name : {"addpt", "cleanup"}) {
    xpspipe::FilterSpec spec;
    xpspipe::PackageFilter(name, plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &spec);
    o.filters.push_back(spec);
  }
  return o;
}

// The peak resident memory since the last reset, in KiB (VmHWM).
long PeakKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_AddTicketThenCleanUp(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  xpspipe::JobOptions o = Options(MakeJob(Scratch(), pages));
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
BENCHMARK(BM_AddTicketThenCleanUp)
    ->Arg(20)
    ->Arg(200)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One page of about `MiB` mebibytes of markup: the process's peak resident
// memory while the job runs, and how far above what it held before.
void BM_LargePage(benchmark::State& state) {
  size_t mib = static_cast<size_t>(state.range(0));
  size_t lines = mib * 1024 * 1024 / 70;  // a line of path markup is about 70 bytes
  xpspipe::JobOptions o = Options(MakeJob(Scratch(), 1, lines));
  double peakMiB = 0, growthMiB = 0;
  for (auto _ : state) {
    ResetPeak();
    long before = PeakKiB();
    xpspipe::JobReport rep;
    if (xpspipe::Pipeline(o).Run(&rep) != S_OK || rep.pagesWritten != 1) {
      state.SkipWithError("job failed");
      break;
    }
    peakMiB = static_cast<double>(PeakKiB()) / 1024.0;
    growthMiB = static_cast<double>(PeakKiB() - before) / 1024.0;
  }
  state.counters["page_MiB"] = static_cast<double>(mib);
  state.counters["peak_rss_MiB"] = peakMiB;
  state.counters["job_peak_MiB"] = growthMiB;
}
BENCHMARK(BM_LargePage)->Arg(50)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The anchor: deflating 1 MiB of page markup at zlib's default level.
void BM_Anchor(benchmark::State& state) {
  std::string text = PageBody(1024 * 1024 / 70);
  std::vector<Bytef> out(compressBound(text.size()));
  for (auto _ : state) {
    uLongf n = out.size();
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size(), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Anchor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
