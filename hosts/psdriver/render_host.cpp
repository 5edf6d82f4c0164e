#include "render_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "oemdev.h"
#include "plat/com.h"
#include "plat/ddi.h"

extern char** environ;

namespace psdriver {
namespace {

constexpr CLSID kRenderPluginClsid = {0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};

// A private folder for the conversion: unique, owner-only, removed after use.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/zemra-ps-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Ghostscript's message: its output without the execution stack dump.
std::string GhostscriptMessage(const std::string& log) {
  std::string out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (!out.empty()) out += "; ";
    out += line;
    if (out.size() > 400) break;
  }
  return out.empty() ? "Ghostscript failed" : out;
}

}  // namespace

bool ConvertWithGhostscript(const std::string& gs, const std::string& document, std::string* postscript,
                            std::string* error) {
  TempFolder tmp;
  if (tmp.path().empty()) {
    *error = "cannot create a private temporary folder";
    return false;
  }
  const std::string outPath = tmp.path() + "/page.ps";
  const std::string logPath = tmp.path() + "/gs.log";
  // The document is passed after -f, so a name that begins with a dash is
  // read as a file and never as an option.
  std::vector<std::string> args = {gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dSetPageSize=false",
                                   "-sDEVICE=ps2write", "-sOutputFile=" + outPath, "-f", document};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, gs.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    *error = "cannot run " + gs + ": " + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string log = ReadFile(logPath);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = GhostscriptMessage(log);
    return false;
  }
  *postscript = ReadFile(outPath);
  if (postscript->empty()) {
    *error = GhostscriptMessage(log);
    return false;
  }
  return true;
}

bool SplitDsc(const std::string& text, DscDocument* out) {
  *out = DscDocument{};
  enum class Part { kHeader, kProlog, kSetup, kPage, kTrailer } part = Part::kHeader;
  size_t pos = 0;
  std::string* page = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + pos, end - pos);
    pos = end;
    auto starts = [&](const char* p) { return line.substr(0, std::strlen(p)) == p; };
    if (starts("%%BeginProlog")) { part = Part::kProlog; continue; }
    if (starts("%%EndProlog")) { part = Part::kHeader; continue; }
    if (starts("%%BeginSetup")) { part = Part::kSetup; continue; }
    if (starts("%%EndSetup")) { part = Part::kHeader; continue; }
    if (starts("%%Page:")) {
      part = Part::kPage;
      out->pages.emplace_back();
      page = &out->pages.back();
      continue;
    }
    if (starts("%%Trailer")) { part = Part::kTrailer; continue; }
    if (starts("%%EOF")) continue;
    switch (part) {
      case Part::kHeader: break;
      case Part::kProlog: out->prolog.append(line); break;
      case Part::kSetup: out->setup.append(line); break;
      case Part::kPage: page->append(line); break;
      case Part::kTrailer: out->trailer.append(line); break;
    }
  }
  return !out->pages.empty();
}

namespace {

// The host's services to the plug-in; DrvWriteSPBuf appends to the job.
class HostServices final : public IPrintOemDriverPS {
 public:
  explicit HostServices(std::string* job) : job_(job) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverPS)) {
      *out = static_cast<IPrintOemDriverPS*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvWriteSPBuf(PDEVOBJ, PVOID buffer, DWORD size, DWORD* written) override {
    if (!buffer && size) return E_INVALIDARG;
    job_->append(static_cast<const char*>(buffer), size);
    if (written) *written = size;
    return S_OK;
  }

 private:
  std::string* job_;
  ULONG refs_ = 1;
};

// The host's own driver functions under the plug-in's hooks: the page and
// document calls succeed, other escapes are not supported.
BOOL APIENTRY HostStartPage(SURFOBJ*) { return TRUE; }
BOOL APIENTRY HostSendPage(SURFOBJ*) { return TRUE; }
BOOL APIENTRY HostStartDoc(SURFOBJ*, LPWSTR, DWORD) { return TRUE; }
BOOL APIENTRY HostEndDoc(SURFOBJ*, FLONG) { return TRUE; }
ULONG APIENTRY HostEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }

