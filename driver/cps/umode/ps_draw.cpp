/*
 * Turns GDI glyph outlines into PostScript paths and uses them to draw watermarks and tab
 * captions. DrawWatermarkText and DrawTabText each build a font, keep it selected in the device
 * context while text is measured and drawn, then restore the old one. Both end in
 * DrawTextOutlines, which places glyph origins and hands each outline to DrawGlyphOutlinePath. The
 * output uses short operators such as M, I, K, Lw and the : ; pair, which the surrounding
 * PostScript must define. Page y grows downward, while outline y grows upward.
 */
#include "ps_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "face_lookup.h"

namespace {

void Line(PsOut& out, const char* fmt, int a, int b) { out.Format(128, fmt, a, b); }

// Takes the whole part of a fixed-point number and drops its fraction, so outline points land on
// whole pixels.
int Fix(const FIXED& f) { return f.value; }

}  // namespace

void PsWriteM(PsOut& out, int x, int y) { Line(out, "%d %d M\n", x, y); }
void PsWriteI(PsOut& out, int x, int y) { Line(out, "%d %d I\n", x, y); }
void PsWriteLw(PsOut& out, int w) { out.Format(128, "%d Lw\n", w); }
void PsWriteK(PsOut& out) { out.Text("K\n"); }
void PsWriteRectFill(PsOut& out, int x, int y, int w, int h) { out.Format(128, "%d %d %d %d rectfill\n", x, y, w, h); }
void PsWriteTranslate(PsOut& out, int x, int y) { Line(out, "%d %d translate\n", x, y); }
// Prints "1.00 1.00 1.00 setrgbcolor"; building the numbers from integers keeps the decimal point
// independent of the locale.
void PsWriteWhiteColor(PsOut& out) {
  out.Format(128, "%d.%02d %d.%02d %d.%02d setrgbcolor\n", 1, 0, 1, 0, 1, 0);
}
void PsWriteLc(PsOut& out, int cap) { out.Format(128, "%d Lc\n", cap); }
void PsWriteLj(PsOut& out, int join) { out.Format(128, "%d Lj\n", join); }

