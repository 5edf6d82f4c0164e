// Text output: DrvTextOut turns a text run into PCL XL text with a resident
// font of the printer that the settings' substitution table puts in place
// of the run's TrueType face, or with a font the core downloads into the
// printer first (a TrueType font as outlines from its file, or, for vertical
// and PostScript-outline faces and when the settings ask for it, as bitmaps
// of the engine's glyphs): the brush and
// raster operation, the character attributes (size, scale, angle,
// emboldening, shear), the font selection, the cursor, the codes and the
// spacing of the glyphs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "drv_internal.h"
#include "xl_encoder.h"
#include "xl_font.h"

namespace {

// A font transform element times the units per em, in whole units: the
// product in 24.8 fixed point shifted right by 8 (so -0.5 gives -1).
LONG Scaled(FLOATL e, LONG unitsPerEm) { return static_cast<LONG>(std::lround(double(e) * unitsPerEm * 256.0)) >> 8; }

// (0, -units per em) through the transform, in 28.4 fixed point.
void UpVector(const XFORML& xf, LONG unitsPerEm, LONG* x, LONG* y) {
  *x = static_cast<LONG>(std::lround(-double(unitsPerEm) * xf.eM21 * 16.0));
  *y = static_cast<LONG>(std::lround(-double(unitsPerEm) * xf.eM22 * 16.0));
}

// 1000 x sine and cosine of a tenth of a degree, truncated toward zero.
LONG Sin1000(LONG tenths) { return static_cast<LONG>(std::trunc(1000.0 * std::sin(tenths * M_PI / 1800.0))); }
LONG Cos1000(LONG tenths) { return static_cast<LONG>(std::trunc(1000.0 * std::cos(tenths * M_PI / 1800.0))); }

// The family name in 8-bit text: code page 1252 for Western fonts, 932 for
// Shift-JIS ones, the ANSI code page for the others.
void FamilyName(const IFIMETRICS* ifi, CHAR out[64]) {
  std::memset(out, 0, 64);
  if (!ifi || ifi->dpwszFamilyName <= 0) return;
  const auto* w = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
  int n = 0;
  while (n < 63 && w[n]) ++n;
  const UINT cp = ifi->jWinCharSet == 0 ? 1252 : ifi->jWinCharSet == 128 ? 932 : CP_ACP;
  WideCharToMultiByte(cp, 0, w, n, out, 63, nullptr, nullptr);
  out[63] = 0;
}

// The raster operation of text and of its rectangles.
void SelectTextRop(RenderPdev* pdev, BYTE rop3) {
  const RenderModelData* m = RenderModel();
  if (m && m->xlClass == 2 && pdev->ignoreInk && PdevOemdev(pdev).WmkInfo.bBkGrnd)
    XL_SetROP(pdev, 168);
  else
    XL_SelectRop3(pdev, rop3);
}

// A background or extra rectangle filled with its brush.
void FillTextRectangle(RenderPdev* pdev, const RECTL& r, BRUSHOBJ* brush, BYTE rop3) {
  XL_SelectBrush(pdev, IsBrushUsable(brush) ? brush : nullptr, 1);
  SelectTextRop(pdev, rop3);
  XL_SelectPen(pdev, nullptr, nullptr, 1);
  XL_SetFillMode(pdev, 1);
  auto s16 = [](LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); };
  XL_Rectangle(pdev, s16(r.left), s16(r.top), s16(r.right), s16(r.bottom));
}

std::vector<GLYPHPOS> GlyphsOf(STROBJ* pstro) {
  std::vector<GLYPHPOS> glyphs;
  if (pstro->pgp) return std::vector<GLYPHPOS>(pstro->pgp, pstro->pgp + pstro->cGlyphs);
  STROBJ_vEnumStart(pstro);
  bool more = true;
  while (more) {
    ULONG c = 0;
    GLYPHPOS* p = nullptr;
    more = STROBJ_bEnum(pstro, &c, &p) != FALSE;
    if (!p) break;
    glyphs.insert(glyphs.end(), p, p + c);
  }
  return glyphs;
}

}  // namespace

