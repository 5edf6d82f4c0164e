// Device contexts: creation, saved states, mapping modes and transforms,
// device capabilities, attributes, regions and clipping.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/text.h"
#include "gdi/gdi_internal.h"
#include "plat/engine_drawing.h"
#include "plat/kernel.h"

namespace plat::gdi {

// The result applies this transform first and b second, so the order matters. Doubling and then
// shifting by 10 takes 3 to 16; shifting first and then doubling takes it to 26.
Xf Xf::Then(const Xf& b) const {
  Xf r;
  r.m11 = m11 * b.m11 + m12 * b.m21;
  r.m12 = m11 * b.m12 + m12 * b.m22;
  r.m21 = m21 * b.m11 + m22 * b.m21;
  r.m22 = m21 * b.m12 + m22 * b.m22;
  r.dx = dx * b.m11 + dy * b.m21 + b.dx;
  r.dy = dx * b.m12 + dy * b.m22 + b.dy;
  return r;
}

bool Xf::Invert(Xf* out) const {
  double d = Det();
  // A zero or non-finite determinant has no usable inverse. *out is then left alone, so callers
  // must check the result before using it.
  if (d == 0 || !std::isfinite(d)) return false;
  Xf r;
  r.m11 = m22 / d;
  r.m12 = -m12 / d;
  r.m21 = -m21 / d;
  r.m22 = m11 / d;
  // The offsets use the inverted matrix entries just computed, so they have to come after them.
  r.dx = -(dx * r.m11 + dy * r.m21);
  r.dy = -(dx * r.m12 + dy * r.m22);
  *out = r;
  return true;
}

Xf Dc::Transform() const {
  Xf page;
  // The page scale is the viewport extent over the window extent; a window extent of zero counts
  // as scale 1 rather than dividing by it.
  double sx = s.winExt.cx ? static_cast<double>(s.vpExt.cx) / s.winExt.cx : 1;
  double sy = s.winExt.cy ? static_cast<double>(s.vpExt.cy) / s.winExt.cy : 1;
  // MM_TEXT is one to one whatever extents are stored, so only the origins take effect.
  if (s.mapMode == MM_TEXT) sx = sy = 1;
  page.m11 = sx;
  page.m22 = sy;
  // Chosen so that the window origin lands on the viewport origin. With scale 2, window origin 10
  // and viewport origin 5 the offset is -15, and x = 10 maps to 20 - 15 = 5.
  page.dx = s.vpOrg.x - s.winOrg.x * sx;
  page.dy = s.vpOrg.y - s.winOrg.y * sy;
  // Coordinates pass through the world transform, then the page mapping, then outer. The world
  // step counts only in GM_ADVANCED.
  Xf t = s.graphicsMode == GM_ADVANCED ? s.world.Then(page) : page;
  return t.Then(s.outer);
}

RECT Dc::DeviceRect() const {
  // Asking for the page of an engine-drawn DC does not make its surface.
  if (engineDraws && !windowSurf && !(s.bitmap && s.bitmap->surf)) return RECT{0, 0, horzRes, vertRes};
  if (Surface* t = Target()) return RECT{0, 0, t->w, t->h};
  // A metafile DC with no surface has no real edges, so it gets a very large box around the origin
  // that leaves negative coordinates inside too.
  if (kind == DcKind::Meta) return RECT{-(1 << 26), -(1 << 26), 1 << 26, 1 << 26};
  return RECT{0, 0, horzRes, vertRes};
}

Rgn Dc::EffectiveClip() const {
  // The clip is always cut to the device rectangle. Blit depends on this: it writes to every pixel
  // of these rectangles that its own area covers without checking the surface's size again.
  Rgn dev = Rgn::FromRect(DeviceRect());
  if (!s.hasClip) return dev;
  return Rgn::Combine(s.clip, dev, RGN_AND);
}

void Dc::AddBounds(const RECT& r) {
  // right < left marks bounds that are still empty, such as {0, 0, -1, -1}. The edges are
  // inclusive, so a single pixel has left equal to right and is not empty.
  if (bounds.right < bounds.left) {
    bounds = r;
    return;
  }
  bounds.left = std::min(bounds.left, r.left);
  bounds.top = std::min(bounds.top, r.top);
  bounds.right = std::max(bounds.right, r.right);
  bounds.bottom = std::max(bounds.bottom, r.bottom);
}

namespace {

std::shared_ptr<Surface>& ScreenSurface() {
  // The holder is allocated once and never freed, so no static destructor takes the surface away
  // at exit while a DC may still use it.
  static std::shared_ptr<Surface>* s = new std::shared_ptr<Surface>;
  return *s;
}

void InitState(Dc* dc) {
  // Each object is stored together with its handle. The two must change as a pair, or the DC would
  // report one object and draw with another.
  dc->s.pen = StockPen(BLACK_PEN);
  dc->s.penH = StockHandle(BLACK_PEN);
  dc->s.brush = StockBrush(WHITE_BRUSH);
  dc->s.brushH = StockHandle(WHITE_BRUSH);
  dc->s.font = StockFont(SYSTEM_FONT);
  dc->s.fontH = StockHandle(SYSTEM_FONT);
}

// A null name matches nothing, which lets CreateDCW test both of its arguments without checking
// them first.
bool EqualsNoCase(LPCWSTR a, const char16_t* b) { return a && plat::WEqualNoCase(plat::WView(a), b); }

}  // namespace

std::shared_ptr<Dc> NewDc(DcKind kind) {
  auto dc = std::make_shared<Dc>();
  dc->kind = kind;
  dc->type = kind == DcKind::Memory ? OBJ_MEMDC : kind == DcKind::Meta ? OBJ_ENHMETADC : OBJ_DC;
  InitState(dc.get());
  if (kind == DcKind::Screen) {
    // All screen DCs share one surface, made when the first of them is created. The lock keeps two
    // threads from each making their own.
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (!ScreenSurface()) ScreenSurface() = Surface::Make(1024, 768, 32);
    dc->windowSurf = ScreenSurface();
  }
  if (kind == DcKind::Memory) {
    // A new memory DC holds a 1x1 monochrome bitmap.
    auto bm = MakeBitmap(1, 1, 1, true);
    dc->s.bitmap = bm;
    dc->s.bitmapH = Register(bm);
    // Remembered apart from the current bitmap, because by the time DeleteDC unregisters it
    // another bitmap may be selected.
    dc->defaultBitmap = dc->s.bitmapH;
    // The flag also tells GetDeviceCaps not to report this placeholder's depth of 1 as the depth
    // of the DC.
    bm->stock = true;
    // A plain pointer back to the DC that doesn't keep it alive; DeleteDC and RestoreDC have to
    // keep it current.
    bm->selectedIn = dc.get();
  }
  return dc;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

std::shared_ptr<Dc> Need(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

void TransformRgnByOuter(Dc* dc, Rgn* r) {
  // Caller regions come in device units, so only the outer transform is left to apply. Identity is
  // the quick way out.
  const Xf& o = dc->s.outer;
  if (o.m11 == 1 && o.m12 == 0 && o.m21 == 0 && o.m22 == 1 && o.dx == 0 && o.dy == 0) return;
  Rgn out;
  for (const RECT& rc : r->rects) {
    double x0, y0, x1, y1;
    o.Apply(rc.left, rc.top, &x0, &y0);
    o.Apply(rc.right, rc.bottom, &x1, &y1);
    // Both corners are mapped and then sorted, since a mirrored axis swaps them. The results are
    // joined by union because rounding can make neighbouring rectangles overlap.
    RECT n{static_cast<LONG>(std::lround(std::min(x0, x1))), static_cast<LONG>(std::lround(std::min(y0, y1))),
           static_cast<LONG>(std::lround(std::max(x0, x1))), static_cast<LONG>(std::lround(std::max(y0, y1)))};
    out = Rgn::Combine(out, Rgn::FromRect(n), RGN_OR);
  }
  *r = out;
}

// A logical rectangle in device coordinates (its bounding box when rotated).
RECT DeviceBox(Dc* dc, int l, int t, int r, int b) {
  Xf x = dc->Transform();
  // All four corners are needed: once rotated, any of them can be the outermost one.
  double xs[4], ys[4];
  x.Apply(l, t, &xs[0], &ys[0]);
  x.Apply(r, t, &xs[1], &ys[1]);
  x.Apply(r, b, &xs[2], &ys[2]);
  x.Apply(l, b, &xs[3], &ys[3]);
  double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  // Limits the box to 2^27 either way, so extreme transforms still give values that fit a LONG and
  // leave room for further arithmetic.
  auto c = [](double v) { return static_cast<LONG>(std::clamp(std::lround(v), -(1L << 27), 1L << 27)); };
  return RECT{c(x0), c(y0), c(x1), c(y1)};
}

void ApplyIsotropic(Dc* dc) {
  // Makes both axes use the same scale by shrinking the viewport on the axis with the larger one.
  // A 100 x 100 window on a 200 x 100 viewport has scales 2 and 1, so the viewport becomes 100 x
  // 100. Signs are kept, and with them the axis directions.
  if (dc->s.mapMode != MM_ISOTROPIC || !dc->s.winExt.cx || !dc->s.winExt.cy) return;
  double sx = static_cast<double>(dc->s.vpExt.cx) / dc->s.winExt.cx;
  double sy = static_cast<double>(dc->s.vpExt.cy) / dc->s.winExt.cy;
  if (std::fabs(sx) > std::fabs(sy)) {
    double v = std::fabs(sy) * dc->s.winExt.cx;
    dc->s.vpExt.cx = static_cast<LONG>(std::lround(sx < 0 ? -v : v));
  } else if (std::fabs(sy) > std::fabs(sx)) {
    double v = std::fabs(sx) * dc->s.winExt.cy;
    dc->s.vpExt.cy = static_cast<LONG>(std::lround(sy < 0 ? -v : v));
  }
}

}  // namespace

extern "C" {

HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devmode) {
  (void)output;
  // No names at all also mean the screen. This test has to precede the printer lookup, which takes
  // every other device name.
  if ((!driver && !device) || EqualsNoCase(driver, u"DISPLAY") || EqualsNoCase(device, u"DISPLAY") ||
      EqualsNoCase(device, u"\\\\.\\DISPLAY1"))
    return static_cast<HDC>(Register(NewDc(DcKind::Screen)));
  // Anything else names a printer of the store (the driver name is not needed).
  auto dc = NewPrinterDc(device, devmode);
  return dc ? static_cast<HDC>(Register(dc)) : nullptr;
}

HDC WINAPI CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* devmode) {
  HDC h = CreateDCW(driver, device, output, devmode);
  // Built as an ordinary screen DC and then cut off from the shared surface. A printer DC is
  // returned unchanged.
  if (auto dc = DcOf(h); dc && dc->kind == DcKind::Screen) {
    dc->kind = DcKind::Info;
    dc->windowSurf.reset();  // an information context answers questions, it never draws
  }
  return h;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  std::shared_ptr<Dc> ref;
  if (hdc) {
    ref = Need(hdc);
    if (!ref) return nullptr;
  }
  auto dc = NewDc(DcKind::Memory);
  // Only resolution and size are copied from the reference. The new DC still starts with its own
  // 1x1 monochrome bitmap, so a colour bitmap must be made from the original DC, not from this
  // one.
  if (ref) {
    dc->dpiX = ref->dpiX;
    dc->dpiY = ref->dpiY;
    dc->horzRes = ref->horzRes;
    dc->vertRes = ref->vertRes;
  }
  return static_cast<HDC>(Register(dc));
}

BOOL WINAPI DeleteDC(HDC hdc) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  // Has to run while the state and bitmap are still in place.
  DumpIfAsked(dc.get(), dc->kind == DcKind::Memory ? "memory" : "dc");
  // Bitmaps outlive the DC, and selectedIn is a plain pointer that would dangle. Those held only
  // by saved states are released as well.
  if (dc->s.bitmap) dc->s.bitmap->selectedIn = nullptr;
  for (auto& st : dc->saved)
    if (st.bitmap) st.bitmap->selectedIn = nullptr;
  // The default 1x1 bitmap belongs to the DC and goes with it.
  if (dc->defaultBitmap) Unregister(dc->defaultBitmap);
  Unregister(hdc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  auto dc = Need(hdc);
  if (!dc) return 0;
  // A metafile DC answers with the properties of its reference DC, if it has one.
  std::shared_ptr<Dc> d = dc;
  if (dc->kind == DcKind::Meta && dc->meta && dc->meta->ref) d = dc->meta->ref;
  bool printer = d->kind == DcKind::Printer;
  int bpp = d->bitsPixel;
  // A memory DC reports the depth of the bitmap selected by the application; while it still holds
  // the default one, the DC's own value applies.
  if (d->kind == DcKind::Memory && d->s.bitmap && !d->s.bitmap->stock) bpp = d->s.bitmap->surf->bpp;
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZSIZE:
      // Pixels times 25.4 over dpi, scaled by ten to stay in integers. 1024 pixels at 96 dpi give
      // 1024 * 254 / 960, rounded to 271 mm.
      return MulDiv(d->horzRes, 254, d->dpiX * 10);
    case VERTSIZE:
      return MulDiv(d->vertRes, 254, d->dpiY * 10);
    case HORZRES:
    case DESKTOPHORZRES:
      return d->horzRes;
    case VERTRES:
    case DESKTOPVERTRES:
      return d->vertRes;
    case BITSPIXEL:
      return bpp;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
      // Up to 8 bpp the count is 2 to the depth, so 256 for 8; deeper formats report -1.
      return bpp <= 8 ? 1 << bpp : -1;
    case NUMFONTS:
      return 0;
    case CURVECAPS:
    case LINECAPS:
    case POLYGONALCAPS:
      return 0xFF;
    case TEXTCAPS:
      return TC_TT_ABLE;
    case CLIPCAPS:
      return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
             (printer ? RC_BANDING : 0);
    case ASPECTX:
    case ASPECTY:
      return 36;
    case ASPECTXY:
      return 51;
    case LOGPIXELSX:
      return d->dpiX;
    case LOGPIXELSY:
      return d->dpiY;
    case SIZEPALETTE:
    case NUMRESERVED:
      return 0;
    case COLORRES:
      return 24;
    case PHYSICALWIDTH:
      // Sheet size and margins exist only for printers; other devices return zero here.
      return printer ? d->physW : 0;
    case PHYSICALHEIGHT:
      return printer ? d->physH : 0;
    case PHYSICALOFFSETX:
      return printer ? d->physOffX : 0;
    case PHYSICALOFFSETY:
      return printer ? d->physOffY : 0;
    case VREFRESH:
      return printer ? 0 : 60;
    case SHADEBLENDCAPS:
      return 0x7F;
  }
  return 0;
}

