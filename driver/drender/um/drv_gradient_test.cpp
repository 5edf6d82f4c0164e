// Gradient fills on a test device, judged by the independent PCL XL reader
// and its clip model: the image of the gradient is clipped to its mesh, to
// the engine's clip and to the printable area (or the cell of an imposed
// page), the drawing after it sets its own clip again, and the cases the
// engine renders itself send nothing. Also the clip of a drawing after a
// graphics state pushed and popped by escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drv_internal.h"
#include "pclxl_reader.h"
#include "xl_encoder.h"
#include "plat/gdi.h"
#include "test_drawing.h"
#include "test_pdev.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr MIX kCopyPen = 0x0D0D;

using Paper = TestPaper;

// The corner of the area that clips the page: the printable area's, or the
// 2-up cell's (the page less twice its larger margins). On a page at its own
// size the printable corner is used; nothing cuts there.
POINTL CutCorner(Paper paper) {
  TestPdev probe;
  SetUpA4Page(probe.get(), paper);
  const PageGeometry& g = probe->geometry[0];
  if (paper != kImposed) return {g.printableWidthDots, g.printableHeightDots};
  const LONG right = g.paperWidthDots - g.printableWidthDots - g.printableLeftDots;
  const LONG bottom = g.paperLengthDots - g.printableHeightDots - g.printableTopDots;
  return {g.paperWidthDots - 2 * std::max(g.printableLeftDots, right),
          g.paperLengthDots - 2 * std::max(g.printableTopDots, bottom)};
}

struct Device : DrawingDevice {
  explicit Device(Paper paper) { SetUpA4Page(p.get(), paper); }
};

// A gradient mesh around an origin: triangles (each three vertex indices)
// or rectangles (upper-left and lower-right vertex indices) over vertices
// with colours that are never white.
struct Mesh {
  ULONG mode = GRADIENT_FILL_TRIANGLE;
  std::vector<TRIVERTEX> vertices;
  std::vector<GRADIENT_TRIANGLE> triangles;
  std::vector<GRADIENT_RECT> rects;

  static Mesh Triangles(std::vector<POINTL> points, std::vector<GRADIENT_TRIANGLE> t) {
    Mesh m;
    m.SetVertices(points);
    m.triangles = std::move(t);
    return m;
  }
  static Mesh Rectangles(ULONG mode, std::vector<POINTL> points, std::vector<GRADIENT_RECT> r) {
    Mesh m;
    m.mode = mode;
    m.SetVertices(points);
    m.rects = std::move(r);
    return m;
  }
  void SetVertices(const std::vector<POINTL>& points) {
    for (size_t i = 0; i < points.size(); ++i) {
      TRIVERTEX v{};
      v.x = points[i].x, v.y = points[i].y;
      v.Red = i % 3 == 0 ? 0xFF00 : 0x2000;
      v.Green = i % 3 == 1 ? 0xC000 : 0x1000;
      v.Blue = i % 3 == 2 ? 0xFF00 : 0x4000;
      vertices.push_back(v);
    }
  }
  Mesh Moved(POINTL by) const {
    Mesh m = *this;
    for (TRIVERTEX& v : m.vertices) v.x += by.x, v.y += by.y;
    return m;
  }
  void* Elements() { return mode == GRADIENT_FILL_TRIANGLE ? static_cast<void*>(triangles.data()) : rects.data(); }
  ULONG Count() const { return ULONG(mode == GRADIENT_FILL_TRIANGLE ? triangles.size() : rects.size()); }

