// Lines, stroked and filled paths and region fills: DrvLineTo,
// DrvStrokePath, DrvFillPath, DrvStrokeAndFillPath and DrvPaint turn the
// engine's paths into PCL XL path construction (NewPath, SetCursor, the
// relative line and Bézier operators, CloseSubPath, PaintPath) after
// bringing the clip, brush, pen, ROP and fill mode into line. Brushes are
// realised here too (DrvRealizeBrush): solid colours and the six hatches,
// which go out as 8 x 8 raster patterns.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drv_internal.h"
#include "plat/gdi.h"
#include "xl_compress.h"
#include "xl_encoder.h"

namespace {

constexpr BYTE kSpaceGray = 1;
constexpr BYTE kSpaceRGB = 2;

bool Monochrome(const RenderPdev* pdev) { return IsMonochromeJob(PdevOemdev(pdev)); }

BYTE GreyOf(ULONG c) {
  return static_cast<BYTE>(((c & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + ((c >> 16) & 0xFF) * 11) / 100);
}

// Callers' permission of print with black: bit 0 allows it, bit 1 allows it
// also when the settings ask for it only where the caller says so.
constexpr DWORD kPrintBlackAllowed = 1, kPrintBlackAlways = 2;

// Print with black in monochrome output: every grey but pure white becomes
// black, where the settings ask for it and the caller allows it.
bool PrintBlackApplies(const RenderPdev* pdev, DWORD flags) {
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  if (!Monochrome(pdev) || pdev->ignoreInk || !s.bPrintBlack || !(flags & kPrintBlackAllowed)) return false;
  return s.nPrintBlack != 2 || (flags & kPrintBlackAlways);
}
BYTE PrintBlackGrey(const RenderPdev* pdev, BYTE grey, DWORD flags) {
  return PrintBlackApplies(pdev, flags) && grey != 255 ? 0 : grey;
}

// The foreground and background ROP3 of a mix.
}  // namespace

BYTE ForegroundRop3(MIX mix) { return static_cast<BYTE>(Rop2ToRop3(mix & 0xFF) >> 16); }
BYTE BackgroundRop3(MIX mix) { return static_cast<BYTE>(Rop2ToRop3((mix >> 8) & 0xFF) >> 16); }

namespace {

// Hatch bitmaps, 8 x 8 at one bit a pixel, top row first; 0 bits take the
// foreground. Indexed by the realised hatch style 1 to 6.
constexpr BYTE kHatchRows[6][8] = {
    {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // horizontal
    {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},  // vertical
    {0x7E, 0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F},  // backward diagonal
    {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E},  // forward diagonal
    {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},  // cross
    {0x7E, 0x3C, 0x99, 0xC3, 0xC3, 0x99, 0x3C, 0x7E},  // diagonal cross
};
// The engine's hatch styles (horizontal, vertical, forward diagonal,
// backward diagonal, cross, diagonal cross) to the realised styles.
constexpr SHORT kHatchStyleOf[6] = {1, 2, 4, 3, 5, 6};

// The driver's realised form of a brush, kept by the engine.
struct RealizedBrush {
  DWORD valid;
  SHORT patternId;
  SHORT kind;  // 1 dark solid, 11 light solid, -1 null, 21 hatch, 22 pattern
  SHORT hatchStyle;
  SHORT reserved;
  DWORD foreground;
  DWORD background;
  BYTE cellWidth;
  BYTE cellHeight;
  BYTE reserved2[2];
  DWORD xlateCount;
  DWORD xlateOffset;
  LONG width;
  LONG height;
  LONG format;
  WORD flags;
  WORD reserved3;
};
constexpr SHORT kKindDark = 1, kKindLight = 11, kKindNull = -1, kKindHatch = 21, kKindPattern = 22;
// Pattern formats of a realised pattern brush, by bits a pixel.
constexpr LONG kPatternFormat1 = 1, kPatternFormat4 = 2, kPatternFormat8 = 3, kPatternFormat24 = 5;
constexpr WORD kPatternTopDown = 1;
constexpr WORD kPatternGrey = 2;  // direct 8-bit grey made for monochrome output
// The largest pattern brush realised (pixels a side); a larger one is left
// to the engine.
constexpr LONG kMaxPatternSide = 4096;

SHORT SolidKind(DWORD c) {
  DWORD l = ((c & 0xFF) * 5 + ((c >> 8) & 0xFF) * 9 + ((c >> 16) & 0xFF) * 2) / 16;
  return l <= 7 ? kKindDark : kKindLight;
}

const RealizedBrush* RealizedOf(BRUSHOBJ* pbo) {
  if (!pbo || pbo->iSolidColor != 0xFFFFFFFFu) return nullptr;
  auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  return rb && rb->valid == 1 ? rb : nullptr;
}

ULONG XlateEntry(XLATEOBJ* pxlo, ULONG i, ULONG fallback) {
  if (!pxlo || !(pxlo->flXlate & XO_TABLE) || !pxlo->pulXlate || i >= pxlo->cEntries) return fallback;
  return pxlo->pulXlate[i];
}

}  // namespace

// 1 for a brush the drawing can use.
bool IsBrushUsable(BRUSHOBJ* pbo) {
  if (!pbo) return false;
  if (pbo->iSolidColor != 0xFFFFFFFFu) return true;
  const RealizedBrush* rb = RealizedOf(pbo);
  if (!rb) return !BRUSHOBJ_pvGetRbrush(pbo);  // nothing realised: the null brush is used
  return rb->kind == kKindDark || rb->kind == kKindLight || rb->kind == kKindHatch || rb->kind == kKindPattern;
}

namespace {

SHORT GetBrushKind(BRUSHOBJ* pbo) {
  if (!pbo) return kKindNull;
  if (pbo->iSolidColor != 0xFFFFFFFFu) return SolidKind(pbo->iSolidColor);
  const RealizedBrush* rb = RealizedOf(pbo);
  return rb ? rb->kind : kKindNull;
}

// The palette of a two-colour pattern: two grey bytes or two RGB triples.
DWORD TwoColourPalette(const RenderPdev* pdev, DWORD fg, DWORD bg, BYTE* out, BYTE* space, DWORD flags) {
  if (Monochrome(pdev)) {
    out[0] = PrintBlackGrey(pdev, GreyOf(fg), flags), out[1] = PrintBlackGrey(pdev, GreyOf(bg), flags);
    *space = kSpaceGray;
    return 2;
  }
  const DWORD c[2] = {fg, bg};
  for (int i = 0; i < 2; ++i) {
    out[3 * i] = static_cast<BYTE>(c[i]);
    out[3 * i + 1] = static_cast<BYTE>(c[i] >> 8);
    out[3 * i + 2] = static_cast<BYTE>(c[i] >> 16);
  }
  *space = kSpaceRGB;
  return 6;
}

BOOL SelectHatchBrush(RenderPdev* pdev, const RealizedBrush& rb, DWORD flags) {
  const SHORT style = std::clamp<SHORT>(rb.hatchStyle, 1, 6);
  BYTE palette[6];
  BYTE space = 0;
  const DWORD n = TwoColourPalette(pdev, rb.foreground, rb.background, palette, &space, flags);
  XL_SetColorSpace(pdev, space, palette, n);
  BYTE key[8] = {static_cast<BYTE>(style)};
  std::memcpy(key + 1, palette, n);
  if (XL_IsSameBrush(pdev, kSlotRasterPattern, key, sizeof(key))) return TRUE;
  // Each hatch in its colours is a pattern of its own id, from 1 up.
  SHORT id = static_cast<SHORT>(pdev->xl.patternId < 1 || pdev->xl.patternId >= 0x7FFF ? 1 : pdev->xl.patternId + 1);
  pdev->xl.patternId = id;
  XL_WriteRastPattern(pdev, id, kHatchRows[style - 1], 1, 8, 8);
  XL_SetBrushPattern(pdev, id);
  pdev->xl.patternChanged = 0;
  pdev->brushIsWhite = pdev->xl.colorSpace.allWhite;
  XL_RememberBrush(pdev, kSlotRasterPattern, key, sizeof(key));
  return XL_OutputIntact(pdev);
}

// Adds a pattern id to the page's list of blank patterns, or removes it;
// drawing with a listed pattern leaves no ink. false for id 0 or when the
// list cannot grow.
bool UpdateBlankPatternList(RenderPdev* pdev, SHORT id, bool add) {
  if (!id) return false;
  XLStateCache& c = pdev->xl;
  for (DWORD i = 0; i < c.blankPatternCount && c.blankPatterns; ++i) {
    if (c.blankPatterns[i] != id) continue;
    if (!add) {
      std::memmove(c.blankPatterns + i, c.blankPatterns + i + 1, sizeof(SHORT) * (c.blankPatternCount - i - 1));
      --c.blankPatternCount;
    }
    return true;
  }
  if (!add) return true;
  auto* grown = static_cast<SHORT*>(std::realloc(c.blankPatterns, sizeof(SHORT) * (size_t(c.blankPatternCount) + 1)));
  if (!grown) return false;
  c.blankPatterns = grown;
  c.blankPatterns[c.blankPatternCount++] = id;
  return true;
}

DWORD PatternBits(LONG format) {
  return format == kPatternFormat1 ? 1 : format == kPatternFormat4 ? 4 : format == kPatternFormat8 ? 8 : 24;
}
DWORD PatternStride(const RealizedBrush& rb) { return (PatternBits(rb.format) * DWORD(rb.width) + 31) / 32 * 4; }

// A pattern brush as a raster pattern of its own id: the palette of an
// indexed pattern, then its rows top to bottom, delta-row coded, in blocks
// that fit the 16-bit length of a pattern block.
BOOL SelectPatternBrush(RenderPdev* pdev, const RealizedBrush& rb, DWORD flags) {
  const BYTE* base = reinterpret_cast<const BYTE*>(&rb);
  const DWORD bits = PatternBits(rb.format);
  const DWORD stride = PatternStride(rb);
  const DWORD rowBytes = (bits * DWORD(rb.width) + 7) / 8;
  const DWORD height = DWORD(rb.height);
  // Indexed patterns carry a palette: the brush's translation table, or
  // without one a grey ramp; a pattern stored as direct pixels (8-bit grey
  // or 24-bit RGB, from a 16-, 24- or 32-bit source) carries none.
  const bool indexed = rb.format != kPatternFormat24 && !(rb.format == kPatternFormat8 && rb.flags & kPatternGrey);
  BYTE space = Monochrome(pdev) || (rb.flags & kPatternGrey) ? kSpaceGray : kSpaceRGB;
  std::vector<BYTE> palette;
  if (indexed) {
    const DWORD entries = 1u << bits;
    const BYTE* t = base + rb.xlateOffset;
    for (DWORD i = 0; i < entries; ++i) {
      ULONG c = 0x010101u * (255 * i / (entries - 1));
      if (rb.xlateCount) {
        c = 0xFFFFFF;  // entries past the stored count are white
        if (i < rb.xlateCount) std::memcpy(&c, t + 4 * i, 4);
      }
      if (space == kSpaceGray)
        palette.push_back(PrintBlackGrey(pdev, GreyOf(c), flags));
      else
        palette.insert(palette.end(), {BYTE(c), BYTE(c >> 8), BYTE(c >> 16)});
    }
  }
  XL_SetColorSpace(pdev, space, palette.empty() ? nullptr : palette.data(), DWORD(palette.size()));
  // The same realised pattern in the same palette is sent once.
  const BYTE* rows = base + sizeof(RealizedBrush);
  std::vector<BYTE> key(sizeof(void*) + sizeof(SHORT));
  const void* self = &rb;
  std::memcpy(key.data(), &self, sizeof(void*));
  std::memcpy(key.data() + sizeof(void*), &rb.patternId, sizeof(SHORT));
  key.insert(key.end(), palette.begin(), palette.end());
  if (rb.patternId != -2 && XL_IsSameBrush(pdev, kSlotRasterPattern, key.data(), DWORD(key.size()))) return TRUE;
  SHORT id = static_cast<SHORT>(pdev->xl.patternId < 1 || pdev->xl.patternId >= 0x7FFF ? 1 : pdev->xl.patternId + 1);
  pdev->xl.patternId = id;
  const DWORD outRowBytes = rowBytes;
  const DWORD depthCode = bits == 1 ? 1 : bits == 4 ? 2 : 3;
  if (!XL_BeginPatternForBrush(pdev, DWORD(rb.width), height, depthCode, indexed ? 1 : 0)) return FALSE;
  std::vector<BYTE> row(outRowBytes), seed(outRowBytes, 0), block;
  std::vector<BYTE> encoded(DeltaRowBound(outRowBytes) + 2);
  const DWORD perBlock = std::max<DWORD>(1, 65532 / DWORD(encoded.size()));
  DWORD blockStart = 0, blockRows = 0;
  // While blank pages are dropped, a pattern whose every row is white is
  // listed as blank.
  const bool stopBlank = PdevOemdev(pdev).bStopBlankPaper != 0;
  bool ink = false;
  for (DWORD y = 0; y < height; ++y) {
    const DWORD stored = (rb.flags & kPatternTopDown) ? y : height - 1 - y;
    const BYTE* src = rows + size_t(stored) * stride;
    std::memcpy(row.data(), src, rowBytes);
    if (stopBlank && !ink)
      ink = indexed ? PaletteRowHasInk(pdev, row.data(), rowBytes, space, palette.data(), DWORD(palette.size()),
                                       BYTE(depthCode - 1), bits * DWORD(rb.width)) != 0
                    : RowHasInk(row.data(), bits, bits * DWORD(rb.width)) != 0;
    DWORD n = y == 0 ? DeltaRowEncodeFirstRow(row.data(), encoded.data() + 2, outRowBytes, DWORD(encoded.size() - 2))
                     : DeltaRowEncodeRow(row.data(), seed.data(), encoded.data() + 2, INT(outRowBytes),
                                         DWORD(encoded.size() - 2));
    if (n == kCompressError) n = 0;
    encoded[0] = BYTE(n);
    encoded[1] = BYTE(n >> 8);
    block.insert(block.end(), encoded.begin(), encoded.begin() + 2 + n);
    seed = row;
    if (++blockRows == perBlock || y + 1 == height) {
      XL_ReadRastPattern(pdev, block.data(), blockStart, blockRows, DWORD(block.size()), kCompressDeltaRow);
      blockStart += blockRows;
      blockRows = 0;
      block.clear();
    }
  }
  if (stopBlank) UpdateBlankPatternList(pdev, id, !ink);
  pdev->xl.patternChanged = 0;
  pdev->brushIsWhite = 0;
  XL_SetBrushCurrentPattern(pdev);
  XL_RememberBrush(pdev, kSlotRasterPattern, key.data(), DWORD(key.size()));
  return XL_OutputIntact(pdev);
}

// The driver's own drawing of a watermark behind the page (the ignore-ink
// state with the watermark's background flag) paints its solid colours with
// the watermark screen instead.
bool WatermarkScreenApplies(const RenderPdev* pdev) {
  return pdev->ignoreInk && PdevOemdev(pdev).WmkInfo.bBkGrnd;
}

}  // namespace

bool WatermarkDrawnSolid() {
  const RenderModelData* m = RenderModel();
  return m && m->watermarkDrawType == 2;
}

// The watermark screen as the brush: a 16 x 16 one-bit pattern of the
// watermark's colour and white, solid colour when the model draws its
// watermarks solid, else squares of 4 pixels alternating with white; paint
// and source transparent, so that only the colour marks the page.
BOOL XL_WriteWatermarkScreen(RenderPdev* pdev) {
  const DWORD colour = PdevOemdev(pdev).WmkInfo.crColor;
  BYTE palette[6];
  BYTE space = 0;
  const DWORD n = TwoColourPalette(pdev, colour, 0xFFFFFF, palette, &space, 0);
  XL_SetColorSpace(pdev, space, palette, n);
  const bool solid = WatermarkDrawnSolid();
  BYTE key[8] = {BYTE(solid ? 0x82 : 0x81)};  // apart from the hatch styles 1 to 6
  std::memcpy(key + 1, palette, n);
  if (!XL_IsSameBrush(pdev, kSlotRasterPattern, key, sizeof(key))) {
    // A pattern id of its own, as for hatches: a pattern the page holds is
    // never defined again.
    const SHORT id =
        static_cast<SHORT>(pdev->xl.patternId < 1 || pdev->xl.patternId >= 0x7FFF ? 1 : pdev->xl.patternId + 1);
    pdev->xl.patternId = id;
    XL_BeginRastPattern(pdev, id, 16, 16, 16, 16, 1, 1);
    if (solid) {
      const BYTE rows[64] = {};
      XL_ReadRastPattern(pdev, rows, 0, 16, sizeof(rows), 0);
    } else {
      // Delta rows: rows 1, 5, 9 and 13 replace their two bytes (F0 F0, then
      // 0F 0F), the others repeat the row above.
      BYTE rows[44];
      DWORD at = 0;
      for (int y = 0; y < 16; ++y) {
        if (y % 4 == 0) {
          const BYTE bits = (y / 4) % 2 ? 0x0F : 0xF0;
          const BYTE row[5] = {3, 0, 0x20, bits, bits};
          std::memcpy(rows + at, row, sizeof(row));
          at += sizeof(row);
        } else {
          rows[at++] = 0;
          rows[at++] = 0;
        }
      }
      XL_ReadRastPattern(pdev, rows, 0, 16, at, kCompressDeltaRow);
    }
    XL_SetBrushCurrentPattern(pdev);
    XL_RememberBrush(pdev, kSlotRasterPattern, key, sizeof(key));
  }
  pdev->brushIsWhite = 0;
  // Not remembered: the drawing that asks for the screen is wrapped in its
  // own graphics state.
  XL_SetPaintTxMode(pdev, 1);
  XL_SetSourceTxMode(pdev, 1);
  return TRUE;
}

// Sends the brush (flags: the print-with-black permission); 0 when there is
// none (the null brush is sent).
BOOL XL_SelectBrush(RenderPdev* pdev, BRUSHOBJ* pbo, DWORD flags) {
  if (!pbo) {
    SelectSolidBrush(pdev, nullptr);
    pdev->brushIsWhite = 0;
    return FALSE;
  }
  if (pbo->iSolidColor != 0xFFFFFFFFu) {
    if (WatermarkScreenApplies(pdev)) return XL_WriteWatermarkScreen(pdev);
    SelectSolidBrush(pdev, pbo, PrintBlackApplies(pdev, flags));
    pdev->brushIsWhite = (pbo->iSolidColor & 0xFFFFFF) == 0xFFFFFF;
    return TRUE;
  }
  const RealizedBrush* rb = RealizedOf(pbo);
  if (!rb || rb->kind == kKindNull) {
    SelectSolidBrush(pdev, nullptr);
    pdev->brushIsWhite = 0;
    return TRUE;
  }
  if (rb->kind == kKindHatch) return SelectHatchBrush(pdev, *rb, flags);
  if (rb->kind == kKindPattern) return SelectPatternBrush(pdev, *rb, flags);
  if (WatermarkScreenApplies(pdev)) return XL_WriteWatermarkScreen(pdev);
  BRUSHOBJ solid{rb->foreground & 0xFFFFFF, nullptr, 0};
  SelectSolidBrush(pdev, &solid, PrintBlackApplies(pdev, flags));
  pdev->brushIsWhite = (rb->foreground & 0xFFFFFF) == 0xFFFFFF;
  return TRUE;
}

// Sends the pen (flags: the print-with-black permission); without line
// attributes the null pen, and 0.
BOOL XL_SelectPen(RenderPdev* pdev, const LINEATTRS* la, BRUSHOBJ* pbo, DWORD flags) {
  if (!la) {
    const BYTE none[1] = {0};
    XL_SetPenColor(pdev, none, TRUE);
    return FALSE;
  }
  const bool mono = Monochrome(pdev);
  XL_SetColorSpace(pdev, mono ? kSpaceGray : kSpaceRGB, nullptr, 0);
  DWORD colour = 0;
  if (pbo && pbo->iSolidColor != 0xFFFFFFFFu)
    colour = pbo->iSolidColor;
  else if (const RealizedBrush* rb = RealizedOf(pbo))
    colour = rb->foreground;
  const BYTE rgb[3] = {static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour >> 16)};
  const BYTE grey = PrintBlackGrey(pdev, GreyOf(colour), flags);
  XL_SetPenColor(pdev, mono ? &grey : rgb, FALSE);

