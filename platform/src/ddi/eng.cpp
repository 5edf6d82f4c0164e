// The engine services of the graphics-driver interface: surfaces and
// bitmaps, banding marks, blits, stretches and gradient fills drawn with the
// GDI rasteriser's raster operations, palettes, resource modules, and the
// accessors of the engine objects that a host builds (plat::ddi::Clip, Brush,
// Path, Xlate).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ddi/ddi_internal.h"
#include "gdi/gdi_internal.h"
#include "plat/ddi.h"
#include "plat/kernel.h"
#include "plat/resource.h"

namespace {

// ---- Surfaces ------------------------------------------------------------

struct EngSurface {
  SURFOBJ obj{};
  // Empty when the caller supplied the bits. It must not be resized after creation, since
  // obj.pvBits and obj.pvScan0 point into it.
  std::vector<BYTE> own;  // bits the engine owns
  FLONG hooks = 0;
  bool banding = false;
};

// Bits of one surface are limited to 2 GiB, as a LONG row delta times the
// height must stay addressable.
constexpr uint64_t kMaxSurfaceBytes = 1ull << 31;

// Guards g_surfaces and g_nextHandle.
std::mutex g_lock;
std::map<uintptr_t, std::unique_ptr<EngSurface>> g_surfaces;
// Advanced by 4 before use, so the first handle is 0x5004. The handle of a deleted surface is not
// handed out again.
uintptr_t g_nextHandle = 0x5000;
ULONG g_uniq = 1;

// The caller must hold g_lock. The map keeps ownership of the result, which is gone once the
// surface is deleted.
EngSurface* FindSurface(HSURF h) {
  auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(h));
  return it == g_surfaces.end() ? nullptr : it->second.get();
}

// Returns 0 for a format without a fixed pixel size here, which callers treat as unsupported.
int BitsOf(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Takes ownership and stamps the handle and iUniq into the object before it becomes visible in the
// map.
HSURF AddSurface(std::unique_ptr<EngSurface> s) {
  std::lock_guard<std::mutex> g(g_lock);
  uintptr_t h = g_nextHandle += 4;
  s->obj.hsurf = reinterpret_cast<HSURF>(h);
  s->obj.iUniq = g_uniq++;
  g_surfaces.emplace(h, std::move(s));
  return reinterpret_cast<HSURF>(h);
}

}  // namespace

// ---- Registry of the host-built objects ----------------------------------

namespace plat::ddi::detail {

namespace {
std::mutex g_objLock;
// Maps the address of the engine object a driver sees to the host object around it. It has a lock
// of its own, so it can be used while other locks of this service are held.
std::unordered_map<const void*, void*> g_objects;
}  // namespace

void Register(const void* obj, void* owner) {
  std::lock_guard<std::mutex> g(g_objLock);
  g_objects[obj] = owner;
}
void Unregister(const void* obj) {
  std::lock_guard<std::mutex> g(g_objLock);
  g_objects.erase(obj);
}
// The result is an untyped pointer that the registry does not keep alive. OwnerOf casts it without
// a check, so the caller has to name the type that was registered.
void* FindOwner(const void* obj) {
  std::lock_guard<std::mutex> g(g_objLock);
  auto it = g_objects.find(obj);
  return it == g_objects.end() ? nullptr : it->second;
}

}  // namespace plat::ddi::detail

using plat::ddi::detail::OwnerOf;
using plat::ddi::detail::Register;
using plat::ddi::detail::Unregister;

