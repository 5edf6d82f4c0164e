// The provider's keyword maps: for every private print-ticket feature its
// ticket name and model-data key, for every option its ticket name, the
// value the setting holds in the private settings record and its model-data
// key. The rows are generated at build time from keyword_maps.txt.
//
// A map is an array of sections; each section is a run of rows closed by a
// row whose three columns are empty. A header row (value kKeywordHeader)
// starts a feature; its options are the rows up to the next header row or
// the closing row. Readers address a section from its first row with a limit
// that counts the closing row, and stop early at a row with an empty name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zemra::ptprov {

inline constexpr int32_t kKeywordHeader = INT32_MIN;  // 0x80000000

struct KeywordMapRow {
  const char* name;  // ticket name; never null ("" in the closing row)
  int32_t value;     // kKeywordHeader in a header row
  const char* key;   // model-data key; never null, may be empty
};

// A second spelling under which a name lookup also finds an option.
struct KeywordAlias {
  const char* map;
  const char* feature;
  const char* option;
  const char* alias;
};

}  // namespace zemra::ptprov

#include "keyword_maps_generated.h"

namespace zemra::ptprov {

extern const KeywordMapRow PrintTicketKeywordMap[kPrintTicketKeywordMapSize];
extern const KeywordMapRow LayoutKeywordMap[kLayoutKeywordMapSize];
extern const KeywordMapRow FinishingKeywordMap[kFinishingKeywordMapSize];
extern const KeywordMapRow StampKeywordMap[kStampKeywordMapSize];
extern const KeywordMapRow QualityKeywordMap[kQualityKeywordMapSize];
extern const KeywordMapRow OtherKeywordMap[kOtherKeywordMapSize];
extern const KeywordAlias kKeywordAliases[];
extern const std::size_t kKeywordAliasCount;

// One section as readers address it.
struct KeywordSection {
  const char* map;  // the map's name
  const KeywordMapRow* rows;
  std::size_t limit;  // rows to read at most, closing row counted
};

// The paper and cover sections of PrintTicketKeywordMap, then the layout,
// finishing, stamp, quality and other maps.
extern const KeywordSection kKeywordSections[7];

inline bool IsKeywordHeader(const KeywordMapRow& row) { return row.value == kKeywordHeader; }

// The header row of `feature` in the section, or null.
const KeywordMapRow* FindKeywordFeature(const KeywordSection& section, std::string_view feature);
// The first option of `feature` that holds `value`, or null.
const KeywordMapRow* FindKeywordOptionByValue(const KeywordSection& section, std::string_view feature,
                                              int32_t value);
// The first option of `feature` named `option` (or carrying it as its second
// spelling), or null.
const KeywordMapRow* FindKeywordOptionByName(const KeywordSection& section, std::string_view feature,
                                             std::string_view option);

}  // namespace zemra::ptprov
