// Job, session and page sequencing: the document and page entry points, the
// recording of the job into spool buffers page by page, the page attributes
// of each BeginPage, and the replay of the recorded job to the spooler at
// the end of the document.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "drv_internal.h"
#include "byte_fields.h"
#include "inter_sheet_entry.h"
#include "xl_begin_page.h"
#include "xl_marks.h"
#include "xl_pjl.h"
#include "xl_encoder.h"

namespace {

// Attribute ids of the session and page operators.
enum : BYTE {
  kAttrMediaSize = 0x25,
  kAttrMediaSource = 0x26,
  kAttrMediaType = 0x27,
  kAttrOrientation = 0x28,
  kAttrSimplexPageMode = 0x34,
  kAttrDuplexPageMode = 0x35,
  kAttrPageOrigin = 0x2A,
  kAttrPageCopies = 0x31,
  kAttrCustomMediaSize = 0x2F,
  kAttrCustomMediaSizeUnits = 0x30,
  kCustomMediaSizeTenthsOfMillimetre = 2,
  kAttrDataOrg = 0x82,
  kAttrMeasure = 0x86,
  kAttrSourceType = 0x88,
  kAttrUnitsPerMeasure = 0x89,
  kAttrErrorReport = 0x8F,
};


const OEMDEV_FAX& Settings(const RenderPdev* pdev) { return PdevOemdev(pdev); }

// Snapshot fields: {offset in the snapshot, offset in the settings, width}.
struct SnapshotField {
  WORD snap;
  WORD oem;
  WORD width;
};
constexpr SnapshotField kSnapshotFields[] = {
    {0, 66, 2},    {2, 68, 2},    {4, 70, 2},      {6, 96, 2},      {8, 98, 2},      {10, 100, 2},
    {12, 122, 2},  {14, 120, 2},  {16, 64, 1},     {18, 118, 2},    {20, 2419, 1},   {21, 2418, 1},
    {22, 2422, 2}, {24, 2424, 2}, {26, 1368, 1},   {27, 1369, 1},   {28, 2402, 1},   {29, 1374, 1},
    {30, 1370, 1}, {31, 1372, 1}, {32, 2431, 1},   {42, 2537, 1},   {44, 2538, 2},   {46, 2540, 449},
    {495, 2989, 6}, {502, 2996, 2}, {504, 2998, 5}, {510, 3004, 2}, {512, 3006, 2},
};
constexpr WORD kSnapHeaderWritten = 514;
constexpr WORD kSnapPageMark = 515;
constexpr WORD kSnapDuplex = 28;
constexpr WORD kSnapTray = 14;
constexpr WORD kSnapMediaType = 12;
constexpr WORD kSnapOrientation = 16;
constexpr WORD kSnapRotate180 = 29;
// A page the fax UI core inserted: its side is not counted.
constexpr WORD kSnapInserted = 40;

SHORT SnapShort(const BYTE* snap, WORD at) {
  SHORT v;
  std::memcpy(&v, snap + at, 2);
  return v;
}

// The copies written with each page: 1 when collating, else nCopies.
WORD PageCopies(const RenderPdev* pdev) {
  const auto* dm = reinterpret_cast<const DEVMODEW*>(pdev->pSettings->devmode.dmPublic);
  const OEMDEV_FAX& s = Settings(pdev);
  const bool collate = dm->dmCopies != 1 && (dm->dmCollate == 1 || s.bCollate);
  return collate ? 1 : std::max<WORD>(s.nCopies, 1);
}

DWORD JobNumber(const RenderPdev* pdev) { return pdev->jobId ? pdev->jobId : pdev->secondJobId; }

BOOL XL_BeginSession(RenderPdev* pdev) {
  XL_WriteUInt16XY(pdev, static_cast<WORD>(pdev->device.resolutionH), static_cast<WORD>(pdev->device.resolutionV));
  XL_WriteAttrId(pdev, kAttrUnitsPerMeasure, TRUE);
  const BYTE b[] = {kTagUByte, 0, kTagAttrUByte, kAttrMeasure, kTagUByte, 2, kTagAttrUByte, kAttrErrorReport,
                    kOpBeginSession};
  XL_WriteBytes(pdev, b, sizeof(b));
  return XL_OutputIntact(pdev);
}

BOOL XL_OpenDataSource(RenderPdev* pdev) {
  const BYTE b[] = {kTagUByte, 0, kTagAttrUByte, kAttrSourceType, kTagUByte, 1, kTagAttrUByte, kAttrDataOrg,
                    kOpOpenDataSource};
  return XL_WriteBytes(pdev, b, sizeof(b));
}

void ResetPaintState(RenderPdev* pdev) {
  pdev->xl.pageClipState = 0;
  XL_SetPageClip(pdev);
  XL_SetClipMode(pdev, 0);
  XL_SetFillMode(pdev, 0);
  XL_SelectRop3(pdev, 204);
}

void StoreJobRecord(RenderPdev* pdev, INT kind) {
  StoredStreamRecord templ{};
  InitStoredStreamRecord(&templ, kind, pdev->captureStream, nullptr);
  templ.pageNumber = static_cast<INT>(pdev->pagesOfJob);
  StoredStreamRecord* list = AppendStoredStream(pdev->jobRecords, pdev->jobRecordCount, &templ, pdev->jobStream,
                                                static_cast<INT>(pdev->pagesOfJob));
  if (list) {
    pdev->jobRecords = list;
    ++pdev->jobRecordCount;
    if (kind == 1) pdev->headerRecorded = 1;
  }
  SpoolBufferFile_Reset(pdev->captureStream, TRUE);
}

void EndRecordedPage(RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  if (pdev->bufferedJob) XL_RemoveDownloadedFonts(pdev);
  const bool blank = s.bStopBlankPaper && pdev->inkMarks == 0;
  if (!blank) {
    AdvanceSideCounter(pdev);
    pdev->groupOpen = pdev->newSheet = 0;
    if (!pdev->jobStream || !pdev->captureStream) return;
    const bool formKeepsFirst = s.bCreateForm && pdev->storedPageCount > 0;
    if (!formKeepsFirst) {
      StoredStreamRecord templ{};
      InitStoredStreamRecord(&templ, static_cast<INT>(pdev->storedPageCount + 1), pdev->captureStream,
                             pdev->pageSnapshot);
      StoredStreamRecord* list = AppendStoredStream(pdev->storedPages, pdev->storedPageCount, &templ,
                                                    pdev->jobStream, static_cast<INT>(pdev->pagesOfJob));
      if (list) {
        pdev->storedPages = list;
        ++pdev->storedPageCount;
      } else {
        // The page could not be kept: the recorded job is no longer whole.
        pdev->jobState |= kJobCaptureLost;
      }
    }
  }
  if (pdev->captureStream) SpoolBufferFile_Reset(pdev->captureStream, TRUE);
}

// Copies a record's bytes to the job output through the transfer buffer;
// false when a read failed.
bool CopyStoredBytes(RenderPdev* pdev, const StoredStreamRecord& r, BYTE* buffer) {
  DWORD done = 0;
  while (done < r.length) {
    DWORD n = std::min(kTransferSize, r.length - done), got = 0;
    if (!SpoolBufferFile_Read(r.store, r.offset + done, buffer, n, &got) || got != n) return false;
    WriteJobOutput(pdev, buffer, n);
    done += n;
  }
  return true;
}

// Applies a page's snapshot to the job's settings and computes its page
// geometry, as each side of the replay does.
void ApplySnapshotAndGeometry(RenderPdev* pdev, const BYTE snapshot[520]) {
  OEMDEV_FAX& s = pdev->pSettings->devmode.oemdev;
  ApplyPageSnapshot(&s, snapshot);
  CalcPrintableArea(&pdev->geometry[0], s, s.nOrientation == 2 ? 2 : 1);
}

// ---- N-up sheets ---------------------------------------------------------------

// The cell a group's k-th page occupies.
INT CellOrder(INT mode, BYTE pageLayout, bool portraitSheet, INT k) {
  static constexpr BYTE k4[3][4] = {{0, 2, 1, 3}, {1, 0, 3, 2}, {1, 3, 0, 2}};
  static constexpr BYTE k6Portrait[3][6] = {{0, 2, 4, 1, 3, 5}, {1, 0, 3, 2, 5, 4}, {1, 3, 5, 0, 2, 4}};
  static constexpr BYTE k6Landscape[3][6] = {{0, 3, 1, 4, 2, 5}, {2, 1, 0, 5, 4, 3}, {2, 5, 1, 4, 0, 3}};
  static constexpr BYTE k9[3][9] = {{0, 3, 6, 1, 4, 7, 2, 5, 8}, {2, 1, 0, 5, 4, 3, 8, 7, 6}, {2, 5, 8, 1, 4, 7, 0, 3, 6}};
  static constexpr BYTE k16[3][16] = {{0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                                      {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12},
                                      {3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12}};
  const int variant = pageLayout >= 5 && pageLayout <= 7 ? pageLayout - 5 : -1;
  switch (mode) {
    case 1:
    case kBookletLayout: return (pageLayout == 1 || pageLayout == 3) ? 1 - k % 2 : k % 2;
    case 2: return variant < 0 ? k % 4 : k4[variant][k % 4];
    case 3:
      if (variant < 0) return k % 6;
      if (portraitSheet) return k6Portrait[variant][k % 6];
      return k6Landscape[variant][k % 6];
    case 4: return variant < 0 ? k % 9 : k9[variant][k % 9];
    case 5: return variant < 0 ? k % 16 : k16[variant][k % 16];
    default: return 0;
  }
}

BOOL XL_SetPageRotation(RenderPdev* pdev, SHORT angle) {
  const BYTE b[] = {kTagSInt16, static_cast<BYTE>(angle), static_cast<BYTE>(static_cast<WORD>(angle) >> 8),
                    kTagAttrUByte, 0x29, kOpSetPageRotation};
  return XL_WriteBytes(pdev, b, sizeof(b));
}

// The cells of a side for the job's settings and sheet orientation.
struct NupCells {
  LONG cellW = 0, cellH = 0;
  LONG scale = 1000000;  // millionths
  LONG across = 0, down = 0;
  LONG centreX = 0, centreY = 0;
  POINTL origin[16] = {};
};

// The orientation a page has upright in its cell: pages are recorded in
// their own orientation, so a 2-up, 6-up or booklet sheet, which lies
// across its pages, has cells of the other orientation; 4-, 9- and 16-up
// cells lie as their sheet.
int CellOrientation(INT mode, int sheetOrientation) {
  const bool across = mode == 1 || mode == 3 || mode == kBookletLayout;
  return across ? (sheetOrientation == 1 ? 2 : 1) : sheetOrientation;
}

NupCells ComputeNupCells(const OEMDEV_FAX& s, INT mode, int sheetOrientation) {
  NupCells c;
  const NupLayout& l = kNupLayoutTable[mode];
  // The sheet is the output paper in the sheet's orientation, the page the
  // document's paper as it lies upright in a cell.
  PageGeometry sheet, page;
  CalcPageGeometry(&sheet, s, sheetOrientation);
  CalcPrintableArea(&page, s, CellOrientation(mode, sheetOrientation));
  const LONG cols = sheetOrientation == 1 ? l.colsPortrait : l.colsLandscape;
  const LONG rows = sheetOrientation == 1 ? l.rowsPortrait : l.rowsLandscape;
  const LONG mx = std::max(sheet.printableLeftDots, sheet.paperWidthDots - sheet.printableWidthDots - sheet.printableLeftDots);
  const LONG my = std::max(sheet.printableTopDots, sheet.paperLengthDots - sheet.printableHeightDots - sheet.printableTopDots);
  c.cellW = (sheet.paperWidthDots - 2 * mx) / cols;
  c.cellH = (sheet.paperLengthDots - 2 * my) / rows;
  const LONG pw = std::max<LONG>(page.printableWidthDots, 1), pl = std::max<LONG>(page.printableHeightDots, 1);
  c.scale = std::min((int64_t(c.cellW) * 10000 / pw) * 100, (int64_t(c.cellH) * 10000 / pl) * 100);
  c.across = static_cast<LONG>(int64_t(pw) * (c.scale / 100) / 10000);
  c.down = static_cast<LONG>(int64_t(pl) * (c.scale / 100) / 10000);
  c.centreX = (c.cellW - c.across) / 2;
  c.centreY = (c.cellH - c.down) / 2;
  for (LONG k = 0; k < l.pages && k < 16; ++k)
    c.origin[k] = {sheet.printableLeftDots + c.cellW * (k % cols), sheet.printableTopDots + c.cellH * ((k / cols) % rows)};
  return c;
}

// The origin of the p-th page of a side in its cell, moved towards the
// first cell by the gutter reduction and by the page's gutter and image
// shift, and the quarter turn of a page whose orientation is not its
// cell's (a portrait page turns clockwise, its top to the right; a
// landscape page counter-clockwise, its top to the left) or the half turn
// of one whose rotation is not its group's.
void SetNupCellTransform(RenderPdev* pdev, const NupCells& c, const BYTE snapshot[520], INT mode,
                         int sheetOrientation, INT p) {
  const OEMDEV_FAX& s = Settings(pdev);
  const LONG z = GetGutterFitScale(pdev) / 10000;  // percent
  const INT cell = CellOrder(mode, s.nPageLayout, sheetOrientation == 1, p);
  const POINTL first = c.origin[0];
  const POINTL shift = GetPageShiftOffsets(pdev);
  XL_SetPageOriginClamped(pdev, first.x + (c.origin[cell].x + c.centreX - first.x) * z / 100 + shift.x,
                          first.y + (c.origin[cell].y + c.centreY - first.y) * z / 100 + shift.y);
  LONG w = c.across * z / 100, h = c.down * z / 100;
  const int pageOrientation = snapshot[kSnapOrientation] == 2 ? 2 : 1;
  if (pageOrientation != CellOrientation(mode, sheetOrientation)) {
    if (pageOrientation == 1) {
      XL_SetPageOriginClamped(pdev, w, 0);
      XL_SetPageRotation(pdev, -90);
    } else {
      XL_SetPageOriginClamped(pdev, 0, h);
      XL_SetPageRotation(pdev, 90);
    }
    std::swap(w, h);
  }
  if (snapshot[kSnapRotate180] != pdev->nupGroup.rotate180) {
    XL_SetPageOriginClamped(pdev, w, h);
    XL_SetPageRotation(pdev, 180);
  }
}

// Places the p-th page of a side in its cell: the group's values at its
// first page, the cell's origin and turn, the N-up scale, the zoom when the
// page is not fitted, the gutter reduction, and the page clip.
void BeginNupCell(RenderPdev* pdev, const BYTE snapshot[520], INT mode, int sheetOrientation, INT p) {
  const OEMDEV_FAX& s = Settings(pdev);
  if (p % kNupLayoutTable[mode].pages != 0) {
    XL_WriteOperator(pdev, kOpSetPageDefaultCTM);
    XL_SetPageScale(pdev, 1000000, 1000000);
  } else {
    pdev->groupOpen = 1;
    pdev->nupGroup.orientation = snapshot[kSnapOrientation];
    pdev->nupGroup.rotate180 = snapshot[kSnapRotate180];
    SaveGroupBinding(pdev);
  }
  const NupCells c = ComputeNupCells(s, mode, sheetOrientation);
  SetNupCellTransform(pdev, c, snapshot, mode, sheetOrientation, p);
  XL_SetPageScale(pdev, c.scale, c.scale);
  if (!s.bScaleAuto) {
    const LONG zoom = PageZoomScale(pdev);
    XL_SetPageScale(pdev, zoom, zoom);
  }
  if (s.nBindingMode == 1) {
    const LONG gutter = GetGutterFitScale(pdev);
    XL_SetPageScale(pdev, gutter, gutter);
  }
  pdev->xl.pageClipState = 0;
  XL_SetPageClip(pdev);
}

// ---- User streams and posters ---------------------------------------------

constexpr BYTE kAttrStreamName = 0x8B;
constexpr BYTE kAttrStreamDataLength = 0x8C;
// Every user stream's data begins with this header, whatever the job's own.
constexpr char kStreamBodyHeader[] = ") HP-PCL XL;2;1\n";
static_assert(sizeof(kStreamBodyHeader) - 1 == 16);

}  // namespace

BOOL XL_StreamNameOp(RenderPdev* pdev, const char* name, BYTE op) {
  XL_WriteUByteArray(pdev, reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(std::strlen(name)));
  XL_WriteAttrId(pdev, kAttrStreamName, TRUE);
  // RemoveStream is not in the encoder's operator table: the byte goes out
  // as it is.
  return XL_WriteBytes(pdev, &op, 1);
}

// The bytes of a record as the user stream of the given name; false when a
// read failed (and then no EndStream is written).
bool WriteUserStream(RenderPdev* pdev, const StoredStreamRecord& r, const char* name, BYTE* buffer) {
  const DWORD length = 16 + r.length;
  XL_StreamNameOp(pdev, name, kOpBeginStream);
  const BYTE readStream[] = {kTagUInt32,
                             static_cast<BYTE>(length),
                             static_cast<BYTE>(length >> 8),
                             static_cast<BYTE>(length >> 16),
                             static_cast<BYTE>(length >> 24),
                             kTagAttrUByte,
                             kAttrStreamDataLength,
                             kOpReadStream,
                             kTagDataLength,
                             static_cast<BYTE>(length),
                             static_cast<BYTE>(length >> 8),
                             static_cast<BYTE>(length >> 16),
                             static_cast<BYTE>(length >> 24)};
  XL_WriteBytes(pdev, readStream, sizeof(readStream));
  XL_WriteBytes(pdev, kStreamBodyHeader, 16);
  DWORD done = 0;
  while (done < r.length) {
    DWORD n = std::min(kTransferSize, r.length - done), got = 0;
    if (!SpoolBufferFile_Read(r.store, r.offset + done, buffer, n, &got) || got != n) return false;
    XL_WriteBytes(pdev, buffer, n);
    done += n;
  }
  XL_WriteOperator(pdev, kOpEndStream);
  return true;
}

namespace {

// One tile of a poster: the page enlarged n times, moved so that tile (l, k)
// lies on the side, and everything outside the tile painted white.
void WritePosterTile(RenderPdev* pdev, const char* name, LONG n, LONG width, LONG height, LONG l, LONG k) {
  const OEMDEV_FAX& s = Settings(pdev);
  XL_WriteOperator(pdev, kOpPushGS);
  const POINTL shift = GetPageShiftOffsets(pdev);
  XL_SetPageScale(pdev, n * 1000000, n * 1000000);
  // The tile's size in page units: the page's printable size shared by n and
  // undone by the page's scale (the fit or the zoom); the page's gutter and
  // image shift in the same units.
  const int64_t divisor = std::max<int64_t>(
      1, s.bScaleAuto ? int64_t(n) * (GetFitScale(pdev) / 100) : int64_t(n) * (PageZoomScale(pdev) / 10000));
  const int64_t unit = s.bScaleAuto ? 10000 : 100;
  const LONG h = static_cast<LONG>(width * unit / divisor), g = static_cast<LONG>(height * unit / divisor);
  const LONG dx = static_cast<LONG>(shift.x * unit / divisor), dy = static_cast<LONG>(shift.y * unit / divisor);
  XL_SetPageOriginClamped(pdev, -(l * h), -(k * g));
  XL_StreamNameOp(pdev, name, kOpExecStream);
  XL_WriteOperator(pdev, kOpSetClipToPage);
  const bool grey = IsMonochromeJob(s);
  const BYTE space[] = {kTagUByte, static_cast<BYTE>(grey ? 1 : 2), kTagAttrUByte, kAttrColorSpace, kOpSetColorSpace};
  XL_WriteBytes(pdev, space, sizeof(space));
  if (grey) {
    const BYTE white[] = {kTagUByte, 255, kTagAttrUByte, kAttrGrayLevel, kOpSetBrushSource};
    XL_WriteBytes(pdev, white, sizeof(white));
  } else {
    const BYTE rgb[3] = {255, 255, 255};
    XL_WriteUByteArray(pdev, rgb, 3);
    const BYTE b[] = {kTagAttrUByte, kAttrRGBColor, kOpSetBrushSource};
    XL_WriteBytes(pdev, b, sizeof(b));
  }
  XL_SetROP(pdev, 240);
  const BYTE evenOdd[] = {kTagUByte, 1, kTagAttrUByte, kAttrFillMode, kOpSetFillMode};
  XL_WriteBytes(pdev, evenOdd, sizeof(evenOdd));
  XL_NewPath(pdev);
  auto clamp = [](LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); };
  XL_RectanglePath(pdev, 0, 0, clamp(n * h - 1), clamp(n * g - 1));
  XL_RectanglePath(pdev, clamp(l * h - dx), clamp(k * g - dy), clamp(h + l * h - dx - 1), clamp(g + k * g - dy - 1));
  XL_PaintPath(pdev);
  XL_WriteOperator(pdev, kOpPopGS);
}

// The fax cover-sheet page of the current recipient, when the fax job asks
// for one; false when copying its bytes failed.
bool WriteCoverSheetPage(RenderPdev* pdev, WORD copies, const BYTE* snapshot, BYTE* buffer) {
  if (!pdev->faxJobBlock || !pdev->faxJobBlock[92] || !pdev->coverPages) return true;
  const DWORD index = pdev->coverSheetPerRecipient ? pdev->recipientIndex : 0;
  if (index >= pdev->coverPageCount) return true;
  BYTE page[520];
  if (snapshot) std::memcpy(page, snapshot, sizeof(page));
  else SnapshotPageSettings(pdev, page);
  WORD sizeIndex = 0;
  if (pdev->coverSheet) std::memcpy(&sizeIndex, pdev->coverSheet + 42, 2);
  if (sizeIndex >= 1 && sizeIndex <= 8) page[kSnapOrientation] = 1;
  if (pdev->coverPaperId != 356 && pdev->coverPaperId != 357) std::memcpy(page + 6, &pdev->coverPaperId, 2);
  WriteBeginPageAttributes(pdev, page);
  const PageGeometry& g = pdev->geometry[0];
  XL_SetPageOrigin(pdev, static_cast<SHORT>(g.printableLeftDots), static_cast<SHORT>(g.printableTopDots));
  // The page drawn at the first size is scaled to the second, in whole
  // percent; a first size of 0 leaves the page as it is.
  const LONG* z = pdev->coverSizes;
  if (z[0] > 0 && z[1] > 0) {
    const LONG a = (z[2] * 1000 / z[0] + 5) / 10, b = (z[3] * 1000 / z[1] + 5) / 10;
    const LONG percent = std::max<LONG>(1, std::min(a, b));
    XL_SetPageScale(pdev, percent * 10000, percent * 10000);
  }
  if (!CopyStoredBytes(pdev, pdev->coverPages[index], buffer)) return false;
  XL_EndPage(pdev, copies);
  XL_ResetStateCache(pdev);
  return true;
}

// ---- Sheet sides of the replay -----------------------------------------------

// The layout record of the job: booklets, else the N-up mode.
INT LayoutMode(const OEMDEV_FAX& s) { return IsBookletJob(s) ? kBookletLayout : NupMode(s); }

// Ends the side before a page whose settings need a new sheet or a new
// layout: the new-sheet flag follows the sheet settings and the N-up group
// starts again; false when the page may share the side.
bool SettingsBreak(RenderPdev* pdev, const OEMDEV_FAX& previous, const OEMDEV_FAX& current) {
  const bool sheet = CompareSheetSettings(previous, current);
  if (!sheet && !CompareLayoutSettings(previous, current)) return false;
  pdev->newSheet = sheet ? 1 : 0;
  pdev->nupPageCounter = 0;
  return true;
}

void SelectNullBrush(RenderPdev* pdev) {
  if (XL_IsSameBrush(pdev, kSlotNull, nullptr, 0)) return;
  const BYTE b[] = {kTagUByte, 0, kTagAttrUByte, kAttrNullBrush, kOpSetBrushSource};
  XL_WriteBytes(pdev, b, sizeof(b));
  XL_RememberBrush(pdev, kSlotNull, nullptr, 0);
}

// A black pen of two dots, solid or in the dash style.
void SelectBlackPen(RenderPdev* pdev, DWORD dashStyle) {
  static constexpr BYTE kBlack[3] = {0, 0, 0};
  XL_SetPenColor(pdev, kBlack, FALSE);
  XL_SetPenWidth(pdev, 2);
  XL_SetPenDashStyle(pdev, dashStyle, nullptr, 0);
}

// The frame of the p-th page's cell, drawn after its content: the whole
// cell, or with bPageBorder 2 only the edges it shares with other cells.
void DrawNupBorder(RenderPdev* pdev, INT mode, int sheetOrientation, INT p) {
  const OEMDEV_FAX& s = Settings(pdev);
  const NupLayout& l = kNupLayoutTable[mode];
  const NupCells c = ComputeNupCells(s, mode, sheetOrientation);
  const LONG cols = sheetOrientation == 1 ? l.colsPortrait : l.colsLandscape;
  const LONG rows = sheetOrientation == 1 ? l.rowsPortrait : l.rowsLandscape;
  const INT cell = CellOrder(mode, s.nPageLayout, sheetOrientation == 1, p % l.pages);
  XL_WriteOperator(pdev, kOpSetPageDefaultCTM);
  const POINTL shift = GetPageShiftOffsets(pdev);
  XL_SetPageOriginClamped(pdev, c.origin[0].x + shift.x, c.origin[0].y + shift.y);
  const LONG m = GetGutterFitScale(pdev);
  XL_SetPageScale(pdev, m, m);
  XL_SetColorSpace(pdev, IsMonochromeJob(s) ? 1 : 2, nullptr, 0);
  SelectNullBrush(pdev);
  XL_SelectRop3(pdev, 240);
  XL_WriteOperator(pdev, kOpSetClipToPage);
  XL_SetFillMode(pdev, 1);
  SelectBlackPen(pdev, 0);
  auto clamp = [](LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); };
  const LONG x0 = c.origin[cell].x - c.origin[0].x, y0 = c.origin[cell].y - c.origin[0].y;
  const LONG x1 = x0 + c.cellW, y1 = y0 + c.cellH;
  if (s.bPageBorder != 2) {
    XL_Rectangle(pdev, clamp(x0), clamp(y0), clamp(x1), clamp(y1));
    return;
  }
  const LONG col = cell % cols, row = (cell / cols) % rows;
  XL_NewPath(pdev);
  auto edge = [&](LONG ax, LONG ay, LONG bx, LONG by) {
    XL_SetCursor(pdev, ax, ay);
    const XLPoint16 to{clamp(bx), clamp(by)};
    XL_LinePath(pdev, 1, &to);
  };
  if (col > 0) edge(x0, y0, x0, y1);
  if (col < cols - 1) edge(x1, y0, x1, y1);
  if (row > 0) edge(x0, y0, x1, y0);
  if (row < rows - 1) edge(x0, y1, x1, y1);
  XL_PaintPath(pdev);
}

