// Animation control: opens a clip (an "AVI" resource of a module, or a
// file), shows its frames one after the other on a timer, and draws the
// clip's background in the parent's colours when it is transparent.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "comctl/classes.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "user/look.h"
#include "user/window.h"

namespace plat::user {

namespace {

// A clip bigger than this is refused unread: the waiting clips the
// libraries carry are a few kilobytes.
constexpr size_t kMaxClipBytes = 16u << 20;
constexpr int kMaxFrameSide = 4096;
constexpr size_t kMaxFrames = 10000;
// A decoded pixel takes four bytes whatever the clip's depth, so this caps the frames at 64 MiB.
constexpr size_t kMaxPixels = 16u << 20;  // all frames together
constexpr UINT_PTR kTimerId = 1;

// Assembles little-endian values byte by byte, so the data needs no alignment and the host's byte
// order does not matter. Callers check that the bytes are there.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
bool Is(const uint8_t* p, const char* four) { return std::memcmp(p, four, 4) == 0; }

// Points into the clip's bytes without owning them, so it is valid only while that buffer lives.
struct Chunk {
  const uint8_t* id;
  const uint8_t* data;
  size_t size;
};

// The chunks of a RIFF body, each padded to an even length. A chunk that
// runs past the body makes the whole body unreadable.
bool Chunks(const uint8_t* p, size_t n, std::vector<Chunk>* out) {
  size_t at = 0;
  while (at < n) {
    if (n - at < 8) return false;
    const size_t size = U32(p + at + 4);
    // Compared by subtraction, so a huge declared size cannot overflow the sum. The check above
    // ensures that at least 8 bytes remain.
    if (size > n - at - 8) return false;
    out->push_back(Chunk{p + at, p + at + 8, size});
    // The size excludes the header and the padding byte: a 5-byte chunk moves on by 8 + 5 + 1 =
    // 14. If the final padding byte is missing, the offset passes the end and the loop simply
    // stops.
    at += 8 + size + (size & 1);
  }
  return true;
}

// A frame chunk of the video stream: "NNdb" (uncompressed) or "NNdc".
bool IsFrameChunk(const uint8_t* id, int stream) {
  // The stream number is two decimal digits, so stream 12 gives "12db". That is why ParseAviClip
  // refuses a video stream above 99.
  const char want0 = char('0' + stream / 10), want1 = char('0' + stream % 10);
  return id[0] == want0 && id[1] == want1 && id[2] == 'd' && (id[3] == 'b' || id[3] == 'c');
}

}  // namespace

// Checks the RIFF container, finds the first video stream and its bitmap header, then decodes its
// frames to top-down 0x00RRGGBB pixels. The result is built in a local and moved out only on
// success, so a refused clip leaves the output empty. The pixels are copies, so the input may be
// freed afterwards.
bool ParseAviClip(const uint8_t* p, size_t n, AviClip* out) {
  *out = AviClip{};
  AviClip parsed;
  AviClip* clip = &parsed;
  if (!p || n < 12 || n > kMaxClipBytes || !Is(p, "RIFF") || !Is(p + 8, "AVI ")) return false;
  const size_t riff = U32(p + 4);
  // The RIFF size counts the four bytes of the form type but not the eight before it. Bytes after
  // the declared end are ignored.
  if (riff < 4 || riff > n - 8) return false;
  std::vector<Chunk> top;
  if (!Chunks(p + 12, riff - 4, &top)) return false;

  const uint8_t* header = nullptr;  // the bitmap header of the video stream
  size_t headerSize = 0;
  int videoStream = -1;
  uint32_t microseconds = 0;
  std::vector<Chunk> movi;
  for (const Chunk& c : top) {
    if (!Is(c.id, "LIST") || c.size < 4) continue;
    if (Is(c.data, "hdrl")) {
      std::vector<Chunk> hdrl;
      if (!Chunks(c.data + 4, c.size - 4, &hdrl)) return false;
      int stream = 0;
      for (const Chunk& h : hdrl) {
        if (Is(h.id, "avih") && h.size >= 40) microseconds = U32(h.data);
        if (!Is(h.id, "LIST") || h.size < 4 || !Is(h.data, "strl")) continue;
        std::vector<Chunk> strl;
        if (!Chunks(h.data + 4, h.size - 4, &strl)) return false;
        bool video = false;
        for (const Chunk& s : strl) {
          // The stream header has to come before its format chunk, because this flag decides
          // whether the format is taken. Only the first video stream is used.
          if (Is(s.id, "strh") && s.size >= 4) video = Is(s.data, "vids");
          if (Is(s.id, "strf") && video && videoStream < 0) {
            header = s.data;
            headerSize = s.size;
            videoStream = stream;
          }
        }
        // Counts streams of every kind, since frame chunks are named by their position among all
        // of them. With sound first and video second, the frames are "01db" or "01dc".
        ++stream;
      }
    } else if (Is(c.data, "movi")) {
      std::vector<Chunk> list;
      if (!Chunks(c.data + 4, c.size - 4, &list)) return false;
      // Frames may be grouped in "rec " lists.
      for (const Chunk& m : list) {
        if (Is(m.id, "LIST") && m.size >= 4 && Is(m.data, "rec ")) {
          // Chunks appends to the list, so frames from several groups stay in file order.
          if (!Chunks(m.data + 4, m.size - 4, &movi)) return false;
        } else {
          movi.push_back(m);
        }
      }
    }
  }
  if (!header || headerSize < 40 || videoStream < 0 || videoStream > 99) return false;

  const int32_t width = static_cast<int32_t>(U32(header + 4));
  const int32_t height = static_cast<int32_t>(U32(header + 8));
  const uint16_t bits = U16(header + 14);
  const uint32_t compression = U32(header + 16);
  const uint32_t headerBytes = U32(header);
  if (width <= 0 || width > kMaxFrameSide || height == 0 || height < -kMaxFrameSide || height > kMaxFrameSide)
    return false;
  // Only uncompressed frames of 8, 24 or 32 bits.
  if (compression != 0 || (bits != 8 && bits != 24 && bits != 32)) return false;
  // The palette begins after the header's own declared size. This bound also keeps the subtraction
  // in the palette check from wrapping.
  if (headerBytes < 40 || headerBytes > headerSize) return false;
  std::vector<uint32_t> palette;
  if (bits == 8) {
    uint32_t used = U32(header + 32);
    // Zero stands for the full 256 entries. A larger count is cut to 256, as an 8-bit index
    // reaches no further.
    if (used == 0 || used > 256) used = 256;
    if (headerSize - headerBytes < size_t(used) * 4) return false;
    for (uint32_t i = 0; i < used; ++i) {
      const uint8_t* q = header + headerBytes + i * 4;
      // Palette entries are stored blue, green, red; the fourth byte is dropped.
      palette.push_back(uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]);
    }
  }

