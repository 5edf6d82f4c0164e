/*
 * Works out in whole numbers where watermark and tab texts land on a page. Angles go through sine
 * and cosine tables built once, and texts are split into lines before the DC measures them. For
 * tab paper the settings are copied out of a list block and checked, a tab's length and the gap
 * set the step from one tab to the next, and a block's offset along and across its tab is turned
 * into page x and y last.
 */
#include "stamp_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "inter_sheet_entry.h"

namespace {

// Entry a + 180 holds the value for a degrees, so both ends, -180 and 180, have a place.
struct TrigTables {
  int cosv[361];
  int sinv[361];
  TrigTables() {
    for (int a = -180; a <= 180; ++a) {
      const double r = a * M_PI / 180.0;
      // Truncated as the double falls: sin 30 is 0.49999999999999994, so 499999.
      cosv[a + 180] = int(std::trunc(std::cos(r) * 1000000.0));
      sinv[a + 180] = int(std::trunc(std::sin(r) * 1000000.0));
    }
  }
};
const TrigTables& Trig() {
  static const TrigTables t;
  return t;
}
// Brings a whole angle into 0 to 359; the second modulo lifts the negative remainder C++ leaves.
// 270 gives 90, the entry of -90 degrees, and -270 gives 270, the entry of 90.
int TrigIndex(int a) { return ((a + 180) % 360 + 360) % 360; }

}  // namespace

int CosMillionths(int a) { return Trig().cosv[TrigIndex(a)]; }
int SinMillionths(int a) { return Trig().sinv[TrigIndex(a)]; }

void RotatePointDegrees(int cx, int cy, int angle, int x, int y, int* ox, int* oy) {
  // The 64-bit factors keep the products from overflowing. With y growing downward a positive
  // angle turns counterclockwise: (10, 0) about (0, 0) by 90 goes to (0, -10).
  const INT64 c = CosMillionths(angle) / 100, s = SinMillionths(angle) / 100;
  *ox = int(cx + (c * (x - cx) + s * (y - cy)) / 10000);
  *oy = int(cy + (c * (y - cy) - s * (x - cx)) / 10000);
}

std::vector<std::u16string> SplitTextLines(const WCHAR* text) {
  std::vector<std::u16string> lines;
  std::u16string all;
  for (int i = 0; text[i]; ++i) all.push_back(text[i]);
  size_t at = 0;
  for (;;) {
    const size_t end = all.find(u"\r\n", at);
    if (end == std::u16string::npos) {
      // What follows the last CR LF is a line even when empty, so there is at least one line: an
      // empty text gives one, and "a" CR LF gives "a" and "".
      lines.push_back(all.substr(at));
      return lines;
    }
    lines.push_back(all.substr(at, end - at));
    at = end + 2;
  }
}

SIZE MeasureTextLine(HDC dc, const std::u16string& line) {
  SIZE e{};
  if (line.empty()) {
    // An empty string has no height to measure; the space lends its own, so blank lines still take
    // up room in a block.
    GetTextExtentPoint32W(dc, u" ", 1, &e);
    e.cx = 0;
  } else {
    GetTextExtentPoint32W(dc, line.c_str(), int(line.size()), &e);
  }
  return e;
}

void MeasureMultiLineText(HDC dc, const WCHAR* text, int* width, int* height) {
  int w = 0, h = 0;
  for (const auto& line : SplitTextLines(text)) {
    const SIZE e = MeasureTextLine(dc, line);
    w = std::max(w, int(e.cx));
    h += int(e.cy);
  }
  *width = w;
  *height = h;
}

TabSettingData ReadTabSettings(const BYTE* listBlock) {
  TabSettingData t{};
  // Copied rather than cast, since the settings may lie unaligned in the block; the caller must
  // supply all 36 bytes.
  std::memcpy(&t, listBlock + intersheet::kBlockTabSettings, sizeof t);
  return t;
}

