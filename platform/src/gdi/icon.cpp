// Icons and bitmaps from resource data: packed DIBs, icon images with their
// AND masks, icon directories, the system icons, CreateIconIndirect,
// GetIconInfo, DestroyIcon and DrawIconEx.
#include <algorithm>
#include <cstring>
#include <map>

#include "gdi/gdi_internal.h"
#include "gdi/images.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "plat/user.h"

namespace plat::gdi {
namespace {

// Largest image a resource may describe (icons are at most 256 x 256).
constexpr long long kMaxResourcePixels = 1LL << 26;
constexpr int kMaxIconSide = 1024;

struct Icon : GdiObject {
  bool isIcon = true;
  POINT hot{0, 0};
  int w = 0, h = 0;
  std::shared_ptr<Surface> color;   // 32 bits, alpha kept; null for a monochrome icon
  std::shared_ptr<Surface> mask;    // 1 bit; twice the height for a monochrome icon
  std::shared_ptr<Surface> premul;  // premultiplied copy of an icon with alpha
  bool shared = false;              // a system icon: never destroyed
};

uint16_t U16(const BYTE* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A read-only view of a DIB's pixels inside resource data.
struct DibView {
  Surface s;   // bits point into the data
  const BYTE* end = nullptr;
};

// Parses the header, colour table and pixels of a packed DIB whose pixel
// rows are `rows` high (the icon's colour image is half of biHeight).
// Checks every size against the data.
bool ParseDib(const BYTE* p, size_t size, bool icon, DibView* out) {
  if (!p || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biPlanes != 1 || h.biWidth <= 0) return false;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  bool bitfields = h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
  if (h.biCompression != BI_RGB && !bitfields) return false;  // run-length DIBs are not read
  long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  if (icon) {
    if (h.biHeight <= 0 || height % 2) return false;
    height /= 2;
  }
  if (height == 0 || static_cast<long long>(h.biWidth) * height > kMaxResourcePixels) return false;
  size_t colors = 0;
  if (bpp <= 8) {
    colors = h.biClrUsed ? h.biClrUsed : (1u << bpp);
    if (colors > (1u << bpp)) return false;  // a count the depth cannot index: damaged
  } else if (h.biClrUsed <= 256) {
    colors = h.biClrUsed;  // an optional palette before the pixels
  } else {
    return false;
  }
  size_t off = h.biSize + (bitfields && h.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0);
  if (off > size || colors > (size - off) / 4) return false;
  Surface& s = out->s;
  s.w = h.biWidth;
  s.h = static_cast<int>(height);
  s.bpp = bpp;
  s.stride = Surface::StrideFor(s.w, bpp);
  s.topDown = !icon && h.biHeight < 0;
  if (bpp <= 8) {
    s.pal.assign(1u << bpp, RGBQUAD{0, 0, 0, 0});
    std::memcpy(s.pal.data(), p + off, colors * 4);
  }
  off += colors * 4;
  size_t pixels = static_cast<size_t>(s.stride) * s.h;
  if (off > size || pixels > size - off) return false;
  s.bits = const_cast<BYTE*>(p + off);
  out->end = p + off + pixels;
  return true;
}

// Copies a surface into a new one of depth bpp (32 keeps a 32-bit source's
// alpha byte; 1 maps colours to the nearer of black and white).
bool SamePalette(const Surface& a, const Surface& b) {
  return a.pal.size() == b.pal.size() && std::memcmp(a.pal.data(), b.pal.data(), a.pal.size() * sizeof(RGBQUAD)) == 0;
}

std::shared_ptr<Surface> Convert(const Surface& from, int bpp, bool topDown = true) {
  auto to = Surface::Make(from.w, from.h, bpp, topDown);
  for (int y = 0; y < from.h; ++y) {
    if (from.bpp == bpp && (bpp > 8 || SamePalette(from, *to))) {
      std::memcpy(to->Row(y), from.Row(y), static_cast<size_t>(std::min(from.stride, to->stride)));
      continue;
    }
    for (int x = 0; x < from.w; ++x) to->Set(x, y, to->FromRgb(from.ToRgb(from.Get(x, y))));
  }
  return to;
}

// Nearest-neighbour scaling of a surface (raw pixels, so alpha and palette
// indexes survive).
std::shared_ptr<Surface> Scale(const Surface& from, int w, int h) {
  auto to = Surface::Make(w, h, from.bpp, true);
  to->pal = from.pal;
  for (int y = 0; y < h; ++y) {
    int sy = static_cast<int>(static_cast<long long>(y) * from.h / h);
    for (int x = 0; x < w; ++x) {
      int sx = static_cast<int>(static_cast<long long>(x) * from.w / w);
      if (from.bpp == 32)
        std::memcpy(to->Row(y) + 4 * x, from.Row(sy) + 4 * sx, 4);
      else
        to->Set(x, y, from.Get(sx, sy));
    }
  }
  return to;
}

bool HasAlpha(const Surface* s) {
  if (!s || s->bpp != 32) return false;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x)
      if (s->Row(y)[4 * x + 3]) return true;
  return false;
}

std::shared_ptr<Surface> Premultiplied(const Surface& c) {
  auto p = Surface::Make(c.w, c.h, 32, true);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const BYTE* s = c.Row(y) + 4 * x;
      BYTE* d = p->Row(y) + 4 * x;
      for (int k = 0; k < 3; ++k) d[k] = static_cast<BYTE>((s[k] * s[3] + 127) / 255);
      d[3] = s[3];
    }
  return p;
}

// Icons live in the GDI handle table with no object type, so that no GDI
// object function takes them for one of its objects.
HICON RegisterIcon(std::shared_ptr<Icon> icon) {
  icon->type = 0;
  if (HasAlpha(icon->color.get())) icon->premul = Premultiplied(*icon->color);
  return static_cast<HICON>(Register(icon));
}

HBITMAP RegisterBitmap(std::shared_ptr<Surface> s, bool dib) {
  auto bm = std::make_shared<Bitmap>();
  bm->type = OBJ_BITMAP;
  bm->dib = dib;
  bm->surf = std::move(s);
  return static_cast<HBITMAP>(Register(bm));
}

// A copy of a surface (pixels and palette) in memory of its own.
std::shared_ptr<Surface> Copy(const Surface& s) {
  auto c = Surface::Make(s.w, s.h, s.bpp, true);
  c->pal = s.pal;
  for (int y = 0; y < s.h; ++y) std::memcpy(c->Row(y), s.Row(y), static_cast<size_t>(s.stride));
  return c;
}

std::shared_ptr<Icon> IconOf(HICON h) { return LookupAs<Icon>(h); }

// A bitmap selected into a memory DC for the length of one drawing call.
class Selected {
 public:
  Selected(HDC like, const std::shared_ptr<Surface>& s) {
    auto bm = std::make_shared<Bitmap>();
    bm->type = OBJ_BITMAP;
    bm->surf = s;
    bmp_ = Register(bm);
    dc_ = CreateCompatibleDC(like);
    old_ = SelectObject(dc_, bmp_);
  }
  ~Selected() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    Unregister(bmp_);
  }
  HDC dc() const { return dc_; }

