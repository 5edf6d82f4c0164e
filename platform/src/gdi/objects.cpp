// The GDI handle table, stock objects, pens, brushes, palettes, SelectObject,
// DeleteObject and GetObjectW.
#include <cstring>
#include <unordered_map>

#include "gdi/gdi_internal.h"
#include "plat/kernel.h"
#include "plat/user.h"

namespace plat::gdi {

namespace {

// Keeps GDI objects alive behind numeric handles and carries out the calls that create, select,
// query and delete them. A creating call fills in an object and hands it to Register, which stores
// it in a table slot and returns the handle; later calls turn that handle back into a shared
// pointer through Lookup. Unregister raises the slot's generation, so old handles to a reused slot
// no longer match. A DC state holds shared pointers too, so a selected pen, brush or font outlives
// its handle. On a metafile DC, selections and colour changes are also recorded as steps that own
// cloned objects.
struct Slot {
  std::shared_ptr<GdiObject> obj;
  uint32_t gen = 1;
};

// Slots are reused but never removed, so an index stays valid for good; free holds the indices
// ready for reuse, and reverse finds the handle from an object's address.
struct Table {
  std::vector<Slot> slots;
  std::vector<uint32_t> free;
  std::unordered_map<const GdiObject*, HGDIOBJ> reverse;
};

// Callers hold Lock() for as long as they use the table or a pointer into it, because a growing
// slots vector moves its elements.
Table& T() {
  static Table* t = new Table;  // lives for the whole process
  return *t;
}

// Handle value: generation in bits 24..47, slot + 1 in bits 0..23.
constexpr uint64_t kSlotMask = 0xFFFFFF;

}  // namespace

// Recursive because locked code calls other locking functions: GetSysColorBrush holds it across
// Lookup and Register. Like the table, it is never destroyed, so it still works during process
// exit.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Takes a share in the object and returns its new handle, or null when all 0xFFFFFF slots are in
// use. The first object gets slot 0, generation 1 and so the handle 0x1000001; once that is
// unregistered, the next user of the slot gets 0x2000001.
HGDIOBJ Register(std::shared_ptr<GdiObject> obj) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Table& t = T();
  uint32_t idx;
  if (!t.free.empty()) {
    idx = t.free.back();
    t.free.pop_back();
  } else {
    // The handle stores idx + 1 in 24 bits, so the highest usable index is 0xFFFFFE.
    if (t.slots.size() >= kSlotMask) return nullptr;
    idx = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  // Taken only after emplace_back, which may move the slots and leave an earlier reference
  // dangling.
  Slot& s = t.slots[idx];
  s.obj = std::move(obj);
  uint64_t v = (static_cast<uint64_t>(s.gen & 0xFFFFFF) << 24) | (idx + 1);
  HGDIOBJ h = reinterpret_cast<HGDIOBJ>(v);
  // Reads the pointer from the slot, since obj is empty after the move. If an object is registered
  // more than once, the newest handle replaces the older one here.
  t.reverse[s.obj.get()] = h;
  return h;
}

// Decodes a handle and gives null unless it names a live object of the same generation. The caller
// must hold Lock() while it uses the pointer, which points into the vector.
static Slot* SlotOf(HGDIOBJ h) {
  uint64_t v = reinterpret_cast<uint64_t>(h);
  // Handles use only 48 bits, so a value with higher bits set did not come from Register.
  if (v == 0 || (v >> 48) != 0) return nullptr;
  uint64_t idx = (v & kSlotMask);
  if (idx == 0) return nullptr;
  Table& t = T();
  if (idx - 1 >= t.slots.size()) return nullptr;
  Slot& s = t.slots[idx - 1];
  if (!s.obj || (s.gen & 0xFFFFFF) != ((v >> 24) & 0xFFFFFF)) return nullptr;
  return &s;
}

// Returns a shared pointer, so the object stays alive for the caller even if another thread
// unregisters the handle right afterwards.
std::shared_ptr<GdiObject> Lookup(HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Slot* s = SlotOf(h);
  return s ? s->obj : nullptr;
}

// Gives up the table's share only; the object is destroyed when its last other owner, such as a DC
// state, lets go. Returns false for a stale or unknown handle, so a second call with the same
// handle does nothing.
bool Unregister(HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Slot* s = SlotOf(h);
  if (!s) return false;
  // Must come before the reset, which clears the pointer used as the key.
  T().reverse.erase(s->obj.get());
  s->obj.reset();
  // Makes every copy of the old handle fail the generation check in SlotOf, even once the slot
  // holds another object.
  s->gen++;
  T().free.push_back(static_cast<uint32_t>(s - T().slots.data()));
  return true;
}

HGDIOBJ HandleOf(const GdiObject* obj) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = T().reverse.find(obj);
  return it == T().reverse.end() ? nullptr : it->second;
}

