// The model's capabilities: every private feature the model offers with the
// options it lists and nothing it does not, judged by xmllint and the
// structural checker, on a small model and on the sample model.
#include "model_capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "devmode_ticket.h"

#include <map>
#include <set>
#include <string>

#include "feature_catalogue.h"
#include "keyword_map.h"
#include "ptprov_test_util.h"
#include "testsupport.h"

namespace zemra::ptprov {
namespace {

using namespace testing;

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

LONG Options(IXMLDOMDocument2* doc, const std::string& feature, const std::string& option = "") {
  std::u16string q = u"//psf:Feature[@name='ns0000:" + U(feature) + u"']";
  if (option.empty()) return Count(doc, q) == 0 ? -1 : Count(doc, q + u"/psf:Option");
  return Count(doc, q + u"/psf:Option[@name='ns0000:" + U(option) + u"']");
}

struct Built {
  ComRef<IXMLDOMDocument2> doc;
  LONG features = 0, parameters = 0;
};

Built Build(DeviceModel* model) {
  Built b;
  EXPECT_EQ(CreateEmptyCapabilities(b.doc.Out()), S_OK);
  TicketVocabulary vocabulary;
  EXPECT_EQ(vocabulary.Load(model), S_OK);
  EXPECT_EQ(AddTicketCapabilities(vocabulary, b.doc.Get(), nullptr), S_OK);
  b.features = Count(b.doc.Get(), u"//psf:Feature[psf:Option[@name]]");
  b.parameters = Count(b.doc.Get(), u"/psf:PrintCapabilities/psf:ParameterDef");
  return b;
}

TEST(ModelCapabilities, WhatTheModelOffersAndNothingElse) {
  modeltest::TempDir dir;
  auto path = modeltest::Compile(dir,
                                 "file model\n"
                                 "table FeatureSetting pairs\n  pair Staple Disable\n  pair BoxSave Enable\nend\n"
                                 "table InTray record 156 nochain\n"
                                 "  entry InTrayAuto value 7 @28 str8[128] \"psk:AutoSelect\"\n"
                                 "  entry InTray1 value 257\n  entry InTray2 value 258\n"
                                 "end\n"
                                 "table Collate record 156 nochain\n  entry CollateON value 1\nend\n"
                                 "table Orientation\n  entry Portrait\nend\n"
                                 "table BoxNum\n  extra @24 i32 101 @28 i32 0 @32 i32 5 @44 i32 0\nend\n");
  DeviceModel model(modeltest::Wide(path).c_str());
  Built b = Build(&model);
  IXMLDOMDocument2* doc = b.doc.Get();
  struct Case {
    const char* feature;
    const char* option;  // "": the option count
    LONG expected;       // -1: the feature is absent
  } cases[] = {
      {"PageQZdmPaperOrientation", "", 1},      // the model lists Portrait only
      {"PageQZdmPaperOrientation", "Portrait", 1},
      {"PageQZdmInputTray", "", 3},
      {"PageQZdmInputTray", "TRAY3", 0},
      {"JobQZdmCollate", "", 1},                // the model's own options
      {"JobQZdmCollate", "ON", 1},
      {"PageQZdmStapleType", "", -1},           // Staple is disabled
      {"JobQZdmTray0001_MediaType", "", 32},    // no MediaType table: every keyword row
      {"JobQZdmTray0002_MediaType", "", -1},    // the model has two trays
      {"JobQZdmBoxNum", "", 1},                 // a parameter: one Option without a name
  };
  for (const Case& c : cases) EXPECT_EQ(Options(doc, c.feature, c.option), c.expected) << c.feature << " " << c.option;
  // The box number's length limits come from the model.
  EXPECT_EQ(Count(doc, u"//psf:ParameterDef[@name='ns0000:JobQZdmBoxNumRef']/psf:Property[@name='psf:MaxLength']"
                       u"/psf:Value[.='5']"),
            1);
  // The device ticket name of the automatic tray.
  EXPECT_EQ(Count(doc, u"//psf:Option[@name='ns0000:AutoSelect']/psf:ScoredProperty/psf:Value[.='psk:AutoSelect']"), 1);
  ExpectJudgedSound(doc);

  // Without the box setting the box features are not offered.
  auto plain = modeltest::Compile(dir, "file model\ntable FeatureSetting pairs\n  pair Staple Enable\nend\n", "P.WRB");
  DeviceModel other(modeltest::Wide(plain).c_str());
  Built o = Build(&other);
  EXPECT_EQ(Options(o.doc.Get(), "JobQZdmBoxNum"), -1);
  EXPECT_GT(Options(o.doc.Get(), "PageQZdmStapleType"), 0);
}

// The sample model: a judged document whose model-backed features carry
// exactly the options the model lists.
TEST(ModelCapabilities, SampleModel) {
  const auto path = modeltest::Wide(std::filesystem::path(ZEMRA_PACKAGE_DIR) / "3" / "ZEMRAW_D.WRB");
  DeviceModel model(path.c_str());
  ASSERT_TRUE(model.HasModelFile());
  Built b = Build(&model);
  EXPECT_GT(b.features, 50);
  EXPECT_GT(b.parameters, 20);
  ExpectJudgedSound(b.doc.Get());

  DeviceModel fresh(path.c_str());
  static const int kSectionOfGroup[8] = {0, 0, 2, 3, 1, 4, 5, 6};
  int checked = 0;
  for (const CatalogueGroup& g : kCatalogueGroups) {
    const KeywordSection& section = kKeywordSections[kSectionOfGroup[g.number]];
    for (std::size_t i = 0; i < g.typeCount; ++i) {
      const FeatureTypeRow& t = g.types[i];
      const KeywordMapRow* header = FindKeywordFeature(section, t.name);
      if (t.n <= 0 || !header || !header->key[0]) continue;
      bool adjustable = false;
      for (const char* n : DeviceOptionFeatureTable) adjustable |= std::string(n) == t.name;
      FeatureRecordList records;
      if (FAILED(fresh.GetFeatureOptions(header->key, &records))) records.clear();  // a failed read offers nothing
      std::set<std::string> keys;
      for (const auto& r : records) keys.insert(r.name);
      uint32_t enabled = 1;
      fresh.IsFeatureEnabled(header->key, &enabled);
      const LONG written = Options(b.doc.Get(), t.name);
      if (!enabled) {
        EXPECT_EQ(written, -1) << t.name << " is disabled by the model";
        continue;
      }
      if (written < 0 || adjustable || keys.empty()) continue;
      // The keyword rows whose key the model lists, and only those; all of
      // them when the model lists none of their keys.
      std::vector<const KeywordMapRow*> rows;
      for (const KeywordMapRow* row = header + 1; int(rows.size()) < t.n && row->name[0] && !IsKeywordHeader(*row); ++row) {
        rows.push_back(row);
      }
      // By ticket name: several rows may carry one name.
      std::map<std::string, bool> names;
      LONG offered = 0;
      for (const KeywordMapRow* row : rows) {
        offered += keys.count(row->key) > 0;
        names[row->name] |= keys.count(row->key) > 0;
      }
      LONG expectedCount = 0;
      for (const auto& [option, listed] : names) {
        const bool expected = offered == 0 || listed;
        expectedCount += expected;
        EXPECT_EQ(Options(b.doc.Get(), t.name, option), expected ? 1 : 0) << t.name << " " << option;
      }
      // The copy-protect string also offers the stamps registered on the
      // machine (the model's slot rows).
      if (std::string(t.name) == "JobQZdmCopyProtectStringType")
        expectedCount += LONG(std::count_if(keys.begin(), keys.end(),
                                            [](const std::string& k) { return k.rfind("CPE_MachineSetting", 0) == 0; }));
      EXPECT_EQ(written, expectedCount) << t.name;
      checked += offered > 0;
    }
  }
  EXPECT_GT(checked, 5);
}

}  // namespace
}  // namespace zemra::ptprov