// The dotted frame of the scaled page on a poster side, a guide for
// trimming and joining the tiles.
void DrawPosterMarginLine(RenderPdev* pdev, LONG x, LONG y, LONG width, LONG height) {
  const OEMDEV_FAX& s = Settings(pdev);
  if (!s.nPosterMarginLine) return;
  auto clamp = [](LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); };
  XL_WriteOperator(pdev, kOpPushGS);
  XL_WriteOperator(pdev, kOpSetPageDefaultCTM);
  XL_SetPageOriginClamped(pdev, x, y);
  XL_SetColorSpace(pdev, IsMonochromeJob(s) ? 1 : 2, nullptr, 0);
  XL_SetFillMode(pdev, 0);
  SelectBlackPen(pdev, 2);
  SelectNullBrush(pdev);
  XL_NewPath(pdev);
  XL_RectanglePath(pdev, 0, 0, clamp(width - 1), clamp(height - 1));
  XL_PaintPath(pdev);
  XL_WriteOperator(pdev, kOpPopGS);
  // The graphics state is back as it was: the slots written inside are not
  // in effect any more.
  XL_ResetStateCache(pdev);
}

// Entry kinds of the inter-sheet list whose tab texts the core draws (tab
// setting 2): on a page of their own before the sheet, on the sheet itself,
// and on a page of their own after it.
constexpr int kTabKindBefore = 4;
constexpr int kTabKindsOnSheet[] = {1, 3};
constexpr int kTabKindAfter = 0;

