#include "tab_pages.h"

#include <cstring>

#include "inter_sheet_list.h"
#include "pjl_output.h"
#include "settings/user_key.h"

namespace {

// Fields of a 574-byte list row.
constexpr DWORD kRowKind = 66;        // 32-bit, 0 to 4
constexpr DWORD kRowTabFlag = 82;     // 32-bit
constexpr DWORD kRowText = 86;        // UTF-16 caption
constexpr DWORD kRowTabNumber = 472;  // 32-bit, 0 for the next tab
constexpr DWORD kRowOrient = 476;     // 32-bit, 1 for vertical writing
// Byte of the settings that turns landscape sheets the other way round.
constexpr size_t kLandscapeTurn = 7430;

INT32 ReadInt(const BYTE* p) {
  INT32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

const BYTE* Rows(const BYTE* list, DWORD* count) {
  std::memcpy(count, list + offsetof(InterSheetListBlock, nRows), sizeof *count);
  const BYTE* rows = nullptr;
  std::memcpy(&rows, list + offsetof(InterSheetListBlock, pRows), sizeof rows);
  if (!rows) *count = 0;
  return rows;
}

int Reso(int v) { return v > 0 ? v : 600; }

// Tab settings as the user's list stores them, taken only within the
// bounds of real tab paper (a metre of paper, a hundred tabs a set, margins
// and gaps up to a metre): anything else reads as a list without tabs, so no
// length computed from them can overflow.
bool UsableTabGeometry(const TabGeometry& t) {
  constexpr INT32 kMostTenthMm = 10000, kMostTabs = 100, kMostMm = 1000;
  return t.tabsPerSet > 0 && t.tabsPerSet <= kMostTabs && t.paperWidth > 0 && t.paperWidth <= kMostTenthMm &&
         t.paperHeight > 0 && t.paperHeight <= kMostTenthMm && t.tabWidth >= 0 && t.tabWidth < t.paperWidth &&
         t.margin1 >= 0 && t.margin1 <= kMostMm && t.margin2 >= 0 && t.margin2 <= kMostMm && t.gap >= 0 &&
         t.gap <= kMostMm && t.position >= -kMostMm && t.position <= kMostMm;
}

// How a drawing is wrapped: drawn at once, or kept in a procedure that a
// later point runs (after the page is shown, or on the sheet before it is
// shown).
enum class Wrap { kNone, kAfterPage, kOnSheet, kBeforeNextSheet };

void DrawTabPage(PsOut& out, PDEVOBJ dev, HDC dc, DWORD group, int kind, int sheetOrientation, Wrap wrap) {
  const OEMDEV& s = *SettingsOf(dev);
  OemPdev& p = *PdevOf(dev);
  const BYTE* list = p.pInterSheetList;
  const bool blank = kind == 0 || kind == 4;
  if (wrap == Wrap::kAfterPage) out.Text("/tabprocpost {\r\n");
  else if (wrap == Wrap::kOnSheet) out.Text("/tabproc {\r\n");
  else if (wrap == Wrap::kBeforeNextSheet) out.Text("/tabprocins {\r\n");
  // A blank sheet before the page goes on the list's tab paper (the tab pass
  // of the per-sheet paper command; inside the procedure when the sheet
  // waits, so that the open sheet is not cleared by the paper change).
  if (kind == 4) WriteOutPaperBeginPageCommand(out, dev, PSINJECT_BEGINPAGESETUP, 0);
  out.Text("initmatrix initclip\r\ntabsetup concat colspRefresh\r\n");
  if (blank) out.Text("%%%% Start Blank Page\r\n:\r\n");

  const TabGeometry tab = ReadTabGeometry(list);
  const INT32 count = tab.tabsPerSet;
  // A list without tabs has no strip to whiten and no tab to write on.
  if (UsableTabGeometry(tab)) {
    const bool upright = sheetOrientation == 1;
    const int rx = upright ? Reso(s.nResoH) : Reso(s.nResoV);
    const int ry = upright ? Reso(s.nResoV) : Reso(s.nResoH);
    const INT32 stripWidth = tab.paperWidth - tab.tabWidth;
    const INT64 used = 10 * ((INT64(count) - 1) * tab.gap + INT64(tab.margin2) + tab.margin1);
    const INT32 pitch = INT32((tab.paperHeight - used) / count);
    // The strip of a turned sheet lies along its far edge: the tab matrix
    // keeps the sheet's tab edge there whichever way the page is turned.
    const bool side = true;
    TabPoint origin, lift;
    if (upright) {
      origin = {MulDiv(stripWidth, rx, 254), 0};
      lift = {0, MulDiv(pitch, ry, 254)};
    } else {
      const BYTE turn = reinterpret_cast<const BYTE*>(&s)[kLandscapeTurn];
      origin = {0, (turn ? -1 : 1) * MulDiv(stripWidth, ry, 254)};
      lift = {MulDiv(pitch, rx, 254), 0};
    }
    PsWriteTranslate(out, origin.x, origin.y);
    FillTabBackground(out, &s, -origin.x, -origin.y, tab, upright, side, stripWidth);
    PsWriteTranslate(out, -origin.x, -origin.y);

    DWORD cursor = 0;
    while (const BYTE* row = render::FindNextInterSheetTabEntry(list, group, &cursor, kind)) {
      INT32 number = ReadInt(row + kRowTabNumber);
      if (number <= 0 || number > count) number = (p.nLastTab > 0 ? p.nLastTab % count : 0) + 1;
      const bool verticalText = ReadInt(row + kRowOrient) == 1;
      const TabPoint o = CalcTabTextOrigin(tab, stripWidth, pitch, number, upright, side, verticalText);
      const TabPoint shift = CalcTabShiftOffset(tab, pitch, number, upright);
      const TabPoint od = {MulDiv(o.x, rx, 254), MulDiv(o.y, ry, 254)};
      const TabPoint t = {MulDiv(shift.x, rx, 254) + origin.x - lift.x, MulDiv(shift.y, ry, 254) + origin.y - lift.y};
      PsWriteTranslate(out, t.x, t.y);
      if (dc) DrawTabText(out, dc, &s, od.x - t.x, od.y - t.y, upright ? 1 : 2, side, tab, ReadTabCaption(row));
      PsWriteTranslate(out, -t.x, -t.y);
      p.nLastTab = number;
    }
  }
  if (blank) out.Text("; showpage\r\n%%%% End Blank Page\r\n");
  if (wrap != Wrap::kNone) out.Text("} bd\r\n");
}

// The pages of one kind of row for one N-up group at one point.
void InjectTabPage(PsOut& out, PDEVOBJ dev, HDC dc, InsertPoint point, DWORD group, int kind, int sheetOrientation) {
  OemPdev& p = *PdevOf(dev);
  DWORD cursor = 0;
  if (!group || !render::FindNextInterSheetTabEntry(p.pInterSheetList, group, &cursor, kind)) return;
  const int n = PagesPerSheet(p.nNupCode);
  const bool nup = p.nNupCode >= 1 && p.nNupCode <= 5;
  const bool groupStart = p.nPageCounter >= 1 && (p.nPageCounter - 1) % DWORD(n) == 0;
  const bool onSheet = kind == 1 || kind == 3;
  switch (point) {
    case InsertPoint::kBeginPageSetup:
      if (kind == 4) {
        // A blank sheet before the group. With N-up the sheet of the group
        // before is still open here (it is shown a few lines later), so the
        // blank sheet waits in a procedure that runs once that sheet is out.
        if (groupStart)
          DrawTabPage(out, dev, dc, group, kind, sheetOrientation,
                      nup && p.nDocPages > 1 ? Wrap::kBeforeNextSheet : Wrap::kNone);
      } else if (onSheet) {
        if (nup && p.nDocPages > 1 && groupStart) out.Text("/tabproc where {pop tabproc /tabproc {} store} if\r\n");
      } else if (kind == 0) {
        if (!nup) out.Text("/tabprocpost where {pop tabprocpost /tabprocpost {} store} if\r\n");
      }
      break;
    case InsertPoint::kShowpage:
      if ((kind == 0 || onSheet) && groupStart)
        DrawTabPage(out, dev, dc, group, kind, sheetOrientation,
                    kind == 0 ? Wrap::kAfterPage : nup ? Wrap::kOnSheet : Wrap::kNone);
      break;
    case InsertPoint::kTrailer:
      if (onSheet && nup) {
        out.Text("/tabproc where {pop tabproc /tabproc {} store} if\r\n");
        out.Text("finalpage\r\n");
        out.Text("/finalpage {} store\r\n");
      } else if (kind == 0) {
        if (nup) out.Text("finalpage\r\n");
        WriteOutPaperBeginPageCommand(out, dev, PSINJECT_TRAILER, 0);
        out.Text("/tabprocpost where {pop tabprocpost /tabprocpost {} store} if\r\n");
        if (nup) out.Text("/finalpage {} store\r\n");
      }
      break;
  }
}

}  // namespace

TabPoint CalcTabTextOrigin(const TabGeometry& tab, INT32 areaWidth, INT32 pitch, int n, bool upright, bool side,
                           bool verticalText) {
  const INT32 count = tab.tabsPerSet > 0 ? tab.tabsPerSet : 1;
  const INT32 k = n < 1 ? 1 : n > count ? count : n;
  const INT32 step = pitch + tab.gap * 10;
  const INT32 along = tab.margin1 * 10 + (k - 1) * step;
  if (upright) {
    if (verticalText) return {tab.tabWidth, along + pitch};
    return {tab.tabWidth + areaWidth, along};
  }
  // Turned: the first tab is the one at the far end of x.
  const INT32 start = tab.paperHeight - along - pitch;
  if (side) {
    if (verticalText) return {start, tab.tabWidth};
    return {start + pitch, tab.tabWidth + areaWidth};
  }
  if (verticalText) return {start + pitch, areaWidth};
  return {start, 0};
}

TabPoint CalcTabShiftOffset(const TabGeometry& tab, INT32 pitch, int n, bool upright) {
  const INT32 count = tab.tabsPerSet > 0 ? tab.tabsPerSet : 1;
  const INT32 k = n < 1 ? 1 : n > count ? count : n;
  const INT32 step = pitch + tab.gap * 10;
  if (upright) return {0, step * (k - 1)};
  return {step * (count - k), 0};
}

namespace render {

const BYTE* FindNextInterSheetTabEntry(const BYTE* list, DWORD page, DWORD* cursor, int kind) {
  if (!list || !cursor) return nullptr;
  DWORD count = 0;
  const BYTE* rows = Rows(list, &count);
  DWORD index = 0;
  while (*cursor < count && FindInterSheetPageEntry(list, *cursor, page, &index)) {
    *cursor = index + 1;
    const BYTE* row = rows + SIZE_T(index) * kInterSheetRowBytes;
    char16_t first = 0;
    std::memcpy(&first, row + kRowText, sizeof first);
    if (ReadInt(row + kRowTabFlag) && first && (kind < 0 || ReadInt(row + kRowKind) == kind)) return row;
  }
  return nullptr;
}

}  // namespace render

void InjectInsertedPages(PsOut& out, PDEVOBJ dev, HDC dc, InsertPoint point) {
  const OEMDEV* s = SettingsOf(dev);
  OemPdev* p = PdevOf(dev);
  if (!s || !p || !s->CoverMFP.bUsePerPageSet || !p->pInterSheetList) return;
  DWORD rows = 0;
  Rows(p->pInterSheetList, &rows);
  if (!rows) return;
  // The sheet's orientation: two and six pages a sheet turn it. Worked out
  // here rather than written into the job's settings, whose orientation the
  // watermark matrix still reads.
  int sheetOrientation = p->nOrientation;
  if (p->nNupCode == 1 || p->nNupCode == 3) sheetOrientation = p->nOrientation == 1 ? 2 : 1;
  p->bInsertedPageDrawing = 1;
  const DWORD group = p->nNupGroups;
  const DWORD before = point == InsertPoint::kBeginPageSetup ? group - 1 : group;
  InjectTabPage(out, dev, dc, point, group, 4, sheetOrientation);
  InjectTabPage(out, dev, dc, point, before, 1, sheetOrientation);
  InjectTabPage(out, dev, dc, point, before, 3, sheetOrientation);
  InjectTabPage(out, dev, dc, point, before, 0, sheetOrientation);
  p->bInsertedPageDrawing = 0;
}
