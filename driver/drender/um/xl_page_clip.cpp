// The page clip and the printable-area intersection.
//
// The page origin sits at the printable area's corner. A page placed at its
// own size on paper of its own size is clipped to the whole page. An imposed
// page (N-up, or a booklet the driver imposes) is clipped to the sheet less
// twice its larger margin on each axis, in the page's own units when the
// page is zoomed; any other page to the printable area it has on the sheet
// at its zoom.
#include <algorithm>
#include <cstdint>

#include "drv_internal.h"
#include "xl_encoder.h"
#include "xl_output.h"

namespace {

const OEMDEV_FAX& Settings(const RenderPdev* pdev) { return PdevOemdev(pdev); }

WORD Low16(LONG v) { return static_cast<WORD>(static_cast<DWORD>(v) & 0xFFFF); }

// The output paper is "as the document" (or the automatic choice) and the
// job puts no two pages on one sheet.
bool SpecialOutPaper(const OEMDEV_FAX& s) {
  SpecialPaper special;
  return s.nOutPaperSize == 358 ||
         ((s.nOutPaperSize == 356 || s.nOutPaperSize == 357) && !LookupOutputPaper(s, &special));
}

// The page is printed at its own size on paper of its own size: the zoom is
// automatic and the output paper is the device paper the page was laid out
// for (the render device's paper, in either orientation).
bool PageFillsItsPaper(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  if (!s.bScaleAuto) return false;
  if (SpecialOutPaper(s)) return true;
  LONG size[2], margin[4];
  if (!GetPaperExtent(s, size, margin)) return false;
  const PageGeometry& g = pdev->geometry[0];
  return (size[0] == g.paperWidth && size[1] == g.paperLength) || (size[0] == g.paperLength && size[1] == g.paperWidth);
}

// The printable size of an imposed page: the page (in its own orientation,
// as it was recorded) less twice the larger of its opposite margins on each
// axis, in the page's units when it is zoomed.
SIZEL ImposedPrintableSize(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  const PageGeometry& g = pdev->geometry[0];
  const LONG right = g.paperWidthDots - g.printableWidthDots - g.printableLeftDots;
  const LONG bottom = g.paperLengthDots - g.printableHeightDots - g.printableTopDots;
  const LONG mx = 2 * std::max(g.printableLeftDots, right);
  const LONG my = 2 * std::max(g.printableTopDots, bottom);
  SIZEL size{g.paperWidthDots - mx, g.paperLengthDots - my};
  if (!s.bScaleAuto) {
    const LONG zoom = GetImposedZoom(pdev);
    const LONG scale = zoom > 0 ? LONG(s.nScale) * 100 / zoom : 0;
    // A zoom of 0 (damaged settings) leaves the size as it is.
    if (scale > 0) size = {size.cx * 100 / scale, size.cy * 100 / scale};
  }
  return size;
}

// The printable size of a page placed alone: the render device's, or, when
// the page is zoomed beyond what fits its sheet, the sheet's printable area
// in the page's units.
SIZEL ScaledPrintableSize(const RenderPdev* pdev) {
  const OEMDEV_FAX& s = Settings(pdev);
  const PageGeometry& g = pdev->geometry[0];
  SIZEL size{g.printableWidthDots, g.printableHeightDots};
  const bool bookletWithoutDevice = (s.nDuplex == 3 || s.nDuplex == 4) && !ModelSupport(0);
  if (s.bScaleAuto || bookletWithoutDevice || s.nScale <= 0 || g.printableWidth <= 0 || g.printableLength <= 0 ||
      g.printableWidthDots <= 0 || g.printableHeightDots <= 0)
    return size;
  PageGeometry sheet;
  CalcPageGeometry(&sheet, s, s.nOrientation == 2 ? 2 : 1);
  const int64_t fit = std::min((int64_t(sheet.printableWidth) * 100 + g.printableWidth / 2) / g.printableWidth,
                               (int64_t(sheet.printableLength) * 100 + g.printableLength / 2) / g.printableLength);
  if (fit >= s.nScale) return size;
  const int64_t r = std::min(int64_t(sheet.printableWidthDots) * 10000 / g.printableWidthDots,
                             int64_t(sheet.printableHeightDots) * 10000 / g.printableHeightDots) * 100;
  const int64_t scale = int64_t(s.nScale) * 100;
  size.cx = LONG(int64_t(Low16(LONG(r / 100 * g.printableWidthDots / 10000))) * 10000 / scale);
  size.cy = LONG(int64_t(Low16(LONG(r / 100 * g.printableHeightDots / 10000))) * 10000 / scale);
  return size;
}

// The intersection with the printable area; nothing when the area has no
// size.
BOOL ClipRectangle(RenderPdev* pdev, SIZEL size) {
  if (size.cx <= 0 || size.cy <= 0) return XL_OutputIntact(pdev);
  XL_RectanglePathU16(pdev, 0, 0, Low16(std::max<LONG>(size.cx, 0)), Low16(std::max<LONG>(size.cy, 0)));
  return XL_SetClipIntersect(pdev);
}

}  // namespace

BOOL XL_SetPageClip(RenderPdev* pdev) {
  if (pdev->xl.pageClipState != 0) return XL_OutputIntact(pdev);
  BOOL ok;
  if (IsImposed(pdev)) {
    const SIZEL size = ImposedPrintableSize(pdev);
    ok = XL_SetClipRectThenPrintable(pdev, Low16(std::max<LONG>(size.cx, 0)), Low16(std::max<LONG>(size.cy, 0)));
  } else if (PageFillsItsPaper(pdev) && !IsPoster(Settings(pdev))) {
    ok = XL_WriteOperator(pdev, kOpSetClipToPage);
  } else {
    const SIZEL size = ScaledPrintableSize(pdev);
    ok = XL_SetClipRectThenPrintable(pdev, Low16(std::max<LONG>(size.cx, 0)), Low16(std::max<LONG>(size.cy, 0)));
  }
  pdev->xl.pageClipState = 1;
  return ok;
}

BOOL XL_IntersectClipPrintable(RenderPdev* pdev) {
  if (IsImposed(pdev)) return ClipRectangle(pdev, ImposedPrintableSize(pdev));
  if (PageFillsItsPaper(pdev)) return XL_OutputIntact(pdev);
  return ClipRectangle(pdev, ScaledPrintableSize(pdev));
}