int WINAPI SaveDC(HDC hdc) {
  auto dc = Need(hdc);
  if (!dc) return 0;
  Record(dc.get(), [](HDC h) { SaveDC(h); });
  // The complete state is copied. The result is its level, counted from 1, which RestoreDC accepts
  // as a positive n.
  dc->saved.push_back(dc->s);
  return static_cast<int>(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int n) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  // Negative values count back from the newest state. With three saved, -1 means level 3 and -3
  // level 1; 0 is out of range and refused.
  int target = n < 0 ? depth + n + 1 : n;
  if (target < 1 || target > depth) return FALSE;
  Record(dc.get(), [n](HDC h) { RestoreDC(h, n); });
  // Copied out before the resize, which destroys this state along with those above it. A level can
  // therefore be restored only once.
  DcState st = dc->saved[static_cast<size_t>(target - 1)];
  dc->saved.resize(static_cast<size_t>(target - 1));
  // The back pointers follow the bitmaps: the one being replaced is released and the restored one
  // marked as held by this DC.
  if (dc->s.bitmap != st.bitmap) {
    if (dc->s.bitmap) dc->s.bitmap->selectedIn = nullptr;
    if (st.bitmap) st.bitmap->selectedIn = dc.get();
  }
  dc->s = st;
  return TRUE;
}

