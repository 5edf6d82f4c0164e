// The tab texts of the inter-sheet list, drawn by the core as glyph
// outlines inside the tab's area (the model's tab setting 2): the entries of
// a page, the white tab strip, and each line of the text turned to the tab.
#include <algorithm>
#include <cstring>
#include <string>

#include "byte_fields.h"
#include "drv_internal.h"
#include "face_lookup.h"
#include "inter_sheet_entry.h"
#include "stamp_geometry.h"
#include "xl_encoder.h"
#include "xl_marks.h"

namespace {

using namespace intersheet;

DWORD EntryCount(const BYTE* list) {
  return std::min<DWORD>(LoadField<DWORD>(list, kBlockCount), kMaxEntries);
}
const BYTE* EntryAt(const BYTE* list, DWORD i) { return list + kBlockSize + size_t(i) * kEntrySize; }

// The entry's tab text, terminated.
std::u16string EntryText(const BYTE* e) {
  WCHAR text[kEntryTabTextUnits + 1] = {};
  std::memcpy(text, e + kEntryTabText, kEntryTabTextUnits * sizeof(WCHAR));
  return std::u16string(text);
}

// Converts 0.1 mm to device pixels.
struct Pixels {
  LONG h, v;  // resolutions of the page's x and y
  LONG X(LONG tenths) const { return LONG(int64_t(tenths) * h / 254); }
  LONG Y(LONG tenths) const { return LONG(int64_t(tenths) * v / 254); }
};

SHORT S16(LONG v) { return SHORT(std::clamp<LONG>(v, -32768, 32767)); }

// Relative page-origin moves.
void MoveOrigin(RenderPdev* pdev, const Pixels& px, POINT tenths, int sign) {
  XL_SetPageOriginClamped(pdev, sign * px.X(tenths.x), sign * px.Y(tenths.y));
}

void SolidBrush(RenderPdev* pdev, ULONG colour) {
  BRUSHOBJ b{};
  b.iSolidColor = colour;
  SelectSolidBrush(pdev, &b);
}

// The text and face of one entry, in the DC's font made from the entry.
struct TabFont {
  HFONT font = nullptr;
  HGDIOBJ old = nullptr;
  HDC dc = nullptr;
  ~TabFont() {
    if (old) SelectObject(dc, old);
    if (font) DeleteObject(font);
  }
};

// The entry's font: the face ("@" + face first for vertical writing), bold
// and italic by the style, its size in 0.1 mm, escapement by the tab's
// orientation.
bool SelectTabFont(HDC dc, const BYTE* e, bool portrait, bool back, TabFont* out) {
  const INT32 direction = LoadField<INT32>(e, kEntryDirection);
  const INT32 style = LoadField<INT32>(e, kEntryStyle);
  const DWORD size = std::min<DWORD>(LoadField<DWORD>(e, kEntryFontSize), 1000);
  const bool italic = style == 2 || style == 3, bold = style == 1 || style == 3;
  WCHAR face[kEntryFaceUnits + 1] = {};
  std::memcpy(face, e + kEntryFace, kEntryFaceUnits * sizeof(WCHAR));
  int faceLen = 0;
  while (faceLen < int(kEntryFaceUnits) && face[faceLen]) ++faceLen;
  LOGFONTW lf{};
  bool found = false;
  if (direction == 2 && faceLen < LF_FACESIZE - 1) {
    WCHAR vertical[LF_FACESIZE] = {u'@'};
    std::memcpy(vertical + 1, face, size_t(faceLen) * sizeof(WCHAR));
    found = GetLogFontByFaceName(dc, nullptr, vertical, italic, &lf);
  }
  if (!found) found = GetLogFontByFaceName(dc, nullptr, face, italic, &lf);
  if (!found) {
    lf = LOGFONTW{};
    std::memcpy(lf.lfFaceName, face, size_t(std::min(faceLen, LF_FACESIZE - 1)) * sizeof(WCHAR));
    lf.lfItalic = italic ? 1 : 0;
  }
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfHeight = -LONG(size * 254 / 72);
  lf.lfWidth = 0;
  if (portrait)
    lf.lfEscapement = direction == 1 ? 900 : 2700;
  else
    lf.lfEscapement = (direction == 1) == back ? 1800 : 0;
  lf.lfOrientation = lf.lfEscapement;
  out->dc = dc;
  out->font = CreateFontIndirectW(&lf);
  if (!out->font) return false;
  out->old = SelectObject(dc, out->font);
  return true;
}

struct TabGeometry {
  TabSettingData t;
  int width = 0, pitch = 0;  // the tab area, 0.1 mm
  bool portrait = true, front = true;
  Pixels px{};
};

// The tab strip painted white with the null pen, at minus (area offset +
// pitch offset) from the page origin.
void DrawTabFrame(RenderPdev* pdev, const TabGeometry& g, POINT at) {
  SolidBrush(pdev, 0xFFFFFF);
  const BYTE nullPen[1] = {0};
  XL_SetPenColor(pdev, nullPen, TRUE);
  const POINT c = CalcTabTextOrigin(g.t, g.width, g.pitch, 1, g.portrait, g.front, false);
  LONG l, r, t, b;
  if (g.portrait) {
    l = c.x - 1, r = c.x - g.width, t = 0, b = g.t.edge;
  } else if (g.front) {
    l = 0, r = g.t.edge, t = c.y - 1, b = c.y - g.width;
  } else {
    l = 0, r = g.t.edge, t = c.y + 1, b = c.y + g.width;
  }
  l -= at.x, r -= at.x, t -= at.y, b -= at.y;
  XL_Rectangle(pdev, S16(g.px.X(std::min(l, r))), S16(g.px.Y(std::min(t, b))), S16(g.px.X(std::max(l, r))),
               S16(g.px.Y(std::max(t, b))));
}

// The lines of the text, each as outlines, in the DC's font; (x, y) the
// text origin in 0.1 mm from the page origin.
void DrawTabTextLines(RenderPdev* pdev, HDC dc, const TabGeometry& g, const BYTE* e, POINT origin) {
  const std::u16string text = EntryText(e);
  const bool vertical = LoadField<INT32>(e, kEntryDirection) == 1;
  int blockW = 0, blockH = 0;
  MeasureMultiLineText(dc, text.c_str(), &blockW, &blockH);
  const POINT block = CalcStampTextOffset(g.width, g.pitch, blockW, blockH, g.t.textShift,
                                          LoadField<INT32>(e, kEntryAlignH), LoadField<INT32>(e, kEntryAlignV),
                                          vertical);
  int angle;
  if (g.portrait)
    angle = vertical ? 90 : 270;
  else
    angle = vertical == !g.front ? 180 : 0;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const LONG baseline = WindowToViewportX(dc, tm.tmAscent);
  int above = 0;
  for (const std::u16string& line : SplitTextLines(text.c_str())) {
    const SIZE extent = MeasureTextLine(dc, line);
    const POINT at = OrientStampTextOffset(block, above, blockW, int(extent.cx), LoadField<INT32>(e, kEntryAlignH),
                                           g.portrait, g.front, vertical);
    above += int(extent.cy);
    if (line.empty()) continue;
    XL_DrawTextOutlines(pdev, dc, line.c_str(), int(line.size()), baseline, angle, g.px.X(origin.x + at.x),
                        g.px.Y(origin.y + at.y));
  }
}

// One tab: its frame, then its text at the tab's position.
void RenderStampText(RenderPdev* pdev, const BYTE* e, const TabGeometry& g, POINT areaOffset, POINT pitchOffset,
                     int tabPosition) {
  XL_WriteOperator(pdev, kOpSetPageDefaultCTM);
  XL_WriteOperator(pdev, kOpSetClipToPage);
  XL_SetColorSpace(pdev, IsMonochromeJob(PdevOemdev(pdev)) ? 1 : 2, nullptr, 0);
  MoveOrigin(pdev, g.px, areaOffset, 1);
  DrawTabFrame(pdev, g, POINT{areaOffset.x + pitchOffset.x, areaOffset.y + pitchOffset.y});
  MoveOrigin(pdev, g.px, areaOffset, -1);

  const bool vertical = LoadField<INT32>(e, kEntryDirection) == 1;
  const POINT origin = CalcTabTextOrigin(g.t, g.width, g.pitch, tabPosition, g.portrait, g.front, vertical);
  const POINT shift = CalcTabShiftOffset(g.t, g.pitch, tabPosition, g.portrait, g.front);
  const POINT move{areaOffset.x + shift.x, areaOffset.y + shift.y};
  MoveOrigin(pdev, g.px, move, 1);
  SolidBrush(pdev, 0);
  // One logical unit of the DC is a tenth of a millimetre.
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 254, 254, nullptr);
    SetViewportExtEx(dc, g.px.h, g.px.v, nullptr);
    {
      TabFont font;
      if (SelectTabFont(dc, e, g.portrait, !g.front, &font))
        DrawTabTextLines(pdev, dc, g, e,
                         POINT{origin.x - shift.x - pitchOffset.x - areaOffset.x,
                               origin.y - shift.y - pitchOffset.y - areaOffset.y});
    }
    DeleteDC(dc);
  }
  MoveOrigin(pdev, g.px, move, -1);
}

}  // namespace

