// Pages read in bands on a thread of their own.
#include "band_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gdiengine {

namespace {

constexpr long kMaxSide = 32767;

// Reads the header of a binary PPM (P6) or PGM (P5) of the given kind;
// false at the end of the stream or for anything else.
bool ReadPnmHeader(FdReader& f, char kind, LONG* w, LONG* h) {
  int c = f.Get();
  if (c == -1) return false;
  if (c != 'P' || f.Get() != kind) return false;
  long values[3];
  for (long& v : values) {
    c = f.Get();
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
      if (c == '#')
        while (c != '\n' && c != -1) c = f.Get();
      c = f.Get();
    }
    // At most six digits are taken, so v cannot overflow and a longer number fails the range check
    // below. The character that ends a number is consumed with it; after the last number that is
    // the one blank before the pixels, so the rows start at the next byte.
    v = 0;
    while (c >= '0' && c <= '9' && v < 100000) v = v * 10 + (c - '0'), c = f.Get();
  }
  if (values[0] < 1 || values[1] < 1 || values[0] > kMaxSide || values[1] > kMaxSide || values[2] != 255) return false;
  *w = static_cast<LONG>(values[0]);
  *h = static_cast<LONG>(values[1]);
  return true;
}

}  // namespace

int FdReader::Get() {
  if (pos_ == end_ && !Fill()) return -1;
  return buf_[pos_++];
}

// Bytes left in the buffer by the header come first in the stream, so they are copied before the
// descriptor is read again. The rest may take several reads, as a pipe can return fewer bytes than
// asked.
bool FdReader::Read(BYTE* to, size_t n) {
  const size_t buffered = std::min(n, end_ - pos_);
  std::memcpy(to, buf_ + pos_, buffered);
  pos_ += buffered;
  for (size_t got = buffered; got < n;) {
    const ssize_t r = read(fd_, to + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool FdReader::Fill() {
  ssize_t r;
  do r = read(fd_, buf_, sizeof(buf_));
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  pos_ = 0;
  end_ = size_t(r);
  return true;
}

BandReader::BandReader(int fd, char kind, LONG width, LONG height)
    : in_(fd), kind_(kind), width_(width), height_(height), stride_(width * (kind == '5' ? 1 : 3)) {
  for (Slot& s : slots_) s.bits.resize(size_t(stride_) * kRows);
  // Started last, because Run writes into the slots' memory at once.
  thread_ = std::thread([this] { Run(); });
}

BandReader::~BandReader() {
  Abandon();
  thread_.join();
}

bool BandReader::Next(Band* band) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The band handed out last is released only now, which keeps its bits valid between calls. The
  // sum head_ + filled_ does not change, so the slot the thread may be filling meanwhile is still
  // the next one to be counted.
  if (taken_) {
    ++head_;
    --filled_;
    taken_ = false;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return filled_ > 0 || done_; });
  // Filled slots go out before the end is reported, so the whole bands of a page cut short still
  // arrive.
  if (filled_ == 0) return false;
  const Slot& s = slots_[head_ % kSlots];
  *band = {s.y0, s.rows, height_, s.bits.data()};
  taken_ = true;
  return true;
}

void BandReader::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

BandReader::End BandReader::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return end_;
}

void BandReader::Run() {
  End end = End::Pages;
  LONG w, h;
  while (ReadPnmHeader(in_, kind_, &w, &h)) {
    if (w != width_ || h != height_) {
      end = End::OtherSize;
      break;
    }
    for (LONG y0 = 0; y0 < h; y0 += kRows) {
      const LONG n = std::min(kRows, h - y0);
      Slot* s = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return filled_ < kSlots || stopping_; });
        if (!stopping_) s = &slots_[(head_ + filled_) % kSlots];
      }
      if (!s) return Finish(end);
      // The slot is the reader's alone until it is counted as filled.
      if (!in_.Read(s->bits.data(), size_t(stride_) * size_t(n))) return Finish(End::CutShort);
      s->y0 = y0;
      s->rows = n;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++filled_;
      }
      changed_.notify_all();
    }
  }
  Finish(end);
}

void BandReader::Finish(End end) {
  {
    // Both change under one lock, so a caller that got false from Next reads the final end. Each
    // way out of Run passes through here; otherwise Next would wait forever.
    std::lock_guard<std::mutex> lock(mutex_);
    end_ = end;
    done_ = true;
  }
  changed_.notify_all();
}

}  // namespace gdiengine
