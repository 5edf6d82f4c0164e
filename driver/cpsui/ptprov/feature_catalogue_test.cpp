// The generated catalogue against the counts and quirks its tables must
// carry: rows per group, option properties of papers and colours, the
// availability sections and the model feature tables.
#include "feature_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace zemra::ptprov {
namespace {

// Pins the row counts per group. Names may outnumber fields because computed names have no place
// in the settings record: group 4 has 44 names and 19 fields.
TEST(FeatureCatalogue, GroupsHoldTheirNamesAndFields) {
  struct Expect {
    int number;
    std::size_t names, fields;
  };
  const Expect expected[] = {{1, 75, 74}, {2, 35, 35}, {3, 24, 24}, {4, 44, 19},
                             {5, 105, 100}, {6, 108, 107}, {7, 4, 4}};
  // Must stop the test on a mismatch, since the loop below indexes the expected rows by the
  // catalogue's group count.
  ASSERT_EQ(kCatalogueGroupCount, std::size(expected));
  std::size_t total = 0, params = 0;
  for (std::size_t i = 0; i < kCatalogueGroupCount; ++i) {
    const CatalogueGroup& g = kCatalogueGroups[i];
    EXPECT_EQ(g.number, expected[i].number);
    EXPECT_EQ(g.typeCount, expected[i].names) << "group " << g.number;
    EXPECT_EQ(g.fieldCount, expected[i].fields) << "group " << g.number;
    total += g.typeCount;
    params += g.paramCount;
    for (std::size_t f = 0; f < g.fieldCount; ++f) {
      // A field may end exactly at byte 7540 but not beyond it. The e-mail address, for example,
      // starts at 6812 and takes 258 bytes, so it ends at 7070.
      EXPECT_LE(g.fields[f].offset + g.fields[f].size, 7540u) << g.fields[f].name;
    }
  }
  // The seven name counts add up: 75 + 35 + 24 + 44 + 105 + 108 + 4 = 395. Parameter definitions
  // are pinned only as a total, so moving one between groups would still pass here.
  EXPECT_EQ(total, 395u);
  EXPECT_EQ(params, 104u);
}

// Samples the forms a name can take: a feature with an option count, a computed feature without a
// field, and a parameter whose negative n is its value kind. The text and graph profile modes are
// neighbours at 3880 and 3882, two bytes each, so swapped offsets would show up.
TEST(FeatureCatalogue, NamesFieldsAndKinds) {
  struct Case {
    const char* name;
    int32_t category, n;
    int64_t offset, size;  // -1: no field
  } cases[] = {
      {"PageQZdmPaperSize", 1, 61, 66, 2},
      {"PageQZdmOutputHalfPaperSize", 3, 0, -1, -1},
      {"PageQZdmWatermarkTextFontColor", 1, 9, 2962, 4},
      {"JobQZdmPrintQualityColoradjustRGBColorProfileModeForText", 1, 16, 3880, 2},
      {"JobQZdmPrintQualityColoradjustRGBColorProfileModeForGraph", 1, 16, 3882, 2},
      {"JobQZdmEmailAddress", 1, -6, 6812, 258},
      {"JobQZdmPerPageSettingListElementTabPosition", 3, 16, -1, -1},
  };
  for (const Case& c : cases) {
    const FeatureTypeRow* t = FindFeatureType(c.name);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->category, c.category) << c.name;
    EXPECT_EQ(t->n, c.n) << c.name;
    const SettingsFieldRow* f = FindSettingsField(c.name);
    // A computed name must be missing from the field table altogether; a row with a zero size
    // would not do.
    if (c.offset < 0) {
      EXPECT_EQ(f, nullptr) << c.name;
    } else {
      ASSERT_NE(f, nullptr) << c.name;
      EXPECT_EQ(int64_t(f->offset), c.offset) << c.name;
      EXPECT_EQ(int64_t(f->size), c.size) << c.name;
    }
  }
  // Two names share the watermark frame field.
  const SettingsFieldRow* box = FindSettingsField("PageQZdmWatermarkTextFontBox");
  const SettingsFieldRow* boxType = FindSettingsField("PageQZdmWatermarkTextFontBoxType");
  ASSERT_TRUE(box && boxType);
  // Writing either name changes the same bytes of the record, so the offsets have to stay equal.
  EXPECT_EQ(box->offset, boxType->offset);
  EXPECT_EQ(FindFeatureType("NoSuchName"), nullptr);
}