int WINAPI SetMapMode(HDC hdc, int mode) {
  auto dc = Need(hdc);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  Record(dc.get(), [mode](HDC h) { SetMapMode(h, mode); });
  int old = dc->s.mapMode;
  dc->s.mapMode = mode;
  // Logical units per inch in the fixed modes. It stays unused for the modes that return inside
  // the switch.
  int per = 0;
  switch (mode) {
    case MM_TEXT:
      dc->s.winExt = {1, 1};
      dc->s.vpExt = {1, 1};
      return old;
    case MM_LOMETRIC:
      per = 254;
      break;
    case MM_HIMETRIC:
      per = 2540;
      break;
    case MM_LOENGLISH:
      per = 100;
      break;
    case MM_HIENGLISH:
      per = 1000;
      break;
    case MM_TWIPS:
      per = 1440;
      break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      if (old == MM_TEXT) {
        // From MM_TEXT the extents start as those of a one-to-one mapping.
        dc->s.winExt = {1, 1};
        dc->s.vpExt = {1, 1};
      }
      // Extents left by a previous mode may have unequal scales, so they are evened out at once
      // for MM_ISOTROPIC; for MM_ANISOTROPIC the call does nothing.
      ApplyIsotropic(dc.get());
      return old;
  }
  // One inch is per units wide and dpi pixels wide: in MM_LOMETRIC at 96 dpi, 254 units cover 96
  // pixels. The negative viewport height makes y grow upwards.
  dc->s.winExt = {per, per};
  dc->s.vpExt = {dc->dpiX, -dc->dpiY};
  return old;
}

int WINAPI GetMapMode(HDC hdc) {
  auto dc = Need(hdc);
  return dc ? dc->s.mapMode : 0;
}

// Generates the getters for the origins. The output is written only if the DC is valid and the
// pointer is not null.
#define ZEMRA_GETPT(name, field)                        \
  BOOL WINAPI name(HDC hdc, LPPOINT pt) {               \
    auto dc = Need(hdc);                                \
    if (!dc || !pt) return FALSE;                       \
    *pt = dc->s.field;                                  \
    return TRUE;                                        \
  }
