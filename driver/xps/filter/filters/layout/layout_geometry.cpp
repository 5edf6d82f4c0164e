// Page geometry: the affine matrix, the node operations that build a page's
// transform and clip, fitting, and the N-up grid and its page orders.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "layout_filter.h"

namespace xpsfilters {

namespace {
// Works out where page content lands on a sheet. Points are row vectors, so x becomes x * m11 + y
// * m21 + dx, and matrix results are capped at DBL_MAX here. LayoutPage operations append to one
// transform, so each acts after the earlier ones and in the coordinates they left, while the clip
// stays in the page's own coordinates and SetClip maps outer boxes back through the inverse. The
// grid functions give a sheet's columns, rows and page number per cell. ReadPageExtent supplies
// the size and content box from which FitPageToPaper builds its matrix.
double Limit(double v) { return std::min(v, DBL_MAX); }
}  // namespace

// Order 1 applies m after this matrix and a lower value applies it before. A higher one only sets
// error, which later products carry on, so that ScaleAbout and RotateAboutCentre report it.
void LayoutMatrix::Multiply(const LayoutMatrix& m, int order) {
  if (order > 1) {
    error = 2;
    return;
  }
  const LayoutMatrix& a = order == 1 ? *this : m;  // acts first
  const LayoutMatrix& b = order == 1 ? m : *this;
  // A separate result is needed because a or b refers to this matrix, whose old values the sums
  // still read.
  LayoutMatrix r;
  r.m11 = Limit(a.m11 * b.m11 + a.m12 * b.m21);
  r.m12 = Limit(a.m11 * b.m12 + a.m12 * b.m22);
  r.m21 = Limit(a.m21 * b.m11 + a.m22 * b.m21);
  r.m22 = Limit(a.m21 * b.m12 + a.m22 * b.m22);
  r.dx = Limit(a.dx * b.m11 + a.dy * b.m21 + b.dx);
  r.dy = Limit(a.dx * b.m12 + a.dy * b.m22 + b.dy);
  r.error = error | m.error;
  *this = r;
}

bool LayoutMatrix::Invert(LayoutMatrix* inv) const {
  // A matrix that flattens the page has no inverse, and the caller's result is then left alone.
  // Scaling by 2 with dx 10 gives a determinant of 4, m11 0.5 and dx -20 / 4 = -5, which takes 10
  // back to 0.
  double det = m11 * m22 - m21 * m12;
  if (det == 0 || !std::isfinite(det)) return false;
  LayoutMatrix r;
  r.m11 = m22 / det;
  r.m12 = -m12 / det;
  r.m21 = -m21 / det;
  r.m22 = m11 / det;
  r.dx = (m21 * dy - m22 * dx) / det;
  r.dy = (m12 * dx - m11 * dy) / det;
  *inv = r;
  return true;
}

void LayoutMatrix::Transform(LayoutPoint* p, int n) const {
  for (int i = 0; i < n; ++i) {
    double x = p[i].x, y = p[i].y;
    p[i].x = Limit(x * m11 + y * m21 + dx);
    p[i].y = Limit(x * m12 + y * m22 + dy);
  }
}

void LayoutMatrix::Rotate(double degrees, int order) {
  double r = degrees * 0.017453292519943295;
  LayoutMatrix m;
  // Positive angles turn clockwise on a page whose y grows downwards: 90 degrees gives 0, 1, -1,
  // 0. The cosine comes out near 6e-17 there and is cleared below.
  m.m11 = std::cos(r);
  m.m12 = std::sin(r);
  m.m21 = -std::sin(r);
  m.m22 = std::cos(r);
  // Quarter turns land exactly on the axes.
  for (double* v : {&m.m11, &m.m12, &m.m21, &m.m22})
    if (std::fabs(*v) < 1e-15) *v = 0;
  Multiply(m, order);
}

bool LayoutMatrix::IsIdentity() const {
  return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0;
}

double DotsToUnits(int dots, int resolutionIndex) {
  // An index other than 1 counts as 600 dots per inch: 300 dots are 48 units at index 0 and 24 at
  // index 1.
  static const int kDpi[] = {600, 1200};
  return static_cast<double>(dots) / kDpi[resolutionIndex == 1 ? 1 : 0] * 96.0;
}

double LengthToUnits(int length) { return static_cast<double>(length) * 96.0 / 1000.0; }

LayoutBox ImageableAreaPx(const PaperSizeInfo& p, int r) {
  return {DotsToUnits(p.MarginDot, r), DotsToUnits(p.MarginDot, r), DotsToUnits(p.PrintableWidthDot, r),
          DotsToUnits(p.PrintableHeightDot, r)};
}

void SwapForOrientation(LayoutSettings* s) {
  // MarginDot serves both directions, as in ImageableAreaPx, so it needs no swap. A second call
  // undoes the first.
  if (s->orientation != kLandscape) return;
  for (PaperSizeInfo* p : {&s->paper, &s->outputPaper}) {
    std::swap(p->Width, p->Height);
    std::swap(p->WidthDot, p->HeightDot);
    std::swap(p->PrintableWidthDot, p->PrintableHeightDot);
  }
}

FitResult FitRect(const LayoutBox& a, const LayoutBox& b) {
  FitResult r;
  // Papers with no area never get here (they count as missing); the guard
  // keeps a zero source from dividing.
  r.f = a.w > 0 && a.h > 0 ? std::min(b.w / a.w, b.h / a.h) : 1.0;
  r.centring = {(b.w - a.w * r.f) / 2, (b.h - a.h * r.f) / 2};
  r.origin = {b.x - a.x, b.y - a.y};
  return r;
}

void NupGrid(int type, int o, int* columns, int* rows) {
  // x is 1 for the axis that gets the extra cells: kNup6 gives 3 columns by 2 rows when o is 1,
  // otherwise 2 by 3.
  auto g = [&](int x) {
    switch (type) {
      case kNup2: return 1 + x;
      case kNup4: return 2;
      case kNup6: return 2 + x;
      case kNup9: return 3;
      case kNup16: return 4;
      default: return 1;
    }
  };
  *columns = g(o == 1 ? 1 : 0);
  *rows = g(o != 1 ? 1 : 0);
}

int NormaliseNupOrder(int type, int o, int order) {
  // Two cells lie in one line, so an order across that line is mapped to one along it.
  if (type == kNup2) {
    if (o == 1) {
      if (order == kLeftToRight || order == kRightToLeft) return order;
      return order == kBottomToTop ? kRightToLeft : kLeftToRight;
    }
    if (order == kTopToBottom || order == kBottomToTop) return order;
    return order == kRightToLeft ? kBottomToTop : kTopToBottom;
  }
  // This relies on the enum's numbering: values up to kBottomToTop are replaced by kUpperLeftRows.
  return order <= kBottomToTop ? kUpperLeftRows : order;
}

std::vector<int> NupCellOrder(int order, int C, int R) {
  // Cells are visited row by row and each gets its page number, counted from 1. For 3 columns and
  // 2 rows kUpperRightRows gives 3 2 1 6 5 4 and kUpperLeftColumns 1 3 5 2 4 6. An unknown order
  // gives an empty list, which callers detect by its size.
  std::vector<int> list;
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      switch (order) {
        case kLeftToRight:
        case kTopToBottom:
        case kUpperLeftRows: list.push_back(r * C + c + 1); break;
        case kRightToLeft:
        case kUpperRightRows: list.push_back((r + 1) * C - c); break;
        case kBottomToTop: list.push_back(R - r); break;
        case kUpperLeftColumns: list.push_back(c * R + r + 1); break;
        case kUpperRightColumns: list.push_back((C - 1 - c) * R + r + 1); break;
        default: return {};
      }
    }
  return list;
}

