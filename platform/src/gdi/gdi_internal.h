// Internal model of the GDI service: the object table, surfaces, regions,
// device-context state and the rasteriser that draws into surfaces.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/kernel.h"

namespace plat::gdi {

// ------------------------------------------------------------------ objects
struct GdiObject {
  virtual ~GdiObject() = default;
  DWORD type = 0;  // OBJ_*
  bool stock = false;
};

// Registers an object in the GDI handle table. A handle carries the slot and
// a generation, so a deleted (stale) handle is detected, never dereferenced.
HGDIOBJ Register(std::shared_ptr<GdiObject> obj);
std::shared_ptr<GdiObject> Lookup(HGDIOBJ h);
template <class T>
std::shared_ptr<T> LookupAs(const void* h) {
  return std::dynamic_pointer_cast<T>(Lookup(const_cast<void*>(h)));
}
bool Unregister(HGDIOBJ h);
// Handle of an object that is registered (the reverse lookup); null if none.
HGDIOBJ HandleOf(const GdiObject* obj);

// Pixel 0x00RRGGBB (memory order B, G, R, X) from a COLORREF and back.
inline uint32_t RgbOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF ColorrefOf(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// A pixel buffer in one of the DIB layouts (1, 4, 8, 16, 24, 32 bits).
struct Surface {
  int w = 0, h = 0, bpp = 32;
  int stride = 0;
  bool topDown = true;          // row 0 first in memory
  uint8_t* bits = nullptr;      // owned or caller-visible (DIB section)
  std::vector<uint8_t> own;
  std::vector<RGBQUAD> pal;     // for bpp <= 8
  bool greyRamp = false;        // pal is the 256 greys: a colour is its luminance

  static std::shared_ptr<Surface> Make(int w, int h, int bpp, bool topDown = true);
  static int StrideFor(int w, int bpp) { return ((w * bpp + 31) / 32) * 4; }
  uint8_t* Row(int y) const { return bits + static_cast<size_t>(topDown ? y : h - 1 - y) * stride; }
  // Native pixel value: palette index for bpp <= 8, 0x00RRGGBB otherwise
  // (16 bpp is 5-5-5).
  uint32_t Get(int x, int y) const;
  void Set(int x, int y, uint32_t v);
  uint32_t ToRgb(uint32_t native) const;
  uint32_t FromRgb(uint32_t rgb) const;  // nearest palette entry for indexed layouts
  uint32_t Mask() const { return bpp >= 32 ? 0x00FFFFFFu : bpp == 24 ? 0x00FFFFFFu : (1u << bpp) - 1; }
  void DefaultPalette();
};

struct Pen : GdiObject {
  DWORD style = PS_SOLID;  // full style with type, cap and join bits
  int width = 0;
  COLORREF color = 0;
  std::vector<DWORD> dashes;
  bool dcPen = false;
  int Kind() const { return static_cast<int>(style & PS_STYLE_MASK); }
  bool Geometric() const { return (style & PS_TYPE_MASK) == PS_GEOMETRIC; }
};

struct Brush : GdiObject {
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  std::shared_ptr<Surface> pattern;  // BS_PATTERN / BS_DIBPATTERN
  bool dcBrush = false;
};

struct Bitmap : GdiObject {
  std::shared_ptr<Surface> surf;
  bool dib = false;
  SIZE dim{0, 0};
  const void* selectedIn = nullptr;  // the DC it is selected into
};

// A region as a y-x banded list of disjoint rectangles (half-open).
struct Rgn {
  std::vector<RECT> rects;
  static Rgn FromRect(const RECT& r);
  bool Empty() const { return rects.empty(); }
  RECT Box() const;
  int Kind() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
  void Offset(int dx, int dy);
  bool Contains(int x, int y) const;
  static Rgn Combine(const Rgn& a, const Rgn& b, int mode);
};

struct Region : GdiObject {
  Rgn rgn;
};

struct Palette : GdiObject {
  std::vector<PALETTEENTRY> entries;
};

struct Font : GdiObject {
  LOGFONTW lf{};
};

// A 2-D affine transform p' = (x*m11 + y*m21 + dx, x*m12 + y*m22 + dy).
struct Xf {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  void Apply(double x, double y, double* ox, double* oy) const {
    *ox = x * m11 + y * m21 + dx;
    *oy = x * m12 + y * m22 + dy;
  }
  // this, then b.
  Xf Then(const Xf& b) const;
  bool Invert(Xf* out) const;
  double Det() const { return m11 * m22 - m12 * m21; }
};

struct PathPoint {
  double x, y;  // device coordinates
  BYTE type;
};

// The part of DC state that SaveDC saves.
struct DcState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  std::shared_ptr<Palette> palette;
  std::shared_ptr<Bitmap> bitmap;
  HGDIOBJ penH = nullptr, brushH = nullptr, fontH = nullptr, paletteH = nullptr, bitmapH = nullptr;
  COLORREF textColor = 0, bkColor = RGB(255, 255, 255);
  COLORREF dcBrushColor = RGB(255, 255, 255), dcPenColor = 0;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, fillMode = ALTERNATE, stretchMode = BLACKONWHITE;
  UINT textAlign = 0;
  int charExtra = 0;
  int mapMode = MM_TEXT, graphicsMode = GM_COMPATIBLE, arcDir = AD_COUNTERCLOCKWISE;
  POINT winOrg{0, 0}, vpOrg{0, 0};
  SIZE winExt{1, 1}, vpExt{1, 1};
  Xf world;
  POINT brushOrg{0, 0};
  POINT cur{0, 0};
  bool hasClip = false;
  Rgn clip;  // device coordinates, when hasClip
  // Transform applied after the DC's own ones (metafile playback).
  Xf outer;
};

struct MetaRecorder;

enum class DcKind { Screen, Memory, Window, Info, Printer, Meta };

struct Dc : GdiObject {
  DcKind kind = DcKind::Memory;
  DcState s;
  std::vector<DcState> saved;
  std::shared_ptr<Surface> windowSurf;  // screen and window DCs draw here
  HGDIOBJ defaultBitmap = nullptr;      // a memory DC's own 1x1 bitmap
  HWND hwnd = nullptr;
  int dpiX = 96, dpiY = 96;
  int horzRes = 1024, vertRes = 768;  // device size in pixels (no surface)
  int physW = 0, physH = 0, physOffX = 0, physOffY = 0;  // printers
  int bitsPixel = 32;
  // Path.
  bool inPath = false, pathClosed = false;
  std::vector<PathPoint> path;
  // Metafile recording.
  std::shared_ptr<MetaRecorder> meta;
  int recordSuppressed = 0;  // nested playback into a metafile DC
  bool accumBounds = false;
  RECT bounds{0, 0, -1, -1};  // inclusive device bounds; empty when right < left
  // Printer escapes of a DC a graphics engine drives (ExtEscape).
  plat::gdi::EscapeHandler escape;
  // A printer DC whose drawing a graphics engine takes (SetEngineDrawing)
  // draws into a white page surface of its printable size, made at the
  // first drawing so that a DC nobody draws on costs nothing.
  bool engineDraws = false;
  bool engineGrey = false;  // the engine's surface keeps grey bytes
  mutable std::shared_ptr<Surface> engineSurf;
  Surface* EngineSurface() const;

