// PCL XL reader: each sheet side drawn as a printer draws it, in grey.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "pclxl_reader.h"

namespace pclxl {
namespace {

// A device coordinate as a pixel index, held inside the 32-bit range: a
// real past it (or not a number) cannot be cast, and lies off every sheet.
int32_t Pixel(double v) { return v != v ? 0 : v < -2e9 ? -2000000000 : v > 2e9 ? 2000000000 : int32_t(v); }

// Sixteen decimals are enough for a double. Rotate and Ellipse still get tiny rounding errors from
// it, which Rotate removes for quarter turns.
constexpr double kPi = 3.14159265358979323846;

// The page transform: device = (a x + c y + e, b x + d y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  void Apply(double x, double y, double* ox, double* oy) const {
    *ox = a * x + c * y + e;
    *oy = b * x + d * y + f;
  }
  // Leaves out untouched and returns false when the determinant is near zero, as after a scale by
  // 0. The result must be another matrix than this one, since the later lines still read the old a
  // to f. Scale 2 with e = 10 inverts to scale 0.5 with e = -5, so device 10 goes back to user 0.
  bool Invert(Matrix* out) const {
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) return false;
    out->a = d / det;
    out->b = -b / det;
    out->c = -c / det;
    out->d = a / det;
    out->e = -(out->a * e + out->c * f);
    out->f = -(out->b * e + out->d * f);
    return true;
  }
  // The shift is in user units and passes through the scale and turn already set: after Scale(2,
  // 2), Translate(10, 0) moves the origin 20 dots. Swapping the two calls gives another result.
  void Translate(double x, double y) {
    e += a * x + c * y;
    f += b * x + d * y;
  }
  void Scale(double x, double y) {
    a *= x, b *= x, c *= y, d *= y;
  }
  // A turn of the user coordinates by the angle, counter-clockwise on the
  // sheet (its y axis points down): a quarter turn takes x up.
  void Rotate(double degrees) {
    // A cosine of 90 degrees comes out near 6e-17 and not 0. Left so, it would tilt edges that
    // ought to lie level, and Coverage drops level edges by an exact comparison.
    const double r = degrees * kPi / 180, cs = std::cos(r), sn = std::sin(r);
    // Whole quarter turns exactly.
    const double ci = std::round(cs), si = std::round(sn);
    const double co = std::fabs(cs - ci) < 1e-9 ? ci : cs, s = std::fabs(sn - si) < 1e-9 ? si : sn;
    // The copy is needed: a and b are overwritten before c and d are worked out from their old
    // values.
    const Matrix m = *this;
    a = m.a * co - m.c * s;
    b = m.b * co - m.d * s;
    c = m.a * s + m.c * co;
    d = m.b * s + m.d * co;
  }
  // One scale factor for both axes, the square root of the area factor: scales of 2 and 8 give 4.
  // Pen widths and pattern tiles use it, so a turn leaves them unchanged.
  double Size() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

struct PointD {
  double x = 0, y = 0;
};
// The closed flag matters to Stroke alone, which then draws the last side. Coverage joins the last
// point to the first either way.
struct Figure {
  std::vector<PointD> points;  // device dots
  bool closed = false;
};

// What a brush or pen paints: nothing, a grey, or a raster pattern.
struct Paint {
  // The pattern is kept by its id and looked up at painting time, so defining the same id again
  // changes what a brush already set to it paints.
  enum Kind { kNone, kGrey, kPattern } kind = kGrey;
  uint8_t grey = 0;
  int pattern = 0;
};

// The greys lie row by row, width to a row. The tile size is fixed in device dots when the pattern
// is defined, and later transforms do not alter it.
struct Pattern {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> grey;
  double tileW = 1, tileH = 1;  // device dots
};

// PushGS and PopGS copy this whole, clip mask included. The mask must hold one byte for each pixel
// of the current sheet, as Put indexes it without a size test; BeginPage fills it right after the
// reset.
struct State {
  Matrix ctm;
  std::vector<uint8_t> clip;  // one byte an output pixel
  bool clipEvenOdd = false;
  bool fillEvenOdd = false;
  Paint brush, pen;
  double penWidth = 1;
  int colourSpace = 1;  // eGray
  std::vector<uint8_t> palette;  // grey of each entry
  uint8_t rop = 252;
  bool sourceTransparent = false, paintTransparent = false;
  double charSize = 0;
};

// The weights add up to 100, so white stays 255 and the result needs no clamp for inputs of 0 to
// 255. Pure red gives 255 * 30 / 100 = 76.
uint8_t Grey(int r, int g, int b) { return static_cast<uint8_t>((r * 30 + g * 59 + b * 11) / 100); }

// The ROP3 of destination, source and pattern, bit by bit.
uint8_t Rop3(uint8_t rop, uint8_t d, uint8_t s, uint8_t p) {
  // Bit i of the code tells whether the result bit is set where pattern, source and destination
  // have the bits of i, as 4, 2 and 1. The starting code 252 has bits 2 to 7 set, which comes to
  // source OR pattern: the old pixel drops out, and a black brush leaves an image as it is.
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(rop & (1 << i))) continue;
    const uint8_t pm = (i & 4) ? p : uint8_t(~p), sm = (i & 2) ? s : uint8_t(~s), dm = (i & 1) ? d : uint8_t(~d);
    out |= pm & sm & dm;
  }
  return out;
}

