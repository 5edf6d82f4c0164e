// The intersection of the clip with the printable area: the page origin sits
// at the printable area's corner, so the area is the rectangle from (0, 0) to
// its size in dots.
#include "xl_encoder.h"
#include "xl_output.h"

BOOL XL_IntersectClipPrintable(RenderPdev* pdev) {
  const PageGeometry& g = pdev->geometry[0];
  if (g.printableWidthDots <= 0 || g.printableHeightDots <= 0) return XL_OutputIntact(pdev);
  XL_RectanglePathU16(pdev, 0, 0, static_cast<WORD>(g.printableWidthDots), static_cast<WORD>(g.printableHeightDots));
  return XL_SetClipIntersect(pdev);
}