// ---------------------------------------------------------------------------
// Node geometry.

void LayoutPage::AppendTransform(const LayoutMatrix& m) { transform.Multiply(m, 1); }

HRESULT LayoutPage::Translate(double dx, double dy) {
  transform.dx = Limit(transform.dx + dx);
  transform.dy = Limit(transform.dy + dy);
  return S_OK;
}

HRESULT LayoutPage::ScaleAbout(double s, LayoutPoint p) {
  // The offset keeps p in place: with s 0.5 and p.x 10, dx is 5, so 10 stays 10 and 110 becomes
  // 60.
  LayoutMatrix m{s, 0, 0, s, (1 - s) * p.x, (1 - s) * p.y};
  AppendTransform(m);
  return transform.error ? E_FAIL : S_OK;
}

HRESULT LayoutPage::ScaleAboutBoxOrigin(double s) { return ScaleAbout(s, {box.x, box.y}); }

HRESULT LayoutPage::RotateAboutCentre(double degrees) {
  LayoutMatrix m;
  m.dx = -width / 2;
  m.dy = -height / 2;
  m.Rotate(degrees, 1);
  LayoutMatrix back;
  back.dx = width / 2;
  back.dy = height / 2;
  m.Multiply(back, 1);
  AppendTransform(m);
  return transform.error ? E_FAIL : S_OK;
}

