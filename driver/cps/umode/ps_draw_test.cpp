// Tab captions and tab backgrounds written as PostScript and rendered by
// Ghostscript: the pixels show where the strip and the caption land.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/kernel.h"
#include "ps_draw.h"
#include "render_state.h"

namespace {

struct Recorder final : IPrintOemDriverPS {
  std::string text;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverPS)) ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvWriteSPBuf(PDEVOBJ, PVOID b, DWORD n, DWORD* w) override {
    text.append(static_cast<const char*>(b), n);
    *w = n;
    return S_OK;
  }
};

constexpr int kPage = 600;  // square page, 72 dpi: one device pixel a point

// The short procedures the drawing code expects, and device pixels with y
// growing downward from the top left corner.
const char kProlog[] =
    "%!PS\n/ld {load def} bind def\n/N {newpath} def /M {moveto} def /I {lineto} def /- {rlineto} def\n"
    "/C {closepath} def /K {stroke} def /L {fill} def /Lw {setlinewidth} def /Lc {setlinecap} def\n"
    "/Lj {setlinejoin} def /: {gsave} def /; {grestore} def\n0 600 translate 1 -1 scale\n";

// A grey page rendered by Ghostscript, one byte a pixel (0 black).
struct Grey {
  std::vector<unsigned char> px;
  int at(int x, int y) const { return px[size_t(y) * kPage + size_t(x)]; }
};

Grey Render(const std::string& body) {
  static int n = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("ps_draw_test_" + std::to_string(getpid()) + "_" + std::to_string(n++));
  std::filesystem::create_directories(dir);
  const std::string ps = (dir / "page.ps").string(), pgm = (dir / "page.pgm").string();
  std::ofstream(ps) << kProlog << body << "\nshowpage\n";
  const std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r72 -g600x600 -sOutputFile='" + pgm +
                          "' '" + ps + "' >/dev/null 2>&1";
  Grey g;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << body;
  std::ifstream in(pgm, std::ios::binary);
  // The header's fields, past any comment lines.
  auto field = [&in]() {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  const std::string magic = field();
  const int w = std::atoi(field().c_str()), h = std::atoi(field().c_str());
  field();  // the largest value
  in.get();
  if (magic == "P5" && w == kPage && h == kPage) {
    g.px.resize(size_t(w) * h);
    in.read(reinterpret_cast<char*>(g.px.data()), std::streamsize(g.px.size()));
  } else {
    ADD_FAILURE() << "no page from Ghostscript";
    g.px.assign(size_t(kPage) * kPage, 255);
  }
  std::filesystem::remove_all(dir);
  return g;
}

std::vector<BYTE> Settings72() {
  std::vector<BYTE> b(kOemDevSize);
  auto* s = reinterpret_cast<OEMDEV*>(b.data());
  s->nResoH = s->nResoV = 72;
  return b;
}

void SetText(WCHAR* to, const char16_t* text) {
  for (int i = 0; text[i]; ++i) to[i] = text[i];
}

// The white strip lands where the tab side and direction put it: inside
// white, just outside still black.
TEST(TabDrawing, BackgroundStripIsWhiteWhereTheTabsAre) {
  // Paper 2000 x 1000 tenths of a millimetre, tabs 12.7 mm wide, strip
  // 25.5 mm: at 72 dpi 567 x 283 pixels, tab width 36, strip 72.
  const TabGeometry tab{9, 2000, 1000, 127, 5, 0, 0, 0, 0};
  struct Case {
    bool vertical, side;
    int x, y, w, h;  // the white rectangle expected, origin (10, 20)
  } cases[] = {
      {false, false, 10, 479, 283, 72},
      {false, true, 10, 56, 283, 72},
      {true, false, 46, 20, 72, 283},
  };
  auto settings = Settings72();
  for (const auto& c : cases) {
    Recorder r;
    DEVOBJ dev{};
    PsOut out(&dev, &r);
    FillTabBackground(out, reinterpret_cast<OEMDEV*>(settings.data()), 10, 20, tab, c.vertical, c.side, 255);
    EXPECT_EQ(r.text.rfind("\n:\n", 0), 0u) << r.text;  // inside its own graphics state
    const Grey g = Render("0 0 600 600 rectfill\n" + r.text + "0 0 5 5 rectfill\n");
    const std::string what = "vertical " + std::to_string(c.vertical) + " side " + std::to_string(c.side);
    EXPECT_EQ(g.at(c.x + 2, c.y + 2), 255) << what;
    EXPECT_EQ(g.at(c.x + c.w - 3, c.y + c.h - 3), 255) << what;
    EXPECT_EQ(g.at(c.x + c.w / 2, c.y + c.h / 2), 255) << what;
    EXPECT_EQ(g.at(c.x - 3, c.y + c.h / 2), 0) << what;
    EXPECT_EQ(g.at(c.x + c.w + 2, c.y + c.h / 2), 0) << what;
    EXPECT_EQ(g.at(c.x + c.w / 2, c.y - 3), 0) << what;
    EXPECT_EQ(g.at(c.x + c.w / 2, c.y + c.h + 2), 0) << what;
    // The white colour stays inside the strip's graphics state.
    EXPECT_EQ(g.at(2, 2), 0) << what;
  }
}

struct Ink {
  int left = kPage, right = -1, top = kPage, bottom = -1;
};
Ink InkOf(const Grey& g) {
  Ink k;
  for (int y = 0; y < kPage; ++y)
    for (int x = 0; x < kPage; ++x)
      if (g.at(x, y) < 128) {
        k.left = std::min(k.left, x), k.right = std::max(k.right, x);
        k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y);
      }
  return k;
}

