// Ghostscript's library rendering a document into this process's memory.
#include "ghostscript.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

// The library's headers use size_t without including its header.
#include <cstddef>
// clang-format off
#include <ghostscript/iapi.h>
#include <ghostscript/gserrors.h>
#include <ghostscript/gdevdsp.h>
// clang-format on

namespace gdiengine {

namespace {

// The library keeps state of its own per process: one instance at a time.
std::mutex& LibraryMutex() {
  static std::mutex m;
  return m;
}

GhostscriptPages* Of(void* handle) { return static_cast<GhostscriptPages*>(handle); }

// The library's calls, looked up when the first document is rendered rather
// than loaded at the start of every program that holds the engine (the
// library brings some sixty of its own); each has the type its header
// declares. Null when the library cannot be loaded.
struct Library {
  decltype(&gsapi_new_instance) newInstance;
  decltype(&gsapi_set_stdio) setStdio;
  decltype(&gsapi_set_poll) setPoll;
  decltype(&gsapi_set_arg_encoding) setArgEncoding;
  decltype(&gsapi_register_callout) registerCallout;
  decltype(&gsapi_deregister_callout) deregisterCallout;
  decltype(&gsapi_init_with_args) initWithArgs;
  decltype(&gsapi_exit) exit;
  decltype(&gsapi_delete_instance) deleteInstance;
};
const Library* Gs() {
  static const Library* const library = []() -> const Library* {
    // Kept for the life of the process, and bound as a library linked in
    // is: each call the first time it is made (binding all of them and
    // their sixty libraries' at once is some tens of milliseconds).
    void* module = dlopen(ZEMRA_GHOSTSCRIPT_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (!module) return nullptr;
    static Library l;
    bool all = true;
    auto find = [&](auto* fn, const char* name) {
      *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(dlsym(module, name));
      all = all && *fn;
    };
    find(&l.newInstance, "gsapi_new_instance");
    find(&l.setStdio, "gsapi_set_stdio");
    find(&l.setPoll, "gsapi_set_poll");
    find(&l.setArgEncoding, "gsapi_set_arg_encoding");
    find(&l.registerCallout, "gsapi_register_callout");
    find(&l.deregisterCallout, "gsapi_deregister_callout");
    find(&l.initWithArgs, "gsapi_init_with_args");
    find(&l.exit, "gsapi_exit");
    find(&l.deleteInstance, "gsapi_delete_instance");
    return all ? &l : nullptr;
  }();
  return library;
}

// Ghostscript's messages are kept for the page they are written on; a
// failure is told by its codes.
int NoInput(void*, char*, int) { return 0; }
int Output(void* handle, const char* text, int len) {
  Of(handle)->Message(text, len);
  return len;
}
// Between its steps the library asks whether to go on.
int Poll(void* handle) { return Of(handle)->Stopping() ? gs_error_Fatal : 0; }

int Ok(void*, void*) { return 0; }
int Presize(void*, void*, int, int, int, unsigned) { return 0; }
int Size(void* handle, void*, int width, int height, int raster, unsigned format, unsigned char* image) {
  return Of(handle)->Resized(width, height, raster, format, image);
}
int Page(void* handle, void*, int, int) { return Of(handle)->PageDrawn(); }
int Update(void*, void*, int, int, int, int) { return 0; }
// Memory for a whole page when a page is small (the device then draws each
// page into it at once); else none, and the device renders the rectangles
// asked for into the memory given with them.
void* PageMemory(void* handle, void*, size_t size) { return Of(handle)->PageMemory(size); }
int FreePage(void* handle, void*, void* memory) {
  Of(handle)->FreePageMemory(memory);
  return 0;
}
int Rectangle(void* handle, void*, void** memory, int* ox, int* oy, int* raster, int* planeRaster, int* x, int* y,
              int* w, int* h) {
  return Of(handle)->Rectangle(memory, ox, oy, raster, planeRaster, x, y, w, h);
}
// The display list's band height, as the library chose it for its memory.
int BandHeight(void* handle, void*, int proposed) {
  Of(handle)->BandRows(proposed);
  return 0;
}

display_callback MakeCallback() {
  display_callback c{};
  c.size = sizeof(c);
  c.version_major = DISPLAY_VERSION_MAJOR;
  c.version_minor = DISPLAY_VERSION_MINOR;
  c.display_open = Ok;
  c.display_preclose = Ok;
  c.display_close = Ok;
  c.display_presize = Presize;
  c.display_size = Size;
  c.display_sync = Ok;
  c.display_page = Page;
  c.display_update = Update;
  c.display_memalloc = PageMemory;
  c.display_memfree = FreePage;
  c.display_adjust_band_height = BandHeight;
  c.display_rectangle_request = Rectangle;
  return c;
}

// The display device asks for its callbacks through the library's callout.
int Callout(void*, void* handle, const char* device, int id, int size, void* data) {
  static display_callback callback = MakeCallback();
  if (!device || std::strcmp(device, "display") != 0 || id != DISPLAY_CALLOUT_GET_CALLBACK ||
      size < int(sizeof(gs_display_get_callback_t)) || !data)
    return gs_error_unknownerror;
  auto* get = static_cast<gs_display_get_callback_t*>(data);
  get->callback = &callback;
  get->caller_handle = handle;
  return 0;
}

// 8-bit grey or RGB (red first), rows from the top.
constexpr unsigned kGrey = unsigned(DISPLAY_COLORS_GRAY) | unsigned(DISPLAY_ALPHA_NONE) | unsigned(DISPLAY_DEPTH_8) |
                           unsigned(DISPLAY_BIGENDIAN) | unsigned(DISPLAY_TOPFIRST);
constexpr unsigned kRgb = unsigned(DISPLAY_COLORS_RGB) | unsigned(DISPLAY_ALPHA_NONE) | unsigned(DISPLAY_DEPTH_8) |
                          unsigned(DISPLAY_BIGENDIAN) | unsigned(DISPLAY_TOPFIRST);
// Black and white, one bit a pixel (1 black), the first pixel in the high bit.
constexpr unsigned kMono = unsigned(DISPLAY_COLORS_NATIVE) | unsigned(DISPLAY_ALPHA_NONE) | unsigned(DISPLAY_DEPTH_1) |
                           unsigned(DISPLAY_BIGENDIAN) | unsigned(DISPLAY_TOPFIRST);

unsigned FormatOf(const GhostscriptPages::Request& r) { return !r.grey ? kRgb : r.mono ? kMono : kGrey; }
LONG RowBytesOf(const GhostscriptPages::Request& r) {
  return !r.grey ? r.width * 3 : r.mono ? (r.width + 7) / 8 : r.width;
}

}  // namespace

void GhostscriptPages::LoadLibraryAhead() {
  // Waited for at the end of the process, as the rendering waits for it;
  // without a thread to spare, the rendering loads it itself.
  static const std::future<const Library*> loading = []() {
    try {
      return std::async(std::launch::async, Gs);
    } catch (const std::system_error&) {
      return std::future<const Library*>();
    }
  }();
}

GhostscriptPages::Rows::~Rows() { Release(); }

bool GhostscriptPages::Rows::Reserve(size_t size) {
  if (size <= size_) return true;
  // Mapped with a huge page's room to spare, then cut to start on a huge
  // page's boundary: the system backs whole aligned huge pages only.
  constexpr size_t kHuge = size_t(2) << 20;
  const size_t pages = (size + 4095) & ~size_t(4095);
  void* mapped = mmap(nullptr, pages + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  BYTE* start = static_cast<BYTE*>(mapped);
  BYTE* aligned = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(start) + kHuge - 1) & ~uintptr_t(kHuge - 1));
  if (aligned > start) munmap(start, size_t(aligned - start));
  const size_t tail = kHuge - size_t(aligned - start);
  if (tail) munmap(aligned + pages, tail);
  // Only a hint: without huge pages the memory is the same.
  if (pages >= kHuge) madvise(aligned, pages & ~(kHuge - 1), MADV_HUGEPAGE);
  Release();
  data_ = aligned;
  size_ = pages;
  return true;
}

void GhostscriptPages::Rows::Release() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

GhostscriptPages::GhostscriptPages(Request request)
    : request_(std::move(request)),
      rowBytes_(RowBytesOf(request_)),
      wholePages_(request_.width > 0 && request_.height > 0 &&
                  size_t(rowBytes_) * size_t(request_.height) <= request_.maxPageBytes),
      ring_(wholePages_ ? kPageSlots : kSlots) {
  thread_ = std::thread([this] { Run(); });
}

GhostscriptPages::~GhostscriptPages() {
  Abandon();
  thread_.join();
}

bool GhostscriptPages::Next(Band* band) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_) {
    ++head_;
    --filled_;
    taken_ = false;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return filled_ > 0 || done_; });
  if (filled_ == 0) return false;
  const Slot& s = slots_[head_ % ring_];
  *band = {s.y0, s.rows, request_.height, stride_, s.bits.data()};
  taken_ = true;
  return true;
}

