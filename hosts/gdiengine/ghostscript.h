// The pages of a PDF rendered by Ghostscript's library inside this process,
// handed out in bands of rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/types.h"

namespace gdiengine {

// Ghostscript renders on a thread of its own. A small page (a black and
// white one at one bit a pixel) it draws at once into a page of this class,
// which goes whole into a small ring of buffers; a larger one it records as
// a display list and plays back in bands of rows straight into that ring.
// The caller takes the pages from the ring in order while Ghostscript
// renders the next ones. The pages never leave the process, and a large
// page is never held whole in memory.
//
// The library runs one instance at a time in a process: a second document
// waits until the first one's rendering has ended.
class GhostscriptPages {
 public:
  struct Band {
    LONG y0 = 0, rows = 0;  // the band's first row on the page and its rows
    LONG height = 0;        // the page's
    LONG stride = 0;        // the bytes from one row to the next
    const BYTE* bits = nullptr;
  };
  // What is asked of Ghostscript: the document, grey (one byte a pixel, or
  // with mono black and white at one bit a pixel, the first pixel in the
  // high bit, 1 black) or RGB (three bytes a pixel, red first), the
  // resolution and the paper in dots; the pages are fitted to the paper.
  struct Request {
    std::string path;
    bool grey = true;
    bool mono = false;
    ULONG xdpi = 0, ydpi = 0;
    LONG width = 0, height = 0;
    // The largest page drawn at once, in bytes; a larger one comes in bands.
    size_t maxPageBytes = size_t(16) << 20;
    bool operator==(const Request&) const = default;
  };
  // How the rendering ended: every page, a page of another size (the rest
  // is not rendered), Ghostscript's error (it cannot read the document), no
  // memory for a page, or the library could not start.
  enum class End { Pages, OtherSize, Failed, NoMemory, NoLibrary };

  explicit GhostscriptPages(Request request);
  ~GhostscriptPages();
  // Starts loading the library beside the caller, once a process, for a
  // document that will be rendered soon: the library and its own libraries
  // take a good part of a short job to load.
  static void LoadLibraryAhead();
  GhostscriptPages(const GhostscriptPages&) = delete;
  GhostscriptPages& operator=(const GhostscriptPages&) = delete;

  // The next band, in the order of the pages, each page's from its first
  // row; false when the rendering has ended and every page was taken (then
  // see Ended()). The band's bits stay valid until the next call.
  bool Next(Band* band);
  // Stops the rendering before the end: the pages are no longer wanted.
  void Abandon();
  // What was asked.
  const Request& Asked() const { return request_; }
  End Ended() const;
  // What the interpreter said while it drew a page (its errors and
  // warnings, the page drawn as far as it could), by page number from 1;
  // page 0 for what it said of the whole document after its last page.
  // Complete once the rendering has ended (empty before).
  struct PageMessage {
    int page;
    std::string text;
  };
  std::vector<PageMessage> Messages() const;

  // The library's callbacks, on the rendering thread.
  int Resized(int width, int height, int raster, unsigned format, BYTE* image);
  void* PageMemory(size_t size);
  void FreePageMemory(void* memory);
  int PageDrawn();
  int Rectangle(void** memory, int* ox, int* oy, int* raster, int* planeRaster, int* x, int* y, int* w, int* h);
  void BandRows(int rows);
  bool Stopping() const;
  void Message(const char* text, int len);

 private:
  // Rows a band (the last of a page fewer): the library's band height within
  // these bounds, else the default.
  static constexpr LONG kMinRows = 16, kMaxRows = 4096, kDefaultRows = 256;
  static constexpr size_t kSlots = 4;      // band buffers in the ring
  static constexpr size_t kPageSlots = 2;  // of them when they hold whole pages
  // Memory for a page or a band of rows, zero when first given: pages of
  // the system's own, in huge pages where it offers them. A page at 600 dpi
  // is some four megabytes, a thousand small pages, each a fault of the
  // system's the first time it is written.
  class Rows {
   public:
    Rows() = default;
    ~Rows();
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    // At least size bytes, the contents lost when it grows; false when the
    // memory cannot be had (what it held stays).
    bool Reserve(size_t size);
    void Release();
    BYTE* data() const { return data_; }
    size_t size() const { return size_; }

   private:
    BYTE* data_ = nullptr;
    size_t size_ = 0;
  };
  struct Slot {
    Rows bits;
    LONG y0 = 0, rows = 0;
  };
  void Run();
  // Whether the page the library laid out is the one asked for (else
  // nothing more is rendered), and the next free buffer of the ring (null
  // when the rendering stops).
  bool PageAsAsked();
  Slot* FreeSlot();
  // One instance of the library renders the pages from first on, a run of
  // them; false when it cannot start.
  bool RunPages(int first, int* code, int* exitCode);
  static constexpr int kPagesARun = 200;
  void Finish(End end);
  // Files what was said since the last page under the page given.
  void TakeMessages(int page);
  static constexpr size_t kMaxMessageBytes = 64 * 1024, kMaxMessages = 1000;

  const Request request_;
  const LONG rowBytes_;     // a row's pixels
  const bool wholePages_;  // pages are drawn at once, not in bands
  const size_t ring_;      // the buffers of the ring in use
  // The rendering thread's own: the page's size and format as the library
  // last gave them, the band it renders and the next band's first row.
  int pageWidth_ = 0, pageHeight_ = 0, pageRaster_ = 0;
  bool formatOk_ = false;
  Rows pageMemory_;       // a page drawn at once
  BYTE* page_ = nullptr;  // its first row, as the library gave it
  Slot* rendering_ = nullptr;
  LONG nextY_ = 0;
  LONG bandRows_ = kDefaultRows;
  bool otherSize_ = false, noMemory_ = false;
  std::string pending_;  // said since the last page
  int pagesStarted_ = 0;
  std::vector<PageMessage> messages_;  // read by others once done_ is set

  LONG stride_ = 0;  // the library's row length, set with the first band
  Slot slots_[kSlots];
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t head_ = 0, filled_ = 0;  // the oldest filled slot and the filled count
  bool taken_ = false, done_ = false;
  std::atomic<bool> stopping_ = false;  // set under the mutex, read by the library's polls without it
  End end_ = End::Pages;
  std::thread thread_;
};

}  // namespace gdiengine
