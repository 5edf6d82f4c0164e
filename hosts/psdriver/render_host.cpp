#include "render_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "oemdev.h"
#include "plat/com.h"
#include "plat/ddi.h"
#include "plat/drvui.h"
#include "plat/gdi.h"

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

// Ghostscript's words for a document it read nothing of, though it may
// still end with success.
bool ReadNothing(const std::string& log) {
  return log.find("No pages will be processed") != std::string::npos ||
         log.find("unable to proceed") != std::string::npos;
}

// Runs ARGS with ENV in FOLDER, its output to LOG; the child dies with this
// process, and is stopped past the time limit or when CANCEL is set. The
// exit status, or -1 with WHY when it did not end by itself.
int RunSandboxed(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& folder,
                 const std::string& log, int limitSeconds, const std::atomic<bool>* cancel, std::string* why) {
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args, e = env;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("cannot run ") + args[0] + ": " + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    // Only calls that are safe after fork from here on.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0)
      _exit(127);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(1, limitSeconds));
  int status = 0;
  // The child's end wakes this thread at once through a descriptor of the
  // process; between looks at the time limit and the cancel flag it sleeps.
  // Without such descriptors (an old kernel) it looks every few
  // milliseconds.
  struct ProcessDescriptor {
    int fd;
    ~ProcessDescriptor() {
      if (fd >= 0) close(fd);
    }
  } const ended{int(syscall(SYS_pidfd_open, pid, 0))};
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      *why = "lost the interpreter";
      return -1;
    }
    const bool late = std::chrono::steady_clock::now() > deadline;
    if (late || (cancel && cancel->load())) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      *why = late ? "Ghostscript did not finish within " + std::to_string(limitSeconds) + " seconds"
                  : "the job was cancelled";
      return -1;
    }
    if (ended.fd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{ended.fd, POLLIN, 0};
      poll(&p, 1, int(std::clamp<long long>(left.count() + 1, 1, cancel ? 20 : 60000)));
      continue;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status)) {
    *why = "Ghostscript ended abnormally";
    return -1;
  }
  if (WEXITSTATUS(status) == 127 && ReadFile(log).empty()) {
    *why = "cannot run " + args[0];
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace

namespace {

// Runs Ghostscript's DEVICE over the document into OUTPUT_NAME in a private
// temporary folder and reads what it wrote into *out; the error of a run
// that read nothing is Ghostscript's message. *noPages: what to say when
// the output shows no page (Ghostscript's message when it gave one).
bool RunGhostscriptDevice(const std::string& gs, const std::string& device, const std::string& outputName,
                          const std::string& document, std::string* out, std::string* error, int timeLimitSeconds,
                          const std::atomic<bool>* cancel, std::string* noPages) {
  TempFolder tmp;
  if (tmp.path().empty()) {
    *error = "cannot create a private temporary folder";
    return false;
  }
  // The document by its absolute path: Ghostscript reads a name that begins
  // with a dash or an at sign as an option or an argument file, even after
  // -f.
  std::error_code ec;
  const std::string input = std::filesystem::absolute(document, ec).lexically_normal().string();
  if (ec || input.empty() || input[0] != '/') {
    *error = "cannot resolve the path of " + document;
    return false;
  }
  if (std::filesystem::file_size(input, ec) == 0 || ec) {
    *error = ec ? "cannot read " + document : "the document is empty";
    return false;
  }
  const std::string outPath = tmp.path() + "/" + outputName;
  const std::string logPath = tmp.path() + "/gs.log";
  // SAFER lets the interpreter read its own resources, the input and the
  // temporary folder: this job's private one, named by every variable
  // Ghostscript consults, so no other job's files are in reach.
  const std::vector<std::string> args = {gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dSetPageSize=false",
                                         "-sDEVICE=" + device, "-sOutputFile=" + outPath, "-f", input};
  std::vector<std::string> env = {"TMPDIR=" + tmp.path(), "TEMP=" + tmp.path(), "TMP=" + tmp.path(),
                                  "HOME=" + tmp.path()};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  for (const char* keep : {"GS_LIB", "GS_FONTPATH", "LANG", "LC_ALL"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  std::string why;
  const int status = RunSandboxed(args, env, tmp.path(), logPath, timeLimitSeconds, cancel, &why);
  const std::string log = ReadFile(logPath);
  if (status < 0) {
    *error = why;
    return false;
  }
  if (status != 0 || ReadNothing(log)) {
    *error = GhostscriptMessage(log);
    return false;
  }
  *out = ReadFile(outPath);
  *noPages = log.empty() ? "the document has no pages" : GhostscriptMessage(log);
  if (out->empty()) {
    *error = *noPages;
    return false;
  }
  return true;
}

}  // namespace

bool ConvertWithGhostscript(const std::string& gs, const std::string& document, std::string* postscript,
                            std::string* error, int timeLimitSeconds, const std::atomic<bool>* cancel) {
  std::string noPages;
  if (!RunGhostscriptDevice(gs, "ps2write", "page.ps", document, postscript, error, timeLimitSeconds, cancel, &noPages))
    return false;
  if (postscript->find("\n%%Page:") == std::string::npos) {
    *error = noPages;
    return false;
  }
  return true;
}

bool ConvertToXpsWithGhostscript(const std::string& gs, const std::string& document, std::string* xps,
                                 std::string* error, int timeLimitSeconds, const std::atomic<bool>* cancel) {
  // An XPS package is a ZIP archive: it starts with a local file header.
  std::string noPages;
  if (!RunGhostscriptDevice(gs, "xpswrite", "document.xps", document, xps, error, timeLimitSeconds, cancel, &noPages))
    return false;
  if (xps->compare(0, 4, "PK\x03\x04") != 0) {
    *error = noPages;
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
      out->boxes.emplace_back();
      page = &out->pages.back();
      continue;
    }
    if (part == Part::kPage && starts("%%PageBoundingBox:")) {
      PageBox b;
      const std::string values(line.substr(18));
      if (std::sscanf(values.c_str(), "%lf %lf %lf %lf", &b.llx, &b.lly, &b.urx, &b.ury) == 4 && !b.empty())
        out->boxes.back() = b;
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

std::string FitPageTransform(const PageBox& box, double w, double h, bool grow) {
  if (box.empty() || w <= 0 || h <= 0) return {};
  double pw = box.urx - box.llx, ph = box.ury - box.lly;
  // A page turned the other way from the sheet is turned a quarter
  // counter-clockwise: its top goes to the sheet's left edge.
  const bool turn = std::abs(pw - ph) > 0.5 && (pw > ph) != (w > h);
  if (turn) std::swap(pw, ph);
  // Within half a point the page is the sheet's size.
  double scale = 1;
  if (grow || pw > w + 0.5 || ph > h + 0.5) scale = std::min(w / pw, h / ph);
  const double x = (w - pw * scale) / 2, y = (h - ph * scale) / 2;
  char buf[256];
  if (turn)
    std::snprintf(buf, sizeof buf, "%.4f %.4f translate %.6f dup scale %.4f 0 translate 90 rotate %.4f %.4f translate\n",
                  x, y, scale, pw, -box.llx, -box.lly);
  else
    std::snprintf(buf, sizeof buf, "%.4f %.4f translate %.6f dup scale %.4f %.4f translate\n", x, y, scale, -box.llx,
                  -box.lly);
  return buf;
}

std::vector<std::pair<int, int>> BookletFaces(int pages) {
  std::vector<std::pair<int, int>> faces;
  if (pages <= 0) return faces;
  const int slots = (pages + 3) / 4 * 4;
  auto page = [&](int k) { return k < pages ? k : -1; };
  // From the outside in: the front face holds the last and the first page,
  // the back the second and the one before the last.
  for (int f = 0, b = slots - 1; f < b; f += 2, b -= 2) {
    faces.emplace_back(page(b), page(f));
    faces.emplace_back(page(f + 1), page(b - 1));
  }
  return faces;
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




// Whether the spooler still holds the job (a print-start prompt that was
// cancelled removes it).
bool JobExists(HANDLE printer, DWORD id) {
  DWORD needed = 0;
  GetJobW(printer, id, 1, nullptr, 0, &needed);
  return needed != 0;
}

// One document page on a sheet face: its transform from the face's space
// (the sheet in points, or an N-up cell) into the page's own.
struct Placement {
  int page = -1;
  std::string transform;
  // The page is drawn again on a later face: what its body defines is undone
  // after this drawing, so the next one runs it afresh.
  bool again = false;
};
struct Face {
  std::vector<Placement> cells;
  std::vector<int> firstShown;  // document pages this face is the first to show
};

// The faces of the job. A booklet lays two pages side by side on each face
// of a turned sheet; a poster enlarges each page over n x n sheets, a tile
// each, row by row from the top; any other job prints each page on a face
// of its own (N-up is the plug-in's procedure set).
std::vector<Face> LayOutFaces(const DscDocument& doc, bool booklet, int poster, double w, double h) {
  std::vector<Face> faces;
  const int pages = int(doc.pages.size());
  char buf[256];
  if (booklet) {
    std::vector<bool> shown(size_t(pages), false);
    for (const auto& [left, right] : BookletFaces(pages)) {
      Face f;
      int k = 0;
      for (int p : {left, right}) {
        if (p >= 0) {
          // The sheet is turned a quarter counter-clockwise, as for two
          // pages a sheet: its long side runs up the paper.
          std::snprintf(buf, sizeof buf, "%.4f 0 translate 90 rotate %.4f 0 translate 0 0 %.4f %.4f rectclip\n", w,
                        k * h / 2, h / 2, w);
          f.cells.push_back({p, buf + FitPageTransform(doc.boxes[size_t(p)], h / 2, w)});
        }
        ++k;
      }
      faces.push_back(std::move(f));
    }
    // The count of pages follows the document: each page at its first face.
    for (size_t i = 0; i < faces.size(); ++i)
      for (const Placement& c : faces[i].cells)
        if (!shown[size_t(c.page)]) {
          shown[size_t(c.page)] = true;
          faces[i].firstShown.push_back(c.page);
        }
    return faces;
  }
  for (int p = 0; p < pages; ++p) {
    if (poster > 1) {
      for (int row = 0; row < poster; ++row)
        for (int col = 0; col < poster; ++col) {
          Face f;
          std::snprintf(buf, sizeof buf, "%.4f %.4f translate\n", -col * w, -(poster - 1 - row) * h);
          const bool last = row == poster - 1 && col == poster - 1;
          f.cells.push_back({p, buf + FitPageTransform(doc.boxes[size_t(p)], poster * w, poster * h, true), !last});
          if (row == 0 && col == 0) f.firstShown.push_back(p);
          faces.push_back(std::move(f));
        }
      continue;
    }
    Face f;
    f.cells.push_back({p, FitPageTransform(doc.boxes[size_t(p)], w, h)});
    f.firstShown.push_back(p);
    faces.push_back(std::move(f));
  }
  return faces;
}

}  // namespace

DocumentEvents::DocumentEvents(HANDLE printer, HDC filterDc) : printer_(printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (!needed) return;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterDriverW(printer, nullptr, 3, buf.data(), needed, &needed)) return;
  const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(buf.data());
  if (!di->pConfigFile || !di->pConfigFile[0]) return;
  module_ = LoadLibraryW(di->pConfigFile);
  if (!module_) return;
  fn_ = reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(module_, "DrvDocumentEvent"));
  if (!fn_) return;
  constexpr UINT kRoom = 32;
  std::vector<BYTE> filter(offsetof(DOCEVENT_FILTER, aDocEventCall) + kRoom * sizeof(DWORD), 0);
  auto* f = reinterpret_cast<DOCEVENT_FILTER*>(filter.data());
  f->cbSize = UINT(filter.size());
  f->cElementsAllocated = kRoom;
  if (fn_(printer_, filterDc, DOCUMENTEVENT_QUERYFILTER, 0, nullptr, ULONG(filter.size()), filter.data()) ==
          DOCUMENTEVENT_SUCCESS &&
      f->cElementsReturned > 0 && f->cElementsReturned <= kRoom) {
    filtered_ = true;
    const DWORD* events = reinterpret_cast<const DWORD*>(filter.data() + offsetof(DOCEVENT_FILTER, aDocEventCall));
    wanted_.assign(events, events + f->cElementsReturned);
  }
}

DocumentEvents::~DocumentEvents() {
  if (module_) FreeLibrary(module_);
}

int DocumentEvents::Fire(HDC dc, int event, ULONG cbIn, void* in, ULONG cbOut, void* out) {
  if (!fn_) return DOCUMENTEVENT_SUCCESS;
  if (filtered_ && std::find(wanted_.begin(), wanted_.end(), DWORD(event)) == wanted_.end())
    return DOCUMENTEVENT_SUCCESS;
  return fn_(printer_, dc, event, cbIn, in, cbOut, out);
}

RenderResult RunRenderJob(const RenderJob& job) {
  RenderResult result;
  std::string converted;
  if (!ConvertWithGhostscript(job.ghostscript, job.document, &converted, &result.error, job.timeLimitSeconds,
                              job.cancel))
    return result;
  DscDocument doc;
  if (!SplitDsc(converted, &doc)) {
    result.error = "the converted document has no pages";
    return result;
  }
  converted.clear();
  converted.shrink_to_fit();
  result.pages = int(doc.pages.size());

  const auto* s = static_cast<const OEMDEV*>(job.privateDevmode);
  const int resoH = s && s->nResoH > 0 ? s->nResoH : 600;
  const int resoV = s && s->nResoV > 0 ? s->nResoV : 600;
  INT32 paperW = s ? s->sizPaper.cx : 2100, paperL = s ? s->sizPaper.cy : 2970;
  if (paperW <= 0 || paperL <= 0) {
    paperW = 2100;
    paperL = 2970;
  }
  const int nupCode = s && s->bNup ? s->nNup : 0;
  const int poster = nupCode == 7 ? 2 : nupCode == 8 ? 3 : nupCode == 9 ? 4 : 0;
  const bool booklet = job.bookletByDriver && s && (s->nDuplex == 3 || s->nDuplex == 4);
  const int pagesPerSheet = booklet || poster ? 1
                            : nupCode == 1   ? 2
                            : nupCode == 2   ? 4
                            : nupCode == 3   ? 6
                            : nupCode == 4   ? 9
                            : nupCode == 5   ? 16
                                             : 1;
  // The sheet: the paper as the document's orientation turns it. A booklet's
  // two pages lie side by side on it turned a quarter, as two pages a sheet
  // do.
  const bool landscape = job.publicDevmode && job.publicDevmode->dmOrientation == DMORIENT_LANDSCAPE;
  const double wPt = paperW * 72.0 / 254, lPt = paperL * 72.0 / 254;
  const double sheetW = landscape ? lPt : wPt, sheetH = landscape ? wPt : lPt;
  const std::vector<Face> faces = LayOutFaces(doc, booklet, poster, sheetW, sheetH);
  result.sheetFaces = int(faces.size());

  IPrintOemPS2* plugin = nullptr;
  HMODULE module = nullptr;
  if (FAILED(plat::com::CreateInstanceFromLibrary(job.pluginPath.c_str(), kRenderPluginClsid, IID_IPrintOemPS2,
                                                  reinterpret_cast<void**>(&plugin), &module)) ||
      !plugin) {
    result.error = "cannot load the rendering plug-in";
    return result;
  }
  DocumentEvents events(job.printer);
  std::u16string driverName, deviceName;
  {
    DWORD needed = 0;
    GetPrinterW(job.printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    if (needed && GetPrinterW(job.printer, 2, buf.data(), needed, &needed)) {
      const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
      if (pi->pDriverName) driverName = pi->pDriverName;
      if (pi->pPrinterName) deviceName = pi->pPrinterName;
    }
  }
  DOCEVENT_CREATEDCPRE create{driverName.data(), deviceName.data(), job.driverDevmode, FALSE};
  auto unload = [&] {
    plugin->Release();
    FreeLibrary(module);
  };
  if (events.Fire(nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof create, &create) == DOCUMENTEVENT_FAILURE) {
    unload();
    result.error = "the driver refused the device context";
    return result;
  }

  std::string pending;
  HostServices services(&pending);
  plugin->PublishDriverInterface(&services);
  DRVENABLEDATA hooks{};
  plugin->EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof hooks, &hooks);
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
    unload();
    result.error = "the rendering plug-in refused the device";
    return result;
  }
  dev.pdevOEM = pdev;
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(&dev);
  const auto startDoc = Hook<PFN_DrvStartDoc>(hooks, INDEX_DrvStartDoc);
  const auto startPage = Hook<PFN_DrvStartPage>(hooks, INDEX_DrvStartPage);
  const auto sendPage = Hook<PFN_DrvSendPage>(hooks, INDEX_DrvSendPage);
  const auto endDoc = Hook<PFN_DrvEndDoc>(hooks, INDEX_DrvEndDoc);
  const auto escape = Hook<PFN_DrvEscape>(hooks, INDEX_DrvEscape);

  // The job's device context: the driver's escapes on it reach the plug-in.
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc)
    plat::gdi::SetEscapeHandler(dc, [&](int code, int cjIn, const void* in, int cjOut, void* out) -> int {
      return escape ? int(escape(&surface, ULONG(code), ULONG(cjIn), const_cast<void*>(in), ULONG(cjOut), out)) : 0;
    });
  events.Fire(dc, DOCUMENTEVENT_CREATEDCPOST, sizeof(DEVMODEW*), &create.pdm);
  bool started = false, failed = false;
  auto finish = [&](const std::string& error) {
    if (started && !error.empty()) {
      events.Fire(dc, DOCUMENTEVENT_ABORTDOC);
      AbortPrinter(job.printer);
    }
    events.Fire(dc, DOCUMENTEVENT_DELETEDC);
    if (dc) {
      plat::gdi::SetEscapeHandler(dc, nullptr);
      DeleteDC(dc);
    }
    plugin->DisablePDEV(&dev);
    plugin->DisableDriver();
    unload();
    result.error = error;
    result.ok = error.empty();
    return result;
  };

  std::u16string name = job.documentName;
  // The start of the document: its input is the document's name.
  LPWSTR docName = name.data();
  if (events.Fire(dc, DOCUMENTEVENT_STARTDOC, sizeof docName, &docName) == DOCUMENTEVENT_FAILURE)
    return finish("the driver refused to start the document");
  std::u16string type = u"RAW";
  DOC_INFO_1W di{name.data(), nullptr, type.data()};
  const DWORD jobId = StartDocPrinterW(job.printer, 1, reinterpret_cast<LPBYTE>(&di));
  if (!jobId) return finish("cannot start a job on the printer");
  started = true;
  result.jobId = jobId;
  LONG id = LONG(jobId);
  if (events.Fire(dc, DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id) == DOCUMENTEVENT_FAILURE || !JobExists(job.printer, jobId))
    return finish("the job was cancelled at print start (authentication or secure print not given)");
  if (startDoc) startDoc(&surface, name.data(), jobId);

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

  command(PSINJECT_BEGINSTREAM);
  text("%!PS-Adobe-3.0\n%%Title: (" + EscapePsString(job.documentName) + ")\n%%Creator: zemra\n%%Pages: " +
       std::to_string(faces.size()) + "\n%%EndComments\n%%BeginProlog\n");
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
  char setup[512];
  std::snprintf(setup, sizeof setup,
                "clear\n<< /PageSize [%ld %ld] >> setpagedevice\n"
                "userdict /mysetup [72 %d div 0 0 -72 %d div 0 %ld] put\n",
                std::lround(sheetW), std::lround(sheetH), resoH, resoV, std::lround(sheetH));
  text(setup);
  // The copies and their collation, as the plug-in left them in the public
  // settings at the start of the stream; a device that does not take them
  // goes on.
  const int copies = job.publicDevmode && job.publicDevmode->dmCopies > 1 ? job.publicDevmode->dmCopies : 1;
  if (copies > 1) {
    const bool collate = job.publicDevmode->dmCollate == DMCOLLATE_TRUE;
    std::snprintf(setup, sizeof setup,
                  "%%%%BeginFeature: *Collate %s\n{<< /Collate %s >> setpagedevice} stopped pop\n%%%%EndFeature\n"
                  "%%%%BeginNonPPDFeature: NumCopies %d\n{<< /NumCopies %d >> setpagedevice} stopped pop\n"
                  "%%%%EndNonPPDFeature\n",
                  collate ? "True" : "False", collate ? "true" : "false", copies, copies);
    text(setup);
  }
  text("zemradicts {begin} forall\n");
  text(doc.setup);
  text("\nzemradicts length {end} repeat\n");
  command(PSINJECT_ENDSETUP);
  text("%%EndSetup\n");
  flush();

  for (size_t i = 0; i < faces.size() && !failed; ++i) {
    const Face& face = faces[i];
    for (size_t k = 0; k < face.firstShown.size(); ++k) {
      StartPagePrinter(job.printer);
      events.Fire(dc, DOCUMENTEVENT_STARTPAGE);
      if (k + 1 < face.firstShown.size()) {
        events.Fire(dc, DOCUMENTEVENT_ENDPAGE);
        EndPagePrinter(job.printer);
      }
    }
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
      std::snprintf(nup, sizeof nup, "mysetup $m copy pop %d 0 %ld %ld %d %d definenup 0 0 startnup\n",
                    turned ? 90 : 0, std::lround(wPt), std::lround(lPt), cols, rows);
      text(nup);
    }
    // A page on its own draws in device pixels (mysetup); a page in an N-up
    // cell draws in the cell's points, which the layout's procedures set up.
    const bool inCell = pagesPerSheet > 1;
    if (!inCell) text("mysetup concat\n");
    command(PSINJECT_ENDPAGESETUP);
    // The document's page draws in points: inside its own graphics state,
    // the host's pixel matrix is taken back for it, then the page is placed.
    for (const Placement& cell : face.cells) {
      text(cell.again ? "/zemrabody true store\nsave " : "/zemrabody true store\ngsave ");
      if (!inCell) text("mysetup matrix invertmatrix concat\n");
      text(cell.transform);
      text("zemradicts {begin} forall\n");
      text(doc.pages[size_t(cell.page)]);
      text(cell.again ? "\nzemradicts length {end} repeat restore /zemrabody false store\n"
                      : "\nzemradicts length {end} repeat grestore /zemrabody false store\n");
    }
    command(PSINJECT_PAGETRAILER);
    command(PSINJECT_SHOWPAGE);
    text("LH\n");
    if (sendPage) sendPage(&surface);
    flush();
    if (!face.firstShown.empty()) {
      events.Fire(dc, DOCUMENTEVENT_ENDPAGE);
      EndPagePrinter(job.printer);
    }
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
  if (failed) return finish("the job could not be written to the spooler");
  events.Fire(dc, DOCUMENTEVENT_ENDDOC);
  if (!EndDocPrinter(job.printer)) return finish("the spooler did not take the job");
  if (!JobExists(job.printer, jobId)) {
    started = false;
    return finish("the job was cancelled");
  }
  started = false;
  events.Fire(dc, DOCUMENTEVENT_ENDDOCPOST);
  return finish("");
}

}  // namespace psdriver
