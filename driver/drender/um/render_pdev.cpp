// The render device record's validity test.
#include "render_pdev.h"

bool IsValidRenderPdev(const RenderPdev* pdev) {
  return pdev && pdev->marker == kRenderPdevMarker && pdev->size == kRenderPdevSize &&
         pdev->marker2 == kRenderPdevMarker;
}