std::shared_ptr<Dc> DcOf(HDC hdc) { return LookupAs<Dc>(hdc); }

// ---------------------------------------------------------------- stock
namespace {

// Handles indexed by the GetStockObject number. Number 9 belongs to no stock object and stays
// null.
struct Stock {
  HGDIOBJ h[20] = {};
};

// Builds a pen without registering it; the caller sets further flags first and then passes it on
// to Register.
std::shared_ptr<Pen> NewPen(DWORD style, int width, COLORREF c) {
  auto p = std::make_shared<Pen>();
  p->type = OBJ_PEN;
  p->style = style;
  p->width = width;
  p->color = c;
  return p;
}

std::shared_ptr<Brush> NewBrush(UINT style, COLORREF c, int hatch = 0) {
  auto b = std::make_shared<Brush>();
  b->type = OBJ_BRUSH;
  b->style = style;
  b->color = c;
  b->hatch = hatch;
  return b;
}

// The base font for all stock fonts. A negative height asks for a character height of 11 units
// rather than a cell height.
LOGFONTW GuiFont() {
  LOGFONTW lf{};
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  const char16_t face[] = u"DejaVu Sans";
  // The size includes the terminating null: 12 characters, within the 32 of lfFaceName.
  std::memcpy(lf.lfFaceName, face, sizeof(face));
  return lf;
}

// Creates all stock objects on first use; the static initialiser runs once even when threads race.
// Code in the lambda must not call StockHandle or the Stock functions, as that would re-enter this
// unfinished initialisation.
Stock& Stocks() {
  static Stock* st = [] {
    auto* s = new Stock;
    auto reg = [&](int i, std::shared_ptr<GdiObject> o) {
      // The flag makes DeleteObject leave the object alone, SetPaletteEntries refuse to change it,
      // and SelectObject record its handle instead of a copy.
      o->stock = true;
      s->h[i] = Register(std::move(o));
    };
    reg(WHITE_BRUSH, NewBrush(BS_SOLID, RGB(255, 255, 255)));
    reg(LTGRAY_BRUSH, NewBrush(BS_SOLID, RGB(192, 192, 192)));
    reg(GRAY_BRUSH, NewBrush(BS_SOLID, RGB(128, 128, 128)));
    reg(DKGRAY_BRUSH, NewBrush(BS_SOLID, RGB(64, 64, 64)));
    reg(BLACK_BRUSH, NewBrush(BS_SOLID, RGB(0, 0, 0)));
    reg(NULL_BRUSH, NewBrush(BS_NULL, 0));
    reg(WHITE_PEN, NewPen(PS_SOLID, 0, RGB(255, 255, 255)));
    reg(BLACK_PEN, NewPen(PS_SOLID, 0, RGB(0, 0, 0)));
    reg(NULL_PEN, NewPen(PS_NULL, 0, 0));
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT,
                  DEFAULT_GUI_FONT}) {
      auto f = std::make_shared<Font>();
      f->type = OBJ_FONT;
      f->lf = GuiFont();
      if (i == OEM_FIXED_FONT || i == ANSI_FIXED_FONT || i == SYSTEM_FIXED_FONT) {
        const char16_t face[] = u"DejaVu Sans Mono";
        // Overwrites the shorter name from GuiFont together with its terminator, so nothing of the
        // old name is left.
        std::memcpy(f->lf.lfFaceName, face, sizeof(face));
        f->lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        f->lf.lfHeight = -13;
      } else if (i == SYSTEM_FONT || i == DEVICE_DEFAULT_FONT) {
        f->lf.lfHeight = -13;
        f->lf.lfWeight = FW_BOLD;
      }
      reg(i, f);
    }
    auto pal = std::make_shared<Palette>();
    pal->type = OBJ_PAL;
    // The 20 static colours of the default palette.
    static const BYTE c[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                  {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                  {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (auto& e : c) pal->entries.push_back(PALETTEENTRY{e[0], e[1], e[2], 0});
    reg(DEFAULT_PALETTE, pal);
    auto dcb = NewBrush(BS_SOLID, RGB(255, 255, 255));
    // Marks the brush whose colour comes from the DC, as set by SetDCBrushColor, so the white
    // given here is not a fixed colour.
    dcb->dcBrush = true;
    reg(DC_BRUSH, dcb);
    auto dcp = NewPen(PS_SOLID, 0, 0);
    dcp->dcPen = true;
    reg(DC_PEN, dcp);
    return s;
  }();
  return *st;
}

}  // namespace

// Gives null for numbers outside 0 to 19 and for the unassigned 9, before the array is indexed.
HGDIOBJ StockHandle(int i) {
  if (i < 0 || i >= 20 || i == 9) return nullptr;
  return Stocks().h[i];
}
std::shared_ptr<Pen> StockPen(int i) { return LookupAs<Pen>(StockHandle(i)); }
std::shared_ptr<Brush> StockBrush(int i) { return LookupAs<Brush>(StockHandle(i)); }
std::shared_ptr<Font> StockFont(int i) { return LookupAs<Font>(StockHandle(i)); }
std::shared_ptr<Palette> StockPalette() { return LookupAs<Palette>(StockHandle(DEFAULT_PALETTE)); }

// Makes the private copy that a recorded metafile step keeps, so that later changes to the
// original, or its deletion, do not alter the playback. Kinds without a branch here, such as
// bitmaps, give null.
std::shared_ptr<GdiObject> CloneObject(const std::shared_ptr<GdiObject>& o) {
  if (auto p = std::dynamic_pointer_cast<Pen>(o)) {
    auto c = std::make_shared<Pen>(*p);
    // A copy of a stock object is an ordinary object, so the special treatment of stock objects
    // must not carry over.
    c->stock = false;
    return c;
  }
  if (auto b = std::dynamic_pointer_cast<Brush>(o)) {
    auto c = std::make_shared<Brush>(*b);
    c->stock = false;
    return c;
  }
  if (auto f = std::dynamic_pointer_cast<Font>(o)) {
    auto c = std::make_shared<Font>(*f);
    c->stock = false;
    return c;
  }
  if (auto r = std::dynamic_pointer_cast<Region>(o)) {
    auto c = std::make_shared<Region>(*r);
    c->stock = false;
    return c;
  }
  if (auto p = std::dynamic_pointer_cast<Palette>(o)) {
    auto c = std::make_shared<Palette>(*p);
    c->stock = false;
    return c;
  }
  return nullptr;
}

}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HGDIOBJ WINAPI GetStockObject(int i) { return StockHandle(i); }

