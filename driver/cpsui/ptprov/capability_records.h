// The records the print-capabilities builders take: the options of a
// capability Feature, the extra values per option, and the three kinds of
// parameter definition.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zemra::ptprov {

// One option of a capabilities feature. The pointers point into texts owned
// elsewhere (keyword rows, a device model's cached records).
struct OptionItem {
  const char* optionKey = nullptr;  // the Option's name; null or empty: skipped
  int32_t value = 0;
  const char* optionName = nullptr;
  std::string displayText;          // may be empty
  const char* schemaName = nullptr; // device print-ticket name with placeholders; may be null
};
using OptionItemList = std::vector<OptionItem>;

// An option that depends on the user or the device (a font, a user paper,
// an entry of a per-user list): option key, display text, schema name.
struct DynamicOptionEntry {
  std::string optionKey;
  std::string displayText;
  std::string schemaName;
};
using DynamicOptionList = std::vector<DynamicOptionEntry>;

// The extra values of one option: integer values for every feature but the
// separate page, whose options carry texts.
struct OptionValues {
  std::vector<std::pair<std::string, int32_t>> values;
  std::vector<std::pair<std::string, std::string>> texts;
};
using OptionValueMap = std::map<std::string, OptionValues>;

// Null or empty texts are absent.
struct StringParameterDefRecord {
  const char* displayName = nullptr;
  const char* defaultValue = nullptr;
  int32_t minLength = 0;
  int32_t maxLength = 0;
  const char* unitType = nullptr;
  const char* mandatory = nullptr;
};

struct IntegerParameterDefRecord {
  const char* displayName = nullptr;
  int32_t defaultValue = 0;
  int32_t minimum = 0;
  int32_t maximum = 0;
  const char* multiple = nullptr;  // a decimal integer
  const char* unitType = nullptr;
  const char* mandatory = nullptr;
};

struct DecimalParameterDefRecord {
  const char* displayName = nullptr;
  float defaultValue = 0;
  float minimum = 0;
  float maximum = 0;
  const char* multiple = nullptr;  // a decimal number
  const char* unitType = nullptr;
  const char* mandatory = nullptr;
};

}  // namespace zemra::ptprov
