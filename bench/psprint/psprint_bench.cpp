// The PostScript road's speed: `zemra print` of a 100-page PDF (Ghostscript's
// ps2write for the page content, the rendering plug-in at every injection
// point, the job spooled), against Ghostscript alone converting the same PDF
// with ps2write. The plug-in and the host should add little: the ratio of
// the two pages-per-second figures is the measure (goal: at least 0.8).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 100;

struct Fixture {
  fs::path dir, pdf;
  std::string env;
  bool ok = false;
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "zemra-psbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    env = "ZEMRA_STORE='" + (dir / "store.db").string() + (std::string("' ZEMRA_DRIVER_DIR='") + ZEMRA_PACKAGE_DIR + "' ");
    if (std::system((env + (std::string("'") + ZEMRA_TOOLS_DIR + "/zemra' printer add Bench >/dev/null")).c_str()) != 0) return;
    // A report page: a heading, fifty lines of text, a rule and a grey box.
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
    ok = std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf.string() + "' '" +
                      ps.string() + "'").c_str()) == 0;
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

// The job plain (range 0) and as a booklet the driver lays out (range 1:
// the same pages two to a turned sheet side, in booklet order).
void BM_ZemraPrint(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  const std::string cmd = f.env + (std::string("'") + ZEMRA_TOOLS_DIR + "/zemra' print Bench '") + f.pdf.string() +
                          (state.range(0) ? "' --set nDuplex=3" : "'") + " >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("zemra print failed");
    state.PauseTiming();
    // Each job is removed again, so the spool does not grow between runs.
    fs::remove_all(f.dir / "spool");
    state.ResumeTiming();
  }
  state.counters["pages_per_s"] =
      benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GhostscriptPs2write(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -dSetPageSize=false -sDEVICE=ps2write -sOutputFile='" +
                          (f.dir / "anchor.ps").string() + "' -f '" + f.pdf.string() + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("gs failed");
  state.counters["pages_per_s"] =
      benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ZemraPrint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_GhostscriptPs2write)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