WORD GetCharSizeFromXform(const XFORML& xf, LONG unitsPerEm) {
  LONG x, y;
  UpVector(xf, unitsPerEm, &x, &y);
  const LONG e = IntHypot(x, y) >> 4;
  return static_cast<WORD>(std::min<LONG>(std::labs(e), 0xFFFF));
}

WORD GetTextAngleFromXform(const XFORML& xf, LONG unitsPerEm) {
  LONG x, y;
  UpVector(xf, unitsPerEm, &x, &y);
  if (y == 0) return 270;
  LONG t = static_cast<LONG>(int64_t(x) * 10000 / y);
  int k = 0;
  if (t > 10000) t = 100000000 / t, k = 1;
  else if (t < -10000) t = 100000000 / t, k = -1;
  // The arctangent of t / 10000 by its continued fraction, in 1/10000 rad.
  int64_t g = 0;
  for (int64_t n = 8; n >= 1; --n) g = n * n * int64_t(t) * t / (g + n * 20000 + 10000);
  const LONG h = static_cast<LONG>(int64_t(t) * 10000 / (g + 10000));
  LONG d = k >= 0 ? h : -15707 - h;
  d /= 174;
  if (k > 0) d = 90 - d;
  if (k < 0) {
    d += (x > 0 && y < 0) ? 360 : 180;
  } else if (x > 0 && y > 0) {
    d += 180;
  } else if (x > 0 && y < 0) {
    d += 360;
  } else if (x < 0 && y > 0) {
    d += 180;
  }
  return static_cast<WORD>(((d % 360) + 360) % 360);
}

std::vector<SHORT> BuildTextSpacing(FONTOBJ* pfo, STROBJ* pstro, WORD angle) {
  const std::vector<GLYPHPOS> glyphs = GlyphsOf(pstro);
  const size_t n = glyphs.size();
  std::vector<SHORT> out(2 * n, 0);
  if (n == 0) return {};
  constexpr FLONG kFixedPitchFlags = SO_ZERO_BEARINGS | SO_CHAR_INC_EQUAL_BM_BASE | SO_MAXEXT_EQUAL_BM_SIDE;
  auto s16 = [](LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); };
  for (size_t i = 0; i + 1 < n; ++i) {
    if ((pstro->flAccel & kFixedPitchFlags) == kFixedPitchFlags) {
      HGLYPH hg = glyphs[i].hg;
      GLYPHDATA* gd = nullptr;
      LONG g = 0;
      if (FONTOBJ_cGetGlyphs(pfo, FO_HGLYPHS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) == 1 && gd) g = gd->fxD >> 4;
      if (g == 0) continue;
      LONG a = LONG(angle) * 10;
      if (a > 3600) a %= 3600;
      LONG x = g * std::labs(Cos1000(a)) / 1000, y = g * std::labs(Sin1000(a)) / 1000;
      if (angle >= 90 && angle <= 270) x = -x;
      if (angle <= 180) y = -y;
      out[i] = s16(x);
      out[n + i] = s16(y);
    } else {
      out[i] = s16(glyphs[i + 1].ptl.x - glyphs[i].ptl.x);
      out[n + i] = s16(glyphs[i + 1].ptl.y - glyphs[i].ptl.y);
    }
  }
  return out;
}