namespace {

// ---- Pixels --------------------------------------------------------------

// A view of a bitmap surface in the rasteriser's pixel layout.
bool ViewOf(const SURFOBJ* so, plat::gdi::Surface* v) {
  // A device surface has no bits that could be drawn on here, so drawing on it ends in
  // ERROR_NOT_SUPPORTED at the callers.
  if (!so || !so->pvScan0 || so->iType == STYPE_DEVICE) return false;
  int bpp = BitsOf(so->iBitmapFormat);
  if (!bpp || so->sizlBitmap.cx <= 0 || so->sizlBitmap.cy <= 0) return false;
  v->w = so->sizlBitmap.cx;
  v->h = so->sizlBitmap.cy;
  v->bpp = bpp;
  v->stride = std::abs(so->lDelta);
  v->topDown = so->lDelta > 0;
  BYTE* scan0 = static_cast<BYTE*>(so->pvScan0);
  // The view wants the lowest address. In a bottom-up bitmap pvScan0 is the top row, stored last:
  // with three rows of 8 bytes it is 16 bytes in, and adding -8 * 2 leads back to the start.
  v->bits = v->topDown ? scan0 : scan0 + static_cast<ptrdiff_t>(so->lDelta) * (v->h - 1);
  return true;
}

// Device colour (red in the low byte) of a 16-bit 5-5-5 pixel.
uint32_t From555(uint32_t p) {
  uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  // The top bits are repeated at the bottom so the full range is reached: 31 becomes 255 and 16
  // becomes 132.
  return ((r << 3) | (r >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((b << 3) | (b >> 2)) << 16);
}
// Drops the low three bits of each channel, so a value made by From555 comes back unchanged.
uint32_t To555(uint32_t c) {
  return (((c & 0xFF) >> 3) << 10) | ((((c >> 8) & 0xFF) >> 3) << 5) | (((c >> 16) & 0xFF) >> 3);
}

// The device colour of a source pixel: indexed pixels through the
// translation's table (the index itself without one), 16-bit pixels expanded,
// deeper pixels as their three bytes.
uint32_t DeviceColour(const plat::gdi::Surface& v, uint32_t native, const XLATEOBJ* x) {
  if (v.bpp <= 8) {
    // An index past the table falls through and is returned as it is, whereas XLATEOBJ_iXlate
    // answers 0xFFFFFFFF for it.
    if (x && (x->flXlate & XO_TABLE) && x->pulXlate && native < x->cEntries) return x->pulXlate[native];
    return native;
  }
  if (v.bpp == 16) return From555(native);
  return native & 0xFFFFFF;
}

// Turns a device colour into the pixel value of the target. For 4 and 8 bits the value is taken as
// a palette index already and just masked; no nearest colour is searched.
uint32_t NativeOfDevice(const plat::gdi::Surface& v, uint32_t c) {
  switch (v.bpp) {
    case 1: {
      // Weighted brightness, white from 128 up: pure green gives 150 and becomes 1, pure red gives
      // 76 and becomes 0.
      uint32_t grey = ((c & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + ((c >> 16) & 0xFF) * 11) / 100;
      return grey >= 128 ? 1 : 0;
    }
    case 4: return c & 0xF;
    case 8: return c & 0xFF;
    case 16: return To555(c);
    default: return c & 0xFFFFFF;
  }
}

// Rectangles a blit is limited to: the clip's, or the whole target.
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& target) {
  std::vector<RECTL> out;
  auto add = [&](const RECTL& r) {
    RECTL i{std::max(r.left, target.left), std::max(r.top, target.top), std::min(r.right, target.right),
            std::min(r.bottom, target.bottom)};
    // Empty intersections are dropped, so the list may come back empty and then nothing is drawn.
    if (i.left < i.right && i.top < i.bottom) out.push_back(i);
  };
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    add(target);
  } else if (auto* c = OwnerOf<plat::ddi::Clip>(pco); c && pco->iDComplexity == DC_COMPLEX) {
    for (const RECTL& r : c->rects) add(r);
  } else {
    // Reached for a single-rectangle clip, and for a complex one whose owner is not registered,
    // where the bounding box is the best limit known.
    add(pco->rclBounds);
  }
  return out;
}

RECTL Normal(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// The stretch and blit body: every target pixel inside the clip takes the
// ROP3 of the brush colour, the source pixel nearest to its centre (mirrored
// when the target rectangle is reversed) and itself.
BOOL Blit(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, const RECTL& dstIn, const RECTL* srcRect,
          BRUSHOBJ* pbo, ROP4 rop4) {
  plat::gdi::Surface dv, sv;
  if (!ViewOf(dst, &dv)) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  // The low byte of a ROP4 is the raster operation used here; the high byte is not looked at.
  const DWORD rop3 = rop4 & 0xFF;
  // A ROP3 is a truth table indexed by brush, source and target bits. If swapping the entries that
  // differ in the source bit changes nothing, the source is not needed. 0xCC (copy source) yields
  // 0x33 here and 0 on the brush line; 0xF0 (copy brush) is the reverse.
  const bool usesSource = ((rop3 >> 2) ^ rop3) & 0x33;
  const bool usesBrush = ((rop3 >> 4) ^ rop3) & 0x0F;
  if (usesSource && !ViewOf(src, &sv)) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  // 0xFFFFFFFF marks a brush without a solid colour, and pattern brushes cannot be drawn by this
  // loop.
  if (usesBrush && (!pbo || pbo->iSolidColor == 0xFFFFFFFFu)) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  // Taken before Normal puts the edges in order, as the direction is lost after that.
  const bool flipX = dstIn.right < dstIn.left, flipY = dstIn.bottom < dstIn.top;
  RECTL d = Normal(dstIn);
  // Without a source rectangle the copy is one to one from the source's origin.
  RECTL s = srcRect ? *srcRect : RECTL{0, 0, d.right - d.left, d.bottom - d.top};
  const LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  // An empty rectangle counts as success with nothing drawn.
  if (dw <= 0 || dh <= 0) return TRUE;
  if (usesSource && (sw <= 0 || sh <= 0)) return TRUE;
  // With equal depth and no table, pixel values are copied raw, which keeps palette indices and
  // all 32 bits intact.
  const bool sameDepth = usesSource && sv.bpp == dv.bpp;
  const uint32_t brush = usesBrush ? NativeOfDevice(dv, pbo->iSolidColor) : 0;
  // GDI raster operation codes carry the ROP3 in bits 16 to 23.
  const DWORD ropCode = rop3 << 16;
  RECTL bounds{0, 0, dv.w, dv.h};
  bounds = {std::max(bounds.left, d.left), std::max(bounds.top, d.top), std::min(bounds.right, d.right),
            std::min(bounds.bottom, d.bottom)};
  for (const RECTL& r : ClipRects(pco, bounds)) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      LONG sy = 0;
      if (usesSource) {
        int64_t oy = y - d.top;
        // Mirrors the row inside the target: with a height of 4, row 0 reads where row 3 would.
        if (flipY) oy = dh - 1 - oy;
        // Maps the centre of the target row into the source. For two source rows over four target
        // rows the results are 0, 0, 1, 1. The arithmetic is 64-bit because the product can exceed
        // a LONG.
        sy = s.top + static_cast<LONG>((oy * 2 + 1) * sh / (2 * int64_t(dh)));
        // Target pixels whose source lies outside the source bitmap keep their value.
        if (sy < 0 || sy >= sv.h) continue;
      }
      for (LONG x = r.left; x < r.right; ++x) {
        uint32_t sp = 0;
        if (usesSource) {
          int64_t ox = x - d.left;
          if (flipX) ox = dw - 1 - ox;
          LONG sx = s.left + static_cast<LONG>((ox * 2 + 1) * sw / (2 * int64_t(dw)));
          if (sx < 0 || sx >= sv.w) continue;
          uint32_t native = sv.Get(sx, sy);
          sp = sameDepth && !(pxlo && (pxlo->flXlate & XO_TABLE)) ? native
                                                                  : NativeOfDevice(dv, DeviceColour(sv, native, pxlo));
        }
        uint32_t dp = dv.Get(x, y);
        // Operations that invert set bits above the pixel's depth, so the result is masked.
        dv.Set(x, y, plat::gdi::Rop3(ropCode, brush, sp, dp) & dv.Mask());
      }
    }
  }
  return TRUE;
}

}  // namespace

