// The provider's private catalogue: every private feature and parameter of
// the print tickets by group, with its settings-record field, its option
// count or value kind and its parameter definition; the option properties
// some options carry; which features a model setting switches off; and the
// device model's feature kind and section tables. The rows are generated at
// build time from tables/*.txt, whose generator checks every count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ptprov_tables_generated.h"

namespace zemra::ptprov {

// A category-1 name: its value is the settings-record field at `offset`,
// `size` bytes wide.
struct SettingsFieldRow {
  const char* name;
  uint64_t size;
  uint64_t offset;
};

// category 1 (a settings field) or 3 (computed); n >= 0 a feature with n
// option rows in its keyword section, n < 0 a parameter of value kind n.
struct FeatureTypeRow {
  const char* name;
  int32_t category;
  int32_t n;
};

// Ten texts; "" stands for an empty column.
struct ParameterDefRow {
  const char* name;
  const char* modelKey;
  const char* displayName;
  const char* defaultValue;
  const char* minimum;
  const char* maximum;
  const char* multiple;
  const char* unit;
  const char* mandatory;
  const char* selectionType;
};

struct CatalogueGroup {
  int number;  // 1 paper and job ... 7 other, the load order
  const SettingsFieldRow* fields;
  std::size_t fieldCount;
  const FeatureTypeRow* types;
  std::size_t typeCount;
  const ParameterDefRow* params;
  std::size_t paramCount;
};

// {feature, "", options} opens a feature, {"", option, properties} an
// option, {property, text, -1} is one property.
struct OptionPropertyRow {
  const char* name;
  const char* text;
  int32_t count;
};

inline constexpr uint32_t kAvailabilityKey = 0x80000001u;
inline constexpr uint32_t kAvailabilityValue = 0x80000002u;
struct FeatureAvailabilityRow {
  const char* text;
  uint32_t tag;  // kAvailabilityKey, kAvailabilityValue, 1 available, 0 not
};

struct FeatureKindRow {
  const char* name;  // "" in the closing row
  int32_t kind;
};

struct FeatureSectionRow {
  const char* feature;
  const char* section;
};

struct ModelKeyOverrideRow {
  const char* name;
  const char* modelKey;
};

// One feature of a handler group and the feature it nests in ("" at the top
// level). A group's rows close with a row whose name is null; `rows` counts
// that row too.
struct FeatureGroupRow {
  const char* name;
  const char* parent;
};
struct FeatureGroupTable {
  const char* group;
  const FeatureGroupRow* rows;
  std::size_t rowCount;
};

extern const CatalogueGroup kCatalogueGroups[kCatalogueGroupCount];
extern const OptionPropertyRow OptionPropertyTable[kOptionPropertyTableSize];
extern const FeatureAvailabilityRow FeatureAvailabilityTable[kFeatureAvailabilityTableSize];
extern const FeatureKindRow FeatureKindTable[kFeatureKindTableSize];
extern const FeatureSectionRow FeatureSectionTable[kFeatureSectionTableSize];
extern const ModelKeyOverrideRow ModelKeyOverrideTable[kModelKeyOverrideTableSize];
extern const char* const DeviceOptionFeatureTable[kDeviceOptionFeatureTableSize];
extern const FeatureGroupTable FeatureGroupTables[kFeatureGroupTableCount];

// Lookups by exact name; null when the name is not listed.
const FeatureTypeRow* FindFeatureType(std::string_view name, const CatalogueGroup** group = nullptr);
const SettingsFieldRow* FindSettingsField(std::string_view name);
const ParameterDefRow* FindParameterDef(std::string_view name);
// The kind of the first FeatureKindTable row of that name; 10 when none.
int32_t GetFeatureKindOf(std::string_view name);
// The section of the first FeatureSectionTable row of that name, or null.
const char* FindFeatureSection(std::string_view name);
// The model key of a ModelKeyOverrideTable row, or null.
const char* FindModelKeyOverride(std::string_view name);

// Whether the availability table leaves `name` available for a model:
// each section whose features include `name` is decided on the value that
// `setting` gives for its key (the value "_feature_default_" when the model
// has none, the section's key unknown to `setting`); a value the section does
// not list leaves the feature available. False when any section switches it
// off.
bool IsAvailableByTable(std::string_view name, const char* (*setting)(void* context, const char* key),
                        void* context);

}  // namespace zemra::ptprov
