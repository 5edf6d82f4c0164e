// Drawing: lines, curves, shapes, rectangle helpers and paths.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "plat/kernel.h"
#include "plat/user.h"

namespace plat::gdi {

using Pt = std::pair<double, double>;
using Fig = std::vector<Pt>;

namespace {

// Looks up the DC and sets ERROR_INVALID_HANDLE when the handle is unknown, so entry points only
// have to return their failure value. The shared_ptr keeps the Dc alive until the calling function
// ends.
std::shared_ptr<Dc> Need(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

Pt Dev(Dc* dc, double x, double y) {
  double ox, oy;
  dc->ToDevice(x, y, &ox, &oy);
  return {ox, oy};
}

std::vector<POINT> Copy(const POINT* p, size_t n) { return std::vector<POINT>(p, p + n); }

// Adds figures to the open path (device coordinates).
void PathAdd(Dc* dc, const Fig& f, bool closed, bool continueFigure = false) {
  // The early return also protects the back() call below, which needs at least one point in the
  // path.
  if (f.empty()) return;
  for (size_t i = 0; i < f.size(); ++i) {
    // With continueFigure the first point becomes a line from the point already at the end of the
    // path. Without it, that point starts a new figure.
    BYTE t = (i == 0 && !continueFigure) ? PT_MOVETO : PT_LINETO;
    dc->path.push_back(PathPoint{f[i].first, f[i].second, t});
  }
  // PT_CLOSEFIGURE is a flag bit added to the last point's type, so code that compares types must
  // mask it off first, as PathFigures does.
  if (closed) dc->path.back().type |= PT_CLOSEFIGURE;
}

// Fills and strokes figures given in device coordinates.
void Shape(Dc* dc, const std::vector<Fig>& figs, bool fill, bool stroke, bool closed) {
  // While a path is open, shapes are only collected and nothing is painted, so fill and stroke
  // have no effect here. They are chosen later, when the path is used.
  if (dc->inPath) {
    for (const Fig& f : figs) PathAdd(dc, f, closed);
    return;
  }
  Raster r(dc);
  if (!r.Ok()) return;
  // The fill comes before the stroke so that the outline lies on top of the interior.
  if (fill) r.FillPolys(figs, dc->s.fillMode, BrushPaint(dc, dc->s.brush.get(), r));
  if (stroke && dc->s.pen) {
    double w = PenWidthDevice(dc, *dc->s.pen);
    for (const Fig& f : figs) r.StrokePoly(f, closed, *dc->s.pen, w);
  }
}

// Overload for device points. It shares its name with the Win32 Polyline below, and the argument
// types (Dc* or HDC) decide which one a call reaches.
void Polyline(Dc* dc, const Fig& f, bool closed) { Shape(dc, {f}, false, true, closed); }

// Device box of a logical rectangle, normalised.
void DevBox(Dc* dc, int l, int t, int r, int b, double* L, double* T, double* R, double* B) {
  // Two opposite corners are mapped and then sorted, so a mirrored mapping, where top lands below
  // bottom, still gives L <= R and T <= B.
  Pt a = Dev(dc, l, t), c = Dev(dc, r, b);
  *L = std::min(a.first, c.first);
  *R = std::max(a.first, c.first);
  *T = std::min(a.second, c.second);
  *B = std::max(a.second, c.second);
}

Fig RectFig(double L, double T, double R, double B) { return Fig{{L, T}, {R, T}, {R, B}, {L, B}}; }

Fig EllipseFig(double L, double T, double R, double B) {
  Fig f;
  EllipsePoints((L + R) / 2, (T + B) / 2, (R - L) / 2, (B - T) / 2, 0, 2 * M_PI, &f);
  return f;
}

Fig RoundRectFig(double L, double T, double R, double B, double rx, double ry) {
  // Radii are limited to half the box, so neighbouring corners cannot overlap. In a box 10 wide,
  // rx = 8 becomes 5 and the top and bottom become pure arcs.
  rx = std::min(rx, (R - L) / 2);
  ry = std::min(ry, (B - T) / 2);
  Fig f;
  // Four quarter arcs run from the right side over the top, left and bottom. The straight edges
  // are not stored: they arise from joining the end of one arc to the start of the next, so the
  // figure has to be drawn closed.
  EllipsePoints(R - rx, T + ry, rx, ry, 0, M_PI / 2, &f);
  EllipsePoints(L + rx, T + ry, rx, ry, M_PI / 2, M_PI / 2, &f);
  EllipsePoints(L + rx, B - ry, rx, ry, M_PI, M_PI / 2, &f);
  EllipsePoints(R - rx, B - ry, rx, ry, 3 * M_PI / 2, M_PI / 2, &f);
  return f;
}

// The points of an arc of the ellipse in the box, from the radial through
// (xs, ys) to the radial through (xe, ye), in the DC's arc direction.
Fig ArcFig(Dc* dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  double L, T, R, B;
  DevBox(dc, l, t, r, b, &L, &T, &R, &B);
  // The right and bottom edges of the box are exclusive, so the outline runs through the last
  // pixel inside them. Pie repeats this adjustment for its centre and must stay in step.
  R -= 1;
  B -= 1;
  double cx = (L + R) / 2, cy = (T + B) / 2;
  Pt s = Dev(dc, xs, ys), e = Dev(dc, xe, ye);
  // Device y grows downwards, so it is negated to get angles that grow counterclockwise on screen.
  // The radial points give a direction only; their distance from the centre does not matter.
  double a0 = std::atan2(-(s.second - cy), s.first - cx);
  double a1 = std::atan2(-(e.second - cy), e.first - cx);
  double sweep = a1 - a0;
  // The sweep is brought to the sign of the arc direction. With a0 = 0 and a1 = pi/2,
  // counterclockwise keeps pi/2 and clockwise gives -3*pi/2. Equal radials give 0, which both
  // loops turn into a full ellipse.
  if (dc->s.arcDir == AD_COUNTERCLOCKWISE) {
    while (sweep <= 0) sweep += 2 * M_PI;
  } else {
    while (sweep >= 0) sweep -= 2 * M_PI;
  }
  Fig f;
  EllipsePoints(cx, cy, (R - L) / 2, (B - T) / 2, a0, sweep, &f);
  return f;
}

// Flattens the DC's path into figures; closed[i] tells whether figure i was
// closed.
void PathFigures(const std::vector<PathPoint>& path, std::vector<Fig>* figs, std::vector<bool>* closed) {
  for (size_t i = 0; i < path.size(); ++i) {
    BYTE t = path[i].type & ~PT_CLOSEFIGURE;
    // A new figure also starts when the path does not begin with a move, so the back() calls in
    // the other branches always have a figure with a point in it.
    if (t == PT_MOVETO || figs->empty()) {
      figs->emplace_back();
      closed->push_back(false);
      figs->back().emplace_back(path[i].x, path[i].y);
    } else if (t == PT_LINETO) {
      figs->back().emplace_back(path[i].x, path[i].y);
    } else if (t == PT_BEZIERTO && i + 2 < path.size()) {
      // A curve is stored as three PT_BEZIERTO points, two controls and the end. Its start is the
      // last point already in the figure.
      Pt p0 = figs->back().back();
      FlattenBezier(p0.first, p0.second, path[i].x, path[i].y, path[i + 1].x, path[i + 1].y, path[i + 2].x,
                    path[i + 2].y, &figs->back());
      // Moves i to the curve's end point, so the close test below reads the flag from that point,
      // where CloseFigure and Ellipse put it.
      i += 2;
    }
    if (path[i].type & PT_CLOSEFIGURE) closed->back() = true;
  }
}

}  // namespace

void PathAddPoint(Dc* dc, double x, double y, BYTE type) { dc->path.push_back(PathPoint{x, y, type}); }

}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  // The recorded call passes nullptr for the old position, so running it does not write through
  // the caller's pointer.
  Record(dc.get(), [=](HDC h) { MoveToEx(h, x, y, nullptr); });
  if (old) *old = dc->s.cur;
  dc->s.cur = {x, y};
  if (dc->inPath) {
    Pt p = Dev(dc.get(), x, y);
    // Replaces a preceding move that drew nothing, so moving to (1,1) and then (5,5) leaves one
    // PT_MOVETO at (5,5). The exact comparison keeps a point that also carries the close flag.
    if (!dc->path.empty() && dc->path.back().type == PT_MOVETO) dc->path.pop_back();
    dc->path.push_back(PathPoint{p.first, p.second, PT_MOVETO});
  }
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { LineTo(h, x, y); });
  Pt a = Dev(dc.get(), dc->s.cur.x, dc->s.cur.y), b = Dev(dc.get(), x, y);
  if (dc->inPath) {
    // A line needs a figure to extend. If the path is empty or its last figure was closed, a new
    // one starts at the current position; otherwise the path's last point serves as the start.
    if (dc->path.empty() || (dc->path.back().type & PT_CLOSEFIGURE)) PathAddPoint(dc.get(), a.first, a.second, PT_MOVETO);
    PathAddPoint(dc.get(), b.first, b.second, PT_LINETO);
  } else {
    Polyline(dc.get(), Fig{a, b}, false);
  }
  dc->s.cur = {x, y};
  return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int n) {
  auto dc = Need(hdc);
  if (!dc || !pts || n < 2) return FALSE;
  // The lambda holds its own copy of the points, so it does not depend on the caller's array
  // staying valid.
  Record(dc.get(), [v = Copy(pts, static_cast<size_t>(n))](HDC h) {
    Polyline(h, v.data(), static_cast<int>(v.size()));
  });
  Fig f;
  for (int i = 0; i < n; ++i) f.push_back(Dev(dc.get(), pts[i].x, pts[i].y));
  Polyline(dc.get(), f, false);
  return TRUE;
}

