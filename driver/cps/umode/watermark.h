// Watermark selection at PDEV construction and the watermark prelude
// written at each showpage before the watermark text.
#pragma once

#include "render_state.h"

// The watermark that the settings' list position names, looked up again in
// the printer's and the user's lists (449 bytes into out); 1 when the lists
// could be consulted. May reset wWmkListPos to 0 in the settings.
int LoadSelectedWatermark(PDEVOBJ dev, OEMDEV* s, BYTE* out);
void WatermarkPrelude(PsOut& out, PDEVOBJ dev);
