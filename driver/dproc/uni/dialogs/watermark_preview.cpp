// The watermark preview: the record kept in step with the chosen watermark,
// and the picture of the paper with the watermark on it.
#include "dialogs/watermark_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/fixed_tables.h"
#include "model/model_table.h"
#include "pages/preview.h"

namespace {

// cos((i - 180) degrees) and sin((i - 180) degrees) times 1,000,000, rounded,
// for i = 0 to 359.
struct SineTables {
  // The index is shifted by 180, so entry 0 is -180 degrees and entry 180 is 0 degrees; AngleIndex
  // does the matching shift.
  std::array<INT32, 360> cosine{}, sine{};
  SineTables() {
    for (int i = 0; i < 360; ++i) {
      const double a = (i - 180) * 3.14159265358979323846 / 180.0;
      cosine[size_t(i)] = INT32(std::lround(std::cos(a) * 1000000.0));
      sine[size_t(i)] = INT32(std::lround(std::sin(a) * 1000000.0));
    }
  }
};
const SineTables& Tables() {
  static const SineTables t;
  return t;
}
// Brings any whole angle into 0 to 359, also a negative one, whose first remainder can be
// negative. 0 gives 180, 180 and -180 both give 0, and -190 gives 350, the entry of 170 degrees.
size_t AngleIndex(int degrees) { return size_t(((degrees + 180) % 360 + 360) % 360); }
INT32 Cos(int degrees) { return Tables().cosine[AngleIndex(degrees)]; }
INT32 Sin(int degrees) { return Tables().sine[AngleIndex(degrees)]; }
// A table value times a length, in integers.
INT32 Mul(INT32 value, INT32 length) { return INT32(INT64(value / 100) * length / 10000); }

// A turn kept as its cosine and sine times 1,000,000. Mul takes that scale out again in two
// divisions, by 100 and by 10,000.
struct Rotation {
  INT32 c, s;
  // A point of the text's own frame placed around the centre.
  POINT Place(INT32 cx, INT32 cy, INT32 x, INT32 y) const {
    // y grows downwards, so the minus before s makes a positive angle turn counter-clockwise, as a
    // font's escapement does. At 90 degrees the point (100, 0) lands at (cx, cy - 100).
    return POINT{cx + Mul(c, x) + Mul(s, y), cy + Mul(c, y) - Mul(s, x)};
  }
};

struct TextLook {
  const WCHAR* text;
  int length;
  INT32 width, height;  // of the unrotated text, in points
  INT32 size;           // the character size in points
  int frame;
  Rotation turn;
  COLORREF colour;
};

// One text with its frame centred at (cx, cy).
void DrawOneText(HDC dc, const TextLook& t, INT32 cx, INT32 cy) {
  const INT32 w = t.width, h = t.height;
  // TextOutW starts at the upper left corner of the text, so this is the point (-w/2, -h/2) turned
  // around the centre. With w 200, h 50 and 90 degrees the text starts at (cx - 25, cy + 100) and
  // runs upwards.
  const INT32 ox = cx - Mul(t.turn.s, h / 2) - Mul(t.turn.c, w / 2);
  const INT32 oy = cy - Mul(t.turn.c, h / 2) + Mul(t.turn.s, w / 2);
  TextOutW(dc, ox, oy, t.text, t.length);
  if (t.frame == 2) {
    // The horizontal radius is never less than the vertical one, so a very short text gets a
    // circle instead of an upright ellipse. A text of 200 by 50 gets radii 130 and 32.
    const INT32 rx = std::max(w * 65 / 100, h * 65 / 100), ry = h * 65 / 100;
    POINT ring[361];
    // Point 360 falls on point 0 again, which closes the ring, as Polyline doesn't close a figure
    // itself.
    for (int i = 0; i <= 360; ++i) ring[i] = t.turn.Place(cx, cy, Mul(Cos(i), rx), Mul(Sin(i), ry));
    HPEN pen = CreatePen(PS_SOLID, 10, t.colour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, ring, 361);
    // The pen has to leave the DC before it is deleted, because GDI doesn't delete an object that
    // is still selected.
    SelectObject(dc, old);
    DeleteObject(pen);
  } else if (t.frame == 3) {
    const INT32 hw = std::max(w * 65 / 100, h * 65 / 100), hh = h * 65 / 100;
    const POINT corners[5] = {t.turn.Place(cx, cy, -hw, hh), t.turn.Place(cx, cy, hw, hh), t.turn.Place(cx, cy, hw, -hh),
                              t.turn.Place(cx, cy, -hw, -hh), t.turn.Place(cx, cy, -hw, hh)};
    // The line grows with the characters, 3 points at size 48; below size 16 the width is 0, which
    // GDI draws one pixel wide.
    HPEN pen = CreatePen(PS_SOLID, t.size / 16, t.colour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, corners, 5);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

// The text tiled over the page: a grid of cells as large as the rotated
// text box, moved by x % and y % of one pitch.
void DrawTiled(HDC dc, const TextLook& t, INT32 W, INT32 H, INT32 x, INT32 y) {
  INT32 halfW = t.width / 2, halfH = t.height / 2;
  if (t.frame == 2 || t.frame == 3) {
    // A framed text needs a larger cell: the 65 percent is the frame's own half size, and the half
    // character size added first leaves room around it.
    halfW = (t.width + t.size / 2) * 65 / 100;
    halfH = (t.height + t.size / 2) * 65 / 100;
  }
  halfW = std::max(halfW, halfH);
  const POINT c[4] = {t.turn.Place(0, 0, -halfW, halfH), t.turn.Place(0, 0, halfW, halfH),
                      t.turn.Place(0, 0, halfW, -halfH), t.turn.Place(0, 0, -halfW, -halfH)};
  // The box around the turned cell is as wide as the wider of its two diagonals. The 20 points
  // added keep neighbours apart and the pitch above zero, which the remainders and the loops below
  // depend on.
  const INT32 px = std::max(std::abs(c[0].x - c[2].x), std::abs(c[1].x - c[3].x)) + 20;
  const INT32 py = std::max(std::abs(c[0].y - c[2].y), std::abs(c[1].y - c[3].y)) + 20;
  // Finds the first row at or above the top edge that lies on the grid through the page's middle.
  // With H 842, py 120 and y 25, 511 % 120 is 31, so rows start at -89 and one falls on 391, 30
  // points above the middle. Since y is at most 100, the dividend can't be negative.
  INT32 r = (H / 2 + py - y * py / 100) % py;
  if (r > 0) r -= py;
  const INT32 c0 = (W / 2 + x * px / 100 + px) % px;
  // Rows and columns go on until a centre is half a pitch past the edge, so texts that are only
  // partly on the page are drawn too.
  for (INT32 row = r; row - py / 2 < H; row += py)
    for (INT32 col = c0 <= 0 ? c0 : c0 - px; col - px / 2 < W; col += px) DrawOneText(dc, t, col, row);
}

void DrawOverlayMarks(HDC dc, const RECT& pic, const OEMDEV& s) {
  // Without a model table the family counts as 1, where bOverlay decides; a family other than 0, 1
  // and 2 gets no marks.
  const INT32 family = g_pModelTable ? g_pModelTable->nOverlayDlgType : 1;
  const bool on = family == 2 ? (s.nOverlay_Switch_op == 2 || s.nOverlay_Switch_op == 3)
                              : (family == 0 || family == 1) && s.bOverlay != 0;
  if (!on) return;
  HPEN pen = CreatePen(PS_SOLID, 1, s.nColorMode == 1 ? RGB(0x80, 0x80, 0x80) : RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  // Two 12-pixel lines meeting 5 pixels in from the side and 8 from the top
  // or bottom, in each corner.
  for (int right = 0; right < 2; ++right) {
    for (int bottom = 0; bottom < 2; ++bottom) {
      // The right and bottom of a RECT lie just outside it, hence the extra 1. For left 10 and
      // right 110 the corners are at x 15 and 104.
      const int x = right ? pic.right - 1 - 5 : pic.left + 5, dx = right ? -12 : 12;
      const int y = bottom ? pic.bottom - 1 - 8 : pic.top + 8, dy = bottom ? -12 : 12;
      MoveToEx(dc, x + dx, y, nullptr);
      LineTo(dc, x, y);
      LineTo(dc, x, y + dy);
    }
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The watermark of the settings, in the preview's font and colour.
void DrawWatermarkText(HDC dc, const WatermarkPreview& p, const OEMDEV& s, INT32 W, INT32 H) {
  const OemDev_WmkInfo wm = s.WmkInfo;
  WCHAR text[64] = {};
  int length = 0;
  while (length < 63 && wm.szWmkStr[length]) text[length] = wm.szWmkStr[length], ++length;
  // The preview's font supplies the face, weight and italic; size and angle are replaced from the
  // settings.
  LOGFONTW lf = p.font;
  const INT32 size = wm.wSize;
  // A negative height asks for the character height without internal leading. The DC maps one unit
  // to one point, so the size goes in unscaled.
  lf.lfHeight = -size;
  lf.lfEscapement = wm.nAngle * 10;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  BYTE red = GetRValue(p.colour), green = GetGValue(p.colour), blue = GetBValue(p.colour);
  // The light tint: black becomes 125 and 255 becomes 252 in each channel. It comes before the
  // grey conversion, so a grey watermark is tinted as well.
  if (wm.bBkGrnd == 1) red = BYTE(red / 2 + 125), green = BYTE(green / 2 + 125), blue = BYTE(blue / 2 + 125);
  if (s.nColorMode == 1) red = green = blue = BYTE((30 * red + 59 * green + 11 * blue) / 100);
  const COLORREF colour = RGB(red, green, blue);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  // The extent is measured as if the text were horizontal, whatever the escapement, so it gives
  // the unrotated width. The font must already be selected.
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, length, &extent);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int angle = std::clamp<int>(wm.nAngle, -180, 180);
  const TextLook look{text, length, extent.cx, tm.tmHeight, size, wm.wFrame, Rotation{Cos(angle), Sin(angle)}, colour};
  // Percentages of half the page, counted from its middle, with positive y upwards: at W 600, x 50
  // puts the centre at 450, and 100 puts it on the right edge. The limits also keep DrawTiled's
  // remainders from going negative.
  const INT32 x = std::clamp<INT32>(wm.ptWmkPos.x, -100, 100), y = std::clamp<INT32>(wm.ptWmkPos.y, -100, 100);
  if (wm.bMultiStamp) DrawTiled(dc, look, W, H, x, y);
  else DrawOneText(dc, look, W / 2 + (W / 2) * x / 100, H / 2 - (H / 2) * y / 100);
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

struct FaceSearch {
  const WCHAR* face;
  LOGFONTW found;
  bool matched;
};

// Compares names exactly, including case, up to the terminating zero. Returning 1 continues the
// enumeration and 0 ends it, so the first match is the one kept.
int CALLBACK MatchFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  auto* search = reinterpret_cast<FaceSearch*>(param);
  for (int i = 0; i < LF_FACESIZE; ++i) {
    if (lf->lfFaceName[i] != search->face[i]) return 1;
    if (!lf->lfFaceName[i]) break;
  }
  search->found = *lf;
  search->matched = true;
  return 0;
}

}  // namespace

void SetWatermarkPreviewStyle(WatermarkPreview* p, INT32 style) {
  if (!p) return;
  switch (style) {
    case 1: p->font.lfWeight = FW_NORMAL, p->font.lfItalic = 0; break;
    case 2: p->font.lfWeight = FW_NORMAL, p->font.lfItalic = 1; break;
    case 3: p->font.lfWeight = FW_BOLD, p->font.lfItalic = 0; break;
    case 4: p->font.lfWeight = FW_BOLD, p->font.lfItalic = 1; break;
    default: break;
  }
}

void SetFontOfWatermark(void* preview, const OemDev_WmkInfo* watermark) {
  auto* p = static_cast<WatermarkPreview*>(preview);
  if (!p || !watermark) return;
  const OemDev_WmkInfo wm = *watermark;
  std::memset(p->text, 0, sizeof p->text);
  for (int i = 0; i < 63 && wm.szWmkStr[i]; ++i) p->text[i] = wm.szWmkStr[i];
  WCHAR face[LF_FACESIZE] = {};
  for (int i = 0; i < 31 && wm.szFontName[i]; ++i) face[i] = wm.szFontName[i];
  // If no display DC can be had, the fields not set below stay zero.
  std::memset(&p->font, 0, sizeof p->font);
  if (HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr)) {
    FaceSearch search{face, {}, false};
    LOGFONTW want{};
    // With this character set and no face name, the enumeration covers every family, and MatchFace
    // does the choosing.
    want.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &want, MatchFace, reinterpret_cast<LPARAM>(&search), 0);
    if (search.matched) p->font = search.found;
    else GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof p->font, &p->font);
    DeleteDC(dc);
  }
  p->font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  static const WCHAR kCourier[] = u"Courier";
  static const WCHAR kCourierNew[] = u"Courier New";
  // The size includes the terminating zero, so only the whole name matches and "Courier New" isn't
  // taken for "Courier".
  const bool courier = std::memcmp(face, kCourier, sizeof kCourier) == 0;
  std::memset(p->font.lfFaceName, 0, sizeof p->font.lfFaceName);
  std::memcpy(p->font.lfFaceName, courier ? kCourierNew : face, courier ? sizeof kCourierNew : sizeof face);
  // This must follow the copying of the found font, which would overwrite the weight and italic. A
  // style outside 1 to 4 keeps those of the found font.
  SetWatermarkPreviewStyle(p, wm.nStyle);
  p->font.lfHeight = wm.wSize;
  // Zero lets GDI choose the width that suits the height, in place of the one the enumerated font
  // brought along.
  p->font.lfWidth = 0;
  p->font.lfEscapement = wm.nAngle * 10;
  p->colour = wm.crColor;
  p->x = wm.ptWmkPos.x;
  p->y = wm.ptWmkPos.y;
  p->frame = wm.wFrame;
}

void PaintWatermarkPreview(WatermarkPreview* p, HDC dc, int cw, int ch, const OEMDEV* settings) {
  if (!p || !dc || !settings || cw <= 0 || ch <= 0) return;
  const INT32 pw = p->paper.right, ph = p->paper.bottom;
  RECT client{0, 0, cw, ch};
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawSunkenFrame(dc, &client);
  // Paper without a size would mean a division by zero below; the control then shows just its
  // empty frame.
  if (pw <= 0 || ph <= 0) {
    p->picture = RECT{};
    return;
  }
  // The paper's longer side takes 80 percent of the control's matching side. In a control of 200
  // by 200, paper of 2000 by 4000 has the scale 0.04 and becomes 80 by 160 pixels, placed at (60,
  // 20).
  const double scale = pw < ph ? double(ch * 8 / 10) / ph : double(cw * 8 / 10) / pw;
  const int width = int(pw * scale), height = int(ph * scale);
  p->picture.left = (cw - width) / 2;
  p->picture.top = (ch - height) / 2;
  p->picture.right = p->picture.left + width;
  p->picture.bottom = p->picture.top + height;
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, p->picture.left, p->picture.top, p->picture.right, p->picture.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  // The marks are measured in pixels, so they are drawn before the mapping to points is set.
  DrawOverlayMarks(dc, p->picture, *settings);
  const INT32 W = p->paperPoints.right, H = p->paperPoints.bottom;
  // The clip below takes 10 points off each side, so a page of 20 points or less would have
  // nothing left to draw on.
  if (W <= 20 || H <= 20 || width <= 0 || height <= 0) return;
  const int saved = SaveDC(dc);
  // The extents take effect only in a mode that allows them, so the mode is set first. Afterwards
  // (0, 0) is the picture's upper left corner and W by H points fill it. RestoreDC undoes the
  // mapping and the clip together.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, W, H, nullptr);
  SetViewportExtEx(dc, width, height, nullptr);
  SetViewportOrgEx(dc, p->picture.left, p->picture.top, nullptr);
  IntersectClipRect(dc, 10, 10, W - 10, H - 10);
  DrawWatermarkText(dc, *p, *settings, W, H);
  RestoreDC(dc, saved);
}

HPALETTE CreateWatermarkPalette(HDC dc, COLORREF colour) {
  // LOGPALETTE already holds one entry, so 255 more make 256. Without a DC the first 253 stay
  // black.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY), 0);
  auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = 256;
  if (dc) GetSystemPaletteEntries(dc, 0, 253, palette->palPalEntry);
  auto set = [&](int i, int r, int g, int b) {
    palette->palPalEntry[i] = PALETTEENTRY{BYTE(r), BYTE(g), BYTE(b), 0};
  };
  const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  set(253, 255, 255, 255);
  set(254, r, g, b);
  set(255, r / 2 + 125, g / 2 + 125, b / 2 + 125);
  return CreatePalette(palette);
}

void DrawWatermarkPreview(void* preview, HWND dialog, const OEMDEV* settings) {
  auto* p = static_cast<WatermarkPreview*>(preview);
  HWND control = dialog ? GetDlgItem(dialog, kWatermarkPreviewControl) : nullptr;
  if (!p || !control || !settings) return;
  RECT client{};
  GetClientRect(control, &client);
  const int cw = client.right, ch = client.bottom;
  if (cw <= 0 || ch <= 0) return;
  HDC dc = GetDC(control);
  if (!dc) return;
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = cw;
  bmi.bmiHeader.biHeight = ch;
  bmi.bmiHeader.biPlanes = 1;
  // At 24 bits there is no colour table, so a plain BITMAPINFO is enough, and the picture holds
  // full colours even for a 256-colour display.
  bmi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP picture = memory ? CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (picture) {
    HGDIOBJ old = SelectObject(memory, picture);
    PaintWatermarkPreview(p, memory, cw, ch, settings);
    if (GetDeviceCaps(dc, BITSPIXEL) == 8) {
      // 256 colours: the picture's colours are realised first, then the
      // bits are stretched in.
      HPALETTE palette = CreateWatermarkPalette(dc, p->colour);
      HPALETTE before = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
      if (palette) RealizePalette(dc);
      // GDI may still have drawing queued, and the bits are read straight from memory next, so the
      // queue is emptied first.
      GdiFlush();
      StretchDIBits(dc, 0, 0, cw, ch, 0, 0, cw, ch, bits, &bmi, DIB_RGB_COLORS, SRCCOPY);
      if (palette) {
        // The former palette goes back before the new one is deleted, since a palette must not be
        // deleted while selected.
        SelectPalette(dc, before, FALSE);
        DeleteObject(palette);
      }
    } else {
      BitBlt(dc, 0, 0, cw, ch, memory, 0, 0, SRCCOPY);
    }
    SelectObject(memory, old);
    DeleteObject(picture);
  }
  // Reached also when the bitmap couldn't be made; the control then keeps what it showed, and both
  // DCs are still given back.
  if (memory) DeleteDC(memory);
  ReleaseDC(control, dc);
}
