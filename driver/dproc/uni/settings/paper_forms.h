// The papers a printer adds to the model's paper list: the custom papers the
// user registered for it (printer data "CustomPaperData", ids 512 to 521) and
// the spooler forms that fit the model's paper ranges.
#pragma once

#include <cstddef>

#include "custom_paper.h"
#include "plat/spooler.h"
#include "plat/types.h"


// Reads the printer's "CustomPaperData" (at most 902 bytes) into a zero-filled
// block; 1 when the value was read, else 0 (the block then holds no papers).
BOOL ReadCustomPaperData(HANDLE printer, CustomPaperBlock* block);
// The papers of a block that can be used: its count when that lies within the
// block (0 to 9), else 0.
int CustomPaperCount(const CustomPaperBlock* block);

// Whether a spooler form may join the paper list: its size fits one of the
// model's user paper ranges (inside the model's overall limits) or equals a
// model paper's, it is not wider than long on a model that asks for that, and
// its name is no model paper's and no custom paper's of the block (which may
// be null). usable (may be null) is set to 1 when the size lies in the user
// paper range or the long-length range, else 0.
BOOL IsFormUsableAsPaper(const CustomPaperBlock* custom, const FORM_INFO_1W* form, INT32* usable);