BOOL WINAPI PolylineTo(HDC hdc, const POINT* pts, DWORD n) {
  auto dc = Need(hdc);
  if (!dc || !pts || n == 0) return FALSE;
  Record(dc.get(), [v = Copy(pts, n)](HDC h) { PolylineTo(h, v.data(), static_cast<DWORD>(v.size())); });
  // The current position becomes the first point, which is why a single point is enough here while
  // Polyline needs two.
  Fig f{Dev(dc.get(), dc->s.cur.x, dc->s.cur.y)};
  for (DWORD i = 0; i < n; ++i) f.push_back(Dev(dc.get(), pts[i].x, pts[i].y));
  if (dc->inPath) {
    if (dc->path.empty() || (dc->path.back().type & PT_CLOSEFIGURE)) PathAdd(dc.get(), Fig{f[0]}, false);
    // f[0] is left out because the path already ends there or the line above has just added it.
    // continueFigure keeps the rest in the same figure.
    PathAdd(dc.get(), Fig(f.begin() + 1, f.end()), false, true);
  } else {
    Polyline(dc.get(), f, false);
  }
  // Stored in logical units as passed in, so a later change of transform also moves where the next
  // line starts.
  dc->s.cur = pts[n - 1];
  return TRUE;
}

BOOL WINAPI PolyPolyline(HDC hdc, const POINT* pts, const DWORD* counts, DWORD n) {
  auto dc = Need(hdc);
  if (!dc || !pts || !counts) return FALSE;
  size_t k = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (counts[i] < 2 || counts[i] > (1u << 24)) return FALSE;
    // Recording happens inside Polyline, once per line, so this function makes no record of its
    // own. The limit on the count keeps the cast to int in range.
    if (!Polyline(hdc, pts + k, static_cast<int>(counts[i]))) return FALSE;
    k += counts[i];
  }
  return TRUE;
}