int TabLength(const TabSettingData& t) {
  // The settings come from the user's stored list: lengths beyond ten metres
  // or more than a thousand tabs are damaged data, and there are no tabs.
  constexpr INT32 kMaxLength = 100000, kMaxTabs = 1000;
  for (INT32 v : {t.depth, t.edge, t.inner, t.endOffset1, t.endOffset2, t.gap, t.textShift})
    if (v < -kMaxLength || v > kMaxLength) return 0;
  if (t.count <= 0 || t.count > kMaxTabs) return 0;
  // Offsets and gaps are in mm, the edge in 0.1 mm, hence the factor 10. Edge 2970, five tabs,
  // offsets 10 and 10, gap 5: used is 40, and (2970 - 400) / 5 gives 514.
  const INT64 used = (INT64(t.count) - 1) * t.gap + INT64(t.endOffset1) + t.endOffset2;
  return int((INT64(t.edge) - used * 10) / t.count);
}

POINT CalcTabTextOrigin(const TabSettingData& t, int width, int pitch, int n, bool portrait, bool front,
                        bool vertical) {
  // The inner max keeps the upper bound at 1 or more, as std::clamp needs ordered bounds even when
  // the count is 0.
  n = std::clamp(n, 1, std::max(1, t.count));
  const INT64 along = INT64(t.endOffset1) * 10 + INT64(n - 1) * (pitch + INT64(t.gap) * 10);
  POINT o{};
  if (portrait) {
    o.x = LONG(vertical ? t.inner : INT64(t.inner) + width);
    o.y = LONG(vertical ? along + pitch : along);
  } else {
    // With edge 2970, pitch 514, first offset 10 and gap 5, tab 2 has along = 100 + 564 = 664: x
    // is 664 on the back and 2970 - 664 - 514 = 1792 on the front.
    o.x = LONG(front ? INT64(t.edge) - along - pitch : along);
    o.y = LONG(front ? t.inner : INT64(t.depth) - t.inner);
  }
  return o;
}

POINT CalcTabShiftOffset(const TabSettingData& t, int pitch, int n, bool portrait, bool front) {
  n = std::clamp(n, 1, std::max(1, t.count));
  // Must stay the same step as in CalcTabTextOrigin, or shifted tabs drift from their text areas.
  const INT64 step = pitch + INT64(t.gap) * 10;
  if (portrait) return POINT{0, LONG(step * (n - 1))};
  return POINT{LONG(front ? step * (INT64(t.count) - n) : step * (n - 1)), 0};
}

int AlignedShare(int room, int align, bool fullFor2) {
  // The room is negative when the text is larger than its area; the share then moves it back over
  // the edge.
  if (align == 1) return room / 2;
  if (align == 2) return fullFor2 ? room : 0;
  return fullFor2 ? 0 : room;
}

POINT CalcStampTextOffset(int across, int pitch, int blockWidth, int blockHeight, int margin, int alignH, int alignV,
                          bool vertical) {
  return POINT{AlignedShare(pitch - blockWidth, alignH, !vertical),
               AlignedShare(across - blockHeight, alignV, vertical) + (vertical ? 10 : -10) * margin};
}

POINT OrientStampTextOffset(POINT block, int above, int blockWidth, int lineWidth, int alignH, bool portrait,
                            bool front, bool vertical) {
  // The four ways a block lies on the page: (a, b, c, d) turn the offsets
  // along and across the tab into x and y.
  static constexpr int kTurns[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
  // Rows 0 to 3 give (a, c), (c, -a), (-a, -c) and (-c, a). With a = 30 and c = 5, portrait text
  // that is not vertical uses row 3 and lands at (-5, 30).
  const int* m = portrait ? kTurns[vertical ? 1 : 3] : kTurns[vertical == !front ? 0 : 2];
  // Each line is aligned by its own width inside the block, whose own place in the tab is already
  // in block.x.
  const int a = block.x + AlignedShare(blockWidth - lineWidth, alignH, !vertical);
  const int c = block.y + above;
  return POINT{a * m[0] + c * m[2], a * m[1] + c * m[3]};
}
