// The model data the PJL job header reads beside the model table: the
// colour-setting command lists (table "ColorSettingCommand": per colour
// mode, the command each colour section writes).
#pragma once

#include <vector>

#include "model_data_file.h"
#include "pjl_values.h"

// Most lists and most pairs per list read; the rest of a larger table is
// left out.
inline constexpr DWORD kMaxColorSettingLists = 64;
inline constexpr DWORD kMaxColorSettingPairs = 256;

// Reads every list in the table's display order; a list record or pair that
// does not lie whole inside the file ends the walk there. No table: no lists.
void ReadColorSettingCommands(ModelDataFile* f, std::vector<PjlColorList>* out);