BOOL WINAPI PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int n) {
  auto dc = Need(hdc);
  if (!dc || !pts || !counts || n <= 0) return FALSE;
  size_t total = 0;
  for (int i = 0; i < n; ++i) {
    // The counts are checked and summed in a first pass, before anything is recorded or drawn,
    // because total decides how many points are copied from pts.
    if (counts[i] < 2 || counts[i] > (1 << 24)) return FALSE;
    total += static_cast<size_t>(counts[i]);
  }
  Record(dc.get(), [v = Copy(pts, total), c = std::vector<INT>(counts, counts + n)](HDC h) {
    PolyPolygon(h, v.data(), c.data(), static_cast<int>(c.size()));
  });
  std::vector<Fig> figs;
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    Fig f;
    for (int j = 0; j < counts[i]; ++j, ++k) f.push_back(Dev(dc.get(), pts[k].x, pts[k].y));
    figs.push_back(std::move(f));
  }
  // The polygons go to the rasteriser in one call, so the fill mode applies across them: under
  // ALTERNATE, a polygon nested inside another cuts a hole.
  Shape(dc.get(), figs, true, true, true);
  return TRUE;
}

BOOL WINAPI Polygon(HDC hdc, const POINT* pts, int n) {
  if (n < 2) return FALSE;
  INT c = n;
  return PolyPolygon(hdc, pts, &c, 1);
}

static BOOL Bezier(HDC hdc, const POINT* pts, DWORD n, bool to) {
  auto dc = Need(hdc);
  if (!dc || !pts) return FALSE;
  // With to, the current position is the first curve's start, so points come in threes: 3, 6, 9.
  // Without it the start is in the array, so valid counts are 1, 4, 7. Zero points with to is
  // accepted and leaves the current position alone.
  if (to ? (n % 3 != 0) : (n < 1 || (n - 1) % 3 != 0)) return FALSE;
  Record(dc.get(), [v = Copy(pts, n), to](HDC h) { Bezier(h, v.data(), static_cast<DWORD>(v.size()), to); });
  std::vector<Pt> d;
  if (to) d.push_back(Dev(dc.get(), dc->s.cur.x, dc->s.cur.y));
  for (DWORD i = 0; i < n; ++i) d.push_back(Dev(dc.get(), pts[i].x, pts[i].y));
  if (dc->inPath) {
    // PolyBezier always starts a new figure at its own first point. PolyBezierTo continues the
    // open figure, and d[0] is added only when there is none to continue.
    if (!to || dc->path.empty() || (dc->path.back().type & PT_CLOSEFIGURE))
      PathAddPoint(dc.get(), d[0].first, d[0].second, PT_MOVETO);
    for (size_t i = 1; i < d.size(); ++i) PathAddPoint(dc.get(), d[i].first, d[i].second, PT_BEZIERTO);
  } else {
    Fig f{d[0]};
    // The step is three because a curve's end is also the next one's start. Seven points give two
    // curves, from d[0] to d[3] and from d[3] to d[6].
    for (size_t i = 0; i + 3 < d.size(); i += 3)
      FlattenBezier(d[i].first, d[i].second, d[i + 1].first, d[i + 1].second, d[i + 2].first, d[i + 2].second,
                    d[i + 3].first, d[i + 3].second, &f);
    Polyline(dc.get(), f, false);
  }
  if (to && n) dc->s.cur = pts[n - 1];
  return TRUE;
}

BOOL WINAPI PolyBezier(HDC hdc, const POINT* pts, DWORD n) { return Bezier(hdc, pts, n, false); }
BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* pts, DWORD n) { return Bezier(hdc, pts, n, true); }

BOOL WINAPI Rectangle(HDC hdc, int l, int t, int r, int b) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { Rectangle(h, l, t, r, b); });
  double L, T, R, B;
  DevBox(dc.get(), l, t, r, b, &L, &T, &R, &B);
  if (dc->inPath) {
    // Only the outline goes into the path, one pixel in from the exclusive right and bottom edges.
    // The direct drawing below fills the full box instead, which is why this function does not go
    // through Shape.
    PathAdd(dc.get(), RectFig(L, T, R - 1, B - 1), true);
    return TRUE;
  }
  Raster rs(dc.get());
  if (!rs.Ok()) return TRUE;
  rs.FillPolys({RectFig(L, T, R, B)}, ALTERNATE, BrushPaint(dc.get(), dc->s.brush.get(), rs));
  if (dc->s.pen) {
    double w = PenWidthDevice(dc.get(), *dc->s.pen);
    // An inside-frame pen keeps a wide border within the box.
    double in = (dc->s.pen->Kind() == PS_INSIDEFRAME && w > 1.5) ? (w - 1) / 2 : 0;
    // The stroke is centred on its figure, so an inset of (w - 1) / 2 moves it inside. With L =
    // 10, R = 30 and w = 5 the inset is 2, the sides run at 12 and 27, and the border covers
    // pixels 10 to 14 and 25 to 29.
    rs.StrokePoly(RectFig(L + in, T + in, R - 1 - in, B - 1 - in), true, *dc->s.pen, w);
  }
  return TRUE;
}