// Definitions are compared as text, not as numbers. With the unit of 1/10 mm, the default "2100"
// is 210.0 mm and the allowed range runs from 90.0 to 311.1 mm.
TEST(FeatureCatalogue, ParameterDefinitions) {
  const ParameterDefRow* width = FindParameterDef("PageQZdmOrgUserPaperSettingWidthMM");
  ASSERT_NE(width, nullptr);
  EXPECT_STREQ(width->modelKey, "UserPaper_Width");
  EXPECT_STREQ(width->defaultValue, "2100");
  EXPECT_STREQ(width->minimum, "900");
  EXPECT_STREQ(width->maximum, "3111");
  EXPECT_STREQ(width->unit, "1/10 mm");
  // An empty column has to be an empty string; a null pointer would fail this comparison.
  EXPECT_STREQ(width->mandatory, "");
  // Rows kept as the table holds them.
  EXPECT_STREQ(FindParameterDef("PageQZdmOutUserPaperSettingWidthMM")->defaultValue, "_Undefined_");
  EXPECT_STREQ(FindParameterDef("JobQZdmEmailAddress")->defaultValue, "0");
  // The same name is also a feature with nine options in the type table, so having a parameter
  // definition does not make a name a parameter.
  EXPECT_STREQ(FindParameterDef("PageQZdmWatermarkTextFontColor")->modelKey, "WM_ColorSetting");
}

// Reads the option properties as the catalogue loader does: the first
// section of a feature and the first entry of an option win.
std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> ReadOptionProperties() {
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> out;
  std::string feature, option;
  // Both flags start false and are set again at each opening row. They tell the property rows that
  // follow whether their option was already taken from an earlier place.
  bool featureSeen = false, optionSeen = false;
  for (const OptionPropertyRow& r : OptionPropertyTable) {
    if (r.count >= 0 && r.name[0]) {
      feature = r.name;
      // Noted before any option of this section is stored, so the section does not hide its own
      // options. A feature enters the map only with its first option; a section without options
      // therefore does not block a later one.
      featureSeen = out.count(feature) > 0;
    } else if (r.count >= 0) {
      option = r.text;
      optionSeen = featureSeen || out[feature].count(option) > 0;
      // Creates the entry even when no property follows, so that options without properties still
      // count in the sizes checked below.
      if (!optionSeen) out[feature][option];
    } else if (!optionSeen) {
      // Within one accepted option a repeated property overwrites the earlier text, unlike
      // repeated options and sections, where the first wins.
      out[feature][option][r.name] = r.text;
    }
  }
  return out;
}

TEST(FeatureCatalogue, OptionPropertiesCarryPaperSizesAndColours) {
  EXPECT_EQ(kOptionPropertyTableSize, 1033u);
  auto props = ReadOptionProperties();
  // The sizes are checked before the lookups below, because indexing the map with a missing name
  // would insert it and change the count.
  EXPECT_EQ(props["PageQZdmPaperSize"].size(), 61u);
  EXPECT_EQ(props["PageQZdmOutputPaperSize"].size(), 61u);
  // Widths are hundredths of a millimetre and dots are at 600 dpi, cut to whole dots: A4 is 210 mm
  // / 25.4 * 600 = 4960.6, held as 4960. The printable size takes the margin off both sides, so
  // 4960 - 2 * 100 = 4760; with margin 0 it equals the full size. "20637.5" shows why the values
  // stay text.
  struct Paper {
    const char* option;
    const char *width, *widthDot, *heightDot, *margin, *printableWidth, *printableHeight;
  } papers[] = {
      {"NorthAmericaLetter", "21590", "5100", "6600", "100", "4900", "6400"},
      {"ISOA4", "21000", "4960", "7015", "100", "4760", "6815"},
      {"P8EIGHTHX13QUAT", "20637.5", "4875", "7950", "100", "4675", "7750"},
      {"FBA4TAB", "22250", "5255", "7015", "0", "5255", "7015"},
  };
  for (const Paper& p : papers) {
    for (const char* feature : {"PageQZdmPaperSize", "PageQZdmOutputPaperSize"}) {
      // A missing paper or property reads as an empty string here, so it fails the comparison
      // instead of ending the test.
      auto& o = props[feature][p.option];
      EXPECT_EQ(o["Width"], p.width) << p.option;
      EXPECT_EQ(o["WidthDot"], p.widthDot) << p.option;
      EXPECT_EQ(o["HeightDot"], p.heightDot) << p.option;
      EXPECT_EQ(o["MarginDot"], p.margin) << p.option;
      EXPECT_EQ(o["PrintableWidthDot"], p.printableWidth) << p.option;
      EXPECT_EQ(o["PrintableHeightDot"], p.printableHeight) << p.option;
    }
  }
  auto& colours = props["PageQZdmWatermarkTextFontColor"];
  EXPECT_EQ(colours.size(), 8u);  // the second "Custom" and the second section add nothing
  EXPECT_EQ(colours["Yellow"]["R"], "255");
  EXPECT_EQ(colours["Yellow"]["G"], "255");
  EXPECT_EQ(colours["Yellow"]["B"], "0");
  auto& separate = props["JobQZdmSeparatePage"]["ON"];
  EXPECT_EQ(separate.size(), 11u);
  EXPECT_EQ(separate["TitleFontSizePoint"], "36");
  EXPECT_EQ(separate["CopyCountSubjectText"], "Sheets Printed");
}

