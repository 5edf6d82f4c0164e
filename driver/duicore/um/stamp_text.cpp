/*
 * Draws the watermark stamp and the tab-paper texts with GDI on a device context the caller owns.
 * For a watermark, the job's settings become a font, a colour and one shared description of the
 * stamp, which is then drawn once or repeated over the page, text first and frame after. The
 * drawing helpers rely on the font, text colour and baseline alignment already selected in the DC,
 * so those are set before they run. Tab texts take a separate path: a font is built from the page
 * entry, then the lines are measured, placed and written one by one. Watermark coordinates are
 * device pixels, while tab text is laid out in 0.1 mm.
 */
#include "stamp_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_fields.h"
#include "face_lookup.h"
#include "plat/kernel.h"
#include "stamp_geometry.h"

namespace uicore {
namespace {

// What every stamp of one watermark shares.
struct Stamp {
  const WCHAR* text;
  int width;             // text extent, device pixels
  int height, descent;   // text metrics
  bool outlineCapable;   // the bold face differs: the outline styles draw a path
  COLORREF colour;
  // Only the outline styles look at this: the letters are then stroked but not filled.
  bool hollow;
  // Styles 3 and 4 ask for outlines; the angle is in whole degrees; frame 2 is an ellipse, 3 a
  // box, other values draw none; framePen is the frame's line width in pixels.
  int style, angle, frame, framePen;
};

// Stops at max, so a fixed-size field that is filled to the end without a terminator is not read
// past its bounds.
int TextLength(const WCHAR* text, int max) {
  int n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

// One stamp centred at (cx, cy): the text on its baseline, turned about the
// centre, then its frame.
int DrawOneStamp(HDC dc, int cx, int cy, const Stamp& s) {
  // The text cell is centred on (cx, cy) before turning, and y is its baseline, one descent above
  // the cell's bottom. With height 60, descent 12 and cy 300 the baseline is 300 + 30 - 12 = 318.
  const int x = cx - s.width / 2;
  const int y = cy + s.height / 2 - s.descent;
  int ok;
  // Without a distinct bold face the outline styles fall through to plain text. The outline pen is
  // 2% of the height above the baseline, so 150 pixels give 3; below 50 it comes to 0, which
  // DrawOutlinedText raises to 1.
  if ((s.style == 3 || s.style == 4) && s.outlineCapable)
    ok = DrawOutlinedText(dc, s.text, x, y, s.angle, cx, cy, s.colour, s.hollow, (s.height - s.descent) * 2 / 100);
  else
    ok = DrawRotatedText(dc, s.text, x, y, s.angle, cx, cy);
  if (!ok) return 0;
  // The result depends on the text alone; a frame that cannot be drawn still leaves it at 1.
  if (s.frame == 2) DrawStampEllipse(dc, cx, cy, s.width, s.height, s.angle, s.colour, s.framePen);
  else if (s.frame == 3) DrawStampBox(dc, cx, cy, s.width, s.height, s.angle, s.colour, s.framePen);
  return 1;
}

// The stamp repeated over the page in cells of the turned stamp's extent
// and about a sixth of an inch around it; one cell centre lies at the
// position's percentage of a cell from the page's centre.
int TileStamps(HDC dc, const Stamp& s, INT32 posX, INT32 posY, int pageW, int pageH, int resoH, int resoV) {
  int u, v;
  // u and v are half extents. The frames reach 0.75 of the text size from the centre instead of
  // half of it, so a framed stamp needs the larger cell.
  if (s.frame == 2 || s.frame == 3) {
    u = int((s.width + s.framePen / 2) * 0.75);
    v = int((s.height + s.framePen / 2) * 0.75);
  } else {
    u = s.width / 2;
    v = s.height / 2;
  }
  // The half width is never less than the half height, matching the frames, which widen short
  // texts the same way.
  const int hw = std::max(u, v), hh = v;
  const int corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  int xs[4], ys[4];
  for (int i = 0; i < 4; ++i) RotatePointDegrees(0, 0, s.angle, corners[i][0], corners[i][1], &xs[i], &ys[i]);
  // Corners 0 and 2, and 1 and 3, are opposite each other, so the larger of the two differences is
  // the full width of the turned rectangle. The margin is added on both sides: at 600 dpi, 2 * 100
  // pixels.
  const INT64 cellW =
      std::max(std::abs(xs[0] - xs[2]), std::abs(xs[1] - xs[3])) + 2 * INT64(int(resoH * 0.167 + 0.5));
  const INT64 cellH =
      std::max(std::abs(ys[0] - ys[2]), std::abs(ys[1] - ys[3])) + 2 * INT64(int(resoV * 0.167 + 0.5));
  // A cell of zero would divide by zero in the remainders below and keep the loops from advancing.
  if (cellW <= 0 || cellH <= 0) return 0;
  // In 64 bits: the percentages come from the settings and may be anything.
  INT64 top = (pageH / 2 + cellH - INT64(posY) * cellH / 100) % cellH;
  // The remainder may have either sign; the first row must start at or above the page's top edge.
  // With pageH 1000, cellH 300 and posY 0 it is 800 % 300 = 200, moved to -100, so rows fall at
  // -100, 200, 500, 800 and 1100, one of them on the page's centre.
  if (top > 0) top -= cellH;
  INT64 left = (cellW + INT64(posX) * cellW / 100 + pageW / 2) % cellW;
  if (left > 0) left -= cellW;
  // A row or column is drawn as long as its cell's near edge is still on the page, so stamps cut
  // by the right and bottom edges are included.
  for (INT64 y = top; y - cellH / 2 < pageH; y += cellH)
    for (INT64 x = left; x - cellW / 2 < pageW; x += cellW)
      if (!DrawOneStamp(dc, int(x), int(y), s)) return 0;
  return 1;
}

// The stamp's font: the face's description in the stamp's size and angle;
// for the outline styles the bold face when it really differs from the
// regular one. Null when the face is not installed or no font can be made.
HFONT CreateStampFont(HDC dc, const OemDev_WmkInfo& w, int resoV, bool* outlineCapable) {
  *outlineCapable = false;
  const bool italic = w.nStyle == 2 || w.nStyle == 4;
  WCHAR face[33] = {};
  std::memcpy(face, w.szFontName, sizeof(w.szFontName));
  LOGFONTW lf{};
  if (!GetLogFontByFaceName(dc, nullptr, face, italic, &lf)) return nullptr;
  // A negative height asks for the character height without internal leading. Points become pixels
  // at 72 to the inch: 36 points at 100 dpi give -50.
  lf.lfHeight = -(int(w.wSize) * resoV / 72);
  lf.lfWidth = 0;
  // GDI counts these angles in tenths of a degree. DrawRotatedText and DrawOutlinedText turn only
  // the starting point, so the letters get their slant from here.
  lf.lfEscapement = lf.lfOrientation = w.nAngle * 10;
  lf.lfWeight = FW_NORMAL;
  if (w.nStyle != 3 && w.nStyle != 4) return CreateFontIndirectW(&lf);
  HFONT regular = CreateFontIndirectW(&lf);
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirectW(&lf);
  // The two fonts count as different only when both report outline metrics and their font boxes
  // differ.
  bool differ = false;
  if (regular && bold) {
    OUTLINETEXTMETRICW a{}, b{};
    HGDIOBJ old = SelectObject(dc, regular);
    const bool gotA = GetOutlineTextMetricsW(dc, sizeof a, &a) != 0;
    SelectObject(dc, bold);
    const bool gotB = GetOutlineTextMetricsW(dc, sizeof b, &b) != 0;
    // Both fonts must be out of the DC before either is deleted below.
    SelectObject(dc, old);
    differ = gotA && gotB && std::memcmp(&a.otmrcFontBox, &b.otmrcFontBox, sizeof(RECT)) != 0;
  }
  if (differ) {
    if (regular) DeleteObject(regular);
    *outlineCapable = true;
    return bold;
  }
  // The regular font may itself be null here, which the caller takes as failure. The caller owns
  // the font that is returned.
  if (bold) DeleteObject(bold);
  return regular;
}

int DrawStamp(HDC dc, const OEMDEV_FAX& s, int pageW, int pageH) {
  const OemDev_WmkInfo& w = s.WmkInfo;
  bool outlineCapable = false;
  HFONT font = CreateStampFont(dc, w, s.nResoV, &outlineCapable);
  if (!font) return 0;
  HGDIOBJ oldFont = SelectObject(dc, font);
  COLORREF colour = COLORREF(w.crColor);
  // Colour mode 1 replaces the colour by its weighted grey: pure red, 255, becomes 30 * 255 / 100
  // = 76.
  if (s.nColorMode == 1) {
    const int grey = (30 * GetRValue(colour) + 59 * GetGValue(colour) + 11 * GetBValue(colour)) / 100;
    colour = RGB(grey, grey, grey);
  }
  int result = 0;
  const COLORREF oldColour = SetTextColor(dc, colour);
  TEXTMETRICW tm{};
  // Baseline alignment is what DrawOneStamp's y assumes; under another alignment the stamp would
  // sit too high or too low.
  if (oldFont && oldColour != CLR_INVALID && SetBkMode(dc, TRANSPARENT) &&
      SetTextAlign(dc, TA_BASELINE) != GDI_ERROR && GetTextMetricsW(dc, &tm)) {
    // At most 129 units are copied into the zeroed 130, so the text is terminated even when the
    // settings' field is not.
    WCHAR text[130] = {};
    const int len = TextLength(w.szWmkStr, 129);
    std::memcpy(text, w.szWmkStr, size_t(len) * sizeof(WCHAR));
    SIZE extent{};
    // GDI measures the text as if it ran horizontally, whatever the font's escapement, so this is
    // the unturned width the stamp geometry needs.
    GetTextExtentPoint32W(dc, text, len, &extent);
    // The stamp points into the local text buffer and must not outlive this block. The frame pen
    // grows with resolution and font size: 100 dpi and 36 points give int(6.012 + 0.5) = 6 pixels.
    const Stamp stamp{text,
                      int(extent.cx),
                      int(tm.tmHeight),
                      int(tm.tmDescent),
                      outlineCapable,
                      colour,
                      w.bBkGrnd != 0,
                      w.nStyle,
                      w.nAngle,
                      w.wFrame,
                      int(s.nResoH * 0.00167 * w.wSize + 0.5)};
    if (w.bMultiStamp) {
      result = TileStamps(dc, stamp, w.ptWmkPos.x, w.ptWmkPos.y, pageW, pageH, s.nResoH, s.nResoV);
    } else {
      // The position is a percentage of half the page from its centre, positive to the right and
      // upwards. On a page 800 wide, -50 gives 400 - 200 = 200, and 100 puts the centre on the
      // right edge.
      const INT64 cx = pageW / 2 + INT64(w.ptWmkPos.x) * (pageW / 2) / 100;
      const INT64 cy = pageH / 2 - INT64(pageH / 2) * w.ptWmkPos.y / 100;
      result = DrawOneStamp(dc, int(cx), int(cy), stamp);
    }
    // The original text colour goes back before this blank is written. On failure the colour is
    // left to the caller's RestoreDC.
    if (result) {
      SetTextColor(dc, oldColour);
      ExtTextOutW(dc, 0, 0, 0, nullptr, u" ", 1, nullptr);
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
  DeleteObject(font);
  return result;
}

}  // namespace

int DrawWatermarkStamp(HDC dc, HMODULE, const OEMDEV_FAX& settings, int width, int height) {
  // DrawStamp changes alignment, background mode and colour without undoing them all; this saved
  // state is what brings them back, on success and failure alike.
  const int saved = SaveDC(dc);
  if (!saved) return 0;
  // The page size and stamp positions are device pixels, so a world transform or mapping mode left
  // by the document would shift or scale the stamp. World transforms exist only in advanced
  // graphics mode.
  if (GetGraphicsMode(dc) == GM_ADVANCED) ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetMapMode(dc, MM_TEXT);
  const int result = DrawStamp(dc, settings, width, height);
  RestoreDC(dc, saved);
  return result;
}

int DrawRotatedText(HDC dc, const WCHAR* text, int x, int y, int angle, int cx, int cy) {
  int sx, sy;
  RotatePointDegrees(cx, cy, angle, x, y, &sx, &sy);
  const int len = TextLength(text, 0x7FFF);
  // Waits 50 ms between calls, so a text that keeps failing holds up the caller for about 450 ms
  // before 0 is returned.
  for (int call = 1;; ++call) {
    if (ExtTextOutW(dc, sx, sy, 0, nullptr, text, UINT(len), nullptr)) return 1;
    if (call == 10) return 0;
    Sleep(50);
  }
}

int DrawOutlinedText(HDC dc, const WCHAR* text, int x, int y, int angle, int cx, int cy, COLORREF colour,
                     bool hollow, int penWidth) {
  int sx, sy;
  RotatePointDegrees(cx, cy, angle, x, y, &sx, &sy);
  const int len = TextLength(text, 0x7FFF);
  // Between BeginPath and EndPath the text call records the letters' outlines instead of painting
  // them.
  if (!BeginPath(dc)) return 0;
  const BOOL written = ExtTextOutW(dc, sx, sy, 0, nullptr, text, UINT(len), nullptr);
  // EndPath comes first in the test so that the path bracket is closed even when the text call
  // failed.
  if (!EndPath(dc) || !written) return 0;
  LOGBRUSH lb{BS_SOLID, colour, 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_JOIN_MITER, DWORD(std::max(1, penWidth)), &lb, 0, nullptr);
  HBRUSH brush = hollow ? nullptr : CreateSolidBrush(colour);
  if (!pen || (!hollow && !brush)) {
    if (pen) DeleteObject(pen);
    if (brush) DeleteObject(brush);
    return 0;
  }
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = brush ? SelectObject(dc, brush) : nullptr;
  // Winding mode keeps areas filled where contours of the same direction overlap; alternate mode
  // would leave them open.
  const int oldFill = SetPolyFillMode(dc, WINDING);
  const int oldRop = SetROP2(dc, R2_COPYPEN);
  const BOOL ok = hollow ? StrokePath(dc) : StrokeAndFillPath(dc);
  SetROP2(dc, oldRop);
  SetPolyFillMode(dc, oldFill);
  SelectObject(dc, oldPen);
  if (oldBrush) SelectObject(dc, oldBrush);
  DeleteObject(pen);
  if (brush) DeleteObject(brush);
  return ok ? 1 : 0;
}

namespace {

// Polyline neither closes nor fills the figure: callers repeat the first point at the end, and the
// text inside the frame stays visible.
int DrawFramePolyline(HDC dc, const POINT* points, int count, COLORREF colour, int penWidth) {
  HPEN pen = CreatePen(PS_SOLID, std::max(1, penWidth), colour);
  if (!pen) return 0;
  HGDIOBJ old = SelectObject(dc, pen);
  const BOOL ok = Polyline(dc, points, count);
  SelectObject(dc, old);
  DeleteObject(pen);
  return ok ? 1 : 0;
}

}  // namespace

int DrawStampEllipse(HDC dc, int cx, int cy, int tw, int th, int angle, COLORREF colour, int penWidth) {
  // The horizontal radius is at least the vertical one, so a text narrower than its height gets a
  // circle.
  const INT64 rx = INT64(0.75 * std::max(tw, th)), ry = INT64(0.75 * th);
  POINT points[361];
  for (int t = 0; t <= 360; ++t) {
    // The table value is cut to ten-thousandths before the integer scaling, and both divisions
    // truncate: a ry of 40 at 30 degrees gives 40 * 4999 / 10000 = 19.
    const int px = cx + int(rx * (CosMillionths(t) / 100) / 10000);
    const int py = cy + int(ry * (SinMillionths(t) / 100) / 10000);
    int x, y;
    RotatePointDegrees(cx, cy, angle, px, py, &x, &y);
    points[t] = POINT{x, y};
  }
  return DrawFramePolyline(dc, points, 361, colour, penWidth);
}

int DrawStampBox(HDC dc, int cx, int cy, int tw, int th, int angle, COLORREF colour, int penWidth) {
  const int hw = std::max(int(tw * 0.75), int(th * 0.75)), hh = int(th * 0.75);
  // Five points for four corners: the last repeats the first to close the box.
  const int corners[5][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}, {-hw, hh}};
  POINT points[5];
  for (int i = 0; i < 5; ++i) {
    int x, y;
    RotatePointDegrees(cx, cy, angle, cx + corners[i][0], cy + corners[i][1], &x, &y);
    points[i] = POINT{x, y};
  }
  return DrawFramePolyline(dc, points, 5, colour, penWidth);
}

int DrawTabTextBlock(HDC dc, const TabSettingData& t, const WCHAR* text, int, int alignV, int alignH, int side,
                     bool orient, int direction) {
  // A list without tabs (or with damaged settings) has no tab length.
  if (TabLength(t) <= 0) return 0;
  const bool d1 = direction == 1;
  const int length = TabLength(t);
  int blockW, blockH;
  MeasureMultiLineText(dc, text, &blockW, &blockH);
  // The block in the tab (shared with the rendering core's tab texts); the
  // side and the orientation flag give its turn on the page.
  const POINT block = CalcStampTextOffset(t.depth - t.inner, length, blockW, blockH, t.textShift, alignH, alignV, d1);
  // Sums the heights of the lines already passed, which places each line below the previous one
  // within the block.
  int above = 0, result = 1;
  for (const std::u16string& line : SplitTextLines(text)) {
    const SIZE e = MeasureTextLine(dc, line);
    const POINT at = OrientStampTextOffset(block, above, blockW, int(e.cx), alignH, side == 1, !orient, d1);
    // Advances before the empty-line check, so a blank line still takes up its measured height.
    above += int(e.cy);
    if (line.empty()) continue;
    // A line that fails sets the result to 0, but the remaining lines are still written.
    if (!TextOutW(dc, at.x, at.y, line.c_str(), int(line.size()))) result = 0;
  }
  return result;
}

int DrawTabTextWithFont(HDC dc, HMODULE, int side, bool orient, const TabSettingData& t, const BYTE* entry) {
  const INT32 direction = LoadField<INT32>(entry, intersheet::kEntryDirection);
  const INT32 style = LoadField<INT32>(entry, intersheet::kEntryStyle);
  const INT32 size = LoadField<INT32>(entry, intersheet::kEntryFontSize);
  // Here 1 is bold, 2 italic and 3 both, unlike the watermark's styles, where 2 and 4 are the
  // italic ones.
  const bool italic = style == 2 || style == 3, bold = style == 1 || style == 3;
  WCHAR face[intersheet::kEntryFaceUnits + 2] = {};
  std::memcpy(face, entry + intersheet::kEntryFace, intersheet::kEntryFaceUnits * sizeof(WCHAR));
  face[intersheet::kEntryFaceUnits] = 0;
  const int faceLen = TextLength(face, int(intersheet::kEntryFaceUnits));
  LOGFONTW lf{};
  bool found = false;
  // The length limit leaves room for the leading @ and the terminator in the LF_FACESIZE array.
  if (direction == 2 && faceLen < LF_FACESIZE - 1) {
    // The face's vertical-writing form first, when the system has one.
    WCHAR vertical[LF_FACESIZE] = {u'@'};
    std::memcpy(vertical + 1, face, size_t(faceLen) * sizeof(WCHAR));
    found = GetLogFontByFaceName(dc, nullptr, vertical, italic, &lf);
  }
  if (!found) found = GetLogFontByFaceName(dc, nullptr, face, italic, &lf);
  if (!found) {
    // Drops whatever the failed lookups left behind. With only the entry's face name set, GDI may
    // choose a substitute, whereas a watermark with an unknown face is not drawn.
    lf = LOGFONTW{};
    // The description's face field keeps its terminator.
    std::memcpy(lf.lfFaceName, face, size_t(std::min(faceLen, LF_FACESIZE - 1)) * sizeof(WCHAR));
    lf.lfItalic = italic ? 1 : 0;
  }
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  // Tab text is laid out in 0.1 mm, 254 to the inch, so 12 points become 12 * 254 / 72 = 42 units.
  // The DC's mapping has to match.
  lf.lfHeight = -(size * 254 / 72);
  lf.lfWidth = 0;
  // A horizontal tab's text runs at 0 or 180 degrees, decided by direction and orientation
  // together; on the other sides it runs at 90 or 270 by direction alone.
  if (side == 2)
    lf.lfEscapement = (direction == 1) == orient ? 1800 : 0;
  else
    lf.lfEscapement = direction == 1 ? 900 : 2700;
  lf.lfOrientation = lf.lfEscapement;
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  // The offsets used for TextOutW are top-left corners of the lines. This alignment and the
  // background mode stay set on return; only the font is put back.
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  SetBkMode(dc, TRANSPARENT);
  WCHAR text[intersheet::kEntryTabTextUnits + 1] = {};
  std::memcpy(text, entry + intersheet::kEntryTabText, intersheet::kEntryTabTextUnits * sizeof(WCHAR));
  const int result = DrawTabTextBlock(dc, t, text, LoadField<INT32>(entry, intersheet::kEntryTabPosition),
                                      LoadField<INT32>(entry, intersheet::kEntryAlignV), LoadField<INT32>(entry, intersheet::kEntryAlignH),
                                      side, orient, direction);
  SelectObject(dc, old);
  DeleteObject(font);
  return result;
}

void ClearTabArea(HDC dc, const BYTE* listBlock, int side, bool orient, int depth) {
  const TabSettingData t = ReadTabSettings(listBlock);
  const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  const POINT o = CalcTabTextOrigin(t, depth, TabLength(t), 1, side == 1, !orient, false);
  // MulDiv keeps a 64-bit product and rounds to the nearest pixel: 100 units at 600 dpi give 236.
  auto px = [&](INT64 v) { return MulDiv(int(v), dpiX, 254); };
  auto py = [&](INT64 v) { return MulDiv(int(v), dpiY, 254); };
  // Stock objects are shared by the system, so they are selected and put back but not deleted.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  RECT r{};
  // Side 1 clears an upright strip left of the origin: with o.x 150 and depth 100 it spans 50 to
  // 149 in 0.1 mm. Otherwise the strip lies across the page, below the origin when orient is false
  // and above it when true.
  if (side == 1) {
    r = RECT{px(o.x - depth), 0, px(o.x - 1), py(t.edge)};
  } else if (!orient) {
    r = RECT{0, py(o.y + 1), px(t.edge), py(INT64(o.y) + depth)};
  } else {
    r = RECT{0, py(INT64(o.y) - depth), px(t.edge), py(o.y - 1)};
  }
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

}  // namespace uicore