BOOL WINAPI RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  // The replay handle is named x here because h is already the corner height and has to be
  // captured.
  Record(dc.get(), [=](HDC x) { RoundRect(x, l, t, r, b, w, h); });
  double L, T, R, B;
  DevBox(dc.get(), l, t, r, b, &L, &T, &R, &B);
  // The corner size is a length, not a position, so it is the difference of two mapped points,
  // which cancels the origin offset. At scale 2, w = 20 spans 40 device units and gives a radius
  // of 20; fabs covers mirrored axes.
  Pt e0 = Dev(dc.get(), 0, 0), e1 = Dev(dc.get(), w, h);
  double rx = std::fabs(e1.first - e0.first) / 2, ry = std::fabs(e1.second - e0.second) / 2;
  Shape(dc.get(), {RoundRectFig(L, T, R - 1, B - 1, rx, ry)}, true, true, true);
  return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int l, int t, int r, int b) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { Ellipse(h, l, t, r, b); });
  double L, T, R, B;
  DevBox(dc.get(), l, t, r, b, &L, &T, &R, &B);
  if (dc->inPath) {
    // Four Bézier quarter arcs.
    double cx = (L + R - 1) / 2, cy = (T + B - 1) / 2, rx = (R - 1 - L) / 2, ry = (B - 1 - T) / 2, k = 0.5522847498;
    // The path keeps real curves rather than flattened points, so GetPath can report them as
    // PT_BEZIERTO. The result is 13 points: this move at the right end, then three for each
    // quarter, running over the top, left and bottom.
    PathAddPoint(dc.get(), cx + rx, cy, PT_MOVETO);
    const double q[4][6] = {{cx + rx, cy - ry * k, cx + rx * k, cy - ry, cx, cy - ry},
                            {cx - rx * k, cy - ry, cx - rx, cy - ry * k, cx - rx, cy},
                            {cx - rx, cy + ry * k, cx - rx * k, cy + ry, cx, cy + ry},
                            {cx + rx * k, cy + ry, cx + rx, cy + ry * k, cx + rx, cy}};
    for (auto& s : q)
      for (int i = 0; i < 3; ++i) PathAddPoint(dc.get(), s[2 * i], s[2 * i + 1], PT_BEZIERTO);
    // The last curve point equals the starting point, but the flag is still needed for stroking to
    // join the ends instead of treating the figure as open.
    dc->path.back().type |= PT_CLOSEFIGURE;
    return TRUE;
  }
  Shape(dc.get(), {EllipseFig(L, T, R - 1, B - 1)}, true, true, true);
  return TRUE;
}

BOOL WINAPI Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { Arc(h, l, t, r, b, xs, ys, xe, ye); });
  Shape(dc.get(), {ArcFig(dc.get(), l, t, r, b, xs, ys, xe, ye)}, false, true, false);
  return TRUE;
}

BOOL WINAPI ArcTo(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { ArcTo(h, l, t, r, b, xs, ys, xe, ye); });
  Fig f = ArcFig(dc.get(), l, t, r, b, xs, ys, xe, ye);
  // Putting the current position in front of the arc draws the straight line that joins it to the
  // arc's start.
  f.insert(f.begin(), Dev(dc.get(), dc->s.cur.x, dc->s.cur.y));
  if (dc->inPath) {
    if (dc->path.empty() || (dc->path.back().type & PT_CLOSEFIGURE)) PathAdd(dc.get(), Fig{f[0]}, false);
    PathAdd(dc.get(), Fig(f.begin() + 1, f.end()), false, true);
  } else {
    Polyline(dc.get(), f, false);
  }
  Xf inv;
  // The current position is kept in logical units, so the device end point is mapped back and
  // rounded. If the transform cannot be inverted, the old position stays.
  if (dc->Transform().Invert(&inv)) {
    double x, y;
    inv.Apply(f.back().first, f.back().second, &x, &y);
    dc->s.cur = {static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
  }
  return TRUE;
}

BOOL WINAPI Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { Chord(h, l, t, r, b, xs, ys, xe, ye); });
  // Same points as Arc, but drawn closed, which adds the straight line between the two ends.
  Shape(dc.get(), {ArcFig(dc.get(), l, t, r, b, xs, ys, xe, ye)}, true, true, true);
  return TRUE;
}

