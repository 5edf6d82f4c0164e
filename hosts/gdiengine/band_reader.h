// Pages of binary PGM (P5) or PPM (P6) read from a file descriptor, as
// Ghostscript writes them, in bands of rows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/types.h"

namespace gdiengine {

// A file descriptor read through a small buffer for the headers, the rows
// going straight into the caller's memory.
class FdReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  // The next byte, or -1 at the end of the stream.
  int Get();
  // Reads exactly n bytes; false at the end of the stream or on an error.
  bool Read(BYTE* to, size_t n);

 private:
  bool Fill();
  int fd_;
  BYTE buf_[4096];
  size_t pos_ = 0, end_ = 0;
};

// Reads the pages on a thread of its own into a ring of band buffers, so
// that the writer (Ghostscript) goes on rendering while the driver works on
// the bands already read. Bands come out in the order of the pages, each
// page's from its first row.
class BandReader {
 public:
  static constexpr LONG kRows = 256;  // rows a band, the last of a page fewer
  struct Band {
    LONG y0 = 0, rows = 0;  // the band's first row on the page and its rows
    LONG height = 0;        // the page's
    const BYTE* bits = nullptr;
  };
  // How the stream ended: whole pages only (or a header that is not one of
  // the kind), a page of another size (the rest is not read), or a page cut
  // short.
  enum class End { Pages, OtherSize, CutShort };

  // Pages of width x height; kind '5' (grey, one byte a pixel) or '6' (RGB).
  BandReader(int fd, char kind, LONG width, LONG height);
  ~BandReader();
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;

  // The next band, or false at the end of the stream (then see Ended()).
  // The band's bits stay valid until the next call.
  bool Next(Band* band);
  // Stops the reading thread before the end; the caller also ends the
  // writer, or closes its end of the stream, so that a read in progress
  // returns.
  void Abandon();
  End Ended() const;
  LONG stride() const { return stride_; }

 private:
  static constexpr size_t kSlots = 4;
  struct Slot {
    std::vector<BYTE> bits;
    LONG y0 = 0, rows = 0;
  };
  void Run();
  void Finish(End end);

  FdReader in_;
  const char kind_;
  const LONG width_, height_, stride_;
  Slot slots_[kSlots];
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t head_ = 0, filled_ = 0;  // the oldest filled slot and the filled count
  bool taken_ = false, done_ = false, stopping_ = false;
  End end_ = End::Pages;
  std::thread thread_;
};

}  // namespace gdiengine