#define ZEMRA_GETSZ(name, field)                        \
  BOOL WINAPI name(HDC hdc, LPSIZE sz) {                \
    auto dc = Need(hdc);                                \
    if (!dc || !sz) return FALSE;                       \
    *sz = dc->s.field;                                  \
    return TRUE;                                        \
  }
ZEMRA_GETPT(GetWindowOrgEx, winOrg)
ZEMRA_GETPT(GetViewportOrgEx, vpOrg)
ZEMRA_GETSZ(GetWindowExtEx, winExt)
ZEMRA_GETSZ(GetViewportExtEx, vpExt)
#undef ZEMRA_GETPT
#undef ZEMRA_GETSZ

BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  // The step captures its values, not the DC, and repeats the call on whatever DC it is played
  // into, with no interest in the old origin.
  Record(dc.get(), [=](HDC h) { SetWindowOrgEx(h, x, y, nullptr); });
  if (old) *old = dc->s.winOrg;
  dc->s.winOrg = {x, y};
  return TRUE;
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { SetViewportOrgEx(h, x, y, nullptr); });
  if (old) *old = dc->s.vpOrg;
  dc->s.vpOrg = {x, y};
  return TRUE;
}

BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  // Turns the relative move into an absolute one, so it is the resulting origin that gets
  // recorded, not the distance.
  return SetViewportOrgEx(hdc, dc->s.vpOrg.x + x, dc->s.vpOrg.y + y, old);
}

BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  return SetWindowOrgEx(hdc, dc->s.winOrg.x + x, dc->s.winOrg.y + y, old);
}

BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  // The old extents are reported even if the call then changes nothing or fails.
  if (old) *old = dc->s.winExt;
  // The fixed modes own their extents: the request is ignored but still counts as success, and
  // nothing is recorded.
  if (dc->s.mapMode != MM_ISOTROPIC && dc->s.mapMode != MM_ANISOTROPIC) return TRUE;
  // Zero is refused because the window extent is a divisor in Transform.
  if (x == 0 || y == 0) return FALSE;
  Record(dc.get(), [=](HDC h) { SetWindowExtEx(h, x, y, nullptr); });
  dc->s.winExt = {x, y};
  // In MM_ISOTROPIC this may shrink the viewport extent, while the window extent stays as
  // requested.
  ApplyIsotropic(dc.get());
  return TRUE;
}

BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->s.vpExt;
  if (dc->s.mapMode != MM_ISOTROPIC && dc->s.mapMode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) return FALSE;
  Record(dc.get(), [=](HDC h) { SetViewportExtEx(h, x, y, nullptr); });
  dc->s.vpExt = {x, y};
  // In MM_ISOTROPIC the stored viewport may end up smaller than the one asked for, so callers that
  // need the real value must read it back.
  ApplyIsotropic(dc.get());
  return TRUE;
}

BOOL WINAPI ScaleViewportExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old) {
  auto dc = Need(hdc);
  if (!dc || !xd || !yd) return FALSE;
  // An extent of 100 scaled by 3 / 2 becomes 150. In the scalable modes a result that rounds to
  // zero is refused by SetViewportExtEx.
  return SetViewportExtEx(hdc, MulDiv(dc->s.vpExt.cx, xn, xd), MulDiv(dc->s.vpExt.cy, yn, yd), old);
}

BOOL WINAPI ScaleWindowExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old) {
  auto dc = Need(hdc);
  if (!dc || !xd || !yd) return FALSE;
  return SetWindowExtEx(hdc, MulDiv(dc->s.winExt.cx, xn, xd), MulDiv(dc->s.winExt.cy, yn, yd), old);
}

int WINAPI SetGraphicsMode(HDC hdc, int mode) {
  auto dc = Need(hdc);
  if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
  Record(dc.get(), [mode](HDC h) { SetGraphicsMode(h, mode); });
  int old = dc->s.graphicsMode;
  if (mode == GM_COMPATIBLE && old == GM_ADVANCED) {
    // Back to compatible mode needs an identity world transform.
    const Xf& w = dc->s.world;
    if (w.m11 != 1 || w.m12 != 0 || w.m21 != 0 || w.m22 != 1 || w.dx != 0 || w.dy != 0) return 0;
  }
  dc->s.graphicsMode = mode;
  return old;
}

int WINAPI GetGraphicsMode(HDC hdc) {
  auto dc = Need(hdc);
  return dc ? dc->s.graphicsMode : 0;
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* xf) {
  auto dc = Need(hdc);
  if (!dc || !xf || dc->s.graphicsMode != GM_ADVANCED) return FALSE;
  Xf w{xf->eM11, xf->eM12, xf->eM21, xf->eM22, xf->eDx, xf->eDy};
  // A transform that flattens everything onto a line can't be inverted, and DPtoLP and GetClipBox
  // would fail with it.
  if (w.Det() == 0) return FALSE;
  // Captured by value, because the caller's struct may be gone by the time the step is played
  // back.
  XFORM copy = *xf;
  Record(dc.get(), [copy](HDC h) { SetWorldTransform(h, &copy); });
  dc->s.world = w;
  return TRUE;
}

BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM xf) {
  auto dc = Need(hdc);
  if (!dc || !xf) return FALSE;
  const Xf& w = dc->s.world;
  *xf = XFORM{static_cast<FLOAT>(w.m11), static_cast<FLOAT>(w.m12), static_cast<FLOAT>(w.m21),
              static_cast<FLOAT>(w.m22), static_cast<FLOAT>(w.dx),  static_cast<FLOAT>(w.dy)};
  return TRUE;
}

BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode) {
  auto dc = Need(hdc);
  if (!dc || dc->s.graphicsMode != GM_ADVANCED) return FALSE;
  // Reset ignores xf, so a null pointer is fine here; the other modes need one.
  if (mode == MWT_IDENTITY) {
    Record(dc.get(), [](HDC h) { ModifyWorldTransform(h, nullptr, MWT_IDENTITY); });
    dc->s.world = Xf{};
    return TRUE;
  }
  if (!xf) return FALSE;
  Xf m{xf->eM11, xf->eM12, xf->eM21, xf->eM22, xf->eDx, xf->eDy};
  Xf r;
  // Left multiplication applies the new transform before the current one, right multiplication
  // after it. For a current scale of 2 and a new shift of 10, left takes 3 to 26 and right takes
  // it to 16.
  if (mode == MWT_LEFTMULTIPLY)
    r = m.Then(dc->s.world);
  else if (mode == MWT_RIGHTMULTIPLY)
    r = dc->s.world.Then(m);
  else
    return FALSE;
  // Checked on the product and before recording, so a refused change leaves neither the DC nor the
  // metafile altered.
  if (r.Det() == 0) return FALSE;
  XFORM copy = *xf;
  Record(dc.get(), [copy, mode](HDC h) { ModifyWorldTransform(h, &copy, mode); });
  dc->s.world = r;
  return TRUE;
}

BOOL WINAPI CombineTransform(LPXFORM out, const XFORM* a, const XFORM* b) {
  if (!out || !a || !b) return FALSE;
  Xf x{a->eM11, a->eM12, a->eM21, a->eM22, a->eDx, a->eDy};
  Xf y{b->eM11, b->eM12, b->eM21, b->eM22, b->eDx, b->eDy};
  // Finished before anything is written, so out may be the same struct as a or b.
  Xf r = x.Then(y);
  *out = XFORM{static_cast<FLOAT>(r.m11), static_cast<FLOAT>(r.m12), static_cast<FLOAT>(r.m21),
               static_cast<FLOAT>(r.m22), static_cast<FLOAT>(r.dx),  static_cast<FLOAT>(r.dy)};
  return TRUE;
}

BOOL WINAPI LPtoDP(HDC hdc, LPPOINT pts, int n) {
  auto dc = Need(hdc);
  if (!dc || (!pts && n > 0) || n < 0) return FALSE;
  // Fetched once for the whole array, as it is composed anew on every call.
  Xf t = dc->Transform();
  for (int i = 0; i < n; ++i) {
    double x, y;
    t.Apply(pts[i].x, pts[i].y, &x, &y);
    pts[i].x = static_cast<LONG>(std::lround(x));
    pts[i].y = static_cast<LONG>(std::lround(y));
  }
  return TRUE;
}

BOOL WINAPI DPtoLP(HDC hdc, LPPOINT pts, int n) {
  auto dc = Need(hdc);
  if (!dc || (!pts && n > 0) || n < 0) return FALSE;
  Xf inv;
  // Fails before any point is touched, so the array is either converted completely or unchanged.
  if (!dc->Transform().Invert(&inv)) return FALSE;
  for (int i = 0; i < n; ++i) {
    double x, y;
    inv.Apply(pts[i].x, pts[i].y, &x, &y);
    pts[i].x = static_cast<LONG>(std::lround(x));
    pts[i].y = static_cast<LONG>(std::lround(y));
  }
  return TRUE;
}

// Defines a setter and getter pair over one state field. The setter records itself, stores the
// value unchecked and returns the previous one; invalid is the result for a bad handle in both.
#define ZEMRA_ATTR(setter, getter, T, field, invalid)   \
  T WINAPI setter(HDC hdc, T v) {                        \
    auto dc = Need(hdc);                                 \
    if (!dc) return invalid;                             \
    Record(dc.get(), [v](HDC h) { setter(h, v); });      \
    T old = dc->s.field;                                 \
    dc->s.field = v;                                     \
    return old;                                          \
  }                                                      \
  T WINAPI getter(HDC hdc) {                             \
    auto dc = Need(hdc);                                 \
    return dc ? dc->s.field : invalid;                   \
  }
ZEMRA_ATTR(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID)
ZEMRA_ATTR(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID)
ZEMRA_ATTR(SetTextAlign, GetTextAlign, UINT, textAlign, GDI_ERROR)
#undef ZEMRA_ATTR

#define ZEMRA_MODE(setter, getter, field, lo, hi)       \
  int WINAPI setter(HDC hdc, int v) {                    \
    auto dc = Need(hdc);                                 \
    if (!dc || v < lo || v > hi) return 0;               \
    Record(dc.get(), [v](HDC h) { setter(h, v); });      \
    int old = dc->s.field;                               \
    dc->s.field = v;                                     \
    return old;                                          \
  }                                                      \
  int WINAPI getter(HDC hdc) {                           \
    auto dc = Need(hdc);                                 \
    return dc ? dc->s.field : 0;                         \
  }
ZEMRA_MODE(SetBkMode, GetBkMode, bkMode, TRANSPARENT, OPAQUE)
ZEMRA_MODE(SetROP2, GetROP2, rop2, R2_BLACK, R2_WHITE)
ZEMRA_MODE(SetPolyFillMode, GetPolyFillMode, fillMode, ALTERNATE, WINDING)
ZEMRA_MODE(SetStretchBltMode, GetStretchBltMode, stretchMode, BLACKONWHITE, HALFTONE)
ZEMRA_MODE(SetArcDirection, GetArcDirection, arcDir, AD_COUNTERCLOCKWISE, AD_CLOCKWISE)
#undef ZEMRA_MODE

int WINAPI SetTextCharacterExtra(HDC hdc, int extra) {
  auto dc = Need(hdc);
  // Zero and small negative values are valid spacings, so failure needs a value no real spacing
  // would have.
  if (!dc) return static_cast<int>(0x80000000);
  Record(dc.get(), [extra](HDC h) { SetTextCharacterExtra(h, extra); });
  int old = dc->s.charExtra;
  dc->s.charExtra = extra;
  return old;
}

BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  Record(dc.get(), [=](HDC h) { SetBrushOrgEx(h, x, y, nullptr); });
  if (old) *old = dc->s.brushOrg;
  dc->s.brushOrg = {x, y};
  return TRUE;
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT pt) {
  auto dc = Need(hdc);
  if (!dc || !pt) return FALSE;
  *pt = dc->s.cur;
  return TRUE;
}