// ---- Surfaces ------------------------------------------------------------

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  int bpp = BitsOf(iFormat);
  if (!bpp || sizl.cx <= 0 || sizl.cy <= 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // Rows are padded to 4 bytes: 33 pixels at 1 bit need 5 bytes and take 8.
  uint64_t natural = ((uint64_t(sizl.cx) * bpp + 31) / 32) * 4;
  // lWidth is the row size in bytes. Its sign is ignored, because the row order comes from
  // BMF_TOPDOWN.
  uint64_t stride = lWidth ? uint64_t(std::abs(int64_t(lWidth))) : natural;
  if (stride < (uint64_t(sizl.cx) * bpp + 7) / 8 || stride * uint64_t(sizl.cy) > kMaxSurfaceBytes)
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto s = std::make_unique<EngSurface>();
  BYTE* bits = static_cast<BYTE*>(pvBits);
  // Bits passed by the caller are used in place and not copied, so they have to outlive the
  // surface.
  if (!bits) {
    try {
      s->own.resize(stride * sizl.cy);
    } catch (const std::bad_alloc&) {
      return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
    }
    if (!(fl & BMF_NOZEROINIT)) std::memset(s->own.data(), 0, s->own.size());
    bits = s->own.data();
  }
  SURFOBJ& o = s->obj;
  o.sizlBitmap = sizl;
  o.cjBits = static_cast<ULONG>(stride * sizl.cy);
  o.pvBits = bits;
  o.iBitmapFormat = iFormat;
  o.iType = STYPE_BITMAP;
  o.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_NOZEROINIT | BMF_DONTCACHE | BMF_USERMEM));
  if (fl & BMF_TOPDOWN) {
    o.pvScan0 = bits;
    o.lDelta = static_cast<LONG>(stride);
  } else {
    // Bottom-up: the first scan line is the last row in memory and the step to the next one is
    // negative. ViewOf undoes this.
    o.pvScan0 = bits + stride * (sizl.cy - 1);
    o.lDelta = -static_cast<LONG>(stride);
  }
  return reinterpret_cast<HBITMAP>(AddSurface(std::move(s)));
}

// Creates a surface without bits: pvScan0 stays null and the type is STYPE_DEVICE, so the drawing
// functions here turn it down.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (!BitsOf(iFormatCompat) || sizl.cx <= 0 || sizl.cy <= 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto s = std::make_unique<EngSurface>();
  s->obj.dhsurf = dhsurf;
  s->obj.sizlBitmap = sizl;
  s->obj.iBitmapFormat = iFormatCompat;
  s->obj.iType = STYPE_DEVICE;
  return AddSurface(std::move(s));
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  std::lock_guard<std::mutex> g(g_lock);
  EngSurface* s = FindSurface(hsurf);
  if (!s) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  s->obj.hdev = hdev;
  // Replaces the earlier hook flags; they are not combined.
  s->hooks = flHooks;
  // The device's own handle is what the engine stores as the surface's
  // driver device; the host sets it after enabling (see plat::ddi below).
  return TRUE;
}

BOOL EngMarkBandingSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> g(g_lock);
  EngSurface* s = FindSurface(hsurf);
  if (!s) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  s->banding = true;
  return TRUE;
}

FLONG EngSurfaceHooks(HSURF hsurf) {
  std::lock_guard<std::mutex> g(g_lock);
  EngSurface* s = FindSurface(hsurf);
  // Zero means either no hooks or an unknown handle.
  return s ? s->hooks : 0;
}

BOOL EngIsBandingSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> g(g_lock);
  EngSurface* s = FindSurface(hsurf);
  return s && s->banding;
}

// Takes no reference: g_lock is released on return, and the pointer stays valid until
// EngDeleteSurface. The caller must not use it past that point.
SURFOBJ* EngLockSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> g(g_lock);
  EngSurface* s = FindSurface(hsurf);
  return s ? &s->obj : nullptr;
}

// Nothing to undo, since locking counts nothing.
void EngUnlockSurface(SURFOBJ*) {}

