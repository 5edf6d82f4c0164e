/*
 * Paints the pieces of control windows (edges, arrows, buttons, marks, scroll bars, tabbed text)
 * straight into a caller's device context. Nearly every shape is built from solid rectangles
 * through Fill, with right and bottom edges exclusive; only the radio mark is set pixel by pixel.
 * The edge painters also shrink the caller's rectangle, so what remains is the interior to paint
 * next. Text painting relies on state held in the device context, so a TextScope should be alive
 * and the colours set before text is drawn.
 */
#include "user/look.h"

#include <algorithm>

namespace plat::user::look {

COLORREF Sys(int index) { return GetSysColor(index); }

// Empty or inverted rectangles draw nothing, so callers may pass computed strips unchecked. The
// brush lives only for this call.
void Fill(HDC dc, const RECT& r, COLORREF c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Frame(HDC dc, const RECT& r, COLORREF c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  Fill(dc, {r.left, r.top, r.right, r.top + 1}, c);
  Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, c);
  Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, c);
  Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, c);
}

namespace {

// One ring of an edge: TL on the top and left sides, BR on the others.
void Ring(HDC dc, RECT* r, COLORREF tl, COLORREF br) {
  // Too small a rectangle is left both unpainted and unshrunk.
  if (r->right - r->left < 2 || r->bottom - r->top < 2) return;
  Fill(dc, {r->left, r->top, r->right, r->top + 1}, tl);
  Fill(dc, {r->left, r->top, r->left + 1, r->bottom}, tl);
  // Painted after the top and left sides, so the top right and bottom left corners take the BR
  // colour.
  Fill(dc, {r->left, r->bottom - 1, r->right, r->bottom}, br);
  Fill(dc, {r->right - 1, r->top, r->right, r->bottom}, br);
  // Shrinking here is what nests a second Ring call inside the first.
  InflateRect(r, -1, -1);
}

}  // namespace

// Two rings, outer first, leave r two pixels smaller on each side, matching the width of 2 that
// FrameWidth reports.
void SunkenEdge(HDC dc, RECT* r) {
  Ring(dc, r, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
  Ring(dc, r, Sys(COLOR_3DDKSHADOW), Sys(COLOR_3DLIGHT));
}

void RaisedEdge(HDC dc, RECT* r) {
  Ring(dc, r, Sys(COLOR_3DLIGHT), Sys(COLOR_3DDKSHADOW));
  Ring(dc, r, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW));
}

int FrameWidth(HWND hwnd) {
  const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  // The client edge is tested first, so it wins when a window also has a plain border.
  if (ex & WS_EX_CLIENTEDGE) return 2;
  if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_BORDER) || (ex & WS_EX_STATICEDGE)) return 1;
  return 0;
}

void StyleFrame(HWND hwnd, HDC dc, RECT* r) {
  switch (FrameWidth(hwnd)) {
    case 2: SunkenEdge(dc, r); break;
    case 1:
      Frame(dc, *r, RGB(122, 122, 122));
      InflateRect(r, -1, -1);
      break;
    default: break;
  }
}

// Equal y values mean a horizontal line; otherwise it is vertical and x1 is ignored. The line is
// two pixels thick, and its end coordinate is exclusive.
void EtchedLine(HDC dc, int x0, int y0, int x1, int y1) {
  if (y0 == y1) {
    Fill(dc, {x0, y0, x1, y0 + 1}, Sys(COLOR_BTNSHADOW));
    Fill(dc, {x0, y0 + 1, x1, y0 + 2}, Sys(COLOR_BTNHIGHLIGHT));
  } else {
    Fill(dc, {x0, y0, x0 + 1, y1}, Sys(COLOR_BTNSHADOW));
    Fill(dc, {x0 + 1, y0, x0 + 2, y1}, Sys(COLOR_BTNHIGHLIGHT));
  }
}

void EtchedFrame(HDC dc, const RECT& r) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  // The highlight goes first, one pixel down and right, so the shadow frame wins wherever the two
  // cross.
  Frame(dc, {r.left + 1, r.top + 1, r.right, r.bottom}, Sys(COLOR_BTNHIGHLIGHT));
  Frame(dc, {r.left, r.top, r.right - 1, r.bottom - 1}, Sys(COLOR_BTNSHADOW));
}