 private:
  HGDIOBJ bmp_ = nullptr, old_ = nullptr;
  HDC dc_ = nullptr;
};

// ------------------------------------------------------------ system icons
struct SystemIconLook {
  uintptr_t id;
  enum Shape { Window, Circle, Triangle, Shield } shape;
  COLORREF fill;
  const char16_t* glyph;
  COLORREF ink;
};

constexpr SystemIconLook kSystemIcons[] = {
    {32512, SystemIconLook::Window, RGB(255, 255, 255), nullptr, 0},
    {32513, SystemIconLook::Circle, RGB(220, 40, 40), u"\u00D7", RGB(255, 255, 255)},
    {32514, SystemIconLook::Circle, RGB(40, 90, 200), u"?", RGB(255, 255, 255)},
    {32515, SystemIconLook::Triangle, RGB(250, 200, 30), u"!", RGB(0, 0, 0)},
    {32516, SystemIconLook::Circle, RGB(40, 90, 200), u"i", RGB(255, 255, 255)},
    {32517, SystemIconLook::Window, RGB(255, 255, 255), nullptr, 0},
    {32518, SystemIconLook::Shield, RGB(40, 90, 200), nullptr, 0},
};

// Draws one shape (its outline in black, filled with fill) into a DC.
void DrawShape(HDC dc, SystemIconLook::Shape shape, COLORREF fill) {
  HBRUSH br = CreateSolidBrush(fill);
  HGDIOBJ oldBr = SelectObject(dc, br);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  switch (shape) {
    case SystemIconLook::Window: {
      Rectangle(dc, 1, 3, 31, 29);
      RECT bar{2, 4, 30, 9};
      HBRUSH blue = CreateSolidBrush(RGB(40, 90, 200));
      FillRect(dc, &bar, blue);
      DeleteObject(blue);
      break;
    }
    case SystemIconLook::Circle:
      Ellipse(dc, 1, 1, 31, 31);
      break;
    case SystemIconLook::Triangle: {
      POINT pts[] = {{16, 1}, {31, 29}, {1, 29}};
      Polygon(dc, pts, 3);
      break;
    }
    case SystemIconLook::Shield: {
      POINT pts[] = {{16, 1}, {29, 6}, {27, 20}, {16, 30}, {5, 20}, {3, 6}};
      Polygon(dc, pts, 6);
      break;
    }
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBr);
  DeleteObject(br);
}