// The tab setting of the model: 0 or 1 tab paper streams, 2 tab texts.
INT TabSetting() {
  const RenderModelData* m = RenderModel();
  const char* v = m ? FindModelPair(*m, "PPS_TabPaperSetting") : nullptr;
  return v && *v >= '0' && *v <= '2' && !v[1] ? *v - '0' : 0;
}

// The tab paper's stream after its side, when one was defined for it.
void RunTabProc(RenderPdev* pdev) {
  if (!pdev->tabPaperWords[0] || !pdev->tabPaperWords[1]) return;
  XL_RemoveDownloadedFonts(pdev);
  XL_StreamNameOp(pdev, "TABPROC", kOpExecStream);
  XL_StreamNameOp(pdev, "TABPROC", kOpRemoveStream);
  pdev->tabPaperWords[0] = pdev->tabPaperWords[1] = 0;
}

// The tab paper's page of its own after a side: written with the last side's
// tray, duplex and sheet orientation, as an inserted side that the side
// counter does not count.
void RunTabProcPost(RenderPdev* pdev, const BYTE snapshot[520]) {
  if (!pdev->tabPaperWords[2]) return;
  const DWORD sides = pdev->sideCounter, sidesTimesCopies = pdev->sidesTimesCopies;
  BYTE page[520];
  std::memcpy(page, snapshot, sizeof(page));
  std::memcpy(page + kSnapTray, &pdev->lastMediaSource, 2);
  if (pdev->lastDuplex != 0xFF) page[kSnapDuplex] = pdev->lastDuplex;
  if (pdev->sheetOrientationFixed) page[kSnapOrientation] = static_cast<BYTE>(pdev->sheetOrientation);
  pdev->inserting = 1;
  WriteBeginPageAttributes(pdev, page);
  ResetPaintState(pdev);
  XL_RemoveDownloadedFonts(pdev);
  XL_StreamNameOp(pdev, "TABPROCPOST", kOpExecStream);
  XL_StreamNameOp(pdev, "TABPROCPOST", kOpRemoveStream);
  const OEMDEV_FAX& s = Settings(pdev);
  XL_EndPage(pdev, s.bCollate ? 1 : std::max<WORD>(s.nCopies, 1));
  XL_ResetStateCache(pdev);
  pdev->inserting = 0;
  pdev->sideCounter = sides;
  pdev->sidesTimesCopies = sidesTimesCopies;
  pdev->tabPaperWords[2] = 0;
}

// The number the inter-sheet list gives the coming sheet: the side counter,
// halved unless the job prints both sides, plus one.
DWORD TabPageNumber(const RenderPdev* pdev) {
  const DWORD sides = pdev->sideCounter;
  return (Settings(pdev).nDuplex == 2 ? sides : sides / 2) + 1;
}

// Tab setting 2, before a side's BeginPage: the tab texts printed on a page
// of their own before the sheet, then the entries whose texts go on the
// sheet itself selected.
void TabTextsBeforeSide(RenderPdev* pdev, const BYTE snapshot[520], WORD copies) {
  if (TabSetting() != 2) return;
  const DWORD page = TabPageNumber(pdev);
  DrawTabText(pdev, true, snapshot, copies, kTabKindBefore, page);
  for (int kind : kTabKindsOnSheet) SelectTabEntry(pdev, kind, page);
}

// The end of a side: the tab paper's stream or the tab texts on the sheet,
// EndPage, and the tab paper's page of its own or the tab texts after the
// sheet.
void EndSide(RenderPdev* pdev, const BYTE snapshot[520], WORD copies) {
  const INT tabs = TabSetting();
  const DWORD page = TabPageNumber(pdev);
  if (tabs != 2 && snapshot[kSnapPageMark] == 1) RunTabProc(pdev);
  if (tabs == 2) {
    for (int kind : kTabKindsOnSheet) DrawTabText(pdev, false, snapshot, copies, kind, page);
  }
  XL_EndPage(pdev, copies);
  XL_ResetStateCache(pdev);
  pdev->groupOpen = pdev->newSheet = 0;
  if (tabs != 2 && snapshot[kSnapPageMark] == 0) RunTabProcPost(pdev, snapshot);
  if (tabs == 2) DrawTabText(pdev, true, snapshot, copies, kTabKindAfter, page);
}

// The pages first to end - 1 of a run that is not a booklet, side by side:
// a side ends when it is full or before a page whose settings need a new
// sheet or layout. False when a page could not be read back.
bool WritePageRun(RenderPdev* pdev, BYTE* buffer, WORD copies, DWORD first, DWORD end, int sheetOrientation,
                  OEMDEV_FAX* previous) {
  OEMDEV_FAX& s = pdev->pSettings->devmode.oemdev;
  const INT mode = LayoutMode(s);
  const DWORD perSide = static_cast<DWORD>(kNupLayoutTable[mode].pages);
  DWORD i = first;
  while (i < end) {
    const DWORD f = i;
    const BYTE* firstPage = pdev->storedPages[f].page;
    ApplySnapshotAndGeometry(pdev, firstPage);
    TabTextsBeforeSide(pdev, firstPage, copies);
    WriteBeginPageAttributes(pdev, firstPage);
    if (!mode) {
      pdev->groupOpen = 1;
      PlacePage(pdev);
    }
    if (s.nFormLaying == 0) ExecuteOverlay(pdev);
    bool full = false;
    for (; i < end; ++i) {
      if (i - f == perSide) {
        full = true;
        break;
      }
      const StoredStreamRecord& r = pdev->storedPages[i];
      ApplySnapshotAndGeometry(pdev, r.page);
      if (i > f && SettingsBreak(pdev, *previous, s)) break;
      *previous = s;
      ResetPaintState(pdev);
      const INT p = static_cast<INT>(pdev->nupPageCounter);
      if (mode) {
        BeginNupCell(pdev, r.page, mode, sheetOrientation, p);
        ++pdev->nupPageCounter;
      }
      if (!CopyStoredBytes(pdev, r, buffer)) return false;
      if (mode && s.bNupBorder_ui) DrawNupBorder(pdev, mode, sheetOrientation, p);
      if (!mode || pdev->nupPageCounter % perSide == 0) pdev->groupOpen = 0;
      XL_ResetStateCache(pdev);
    }
    // A full side followed by a page that needs a new sheet ends its sheet.
    if (full && i < end) {
      ApplySnapshotAndGeometry(pdev, pdev->storedPages[i].page);
      SettingsBreak(pdev, *previous, s);
    }
    ApplySnapshotAndGeometry(pdev, firstPage);
    if (s.nFormLaying == 1) ExecuteOverlay(pdev);
    // A page the fax UI core inserted is a side of its own that the side
    // counter does not count.
    const DWORD sides = pdev->sideCounter, sidesTimesCopies = pdev->sidesTimesCopies;
    EndSide(pdev, firstPage, copies);
    if (firstPage[kSnapInserted]) {
      pdev->sideCounter = sides;
      pdev->sidesTimesCopies = sidesTimesCopies;
    }
  }
  return true;
}