// Plays the operations in order against one graphics state, drawing on the last sheet of out. Path
// points are turned into device dots as they arrive, while the cursor stays in user coordinates;
// masks and sheets count output pixels, each divisor dots wide and high.
class Renderer {
 public:
  Renderer(int divisor, bool bigEndian, std::vector<Sheet>* out, std::string* error)
      : div_(divisor), out_(out), error_(error), bigEndian_(bigEndian) {}

  // Stops at the first operation that fails, with the error already set. ExecStream calls it again
  // for a stored stream, with depth counting the nesting.
  bool Run(const Stream& s, int depth) {
    for (const Operation& o : s.operations)
      if (!Step(o, depth)) return false;
    return true;
  }

 private:
  // Returns false so that a caller can report and stop in one statement, or chain it after ||.
  bool Fail(const Operation& o, const std::string& what) {
    *error_ = std::string(OperatorName(o.op)) + " at offset " + std::to_string(o.offset) + ": " + what;
    return false;
  }
  // The fallback stands in only for a missing attribute, not for an odd value in one that is
  // there.
  double Num(const Operation& o, uint16_t id, size_t i = 0, double fallback = 0) const {
    const Attribute* a = o.Find(id);
    return a ? a->value.Real(i) : fallback;
  }
  Sheet& Current() { return out_->back(); }
  size_t Pixels() const { return out_->empty() ? 0 : size_t(out_->back().width) * size_t(out_->back().height); }

