// The layout filter on a document of Letter pages (a square, strokes and a
// line of text each, written by Ghostscript) laid out 4-up: pages per second
// through the pipeline host against xpstopng rendering the same document at
// 72 dpi (the anchor, run in the same process as a subprocess), and the peak
// memory of a whole job at 20 and at 200 pages (`zemra xps` in a process of
// its own), which must stay flat: the filter streams, holding one pending
// sheet.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The directory is made on the first call and its path is held through a pointer that is never
// freed, so the path still exists when the exit handler calls Scratch() again to delete the tree.
// No static destructor can run before that handler and leave it a dead path.
fs::path Scratch() {
  static const fs::path* dir = new fs::path([] {
    std::string tmpl = (fs::temp_directory_path() / "xpslayoutbench_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a zero
    // byte.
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

// Returns the raw status of system(): 0 only when the command ran and exited with 0, so callers
// test for nonzero. The output is discarded to keep it out of the benchmark report.
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">";

// Builds one feature element. `scored` goes inside the option, while `inner` follows the option
// within the feature, which is how a feature carries its sub-features.
std::string F(const std::string& name, const std::string& option, const std::string& inner = "",
              const std::string& scored = "") {
  return "<psf:Feature name=\"qzdm:" + name + "\"><psf:Option name=\"qzdm:" + option + "\">" + scored +
         "</psf:Option>" + inner + "</psf:Feature>";
}

std::string JobTicket() {
  std::string s;
  // The sizes agree with each other: 21590 by 27940 is Letter in hundredths of a millimetre, 5100
  // by 6600 dots is 8.5 by 11 inches at 600 dpi, and the printable area is the sheet less the
  // margin on both sides, 5100 - 2 * 100 = 4900 and 6600 - 2 * 100 = 6400. Change them together.
  for (auto [suffix, v] : std::initializer_list<std::pair<const char*, int>>{{"Width", 21590},
                                                                            {"Height", 27940},
                                                                            {"WidthDot", 5100},
                                                                            {"HeightDot", 6600},
                                                                            {"PrintableWidthDot", 4900},
                                                                            {"PrintableHeightDot", 6400},
                                                                            {"MarginDot", 100}})
    s += "<psf:ScoredProperty name=\"qzdm:PageQZdmPaperSize" + std::string(suffix) +
         "\"><psf:Value xsi:type=\"xsd:integer\">" + std::to_string(v) + "</psf:Value></psf:ScoredProperty>";
  s += "<psf:ScoredProperty name=\"qzdm:QZDevicePrintTicketName\"><psf:Value xsi:type=\"xsd:QName\">"
       "psk:NorthAmericaLetter</psf:Value></psf:ScoredProperty>";
  return std::string(kHead) + F("PageQZdmPaperSize", "NorthAmericaLetter", "", s) +
         F("PageQZdmOutputPaperSize", "UsePaperSize") + F("PageQZdmPaperOrientation", "Portrait") +
         F("PageQZdmNin1", "ON", F("PageQZdmNin1Type", "4in1") + F("PageQZdmNin1Border", "ON")) +
         "</psf:PrintTicket>";
}

// The document of `pages` pages with the layout ticket on its sequence.
std::string Document(int pages) {
  std::string path = (Scratch() / ("doc" + std::to_string(pages) + ".xps")).string();
  // The file name carries the page count, so benchmarks asking for the same count share one input
  // and it is generated once, before their timed loops. An empty return value means failure, and
  // callers check for it.
  if (fs::exists(path)) return path;
  std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 14 scalefont setfont\n";
  for (int i = 0; i < pages; ++i) {
    // The square steps down the page in a cycle of four: its lower edge is at 648, 504, 360 and
    // 216 points for i = 0 to 3, then at 648 again. The four pages of one sheet therefore differ.
    ps += "0 setgray 72 " + std::to_string(792 - 72 * (2 + 2 * (i % 4))) + " 72 72 rectfill\n";
    ps += "1 setlinewidth 300 700 moveto 540 700 lineto 540 300 lineto stroke\n";
    ps += "300 650 moveto (Page " + std::to_string(i + 1) + " of the layout benchmark) show showpage\n";
  }
  fs::path psPath = Scratch() / "doc.ps", gs = Scratch() / "gs.xps";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Ghostscript opens it.
  std::ofstream(psPath) << ps;
  if (Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite -sOutputFile=" + gs.string() + " " +
            psPath.string()) != 0)
    return "";
  // The same parts, with the job ticket on the sequence.
  using namespace plat::xps;
  PackageReader r;
  if (FAILED(r.Open(gs.string()))) return "";
  PackageWriter w;
  w.Create(path);
  std::string fd = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  int n = 0;
  std::vector<std::string> written;
  // Pages of all documents in the source package end up in one fixed document, numbered from 1 in
  // reading order.
  for (const auto& d : r.Info().documents)
    for (const auto& p : d.pages) {
      std::string markup, part = "/Documents/1/Pages/" + std::to_string(++n) + ".fpage";
      r.ReadPart(p.part, &markup);
      w.AddPart(part, kTypeFixedPage, markup);
      for (const std::string& res : p.resources) {
        // Pages can share a resource such as a font. Its part is added once, under its old name
        // because the page markup is copied unchanged, but each page still gets its own
        // relationship to it below.
        if (std::find(written.begin(), written.end(), res) == written.end()) {
          std::string bytes;
          r.ReadPart(res, &bytes);
          w.AddPart(res, res.find(".odttf") != std::string::npos
                             ? "application/vnd.ms-package.obfuscated-opentype"
                             : "application/octet-stream",
                    bytes);
          written.push_back(res);
        }
        w.AddRelationship(part, res, kRelRequiredResource);
      }
      fd += "<PageContent Source=\"" + part + "\"/>";
    }
  // Written after the loop, since the page list in `fd` is complete only then.
  w.AddPart("/Documents/1/FixedDocument.fdoc", kTypeFixedDocument, fd + "</FixedDocument>");
  w.AddPart("/FixedDocumentSequence.fdseq", kTypeFixedDocumentSequence,
            "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
            "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
  w.AddRelationship("/", "/FixedDocumentSequence.fdseq", kRelFixedRepresentation);
  w.AddPart("/Job_PT.xml", kTypePrintTicket, JobTicket());
  // The ticket hangs on the sequence rather than on a document or page, so one ticket covers the
  // whole job.
  w.AddRelationship("/FixedDocumentSequence.fdseq", "/Job_PT.xml", kRelPrintTicket);
  if (FAILED(w.Close())) return "";
  return path;
}

// `input` is left empty when the document could not be made, so callers test it before running the
// job. Repeated runs write to the same output path.
xpspipe::JobOptions LayoutJob(int pages) {
  xpspipe::JobOptions o;
  o.input = Document(pages);
  o.output = (Scratch() / "out.xps").string();
  xpspipe::FilterSpec spec;
  xpspipe::PackageFilter("layout", plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &spec);
  o.filters.push_back(spec);
  return o;
}

// The whole job through the layout filter: read, laid out 4-up, written.
void BM_Layout4Up(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  xpspipe::JobOptions o = LayoutJob(pages);
  if (o.input.empty()) {
    state.SkipWithError("no input document");
    return;
  }
  for (auto _ : state) {
    xpspipe::JobReport rep;
    // The sheet count is rounded up, so a partly filled last sheet counts: 200 pages give 203 / 4
    // = 50 sheets. Checking it catches a run that succeeds without laying the pages out.
    if (xpspipe::Pipeline(o).Run(&rep) != S_OK || rep.pagesWritten != (pages + 3) / 4) {
      state.SkipWithError("job failed");
      break;
    }
  }
  // Counts input pages, not sheets, over all iterations, and kIsRate divides by the elapsed time.
  // The figure is thus comparable with the anchor's, which counts the same pages.
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

// The anchor: xpstopng rendering the same input at 72 dpi.
void BM_Xpstopng72(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  std::string in = Document(pages);
  if (in.empty()) {
    state.SkipWithError("no input document");
    return;
  }
  std::string cmd = "xpstopng -r 72 " + in + " " + (Scratch() / "render").string();
  for (auto _ : state) {
    if (Shell(cmd) != 0) {
      state.SkipWithError("xpstopng failed");
      break;
    }
  }
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

// Peak resident memory of one job run by `zemra xps` in a process of its
// own (the pipeline host, the filter and the package writer together).
void BM_LayoutPeakMemory(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  std::string in = Document(pages), out = (Scratch() / "peak.xps").string();
  std::string zemra = std::string(ZEMRA_TOOLS_DIR) + "/zemra";
  std::string store = (Scratch() / "store.db").string();
  double peak = 0;
  for (auto _ : state) {
    pid_t child = fork();
    // The child leaves through execl or _exit only. A plain exit would run the inherited exit
    // handler and delete the scratch directory the parent still uses.
    if (child == 0) {
      // Set after the fork, so the benchmark process keeps its own environment.
      setenv("ZEMRA_STORE", store.c_str(), 1);
      if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
      execl(zemra.c_str(), "zemra", "xps", "--filters", "layout", in.c_str(), out.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child, whereas RUSAGE_CHILDREN would mix in earlier ones
    // such as Ghostscript. The nonzero codes 126 and 127 from a failed start are caught here too.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status)) {
      state.SkipWithError("job failed");
      break;
    }
    // Linux reports ru_maxrss in kilobytes, hence the division to get MiB. The value is
    // overwritten on each pass, so the counter shows the last iteration.
    peak = usage.ru_maxrss / 1024.0;
  }
  state.counters["peak_rss_MiB"] = peak;
}

// Real time is needed for a fair comparison: the anchor's work happens in a subprocess, whose CPU
// time would not be charged to this process.
BENCHMARK(BM_Layout4Up)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xpstopng72)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
// The two sizes are meant to be read side by side: a peak that rises from 20 to 200 pages means
// memory grows with the job.
BENCHMARK(BM_LayoutPeakMemory)->Arg(20)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
