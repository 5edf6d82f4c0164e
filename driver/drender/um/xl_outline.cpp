// Text as PCL XL paths (the glyph outlines of a GDI font written as line
// and Bézier paths) and the small conversions of the page marks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drv_internal.h"
#include "stamp_geometry.h"
#include "xl_encoder.h"
#include "xl_marks.h"

DWORD MillionthsToReal32(LONG value) {
  if (value == 0) return 0;
  const DWORD sign = value < 0 ? 0x80000000u : 0;
  const uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
  uint64_t integer = magnitude / 1000000;
  uint64_t rest = magnitude % 1000000;
  // The binary digits, most significant first: the integer part, then up
  // to 32 digits of the fraction, each from doubling the remaining
  // millionths against 500,000.
  std::vector<int> digits;
  for (int i = 63; i >= 0; --i)
    if (!digits.empty() || ((integer >> i) & 1)) digits.push_back(int((integer >> i) & 1));
  const int integerDigits = int(digits.size());
  int leadingZeros = 0;  // fraction digits before the first 1 when the integer part is 0
  for (int i = 0; i < 32 && rest; ++i) {
    const int d = rest >= 500000 ? 1 : 0;
    rest = d ? (rest - 500000) * 2 : rest * 2;
    if (digits.empty() && !d) {
      ++leadingZeros;
      continue;
    }
    digits.push_back(d);
  }
  if (digits.empty()) return sign;  // below 2^-32
  const int exponent = integerDigits > 0 ? integerDigits - 1 : -(leadingZeros + 1);
  DWORD mantissa = 0;
  for (size_t i = 1; i <= 23; ++i) mantissa = (mantissa << 1) | (i < digits.size() ? DWORD(digits[i]) : 0);
  if (digits.size() > 24) ++mantissa;
  DWORD biased = DWORD(exponent + 127);
  if (mantissa >> 23) {  // the rounding carried into the exponent
    mantissa = 0;
    ++biased;
  }
  return sign | (biased << 23) | (mantissa & 0x7FFFFF);
}

int WideToAnsi(const WCHAR* text, int length, char* buffer, int bufferSize, UINT codePage) {
  if (!buffer || bufferSize <= 0) return 0;
  std::memset(buffer, 0, size_t(bufferSize));
  if (!text) return 0;
  const UINT cp = codePage == UINT(-1) ? GetACP() : codePage;
  WideCharToMultiByte(cp, 0, text, length, buffer, bufferSize, nullptr, nullptr);
  buffer[bufferSize - 1] = 0;
  return int(std::strlen(buffer));
}

int AnsiToWide(const char* text, int length, WCHAR* buffer, int bufferBytes) {
  const int units = bufferBytes / 2;
  if (!buffer || units <= 0) return 0;
  std::memset(buffer, 0, size_t(units) * sizeof(WCHAR));
  if (!text) return 0;
  MultiByteToWideChar(CP_ACP, 0, text, length, buffer, units);
  buffer[units - 1] = 0;
  int n = 0;
  while (n < units && buffer[n]) ++n;
  return n;
}

int WindowToViewportX(HDC dc, int length) {
  SIZE window{}, viewport{};
  if (!GetWindowExtEx(dc, &window) || !GetViewportExtEx(dc, &viewport) || window.cx == 0) return length;
  return int(int64_t(length) * viewport.cx / window.cx);
}

namespace {

// The whole units of a fixed-point coordinate.
LONG Whole(const FIXED& f) { return f.value; }

// A relative path record in sbyte points when every delta fits, else
// sint16.
BOOL WriteRelative(RenderPdev* pdev, const std::vector<XLPoint16>& deltas, bool bezier) {
  if (deltas.empty()) return TRUE;
  const bool small = std::all_of(deltas.begin(), deltas.end(), [](const XLPoint16& p) {
    return p.x >= -128 && p.x <= 127 && p.y >= -128 && p.y <= 127;
  });
  const BYTE type = small ? 1 : 3;
  const DWORD n = DWORD(deltas.size());
  return bezier ? XL_BezierRelPath(pdev, n, deltas.data(), type) : XL_LineRelPath(pdev, n, deltas.data(), type);
}

SHORT Clamp16(LONG v) { return SHORT(std::clamp<LONG>(v, -32768, 32767)); }

}  // namespace