  // A colour of a brush or pen operator: grey, RGB, a palette index or a
  // pattern; false when it names none.
  bool PaintOf(const Operation& o, uint16_t nullId, Paint* p) {
    // The order of the tests decides when several attributes are present: null first, then grey,
    // RGB and pattern.
    if (o.Find(nullId)) return p->kind = Paint::kNone, true;
    if (const Attribute* g = o.Find(0x09)) {
      // A real grey runs from 0 to 1 and is stretched to 255; other number types are taken as they
      // are.
      double v = g->value.tag == kReal32 ? g->value.Real() * 255 : g->value.Real();
      p->kind = Paint::kGrey;
      if (!st_.palette.empty()) {
        // With a palette in force the number is an index, held to the last entry: 9 in a palette
        // of four picks entry 3.
        const size_t i = std::min<size_t>(size_t(std::max(0.0, v)), st_.palette.size() - 1);
        p->grey = st_.palette[i];
      } else {
        p->grey = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      return true;
    }
    if (const Attribute* rgb = o.Find(0x0B)) {
      const double k = rgb->value.tag == kReal32Array ? 255 : 1;
      p->kind = Paint::kGrey;
      p->grey = Grey(int(rgb->value.Real(0) * k), int(rgb->value.Real(1) * k), int(rgb->value.Real(2) * k));
      return true;
    }
    if (const Attribute* id = o.Find(0x08)) {
      p->kind = Paint::kPattern;
      p->pattern = static_cast<int>(id->value.Int());
      // A pattern must be defined before a brush or pen names it. False here makes Step report the
      // missing brush or pen.
      return patterns_.count(p->pattern) > 0;
    }
    return false;
  }

  // The paint's grey at an output pixel.
  uint8_t PaintAt(const Paint& p, int32_t x, int32_t y) const {
    if (p.kind != Paint::kPattern) return p.grey;
    auto it = patterns_.find(p.pattern);
    if (it == patterns_.end()) return 0;
    const Pattern& pat = it->second;
    // Tiles are counted from the sheet's corner and not from the figure, so neighbouring shapes
    // share one unbroken pattern. With divisor 4, pixel 5 has its centre at dot 22; in a tile 16
    // dots wide that is dot 6, or 0.375, which is column 3 of 8. The min below keeps a product
    // rounded up to the full width inside the row.
    const double dx = (x + 0.5) * div_, dy = (y + 0.5) * div_;
    const double u = std::fmod(dx, pat.tileW) / pat.tileW, v = std::fmod(dy, pat.tileH) / pat.tileH;
    const uint32_t i = std::min<uint32_t>(uint32_t(u * pat.width), pat.width - 1);
    const uint32_t j = std::min<uint32_t>(uint32_t(v * pat.height), pat.height - 1);
    return pat.grey[size_t(j) * pat.width + i];
  }

  // Paints one output pixel with the source's grey through the ROP3, the
  // clip and the transparency modes.
  void Put(int32_t x, int32_t y, uint8_t source, const Paint& paint) {
    Sheet& sh = Current();
    if (x < 0 || y < 0 || x >= sh.width || y >= sh.height) return;
    const size_t k = size_t(y) * size_t(sh.width) + size_t(x);
    if (!st_.clip[k]) return;
    const uint8_t p = PaintAt(paint, x, y);
    // White counts as see-through when the mode is on, for source and paint separately. These
    // tests come before the ROP, so such a pixel keeps its old grey whatever the code says.
    if (st_.sourceTransparent && source == 255) return;
    if (st_.paintTransparent && p == 255) return;
    sh.grey[k] = Rop3(st_.rop, sh.grey[k], source, p);
  }

  // The output pixels inside figures, by pixel centres.
  std::vector<uint8_t> Coverage(const std::vector<Figure>& figures, bool evenOdd) const {
    const Sheet& sh = out_->back();
    std::vector<uint8_t> cover(Pixels(), 0);
    struct Edge {
      double x0, y0, x1, y1;
      int dir;
    };
    std::vector<Edge> edges;
    double top = 1e18, bottom = -1e18;
    for (const Figure& f : figures) {
      const size_t n = f.points.size();
      for (size_t i = 0; i < n; ++i) {
        // The index wraps round, so an open figure is filled as if closed.
        PointD a = f.points[i], b = f.points[(i + 1) % n];
        a = {a.x / div_, a.y / div_};
        b = {b.x / div_, b.y / div_};
        // Level edges cross no row of pixel centres and would divide by zero in the crossing
        // formula.
        if (a.y == b.y) continue;
        // The direction has to be taken before the swap, which puts the upper end first and loses
        // it. The nonzero rule needs it.
        const int dir = b.y > a.y ? 1 : -1;
        if (a.y > b.y) std::swap(a, b);
        edges.push_back({a.x, a.y, b.x, b.y, dir});
        top = std::min(top, a.y);
        bottom = std::max(bottom, b.y);
      }
    }
    // With no edges, top and bottom keep their huge starting values, y0 ends up beyond y1 and the
    // loop does not run. The limit in Pixel also leaves room for the + 1 below.
    const int32_t y0 = std::max<int32_t>(0, Pixel(std::floor(top)));
    const int32_t y1 = std::min<int32_t>(sh.height, Pixel(std::ceil(bottom)) + 1);
    std::vector<std::pair<double, int>> cross;
    for (int32_t y = y0; y < y1; ++y) {
      const double cy = y + 0.5;
      cross.clear();
      // An edge owns its upper end but not its lower one. Where one edge ends at 2.5 and the next
      // starts there, the row centre 2.5 meets the second alone; counting both would turn inside
      // and outside round for the rest of the row.
      for (const Edge& e : edges)
        if (cy >= e.y0 && cy < e.y1) cross.push_back({e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir});
      std::sort(cross.begin(), cross.end());
      int winding = 0;
      for (size_t i = 0; i + 1 < cross.size(); ++i) {
        winding += evenOdd ? 1 : cross[i].second;
        const bool in = evenOdd ? (winding & 1) : winding != 0;
        if (!in) continue;
        // A pixel belongs to the span when its centre does, left end included and right end not.
        // Crossings at 2.3 and 5.5 give pixels 2 to 4, since pixel 5 has its centre right on the
        // end. Two shapes sharing an edge thus do not both paint the pixels along it.
        const int32_t from = std::max<int32_t>(0, Pixel(std::ceil(cross[i].first - 0.5)));
        const int32_t to = std::min<int32_t>(sh.width, Pixel(std::ceil(cross[i + 1].first - 0.5)));
        for (int32_t x = from; x < to; ++x) cover[size_t(y) * size_t(sh.width) + size_t(x)] = 1;
      }
    }
    return cover;
  }

  // The operator must carry the box attribute 0x42. All four corners go through the transform, so
  // a turned box becomes a slanted four-sided figure and not its upright bounds.
  Figure Box(const Operation& o) const {
    const Attribute* b = o.Find(0x42);
    const double l = b->value.Real(0), t = b->value.Real(1), r = b->value.Real(2), bt = b->value.Real(3);
    Figure f;
    for (PointD p : {PointD{l, t}, PointD{r, t}, PointD{r, bt}, PointD{l, bt}}) {
      PointD d;
      st_.ctm.Apply(p.x, p.y, &d.x, &d.y);
      f.points.push_back(d);
    }
    f.closed = true;
    return f;
  }

  Figure Ellipse(const Operation& o) const {
    const Attribute* b = o.Find(0x42);
    const double cx = (b->value.Real(0) + b->value.Real(2)) / 2, cy = (b->value.Real(1) + b->value.Real(3)) / 2;
    const double rx = std::fabs(b->value.Real(2) - b->value.Real(0)) / 2,
                 ry = std::fabs(b->value.Real(3) - b->value.Real(1)) / 2;
    Figure f;
    // 64 points, i * pi / 32 apart, joined by straight lines. Transforming the points instead of
    // the radii keeps turned and skewed ellipses right.
    for (int i = 0; i < 64; ++i) {
      PointD d;
      st_.ctm.Apply(cx + rx * std::cos(i * kPi / 32), cy + ry * std::sin(i * kPi / 32), &d.x, &d.y);
      f.points.push_back(d);
    }
    f.closed = true;
    return f;
  }

  // The whole mask is made first, so a pixel is painted once even where figures overlap. That
  // matters for codes that read the destination: an XOR applied twice would undo itself. Source
  // and paint are the same grey here, so code 252 gives just that grey.
  void Fill(const std::vector<Figure>& figures, bool evenOdd, const Paint& paint) {
    if (paint.kind == Paint::kNone) return;
    const std::vector<uint8_t> cover = Coverage(figures, evenOdd);
    const Sheet& sh = Current();
    for (int32_t y = 0; y < sh.height; ++y)
      for (int32_t x = 0; x < sh.width; ++x)
        if (cover[size_t(y) * size_t(sh.width) + size_t(x)]) Put(x, y, PaintAt(paint, x, y), paint);
  }

  void Stroke(const std::vector<Figure>& figures) {
    if (st_.pen.kind == Paint::kNone) return;
    // Half the pen width in device dots, the full width being at least one output pixel so that
    // thin lines do not slip between pixel centres. Width 1 at scale 1 with divisor 4 is drawn 4
    // dots wide, so half is 2.
    const double half = std::max(st_.penWidth * st_.ctm.Size(), double(div_)) / 2;
    std::vector<Figure> quads;
    for (const Figure& f : figures) {
      const size_t n = f.points.size();
      // For an empty open figure n - 1 wraps to a huge number; the n > 1 test in the loop keeps
      // that from being used.
      const size_t segments = f.closed ? n : n - 1;
      for (size_t i = 0; n > 1 && i < segments; ++i) {
        const PointD a = f.points[i], b = f.points[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        // A segment without length has no direction, and dividing by len would give no usable
        // numbers.
        if (len == 0) continue;
        const double nx = -dy / len * half, ny = dx / len * half;
        const double ex = dx / len * half, ey = dy / len * half;
        Figure q;
        // The rectangle runs half a pen width past both ends, which gives square caps and fills
        // the outer corner where two segments meet at a right angle. The corners go round in the
        // same sense for whatever direction the segment has, so overlapping rectangles add up
        // under the nonzero rule and cannot cancel.
        q.points = {{a.x - ex + nx, a.y - ey + ny}, {b.x + ex + nx, b.y + ey + ny}, {b.x + ex - nx, b.y + ey - ny},
                    {a.x - ex - nx, a.y - ey - ny}};
        quads.push_back(q);
      }
    }
    Fill(quads, false, st_.pen);
  }

  // Takes a copy, as figures of a single point are emptied before drawing. The brush goes first so
  // that the pen's line lies over the edge of the fill.
  void PaintFigures(std::vector<Figure> figures) {
    for (Figure& f : figures)
      if (f.points.size() < 2) f.points.clear();
    Fill(figures, st_.fillEvenOdd, st_.brush);
    Stroke(figures);
  }

  PointD Device(double x, double y) const {
    PointD d;
    st_.ctm.Apply(x, y, &d.x, &d.y);
    return d;
  }

  // The points of a path operator in user coordinates: its EndPoint (and
  // control points), or its embedded data by PointType.
  bool UserPoints(const Operation& o, std::vector<PointD>* pts) {
    pts->clear();
    if (const Attribute* end = o.Find(0x45)) {
      // Control points go in ahead of the end point, so a curve given by attributes yields the
      // same triple as one from embedded data.
      if (const Attribute* c1 = o.Find(0x51)) pts->push_back({c1->value.Real(0), c1->value.Real(1)});
      if (const Attribute* c2 = o.Find(0x52)) pts->push_back({c2->value.Real(0), c2->value.Real(1)});
      pts->push_back({end->value.Real(0), end->value.Real(1)});
      return true;
    }
    // A missing point type becomes -1 and is refused below. Types 0 and 1 are single bytes, 2 and
    // 3 are pairs; the odd ones are signed.
    const int64_t t = Num(o, 0x50, 0, -1);
    const size_t n = size_t(Num(o, 0x4D));
    const size_t size = t <= 1 ? 1 : 2;
    if (t < 0 || t > 3 || o.data.size() < n * 2 * size) return Fail(o, "bad point data");
    // Reads number i of the data, x and y taking turns. Byte F0 is -16 as type 1 and 240 as type
    // 0; the bytes 01 2C are 300 when the high byte comes first. The length test above must come
    // before it.
    auto element = [&](size_t i) -> double {
      const uint8_t* e = o.data.data() + i * size;
      if (size == 1) return t == 1 ? double(static_cast<int8_t>(e[0])) : double(e[0]);
      const uint16_t v = bigEndian_ ? uint16_t(e[0] << 8 | e[1]) : uint16_t(e[0] | e[1] << 8);
      return t == 3 ? double(static_cast<int16_t>(v)) : double(v);
    };
    for (size_t i = 0; i < n; ++i) pts->push_back({element(2 * i), element(2 * i + 1)});
    return true;
  }

  void AddSegmentPoint(double ux, double uy) {
    // A figure begins with its first segment and not with the cursor move, so moves alone leave no
    // stray points in the path. The start is the cursor as the transform stands now.
    if (!figureOpen_) {
      path_.push_back(Figure{{Device(cursor_.x, cursor_.y)}, false});
      figureOpen_ = true;
    }
    cursor_ = {ux, uy};
    path_.back().points.push_back(Device(ux, uy));
  }

  bool PathStep(const Operation& o) {
    std::vector<PointD> pts;
    if (!UserPoints(o, &pts)) return false;
    const bool relative = o.op == 0x9D || o.op == 0x95;
    if (o.op == 0x9B || o.op == 0x9D) {
      // The cursor moves with each point added, so a relative point counts from the one before it:
      // steps of 5 and 5 from x = 10 end at 20.
      for (const PointD& p : pts) AddSegmentPoint(relative ? cursor_.x + p.x : p.x, relative ? cursor_.y + p.y : p.y);
      return true;
    }
    // Béziers: each control triple from the curve's start (relative forms
    // count from that start), flattened into 16 lines.
    if (pts.size() % 3) return Fail(o, "Bézier points not in threes");
    for (size_t i = 0; i < pts.size(); i += 3) {
      // A copy, because AddSegmentPoint moves the cursor while the curve still needs its start.
      // The next triple then starts where this one ended.
      const PointD p0 = cursor_;
      PointD c[3];
      for (int k = 0; k < 3; ++k) c[k] = relative ? PointD{p0.x + pts[i + k].x, p0.y + pts[i + k].y} : pts[i + k];
      // Begins at 1 since the start point is already in the figure. At s = 16, u is exactly 0, so
      // the curve and the cursor end exactly on the last control point.
      for (int s = 1; s <= 16; ++s) {
        const double t = s / 16.0, u = 1 - t;
        AddSegmentPoint(u * u * u * p0.x + 3 * u * u * t * c[0].x + 3 * u * t * t * c[1].x + t * t * t * c[2].x,
                        u * u * u * p0.y + 3 * u * u * t * c[0].y + 3 * u * t * t * c[1].y + t * t * t * c[2].y);
      }
    }
    return true;
  }

  bool BeginPage(const Operation& o) {
    double w = 0, h = 0;
    if (const Attribute* size = o.Find(0x25)) {
      if (size->value.IsArray() || !MediaSizeOf(int(size->value.Int()), &w, &h))
        return Fail(o, "a paper whose size this reader does not know");
      // The paper size is in millimetres here. A width of 210 at 600 dots an inch is 4960.6 dots;
      // with divisor 4 that is 1240.2, rounded up to 1241 pixels.
      w = w / 25.4 * resolution_[0];
      h = h / 25.4 * resolution_[1];
    } else if (const Attribute* custom = o.Find(0x2F)) {
      const int units = int(Num(o, 0x30));
      const double perInch = units == 0 ? 1 : units == 1 ? 25.4 : 254;
      w = custom->value.Real(0) / perInch * resolution_[0];
      h = custom->value.Real(1) / perInch * resolution_[1];
    }
    // Odd orientations lie sideways, so the sides change places before the pixel counts are taken.
    if (int(Num(o, 0x28)) % 2) std::swap(w, h);
    Sheet sh;
    sh.divisor = div_;
    sh.width = Pixel(std::ceil(w / div_));
    sh.height = Pixel(std::ceil(h / div_));
    // An operator naming no size leaves both sides 0 and ends here too. The upper limit bounds the
    // memory for the sheet and its clip mask.
    if (sh.width <= 0 || sh.height <= 0 || sh.width > 20000 || sh.height > 20000) return Fail(o, "no paper to draw on");
    sh.grey.assign(size_t(sh.width) * size_t(sh.height), 255);
    out_->push_back(std::move(sh));
    // The graphics state starts afresh on a new page, while patterns, streams and the resolution
    // carry over. The clip has to be filled after the sheet is pushed, because Pixels measures the
    // last one.
    st_ = State();
    st_.clip.assign(Pixels(), 1);
    saved_.clear();
    path_.clear();
    figureOpen_ = false;
    cursor_ = {};
    return true;
  }

  // Works on masks of output pixels, so a clip once set stays put when the transform changes. The
  // exterior flag turns the mask round before it replaces the old clip or is combined with it;
  // both masks have the size of the current sheet.
  bool ClipTo(const std::vector<Figure>& figures, bool replace, bool exterior, bool evenOdd) {
    std::vector<uint8_t> in = Coverage(figures, evenOdd);
    if (exterior)
      for (uint8_t& v : in) v = !v;
    if (replace) {
      st_.clip = std::move(in);
    } else {
      for (size_t k = 0; k < in.size(); ++k) st_.clip[k] = st_.clip[k] && in[k];
    }
    return true;
  }

  bool Image(const Operation& o) {
    const uint32_t width = uint32_t(Num(o, 0x6C)), height = uint32_t(Num(o, 0x6B));
    const int depth = int(Num(o, 0x62)), mapping = int(Num(o, 0x64));
    static const uint32_t kBits[] = {1, 4, 8};
    if (depth < 0 || depth > 2 || !width || !height) return Fail(o, "bad raster");
    raster_ = Raster{};
    raster_.pattern = o.op == 0xB3;
    raster_.width = width;
    raster_.height = height;
    // Indexed pixels and the grey space take one number a pixel, others three, so depth 2 gives 8
    // or 24 bits.
    const int components = mapping == 1 || st_.colourSpace == 1 ? 1 : 3;
    raster_.bitsPerPixel = kBits[depth] * uint32_t(components);
    // Rows end on whole bytes: 10 pixels of 1 bit take 2 bytes.
    raster_.rowBytes = (size_t(width) * raster_.bitsPerPixel + 7) / 8;
    raster_.pixels.clear();
    // The seed row starts at zero for a new raster and is then handed from block to block by Step,
    // so it must not be reset between blocks.
    seed_.assign(raster_.rowBytes, 0);
    rasterDest_ = {Num(o, 0x67, 0), Num(o, 0x67, 1)};
    // The cursor at the start of the raster fixes where the picture goes, though the drawing waits
    // for the end operator.
    rasterAt_ = cursor_;
    patternId_ = int(Num(o, 0x69));
    return true;
  }

  // The grey of pixel (i, j) of the decoded raster.
  uint8_t RasterGrey(uint32_t i, uint32_t j) const {
    // Needs the whole raster, which Step checks before it lets DrawImage or DefinePattern run.
    const uint8_t* row = raster_.pixels.data() + size_t(j) * raster_.rowBytes;
    const uint32_t bpp = raster_.bitsPerPixel;
    if (bpp == 24) return Grey(row[3 * i], row[3 * i + 1], row[3 * i + 2]);
    const uint32_t bit = i * bpp;
    // The leftmost pixel sits in the high bits. At 4 bits, pixel 0 is shifted down by 4 and pixel
    // 1 by 0.
    const uint32_t v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
    if (!st_.palette.empty()) return st_.palette[std::min<size_t>(v, st_.palette.size() - 1)];
    // Stretches the value to the full range, so the highest code is white: 7 of 15 becomes 119.
    return static_cast<uint8_t>(v * 255 / ((1u << bpp) - 1));
  }

  // Goes from sheet pixels back to raster pixels through the inverse transform, so enlarging
  // leaves no holes. A picture without size, or a transform that cannot be inverted, draws
  // nothing.
  void DrawImage() {
    const double sw = raster_.width, sh = raster_.height;
    const double dw = rasterDest_.x, dh = rasterDest_.y;
    Matrix inverse;
    if (dw <= 0 || dh <= 0 || !st_.ctm.Invert(&inverse)) return;
    // The device box of the picture.
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (PointD p : {PointD{0, 0}, PointD{dw, 0}, PointD{0, dh}, PointD{dw, dh}}) {
      const PointD d = Device(rasterAt_.x + p.x, rasterAt_.y + p.y);
      x0 = std::min(x0, d.x), y0 = std::min(y0, d.y), x1 = std::max(x1, d.x), y1 = std::max(y1, d.y);
    }
    const Sheet& sheet = Current();
    const int32_t px0 = std::max<int32_t>(0, Pixel(std::floor(x0 / div_)));
    const int32_t py0 = std::max<int32_t>(0, Pixel(std::floor(y0 / div_)));
    const int32_t px1 = std::min<int32_t>(sheet.width, Pixel(std::ceil(x1 / div_)));
    const int32_t py1 = std::min<int32_t>(sheet.height, Pixel(std::ceil(y1 / div_)));
    for (int32_t y = py0; y < py1; ++y)
      for (int32_t x = px0; x < px1; ++x) {
        double ux, uy;
        inverse.Apply((x + 0.5) * div_, (y + 0.5) * div_, &ux, &uy);
        // The nearest raster pixel is taken, without smoothing: 51 units into a picture 200 wide
        // from 100 columns is 25.5, so column 25. The test below drops the corners of the device
        // box that a turned picture does not reach.
        const double u = (ux - rasterAt_.x) / dw * sw, v = (uy - rasterAt_.y) / dh * sh;
        if (u < 0 || v < 0 || u >= sw || v >= sh) continue;
        Put(x, y, RasterGrey(uint32_t(u), uint32_t(v)), st_.brush);
      }
  }

  // Turns the raster into greys at once, so a later palette does not touch the pattern. The tile
  // is the destination size times the present scale: 16 units at scale 2 make 32 dots. The floor
  // of 1 keeps PaintAt from dividing by zero.
  void DefinePattern() {
    Pattern p;
    p.width = raster_.width;
    p.height = raster_.height;
    for (uint32_t j = 0; j < p.height; ++j)
      for (uint32_t i = 0; i < p.width; ++i) p.grey.push_back(RasterGrey(i, j));
    const double scale = st_.ctm.Size();
    p.tileW = std::max(1.0, rasterDest_.x * scale);
    p.tileH = std::max(1.0, rasterDest_.y * scale);
    patterns_[patternId_] = std::move(p);
  }

  // Stands in a solid bar for each character instead of its shape: a third of the character size
  // high, standing on the baseline, and as wide as its advance. At size 30 without given advances,
  // bars are 10 high and 18 wide. The cursor is left after the last one.
  bool Text(const Operation& o) {
    const Attribute* text = o.Find(0xAB);
    const Attribute* advances = o.Find(0xAF);
    const size_t n = text ? text->value.numbers.size() : 0;
    std::vector<Figure> bars;
    for (size_t i = 0; i < n; ++i) {
      const double advance = advances ? advances->value.Real(i) : st_.charSize * 0.6;
      const double left = cursor_.x, base = cursor_.y, top = base - st_.charSize / 3;
      Figure f;
      for (PointD p : {PointD{left, top}, PointD{left + advance, top}, PointD{left + advance, base},
                       PointD{left, base}})
        f.points.push_back(Device(p.x, p.y));
      f.closed = true;
      bars.push_back(f);
      cursor_.x += advance;
    }
    Fill(bars, false, st_.brush);
    return true;
  }

  bool Step(const Operation& o, int depth) {
    // Between the start and end of a raster, nothing but its read and end operators may come, so
    // state such as the palette or transform cannot change under it.
    if (block_ && o.op != 0xB1 && o.op != 0xB2 && o.op != 0xB4 && o.op != 0xB5) return Fail(o, "inside a raster");
    if (out_->empty() && o.op != 0x41 && o.op != 0x43 && (o.op < 0x41 || o.op > 0x5F))
      return Fail(o, "outside a page");
    switch (o.op) {
      case 0x41:  // BeginSession
        if (const Attribute* u = o.Find(0x89)) {
          // Resolution is kept in dots an inch, so units per millimetre are multiplied by 25.4 and
          // units per tenth of a millimetre by 254.
          const int measure = int(Num(o, 0x86));
          const double perInch = measure == 0 ? 1 : measure == 1 ? 25.4 : 254;
          resolution_[0] = u->value.Real(0) * perInch;
          resolution_[1] = u->value.Real(1) * perInch;
        }
        return true;
      case 0x43: return BeginPage(o);
      case 0x5B:  // BeginStream
        // A stored stream is gathered over any number of reads and filed under its name at the
        // end, replacing an earlier one of that name.
        streamName_ = NameOf(o);
        streamData_.clear();
        return true;
      case 0x5C: streamData_.insert(streamData_.end(), o.data.begin(), o.data.end()); return true;
      case 0x5D: streams_[streamName_] = std::move(streamData_); return true;
      case 0x5F: streams_.erase(NameOf(o)); return true;
      case 0x5E: {  // ExecStream
        auto it = streams_.find(NameOf(o));
        if (it == streams_.end()) return Fail(o, "no such stream");
        // Ends a stream that runs itself, directly or through others.
        if (depth >= 8) return Fail(o, "streams run inside each other too deep");
        Stream body;
        std::string error;
        if (!Parse(it->second.data(), it->second.size(), &body, &error, true)) return Fail(o, error);
        for (const std::string& p : Check(body)) return Fail(o, "in the stream: " + p);
        // The stream has its own byte order, and the caller's must come back afterwards or its
        // later point data would be misread. Graphics state, path and cursor are shared, so what
        // the stream changes stays changed.
        const bool big = bigEndian_;
        bigEndian_ = body.binding == '(';
        const bool ok = Run(body, depth + 1);
        bigEndian_ = big;
        return ok;
      }
      case 0x61: saved_.push_back(st_); return true;  // PushGS
      case 0x60:                                     // PopGS
        if (saved_.empty()) return Fail(o, "no graphics state pushed");
        {
          // The current path and cursor are not part of the saved state.
          st_ = std::move(saved_.back());
          saved_.pop_back();
        }
        return true;
      case 0x74: st_.ctm = Matrix(); return true;  // SetPageDefaultCTM
      case 0x75: st_.ctm.Translate(Num(o, 0x2A, 0), Num(o, 0x2A, 1)); return true;
      case 0x76: st_.ctm.Rotate(Num(o, 0x29)); return true;
      case 0x77:
        if (!o.Find(0x2B)) return Fail(o, "a page scale by units is not drawn");
        st_.ctm.Scale(Num(o, 0x2B, 0), Num(o, 0x2B, 1));
        return true;
      case 0x6A:  // SetColorSpace
        st_.colourSpace = int(Num(o, 0x03, 0, 1));
        // The old palette goes even if the operator brings none; otherwise plain greys would still
        // be read as indexes.
        st_.palette.clear();
        if (const Attribute* pal = o.Find(0x06)) {
          const std::vector<uint8_t>& b = pal->value.bytes;
          if (st_.colourSpace == 1) st_.palette = b;
          else
            for (size_t i = 0; i + 2 < b.size(); i += 3) st_.palette.push_back(Grey(b[i], b[i + 1], b[i + 2]));
        }
        return true;
      case 0x63: return PaintOf(o, 0x04, &st_.brush) || Fail(o, "no brush");
      case 0x79: return PaintOf(o, 0x05, &st_.pen) || Fail(o, "no pen");
      case 0x7A: st_.penWidth = Num(o, 0x4B, 0, 1); return true;
      case 0x7B: st_.rop = uint8_t(Num(o, 0x2C)); return true;
      case 0x78: st_.paintTransparent = Num(o, 0x2D) == 1; return true;
      case 0x7C: st_.sourceTransparent = Num(o, 0x2D) == 1; return true;
      case 0x6E: st_.fillEvenOdd = Num(o, 0x46) == 1; return true;
      case 0x7F: st_.clipEvenOdd = Num(o, 0x54) == 1; return true;
      case 0x6F: st_.charSize = Num(o, 0xA6); return true;  // SetFont
      case 0x69: st_.clip.assign(Pixels(), 1); return true;  // SetClipToPage
      case 0x68: return ClipTo({Box(o)}, true, Num(o, 0x53) == 1, false);
      // 0x62 replaces the clip and 0x67 narrows it. Both use up the path.
      case 0x62:
      case 0x67: {
        const bool ok = ClipTo(path_, o.op == 0x62, Num(o, 0x53) == 1, st_.clipEvenOdd);
        path_.clear();
        figureOpen_ = false;
        return ok;
      }
      case 0x85: path_.clear(); figureOpen_ = false; return true;  // NewPath
      case 0x86:                                                // PaintPath
        PaintFigures(path_);
        path_.clear();
        figureOpen_ = false;
        return true;
      case 0x6B:
      case 0x6C:
        // A move ends the open figure, so the next segment starts a new one at the new place.
        cursor_ = o.op == 0x6B ? PointD{Num(o, 0x4C, 0), Num(o, 0x4C, 1)}
                               : PointD{cursor_.x + Num(o, 0x4C, 0), cursor_.y + Num(o, 0x4C, 1)};
        figureOpen_ = false;
        return true;
      case 0x9B:
      case 0x9D:
      case 0x93:
      case 0x95: return PathStep(o);
      case 0x84:  // CloseSubPath
        if (!path_.empty()) {
          path_.back().closed = true;
          if (!path_.back().points.empty()) {
            Matrix inverse;
            // The figure holds device dots but the cursor is in user units, so the start point
            // goes back through the inverse. If there is none, the cursor stays where it is.
            if (st_.ctm.Invert(&inverse)) inverse.Apply(path_.back().points[0].x, path_.back().points[0].y, &cursor_.x, &cursor_.y);
          }
        }
        figureOpen_ = false;
        return true;
      case 0xA1: path_.push_back(Box(o)); figureOpen_ = false; return true;  // RectanglePath
      case 0x99: path_.push_back(Ellipse(o)); figureOpen_ = false; return true;
      case 0xA0:  // Rectangle
      case 0x98:  // Ellipse
        // Takes the place of any path under construction, which is lost.
        path_ = {o.op == 0xA0 ? Box(o) : Ellipse(o)};
        PaintFigures(path_);
        path_.clear();
        figureOpen_ = false;
        return true;
      case 0xA8: return Text(o);
      case 0xB0:
      case 0xB3:
        block_ = o.op;
        return Image(o);
      case 0xB1:
      case 0xB4: {
        std::vector<uint8_t> rows;
        std::string error;
        if (!DecodeRasterBlock(o, raster_, uint32_t(Num(o, 0x63)), &seed_, &rows, &error)) return Fail(o, error);
        raster_.pixels.insert(raster_.pixels.end(), rows.begin(), rows.end());
        return true;
      }
      case 0xB2:
      case 0xB5:
        block_ = 0;
        // RasterGrey indexes the pixels without a test, so a raster with too few or too many rows
        // is refused before it is used.
        if (raster_.pixels.size() != raster_.rowBytes * raster_.height) return Fail(o, "the raster is not whole");
        if (o.op == 0xB2) DrawImage();
        else DefinePattern();
        return true;
      // These stop the rendering with an error, while operators not listed at all pass without
      // effect.
      case 0x91:
      case 0x96:
      case 0x97:
      case 0x9E:
      case 0x9F:
      case 0xA2:
      case 0xA3:
      case 0xA9: return Fail(o, "not drawn by this reader");
      default: return true;
    }
  }

  static std::string NameOf(const Operation& o) {
    const Attribute* a = o.Find(0x8B);
    std::string n;
    if (a)
      for (double v : a->value.numbers) n += static_cast<char>(static_cast<int>(v));
    return n;
  }

  const int div_;
  std::vector<Sheet>* out_;
  std::string* error_;
  bool bigEndian_;
  double resolution_[2] = {600, 600};
  State st_;
  // Emptied at each new page, so a state cannot be restored onto a sheet its clip mask does not
  // fit.
  std::vector<State> saved_;
  std::vector<Figure> path_;
  // True while new segments belong to the last figure of the path. Whatever empties the path must
  // also reset it, or AddSegmentPoint would reach for a figure that is not there.
  bool figureOpen_ = false;
  PointD cursor_;
  // The operator that opened the current raster, or 0 outside one.
  uint8_t block_ = 0;
  Raster raster_;
  std::vector<uint8_t> seed_;
  PointD rasterDest_, rasterAt_;
  int patternId_ = 0;
  std::map<int, Pattern> patterns_;
  std::map<std::string, std::vector<uint8_t>> streams_;
  std::string streamName_;
  std::vector<uint8_t> streamData_;
};

}  // namespace

// On failure the sheets drawn so far stay in out, the last perhaps unfinished, and error says why.
// The loop over Check returns at the first problem, before anything is drawn.
bool RenderSheets(const Stream& s, int divisor, std::vector<Sheet>* out, std::string* error) {
  out->clear();
  if (divisor < 1) return *error = "divisor below 1", false;
  for (const std::string& p : Check(s)) return *error = p, false;
  Renderer r(divisor, s.binding == '(', out, error);
  return r.Run(s, 0);
}

}  // namespace pclxl
