// The fax road's speed: a 34-page PDF rendered at 600 dpi through the
// graphics engine and the rendering core into a spooled PCL XL job, in the
// process and as the user's command `zemra fax`, against Ghostscript alone
// rasterising the same pages at the same resolution (the part of the road
// the driver does not own), in grey and at one bit a pixel. The sample fax
// device prints in black and white, so its anchor is Ghostscript at one bit
// a pixel (BM_GhostscriptAloneMono600). The driver should not be the
// bottleneck: the ratio of the pages-per-second figures is the measure, the
// CPU time of the commands (child_cpu_s) the other. Interleave the runs on
// a loaded machine and take medians:
//   gdiengine_bench --benchmark_filter='Command600|Mono600'
//     --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Ghostscript alone on the document with a device of its own: the same
// rasterisation the engine asks for (the device's paper at its resolution,
// fitted).
void GhostscriptAlone(benchmark::State& state, const std::string& device) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE " + device + " -dFIXEDMEDIA -dPDFFitPage -sOutputFile=/dev/null '" +
                    f.pdf.string() + "'";
  const double cpu0 = ChildCpu();
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("gs failed");
  state.counters["pages_per_s"] =
      benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["child_cpu_s"] = (ChildCpu() - cpu0) / double(state.iterations());
}

// In grey (colour for a colour device).
void BM_GhostscriptAlone600(benchmark::State& state) { GhostscriptAlone(state, Shared().geometry); }

// At one bit a pixel, as the road asks for the pages of a black-and-white
// device (greys screened).
void BM_GhostscriptAloneMono600(benchmark::State& state) {
  if (!Shared().monochrome) return state.SkipWithError("the device prints in colour");
  GhostscriptAlone(state, "-sDEVICE=pbmraw " + Shared().page);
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

// The peak memory of the user's command (the child's largest resident
// size): by the document's pages, with and without a cover sheet, at the
// resolution given. It should not grow with the pages, and a cover sheet
// should cost about a band, not a page.
long ChildPeakKb(const std::vector<std::string>& args, const std::string& store) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = {"ZEMRA_STORE=" + store};
  for (char** e = ::environ; *e; ++e)
    if (std::string(*e).rfind("ZEMRA_STORE=", 0) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return u.ru_maxrss;
}

void BM_ZemraFaxPeakMemory(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  const int pages = int(state.range(0));
  const bool cover = state.range(1) != 0;
  const std::string dpi = std::to_string(state.range(2));
  const fs::path pdf = f.dir / ("pages" + std::to_string(pages) + ".pdf");
  if (!fs::exists(pdf)) {
    const fs::path ps = f.dir / "pages.ps";
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 11 scalefont setfont\n";
    for (int p = 1; p <= pages; ++p)
      out << "0 setgray 72 720 moveto (Page " << p << ") show 0.5 setgray 72 60 450 8 rectfill showpage\n";
    out.close();
    if (std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf.string() + "' '" +
                     ps.string() + "'")
                        .c_str()) != 0)
      return state.SkipWithError("gs failed");
  }
  const fs::path coverFile = f.dir / "cover.txt";
  std::ofstream(coverFile) << "subject=Quarterly figures\nfrom=Front desk\ncomment=The figures follow.\n";
  const std::string store = (f.dir / "memory.db").string();
  const std::string zemra = std::string(ZEMRA_TOOLS_DIR) + "/zemra";
  static const bool added = ChildPeakKb({zemra, "printer", "add", "Fax", "--driver", "ORVENTA Sample Fax",
                                         "--driver-dir", ZEMRA_PACKAGE_DIR},
                                        store) >= 0;
  if (!added) return state.SkipWithError("zemra printer add failed");
  std::vector<std::string> args = {zemra, "fax", "Fax", "--to", "5550100", "--set", "nResoH=" + dpi, "--set",
                                   "nResoV=" + std::string(dpi == "200" ? "100" : dpi)};
  if (cover) args.insert(args.end(), {"--cover", coverFile.string()});
  args.push_back(pdf.string());
  long peak = 0;
  for (auto _ : state) {
    peak = ChildPeakKb(args, store);
    if (peak < 0) return state.SkipWithError("zemra fax failed");
  }
  state.counters["peak_rss_mb"] = double(peak) / 1024.0;
}

BENCHMARK(BM_FaxJob600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZemraFaxCommand600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GhostscriptAlone600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GhostscriptAloneMono600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Pages, cover sheet, horizontal resolution (200: 200 x 100 dpi).
BENCHMARK(BM_ZemraFaxPeakMemory)
    ->Args({10, 0, 200})
    ->Args({1000, 0, 200})
    ->Args({10, 1, 200})
    ->Args({1000, 1, 200})
    ->Args({10, 0, 600})
    ->Args({10, 1, 600})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