void GhostscriptPages::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool GhostscriptPages::Stopping() const { return stopping_; }

GhostscriptPages::End GhostscriptPages::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return end_;
}

int GhostscriptPages::Resized(int width, int height, int raster, unsigned format, BYTE* image) {
  pageWidth_ = width;
  pageHeight_ = height;
  pageRaster_ = raster;
  formatOk_ = format == FormatOf(request_);
  page_ = pageMemory_.data() ? image : nullptr;
  return 0;
}

void* GhostscriptPages::PageMemory(size_t size) {
  // The library's page is its rows, aligned, and a little of its own.
  if (!wholePages_ || size == 0 || size > 2 * request_.maxPageBytes) return nullptr;
  pageMemory_.Release();
  return pageMemory_.Reserve(size) ? pageMemory_.data() : nullptr;
}

void GhostscriptPages::FreePageMemory(void* memory) {
  if (!memory || memory != pageMemory_.data()) return;
  pageMemory_.Release();
  page_ = nullptr;
}

bool GhostscriptPages::PageAsAsked() {
  if (formatOk_ && pageWidth_ == request_.width && pageHeight_ == request_.height && pageRaster_ >= rowBytes_ &&
      (stride_ == 0 || pageRaster_ == stride_))
    return true;
  otherSize_ = true;
  return false;
}

