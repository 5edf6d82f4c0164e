// The model's constraint rules run on a settings record without a sheet:
// the road by which settings that arrive all at once (a print ticket) are
// judged as the pages judge a user's choices one at a time.
#pragma once

#include "oemdev.h"
#include "plat/spooler.h"
#include "plat/types.h"

extern "C" {
// AFTER is BEFORE with any number of values changed at once. First an
// option that a conflict rule forbids under the other values of AFTER is
// refused where it was changed: its field takes BEFORE's value again, as
// the pages refuse such a choice. Then the values the forced-change rules
// impose are written, as the pages write them after a change. Last, an
// option still forbidden that a change of another value made so has those
// changed values put back. The rules read the printer's device options and
// never force its fixed settings (the defaults of both without a printer).
// The number of values changed in AFTER; 0 without rules or records.
ZEMRA_EXPORT INT32 Prc_ApplyConstraintRules(HANDLE printer, const OEMDEV* before, OEMDEV* after);
}