DRVFN g_hostFunctions[] = {
    {INDEX_DrvStartPage, reinterpret_cast<void*>(&HostStartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<void*>(&HostSendPage)},
    {INDEX_DrvStartDoc, reinterpret_cast<void*>(&HostStartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<void*>(&HostEndDoc)},
    {INDEX_DrvEscape, reinterpret_cast<void*>(&HostEscape)},
};

template <typename Fn>
Fn Hook(const DRVENABLEDATA& ded, ULONG index) {
  for (ULONG i = 0; i < ded.c; ++i)
    if (ded.pdrvfn[i].iFunc == index) return reinterpret_cast<Fn>(ded.pdrvfn[i].pfn);
  return nullptr;
}

}  // namespace

RenderResult RunRenderJob(const RenderJob& request) {
  RenderResult result;
  RenderJob job = request;
  std::string converted;
  if (!ConvertWithGhostscript(job.ghostscript, job.document, &converted, &result.error)) return result;
  DscDocument doc;
  if (!SplitDsc(converted, &doc)) {
    result.error = "the converted document has no pages";
    return result;
  }
  result.pages = int(doc.pages.size());
  if (job.startJob && !job.startJob(&job)) {
    result.error = "cannot start a job on the printer";
    return result;
  }

  IPrintOemPS2* plugin = nullptr;
  HMODULE module = nullptr;
  if (FAILED(plat::com::CreateInstanceFromLibrary(job.pluginPath.c_str(), kRenderPluginClsid, IID_IPrintOemPS2,
                                                  reinterpret_cast<void**>(&plugin), &module)) ||
      !plugin) {
    result.error = "cannot load the rendering plug-in";
    return result;
  }
  std::string pending;
  HostServices services(&pending);
  plugin->PublishDriverInterface(&services);
  DRVENABLEDATA hooks{};
  plugin->EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof hooks, &hooks);

  const auto* s = static_cast<const OEMDEV*>(job.privateDevmode);
  const int resoH = s && s->nResoH > 0 ? s->nResoH : 600;
  const int resoV = s && s->nResoV > 0 ? s->nResoV : 600;
  INT32 paperW = s ? s->sizPaper.cx : 2100, paperL = s ? s->sizPaper.cy : 2970;
  if (paperW <= 0 || paperL <= 0) {
    paperW = 2100;
    paperL = 2970;
  }
  const bool landscape = job.publicDevmode && job.publicDevmode->dmOrientation == DMORIENT_LANDSCAPE;
  GDIINFO gdi{};
  gdi.ulLogPixelsX = resoH;
  gdi.ulLogPixelsY = resoV;
  gdi.szlPhysSize.cx = (paperW * resoH + 127) / 254;
  gdi.szlPhysSize.cy = (paperL * resoV + 127) / 254;
  if (landscape) std::swap(gdi.szlPhysSize.cx, gdi.szlPhysSize.cy);
  DEVINFO devinfo{};
  DRVENABLEDATA host{DDI_DRIVER_VERSION_NT5, ULONG(sizeof g_hostFunctions / sizeof g_hostFunctions[0]),
                     g_hostFunctions};
  DEVOBJ dev{};
  dev.dwSize = sizeof dev;
  dev.hPrinter = job.printer;
  dev.pPublicDM = job.publicDevmode;
  dev.pOEMDM = job.privateDevmode;
  PDEVOEM pdev = nullptr;
  if (FAILED(plugin->EnablePDEV(&dev, nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof devinfo, &devinfo, &host, &pdev))) {
    plugin->DisableDriver();
    plugin->Release();
    FreeLibrary(module);
    result.error = "the rendering plug-in refused the device";
    return result;
  }
  dev.pdevOEM = pdev;
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(&dev);

  bool failed = false;
  auto flush = [&] {
    if (pending.empty() || failed) {
      pending.clear();
      return;
    }
    DWORD written = 0;
    if (FAILED(plugin->WritePrinter(&dev, pending.data(), DWORD(pending.size()), &written)) ||
        written != pending.size())
      failed = true;
    pending.clear();
  };
  auto command = [&](DWORD index) {
    DWORD r = 0;
    if (FAILED(plugin->Command(&dev, index, nullptr, 0, &r))) failed = true;
  };
  auto text = [&](const std::string& t) { pending += t; };

  const auto startDoc = Hook<PFN_DrvStartDoc>(hooks, INDEX_DrvStartDoc);
  const auto startPage = Hook<PFN_DrvStartPage>(hooks, INDEX_DrvStartPage);
  const auto sendPage = Hook<PFN_DrvSendPage>(hooks, INDEX_DrvSendPage);
  const auto endDoc = Hook<PFN_DrvEndDoc>(hooks, INDEX_DrvEndDoc);
  std::u16string name = job.documentName;
  if (startDoc) startDoc(&surface, name.data(), job.jobId);

  command(PSINJECT_BEGINSTREAM);
  text("%!PS-Adobe-3.0\n%%Title: (" + EscapePsString(job.documentName) + ")\n%%Creator: zemra\n%%Pages: " +
       std::to_string(doc.pages.size()) + "\n%%EndComments\n%%BeginProlog\n");
  command(PSINJECT_BEGINPROLOG);
  text(HostProlog());
  // The document's procedures are kept off the dictionary stack outside its
  // own setup and pages, so their short names never hide the ones the
  // plug-in's code calls.
  text("userdict /zemradepth countdictstack put\n");
  text(doc.prolog);
  text("\nuserdict /zemradicts countdictstack array dictstack dup length zemradepth sub zemradepth exch getinterval"
       " put\nzemradicts length {end} repeat\n");
  command(PSINJECT_ENDPROLOG);
  text("%%EndProlog\n%%BeginSetup\n");
  command(PSINJECT_BEGINSETUP);
  // The sheet, and the host's page matrix: device pixels, origin at the top
  // left of the sheet, y downwards.
  const int wPt = paperW * 72 / 254, lPt = paperL * 72 / 254;
  char setup[512];
  std::snprintf(setup, sizeof setup,
                "clear\n<< /PageSize [%d %d] >> setpagedevice\n"
                "userdict /mysetup [72 %d div 0 0 -72 %d div 0 %d] put\n",
                landscape ? lPt : wPt, landscape ? wPt : lPt, resoH, resoV, landscape ? wPt : lPt);
  text(setup);
  text("zemradicts {begin} forall\n");
  text(doc.setup);
  text("\nzemradicts length {end} repeat\n");
  command(PSINJECT_ENDSETUP);
  text("%%EndSetup\n");
  flush();

  const int pagesPerSheet = s && s->bNup && !(s->nNup >= 7 && s->nNup <= 9)
                                ? (s->nNup == 1 ? 2 : s->nNup == 2 ? 4 : s->nNup == 3 ? 6 : s->nNup == 4 ? 9
                                                                                          : s->nNup == 5 ? 16 : 1)
                                : 1;
  for (size_t i = 0; i < doc.pages.size() && !failed; ++i) {
    text("%%Page: " + std::to_string(i + 1) + " " + std::to_string(i + 1) + "\n");
    if (startPage) startPage(&surface);
    command(PSINJECT_BEGINPAGESETUP);
    // The plug-in may end this point with "%%" to turn the host's next line
    // into a comment: that line is this empty one.
    text("\n");
    if (pagesPerSheet > 1 && i % size_t(pagesPerSheet) == 0) {
      // The host's page layout: the sheet's grid and the page size for the
      // N-up procedure set (turn angle, a reserved 0, page width and height
      // in points, columns, rows; the set's startnup takes them in that
      // order after the plug-in's nine values). Two and six pages a sheet lie
      // on the sheet turned a quarter counter-clockwise (angle 90) in one or
      // two rows; four, nine and sixteen keep it upright in a square grid.
      const bool turned = pagesPerSheet == 2 || pagesPerSheet == 6;
      const int cols = pagesPerSheet == 2 ? 2 : pagesPerSheet == 6 ? 3 : pagesPerSheet == 9 ? 3
                                                                     : pagesPerSheet == 16 ? 4 : 2;
      const int rows = pagesPerSheet / cols;
      char nup[256];
      std::snprintf(nup, sizeof nup, "mysetup $m copy pop %d 0 %d %d %d %d definenup 0 0 startnup\n",
                    turned ? 90 : 0, wPt, lPt, cols, rows);
      text(nup);
    }
    // A page on its own draws in device pixels (mysetup); a page in an N-up
    // cell draws in the cell's points, which the layout's procedures set up.
    const bool inCell = pagesPerSheet > 1;
    if (!inCell) text("mysetup concat\n");
    command(PSINJECT_ENDPAGESETUP);
    // The document's page draws in points: inside its own graphics state,
    // the host's pixel matrix is taken back for it.
    text(inCell ? "/zemrabody true store\ngsave zemradicts {begin} forall\n"
                : "/zemrabody true store\ngsave mysetup matrix invertmatrix concat zemradicts {begin} forall\n");
    text(doc.pages[i]);
    text("\nzemradicts length {end} repeat grestore /zemrabody false store\n");
    command(PSINJECT_PAGETRAILER);
    command(PSINJECT_SHOWPAGE);
    text("LH\n");
    if (sendPage) sendPage(&surface);
    flush();
  }
  text("%%Trailer\n");
  // The document's trailer only closes its dictionaries, which the host
  // has closed already. A sheet of several pages that is not full is
  // printed by the host's own end of the page layout.
  command(PSINJECT_TRAILER);
  if (pagesPerSheet > 1) text("/finalpage where {pop finalpage} if\n");
  command(PSINJECT_EOF);
  text("%%EOF\n");
  if (endDoc) endDoc(&surface, 0);
  command(PSINJECT_ENDSTREAM);
  flush();

  plugin->DisablePDEV(&dev);
  plugin->DisableDriver();
  plugin->Release();
  FreeLibrary(module);
  if (failed) {
    result.error = "the job could not be written to the spooler";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace psdriver
