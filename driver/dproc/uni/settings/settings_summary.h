// The PostScript driver's own option items and the public DEVMODE of a
// PostScript sheet brought in step with the private settings, after a preset
// was applied or a constraint pass ran; and the transparency-interleave rule
// that copies without collation switch interleave sheets off.
#pragma once

#include <cstddef>

#include "plat/types.h"
#include "plat/user.h"

// Text numbers of the host's standard option texts.
inline constexpr WORD kHostTextPortrait = 64753, kHostTextLandscape = 64754, kHostTextOneUp = 64865;
// Texts of the image and string library that name the options of the host's
// duplex item: "None", "DuplexNoTumble", "DuplexTumble".
inline constexpr UINT kDuplexTextNone = 9015, kDuplexTextNoTumble = 9016, kDuplexTextTumble = 9017;

namespace sheet {
// The Excel job control switch in the SheetUiState of the PostScript
// layouts; while it is set, the duplex item is left to Excel.
inline constexpr size_t kUiExcelJobCtrl = 1325;
}  // namespace sheet


// On a PostScript sheet with 2 or more copies, collation off and
// transparency interleave on: interleave goes off and the page is repainted.
void CheckOhpInterleaveCopies(HWND page, const void* context);

// Sets the host's option items (form, orientation, media type, source,
// copies and collation, N-up, duplex, ICM, TrueType option, print quality)
// and the public DEVMODE fields from the private settings; nothing on the
// fax UI core's sheet or without a PostScript context.
void RefreshSettingsSummary(HWND page, const void* context);