// ---------------------------------------------------------------- regions
HRGN WINAPI CreateRectRgn(int l, int t, int r, int b) {
  auto g = std::make_shared<Region>();
  g->type = OBJ_REGION;
  g->rgn = Rgn::FromRect(RECT{l, t, r, b});
  return static_cast<HRGN>(Register(g));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rc) {
  if (!rc) return nullptr;
  return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

static HRGN PolysRgn(const std::vector<std::vector<std::pair<double, double>>>& polys, int mode) {
  Rgn out;
  std::vector<RECT> rows;
  // Each span becomes a rectangle one pixel high. The limits are wide enough to act as no
  // clipping, since a region isn't tied to a device.
  ScanConvert(polys, mode, RECT{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27},
              [&](int y, int a, int b) { rows.push_back(RECT{a, y, b, y + 1}); });
  // Rows come in y order; merge each row's spans and coalesce equal rows.
  Rgn acc;
  for (const RECT& r : rows) {
    Rgn one = Rgn::FromRect(r);
    acc.rects.insert(acc.rects.end(), one.rects.begin(), one.rects.end());
  }
  // The union with an empty region adds no area; it is there to make Combine tidy the list, which
  // up to now is just spans placed one after another.
  out = Rgn::Combine(acc, Rgn(), RGN_OR);
  auto g = std::make_shared<Region>();
  g->type = OBJ_REGION;
  g->rgn = out;
  return static_cast<HRGN>(Register(g));
}

HRGN WINAPI CreateEllipticRgn(int l, int t, int r, int b) {
  std::vector<std::pair<double, double>> pts;
  // Centre and radii come out the same with swapped corners, so they needn't be sorted first.
  EllipsePoints((l + r) / 2.0, (t + b) / 2.0, std::abs(r - l) / 2.0, std::abs(b - t) / 2.0, 0, 2 * M_PI, &pts);
  return PolysRgn({pts}, ALTERNATE);
}

HRGN WINAPI CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // The radii are capped at half the box. On a box 100 wide, a corner width of 300 gives 50, and
  // the two arcs meet in the middle.
  double rx = std::min(std::abs(w), r - l) / 2.0, ry = std::min(std::abs(h), b - t) / 2.0;
  std::vector<std::pair<double, double>> pts;
  // Four quarter arcs, each starting at the angle where the one before ended. All go into one
  // point list, so the straight sides appear by joining one arc's end to the next one's start;
  // changing the order would make the outline cross itself.
  EllipsePoints(r - rx, t + ry, rx, ry, 0, M_PI / 2, &pts);
  EllipsePoints(l + rx, t + ry, rx, ry, M_PI / 2, M_PI / 2, &pts);
  EllipsePoints(l + rx, b - ry, rx, ry, M_PI, M_PI / 2, &pts);
  EllipsePoints(r - rx, b - ry, rx, ry, 3 * M_PI / 2, M_PI / 2, &pts);
  return PolysRgn({pts}, ALTERNATE);
}

HRGN WINAPI CreatePolygonRgn(const POINT* pts, int n, int mode) {
  if (!pts || n < 0) return nullptr;
  INT c = n;
  return CreatePolyPolygonRgn(pts, &c, 1, mode);
}

HRGN WINAPI CreatePolyPolygonRgn(const POINT* pts, const INT* counts, int n, int mode) {
  if (!pts || !counts || n < 0) return nullptr;
  std::vector<std::vector<std::pair<double, double>>> polys;
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    // Caps each polygon at 1,048,576 points. A bad count ends the call before a region is made.
    if (counts[i] < 0 || counts[i] > 1 << 20) return nullptr;
    std::vector<std::pair<double, double>> p;
    // k keeps running across polygons, because pts is one flat array in which they follow each
    // other.
    for (int j = 0; j < counts[i]; ++j, ++k) p.emplace_back(pts[k].x, pts[k].y);
    polys.push_back(std::move(p));
  }
  // Anything but WINDING is treated as ALTERNATE rather than rejected.
  return PolysRgn(polys, mode == WINDING ? WINDING : ALTERNATE);
}

int WINAPI CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto d = LookupAs<Region>(dst), ra = LookupAs<Region>(a);
  if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  // Copying needs no second region, so b isn't looked up and may be null.
  if (mode == RGN_COPY) {
    d->rgn = ra->rgn;
    return d->rgn.Kind();
  }
  auto rb = LookupAs<Region>(b);
  if (!rb) return ERROR;
  // The result is complete before it is assigned, so dst may be the same region as a or b.
  d->rgn = Rgn::Combine(ra->rgn, rb->rgn, mode);
  return d->rgn.Kind();
}

BOOL WINAPI SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
  auto g = LookupAs<Region>(rgn);
  if (!g) return FALSE;
  g->rgn = Rgn::FromRect(RECT{l, t, r, b});
  return TRUE;
}

int WINAPI OffsetRgn(HRGN rgn, int x, int y) {
  auto g = LookupAs<Region>(rgn);
  if (!g) return ERROR;
  g->rgn.Offset(x, y);
  return g->rgn.Kind();
}

int WINAPI GetRgnBox(HRGN rgn, LPRECT rc) {
  auto g = LookupAs<Region>(rgn);
  if (!g || !rc) return ERROR;
  *rc = g->rgn.Box();
  return g->rgn.Kind();
}

BOOL WINAPI PtInRegion(HRGN rgn, int x, int y) {
  auto g = LookupAs<Region>(rgn);
  return g && g->rgn.Contains(x, y);
}

BOOL WINAPI RectInRegion(HRGN rgn, const RECT* rc) {
  auto g = LookupAs<Region>(rgn);
  if (!g || !rc) return FALSE;
  return !Rgn::Combine(g->rgn, Rgn::FromRect(*rc), RGN_AND).Empty();
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  auto ra = LookupAs<Region>(a), rb = LookupAs<Region>(b);
  if (!ra || !rb) return ERROR;
  // Two regions are equal if no area belongs to just one of them. This compares what they cover,
  // not how they are split into rectangles.
  return Rgn::Combine(ra->rgn, rb->rgn, RGN_XOR).Empty();
}