BOOL WINAPI Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { Pie(h, l, t, r, b, xs, ys, xe, ye); });
  double L, T, R, B;
  DevBox(dc.get(), l, t, r, b, &L, &T, &R, &B);
  Fig f = ArcFig(dc.get(), l, t, r, b, xs, ys, xe, ye);
  // Adding the centre as the last point makes the closed figure draw both radial sides: from the
  // arc's end to the centre, and from there back to its start.
  f.emplace_back((L + R - 1) / 2, (T + B - 1) / 2);
  Shape(dc.get(), {f}, true, true, true);
  return TRUE;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF c) {
  auto dc = Need(hdc);
  if (!dc) return CLR_INVALID;
  Record(dc.get(), [=](HDC h) { SetPixel(h, x, y, c); });
  Pt p = Dev(dc.get(), x, y);
  // floor, not a plain cast, so that negative coordinates go to the right pixel: -0.5 belongs to
  // pixel -1, while a cast would give 0.
  int px = static_cast<int>(std::floor(p.first)), py = static_cast<int>(std::floor(p.second));
  Raster r(dc.get());
  if (!r.Ok() || !dc->EffectiveClip().Contains(px, py)) return CLR_INVALID;
  Paint pt;
  pt.kind = Paint::Color;
  pt.native = r.NativeOf(c);
  r.Span(py, px, px + 1, pt);
  // Returns the colour as the surface stores it, which can differ from c when the format has fewer
  // colours. SetPixelV relies on CLR_INVALID being the failure value.
  return r.surf() ? ColorrefOf(r.surf()->ToRgb(pt.native)) : c;
}

BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF c) { return SetPixel(hdc, x, y, c) != CLR_INVALID; }

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  auto dc = Need(hdc);
  if (!dc) return CLR_INVALID;
  Surface* s = dc->Target();
  if (!s) return CLR_INVALID;
  Pt p = Dev(dc.get(), x, y);
  int px = static_cast<int>(std::floor(p.first)), py = static_cast<int>(std::floor(p.second));
  // Reading follows the same clip as SetPixel: a pixel outside it yields CLR_INVALID even if the
  // surface has a value there.
  if (!dc->EffectiveClip().Contains(px, py)) return CLR_INVALID;
  return ColorrefOf(s->ToRgb(s->Get(px, py)));
}

// Brush handles given as a system colour index + 1 are accepted.
static std::shared_ptr<Brush> BrushArg(HBRUSH br) {
  uintptr_t v = reinterpret_cast<uintptr_t>(br);
  // Small values are colour indexes, not handles. COLOR_WINDOW + 1 is 6, for example, and is
  // looked up as system colour 5.
  if (v >= 1 && v <= 31) return LookupAs<Brush>(GetSysColorBrush(static_cast<int>(v - 1)));
  return LookupAs<Brush>(br);
}

static void FillDevRect(Dc* dc, double L, double T, double R, double B, const Brush* b) {
  // Rectangle fills are not part of a path: while one is open they neither paint nor add points.
  if (dc->inPath) return;
  Raster r(dc);
  if (!r.Ok()) return;
  Paint p = BrushPaint(dc, b, r);
  // Set after BrushPaint so that the brush replaces the target pixels whatever raster operation
  // the paint came with.
  p.rop2 = R2_COPYPEN;
  r.FillPolys({RectFig(L, T, R, B)}, ALTERNATE, p);
}

int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH br) {
  auto dc = Need(hdc);
  auto b = BrushArg(br);
  if (!dc || !rc || !b) return 0;
  RECT c = *rc;
  // The lambda holds a clone of the brush, since the caller may delete or reuse its handle. Each
  // run registers a temporary handle for the clone and deletes it after use.
  Record(dc.get(), [c, b = CloneObject(b)](HDC h) {
    HBRUSH t = static_cast<HBRUSH>(Register(b));
    FillRect(h, &c, t);
    DeleteObject(t);
  });
  double L, T, R, B;
  DevBox(dc.get(), rc->left, rc->top, rc->right, rc->bottom, &L, &T, &R, &B);
  FillDevRect(dc.get(), L, T, R, B, b.get());
  return 1;
}

int WINAPI FrameRect(HDC hdc, const RECT* rc, HBRUSH br) {
  auto dc = Need(hdc);
  auto b = BrushArg(br);
  if (!dc || !rc || !b) return 0;
  if (rc->right <= rc->left || rc->bottom <= rc->top) return 1;
  RECT c = *rc;
  // The border is four strips one logical unit thick, so their device thickness follows the
  // transform. The strips overlap at the corners, which does no harm because FillRect copies
  // rather than inverts.
  RECT parts[4] = {{c.left, c.top, c.right, c.top + 1},
                   {c.left, c.bottom - 1, c.right, c.bottom},
                   {c.left, c.top, c.left + 1, c.bottom},
                   {c.right - 1, c.top, c.right, c.bottom}};
  for (const RECT& p : parts) FillRect(hdc, &p, br);
  return 1;
}