HRESULT LayoutPage::Rotate180() { return RotateAboutCentre(180); }

HRESULT LayoutPage::RotateQuarter(int k) {
  HRESULT hr = RotateAboutCentre(k == 0 ? 90 : 270);
  if (FAILED(hr)) return hr;
  // The turned page is still centred on its old middle, so its corner has to move to the origin.
  // At 800 by 1000, c is -100 and the corner goes from (-100, 100) to (0, 0).
  double c = (width - height) / 2;
  Translate(-c, c);
  // The clip is not swapped, since it lies in the page's own coordinates and turns with the
  // transform.
  std::swap(width, height);
  std::swap(box.x, box.y);
  std::swap(box.w, box.h);
  return S_OK;
}

HRESULT LayoutPage::SetClip(const LayoutBox& b, bool parent) {
  LayoutPoint p[4] = {{b.x, b.y}, {b.x + b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}};
  if (parent) {
    LayoutMatrix inv;
    if (!transform.Invert(&inv)) return E_FAIL;
    inv.Transform(p, 4);
  }
  std::copy(p, p + 4, clip);
  return S_OK;
}

LayoutBox LayoutPage::GetClipBounds() const {
  LayoutBox b{clip[0].x, clip[0].y, clip[2].x - clip[0].x, clip[2].y - clip[0].y};
  // Corners 0 and 2 are opposite, but a turned clip may list them in reverse, which shows as a
  // negative size.
  if (b.w < 0) {
    b.x += b.w;
    b.w = -b.w;
  }
  if (b.h < 0) {
    b.y += b.h;
    b.h = -b.h;
  }
  return b;
}

HRESULT LayoutPage::ClipToBox(const LayoutBox& b) {
  LayoutPoint p[4];
  std::copy(clip, clip + 4, p);
  transform.Transform(p, 4);
  double left = p[0].x, right = p[0].x, top = p[0].y, bottom = p[0].y;
  for (const LayoutPoint& q : p) {
    left = std::min(left, q.x);
    right = std::max(right, q.x);
    top = std::min(top, q.y);
    bottom = std::max(bottom, q.y);
  }
  left = std::max(left, b.x);
  top = std::max(top, b.y);
  right = std::min(right, b.x + b.w);
  bottom = std::min(bottom, b.y + b.h);
  // Boxes that do not meet give a clip of zero size, not a negative one.
  LayoutBox r{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
  return SetClip(r, true);
}

namespace {

// The numbers of an attribute value "a,b,c,d" (blanks allowed).
bool ReadNumbers(std::u16string_view v, double* out, int n) {
  std::string text(v.begin(), v.end());
  const char* at = text.c_str();
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    out[i] = std::strtod(at, &end);
    if (end == at || !std::isfinite(out[i])) return false;
    at = end;
    while (*at == ' ') ++at;
    if (i + 1 < n) {
      if (*at != ',') return false;
      ++at;
    }
  }
  while (*at == ' ') ++at;
  return *at == 0;
}

// The value of attribute `name` in a start tag's text; empty when absent.
std::u16string_view AttributeIn(std::u16string_view tag, std::u16string_view name) {
  for (size_t at = tag.find(name); at != std::u16string_view::npos; at = tag.find(name, at + 1)) {
    // Only a whole name counts, so Width is not found inside MinWidth.
    if (at == 0 || (tag[at - 1] != u' ' && tag[at - 1] != u'\t' && tag[at - 1] != u'\n' && tag[at - 1] != u'\r'))
      continue;
    size_t eq = at + name.size();
    while (eq < tag.size() && tag[eq] == u' ') ++eq;
    if (eq >= tag.size() || tag[eq] != u'=') continue;
    size_t q = eq + 1;
    while (q < tag.size() && tag[q] == u' ') ++q;
    if (q >= tag.size() || (tag[q] != u'"' && tag[q] != u'\'')) continue;
    size_t close = tag.find(tag[q], q + 1);
    if (close == std::u16string_view::npos) return {};
    return tag.substr(q + 1, close - q - 1);
  }
  return {};
}

}  // namespace