// The caption is placed in the tab area (x 10..576, y 20..302 here) by its
// alignments: centred, left and bottom, right and top; lines stack.
TEST(TabDrawing, CaptionLandsWhereItsAlignmentPutsIt) {
  const TabGeometry tab{9, 1127, 2000, 127, 1, 0, 0, 0, 0};
  struct Range {
    int lo, hi;
  };
  struct Case {
    const char16_t* text;
    int alignH, alignV;
    Range left, right, top, bottom;
  } cases[] = {
      {u"TAB", 1, 1, {255, 280}, {305, 330}, {140, 165}, {160, 185}},
      {u"TAB", 0, 0, {10, 14}, {40, 80}, {270, 295}, {295, 303}},
      {u"TAB", 2, 2, {500, 560}, {570, 577}, {20, 40}, {40, 49}},
      {u"TAB\r\n\r\nX", 1, 1, {255, 280}, {305, 330}, {105, 135}, {180, 215}},
  };
  auto settings = Settings72();
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  for (const auto& c : cases) {
    TabCaption caption{};
    SetText(caption.text, c.text);
    SetText(caption.face, u"DejaVu Sans");
    caption.direction = 2;
    caption.alignH = c.alignH;
    caption.alignV = c.alignV;
    caption.style = 1;
    caption.size = 24;
    Recorder r;
    DEVOBJ dev{};
    PsOut out(&dev, &r);
    EXPECT_NE(DrawTabText(out, dc, reinterpret_cast<OEMDEV*>(settings.data()), 10, 20, 2, false, tab, caption), 0);
    const Ink k = InkOf(Render(r.text));
    const std::string what = "align " + std::to_string(c.alignH) + "/" + std::to_string(c.alignV) + " ink " +
                             std::to_string(k.left) + ".." + std::to_string(k.right) + " x " +
                             std::to_string(k.top) + ".." + std::to_string(k.bottom);
    EXPECT_TRUE(k.left >= c.left.lo && k.left <= c.left.hi) << what;
    EXPECT_TRUE(k.right >= c.right.lo && k.right <= c.right.hi) << what;
    EXPECT_TRUE(k.top >= c.top.lo && k.top <= c.top.hi) << what;
    EXPECT_TRUE(k.bottom >= c.bottom.lo && k.bottom <= c.bottom.hi) << what;
  }
  // A list without tabs has no area: nothing is drawn.
  TabGeometry none = tab;
  none.tabsPerSet = 0;
  TabCaption caption{};
  SetText(caption.text, u"TAB");
  SetText(caption.face, u"DejaVu Sans");
  caption.direction = 2, caption.alignH = caption.alignV = 1, caption.size = 24;
  Recorder r;
  DEVOBJ dev{};
  PsOut out(&dev, &r);
  EXPECT_EQ(DrawTabText(out, dc, reinterpret_cast<OEMDEV*>(settings.data()), 10, 20, 2, false, none, caption), 0);
  EXPECT_EQ(r.text, "");
  ReleaseDC(nullptr, dc);
}

// The caption and its settings come from a list row, the tab geometry from
// the list's tab settings.
TEST(TabDrawing, CaptionAndGeometryReadFromTheList) {
  std::vector<BYTE> list(82);
  const INT32 geometry[9] = {1, 2159, 2794, 127, 5, 10, 12, 2, 3};
  std::memcpy(list.data() + 46, geometry, sizeof geometry);
  const TabGeometry g = ReadTabGeometry(list.data());
  EXPECT_EQ(g.paperWidth, 2159);
  EXPECT_EQ(g.tabsPerSet, 5);
  EXPECT_EQ(g.margin2, 12);
  EXPECT_EQ(g.position, 3);

  std::vector<BYTE> row(574);
  const char16_t text[] = u"Ch 1\r\nIntro";
  std::memcpy(row.data() + 86, text, sizeof text);
  // Where the settings file puts them: TabText.nTabPos 472, .nOrient 476,
  // .nPositionV 480, .nPositionH 484, .szFontName 488, .nStyle 552,
  // .dwSize 556, .nRealTabPos 560.
  const INT32 values[] = {4, 1, 0, 2};
  std::memcpy(row.data() + 472, values, sizeof values);
  std::memcpy(row.data() + 488, u"DejaVu Serif", 24);
  const INT32 style = 3, size = 14, realPosition = 4;
  std::memcpy(row.data() + 552, &style, 4);
  std::memcpy(row.data() + 556, &size, 4);
  std::memcpy(row.data() + 560, &realPosition, 4);
  const TabCaption c = ReadTabCaption(row.data());
  EXPECT_EQ(std::u16string(c.text), u"Ch 1\r\nIntro");
  EXPECT_EQ(std::u16string(c.face), u"DejaVu Serif");
  EXPECT_EQ(c.direction, 1);
  EXPECT_EQ(c.alignH, 2);
  EXPECT_EQ(c.alignV, 0);
  EXPECT_EQ(c.style, 3);
  EXPECT_EQ(c.size, 14);
}

}  // namespace