BOOL EngDeleteSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> g(g_lock);
  // Frees the bits the engine allocated along with the surface; bits supplied by the caller stay
  // theirs.
  return g_surfaces.erase(reinterpret_cast<uintptr_t>(hsurf)) ? TRUE : FALSE;
}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  plat::gdi::Surface v;
  if (!ViewOf(pso, &v)) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  // A null rectangle means the whole surface. The clamp below lets a rectangle hang over the
  // edges.
  RECTL r = prcl ? Normal(*prcl) : RECTL{0, 0, v.w, v.h};
  r = {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, v.w),
       std::min<LONG>(r.bottom, v.h)};
  uint32_t native = NativeOfDevice(v, iColor);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) v.Set(x, y, native);
  return TRUE;
}

// ---- Text ----------------------------------------------------------------

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL*, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL*, MIX) {
  if (!pso || !pstro || !pfo) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  plat::gdi::Surface v;
  if (!ViewOf(pso, &v)) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  const std::vector<RECTL> clip = ClipRects(pco, RECTL{0, 0, v.w, v.h});
  auto inside = [&](LONG x, LONG y) {
    for (const RECTL& r : clip)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  // The background goes first so the glyphs land on top of it. It is skipped when the opaque brush
  // has no solid colour.
  if (prclOpaque && pboOpaque && pboOpaque->iSolidColor != 0xFFFFFFFFu) {
    const RECTL o = Normal(*prclOpaque);
    const uint32_t native = NativeOfDevice(v, pboOpaque->iSolidColor);
    for (LONG y = std::max<LONG>(o.top, 0); y < std::min<LONG>(o.bottom, v.h); ++y)
      for (LONG x = std::max<LONG>(o.left, 0); x < std::min<LONG>(o.right, v.w); ++x)
        if (inside(x, y)) v.Set(x, y, native);
  }
  // Text without a solid foreground brush is drawn with colour 0.
  const uint32_t fore = NativeOfDevice(v, pboFore && pboFore->iSolidColor != 0xFFFFFFFFu ? pboFore->iSolidColor : 0);
  STROBJ_vEnumStart(pstro);
  bool more = true;
  while (more) {
    ULONG count = 0;
    GLYPHPOS* pos = nullptr;
    // The enumeration returns FALSE together with its last batch, so the result is kept for the
    // loop condition and the batch is still drawn.
    more = STROBJ_bEnum(pstro, &count, &pos) != FALSE;
    if (!pos) break;
    for (ULONG i = 0; i < count; ++i) {
      HGLYPH hg = pos[i].hg;
      GLYPHDATA* gd = nullptr;
      // A glyph that cannot be fetched or has no bitmap is left out, and the rest of the string
      // goes on.
      if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd || !gd->gdf.pgb)
        continue;
      const GLYPHBITS* gb = gd->gdf.pgb;
      // Glyph rows are 1 bit per pixel padded to whole bytes: a glyph 10 wide uses 2 bytes per
      // row.
      const LONG rowBytes = (gb->sizlBitmap.cx + 7) / 8;
      for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
        for (LONG x = 0; x < gb->sizlBitmap.cx; ++x) {
          // The leftmost pixel is the high bit: x = 9 tests 0x40 in the second byte of the row.
          if (!(gb->aj[y * rowBytes + x / 8] & (0x80 >> (x & 7)))) continue;
          // ptlOrigin leads from the glyph's position to the top left corner of its bitmap, and
          // may be negative.
          const LONG px = pos[i].ptl.x + gb->ptlOrigin.x + x, py = pos[i].ptl.y + gb->ptlOrigin.y + y;
          if (px >= 0 && py >= 0 && px < v.w && py < v.h && inside(px, py)) v.Set(px, py, fore);
        }
    }
  }
  return TRUE;
}

// ---- Blits ---------------------------------------------------------------

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL*, BRUSHOBJ* pbo, POINTL*, ROP4 rop4) {
  if (!psoTrg || !prclTrg) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // The target is put in order first, so a plain blit does not mirror.
  RECTL d = Normal(*prclTrg);
  RECTL s{0, 0, d.right - d.left, d.bottom - d.top};
  // The point gives just the corner; the source takes the size of the target, so the scale is one
  // to one.
  if (pptlSrc) s = {pptlSrc->x, pptlSrc->y, pptlSrc->x + (d.right - d.left), pptlSrc->y + (d.bottom - d.top)};
  return Blit(psoTrg, psoSrc, pco, pxlo, d, &s, pbo, rop4);
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  // 0xCC, copy source, in both halves of the ROP4.
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*,
                   POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG) {
  if (!psoDest || !psoSrc || !prclDest || !prclSrc) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // Copies, so the swaps below do not alter the caller's rectangles.
  RECTL s = *prclSrc;
  RECTL d = *prclDest;
  // A reversed source mirrors like a reversed target.
  if (s.right < s.left) std::swap(s.left, s.right), std::swap(d.left, d.right);
  // Both rectangles are swapped together. Source 10 to 0 onto target 0 to 20 becomes 0 to 10 onto
  // 20 to 0, which Blit mirrors; if both were reversed, the two cancel out.
  if (s.bottom < s.top) std::swap(s.top, s.bottom), std::swap(d.top, d.bottom);
  return Blit(psoDest, psoSrc, pco, pxlo, d, &s, nullptr, 0xCCCC);
}

BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*,
                      POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG, BRUSHOBJ* pbo, DWORD rop4) {
  if (!psoDest || !prclDest) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // A missing source rectangle is passed on as null, which suits operations that read no source.
  RECTL s = prclSrc ? *prclSrc : RECTL{0, 0, 0, 0};
  return Blit(psoDest, psoSrc, pco, pxlo, *prclDest, prclSrc ? &s : nullptr, pbo, rop4);
}

BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL*, ULONG ulMode) {
  plat::gdi::Surface v;
  if (!ViewOf(psoDest, &v)) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  if (!pVertex || !pMesh || !prclExtents) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  auto colour = [](double r, double g, double b) {
    // Vertex channels are 16 bits wide with the colour in the high byte: 0xFF00 becomes 255.
    auto c = [](double x) { return static_cast<uint32_t>(std::clamp(x / 256.0, 0.0, 255.0)); };
    return c(r) | (c(g) << 8) | (c(b) << 16);
  };
  RECTL all{0, 0, v.w, v.h};
  RECTL ext = Normal(*prclExtents);
  // The area is the surface cut by the extents, so the loops below cannot leave the bitmap.
  all = {std::max(all.left, ext.left), std::max(all.top, ext.top), std::min(all.right, ext.right),
         std::min(all.bottom, ext.bottom)};
  std::vector<RECTL> clip = ClipRects(pco, all);
  auto inClip = [&](LONG x, LONG y) {
    for (const RECTL& r : clip)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  for (ULONG m = 0; m < nMesh; ++m) {
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
      const GRADIENT_TRIANGLE& t = static_cast<GRADIENT_TRIANGLE*>(pMesh)[m];
      // A mesh entry with a vertex index out of range is skipped and the others are still drawn.
      if (t.Vertex1 >= nVertex || t.Vertex2 >= nVertex || t.Vertex3 >= nVertex) continue;
      const TRIVERTEX &a = pVertex[t.Vertex1], &b = pVertex[t.Vertex2], &c = pVertex[t.Vertex3];
      // Twice the signed area of the triangle; zero means the corners are in line and there is
      // nothing to fill.
      double den = double(b.y - c.y) * (a.x - c.x) + double(c.x - b.x) * (a.y - c.y);
      if (den == 0) continue;
      LONG x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
      LONG y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
      for (LONG y = std::max(y0, all.top); y < std::min(y1 + 1, all.bottom); ++y)
        for (LONG x = std::max(x0, all.left); x < std::min(x1 + 1, all.right); ++x) {
          // Sampled at the pixel's centre.
          double px = x + 0.5, py = y + 0.5;
          // Weights of the three corners, adding up to 1. A negative one puts the centre outside
          // the triangle. Dividing by the signed area makes this work for either winding.
          double l1 = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / den;
          double l2 = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / den;
          double l3 = 1 - l1 - l2;
          if (l1 < 0 || l2 < 0 || l3 < 0 || !inClip(x, y)) continue;
          v.Set(x, y, NativeOfDevice(v, colour(l1 * a.Red + l2 * b.Red + l3 * c.Red,
                                               l1 * a.Green + l2 * b.Green + l3 * c.Green,
                                               l1 * a.Blue + l2 * b.Blue + l3 * c.Blue)));
        }
    } else if (ulMode == GRADIENT_FILL_RECT_H || ulMode == GRADIENT_FILL_RECT_V) {
      const GRADIENT_RECT& g = static_cast<GRADIENT_RECT*>(pMesh)[m];
      if (g.UpperLeft >= nVertex || g.LowerRight >= nVertex) continue;
      const TRIVERTEX &a = pVertex[g.UpperLeft], &b = pVertex[g.LowerRight];
      RECTL r = Normal({a.x, a.y, b.x, b.y});
      for (LONG y = std::max(r.top, all.top); y < std::min(r.bottom, all.bottom); ++y)
        for (LONG x = std::max(r.left, all.left); x < std::min(r.right, all.right); ++x) {
          if (!inClip(x, y)) continue;
          // Runs from 0 on the first column or row to 1 on the last: a width of 5 gives 0, 0.25,
          // 0.5, 0.75 and 1. A single column or row takes 0, avoiding a division by zero.
          double t = ulMode == GRADIENT_FILL_RECT_H ? (r.right - r.left > 1 ? double(x - r.left) / (r.right - r.left - 1) : 0)
                                                    : (r.bottom - r.top > 1 ? double(y - r.top) / (r.bottom - r.top - 1) : 0);
          // Normal reordered the edges, so when the first vertex lies on the right the ramp is
          // turned round to keep its colour there. The next line does the same for height.
          if (a.x > b.x && ulMode == GRADIENT_FILL_RECT_H) t = 1 - t;
          if (a.y > b.y && ulMode == GRADIENT_FILL_RECT_V) t = 1 - t;
          v.Set(x, y, NativeOfDevice(v, colour(a.Red + t * (b.Red - a.Red), a.Green + t * (b.Green - a.Green),
                                               a.Blue + t * (b.Blue - a.Blue))));
        }
    } else {
      return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    }
  }
  return TRUE;
}

// ---- Palettes ------------------------------------------------------------

