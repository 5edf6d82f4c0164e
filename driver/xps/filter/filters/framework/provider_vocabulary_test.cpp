// The filters read the tickets that the print-ticket provider writes: every
// option of every private feature that a filter reads is written through the
// provider's keyword maps and document layer, and read back through the
// filters' accessors, which must take it and give the index it stands for.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "com_ref.h"
#include "keyword_map.h"
#include "print_schema_document.h"
#include "print_schema_ns.h"
#include "pt_features.h"

namespace {

using zemra::ComPtr;
namespace pt = zemra::ptprov;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The option names of one feature of the provider's maps, in map order.
std::vector<std::string> ProviderOptions(const std::string& feature) {
  for (const pt::KeywordSection& section : pt::kKeywordSections) {
    const pt::KeywordMapRow* header = pt::FindKeywordFeature(section, feature);
    if (!header) continue;
    std::vector<std::string> options;
    const pt::KeywordMapRow* end = section.rows + section.limit;
    for (const pt::KeywordMapRow* row = header + 1; row < end && *row->name && !pt::IsKeywordHeader(*row); ++row)
      options.push_back(row->name);
    return options;
  }
  return {};
}

// A private feature as the provider writes it: its option ("*" for the
// option under test), its sub-features, or, for a parameter, the value its
// ParameterInit holds.
struct Node {
  std::string feature;
  std::string option;
  std::vector<Node> children = {};
  const char16_t* parameter = nullptr;
};

HRESULT Build(pt::PrintTicketDocument* t, const Node& n, const std::string& option, IXMLDOMElement** out,
              std::vector<pt::ComRef<IXMLDOMElement>>* inits) {
  std::u16string feature = Wide(n.feature);
  HRESULT hr;
  if (n.parameter) {
    pt::ComRef<IXMLDOMElement> init;
    hr = t->AddParameter(feature.c_str(), pt::kKindString, n.parameter, out, init.Out());
    if (SUCCEEDED(hr)) inits->push_back(std::move(init));
    return hr;
  }
  std::u16string o = Wide(n.option == "*" ? option : n.option);
  hr = t->CreateFeatureWithOption(feature.c_str(), o.c_str(), std::span<const pt::NamedValue>(), out, nullptr,
                                  nullptr);
  for (const Node& c : n.children) {
    if (FAILED(hr)) break;
    pt::ComRef<IXMLDOMElement> child;
    pt::ComRef<IXMLDOMNode> added;
    hr = Build(t, c, option, child.Out(), inits);
    if (SUCCEEDED(hr)) hr = (*out)->appendChild(child.Get(), added.Out());
  }
  return hr;
}

// A ticket written by the provider with the tree, serialised and loaded again.
ComPtr<IXMLDOMDocument2> ProviderTicket(const Node& tree, const std::string& option) {
  std::u16string xml = u"<psf:PrintTicket xmlns:psf='" + std::u16string(zemra::kPrintSchemaFrameworkNamespace) +
                       u"' xmlns:psk='" + zemra::kPrintSchemaKeywordsNamespace + u"' xmlns:xsi='" +
                       zemra::kXmlSchemaInstanceNamespace + u"' xmlns:xsd='" + zemra::kXmlSchemaNamespace +
                       u"' xmlns:ns0000='" + zemra::kDevmodeNamespace + u"' version='1'/>";
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(xpsfw::NewDomDocument(doc.Out()), S_OK);
  zemra::BstrHolder text(SysAllocString(xml.c_str()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->loadXML(text.Get(), &ok), S_OK);
  {
    pt::PrintTicketDocument t(doc.Get());
    pt::ComRef<IXMLDOMElement> feature;
    std::vector<pt::ComRef<IXMLDOMElement>> inits;
    EXPECT_EQ(Build(&t, tree, option, feature.Out(), &inits), S_OK) << tree.feature << " " << option;
    EXPECT_EQ(t.AppendToRoot(feature.Get(), TRUE), S_OK);
    for (auto& init : inits) EXPECT_EQ(t.AppendToRoot(init.Get(), TRUE), S_OK);
  }
  zemra::BstrHolder written;
  doc->get_xml(written.Out());
  ComPtr<IXMLDOMDocument2> again;
  EXPECT_EQ(xpsfw::NewDomDocument(again.Out()), S_OK);
  ok = VARIANT_FALSE;
  EXPECT_EQ(again->loadXML(written.Get(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return again;
}

// Reads the value under test from a ticket (an index, or a record field);
// the result of the accessor goes to *hr.
using Reader = std::function<int(IXMLDOMDocument2*, HRESULT*)>;

template <class Fn>
Reader Indexed(Fn read) {
  return [read](IXMLDOMDocument2* d, HRESULT* hr) {
    xpsfw::PrintTicketDocument t(d);
    int i = -1;
    *hr = read(&t, &i);
    return i;
  };
}

Reader OnOff(const char16_t* feature) {
  return [feature](IXMLDOMDocument2* d, HRESULT* hr) {
    xpsfw::PTOnOffFeature t(d, feature);
    int on = -1;
    *hr = t.Get(&on);
    return on;
  };
}

template <class Record, class Fn, class Field>
Reader Filled(Fn read, Field field) {
  return [read, field](IXMLDOMDocument2* d, HRESULT* hr) {
    xpsfw::PrintTicketDocument t(d);
    Record r;
    *hr = read(&t, &r);
    return field(r);
  };
}

struct Probe {
  std::string mapFeature;  // the feature of the provider's maps whose options are written
  Node tree;               // what is written, "*" standing for each option
  Reader read;
  std::map<std::string, int> want;  // every option of the map, and what it reads as
};

const std::map<std::string, int> kOnOff = {{"OFF", 0}, {"ON", 1}};
// Trays: AutoSelect, Manual, TRAY1-5, PITRAY1-2, ManualDuplex, LCT.
const std::map<std::string, int> kTrays = {{"AutoSelect", 0}, {"Manual", 1}, {"TRAY1", 2}, {"TRAY2", 3},
                                           {"TRAY3", 4},      {"TRAY4", 5},  {"TRAY5", 6}, {"LCT", 10}};
const std::map<std::string, int> kCoverModes = {
    {"Blank", 0}, {"PrintSimplex", 1}, {"PrintDuplex", 2}, {"Print", 1}};

const Node kNin1{"PageQZdmNin1", "ON", {{"PageQZdmNin1Type", "2in1"}, {"PageQZdmNin1OrderType", "LeftToRight"}}};

std::vector<Probe> Probes() {
  using namespace xpsfw;
  auto param = [](const char* feature) { return Node{feature, "", {}, u"12"}; };
  return {
      {"PageQZdmPaperOrientation", {"PageQZdmPaperOrientation", "*"}, Indexed(PTFeature_GetPageQZdmPaperOrientation),
       {{"Landscape", 0}, {"Portrait", 1}}},
      {"PageQZdmOutputTray", {"PageQZdmOutputTray", "*"}, Indexed(PTFeature_GetPageQZdmOutputTray),
       {{"Default", 0},
        {"MainTray", 1},
        {"SubTray", 2},
        {"MFolderMainTray", 3},
        {"MFolderSubTray", 4},
        {"StackerAuto", 5},
        {"Stacker1Main", 6},
        {"Stacker1Sub", 7},
        {"Stacker2Main", 8},
        {"Stacker2Sub", 9},
        {"SaddleSubTray", 10},
        {"SaddleStitcher", 11},
        {"SaddleMLeter", 12},
        {"StaplerMainTray", 13},
        {"StaplerSubTray", 14}}},
      {"PageQZdmRotate180", {"PageQZdmRotate180", "*"}, Indexed(PTFeature_GetPageQZdmRotate180), kOnOff},
      {"PageQZdmMediaType", {"PageQZdmMediaType", "*"}, Indexed(PTFeature_GetPageQZdmMediaType),
       {{"Auto", 0},          {"Nosetting", 0},     {"Plain", 1},          {"PlainPaper2nd", 1},
        {"Recycled", 2},      {"Thick1", 3},        {"Thick1Plus", 3},     {"Thick1_2nd", 3},
        {"Thick1Plus_2nd", 3}, {"Thick2", 4},       {"Thick3", 4},         {"Thick4", 4},
        {"Thick2_2nd", 4},    {"Thick3_2nd", 4},    {"Thick4_2nd", 4},     {"Labels", 5},
        {"OHP", 6},           {"OHP2", 6},          {"Envelope", 7},       {"Postcard", 8},
        {"Letterhead", 9},    {"Coated", 10},       {"CoatedA", 10},       {"CoatedB", 10},
        {"Special", 11},      {"Fine", 11},         {"BookNews", 11},      {"Embossed", 11},
        {"User", 11},         {"BlankInsert", 11},  {"Color", 11},         {"SingleSided", 12}}},
      {"JobQZdmCombinationType", {"JobQZdmCombinationType", "*"}, Indexed(PTFeature_GetJobQZdmCombinationType),
       {{"2In1", 0}, {"2Repeat", 1}, {"2RepeatRL", 2}, {"2RepeatRR", 3}, {"2RepeatRU", 4}, {"2RepeatRD", 5}}},
      {"JobQZdmCombination", {"JobQZdmCombination", "*"}, OnOff(u"JobQZdmCombination"), kOnOff},
      {"PageQZdmAdhesiveBind", {"PageQZdmAdhesiveBind", "*"}, OnOff(u"PageQZdmAdhesiveBind"), kOnOff},
      {"JobQZdmChapter", {"JobQZdmChapter", "*"}, OnOff(u"JobQZdmChapter"), kOnOff},
      {"JobQZdmPerPageSetting", {"JobQZdmPerPageSetting", "*"}, Indexed(PTFeature_GetJobQZdmPerPageSetting), kOnOff},
      {"JobQZdmPrintQualityPattern", {"JobQZdmPrintQualityPattern", "*"},
       Indexed(PTFeature_GetJobQZdmPrintQualityPattern), {{"Coarse", 0}, {"Fine", 1}}},
      {"PageQZdmInputTray", {"PageQZdmInputTray", "*"},
       Filled<TrayInfo>(PTFeature_GetPageQZdmInputTray, [](const TrayInfo& r) { return r.tray; }), kTrays},
      {"JobQZdmFrontCover", {"JobQZdmFrontCover", "*"},
       Indexed([](PrintTicketDocument* t, int* i) { return PTFeature_GetCoverEnabled(t, u"JobQZdmFrontCover", i); }),
       kOnOff},
      {"JobQZdmFrontCoverMode", {"JobQZdmFrontCover", "ON", {{"JobQZdmFrontCoverMode", "*"}}},
       Indexed([](PrintTicketDocument* t, int* i) {
         return PTFeature_GetCoverMode(t, u"JobQZdmFrontCover", u"JobQZdmFrontCoverMode", i);
       }),
       kCoverModes},
      {"JobQZdmFrontCoverTray", {"JobQZdmFrontCover", "ON", {{"JobQZdmFrontCoverTray", "*"}}},
       Indexed([](PrintTicketDocument* t, int* i) {
         return PTFeature_GetCoverTray(t, u"JobQZdmFrontCover", u"JobQZdmFrontCoverTray", i);
       }),
       kTrays},
      {"JobQZdmBackCover",
       {"JobQZdmBackCover", "*", {{"JobQZdmBackCoverMode", "Blank"}, {"JobQZdmBackCoverTray", "TRAY1"}}},
       Filled<CoverSettings>(PTFeature_GetJobQZdmBackCover, [](const CoverSettings& r) { return r.back.enabled; }),
       kOnOff},
      {"JobQZdmBackCoverMode",
       {"JobQZdmBackCover", "ON", {{"JobQZdmBackCoverMode", "*"}, {"JobQZdmBackCoverTray", "TRAY1"}}},
       Filled<CoverSettings>(PTFeature_GetJobQZdmBackCover, [](const CoverSettings& r) { return r.back.mode; }),
       kCoverModes},
      {"JobQZdmBackCoverTray",
       {"JobQZdmBackCover", "ON", {{"JobQZdmBackCoverMode", "Blank"}, {"JobQZdmBackCoverTray", "*"}}},
       Filled<CoverSettings>(PTFeature_GetJobQZdmBackCover, [](const CoverSettings& r) { return r.back.tray; }),
       kTrays},
      {"PageQZdmNin1", {"PageQZdmNin1", "*", {{"PageQZdmNin1Type", "2in1"}}},
       Filled<Nin1Settings>(PTFeature_GetPageQZdmNin1, [](const Nin1Settings& r) { return r.enabled; }), kOnOff},
      {"PageQZdmNin1Type", {"PageQZdmNin1", "ON", {{"PageQZdmNin1Type", "*"}}},
       Filled<Nin1Settings>(PTFeature_GetPageQZdmNin1, [](const Nin1Settings& r) { return r.type; }),
       {{"2in1", 0},
        {"4in1", 1},
        {"6in1", 2},
        {"9in1", 3},
        {"16in1", 4},
        {"Poster22", 5},
        {"Poster33", 6},
        {"Poster44", 7}}},
      {"PageQZdmNin1OrderType", {"PageQZdmNin1", "ON", {{"PageQZdmNin1Type", "2in1"}, {"PageQZdmNin1OrderType", "*"}}},
       Filled<Nin1Settings>(PTFeature_GetPageQZdmNin1, [](const Nin1Settings& r) { return r.order; }),
       {{"LeftToRight", 0},
        {"RightToLeft", 1},
        {"TopToBottom", 2},
        {"BottomToTop", 3},
        {"UpperLeft_Rows", 4},
        {"UpperLeft_Columns", 5},
        {"UpperRight_Rows", 6},
        {"UpperRight_Columns", 7}}},
      {"PageQZdmNin1Border",
       {"PageQZdmNin1", "ON", {{"PageQZdmNin1Type", "2in1"}, {"PageQZdmNin1Border", "*", {{"PageQZdmNin1BorderType", "Line"}}}}},
       Filled<Nin1Settings>(PTFeature_GetPageQZdmNin1, [](const Nin1Settings& r) { return r.border; }), kOnOff},
      {"PageQZdmNin1BorderType",
       {"PageQZdmNin1", "ON", {{"PageQZdmNin1Type", "2in1"}, {"PageQZdmNin1Border", "ON", {{"PageQZdmNin1BorderType", "*"}}}}},
       Filled<Nin1Settings>(PTFeature_GetPageQZdmNin1, [](const Nin1Settings& r) { return r.borderType; }),
       {{"Frame", 0}, {"Line", 1}}},
      {"PageQZdmNin1PosterMarginLine",
       {"PageQZdmNin1", "ON", {{"PageQZdmNin1Type", "Poster22"}, {"PageQZdmNin1PosterMarginLine", "*"}}},
       Filled<Nin1Settings>(PTFeature_GetPageQZdmNin1, [](const Nin1Settings& r) { return r.posterMarginLine; }),
       kOnOff},
      {"PageQZdmDuplexType", {"PageQZdmDuplexType", "*"},
       Filled<DuplexTypeSettings>(PTFeature_GetPageQZdmDuplexType, [](const DuplexTypeSettings& r) { return r.type; }),
       {{"Simplex", 0}, {"Duplex", 1}, {"Booklet", 2}, {"Bookletreduction", 3}}},
      {"PageQZdmBookletBindingType", {"PageQZdmDuplexType", "Booklet", {{"PageQZdmBookletBindingType", "*"}}},
       Filled<DuplexTypeSettings>(PTFeature_GetPageQZdmDuplexType,
                                  [](const DuplexTypeSettings& r) { return r.bookletBinding; }),
       {{"Left", 0}, {"Right", 1}, {"Top", 2}, {"Bottom", 3}}},
      {"PageQZdmBookletBorder", {"PageQZdmDuplexType", "Booklet", {{"PageQZdmBookletBorder", "*"}}},
       Filled<DuplexTypeSettings>(PTFeature_GetPageQZdmDuplexType,
                                  [](const DuplexTypeSettings& r) { return r.bookletBorder; }),
       kOnOff},
      {"PageQZdmBindShift",
       {"PageQZdmBindShift",
        "*",
        {{"PageQZdmBindShiftLengthSame", "ON"}, param("PageQZdmBindShiftLengthFront")}},
       Filled<BindShiftSettings>(PTFeature_GetPageQZdmBindShift, [](const BindShiftSettings& r) { return r.enabled; }),
       kOnOff},
      {"PageQZdmBindShiftMode",
       {"PageQZdmBindShift",
        "ON",
        {{"PageQZdmBindShiftLengthSame", "ON"}, param("PageQZdmBindShiftLengthFront"), {"PageQZdmBindShiftMode", "*"}}},
       Filled<BindShiftSettings>(PTFeature_GetPageQZdmBindShift, [](const BindShiftSettings& r) { return r.mode; }),
       {{"Auto", 0}, {"Parallel", 1}}},
      {"PageQZdmBindShiftLengthSame",
       {"PageQZdmBindShift",
        "ON",
        {{"PageQZdmBindShiftLengthSame", "*"}, param("PageQZdmBindShiftLengthFront"),
         param("PageQZdmBindShiftLengthBack")}},
       Filled<BindShiftSettings>(PTFeature_GetPageQZdmBindShift,
                                 [](const BindShiftSettings& r) { return r.sameLength; }),
       kOnOff},
      {"PageQZdmImageShift",
       {"PageQZdmImageShift",
        "*",
        {param("PageQZdmImageShiftLengthFrontHorizontal"), param("PageQZdmImageShiftLengthFrontVertical"),
         param("PageQZdmImageShiftLengthBackHorizontal"), param("PageQZdmImageShiftLengthBackVertical")}},
       Filled<ImageShiftSettings>(PTFeature_GetPageQZdmImageShift,
                                  [](const ImageShiftSettings& r) { return r.enabled; }),
       kOnOff},
      {"PageQZdmScaling", {"PageQZdmScaling", "*", {param("PageQZdmScalingScale")}},
       Filled<ScalingSettings>(PTFeature_GetPageQZdmScaling, [](const ScalingSettings& r) { return r.manual; }),
       {{"Auto", 0}, {"Manual", 1}}},
      {"PageQZdmBinding", {"PageQZdmBinding", "*"},
       [](IXMLDOMDocument2* d, HRESULT* hr) {
         PTBindingFeature t(d, u"PageQZdmBinding");
         BindingPosition p;
         *hr = t.GetPosition(&p);
         return p.side + 10 * p.edge;
       },
       {{"Auto", 0},
        {"Left", 1},
        {"Right", 2},
        {"Top", 3},
        {"LongedgeLeft", 11},
        {"LongedgeRight", 12},
        {"LongedgeTop", 13},
        {"LongedgeBottom", 14},
        {"ShortedgeLeft", 21},
        {"ShortedgeRight", 22},
        {"ShortedgeTop", 23},
        {"ShortedgeBottom", 24}}},
      {"JobQZdmPerPageSettingListElement",
       {"JobQZdmPerPageSetting",
        "ON",
        {{"JobQZdmPerPageSettingListElement1",
          "*",
          {param("JobQZdmPerPageSettingListElement1PageNumberText"),
           {"JobQZdmPerPageSettingListElement1Mode", "Blank"}}}}},
       Filled<PerPageSettings>(PTFeature_GetJobQZdmPerPageSettingList,
                               [](const PerPageSettings& r) { return static_cast<int>(r.entries.size()); }),
       {{"OFF", 0}, {"ON", 1}}},
      {"JobQZdmPerPageSettingListElementMode",
       {"JobQZdmPerPageSetting",
        "ON",
        {{"JobQZdmPerPageSettingListElement1",
          "ON",
          {param("JobQZdmPerPageSettingListElement1PageNumberText"), {"JobQZdmPerPageSettingListElement1Mode", "*"}}}}},
       Filled<PerPageSettings>(PTFeature_GetJobQZdmPerPageSettingList,
                               [](const PerPageSettings& r) { return r.entries.empty() ? -1 : r.entries[0].mode; }),
       {{"Blank", 0}, {"PrintSimplex", 1}, {"PrintDuplex", 2}, {"Print", 3}, {"BlankFront", 4}}},
  };
}

TEST(ProviderVocabulary, EveryOptionTheProviderWritesReadsBack) {
  for (const Probe& p : Probes()) {
    std::vector<std::string> options = ProviderOptions(p.mapFeature);
    ASSERT_FALSE(options.empty()) << p.mapFeature;
    for (const std::string& option : options) {
      auto want = p.want.find(option);
      ASSERT_NE(want, p.want.end()) << p.mapFeature << ": the map's option " << option << " has no expectation";
      auto ticket = ProviderTicket(p.tree, option);
      HRESULT hr = E_UNEXPECTED;
      int got = p.read(ticket.Get(), &hr);
      EXPECT_TRUE(SUCCEEDED(hr)) << p.mapFeature << " " << option << " 0x" << std::hex << hr;
      EXPECT_EQ(got, want->second) << p.mapFeature << " " << option;
    }
  }
}

// The filters' own spellings stay readable.
TEST(ProviderVocabulary, TheFiltersOwnSpellingsStillRead) {
  struct Case {
    Node tree;
    Reader read;
    int want;
  } cases[] = {
      {{"PageQZdmDuplexType", "BookletNoreduction"},
       Filled<xpsfw::DuplexTypeSettings>(xpsfw::PTFeature_GetPageQZdmDuplexType,
                                         [](const xpsfw::DuplexTypeSettings& r) { return r.type; }),
       3},
      {{"PageQZdmMediaType", "Label"}, Indexed(xpsfw::PTFeature_GetPageQZdmMediaType), 5},
      {{"PageQZdmOutputTray", "Bin13"}, Indexed(xpsfw::PTFeature_GetPageQZdmOutputTray), 15},
      {{"PageQZdmInputTray", "PITRAY2"},
       Filled<xpsfw::TrayInfo>(xpsfw::PTFeature_GetPageQZdmInputTray, [](const xpsfw::TrayInfo& r) { return r.tray; }),
       8},
  };
  for (const Case& c : cases) {
    auto ticket = ProviderTicket(c.tree, "");
    HRESULT hr = E_UNEXPECTED;
    EXPECT_EQ(c.read(ticket.Get(), &hr), c.want) << c.tree.feature << " " << c.tree.option;
    EXPECT_TRUE(SUCCEEDED(hr)) << c.tree.feature;
  }
}

}  // namespace
