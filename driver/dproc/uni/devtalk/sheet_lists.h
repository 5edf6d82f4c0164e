// The lists that belong to a sheet's settings but are stored outside the
// DEVMODE (watermarks and their order, the ten inter-sheet lists), the
// user's stored credentials, the middle-server answers and the printer's
// fixed settings: loaded into the sheet's UI state when a page starts and
// written back when the sheet is applied. The credentials and the
// middle-server answers share their once-per-sheet flags with the sheet's
// device talk (SheetDeviceTalk).
#pragma once

#include "plat/types.h"

// Loads what the sheet does not hold yet (the fixed settings and the update
// count every time). PAGE is the page context.
void LoadSheetLists(const void* page);
// Writes the sheet's lists, its credentials and (when no other writer came
// in between) its middle-server answers back. Write failures are not
// reported.
void SaveSheetLists(const void* page);