  const bool geometric = la->fl & LA_GEOMETRIC;
  LONG width = geometric ? static_cast<LONG>(std::clamp(la->elWidth.e, -1.0f, 65535.0f)) : la->elWidth.l;
  if (width < 0) width = pdev->device.resolutionH == 300 ? 4 : 8;
  XL_SetPenWidth(pdev, static_cast<WORD>(std::min<LONG>(width, 0xFFFF)));

  // Round caps and joins are sent once for the life of the state cache.
  if (pdev->xl.lineCapSent != 1) {
    const BYTE b[] = {kTagUByte, 1, kTagAttrUByte, 0x47, kOpSetLineCap};
    XL_WriteBytes(pdev, b, sizeof(b));
    pdev->xl.lineCapSent = 1;
  }
  if (pdev->xl.lineJoinSent != 1) {
    const BYTE b[] = {kTagUByte, 1, kTagAttrUByte, 0x48, kOpSetLineJoin};
    XL_WriteBytes(pdev, b, sizeof(b));
    pdev->xl.lineJoinSent = 1;
  }

  WORD dash[20];
  INT n = 0;
  bool any = false;
  if (la->cstyle && la->pstyle) {
    n = static_cast<INT>(std::min<ULONG>(la->cstyle, 20));
    for (INT i = 0; i < n; ++i) {
      LONG v = geometric ? static_cast<LONG>(std::clamp(la->pstyle[i].e, -32768.0f, 65535.0f)) : la->pstyle[i].l * 12;
      dash[i] = static_cast<WORD>(v);
      any = any || dash[i] != 0;
    }
  }
  if (any) return XL_SetPenDashStyle(pdev, 0, dash, n);
  return XL_SetPenDashStyle(pdev, 0, nullptr, 0);
}

namespace {

// Device pixels of a fixed-point value: v >> 4, or clamped to the 16-bit
// range for the driver's own drawing (ignore-ink flag).
SHORT PixelOf(const RenderPdev* pdev, FIX v) {
  if (pdev->ignoreInk) {
    if (v < -0x7FFF0) return -32767;
    if (v > 0x7FFFF) return 32767;
  }
  return static_cast<SHORT>(v >> 4);
}

// The most points one path operator carries (a multiple of 3, so that a
// Bézier run splits between curves).
constexpr DWORD kPointsPerOperator = 8190;

// Writes points [0, n) of a run that continues from `from`: relative
// operators (signed-byte deltas where they all fit), absolute ones for the
// driver's own drawing or where a delta leaves the 16-bit range. For Béziers
// each curve's points are relative to the curve's start. `from` becomes the
// run's last point.
void WriteRun(RenderPdev* pdev, const XLPoint16* pts, DWORD n, bool beziers, XLPoint16* from) {
  std::vector<XLPoint16> rel;
  for (DWORD at = 0; at < n;) {
    DWORD k = std::min(n - at, kPointsPerOperator);
    if (beziers && k >= 3) k -= k % 3;
    const XLPoint16* p = pts + at;
    bool absolute = pdev->ignoreInk != 0;
    bool bytes = true;
    rel.resize(k);
    XLPoint16 ref = *from;
    for (DWORD i = 0; i < k && !absolute; ++i) {
      const LONG dx = LONG{p[i].x} - ref.x, dy = LONG{p[i].y} - ref.y;
      if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) absolute = true;
      bytes = bytes && dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127;
      rel[i] = {static_cast<SHORT>(dx), static_cast<SHORT>(dy)};
      if (!beziers || (i + 1) % 3 == 0) ref = p[i];
    }
    if (absolute) {
      if (beziers) XL_BezierPath(pdev, k, p);
      else XL_LinePath(pdev, k, p);
    } else if (beziers) {
      XL_BezierRelPath(pdev, k, rel.data(), bytes ? 1 : 3);
    } else {
      XL_LineRelPath(pdev, k, rel.data(), bytes ? 1 : 3);
    }
    *from = p[k - 1];
    at += k;
  }
}

}  // namespace

