// The model's colour-setting command lists (table "ColorSettingCommand"):
// per colour mode, the command each colour section writes. The PostScript
// rendering plug-in's job header and the fax rendering core read them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model_data_file.h"

// A list: its name (the colour mode) and its pairs of section name and
// command name, each at most 31 characters.
struct ColorSettingList {
  std::string name;
  std::vector<std::pair<std::string, std::string>> pairs;
};

// Most lists and most pairs per list read; the rest of a larger table is
// left out.
inline constexpr DWORD kMaxColorSettingLists = 64;
inline constexpr DWORD kMaxColorSettingPairs = 256;

// Reads every list in the table's display order; a list record or pair that
// does not lie whole inside the file ends the walk there. No table: no lists.
void ReadColorSettingCommands(ModelDataFile* f, std::vector<ColorSettingList>* out);
