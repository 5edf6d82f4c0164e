// Page placement: where a recorded page goes on its sheet side and how large.
// The page coordinate system is moved and scaled to fit the document paper
// onto another output paper, to make room for a binding margin (by shifting
// the page or by reducing it) and to shift the image by the user's front and
// back offsets. Lengths on the sheet are dots at the job's resolution,
// scales are millionths (1000000 is 1.0), and divisions are integer ones.
#include <algorithm>
#include <cstdint>

#include "drv_internal.h"
#include "xl_encoder.h"

namespace {

const OEMDEV_FAX& Settings(const RenderPdev* pdev) { return PdevOemdev(pdev); }

bool BackSide(const RenderPdev* pdev) { return pdev->sideCounter & 1; }

// a × b rounded, with b in millionths.
LONG ScaleRound(int64_t a, int64_t b) { return static_cast<LONG>((a * b + 500000) / 1000000); }

// The orientation the binding is judged in: the fixed sheet orientation of
// an imposed job, else the page's.
int BindingOrientation(const RenderPdev* pdev) {
  if (IsImposed(pdev) && pdev->sheetOrientationFixed) return pdev->sheetOrientation == 2 ? 2 : 1;
  return Settings(pdev).nOrientation == 2 ? 2 : 1;
}

// The binding values in effect for a page: its own, or those of its N-up
// group.
BindingValues BindingOf(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  BindingValues b;
  b.bBinding = s.bBinding;
  b.nBinding = s.nBinding;
  b.nBindingUp = s.nBindingUp;
  b.nBindingDown = s.nBindingDown;
  b.bImgShift = s.bImgShift;
  b.nBindingMode = s.nBindingMode;
  return b;
}

// The edge code of the binding for the gutter's axis and sign.
LONG EdgeCode(const RenderPdev* pdev, const BindingValues& b) {
  const OEMDEV_FAX& s = Settings(pdev);
  const int o = BindingOrientation(pdev);
  INT position = b.nBinding;
  if (position == 14) position = ResolveAutoBindingPosition(s, s.nPaperSize, s.nOutPaperSize, o);
  // The rotation flag: landscape pages turned the other way.
  const int f = OemByte(s, 7525) == 0 ? 1 : 0;
  return GetBindingEdgeCode(o, f, position, ModelFourEdgeBinding());
}

enum class Axis { kNone, kX, kY };

// The axis of an edge code and the sign of the front side's gutter on it.
Axis EdgeAxis(LONG e, LONG* frontSign) {
  switch (e) {
    case 0: case 4: case 15: *frontSign = 1; return Axis::kX;
    case 1: case 5: case 16: *frontSign = -1; return Axis::kX;
    case 2: case 6: case 17: *frontSign = 1; return Axis::kY;
    case 3: case 7: *frontSign = -1; return Axis::kY;
    default: *frontSign = 0; return Axis::kNone;
  }
}

// The binding width of the side in tenths of a millimetre: the settings
// keep it in whole millimetres.
LONG BindingTenths(const RenderPdev* pdev, const BindingValues& b) {
  return 10 * LONG(BackSide(pdev) ? b.nBindingDown : b.nBindingUp);
}

// Tenths of a millimetre in dots, rounded up.
LONG TenthsToDots(LONG resolution, LONG tenths) { return static_cast<LONG>((int64_t(resolution) * tenths + 253) / 254); }

// The gutter on the axis of the binding edge (0.1 mm), when the gutter
// reduces the page.
POINTL GetGutterReduceSizes(const RenderPdev* pdev, const BindingValues& b) {
  if (!b.bBinding || b.nBindingMode != 1) return {0, 0};
  LONG sign = 0;
  const LONG t = BindingTenths(pdev, b);
  switch (EdgeAxis(EdgeCode(pdev, b), &sign)) {
    case Axis::kX: return {t, 0};
    case Axis::kY: return {0, t};
    default: return {0, 0};
  }
}

// The sheet orientation the fit is computed in: the one the N-up layout
// table gives for the page's orientation (a page placed alone keeps its own).
int FitSheetOrientation(const RenderPdev* pdev) {
  const NupLayout& l = kNupLayoutTable[IsBookletJob(Settings(pdev)) ? kBookletLayout : NupMode(Settings(pdev))];
  return Settings(pdev).nOrientation == 2 ? l.sheetForLandscape : l.sheetForPortrait;
}

LONG GutterFitScale(const RenderPdev* pdev, const BindingValues& b) {
  if (!b.bBinding || b.nBindingMode != 1) return 1000000;
  const POINTL gutter = GetGutterReduceSizes(pdev, b);
  PageGeometry sheet;
  CalcPageGeometry(&sheet, Settings(pdev), BindingOrientation(pdev));
  const PageGeometry& page = pdev->geometry[0];
  const LONG f = GetFitScale(pdev);
  const LONG w = std::max<LONG>(ScaleRound(page.printableWidth, f), 1);
  const LONG h = std::max<LONG>(ScaleRound(page.printableLength, f), 1);
  // A gutter as wide as the sheet's printable area leaves a sliver, never
  // a page of no size.
  const LONG roomW = std::max<LONG>(sheet.printableWidth - gutter.x, 1);
  const LONG roomH = std::max<LONG>(sheet.printableLength - gutter.y, 1);
  // The page is only ever reduced.
  const LONG sx = w < roomW ? 1000000 : static_cast<LONG>((int64_t(roomW) * 1000000 + w / 2) / w);
  const LONG sy = h < roomH ? 1000000 : static_cast<LONG>((int64_t(roomH) * 1000000 + h / 2) / h);
  return std::min(sx, sy);
}

// The origin offsets of a page reduced beside its gutter: centred in what
// the gutter leaves of the sheet's printable area, the gutter on the bound
// side.
POINTL GetGutterFitOffsets(const RenderPdev* pdev, const BindingValues& b) {
  const OEMDEV_FAX& s = Settings(pdev);
  const LONG m = GutterFitScale(pdev, b);
  const LONG f = GetFitScale(pdev);
  const POINTL gutter = GetGutterReduceSizes(pdev, b);
  const int o = BindingOrientation(pdev);
  PageGeometry sheet;
  CalcPageGeometry(&sheet, s, o);
  const PageGeometry& page = pdev->geometry[0];
  const LONG across = o == 2 ? s.nResoV : s.nResoH, down = o == 2 ? s.nResoH : s.nResoV;
  POINTL r;
  r.x = (sheet.printableWidthDots - (gutter.x * across + 127) / 254 -
         ScaleRound(ScaleRound(page.printableWidthDots, f), m)) / 2;
  r.y = (sheet.printableHeightDots - (gutter.y * down + 127) / 254 -
         ScaleRound(ScaleRound(page.printableHeightDots, f), m)) / 2;
  LONG sign = 0;
  const Axis axis = EdgeAxis(EdgeCode(pdev, b), &sign);
  // The room of the gutter lies before the page when the binding is on the
  // left (top) of this side: front sides bound left or top, back sides
  // bound right or bottom.
  const bool before = BackSide(pdev) ? sign < 0 : sign > 0;
  if (before && axis == Axis::kX) r.x += TenthsToDots(across, BindingTenths(pdev, b));
  if (before && axis == Axis::kY) r.y += TenthsToDots(down, BindingTenths(pdev, b));
  return r;
}

POINTL GetBindingGutterOffset(const RenderPdev* pdev, const BindingValues& b) {
  if (!b.bBinding) return {0, 0};
  if (b.nBindingMode == 1) return GetGutterFitOffsets(pdev, b);
  LONG sign = 0;
  const Axis axis = EdgeAxis(EdgeCode(pdev, b), &sign);
  const bool back = BackSide(pdev);
  // On the front side the page moves away from the binding edge, on the
  // back side towards it.
  const LONG g = TenthsToDots(Settings(pdev).nResoH, BindingTenths(pdev, b)) * (back ? -sign : sign);
  if (axis == Axis::kX) return {g, 0};
  if (axis == Axis::kY) return {0, g};
  return {0, 0};
}

POINTL GetImageShiftOffset(const RenderPdev* pdev, const BindingValues& b) {
  if (!b.bImgShift || !ModelSupport(1)) return {0, 0};
  const OEMDEV_FAX& s = Settings(pdev);
  const bool back = BackSide(pdev);
  const BYTE towardsRight = back ? s.ImgShiftBackSide.byHShift : s.ImgShiftFronSide.byHShift;
  const BYTE towardsBottom = back ? s.ImgShiftBackSide.byVShift : s.ImgShiftFronSide.byVShift;
  const LONG nx = back ? s.ImgShiftBackSide.nX : s.ImgShiftFronSide.nX;
  const LONG ny = back ? s.ImgShiftBackSide.nY : s.ImgShiftFronSide.nY;
  const LONG x = TenthsToDots(s.nResoH, nx), y = TenthsToDots(s.nResoH, ny);
  return {towardsRight ? x : -x, towardsBottom ? y : -y};
}

// The origin of the scaled page centred on the output paper, and its size.
POINTL GetFitOffsets(const RenderPdev* pdev, SIZEL* size = nullptr) {
  const OEMDEV_FAX& s = Settings(pdev);
  const PageGeometry& page = pdev->geometry[0];
  if (size) *size = {page.printableWidthDots, page.printableHeightDots};
  if (IsImposed(pdev)) return {page.printableLeftDots, page.printableTopDots};
  PageGeometry sheet;
  CalcPageGeometry(&sheet, s, s.nOrientation == 2 ? 2 : 1);
  const int64_t f = GetFitScale(pdev) / 100;  // ten-thousandths
  const LONG w = static_cast<LONG>(f * page.printableWidthDots / 10000);
  const LONG h = static_cast<LONG>(f * page.printableHeightDots / 10000);
  const LONG right = sheet.paperWidthDots - sheet.printableWidthDots - sheet.printableLeftDots;
  const LONG bottom = sheet.paperLengthDots - sheet.printableHeightDots - sheet.printableTopDots;
  const LONG mx = static_cast<LONG>(std::max(right, sheet.printableLeftDots) * f / 10000);
  const LONG my = static_cast<LONG>(std::max(bottom, sheet.printableTopDots) * f / 10000);
  if (size) *size = {w, h};
  return {(sheet.paperWidthDots - 2 * mx - w) / 2 + mx, (sheet.paperLengthDots - 2 * my - h) / 2 + my};
}

// The output paper's extent in the page's orientation equals the page's.
bool SameExtent(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  PageGeometry sheet;
  CalcPageGeometry(&sheet, s, s.nOrientation == 2 ? 2 : 1);
  const PageGeometry& page = pdev->geometry[0];
  return sheet.paperWidth == page.paperWidth && sheet.paperLength == page.paperLength;
}

SHORT Coordinate(LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); }

}  // namespace