BOOL XL_WriteGlyphOutline(RenderPdev* pdev, const BYTE* outline, DWORD size, LONG baseline, LONG x, LONG y) {
  if (!outline) return FALSE;
  bool any = false;
  DWORD pos = 0;
  while (pos + sizeof(TTPOLYGONHEADER) <= size) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, outline + pos, sizeof h);
    if (h.cb < sizeof h || h.cb > size - pos) break;  // a damaged header ends the outline
    const DWORD end = pos + h.cb;
    LONG curX = Whole(h.pfxStart.x), curY = baseline - Whole(h.pfxStart.y);
    XL_SetCursor(pdev, curX + x, curY + y);
    any = true;
    DWORD r = pos + sizeof h;
    while (r + 4 <= end) {
      WORD type, count;
      std::memcpy(&type, outline + r, 2);
      std::memcpy(&count, outline + r + 2, 2);
      const DWORD bytes = 4 + DWORD(count) * sizeof(POINTFX);
      if (count == 0 || bytes > end - r) break;
      std::vector<POINT> pts(count);
      for (WORD i = 0; i < count; ++i) {
        POINTFX p;
        std::memcpy(&p, outline + r + 4 + i * sizeof(POINTFX), sizeof p);
        pts[i] = POINT{Whole(p.x), baseline - Whole(p.y)};
      }
      std::vector<XLPoint16> deltas;
      if (type == TT_PRIM_LINE) {
        for (const POINT& p : pts) {
          deltas.push_back(XLPoint16{Clamp16(p.x - curX), Clamp16(p.y - curY)});
          curX = p.x, curY = p.y;
        }
        WriteRelative(pdev, deltas, false);
      } else if (type == TT_PRIM_QSPLINE && count >= 2) {
        // Between two off-curve points lies the implied on-curve midpoint;
        // each quadratic S-Q-E becomes the cubic S, S + 2(Q-S)/3,
        // E + 2(Q-E)/3, E, its points relative to S.
        for (WORD i = 0; i + 1 < count; ++i) {
          const POINT q = pts[i];
          const POINT e = i + 2 < count ? POINT{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2}
                                        : pts[i + 1];
          const LONG c1x = 2 * (q.x - curX) / 3, c1y = 2 * (q.y - curY) / 3;
          const LONG c2x = e.x - curX + 2 * (q.x - e.x) / 3, c2y = e.y - curY + 2 * (q.y - e.y) / 3;
          deltas.push_back(XLPoint16{Clamp16(c1x), Clamp16(c1y)});
          deltas.push_back(XLPoint16{Clamp16(c2x), Clamp16(c2y)});
          deltas.push_back(XLPoint16{Clamp16(e.x - curX), Clamp16(e.y - curY)});
          curX = e.x, curY = e.y;
        }
        WriteRelative(pdev, deltas, true);
      }
      r += bytes;
    }
    XL_CloseSubPath(pdev);
    pos = end;
  }
  if (!any) return TRUE;
  return XL_PaintPath(pdev);
}

BOOL XL_DrawGlyphOutline(RenderPdev* pdev, HDC dc, WCHAR c, LONG baseline, LONG x, LONG y) {
  static const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  const DWORD need = GetGlyphOutlineW(dc, c, GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
  if (need == GDI_ERROR || need == 0 || need > (1u << 20)) return TRUE;  // no outline: nothing drawn
  std::vector<BYTE> buffer(need);
  if (GetGlyphOutlineW(dc, c, GGO_NATIVE, &gm, need, buffer.data(), &kIdentity) == GDI_ERROR) return TRUE;
  // Each glyph is a path of its own: without a new path, PaintPath would
  // paint again whatever path was current before (an earlier glyph, or the
  // tab frame's rectangle) in the glyph's brush.
  XL_NewPath(pdev);
  return XL_WriteGlyphOutline(pdev, buffer.data(), need, baseline, x, y);
}

BOOL XL_DrawTextOutlines(RenderPdev* pdev, HDC dc, const WCHAR* text, int count, LONG baseline, int angle, LONG x,
                         LONG y) {
  if (!text) return FALSE;
  LONG advance = 0;
  for (int i = 0; i < count && text[i]; ++i) {
    const WCHAR c = text[i];
    ABC abc{};
    if (!GetCharABCWidthsW(dc, c, c, &abc)) return FALSE;
    if (c > u' ') {
      int gx, gy;
      RotatePointDegrees(int(x), int(y), angle, int(x + advance), int(y), &gx, &gy);
      XL_DrawGlyphOutline(pdev, dc, c, baseline, gx, gy);
    }
    advance += WindowToViewportX(dc, abc.abcA + int(abc.abcB) + abc.abcC);
  }
  return TRUE;
}
