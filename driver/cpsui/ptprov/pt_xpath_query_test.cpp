#include "pt_xpath_query.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "com_ref.h"

namespace zemra::ptprov {
namespace {

std::u16string QueryOf(const PTXPathQuery& q) {
  Bstr b;
  EXPECT_EQ(q.GetQuery(b.Out()), S_OK);
  return b.Text();
}

TEST(PTXPathQuery, StepsChainIntoQueries) {
  using Step = std::function<HRESULT(PTXPathQuery&)>;
  struct Case {
    std::vector<Step> steps;
    const char16_t* query;
  } cases[] = {
      {{[](PTXPathQuery& q) { return q.AddFeature(u"ns0000:", u"PageQZdmPaperSize"); },
        [](PTXPathQuery& q) { return q.AddOption(); }},
       u"//psf:Feature[@name = \"ns0000:PageQZdmPaperSize\"]/psf:Option"},
      {{[](PTXPathQuery& q) { return q.AddFeature(u"", u"JobQZdmCollate"); }},
       u"//psf:Feature[@name = \"JobQZdmCollate\"]"},
      {{[](PTXPathQuery& q) { return q.AddFeature(nullptr, u"JobQZdmCollate"); },
        [](PTXPathQuery& q) { return q.AddNamedOption(u"", u"ON"); }},
       u"//psf:Feature[@name = \"JobQZdmCollate\"]/psf:Option[@name = \"ON\"]"},
      {{[](PTXPathQuery& q) { return q.AddNamedOption(u"ns0000:", u"ON"); }},
       u"/psf:Option[@name = \"ns0000:ON\"]"},
      {{[](PTXPathQuery& q) { return q.AddScoredProperty(u"ns0000:", u"Ref"); },
        [](PTXPathQuery& q) { return q.AddParameterRef(u"ns0000:", u"XRef"); }},
       u"//psf:ScoredProperty[@name = \"ns0000:Ref\"]//psf:ParameterRef[@name = \"ns0000:XRef\"]"},
      {{[](PTXPathQuery& q) { return q.AddParameterInit(u"ns0000:", u"XRef"); },
        [](PTXPathQuery& q) { return q.AddValue(); }},
       u"//psf:ParameterInit[@name = \"ns0000:XRef\"]/psf:Value"},
      {{[](PTXPathQuery& q) { return q.AddFeatureContaining(u"ns0000:", u"JobQZdmPerPageSettingListElement"); }},
       u"//psf:Feature[contains(@name, \"ns0000:JobQZdmPerPageSettingListElement\")]"},
      {{[](PTXPathQuery& q) { return q.AddParameterDefContaining(u"ns0000:", u"A"); }},
       u"//psf:ParameterDef[contains(@name, \"ns0000:A\")]"},
      {{[](PTXPathQuery& q) { return q.AddParameterInitContaining(u"ns0000:", u"A"); }},
       u"//psf:ParameterInit[contains(@name, \"ns0000:A\")]"},
      {{[](PTXPathQuery& q) { return q.AddNamedElement(u"Property", u"ns0001:QZdmPrinterName"); }},
       u"//psf:Property[@name = \"ns0001:QZdmPrinterName\"]"},
      // Names holding quotes stay literal text.
      {{[](PTXPathQuery& q) { return q.AddFeature(u"ns0000:", u"a\"b"); }},
       u"//psf:Feature[@name = 'ns0000:a\"b']"},
      {{[](PTXPathQuery& q) { return q.AddNamedOption(u"", u"it's \"x\""); }},
       u"/psf:Option[@name = concat(\"it's \", '\"', \"x\", '\"')]"},
  };
  for (const Case& c : cases) {
    PTXPathQuery q(u"psf:");
    for (const Step& s : c.steps) EXPECT_EQ(s(q), S_OK);
    EXPECT_EQ(QueryOf(q), c.query);
  }
}

TEST(PTXPathQuery, WithoutAFrameworkPrefixEveryStepFails) {
  for (const char16_t* prefix : {static_cast<const char16_t*>(nullptr), u""}) {
    PTXPathQuery q(prefix);
    EXPECT_EQ(q.AddFeature(u"ns0000:", u"X"), E_FAIL);
    EXPECT_EQ(q.AddOption(), E_FAIL);
    EXPECT_EQ(q.AddValue(), E_FAIL);
    EXPECT_EQ(q.AddNamedElement(u"Property", u"X"), E_FAIL);
    EXPECT_EQ(QueryOf(q), u"");
  }
}

TEST(PTXPathQuery, GetQueryGivesIndependentCopies) {
  PTXPathQuery q(u"psf:");
  ASSERT_EQ(q.AddOption(), S_OK);
  BSTR first = SysAllocString(u"old text");
  ASSERT_EQ(q.GetQuery(&first), S_OK);  // frees what the output held
  BSTR second = nullptr;
  ASSERT_EQ(q.GetQuery(&second), S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::u16string(first), std::u16string(second));
  SysFreeString(first);
  SysFreeString(second);
  EXPECT_EQ(q.GetQuery(nullptr), E_POINTER);
}

}  // namespace
}  // namespace zemra::ptprov
