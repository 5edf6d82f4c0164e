#include "pt_xpath_query.h"

#include <new>

namespace zemra::ptprov {

PTXPathQuery::PTXPathQuery(const WCHAR* frameworkPrefix) {
  if (frameworkPrefix) prefix_ = SysAllocString(frameworkPrefix);
}

PTXPathQuery::~PTXPathQuery() {
  SysFreeString(query_);
  SysFreeString(prefix_);
}

HRESULT PTXPathQuery::GetQuery(BSTR* out) const {
  if (!out) return E_POINTER;
  SysFreeString(*out);
  *out = SysAllocStringLen(query_ ? query_ : u"", query_ ? SysStringLen(query_) : 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT PTXPathQuery::Append(const std::u16string& step) { return BstrAppend(&query_, step.c_str(), step.size()); }

HRESULT PTXPathQuery::AddStep(std::u16string_view lead, std::u16string_view element, Match match,
                              const WCHAR* namePrefix, const WCHAR* name) {
  if (!prefix_ || !*prefix_) return E_FAIL;
  try {
    std::u16string full;
    if (namePrefix && *namePrefix) full += namePrefix;
    if (name) full += name;
    std::u16string step(lead);
    step += prefix_;
    step += element;
    step += match == Match::kEquals ? u"[@name = " + XPathLiteral(full) + u"]"
                                    : u"[contains(@name, " + XPathLiteral(full) + u")]";
    return Append(step);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PTXPathQuery::AddPlainStep(std::u16string_view element) {
  if (!prefix_ || !*prefix_) return E_FAIL;
  try {
    std::u16string step = u"/";
    step += prefix_;
    step += element;
    return Append(step);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT PTXPathQuery::AddFeature(const WCHAR* p, const WCHAR* n) { return AddStep(u"//", u"Feature", Match::kEquals, p, n); }
HRESULT PTXPathQuery::AddScoredProperty(const WCHAR* p, const WCHAR* n) {
  return AddStep(u"//", u"ScoredProperty", Match::kEquals, p, n);
}
HRESULT PTXPathQuery::AddParameterRef(const WCHAR* p, const WCHAR* n) {
  return AddStep(u"//", u"ParameterRef", Match::kEquals, p, n);
}
HRESULT PTXPathQuery::AddParameterInit(const WCHAR* p, const WCHAR* n) {
  return AddStep(u"//", u"ParameterInit", Match::kEquals, p, n);
}
HRESULT PTXPathQuery::AddFeatureContaining(const WCHAR* p, const WCHAR* n) {
  return AddStep(u"//", u"Feature", Match::kContains, p, n);
}
HRESULT PTXPathQuery::AddParameterDefContaining(const WCHAR* p, const WCHAR* n) {
  return AddStep(u"//", u"ParameterDef", Match::kContains, p, n);
}
HRESULT PTXPathQuery::AddParameterInitContaining(const WCHAR* p, const WCHAR* n) {
  return AddStep(u"//", u"ParameterInit", Match::kContains, p, n);
}
HRESULT PTXPathQuery::AddOption() { return AddPlainStep(u"Option"); }
HRESULT PTXPathQuery::AddValue() { return AddPlainStep(u"Value"); }
HRESULT PTXPathQuery::AddNamedOption(const WCHAR* p, const WCHAR* n) {
  // The name prefix goes in unchanged, also when empty.
  return AddStep(u"/", u"Option", Match::kEquals, p, n);
}
HRESULT PTXPathQuery::AddNamedElement(const WCHAR* elementName, const WCHAR* name) {
  return AddStep(u"//", elementName ? elementName : u"", Match::kEquals, nullptr, name);
}

}  // namespace zemra::ptprov