// Writes the path's records. Records that are neither a subpath's start or
// end nor a plain middle piece (lines or Béziers) are left out.
BOOL XL_WritePath(RenderPdev* pdev, PATHOBJ* ppo, bool clip) {
  if (!ppo) return TRUE;
  ClipPathCache read;
  if (clip) {
    // The clip in force already: nothing to send.
    if (IsSameClipPath(pdev, ppo, &read)) return XL_OutputIntact(pdev);
    XL_SetPageClip(pdev);
    XL_SetClipMode(pdev, 1);
    XL_NewPath(pdev);
  }
  PATHOBJ_vEnumStart(ppo);
  std::vector<XLPoint16> pts;
  XLPoint16 current{0, 0};
  PATHDATA pd;
  BOOL more;
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    if (!pd.pptfx || pd.count == 0) continue;
    pts.resize(pd.count);
    for (ULONG i = 0; i < pd.count; ++i) pts[i] = {PixelOf(pdev, pd.pptfx[i].x), PixelOf(pdev, pd.pptfx[i].y)};
    const bool beziers = pd.flags & PD_BEZIERS;
    bool written = false;
    if (pd.flags & PD_BEGINSUBPATH) {
      XL_SetCursor(pdev, pts[0].x, pts[0].y);
      current = pts[0];
      if (pd.count > 1) WriteRun(pdev, pts.data() + 1, pd.count - 1, beziers, &current);
      written = true;
    } else if ((pd.flags & ~FLONG{PD_BEZIERS}) == 0) {
      WriteRun(pdev, pts.data(), pd.count, beziers, &current);
      written = true;
    }
    if (pd.flags & PD_ENDSUBPATH) {
      if (!written) WriteRun(pdev, pts.data(), pd.count, beziers, &current);
      if (pd.flags & PD_CLOSEFIGURE) XL_CloseSubPath(pdev);
    }
  } while (more);
  if (clip) {
    const BOOL ok = XL_ReplaceClip(pdev);
    KeepClipPath(pdev, std::move(read));
    return ok;
  }
  return XL_OutputIntact(pdev);
}