// Unknown styles become solid and a negative width becomes 0, so bad values do not make the call
// fail. For example, PS_DASH with width 3 gives a solid pen, while with width 1 it stays dashed.
HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  if (style < 0 || style > PS_INSIDEFRAME) style = PS_SOLID;
  auto p = std::make_shared<Pen>();
  p->type = OBJ_PEN;
  p->style = static_cast<DWORD>(style);
  p->width = width < 0 ? 0 : width;
  // A wide cosmetic pen with a dashed style draws solid, as GDI does.
  if (p->width > 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) p->style = PS_SOLID;
  p->color = color;
  return static_cast<HPEN>(Register(p));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  // Only the x part of the width counts; y is ignored, as in GDI.
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD nStyle, const DWORD* pStyle) {
  if (!lb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only a user style takes a dash array, and it needs 1 to 16 entries; with any other style a
  // non-zero count is an error.
  if ((style & PS_STYLE_MASK) == PS_USERSTYLE) {
    if (nStyle == 0 || nStyle > 16 || !pStyle) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  } else if (nStyle != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Pen>();
  p->type = OBJ_EXTPEN;
  p->style = style;
  // The limit of 1048576 keeps the unsigned width positive once it becomes an int.
  p->width = static_cast<int>(width > 1u << 20 ? 1u << 20 : width);
  p->color = lb->lbStyle == BS_NULL ? 0 : lb->lbColor;
  // A null brush makes the pen invisible. Only the style bits change: PS_GEOMETRIC | PS_DASH
  // (0x10001) becomes 0x10005, keeping the type, cap and join bits.
  if (lb->lbStyle == BS_NULL) p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
  for (DWORD i = 0; i < nStyle; ++i) p->dashes.push_back(pStyle[i]);
  return static_cast<HPEN>(Register(p));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->type = OBJ_BRUSH;
  b->style = BS_SOLID;
  b->color = color;
  return static_cast<HBRUSH>(Register(b));
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->type = OBJ_BRUSH;
  b->style = BS_HATCHED;
  b->color = color;
  b->hatch = hatch;
  return static_cast<HBRUSH>(Register(b));
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
  auto bm = LookupAs<Bitmap>(hbm);
  if (!bm || !bm->surf) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->type = OBJ_BRUSH;
  b->style = BS_PATTERN;
  b->pattern = std::make_shared<Surface>(*bm->surf);  // the brush keeps its own copy
  // The copied Surface still points at the bitmap's pixels, so they are copied as well and bits is
  // redirected. Without this the brush would depend on memory that goes away with the bitmap.
  if (!b->pattern->own.empty() || bm->surf->bits) {
    size_t n = static_cast<size_t>(bm->surf->stride) * bm->surf->h;
    b->pattern->own.assign(bm->surf->bits, bm->surf->bits + n);
    // Set after assign, which may reallocate the buffer.
    b->pattern->bits = b->pattern->own.data();
  }
  return static_cast<HBRUSH>(Register(b));
}

// Expects header, colour table and pixel rows in one block. No size is passed, so the caller must
// supply every row that the header describes.
HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packed, UINT usage) {
  if (!packed) return nullptr;
  const auto* bmi = static_cast<const BITMAPINFO*>(packed);
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biWidth > 4096 || h.biHeight == 0 ||
      std::abs(h.biHeight) > 4096)
    return nullptr;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  // A count of 0, or one not below the full palette, means the full palette. With 8 bits per pixel
  // and biClrUsed 16 there are 16 entries, so after a 40-byte header the pixels start at byte 40 +
  // 64 = 104; with biClrUsed 0 there are 256 entries.
  int ncol = bpp <= 8 ? (h.biClrUsed && h.biClrUsed < (1u << bpp) ? static_cast<int>(h.biClrUsed) : 1 << bpp) : 0;
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(packed) + h.biSize + ncol * 4;
  // A negative height means the first row is the top one. The surface gets the same orientation,
  // so the rows can be copied without flipping.
  auto bm = MakeBitmap(h.biWidth, std::abs(h.biHeight), bpp, h.biHeight < 0);
  for (int i = 0; i < ncol; ++i) bm->surf->pal[i] = bmi->bmiColors[i];
  std::memcpy(bm->surf->bits, bits, static_cast<size_t>(bm->surf->stride) * bm->surf->h);
  auto b = std::make_shared<Brush>();
  b->type = OBJ_BRUSH;
  b->style = BS_DIBPATTERN;
  // The surface was made just above and has no other user, so the brush shares it instead of
  // copying it.
  b->pattern = bm->surf;
  (void)usage;
  return static_cast<HBRUSH>(Register(b));
}