BOOL WINAPI InvertRect(HDC hdc, const RECT* rc) {
  auto dc = Need(hdc);
  if (!dc || !rc) return FALSE;
  // DSTINVERT ignores the brush and flips the destination, so a second identical call restores the
  // picture.
  return PatBlt(hdc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

BOOL WINAPI FillRgn(HDC hdc, HRGN rgn, HBRUSH br) {
  auto dc = Need(hdc);
  auto g = LookupAs<Region>(rgn);
  auto b = BrushArg(br);
  if (!dc || !g || !b) return FALSE;
  // The region's rectangles are passed to FillRect as logical coordinates, so the DC's transform
  // applies to them. An empty region paints nothing and still succeeds.
  for (const RECT& r : g->rgn.rects) {
    RECT c = r;
    FillRect(hdc, &c, br);
  }
  return TRUE;
}

BOOL WINAPI PaintRgn(HDC hdc, HRGN rgn) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  return FillRgn(hdc, rgn, static_cast<HBRUSH>(dc->s.brushH));
}

BOOL WINAPI InvertRgn(HDC hdc, HRGN rgn) {
  auto g = LookupAs<Region>(rgn);
  if (!g) return FALSE;
  // This relies on the rectangles not overlapping, since an area covered twice would be inverted
  // back.
  for (const RECT& r : g->rgn.rects) InvertRect(hdc, &r);
  return TRUE;
}

BOOL WINAPI FrameRgn(HDC hdc, HRGN rgn, HBRUSH br, int w, int h) {
  auto g = LookupAs<Region>(rgn);
  if (!g || w <= 0 || h <= 0) return FALSE;
  // The frame is the region minus the region shrunk by w and h.
  Rgn in = g->rgn;
  // A point stays in the inner region only if the region also covers it after shifts by w to both
  // sides, and then by h up and down. A square from 0 to 10 with w = h = 2 shrinks to 2 to 8,
  // which leaves a frame 2 thick.
  for (int dx : {-w, w}) {
    Rgn s = g->rgn;
    s.Offset(dx, 0);
    in = Rgn::Combine(in, s, RGN_AND);
  }
  for (int dy : {-h, h}) {
    Rgn s = g->rgn;
    s.Offset(0, dy);
    in = Rgn::Combine(in, s, RGN_AND);
  }
  Rgn frame = Rgn::Combine(g->rgn, in, RGN_DIFF);
  for (const RECT& r : frame.rects) FillRect(hdc, &r, br);
  return TRUE;
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT rc, UINT edge, UINT flags) {
  auto dc = Need(hdc);
  if (!dc || !rc) return FALSE;
  // Colour indexes: 3D light, dark shadow, highlight, shadow, face.
  const int kLight = 22, kDark = 21, kHigh = 20, kShadow = 16, kFace = 15;
  RECT r = *rc;
  // Draws one ring of the edge and then shrinks r on the drawn sides, so the next ring lies inside
  // it. Bottom and right are painted last and therefore own the corners they share with top and
  // left.
  auto side = [&](int tl, int br) {
    // These are system brushes shared by the process, so they are not deleted here.
    HBRUSH b1 = GetSysColorBrush(tl), b2 = GetSysColorBrush(br);
    if (flags & BF_MONO) b1 = b2 = GetSysColorBrush(6);
    if (flags & BF_TOP) {
      RECT s{r.left, r.top, r.right, r.top + 1};
      FillRect(hdc, &s, b1);
    }
    if (flags & BF_LEFT) {
      RECT s{r.left, r.top, r.left + 1, r.bottom};
      FillRect(hdc, &s, b1);
    }
    if (flags & BF_BOTTOM) {
      RECT s{r.left, r.bottom - 1, r.right, r.bottom};
      FillRect(hdc, &s, b2);
    }
    if (flags & BF_RIGHT) {
      RECT s{r.right - 1, r.top, r.right, r.bottom};
      FillRect(hdc, &s, b2);
    }
    // The sides move in only after the four strips are drawn; doing it earlier would shorten the
    // later strips and leave gaps at the corners.
    if (flags & BF_LEFT) r.left++;
    if (flags & BF_TOP) r.top++;
    if (flags & BF_RIGHT) r.right--;
    if (flags & BF_BOTTOM) r.bottom--;
  };
  // The outer ring must come before the inner one because side() changes r. With EDGE_RAISED and
  // BF_RECT on 0 to 10, the rings are at 0 to 10 and 1 to 9, and r ends as 2 to 8. If both raised
  // and sunken bits are set, raised wins.
  if (edge & BDR_RAISEDOUTER)
    side(kLight, kDark);
  else if (edge & BDR_SUNKENOUTER)
    side(kShadow, kHigh);
  if (edge & BDR_RAISEDINNER)
    side(kHigh, kShadow);
  else if (edge & BDR_SUNKENINNER)
    side(kDark, kLight);
  if (flags & BF_MIDDLE) FillRect(hdc, &r, GetSysColorBrush(kFace));
  // Gives the caller the area inside the edge, for placing content. Without BF_ADJUST, rc is left
  // as it was.
  if (flags & BF_ADJUST) *rc = r;
  return TRUE;
}

BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state) {
  if (!Need(hdc) || !rc || type != DFC_BUTTON) return FALSE;
  const int kWindow = 5, kText = 8, kGrey = 16, kGreyText = 17, kFace = 15;
  // For check boxes and radio buttons a pushed state is drawn like a checked one; push buttons
  // test DFCS_PUSHED on its own below.
  const bool inactive = state & DFCS_INACTIVE, checked = state & (DFCS_CHECKED | DFCS_PUSHED);
  if (state & DFCS_BUTTONPUSH) {
    RECT r = *rc;
    UINT flags = BF_RECT | BF_MIDDLE | BF_SOFT;
    if (state & DFCS_MONO) flags |= BF_MONO;
    if (state & DFCS_FLAT) {
      FillRect(hdc, &r, GetSysColorBrush(kFace));
      return DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT | BF_MONO);
    }
    return DrawEdge(hdc, &r, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, flags);
  }
  // A square (or circle) of 13 pixels at most, centred in rc.
  const int size = std::min<int>(13, std::min(rc->right - rc->left, rc->bottom - rc->top));
  if (size <= 0) return TRUE;
  // In an area 20 wide and 30 high the box is 13 on a side and starts 3 from the left and 8 from
  // the top, since the halves round down.
  RECT box{rc->left + (rc->right - rc->left - size) / 2, rc->top + (rc->bottom - rc->top - size) / 2, 0, 0};
  box.right = box.left + size;
  box.bottom = box.top + size;
  const COLORREF ink = GetSysColor(inactive ? kGreyText : kText);
  HBRUSH back = GetSysColorBrush(inactive ? kFace : kWindow);
  HPEN pen = CreatePen(PS_SOLID, 1, ink);
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  if (state & DFCS_BUTTONRADIO) {
    HGDIOBJ oldBrush = SelectObject(hdc, back);
    HPEN rim = CreatePen(PS_SOLID, 1, GetSysColor(kGrey));
    SelectObject(hdc, rim);
    Ellipse(hdc, box.left, box.top, box.right, box.bottom);
    // The rim pen has to be deselected before it is deleted, as GDI does not delete an object in
    // use. Selecting the ink pen also gives the dot below its outline colour.
    SelectObject(hdc, pen);
    DeleteObject(rim);
    if (checked) {
      HBRUSH dot = CreateSolidBrush(ink);
      SelectObject(hdc, dot);
      // A third is left free on each side: a 13 pixel circle has an inset of 4 and a dot box 5
      // wide.
      const int inset = size / 3;
      Ellipse(hdc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
      SelectObject(hdc, back);
      DeleteObject(dot);
    }
    SelectObject(hdc, oldBrush);
  } else {
    RECT r = box;
    FillRect(hdc, &r, back);
    DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT | ((state & (DFCS_FLAT | DFCS_MONO)) ? BF_MONO : 0));
    if (checked) {
      // A tick of three strokes, from the left middle down and up to the right.
      for (int k = 0; k < 3; ++k) {
        // For a box of 13, the first stroke runs from (3, 5) through (5, 8) to (10, 3), measured
        // from the box corner. The other two lie one and two units lower, which thickens the tick.
        MoveToEx(hdc, box.left + 3, box.top + size / 2 - 1 + k, nullptr);
        LineTo(hdc, box.left + size / 2 - 1, box.bottom - 5 + k);
        LineTo(hdc, box.right - 3, box.top + 3 + k);
      }
    }
  }
  // The old pen goes back in before the delete, both to free the ink pen and to leave the DC as
  // the caller had it.
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
  return TRUE;
}