GhostscriptPages::Slot* GhostscriptPages::FreeSlot() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stride_ == 0) stride_ = pageRaster_;
  changed_.wait(lock, [&] { return filled_ < ring_ || stopping_; });
  if (stopping_) return nullptr;
  return &slots_[(head_ + filled_) % ring_];
}

int GhostscriptPages::PageDrawn() {
  // Bands were rendered as they were asked for.
  if (!page_) return 0;
  TakeMessages(++pagesStarted_);
  if (!PageAsAsked()) return gs_error_Fatal;
  // The page goes to the ring whole; the library draws the next one into
  // its page while the reader takes this one.
  Slot* slot = FreeSlot();
  if (!slot) return gs_error_Fatal;
  const size_t bytes = size_t(stride_) * size_t(pageHeight_);
  if (!slot->bits.Reserve(bytes)) {
    noMemory_ = true;
    return gs_error_VMerror;
  }
  std::memcpy(slot->bits.data(), page_, bytes);
  slot->y0 = 0;
  slot->rows = pageHeight_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filled_;
  }
  changed_.notify_all();
  return 0;
}

void GhostscriptPages::BandRows(int rows) {
  // Rectangles of whole bands of the display list: each band is played back
  // once.
  if (rows > 0 && nextY_ == 0) bandRows_ = std::clamp(LONG(rows), kMinRows, kMaxRows);
}

int GhostscriptPages::Rectangle(void** memory, int* ox, int* oy, int* raster, int* planeRaster, int* x, int* y,
                                int* w, int* h) {
  // No rectangle unless one is given below: the library reads these on an
  // error too.
  *memory = nullptr;
  *ox = *oy = *planeRaster = *x = *y = *w = *h = 0;
  // The band asked for last time is rendered: it goes to the reader.
  if (rendering_) {
    rendering_ = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++filled_;
    }
    changed_.notify_all();
  }
  if (nextY_ >= request_.height) {
    // The page is whole; the next page starts from its first row.
    nextY_ = 0;
    return 0;
  }
  // A page's first band: what the interpreter said since the last page it
  // said while it drew this one.
  if (nextY_ == 0) TakeMessages(++pagesStarted_);
  // A page not on the paper asked for: nothing more is rendered.
  if (!PageAsAsked()) return gs_error_Fatal;
  // The slot is the rendering thread's alone until it is counted as filled.
  Slot* slot = FreeSlot();
  if (!slot) return gs_error_Fatal;
  const LONG rows = std::min(bandRows_, request_.height - nextY_);
  if (!slot->bits.Reserve(size_t(stride_) * size_t(bandRows_))) {
    noMemory_ = true;
    return gs_error_VMerror;
  }
  slot->y0 = nextY_;
  slot->rows = rows;
  rendering_ = slot;
  *memory = slot->bits.data();
  *ox = 0;
  *oy = nextY_;
  // The rows as long as the device's own page rows would be.
  *raster = stride_;
  *planeRaster = 0;
  *x = 0;
  *y = nextY_;
  *w = request_.width;
  *h = rows;
  nextY_ += rows;
  return 0;
}