// A place of a booklet sheet: a page record, or a blank page with the
// snapshot of the booklet's last page.
struct BookletSlot {
  const StoredStreamRecord* record;
  const BYTE* snapshot;
};

// The booklet's pages four to a sheet, from the outside in: two on the
// front side, two on the back.
std::vector<BookletSlot> OrderBookletPages(const std::vector<BookletSlot>& pages, BYTE order) {
  std::vector<BookletSlot> out;
  out.reserve(pages.size());
  for (size_t f = 0, b = pages.size() - 1; f < b; f += 2, b -= 2) {
    if (order == 2 || order == 4) {
      for (size_t k : {f, b, b - 1, f + 1}) out.push_back(pages[k]);
    } else {
      for (size_t k : {b, f, f + 1, b - 1}) out.push_back(pages[k]);
    }
  }
  return out;
}

bool WriteBookletSheets(RenderPdev* pdev, BYTE* buffer, WORD copies, const std::vector<BookletSlot>& slots) {
  if (slots.empty()) return true;
  OEMDEV_FAX& s = pdev->pSettings->devmode.oemdev;
  const NupLayout& l = kNupLayoutTable[kBookletLayout];
  const int sheetOrientation = slots[0].snapshot[kSnapOrientation] == 2 ? l.sheetForLandscape : l.sheetForPortrait;
  pdev->sheetOrientation = static_cast<SHORT>(sheetOrientation);
  pdev->sheetOrientationFixed = 1;
  const BYTE rotate180 = pdev->storedPages[0].page[kSnapRotate180];
  for (size_t side = 0; side + 1 < slots.size(); side += 2) {
    ApplySnapshotAndGeometry(pdev, slots[side].snapshot);
    BYTE page[520];
    std::memcpy(page, slots[side].snapshot, sizeof(page));
    page[kSnapRotate180] = rotate180;
    WriteBeginPageAttributes(pdev, page);
    for (INT k = 0; k < 2; ++k) {
      const BookletSlot& slot = slots[side + static_cast<size_t>(k)];
      ApplySnapshotAndGeometry(pdev, slot.snapshot);
      ResetPaintState(pdev);
      if (slot.record) {
        BeginNupCell(pdev, slot.snapshot, kBookletLayout, sheetOrientation, k);
        if (!CopyStoredBytes(pdev, *slot.record, buffer)) return false;
      } else if (k == 0) {
        // A blank first place still opens the side's group.
        pdev->nupGroup.orientation = slot.snapshot[kSnapOrientation];
        pdev->nupGroup.rotate180 = slot.snapshot[kSnapRotate180];
        SaveGroupBinding(pdev);
      }
      if (s.bBookletBorder) DrawNupBorder(pdev, kBookletLayout, sheetOrientation, k);
      XL_ResetStateCache(pdev);
    }
    XL_EndPage(pdev, copies);
    XL_ResetStateCache(pdev);
    pdev->groupOpen = pdev->newSheet = 0;
  }
  return true;
}

// The pages first to end - 1 as a booklet: padded with blank pages to whole
// sheets, ordered and written four pages to a sheet.
bool WriteBookletRange(RenderPdev* pdev, BYTE* buffer, WORD copies, DWORD first, DWORD end) {
  std::vector<BookletSlot> pages;
  for (DWORD i = first; i < end; ++i) pages.push_back({&pdev->storedPages[i], pdev->storedPages[i].page});
  while (pages.size() % 4) pages.push_back({nullptr, pdev->storedPages[end - 1].page});
  return WriteBookletSheets(pdev, buffer, copies, OrderBookletPages(pages, Settings(pdev).nBookletOrder));
}

// The cover sheet of a booklet with covers: the front cover's pages (the
// first f) and the back cover's (the pages from e on) on one booklet sheet
// fed from the cover tray, the places without a page left blank.
bool WriteBookletCovers(RenderPdev* pdev, BYTE* buffer, WORD copies, DWORD n, DWORD f, DWORD e, bool front,
                        bool back, INT backMode) {
  const OEMDEV_FAX& s = Settings(pdev);
  if (!(front && s.nFrontCoverMode) && !(back && backMode)) return true;
  const INT16 tray = front ? s.nFrontCoverTray : s.nBackCoverTray;
  const StoredStreamRecord* pages = pdev->storedPages;
  const StoredStreamRecord* records[4] = {f >= 1 ? &pages[0] : nullptr, f >= 2 ? &pages[1] : nullptr,
                                          e + 1 < n ? &pages[n - 2] : nullptr, e < n ? &pages[n - 1] : nullptr};
  BYTE snapshots[4][520];
  std::vector<BookletSlot> slots;
  for (int k = 0; k < 4; ++k) {
    std::memcpy(snapshots[k], records[k] ? records[k]->page : pages[0].page, 520);
    std::memcpy(snapshots[k] + kSnapTray, &tray, 2);
    snapshots[k][kSnapDuplex] = 3;
    slots.push_back({records[k], snapshots[k]});
  }
  // A cover that is not printed on carries no copy-protect pattern.
  const bool plain = (front && s.nFrontCoverMode == 1) || (back && backMode == 1);
  if (plain) pdev->noCopyProtect = 1;
  const bool ok = WriteBookletSheets(pdev, buffer, copies, OrderBookletPages(slots, s.nBookletOrder));
  if (plain) pdev->noCopyProtect = 0;
  return ok;
}

// The page records first to end - 1 in runs of the same booklet state; a
// booklet starts on a front side.
bool WritePageRange(RenderPdev* pdev, BYTE* buffer, WORD copies, DWORD first, DWORD end, int sheetOrientation) {
  OEMDEV_FAX& s = pdev->pSettings->devmode.oemdev;
  std::unique_ptr<OEMDEV_FAX> previous(new (std::nothrow) OEMDEV_FAX);
  if (!previous) return false;
  for (DWORD i = first; i < end;) {
    ApplySnapshotAndGeometry(pdev, pdev->storedPages[i].page);
    const bool booklet = IsBookletJob(s);
    DWORD j = i + 1;
    for (; j < end; ++j) {
      ApplySnapshotAndGeometry(pdev, pdev->storedPages[j].page);
      if (IsBookletJob(s) != booklet) break;
    }
    pdev->nupPageCounter = 0;
    const BYTE* firstPage = pdev->storedPages[i].page;
    ApplySnapshotAndGeometry(pdev, firstPage);
    bool ok;
    if (!booklet) {
      ok = WritePageRun(pdev, buffer, copies, i, j, sheetOrientation, previous.get());
    } else {
      if (s.nDuplex != 1 && (pdev->sideCounter & 1)) {
        // The empty side before a booklet carries no copy-protect pattern.
        pdev->noCopyProtect = 1;
        WriteBeginPageAttributes(pdev, firstPage);
        XL_EndPage(pdev, copies);
        XL_ResetStateCache(pdev);
        pdev->noCopyProtect = 0;
      }
      ok = WriteBookletRange(pdev, buffer, copies, i, j);
    }
    if (!ok) return false;
    i = j;
  }
  return true;
}

}  // namespace

void PrintTabPostPage(RenderPdev* pdev) {
  // A recorded job prints the page after its side when it is replayed.
  if (pdev->recording && pdev->captureStream) return;
  BYTE snapshot[520];
  SnapshotPageSettings(pdev, snapshot);
  RunTabProcPost(pdev, snapshot);
}

bool IsImposed(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  return NupMode(s) != 0 || IsBookletJob(s);
}

bool CompareSheetSettings(const OEMDEV_FAX& a, const OEMDEV_FAX& b) {
  // Binding positions that print the sheet the same way form a class; every
  // position from 8 up is a class of its own.
  auto bindingClass = [](int v) {
    if (v >= 8) return v;
    return v == 1 || v == 3 ? 1 : v == 4 || v == 6 ? 4 : v == 5 || v == 7 ? 5 : 0;
  };
  return a.nPaperSize != b.nPaperSize || a.sizPaper.cx != b.sizPaper.cx || a.sizPaper.cy != b.sizPaper.cy ||
         a.nOutPaperSize != b.nOutPaperSize || a.sizOutPaper.cx != b.sizOutPaper.cx ||
         a.sizOutPaper.cy != b.sizOutPaper.cy || (a.nMediaType != b.nMediaType && b.nMediaType != 256) ||
         a.nDefaultSource != b.nDefaultSource || a.nDuplex != b.nDuplex ||
         bindingClass(a.nBinding) != bindingClass(b.nBinding);
}

bool CompareLayoutSettings(const OEMDEV_FAX& a, const OEMDEV_FAX& b) {
  const int nupA = a.bNup ? a.nNup : 0, nupB = b.bNup ? b.nNup : 0;
  if (nupA != nupB) return true;
  if (a.nPageLayout != b.nPageLayout) {
    if (a.nPageLayout >= 4) return true;
    auto reversed = [](int v) { return v == 1 || v == 3; };
    if (reversed(a.nPageLayout) != reversed(b.nPageLayout) || b.nPageLayout >= 4) return true;
  }
  if (a.nBookletOrder != b.nBookletOrder) {
    auto cls = [](int v) { return v == 1 || v == 3 ? 1 : v == 2 || v == 4 ? 2 : 0; };
    if (!cls(a.nBookletOrder) || cls(a.nBookletOrder) != cls(b.nBookletOrder)) return true;
  }
  return false;
}

BOOL XL_SetPageOrigin(RenderPdev* pdev, SHORT x, SHORT y) {
  const BYTE b[] = {kTagSInt16XY,
                    static_cast<BYTE>(x),
                    static_cast<BYTE>(static_cast<WORD>(x) >> 8),
                    static_cast<BYTE>(y),
                    static_cast<BYTE>(static_cast<WORD>(y) >> 8),
                    kTagAttrUByte,
                    kAttrPageOrigin,
                    kOpSetPageOrigin};
  return XL_WriteBytes(pdev, b, sizeof(b));
}

BOOL XL_SetPageScale(RenderPdev* pdev, LONG sx, LONG sy) {
  XL_WriteReal32XY(pdev, std::bit_cast<FLOAT>(MillionthsToReal32(sx)), std::bit_cast<FLOAT>(MillionthsToReal32(sy)));
  const BYTE b[] = {kTagAttrUByte, 0x2B, kOpSetPageScale};
  return XL_WriteBytes(pdev, b, sizeof(b));
}

void SnapshotPageSettings(const RenderPdev* pdev, BYTE snapshot[520]) {
  std::memset(snapshot, 0, 520);
  const BYTE* s = reinterpret_cast<const BYTE*>(&Settings(pdev));
  for (const SnapshotField& f : kSnapshotFields) std::memcpy(snapshot + f.snap, s + f.oem, f.width);
  snapshot[kSnapHeaderWritten] = pdev->headerWritten;
  snapshot[kSnapPageMark] = 255;
}

void ApplyPageSnapshot(OEMDEV_FAX* settings, const BYTE snapshot[520]) {
  BYTE* s = reinterpret_cast<BYTE*>(settings);
  for (const SnapshotField& f : kSnapshotFields) std::memcpy(s + f.oem, snapshot + f.snap, f.width);
}

bool BeginCapture(RenderPdev* pdev) {
  if (pdev->captureOpen) return false;  // one capture at a time
  XL_RemoveDownloadedFonts(pdev);
  XL_WriteOperator(pdev, kOpPushGS);
  XL_ResetStateCache(pdev);
  SpoolBufferFile* capture = SpoolBufferFile_Create(pdev->jobId ? pdev->jobId : pdev->jobValue, kSpoolMemory);
  if (!capture) return false;
  pdev->savedRecording = pdev->recording;
  pdev->savedCapture = pdev->captureStream;
  pdev->recording = 1;
  pdev->captureStream = capture;
  pdev->captureOpen = 1;
  return true;
}

