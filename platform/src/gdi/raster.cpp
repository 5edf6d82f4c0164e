// The rasteriser: spans through binary and ternary raster operations, polygon
// fills with the two fill modes, cosmetic (styled, one pixel) and geometric
// (wide, capped and joined) lines, and curve flattening.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

// Turns shapes into pixels on a DC's target surface. Rectangles, polygons and lines are all
// reduced to horizontal spans that exclude their right end, and Raster::Span clips them, records
// drawing bounds and combines paint with destination through Rop2 or Rop3. Polygon fills and wide
// strokes reach it through ScanConvert, thin lines through CosmeticLine and Plot. FlattenBezier
// and EllipsePoints turn curves into the point lists these take, and PenPaint and BrushPaint turn
// pens and brushes into the Paint that spans carry.
uint32_t Rop2(int rop2, uint32_t p, uint32_t d) {
  switch (rop2) {
    case R2_COPYPEN:
      return p;
    case R2_XORPEN:
      return p ^ d;
    case R2_NOP:
      return d;
    case R2_BLACK:
      return 0;
    case R2_WHITE:
      return ~0u;
    case R2_NOT:
      return ~d;
    case R2_MASKPEN:
      return p & d;
    case R2_MERGEPEN:
      return p | d;
  }
  // The code less one is a truth table: bit i holds the result for pen = bit 1 of i and
  // destination = bit 0. R2_MASKNOTPEN is 3, so the table is 2, only bit 1 is set, and the result
  // is ~p & d.
  uint32_t code = static_cast<uint32_t>(rop2 - 1) & 15, r = 0;
  for (int i = 0; i < 4; ++i)
    if (code & (1u << i)) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  return r;
}