namespace {
std::mutex g_palLock;
std::map<uintptr_t, std::vector<ULONG>> g_palettes;
uintptr_t g_nextPalette = 0x7000;
}  // namespace

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
  // At least one known mode bit is required, and an indexed palette with entries needs its
  // colours.
  if (!(iMode & (PAL_INDEXED | PAL_BITFIELDS | PAL_RGB | PAL_BGR)) || cColors > 65536 ||
      ((iMode & PAL_INDEXED) && cColors && !pulColors))
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  std::lock_guard<std::mutex> g(g_palLock);
  uintptr_t h = g_nextPalette += 4;
  std::vector<ULONG> colours;
  // The colours are copied, so the caller's array may go afterwards. Other modes are stored with
  // an empty list.
  if ((iMode & PAL_INDEXED) && pulColors) colours.assign(pulColors, pulColors + cColors);
  g_palettes.emplace(h, std::move(colours));
  return reinterpret_cast<HPALETTE>(h);
}

BOOL EngDeletePalette(HPALETTE hpal) {
  std::lock_guard<std::mutex> g(g_palLock);
  return g_palettes.erase(reinterpret_cast<uintptr_t>(hpal)) ? TRUE : FALSE;
}

// ---- Modules -------------------------------------------------------------

HANDLE EngLoadModule(LPWSTR pwsz) {
  if (!pwsz) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // Loaded as data, so the module serves for resources and its code is not run. EngFreeModule
  // releases it.
  return reinterpret_cast<HANDLE>(LoadLibraryExW(pwsz, nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

void EngFreeModule(HANDLE h) {
  if (h) FreeLibrary(reinterpret_cast<HMODULE>(h));
}

PVOID EngFindResource(HANDLE h, int iName, int iType, ULONG* pulSize) {
  // Cleared first, so a failed lookup leaves the size at 0.
  if (pulSize) *pulSize = 0;
  HMODULE m = reinterpret_cast<HMODULE>(h);
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(iName), MAKEINTRESOURCEW(iType));
  if (!r) return nullptr;
  HGLOBAL g = LoadResource(m, r);
  if (!g) return nullptr;
  if (pulSize) *pulSize = SizeofResource(m, r);
  // The memory belongs to the module, so it must not be freed and is valid no longer than the
  // module stays loaded.
  return LockResource(g);
}

// ---- Object accessors ----------------------------------------------------

namespace plat::ddi {

// The address of obj is the registry key, so a Clip has to stay where it was built for the CLIPOBJ
// functions to find it.
Clip::Clip() { Register(&obj, this); }
Clip::~Clip() { Unregister(&obj); }
void Clip::Set(const std::vector<RECTL>& r) {
  rects = r;
  next = 0;
  obj.iUniq = g_uniq++;
  // An empty list gives a trivial clip, which ClipRects reads as no clipping at all and not as
  // nothing visible.
  if (rects.empty()) {
    obj.iDComplexity = DC_TRIVIAL;
    obj.rclBounds = {0, 0, 0, 0};
    return;
  }
  RECTL b = rects[0];
  for (const RECTL& x : rects)
    b = {std::min(b.left, x.left), std::min(b.top, x.top), std::max(b.right, x.right), std::max(b.bottom, x.bottom)};
  obj.rclBounds = b;
  obj.iDComplexity = rects.size() == 1 ? DC_RECT : DC_COMPLEX;
  // Up to four rectangles are reported as FC_RECT4, so a list of three has complexity DC_COMPLEX
  // and FC_RECT4.
  obj.iFComplexity = rects.size() == 1 ? FC_RECT : rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
  obj.iMode = TC_RECTANGLES;
}

Brush::Brush() { Register(&obj, this); }
Brush::~Brush() { Unregister(&obj); }

Path::Path() { Register(&obj, this); }
Path::~Path() { Unregister(&obj); }
// Has to run after subs is filled or changed, since the counts and flags a driver reads in obj are
// computed here. It also rewinds the enumeration.
void Path::Finish() {
  obj.cCurves = 0;
  obj.fl = 0;
  for (const Sub& s : subs) {
    obj.cCurves += static_cast<ULONG>(s.points.size());
    if (s.beziers) obj.fl |= PO_BEZIERS;
  }
  next = 0;
}

Xlate::Xlate() {
  obj.flXlate = XO_TRIVIAL;
  Register(&obj, this);
}
Xlate::~Xlate() { Unregister(&obj); }
void Xlate::SetTable(const std::vector<ULONG>& t) {
  table = t;
  obj.flXlate = XO_TABLE;
  obj.cEntries = static_cast<ULONG>(table.size());
  // Points into the object's own copy. Changing table other than through here could move it and
  // leave this pointer behind.
  obj.pulXlate = table.data();
}

}  // namespace plat::ddi

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG, ULONG, ULONG) {
  auto* c = OwnerOf<plat::ddi::Clip>(pco);
  if (!c) return 0xFFFFFFFF;
  // The position is kept in the Clip itself, so there is one enumeration per clip at a time and a
  // new start rewinds it.
  c->next = 0;
  return static_cast<ULONG>(c->rects.size());
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  auto* c = OwnerOf<plat::ddi::Clip>(pco);
  auto* e = reinterpret_cast<ENUMRECTS*>(pul);
  if (!e || cj < sizeof(ENUMRECTS)) return FALSE;
  e->c = 0;
  if (!c) return FALSE;
  // Rectangles that fit after the count: a buffer of 40 bytes leaves 36, room for two of 16.
  ULONG room = static_cast<ULONG>((cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL));
  while (e->c < room && c->next < c->rects.size()) e->arcl[e->c++] = c->rects[c->next++];
  // TRUE means more remain. The last batch comes with FALSE, so the caller has to use e->c before
  // looking at the result.
  return c->next < c->rects.size();
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo || !(pxlo->flXlate & XO_TABLE) || !pxlo->pulXlate) return iColor;
  return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0xFFFFFFFF;
}

ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  if (!pxlo || iPal != XO_SRCPALETTE || !(pxlo->flXlate & XO_TABLE)) return 0;
  // A null buffer asks for the number of entries.
  if (!pPal) return pxlo->cEntries;
  ULONG n = std::min(cPal, pxlo->cEntries);
  for (ULONG i = 0; i < n; ++i) pPal[i] = pxlo->pulXlate[i];
  return n;
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  auto* b = OwnerOf<plat::ddi::Brush>(pbo);
  // Sizes of zero or above 64 MiB are refused.
  if (!b || cj == 0 || cj > (1u << 26)) return nullptr;
  // Replaces the previous block with zeroed memory owned by the Brush, so a pointer from an
  // earlier call must no longer be used.
  b->realized.assign(cj, 0);
  return b->realized.data();
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) { return pbo ? pbo->pvRbrush : nullptr; }

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) { return pbo ? pbo->iSolidColor : 0xFFFFFFFF; }

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (auto* p = OwnerOf<plat::ddi::Path>(ppo)) p->next = 0;
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  auto* p = OwnerOf<plat::ddi::Path>(ppo);
  if (!ppd) return FALSE;
  *ppd = {};
  if (!p || p->next >= p->subs.size()) return FALSE;
  plat::ddi::Path::Sub& s = p->subs[p->next++];
  // A call hands out one whole subpath, hence both the begin and the end flag.
  ppd->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | (s.closed ? PD_CLOSEFIGURE : 0) | (s.beziers ? PD_BEZIERS : 0);
  ppd->count = static_cast<ULONG>(s.points.size());
  // Points into the Path, so it is valid as long as the subpath is not changed.
  ppd->pptfx = s.points.data();
  // FALSE comes together with the last subpath. An exhausted or unknown path also gives FALSE, but
  // with a count of 0.
  return p->next < p->subs.size();
}