BOOL RenderTextOut(RenderPdev* pdev, SURFOBJ*, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra,
                   RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL*, MIX mix) {
  if (!pstro || !pfo) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
  DWORD identity = pfo->iUniq + STROBJ_dwGetCodePage(pstro);
  const bool postScript = (pfo->flFontType & FO_POSTSCRIPT) || (ifi && (ifi->flInfo & FM_INFO_TECH_TYPE1));
  if (!SelectClip(pdev, pco)) return FALSE;

  if (extra) FillTextRectangle(pdev, *extra, fore, ForegroundRop3(mix));
  if (opaque) FillTextRectangle(pdev, *opaque, back, BackgroundRop3(mix));
  XL_SelectBrush(pdev, IsBrushUsable(fore) ? fore : nullptr, 3);
  SelectTextRop(pdev, 252);
  XL_SelectPen(pdev, nullptr, nullptr, 3);
  XL_SetFillMode(pdev, 1);

  // A device font by face (A), a TrueType face, which a device font may
  // replace (B), or a PostScript-outline face (C); raster and vector fonts
  // draw nothing.
  const DeviceFontRecord* device = nullptr;
  INT deviceIndex = -1;
  if ((pfo->flFontType & FO_TYPE_DEVICE) && pfo->iFace >= 1) {
    device = DeviceFont(pdev, pfo->iFace - 1);
    if (!device || !device->ifi) return TRUE;
    deviceIndex = static_cast<INT>(pfo->iFace - 1);
    ifi = device->ifi;
    identity = pfo->iUniq;
  }
  const bool trueType = !device && (pfo->flFontType & FO_TYPE_TRUETYPE) && !postScript;
  if ((!device && !trueType && !postScript) || !ifi) return TRUE;
  DWORD style = 0;
  const bool simBold = pfo->flFontType & FO_SIM_BOLD, simItalic = pfo->flFontType & FO_SIM_ITALIC;
  if (trueType) style = simBold && simItalic ? 4 : simItalic ? 2 : simBold ? 1 : 0;
  const bool selBold = ifi->fsSelection & FM_SEL_BOLD, selItalic = ifi->fsSelection & FM_SEL_ITALIC;
  const DWORD selectionStyle = trueType ? (selBold && selItalic ? 4 : selItalic ? 2 : selBold ? 1 : 0) : 0;
  CHAR family[64];
  FamilyName(ifi, family);
  const bool vertical = family[0] == '@';
  if (trueType) {
    deviceIndex = SubstituteDeviceFont(pdev, pstro, pfo, ifi, family);
    if (deviceIndex >= 0) device = DeviceFont(pdev, static_cast<ULONG>(deviceIndex));
  }
  // The metrics the transform is taken in: the device font's when one
  // replaces the run's font; the character size keeps the run's own.
  const IFIMETRICS* chosen = device ? device->ifi : ifi;
  const LONG upem = chosen->fwdUnitsPerEm > 0 ? chosen->fwdUnitsPerEm : 2048;
  const LONG runUpem = ifi->fwdUnitsPerEm > 0 ? ifi->fwdUnitsPerEm : 2048;

  XFORML xf{};
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
  const bool haveXform = pxo && XFORMOBJ_iGetXform(pxo, &xf) != 0xFFFFFFFFu;
  LONG a11 = 0, a12 = 0, a21 = 0, a22 = 0;
  WORD angle = 0;
  if (haveXform) {
    a11 = Scaled(xf.eM11, upem), a12 = Scaled(xf.eM12, upem), a21 = Scaled(xf.eM21, upem), a22 = Scaled(xf.eM22, upem);
    auto zeroish = [](LONG a, LONG b) { return (a == 0 && b == 0) || (a == -1 && b == -1); };
    if (zeroish(a11, a22)) angle = a12 > 0 ? 270 : 90;
    else if (zeroish(a12, a21)) angle = a11 > 0 ? 0 : 180;
    else angle = GetTextAngleFromXform(xf, runUpem);
  }
  XL_NewPath(pdev);

  bool bitmap = false;
  std::vector<WORD> codes;
  CHAR name[64] = {};
  if (!device) {
    bitmap = PdevOemdev(pdev).nFontDownLoad == 2 || vertical || postScript;
    if (vertical || postScript) {
      XL_SetCharBoldValue(pdev, 0);
      XL_SetCharShear(pdev, 0, 0);
      XL_SetCharScale(pdev, 1.0f, 1.0f);
      XL_SetCharAngle(pdev, 0);
    }
    const bool bitmapAsked = bitmap;
    if (!DownloadRunFont(pdev, pstro, pfo, family, identity, selectionStyle, &bitmap, &codes, name)) return TRUE;
    if (bitmap && !bitmapAsked) {
      // The outlines could not be sent: the glyph bitmaps carry the face as
      // drawn, so the character attributes go back to plain.
      XL_SetCharBoldValue(pdev, 0);
      XL_SetCharShear(pdev, 0, 0);
      XL_SetCharScale(pdev, 1.0f, 1.0f);
    }
  } else if (vertical) {
    name[0] = '@';
    std::memcpy(name + 1, device->name, 15);
  } else {
    std::memcpy(name, device->name, 16);
  }
  if (!haveXform) return TRUE;

  if (!bitmap) {
    bool bold, italic;
    if (device) {
      const INT variant = deviceIndex % 4;
      bold = (variant == 1 || variant == 3) && device->bold;
      italic = (variant == 2 || variant == 3) && device->italic;
    } else {
      bold = style == 1 || style == 4;
      italic = style == 2 || style == 4;
    }
    if (bold) {
      if (angle != 0) XL_SetCharAngle(pdev, 0);
      XL_SetCharBoldValue(pdev, 0.015f);
    } else {
      XL_SetCharBoldValue(pdev, 0);
    }
    if (italic) {
      if (angle != 0) XL_SetCharAngle(pdev, 0);
      XL_SetCharShear(pdev, 0.31623f, 0);
    } else {
      XL_SetCharShear(pdev, 0, 0);
    }
    FLOAT ratio = 0;
    if (a11 != 0 && a22 != 0) ratio = FLOAT(a11) / FLOAT(a22);
    else if (a21 != 0) ratio = FLOAT(std::labs(a12)) / FLOAT(std::labs(a21));
    if (ratio != 0) XL_SetCharScale(pdev, ratio, 1.0f);
  }
  XL_SetCharAngle(pdev, static_cast<SHORT>(bitmap && !device ? 0 : angle));

  XLStateCache& c = pdev->xl;
  if (!(identity == c.fontSelection && pfo->iUniq != 0 && std::strncmp(name, c.fontName, 64) == 0)) {
    XLFontRecord font{};
    std::memcpy(font.name, name, 64);
    font.charSize = std::max<WORD>(1, GetCharSizeFromXform(xf, runUpem));
    font.symbolSet = device ? device->symbolSet : 0;
    XL_SetFont(pdev, &font);
    std::memcpy(c.fontName, name, 64);
  }
  c.fontSelection = identity;

  const std::vector<GLYPHPOS> glyphs = GlyphsOf(pstro);
  if (glyphs.empty()) return TRUE;
  XL_SetCursor(pdev, glyphs[0].ptl.x, glyphs[0].ptl.y);
  const std::vector<SHORT> spacing = BuildTextSpacing(pfo, pstro, angle);
  if (spacing.empty()) return TRUE;
  const DWORD n = static_cast<DWORD>(glyphs.size());
  DWORD blank = (pstro->flAccel & SO_GLYPHINDEX_TEXT) ? kTextGlyphIndex : 0;
  std::vector<BYTE> bytes;
  if (device) {
    bool doubleByte = false;
    if (!DeviceFontCodes(chosen, pstro->pwszOrg, n, &bytes, &codes, &doubleByte)) return TRUE;
    if (doubleByte) blank |= kTextDoubleByteBlank;
  }
  if (bytes.size() != n && codes.size() != n) return TRUE;
  const bool sixteen = bytes.size() != n;
  const void* data = sixteen ? static_cast<const void*>(codes.data()) : bytes.data();
  XL_Text(pdev, sixteen, blank, data, n, spacing.data(), spacing.data() + n);
  // The run's area counts as inked for the blank-page test.
  if (BlankRatioConditions(pdev) && !pdev->brushIsWhite &&
      TextHasInk(sixteen, (blank & kTextGlyphIndex) != 0, (blank & kTextDoubleByteBlank) != 0, data, n)) {
    RECTL r = pstro->rclBkGround;
    if (pco && pco->iDComplexity != DC_TRIVIAL) {
      r = {std::max(r.left, pco->rclBounds.left), std::max(r.top, pco->rclBounds.top),
           std::min(r.right, pco->rclBounds.right), std::min(r.bottom, pco->rclBounds.bottom)};
    }
    if (r.left < r.right && r.top < r.bottom) AddInkedRect(pdev, r);
  }
  return XL_OutputIntact(pdev) ? TRUE : FALSE;
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
                BRUSHOBJ* back, POINTL* origin, MIX mix) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return EngTextOut(pso, pstro, pfo, pco, extra, opaque, fore, back, origin, mix);
  if (!DrawingAllowed(pdev)) return TRUE;
  return RenderTextOut(pdev, pso, pstro, pfo, pco, extra, opaque, fore, back, origin, mix);
}