// Bits 16 to 23 of the operation are its truth table; the common codes are answered directly. The
// result may have bits set beyond the surface's depth, so the caller masks it.
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t code = (rop >> 16) & 0xFF;
  switch (code) {
    case 0xCC:
      return s;
    case 0x88:
      return s & d;
    case 0x66:
      return s ^ d;
    case 0xEE:
      return s | d;
    case 0xF0:
      return p;
    case 0x5A:
      return p ^ d;
    case 0x55:
      return ~d;
    case 0x00:
      return 0;
    case 0xFF:
      return ~0u;
    case 0x33:
      return ~s;
    case 0xC0:
      return p & s;
    case 0xAA:
      return d;
  }
  uint32_t r = 0;
  // Bit i stands for pattern, source and destination as bits 2, 1 and 0 of i. Code 0x22 has bits 1
  // and 5 set, which differ only in the pattern, so the result is ~s & d.
  for (int i = 0; i < 8; ++i)
    if (code & (1u << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

// The clip is taken once, here, so a later change to the DC's clip needs a new Raster. A DC that
// has no surface but accumulates bounds still needs it.
Raster::Raster(Dc* dc) : dc_(dc), surf_(dc->Target()) {
  if (surf_ || dc->accumBounds) clip_ = dc->EffectiveClip();
}

uint32_t Raster::NativeOf(COLORREF c) const {
  if (!surf_) return 0;
  if (surf_->bpp == 1) {
    // On a monochrome surface a colour maps to black or white by its
    // intensity; the DC's background colour is always white.
    if ((c & 0xFFFFFF) == (dc_->s.bkColor & 0xFFFFFF)) return 1;
    // The weights add up to 100, so white gives 25500 and 12750 is the halfway point: pure green
    // (15045) becomes 1, pure red (7650) becomes 0.
    int lum = GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11;
    return lum >= 12750 ? 1 : 0;
  }
  return surf_->FromRgb(RgbOf(c));
}

namespace {

const uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0xFF},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

}  // namespace

// Gives the native value of the paint at one device pixel. It sets skip only for the gaps of a
// hatch on a transparent background, where the destination must stay as it is. Any kind other than
// Color needs a brush, which is why Span turns Paint::None away first.
uint32_t Raster::PaintPixel(const Paint& p, int x, int y, bool* skip) const {
  *skip = false;
  if (p.kind == Paint::Color) return p.native;
  const Brush* b = p.brush;
  int bx = x - dc_->s.brushOrg.x, by = y - dc_->s.brushOrg.y;
  if (b->style == BS_HATCHED) {
    int h = b->hatch < 0 || b->hatch > 5 ? 0 : b->hatch;
    // The high bit is the leftmost pixel. Masking with 7 also wraps negative offsets (-1 becomes
    // 7), so the hatch runs on unbroken left of and above the brush origin.
    bool on = (kHatch[h][by & 7] >> (7 - (bx & 7))) & 1;
    if (on) return NativeOf(b->color);
    if (dc_->s.bkMode != OPAQUE) {
      *skip = true;
      return 0;
    }
    return NativeOf(dc_->s.bkColor);
  }
  if (b->pattern && b->pattern->w > 0 && b->pattern->h > 0) {
    const Surface& ps = *b->pattern;
    // The remainder of a negative number is negative in C++, hence the second step: offset -3 in a
    // pattern 8 wide gives -3, then 5.
    int px = ((bx % ps.w) + ps.w) % ps.w, py = ((by % ps.h) + ps.h) % ps.h;
    uint32_t v = ps.Get(px, py);
    // A monochrome BS_PATTERN brush has no colours of its own: set bits take the DC's background
    // colour, clear bits its text colour.
    if (ps.bpp == 1 && b->style == BS_PATTERN) return NativeOf(v ? dc_->s.bkColor : dc_->s.textColor);
    return surf_ ? surf_->FromRgb(ps.ToRgb(v)) : 0;
  }
  return NativeOf(b->color);
}

// Draws row y from x0 up to but not including x1, once per clip rectangle it meets. The rectangles
// must not overlap, or an XOR paint would cancel itself in the shared pixels.
void Raster::Span(int y, int x0, int x1, const Paint& p) {
  if (p.kind == Paint::None || x1 <= x0) return;
  for (const RECT& c : clip_.rects) {
    if (y < c.top || y >= c.bottom) continue;
    int a = std::max<int>(x0, c.left), b = std::min<int>(x1, c.right);
    if (a >= b) continue;
    // Bounds are passed with inclusive edges: x 10 to 14 on row 20 is recorded as 10, 20, 13, 20.
    // This comes before the surface test so that a DC without a surface still gathers bounds.
    if (dc_->accumBounds) dc_->AddBounds(RECT{a, y, b - 1, y});
    if (!surf_) continue;
    Surface& s = *surf_;
    uint32_t mask = s.Mask();
    // Plain copying of one colour at 32 bits needs no read through Get and keeps the destination's
    // top byte.
    if (s.bpp == 32 && p.kind == Paint::Color && p.rop3 == 0 && p.rop2 == R2_COPYPEN) {
      uint32_t* row = reinterpret_cast<uint32_t*>(s.Row(y));
      for (int x = a; x < b; ++x) row[x] = (row[x] & 0xFF000000) | p.native;
      continue;
    }
    for (int x = a; x < b; ++x) {
      bool skip;
      uint32_t pv = PaintPixel(p, x, y, &skip);
      if (skip) continue;
      uint32_t d = s.Get(x, y);
      // A zero rop3 means that rop2 applies. BLACKNESS still works as a rop3, because its full
      // code 0x00000042 is not zero. The source operand is always 0 here, so only pattern and
      // destination count.
      uint32_t r = p.rop3 ? Rop3(p.rop3, pv, 0, d) : Rop2(p.rop2, pv, d);
      s.Set(x, y, r & mask);
    }
  }
}

void Raster::Plot(int x, int y, const Paint& p) { Span(y, x, x + 1, p); }

// Accepts edges in either order. Rows are limited to the clip's box first, so a huge rectangle
// costs no more than the visible rows; Span does the exact clipping.
void Raster::FillRect(RECT r, const Paint& p) {
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  RECT box = clip_.Box();
  int y0 = std::max<int>(r.top, box.top), y1 = std::min<int>(r.bottom, box.bottom);
  for (int y = y0; y < y1; ++y) Span(y, r.left, r.right, p);
}

// Samples at pixel centres: row y is tested at y + 0.5, the edges crossing that line are sorted by
// x, and the crossings are paired into spans. All polygons share one edge list, so fillMode also
// decides what happens where they overlap. Each polygon is closed implicitly.
void ScanConvert(const std::vector<std::vector<std::pair<double, double>>>& polys, int fillMode, const RECT& box,
                 const std::function<void(int, int, int)>& span) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double ymin = 1e18, ymax = -1e18;
  for (const auto& poly : polys) {
    size_t n = poly.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      auto a = poly[i], b = poly[(i + 1) % n];
      // One NaN or infinite coordinate drops the whole fill, since neither the sorting nor the
      // conversions to int could cope with it.
      if (!std::isfinite(a.first) || !std::isfinite(a.second) || !std::isfinite(b.first) || !std::isfinite(b.second))
        return;
      // A horizontal edge never crosses a sample line and would divide by zero in the x formula
      // below.
      if (a.second == b.second) continue;
      Edge e{a.first, a.second, b.first, b.second, 1};
      if (e.y0 > e.y1) {
        std::swap(e.x0, e.x1);
        std::swap(e.y0, e.y1);
        e.dir = -1;
      }
      edges.push_back(e);
      ymin = std::min(ymin, e.y0);
      ymax = std::max(ymax, e.y1);
    }
  }
  if (edges.empty()) return;
  // The first row is the first whose centre is at or below the top edge: a shape from y 2.0 to 5.0
  // gives rows 2, 3 and 4.
  int y0 = static_cast<int>(std::max<double>(std::ceil(ymin - 0.5), box.top));
  int y1 = static_cast<int>(std::min<double>(std::ceil(ymax - 0.5), box.bottom));
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  std::vector<std::pair<double, int>> xs;
  // Holds pointers into edges, which must not grow or be reordered from here on.
  std::vector<const Edge*> active;
  size_t next = 0;
  // The same centre rule for columns, used for both ends of a span, so shapes sharing an edge
  // neither overlap nor leave a gap. Clamping happens in double because a far-off coordinate would
  // not fit an int.
  auto px = [&](double x) {
    double c = std::ceil(x - 0.5);
    return static_cast<int>(std::clamp(c, static_cast<double>(box.left), static_cast<double>(box.right)));
  };
  for (int y = y0; y < y1; ++y) {
    double yc = y + 0.5;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
    xs.clear();
    size_t keep = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      const Edge* e = active[i];
      // An edge counts while y0 <= yc < y1, so a vertex exactly on a sample line is counted once
      // where one edge ends and the next begins. Rows only go down, so a finished edge can be
      // dropped for good.
      if (e->y1 <= yc) continue;
      active[keep++] = e;
      double x = e->x0 + (yc - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0);
      xs.emplace_back(x, e->dir);
    }
    active.resize(keep);
    std::sort(xs.begin(), xs.end());
    if (fillMode == WINDING) {
      int wind = 0;
      double startX = 0;
      for (size_t i = 0; i < xs.size(); ++i) {
        int before = wind;
        wind += xs[i].second;
        // A span opens when the winding number leaves zero and closes when it returns. Two
        // overlapping shapes of the same direction run 0, 1, 2, 1, 0 and give one span.
        if (before == 0 && wind != 0) startX = xs[i].first;
        if (before != 0 && wind == 0) {
          int a = px(startX), b = px(xs[i].first);
          if (a < b) span(y, a, b);
        }
      }
    } else {
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        int a = px(xs[i].first), b = px(xs[i + 1].first);
        if (a < b) span(y, a, b);
      }
    }
  }
}