int FindTabTextEntry(const BYTE* list, int kind, DWORD* cursor, DWORD page) {
  if (!list || !cursor) return -1;
  const DWORD count = EntryCount(list);
  for (DWORD i = *cursor; i < count; ++i) {
    const BYTE* e = EntryAt(list, i);
    const int holds = PageListHolds(e, page);
    if (holds < 0) break;  // a damaged page list ends the search
    if (!holds || !LoadField<INT32>(e, kEntryTabFlag)) continue;
    if (kind >= 0 && LoadField<INT32>(e, kEntryKind) != kind) continue;
    *cursor = i + 1;
    return int(i);
  }
  *cursor = count;
  return -1;
}

int SelectTabEntry(RenderPdev* pdev, int kind, DWORD page) {
  DWORD cursor = 0;
  const BYTE* list = pdev->interSheetList;
  for (int i; (i = FindTabTextEntry(list, kind, &cursor, page)) >= 0;) {
    if (EntryText(EntryAt(list, DWORD(i))).empty()) continue;
    pdev->tabPaperWords[0] = 1;
    pdev->tabEntryIndex = DWORD(i);
    return i;
  }
  return 0;
}

void DrawTabText(RenderPdev* pdev, bool ownPage, const BYTE pageRecord[520], WORD copies, int kind, DWORD page) {
  const BYTE* list = pdev->interSheetList;
  if (!list) return;
  const DWORD sides = pdev->sideCounter, sidesTimesCopies = pdev->sidesTimesCopies;
  const OEMDEV_FAX& s = PdevOemdev(pdev);
  // The page record's orientation (its byte 16), or the imposed layout's.
  constexpr size_t kRecordOrientation = 16;
  const int orientation = IsImposed(pdev) && pdev->sheetOrientationFixed ? pdev->sheetOrientation
                          : pageRecord[kRecordOrientation] == 2      ? 2
                                                                      : 1;
  const bool portrait = orientation == 1;
  const bool back = OemByte(s, 7525) != 0;
  TabGeometry g;
  g.t = ReadTabSettings(list);
  g.pitch = TabLength(g.t);
  g.width = g.t.depth - g.t.inner;
  g.portrait = portrait;
  g.front = !back;
  const LONG resoH = s.nResoH > 0 ? s.nResoH : 600, resoV = s.nResoV > 0 ? s.nResoV : 600;
  g.px = portrait ? Pixels{resoH, resoV} : Pixels{resoV, resoH};
  // The area's distance from the page origin: its width and the paper's two
  // side margins.
  const INT16 paperId = s.nOutPaperSize == 356 || s.nOutPaperSize == 357 ? s.nPaperSize : s.nOutPaperSize;
  const RenderPaper* paper = FindRenderPaper(paperId);
  const LONG offsetWidth = g.width + (paper ? paper->margin[0] + paper->margin[2] : 0);

  DWORD cursor = 0;
  for (int i; (i = FindTabTextEntry(list, kind, &cursor, page)) >= 0;) {
    const BYTE* e = EntryAt(list, DWORD(i));
    pdev->tabPaperWords[0] = 1;
    pdev->tabEntryIndex = DWORD(i);
    const INT32 own = LoadField<INT32>(e, kEntryTabPosition);
    const int position = own > 0 ? own : g.t.count > 0 ? int(pdev->tabCounter % DWORD(g.t.count)) + 1 : 1;
    if (ownPage) {
      pdev->inkMarks = 0;
      pdev->xl.pageDrawn = 0;
      WriteBeginPageAttributes(pdev, pageRecord);
    }
    if (!EntryText(e).empty() && g.pitch > 0) {
      const POINT areaOffset = portrait ? POINT{offsetWidth, 0} : POINT{0, back ? -offsetWidth : offsetWidth};
      const POINT pitchOffset = portrait ? POINT{0, g.pitch} : POINT{g.pitch, 0};
      RenderStampText(pdev, e, g, areaOffset, pitchOffset, position);
    }
    if (ownPage) {
      XL_EndPage(pdev, copies);
      XL_ResetStateCache(pdev);
    }
    pdev->tabCounter = DWORD(position);
  }
  pdev->tabPaperWords[0] = 0;
  pdev->tabEntryIndex = 0;
  pdev->sideCounter = sides;
  pdev->sidesTimesCopies = sidesTimesCopies;
}