  const int h = height < 0 ? -height : height;
  // Rows are padded to a multiple of four bytes. Six pixels of 8 bits need 48 bits, and (48 + 31)
  // / 32 = 2 words, so 8 bytes; at 24 bits they need 20.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  const size_t pixels = size_t(width) * size_t(h);
  for (const Chunk& m : movi) {
    if (!IsFrameChunk(m.id, videoStream)) continue;
    if (m.size == 0) continue;  // a dropped frame
    if (m.size < stride * size_t(h)) return false;
    // Checked before the frame's pixels are allocated.
    if (clip->frames.size() >= kMaxFrames || (clip->frames.size() + 1) * pixels > kMaxPixels) return false;
    std::vector<uint32_t> frame(pixels);
    for (int y = 0; y < h; ++y) {
      // Rows are stored bottom-up unless the height is negative.
      const uint8_t* row = m.data + stride * size_t(height < 0 ? y : h - 1 - y);
      uint32_t* to = frame.data() + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        if (bits == 8) {
          const uint8_t index = row[x];
          // A short palette is legal as long as the pixels stay inside it; one index beyond it
          // refuses the whole clip.
          if (index >= palette.size()) return false;
          to[x] = palette[index];
        } else {
          const uint8_t* q = row + size_t(x) * (bits / 8);
          to[x] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
      }
    }
    clip->frames.push_back(std::move(frame));
  }
  // An accepted clip has at least one frame. Play and Draw rely on this when they use the last and
  // the first frame.
  if (clip->frames.empty()) return false;
  clip->width = width;
  clip->height = h;
  // A missing or silly rate plays at ten frames a second.
  const uint32_t ms = microseconds / 1000;
  // 50000 microseconds gives 50 ms. 5000 gives 5, below the range, so 100 is used, as it is when
  // no header supplied a rate.
  clip->frameMs = ms >= 10 && ms <= 10000 ? ms : 100;
  *out = std::move(parsed);
  return true;
}

