// Builds the XPath queries that find things in a print ticket or a print
// capabilities document, one step at a time. The builder knows only the
// prefix under which the document declares the print-schema framework
// namespace ("psf:", colon included) and writes it before every element name.
// Names are written as XPath string literals (XPathLiteral) that stay what
// they are whatever quotes they hold, so a name taken from a ticket cannot
// change the query.
#pragma once

#include <string>
#include <string_view>

#include "cxd_string.h"
#include "plat/com.h"

namespace zemra::ptprov {

class PTXPathQuery {
 public:
  explicit PTXPathQuery(const WCHAR* frameworkPrefix);
  virtual ~PTXPathQuery();
  PTXPathQuery(const PTXPathQuery&) = delete;
  PTXPathQuery& operator=(const PTXPathQuery&) = delete;

  // Frees *out and stores a new copy of the query (empty when no step was
  // added).
  HRESULT GetQuery(BSTR* out) const;

  // "//P:Feature[@name = N]" and its siblings; N is the name prefix (when not
  // empty) followed by the name.
  HRESULT AddFeature(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddScoredProperty(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddParameterRef(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddParameterInit(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddFeatureContaining(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddParameterDefContaining(const WCHAR* namePrefix, const WCHAR* name);
  HRESULT AddParameterInitContaining(const WCHAR* namePrefix, const WCHAR* name);
  // "/P:Option" and "/P:Value": children of what the query selected.
  HRESULT AddOption();
  HRESULT AddValue();
  // "/P:Option[@name = prefix + name]".
  HRESULT AddNamedOption(const WCHAR* namePrefix, const WCHAR* name);
  // "//P:element[@name = name]".
  HRESULT AddNamedElement(const WCHAR* elementName, const WCHAR* name);

 private:
  enum class Match { kEquals, kContains };
  HRESULT AddStep(std::u16string_view lead, std::u16string_view element, Match match, const WCHAR* namePrefix,
                  const WCHAR* name);
  HRESULT AddPlainStep(std::u16string_view element);
  HRESULT Append(const std::u16string& step);

  BSTR query_ = nullptr;
  BSTR prefix_ = nullptr;
};

}  // namespace zemra::ptprov