DWORD WINAPI GetRegionData(HRGN rgn, DWORD size, LPRGNDATA data) {
  auto g = LookupAs<Region>(rgn);
  if (!g) return 0;
  DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + g->rgn.rects.size() * sizeof(RECT));
  // A null buffer asks for the size: a 32-byte header plus 16 bytes per rectangle, so 80 for
  // three. A buffer that is too small returns 0 and is not written to.
  if (!data) return need;
  if (size < need) return 0;
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(g->rgn.rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(g->rgn.rects.size() * sizeof(RECT));
  data->rdh.rcBound = g->rgn.Box();
  std::memcpy(reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER), g->rgn.rects.data(),
              g->rgn.rects.size() * sizeof(RECT));
  return need;
}

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
  auto dc = Need(hdc);
  if (!dc) return ERROR;
  std::shared_ptr<Region> g;
  if (rgn) {
    g = LookupAs<Region>(rgn);
    if (!g) return ERROR;
  }
  // A null region means no clipping, which makes sense only as a copy; there is nothing to combine
  // in the other modes.
  if (!g && mode != RGN_COPY) return ERROR;
  if (g) {
    // Captures the region's contents rather than its handle, which may be changed or deleted
    // before playback. They are recorded untransformed, so the DC played into applies its own
    // outer transform.
    Record(dc.get(), [r = g->rgn, mode](HDC h) {
      HRGN t = CreateRectRgn(0, 0, 0, 0);
      LookupAs<Region>(t)->rgn = r;
      ExtSelectClipRgn(h, t, mode);
      DeleteObject(t);
    });
  } else {
    Record(dc.get(), [](HDC h) { ExtSelectClipRgn(h, nullptr, RGN_COPY); });
  }
  if (!g) {
    dc->s.hasClip = false;
    dc->s.clip = Rgn();
    return SIMPLEREGION;
  }
  Rgn r = g->rgn;
  TransformRgnByOuter(dc.get(), &r);
  // Without a clip the whole device area is the starting point, so RGN_DIFF, for example, cuts a
  // hole in the page rather than in nothing.
  Rgn cur = dc->s.hasClip ? dc->s.clip : Rgn::FromRect(dc->DeviceRect());
  dc->s.clip = mode == RGN_COPY ? r : Rgn::Combine(cur, r, mode);
  dc->s.hasClip = true;
  return dc->s.clip.Kind();
}

int WINAPI SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

static int ClipWithRect(HDC hdc, int l, int t, int r, int b, int mode) {
  auto dc = Need(hdc);
  if (!dc) return ERROR;
  Record(dc.get(), [=](HDC h) { ClipWithRect(h, l, t, r, b, mode); });
  // Here the rectangle is in logical units and takes the full transform, unlike the region in
  // ExtSelectClipRgn. Under rotation its bounding box is used.
  RECT d = DeviceBox(dc.get(), l, t, r, b);
  Rgn cur = dc->s.hasClip ? dc->s.clip : Rgn::FromRect(dc->DeviceRect());
  dc->s.clip = Rgn::Combine(cur, Rgn::FromRect(d), mode);
  dc->s.hasClip = true;
  return dc->s.clip.Kind();
}

int WINAPI IntersectClipRect(HDC hdc, int l, int t, int r, int b) { return ClipWithRect(hdc, l, t, r, b, RGN_AND); }
int WINAPI ExcludeClipRect(HDC hdc, int l, int t, int r, int b) { return ClipWithRect(hdc, l, t, r, b, RGN_DIFF); }

int WINAPI OffsetClipRgn(HDC hdc, int x, int y) {
  auto dc = Need(hdc);
  if (!dc) return ERROR;
  // An unclipped DC has nothing to move, and the call isn't recorded either.
  if (!dc->s.hasClip) return SIMPLEREGION;
  Record(dc.get(), [=](HDC h) { OffsetClipRgn(h, x, y); });
  RECT d = DeviceBox(dc.get(), 0, 0, x, y);
  Xf t = dc->Transform();
  double ox, oy, px, py;
  // A distance is mapped as the difference of two mapped points, so the origins cancel and only
  // scale and rotation remain. With scale 2 and origin 50, moving by 10 gives 70 - 50 = 20 pixels.
  t.Apply(0, 0, &ox, &oy);
  t.Apply(x, y, &px, &py);
  (void)d;
  dc->s.clip.Offset(static_cast<int>(std::lround(px - ox)), static_cast<int>(std::lround(py - oy)));
  return dc->s.clip.Kind();
}

int WINAPI GetClipBox(HDC hdc, LPRECT rc) {
  auto dc = Need(hdc);
  if (!dc || !rc) return ERROR;
  Rgn c = dc->EffectiveClip();
  RECT b = c.Box();
  Xf inv;
  if (!dc->Transform().Invert(&inv)) return ERROR;
  double x0, y0, x1, y1;
  inv.Apply(b.left, b.top, &x0, &y0);
  inv.Apply(b.right, b.bottom, &x1, &y1);
  // Sorted again in logical units, because mapping modes with y upwards swap top and bottom.
  rc->left = static_cast<LONG>(std::lround(std::min(x0, x1)));
  rc->right = static_cast<LONG>(std::lround(std::max(x0, x1)));
  rc->top = static_cast<LONG>(std::lround(std::min(y0, y1)));
  rc->bottom = static_cast<LONG>(std::lround(std::max(y0, y1)));
  return c.Kind();
}

int WINAPI GetClipRgn(HDC hdc, HRGN rgn) {
  auto dc = Need(hdc);
  auto g = LookupAs<Region>(rgn);
  if (!dc || !g) return -1;
  // 0 means no clip is set, which differs from an empty one. Otherwise the clip is returned as
  // stored, in device units and not cut to the device rectangle.
  if (!dc->s.hasClip) return 0;
  g->rgn = dc->s.clip;
  return 1;
}

BOOL WINAPI PtVisible(HDC hdc, int x, int y) {
  auto dc = Need(hdc);
  if (!dc) return -1;
  double dx, dy;
  dc->ToDevice(x, y, &dx, &dy);
  // floor picks the pixel containing the point on both sides of zero: -0.5 belongs to pixel -1,
  // where a plain cast would give 0.
  return dc->EffectiveClip().Contains(static_cast<int>(std::floor(dx)), static_cast<int>(std::floor(dy)));
}