// Walks the GGO_NATIVE buffer: one header per contour, then line or spline records up to the
// header's cb bytes. Only the contour's start is absolute; everything after it is written relative
// to the pen, so ox and oy appear just once per contour.
int DrawGlyphOutlinePath(PsOut& out, const BYTE* buf, DWORD size, int ox, int oy, int lineWidth) {
  // N starts an empty path, and -rc is defined here because the curves below need it; ld must
  // already exist.
  out.Text("N /-rc/rcurveto ld\n");
  PsWriteLw(out, lineWidth);
  PsWriteLj(out, 0);
  PsWriteLc(out, 0);
  DWORD pos = 0;
  while (pos + sizeof(TTPOLYGONHEADER) <= size) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, buf + pos, sizeof h);
    // A cb smaller than the header could stop the walk from advancing, and one beyond the buffer
    // would read past its end, so either ends the loop.
    if (h.cb < sizeof h || pos + h.cb > size) break;
    int curX = Fix(h.pfxStart.x), curY = Fix(h.pfxStart.y);
    PsWriteM(out, ox + curX, oy - curY);
    DWORD r = pos + sizeof h;
    const DWORD end = pos + h.cb;
    while (r + 4 <= end) {
      WORD type, count;
      std::memcpy(&type, buf + r, 2);
      std::memcpy(&count, buf + r + 2, 2);
      const DWORD bytes = 4 + DWORD(count) * sizeof(POINTFX);
      if (r + bytes > end) break;
      std::vector<std::pair<int, int>> pts(count);
      for (WORD i = 0; i < count; ++i) {
        POINTFX p;
        std::memcpy(&p, buf + r + 4 + i * sizeof(POINTFX), sizeof p);
        pts[i] = {Fix(p.x), -Fix(p.y)};
      }
      // curX and curY keep the outline's upward y, while sx, sy and the points use the page's
      // downward y, hence the sign change here and again after the record.
      int sx = curX, sy = -curY;
      if (type == TT_PRIM_LINE) {
        for (const auto& p : pts) {
          out.Format(128, "%d %d -\n", p.first - sx, p.second - sy);
          sx = p.first;
          sy = p.second;
        }
      } else if (count >= 2) {
        // The points are quadratic controls, except the last, which ends the curve. Between two
        // controls the curve passes through their midpoint. Each piece is raised to a cubic with
        // c1 = start/3 + 2a/3 and c2 = 2a/3 + end/3. With start 0, a 30 and b 60 as the last
        // point, this gives 20, 40 and 60; if b is another control, the end is 45 and c2 is 35.
        for (int i = 0; i + 1 < count; ++i) {
          const auto& a = pts[i];
          const auto& b = pts[i + 1];
          int c1x = (2 * a.first) / 3 + sx / 3, c1y = (2 * a.second) / 3 + sy / 3;
          int c2x, c2y, ex, ey;
          if (i < count - 2) {
            c2x = (a.first + b.first) / 6 + (2 * a.first) / 3;
            c2y = (a.second + b.second) / 6 + (2 * a.second) / 3;
            ex = (a.first + b.first) / 2;
            ey = (a.second + b.second) / 2;
          } else {
            c2x = (2 * a.first) / 3 + b.first / 3;
            c2y = (2 * a.second) / 3 + b.second / 3;
            ex = b.first;
            ey = b.second;
          }
          // rcurveto measures all three points from the start of the curve, not from one another,
          // so sx and sy may change only after this line.
          out.Format(128, "%d %d %d %d %d %d -rc\n", c1x - sx, c1y - sy, c2x - sx, c2y - sy, ex - sx, ey - sy);
          sx = ex;
          sy = ey;
        }
      }
      curX = sx;
      curY = -sy;
      r += bytes;
      // With no room for another record header, this was the contour's last record, so the contour
      // is closed; otherwise the next record goes on from curX and curY.
      if (r + 4 > end) out.Text("C\n");
    }
    pos = end;
  }
  if (size) {
    // Stroking consumes the path, so it happens inside a saved graphics state; after the restore
    // the same path is still there to be filled.
    out.Text("\n:\n");
    out.Text("K\n");
    out.Text("\n;\n");
    out.Text("L\n");
  }
  return 1;
}

