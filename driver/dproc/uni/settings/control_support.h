// Which controls of the document pages the current model offers on a sheet:
// the answer comes from the model's capability values in the ModelTable, the
// kind of sheet, the platform version and, for the two-colour control, the
// printer's driver name. My Tab asks it which groups, menu entries and
// cloned controls it may use; the pages hide the controls it refuses.
#pragma once

#include "plat/types.h"

// 1 when the model offers the feature behind the control on the sheet of the
// page context (a PROPSHEETPAGEW, possibly null), 0 otherwise. Every id that
// no rule names is offered. Reads only; changes nothing.
BOOL IsControlSupported(const void* page, UINT32 controlId);
