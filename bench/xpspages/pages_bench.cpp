// The page filters on one job of N pages: each page holds a line of text
// in colour, coloured paths, a tiled 32-bit image brush and a brush from a
// dictionary shared by all pages; every tenth page is blank. The anchor is
// xpstopng rendering the same input at 72 dpi: pages per second of a filter
// divided by the anchor's is the ratio to watch (goal: at least 1). Each
// filter's job also runs once in a child process, whose peak memory is
// reported (peak_kB), to show that it does not grow with the page count.
// The Heavy runs do the same on pages of about 390 KB of markup each (a
// thousand coloured text runs and paths), with every filter, the layout
// filter putting two pages on a sheet, at 50 to 2000 pages: pages per second
// should stay flat as the job grows.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "pipeline.h"
#include "plat/kernel.h"
#include "plat/security.h"
#include "plat/xpspkg.h"

namespace fs = std::filesystem;

namespace {

const char kNs[] = "http://schemas.microsoft.com/xps/2005/06";
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:qzdm=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">";

fs::path Scratch() {
  static const fs::path* dir = new fs::path([] {
    std::string tmpl = (fs::temp_directory_path() / "xpspagesbench_XXXXXX").string();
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

std::string Feature(const std::string& name, const std::string& option, const std::string& inner = "") {
  return "<psf:Feature name=\"qzdm:" + name + "\"><psf:Option name=\"qzdm:" + option + "\"/>" + inner +
         "</psf:Feature>";
}
std::string Parameter(const std::string& feature, const std::string& value) {
  return "<psf:Feature name=\"qzdm:" + feature + "\"><psf:Option><psf:ScoredProperty name=\"qzdm:Ref\">"
         "<psf:ParameterRef name=\"qzdm:" + feature + "Ref\"/></psf:ScoredProperty></psf:Option></psf:Feature>"
         "<psf:ParameterInit name=\"qzdm:" + feature + "Ref\"><psf:Value xsi:type=\"xsd:string\">" + value +
         "</psf:Value></psf:ParameterInit>";
}
std::string Sizes(const std::string& feature, const std::string& option) {
  std::string s;
  int values[] = {21000, 29700, 4960, 7015, 4760, 6815, 100};
  const char* suffix[] = {"Width", "Height", "WidthDot", "HeightDot", "PrintableWidthDot", "PrintableHeightDot",
                          "MarginDot"};
  for (int i = 0; i < 7; ++i)
    s += "<psf:ScoredProperty name=\"qzdm:" + feature + suffix[i] + "\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(values[i]) + "</psf:Value></psf:ScoredProperty>";
  return "<psf:Feature name=\"qzdm:" + feature + "\"><psf:Option name=\"qzdm:" + option + "\">" + s +
         "</psf:Option></psf:Feature>";
}

// Every filter's feature switched on, so each filter does its work.
std::string JobTicket() {
  return std::string(kHead) +
         Feature("JobQZdmPrintWithBlack", "ON", Feature("JobQZdmPrintWithBlackTarget", "TextAndGraphics")) +
         Feature("JobQZdmDeleteBlankPaper", "ON") + Feature("JobQZdmPrintQualityPattern", "Fine") +
         Feature("JobQZdmOverlayPrint", "ON") + Parameter("JobQZdmOverlayFileName", "bench.lvr") +
         Feature("JobQZdmOverlayPrintPages", "AllPage") + Feature("JobQZdmOverlayPrintPlacement", "Back") +
         Feature("JobQZdmOverlayCreate", "ON") + Sizes("PageQZdmPaperSize", "ISOA4") +
         Sizes("PageQZdmOutputPaperSize", "UsePaperSize") + Feature("PageQZdmPaperOrientation", "Portrait") +
         "</psf:PrintTicket>";
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string TilePng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 8;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> px(8 * 8 * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 3] = (i / 4) % 3 ? 255 : 0;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::string Page(int n) {
  std::string p = std::string("<FixedPage xmlns=\"") + kNs + "\" Width=\"816\" Height=\"1056\" xml:lang=\"und\">";
  if (n % 10 == 9)  // a blank page: white only
    return p + "<Path Data=\"M 0,0 L 816,0 816,1056 0,1056 Z\" Fill=\"#FFFFFFFF\"/></FixedPage>";
  p += "<Canvas><Canvas.Resources><ResourceDictionary Source=\"/Resources/shared.dict\"/></Canvas.Resources>"
       "<Path Data=\"M 600,800 L 760,800 760,960 600,960 Z\" Fill=\"{StaticResource shared}\"/></Canvas>";
  for (int line = 0; line < 20; ++line)
    p += "<Glyphs Fill=\"#FF" + std::string(line % 2 ? "C00000" : "0000C0") +
         "\" FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"14\" OriginX=\"96\" OriginY=\"" +
         std::to_string(120 + line * 24) + "\" UnicodeString=\"Page " + std::to_string(n + 1) +
         ", line " + std::to_string(line + 1) + ": the quick brown fox &amp; the lazy dog\"/>";
  for (int i = 0; i < 10; ++i)
    p += "<Path Data=\"M " + std::to_string(96 + i * 60) + ",640 l 50,0 0,50 -50,0 Z\" Fill=\"#FF00" +
         (i % 2 ? "A0" : "60") + "40\" Stroke=\"sc#1,0.2,0.4,0.9\" StrokeThickness=\"2\"/>";
  p += "<Path Data=\"M 96,800 L 496,800 496,960 96,960 Z\"><Path.Fill><ImageBrush ImageSource=\"/Resources/tile.png\" "
       "Viewbox=\"0,0,8,8\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,16,16\" ViewportUnits=\"Absolute\" "
       "TileMode=\"Tile\"/></Path.Fill></Path>";
  return p + "</FixedPage>";
}

// A heavy page: the light page's content and about 390 KB of coloured text
// runs and paths over it.
std::string HeavyPage(int n) {
  std::string p = Page(n);
  if (n % 10 == 9) return p;
  std::string more;
  more.reserve(400 << 10);
  for (int k = 0; more.size() < (385u << 10); ++k) {
    int x = 40 + (k % 7) * 100, y = 40 + (k / 7) % 40 * 24;
    more += "<Glyphs Fill=\"#FF" + std::string(k % 3 ? "A03000" : "2040C0") +
            "\" FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"9\" OriginX=\"" + std::to_string(x) +
            "\" OriginY=\"" + std::to_string(y) + "\" UnicodeString=\"run " + std::to_string(k) +
            " of page " + std::to_string(n + 1) + " with some more words\"/>"
            "<Path Data=\"M " + std::to_string(x) + "," + std::to_string(y + 4) + " l 80,0 0,3 -80,0 Z\" Fill=\"#FF" +
            (k % 2 ? "30A040" : "C0C000") + "\" Stroke=\"sc#1,0.2,0.4,0.9\" StrokeThickness=\"0.5\"/>";
  }
  return p.substr(0, p.size() - 12) + more + "</FixedPage>";
}

std::string MakeJob(int pages, bool heavy = false) {
  std::string path = (Scratch() / ((heavy ? "heavy" : "job") + std::to_string(pages) + ".xps")).string();
  if (fs::exists(path)) return path;
  using namespace plat::xps;
  PackageWriter w;
  w.Create(path);
  w.AddPart("/Resources/DejaVuSans.ttf", "application/vnd.ms-opentype",
            ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  w.AddPart("/Resources/tile.png", "image/png", TilePng());
  w.AddPart("/Resources/shared.dict", "application/vnd.ms-package.xps-resourcedictionary+xml",
            std::string("<ResourceDictionary xmlns=\"") + kNs +
                "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                "<SolidColorBrush x:Key=\"shared\" Color=\"#FF8000C0\"/></ResourceDictionary>");
  std::string fd = std::string("<FixedDocument xmlns=\"") + kNs + "\">";
  for (int i = 0; i < pages; ++i) {
    std::string page = "/Documents/1/Pages/" + std::to_string(i + 1) + ".fpage";
    w.AddPart(page, kTypeFixedPage, heavy ? HeavyPage(i) : Page(i));
    for (const char* r : {"/Resources/DejaVuSans.ttf", "/Resources/tile.png", "/Resources/shared.dict"})
      w.AddRelationship(page, r, kRelRequiredResource);
    fd += "<PageContent Source=\"" + page + "\" Width=\"816\" Height=\"1056\"/>";
  }
  w.AddPart("/Documents/1/FixedDocument.fdoc", kTypeFixedDocument, fd + "</FixedDocument>");
  w.AddPart("/FixedDocumentSequence.fdseq", kTypeFixedDocumentSequence,
            std::string("<FixedDocumentSequence xmlns=\"") + kNs +
                "\"><DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
  std::string ticket = JobTicket();
  // The heavy jobs put two pages on a sheet as well.
  if (heavy)
    ticket.insert(ticket.rfind("</psf:PrintTicket>"),
                  Feature("PageQZdmNin1", "ON", Feature("PageQZdmNin1Type", "2in1") +
                                                     Feature("PageQZdmNin1OrderType", "LeftToRight")));
  w.AddPart("/Job_PT.xml", kTypePrintTicket, ticket);
  w.AddRelationship("/FixedDocumentSequence.fdseq", "/Job_PT.xml", kRelPrintTicket);
  w.AddRelationship("/", "/FixedDocumentSequence.fdseq", kRelFixedRepresentation);
  w.Close();
  return path;
}

xpspipe::JobOptions Options(const std::string& filter, int pages, bool heavy = false) {
  setenv("ZEMRA_FORMS_DIR", Scratch().c_str(), 1);
  xpspipe::JobOptions o;
  // The form filters touch form archives only as the job's user.
  static HANDLE token = [] {
    HANDLE t = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &t);
    return t;
  }();
  o.userToken = token;
  o.input = MakeJob(pages, heavy);
  o.output = (Scratch() / ("out-" + filter + ".xps")).string();
  xpspipe::FilterSpec spec;
  xpspipe::PackageFilter(filter, plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR), &spec);
  o.filters.push_back(spec);
  return o;
}

// The form the form-print jobs print: recorded once from the job itself.
void EnsureForm() {
  static bool made = [] {
    xpspipe::Pipeline(Options("formc", 20)).Run();
    return true;
  }();
  (void)made;
}

// The job run once in a child process: its peak resident memory in kB.
long ChildPeakKb(const xpspipe::JobOptions& o) {
  pid_t pid = fork();
  if (pid == 0) {
    HRESULT hr = xpspipe::Pipeline(o).Run();
    _exit(SUCCEEDED(hr) || hr == static_cast<HRESULT>(0x8007003F) ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void BM_Xpstopng72(benchmark::State& state, bool heavy) {
  int pages = static_cast<int>(state.range(0));
  std::string in = MakeJob(pages, heavy), out = (Scratch() / "render").string();
  for (auto _ : state) {
    if (std::system(("xpstopng -r 72 '" + in + "' '" + out + "' >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError("xpstopng failed");
      break;
    }
  }
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Filter(benchmark::State& state, const char* filter, bool heavy) {
  int pages = static_cast<int>(state.range(0));
  if (std::string(filter) == "formp") EnsureForm();
  xpspipe::JobOptions o = Options(filter, pages, heavy);
  for (auto _ : state) {
    HRESULT hr = xpspipe::Pipeline(o).Run();
    if (FAILED(hr) && hr != static_cast<HRESULT>(0x8007003F)) {
      state.SkipWithError("job failed");
      break;
    }
  }
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_kB"] = static_cast<double>(ChildPeakKb(o));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Xpstopng72, light, false)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter, black, "black", false)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter, blank, "blank", false)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter, pattern, "pattern", false)
    ->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter, formp, "formp", false)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Filter, formc, "formc", false)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heavy pages: one iteration a size (a 2000-page job is some 780 MB of
// markup); run them with --benchmark_filter=Heavy.
#define ZEMRA_HEAVY(name, ...)                                                                                   \
  BENCHMARK_CAPTURE(__VA_ARGS__)->Arg(50)->Arg(200)->Arg(800)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond) \
      ->UseRealTime()->Name(name)
ZEMRA_HEAVY("Heavy/xpstopng72", BM_Xpstopng72, heavy, true);
ZEMRA_HEAVY("Heavy/layout", BM_Filter, layout, "layout", true);
ZEMRA_HEAVY("Heavy/black", BM_Filter, hblack, "black", true);
ZEMRA_HEAVY("Heavy/blank", BM_Filter, hblank, "blank", true);
ZEMRA_HEAVY("Heavy/pattern", BM_Filter, hpattern, "pattern", true);
ZEMRA_HEAVY("Heavy/formp", BM_Filter, hformp, "formp", true);
ZEMRA_HEAVY("Heavy/cleanup", BM_Filter, hcleanup, "cleanup", true);
BENCHMARK_MAIN();