LONG GetBindingEdgeCode(int orientation, int rotated, int position, bool fourEdges) {
  if (!fourEdges) return position;
  const bool f = rotated != 0;
  if (orientation == 1) {
    switch (position) {
      case 2: return f ? 0 : 1;
      case 3: return f ? 1 : 0;
      case 4: return f ? 7 : 6;
      case 5: return f ? 6 : 7;
      default: return position;
    }
  }
  switch (position) {
    case 0: return f ? 2 : 3;
    case 1: return f ? 3 : 2;
    case 6: return f ? 5 : 4;
    case 7: return f ? 4 : 5;
    default: return position;
  }
}

INT ResolveAutoBindingPosition(const OEMDEV_FAX& s, INT16 paper, INT16 outPaper, int orientation) {
  // The paper in effect: the output paper unless it is the paper itself.
  INT16 id = outPaper == 356 || outPaper == 357 || outPaper == 358 ? paper : outPaper;
  if ((id & 0x1000) || (id >= 512 && id <= 521)) id = 256;
  bool portraitLike = orientation == 1;
  if (s.bLayout) portraitLike = !portraitLike;
  const bool booklet = s.nDuplex == 3 || s.nDuplex == 4;
  if (!booklet || ModelSupport(0)) {
    const RenderPaper* p = FindRenderPaper(id);
    if (!p) return 15;
    if (p->longEdge) return portraitLike ? 17 : 15;
  }
  return portraitLike ? 15 : 17;
}