BOOL WINAPI DrawFocusRect(HDC hdc, const RECT* rc) {
  auto dc = Need(hdc);
  if (!dc || !rc) return FALSE;
  RECT c = *rc;
  Record(dc.get(), [c](HDC h) { DrawFocusRect(h, &c); });
  double L, T, R, B;
  DevBox(dc.get(), c.left, c.top, c.right, c.bottom, &L, &T, &R, &B);
  int l = static_cast<int>(std::lround(L)), t = static_cast<int>(std::lround(T));
  int r = static_cast<int>(std::lround(R)), b = static_cast<int>(std::lround(B));
  if (r <= l || b <= t) return TRUE;
  Raster rs(dc.get());
  if (!rs.Ok()) return TRUE;
  Paint p;
  p.kind = Paint::Color;
  p.native = 0;
  // R2_NOT makes the frame its own eraser: drawing the same rectangle again restores the pixels.
  // That holds only if no pixel is inverted twice in one call.
  p.rop2 = R2_NOT;
  // A dotted frame drawn by inverting every other pixel.
  for (int x = l; x < r; ++x) {
    if (((x - l) & 1) == 0) rs.Span(t, x, x + 1, p);
    // Dots follow one chequerboard, where the x and y offsets add up to an even number. In a 5 by
    // 4 frame the top row has dots at 0, 2 and 4, and the bottom row, at offset 3, at 1 and 3. The
    // first test skips a bottom row that is also the top row.
    if (b - 1 > t && ((x - l + b - 1 - t) & 1) == 0) rs.Span(b - 1, x, x + 1, p);
  }
  // The sides leave out the top and bottom rows, because inverting a corner twice would cancel it.
  for (int y = t + 1; y < b - 1; ++y) {
    if (((y - t) & 1) == 0) rs.Span(y, l, l + 1, p);
    if (r - 1 > l && ((y - t + r - 1 - l) & 1) == 0) rs.Span(y, r - 1, r, p);
  }
  return TRUE;
}

BOOL WINAPI GdiFlush() { return TRUE; }

// ------------------------------------------------------------------ paths
BOOL WINAPI BeginPath(HDC hdc) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [](HDC h) { BeginPath(h); });
  // inPath means drawing calls add to the path; pathClosed means it is finished and ready for use.
  // Starting a new path discards an earlier one in either state.
  dc->inPath = true;
  dc->pathClosed = false;
  dc->path.clear();
  return TRUE;
}

BOOL WINAPI EndPath(HDC hdc) {
  auto dc = Need(hdc);
  // An open path is required, so a second EndPath in a row fails and leaves the finished path
  // usable.
  if (!dc || !dc->inPath) return FALSE;
  Record(dc.get(), [](HDC h) { EndPath(h); });
  dc->inPath = false;
  dc->pathClosed = true;
  return TRUE;
}

BOOL WINAPI AbortPath(HDC hdc) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [](HDC h) { AbortPath(h); });
  // Works in any state, dropping an open or a finished path alike.
  dc->inPath = false;
  dc->pathClosed = false;
  dc->path.clear();
  return TRUE;
}

BOOL WINAPI CloseFigure(HDC hdc) {
  auto dc = Need(hdc);
  if (!dc || !dc->inPath || dc->path.empty()) return FALSE;
  Record(dc.get(), [](HDC h) { CloseFigure(h); });
  // Marks the last point without adding a line back to the start. LineTo and the other continuing
  // calls see the flag and begin a new figure.
  dc->path.back().type |= PT_CLOSEFIGURE;
  return TRUE;
}

