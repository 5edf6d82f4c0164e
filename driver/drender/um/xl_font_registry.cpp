// Removal of the fonts downloaded to the printer.
#include "xl_encoder.h"

// This core keeps no registry of downloaded fonts yet, so there is nothing
// to send; the current font and the cached character scale and angle are
// cleared so that the next text run sends them again.
void XL_RemoveDownloadedFonts(RenderPdev* pdev) {
  XLStateCache& c = pdev->xl;
  c.fontSelection = 0;
  for (CHAR& ch : c.fontName) ch = 0;
  c.charScaleX = c.charScaleY = -1.0f;
  c.charAngle = -1;
}