void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* r) {
  if (!r) return;
  *r = {};
  auto* p = OwnerOf<plat::ddi::Path>(ppo);
  bool first = true;
  if (!p) return;
  // Bezier control points count like the others, so the box may be larger than the curve. A path
  // without points gives all zeros.
  for (const auto& s : p->subs)
    for (const POINTFIX& pt : s.points) {
      if (first) *r = {pt.x, pt.y, pt.x, pt.y}, first = false;
      r->xLeft = std::min(r->xLeft, pt.x);
      r->yTop = std::min(r->yTop, pt.y);
      r->xRight = std::max(r->xRight, pt.x);
      r->yBottom = std::max(r->yBottom, pt.y);
    }
}

// ---- Clip regions as paths -----------------------------------------------

namespace {

// The most rectangles of a clip that CLIPOBJ_ppoGetPath cuts into bands (the
// cut costs bands times rectangles), and the most rectangles of the result.
constexpr size_t kMaxClipPathInput = 1024;
constexpr size_t kMaxClipPathRects = 65536;

// The region of the rectangles cut into bands: for each stretch of rows the
// rectangles cover alike, its runs across (overlapping and touching runs
// merged), each run a rectangle. A band covered like the one above it
// extends that band's rectangles. False when the result would be larger
// than kMaxClipPathRects.
bool RegionBands(const std::vector<RECTL>& in, std::vector<RECTL>* out) {
  std::vector<RECTL> rects;
  for (const RECTL& r : in)
    if (r.left < r.right && r.top < r.bottom) rects.push_back(r);
  // Every top and bottom edge. Between two neighbouring edges the coverage cannot change, so that
  // stretch is one band. For squares (0,0)-(10,10) and (5,5)-(15,15) the edges 0, 5, 10, 15 give
  // runs 0-10, 0-15 and 5-15.
  std::vector<LONG> ys;
  for (const RECTL& r : rects) ys.push_back(r.top), ys.push_back(r.bottom);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<std::pair<LONG, LONG>> runs, above;
  size_t aboveAt = 0;  // first rectangle of the band above in *out
  LONG aboveBottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const LONG y0 = ys[i], y1 = ys[i + 1];
    runs.clear();
    for (const RECTL& r : rects)
      if (r.top <= y0 && r.bottom >= y1) runs.emplace_back(r.left, r.right);
    std::sort(runs.begin(), runs.end());
    size_t n = 0;
    for (const auto& run : runs) {
      // The runs are sorted by left edge, so comparing with the last merged one is enough: 0-5 and
      // 5-8 become 0-8.
      if (n && run.first <= runs[n - 1].second) runs[n - 1].second = std::max(runs[n - 1].second, run.second);
      else runs[n++] = run;
    }
    runs.resize(n);
    if (!runs.empty() && runs == above && aboveBottom == y0) {
      // The rectangles of the band above are the tail of the list from aboveAt, so growing their
      // bottoms extends that band.
      for (size_t k = aboveAt; k < out->size(); ++k) (*out)[k].bottom = y1;
    } else if (!runs.empty()) {
      if (out->size() + runs.size() > kMaxClipPathRects) return false;
      aboveAt = out->size();
      for (const auto& run : runs) out->push_back({run.first, y0, run.second, y1});
    }
    above = runs;
    aboveBottom = y1;
  }
  return true;
}

