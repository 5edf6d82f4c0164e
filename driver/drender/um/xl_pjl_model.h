// What the fax job's PJL header reads of the model data (ZEMRAS_D.WRB) beyond
// the pairs the core keeps for the whole process: the option lists whose
// entries carry a PJL name (input and output trays, media type, weight and
// colour, paper arrangement, staples) and the table of input-tray keys with
// their identifiers and PJL texts. Read with the command file, once per job.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plat/types.h"
#include "stored_cipher.h"

// One entry of a model option list: key, 32-bit identifier, PJL name.
struct FaxPjlOption {
  std::string key;
  INT32 id = 0;
  std::string text;
};

// A model option list. present is false when the model has no such table;
// the walks stop at the end of entries (an empty PJL name then).
struct FaxPjlList {
  bool present = false;
  std::vector<FaxPjlOption> entries;
  // The PJL name of the first entry with the identifier; null when none.
  const std::string* Find(INT32 id) const;
};

// One row of the input-tray key table.
struct FaxTrayKey {
  const char* key;
  INT16 id;
  std::string text;
};

struct FaxPjlModel {
  FaxPjlList inTrays, mediaTypes, mediaWeights, mediaColors, outputTrays, paperArrangements, staples;
  // "InTrayAuto", "SAMEASBODY", "InTray1" to "InTray5", "InTrayManual",
  // "PITray1", "PITray2", "InTrayLCT": built-in identifiers, replaced with
  // their texts by the model's "ALL_InTray" rows.
  std::vector<FaxTrayKey> trayKeys;
  // The keys of the resolution list in display order (an entry's position
  // is its identifier).
  std::vector<std::string> resolutionKeys;
  // The model's password cipher ("UI_Encryption"): the stored passwords and
  // interim answers of the job's settings are enciphered with it.
  cipher::CipherConfig passwords = cipher::kDefaultCipherConfig;
  // The machine records ("MachineInfo") that name a family in an
  // "EncryptionKey" item: the machine's name and that family, whose key the
  // job header's value cipher takes for the machine.
  std::vector<std::pair<std::string, std::string>> machineFamilies;

  FaxPjlModel();
  // The PJL text of the tray key row with the identifier; null when none.
  const FaxTrayKey* TrayKey(INT32 id) const;
  // The identifier of the automatic tray (the first row's).
  INT16 AutoTray() const { return trayKeys.front().id; }
};

// Reads the lists of the model data file at path; a missing file or table
// leaves what it lacks empty (or built in). false when the file cannot be
// opened.
bool LoadFaxPjlModel(LPCWSTR path, FaxPjlModel* model);

// The machine records ("MachineInfo") that hold an item with the key (without
// regard to case): the machine's name and the value of its first such item.
struct ModelDataFile;
void ReadMachineItem(ModelDataFile* f, const char* item, std::vector<std::pair<std::string, std::string>>* out);