void Arrow(HDC dc, const RECT& box, Dir d, COLORREF c) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  // A 17 by 17 box gives size 4: rows of 1, 3, 5 and 7 pixels, with the point 2 pixels from the
  // centre.
  const int size = std::max(2, std::min(w, h) / 4);
  const int cx = box.left + w / 2, cy = box.top + h / 2;
  for (int i = 0; i < size; ++i) {
    // Rows of the triangle from its point outwards.
    switch (d) {
      case Dir::Down: Fill(dc, {cx - i, cy + size / 2 - i, cx + i + 1, cy + size / 2 - i + 1}, c); break;
      case Dir::Up: Fill(dc, {cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1}, c); break;
      case Dir::Right: Fill(dc, {cx + size / 2 - i, cy - i, cx + size / 2 - i + 1, cy + i + 1}, c); break;
      case Dir::Left: Fill(dc, {cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1}, c); break;
    }
  }
}

void PushFace(HDC dc, const RECT& r, bool pushed, bool isDefault, bool enabled) {
  // Disabled overrides both the default and the pushed colours.
  const COLORREF border = !enabled ? RGB(191, 191, 191) : isDefault ? RGB(0, 120, 215) : RGB(173, 173, 173);
  const COLORREF face = !enabled ? RGB(204, 204, 204) : pushed ? RGB(204, 228, 247) : RGB(225, 225, 225);
  Fill(dc, r, face);
  Frame(dc, r, border);
  // A second ring makes the default button's border two pixels thick.
  if (isDefault && enabled) Frame(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, border);
}

void CheckMark(HDC dc, const RECT& box, UINT state, bool enabled) {
  const COLORREF ink = enabled ? RGB(32, 32, 32) : Sys(COLOR_GRAYTEXT);
  Fill(dc, box, enabled ? Sys(COLOR_WINDOW) : Sys(COLOR_BTNFACE));
  Frame(dc, box, enabled ? RGB(51, 51, 51) : RGB(188, 188, 188));
  const int w = box.right - box.left;
  if (state == BST_INDETERMINATE) {
    Fill(dc, {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, ink);
  } else if (state == BST_CHECKED) {
    // A tick: down from the left third, then up to the right.
    const int x0 = box.left + 3, y0 = box.top + w / 2 - 1;
    for (int i = 0; i < 3; ++i) Fill(dc, {x0 + i, y0 + i, x0 + i + 1, y0 + i + 2}, ink);
    // Width 13 gives 5 steps, in columns 6 to 10 from the left, climbing from rows 6-7 to rows
    // 2-3. Both strokes take their size from the width, so the box should be square.
    for (int i = 0; i < w - 8; ++i) Fill(dc, {x0 + 3 + i, y0 + 1 - i, x0 + 4 + i, y0 + 3 - i}, ink);
  }
}

void RadioMark(HDC dc, const RECT& box, bool checked, bool enabled) {
  const COLORREF ink = enabled ? RGB(32, 32, 32) : Sys(COLOR_GRAYTEXT);
  const int w = box.right - box.left, h = box.bottom - box.top;
  const int cx = box.left + w / 2, cy = box.top + h / 2, r = std::min(w, h) / 2;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      // Squared distances avoid square roots. For a 13 pixel box r is 6: the ring covers d from 26
      // to 36, the dot d up to 9, and pixels beyond 36 keep their background.
      const int dx = x - cx, dy = y - cy, d = dx * dx + dy * dy;
      if (d <= r * r && d > (r - 1) * (r - 1))
        SetPixelV(dc, x, y, enabled ? RGB(51, 51, 51) : RGB(188, 188, 188));
      else if (d <= (r - 1) * (r - 1))
        SetPixelV(dc, x, y, checked && d <= (r - 3) * (r - 3) ? ink : enabled ? Sys(COLOR_WINDOW) : Sys(COLOR_BTNFACE));
    }
}

int ScrollBarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

