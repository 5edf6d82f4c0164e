#include "stamp_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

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
int TrigIndex(int a) { return ((a + 180) % 360 + 360) % 360; }

}  // namespace

int CosMillionths(int a) { return Trig().cosv[TrigIndex(a)]; }
int SinMillionths(int a) { return Trig().sinv[TrigIndex(a)]; }

void RotatePointDegrees(int cx, int cy, int angle, int x, int y, int* ox, int* oy) {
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
