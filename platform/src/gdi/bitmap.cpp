// Bitmaps (device-dependent and DIB sections), DIB transfers and blits with
// the ternary raster operations, masks, transparency, alpha and gradients.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "plat/kernel.h"

namespace plat::gdi {
namespace {

// Looks the handle up once and hands back a shared_ptr, so the DC object stays alive for the whole
// call even if its handle is deleted meanwhile. Null means the last error is already set and the
// caller only has to return its failure value.
std::shared_ptr<Dc> Need(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

// Upper limit on width times height, 268,435,456 pixels, so 16384 x 16384 just passes. The tests
// against it multiply in 64 bits; a 32-bit product could wrap and slip under the limit.
constexpr long long kMaxPixels = 1LL << 28;

bool ValidBpp(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// A surface that views the caller's DIB bits (not owned).
bool DibView(const BITMAPINFO* bmi, const void* bits, UINT usage, Dc* dc, Surface* out) {
  // Checks the header completely before the first write to *out, so a false return leaves *out
  // untouched. On success the view borrows the caller's memory and must not outlive it.
  if (!bmi || !bits) return false;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  // A negative height is legal and marks rows stored top-down; a zero height or a width below one
  // is refused.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || !ValidBpp(h.biBitCount))
    return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (h.biBitCount == 32 || h.biBitCount == 16)))
    return false;
  // The height is widened before it is negated, because the smallest 32-bit value has no positive
  // counterpart in 32 bits.
  long long ah = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  if (static_cast<long long>(h.biWidth) * ah > kMaxPixels) return false;
  out->w = h.biWidth;
  out->h = static_cast<int>(ah);
  out->bpp = h.biBitCount;
  out->stride = Surface::StrideFor(out->w, out->bpp);
  out->topDown = h.biHeight < 0;
  // The const is dropped only to fit the type of Surface::bits. The callers here read pixels
  // through the view and don't write to them.
  out->bits = static_cast<uint8_t*>(const_cast<void*>(bits));
  if (out->bpp <= 8) {
    int n = 1 << out->bpp;
    // A biClrUsed of zero, or one not below the table size, means a full table. With 8 bpp and
    // biClrUsed 16, 16 entries are read from the caller; with biClrUsed 0 all 256 are.
    int used = h.biClrUsed && h.biClrUsed < static_cast<DWORD>(n) ? static_cast<int>(h.biClrUsed) : n;
    // The palette is sized for the depth, not for the entries supplied, so any index a pixel can
    // hold stays in range. Entries the caller left out remain black.
    out->pal.assign(static_cast<size_t>(n), RGBQUAD{0, 0, 0, 0});
    // The colour table is found through biSize rather than the size of the struct, so a longer
    // header is stepped over correctly.
    const uint8_t* colors = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
    for (int i = 0; i < used; ++i) {
      // With DIB_PAL_COLORS the table holds 16-bit indices into the DC's palette instead of
      // colours, hence the step of 2 bytes rather than 4. Without a DC or a selected palette the
      // stock palette is used, and an index past its end leaves the entry black.
      if (usage == DIB_PAL_COLORS) {
        WORD idx;
        std::memcpy(&idx, colors + 2 * i, 2);
        auto pal = dc && dc->s.palette ? dc->s.palette : StockPalette();
        if (idx < pal->entries.size()) {
          const auto& e = pal->entries[idx];
          out->pal[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
        }
      } else {
        std::memcpy(&out->pal[i], colors + 4 * i, 4);
      }
    }
  }
  return true;
}

// The operation byte in bits 16 to 23 is a truth table over pattern, source and destination. The
// source matters if two entries that differ only in the source bit disagree. SRCCOPY has 0xCC:
// 0x33 ^ 0xCC = 0xFF, masked 0x33, so it does. PATCOPY has 0xF0: 0x3C ^ 0xF0 = 0xCC, masked 0, so
// it doesn't.
bool UsesSource(DWORD rop) { return ((((rop >> 2) ^ rop) >> 16) & 0x33) != 0; }
// The same test for the pattern, whose table entries lie four bits apart. PATCOPY gives 0x0F ^
// 0xF0 = 0xFF, masked 0x0F; SRCCOPY gives 0x0C ^ 0xCC = 0xC0, masked 0.
bool UsesPattern(DWORD rop) { return ((((rop >> 4) ^ rop) >> 16) & 0x0F) != 0; }

// Source of a blit: a surface and how its pixels become destination pixels.
struct Source {
  // Stays null for operations that need no source; Blit gives up if the operation does need one.
  const Surface* s = nullptr;
  COLORREF bk = RGB(255, 255, 255);  // the source DC's background colour
};

uint32_t Convert(const Source& src, uint32_t v, const Surface& dst, Dc* ddc, const Raster& r) {
  // Raw values are copied only if they mean the same on both sides: equal depth, and for indexed
  // surfaces equal palettes as well. Otherwise an index would turn into a different colour.
  if (src.s->bpp == dst.bpp && (dst.bpp > 8 || src.s->pal.size() == dst.pal.size())) {
    if (dst.bpp > 8) return v;
    if (std::memcmp(src.s->pal.data(), dst.pal.data(), dst.pal.size() * sizeof(RGBQUAD)) == 0) return v;
  }
  // Going from monochrome to colour, set bits take the destination DC's background colour and
  // clear bits its text colour; the source's own palette is not consulted.
  if (src.s->bpp == 1 && dst.bpp != 1)
    return r.NativeOf(v ? ddc->s.bkColor : ddc->s.textColor);
  uint32_t rgb = src.s->ToRgb(v);
  // Going from colour to monochrome, only pixels that match the source DC's background colour
  // become 1. This is how a mask is made from a picture with a known background.
  if (dst.bpp == 1 && src.s->bpp != 1) return rgb == RgbOf(src.bk) ? 1 : 0;
  return dst.FromRgb(rgb);
}

// Copies (with stretching) from src [xs, xs+ws) x [ys, ys+hs) in source
// pixels to the destination's device rectangle, through the ROP.
void Blit(Dc* ddc, double X0, double Y0, double X1, double Y1, const Source& src, double xs, double ys, double ws,
          double hs, DWORD rop, const Surface* mask = nullptr, int xm = 0, int ym = 0,
          const std::function<bool(uint32_t srcRgb, uint32_t* out, uint32_t d, const Surface& dst)>* custom = nullptr) {
  Raster r(ddc);
  if (!r.Ok()) return;
  // Flipping the destination and the source on the same axis cancels out, so mirroring applies
  // only if exactly one of them is reversed. This must be worked out before the swaps below, which
  // lose the signs.
  bool mirrorX = (X1 < X0) != (ws < 0), mirrorY = (Y1 < Y0) != (hs < 0);
  if (X1 < X0) std::swap(X0, X1);
  if (Y1 < Y0) std::swap(Y0, Y1);
  if (ws < 0) {
    xs += ws;
    ws = -ws;
  }
  if (hs < 0) {
    ys += hs;
    hs = -hs;
  }
  int dx0 = static_cast<int>(std::lround(X0)), dy0 = static_cast<int>(std::lround(Y0));
  int dx1 = static_cast<int>(std::lround(X1)), dy1 = static_cast<int>(std::lround(Y1));
  int wd = dx1 - dx0, hd = dy1 - dy0;
  if (wd <= 0 || hd <= 0) return;
  // Bounds are recorded before the surface is checked and before clipping, so a DC that only
  // gathers bounds still gets them. The edges are inclusive, hence the -1.
  if (ddc->accumBounds) ddc->AddBounds(RECT{dx0, dy0, dx1 - 1, dy1 - 1});
  Surface* dst = r.surf();
  if (!dst) return;
  // A custom callback is fed source pixels, so it needs a source whatever the rop says.
  bool useS = UsesSource(rop) || custom;
  if (useS && (!src.s || ws == 0 || hs == 0)) return;
  Rgn clip = ddc->EffectiveClip();
  Paint pat = BrushPaint(ddc, ddc->s.brush.get(), r);
  bool useP = UsesPattern(rop) || (mask && UsesPattern(rop >> 8));
  // With a mask, rop carries two operations: the foreground in bits 16 to 23 and the background in
  // bits 24 to 31. For 0xAACC0020 the foreground is 0xCC0020, a plain copy, and the background
  // 0xAA0020, which keeps the destination.
  DWORD backRop = mask ? ((rop >> 8) & 0x00FF0000) | (rop & 0xFFFF) : rop;
  DWORD foreRop = rop & 0x00FFFFFF;
  uint32_t dmask = dst->Mask();
  // Whole rows may be copied only when no pixel needs a decision: plain SRCCOPY, 32 bpp on both
  // sides, equal size, no mirroring, no mask and no callback.
  bool fast = !mask && !custom && foreRop == SRCCOPY && src.s && src.s->bpp == 32 && dst->bpp == 32 &&
              ws == wd && hs == hd && !mirrorX && !mirrorY;
  for (const RECT& c : clip.rects) {
    int ya = std::max<int>(dy0, c.top), yb = std::min<int>(dy1, c.bottom);
    int xa = std::max<int>(dx0, c.left), xb = std::min<int>(dx1, c.right);
    if (ya >= yb || xa >= xb) continue;
    for (int y = ya; y < yb; ++y) {
      int sy = 0;
      if (useS) {
        // Samples at the pixel centre, which the 0.5 provides. Stretching 2 source rows over 4
        // gives 0.25, 0.75, 1.25 and 1.75, so rows 0, 0, 1, 1; mirrored, each value is subtracted
        // from 2 and the order becomes 1, 1, 0, 0.
        double fy = (y - dy0 + 0.5) * hs / hd;
        if (mirrorY) fy = hs - fy;
        sy = static_cast<int>(std::floor(ys + fy));
        if (sy < 0 || sy >= src.s->h) continue;
      }
      if (fast) {
        int sx0 = static_cast<int>(xs) + (xa - dx0);
        int a = xa, b = xb;
        // Trims the run to the source. Starting at source column -3 moves the left edge 3 pixels
        // to the right and reads from column 0; a run past the right edge is cut at the source
        // width. If nothing is left, a < b fails and the row stays as it was.
        if (sx0 < 0) {
          a -= sx0;
          sx0 = 0;
        }
        if (sx0 + (b - a) > src.s->w) b = a + (src.s->w - sx0);
        if (a < b) std::memcpy(dst->Row(y) + 4 * a, src.s->Row(sy) + 4 * sx0, static_cast<size_t>(b - a) * 4);
        continue;
      }
      for (int x = xa; x < xb; ++x) {
        uint32_t S = 0, srcRaw = 0;
        if (useS) {
          double fx = (x - dx0 + 0.5) * ws / wd;
          if (mirrorX) fx = ws - fx;
          int sx = static_cast<int>(std::floor(xs + fx));
          // A destination pixel whose sample lies outside the source keeps its old value.
          if (sx < 0 || sx >= src.s->w) continue;
          srcRaw = src.s->Get(sx, sy);
          S = Convert(src, srcRaw, *dst, ddc, r);
        }
        uint32_t D = dst->Get(x, y);
        if (custom) {
          uint32_t out;
          // The callback sees the source as RGB, not in the destination's format, and returns
          // false to leave the pixel alone.
          if ((*custom)(src.s->ToRgb(srcRaw), &out, D, *dst)) dst->Set(x, y, out & dmask);
          continue;
        }
        uint32_t P = 0;
        if (useP) {
          bool skip;
          P = pat.kind == Paint::None ? 0 : r.PaintPixel(pat, x, y, &skip);
        }
        DWORD use = foreRop;
        if (mask) {
          // The mask advances one pixel per device pixel and is not stretched with the source.
          // Positions outside it count as clear bits and therefore take the background operation.
          int mx = xm + (x - dx0), my = ym + (y - dy0);
          bool bit = mx >= 0 && my >= 0 && mx < mask->w && my < mask->h && mask->Get(mx, my) != 0;
          use = bit ? foreRop : backRop;
        }
        DWORD code = (use >> 16) & 0xFF;
        if (code == 0x00 || code == 0xFF) {
          // Black and white are colours, not bit patterns, on indexed surfaces.
          dst->Set(x, y, dst->bpp <= 8 ? dst->FromRgb(code ? 0xFFFFFF : 0) : (code ? dmask : 0));
          continue;
        }
        dst->Set(x, y, Rop3(use, P, S, D) & dmask);
      }
    }
  }
}

// Device rectangle of a logical destination.
void DevRect(Dc* dc, int x, int y, int w, int h, double* X0, double* Y0, double* X1, double* Y1) {
  // Only two opposite corners are mapped, and they are not sorted: a flipped axis gives X1 < X0,
  // which Blit reads as mirroring. Adding in double keeps x + w from overflowing.
  dc->ToDevice(x, y, X0, Y0);
  dc->ToDevice(static_cast<double>(x) + w, static_cast<double>(y) + h, X1, Y1);
}

// Source rectangle in the source DC's pixels.
void SrcRect(Dc* dc, int x, int y, int w, int h, double* xs, double* ys, double* ws, double* hs) {
  // The extents keep their sign. A source DC with a reversed axis yields a negative ws or hs,
  // which Blit needs to tell the direction.
  double x0, y0, x1, y1;
  dc->ToDevice(x, y, &x0, &y0);
  dc->ToDevice(static_cast<double>(x) + w, static_cast<double>(y) + h, &x1, &y1);
  *xs = x0;
  *ys = y0;
  *ws = x1 - x0;
  *hs = y1 - y0;
}

// Snapshot of a source surface for a metafile step.
std::shared_ptr<Surface> SnapshotSurface(const Surface* s) {
  if (!s) return nullptr;
  // Copying the Surface also copies its bits pointer, which still points at the original pixels.
  // The pixels are therefore copied into own and bits is redirected there, so the snapshot
  // survives changes to the source or its release.
  auto c = std::make_shared<Surface>(*s);
  c->own.assign(s->bits, s->bits + static_cast<size_t>(s->stride) * s->h);
  c->bits = c->own.data();
  return c;
}

std::shared_ptr<Bitmap> NewBitmapChecked(int w, int h, int bpp) {
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels || !ValidBpp(bpp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakeBitmap(w, h, bpp, true);
}

// Converts rows between two surfaces pixel by pixel (formats may differ).
void CopyPixels(const Surface& from, int fy, Surface& to, int ty, int w) {
  for (int x = 0; x < w; ++x) {
    uint32_t v = from.Get(x, fy);
    // Indices are carried over only if both palettes are identical; otherwise each pixel goes
    // through RGB and is matched in the target's format.
    bool same = from.bpp == to.bpp &&
                (from.bpp > 8 || (from.pal.size() == to.pal.size() &&
                                  std::memcmp(from.pal.data(), to.pal.data(), to.pal.size() * sizeof(RGBQUAD)) == 0));
    uint32_t out = same ? v : to.FromRgb(from.ToRgb(v));
    to.Set(x, ty, out);
  }
}

}  // namespace
}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HBITMAP WINAPI CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
  if (planes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A zero width or height isn't an error but yields a 1x1 monochrome bitmap, whatever depth was
  // asked for.
  if (w == 0 || h == 0) {
    w = h = 1;
    bpp = 1;
  }
  if (bpp == 0) bpp = 1;
  auto bm = NewBitmapChecked(w, h, static_cast<int>(bpp));
  if (!bm) return nullptr;
  if (bits) {
    // Device-dependent bitmap rows are WORD aligned.
    int ws = ((w * static_cast<int>(bpp) + 15) / 16) * 2;
    // Rows are copied one at a time because the caller's row length may differ from the surface's
    // stride. A row of 3 pixels at 24 bpp takes (72 + 15) / 16 * 2 = 10 bytes in the caller's
    // buffer.
    for (int y = 0; y < h; ++y)
      std::memcpy(bm->surf->Row(y), static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * ws,
                  static_cast<size_t>(ws));
  }
  return static_cast<HBITMAP>(Register(bm));
}

HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return nullptr;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int w, int h) {
  auto dc = Need(hdc);
  if (!dc) return nullptr;
  if (w == 0 || h == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
  int bpp = 32;
  // A memory DC makes bitmaps like the one it holds (monochrome for a new DC).
  if (dc->kind == DcKind::Memory && dc->s.bitmap) bpp = dc->s.bitmap->surf->bpp;
  // Negative sizes are accepted here by their absolute value, unlike in CreateBitmap, where they
  // fail.
  auto bm = NewBitmapChecked(std::abs(w), std::abs(h), bpp);
  if (!bm) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Takes over the palette of the selected bitmap, so that blits between the two can copy indices
  // unchanged.
  if (bpp <= 8 && dc->s.bitmap) bm->surf->pal = dc->s.bitmap->surf->pal;
  return static_cast<HBITMAP>(Register(bm));
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                                DWORD offset) {
  (void)section;
  (void)offset;
  // Cleared first, so every failure path leaves the caller with a null pointer rather than an old
  // one.
  if (bits) *bits = nullptr;
  // An unknown hdc is not refused; it merely leaves no DC palette to look up, and DIB_PAL_COLORS
  // then uses the stock one.
  std::shared_ptr<Dc> dc = hdc ? DcOf(hdc) : nullptr;
  Surface view;
  static const uint8_t dummy = 0;
  // DibView is borrowed only to check the header and build the palette. It refuses a null bits
  // pointer but doesn't read through it, so the address of a single static byte is enough.
  if (!DibView(bmi, &dummy, usage, dc.get(), &view)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bm = std::make_shared<Bitmap>();
  bm->type = OBJ_BITMAP;
  bm->dib = true;
  bm->surf = Surface::Make(view.w, view.h, view.bpp, view.topDown);
  if (view.bpp <= 8) bm->surf->pal = view.pal;
  // The caller gets the address of the surface's own storage and draws into it directly. Replacing
  // bm->surf later would leave the caller writing to pixels the bitmap no longer uses.
  if (bits) *bits = bm->surf->bits;
  return static_cast<HBITMAP>(Register(bm));
}

int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
                     UINT usage) {
  auto bm = LookupAs<Bitmap>(hbm);
  std::shared_ptr<Dc> dc = hdc ? DcOf(hdc) : nullptr;
  Surface src;
  if (!bm || !DibView(bmi, bits, usage, dc.get(), &src)) return 0;
  Surface& dst = *bm->surf;
  // There is no stretching: columns beyond the narrower of the two are left out.
  int w = std::min(src.w, dst.w);
  int n = 0;
  // The buffer holds `lines` scan lines from scan line `start`, in memory
  // order; scan lines count from the bottom for a bottom-up DIB.
  Surface rows = src;
  // Marking this copy top-down makes row i the i-th row in memory, while src keeps the real
  // direction for placing it below.
  rows.topDown = true;
  rows.h = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(src.h)));
  for (int i = 0; i < rows.h; ++i) {
    long long r = static_cast<long long>(start) + i;
    if (r >= src.h) break;
    int dy = src.topDown ? static_cast<int>(r) : dst.h - 1 - static_cast<int>(r);
    // Scan lines that fall outside the bitmap are skipped and don't count in the result.
    if (dy < 0 || dy >= dst.h) continue;
    CopyPixels(rows, i, dst, dy, w);
    ++n;
  }
  return n;
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi, UINT usage) {
  auto bm = LookupAs<Bitmap>(hbm);
  if (!bm || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  (void)hdc;
  (void)usage;
  const Surface& s = *bm->surf;
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  // A bit count of zero is a query: the header is filled in from the bitmap and neither pixels nor
  // colours are written.
  if (h.biBitCount == 0) {
    h.biWidth = s.w;
    h.biHeight = s.h;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(s.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(s.stride) * s.h;
    h.biClrUsed = 0;
    return 1;
  }
  if (!ValidBpp(h.biBitCount)) return 0;
  if (h.biWidth == 0) h.biWidth = s.w;
  if (h.biHeight == 0) h.biHeight = s.h;
  int bpp = h.biBitCount;
  auto out = Surface::Make(1, 1, bpp);  // palette of the requested depth
  if (bpp <= 8) {
    if (s.bpp == bpp) out->pal = s.pal;
    // Writes the whole table for the requested depth, so bmi must have room for all its entries
    // and not just the header. This happens even if bits is null.
    for (size_t i = 0; i < out->pal.size(); ++i) bmi->bmiColors[i] = out->pal[i];
    h.biClrUsed = 0;
  }
  h.biSizeImage = static_cast<DWORD>(Surface::StrideFor(std::abs(h.biWidth), bpp)) * std::abs(h.biHeight);
  // Without a buffer the call ends once the header and colours are filled in, and reports how many
  // lines could be had.
  if (!bits) return static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(s.h)));
  Surface view;
  view.w = std::abs(h.biWidth);
  view.bpp = bpp;
  view.stride = Surface::StrideFor(view.w, bpp);
  view.topDown = true;  // memory order of the caller's buffer
  bool dibTopDown = h.biHeight < 0;
  int dibH = std::abs(h.biHeight);
  view.h = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(dibH)));
  view.bits = static_cast<uint8_t*>(bits);
  view.pal = out->pal;
  if (static_cast<long long>(view.w) * view.h > kMaxPixels) return 0;
  int w = std::min(view.w, s.w);
  int n = 0;
  for (int i = 0; i < view.h; ++i) {
    long long r = static_cast<long long>(start) + i;
    if (r >= dibH) break;
    // A positive height asks for bottom-up rows, so the first row written comes from the bottom of
    // the bitmap: with 10 rows and start 0 that is row 9.
    int from = dibTopDown ? static_cast<int>(r) : s.h - 1 - static_cast<int>(r);
    if (from < 0 || from >= s.h) continue;
    CopyPixels(s, from, view, i, w);
    ++n;
  }
  return n;
}

