// Pure answers about the printed sheet, from the document settings and the
// model table: its orientation after N-up, booklet and layout, the binding
// edge in force, the duplex direction, the media type of a tray.
#pragma once

#include "base/units.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "plat/types.h"
#include "settings/output_paper.h"

// Binding edge values.
enum : BYTE {
  kLongEdgeLeft = 0, kLongEdgeRight = 1, kLongEdgeTop = 2, kLongEdgeBottom = 3,
  kShortEdgeLeft = 4, kShortEdgeRight = 5, kShortEdgeTop = 6, kShortEdgeBottom = 7,
  kAutoBinding = 14, kLeftBinding = 15, kRightBinding = 16, kTopBinding = 17,
};
// The source value of the automatic tray and of "same as body".
inline constexpr INT32 kAutoTraySource = 7;
inline constexpr INT32 kSameAsBodySource = 0x7FFF;

BYTE GetSheetOrientation(const ModelTable* mt, INT16 orientation, const OEMDEV* s);
BYTE GetDefaultBindingEdge(const ModelTable* mt, INT16 paper, BYTE sheet, const OEMDEV* s);
BYTE GetBindingEdge(const ModelTable* mt, INT16 orientation, const OEMDEV* s);
int IsDuplexNoTumble(const ModelTable* mt, INT16 orientation, const OEMDEV* s);
INT16 GetMediaTypeOfTray(const void* ignored, INT32 source, const OEMDEV* s);
BYTE GetTraySlotIndex(const void* ignored, INT32 source, const OEMDEV* s);
int IsSheetLandscape(const OEMDEV* s);
// Effective N-up value: nNup when N-up is on, posters counting as none.
int EffectiveNup(const OEMDEV* s);