bool EndCaptureStream(RenderPdev* pdev, const char* name) {
  if (!pdev->captureOpen || !pdev->captureStream) return false;
  pdev->captureOpen = 0;
  XL_RemoveDownloadedFonts(pdev);
  SpoolBufferFile* finished = pdev->captureStream;
  pdev->captureStream = pdev->savedCapture;
  pdev->recording = pdev->savedRecording;
  pdev->savedCapture = nullptr;
  pdev->savedRecording = 0;
  StoredStreamRecord record{};
  InitStoredStreamRecord(&record, 1, finished, pdev->pageSnapshot);
  std::vector<BYTE> buffer;
  bool ok = true;
  try {
    buffer.resize(kTransferSize);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok) {
    ok = WriteUserStream(pdev, record, name, buffer.data());
    XL_WriteOperator(pdev, kOpPopGS);
    XL_ResetStateCache(pdev);
  }
  SpoolBufferFile_Free(finished);
  return ok;
}

bool StoreCapturedPage(RenderPdev* pdev, SHORT paperId, const LONG sizes[4]) {
  pdev->coverPaperId = paperId;
  std::memcpy(pdev->coverSizes, sizes, sizeof(pdev->coverSizes));
  if (!pdev->captureStream || !pdev->jobStream) return false;
  StoredStreamRecord templ{};
  InitStoredStreamRecord(&templ, static_cast<INT>(pdev->coverPageCount + 1), pdev->captureStream, pdev->pageSnapshot);
  StoredStreamRecord* list = AppendStoredStream(pdev->coverPages, pdev->coverPageCount, &templ, pdev->jobStream,
                                                static_cast<INT>(pdev->pagesOfJob));
  if (list) {
    pdev->coverPages = list;
    ++pdev->coverPageCount;
  }
  SpoolBufferFile_Reset(pdev->captureStream, TRUE);
  return list != nullptr;
}

void AdvanceSideCounter(RenderPdev* pdev) {
  DWORD& c = pdev->sideCounter;
  if (pdev->pageDuplex == 1) c += 2 + (c & 1);
  else if (pdev->newSheet) c += (c & 1) ? 1 : 2;
  else c += 1;
}

BYTE GetPageOrientationCode(RenderPdev* pdev, const BYTE snapshot[520]) {
  BYTE o = snapshot[kSnapOrientation] == 2 ? 2 : 1;
  if (IsImposed(pdev)) {
    if (!pdev->sheetOrientationFixed) {
      pdev->sheetOrientation = o;
      pdev->sheetOrientationFixed = 1;
    }
    o = static_cast<BYTE>(pdev->sheetOrientation);
  } else {
    pdev->sheetOrientation = o;
  }
  BYTE code = o == 2 ? 1 : 0;
  return snapshot[kSnapRotate180] ? code + 2 : code;
}

namespace {

// The key of an identifier in one of the model's option lists; empty when
// the list does not hold it.
std::string ModelListKey(const RenderPdev* pdev, const FaxPjlList FaxPjlModel::*list, INT32 id) {
  if (!pdev->commands) return {};
  for (const FaxPjlOption& o : (pdev->commands->model.*list).entries)
    if (o.id == id) return o.key;
  return {};
}

// The first number of an inter-sheet entry's page list (signed, after
// leading blanks); 0 when it has none.
long FirstListedPage(const BYTE* entry) {
  constexpr DWORD units = intersheet::kEntryPageListUnits;
  DWORD i = 0;
  auto unit = [&](DWORD k) { return LoadField<char16_t>(entry, intersheet::kEntryPageList + 2 * k); };
  while (i < units && (unit(i) == u' ' || unit(i) == u'\t')) ++i;
  bool negative = false;
  if (i < units && (unit(i) == u'-' || unit(i) == u'+')) negative = unit(i++) == u'-';
  long value = 0;
  for (; i < units && unit(i) >= u'0' && unit(i) <= u'9' && value < 100000000; ++i) value = value * 10 + (unit(i) - u'0');
  return negative ? -value : value;
}

// Whether the side being begun is printed on tab paper: with tab setting 2
// when a tab entry was selected for it; otherwise when a tab entry of the
// inter-sheet list names the coming sheet (an inserted sheet before it), or,
// while an inserted page is written, an entry with tab text names it.
bool IsTabSheet(const RenderPdev* pdev, const OEMDEV_FAX& s) {
  const BYTE* list = pdev->interSheetList;
  if (!s.CoverMFP.bUsePerPageSet || !list) return false;
  const DWORD count = std::min<DWORD>(LoadField<DWORD>(list, intersheet::kBlockCount), intersheet::kMaxEntries);
  if (TabSetting() == 2) return pdev->tabPaperWords[0] && pdev->tabEntryIndex < count;
  const long next = static_cast<long>(TabPageNumber(pdev)), sheet = next - 1;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* e = list + intersheet::kBlockSize + size_t(i) * intersheet::kEntrySize;
    if (!LoadField<INT32>(e, intersheet::kEntryTabFlag)) continue;
    const INT32 kind = LoadField<INT32>(e, intersheet::kEntryKind);
    const long page = FirstListedPage(e);
    const bool hasText = LoadField<char16_t>(e, intersheet::kEntryTabText) != 0;
    if (kind != 0 && kind != 4 && page == next) return true;
    if (pdev->inserting && hasText && ((kind == 0 && page == sheet) || (kind == 4 && page == next))) return true;
  }
  return false;
}

// The DuplexPageMode of a two-sided page: 0 turns the sheet on its long
// edge, 1 on its short edge, for the sheet as it lies.
BYTE DuplexPageMode(RenderPdev* pdev, const BYTE snapshot[520], const OEMDEV_FAX& s) {
  const bool booklet = IsBookletJob(s);
  const INT o = booklet ? pdev->sheetOrientation : (snapshot[kSnapOrientation] == 2 ? 2 : 1);
  if (booklet) return o == 2 ? 1 : 0;
  // The binding edge is judged on the page's own settings alone (a record
  // holding nothing but the snapshot), as the page's orientation is.
  OEMDEV_FAX page{};
  ApplyPageSnapshot(&page, snapshot);
  const bool longEdge = IsLongEdgeBindingXL(o, page);
  if (o == 1) return longEdge ? 1 : 0;
  return longEdge ? 0 : 1;
}

}  // namespace

void WriteBeginPageAttributes(RenderPdev* pdev, const BYTE snapshot[520]) {
  // The command file's BeginPage sections map tray, paper and media type to
  // PCL XL values; what they lack takes its fallback: eAutoSelect, the custom
  // index + 50, no media type, no duplex attribute.
  const CommandSection* inTray = FindBeginPageSection(pdev, "BP_InTray");
  const CommandSection* paperSection = FindBeginPageSection(pdev, "BP_OutPaperSize");
  const CommandSection* mediaSection = FindBeginPageSection(pdev, "BP_MediaType");
  const bool doubleSides = FindBeginPageSection(pdev, "BP_DoubleSides") != nullptr;

  OEMDEV_FAX s = Settings(pdev);
  ApplyPageSnapshot(&s, snapshot);
  // "Use the paper size" with a paper the model cannot put out as such:
  // the model's default input paper at its own size.
  const RenderModelData* m = RenderModel();
  const bool userSize = (WORD(s.nPaperSize) & 0x1000) || (s.nPaperSize >= 512 && s.nPaperSize <= 521);
  if (m && s.nOutPaperSize == 357 && !userSize && !m->outPapers.empty() &&
      std::find(m->outPapers.begin(), m->outPapers.end(), s.nPaperSize) == m->outPapers.end()) {
    if (const RenderPaper* def = FindRenderPaper(m->defaultPaperId)) {
      s.nPaperSize = static_cast<INT16>(def->id);
      s.sizPaper.cx = static_cast<INT16>(def->width);
      s.sizPaper.cy = static_cast<INT16>(def->length);
    }
  }
  const SHORT tray = SnapShort(snapshot, kSnapTray);
  SHORT mediaType = SnapShort(snapshot, kSnapMediaType);
  // With detailed media types the tray's own media type counts: the
  // automatic paper's, or that of the tray's record (trays 257 to 266).
  if (ModelSwitch("MediaTypeDetail")) {
    const BYTE* o = reinterpret_cast<const BYTE*>(&s);
    if (tray == 7) mediaType = LoadField<INT16>(o, 161);
    else if (tray >= 257 && tray <= 266) mediaType = LoadField<INT16>(o, 204 + 43 * size_t(tray - 257));
  }
  // The paper in effect: user sizes 512 to 521, like the other user papers
  // (bit 0x1000), have no key.
  INT32 paperId = 0;
  LONG size[2] = {s.sizPaper.cx, s.sizPaper.cy}, margin[4] = {};
  const RenderPaper* paperEntry = nullptr;
  // A paper the model has no entry for still has its extent.
  if (!GetEffectivePaperInfo(s, &paperId, size, margin, &paperEntry)) GetPaperExtent(s, size, margin);
  const BYTE customIndex = paperId >= 512 && paperId <= 521 ? static_cast<BYTE>(paperId - 511) : 0;
  std::string paperKey;
  if (!customIndex && !(paperId & 0x1000) && paperEntry) paperKey = std::string(paperEntry->key, strnlen(paperEntry->key, 32));

  // Vendor-unique commands of the entries are written as they are read.
  const BeginPageValue trayValue =
      inTray ? ReadBeginPageEntry(pdev, inTray, ModelListKey(pdev, &FaxPjlModel::inTrays, tray)) : BeginPageValue{};
  // A tab sheet takes the tab paper's entry by the paper of the list's tab
  // settings: A4 (9) or else Letter.
  if (paperSection && IsTabSheet(pdev, s))
    paperKey = LoadField<INT32>(pdev->interSheetList, intersheet::kBlockTabSettings) == 9 ? "A4TAB" : "LetterTAB";
  const BeginPageValue paperValue = ReadBeginPageEntry(pdev, paperSection, paperKey);
  const BeginPageValue mediaValue =
      mediaSection ? ReadBeginPageEntry(pdev, mediaSection, ModelListKey(pdev, &FaxPjlModel::mediaTypes, mediaType))
                   : BeginPageValue{};

  if (tray != pdev->lastMediaSource) {
    pdev->lastMediaSource = tray;
    if (trayValue.kind != BeginPageValue::kVendorUnique) {
      BYTE source = 1;
      if (trayValue.kind == BeginPageValue::kNumber) source = static_cast<BYTE>(trayValue.number);
      else if (trayValue.kind == BeginPageValue::kName && !XLMediaSourceCode(trayValue.name, &source)) source = 1;
      const BYTE b[] = {kTagUByte, source, kTagAttrUByte, kAttrMediaSource};
      XL_WriteBytes(pdev, b, sizeof(b));
    }
  }
  const BYTE orientation = GetPageOrientationCode(pdev, snapshot);
  const BYTE o[] = {kTagUByte, orientation, kTagAttrUByte, kAttrOrientation};
  XL_WriteBytes(pdev, o, sizeof(o));
  if (paperValue.kind != BeginPageValue::kVendorUnique) {
    // The paper's code: the entry's number or name. A user size, a paper
    // without an entry, or an entry whose code is not a paper of the
    // enumeration (the custom index + 50 would be none, and the printer
    // refuses the page) goes out as a custom size of the paper, in tenths
    // of a millimetre.
    BYTE mediaSize = 0;
    bool known = false;
    if (paperValue.kind == BeginPageValue::kNumber && paperId != 256) {
      known = paperValue.number <= 0xFF && IsXLMediaSize(static_cast<BYTE>(paperValue.number));
      mediaSize = static_cast<BYTE>(paperValue.number);
    } else if (paperValue.kind == BeginPageValue::kName && paperId != 256) {
      known = XLMediaSizeCode(paperValue.name, &mediaSize) && IsXLMediaSize(mediaSize);
    }
    if (known) {
      const BYTE b[] = {kTagUByte, mediaSize, kTagAttrUByte, kAttrMediaSize};
      XL_WriteBytes(pdev, b, sizeof(b));
    } else {
      if ((size[0] <= 0 || size[1] <= 0) && paperEntry) size[0] = paperEntry->width, size[1] = paperEntry->length;
      auto tenths = [](LONG v) { return static_cast<WORD>(std::clamp<LONG>(v, 1, 0xFFFF)); };
      XL_WriteUInt16XY(pdev, tenths(size[0]), tenths(size[1]));
      XL_WriteAttrId(pdev, kAttrCustomMediaSize, TRUE);
      const BYTE b[] = {kTagUByte, kCustomMediaSizeTenthsOfMillimetre, kTagAttrUByte, kAttrCustomMediaSizeUnits};
      XL_WriteBytes(pdev, b, sizeof(b));
    }
  }
  if (mediaType != pdev->lastMediaType) {
    pdev->lastMediaType = mediaType;
    if (mediaValue.kind == BeginPageValue::kName) {
      XL_WriteUByteArray(pdev, reinterpret_cast<const BYTE*>(mediaValue.name.data()),
                         static_cast<DWORD>(mediaValue.name.size()));
      XL_WriteAttrId(pdev, kAttrMediaType, TRUE);
    }
  }
  const BYTE duplex = snapshot[kSnapDuplex];
  pdev->pageDuplex = duplex;
  if (duplex != pdev->lastDuplex) {
    pdev->lastDuplex = duplex;
    if (doubleSides) {
      const BYTE b[] = {kTagUByte, duplex == 1 ? BYTE(0) : DuplexPageMode(pdev, snapshot, s), kTagAttrUByte,
                        duplex == 1 ? kAttrSimplexPageMode : kAttrDuplexPageMode};
      XL_WriteBytes(pdev, b, sizeof(b));
    }
  }
  XL_WriteOperator(pdev, kOpBeginPage);
  DrawCopyProtectTiles(pdev, 1);
}