namespace {

bool Intersect(const RECTL& a, const RECTL& b, RECTL* out) {
  *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

// The inked rectangle of a path: its bounds in pixels, within the clip's
// bounds when there is a clip.
void AddPathInk(RenderPdev* pdev, PATHOBJ* ppo, CLIPOBJ* pco) {
  const bool clipped = pco && pco->iDComplexity != DC_TRIVIAL;
  if (!ppo) {
    if (clipped) AddInkedRect(pdev, pco->rclBounds);
    return;
  }
  RECTFX b;
  PATHOBJ_vGetBounds(ppo, &b);
  RECTL r{b.xLeft >> 4, b.yTop >> 4, (b.xRight + 15) >> 4, (b.yBottom + 15) >> 4};
  if (clipped && !Intersect(r, pco->rclBounds, &r)) return;
  AddInkedRect(pdev, r);
}

bool PenLeavesInk(const RenderPdev* pdev) {
  return !XL_IsSamePen(pdev, kSlotNull, nullptr, 0) && !pdev->xl.penIsWhite;
}

// The common start of the entry points: the device, the drawing gates and
// the clip. 0 fail, 1 draw, 2 succeed without drawing.
int Gate(SURFOBJ* pso, CLIPOBJ* pco, RenderPdev** out) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  if (!DrawingAllowed(pdev)) return 2;
  SelectClip(pdev, pco);
  *out = pdev;
  return 1;
}

// A hatch drawn with a background ROP that leaves the destination is drawn
// transparently: the paint transfer mode is transparent around the path.
bool TransparentHatch(MIX mix, std::initializer_list<BRUSHOBJ*> brushes) {
  const BYTE fg = ForegroundRop3(mix), bg = BackgroundRop3(mix);
  if (fg == bg || bg != 0xAA) return false;
  for (BRUSHOBJ* b : brushes)
    if (GetBrushKind(b) == kKindHatch) return true;
  return false;
}

BOOL PaintWritten(RenderPdev* pdev, PATHOBJ* ppo, bool transparent) {
  if (transparent) XL_SetPaintTxMode(pdev, 1);
  XL_NewPath(pdev);
  XL_WritePath(pdev, ppo);
  XL_PaintPath(pdev);
  if (transparent) XL_SetPaintTxMode(pdev, 0);
  return TRUE;
}

BYTE FillModeOf(FLONG options) { return options == FP_ALTERNATEMODE ? 1 : 0; }

}  // namespace

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds, MIX mix) {
  RenderPdev* pdev = nullptr;
  const int g = Gate(pso, pco, &pdev);
  if (g != 1) return g == 2;
  XL_SelectBrush(pdev, nullptr);
  XL_SelectRop3(pdev, ForegroundRop3(mix));
  LINEATTRS la{};
  la.fl = LA_ALTERNATE;
  la.iJoin = JOIN_BEVEL;
  la.iEndCap = ENDCAP_BUTT;
  la.elWidth.l = 1;
  XL_SelectPen(pdev, &la, pbo);
  XL_SetFillMode(pdev, 0);
  XL_NewPath(pdev);
  XL_SetCursor(pdev, x1, y1);
  const XLPoint16 end{static_cast<SHORT>(std::clamp<LONG>(x2, -32768, 32767)),
                      static_cast<SHORT>(std::clamp<LONG>(y2, -32768, 32767))};
  XL_LinePath(pdev, 1, &end);
  XL_PaintPath(pdev);
  if (BlankRatioConditions(pdev) && PenLeavesInk(pdev)) {
    const bool clipped = pco && pco->iDComplexity != DC_TRIVIAL;
    RECTL b{};
    bool have = false;
    if (clipped && bounds) have = Intersect(pco->rclBounds, *bounds, &b);
    else if (clipped) b = pco->rclBounds, have = true;
    else if (bounds) b = *bounds, have = true;
    if (have) {
      if (x1 == x2 || y1 == y2) {
        AddInkedRect(pdev, b);
      } else {
        RECTL line{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        RECTL r;
        if (Intersect(b, line, &r)) AddInkedRect(pdev, r);
      }
    }
  }
  return XL_OutputIntact(pdev) ? TRUE : FALSE;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*, LINEATTRS* la,
                   MIX mix) {
  RenderPdev* pdev = nullptr;
  const int g = Gate(pso, pco, &pdev);
  if (g != 1) return g == 2;
  XL_SelectBrush(pdev, nullptr);
  XL_SelectRop3(pdev, ForegroundRop3(mix));
  XL_SelectPen(pdev, la, pbo);
  XL_SetFillMode(pdev, 0);
  PaintWritten(pdev, ppo, TransparentHatch(mix, {pbo}));
  if (BlankRatioConditions(pdev) && PenLeavesInk(pdev)) AddPathInk(pdev, ppo, pco);
  return XL_OutputIntact(pdev) ? TRUE : FALSE;
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix, FLONG options) {
  RenderPdev* pdev = nullptr;
  const int g = Gate(pso, pco, &pdev);
  if (g != 1) return g == 2;
  XL_SelectBrush(pdev, IsBrushUsable(pbo) ? pbo : nullptr, kPrintBlackAllowed);
  // A watermark behind the page drawn solid darkens what it covers.
  XL_SelectRop3(pdev, WatermarkDrawnSolid() && WatermarkScreenApplies(pdev) ? 0xA8 : ForegroundRop3(mix));
  XL_SelectPen(pdev, nullptr, nullptr);
  XL_SetFillMode(pdev, FillModeOf(options));
  PaintWritten(pdev, ppo, TransparentHatch(mix, {pbo}));
  if (BlankRatioConditions(pdev) && XL_DrawLeavesInk(pdev)) AddPathInk(pdev, ppo, pco);
  return XL_OutputIntact(pdev) ? TRUE : FALSE;
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pen, LINEATTRS* la,
                          BRUSHOBJ* fill, POINTL*, MIX mix, FLONG options) {
  RenderPdev* pdev = nullptr;
  const int g = Gate(pso, pco, &pdev);
  if (g != 1) return g == 2;
  XL_SelectPen(pdev, la, IsBrushUsable(pen) ? pen : nullptr);
  XL_SelectBrush(pdev, IsBrushUsable(fill) ? fill : nullptr, kPrintBlackAllowed);
  XL_SelectRop3(pdev, ForegroundRop3(mix));
  // The pen once more, now allowed print with black: its black replaces the
  // first colour where print with black applies.
  XL_SelectPen(pdev, la, IsBrushUsable(pen) ? pen : nullptr, kPrintBlackAllowed);
  XL_SetFillMode(pdev, FillModeOf(options));
  PaintWritten(pdev, ppo, TransparentHatch(mix, {pen, fill}));
  if (BlankRatioConditions(pdev) && XL_DrawLeavesInk(pdev)) AddPathInk(pdev, ppo, pco);
  return XL_OutputIntact(pdev) ? TRUE : FALSE;
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (!DrawingAllowed(pdev)) return TRUE;
  if (!pco) return TRUE;  // nothing to paint
  SelectClip(pdev, pco);
  XL_SelectBrush(pdev, IsBrushUsable(pbo) ? pbo : nullptr, kPrintBlackAllowed);
  XL_SelectRop3(pdev, ForegroundRop3(mix));
  XL_SelectPen(pdev, nullptr, nullptr);
  XL_SetFillMode(pdev, 0);
  const RECTL& b = pco->rclBounds;
  auto c16 = [](LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); };
  XL_Rectangle(pdev, c16(b.left), c16(b.top), c16(b.right), c16(b.bottom));
  if (pco->iDComplexity == DC_COMPLEX && BlankRatioConditions(pdev) && XL_DrawLeavesInk(pdev)) AddInkedRect(pdev, b);
  return XL_OutputIntact(pdev) ? TRUE : FALSE;
}