std::shared_ptr<Icon> MakeSystemIcon(const SystemIconLook& look) {
  auto icon = std::make_shared<Icon>();
  icon->w = icon->h = 32;
  icon->hot = POINT{16, 16};
  icon->shared = true;
  // Colour: black outside the shape, so that the XOR step leaves the screen.
  icon->color = Surface::Make(32, 32, 32, true);
  icon->mask = Surface::Make(32, 32, 1, true);
  std::memset(icon->mask->bits, 0xFF, static_cast<size_t>(icon->mask->stride) * 32);
  {
    Selected c(nullptr, icon->color);
    DrawShape(c.dc(), look.shape, look.fill);
    if (look.glyph) {
      HFONT font = CreateFontW(-22, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, 0,
                               NONANTIALIASED_QUALITY, 0, u"DejaVu Sans");
      HGDIOBJ old = SelectObject(c.dc(), font);
      SetBkMode(c.dc(), TRANSPARENT);
      SetTextColor(c.dc(), look.ink);
      SetTextAlign(c.dc(), TA_CENTER | TA_BASELINE);
      TextOutW(c.dc(), 16, look.shape == SystemIconLook::Triangle ? 27 : 24, look.glyph, 1);
      SelectObject(c.dc(), old);
      DeleteObject(font);
    }
    Selected m(nullptr, icon->mask);
    DrawShape(m.dc(), look.shape, RGB(0, 0, 0));
  }
  return icon;
}

}  // namespace

HICON SystemIcon(uintptr_t id) {
  static std::map<uintptr_t, HICON>* icons = new std::map<uintptr_t, HICON>;
  for (const auto& look : kSystemIcons) {
    if (look.id != id) continue;
    std::lock_guard<std::recursive_mutex> g(Lock());
    HICON& h = (*icons)[id];
    if (!h) h = RegisterIcon(MakeSystemIcon(look));
    return h;
  }
  return nullptr;
}

HBITMAP BitmapFromDib(const BYTE* packed, size_t size, UINT flags, int cx, int cy) {
  DibView v;
  if (!ParseDib(packed, size, false, &v) || cx < 0 || cy < 0) return nullptr;
  int bpp = (flags & LR_MONOCHROME) ? 1 : (flags & LR_CREATEDIBSECTION) ? v.s.bpp : v.s.bpp == 1 ? 1 : 32;
  // A DIB section keeps the DIB's row order, as its bits are handed out.
  bool dib = (flags & LR_CREATEDIBSECTION) != 0;
  std::shared_ptr<Surface> s;
  if (bpp == v.s.bpp && bpp <= 8) {
    // The same depth keeps the palette and the indexes.
    s = Surface::Make(v.s.w, v.s.h, bpp, dib ? v.s.topDown : true);
    s->pal = v.s.pal;
    for (int y = 0; y < v.s.h; ++y) std::memcpy(s->Row(y), v.s.Row(y), static_cast<size_t>(v.s.stride));
  } else {
    s = Convert(v.s, bpp, dib ? v.s.topDown : true);
  }
  if ((cx && cx != s->w) || (cy && cy != s->h)) {
    if (static_cast<long long>(cx ? cx : s->w) * (cy ? cy : s->h) > kMaxResourcePixels) return nullptr;
    s = Scale(*s, cx ? cx : s->w, cy ? cy : s->h);
  }
  return RegisterBitmap(std::move(s), dib);
}