BOOL XL_EndPage(RenderPdev* pdev, WORD copies) {
  DrawCopyProtectTiles(pdev, 0);
  DWORD before = pdev->sideCounter;
  AdvanceSideCounter(pdev);
  DWORD step = pdev->sideCounter - before;
  pdev->sidesTimesCopies += step * copies;
  pdev->lastCopies = static_cast<SHORT>(copies);
  XL_WriteUInt16(pdev, pdev->pageCopiesOverride ? static_cast<WORD>(pdev->pageCopiesOverride) : copies);
  XL_WriteAttrId(pdev, kAttrPageCopies, TRUE);
  return XL_WriteOperator(pdev, kOpEndPage);
}

BOOL WriteStreamHeader(RenderPdev* pdev) {
  // The PJL job header comes first, on every start of the job.
  if (pdev->commands) pdev->commands->collatedCopies = 0;
  OutputPJL_StartCommandXL(pdev);
  const RenderModelData* m = RenderModel();
  char header[64];
  int n = std::snprintf(header, sizeof(header), ") HP-PCL XL;%u;%u;\n", m ? m->xlClass : 2u, m ? m->xlRevision : 0u);
  XL_WriteBytes(pdev, header, static_cast<DWORD>(n));
  XL_BeginSession(pdev);
  return XL_OpenDataSource(pdev);
}

void BeginJob(RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  pdev->recording = 1;
  if (s.nDuplex == 3 || s.nDuplex == 4 || s.bCreateForm || s.bStopBlankPaper ||
      (s.bNup && s.nNup >= 7 && s.nNup <= 9))
    pdev->bufferedJob = 1;
  if (!pdev->captureStream) pdev->captureStream = SpoolBufferFile_Create(JobNumber(pdev), kSpoolMemory);
  if (!pdev->jobStream) pdev->jobStream = SpoolBufferFile_Create(JobNumber(pdev), kSpoolTempFile);
  if (!pdev->headerWritten) {
    pdev->pageCopiesOverride = 0;
    WriteStreamHeader(pdev);
    if (pdev->recording && pdev->jobStream && pdev->captureStream) StoreJobRecord(pdev, 1);
    pdev->headerWritten = 1;
  }
}

namespace {

WORD InsertedPageCopies(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  return s.bCollate ? 1 : std::max<WORD>(s.nCopies, 1);
}

// A captured inserted page kept aside, written as a page of its own before
// a page that is written directly (tab paper settings 0 and 1).
void FlushInsertedPage(RenderPdev* pdev) {
  if (!pdev->insertedPage || TabSetting() == 2) return;
  SpoolBufferFile* page = pdev->insertedPage;
  pdev->insertedPage = nullptr;
  pdev->tabPaperWords[3] = 0;
  std::vector<BYTE> buffer(kTransferSize);
  const DWORD sides = pdev->sideCounter;
  pdev->inserting = 1;
  BYTE snapshot[520];
  SnapshotPageSettings(pdev, snapshot);
  WriteBeginPageAttributes(pdev, snapshot);
  ResetPaintState(pdev);
  StoredStreamRecord record{};
  InitStoredStreamRecord(&record, 1, page, snapshot);
  if (!CopyStoredBytes(pdev, record, buffer.data())) pdev->jobState |= kJobCaptureLost;
  XL_EndPage(pdev, InsertedPageCopies(pdev));
  XL_ResetStateCache(pdev);
  pdev->inserting = 0;
  pdev->sideCounter = sides;
  SpoolBufferFile_Free(page);
}

}  // namespace

bool BeginInsertedPage(RenderPdev* pdev) {
  pdev->savedInsertSides = pdev->sideCounter;
  pdev->inkMarks = 0;
  SnapshotPageSettings(pdev, pdev->pageSnapshot);
  pdev->pageSnapshot[kSnapInserted] = 1;
  if (pdev->tabPaperWords[3] && !pdev->insertCaptureOpen) {
    // Captured on its own, without PushGS.
    XL_RemoveDownloadedFonts(pdev);
    XL_ResetStateCache(pdev);
    SpoolBufferFile* capture = SpoolBufferFile_Create(JobNumber(pdev), kSpoolMemory);
    if (!capture) return false;
    pdev->savedInsertRecording = pdev->recording;
    pdev->savedInsertCapture = pdev->captureStream;
    pdev->recording = 1;
    pdev->captureStream = capture;
    pdev->insertCaptureOpen = 1;
    return true;
  }
  pdev->inserting = 1;
  // A recorded job records the inserted page as a page of its own; a job
  // written directly begins it at once.
  if (!(pdev->recording && pdev->captureStream)) WriteBeginPageAttributes(pdev, pdev->pageSnapshot);
  ResetPaintState(pdev);
  return true;
}

void EndInsertedPage(RenderPdev* pdev) {
  if (pdev->insertCaptureOpen) {
    XL_RemoveDownloadedFonts(pdev);
    SpoolBufferFile* page = pdev->captureStream;
    pdev->captureStream = pdev->savedInsertCapture;
    pdev->recording = pdev->savedInsertRecording;
    pdev->savedInsertCapture = nullptr;
    pdev->savedInsertRecording = 0;
    pdev->insertCaptureOpen = 0;
    if (pdev->recording && pdev->captureStream && pdev->jobStream) {
      // The job is recorded: the inserted page takes its place among the
      // page records now (kept aside, it would never be written).
      StoredStreamRecord templ{};
      InitStoredStreamRecord(&templ, static_cast<INT>(pdev->storedPageCount + 1), page, pdev->pageSnapshot);
      StoredStreamRecord* list = AppendStoredStream(pdev->storedPages, pdev->storedPageCount, &templ, pdev->jobStream,
                                                    static_cast<INT>(pdev->pagesOfJob));
      if (list) {
        pdev->storedPages = list;
        ++pdev->storedPageCount;
      } else {
        pdev->jobState |= kJobCaptureLost;
      }
      pdev->tabPaperWords[3] = 0;
      SpoolBufferFile_Free(page);
    } else {
      if (pdev->insertedPage) SpoolBufferFile_Free(pdev->insertedPage);
      pdev->insertedPage = page;
    }
    return;
  }
  if (!pdev->inserting) return;
  if (pdev->recording && pdev->captureStream) {
    EndRecordedPage(pdev);
  } else {
    XL_EndPage(pdev, InsertedPageCopies(pdev));
    XL_ResetStateCache(pdev);
  }
  pdev->inserting = 0;
  // The inserted page is not counted as a side.
  pdev->sideCounter = pdev->savedInsertSides;
}

namespace {

// The sheet orientation of an imposed job written directly: fixed by its
// first page through the layout, as the replay of a recorded job fixes it.
int DirectSheetOrientation(RenderPdev* pdev, INT mode, const BYTE snapshot[520]) {
  if (!pdev->sheetOrientationFixed) {
    const NupLayout& l = kNupLayoutTable[mode];
    pdev->sheetOrientation =
        static_cast<SHORT>(snapshot[kSnapOrientation] == 2 ? l.sheetForLandscape : l.sheetForPortrait);
    pdev->sheetOrientationFixed = 1;
  }
  return pdev->sheetOrientation;
}

// The end of a side written directly: the tab texts on the sheet, EndPage,
// the tab texts after it.
void EndDirectSide(RenderPdev* pdev) {
  const INT tabs = TabSetting();
  const DWORD page = TabPageNumber(pdev);
  if (tabs == 2) {
    for (int kind : kTabKindsOnSheet) DrawTabText(pdev, false, pdev->pageSnapshot, PageCopies(pdev), kind, page);
  }
  XL_EndPage(pdev, PageCopies(pdev));
  XL_ResetStateCache(pdev);
  pdev->groupOpen = pdev->newSheet = 0;
  if (tabs == 2) DrawTabText(pdev, true, pdev->pageSnapshot, PageCopies(pdev), kTabKindAfter, page);
}

}  // namespace

void BeginPclXlPage(RenderPdev* pdev) {
  pdev->inkMarks = 0;
  pdev->xl.pageDrawn = 0;
  const bool recorded = pdev->recording && pdev->captureStream;
  const INT mode = LayoutMode(Settings(pdev));
  const bool imposed = IsImposed(pdev);
  // A page written directly (the capture stream could not be made): an
  // imposed job opens a side only at the first page of a group.
  const bool sideStart = !imposed || pdev->nupPageCounter % static_cast<DWORD>(kNupLayoutTable[mode].pages) == 0;
  if (!recorded && sideStart) FlushInsertedPage(pdev);
  SnapshotPageSettings(pdev, pdev->pageSnapshot);
  if (recorded) {
    pdev->xl.penIsWhite = 0;
    pdev->xl.blankPatternCount = 0;
    GetPageOrientationCode(pdev, pdev->pageSnapshot);
    pdev->pageDuplex = pdev->pageSnapshot[kSnapDuplex];
  } else if (imposed) {
    const int sheet = DirectSheetOrientation(pdev, mode, pdev->pageSnapshot);
    if (sideStart) {
      TabTextsBeforeSide(pdev, pdev->pageSnapshot, PageCopies(pdev));
      WriteBeginPageAttributes(pdev, pdev->pageSnapshot);
      if (TabSetting() == 2) pdev->tabPaperWords[0] = 0;
    }
    BeginNupCell(pdev, pdev->pageSnapshot, mode, sheet, static_cast<INT>(pdev->nupPageCounter));
    ++pdev->nupPageCounter;
  } else {
    TabTextsBeforeSide(pdev, pdev->pageSnapshot, PageCopies(pdev));
    WriteBeginPageAttributes(pdev, pdev->pageSnapshot);
    if (TabSetting() == 2) pdev->tabPaperWords[0] = 0;
    pdev->groupOpen = 1;
    PlacePage(pdev);
  }
  ResetPaintState(pdev);
}