  Surface* Target() const {
    if (windowSurf) return windowSurf.get();
    if (s.bitmap && s.bitmap->surf) return s.bitmap->surf.get();
    if (engineDraws) return EngineSurface();
    return nullptr;
  }
  // Logical -> device.
  Xf Transform() const;
  void ToDevice(double x, double y, double* ox, double* oy) const { Transform().Apply(x, y, ox, oy); }
  // Bounding rectangle of the surface (or device) in device pixels.
  RECT DeviceRect() const;
  // Effective clip in device coordinates (surface bounds and clip region).
  Rgn EffectiveClip() const;
  void AddBounds(const RECT& r);
};

std::shared_ptr<Dc> DcOf(HDC hdc);
std::shared_ptr<Dc> NewDc(DcKind kind);
// A DC of a printer of the store (printer_dc.cpp); null with the last error
// set when there is no such printer or the DEVMODE is damaged.
std::shared_ptr<Dc> NewPrinterDc(LPCWSTR device, const void* devmode);

// The global lock for GDI state (object table, FreeType).
std::recursive_mutex& Lock();

// Stock objects.
std::shared_ptr<Pen> StockPen(int i);
std::shared_ptr<Brush> StockBrush(int i);
std::shared_ptr<Font> StockFont(int i);
std::shared_ptr<Palette> StockPalette();
HGDIOBJ StockHandle(int i);

// ----------------------------------------------------------------- raster
// What a fill or stroke paints with: a pen colour or a brush, through a ROP2
// (drawing) or a ROP3 pattern part (PatBlt).
struct Paint {
  enum Kind { None, Color, BrushP } kind = None;
  uint32_t native = 0;          // for Color
  const Brush* brush = nullptr; // for BrushP
  int rop2 = R2_COPYPEN;
  DWORD rop3 = 0;               // when non-zero, used instead of rop2 (no source)
};

// Rasteriser bound to one DC draw call: clips to the DC's clip and surface.
class Raster {
 public:
  explicit Raster(Dc* dc);
  bool Ok() const { return surf_ != nullptr || dc_->accumBounds; }
  void Span(int y, int x0, int x1, const Paint& p);  // [x0, x1)
  void FillRect(RECT r, const Paint& p);
  // Fills polygons (device coordinates) by sampling at pixel centres.
  void FillPolys(const std::vector<std::vector<std::pair<double, double>>>& polys, int fillMode, const Paint& p);
  // Strokes a polyline (device coordinates) with the DC's pen.
  void StrokePoly(const std::vector<std::pair<double, double>>& pts, bool closed, const Pen& pen, double widthDev);
  uint32_t PaintPixel(const Paint& p, int x, int y, bool* skip) const;
  Surface* surf() const { return surf_; }
  uint32_t NativeOf(COLORREF c) const;