LONG GetFitScale(const RenderPdev* pdev) {
  PageGeometry sheet;
  CalcPageGeometry(&sheet, Settings(pdev), FitSheetOrientation(pdev));
  const PageGeometry& page = pdev->geometry[0];
  if (page.printableWidth <= 0 || page.printableLength <= 0) return 1000000;
  const int64_t a = (int64_t(sheet.printableWidth) * 10000 / page.printableWidth) * 100;
  const int64_t b = (int64_t(sheet.printableLength) * 10000 / page.printableLength) * 100;
  return static_cast<LONG>(std::clamp<int64_t>(std::min(a, b), 1, INT32_MAX));
}

LONG GetGutterFitScale(const RenderPdev* pdev) { return GutterFitScale(pdev, PageBindingValues(pdev)); }

LONG GetImposedZoom(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  if (IsOutputPaperSameAsPaper(s) || !IsImposed(pdev)) return 100;
  // Both papers less their margins, in 0.1 mm, portrait.
  PageGeometry sheet, page;
  CalcPageGeometry(&sheet, s, 1);
  CalcPrintableArea(&page, s, 1);
  if (page.printableWidth <= 0 || page.printableLength <= 0) return 100;
  const LONG a = static_cast<LONG>((int64_t(sheet.printableWidth) * 1000 / page.printableWidth + 5) / 10);
  const LONG b = static_cast<LONG>((int64_t(sheet.printableLength) * 1000 / page.printableLength + 5) / 10);
  return std::max<LONG>(1, std::min(a, b));
}