BOOL WINAPI RectVisible(HDC hdc, const RECT* rc) {
  auto dc = Need(hdc);
  if (!dc || !rc) return FALSE;
  RECT d = DeviceBox(dc.get(), rc->left, rc->top, rc->right, rc->bottom);
  // Tests the bounding box, so a rotated rectangle may count as visible although only a corner of
  // its box touches the clip.
  return !Rgn::Combine(dc->EffectiveClip(), Rgn::FromRect(d), RGN_AND).Empty();
}

}  // extern "C"

// ---- Printer escapes of an engine-driven DC -----------------------------------

namespace plat::gdi {

void SetEscapeHandler(HDC hdc, EscapeHandler handler) {
  // The handler replaces any earlier one; an empty one switches escapes off, and ExtEscape then
  // returns 0.
  if (auto dc = DcOf(hdc)) dc->escape = std::move(handler);
}

void SetEngineDrawing(HDC hdc, int width, int height, int dpiX, int dpiY, bool grey) {
  auto dc = DcOf(hdc);
  if (!dc || dc->kind != DcKind::Printer) return;
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Any size or resolution that is not positive switches engine drawing off; the DC then keeps the
  // metrics it had.
  const bool on = width > 0 && height > 0 && dpiX > 0 && dpiY > 0;
  if (on) {
    dc->horzRes = width;
    dc->vertRes = height;
    dc->dpiX = dpiX;
    dc->dpiY = dpiY;
  }
  // Dropped so that EngineSurface builds a new one with the current size and colour choice at the
  // next use. Anything drawn but not yet taken is lost.
  dc->engineSurf.reset();
  dc->engineGrey = grey;
  dc->engineDraws = on;
  dc->accumBounds = on;
  dc->bounds = RECT{0, 0, -1, -1};
}

bool TakeEngineDrawing(HDC hdc, RECT* area, std::vector<BYTE>* rgb, LONG* stride, LONG maxRows) {
  auto dc = DcOf(hdc);
  if (!dc || !area || !rgb || !stride) return false;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Surface* s = dc->engineDraws ? dc->engineSurf.get() : nullptr;
  const RECT b = dc->bounds;
  // Cleared before any early return, so an area is reported once. Only rows held back by maxRows
  // are put back further down.
  dc->bounds = RECT{0, 0, -1, -1};
  if (!s || b.right < b.left || b.bottom < b.top) return false;
  // The drawn bounds are inclusive; the area handed out is not.
  RECT r{std::max<LONG>(b.left, 0), std::max<LONG>(b.top, 0), std::min<LONG>(b.right + 1, s->w),
         std::min<LONG>(b.bottom + 1, s->h)};
  if (r.right <= r.left || r.bottom <= r.top) return false;
  // With rows 0 to 99 drawn and maxRows 40, successive calls hand out 40, 40 and 20 rows and then
  // return false, provided nothing is drawn in between. A maxRows of zero or less means no limit.
  if (maxRows > 0 && r.bottom - r.top > maxRows) {
    // The rows below are kept for the next call.
    r.bottom = r.top + maxRows;
    dc->bounds = RECT{b.left, r.bottom, b.right, b.bottom};
  }
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  // EngineSurface makes only 8 or 24 bpp surfaces, so a pixel is either one byte or three.
  const size_t pixel = s->bpp == 8 ? 1 : 3;
  *stride = ((w * 3) + 3) & ~3;
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16. The fill
  // sets the padding to zero.
  rgb->assign(static_cast<size_t>(*stride) * static_cast<size_t>(h), 0);
  for (LONG y = 0; y < h; ++y) {
    uint8_t* row = s->Row(static_cast<int>(r.top + y)) + static_cast<size_t>(r.left) * pixel;
    BYTE* out = rgb->data() + static_cast<size_t>(y) * static_cast<size_t>(*stride);
    if (pixel == 1) {
      // A grey surface's bytes are its palette's greys.
      for (LONG x = 0; x < w; ++x) out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = s->pal[row[x]].rgbRed;
    } else {
      for (LONG x = 0; x < w; ++x) {
        // The surface keeps B, G, R; the engine's pictures are R, G, B.
        out[x * 3] = row[x * 3 + 2];
        out[x * 3 + 1] = row[x * 3 + 1];
        out[x * 3 + 2] = row[x * 3];
      }
    }
    std::memset(row, 0xFF, static_cast<size_t>(w) * pixel);  // white again for what follows
  }
  *area = r;
  return true;
}

}  // namespace plat::gdi

namespace plat::gdi {

Surface* Dc::EngineSurface() const {
  // Made at the first request, so a page with nothing drawn costs no memory. DeviceRect answers
  // from horzRes and vertRes for this reason.
  if (!engineSurf) {
    engineSurf = Surface::Make(std::max(1, horzRes), std::max(1, vertRes), engineGrey ? 8 : 24);
    if (engineGrey) {
      // A grey ramp: byte v is the grey v, 255 the white of the page.
      engineSurf->pal.resize(256);
      for (int i = 0; i < 256; ++i)
        engineSurf->pal[size_t(i)] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
      engineSurf->greyRamp = true;
    }
    // 0xFF in every byte is white in both formats: full B, G, R at 24 bpp, and index 255, the top
    // of the ramp, at 8 bpp.
    if (engineSurf->bits) std::memset(engineSurf->bits, 0xFF, engineSurf->own.size());
  }
  return engineSurf.get();
}

}  // namespace plat::gdi

extern "C" int WINAPI ExtEscape(HDC hdc, int escape, int cjIn, LPCSTR in, int cjOut, LPSTR out) {
  auto dc = plat::gdi::DcOf(hdc);
  if (!dc) return SetLastError(ERROR_INVALID_HANDLE), 0;
  // A DC without a handler supports no escapes, and negative buffer sizes are stopped before they
  // reach the handler.
  if (!dc->escape || cjIn < 0 || cjOut < 0) return 0;
  // The handler may be replaced while it runs (the engine closes the DC).
  plat::gdi::EscapeHandler handler = dc->escape;
  return handler(escape, cjIn, in, cjOut, out);
}