HICON IconFromImage(const BYTE* data, size_t size, int cx, int cy) {
  DibView v;
  if (!ParseDib(data, size, true, &v) || v.s.w > kMaxIconSide || v.s.h > kMaxIconSide) return nullptr;
  // The AND mask follows the colour image, one bit per pixel, bottom-up.
  Surface and_;
  and_.w = v.s.w;
  and_.h = v.s.h;
  and_.bpp = 1;
  and_.stride = Surface::StrideFor(v.s.w, 1);
  and_.topDown = false;
  and_.pal = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  size_t rest = static_cast<size_t>(data + size - v.end);
  if (static_cast<size_t>(and_.stride) * and_.h > rest) return nullptr;
  and_.bits = const_cast<BYTE*>(v.end);

  auto icon = std::make_shared<Icon>();
  icon->w = cx > 0 ? std::min(cx, kMaxIconSide) : v.s.w;
  icon->h = cy > 0 ? std::min(cy, kMaxIconSide) : v.s.h;
  icon->hot = POINT{icon->w / 2, icon->h / 2};
  std::shared_ptr<Surface> mask = Convert(and_, 1);
  if (v.s.bpp == 1) {
    // A monochrome icon: AND mask above, XOR image below, in one bitmap.
    std::shared_ptr<Surface> xorImage = Convert(v.s, 1);
    auto both = Surface::Make(v.s.w, 2 * v.s.h, 1, true);
    for (int y = 0; y < v.s.h; ++y) {
      std::memcpy(both->Row(y), mask->Row(y), static_cast<size_t>(both->stride));
      std::memcpy(both->Row(v.s.h + y), xorImage->Row(y), static_cast<size_t>(both->stride));
    }
    icon->mask = (icon->w != v.s.w || icon->h != v.s.h) ? Scale(*both, icon->w, 2 * icon->h) : both;
  } else {
    std::shared_ptr<Surface> color = Convert(v.s, 32);
    icon->color = (icon->w != v.s.w || icon->h != v.s.h) ? Scale(*color, icon->w, icon->h) : color;
    icon->mask = (icon->w != v.s.w || icon->h != v.s.h) ? Scale(*mask, icon->w, icon->h) : mask;
  }
  return RegisterIcon(icon);
}