// lbHatch changes its meaning with the style: a hatch number, a bitmap handle or a pointer to a
// packed DIB. For the DIB the low word of lbColor holds the usage.
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(lb->lbColor);
    case BS_NULL:
      // This is the shared stock brush, so a later DeleteObject by the caller succeeds without
      // removing it.
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
      return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN:
      return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_DIBPATTERNPT:
      return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), lb->lbColor & 0xFFFF);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  // The brushes of the system colours (GetSysColor), shared; the colours past
  // the info background keep the classic scheme's values.
  static const COLORREF later[6] = {RGB(181, 181, 181), RGB(0, 0, 128),    RGB(166, 202, 240),
                                    RGB(192, 192, 192), RGB(49, 106, 197), RGB(236, 233, 216)};
  // Indices 25 to 30 map to later[0] to later[5]; 26, for example, gives RGB(0, 0, 128).
  auto colourOf = [](int i) { return i < 25 ? static_cast<COLORREF>(GetSysColor(i)) : later[i - 25]; };
  static HBRUSH brushes[31] = {};
  if (index < 0 || index >= 31) return nullptr;
  // Guards the brushes array as well as the table, so two threads cannot both create the same
  // brush.
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!brushes[index] || !Lookup(brushes[index])) {
    auto b = std::make_shared<Brush>();
    b->type = OBJ_BRUSH;
    b->color = colourOf(index);
    // Marks the brush as stock so that a caller's DeleteObject does not destroy it for everyone
    // else.
    b->stock = true;
    brushes[index] = static_cast<HBRUSH>(Register(b));
  }
  return brushes[index];
}

COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  // Does nothing unless hdc is a metafile DC that is not playing back. The step captures the
  // colour by value, because it runs later and on another DC.
  Record(dc.get(), [=](HDC h) { SetDCBrushColor(h, color); });
  COLORREF old = dc->s.dcBrushColor;
  dc->s.dcBrushColor = color;
  return old;
}

COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  Record(dc.get(), [=](HDC h) { SetDCPenColor(h, color); });
  COLORREF old = dc->s.dcPenColor;
  dc->s.dcPenColor = color;
  return old;
}

// RealizePalette loads nothing, so there is no realized state to reset and only the handle is
// checked.
BOOL WINAPI UnrealizeObject(HGDIOBJ h) { return Lookup(h) ? TRUE : FALSE; }

HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0 || lp->palNumEntries > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Palette>();
  p->type = OBJ_PAL;
  // palPalEntry is the start of an array that runs past the structure; the caller must supply
  // palNumEntries entries.
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(Register(p));
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE pal, BOOL background) {
  auto dc = DcOf(hdc);
  auto p = LookupAs<Palette>(pal);
  if (!dc || !p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Unlike SelectObject, this clones stock palettes too. The handle made during playback is
  // removed when PlayEnhMetaFile ends.
  Record(dc.get(), [c = CloneObject(p)](HDC h) {
    HGDIOBJ ph = RegisterTemp(c);
    SelectPalette(h, static_cast<HPALETTE>(ph), FALSE);
  });
  // A DC that has had no palette selected reports the default one, so the caller has a valid
  // handle to select back.
  HPALETTE old = static_cast<HPALETTE>(dc->s.paletteH ? dc->s.paletteH : StockHandle(DEFAULT_PALETTE));
  dc->s.palette = p;
  dc->s.paletteH = pal;
  (void)background;
  return old;
}

UINT WINAPI RealizePalette(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc) return GDI_ERROR;
  // A true-colour device has no hardware palette to load: no entries change.
  return 0;
}

UINT WINAPI GetPaletteEntries(HPALETTE pal, UINT start, UINT n, LPPALETTEENTRY pe) {
  auto p = LookupAs<Palette>(pal);
  if (!p) return 0;
  UINT size = static_cast<UINT>(p->entries.size());
  if (!pe) return size;
  // Must precede the subtraction, which would wrap around for a start beyond the end. With 256
  // entries, start 250 and n 10, k becomes 6.
  if (start >= size) return 0;
  UINT k = std::min(n, size - start);
  for (UINT i = 0; i < k; ++i) pe[i] = p->entries[start + i];
  return k;
}

UINT WINAPI SetPaletteEntries(HPALETTE pal, UINT start, UINT n, const PALETTEENTRY* pe) {
  auto p = LookupAs<Palette>(pal);
  if (!p || !pe || p->stock) return 0;
  UINT size = static_cast<UINT>(p->entries.size());
  if (start >= size) return 0;
  UINT k = std::min(n, size - start);
  // Changes the shared object itself, so DCs that have this palette selected see the new entries,
  // while copies in recorded steps keep the old ones.
  for (UINT i = 0; i < k; ++i) p->entries[start + i] = pe[i];
  return k;
}

UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT start, UINT n, LPPALETTEENTRY pe) {
  // The display is true colour: it has no system palette.
  (void)hdc;
  (void)start;
  (void)n;
  (void)pe;
  return 0;
}