int WINAPI StretchDIBits(HDC hdc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
                         const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  auto dc = Need(hdc);
  if (!dc) return 0;
  Surface src;
  if (!DibView(bmi, bits, usage, dc.get(), &src)) return 0;
  if (dc->meta) {
    // Playback may come long after the caller has released its buffer, so the recorded step owns a
    // copy of the pixels.
    auto snap = SnapshotSurface(&src);
    Record(dc.get(), [=](HDC h) {
      auto b = std::make_shared<Bitmap>();
      b->type = OBJ_BITMAP;
      b->surf = snap;
      HDC m = CreateCompatibleDC(nullptr);
      HGDIOBJ hb = Register(b);
      SelectObject(m, hb);
      int top = snap->topDown ? ys : snap->h - ys - hs;  // back to top-down rows
      StretchBlt(h, xd, yd, wd, hd, m, xs, top, ws, hs, rop);
      // The DC goes first, since DeleteDC clears the bitmap's link to it before the bitmap's
      // handle is deleted.
      DeleteDC(m);
      DeleteObject(hb);
    });
  }
  double X0, Y0, X1, Y1;
  DevRect(dc.get(), xd, yd, wd, hd, &X0, &Y0, &X1, &Y1);
  // For a bottom-up DIB the source y counts from the bottom row.
  double top = src.topDown ? ys : static_cast<double>(src.h) - ys - hs;
  Source s{&src, dc->s.bkColor};
  Blit(dc.get(), X0, Y0, X1, Y1, s, xs, top, ws, hs, rop);
  return hs < 0 ? -hs : hs;
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT start, UINT lines,
                             const void* bits, const BITMAPINFO* bmi, UINT usage) {
  (void)start;
  (void)lines;
  return StretchDIBits(hdc, xd, yd, static_cast<int>(w), static_cast<int>(h), xs, ys, static_cast<int>(w),
                       static_cast<int>(h), bits, bmi, usage, SRCCOPY)
             ? static_cast<int>(h)
             : 0;
}

