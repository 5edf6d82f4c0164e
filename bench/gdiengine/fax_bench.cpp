// The fax road's speed: a 34-page PDF rendered at 600 dpi through the
// graphics engine and the rendering core into a spooled PCL XL job, in the
// process and as the user's command `zemra fax`, against Ghostscript alone
// rasterising the same pages at the same resolution (the part of the road
// the driver does not own), in grey and, as the road asks for a
// black-and-white device's pages, at one bit a pixel. The driver should not be the bottleneck: the
// ratio of the pages-per-second figures is the measure, the CPU time of the
// commands (child_cpu_s) the other. Interleave the runs on a loaded machine:
//   gdiengine_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 34;
constexpr char16_t kPrinter[] = u"Bench Fax";

struct Fixture {
  fs::path dir;
  fs::path pdf;
  std::string geometry;  // Ghostscript's device, -r and -g of the device's page
  std::string page;      // -r and -g alone
  bool monochrome = false;
  bool ok = false;
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "zemra-faxbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    plat::settings::SetStorePath((dir / "store.db").string());
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
    std::string pkg = ZEMRA_PACKAGE_DIR;
    std::u16string path(pkg.begin(), pkg.end());
    di.pDriverPath = path.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) return;
    PRINTER_INFO_2W pi{};
    std::u16string name = kPrinter, port = u"IP_192.0.2.30";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!h) return;
    ClosePrinter(h);
    std::string error;
    if (!gdiengine::InstallFaxDefaults(kPrinter, &error)) return;
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100"}));
    {
      gdiengine::PrinterDc dc;
      if (!dc.Open(kPrinter, nullptr, &error)) return;
      const GDIINFO& c = dc.Caps();
      monochrome = dc.Monochrome();
      page = "-r" + std::to_string(c.ulLogPixelsX) + "x" + std::to_string(c.ulLogPixelsY) + " -g" +
             std::to_string(c.szlPhysSize.cx) + "x" + std::to_string(c.szlPhysSize.cy);
      geometry = std::string(monochrome ? "-sDEVICE=pgmraw " : "-sDEVICE=ppmraw ") + page;
    }
    // A business letter a page: text lines, a rule, a grey box.
    fs::path ps = dir / "doc.ps";
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 11 scalefont setfont\n";
    for (int p = 1; p <= kPages; ++p) {
      out << "0 setgray 72 780 moveto (Page " << p << " of the quarterly report) show\n";
      for (int l = 0; l < 50; ++l)
        out << "72 " << 750 - l * 13 << " moveto (Line " << l
            << ": figures, remarks and the totals of the period, carried over to the next page.) show\n";
      out << "0.5 setgray 72 60 450 8 rectfill 0.85 setgray 380 700 140 60 rectfill showpage\n";
    }
    out.close();
    pdf = dir / "doc.pdf";
    std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf.string() + "' '" +
                      ps.string() + "'";
    ok = std::system(cmd.c_str()) == 0;
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

// CPU seconds of the finished child processes so far.
double ChildCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_FaxJob600(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    std::string error;
    DWORD job = gdiengine::PrintDocument(kPrinter, f.pdf.string(), {}, &error);
    if (!job) return state.SkipWithError(error.c_str());
    state.PauseTiming();
    HANDLE h = nullptr;
    if (OpenPrinterW(kPrinter, &h, nullptr)) {
      SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE);
      ClosePrinter(h);
    }
    state.ResumeTiming();
  }
  state.counters["pages_per_s"] =
      benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GhostscriptAlone600(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  // The same rasterisation the engine asks for: the device's paper at its
  // resolution, fitted.
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE " + f.geometry +
                    " -dFIXEDMEDIA -dPDFFitPage -sOutputFile=/dev/null '" + f.pdf.string() + "'";
  const double cpu0 = ChildCpu();
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("gs failed");
  state.counters["pages_per_s"] =
      benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["child_cpu_s"] = (ChildCpu() - cpu0) / double(state.iterations());
}

// Ghostscript alone at one bit a pixel, as the road asks it for the pages
// of a black-and-white device (greys screened).
void BM_GhostscriptAloneMono600(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  if (!f.monochrome) return state.SkipWithError("the device prints in colour");
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw " + f.page +
                    " -dFIXEDMEDIA -dPDFFitPage -sOutputFile=/dev/null '" + f.pdf.string() + "'";
  const double cpu0 = ChildCpu();
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("gs failed");
  state.counters["pages_per_s"] =
      benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["child_cpu_s"] = (ChildCpu() - cpu0) / double(state.iterations());
}

// The user's command, as the documentation shows it, with a settings store of
// its own holding the fax printer.
void BM_ZemraFaxCommand600(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  const std::string env = "ZEMRA_STORE='" + (f.dir / "cli.db").string() + "' ";
  const std::string zemra = env + "'" + std::string(ZEMRA_TOOLS_DIR) + "/zemra' ";
  static const bool added =
      std::system((zemra + "printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir '" + ZEMRA_PACKAGE_DIR +
                   "' >/dev/null")
                      .c_str()) == 0;
  if (!added) return state.SkipWithError("zemra printer add failed");
  const std::string cmd = zemra + "fax Fax --to 5550100 '" + f.pdf.string() + "' >/dev/null";
  const double cpu0 = ChildCpu();
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("zemra fax failed");
  state.counters["pages_per_s"] =
      benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["child_cpu_s"] = (ChildCpu() - cpu0) / double(state.iterations());
}

BENCHMARK(BM_FaxJob600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ZemraFaxCommand600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GhostscriptAlone600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GhostscriptAloneMono600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