void EndPclXlPage(RenderPdev* pdev) {
  if (pdev->recording && pdev->captureStream) {
    EndRecordedPage(pdev);
  } else if (IsImposed(pdev)) {
    // The page's cell is drawn; the side ends when its group is full (or at
    // the end of the job).
    const OEMDEV_FAX& s = Settings(pdev);
    const INT mode = LayoutMode(s);
    const DWORD placed = pdev->nupPageCounter;
    if (placed && (mode == kBookletLayout ? s.bBookletBorder : s.bNupBorder_ui))
      DrawNupBorder(pdev, mode, pdev->sheetOrientation, static_cast<INT>(placed - 1));
    if (placed % static_cast<DWORD>(kNupLayoutTable[mode].pages) == 0) EndDirectSide(pdev);
  } else {
    EndDirectSide(pdev);
  }
  XL_ResetStateCache(pdev);
}

void WriteRecordedJob(RenderPdev* pdev) {
  pdev->recording = 0;
  std::vector<BYTE> buffer;
  try {
    buffer.resize(kTransferSize);
  } catch (const std::bad_alloc&) {
    pdev->jobState |= kJobCaptureLost;
    return;
  }
  if (pdev->headerRecorded) {
    if (pdev->storedPageCount) ApplySnapshotAndGeometry(pdev, pdev->storedPages[0].page);
    pdev->pageCopiesOverride = 0;
    WriteStreamHeader(pdev);
  }
  DefineOverlayStreams(pdev, buffer.data());
  pdev->sheetOrientation = 0;
  pdev->sheetOrientationFixed = 0;
  pdev->nupGroup = NupGroupValues{};
  // Every replay is a job of its own for the device: its first page is on
  // the front of a sheet, whatever the replay before it for another
  // recipient left.
  pdev->sideCounter = 0;
  pdev->nupPageCounter = 0;
  const DWORD trailer = pdev->headerRecorded ? 1 : 0;
  pdev->lastMediaSource = pdev->lastMediaType = -1;
  pdev->lastDuplex = 0xFF;
  const WORD copies = PageCopies(pdev);
  const INT mode = NupMode(Settings(pdev));
  // The sheet orientation of an N-up job is fixed by its first page.
  int sheetOrientation = 1;
  if (mode && pdev->storedPageCount) {
    const NupLayout& l = kNupLayoutTable[mode];
    sheetOrientation = pdev->storedPages[0].page[kSnapOrientation] == 2 ? l.sheetForLandscape : l.sheetForPortrait;
    pdev->sheetOrientation = static_cast<SHORT>(sheetOrientation);
    pdev->sheetOrientationFixed = 1;
  }
  // A booklet with covers writes its front-cover pages (the first f) and
  // back-cover pages (from e on) on a cover sheet of their own, first. Other
  // jobs print every page in the body: their covers come from the device's
  // cover tray and take no page away.
  DWORD bodyFirst = 0, bodyEnd = pdev->storedPageCount;
  if (pdev->storedPageCount) {
    ApplySnapshotAndGeometry(pdev, pdev->storedPages[0].page);
    const OEMDEV_FAX& s = Settings(pdev);
    const DWORD n = pdev->storedPageCount;
    const bool front = s.bFrontCover && ModelSupport(2), back = s.bBackCover && ModelSupport(3);
    if (IsBookletJob(s) && (front || back)) {
      DWORD f = 0;
      if (front && s.nFrontCoverMode == 2) f = std::min<DWORD>(n, 1);
      if (front && s.nFrontCoverMode == 3) f = std::min<DWORD>(n, 2);
      INT b = back ? s.nBackCoverMode : 0;
      if (b == 3 && n == f + 1) b = 2;
      DWORD e = n;
      if (b == 2) e = f + 1 < n ? n - 1 : f;
      if (b == 3) e = f + 2 < n ? n - 2 : f;
      if (!WriteBookletCovers(pdev, buffer.data(), copies, n, f, e, front, back, b)) {
        pdev->jobState |= kJobCaptureLost;
        return;
      }
      bodyFirst = f;
      bodyEnd = e;
    }
  }
  if (!WriteCoverSheetPage(pdev, copies, pdev->storedPageCount ? pdev->storedPages[0].page : nullptr,
                           buffer.data())) {
    pdev->jobState |= kJobCaptureLost;
    return;
  }
  const OEMDEV_FAX& js = Settings(pdev);
  if (!mode && IsPoster(js)) {
    // A poster: each page becomes a user stream, drawn enlarged on n x n
    // sides, one tile a side.
    const LONG n = js.nNup - 5;
    const PageGeometry& g = pdev->geometry[0];
    for (DWORD i = 0; i < pdev->storedPageCount; ++i) {
      const StoredStreamRecord& r = pdev->storedPages[i];
      ApplySnapshotAndGeometry(pdev, r.page);
      RECTL frame;
      GetFitPageRect(pdev, &frame);
      char name[16];
      std::snprintf(name, sizeof(name), "P%u", i + 1);
      if (!WriteUserStream(pdev, r, name, buffer.data())) {
        pdev->jobState |= kJobCaptureLost;
        return;
      }
      for (LONG k = 0; k < n; ++k)
        for (LONG l = 0; l < n; ++l) {
          TabTextsBeforeSide(pdev, r.page, copies);
          WriteBeginPageAttributes(pdev, r.page);
          if (js.nFormLaying == 0) ExecuteOverlay(pdev);
          PlacePage(pdev);
          WritePosterTile(pdev, name, n, g.printableWidthDots, g.printableHeightDots, l, k);
          XL_ResetStateCache(pdev);
          DrawPosterMarginLine(pdev, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
          if (js.nFormLaying == 1) ExecuteOverlay(pdev);
          // The page's stream is removed on its last tile's side: a
          // printer takes RemoveStream only inside a page.
          if (k == n - 1 && l == n - 1) XL_StreamNameOp(pdev, name, kOpRemoveStream);
          EndSide(pdev, r.page, copies);
        }
    }
  } else if (!WritePageRange(pdev, buffer.data(), copies, bodyFirst, bodyEnd, sheetOrientation)) {
    // A page that cannot be read back ends the replay: the job is not whole,
    // and the end of the document reports it.
    pdev->jobState |= kJobCaptureLost;
    return;
  }
  if (trailer < pdev->jobRecordCount && !CopyStoredBytes(pdev, pdev->jobRecords[trailer], buffer.data()))
    pdev->jobState |= kJobCaptureLost;
  if (pdev->storedPageCount) ApplySnapshotAndGeometry(pdev, pdev->storedPages[0].page);
}

void FreeJobState(RenderPdev* pdev) {
  FreeStoredStreams(pdev->jobRecords);
  FreeStoredStreams(pdev->storedPages);
  pdev->jobRecords = nullptr;
  pdev->storedPages = nullptr;
  pdev->jobRecordCount = pdev->storedPageCount = 0;
  FreeStoredStreams(pdev->coverPages);
  pdev->coverPages = nullptr;
  pdev->coverPageCount = 0;
  if (pdev->captureOpen) {
    // A capture that was never ended: the job's own stream comes back.
    SpoolBufferFile_Free(pdev->captureStream);
    pdev->captureStream = pdev->savedCapture;
    pdev->savedCapture = nullptr;
    pdev->captureOpen = 0;
  }
  if (pdev->insertCaptureOpen) {
    // An inserted page that was never ended: the job's own stream comes back.
    SpoolBufferFile_Free(pdev->captureStream);
    pdev->captureStream = pdev->savedInsertCapture;
    pdev->savedInsertCapture = nullptr;
    pdev->insertCaptureOpen = 0;
  }
  if (pdev->insertedPage) SpoolBufferFile_Free(pdev->insertedPage);
  pdev->insertedPage = nullptr;
  if (pdev->captureStream) SpoolBufferFile_Free(pdev->captureStream);
  if (pdev->jobStream) SpoolBufferFile_Free(pdev->jobStream);
  pdev->captureStream = pdev->jobStream = nullptr;
  std::free(pdev->inkedRects);
  pdev->inkedRects = nullptr;
  pdev->inkedRectCount = pdev->inkedRectCapacity = 0;
  std::free(pdev->faxJobBlock);
  std::free(pdev->recipients);
  std::free(pdev->coverSheet);
  pdev->faxJobBlock = pdev->recipients = pdev->coverSheet = nullptr;
  pdev->recipientCount = 0;
}

void FinishJob(RenderPdev* pdev) {
  const bool recording = pdev->recording && pdev->captureStream;
  if (!recording) {
    const INT mode = LayoutMode(Settings(pdev));
    if (IsImposed(pdev) && pdev->nupPageCounter % static_cast<DWORD>(kNupLayoutTable[mode].pages) != 0) {
      // The last group of an imposed job written directly is not full: its
      // side is closed here.
      EndDirectSide(pdev);
    } else if (!(pdev->jobState & kJobPageSent) && (pdev->jobState & kJobPageOpen)) {
      XL_EndPage(pdev, PageCopies(pdev));
      XL_ResetStateCache(pdev);
    }
  } else {
    SpoolBufferFile_Reset(pdev->captureStream, TRUE);
    if (!(pdev->jobState & kJobPageSent)) EndRecordedPage(pdev);
  }
  XL_RemoveDownloadedFonts(pdev);
  XL_WriteOperator(pdev, kOpCloseDataSource);
  XL_WriteOperator(pdev, kOpEndSession);
  OutputPJL_EndCommandXL(pdev);
  pdev->sideCounter = 0;
  pdev->groupOpen = pdev->newSheet = 0;
  if (!pdev->skipReplay && pdev->recording && pdev->jobStream) {
    StoreJobRecord(pdev, 2);
    WORD runs = 1;
    // A job that creates a form writes its first page into the form file
    // instead of printing.
    if (Settings(pdev).bCreateForm) {
      std::vector<BYTE> buffer(kTransferSize);
      if (!WriteCreatedForm(pdev, buffer.data())) pdev->jobState |= kJobCaptureLost;
      runs = 0;
    }
    // Every recipient with a cover sheet of its own gets the job once; the
    // cover sheets and recipients come from the fax UI core's hand-off.
    else if (pdev->coverSheetPerRecipient && pdev->faxJobBlock && pdev->faxJobBlock[92]) runs = pdev->recipientCount;
    for (WORD i = 0; i < runs; ++i) {
      pdev->recipientIndex = i;
      pdev->recording = 1;
      WriteRecordedJob(pdev);
    }
    pdev->recipientIndex = 0;
  }
  FreeJobState(pdev);
  pdev->dropJob = 0;
  pdev->recording = 0;
  pdev->lastMediaSource = pdev->lastMediaType = -1;
  pdev->lastDuplex = 0xFF;
  pdev->pageDuplex = 0;
  pdev->nupPageCounter = 0;
  pdev->sideCounter = pdev->sidesTimesCopies = 0;
  pdev->sheetOrientation = 0;
  pdev->sheetOrientationFixed = 0;
}

namespace {

// The job's authentication values, which the fax UI core gave the old
// device: the new device's settings come from the application's DEVMODE and
// would send the rest of the job without them. The department and the
// server's values come along when the device options' switch for them is
// set. The enciphered values are copied as bytes.
void CopyJobAuthValues(const RenderPdev* o, RenderPdev* n) {
  struct Span {
    WORD at, size;
  };
  static constexpr Span kUser[] = {{7070, 1}, {7072, 162}, {7234, 81}, {7316, 2}};
  static constexpr Span kDepartment[] = {{7318, 26}, {7344, 73}, {7418, 2}, {1108, 2},
                                         {1110, 162}, {1272, 18}, {1290, 73}, {1364, 2}};
  constexpr WORD kCopyProtect = 3022;
  constexpr size_t kDepartmentSwitch = 964;
  static_assert(kDepartmentSwitch + 2 <= sizeof(DevOptionArea));
  const BYTE* from = reinterpret_cast<const BYTE*>(&Settings(o));
  BYTE* to = reinterpret_cast<BYTE*>(&n->pSettings->devmode.oemdev);
  for (const Span& f : kUser) std::memcpy(to + f.at, from + f.at, f.size);
  INT16 department = 0;
  std::memcpy(&department, reinterpret_cast<const BYTE*>(&o->settings.devSettings.DevOption) + kDepartmentSwitch, 2);
  if (department)
    for (const Span& f : kDepartment) std::memcpy(to + f.at, from + f.at, f.size);
  to[kCopyProtect] = from[kCopyProtect];
}

// The values of the settings record that an application may change from one
// page to the next: paper, output paper, media, tray, orientation, zoom,
// binding, image shift, N-up, duplex and watermark. Everything else belongs
// to the job and stays as the job began.
struct SettingsSpan {
  size_t at, size;
};
constexpr SettingsSpan kPageLevelSettings[] = {
    {offsetof(OEMDEV_FAX, nOrientation), 1},
    {offsetof(OEMDEV_FAX, nPaperSize), 2},
    {offsetof(OEMDEV_FAX, sizPaper), 4},
    {offsetof(OEMDEV_FAX, nOutPaperSize), 2},
    {offsetof(OEMDEV_FAX, sizOutPaper), 4},
    {offsetof(OEMDEV_FAX, nScale), 2},
    {offsetof(OEMDEV_FAX, nDefaultSource), 2},
    {offsetof(OEMDEV_FAX, nMediaType), 2},
    {offsetof(OEMDEV_FAX, bNup), 1},
    {offsetof(OEMDEV_FAX, nNup), 1},
    {offsetof(OEMDEV_FAX, nPageLayout), 1},
    {offsetof(OEMDEV_FAX, bPageBorder), 1},
    {offsetof(OEMDEV_FAX, bRotate180), 1},
    {offsetof(OEMDEV_FAX, nDuplex), 1},
    // bBinding to byImageShiftUnit: the binding switch, position and unit,
    // both widths in both units, the binding mode and the image-shift switch
    // and unit.
    {offsetof(OEMDEV_FAX, bBinding), offsetof(OEMDEV_FAX, byImageShiftUnit) + 1 - offsetof(OEMDEV_FAX, bBinding)},
    // bWmk, wWmkListPos and the watermark record.
    {offsetof(OEMDEV_FAX, bWmk), offsetof(OEMDEV_FAX, WmkInfo) + 449 - offsetof(OEMDEV_FAX, bWmk)},
};
static_assert(offsetof(OEMDEV_FAX, byImageShiftUnit) - offsetof(OEMDEV_FAX, bBinding) == 14);
static_assert(offsetof(OEMDEV_FAX, WmkInfo) == 2540 && offsetof(OEMDEV_FAX, bWmk) == 2537);

// The new device's settings become the job's, with the page-level values of
// the application's new DEVMODE.
void KeepPageLevelSettings(const OEMDEV_FAX& job, OEMDEV_FAX* next) {
  const OEMDEV_FAX fresh = *next;
  *next = job;
  auto* to = reinterpret_cast<BYTE*>(next);
  const auto* from = reinterpret_cast<const BYTE*>(&fresh);
  for (const SettingsSpan& f : kPageLevelSettings) std::memcpy(to + f.at, from + f.at, f.size);
}

// Leaves the back of a sheet blank: the side counter moves on to the next
// front side.
void SkipBackSide(RenderPdev* pdev, WORD copies) {
  if (!(pdev->sideCounter & 1)) return;
  pdev->sideCounter += 1;
  pdev->sidesTimesCopies += copies;
}

}  // namespace

void CarryJobAcrossReset(RenderPdev* o, RenderPdev* n) {
  if (!o->headerWritten && !o->jobId) return;
  if (!n->jobId && o->headerWritten) XL_RemoveDownloadedFonts(o);
  // The job's recording, records and counters belong to the job: they move;
  // so does the list of the fonts the printer holds.
  std::swap(n->fontRegistry, o->fontRegistry);
  n->fontMemoryLimit = o->fontMemoryLimit;
  n->fontBytesSent = o->fontBytesSent;
  n->recording = o->recording;
  n->bufferedJob = o->bufferedJob;
  n->captureStream = o->captureStream;
  n->jobStream = o->jobStream;
  n->jobRecords = o->jobRecords;
  n->jobRecordCount = o->jobRecordCount;
  n->storedPages = o->storedPages;
  n->storedPageCount = o->storedPageCount;
  n->headerRecorded = o->headerRecorded;
  n->lastMediaSource = o->lastMediaSource;
  n->lastMediaType = o->lastMediaType;
  n->lastDuplex = o->lastDuplex;
  n->pageDuplex = o->pageDuplex;
  n->sideCounter = o->sideCounter;
  n->sidesTimesCopies = o->sidesTimesCopies;
  n->groupOpen = o->groupOpen;
  n->sheetOrientation = o->sheetOrientation;
  n->sheetOrientationFixed = o->sheetOrientationFixed;
  n->pageCopiesOverride = o->pageCopiesOverride;
  n->nupGroup = o->nupGroup;
  n->nupPageCounter = o->nupPageCounter;
  n->insertedPage = o->insertedPage;
  n->savedInsertSides = o->savedInsertSides;
  o->insertedPage = nullptr;
  n->tabCounter = o->tabCounter;
  std::memcpy(n->tabPaperWords, o->tabPaperWords, sizeof(n->tabPaperWords));
  n->faxJobBlock = o->faxJobBlock;
  n->recipients = o->recipients;
  n->recipientCount = o->recipientCount;
  n->coverSheet = o->coverSheet;
  n->coverSheetPerRecipient = o->coverSheetPerRecipient;
  n->coverPages = o->coverPages;
  n->coverPageCount = o->coverPageCount;
  n->coverPaperId = o->coverPaperId;
  std::memcpy(n->coverSizes, o->coverSizes, sizeof(n->coverSizes));
  o->coverPages = nullptr;
  o->coverPageCount = 0;
  n->dropJob = o->dropJob;
  n->suppressOutput = o->suppressOutput;
  n->skipReplay = o->skipReplay;
  std::memcpy(n->jobTime, o->jobTime, sizeof(n->jobTime));
  std::memcpy(n->jobIdText, o->jobIdText, sizeof(n->jobIdText));
  std::memcpy(n->dateText, o->dateText, sizeof(n->dateText));
  CopyJobAuthValues(o, n);
  std::memcpy(&n->settings.devSettings.DevOption, &o->settings.devSettings.DevOption, sizeof(DevOptionArea));
  // The old device no longer holds them.
  o->captureStream = o->jobStream = nullptr;
  o->jobRecords = o->storedPages = nullptr;
  o->jobRecordCount = o->storedPageCount = 0;
  o->faxJobBlock = o->recipients = o->coverSheet = nullptr;
  o->recipientCount = 0;
  // A job already under way keeps its own settings; only what an
  // application may change between pages comes from the new DEVMODE. A new
  // device that began a job of its own, or a job without a header yet,
  // keeps the new settings whole.
  if (n->jobId || !o->headerWritten) return;
  KeepPageLevelSettings(Settings(o), &n->pSettings->devmode.oemdev);
  // A new paper, tray or duplex setting starts a new sheet, a new layout a
  // new N-up group. A recorded job compares its pages again when it is
  // replayed; a job written directly leaves the back of an odd side blank.
  const OEMDEV_FAX &a = Settings(o), &b = Settings(n);
  const bool newSheet = CompareSheetSettings(a, b);
  const bool imposed = IsImposed(o);
  const bool differ = newSheet || CompareLayoutSettings(a, b);
  if (n->recording) {
    if (imposed && differ)
      n->nupPageCounter = 0;
    else
      n->newSheet = newSheet ? 1 : 0;
    return;
  }
  if (!imposed) {
    if (newSheet) SkipBackSide(n, b.nCopies);
    n->newSheet = 0;
    return;
  }
  if (differ) {
    // The open group ends with the pages placed so far (the reset has ended
    // its page); a group that was full leaves the back of an odd side blank.
    const DWORD perSide = static_cast<DWORD>(kNupLayoutTable[LayoutMode(a)].pages);
    const bool full = o->nupPageCounter && o->nupPageCounter % perSide == 0;
    n->groupOpen = 0;
    if (full) SkipBackSide(n, a.nCopies);
  }
  n->nupPageCounter = 0;
}

// ---- Entry points -----------------------------------------------------------

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  std::memset(pdev->documentName, 0, sizeof(pdev->documentName));
  if (pwszDocName) {
    for (int i = 0; i < 259 && pwszDocName[i] && pwszDocName[i] != u'\n'; ++i) pdev->documentName[i] = pwszDocName[i];
  }
  if (dwJobId) pdev->secondJobId = dwJobId;
  pdev->jobId = dwJobId;
  return TRUE;
}

