// The print-capabilities builders: the shapes of the capability Feature in
// its font, separate-page and custom-colour forms, and the order of the
// parameter definitions' Properties. Every document built is judged by
// xmllint and the structural checker.
#include <gtest/gtest.h>

#include <regex>

#include "print_schema_document.h"
#include "ptprov_test_util.h"

namespace zemra::ptprov {
namespace {

using namespace testing;

class CapabilityBuilders : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = LoadDoc(Ticket(u"", u"xmlns:ns0000", u"PrintCapabilities"));
    caps_ = std::make_unique<PrintCapabilitiesDocument>(doc_.Get());
  }
  // Attaches the element under the root and returns its text.
  std::string Attach(IXMLDOMElement* e) {
    EXPECT_EQ(caps_->AppendToRoot(e, FALSE), S_OK);
    return XmlOf(e);
  }
  static OptionItem Item(const char* key, const char* display = "", const char* schema = nullptr) {
    OptionItem i;
    i.optionKey = key;
    i.optionName = key;
    i.displayText = display;
    i.schemaName = schema;
    return i;
  }
  ComRef<IXMLDOMDocument2> doc_;
  std::unique_ptr<PrintCapabilitiesDocument> caps_;
};

TEST_F(CapabilityBuilders, FeatureShapes) {
  ComRef<IXMLDOMElement> f;
  // No options: the display name only.
  ASSERT_EQ(caps_->AddCapabilityFeature("JobQZdmNone", nullptr, nullptr, "", "Nothing", f.Out()), S_OK);
  std::string xml = Attach(f.Get());
  EXPECT_NE(xml.find("psk:DisplayName"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("SelectionType"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("psf:Option"), std::string::npos) << xml;

  // Options in order, an empty key skipped, PickOne, a device ticket name
  // with its placeholder expanded, integer values from the map.
  OptionItemList items = {Item("ISOA4", "A4", "%s{NS(qzpse)}A4Paper"), Item(""), Item("ISOA3")};
  OptionValueMap values;
  values["ISOA4"].values = {{"Width", 21000}, {"WidthDot", 4960}};
  f.Reset();
  ASSERT_EQ(caps_->AddCapabilityFeature("PageQZdmPaperSize", &items, &values, "", "", f.Out()), S_OK);
  xml = Attach(f.Get());
  EXPECT_NE(xml.find("psk:PickOne"), std::string::npos) << xml;
  EXPECT_LT(xml.find("ns0000:ISOA4"), xml.find("ns0000:ISOA3")) << xml;
  EXPECT_EQ(Count(doc_.Get(), u"//psf:Feature[@name='ns0000:PageQZdmPaperSize']/psf:Option"), 2);
  EXPECT_NE(xml.find("ns0000:QZDevicePrintTicketName"), std::string::npos) << xml;
  // The document declares no Varnock prefix: the placeholder goes, and the
  // name, in no namespace, is a string rather than a QName.
  EXPECT_NE(xml.find("xsd:string\">A4Paper<"), std::string::npos) << xml;
  EXPECT_NE(xml.find("ns0000:PageQZdmPaperSizeWidthDot"), std::string::npos) << xml;

  // Fonts: one string ScoredProperty per option and nothing else.
  items = {Item("Font0001", "DejaVu Sans", "psk:Ignored"), Item("Font0002", "DejaVu Serif")};
  f.Reset();
  ASSERT_EQ(caps_->AddCapabilityFeature("PageQZdmWatermarkTextFontName", &items, nullptr, "", "", f.Out()), S_OK);
  Attach(f.Get());
  EXPECT_EQ(Count(doc_.Get(), u"//psf:Feature[@name='ns0000:PageQZdmWatermarkTextFontName']/psf:Option/*"), 2);
  EXPECT_EQ(Count(doc_.Get(), u"//psf:ScoredProperty[@name='ns0000:PageQZdmWatermarkTextFontNameText']"
                              u"/psf:Value[@xsi:type='xsd:string']"),
            2);

  // Separate page: OFF then ON keeps both; ON then OFF ends after ON.
  OptionValueMap texts;
  texts["ON"].texts = {{"TitleFontSizePoint", "36"}, {"TitleText", "Start"}};
  items = {Item("OFF"), Item("ON")};
  f.Reset();
  ASSERT_EQ(caps_->AddCapabilityFeature("JobQZdmSeparatePage", &items, &texts, "", "", f.Out()), S_OK);
  xml = XmlOf(f.Get());
  EXPECT_NE(xml.find("ns0000:OFF"), std::string::npos) << xml;
  EXPECT_NE(xml.find("xsd:integer\">36<"), std::string::npos) << xml;
  EXPECT_NE(xml.find("xsd:string\">Start<"), std::string::npos) << xml;
  items = {Item("ON"), Item("OFF")};
  f.Reset();
  ASSERT_EQ(caps_->AddCapabilityFeature("JobQZdmSeparatePage", &items, &texts, "", "", f.Out()), S_OK);
  xml = Attach(f.Get());
  EXPECT_EQ(xml.find("ns0000:OFF"), std::string::npos) << xml;

  // The custom colour refers to parameters; their definitions go beside.
  OptionValueMap colour;
  colour["Custom"].values = {{"R", 0}, {"G", 0}, {"B", 0}};
  colour["Red"].values = {{"R", 255}, {"G", 0}, {"B", 0}};
  items = {Item("Red"), Item("Custom")};
  f.Reset();
  ASSERT_EQ(caps_->AddCapabilityFeature("PageQZdmWatermarkTextFontColor", &items, &colour, "", "", f.Out()), S_OK);
  Attach(f.Get());
  for (const char* c : {"R", "G", "B"}) {
    std::string name = std::string("PageQZdmWatermarkTextFontColor") + c + "Custom";
    IntegerParameterDefRecord r;
    r.maximum = 255;
    r.mandatory = "Unconditional";
    ComRef<IXMLDOMElement> def;
    ASSERT_EQ(caps_->BuildIntegerParameterDef(name.c_str(), &r, def.Out()), S_OK);
    Attach(def.Get());
  }
  EXPECT_EQ(Count(doc_.Get(), u"//psf:Option[@name='ns0000:Custom']/psf:ScoredProperty/psf:ParameterRef"), 3);
  EXPECT_EQ(Count(doc_.Get(), u"//psf:Option[@name='ns0000:Custom']//psf:Value"), 0);
  EXPECT_EQ(Count(doc_.Get(), u"//psf:Option[@name='ns0000:Red']/psf:ScoredProperty/psf:Value"), 3);
  ExpectJudgedSound(doc_.Get());
}

// The Properties of a definition, in order, by local name and value.
std::string Properties(IXMLDOMElement* def) {
  const std::string xml = XmlOf(def);
  static const std::regex property("<psf:Property[^>]* name=\"[a-z]+:([A-Za-z]+)\"[^>]*>(<psf:Value[^>]*>([^<]*)</psf:Value>)?");
  std::string out;
  for (std::sregex_iterator it(xml.begin(), xml.end(), property), end; it != end; ++it) {
    out += (*it)[1].str() + "=" + (*it)[3].str() + " ";
  }
  return out;
}

TEST_F(CapabilityBuilders, ParameterDefinitions) {
  ComRef<IXMLDOMElement> feature, def;
  IntegerParameterDefRecord integer{nullptr, 1, 1, 9999, "", "copies", "Unconditional"};
  ASSERT_EQ(caps_->AddIntegerParameterDef("JobQZdmCopies", &integer, feature.Out(), def.Out()), S_OK);
  EXPECT_EQ(Properties(def.Get()),
            "DataType=xsd:integer DefaultValue=1 MaxValue=9999 MinValue=1 UnitType=copies Mandatory=psk:Unconditional ")
      << XmlOf(def.Get());
  Attach(feature.Get());
  Attach(def.Get());
  integer.multiple = "5";
  feature.Reset();
  def.Reset();
  ASSERT_EQ(caps_->AddIntegerParameterDef("JobQZdmStep", &integer, feature.Out(), def.Out()), S_OK);
  EXPECT_NE(Properties(def.Get()).find("Multiple=5 "), std::string::npos);
  Attach(feature.Get());
  Attach(def.Get());

  StringParameterDefRecord text{"Job name", "_Undefined_", 0, 63, "Characters", "Unconditional"};
  feature.Reset();
  def.Reset();
  ASSERT_EQ(caps_->AddStringParameterDef("JobQZdmJobName", &text, feature.Out(), def.Out()), S_OK);
  EXPECT_EQ(Properties(def.Get()),
            "DataType=xsd:string DisplayName=Job name DefaultValue=_Undefined_ MaxLength=63 MinLength=0 "
            "UnitType=Characters Mandatory=psk:Unconditional ");
  Attach(feature.Get());
  Attach(def.Get());

  DecimalParameterDefRecord decimal{nullptr, 1.0f, 0.5f, 1.5f, "0.25", "", ""};
  feature.Reset();
  def.Reset();
  ASSERT_EQ(caps_->AddDecimalParameterDef("JobQZdmRatio", &decimal, 2, feature.Out(), def.Out()), S_OK);
  EXPECT_EQ(Properties(def.Get()), "DataType=xsd:decimal DefaultValue=1.00 MaxValue=1.50 MinValue=0.50 Multiple=0.25 ");
  Attach(feature.Get());
  Attach(def.Get());

  EXPECT_EQ(caps_->AddIntegerParameterDef("", &integer, feature.Out(), def.Out()), E_INVALIDARG);
  EXPECT_EQ(caps_->AddIntegerParameterDef("X", nullptr, feature.Out(), def.Out()), E_POINTER);
  ExpectJudgedSound(doc_.Get());
}

}  // namespace
}  // namespace zemra::ptprov