namespace {

// The mutex guards the fields below it. It is not recursive, so it must be released before sending
// the window a message whose handler locks it again.
struct AnimateState : ControlState {
  std::mutex mu;
  AviClip clip;
  bool open = false;
  bool playing = false;
  size_t frame = 0, from = 0, to = 0;
  UINT repeats = 0;  // passes left; UINT(-1) for ever
};

AnimateState* Anim(HWND hwnd) { return StateOf<AnimateState>(hwnd); }

bool ReadClipFile(LPCWSTR path, std::vector<uint8_t>* bytes) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(f, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= kMaxClipBytes;
  if (ok) {
    bytes->resize(size);
    DWORD got = 0;
    // An empty file counts as read, with no ReadFile call; the parser then refuses it for being
    // too short.
    ok = size == 0 || (ReadFile(f, bytes->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(f);
  return ok;
}

// The caller must hold the state's mutex; locking it here as well would deadlock.
void StopPlaying(HWND hwnd, AnimateState* st) {
  if (st->playing) KillTimer(hwnd, kTimerId);
  st->playing = false;
}

// Replaces the current clip, even when the new one cannot be read: the control is then closed, and
// a null name closes it on purpose. Loading and parsing happen before the lock is taken, so the
// mutex is held only for the swap.
LRESULT Open(HWND hwnd, AnimateState* st, HINSTANCE module, LPCWSTR name) {
  AviClip clip;
  bool ok = false;
  if (name) {
    if (module) {
      if (HRSRC r = FindResourceW(module, name, u"AVI")) {
        const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, r)));
        ok = ParseAviClip(data, SizeofResource(module, r), &clip);
      }
    } else if (!IS_INTRESOURCE(name)) {
      std::vector<uint8_t> bytes;
      ok = ReadClipFile(name, &bytes) && ParseAviClip(bytes.data(), bytes.size(), &clip);
    }
  }
  int width = 0, height = 0;
  bool autoplay = false;
  {
    std::lock_guard<std::mutex> lock(st->mu);
    StopPlaying(hwnd, st);
    st->clip = ok ? std::move(clip) : AviClip{};
    st->open = ok;
    st->frame = 0;
    width = st->clip.width;
    height = st->clip.height;
    autoplay = ok && (StyleOf(hwnd) & ACS_AUTOPLAY);
  }
  // Without ACS_CENTER the control takes the clip's size.
  if (ok && !(StyleOf(hwnd) & ACS_CENTER))
    SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Sent after the lock is released, because Play takes it again. The arguments mean endless
  // passes from frame 0 to the last.
  if (autoplay) SendMessageW(hwnd, ACM_PLAY, WPARAM(-1), MAKELPARAM(0, 0xFFFF));
  InvalidateRect(hwnd, nullptr, TRUE);
  return ok ? TRUE : FALSE;
}

LRESULT Play(HWND hwnd, AnimateState* st, UINT repeats, UINT from, UINT to) {
  std::lock_guard<std::mutex> lock(st->mu);
  if (!st->open) return FALSE;
  const size_t last = st->clip.frames.size() - 1;
  if (to == 0xFFFF) to = static_cast<UINT>(last);
  // A bad range returns before anything is stopped, so a clip already playing goes on undisturbed.
  if (from > to || to > last) return FALSE;
  StopPlaying(hwnd, st);
  st->from = from;
  st->to = to;
  st->frame = from;
  // With no passes, or a range of one frame, no timer is needed: the control just shows the first
  // frame of the range.
  if (repeats != 0 && from != to) {
    st->repeats = repeats;
    st->playing = SetTimer(hwnd, kTimerId, st->clip.frameMs, nullptr) != 0;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  return TRUE;
}

void NextFrame(HWND hwnd, AnimateState* st) {
  std::lock_guard<std::mutex> lock(st->mu);
  // Ignores a tick that arrives after playing has stopped.
  if (!st->playing) return;
  if (st->frame < st->to) {
    ++st->frame;
  } else if (st->repeats != UINT(-1) && --st->repeats == 0) {
    StopPlaying(hwnd, st);  // the last frame stays
  } else {
    st->frame = st->from;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

void Draw(HWND hwnd, AnimateState* st, HDC dc) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const DWORD style = StyleOf(hwnd);
  // Must come before GetPixel below, which samples the background colour from this same DC.
  look::ParentColours(hwnd, dc, WM_CTLCOLORSTATIC, rc, look::Sys(COLOR_BTNTEXT), look::Sys(COLOR_BTNFACE));
  std::lock_guard<std::mutex> lock(st->mu);
  if (!st->open || st->clip.frames.empty()) return;
  const int w = st->clip.width, h = st->clip.height;
  int x = 0, y = 0;
  if (style & ACS_CENTER) {
    // Negative when the clip is wider than the control: a 60-pixel clip in 40 pixels starts at
    // -10, cutting both sides equally.
    x = (rc.right - w) / 2;
    y = (rc.bottom - h) / 2;
  }
  // A copy, because the transparent colour is replaced in it and the stored frames must keep
  // theirs for the next paint.
  std::vector<uint32_t> pixels = st->clip.frames[std::min(st->frame, st->clip.frames.size() - 1)];
  // A transparent clip shows the parent's background where the first
  // frame's top-left colour is.
  if (style & ACS_TRANSPARENT) {
    // One pixel stands for the whole background. The position is clamped because a centred clip
    // can start outside the client area, and the inner max keeps the bounds ordered when the
    // client area is empty.
    const COLORREF back = GetPixel(dc, std::clamp(x, 0, std::max(0, int(rc.right) - 1)),
                                   std::clamp(y, 0, std::max(0, int(rc.bottom) - 1)));
    // COLORREF keeps red in its low byte while the frames keep blue there, so the channels are
    // reassembled.
    const uint32_t backPixel = uint32_t(GetRValue(back)) << 16 | uint32_t(GetGValue(back)) << 8 | GetBValue(back);
    const uint32_t key = st->clip.frames.front().front();
    for (uint32_t& p : pixels)
      if (p == key) p = backPixel;
  }
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  // A negative height marks the rows as top-down, the order ParseAviClip stores them in.
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x, y, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), pixels.data(), &bmi, DIB_RGB_COLORS);
}

}  // namespace

LRESULT CALLBACK AnimateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  if (msg == WM_NCCREATE) w->control = std::make_unique<AnimateState>();
  AnimateState* st = Anim(hwnd);
  // Messages that arrive before WM_NCCREATE find no state and get the default handling.
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case ACM_OPENW:
      return Open(hwnd, st, reinterpret_cast<HINSTANCE>(wParam), reinterpret_cast<LPCWSTR>(lParam));
    case ACM_PLAY:
      return Play(hwnd, st, static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    case ACM_STOP: {
      std::lock_guard<std::mutex> lock(st->mu);
      StopPlaying(hwnd, st);
      return TRUE;
    }
    case ACM_ISPLAYING: {
      std::lock_guard<std::mutex> lock(st->mu);
      return st->playing ? TRUE : FALSE;
    }
    case WM_TIMER:
      if (wParam == kTimerId) NextFrame(hwnd, st);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, leaving it to Draw and avoiding a flash between frames.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Draw(hwnd, st, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY: {
      std::lock_guard<std::mutex> lock(st->mu);
      StopPlaying(hwnd, st);
      // Leaves the block, which releases the lock, before the default handling below runs.
      break;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace plat::user