static BOOL DoPath(HDC hdc, bool fill, bool stroke) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  // A path still open is ended first. EndPath makes its own record, so a replay sees it before the
  // DoPath recorded below.
  if (dc->inPath) EndPath(hdc);
  if (!dc->pathClosed) return FALSE;
  Record(dc.get(), [fill, stroke](HDC h) { DoPath(h, fill, stroke); });
  std::vector<Fig> figs;
  std::vector<bool> closed;
  PathFigures(dc->path, &figs, &closed);
  Raster r(dc.get());
  if (r.Ok()) {
    if (fill) r.FillPolys(figs, dc->s.fillMode, BrushPaint(dc.get(), dc->s.brush.get(), r));
    if (stroke && dc->s.pen) {
      double w = PenWidthDevice(dc.get(), *dc->s.pen);
      // Filling treats figures as closed, so a combined fill and stroke outlines them closed too,
      // even without CloseFigure.
      for (size_t i = 0; i < figs.size(); ++i) r.StrokePoly(figs[i], closed[i] || fill, *dc->s.pen, w);
    }
  }
  // The path is used up even when there was nothing to draw on, so a second StrokePath or FillPath
  // needs a new path.
  dc->path.clear();
  dc->pathClosed = false;
  return TRUE;
}

BOOL WINAPI StrokePath(HDC hdc) { return DoPath(hdc, false, true); }
BOOL WINAPI FillPath(HDC hdc) { return DoPath(hdc, true, false); }
BOOL WINAPI StrokeAndFillPath(HDC hdc) { return DoPath(hdc, true, true); }

BOOL WINAPI FlattenPath(HDC hdc) {
  auto dc = Need(hdc);
  if (!dc || !dc->pathClosed) return FALSE;
  Record(dc.get(), [](HDC h) { FlattenPath(h); });
  std::vector<Fig> figs;
  std::vector<bool> closed;
  PathFigures(dc->path, &figs, &closed);
  dc->path.clear();
  // Rebuilds the path from the flattened figures, so curves become PT_LINETO points and close
  // flags are kept. pathClosed stays set, and the path can still be read, drawn or turned into a
  // region.
  for (size_t i = 0; i < figs.size(); ++i) PathAdd(dc.get(), figs[i], closed[i]);
  return TRUE;
}

BOOL WINAPI WidenPath(HDC hdc) {
  // Widening is not offered: callers stroke the path instead.
  SetLastError(ERROR_NOT_SUPPORTED);
  (void)hdc;
  return FALSE;
}

int WINAPI GetPath(HDC hdc, LPPOINT pts, LPBYTE types, int n) {
  auto dc = Need(hdc);
  if (!dc) return -1;
  if (!dc->pathClosed) {
    SetLastError(1003);  // ERROR_CAN_NOT_COMPLETE: no closed path
    return -1;
  }
  int size = static_cast<int>(dc->path.size());
  // A count of 0 asks for the size, and the pointers may then be null. Callers use it to allocate
  // the arrays for a second call.
  if (n == 0) return size;
  if (n < size || !pts || !types) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Xf inv;
  // Path points are stored in device coordinates and are mapped back with the transform in force
  // now, which may differ from the one used when they were added.
  if (!dc->Transform().Invert(&inv)) return -1;
  for (int i = 0; i < size; ++i) {
    double x, y;
    inv.Apply(dc->path[i].x, dc->path[i].y, &x, &y);
    pts[i].x = static_cast<LONG>(std::lround(x));
    pts[i].y = static_cast<LONG>(std::lround(y));
    types[i] = dc->path[i].type;
  }
  return size;
}

HRGN WINAPI PathToRegion(HDC hdc) {
  auto dc = Need(hdc);
  if (!dc || !dc->pathClosed) return nullptr;
  std::vector<Fig> figs;
  std::vector<bool> closed;
  PathFigures(dc->path, &figs, &closed);
  Rgn acc;
  // Each span the scan conversion reports becomes a rectangle one row high: y = 3 from 2 to 7
  // gives {2, 3, 7, 4}. The very large bounds keep the DC's own size from cutting the shape.
  ScanConvert(figs, dc->s.fillMode, RECT{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27},
              [&](int y, int a, int b) { acc.rects.push_back(RECT{a, y, b, y + 1}); });
  dc->path.clear();
  dc->pathClosed = false;
  HRGN h = CreateRectRgn(0, 0, 0, 0);
  // OR with an empty region leaves the area unchanged, but passes the raw row spans through
  // Combine instead of storing them directly. The caller owns the returned handle.
  LookupAs<Region>(h)->rgn = Rgn::Combine(acc, Rgn(), RGN_OR);
  return h;
}

BOOL WINAPI SelectClipPath(HDC hdc, int mode) {
  // This uses up the path, even if selecting the clip fails later. It also checks the handle,
  // which is why dc is used below without a test.
  HRGN r = PathToRegion(hdc);
  if (!r) return FALSE;
  auto dc = DcOf(hdc);
  // The region is already in device coordinates: bypass the playback transform.
  Xf outer = dc->s.outer;
  dc->s.outer = Xf{};
  int k = ExtSelectClipRgn(hdc, r, mode);
  // Put back before returning, whatever the result, since later drawing on this DC depends on the
  // playback transform.
  dc->s.outer = outer;
  DeleteObject(r);
  return k != ERROR;
}

}  // extern "C"