// Picks the entry with the smallest squared distance in red, green and blue. In the default
// palette RGB(200, 200, 200) gives index 7, (192, 192, 192), at 3 * 64 = 192, ahead of index 8 at
// 528.
UINT WINAPI GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
  auto p = LookupAs<Palette>(pal);
  if (!p || p->entries.empty()) return CLR_INVALID;
  UINT best = 0;
  long bestD = -1;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    const auto& e = p->entries[i];
    long dr = e.peRed - GetRValue(color), dg = e.peGreen - GetGValue(color), db = e.peBlue - GetBValue(color);
    long d = dr * dr + dg * dg + db * db;
    // A negative bestD means nothing has been compared yet. The strict comparison keeps the lowest
    // index among equals.
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  Surface* s = dc->Target();
  // With no surface to round to, only the flag byte above the three colour bytes is dropped.
  if (!s) return color & 0xFFFFFF;
  // Converting to the surface's pixel format and back gives the colour that it would really show.
  return ColorrefOf(s->ToRgb(s->FromRgb(RgbOf(color))));
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  auto o = Lookup(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return o->type;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  auto dc = DcOf(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
      return dc->s.penH;
    case OBJ_BRUSH:
      return dc->s.brushH;
    case OBJ_FONT:
      return dc->s.fontH;
    case OBJ_PAL:
      return dc->s.paletteH ? dc->s.paletteH : StockHandle(DEFAULT_PALETTE);
    case OBJ_BITMAP:
      return dc->s.bitmapH;
  }
  return nullptr;
}