void Raster::FillPolys(const std::vector<std::vector<std::pair<double, double>>>& polys, int fillMode,
                       const Paint& p) {
  if (p.kind == Paint::None) return;
  ScanConvert(polys, fillMode, clip_.Box(), [&](int y, int a, int b) { Span(y, a, b, p); });
}

// Walks from the first rounded point towards the second and leaves the last pixel out: (0,0) to
// (3,0) plots x 0, 1 and 2. Joined segments therefore do not plot their shared vertex twice, which
// would undo an XOR pen. A line of zero length draws nothing. The caller keeps styleCount across
// segments so the dashes continue around corners.
void Raster::CosmeticLine(double fx0, double fy0, double fx1, double fy1, const Paint& p, const Pen& pen,
                          int* styleCount) {
  int x0 = static_cast<int>(std::lround(fx0)), y0 = static_cast<int>(std::lround(fy0));
  int x1 = static_cast<int>(std::lround(fx1)), y1 = static_cast<int>(std::lround(fy1));
  static const DWORD dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6}, dashdotdot[] = {9, 3, 3, 3, 3, 3},
                     alt[] = {1, 1};
  const DWORD* pat = nullptr;
  size_t np = 0;
  switch (pen.Kind()) {
    case PS_DASH:
      pat = dash, np = 2;
      break;
    case PS_DOT:
      pat = dot, np = 2;
      break;
    case PS_DASHDOT:
      pat = dashdot, np = 4;
      break;
    case PS_DASHDOTDOT:
      pat = dashdotdot, np = 6;
      break;
    case PS_ALTERNATE:
      pat = alt, np = 2;
      break;
    case PS_USERSTYLE:
      if (!pen.dashes.empty()) pat = pen.dashes.data(), np = pen.dashes.size();
      break;
  }
  DWORD period = 0;
  for (size_t i = 0; i < np; ++i) period += pat[i];
  // A style without any length would divide by zero below, so it is drawn solid.
  if (period == 0) pat = nullptr;
  // Gaps are painted in the background colour when the mode is OPAQUE; otherwise Paint::None makes
  // Span ignore them while the style count still advances.
  Paint gap = p;
  if (pat) {
    if (dc_->s.bkMode == OPAQUE) {
      gap.kind = Paint::Color;
      gap.native = NativeOf(dc_->s.bkColor);
    } else {
      gap.kind = Paint::None;
    }
  }
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // Bound the walk: a line never needs more steps than its longer side.
  long steps = std::max(dx, -dy);
  if (steps > 1 << 20) steps = 1 << 20;
  for (long k = 0; k < steps; ++k) {
    if (pat) {
      // Even entries draw and odd ones are gaps. With PS_DASH the period is 24, so count 20 falls
      // past the first 18 into entry 1, a gap.
      DWORD pos = static_cast<DWORD>(*styleCount) % period, acc = 0;
      bool on = true;
      for (size_t i = 0; i < np; ++i) {
        acc += pat[i];
        if (pos < acc) {
          on = (i % 2) == 0;
          break;
        }
      }
      ++*styleCount;
      Plot(x0, y0, on ? p : gap);
    } else {
      Plot(x0, y0, p);
    }
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

namespace {

using Pt = std::pair<double, double>;
using Poly = std::vector<Pt>;

// Reverses a polygon whose doubled signed area is negative. With all pieces of a stroke turning
// the same way, their overlaps add up in the WINDING fill instead of cancelling into holes.
void Orient(Poly* p) {
  double a = 0;
  for (size_t i = 0; i < p->size(); ++i) {
    const Pt& u = (*p)[i];
    const Pt& v = (*p)[(i + 1) % p->size()];
    a += u.first * v.second - v.first * u.second;
  }
  if (a < 0) std::reverse(p->begin(), p->end());
}

void Disc(double cx, double cy, double r, std::vector<Poly>* out) {
  Poly c;
  EllipsePoints(cx, cy, r, r, 0, 2 * M_PI, &c);
  Orient(&c);
  out->push_back(std::move(c));
}

}  // namespace

// A wide stroke is collected as one quad per segment plus discs and join pieces, then filled in a
// single pass. Each pixel is thus painted once even where pieces overlap, which matters for raster
// operations such as XOR.
void Raster::StrokePoly(const std::vector<std::pair<double, double>>& ptsIn, bool closed, const Pen& pen,
                        double widthDev) {
  if (pen.Kind() == PS_NULL || ptsIn.empty()) return;
  Paint p;
  p.kind = Paint::Color;
  p.native = NativeOf(pen.dcPen ? dc_->s.dcPenColor : pen.color);
  p.rop2 = dc_->s.rop2;
  std::vector<Pt> pts;
  // Repeated points are dropped so that segments have a direction. If one point remains, a wide
  // pen draws a dot with round caps and nothing with the others.
  for (const Pt& q : ptsIn)
    if (pts.empty() || pts.back() != q) pts.push_back(q);
  if (closed && pts.size() > 1 && pts.front() != pts.back()) pts.push_back(pts.front());
  bool cosmetic = !pen.Geometric() && widthDev <= 1.5;
  if (cosmetic) {
    int count = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i)
      CosmeticLine(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, p, pen, &count);
    return;
  }
  // Path coordinates name pixel centres: move them onto the pixel grid's
  // centres so a wide line at y covers rows centred on y.
  for (Pt& q : pts) {
    q.first += 0.5;
    q.second += 0.5;
  }
  double hw = widthDev / 2;
  // Cap and join flags are honoured only for geometric pens; other wide pens are round throughout.
  DWORD cap = pen.Geometric() ? (pen.style & PS_ENDCAP_MASK) : PS_ENDCAP_ROUND;
  DWORD join = pen.Geometric() ? (pen.style & PS_JOIN_MASK) : PS_JOIN_ROUND;
  std::vector<Poly> polys;
  if (pts.size() == 1) {
    if (cap == PS_ENDCAP_ROUND) Disc(pts[0].first, pts[0].second, hw, &polys);
  }
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    Pt a = pts[i], b = pts[i + 1];
    double dx = b.first - a.first, dy = b.second - a.second, len = std::hypot(dx, dy);
    if (len == 0) continue;
    // (nx, ny) is the segment's normal scaled to half the width. From (0,0) to (10,0) with hw 2 it
    // is (0,2), and the quad covers y -2 to 2.
    double ux = dx / len, uy = dy / len, nx = -uy * hw, ny = ux * hw;
    bool first = i == 0 && !closed, last = i + 2 == pts.size() && !closed;
    if (cap == PS_ENDCAP_SQUARE) {
      if (first) a = {a.first - ux * hw, a.second - uy * hw};
      if (last) b = {b.first + ux * hw, b.second + uy * hw};
    }
    Poly q{{a.first + nx, a.second + ny}, {b.first + nx, b.second + ny}, {b.first - nx, b.second - ny},
           {a.first - nx, a.second - ny}};
    Orient(&q);
    polys.push_back(std::move(q));
    if (cap == PS_ENDCAP_ROUND && first) Disc(pts[i].first, pts[i].second, hw, &polys);
    if (cap == PS_ENDCAP_ROUND && last) Disc(pts[i + 1].first, pts[i + 1].second, hw, &polys);
  }
  // Joins, at the inner vertices (and at the start of a closed figure).
  size_t n = pts.size();
  // A closed figure repeats its first point at the end, so its last index is the start vertex, and
  // the point after that is pts[1]. A triangle has n = 4 and gets joins at 1, 2 and 3.
  for (size_t j = 1; n >= 3 && j < n; ++j) {
    if (j == n - 1 && !closed) break;
    Pt a = pts[j - 1], b = pts[j], c = j + 1 < n ? pts[j + 1] : pts[1];
    if (join == PS_JOIN_ROUND) {
      Disc(b.first, b.second, hw, &polys);
      continue;
    }
    double d1x = b.first - a.first, d1y = b.second - a.second, d2x = c.first - b.first, d2y = c.second - b.second;
    double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
    if (l1 == 0 || l2 == 0) continue;
    double cross = d1x * d2y - d1y * d2x;
    double s = cross > 0 ? -1 : 1;  // the outer side
    // The outer corners of the two segments. Going (0,0), (10,0), (10,10) with hw 2, cross is
    // positive and they are (10,-2) and (12,0); the triangle with b is the bevel.
    Pt p1{b.first - d1y / l1 * hw * s, b.second + d1x / l1 * hw * s};
    Pt p2{b.first - d2y / l2 * hw * s, b.second + d2x / l2 * hw * s};
    Poly t{b, p1, p2};
    if (join == PS_JOIN_MITER) {
      double cosT = (d1x * d2x + d1y * d2y) / (l1 * l2);
      double half = std::sqrt(std::max(0.0, (1 + cosT) / 2));  // cos of half the turn's supplement
      // The tip lies hw / half from the vertex. For the right angle above, half is 0.707 and the
      // reach 2.83, which puts the tip at (12,-2). Sharper turns, where the reach would be ten
      // half widths or more, keep the bevel.
      if (half > 0.1) {  // miter limit 10
        double mx = (p1.first + p2.first) / 2 - b.first, my = (p1.second + p2.second) / 2 - b.second;
        double ml = std::hypot(mx, my);
        if (ml > 0) {
          double reach = hw / half;
          Pt m{b.first + mx / ml * reach, b.second + my / ml * reach};
          t = Poly{b, p1, m, p2};
        }
      }
    }
    Orient(&t);
    polys.push_back(std::move(t));
  }
  FillPolys(polys, WINDING, p);
}

