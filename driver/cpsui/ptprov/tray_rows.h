// The tray rows the device model reads its tray features through: eleven
// rows {row key, value, schema name, seven columns}, the columns naming each
// row's option in the front cover, back cover, separator page, interleave,
// front and back inserter and per-page tray lists. Value and schema name
// start at the built-in ones and are taken from the model's "ALL_InTray"
// list where it names the row.
#pragma once

#include <array>
#include <cstdint>

#include "model_data_file.h"

namespace zemra::ptprov {

inline constexpr int kTrayRowCount = 11;
inline constexpr int kTrayColumns = 7;

struct TrayRow {
  char key[32];
  int16_t value;
  char schemaName[128];
  char columns[kTrayColumns][32];  // "" where the row has no option
};

using TrayRowTable = std::array<TrayRow, kTrayRowCount>;

// The rows filled from the model file `f` (the built-in rows when f is null
// or has no "ALL_InTray").
TrayRowTable LoadTrayRowTable(ModelDataFile* f);

}  // namespace zemra::ptprov
