// Clip writers that end with the printable-area intersection.
#include "xl_encoder.h"
#include "xl_output.h"

BOOL XL_ReplaceClip(RenderPdev* pdev) {
  BYTE b[] = {kTagUByte, 0, kTagAttrUByte, kAttrClipRegion, kOpSetClipReplace};
  XL_WriteBytes(pdev, b, sizeof(b));
  pdev->xl.pageClipState = 0;
  return XL_IntersectClipPrintable(pdev);
}

BOOL XL_SetClipRectThenPrintable(RenderPdev* pdev, WORD right, WORD bottom) {
  BYTE b[] = {kTagUInt16Box, 0, 0, 0, 0,
              static_cast<BYTE>(right), static_cast<BYTE>(right >> 8),
              static_cast<BYTE>(bottom), static_cast<BYTE>(bottom >> 8),
              kTagAttrUByte, kAttrBoundingBox,
              kTagUByte, 0, kTagAttrUByte, kAttrClipRegion, kOpSetClipRectangle};
  XL_WriteBytes(pdev, b, sizeof(b));
  pdev->xl.pageClipState = 0;
  return XL_IntersectClipPrintable(pdev);
}