  // Whether a point lies in the mesh, its elements joined by the even-odd
  // rule. Only vertices that exist count.
  bool Inside(double x, double y) const {
    bool in = false;
    auto at = [&](ULONG i) { return vertices[i]; };
    if (mode == GRADIENT_FILL_TRIANGLE) {
      for (const GRADIENT_TRIANGLE& t : triangles) {
        if (t.Vertex1 >= vertices.size() || t.Vertex2 >= vertices.size() || t.Vertex3 >= vertices.size()) continue;
        const TRIVERTEX p[3] = {at(t.Vertex1), at(t.Vertex2), at(t.Vertex3)};
        double side[3];
        for (int k = 0; k < 3; ++k) {
          const TRIVERTEX &a = p[k], &b = p[(k + 1) % 3];
          side[k] = double(b.x - a.x) * (y - a.y) - double(b.y - a.y) * (x - a.x);
        }
        if ((side[0] > 0 && side[1] > 0 && side[2] > 0) || (side[0] < 0 && side[1] < 0 && side[2] < 0)) in = !in;
      }
    } else {
      for (const GRADIENT_RECT& r : rects) {
        if (r.UpperLeft >= vertices.size() || r.LowerRight >= vertices.size()) continue;
        const TRIVERTEX &a = at(r.UpperLeft), &b = at(r.LowerRight);
        if (x > std::min(a.x, b.x) && x < std::max(a.x, b.x) && y > std::min(a.y, b.y) && y < std::max(a.y, b.y))
          in = !in;
      }
    }
    return in;
  }
  // The bounds of the vertices in use, as the engine gives them as extents.
  RECTL Bounds() const {
    RECTL b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    auto add = [&](ULONG i) {
      if (i >= vertices.size()) return;
      b = {std::min(b.left, vertices[i].x), std::min(b.top, vertices[i].y), std::max(b.right, vertices[i].x),
           std::max(b.bottom, vertices[i].y)};
    };
    for (const GRADIENT_TRIANGLE& t : triangles) add(t.Vertex1), add(t.Vertex2), add(t.Vertex3);
    for (const GRADIENT_RECT& r : rects) add(r.UpperLeft), add(r.LowerRight);
    return b;
  }
};

// The engine's extents: the mesh's bounds within the clip's bounds.
RECTL Extents(const Mesh& m, const CLIPOBJ* clip) {
  RECTL e = m.Bounds();
  if (!clip || clip->iDComplexity == DC_TRIVIAL) return e;
  const RECTL& c = clip->rclBounds;
  return {std::max(e.left, c.left), std::max(e.top, c.top), std::min(e.right, c.right), std::min(e.bottom, c.bottom)};
}

BOOL Gradient(SURFOBJ* so, Mesh& m, CLIPOBJ* clip, RECTL extents, POINTL* dither) {
  return DrvGradientFill(so, clip, nullptr, m.vertices.data(), ULONG(m.vertices.size()), m.Elements(), m.Count(),
                         &extents, dither, m.mode);
}

BOOL Gradient(SURFOBJ* so, Mesh& m, CLIPOBJ* clip = nullptr) {
  POINTL dither{0, 0};
  return Gradient(so, m, clip, Extents(m, clip), &dither);
}

// A filled square over the whole area of the tests, with the clip given.
BOOL Fill(SURFOBJ* so, CLIPOBJ* clip, POINTL around) {
  plat::ddi::Path path;
  auto fx = [](LONG v) { return v * 16; };
  path.subs = {{{{fx(around.x - 100), fx(around.y - 100)},
                 {fx(around.x + 100), fx(around.y - 100)},
                 {fx(around.x + 100), fx(around.y + 100)},
                 {fx(around.x - 100), fx(around.y + 100)}},
                true,
                false}};
  path.Finish();
  plat::ddi::Brush brush;
  brush.obj.iSolidColor = 0;
  return DrvFillPath(so, &path.obj, clip, &brush.obj, nullptr, kCopyPen, FP_WINDINGMODE);
}

// The index of the last drawing of a stream: its last PaintPath or
// BeginImage.
size_t LastDrawing(const pclxl::Stream& s) {
  for (size_t i = s.operations.size(); i-- > 0;)
    if (s.operations[i].op == 0x86 || s.operations[i].op == 0xB0) return i;
  return s.operations.size();
}