// Advances along an unrotated baseline and turns each glyph origin about (x, y). The glyph shapes
// are not turned here: the font selected in dc must carry the same angle as its escapement. Stops
// at count or at a NUL. Returns 0 when a character width cannot be read, leaving the glyphs
// already written in the output.
int DrawTextOutlines(PsOut& out, HDC dc, const WCHAR* text, int count, int angle, int x, int y, int lineWidth) {
  // FIXED stores the fraction first, so {0, 1} is 1.0 and outlines come back unscaled.
  static const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  int advance = 0;
  for (int i = 0; i < count && text[i]; ++i) {
    const WCHAR c = text[i];
    // Spaces and control characters draw nothing but still move the pen below.
    if (c > 32) {
      int gx, gy;
      RotatePointDegrees(x, y, angle, x + advance, y, &gx, &gy);
      GLYPHMETRICS gm{};
      // The call without a buffer returns the size needed. A glyph with an error or an empty
      // outline is skipped, yet its width still counts.
      const DWORD need = GetGlyphOutlineW(dc, c, GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
      if (need != GDI_ERROR && need > 0) {
        std::vector<BYTE> buf(need);
        if (GetGlyphOutlineW(dc, c, GGO_NATIVE, &gm, need, buf.data(), &kIdentity) != GDI_ERROR)
          DrawGlyphOutlinePath(out, buf.data(), need, gx, gy, lineWidth);
      }
    }
    ABC abc{};
    if (!GetCharABCWidthsW(dc, c, c, &abc)) return 0;
    // The A and C parts are signed and may be negative where a glyph overhangs its neighbours.
    advance += abc.abcA + int(abc.abcB) + abc.abcC;
  }
  return 1;
}

// Turns the starting point about (cx, cy); DrawTextOutlines then turns the baseline about that
// point, so together the whole line rotates rigidly around the centre.
int DrawRotatedTextOutlines(PsOut& out, HDC dc, const WCHAR* text, int angle, int x, int y, int cx, int cy,
                            int lineWidth) {
  int sx, sy;
  RotatePointDegrees(cx, cy, angle, x, y, &sx, &sy);
  int n = 0;
  while (text[n]) ++n;
  return DrawTextOutlines(out, dc, text, n, angle, sx, sy, lineWidth);
}

// Approximates the ellipse by one straight segment per degree; the point at 360 repeats the first
// and closes it. The horizontal radius is at least the vertical one, so for a 50 by 100 text both
// are 75.
int DrawEllipseFrame(PsOut& out, int cx, int cy, int tw, int th, int angle, int lineWidth) {
  const int rx = std::max(int(tw * 0.75), int(th * 0.75));
  const int ry = int(th * 0.75);
  PsWriteLw(out, lineWidth);
  PsWriteLc(out, 1);
  PsWriteLj(out, 1);
  for (int t = 0; t <= 360; ++t) {
    // The cosine is cut to ten-thousandths first and the product is taken in 64 bits, so large
    // radii do not overflow. At t = 0 the cosine is -1, which starts the path at the left end.
    const int px = cx + int(INT64(rx) * (CosMillionths(t - 180) / 100) / 10000);
    const int py = cy + int(INT64(ry) * (SinMillionths(t - 180) / 100) / 10000);
    int x, y;
    RotatePointDegrees(cx, cy, angle, px, py, &x, &y);
    if (t == 0) PsWriteM(out, x, y);
    else PsWriteI(out, x, y);
  }
  PsWriteK(out);
  return 1;
}

int DrawRectangleFrame(PsOut& out, int cx, int cy, int tw, int th, int angle, int lineWidth) {
  const int hw = std::max(int(tw * 0.75), int(th * 0.75));
  const int hh = int(th * 0.75);
  // The fifth corner repeats the first because K strokes the path without closing it; round caps
  // and joins cover the seam.
  const int corners[5][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}, {-hw, hh}};
  PsWriteLw(out, lineWidth);
  PsWriteLc(out, 1);
  PsWriteLj(out, 1);
  for (int i = 0; i < 5; ++i) {
    int x, y;
    RotatePointDegrees(cx, cy, angle, cx + corners[i][0], cy + corners[i][1], &x, &y);
    if (i == 0) PsWriteM(out, x, y);
    else PsWriteI(out, x, y);
  }
  PsWriteK(out);
  return 1;
}