namespace {

void BeginPage(RenderPdev* pdev) {
  if (!(pdev->jobState & kJobBegun)) {
    BeginJob(pdev);
    pdev->jobState |= kJobBegun;
  }
  BeginPclXlPage(pdev);
  pdev->jobState |= kJobPageOpen;
}

void EndPage(RenderPdev* pdev) {
  EndPclXlPage(pdev);
  pdev->jobState = (pdev->jobState & ~kJobPageOpen) | kJobPageSent;
  FlushJobOutput(pdev);
}

}  // namespace

BOOL DrvStartPage(SURFOBJ* pso) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  ++pdev->pagesStarted;
  ++pdev->pagesOfJob;
  ++pdev->pagesOfDevice;
  if (pdev->banding) return TRUE;
  BeginPage(pdev);
  pdev->currentBand = 0;
  pdev->bandOrigin = {0, 0};
  return TRUE;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev || !pptl) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  pdev->currentBand = 0;
  const LONG* band = reinterpret_cast<const LONG*>(pdev->bands[0]);
  pdev->bandOrigin = {band[0], band[1]};
  *pptl = pdev->bandOrigin;
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev || !pptl) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (pdev->currentBand == 0) BeginPage(pdev);
  DWORD next = pdev->currentBand + 1;
  if (next >= pdev->bandCount) {
    EndPage(pdev);
    *pptl = {-1, -1};
    return TRUE;
  }
  pdev->currentBand = next;
  const LONG* band = reinterpret_cast<const LONG*>(pdev->bands[next]);
  pdev->bandOrigin = {band[0], band[1]};
  *pptl = pdev->bandOrigin;
  return TRUE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (!pdev->banding) EndPage(pdev);
  MeasurePageCoverage(pdev);
  return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  RenderPdev* pdev = PdevOfSurface(pso);
  if (!pdev) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  const bool aborted = fl & ED_ABORTDOC;
  if (aborted) pdev->jobState |= kJobOutputStopped;
  pdev->secondJobId = 0;
  pdev->headerWritten = 0;
  if (pdev->jobState & kJobBegun) {
    FinishJob(pdev);
    pdev->jobState &= ~kJobBegun;
  }
  FlushJobOutput(pdev);
  // A job the spooler refused part of, or whose recording lost bytes, did
  // not reach the device whole: that is a failure, not a success.
  const bool lost = !aborted && (pdev->jobState & (kJobOutputStopped | kJobCaptureLost));
  pdev->pagesStarted = 0;
  pdev->pagesOfJob = 0;
  pdev->jobState = 0;
  pdev->groupOpen = 0;
  pdev->suppressOutput = 0;
  pdev->dropJob = 0;
  if (lost) {
    // A full disk stays the reason (the write that failed said so).
    const DWORD why = GetLastError();
    return SetLastError(why == ERROR_DISK_FULL ? why : DWORD(ERROR_WRITE_FAULT)), FALSE;
  }
  return TRUE;
}
