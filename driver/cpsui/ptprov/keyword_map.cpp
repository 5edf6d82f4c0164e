/*
 * Finds features and their options in keyword tables where a header row opens a feature and its
 * option rows follow until the next header. The public lookups share one scan for the header and
 * one for the options, and return pointers into the static rows or null. Only the lookup by option
 * name falls back to the aliases.
 */
#include "keyword_map.h"

namespace zemra::ptprov {

// The first two sections are windows into the same array, so they carry the same map name. Limits
// count from a section's own first row, not from the start of the array.
const KeywordSection kKeywordSections[7] = {
    {"PrintTicketKeywordMap", PrintTicketKeywordMap + kPrintTicketKeywordMapSection1,
     kPrintTicketKeywordMapSection1Limit},
    {"PrintTicketKeywordMap", PrintTicketKeywordMap + kPrintTicketKeywordMapSection2,
     kPrintTicketKeywordMapSection2Limit},
    {"LayoutKeywordMap", LayoutKeywordMap, kLayoutKeywordMapSection1Limit},
    {"FinishingKeywordMap", FinishingKeywordMap, kFinishingKeywordMapSection1Limit},
    {"StampKeywordMap", StampKeywordMap, kStampKeywordMapSection1Limit},
    {"QualityKeywordMap", QualityKeywordMap, kQualityKeywordMapSection1Limit},
    {"OtherKeywordMap", OtherKeywordMap, kOtherKeywordMapSection1Limit},
};

namespace {

// The index of the feature's header row, or `limit` when absent.
std::size_t FeatureIndex(const KeywordSection& s, std::string_view feature) {
  // An empty name ends the section even before its limit. The header test keeps an option that is
  // spelled like a feature from matching.
  for (std::size_t i = 0; i < s.limit && *s.rows[i].name; ++i)
    if (IsKeywordHeader(s.rows[i]) && feature == s.rows[i].name) return i;
  return s.limit;
}

template <typename Pred>
const KeywordMapRow* FindOption(const KeywordSection& s, std::string_view feature, Pred pred) {
  // For an absent feature the index is the limit, so the scan starts past it and reads no row.
  for (std::size_t i = FeatureIndex(s, feature) + 1; i < s.limit && *s.rows[i].name; ++i) {
    // Without this stop, an option of the next feature could be returned for this one.
    if (IsKeywordHeader(s.rows[i])) break;
    if (pred(s.rows[i])) return &s.rows[i];
  }
  return nullptr;
}

}  // namespace

const KeywordMapRow* FindKeywordFeature(const KeywordSection& section, std::string_view feature) {
  std::size_t i = FeatureIndex(section, feature);
  return i < section.limit ? &section.rows[i] : nullptr;
}

const KeywordMapRow* FindKeywordOptionByValue(const KeywordSection& section, std::string_view feature,
                                              int32_t value) {
  return FindOption(section, feature, [&](const KeywordMapRow& r) { return r.value == value; });
}

const KeywordMapRow* FindKeywordOptionByName(const KeywordSection& section, std::string_view feature,
                                             std::string_view option) {
  if (const KeywordMapRow* r = FindOption(section, feature, [&](const KeywordMapRow& r) { return option == r.name; }))
    return r;
  // Aliases are tried only after the direct name fails, so a real option wins over an alias of the
  // same spelling.
  for (std::size_t a = 0; a < kKeywordAliasCount; ++a) {
    const KeywordAlias& al = kKeywordAliases[a];
    if (option == al.alias && feature == al.feature && std::string_view(section.map) == al.map) {
      std::string_view real = al.option;
      // The real name is searched directly and not through the aliases again, so aliases do not
      // chain. The first fitting alias settles the result, even when its option is absent.
      return FindOption(section, feature, [&](const KeywordMapRow& r) { return real == r.name; });
    }
  }
  return nullptr;
}

}  // namespace zemra::ptprov