std::mutex g_pathLock;
// Owns the paths handed out by CLIPOBJ_ppoGetPath until EngDeletePath takes them back.
std::unordered_map<const PATHOBJ*, std::unique_ptr<plat::ddi::Path>> g_clipPaths;

}  // namespace

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  auto* c = OwnerOf<plat::ddi::Clip>(pco);
  // A trivial clip has no outline to return.
  if (!c || pco->iDComplexity == DC_TRIVIAL) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  std::vector<RECTL> bands;
  if (pco->iDComplexity == DC_RECT) {
    bands.push_back(pco->rclBounds);
  } else if (c->rects.size() > kMaxClipPathInput || !RegionBands(c->rects, &bands)) {
    return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  }
  auto path = std::make_unique<plat::ddi::Path>();
  // Path coordinates are 28.4 fixed point, 16 units to a pixel: column 10 becomes 160.
  constexpr LONG kFix = 16;
  for (const RECTL& r : bands) {
    if (r.left >= r.right || r.top >= r.bottom) continue;
    plat::ddi::Path::Sub sub;
    sub.closed = true;
    sub.points = {{r.left * kFix, r.top * kFix},
                  {r.right * kFix, r.top * kFix},
                  {r.right * kFix, r.bottom * kFix},
                  {r.left * kFix, r.bottom * kFix}};
    path->subs.push_back(std::move(sub));
  }
  path->Finish();
  // Taken before the move below. Moving the unique_ptr leaves the Path where it is, so the address
  // stays valid as key and result.
  PATHOBJ* obj = &path->obj;
  std::lock_guard<std::mutex> g(g_pathLock);
  g_clipPaths.emplace(obj, std::move(path));
  return obj;
}

void EngDeletePath(PATHOBJ* ppo) {
  // Declared outside the locked block, so the Path is destroyed after g_pathLock is released; its
  // destructor takes the registry's lock. A path that is not in the map is ignored.
  std::unique_ptr<plat::ddi::Path> gone;
  {
    std::lock_guard<std::mutex> g(g_pathLock);
    auto it = g_clipPaths.find(ppo);
    if (it == g_clipPaths.end()) return;
    gone = std::move(it->second);
    g_clipPaths.erase(it);
  }
}

// ---- Memory and glyph sets -----------------------------------------------

PVOID EngAllocMem(ULONG flags, ULONG cj, ULONG) {
  if (cj == 0) return nullptr;
  // Either way the memory comes from the C heap, which is what EngFreeMem expects.
  return (flags & FL_ZERO_MEMORY) ? std::calloc(1, cj) : std::malloc(cj);
}

void EngFreeMem(PVOID pv) { std::free(pv); }

FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
  if (nFirstChar < 0 || cChars < 1 || nFirstChar + cChars > 256) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // Each character through the code page; the pairs sorted by UTF-16 value.
  std::vector<std::pair<WCHAR, HGLYPH>> map;
  for (INT c = nFirstChar; c < nFirstChar + cChars; ++c) {
    CHAR byte = static_cast<CHAR>(c);
    WCHAR w = 0;
    // A byte that does not convert to one UTF-16 unit is left out. The glyph handle is the
    // character code itself.
    if (MultiByteToWideChar(static_cast<UINT>(nCodePage), 0, &byte, 1, &w, 1) == 1) map.emplace_back(w, HGLYPH(c));
  }
  // Pairs sort by character and then by code, so when several codes give the same character the
  // lowest one is kept.
  std::sort(map.begin(), map.end());
  map.erase(std::unique(map.begin(), map.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            map.end());
  std::vector<std::pair<size_t, size_t>> runs;  // first index, count
  for (size_t i = 0; i < map.size(); ++i) {
    // Neighbouring characters form a run: 0x41, 0x42, 0x43, 0x61 give (0, 3) and (3, 1). A run
    // exists from the second character on, so map[i - 1] is in range.
    if (!runs.empty() && map[i].first == map[i - 1].first + 1) ++runs.back().second;
    else runs.emplace_back(i, 1);
  }
  // One block holds the header, the runs and then the handles. Room for one run is kept even when
  // there are none.
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + std::max<size_t>(runs.size(), 1) * sizeof(WCRUN);
  const size_t size = head + map.size() * sizeof(HGLYPH);
  // Taken from the C heap as a single block, so one EngFreeMem releases the whole set.
  auto* set = static_cast<FD_GLYPHSET*>(std::calloc(1, size));
  if (!set) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  set->cjThis = static_cast<ULONG>(size);
  set->cGlyphsSupported = static_cast<ULONG>(map.size());
  set->cRuns = static_cast<ULONG>(runs.size());
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + head);
  for (size_t i = 0; i < map.size(); ++i) handles[i] = map[i].second;
  for (size_t r = 0; r < runs.size(); ++r) {
    set->awcrun[r].wcLow = map[runs[r].first].first;
    set->awcrun[r].cGlyphs = static_cast<USHORT>(runs[r].second);
    // Points into the same block, so a bytewise copy of the set would still refer to the original.
    set->awcrun[r].phg = handles + runs[r].first;
  }
  return set;
}
