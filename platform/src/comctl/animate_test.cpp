/*
 * Builds small AVI clips in memory and checks both the parser and the animation control against
 * them. MakeClip assembles a clip from nested chunks, and the parser tests read it at several
 * depths or damage it first. The control tests write the same clip to a temporary file, open it in
 * a child of a green parent and compare pixels of the parent's printed picture. Time is moved by
 * hand through AdvanceTime, so the expected frame after each step follows from the clip's 50 ms
 * rate.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "comctl/classes.h"
#include "core/text.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/user.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, the order in which the format stores numbers.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutId(Bytes& b, const char* four) { b.insert(b.end(), four, four + 4); }
Bytes Chunk(const char* id, const Bytes& data) {
  Bytes b;
  PutId(b, id);
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // The padding byte is added after the size was written, so the declared size stays odd and a
  // reader has to skip the extra byte itself.
  if (data.size() & 1) b.push_back(0);
  return b;
}
Bytes List(const char* kind, const Bytes& body) {
  Bytes d;
  PutId(d, kind);
  d.insert(d.end(), body.begin(), body.end());
  // The kind goes in front of the body as part of the data, so the list's size includes those four
  // bytes.
  return Chunk("LIST", d);
}

// A clip as a writer of the format lays it out: frame N of a 8-bit clip is
// filled with palette index N + 1 except its top-left pixel, index 0 (the
// background), and rows stored bottom-up.
struct ClipSpec {
  int width = 6, height = 4, frames = 3, bits = 8;
  uint32_t compression = 0;
  uint32_t microseconds = 50000;
  int paletteSize = 8;
};
Bytes MakeClip(const ClipSpec& s) {
  // Rounds a row up to four bytes: six pixels take 8 bytes at 8 bits, 20 at 24 bits and 24 at 32
  // bits.
  const size_t stride = ((size_t(s.width) * s.bits + 31) / 32) * 4;
  Bytes avih;
  for (uint32_t v : {s.microseconds, 0u, 0u, 0u, uint32_t(s.frames), 0u, 1u, 0u, uint32_t(s.width),
                     uint32_t(s.height), 0u, 0u, 0u, 0u})
    Put32(avih, v);
  Bytes strh;
  PutId(strh, "vids");
  PutId(strh, "DIB ");
  for (int i = 0; i < 12; ++i) Put32(strh, 0);
  Bytes strf;
  // These fields add up to the 40 bytes declared in the first one, so the palette written next
  // starts exactly where the header says it ends.
  for (uint32_t v : {40u, uint32_t(s.width), uint32_t(s.height)}) Put32(strf, v);
  Put16(strf, 1);
  Put16(strf, uint16_t(s.bits));
  for (uint32_t v : {s.compression, 0u, 0u, 0u, uint32_t(s.bits == 8 ? s.paletteSize : 0), 0u}) Put32(strf, v);
  // Entry 0 is the background colour and entry i is the grey 0x101010 * i. The deeper formats
  // below write the same colours directly, so one set of expected values serves every depth.
  if (s.bits == 8)
    for (int i = 0; i < s.paletteSize; ++i) Put32(strf, i == 0 ? 0x00FF00FFu : uint32_t(0x101010 * i));
  Bytes movi;
  for (int f = 0; f < s.frames; ++f) {
    Bytes data;
    // The height is written as positive, which means bottom-up, so the last row goes first.
    for (int y = s.height - 1; y >= 0; --y) {
      Bytes row;
      for (int x = 0; x < s.width; ++x) {
        const uint8_t index = (x == 0 && y == 0) ? 0 : uint8_t(f + 1);
        if (s.bits == 8) {
          row.push_back(index);
        } else {
          const uint32_t c = index == 0 ? 0x00FF00FFu : uint32_t(0x101010 * index);
          // Blue goes out first. At 32 bits the fourth byte is the zero at the top of the colour.
          for (int k = 0; k < s.bits / 8; ++k) row.push_back(uint8_t(c >> (8 * k)));
        }
      }
      // Fills the row with zeros up to the stride.
      row.resize(stride);
      data.insert(data.end(), row.begin(), row.end());
    }
    Bytes c = Chunk("00db", data);
    movi.insert(movi.end(), c.begin(), c.end());
  }
  Bytes hdrl = Chunk("avih", avih), strl = Chunk("strh", strh), sf = Chunk("strf", strf);
  strl.insert(strl.end(), sf.begin(), sf.end());
  Bytes sl = List("strl", strl);
  hdrl.insert(hdrl.end(), sl.begin(), sl.end());
  Bytes body;
  PutId(body, "AVI ");
  for (const Bytes& part : {List("hdrl", hdrl), List("movi", movi)}) body.insert(body.end(), part.begin(), part.end());
  Bytes riff;
  PutId(riff, "RIFF");
  Put32(riff, uint32_t(body.size()));
  riff.insert(riff.end(), body.begin(), body.end());
  return riff;
}

// Gives the offset of the first match, which is the start of a chunk's header: its size is at +4
// to +7 and its data begins at +8.
size_t Find(const Bytes& b, const char* four) {
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (std::memcmp(b.data() + i, four, 4) == 0) return i;
  return std::string::npos;
}

// The same picture must come out of all three depths. The pixels checked are corners and an early
// column, which would differ if the rows were read upside down.
TEST(AviClip, FramesAreReadTopDownInTheirPaletteColours) {
  for (int bits : {8, 24, 32}) {
    SCOPED_TRACE(bits);
    ClipSpec spec;
    spec.bits = bits;
    plat::user::AviClip clip;
    const Bytes b = MakeClip(spec);
    ASSERT_TRUE(plat::user::ParseAviClip(b.data(), b.size(), &clip));
    EXPECT_EQ(clip.width, 6);
    EXPECT_EQ(clip.height, 4);
    EXPECT_EQ(clip.frameMs, 50u);
    ASSERT_EQ(clip.frames.size(), 3u);
    EXPECT_EQ(clip.frames[0][0], 0xFF00FFu);                 // top-left: the background
    EXPECT_EQ(clip.frames[2][1], 0x303030u);                 // frame 2 in index 3
    EXPECT_EQ(clip.frames[1][6 * 4 - 1], 0x202020u);         // bottom-right of frame 1
  }
}

// Each case spoils one thing in a clip that is otherwise well formed. The output must stay empty
// too, since a caller could otherwise show half a clip.
TEST(AviClip, DamagedOrUnsupportedClipsAreRefused) {
  const Bytes good = MakeClip(ClipSpec{});
  struct Case {
    const char* what;
    std::function<Bytes()> make;
  };
  // Changes one setting of the default clip and builds it, for faults that lie in the header
  // values rather than in the bytes.
  auto spec = [](auto change) {
    ClipSpec s;
    change(s);
    return MakeClip(s);
  };
  const Case cases[] = {
      {"empty", [] { return Bytes{}; }},
      {"not a RIFF", [&] { Bytes b = good; b[0] = 'X'; return b; }},
      {"cut in its frames", [&] { Bytes b = good; b.resize(b.size() - 10); return b; }},
      {"RIFF size past the end", [&] { Bytes b = good; b[4] = 0xFF; b[5] = 0xFF; b[6] = 0xFF; return b; }},
      {"chunk size past its list", [&] { Bytes b = good; size_t at = Find(b, "strf"); b[at + 7] = 0x7F; return b; }},
      {"no frames", [&] { return spec([](ClipSpec& s) { s.frames = 0; }); }},
      {"run-length frames", [&] { return spec([](ClipSpec& s) { s.compression = 1; }); }},
      {"4-bit frames", [&] { return spec([](ClipSpec& s) { s.bits = 4; }); }},
      {"zero width", [&] { return spec([](ClipSpec& s) { s.width = 0; }); }},
      {"huge frames", [&] { return spec([](ClipSpec& s) { s.width = 100000; s.frames = 0; }); }},
      {"index past the palette", [&] { return spec([](ClipSpec& s) { s.paletteSize = 2; }); }},
      {"frame shorter than its rows",
       [&] {
         Bytes b = good;
         const size_t at = Find(b, "00db");
         // With one byte of padding the next chunk is read from the fifth data byte. Its size
         // comes from the bytes 01 01 01 01, which is 16843009 and runs far past the list.
         b[at + 4] = 3;  // declares 3 bytes; the rest reads as junk chunks
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes b = c.make();
    plat::user::AviClip clip;
    EXPECT_FALSE(plat::user::ParseAviClip(b.data(), b.size(), &clip));
    EXPECT_TRUE(clip.frames.empty());
  }
}

// A parent that paints its children's background green.
LRESULT CALLBACK GreenParent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Created once and shared by all parents; it must outlive each paint that uses the returned
  // handle, so it is not deleted.
  static HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  if (msg == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(green);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class AnimateControl : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCommonControls();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GreenParent;
    wc.lpszClassName = u"ZemraAnimParent";
    // SetUp runs for each test, so the class may exist already. The result is not checked; the
    // assertion on the window below shows whether the class can be used.
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"ZemraAnimParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/zemra-anim-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/clip.avi";
    const Bytes b = MakeClip(ClipSpec{});
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a test opens it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  void TearDown() override {
    DestroyWindow(parent_);
    // The file goes first, since rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  HWND Make(DWORD style) {
    // The control sits at (10, 10) in the parent, so its own pixel (0, 0) is the parent's (10,
    // 10). It is 40 by 30 until an opened clip resizes it.
    return CreateWindowExW(0, ANIMATE_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | style, 10, 10, 40, 30, parent_,
                           reinterpret_cast<HMENU>(INT_PTR(7)), nullptr, nullptr);
  }
  bool Open(HWND a, const std::string& path) {
    const std::u16string w = plat::Utf8ToUtf16(path);
    // A zero module makes the control take the name as a file path. The converted string lives
    // until SendMessageW returns.
    return SendMessageW(a, ACM_OPENW, 0, reinterpret_cast<LPARAM>(w.c_str())) != 0;
  }
  // The parent's picture, pixel (x, y) in its client coordinates.
  COLORREF Pixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 100, 60);
    HGDIOBJ old = SelectObject(dc, bm);
    PrintWindow(parent_, dc, 0);
    const COLORREF c = GetPixel(dc, x, y);
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return c;
  }
  HWND parent_ = nullptr;
  std::string dir_, path_;
};

// Pixel (11, 10) is the second pixel of the clip's top row, whose grey tells the frames apart:
// 0x10, 0x20 and 0x30 for frames 0, 1 and 2.
TEST_F(AnimateControl, PlaysItsFramesOnTheTimerAndStopsAfterItsPasses) {
  HWND a = Make(ACS_TRANSPARENT);
  ASSERT_TRUE(Open(a, path_));
  RECT r{};
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 6);  // the control takes the clip's size
  EXPECT_EQ(r.bottom, 4);
  // The background pixel shows the parent's colour; the rest frame 0.
  EXPECT_EQ(Pixel(10, 10), RGB(0, 200, 0));
  EXPECT_EQ(Pixel(11, 10), RGB(0x10, 0x10, 0x10));

  // Two passes over three frames take six ticks, or 300 ms: the three single steps below and the
  // final 150.
  EXPECT_EQ(SendMessageW(a, ACM_PLAY, 2, MAKELPARAM(0, 0xFFFF)), TRUE);
  EXPECT_EQ(SendMessageW(a, ACM_ISPLAYING, 0, 0), TRUE);
  plat::ui::AdvanceTime(50);
  EXPECT_EQ(Pixel(11, 10), RGB(0x20, 0x20, 0x20));
  plat::ui::AdvanceTime(50);
  EXPECT_EQ(Pixel(11, 10), RGB(0x30, 0x30, 0x30));
  plat::ui::AdvanceTime(50);  // the second pass begins
  EXPECT_EQ(Pixel(11, 10), RGB(0x10, 0x10, 0x10));
  plat::ui::AdvanceTime(150);  // its end: the last frame stays
  EXPECT_EQ(SendMessageW(a, ACM_ISPLAYING, 0, 0), FALSE);
  EXPECT_EQ(Pixel(11, 10), RGB(0x30, 0x30, 0x30));

  // Played for ever, it stops only when told.
  EXPECT_EQ(SendMessageW(a, ACM_PLAY, WPARAM(-1), MAKELPARAM(1, 2)), TRUE);
  // Twenty ticks, many times the length of the two-frame range.
  plat::ui::AdvanceTime(1000);
  EXPECT_EQ(SendMessageW(a, ACM_ISPLAYING, 0, 0), TRUE);
  EXPECT_EQ(SendMessageW(a, ACM_STOP, 0, 0), TRUE);
  EXPECT_EQ(SendMessageW(a, ACM_ISPLAYING, 0, 0), FALSE);
  DestroyWindow(a);
}

TEST_F(AnimateControl, AClipThatCannotBeOpenedPlaysNothing) {
  HWND a = Make(ACS_CENTER);
  EXPECT_FALSE(Open(a, dir_ + "/missing.avi"));
  // Nothing has been opened yet, so there are no frames to play.
  EXPECT_EQ(SendMessageW(a, ACM_PLAY, WPARAM(-1), MAKELPARAM(0, 0xFFFF)), FALSE);
  ASSERT_TRUE(Open(a, path_));
  RECT r{};
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 40);  // centred, the control keeps its size
  EXPECT_EQ(SendMessageW(a, ACM_PLAY, 1, MAKELPARAM(2, 1)), FALSE);  // from past to
  // The clip has frames 0 to 2, so 3 is one too far; only 0xFFFF is taken as "to the end".
  EXPECT_EQ(SendMessageW(a, ACM_PLAY, 1, MAKELPARAM(0, 3)), FALSE);  // past the last frame
  // A closed clip plays nothing.
  SendMessageW(a, ACM_OPENW, 0, 0);
  // The null name sent above closes the clip that was open, so a range that would otherwise be
  // valid is refused.
  EXPECT_EQ(SendMessageW(a, ACM_PLAY, 1, MAKELPARAM(0, 0xFFFF)), FALSE);
  DestroyWindow(a);
}

}  // namespace
