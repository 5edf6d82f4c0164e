/*
 * Starts from a constant table of tray rows and overlays it with what the model file says.
 * LoadTrayRowTable copies the built-in rows, then walks the model's table with a callback that
 * finds the row of the same key and replaces its value and schema name. Keys and columns keep
 * their built-in content, and an entry whose key matches no row is dropped.
 */
#include "tray_rows.h"

#include <cstring>
#include <string>

namespace zemra::ptprov {
namespace {

// Built-in values: the same as the ticket vocabulary's tray rows (the row
// "SAMEASBODY" takes the automatic tray's value, as it takes its schema
// name).
const TrayRow kBuiltInRows[kTrayRowCount] = {
    {"InTrayAuto", 7, "", {"", "", "", "", "", "", ""}},
    {"SAMEASBODY", 7, "", {"FCover_Auto", "BCover_Auto", "SPage_Auto", "", "", "", "PPSTraySameAsBody"}},
    {"InTray1", 257, "", {"FCover_Tray1", "BCover_Tray1", "SPage_Tray1", "OHPInt_Tray1", "", "", "PPSTray1"}},
    {"InTray2", 258, "", {"FCover_Tray2", "BCover_Tray2", "SPage_Tray2", "OHPInt_Tray2", "", "", "PPSTray2"}},
    {"InTray3", 259, "", {"FCover_Tray3", "BCover_Tray3", "SPage_Tray3", "OHPInt_Tray3", "", "", "PPSTray3"}},
    {"InTray4", 260, "", {"FCover_Tray4", "BCover_Tray4", "SPage_Tray4", "OHPInt_Tray4", "", "", "PPSTray4"}},
    {"InTray5", 261, "", {"FCover_Tray5", "BCover_Tray5", "SPage_Tray5", "OHPInt_Tray5", "", "", "PPSTray5"}},
    {"InTrayManual", 4, "", {"FCover_Manual", "BCover_Manual", "SPage_Manual", "OHPInt_Manual", "", "", "PPSMANUAL"}},
    {"PITray1", 1001, "", {"", "", "", "", "PIFTray1", "PIBTray1", "PPSPITray1"}},
    {"PITray2", 1002, "", {"", "", "", "", "PIFTray2", "PIBTray2", "PPSPITray2"}},
    {"InTrayLCT", 1000, "", {"FCover_LCT", "BCover_LCT", "", "OHPInt_LCT", "", "", "PPSLCT"}},
};

}  // namespace

TrayRowTable LoadTrayRowTable(ModelDataFile* f) {
  TrayRowTable rows;
  // A byte copy works because TrayRow holds only plain arrays and an integer; a std::string member
  // would break it.
  std::memcpy(rows.data(), kBuiltInRows, sizeof(kBuiltInRows));
  if (!f) return rows;
  // "ALL_InTray": 156-byte entries, key by offset at 0, value at 12,
  // schema name at 28.
  WalkModelTableDisplayOrder(f, "ALL_InTray", [&](DWORD, DWORD offset, const ModelTableEntry&, LPCSTR key) {
    BYTE entry[156];
    if (!ReadModelDataRecord(f, offset, sizeof(entry), entry)) return true;
    for (TrayRow& row : rows) {
      if (std::strcmp(row.key, key) != 0) continue;
      int32_t value;
      std::memcpy(&value, entry + 12, 4);
      row.value = int16_t(value);
      const char* schema = reinterpret_cast<const char*>(entry + 28);
      // Stops at 127 bytes, which keeps the read inside the entry (28 + 127 = 155 of 156) and
      // leaves room for the terminator.
      size_t n = strnlen(schema, sizeof(row.schemaName) - 1);
      std::memcpy(row.schemaName, schema, n);
      row.schemaName[n] = 0;
      break;
    }
    return true;
  });
  return rows;
}

}  // namespace zemra::ptprov
