#include "settings/stamp_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/disp_strings.h"
#include "settings/sheet_context.h"

namespace {

void AppendNumber(std::u16string* out, INT32 n) {
  for (char c : std::to_string(n)) out->push_back(char16_t(c));
}

// Cosine and sine of the whole degrees -180 to 180, times 1,000,000.
struct TurnTables {
  std::array<INT32, 361> cosine{}, sine{};
  TurnTables() {
    for (int d = -180; d <= 180; ++d) {
      const double r = d * 3.14159265358979323846 / 180.0;
      cosine[size_t(d + 180)] = INT32(std::lround(std::cos(r) * 1000000.0));
      sine[size_t(d + 180)] = INT32(std::lround(std::sin(r) * 1000000.0));
    }
  }
};
const TurnTables& Turns() {
  static const TurnTables tables;
  return tables;
}

// The walk tests the same text in every cell; a pattern over a huge area
// with a tiny pitch stops after this many cells.
constexpr long kMaxCells = 1L << 16;

}  // namespace

void FormatPageNumberText(const OEMDEV* s, WCHAR* buffer, const void*) {
  if (!buffer) return;
  buffer[0] = 0;
  if (!s) return;
  const INT32 start = s->DateTimePageNo.nPN_StartNum;
  std::u16string text;
  switch (s->DateTimePageNo.bPN_PageNumFormat) {
    case 1:
      AppendNumber(&text, start);
      text += u'/';
      text += g_DispTexts.szPageNumPreview;
      break;
    case 2: AppendNumber(&text, start); break;
    case 3:
      text += u'-';
      AppendNumber(&text, start);
      text += u'-';
      break;
    case 4:
      AppendNumber(&text, s->DateTimePageNo.nPN_ChapterNum);
      text += u'-';
      AppendNumber(&text, start);
      break;
    default:
      text += u'P';
      AppendNumber(&text, start);
      break;
  }
  const size_t n = std::min(text.size(), size_t(kPageNumberTextChars - 1));
  text.copy(buffer, n);
  buffer[n] = 0;
}

void SetPageNumberText(HWND dialog, const void* page, int controlId) {
  const OEMDEV* s = GetSheetDocSettings(page);
  if (!s) return;
  WCHAR text[kPageNumberTextChars];
  FormatPageNumberText(s, text, nullptr);
  SetDlgItemTextW(dialog, controlId, text);
}

int HasCharWidths(HDC dc, LPCWSTR text) {
  if (!text) return 0;
  for (; *text; ++text) {
    ABC abc{};
    if (!GetCharABCWidthsW(dc, *text, *text, &abc)) return 0;
  }
  return 1;
}

int DrawPatternTextLine(HDC dc, int, int, const TEXTMETRICW*, int, BOOL, int, LPCWSTR text, int) {
  return HasCharWidths(dc, text);
}

int DrawRotatedTextPattern(HDC dc, int resX, int resY, const TEXTMETRICW* tm, int textWidth, BOOL frame, int,
                           LPCWSTR text, int style, int angle, int frameStyle, int frameAllowance, int posXPercent,
                           int posYPercent, int areaWidth, int areaHeight) {
  if (areaHeight < 0) return 1;
  const double fontHeight = tm ? tm->tmHeight : 0;
  double halfW, halfH;
  if (frameStyle == 2 || frameStyle == 3) {
    halfW = (textWidth + frameAllowance / 2) * 0.75;
    halfH = (fontHeight + frameAllowance / 2) * 0.75;
  } else {
    halfW = textWidth / 2;
    halfH = fontHeight / 2;
  }
  halfW = std::max(halfW, halfH);
  const int degrees = ((angle % 360) + 540) % 360 - 180;
  const double c = Turns().cosine[size_t(degrees + 180)] / 1000000.0;
  const double sn = Turns().sine[size_t(degrees + 180)] / 1000000.0;
  double extentX = 0, extentY = 0;
  for (double x : {-halfW, halfW}) {
    for (double y : {-halfH, halfH}) {
      extentX = std::max(extentX, std::fabs(x * c - y * sn));
      extentY = std::max(extentY, std::fabs(x * sn + y * c));
    }
  }
  const long pitchX = std::max(1L, long(2 * extentX) + 2 * std::lround(resX * 0.167));
  const long pitchY = std::max(1L, long(2 * extentY) + 2 * std::lround(resY * 0.167));
  // Rows and columns run through the start position and cover the area.
  long top = long(areaHeight) * posYPercent / 100;
  long left = long(areaWidth) * posXPercent / 100;
  if (top > 0) top -= (top + pitchY - 1) / pitchY * pitchY;
  if (left > 0) left -= (left + pitchX - 1) / pitchX * pitchX;
  long cells = 0;
  long y = top;
  do {
    long x = left;
    do {
      if (!DrawPatternTextLine(dc, int(x), int(y), tm, textWidth, frame, 0, text, style)) return 0;
      if (++cells >= kMaxCells) return 1;
      x += pitchX;
    } while (x <= areaWidth);
    y += pitchY;
  } while (y <= areaHeight);
  return 1;
}
