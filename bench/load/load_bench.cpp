// Jobs at once: `zemra print` and `zemra fax` of a 34-page report run N at a
// time, against one job alone measured in the same rounds (the anchor). Each
// round of N jobs alternates with a round of one, so a machine whose load
// changes during the run moves both alike. Each printer keeps a backlog of
// printed jobs, as a print server's queue does (kBacklog; the rounds' own
// jobs are deleted after each round). Every job is checked whole: the
// command ends with 0 and names its job, and the spooled job, read back with
// `zemra job show --raw`, is judged by its consumer (Ghostscript renders
// every page of a PostScript job; our strict PCL XL reader takes a fax job
// with every page and no problem).
//
// Counters: scaling is the anchor's median round time over the median time of
// a round of N (1.0 is linear: N jobs take as long as one), core_s_job the
// core-seconds a job costs at N (its process and the children it waited for),
// core_s_job_1 the anchor's, core_ratio the two's ratio (above 1: work that
// multiplies with the load), waits_job the times a job at N went to sleep
// (for a lock, the disk, its child or another thread; a count that grows
// with N is a queue).
//
// The machine's own share: every round is repeated with the heaviest part of
// the road alone, the same Ghostscript conversion run N at once against one
// (for a print job the document into PostScript, as the road does; for a fax
// the pages into the one-bit raster of the fax device). ceiling is that
// reference's scaling, measured in the same rounds: what the cores, caches
// and memory give N copies of one program that shares nothing. The load
// average when the run started is in the context.
// On an idle eight-core machine:
//   taskset -c 0-7 build-release/bin/load_bench
// On fewer cores, the rounds that fit them, e.g. six:
//   taskset -c 2-7 build-release/bin/load_bench --benchmark_filter='/[124]/'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pclxl_reader.h"
#include "plat/settings.h"
#include "plat/spooler.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 34;
constexpr int kRounds = 5;
constexpr int kBacklog = 200;  // printed jobs each printer keeps
constexpr char kPrinter[] = "Load";
constexpr char kFaxPrinter[] = "Load Fax";

enum class Kind { Print, Fax };

// What a round runs: the road's jobs, or the reference (Ghostscript alone).
enum class Work { Jobs, Reference };

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A command started by the fixture, and the file of its output.
struct Child {
  pid_t pid = -1;
  fs::path out;
};