bool ReadPageExtent(IFixedPage* page, PageExtent* extent) {
  if (!page || !extent) return false;
  zemra::ComPtr<IPrintReadStream> stream;
  if (FAILED(page->GetStream(stream.Out())) || !stream) return false;
  // The FixedPage start tag comes first; it is read up to its end, within a
  // bound (namespace declarations make it long at most).
  std::string bytes;
  char buf[4096];
  size_t tagEnd = std::string::npos;
  while (bytes.size() < (256u << 10)) {
    ULONG got = 0;
    BOOL eof = FALSE;
    if (FAILED(stream->ReadBytes(buf, sizeof buf, &got, &eof))) return false;
    bytes.append(buf, got);
    // The search covers all bytes so far, because the tag may be split between two reads.
    size_t start = bytes.find("<FixedPage");
    if (start != std::string::npos && (tagEnd = bytes.find('>', start)) != std::string::npos) {
      bytes = bytes.substr(start, tagEnd - start);
      break;
    }
    if (eof || got == 0) return false;
  }
  if (tagEnd == std::string::npos) return false;
  std::u16string tag(bytes.begin(), bytes.end());  // the attributes that matter are ASCII
  double w = 0, h = 0;
  if (!ReadNumbers(AttributeIn(tag, u"Width"), &w, 1) || !ReadNumbers(AttributeIn(tag, u"Height"), &h, 1) || w <= 0 ||
      h <= 0)
    return false;
  extent->width = w;
  extent->height = h;
  // The whole page stands in when ContentBox is absent, malformed or off the page.
  extent->content = {0, 0, w, h};
  double box[4];
  std::u16string_view content = AttributeIn(tag, u"ContentBox");
  if (!content.empty() && ReadNumbers(content, box, 4) && box[2] > 0 && box[3] > 0) {
    // The content box lies within the page.
    double x0 = std::max(0.0, box[0]), y0 = std::max(0.0, box[1]);
    double x1 = std::min(w, box[0] + box[2]), y1 = std::min(h, box[1] + box[3]);
    if (x1 > x0 && y1 > y0) extent->content = {x0, y0, x1 - x0, y1 - y0};
  }
  return true;
}

LayoutMatrix FitPageToPaper(const PageExtent& page, double paperWidth, double paperHeight, double* scale,
                            bool* turned) {
  *scale = 1;
  *turned = false;
  LayoutMatrix m;
  constexpr double kTolerance = 0.5;  // half a unit: rounding in the producer's numbers
  const LayoutBox& c = page.content;
  if (paperWidth <= 0 || paperHeight <= 0 || page.width <= 0 || page.height <= 0) return m;
  // Content that already fits is left at full size and in place, even if the page itself exceeds
  // the paper.
  if (c.x + c.w <= paperWidth + kTolerance && c.y + c.h <= paperHeight + kTolerance) return m;
  double upright = std::min(paperWidth / page.width, paperHeight / page.height);
  double across = std::min(paperWidth / page.height, paperHeight / page.width);
  double w = page.width, h = page.height;
  // Turning must give a larger scale, so a tie stays upright. An 1100 by 850 page on 850 by 1100
  // paper has upright 0.77 and across 1, and is turned.
  if (across > upright) {
    // A quarter turn clockwise: the page's top edge goes to the right.
    m = {0, 1, -1, 0, page.height, 0};
    *turned = true;
    std::swap(w, h);
  }
  double s = std::min(1.0, std::max(upright, across));
  LayoutMatrix fit{s, 0, 0, s, (paperWidth - w * s) / 2, (paperHeight - h * s) / 2};
  m.Multiply(fit, 1);
  *scale = s;
  return m;
}

}  // namespace xpsfilters