// Finds the kind of object by trying the casts in turn and returns the handle it replaces, which
// the caller can select back later. Palettes match no branch and fail; they go through
// SelectPalette.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = DcOf(hdc);
  auto o = Lookup(h);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (auto pen = std::dynamic_pointer_cast<Pen>(o)) {
    // Stock handles live as long as the process, so the step can reuse h. Any other pen is cloned
    // now and registered anew at each playback, since h may be gone by then.
    Record(dc.get(), [c = pen->stock ? nullptr : CloneObject(o), h](HDC t) {
      SelectObject(t, c ? RegisterTemp(c) : h);
    });
    HGDIOBJ old = dc->s.penH;
    // Holding the object as well as its handle keeps the pen usable after DeleteObject has removed
    // the handle.
    dc->s.pen = pen;
    dc->s.penH = h;
    return old;
  }
  if (auto br = std::dynamic_pointer_cast<Brush>(o)) {
    Record(dc.get(), [c = br->stock ? nullptr : CloneObject(o), h](HDC t) {
      SelectObject(t, c ? RegisterTemp(c) : h);
    });
    HGDIOBJ old = dc->s.brushH;
    dc->s.brush = br;
    dc->s.brushH = h;
    return old;
  }
  if (auto f = std::dynamic_pointer_cast<Font>(o)) {
    Record(dc.get(), [c = f->stock ? nullptr : CloneObject(o), h](HDC t) {
      SelectObject(t, c ? RegisterTemp(c) : h);
    });
    HGDIOBJ old = dc->s.fontH;
    dc->s.font = f;
    dc->s.fontH = h;
    return old;
  }
  // Regions differ from the other kinds: the result is the region code from SelectClipRgn cast to
  // a handle, not a previous object.
  if (auto r = std::dynamic_pointer_cast<Region>(o)) {
    int k = SelectClipRgn(hdc, static_cast<HRGN>(h));
    return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(k));
  }
  if (auto bm = std::dynamic_pointer_cast<Bitmap>(o)) {
    // Metafile DCs are refused here as well, so this branch has nothing to record.
    if (dc->kind != DcKind::Memory) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (bm->selectedIn && bm->selectedIn != dc.get()) {
      // A bitmap can be selected into one DC at a time.
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    HGDIOBJ old = dc->s.bitmapH;
    // Released before the new bitmap is marked: if the same bitmap is selected again, the opposite
    // order would leave it marked as free while still in use.
    if (dc->s.bitmap) dc->s.bitmap->selectedIn = nullptr;
    dc->s.bitmap = bm;
    dc->s.bitmapH = h;
    bm->selectedIn = dc.get();
    dc->s.hasClip = false;  // selecting a bitmap resets the clip to the new surface
    return old;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
  auto o = Lookup(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;  // stock objects are never deleted
  // Icons (no object type) go with DestroyIcon.
  if (o->type == 0 || o->type == OBJ_DC || o->type == OBJ_MEMDC || o->type == OBJ_ENHMETADC || o->type == OBJ_ENHMETAFILE) {
    // These kinds have their own calls, such as DeleteDC and DeleteEnhMetaFile.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto bm = std::dynamic_pointer_cast<Bitmap>(o)) {
    // A bitmap selected into a DC stays in use until deselected.
    if (bm->selectedIn) return FALSE;
  }
  return Unregister(h) ? TRUE : FALSE;
}

int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  auto o = Lookup(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Shared ending for the branches: without a buffer it returns the size needed, otherwise it
  // copies at most c bytes and returns the number copied. A LOGFONTW of 92 bytes with c = 40 is
  // cut to its first 40 bytes.
  auto out = [&](const void* src, int size) -> int {
    if (!pv) return size;
    int n = c < size ? c : size;
    if (n <= 0) return 0;
    std::memcpy(pv, src, static_cast<size_t>(n));
    return n;
  };
  if (auto p = std::dynamic_pointer_cast<Pen>(o)) {
    if (p->type == OBJ_EXTPEN) {
      EXTLOGPEN e{};
      e.elpPenStyle = p->style;
      e.elpWidth = static_cast<DWORD>(p->width);
      e.elpBrushStyle = (p->Kind() == PS_NULL) ? BS_NULL : BS_SOLID;
      e.elpColor = p->color;
      e.elpNumEntries = static_cast<DWORD>(p->dashes.size());
      // The structure declares one dash entry, so one is counted even for a pen without dashes; 3
      // dashes add 12 bytes to the fixed part.
      int size = static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry) + 4 * std::max<size_t>(1, p->dashes.size()));
      if (!pv) return size;
      // Zero-filled, so the single entry of a pen without dashes reads as 0.
      std::vector<uint8_t> buf(static_cast<size_t>(size));
      std::memcpy(buf.data(), &e, offsetof(EXTLOGPEN, elpStyleEntry));
      for (size_t i = 0; i < p->dashes.size(); ++i)
        std::memcpy(buf.data() + offsetof(EXTLOGPEN, elpStyleEntry) + 4 * i, &p->dashes[i], 4);
      return out(buf.data(), size);
    }
    LOGPEN lp{};
    lp.lopnStyle = p->style;
    lp.lopnWidth.x = p->width;
    lp.lopnColor = p->color;
    return out(&lp, sizeof(lp));
  }
  if (auto b = std::dynamic_pointer_cast<Brush>(o)) {
    LOGBRUSH lb{};
    lb.lbStyle = b->style;
    lb.lbColor = b->color;
    lb.lbHatch = static_cast<ULONG_PTR>(b->hatch);
    return out(&lb, sizeof(lb));
  }
  if (auto f = std::dynamic_pointer_cast<Font>(o)) return out(&f->lf, sizeof(LOGFONTW));
  if (auto p = std::dynamic_pointer_cast<Palette>(o)) {
    // A palette reports only its entry count, as a 2-byte WORD; the colours come from
    // GetPaletteEntries.
    WORD n = static_cast<WORD>(p->entries.size());
    return out(&n, sizeof(n));
  }
  if (auto bm = std::dynamic_pointer_cast<Bitmap>(o)) {
    const Surface& s = *bm->surf;
    BITMAP b{};
    b.bmWidth = s.w;
    b.bmHeight = s.h;
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(s.bpp);
    // Only DIB sections expose their pixel pointer and real stride. For other bitmaps the row size
    // is computed: 33 pixels at 1 bit give (33 + 15) / 16 = 3 words, so 6 bytes.
    if (bm->dib) {
      b.bmWidthBytes = s.stride;
      b.bmBits = s.bits;
      // The longer DIBSECTION is returned only to a buffer that can hold all of it; a smaller
      // buffer or a size query gets the plain BITMAP.
      if (pv && c >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = b;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = s.w;
        // The sign carries the row order, negative for top-down, while bmHeight above stays
        // positive.
        ds.dsBmih.biHeight = s.topDown ? -s.h : s.h;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = static_cast<WORD>(s.bpp);
        ds.dsBmih.biCompression = BI_RGB;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(s.stride) * s.h;
        ds.dsBmih.biClrUsed = static_cast<DWORD>(s.pal.size());
        return out(&ds, sizeof(ds));
      }
    } else {
      // Device-dependent bitmaps report WORD-aligned rows.
      b.bmWidthBytes = ((s.w * s.bpp + 15) / 16) * 2;
    }
    return out(&b, sizeof(b));
  }
  if (auto r = std::dynamic_pointer_cast<Region>(o)) return 0;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

}  // extern "C"