LONG WINAPI GetBitmapBits(HBITMAP hbm, LONG cb, LPVOID bits) {
  auto bm = LookupAs<Bitmap>(hbm);
  if (!bm) return 0;
  const Surface& s = *bm->surf;
  int ws = ((s.w * s.bpp + 15) / 16) * 2;
  LONG total = static_cast<LONG>(ws) * s.h;
  if (!bits) return total;
  LONG n = std::min(cb, total);
  // cb may end in the middle of a row. With 10-byte rows and cb 25, two full rows and 5 bytes of
  // the third are copied.
  for (int y = 0; y < s.h && static_cast<LONG>(y) * ws < n; ++y) {
    LONG k = std::min<LONG>(ws, n - static_cast<LONG>(y) * ws);
    std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * ws, s.Row(y), static_cast<size_t>(k));
  }
  return n;
}

LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* bits) {
  auto bm = LookupAs<Bitmap>(hbm);
  if (!bm || !bits) return 0;
  Surface& s = *bm->surf;
  int ws = ((s.w * s.bpp + 15) / 16) * 2;
  LONG total = static_cast<LONG>(ws) * s.h;
  // The unsigned size is capped at 0x7FFFFFFF before the cast; a larger value would turn negative
  // and win the minimum.
  LONG n = std::min<LONG>(static_cast<LONG>(std::min<DWORD>(cb, 0x7FFFFFFF)), total);
  for (int y = 0; y < s.h && static_cast<LONG>(y) * ws < n; ++y) {
    LONG k = std::min<LONG>(ws, n - static_cast<LONG>(y) * ws);
    std::memcpy(s.Row(y), static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * ws, static_cast<size_t>(k));
  }
  return n;
}

