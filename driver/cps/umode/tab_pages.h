// Tab and blank pages of the job's per-page list (the tab and insert-sheet
// list held in the device state since the start of the stream): a row with
// a tab caption either prints its caption on the tab of the page's own sheet
// (kinds 1 and 3), or adds a blank tab sheet with the caption before the
// page (kind 4) or after it (kind 0). The tab strip is whitened and the
// caption drawn as glyph outlines in the tab matrix (`tabsetup`: device
// pixels of the sheet, origin at its top left).
//
// Lengths of the tab geometry are tenths of a millimetre unless said
// otherwise; positions written into the job are device pixels.
#pragma once

#include "ps_draw.h"
#include "render_state.h"

// Where inside the dispatcher the pages are injected.
enum class InsertPoint { kBeginPageSetup = 6, kShowpage = 7, kTrailer = 8 };

struct TabPoint {
  INT32 x = 0, y = 0;
};

// The corner of tab `n`'s caption area that the caption is drawn from
// (1-based, a number past the tabs of a set taken as the last tab). The
// tabs stand one under the other from the space above, one pitch plus the
// gap apart. On an upright sheet the strip is the column right of
// `tab.tabWidth`; the caption starts at the area's top right, or at its
// bottom left for vertical text. On a turned sheet the tabs run along x from
// the far end; the strip lies at the far edge of y (`side`) or at the near
// one, and the corner is the one the caption's angle starts from.
TabPoint CalcTabTextOrigin(const TabGeometry& tab, INT32 areaWidth, INT32 pitch, int n, bool upright, bool side,
                           bool verticalText);
// How far tab `n` lies from the first one (upright) or from the last one
// (turned), along the tabs.
TabPoint CalcTabShiftOffset(const TabGeometry& tab, INT32 pitch, int n, bool upright);

namespace render {
// From `*cursor` on, the next row of the list whose page list holds `page`,
// whose tab flag is set with a caption, and whose kind is `kind` (any kind
// when negative); the cursor moves past it. Null when there is none.
const BYTE* FindNextInterSheetTabEntry(const BYTE* list, DWORD page, DWORD* cursor, int kind);
}  // namespace render

// The inserted pages of the job's list at one of the three points, for the
// current N-up group: nothing unless the settings use the per-page list and
// the list has rows. `dc` is a screen device context for the caption's
// outlines (no caption is drawn without one).
void InjectInsertedPages(PsOut& out, PDEVOBJ dev, HDC dc, InsertPoint point);