namespace {

struct ItemText {
  const WCHAR* text;
  int width, height, descent;
  int style, angle, frame, frameWidth;
  bool simulatedBold;
};

int DrawWatermarkItem(PsOut& out, HDC dc, int x, int y, const ItemText& t) {
  // When the face has no bold of its own, the outlines are stroked at 2% of the ascent: height 120
  // and descent 20 give 2 pixels. Width 0 is PostScript's thinnest line.
  const int o = t.simulatedBold && (t.style == 3 || t.style == 4) ? (t.height - t.descent) * 2 / 100 : 0;
  // (x, y) is the centre of the text cell. With height 100 and descent 20 the baseline lies 30
  // below it, so the cell reaches from 50 above to 50 below.
  if (!DrawRotatedTextOutlines(out, dc, t.text, t.angle, x - t.width / 2, y + t.height / 2 - t.descent, x, y, o))
    return 0;
  if (t.frame == 2) DrawEllipseFrame(out, x, y, t.width, t.height, t.angle, t.frameWidth);
  else if (t.frame == 3) DrawRectangleFrame(out, x, y, t.width, t.height, t.angle, t.frameWidth);
  return 1;
}

// Sizes a tile from the rotated bounding box of one item and repeats the item across the page. The
// first item that fails stops the tiling and returns 0.
int DrawWatermarkTiled(PsOut& out, HDC dc, int resoH, int resoV, const ItemText& t, int offX, int offY, int pageW,
                       int pageH) {
  int u, v;
  if (t.frame == 2 || t.frame == 3) {
    u = int((t.width + t.frameWidth / 2) * 0.75);
    v = int((t.height + t.frameWidth / 2) * 0.75);
  } else {
    u = t.width / 2;
    v = t.height / 2;
  }
  const int hw = std::max(u, v), hh = v;
  int xs[4], ys[4];
  const int cs[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  for (int i = 0; i < 4; ++i) RotatePointDegrees(0, 0, t.angle, cs[i][0], cs[i][1], &xs[i], &ys[i]);
  // Corners 0 and 2, and 1 and 3, are opposite, so the longer projected diagonal is the box's
  // extent. A gap of about a sixth of an inch is added on each side: half width 300 at angle 0 and
  // 600 dpi gives 600 + 200 = 800.
  int tileW = std::max(std::abs(xs[0] - xs[2]), std::abs(xs[1] - xs[3])) + 2 * int(resoH * 0.167 + 0.5);
  int tileH = std::max(std::abs(ys[0] - ys[2]), std::abs(ys[1] - ys[3])) + 2 * int(resoV * 0.167 + 0.5);
  if (tileW <= 0 || tileH <= 0) return 0;
  // Offsets are percentages of a tile from the page centre, positive y upward. The remainder moves
  // the first centre into the range above -tileH up to 0, so the page's top edge is covered. With
  // pageH 6600, tileH 350 and no offset, 3650 % 350 is 150, which becomes -200.
  int y0 = (pageH / 2 - tileH * offY / 100 + tileH) % tileH;
  if (y0 > 0) y0 -= tileH;
  int x0 = (pageW / 2 + tileW * offX / 100 + tileW) % tileW;
  if (x0 > 0) x0 -= tileW;
  for (int y = y0; y - tileH / 2 < pageH; y += tileH)
    for (int x = x0; x - tileW / 2 < pageW; x += tileW)
      if (!DrawWatermarkItem(out, dc, x, y, t)) return 0;
  return 1;
}

}  // namespace

int DrawWatermarkText(PsOut& out, HDC dc, const OEMDEV* s, int pageW, int pageH) {
  const auto& w = s->WmkInfo;
  LOGFONTW lf{};
  const bool italic = w.nStyle == 2 || w.nStyle == 4;
  if (!GetLogFontByFaceName(dc, nullptr, w.szFontName, italic, &lf)) return 0;
  const int resoH = s->nResoH > 0 ? s->nResoH : 600, resoV = s->nResoV > 0 ? s->nResoV : 600;
  // A negative height asks for the character height rather than the cell height; 48 points at 600
  // dpi gives -400.
  lf.lfHeight = -MulDiv(w.wSize, resoV, 72);
  lf.lfWidth = 0;
  lf.lfEscapement = lf.lfOrientation = w.nAngle * 10;
  lf.lfItalic = italic ? 1 : 0;
  bool simulatedBold = false;
  HFONT font = nullptr;
  // Styles 3 and 4 are the bold ones. Both weights are created and their font boxes compared:
  // equal boxes, or a failed measurement, mean no distinct bold was found, so the normal font is
  // kept and thickened by stroking.
  if (w.nStyle == 3 || w.nStyle == 4) {
    lf.lfWeight = FW_NORMAL;
    HFONT normal = CreateFontIndirectW(&lf);
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    RECT boxNormal{}, boxBold{};
    bool measured = false;
    if (normal && bold) {
      OUTLINETEXTMETRICW otm{};
      HGDIOBJ old = SelectObject(dc, normal);
      const bool a = GetOutlineTextMetricsW(dc, sizeof otm, &otm) != 0;
      boxNormal = otm.otmrcFontBox;
      SelectObject(dc, bold);
      const bool b = GetOutlineTextMetricsW(dc, sizeof otm, &otm) != 0;
      boxBold = otm.otmrcFontBox;
      // Neither font may stay selected, since one of them is deleted below.
      SelectObject(dc, old);
      measured = a && b;
    }
    const bool differ = measured && std::memcmp(&boxNormal, &boxBold, sizeof boxNormal) != 0;
    if (differ) {
      font = bold;
      if (normal) DeleteObject(normal);
    } else {
      // This may be null when creation failed; the check after the branches then returns 0.
      font = normal;
      if (bold) DeleteObject(bold);
      simulatedBold = true;
    }
  } else {
    lf.lfWeight = FW_NORMAL;
    font = CreateFontIndirectW(&lf);
  }
  if (!font) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  int len = 0;
  while (len < 129 && w.szWmkStr[len]) ++len;
  SIZE ext{};
  GetTextExtentPoint32W(dc, w.szWmkStr, len, &ext);
  // At most 129 characters go into 130 zeroed units, so the terminator that
  // DrawRotatedTextOutlines counts up to is present.
  WCHAR text[130] = {};
  std::memcpy(text, w.szWmkStr, len * sizeof(WCHAR));
  ItemText t{text, int(ext.cx), int(tm.tmHeight), int(tm.tmDescent), w.nStyle, w.nAngle, w.wFrame,
             int(resoH * 0.00167 * w.wSize + 0.5), simulatedBold};
  int r;
  if (w.bMultiStamp) {
    r = DrawWatermarkTiled(out, dc, resoH, resoV, t, w.ptWmkPos.x, w.ptWmkPos.y, pageW, pageH);
  } else {
    // Offsets are percentages of half the page: with pageW 5100, 50 gives 2550 + 1275 = 3825.
    // Positive y moves the text up.
    const int x = pageW / 2 + w.ptWmkPos.x * (pageW / 2) / 100;
    const int y = pageH / 2 - w.ptWmkPos.y * (pageH / 2) / 100;
    r = DrawWatermarkItem(out, dc, x, y, t);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  return r;
}

namespace {

// Caption fields of a 574-byte list row, where the settings model stores
// them (TabText.nOrient, .nPositionV, .nPositionH, .szFontName, .nStyle,
// .dwSize of the settings file).
constexpr DWORD kRowCaptionText = 86;  // 193 UTF-16 characters
constexpr DWORD kRowCaptionUnits = 193;
constexpr DWORD kRowDirection = 476;
constexpr DWORD kRowAlignV = 480;
constexpr DWORD kRowAlignH = 484;
constexpr DWORD kRowFace = 488;  // 32 UTF-16 characters
constexpr DWORD kRowFaceUnits = 32;
constexpr DWORD kRowStyle = 552;
constexpr DWORD kRowSize = 556;
constexpr DWORD kListTabSettings = 46;

// Copies the bytes because a row pointer need not be aligned for a 32-bit read.
INT32 ReadInt(const BYTE* p) {
  INT32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The job's resolutions, 600 dpi where the settings carry none.
int ResoH(const OEMDEV* s) { return s->nResoH > 0 ? s->nResoH : 600; }
int ResoV(const OEMDEV* s) { return s->nResoV > 0 ? s->nResoV : 600; }

// An alignment's share of the free room: half of it for 1 (centre), all of
// it for 2 only when `keepFor2`, all of it for other values only otherwise.
int Aligned(int room, int align, bool keepFor2) {
  // For a room of 100 with keepFor2, alignments 0, 1 and 2 give 0, 50 and 100; without it they
  // give 100, 50 and 0. Content larger than its area makes the room, and so the offset, negative.
  if (align == 1) return room / 2;
  if (align == 2) return keepFor2 ? room : 0;
  return keepFor2 ? 0 : room;
}

}  // namespace

// Copies 36 bytes from offset 46, so the list must hold at least 82 bytes.
TabGeometry ReadTabGeometry(const BYTE* list) {
  TabGeometry g{};
  std::memcpy(&g, list + kListTabSettings, sizeof g);
  return g;
}

// The text and face arrays are each one unit longer than what is copied, and the zeroed struct
// supplies the terminator. The row must reach at least to byte 560.
TabCaption ReadTabCaption(const BYTE* row) {
  TabCaption c{};
  std::memcpy(c.text, row + kRowCaptionText, kRowCaptionUnits * sizeof(WCHAR));
  c.direction = ReadInt(row + kRowDirection);
  c.alignH = ReadInt(row + kRowAlignH);
  c.alignV = ReadInt(row + kRowAlignV);
  std::memcpy(c.face, row + kRowFace, kRowFaceUnits * sizeof(WCHAR));
  c.style = ReadInt(row + kRowStyle);
  c.size = ReadInt(row + kRowSize);
  return c;
}

int DrawTabTextLines(PsOut& out, HDC dc, const OEMDEV* s, int x, int y, const TabGeometry& tab, const WCHAR* text,
                     int alignV, int alignH, bool vertical, bool side, bool d1) {
  // A list without tabs has no tab area (and would divide by zero).
  if (tab.tabsPerSet <= 0) return 0;
  // r1 is the resolution across the text lines and r2 the one along them; a vertical strip swaps
  // the page axes.
  const int r1 = vertical ? ResoH(s) : ResoV(s);
  const int r2 = vertical ? ResoV(s) : ResoH(s);
  const INT64 used = (INT64(tab.tabsPerSet) - 1) * tab.gap + INT64(tab.margin1) + tab.margin2;
  const int areaW = MulDiv(tab.paperWidth - tab.tabWidth, r1, 254);
  // Margins and gaps are millimetres, hence the factor 10. Paper height 2794, five tabs, gap 2 and
  // margins 10 and 12 use 30 mm, leaving 2494 / 5 = 498 tenths per tab, or 1176 pixels at 600 dpi.
  // Despite the names, areaH runs along the lines and areaW across them.
  const int areaH = MulDiv(int((tab.paperHeight - used * 10) / tab.tabsPerSet), r2, 254);
  int blockW, blockH;
  MeasureMultiLineText(dc, text, &blockW, &blockH);
  // Each step of position shifts the block 10 device pixels across the lines, with the sign
  // following the direction.
  const int oy = Aligned(areaW - blockH, alignV, d1) + (d1 ? 10 : -10) * tab.position;
  const int ox = Aligned(areaH - blockW, alignH, !d1);
  const int angle = vertical ? (d1 ? 90 : 270) : (d1 != side ? 180 : 0);
  int running = 0, r = 1;
  for (const auto& line : SplitTextLines(text)) {
    const SIZE e = MeasureTextLine(dc, line);
    // Added before placing the line, so the baseline sits at the line's lower edge; an empty line
    // draws nothing but keeps its height.
    running += int(e.cy);
    if (line.empty()) continue;
    const int c = Aligned(blockW - int(e.cx), alignH, !d1) + ox;
    const int b = running + oy;
    // c runs along the text and b across it. The pair is turned by the same angle as the glyphs,
    // so at 90 degrees the text climbs and c is subtracted from y.
    int dx, dy;
    if (vertical) {
      dx = d1 ? b : -b;
      dy = d1 ? -c : c;
    } else if (d1 == side) {
      dx = c, dy = b;
    } else {
      dx = -c, dy = -b;
    }
    r = DrawTextOutlines(out, dc, line.c_str(), int(line.size()), angle, x + dx, y + dy, 0);
  }
  return r;
}

int DrawTabText(PsOut& out, HDC dc, const OEMDEV* s, int x, int y, int tabType, bool side, const TabGeometry& tab,
                const TabCaption& caption) {
  // These style codes differ from the watermark's: here 3 is bold italic, there 4 is.
  const bool italic = caption.style == 2 || caption.style == 3;
  const bool bold = caption.style == 1 || caption.style == 3;
  WCHAR face[34] = {};
  int faceLen = 0;
  while (faceLen < 32 && caption.face[faceLen]) ++faceLen;
  LOGFONTW lf{};
  bool found = false;
  if (caption.direction == 2 && faceLen < 32) {
    // The vertical form of the face, when the system has one.
    face[0] = u'@';
    std::memcpy(face + 1, caption.face, faceLen * sizeof(WCHAR));
    found = GetLogFontByFaceName(dc, nullptr, face, italic, &lf);
  }
  if (!found) {
    // Removes the "@" name left by a failed attempt before trying the plain one.
    std::memset(face, 0, sizeof face);
    std::memcpy(face, caption.face, faceLen * sizeof(WCHAR));
    found = GetLogFontByFaceName(dc, nullptr, face, italic, &lf);
  }
  if (found) {
    if (bold) lf.lfWeight = FW_BOLD;
  } else {
    // With no match, a bare description carrying only the name, slant and weight leaves the choice
    // of face to the system's font mapper.
    lf = LOGFONTW{};
    // The font's face field keeps its terminator.
    std::memcpy(lf.lfFaceName, face, std::min(faceLen, 31) * sizeof(WCHAR));
    lf.lfItalic = italic ? 1 : 0;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  }
  lf.lfHeight = -(caption.size * ResoV(s) / 72);
  lf.lfWidth = 0;
  // In tenths of a degree, this must agree with the angle DrawTabTextLines uses for glyph origins,
  // such as 1800 with 180; otherwise letters would be turned against their own baseline.
  if (tabType == 2)
    lf.lfEscapement = (caption.direction == 1) == !side ? 1800 : 0;
  else
    lf.lfEscapement = caption.direction == 1 ? 900 : 2700;
  lf.lfOrientation = lf.lfEscapement;
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  const int r = DrawTabTextLines(out, dc, s, x, y, tab, caption.text, caption.alignV, caption.alignH, tabType == 1,
                                 side, caption.direction == 1);
  SelectObject(dc, old);
  DeleteObject(font);
  return r;
}

// Paints inside a saved graphics state so that white does not carry over to later drawing. The
// vertical form ignores side and starts one tab width from x.
void FillTabBackground(PsOut& out, const OEMDEV* s, int x, int y, const TabGeometry& tab, bool vertical, bool side,
                       int strip) {
  const int r1 = vertical ? ResoH(s) : ResoV(s);
  const int r2 = vertical ? ResoV(s) : ResoH(s);
  out.Text("\n:\n");
  PsWriteWhiteColor(out);
  if (!vertical) {
    // With side set the strip starts one tab width from y, otherwise it is measured back from the
    // far edge. Paper width 2000, tab width 127 and strip 255 at 72 dpi give 1619 tenths, or 459
    // pixels.
    const int offset =
        side ? MulDiv(tab.tabWidth, r2, 254) : MulDiv(tab.paperWidth - tab.tabWidth - strip + 1, r2, 254);
    PsWriteRectFill(out, x, y + offset, MulDiv(tab.paperHeight, r1, 254), MulDiv(strip - 1, r2, 254));
  } else {
    PsWriteRectFill(out, x + MulDiv(tab.tabWidth, r1, 254), y, MulDiv(strip - 1, r1, 254),
                    MulDiv(tab.paperHeight, r2, 254));
  }
  out.Text("\n;\n");
}