BOOL WINAPI GetBitmapDimensionEx(HBITMAP hbm, LPSIZE sz) {
  auto bm = LookupAs<Bitmap>(hbm);
  if (!bm || !sz) return FALSE;
  *sz = bm->dim;
  return TRUE;
}

BOOL WINAPI StretchBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
  auto dc = Need(hdc);
  if (!dc) return FALSE;
  std::shared_ptr<Dc> sdc;
  // The source DC is looked up only if the operation reads it, which is why PatBlt can pass a null
  // one.
  if (UsesSource(rop)) {
    sdc = Need(src);
    if (!sdc) return FALSE;
  }
  double sx = 0, sy = 0, sw = 0, sh = 0;
  if (sdc) SrcRect(sdc.get(), xs, ys, ws, hs, &sx, &sy, &sw, &sh);
  if (dc->meta) {
    // The recorded step keeps its own copy of the source and its background colour, since both may
    // change before playback. The colour decides which pixels become 1 on a monochrome target.
    auto snap = sdc ? SnapshotSurface(sdc->Target()) : nullptr;
    COLORREF bk = sdc ? sdc->s.bkColor : 0;
    Record(dc.get(), [=](HDC h2) {
      HDC m = nullptr;
      HGDIOBJ hb = nullptr;
      if (snap) {
        auto b = std::make_shared<Bitmap>();
        b->type = OBJ_BITMAP;
        b->surf = snap;
        m = CreateCompatibleDC(nullptr);
        hb = Register(b);
        SelectObject(m, hb);
        SetBkColor(m, bk);
      }
      // The source rectangle is passed in pixels already, because the fresh memory DC has no
      // mapping of its own; the destination stays logical and is mapped by the DC it is played
      // into.
      StretchBlt(h2, x, y, w, h, m, static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)),
                 static_cast<int>(std::lround(sw)), static_cast<int>(std::lround(sh)), rop);
      if (m) {
        DeleteDC(m);
        DeleteObject(hb);
      }
    });
  }
  double X0, Y0, X1, Y1;
  DevRect(dc.get(), x, y, w, h, &X0, &Y0, &X1, &Y1);
  Source s;
  if (sdc) {
    s.s = sdc->Target();
    s.bk = sdc->s.bkColor;
    if (!s.s) return FALSE;
  }
  Blit(dc.get(), X0, Y0, X1, Y1, s, sx, sy, sw, sh, rop);
  return TRUE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
  return StretchBlt(hdc, x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  // PatBlt has no source to offer, so operations that read one are refused.
  if (UsesSource(rop)) return FALSE;
  return StretchBlt(hdc, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
}

BOOL WINAPI MaskBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, HBITMAP mask, int xm, int ym,
                    DWORD rop) {
  // Without a mask only the foreground operation counts, and the background byte is stripped.
  if (!mask) return BitBlt(hdc, x, y, w, h, src, xs, ys, rop & 0x00FFFFFF);
  auto dc = Need(hdc);
  auto m = LookupAs<Bitmap>(mask);
  if (!dc || !m || m->surf->bpp != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Dc> sdc;
  if (UsesSource(rop) || UsesSource(rop >> 8)) {
    sdc = Need(src);
    if (!sdc || !sdc->Target()) return FALSE;
  }
  double sx = 0, sy = 0, sw = 0, sh = 0;
  if (sdc) SrcRect(sdc.get(), xs, ys, w, h, &sx, &sy, &sw, &sh);
  double X0, Y0, X1, Y1;
  DevRect(dc.get(), x, y, w, h, &X0, &Y0, &X1, &Y1);
  Source s;
  if (sdc) {
    s.s = sdc->Target();
    s.bk = sdc->s.bkColor;
  }
  Blit(dc.get(), X0, Y0, X1, Y1, s, sx, sy, sw, sh, rop, m->surf.get(), xm, ym);
  return TRUE;
}

BOOL WINAPI TransparentBlt(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                           UINT transparent) {
  auto dc = Need(hdc);
  auto sdc = Need(src);
  if (!dc || !sdc || !sdc->Target() || w < 0 || h < 0 || ws < 0 || hs < 0) return FALSE;
  double sx, sy, sw, sh, X0, Y0, X1, Y1;
  SrcRect(sdc.get(), xs, ys, ws, hs, &sx, &sy, &sw, &sh);
  DevRect(dc.get(), x, y, w, h, &X0, &Y0, &X1, &Y1);
  uint32_t key = RgbOf(transparent);
  // Blit takes this by pointer, so f has to live until the call returns. The key is compared as
  // RGB before conversion; a comparison afterwards could also drop colours that merely round to
  // the key.
  std::function<bool(uint32_t, uint32_t*, uint32_t, const Surface&)> f =
      [key](uint32_t rgb, uint32_t* out, uint32_t, const Surface& d) {
        if (rgb == key) return false;
        *out = d.FromRgb(rgb);
        return true;
      };
  Source s{sdc->Target(), sdc->s.bkColor};
  Blit(dc.get(), X0, Y0, X1, Y1, s, sx, sy, sw, sh, SRCCOPY, nullptr, 0, 0, &f);
  return TRUE;
}

BOOL WINAPI AlphaBlend(HDC hdc, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                       BLENDFUNCTION bf) {
  auto dc = Need(hdc);
  auto sdc = Need(src);
  if (!dc || !sdc || !sdc->Target() || w < 0 || h < 0 || ws < 0 || hs < 0 || bf.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Surface* ss = sdc->Target();
  // Per-pixel alpha needs a fourth byte in each pixel. A source of another depth falls back to the
  // constant alpha even if AC_SRC_ALPHA is set.
  bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) && ss->bpp == 32;
  double sx, sy, sw, sh, X0, Y0, X1, Y1;
  SrcRect(sdc.get(), xs, ys, ws, hs, &sx, &sy, &sw, &sh);
  DevRect(dc.get(), x, y, w, h, &X0, &Y0, &X1, &Y1);
  // The source rectangle has to lie wholly inside the source surface; unlike in Blit, a part
  // outside makes the whole call fail.
  if (sx < 0 || sy < 0 || sx + sw > ss->w || sy + sh > ss->h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Per-pixel alpha needs the raw source pixel with its alpha byte: keep it
  // through a lookup on the source surface by colour is not possible, so the
  // blend reads the alpha from the source position directly.
  int sca = bf.SourceConstantAlpha;
  Raster r(dc.get());
  Surface* dst = r.surf();
  if (!dst) return TRUE;
  int dx0 = static_cast<int>(std::lround(std::min(X0, X1))), dx1 = static_cast<int>(std::lround(std::max(X0, X1)));
  int dy0 = static_cast<int>(std::lround(std::min(Y0, Y1))), dy1 = static_cast<int>(std::lround(std::max(Y0, Y1)));
  int wd = dx1 - dx0, hd = dy1 - dy0;
  if (wd <= 0 || hd <= 0) return TRUE;
  Rgn clip = dc->EffectiveClip();
  for (const RECT& c : clip.rects)
    for (int yy = std::max<int>(dy0, c.top); yy < std::min<int>(dy1, c.bottom); ++yy) {
      int syy = static_cast<int>(std::floor(sy + (yy - dy0 + 0.5) * sh / hd));
      for (int xx = std::max<int>(dx0, c.left); xx < std::min<int>(dx1, c.right); ++xx) {
        int sxx = static_cast<int>(std::floor(sx + (xx - dx0 + 0.5) * sw / wd));
        if (sxx < 0 || syy < 0 || sxx >= ss->w || syy >= ss->h) continue;
        uint32_t srgb = ss->ToRgb(ss->Get(sxx, syy));
        int a = 255;
        // The alpha is the fourth byte of a 32 bpp pixel, read from the row directly because ToRgb
        // yields only the colour.
        if (perPixel) a = ss->Row(syy)[sxx * 4 + 3];
        uint32_t drgb = dst->ToRgb(dst->Get(xx, yy));
        uint32_t outp = 0;
        for (int sh8 = 0; sh8 <= 16; sh8 += 8) {
          int sc = (srgb >> sh8) & 0xFF, dcn = (drgb >> sh8) & 0xFF;
          int v;
          if (perPixel) {
            // Premultiplied source: dst = src*sca + dst*(1 - a*sca).
            int sa = a * sca / 255;
            // With source 100, alpha 128, constant alpha 255 and destination 200, sa is 128 and
            // the result 100 + 200 * 127 / 255 = 199. The source isn't multiplied by its own alpha
            // again, as it already contains it.
            v = sc * sca / 255 + dcn * (255 - sa) / 255;
          } else {
            // With source 100, constant alpha 128 and destination 200 this gives (12800 + 25400) /
            // 255 = 149.
            v = (sc * sca + dcn * (255 - sca)) / 255;
          }
          // The clamp matters for premultiplied sources whose colour exceeds their alpha; the sum
          // could otherwise pass 255 and spill into the next channel.
          outp |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << sh8;
        }
        dst->Set(xx, yy, dst->FromRgb(outp));
      }
    }
  return TRUE;
}

BOOL WINAPI GradientFill(HDC hdc, PTRIVERTEX v, ULONG nv, PVOID mesh, ULONG nm, ULONG mode) {
  auto dc = Need(hdc);
  if (!dc || !v || !mesh || nv == 0 || mode > GRADIENT_FILL_TRIANGLE) return FALSE;
  Raster r(dc.get());
  Surface* dst = r.surf();
  if (!r.Ok()) return TRUE;
  Rgn clip = dc->EffectiveClip();
  // Draws one pixel for both the rectangle and triangle modes. Vertex colours have 16 bits per
  // channel and the high byte is kept, so 0xFF00 becomes 255; clamping first catches interpolated
  // values just outside the range. Bounds are gathered even without a surface.
  auto put = [&](int x, int y, double R, double G, double B) {
    if (!clip.Contains(x, y)) return;
    if (dc->accumBounds) dc->AddBounds(RECT{x, y, x, y});
    if (!dst) return;
    uint32_t rgb = (static_cast<uint32_t>(std::clamp(R, 0.0, 65535.0)) >> 8 << 16) |
                   (static_cast<uint32_t>(std::clamp(G, 0.0, 65535.0)) >> 8 << 8) |
                   (static_cast<uint32_t>(std::clamp(B, 0.0, 65535.0)) >> 8);
    dst->Set(x, y, dst->FromRgb(rgb));
  };
  std::vector<std::pair<double, double>> d(nv);
  for (ULONG i = 0; i < nv; ++i) dc->ToDevice(v[i].x, v[i].y, &d[i].first, &d[i].second);
  if (mode != GRADIENT_FILL_TRIANGLE) {
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < nm; ++i) {
      // Indices are checked as each element comes up, so a bad one returns FALSE with the earlier
      // elements already drawn.
      if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return FALSE;
      const TRIVERTEX &a = v[rects[i].UpperLeft], &b = v[rects[i].LowerRight];
      auto pa = d[rects[i].UpperLeft], pb = d[rects[i].LowerRight];
      int x0 = static_cast<int>(std::lround(std::min(pa.first, pb.first)));
      int x1 = static_cast<int>(std::lround(std::max(pa.first, pb.first)));
      int y0 = static_cast<int>(std::lround(std::min(pa.second, pb.second)));
      int y1 = static_cast<int>(std::lround(std::max(pa.second, pb.second)));
      // The clip's box only shortens the loops; put still tests each pixel against the exact clip.
      RECT box = clip.Box();
      for (int y = std::max<int>(y0, box.top); y < std::min<int>(y1, box.bottom); ++y)
        for (int x = std::max<int>(x0, box.left); x < std::min<int>(x1, box.right); ++x) {
          // Dividing by the width minus one lets the last pixel reach the end colour: 5 pixels get
          // 0, 0.25, 0.5, 0.75 and 1. A single pixel gets 0, which also avoids a division by zero.
          double t = mode == GRADIENT_FILL_RECT_H ? (x1 - x0 > 1 ? double(x - x0) / (x1 - x0 - 1) : 0)
                                                  : (y1 - y0 > 1 ? double(y - y0) / (y1 - y0 - 1) : 0);
          // If the first vertex lies to the right of or below the second, t is reversed so each
          // colour stays at its own vertex.
          bool flip = mode == GRADIENT_FILL_RECT_H ? pa.first > pb.first : pa.second > pb.second;
          if (flip) t = 1 - t;
          put(x, y, a.Red + (b.Red - a.Red) * t, a.Green + (b.Green - a.Green) * t, a.Blue + (b.Blue - a.Blue) * t);
        }
    }
    return TRUE;
  }
  const auto* tris = static_cast<const GRADIENT_TRIANGLE*>(mesh);
  for (ULONG i = 0; i < nm; ++i) {
    ULONG k[3] = {tris[i].Vertex1, tris[i].Vertex2, tris[i].Vertex3};
    if (k[0] >= nv || k[1] >= nv || k[2] >= nv) return FALSE;
    auto p0 = d[k[0]], p1 = d[k[1]], p2 = d[k[2]];
    // This is the signed double area of the triangle and the divisor for the weights below. Zero
    // means the three points lie on one line, and the triangle is skipped.
    double den = (p1.second - p2.second) * (p0.first - p2.first) + (p2.first - p1.first) * (p0.second - p2.second);
    if (den == 0) continue;
    ScanConvert({{p0, p1, p2}}, ALTERNATE, clip.Box(), [&](int y, int a, int b) {
      for (int x = a; x < b; ++x) {
        double px = x + 0.5, py = y + 0.5;
        // The weights say how close the pixel centre is to each vertex; they add up to 1, and at
        // p0 they are 1, 0, 0. Each channel is the weighted sum of the three vertex colours.
        double w0 = ((p1.second - p2.second) * (px - p2.first) + (p2.first - p1.first) * (py - p2.second)) / den;
        double w1 = ((p2.second - p0.second) * (px - p2.first) + (p0.first - p2.first) * (py - p2.second)) / den;
        double w2 = 1 - w0 - w1;
        const TRIVERTEX &A = v[k[0]], &B = v[k[1]], &C = v[k[2]];
        put(x, y, A.Red * w0 + B.Red * w1 + C.Red * w2, A.Green * w0 + B.Green * w1 + C.Green * w2,
            A.Blue * w0 + B.Blue * w1 + C.Blue * w2);
      }
    });
  }
  return TRUE;
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* bih, DWORD init, const void* bits,
                              const BITMAPINFO* bmi, UINT usage) {
  if (!bih) return nullptr;
  // Only the size is taken from bih; its depth isn't used. The pixel format of the incoming bits
  // is described by bmi.
  int w = bih->biWidth, h = std::abs(bih->biHeight);
  HBITMAP hb = hdc ? CreateCompatibleBitmap(hdc, w, h) : CreateBitmap(w, h, 1, 1, nullptr);
  if (auto bm = LookupAs<Bitmap>(hb); bm && bm->surf->bpp == 1 && hdc) {
    // Compatible with a screen DC: a colour bitmap.
    auto dc = DcOf(hdc);
    if (dc && dc->kind != DcKind::Memory) bm->surf = Surface::Make(w, h, 32);
  }
  if (hb && (init & CBM_INIT) && bits && bmi) SetDIBits(hdc, hb, 0, static_cast<UINT>(h), bits, bmi, usage);
  return hb;
}

UINT WINAPI GetDIBColorTable(HDC hdc, UINT start, UINT n, RGBQUAD* colors) {
  auto dc = DcOf(hdc);
  if (!dc || !dc->s.bitmap || !colors) return 0;
  const auto& pal = dc->s.bitmap->surf->pal;
  if (start >= pal.size()) return 0;
  // start has been checked against the size above, so the subtraction can't wrap. With 16 entries,
  // start 10 and n 20, 6 entries are returned.
  UINT k = std::min<UINT>(n, static_cast<UINT>(pal.size()) - start);
  for (UINT i = 0; i < k; ++i) colors[i] = pal[start + i];
  return k;
}

UINT WINAPI SetDIBColorTable(HDC hdc, UINT start, UINT n, const RGBQUAD* colors) {
  auto dc = DcOf(hdc);
  if (!dc || !dc->s.bitmap || !colors) return 0;
  auto& pal = dc->s.bitmap->surf->pal;
  if (start >= pal.size()) return 0;
  UINT k = std::min<UINT>(n, static_cast<UINT>(pal.size()) - start);
  // Changes the palette of the selected bitmap in place. Its pixels keep their indices, so what is
  // already drawn changes colour too.
  for (UINT i = 0; i < k; ++i) pal[start + i] = colors[i];
  return k;
}

}  // extern "C"