size_t FirstOf(const pclxl::Stream& s, uint8_t op, size_t from = 0) {
  for (size_t i = from; i < s.operations.size(); ++i)
    if (s.operations[i].op == op) return i;
  return s.operations.size();
}

std::vector<uint8_t> ClipAt(const pclxl::Stream& s, size_t at, const pclxl::Window& w) {
  std::vector<uint8_t> inside;
  std::string error;
  EXPECT_TRUE(pclxl::ClipInForce(s, at, w, &inside, &error)) << error;
  inside.resize(size_t(w.width) * size_t(w.height));
  return inside;
}

// The clip of a drawing with no clip on a fresh page: the page clip.
std::vector<uint8_t> PageClip(Paper paper, POINTL around, const pclxl::Window& w) {
  Device d(paper);
  EXPECT_TRUE(Fill(&d.so, nullptr, around));
  const pclxl::Stream s = d.Read();
  return ClipAt(s, LastDrawing(s), w);
}

bool InRects(const std::vector<RECTL>& rects, double x, double y) {
  for (const RECTL& r : rects)
    if (x > r.left && x < r.right && y > r.top && y < r.bottom) return true;
  return false;
}

// The operators from NewPath to SetClipReplace, as names.
std::string MeshOps(const pclxl::Stream& s) {
  std::string out;
  const size_t from = FirstOf(s, 0x85);
  for (size_t i = from; i < s.operations.size(); ++i) {
    out += (out.empty() ? "" : " ") + std::string(pclxl::OperatorName(s.operations[i].op));
    if (s.operations[i].op == 0x62) break;
  }
  return out;
}

// A triangle, two triangles sharing an edge, and rectangles, around (0, 0).
// No pixel centre lies on an edge: along every edge the x and y steps hold
// different powers of two.
Mesh OneTriangle() { return Mesh::Triangles({{-30, -25}, {32, -12}, {-6, 33}}, {{0, 1, 2}}); }
Mesh TwoTriangles() {
  return Mesh::Triangles({{-30, -30}, {30, -28}, {27, 30}, {-28, 26}}, {{0, 1, 2}, {0, 2, 3}});
}
Mesh TwoRectangles(ULONG mode) {
  return Mesh::Rectangles(mode, {{-30, -30}, {-5, 20}, {5, -10}, {32, 33}}, {{0, 1}, {2, 3}});
}