int BestIconImage(const BYTE* dir, size_t size, size_t entrySize, int cx, int cy, int* w, int* h) {
  // Directory: u16 reserved 0, u16 type 1 (icons), u16 count, then entries
  // that begin with the width and height bytes (0 meaning 256), the colour
  // count, a reserved byte, u16 planes and u16 bits per pixel.
  if (!dir || size < 6 || U16(dir) != 0 || U16(dir + 2) != 1) return -1;
  size_t count = U16(dir + 4);
  if (count == 0 || count > (size - 6) / entrySize) return -1;
  if (cx <= 0) cx = GetSystemMetrics(SM_CXICON);
  if (cy <= 0) cy = GetSystemMetrics(SM_CYICON);
  int best = -1;
  long bestScore = 0;
  for (size_t i = 0; i < count; ++i) {
    const BYTE* e = dir + 6 + i * entrySize;
    int ew = e[0] ? e[0] : 256, eh = e[1] ? e[1] : 256, bits = U16(e + 6);
    // Nearest size first, then the most colours.
    long score = (std::abs(ew - cx) + std::abs(eh - cy)) * 1000L - bits;
    if (best < 0 || score < bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
      *w = ew;
      *h = eh;
    }
  }
  return best;
}

}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HICON WINAPI CreateIconIndirect(PICONINFO info) {
  if (!info || !info->hbmMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mask = LookupAs<Bitmap>(info->hbmMask);
  auto color = info->hbmColor ? LookupAs<Bitmap>(info->hbmColor) : nullptr;
  if (!mask || (info->hbmColor && !color)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto icon = std::make_shared<Icon>();
  icon->isIcon = info->fIcon != FALSE;
  const Surface& m = *mask->surf;
  if (color) {
    const Surface& c = *color->surf;
    if (m.w < c.w || m.h < c.h) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    icon->w = c.w;
    icon->h = c.h;
    icon->color = Convert(c, 32);
    icon->mask = Convert(m, 1);
    if (m.w != c.w || m.h != c.h) {
      // Only the part of the mask that the colour image covers counts.
      auto cut = Surface::Make(c.w, c.h, 1, true);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) cut->Set(x, y, icon->mask->Get(x, y));
      icon->mask = cut;
    }
  } else {
    if (m.h < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    icon->w = m.w;
    icon->h = m.h / 2;
    icon->mask = Convert(m, 1);
  }
  icon->hot = icon->isIcon ? POINT{icon->w / 2, icon->h / 2}
                           : POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
  return RegisterIcon(icon);
}

BOOL WINAPI GetIconInfo(HICON hicon, PICONINFO info) {
  auto icon = IconOf(hicon);
  if (!icon || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The caller owns (and deletes) copies of the icon's bitmaps.
  info->fIcon = icon->isIcon ? TRUE : FALSE;
  info->xHotspot = static_cast<DWORD>(icon->hot.x);
  info->yHotspot = static_cast<DWORD>(icon->hot.y);
  info->hbmMask = RegisterBitmap(Copy(*icon->mask), false);
  info->hbmColor = icon->color ? RegisterBitmap(Copy(*icon->color), false) : nullptr;
  return TRUE;
}

BOOL WINAPI DestroyIcon(HICON hicon) {
  auto icon = IconOf(hicon);
  if (!icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (icon->shared) return TRUE;  // system icons stay
  return Unregister(hicon) ? TRUE : FALSE;
}

BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON hicon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags) {
  (void)step;  // icons here have a single frame
  auto icon = IconOf(hicon);
  if (!icon || !DcOf(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(flags & DI_NORMAL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon->w;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon->h;
  if (flicker) {
    // Drawn over the brush: what the off-screen composition gives.
    RECT rc{x, y, x + cx, y + cy};
    FillRect(hdc, &rc, flicker);
  }
  if (icon->premul && (flags & DI_IMAGE)) {
    // An icon with alpha blends its colour image; its mask is not used.
    Selected c(hdc, icon->premul);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return AlphaBlend(hdc, x, y, cx, cy, c.dc(), 0, 0, icon->w, icon->h, bf);
  }
  // The mask (1 = keep the background) ANDs, then the image XORs; either
  // alone is copied. Monochrome bits become black and white.
  COLORREF oldText = SetTextColor(hdc, RGB(0, 0, 0));
  COLORREF oldBk = SetBkColor(hdc, RGB(255, 255, 255));
  int oldStretch = SetStretchBltMode(hdc, COLORONCOLOR);
  BOOL ok = TRUE;
  {
    Selected m(hdc, icon->mask);
    if (flags & DI_MASK)
      ok &= StretchBlt(hdc, x, y, cx, cy, m.dc(), 0, 0, icon->w, icon->h, (flags & DI_IMAGE) ? SRCAND : SRCCOPY);
    if ((flags & DI_IMAGE) && !icon->color)
      ok &= StretchBlt(hdc, x, y, cx, cy, m.dc(), 0, icon->h, icon->w, icon->h,
                       (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
  }
  if ((flags & DI_IMAGE) && icon->color) {
    Selected c(hdc, icon->color);
    ok &= StretchBlt(hdc, x, y, cx, cy, c.dc(), 0, 0, icon->w, icon->h, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
  }
  SetStretchBltMode(hdc, oldStretch);
  SetBkColor(hdc, oldBk);
  SetTextColor(hdc, oldText);
  return ok;
}

}  // extern "C"