BindingValues PageBindingValues(const RenderPdev* pdev) {
  // The later pages of an N-up group take the binding of its first page.
  if (IsImposed(pdev) && pdev->nupGroup.saved) return pdev->nupGroup.binding;
  return BindingOf(pdev);
}

void SaveGroupBinding(RenderPdev* pdev) {
  pdev->nupGroup.binding = BindingOf(pdev);
  pdev->nupGroup.saved = 1;
}

POINTL GetPageShiftOffsets(const RenderPdev* pdev) {
  const BindingValues b = PageBindingValues(pdev);
  const POINTL gutter = GetBindingGutterOffset(pdev, b), shift = GetImageShiftOffset(pdev, b);
  return {gutter.x + shift.x, gutter.y + shift.y};
}

POINTL GetPageOrigin(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  const PageGeometry& page = pdev->geometry[0];
  POINTL origin{page.printableLeftDots, page.printableTopDots};
  const bool keep = IsOutputPaperSameAsPaper(s) || SameExtent(pdev) || s.bLayout ||
                    (s.bBinding && s.nBindingMode == 1) || IsImposed(pdev);
  if (!keep) origin = GetFitOffsets(pdev);
  const POINTL shift = GetPageShiftOffsets(pdev);
  return {origin.x + shift.x, origin.y + shift.y};
}

void GetFitPageRect(const RenderPdev* pdev, RECTL* rect) {
  SIZEL size;
  const POINTL origin = GetFitOffsets(pdev, &size);
  *rect = {origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
}

LONG PageZoomScale(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  // A zoom outside the model's range (0 would make the page vanish) counts
  // as 100 percent.
  constexpr INT16 kMinZoom = 1, kMaxZoom = 1000;
  const LONG zoom = s.nScale >= kMinZoom && s.nScale <= kMaxZoom ? s.nScale : 100;
  return zoom * 100 / GetImposedZoom(pdev) * 10000;
}

void XL_SetPageOriginClamped(RenderPdev* pdev, LONG x, LONG y) { XL_SetPageOrigin(pdev, Coordinate(x), Coordinate(y)); }

void PlacePage(RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  const POINTL origin = GetPageOrigin(pdev);
  XL_SetPageOriginClamped(pdev, origin.x, origin.y);
  const LONG scale = s.bScaleAuto ? GetFitScale(pdev) : PageZoomScale(pdev);
  XL_SetPageScale(pdev, scale, scale);
  if (s.nBindingMode == 1) {
    const LONG gutter = GetGutterFitScale(pdev);
    XL_SetPageScale(pdev, gutter, gutter);
  }
  if (!IsPoster(s)) {
    pdev->xl.pageClipState = 0;
    XL_SetPageClip(pdev);
  }
}