// Serves as the availability check's callback, with the case's settings map as its context. The
// returned text belongs to the map and stays valid while that entry is unchanged; a missing key
// gives null, which selects the default rows.
const char* Setting(void* context, const char* key) {
  auto* m = static_cast<std::map<std::string, std::string>*>(context);
  auto it = m->find(key);
  return it == m->end() ? nullptr : it->second.c_str();
}

// A case sets at most one key, and the other sections then run on their defaults. An expected true
// therefore means that no section at all switches the name off, while false needs just one.
TEST(FeatureCatalogue, AvailabilityByModelSetting) {
  EXPECT_EQ(kFeatureAvailabilityTableSize, 1441u);
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;
    const char* name;
    bool available;
  } cases[] = {
      {"printer overlays: no host overlay features", {{"Overlay_DlgType", "PrinterOverlay"}}, "JobQZdmOverlayFileName", false},
      {"soft and printer overlays: no overlay creation", {{"Overlay_DlgType", "SoftAndPrinter2Overlay"}}, "JobQZdmOverlayCreate", false},
      {"soft and printer overlays keep the device overlays", {{"Overlay_DlgType", "SoftAndPrinter2Overlay"}}, "JobQZdmOverlayDevOvlPages", true},
      {"no overlay setting: the default keeps 1-4", {}, "JobQZdmOverlayOverlayName", true},
      {"no overlay setting: the default drops 5-17", {}, "JobQZdmOverlayMode", false},
      {"no copy-protect colour setting: all three stay", {}, "JobQZdmCopyProtectStampColor", true},
      {"mono copy protect", {{"CopyProtectColor", "TypeMono"}}, "JobQZdmCopyProtectStampColor", false},
      {"box save off by default", {}, "JobQZdmBoxNum", false},
      {"box save on", {{"BoxSave", "Enable"}}, "JobQZdmBoxNum", true},
      {"a value no section lists leaves it available", {{"BoxSave", "Sometimes"}}, "JobQZdmBoxNum", true},
      {"a name no section lists", {}, "PageQZdmPaperSize", true},
  };
  // The reference is not const because the callback's context is a plain void pointer to the
  // settings.
  for (auto& c : cases) {
    EXPECT_EQ(IsAvailableByTable(c.name, Setting, &c.settings), c.available) << c.what;
  }
}

TEST(FeatureCatalogue, ModelFeatureTables) {
  EXPECT_EQ(kFeatureKindTableSize, 79u);
  EXPECT_EQ(kFeatureSectionTableSize, 284u);
  EXPECT_EQ(kModelKeyOverrideTableSize, 20u);
  EXPECT_EQ(kDeviceOptionFeatureTableSize, 77u);
  struct Kind {
    const char* name;
    int32_t kind;
  } kinds[] = {{"Collate", 0}, {"SelectColor", 1}, {"ColAdj_PureBlack", 2}, {"InTray", 3}, {"OutPaperSize", 4},
               {"PaperSize", 5}, {"Resolution", 6}, {"TabPaperPaperSize", 7}, {"EncryptionKey", 8},
               {"Watermark", 9}, {"None", 10}, {"Property_1", 10}, {"Unlisted", 10}};
  // "Unlisted" gets 10 through the table's closing row or the fallback after the loop; the two
  // look the same from here.
  for (const Kind& k : kinds) EXPECT_EQ(GetFeatureKindOf(k.name), k.kind) << k.name;
  EXPECT_STREQ(FindFeatureSection("Orientation"), "Property_1");
  EXPECT_STREQ(FindFeatureSection("EmailNotificationSetting"), "Property_Other");
  EXPECT_EQ(FindFeatureSection("NoSuchFeature"), nullptr);
  EXPECT_STREQ(FindModelKeyOverride("JobQZdmPrintQualityColorMode2Color"), "2Color");
  EXPECT_STREQ(DeviceOptionFeatureTable[0], "PageQZdmPaperSize");
  // Index 76 is the last of the 77 rows, so this and the line above pin both ends of the table's
  // order.
  EXPECT_STREQ(DeviceOptionFeatureTable[76], "JobQZdmPrintQualityColoradjustDestinationLocationForGraph");
}

}  // namespace
}  // namespace zemra::ptprov
