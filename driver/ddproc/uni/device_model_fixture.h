// Test fixture: a model's input-tray list and device option list, laid out as
// the model data reader builds them, and a printer's selections.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dev_settings.h"
#include "model/model_table.h"

struct DeviceModel {
  std::vector<BYTE> trays;
  std::vector<std::vector<BYTE>> options;  // option records of each device option
  std::vector<BYTE> list;                  // device option entries
  DevOptionArea area{};
  ModelTable mt{};

  void AddTray(const char* key, WORD bin, const std::u16string& name) {
    std::vector<BYTE> e(256);
    std::strncpy(reinterpret_cast<char*>(&e[4]), key, 31);
    std::memcpy(&e[36], &bin, 2);
    std::memcpy(&e[48], name.data(), std::min<size_t>(name.size(), 31) * 2);
    trays.insert(trays.end(), e.begin(), e.end());
  }
  // A device option with its option keys; SELECTED is the index the printer chose.
  void AddOption(const char* key, std::vector<const char*> values, INT32 selected) {
    std::vector<BYTE> recs((values.size() + 1) * 144);
    for (size_t i = 0; i < values.size(); ++i) {
      std::strncpy(reinterpret_cast<char*>(&recs[i * 144 + 4]), values[i], 31);
      // The display text is the key, in UTF-16.
      for (size_t k = 0; values[i][k] && k < 47; ++k) {
        WCHAR c = WCHAR(values[i][k]);
        std::memcpy(&recs[i * 144 + 48 + 2 * k], &c, 2);
      }
    }
    options.push_back(recs);
    std::vector<BYTE> e(152);
    std::strncpy(reinterpret_cast<char*>(&e[4]), key, 31);
    area.DevOptionSel[list.size() / 152] = selected;
    list.insert(list.end(), e.begin(), e.end());
  }
  // Ends both lists and points the entries at their option records.
  void Finish() {
    trays.resize(trays.size() + 256);
    list.resize(list.size() + 152);
    for (size_t i = 0; i < options.size(); ++i) {
      BYTE* p = options[i].data();
      std::memcpy(&list[i * 152 + 144], &p, sizeof p);
    }
    mt.pInTrayList = trays.data();
  }
};