namespace {

// A pattern brush: the header, the pattern's rows (each padded to 4 bytes),
// then the translation table of an indexed pattern. 16-, 24- and 32-bit
// patterns are stored as 24-bit RGB through the translation, top row first;
// in monochrome output they are stored as 8-bit grey.
BOOL RealizePatternBrush(RenderPdev* pdev, BRUSHOBJ* pbo, SURFOBJ* pattern, XLATEOBJ* pxlo, RealizedBrush head) {
  const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
  DWORD inBits = 0;
  switch (pattern->iBitmapFormat) {
    case BMF_1BPP: inBits = 1; break;
    case BMF_4BPP: inBits = 4; break;
    case BMF_8BPP: inBits = 8; break;
    case BMF_16BPP: inBits = 16; break;
    case BMF_24BPP: inBits = 24; break;
    case BMF_32BPP: inBits = 32; break;
    default: break;
  }
  if (!inBits || !pattern->pvScan0 || w < 1 || h < 1 || w > kMaxPatternSide || h > kMaxPatternSide)
    return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  const bool direct = inBits >= 16;
  const bool grey = direct && Monochrome(pdev);
  // The grey made of a direct pattern follows print with black when the
  // settings ask for it everywhere.
  const OEMDEV_FAX& settings = PdevOemdev(pdev);
  const bool printBlack = settings.bPrintBlack && settings.nPrintBlack == 1 && !pdev->ignoreInk;
  head.kind = kKindPattern;
  head.patternId = pattern->iUniq & 0xFFFF ? static_cast<SHORT>(pattern->iUniq & 0xFFFF) : -2;
  head.width = w;
  head.height = h;
  head.format = !direct ? (inBits == 1 ? kPatternFormat1 : inBits == 4 ? kPatternFormat4 : kPatternFormat8)
                        : grey ? kPatternFormat8 : kPatternFormat24;
  const DWORD outBits = direct ? (grey ? 8 : 24) : inBits;
  const DWORD stride = (outBits * DWORD(w) + 31) / 32 * 4;
  const DWORD entries = !direct && pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate
                            ? std::min<DWORD>(pxlo->cEntries, 1u << inBits)
                            : 0;
  head.xlateCount = entries;
  head.foreground = entries ? pxlo->pulXlate[0] : 0;
  head.background = entries > 1 ? pxlo->pulXlate[1] : 0;
  head.xlateOffset = sizeof(RealizedBrush) + stride * DWORD(h);
  const size_t total = size_t(head.xlateOffset) + 4 * size_t(entries);
  auto* p = static_cast<BYTE*>(BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(total)));
  if (!p) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
  std::memset(p, 0, total);
  BYTE* rows = p + sizeof(RealizedBrush);
  const BYTE* scan0 = static_cast<const BYTE*>(pattern->pvScan0);
  if (!direct) {
    // Indexed rows as they lie in memory, in the surface's own order.
    const DWORD rowBytes = (inBits * DWORD(w) + 7) / 8;
    for (LONG y = 0; y < h; ++y) std::memcpy(rows + size_t(y) * stride, scan0 + ptrdiff_t(y) * pattern->lDelta, rowBytes);
    head.flags = kPatternTopDown;  // row y of the surface is stored as row y
    if (entries) std::memcpy(p + head.xlateOffset, pxlo->pulXlate, 4 * size_t(entries));
  } else {
    for (LONG y = 0; y < h; ++y) {
      const BYTE* in = scan0 + ptrdiff_t(y) * pattern->lDelta;
      BYTE* out = rows + size_t(y) * stride;
      for (LONG x = 0; x < w; ++x) {
        ULONG v = 0;
        if (inBits == 16) v = ULONG(in[2 * x]) | ULONG(in[2 * x + 1]) << 8;
        else if (inBits == 24) v = ULONG(in[3 * x]) | ULONG(in[3 * x + 1]) << 8 | ULONG(in[3 * x + 2]) << 16;
        else std::memcpy(&v, in + 4 * x, 4);
        const ULONG c = pxlo ? XLATEOBJ_iXlate(pxlo, v) : v;
        if (grey) {
          const BYTE g = GreyOf(c);
          out[x] = printBlack && g != 255 ? 0 : g;
        } else {
          out[3 * x] = BYTE(c), out[3 * x + 1] = BYTE(c >> 8), out[3 * x + 2] = BYTE(c >> 16);
        }
      }
    }
    head.flags = grey ? kPatternTopDown | kPatternGrey : kPatternTopDown;
  }
  std::memcpy(p, &head, sizeof(head));
  pbo->pvRbrush = p;
  return TRUE;
}

}  // namespace

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
  if (!PdevOfSurface(psoTarget)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  RealizedBrush head{};
  head.valid = 1;
  head.patternId = -2;
  head.cellWidth = head.cellHeight = 16;
  if (iHatch <= HS_DIAGCROSS) {
    head.kind = kKindHatch;
    head.hatchStyle = kHatchStyleOf[iHatch];
    head.foreground = XlateEntry(pxlo, 1, 0x000000);
    head.background = XlateEntry(pxlo, 0, 0xFFFFFF);
    head.cellWidth = head.cellHeight = 32;
  } else if (psoPattern) {
    return RealizePatternBrush(PdevOfSurface(psoTarget), pbo, psoPattern, pxlo, head);
  } else {
    head.foreground = XlateEntry(pxlo, 0, 0x000000);
    head.background = XlateEntry(pxlo, 1, 0xFFFFFF);
    head.kind = SolidKind(head.foreground);
  }
  head.xlateOffset = sizeof(RealizedBrush);
  void* p = BRUSHOBJ_pvAllocRbrush(pbo, sizeof(RealizedBrush));
  if (!p) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
  std::memcpy(p, &head, sizeof(head));
  pbo->pvRbrush = p;
  return TRUE;
}