struct Fixture {
  fs::path dir, pdf;
  std::vector<std::string> env;
  bool ok = false;
  std::string error;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "zemra-loadbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ZEMRA_STORE=", 12) != 0 && std::strncmp(*e, "ZEMRA_DRIVER_DIR=", 17) != 0)
        env.emplace_back(*e);
    env.push_back("ZEMRA_STORE=" + (dir / "store.db").string());
    env.push_back(std::string("ZEMRA_DRIVER_DIR=") + ZEMRA_PACKAGE_DIR);
    if (Run({"printer", "add", kPrinter}) != 0 ||
        Run({"printer", "add", kFaxPrinter, "--driver", "ORVENTA Sample Fax"}) != 0) {
      error = "zemra printer add failed";
      return;
    }
    // The backlog: printed jobs of a few bytes, spooled by this process.
    plat::settings::SetStorePath((dir / "store.db").string());
    for (const char* printer : {kPrinter, kFaxPrinter}) {
      HANDLE h = Open(printer);
      for (int i = 0; h && i < kBacklog; ++i) {
        std::u16string name = u"backlog", type = u"RAW";
        DOC_INFO_1W doc{name.data(), nullptr, type.data()};
        DWORD written = 0;
        char bytes[] = "printed before";
        if (!StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) ||
            !WritePrinter(h, bytes, sizeof bytes, &written) || !EndDocPrinter(h)) {
          ClosePrinter(h);
          h = nullptr;
        }
      }
      if (!h) {
        error = "cannot spool the backlog";
        return;
      }
      ClosePrinter(h);
    }
    // A report page: a heading, fifty lines of text, a rule and a grey box.
    const fs::path ps = dir / "doc.ps";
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
                      ps.string() + "'")
                         .c_str()) == 0;
    if (!ok) error = "Ghostscript could not make the document";
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // A printer of the store, opened by this process; null when it cannot be.
  static HANDLE Open(const char* printer) {
    std::string name8 = printer;
    std::u16string name(name8.begin(), name8.end());
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    return OpenPrinterW(name.c_str(), &h, &all) ? h : nullptr;
  }

  // Starts `zemra ARGS` (or, with PROGRAM, that program found on the path)
  // with its output (both streams) in OUT.
  Child Start(const std::vector<std::string>& args, const fs::path& out, const std::string& program = {}) const {
    std::vector<std::string> all = {program.empty() ? std::string(ZEMRA_TOOLS_DIR) + "/zemra" : program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Child c;
    c.out = out;
    if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
  }
  // Waits for a child: its exit code (-1 when it did not end normally), its
  // core-seconds in *cpu and the times it went to sleep in *waits (each with
  // those of the children it waited for).
  static int Wait(const Child& c, double* cpu = nullptr, long* waits = nullptr) {
    if (c.pid < 0) return -1;
    int status = 0;
    rusage u{};
    while (wait4(c.pid, &status, 0, &u) < 0)
      if (errno != EINTR) return -1;
    if (cpu)
      *cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    if (waits) *waits = u.ru_nvcsw;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Run(const std::vector<std::string>& args, const fs::path& out = "/dev/null") const {
    return Wait(Start(args, out));
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

struct Round {
  double seconds = 0, cpu = 0;  // wall time of the round, core-seconds of all its jobs
  long waits = 0;               // the times its jobs went to sleep
  std::string error;            // the first job that failed or was not whole
};

// What is wrong with job ID of a round (empty when it is whole).
std::string CheckJob(const Fixture& f, Kind kind, const std::string& id) {
  const char* printer = kind == Kind::Print ? kPrinter : kFaxPrinter;
  const fs::path job = f.dir / ("job" + id + (kind == Kind::Print ? ".ps" : ".pxl"));
  if (f.Run({"job", "show", printer, id, "--raw"}, job) != 0) return "zemra job show " + id + " failed";
  const std::string bytes = Slurp(job);
  std::string problem;
  if (kind == Kind::Print) {
    // The PJL frame around the PostScript, and Ghostscript's page count.
    if (bytes.rfind("\x1b%-12345X@PJL", 0) != 0 || bytes.find("%%EOF") == std::string::npos)
      problem = "job " + id + " has no PJL header or no end of its PostScript";
    const fs::path boxes = f.dir / "bbox.txt";
    const int code = std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + job.string() + "' 2>'" +
                                  boxes.string() + "' >/dev/null")
                                     .c_str());
    const std::string said = Slurp(boxes);
    int pages = 0;
    for (size_t p = said.find("%%BoundingBox"); p != std::string::npos; p = said.find("%%BoundingBox", p + 1)) ++pages;
    if (problem.empty() && (code != 0 || pages != kPages))
      problem = "Ghostscript rendered " + std::to_string(pages) + " pages of job " + id;
  } else {
    pclxl::Stream stream;
    std::string error;
    if (!pclxl::ParseJob(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &stream, &error)) {
      problem = "job " + id + ": " + error;
    } else {
      std::vector<std::string> problems = pclxl::Check(stream);
      for (std::string& p : pclxl::CheckStructure(stream)) problems.push_back(std::move(p));
      int pages = 0;
      for (const pclxl::Operation& op : stream.operations)
        if (std::strcmp(pclxl::OperatorName(op.op), "BeginPage") == 0) ++pages;
      if (!problems.empty()) problem = "job " + id + ": " + problems.front();
      else if (pages != kPages) problem = "job " + id + " has " + std::to_string(pages) + " pages";
    }
  }
  fs::remove(job);
  return problem;
}

// The reference of a round: Ghostscript alone, N at once, on the same
// document; the PostScript each into a file of its own, as the print road's
// conversion writes it, the raster (150 MB a job) nowhere.
Round RunReference(const Fixture& f, Kind kind, int n) {
  Round r;
  std::vector<Child> children;
  std::vector<fs::path> outputs;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    outputs.push_back(kind == Kind::Print ? f.dir / ("ref" + std::to_string(i) + ".ps") : fs::path("/dev/null"));
    std::vector<std::string> args = {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"};
    if (kind == Kind::Print) {
      args.insert(args.end(), {"-dSetPageSize=false", "-sDEVICE=ps2write"});
    } else {
      // The fax device's page: A4 at 600 dpi, one bit a pixel.
      args.insert(args.end(), {"-sDEVICE=pbmraw", "-r600", "-sPAPERSIZE=a4", "-dFIXEDMEDIA", "-dPDFFitPage"});
    }
    args.insert(args.end(), {"-sOutputFile=" + outputs.back().string(), "-f", f.pdf.string()});
    children.push_back(f.Start(args, f.dir / ("refout" + std::to_string(i) + ".txt"), "gs"));
  }
  for (const Child& c : children) {
    double cpu = 0;
    long waits = 0;
    if (Fixture::Wait(c, &cpu, &waits) != 0 && r.error.empty()) r.error = "Ghostscript alone failed: " + Slurp(c.out);
    r.cpu += cpu;
    r.waits += waits;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code ec;
  for (const fs::path& out : outputs)
    if (kind == Kind::Print) fs::remove(out, ec);
  return r;
}

// N jobs started at once; the round ends when the last one has. Each job is
// checked and removed afterwards, so the spool is the same for every round.
Round RunRound(const Fixture& f, Kind kind, Work work, int n) {
  if (work == Work::Reference) return RunReference(f, kind, n);
  Round r;
  std::vector<std::string> args =
      kind == Kind::Print ? std::vector<std::string>{"print", kPrinter, f.pdf.string()}
                          : std::vector<std::string>{"fax", kFaxPrinter, "--to", "5550100", f.pdf.string()};
  std::vector<Child> children;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) children.push_back(f.Start(args, f.dir / ("out" + std::to_string(i) + ".txt")));
  std::vector<int> codes;
  std::vector<DWORD> ids;
  for (const Child& c : children) {
    double cpu = 0;
    long waits = 0;
    codes.push_back(Fixture::Wait(c, &cpu, &waits));
    r.cpu += cpu;
    r.waits += waits;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string said = Slurp(children[i].out);
    // zemra print says the job's id; zemra fax "spooled job ID on ...".
    const size_t digits = said.find_first_of("0123456789");
    const std::string id =
        digits == std::string::npos ? std::string() : said.substr(digits, said.find_first_not_of("0123456789", digits) - digits);
    std::string problem;
    if (codes[i] != 0 || id.empty()) problem = "a job failed: " + said;
    else problem = CheckJob(f, kind, id);
    if (r.error.empty()) r.error = problem;
    if (!id.empty()) ids.push_back(DWORD(std::stoul(id)));
  }
  // The round's jobs are deleted, as a user deletes a job; the backlog stays.
  if (HANDLE h = Fixture::Open(kind == Kind::Print ? kPrinter : kFaxPrinter)) {
    for (DWORD id : ids) SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(h);
  }
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The medians of a series of rounds of one and of N.
struct Series {
  std::vector<double> one, many, cpuOne, cpuMany, waitsMany;
  void Add(const Round& a, const Round& b, int n) {
    one.push_back(a.seconds);
    many.push_back(b.seconds);
    cpuOne.push_back(a.cpu);
    cpuMany.push_back(b.cpu / n);
    waitsMany.push_back(double(b.waits) / n);
  }
  double Scaling() const { return Median(one) / Median(many); }
};

void Load(benchmark::State& state, Kind kind) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError(f.error.c_str());
  const int n = int(state.range(0));
  Series jobs, reference;
  bool anchorFirst = true;
  for (auto _ : state) {
    // The anchor goes first in every other round, for the jobs and for the
    // reference alike, so a load that changes moves each pair alike.
    for (Work work : {Work::Jobs, Work::Reference}) {
      Round a, b;
      if (anchorFirst) {
        a = RunRound(f, kind, work, 1);
        b = RunRound(f, kind, work, n);
      } else {
        b = RunRound(f, kind, work, n);
        a = RunRound(f, kind, work, 1);
      }
      if (!a.error.empty()) return state.SkipWithError(a.error.c_str());
      if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
      if (work == Work::Jobs) state.SetIterationTime(b.seconds);
      (work == Work::Jobs ? jobs : reference).Add(a, b, n);
    }
    anchorFirst = !anchorFirst;
  }
  state.counters["jobs_per_s"] = benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["one_job_s"] = Median(jobs.one);
  state.counters["scaling"] = jobs.Scaling();
  state.counters["core_s_job"] = Median(jobs.cpuMany);
  state.counters["core_s_job_1"] = Median(jobs.cpuOne);
  state.counters["core_ratio"] = Median(jobs.cpuMany) / Median(jobs.cpuOne);
  state.counters["waits_job"] = Median(jobs.waitsMany);
  state.counters["ceiling"] = reference.Scaling();
}

void BM_Print(benchmark::State& state) { Load(state, Kind::Print); }
void BM_Fax(benchmark::State& state) { Load(state, Kind::Fax); }

BENCHMARK(BM_Print)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fax)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cores this process may run on, and the load average when it started.
std::string Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::to_string(CPU_COUNT(&set)) : "?";
}
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("cores", Cores());
  benchmark::AddCustomContext("load_average_at_start", LoadAverage());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