TEST(DriverGradient, TheMeshClipsTheImage) {
  const struct {
    const char* name;
    Paper paper;
    Mesh mesh;
    std::string ops;  // from NewPath to SetClipReplace
  } cases[] = {
      {"a triangle", kOwnPaper, OneTriangle(), "NewPath SetCursor LinePath CloseSubPath SetClipReplace"},
      {"two triangles sharing an edge", kOwnPaper, TwoTriangles(),
       "NewPath SetCursor LinePath CloseSubPath SetCursor LinePath CloseSubPath SetClipReplace"},
      {"horizontal rectangles", kOwnPaper, TwoRectangles(GRADIENT_FILL_RECT_H),
       "NewPath RectanglePath RectanglePath SetClipReplace"},
      {"a vertical rectangle given from its lower-right corner", kOwnPaper,
       Mesh::Rectangles(GRADIENT_FILL_RECT_V, {{25, 30}, {-20, -15}}, {{0, 1}}),
       "NewPath RectanglePath SetClipReplace"},
      {"a triangle across the printable area's edge", kPrintable, OneTriangle(),
       "NewPath SetCursor LinePath CloseSubPath SetClipReplace"},
      {"rectangles across the printable area's edge", kPrintable, TwoRectangles(GRADIENT_FILL_RECT_H),
       "NewPath RectanglePath RectanglePath SetClipReplace"},
      {"triangles across the cell of an imposed page", kImposed, TwoTriangles(),
       "NewPath SetCursor LinePath CloseSubPath SetCursor LinePath CloseSubPath SetClipReplace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const POINTL corner = CutCorner(c.paper);
    const pclxl::Window window{corner.x - 40, corner.y - 40, 80, 80};
    const std::vector<uint8_t> page = PageClip(c.paper, corner, window);
    if (c.paper != kOwnPaper) {
      ASSERT_NE(std::count(page.begin(), page.end(), 0), 0) << "the page clip cuts through the window";
    }
    Device d(c.paper);
    Mesh mesh = c.mesh.Moved(corner);
    ASSERT_TRUE(Gradient(&d.so, mesh));
    ASSERT_TRUE(Fill(&d.so, nullptr, corner));
    const pclxl::Stream s = d.Read();
    EXPECT_EQ(MeshOps(s), c.ops);
    const size_t image = FirstOf(s, 0xB0);
    ASSERT_LT(image, s.operations.size());
    // The image lies over the extents.
    const RECTL e = mesh.Bounds();
    size_t cursor = image;
    while (cursor > 0 && s.operations[cursor].op != 0x6B) --cursor;
    ASSERT_EQ(s.operations[cursor].op, 0x6B);
    EXPECT_EQ(s.operations[cursor].Find(0x4C)->value.numbers, (std::vector<double>{double(e.left), double(e.top)}));
    EXPECT_EQ(s.operations[image].Find(0x67)->value.numbers,
              (std::vector<double>{double(e.right - e.left), double(e.bottom - e.top)}));
    // The image shows the gradient inside the mesh and white around it.
    std::vector<pclxl::Raster> rasters;
    std::string error;
    ASSERT_TRUE(pclxl::DecodeRasters(s, &rasters, &error)) << error;
    ASSERT_EQ(rasters.size(), 1u);
    const pclxl::Raster& r = rasters[0];
    ASSERT_EQ(r.bitsPerPixel, 24u);
    ASSERT_EQ(r.width, uint32_t(e.right - e.left));
    for (uint32_t y = 0; y < r.height; ++y)
      for (uint32_t x = 0; x < r.width; ++x) {
        const uint8_t* px = &r.pixels[y * r.rowBytes + x * 3];
        const bool white = px[0] == 255 && px[1] == 255 && px[2] == 255;
        ASSERT_EQ(!white, mesh.Inside(e.left + x + 0.5, e.top + y + 0.5)) << "image pixel " << x << "," << y;
      }
    // The clip in force at the image is the mesh within the page clip; the
    // drawing after it has the page clip again.
    const std::vector<uint8_t> atImage = ClipAt(s, image, window);
    const std::vector<uint8_t> after = ClipAt(s, LastDrawing(s), window);
    for (LONG y = 0; y < window.height; ++y)
      for (LONG x = 0; x < window.width; ++x) {
        const size_t k = size_t(y * window.width + x);
        const bool want = page[k] && mesh.Inside(window.left + x + 0.5, window.top + y + 0.5);
        ASSERT_EQ(atImage[k] != 0, want) << "at " << window.left + x << "," << window.top + y;
        ASSERT_EQ(after[k], page[k]) << "next drawing at " << window.left + x << "," << window.top + y;
      }
  }
}

// The engine's clip cuts the gradient as well: a rectangle or a region that
// cuts into the extents is intersected with the mesh. The image stays at the
// extents' corner whatever the clip's bounds.
TEST(DriverGradient, TheEnginesClipCutsTheGradient) {
  std::vector<RECTL> manyStrips;  // a region of many pieces whose bounds are the mesh's
  for (LONG y = -30; y < 33; y += 9) manyStrips.push_back({-30, y, 32, std::min<LONG>(y + 5, 33)});
  const struct {
    const char* name;
    Mesh mesh;
    std::vector<RECTL> clip;
    bool extentsWithinClip;  // the engine's extents, or the whole mesh's bounds
  } cases[] = {
      {"a rectangle holding the mesh", OneTriangle(), {{-60, -70, 90, 80}}, true},
      {"a rectangle cutting into the mesh, extents within it", OneTriangle(), {{-10, -40, 50, 10}}, true},
      {"a rectangle cutting into the mesh, extents beyond it", TwoRectangles(GRADIENT_FILL_RECT_V),
       {{-10, -40, 50, 10}}, false},
      {"a region of a few rectangles", TwoTriangles(), {{-40, -40, 0, 0}, {5, 5, 40, 40}}, true},
      {"a region of many pieces over the extents", TwoRectangles(GRADIENT_FILL_RECT_H), manyStrips, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const POINTL at{300, 200};
    Device d(kOwnPaper);
    Mesh mesh = c.mesh.Moved(at);
    std::vector<RECTL> rects = c.clip;
    for (RECTL& r : rects) r.left += at.x, r.right += at.x, r.top += at.y, r.bottom += at.y;
    plat::ddi::Clip clip;
    clip.Set(rects);
    const RECTL e = c.extentsWithinClip ? Extents(mesh, &clip.obj) : mesh.Bounds();
    POINTL dither{0, 0};
    ASSERT_TRUE(Gradient(&d.so, mesh, &clip.obj, e, &dither));
    const pclxl::Stream s = d.Read();
    const size_t image = FirstOf(s, 0xB0);
    ASSERT_LT(image, s.operations.size()) << "the driver draws it";
    size_t cursor = image;
    while (cursor > 0 && s.operations[cursor].op != 0x6B) --cursor;
    EXPECT_EQ(s.operations[cursor].Find(0x4C)->value.numbers, (std::vector<double>{double(e.left), double(e.top)}));
    // What the image paints: the clip in force over the extents.
    const pclxl::Window window{e.left, e.top, e.right - e.left, e.bottom - e.top};
    const std::vector<uint8_t> inside = ClipAt(s, image, window);
    for (LONG y = 0; y < window.height; ++y)
      for (LONG x = 0; x < window.width; ++x) {
        const double px = window.left + x + 0.5, py = window.top + y + 0.5;
        ASSERT_EQ(inside[size_t(y * window.width + x)] != 0, mesh.Inside(px, py) && InRects(rects, px, py))
            << "at " << px << "," << py;
      }
  }
}

// Without a dither origin, and with a clip region of many pieces whose
// bounds are not the extents, the engine renders the gradient into the
// surface and nothing is sent.
TEST(DriverGradient, TheEngineRendersWhatTheDriverLeaves) {
  std::vector<RECTL> strips;
  for (LONG y = 0; y < 100; y += 10) strips.push_back({0, y, 100, y + 6});
  const struct {
    const char* name;
    bool dither;
    std::vector<RECTL> clip;
  } cases[] = {
      {"no dither origin", false, {}},
      {"no dither origin, with a rectangle", false, {{0, 0, 100, 100}}},
      {"a region of many pieces wider than the mesh", true, strips},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device d(kOwnPaper);
    // The surface the engine draws on: white, 32 bits a pixel.
    HBITMAP bitmap = EngCreateBitmap({100, 100}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
    ASSERT_NE(so, nullptr);
    RECTL all{0, 0, 100, 100};
    EngEraseSurface(so, &all, 0xFFFFFF);
    so->dhpdev = reinterpret_cast<DHPDEV>(d.p.get());
    Mesh mesh = OneTriangle().Moved({50, 50});
    plat::ddi::Clip clip;
    clip.Set(c.clip);
    CLIPOBJ* pco = c.clip.empty() ? nullptr : &clip.obj;
    POINTL dither{0, 0};
    EXPECT_TRUE(Gradient(so, mesh, pco, Extents(mesh, pco), c.dither ? &dither : nullptr));
    EXPECT_TRUE(d.p.Take().empty()) << "nothing sent";
    const BYTE* centre = static_cast<const BYTE*>(so->pvScan0) + so->lDelta * 52 + 50 * 4;
    EXPECT_FALSE(centre[0] == 255 && centre[1] == 255 && centre[2] == 255) << "the engine drew the gradient";
    EXPECT_EQ(d.p->xl.pageDrawn, 1u);
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  }
}

// Mesh elements that name vertices past the array are left out, and a mesh
// with none left draws nothing; the vertex array is never read past its end
// (the sanitizer judges the reads).
TEST(DriverGradient, VerticesOutOfRange) {
  const struct {
    const char* name;
    Mesh mesh;
    bool drawn;
    ULONG vertexCount = ~0u;  // as many as there are
    ULONG meshCount = ~0u;
  } cases[] = {
      {"a triangle past the vertices", Mesh::Triangles({{0, 0}, {40, 5}, {12, 30}}, {{0, 1, 3}}), false},
      {"one of two triangles past the vertices",
       Mesh::Triangles({{0, 0}, {40, 5}, {12, 30}}, {{0, 1, 2}, {2, 1, 0x7FFFFFFF}}), true},
      {"a rectangle past the vertices", Mesh::Rectangles(GRADIENT_FILL_RECT_H, {{0, 0}, {40, 30}}, {{2, 1}}),
       false},
      {"one of two rectangles past the vertices",
       Mesh::Rectangles(GRADIENT_FILL_RECT_V, {{0, 0}, {40, 30}}, {{1, 0}, {0, 0xFFFFFFFF}}), true},
      {"a vertex count of 0", Mesh::Triangles({{0, 0}, {40, 5}, {12, 30}}, {{0, 1, 2}}), false, 0},
      {"a mesh count of 0", Mesh::Triangles({{0, 0}, {40, 5}, {12, 30}}, {{0, 1, 2}}), false, ~0u, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const POINTL at{200, 200};
    Device d(kOwnPaper);
    Mesh mesh = c.mesh.Moved(at);
    RECTL e{at.x, at.y, at.x + 40, at.y + 30};
    POINTL dither{0, 0};
    const ULONG count = std::min<ULONG>(c.vertexCount, ULONG(mesh.vertices.size()));
    EXPECT_TRUE(DrvGradientFill(&d.so, nullptr, nullptr, mesh.vertices.data(), count, mesh.Elements(),
                                std::min(c.meshCount, mesh.Count()),
                                &e, &dither, mesh.mode));
    const pclxl::Stream s = d.Read();
    if (!c.drawn) {
      EXPECT_TRUE(s.operations.empty()) << "nothing sent";
      continue;
    }
    const size_t image = FirstOf(s, 0xB0);
    ASSERT_LT(image, s.operations.size());
    const pclxl::Window window{at.x - 5, at.y - 5, 50, 40};
    const std::vector<uint8_t> inside = ClipAt(s, image, window);
    for (LONG y = 0; y < window.height; ++y)
      for (LONG x = 0; x < window.width; ++x) {
        const double px = window.left + x + 0.5, py = window.top + y + 0.5;
        ASSERT_EQ(inside[size_t(y * window.width + x)] != 0, mesh.Inside(px, py)) << "at " << px << "," << py;
      }
  }
}

TEST(DriverGradient, BadArgumentsFail) {
  Device d(kOwnPaper);
  Mesh mesh = OneTriangle().Moved({100, 100});
  POINTL dither{0, 0};
  EXPECT_FALSE(DrvGradientFill(&d.so, nullptr, nullptr, mesh.vertices.data(), 3, mesh.Elements(), 1, nullptr, &dither,
                               GRADIENT_FILL_TRIANGLE))
      << "no extents";
  RECTL e = mesh.Bounds();
  EXPECT_FALSE(DrvGradientFill(&d.so, nullptr, nullptr, nullptr, 3, mesh.Elements(), 1, &e, &dither,
                               GRADIENT_FILL_TRIANGLE))
      << "no vertices";
  EXPECT_FALSE(DrvGradientFill(&d.so, nullptr, nullptr, mesh.vertices.data(), 3, mesh.Elements(), 1, &e, &dither, 7))
      << "an unknown mode";
  EXPECT_TRUE(d.p.Take().empty());
}

// A drawing's clip does not depend on what came before it: after a gradient
// (whose mesh replaced the clip), and after a graphics state pushed and
// popped by escape (which brings back the clip and clip mode of its push),
// each drawing gets the clip it gets on a fresh page.
TEST(DriverGradient, TheNextDrawingSetsItsClipAgain) {
  enum Step { kNone, kRect, kRegion, kGradient, kPush, kPop };
  const struct {
    const char* name;
    std::vector<Step> steps;  // the last is the drawing judged
  } cases[] = {
      {"a rectangle, PushGS, no clip, PopGS, no clip", {kRect, kPush, kNone, kPop, kNone}},
      {"no clip, PushGS, a rectangle, PopGS, a gradient", {kNone, kPush, kRect, kPop, kGradient}},
      {"a rectangle, a gradient, the same rectangle", {kRect, kGradient, kRect}},
      {"a region, a gradient, the same region", {kRegion, kGradient, kRegion}},
      {"a gradient, no clip", {kGradient, kNone}},
  };
  for (Paper paper : {kOwnPaper, kPrintable}) {
    const POINTL corner = CutCorner(kPrintable);
    const pclxl::Window window{corner.x - 40, corner.y - 40, 80, 80};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (paper == kOwnPaper ? " (page at its own size)" : " (printable area)"));
      auto moved = [&](std::vector<RECTL> rects) {
        for (RECTL& r : rects) r.left += corner.x, r.right += corner.x, r.top += corner.y, r.bottom += corner.y;
        return rects;
      };
      // Two overlapping rectangles: their overlap is outside the mesh's
      // even-odd clip, so the clip mode in force shows.
      const Mesh gradient =
          Mesh::Rectangles(GRADIENT_FILL_RECT_H, {{-30, -30}, {10, 10}, {-10, -10}, {30, 30}}, {{0, 1}, {2, 3}})
              .Moved(corner);
      auto run = [&](Device& d, const std::vector<Step>& steps) {
        plat::ddi::Clip rect, region;
        rect.Set(moved({{-20, -25, 25, 15}}));
        region.Set(moved({{-35, -35, 0, 0}, {-5, -5, 30, 30}}));
        for (Step step : steps) {
          Mesh m = gradient;
          switch (step) {
            case kNone: ASSERT_TRUE(Fill(&d.so, nullptr, corner)); break;
            case kRect: ASSERT_TRUE(Fill(&d.so, &rect.obj, corner)); break;
            case kRegion: ASSERT_TRUE(Fill(&d.so, &region.obj, corner)); break;
            case kGradient: ASSERT_TRUE(Gradient(&d.so, m)); break;
            case kPush: ASSERT_EQ(DrvEscape(&d.so, 0x60003, 0, nullptr, 0, nullptr), 1u); break;
            case kPop: ASSERT_EQ(DrvEscape(&d.so, 0x60004, 0, nullptr, 0, nullptr), 1u); break;
          }
        }
      };
      Device fresh(paper), d(paper);
      run(fresh, {c.steps.back()});
      run(d, c.steps);
      const pclxl::Stream f = fresh.Read(), s = d.Read();
      const std::vector<uint8_t> want = ClipAt(f, LastDrawing(f), window);
      const std::vector<uint8_t> got = ClipAt(s, LastDrawing(s), window);
      if (paper == kPrintable || c.steps.back() != kNone) {
        ASSERT_NE(std::count(want.begin(), want.end(), 0), 0) << "the clip cuts through the window";
      }
      for (LONG y = 0; y < window.height; ++y)
        for (LONG x = 0; x < window.width; ++x)
          ASSERT_EQ(got[size_t(y * window.width + x)], want[size_t(y * window.width + x)])
              << "at " << window.left + x << "," << window.top + y;
    }
  }
}

}  // namespace