// Appends the end point of each flat piece but not the curve's start, which the caller must
// already have in its list.
void FlattenBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                   std::vector<std::pair<double, double>>* out) {
  struct Seg {
    double p[8];
    int depth;
  };
  std::vector<Seg> stack{{{x0, y0, x1, y1, x2, y2, x3, y3}, 0}};
  std::vector<std::pair<double, double>> pts;
  // Depth-first, second half pushed first so points come out in order.
  while (!stack.empty()) {
    Seg s = stack.back();
    stack.pop_back();
    double* q = s.p;
    double dx = q[6] - q[0], dy = q[7] - q[1];
    double d1 = std::fabs((q[2] - q[6]) * dy - (q[3] - q[7]) * dx);
    double d2 = std::fabs((q[4] - q[6]) * dy - (q[5] - q[7]) * dx);
    double len2 = dx * dx + dy * dy;
    // d1 and d2 are the control points' distances from the chord times its length. For a chord of
    // nonzero length the test accepts a combined distance of up to a quarter unit, 0.0625 being
    // 0.25 squared.
    bool flat = (d1 + d2) * (d1 + d2) <= 0.0625 * (len2 > 0 ? len2 : 1e-12) ||
                (len2 == 0 && std::hypot(q[2] - q[0], q[3] - q[1]) + std::hypot(q[4] - q[0], q[5] - q[1]) < 0.25);
    // The depth limit keeps one curve to at most 4096 pieces.
    if (flat || s.depth >= 12) {
      out->emplace_back(q[6], q[7]);
      continue;
    }
    // Halves the curve by repeated midpoints; (mx, my) lies on the curve and is shared by both
    // halves.
    double ax = (q[0] + q[2]) / 2, ay = (q[1] + q[3]) / 2, bx = (q[2] + q[4]) / 2, by = (q[3] + q[5]) / 2;
    double cx = (q[4] + q[6]) / 2, cy = (q[5] + q[7]) / 2, abx = (ax + bx) / 2, aby = (ay + by) / 2;
    double bcx = (bx + cx) / 2, bcy = (by + cy) / 2, mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
    stack.push_back({{mx, my, bcx, bcy, cx, cy, q[6], q[7]}, s.depth + 1});
    stack.push_back({{q[0], q[1], ax, ay, abx, aby, mx, my}, s.depth + 1});
  }
}