void ScrollBar(HDC dc, const RECT& r, bool vertical, int min, int max, int page, int pos, bool enabled) {
  Fill(dc, r, RGB(240, 240, 240));
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  const int across = vertical ? r.right - r.left : r.bottom - r.top;
  // Half the length is the limit, so the two buttons cannot overlap on a short bar.
  const int button = std::min(across, length / 2);
  const COLORREF ink = enabled ? RGB(96, 96, 96) : RGB(191, 191, 191);
  RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + button} : RECT{r.left, r.top, r.left + button, r.bottom};
  RECT last = vertical ? RECT{r.left, r.bottom - button, r.right, r.bottom}
                       : RECT{r.right - button, r.top, r.right, r.bottom};
  Arrow(dc, first, vertical ? Dir::Up : Dir::Left, ink);
  Arrow(dc, last, vertical ? Dir::Down : Dir::Right, ink);
  const int track = length - 2 * button;
  // Both ends count, so 0 to 99 is 100 positions; the wider type keeps the subtraction from
  // overflowing.
  const long long range = static_cast<long long>(max) - min + 1;
  // Without room for a thumb or anything to scroll, only the background and arrows remain.
  if (!enabled || track < 8 || range <= 0 || (page > 0 && page >= range)) return;
  const int thumb = page > 0 ? std::max(8, static_cast<int>(track * static_cast<long long>(page) / range)) : 17;
  const long long travel = range - std::max(page, 1);
  // With length 200, buttons of 17, range 0 to 99 and page 10, the track is 166, the thumb 16 and
  // travel 90. Position 45 gives 75, and position 90 gives 150, which brings the thumb flush with
  // the last button.
  const int at = travel > 0 ? static_cast<int>((track - thumb) * (static_cast<long long>(pos) - min) / travel) : 0;
  // The clamp holds a position outside the scroll range at an end of the track.
  const int start = button + std::max(0, std::min(at, track - thumb));
  RECT t = vertical ? RECT{r.left + 2, r.top + start, r.right - 2, r.top + start + thumb}
                    : RECT{r.left + start, r.top + 2, r.left + start + thumb, r.bottom - 2};
  Fill(dc, t, RGB(205, 205, 205));
}

// A null reply means the control has no font of its own set. The caller must not delete the
// result, which belongs to the control or is a stock object.
HFONT FontOf(HWND hwnd) {
  auto f = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

TextScope::TextScope(HWND hwnd, HDC dc)
    : dc_(dc), oldFont_(SelectObject(dc, FontOf(hwnd))), oldMode_(SetBkMode(dc, TRANSPARENT)) {}

// Puts the old font back, so the control's font does not stay selected; the device context must
// outlive this object.
TextScope::~TextScope() {
  SetBkMode(dc_, oldMode_);
  SelectObject(dc_, oldFont_);
}

void ParentColours(HWND ctl, HDC dc, UINT message, const RECT& r, COLORREF text, COLORREF fallback) {
  // Set before the message is sent, so the parent's handler can replace these colours for the text
  // drawn later.
  SetTextColor(dc, text);
  SetBkColor(dc, fallback);
  HWND parent = GetParent(ctl);
  auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(ctl)))
                      : nullptr;
  // No parent, or a reply that is not a brush, falls back to the plain colour. The parent's brush
  // is not deleted here.
  if (brush && GetObjectType(brush) == OBJ_BRUSH)
    FillRect(dc, &r, brush);
  else
    Fill(dc, r, fallback);
}

// Stops are pixel offsets from x in ascending order. Heights and widths are measured with the font
// currently selected in dc.
void TabbedText(HDC dc, int x, const RECT& clip, const std::u16string& text, const int* stops, int count) {
  int at = x;
  size_t start = 0;
  int tab = 0;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Centres the line vertically; text taller than the clip starts at its top.
  const int y = clip.top + std::max(0, static_cast<int>((clip.bottom - clip.top) - tm.tmHeight) / 2);
  for (;;) {
    const size_t end = text.find(u'\t', start);
    const std::u16string part = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    RECT cell{at, clip.top, clip.right, clip.bottom};
    if (cell.left < cell.right)
      ExtTextOutW(dc, at, y, ETO_CLIPPED, &cell, part.c_str(), static_cast<UINT>(part.size()), nullptr);
    if (end == std::u16string::npos) break;
    SIZE s{};
    GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &s);
    const int reached = at + s.cx;
    // The next stop right of what was drawn.
    int next = 0;
    while (tab < count && x + stops[tab] <= reached) ++tab;
    // Stops at or left of the text's end were skipped, so a tab always moves right, and each stop
    // serves once.
    if (tab < count) {
      next = x + stops[tab++];
    } else {
      // Past the last stop, the final interval repeats as a grid counted from x. Stops 50 and 80
      // give a step of 30, so text ending at offset 95 continues at 120. Without stops the grid is
      // 32 pixels.
      const int step = count > 0 ? std::max(1, stops[count - 1] - (count > 1 ? stops[count - 2] : 0)) : 32;
      next = reached + step - ((reached - x) % step);
    }
    at = next;
    start = end + 1;
  }
}

}  // namespace plat::user::look