void GhostscriptPages::Message(const char* text, int len) {
  // A runaway document cannot fill the memory with its messages.
  if (len > 0 && pending_.size() < kMaxMessageBytes)
    pending_.append(text, std::min<size_t>(size_t(len), kMaxMessageBytes - pending_.size()));
}

void GhostscriptPages::TakeMessages(int page) {
  // The interpreter's own lines: "**** Error: ...", "**** Warning: ..." and
  // their continuation lines; each page's once.
  std::string text;
  size_t start = 0;
  while (start < pending_.size()) {
    size_t end = pending_.find('\n', start);
    if (end == std::string::npos) end = pending_.size();
    std::string line = pending_.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.rfind("**** ", 0) == 0) line = line.substr(5);
    text += (text.empty() ? "" : " ") + line;
  }
  pending_.clear();
  if (!text.empty() && messages_.size() < kMaxMessages) messages_.push_back({page, text});
}

std::vector<GhostscriptPages::PageMessage> GhostscriptPages::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_ ? messages_ : std::vector<PageMessage>();
}

void GhostscriptPages::Run() {
  std::lock_guard<std::mutex> one(LibraryMutex());
  // The interpreter keeps what it read of the document's pages while it
  // runs: a long document is rendered a run of pages at a time, each by an
  // instance of its own, so that its memory stays that of one run.
  End end = End::Pages;
  for (int first = 1;; first += kPagesARun) {
    if (Stopping()) return Finish(End::Pages);
    const int before = pagesStarted_;
    int code = 0, exitCode = 0;
    if (!RunPages(first, &code, &exitCode)) return Finish(End::NoLibrary);
    const int rendered = pagesStarted_ - before;
    if (otherSize_) end = End::OtherSize;
    else if (noMemory_) end = End::NoMemory;
    else if (code < 0 || exitCode < 0) end = End::Failed;
    // A run past the last page renders none: what the interpreter says of
    // it is no news.
    if (rendered == 0 && first > 1) pending_.clear();
    // What the interpreter said after the last page is about the document.
    TakeMessages(0);
    if (end != End::Pages || rendered < kPagesARun) break;
  }
  Finish(end);
}

bool GhostscriptPages::RunPages(int first, int* code, int* exitCode) {
  const Library* gs = Gs();
  void* instance = nullptr;
  if (!gs || gs->newInstance(&instance, this) < 0 || !instance) return false;
  gs->setStdio(instance, NoInput, Output, Output);
  gs->setPoll(instance, Poll);
  gs->setArgEncoding(instance, GS_ARG_ENCODING_UTF8);
  gs->registerCallout(instance, Callout, this);
  const std::string args[] = {
      "gs",
      "-q",
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      "-sDEVICE=display",
      "-dDisplayFormat=" + std::to_string(FormatOf(request_)),
      "-r" + std::to_string(request_.xdpi) + "x" + std::to_string(request_.ydpi),
      "-g" + std::to_string(request_.width) + "x" + std::to_string(request_.height),
      "-dFIXEDMEDIA",
      "-dPDFFitPage",
      "-dFirstPage=" + std::to_string(first),
      "-dLastPage=" + std::to_string(first + kPagesARun - 1),
      // Every page looks for the default halftone as a resource, in each
      // folder of the library's search path, before it takes the device's
      // screen: the device's screen, which every page of the run takes,
      // becomes that resource.
      "-c",
      "/Default currenthalftone /Halftone defineresource pop",
      "-f",
      request_.path,
  };
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // A file name is never taken for a switch ("-…") or one of the library's
  // special files ("%…"): a relative path goes from the current folder.
  std::string file = request_.path;
  if (!file.empty() && file[0] != '/') file = "./" + file;
  argv.back() = file.data();
  *code = gs->initWithArgs(instance, int(argv.size()), argv.data());
  // The end of the document comes back as the interpreter's quit.
  if (*code == gs_error_Quit) *code = 0;
  *exitCode = gs->exit(instance);
  gs->deregisterCallout(instance, Callout, this);
  gs->deleteInstance(instance);
  return true;
}

void GhostscriptPages::Finish(End end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    end_ = end;
    done_ = true;
  }
  changed_.notify_all();
}

}  // namespace gdiengine