void EllipsePoints(double cx, double cy, double rx, double ry, double a0, double sweep,
                   std::vector<std::pair<double, double>>* out) {
  double r = std::max(std::fabs(rx), std::fabs(ry));
  // The step shrinks with the square root of the radius, which keeps the deviation from the true
  // arc about constant. A full circle of radius 100 gets 95 pieces.
  int n = static_cast<int>(std::ceil(std::fabs(sweep) * std::sqrt(std::max(r, 1.0)) * 1.5));
  n = std::clamp(n, 4, 2000);
  for (int i = 0; i <= n; ++i) {
    // A full turn leaves out the last point, which would repeat the first; a partial arc includes
    // both ends.
    if (i == n && std::fabs(std::fabs(sweep) - 2 * M_PI) < 1e-9) break;
    double a = a0 + sweep * i / n;
    // Angles run counter-clockwise on screen (y down).
    out->emplace_back(cx + rx * std::cos(a), cy - ry * std::sin(a));
  }
}

// Plain pens of width 0 or 1 and cosmetic extended pens stay one pixel wide under any transform.
// Others scale by the length of the transformed x unit: m11 = 3 and m12 = 4 make a width of 2 into
// 10.
double PenWidthDevice(Dc* dc, const Pen& pen) {
  if (!pen.Geometric() && pen.type == OBJ_EXTPEN) return 1;
  if (pen.width <= 1 && !pen.Geometric()) return 1;
  Xf t = dc->Transform();
  double sx = std::hypot(t.m11, t.m12);
  return pen.width * sx;
}

Paint PenPaint(Dc* dc, const Raster& r) {
  Paint p;
  const Pen* pen = dc->s.pen.get();
  if (!pen || pen->Kind() == PS_NULL) return p;
  p.kind = Paint::Color;
  p.native = r.NativeOf(pen->dcPen ? dc->s.dcPenColor : pen->color);
  p.rop2 = dc->s.rop2;
  return p;
}

// A solid brush is resolved to a native colour at once. Other brushes depend on the pixel
// position, so the Paint keeps the bare pointer for PaintPixel, and the brush must outlive it.
Paint BrushPaint(Dc* dc, const Brush* b, const Raster& r) {
  Paint p;
  if (!b || b->style == BS_NULL) return p;
  p.rop2 = dc->s.rop2;
  if (b->style == BS_SOLID) {
    p.kind = Paint::Color;
    p.native = r.NativeOf(b->dcBrush ? dc->s.dcBrushColor : b->color);
    return p;
  }
  p.kind = Paint::BrushP;
  p.brush = b;
  return p;
}

}  // namespace plat::gdi
