/*
 * Answers exact-name lookups over the constant catalogue tables by scanning from the front, so the
 * first matching row wins. The results point into those tables, and nothing is cached between
 * calls. The availability check instead cuts one flat table into sections and asks the caller's
 * callback for the model's value of each section key until one section switches the name off.
 */
#include "feature_catalogue.h"

#include <cstring>

namespace zemra::ptprov {

const FeatureTypeRow* FindFeatureType(std::string_view name, const CatalogueGroup** group) {
  for (const CatalogueGroup& g : kCatalogueGroups) {
    for (std::size_t i = 0; i < g.typeCount; ++i) {
      if (name == g.types[i].name) {
        // Written only on a hit; after a miss the caller's group pointer keeps its old value.
        if (group) *group = &g;
        return &g.types[i];
      }
    }
  }
  return nullptr;
}

const SettingsFieldRow* FindSettingsField(std::string_view name) {
  for (const CatalogueGroup& g : kCatalogueGroups) {
    for (std::size_t i = 0; i < g.fieldCount; ++i) {
      if (name == g.fields[i].name) return &g.fields[i];
    }
  }
  return nullptr;
}

const ParameterDefRow* FindParameterDef(std::string_view name) {
  for (const CatalogueGroup& g : kCatalogueGroups) {
    for (std::size_t i = 0; i < g.paramCount; ++i) {
      if (name == g.params[i].name) return &g.params[i];
    }
  }
  return nullptr;
}

int32_t GetFeatureKindOf(std::string_view name) {
  for (const FeatureKindRow& row : FeatureKindTable) {
    // An unlisted or empty name gets the closing row's own kind, and rows behind it are never
    // reached.
    if (row.name[0] == '\0') return row.kind;  // the closing row
    if (name == row.name) return row.kind;
  }
  return 10;
}

const char* FindFeatureSection(std::string_view name) {
  for (const FeatureSectionRow& row : FeatureSectionTable) {
    // Rows with an empty feature are skipped, so an empty name finds no section.
    if (row.feature[0] != '\0' && name == row.feature) return row.section;
  }
  return nullptr;
}

const char* FindModelKeyOverride(std::string_view name) {
  for (const ModelKeyOverrideRow& row : ModelKeyOverrideTable) {
    if (name == row.name) return row.modelKey;
  }
  return nullptr;
}

bool IsAvailableByTable(std::string_view name, const char* (*setting)(void*, const char*), void* context) {
  const std::size_t n = kFeatureAvailabilityTableSize;
  std::size_t i = 0;
  while (i < n) {
    // One section: its key, then value rows each followed by the features.
    const char* key = FeatureAvailabilityTable[i].text;
    std::size_t end = i + 1;
    while (end < n && FeatureAvailabilityTable[end].tag != kAvailabilityKey) ++end;
    const char* value = setting ? setting(context, key) : nullptr;
    // A null and an empty setting both select the default rows. The text is last used before the
    // next callback call, so the callback may reuse its buffer.
    if (!value || !*value) value = "_feature_default_";
    bool listed = false;
    bool inValue = false;
    bool decided = false;
    bool available = true;
    for (std::size_t j = i + 1; j < end; ++j) {
      const FeatureAvailabilityRow& row = FeatureAvailabilityTable[j];
      if (row.tag == kAvailabilityValue) {
        // The first matching value block that lists the name decides; once decided, a later block
        // with the same value is ignored.
        inValue = std::strcmp(row.text, value) == 0 && !decided;
        continue;
      }
      if (name != row.text) continue;
      listed = true;
      if (inValue) {
        available = row.tag == 1;
        decided = true;
      }
    }
    if (listed && decided && !available) return false;
    i = end;
  }
  return true;
}

}  // namespace zemra::ptprov
