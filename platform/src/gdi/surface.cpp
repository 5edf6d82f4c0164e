// Pixel buffers in the DIB layouts, and regions as banded rectangle lists.
#include <algorithm>
#include <climits>
#include <cstring>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

// Stores pixels at 1, 4, 8, 16, 24 or 32 bits and holds regions as lists of rectangles. A surface
// owns a zeroed buffer, and at 8 bits or fewer it also gets a palette. Pixel values travel in the
// surface's own format: reads and writes use raw values, and a colour becomes 0xRRGGBB or returns
// from it through a separate conversion, so copying between formats means read, convert to RGB,
// convert from RGB, write. Regions use half-open rectangles, and combining two of them rebuilds
// the result band by band from top to bottom.
std::shared_ptr<Surface> Surface::Make(int w, int h, int bpp, bool topDown) {
  auto s = std::make_shared<Surface>();
  s->w = w;
  s->h = h;
  s->bpp = bpp;
  s->topDown = topDown;
  s->stride = StrideFor(w, bpp);
  s->own.assign(static_cast<size_t>(s->stride) * static_cast<size_t>(h), 0);
  s->bits = s->own.empty() ? nullptr : s->own.data();
  if (bpp <= 8) s->DefaultPalette();
  return s;
}

void Surface::DefaultPalette() {
  int n = 1 << bpp;
  pal.assign(static_cast<size_t>(n), RGBQUAD{0, 0, 0, 0});
  if (bpp == 1) {
    pal[1] = RGBQUAD{255, 255, 255, 0};
  } else if (bpp == 4) {
    static const BYTE c[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The table is in red, green, blue order while RGBQUAD starts with blue, hence the reversed
    // indices.
    for (int i = 0; i < 16; ++i) pal[i] = RGBQUAD{c[i][2], c[i][1], c[i][0], 0};
  } else {
    // 6x6x6 colour cube followed by a grey ramp.
    int i = 0;
    // Blue varies fastest, so a cube colour sits at 36 * r + 6 * g + b. Steps of 51 take levels 0
    // to 5 from 0 to 255.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          pal[i++] = RGBQUAD{static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0};
    for (; i < 256; ++i) {
      // The 40 entries left after the 216 of the cube run from black to white: index 216 gives 0,
      // 217 gives 6 and 255 gives 255.
      BYTE v = static_cast<BYTE>((i - 216) * 255 / 39);
      pal[i] = RGBQUAD{v, v, v, 0};
    }
  }
}

// Returns the raw value, a palette index at 8 bits or fewer, which needs ToRgb to become a colour.
// No bounds are checked here, so x and y must lie inside the surface.
uint32_t Surface::Get(int x, int y) const {
  const uint8_t* r = Row(y);
  switch (bpp) {
    case 32: {
      uint32_t v;
      std::memcpy(&v, r + x * 4, 4);
      return v & 0x00FFFFFF;
    }
    case 24:
      return r[x * 3] | (r[x * 3 + 1] << 8) | (r[x * 3 + 2] << 16);
    case 16: {
      uint16_t v = static_cast<uint16_t>(r[x * 2] | (r[x * 2 + 1] << 8));
      return v;
    }
    case 8:
      return r[x];
    case 4:
      // The leftmost pixel is in the high bits of a byte. At 4 bits x = 5 is the low half of byte
      // 2; at 1 bit x = 10 is bit 5 of byte 1.
      return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 1:
      return (r[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return 0;
}

void Surface::Set(int x, int y, uint32_t v) {
  uint8_t* r = Row(y);
  switch (bpp) {
    case 32: {
      uint32_t old;
      std::memcpy(&old, r + x * 4, 4);
      // The top byte already in memory is kept, so drawing through Set leaves it as it was; Get
      // masks it off.
      v = (v & 0x00FFFFFF) | (old & 0xFF000000);
      std::memcpy(r + x * 4, &v, 4);
      break;
    }
    case 24:
      r[x * 3] = static_cast<uint8_t>(v);
      r[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
      r[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
      break;
    case 16:
      r[x * 2] = static_cast<uint8_t>(v);
      r[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case 8:
      r[x] = static_cast<uint8_t>(v);
      break;
    case 4: {
      uint8_t& b = r[x >> 1];
      // Two pixels share the byte, so the neighbour's half has to be carried over.
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
      break;
    }
    case 1: {
      uint8_t& b = r[x >> 3];
      uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
      b = (v & 1) ? (b | m) : (b & ~m);
      break;
    }
  }
}

uint32_t Surface::ToRgb(uint32_t v) const {
  if (bpp <= 8) {
    if (v >= pal.size()) return 0;
    const RGBQUAD& q = pal[v];
    return (q.rgbRed << 16) | (q.rgbGreen << 8) | q.rgbBlue;
  }
  if (bpp == 16) {
    uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    // Copying the top bits of each 5-bit channel into its low bits stretches it to the full range:
    // 31 becomes 255 and 16 becomes 132. FromRgb shifts these back to 31 and 16.
    return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
  }
  return v & 0x00FFFFFF;
}

uint32_t Surface::FromRgb(uint32_t rgb) const {
  if (bpp <= 8) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // With greyRamp set, the weighted brightness is itself the index and the palette is not
    // searched. The weights add up to 100, so white gives 255.
    if (greyRamp) return uint32_t((30 * r + 59 * g + 11 * b) / 100);
    uint32_t best = 0;
    long bestD = LONG_MAX;
    for (uint32_t i = 0; i < pal.size(); ++i) {
      long dr = pal[i].rgbRed - r, dg = pal[i].rgbGreen - g, db = pal[i].rgbBlue - b;
      long d = dr * dr + dg * dg + db * db;
      // The strict comparison lets the lowest index win a tie. In the default 8-bit palette black
      // is at 0 and at 216, and 0 is returned.
      if (d < bestD) {
        bestD = d;
        best = i;
        if (d == 0) break;
      }
    }
    return best;
  }
  if (bpp == 16) return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
  return rgb & 0x00FFFFFF;
}

std::shared_ptr<Bitmap> MakeBitmap(int w, int h, int bpp, bool topDown) {
  auto b = std::make_shared<Bitmap>();
  b->type = OBJ_BITMAP;
  b->surf = Surface::Make(w, h, bpp, topDown);
  return b;
}

// -------------------------------------------------------------- regions
Rgn Rgn::FromRect(const RECT& r) {
  Rgn g;
  // Swapped corners are put in order first; a rectangle without width or height then yields an
  // empty region.
  RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
  if (n.right > n.left && n.bottom > n.top) g.rects.push_back(n);
  return g;
}

RECT Rgn::Box() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  // Starting from a real rectangle keeps the origin out of the box when the region lies away from
  // it.
  RECT b = rects[0];
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void Rgn::Offset(int dx, int dy) {
  for (RECT& r : rects) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

bool Rgn::Contains(int x, int y) const {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

namespace {

// X intervals of a region inside the band [y0, y1) (the region's rectangles
// are banded, so every rectangle either covers the band or misses it).
std::vector<std::pair<LONG, LONG>> BandSpans(const Rgn& g, LONG y0, LONG y1) {
  std::vector<std::pair<LONG, LONG>> s;
  for (const RECT& r : g.rects)
    if (r.top <= y0 && r.bottom >= y1) s.emplace_back(r.left, r.right);
  // Sorting by left edge lets one pass merge spans. Touching ones merge too: (0,5) and (5,9)
  // become (0,9), so equal coverage has one form and can be compared.
  std::sort(s.begin(), s.end());
  std::vector<std::pair<LONG, LONG>> m;
  for (auto& iv : s) {
    if (!m.empty() && iv.first <= m.back().second)
      m.back().second = std::max(m.back().second, iv.second);
    else
      m.push_back(iv);
  }
  return m;
}

bool Inside(const std::vector<std::pair<LONG, LONG>>& s, LONG x) {
  for (auto& iv : s)
    if (x >= iv.first && x < iv.second) return true;
  return false;
}

}  // namespace

Rgn Rgn::Combine(const Rgn& a, const Rgn& b, int mode) {
  if (mode == RGN_COPY) return a;
  std::vector<LONG> ys;
  for (const RECT& r : a.rects) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  for (const RECT& r : b.rects) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  // Cutting at every top and bottom of both regions means no rectangle ends inside a band, as
  // BandSpans requires. Rectangles with y 0 to 10 and 5 to 15 give bands 0-5, 5-10 and 10-15.
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Rgn out;
  std::vector<std::pair<LONG, LONG>> prevSpans;
  size_t prevStart = 0;
  LONG prevBottom = INT32_MIN;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    auto sa = BandSpans(a, y0, y1), sb = BandSpans(b, y0, y1);
    std::vector<LONG> xs;
    for (auto& iv : sa) {
      xs.push_back(iv.first);
      xs.push_back(iv.second);
    }
    for (auto& iv : sb) {
      xs.push_back(iv.first);
      xs.push_back(iv.second);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<std::pair<LONG, LONG>> spans;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      // Membership cannot change between two neighbouring cuts, so testing the left one settles
      // the whole piece. A mode other than AND, OR or XOR acts as a minus b.
      bool ia = Inside(sa, xs[k]), ib = Inside(sb, xs[k]);
      bool in = mode == RGN_AND ? (ia && ib) : mode == RGN_OR ? (ia || ib) : mode == RGN_XOR ? (ia != ib) : (ia && !ib);
      if (!in) continue;
      // Pieces split only by an edge of the other region are joined again: (0,10) OR (5,15) is cut
      // into three pieces and ends as (0,15).
      if (!spans.empty() && spans.back().second == xs[k])
        spans.back().second = xs[k + 1];
      else
        spans.emplace_back(xs[k], xs[k + 1]);
    }
    if (spans.empty()) {
      // A gap ends the run, so equal spans below it start new rectangles.
      prevSpans.clear();
      prevBottom = INT32_MIN;
      continue;
    }
    // Coalesce with the band above when it has the same spans.
    if (prevBottom == y0 && spans == prevSpans) {
      for (size_t k = prevStart; k < out.rects.size(); ++k) out.rects[k].bottom = y1;
    } else {
      // prevStart marks where the latest band's rectangles begin. It stays put while bands
      // coalesce, so a third equal band can stretch the same rectangles.
      prevStart = out.rects.size();
      for (auto& iv : spans) out.rects.push_back(RECT{iv.first, y0, iv.second, y1});
      prevSpans = spans;
    }
    prevBottom = y1;
  }
  return out;
}

}  // namespace plat::gdi