 private:
  void Plot(int x, int y, const Paint& p);
  void CosmeticLine(double x0, double y0, double x1, double y1, const Paint& p, const Pen& pen, int* styleCount);
  Dc* dc_;
  Surface* surf_;
  Rgn clip_;
};

uint32_t Rop2(int rop2, uint32_t p, uint32_t d);
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d);

// Pen and brush of a DC as paints.
Paint PenPaint(Dc* dc, const Raster& r);
Paint BrushPaint(Dc* dc, const Brush* b, const Raster& r);
double PenWidthDevice(Dc* dc, const Pen& pen);

// Scan-converts polygons (device coordinates, sampled at pixel centres) into
// spans [x0, x1) on row y, inside box.
void ScanConvert(const std::vector<std::vector<std::pair<double, double>>>& polys, int fillMode, const RECT& box,
                 const std::function<void(int, int, int)>& span);

// Flattening helpers (device coordinates).
void FlattenBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                   std::vector<std::pair<double, double>>* out);
void EllipsePoints(double cx, double cy, double rx, double ry, double a0, double sweep,
                   std::vector<std::pair<double, double>>* out);

// Bitmaps.
std::shared_ptr<Bitmap> MakeBitmap(int w, int h, int bpp, bool topDown);


// PNG (png.cpp).
bool WriteSurfacePng(const Surface& s, const std::string& path);
void DumpIfAsked(Dc* dc, const char* kind);

// Metafile recording (metafile.cpp): every drawing and state call on a
// metafile DC appends a replayable step.
struct MetaRecorder {
  std::vector<std::function<void(HDC)>> steps;
  std::shared_ptr<Dc> ref;  // reference device (resolution and size)
  bool haveFrame = false;
  RECT frame{};             // 0.01 mm
  std::u16string desc;
};
// Appends a step when hdc is a metafile DC.
void Record(Dc* dc, std::function<void(HDC)> step);
// Registers an object made by a metafile step during playback; the player
// deletes it when the playback ends.
HGDIOBJ RegisterTemp(std::shared_ptr<GdiObject> obj);

// Snapshot of an object, for a metafile step (a fresh copy is selected on
// playback, so later changes or deletion of the original do not matter).
std::shared_ptr<GdiObject> CloneObject(const std::shared_ptr<GdiObject>& o);

// ------------------------------------------------------- engine text objects
// The face file a logical font resolves to, as the DCs' text resolves it
// (fontconfig, the default families when the face is not installed), and its
// FreeType face, shared with the DCs' text: whoever uses it sets its size
// first. False when no installed outline font matches.
struct FaceFile {
  std::string path;
  int index = 0;
  std::string family;
  bool synthBold = false, synthItalic = false, vertical = false;
  struct FT_FaceRec_* face = nullptr;
};
bool ResolveFaceFile(const LOGFONTW& lf, FaceFile* out);
// The outline changes of a simulated bold or italic face at a size, the same
// for the DCs' text and the engine's glyphs.
void SynthesizeOutline(bool bold, bool italic, int ppemY, struct FT_Outline_* outline);

}  // namespace plat::gdi
