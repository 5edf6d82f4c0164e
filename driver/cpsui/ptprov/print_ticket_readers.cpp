// Readers of print tickets: the chosen Option of a Feature, the value behind
// a parameterised feature (Feature, Option, ScoredProperty "Ref",
// ParameterRef, then the ParameterInit it names), the value behind a private
// ScoredProperty, and the typed Value of a ScoredProperty. Each answers the
// value's text and its kind (-2 integer, -3 string, -4 decimal, 0 other).
// Absence is told apart from failure: S_OK (option names) or S_FALSE
// (values) with the outputs untouched.
#include <string>
#include <string_view>

#include "com_ref.h"
#include "print_schema_document.h"
#include "pt_xpath_query.h"

namespace zemra::ptprov {
namespace {

// Looks up options and values in a print ticket with XPath queries assembled step by step on a
// builder. Several readers first try an index of Feature nodes by name, built at the first counted
// lookup, and fall back to a query over the whole document when the index cannot answer. The value
// readers end in one shared typed read, which fills the kind and the text. The index stands until
// it is forgotten, and absence may be concluded from it only while the document is marked
// unchanged. A text handed back replaces, and frees, the string the caller's output held.
std::u16string_view View(const WCHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }
bool Empty(const WCHAR* s) { return !s || !*s; }

// Runs the steps on a builder; E_FAIL for a failing step or an empty query.
template <typename Build>
HRESULT MakeQuery(const WCHAR* frameworkPrefix, Build build, Bstr* out) {
  PTXPathQuery query(frameworkPrefix);
  if (FAILED(build(query)) || FAILED(query.GetQuery(out->Out())) || out->Empty()) return E_FAIL;
  return S_OK;
}

}  // namespace

// Leaves the part after the prefix: "ns0000:Portrait" with the prefix "ns0000:" loses seven
// characters and becomes "Portrait". A name that does not begin with the prefix gives E_FAIL and
// stays as it was.
HRESULT StripNamePrefix(BSTR* holder, const WCHAR* prefix) {
  if (!holder || Empty(prefix) || Empty(*holder)) return E_INVALIDARG;
  CXDString text(*holder);
  if (text.Find(prefix) != 0) return E_FAIL;
  if (text.Delete(0, static_cast<long>(View(prefix).size())) == 0) return E_FAIL;
  // The new string is made before the old one is freed, so the throw on lost memory leaves the
  // holder with a valid string.
  BSTR rest = SysAllocString(text.c_str());
  if (!rest) throw CXDException(E_OUTOFMEMORY);
  SysFreeString(*holder);
  *holder = rest;
  return S_OK;
}

// Cuts through the first colon, whatever stands before it: in "xsd:integer" the colon is at 3,
// four characters go and "integer" is left. Text without a colon is kept and still answers S_OK.
HRESULT StripNamespacePrefix(BSTR* holder) {
  if (!holder || Empty(*holder)) return E_INVALIDARG;
  CXDString text(*holder);
  long colon = text.Find(u":");
  if (colon >= 0 && text.Delete(0, colon + 1) == 0) return E_FAIL;
  BSTR rest = SysAllocString(text.c_str());
  if (!rest) throw CXDException(E_OUTOFMEMORY);
  SysFreeString(*holder);
  *holder = rest;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Feature index

void PrintSchemaDocument::ForgetFeatures() {
  features_.clear();
  // A count of zero makes the next counted lookup build the index anew; the cleared flag keeps the
  // emptied map from passing for proof of absence.
  featureLookups_ = 0;
  unchanged_ = false;
}

// A yes lets the caller skip its query, so it is given only while the document is marked
// unchanged. A name found twice is still in the map and so not absent. False means unknown, not
// present.
bool PrintSchemaDocument::KnownAbsent(const std::u16string& featureName) {
  if (!unchanged_ || !document_ || Empty(FrameworkPrefix())) return false;
  if (++featureLookups_ == 1) IndexFeatures();
  return features_.find(featureName) == features_.end();
}

void PrintSchemaDocument::IndexFeatures() {
  features_.clear();
  if (!document_ || Empty(FrameworkPrefix())) return;
  // The prefix brings its own colon: with "psf:" this asks for "//psf:Feature", which finds nested
  // features too.
  Bstr q((u"//" + std::u16string(FrameworkPrefix()) + u"Feature").c_str());
  ComRef<IXMLDOMNodeList> list;
  if (!q.Get() || document_->selectNodes(q.Get(), list.Out()) != S_OK || !list) return;
  LONG count = 0;
  if (FAILED(list->get_length(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComRef<IXMLDOMNode> node;
    if (list->get_item(i, node.Out()) != S_OK) continue;
    Bstr name;
    if (GetNodeAttributeText(node.Get(), u"name", name.Out()) != S_OK) continue;
    // The first node of a name is kept; a second one only marks the entry as not unique.
    // IndexedFeature then refuses that name, and the query over the document decides.
    auto [it, added] = features_.try_emplace(std::u16string(View(name.Get())));
    if (added) it->second.node = std::move(node);
    else it->second.unique = false;
  }
}

// Hands out a kept node, with a reference for the caller, only if it still has the indexed name
// and still hangs in a document. This method does not build the index, so before the first counted
// lookup it answers S_FALSE.
HRESULT PrintSchemaDocument::IndexedFeature(const std::u16string& featureName, IXMLDOMNode** feature) {
  *feature = nullptr;
  if (!document_ || Empty(FrameworkPrefix()) || featureLookups_ == 0) return S_FALSE;
  auto it = features_.find(featureName);
  if (it == features_.end() || !it->second.unique) return S_FALSE;
  IXMLDOMNode* found = it->second.node.Get();
  Bstr name;
  if (GetNodeAttributeText(found, u"name", name.Out()) != S_OK || View(name.Get()) != featureName) return S_FALSE;
  // Still in the document: its ancestors end at the document node.
  found->AddRef();
  // The walk owns this reference and gives it up at the first step upwards; the map keeps its own.
  ComRef<IXMLDOMNode> top(found);
  for (;;) {
    ComRef<IXMLDOMNode> parent;
    if (top->get_parentNode(parent.Out()) != S_OK || !parent) break;
    top = std::move(parent);
  }
  DOMNodeType type = NODE_INVALID;
  // A node cut out of the tree has another kind of node at its top, and reading below it would
  // answer from content the ticket no longer has.
  if (FAILED(top->get_nodeType(&type)) || type != NODE_DOCUMENT) return S_FALSE;
  found->AddRef();
  *feature = found;
  return S_OK;
}

// S_FALSE says only that the index found no option; the feature may be repeated or renamed since,
// so callers go on to the full query.
HRESULT PrintSchemaDocument::FindIndexedOption(const std::u16string& featureName, IXMLDOMNode** option) {
  *option = nullptr;
  if (!document_ || Empty(FrameworkPrefix())) return S_FALSE;
  if (++featureLookups_ == 1) IndexFeatures();
  ComRef<IXMLDOMNode> feature;
  if (IndexedFeature(featureName, feature.Out()) != S_OK) return S_FALSE;
  // A bare element name selects direct children only, so the Option of a feature nested in this
  // one is not taken.
  Bstr q((std::u16string(FrameworkPrefix()) + u"Option").c_str());
  ComRef<IXMLDOMNode> found;
  if (!q.Get() || feature->selectSingleNode(q.Get(), found.Out()) != S_OK || !found) return S_FALSE;
  *option = found.Detach();
  return S_OK;
}

// Runs the steps below the indexed feature if there is one, else the whole query from the
// document. The steps may run twice, on two builders, so they must do nothing but add to the
// builder they are given.
template <typename Build>
HRESULT PrintSchemaDocument::SelectFromFeature(const WCHAR* namePrefix, const WCHAR* featureName, Build steps,
                                               IXMLDOMNode** out) {
  Bstr whole;
  // Built even when the index may answer, so that a failing step gives E_FAIL on both roads.
  if (FAILED(MakeQuery(FrameworkPrefix(), [&](PTXPathQuery& b) {
        HRESULT hr = b.AddFeature(namePrefix, featureName);
        return SUCCEEDED(hr) ? steps(b) : hr;
      }, &whole)))
    return E_FAIL;
  ComRef<IXMLDOMNode> feature;
  Bstr below;
  if (IndexedFeature(std::u16string(View(namePrefix)).append(View(featureName)), feature.Out()) == S_OK &&
      SUCCEEDED(MakeQuery(FrameworkPrefix(), steps, &below))) {
    // The dot ties the path to the feature node; a path beginning with a slash would otherwise
    // start at the document's root and could match under another feature.
    Bstr q((u"." + std::u16string(below.Text())).c_str());
    if (!q.Get()) return E_OUTOFMEMORY;
    return feature->selectSingleNode(q.Get(), out);
  }
  return SelectSingleNode(whole.Text(), out);
}

// ---------------------------------------------------------------------------
// Option names

HRESULT PrintSchemaDocument::GetOptionName(const WCHAR* rootName, const WCHAR* feature, BSTR* out) {
  if (!rootName || !feature || !out) return E_INVALIDARG;
  try {
    // The index answers without a query; it knows nothing without the
    // framework prefix, whose absence fails the query below.
    ComRef<IXMLDOMNode> option;
    if (FindIndexedOption(std::u16string(View(DevmodePrefix())).append(View(feature)), option.Out()) != S_OK) {
      Bstr q;
      if (FAILED(MakeQuery(FrameworkPrefix(), [&](PTXPathQuery& b) {
            HRESULT hr = b.AddFeature(DevmodePrefix(), feature);
            return SUCCEEDED(hr) ? b.AddOption() : hr;
          }, &q)))
        return E_FAIL;
      // A failing select ends here like a missing option, so S_OK alone does not prove that a name
      // was delivered.
      if (SelectSingleNode(q.Text(), option.Out()) != S_OK) return S_OK;
    }
    Bstr name;
    if (FAILED(GetNodeAttributeText(option.Get(), u"name", name.Out()))) return E_FAIL;
    // The name is handed over whatever the strip answers: an option without the devmode prefix
    // arrives with its full name and E_FAIL.
    HRESULT hr = StripNamePrefix(name.Holder(), DevmodePrefix());
    SysFreeString(*out);
    *out = name.Detach();
    return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::GetPrefixedOptionName(const WCHAR* rootName, const WCHAR* feature,
                                                   const WCHAR* namePrefix, BSTR* out) {
  if (!rootName || !feature || !out) return E_INVALIDARG;
  ComRef<IXMLDOMNode> option;
  const std::u16string featureName = std::u16string(View(namePrefix)).append(View(feature));
  if (FindIndexedOption(featureName, option.Out()) != S_OK) {
    Bstr q;
    if (FAILED(MakeQuery(FrameworkPrefix(), [&](PTXPathQuery& b) {
          HRESULT hr = b.AddFeature(namePrefix, feature);
          return SUCCEEDED(hr) ? b.AddOption() : hr;
        }, &q)))
      return E_FAIL;
    // In an unchanged document the index settles an absent feature without the query; a repeated
    // feature still goes to the query.
    if (KnownAbsent(featureName) || SelectSingleNode(q.Text(), option.Out()) != S_OK) return S_OK;
  }
  Bstr name;
  HRESULT hr = GetNodeAttributeText(option.Get(), u"name", name.Out());
  SysFreeString(*out);
  *out = name.Detach();
  return hr;
}

// ---------------------------------------------------------------------------
// Values

HRESULT PrintSchemaDocument::ReadTypedValue(IXMLDOMNode* value, int* kind, BSTR* out, bool scored) {
  std::u16string typeAttr = std::u16string(SchemaInstancePrefix()) + u"type";
  Bstr type;
  HRESULT hr = GetNodeAttributeText(value, typeAttr.c_str(), type.Out());
  if (FAILED(hr)) return hr;
  try {
    if (FAILED(StripNamespacePrefix(type.Holder()))) return E_FAIL;
  } catch (const CXDException& e) {
    return e.hr;
  }
  std::u16string_view t = View(type.Get());
  *kind = t == u"integer" ? kKindInteger : t == u"string" ? kKindString : t == u"decimal" ? kKindDecimal : 0;
  // Another type is no error: the caller gets S_OK, kind 0 and its text untouched, so the kind
  // must be checked before the text is used. The comparison is exact, so "Integer" ends here too.
  if (*kind == 0) return S_OK;
  VARIANT v;
  VariantInit(&v);
  hr = value->get_nodeTypedValue(&v);
  bool haveText = SUCCEEDED(hr) && v.vt == VT_BSTR && !Empty(v.bstrVal);
  if (haveText) {
    // Copied before VariantClear frees the text; the caller's old string goes only once the copy
    // exists. The kind is already written, even if the copy fails.
    BSTR copy = SysAllocString(v.bstrVal);
    VariantClear(&v);
    if (!copy) return E_OUTOFMEMORY;
    SysFreeString(*out);
    *out = copy;
    return S_OK;
  }
  VariantClear(&v);
  // An empty value: the scored readers fail, the parameter readers keep the
  // output as it was.
  return scored ? E_FAIL : S_OK;
}

HRESULT PrintSchemaDocument::GetParameterValue(const WCHAR* rootName, const WCHAR* name, int* kind, BSTR* out) {
  if (!name || !kind || !out) return E_INVALIDARG;
  // For "PageCopies" this is "PageCopiesRef", the name of both the ParameterRef sought here and
  // the ParameterInit read afterwards.
  std::u16string ref = std::u16string(View(name)) + u"Ref";
  // Below a Feature the index knows, the steps after the Feature step find
  // what the whole query finds.
  ComRef<IXMLDOMNode> found;
  HRESULT hr = SelectFromFeature(
      DevmodePrefix(), name,
      [&](PTXPathQuery& b) {
        HRESULT step = b.AddOption();
        if (SUCCEEDED(step)) step = b.AddScoredProperty(DevmodePrefix(), u"Ref");
        if (SUCCEEDED(step)) step = b.AddParameterRef(DevmodePrefix(), ref.c_str());
        return step;
      },
      found.Out());
  if (FAILED(hr)) return E_FAIL;
  // The node found only proves that the option refers to the parameter; the value itself comes
  // from the ParameterInit.
  if (hr != S_OK) return hr;
  return GetScoredParameterValueFromInit(ref.c_str(), kind, out);
}

// Takes no Feature or Option step, so the property is searched for in the whole document and the
// index has no part in it.
HRESULT PrintSchemaDocument::GetScoredParameterValue(const WCHAR* name, int* kind, BSTR* out) {
  if (!name || !kind || !out) return E_INVALIDARG;
  std::u16string ref = std::u16string(View(name)) + u"Ref";
  Bstr q;
  if (FAILED(MakeQuery(FrameworkPrefix(), [&](PTXPathQuery& b) {
        HRESULT hr = b.AddScoredProperty(DevmodePrefix(), name);
        if (SUCCEEDED(hr)) hr = b.AddParameterRef(DevmodePrefix(), ref.c_str());
        return hr;
      }, &q)))
    return E_FAIL;
  ComRef<IXMLDOMNode> found;
  HRESULT hr = SelectSingleNode(q.Text(), found.Out());
  if (FAILED(hr)) return E_FAIL;
  if (hr != S_OK) return hr;
  return GetScoredParameterValueFromInit(ref.c_str(), kind, out);
}

// The second half of the parameter readers: the ParameterInit named by the
// reference and its Value.
HRESULT PrintSchemaDocument::GetScoredParameterValueFromInit(const WCHAR* ref, int* kind, BSTR* out) {
  Bstr q;
  if (FAILED(MakeQuery(FrameworkPrefix(), [&](PTXPathQuery& b) {
        HRESULT hr = b.AddParameterInit(DevmodePrefix(), ref);
        return SUCCEEDED(hr) ? b.AddValue() : hr;
      }, &q)))
    return E_FAIL;
  ComRef<IXMLDOMNode> value;
  // The result can be dropped: without a ParameterInit the node stays null and the typed read
  // fails, so a reference with nothing behind it is an error, not an absence.
  SelectSingleNode(q.Text(), value.Out());
  return ReadTypedValue(value.Get(), kind, out, false);
}

HRESULT PrintSchemaDocument::GetOptionParameterValue(const WCHAR* feature, const WCHAR* option,
                                                     const WCHAR* scoredProperty, BSTR* out, int* kind) {
  if (Empty(feature) || Empty(option) || Empty(scoredProperty) || !out || !kind) return E_INVALIDARG;
  ComRef<IXMLDOMNode> value;
  HRESULT hr = SelectFromFeature(
      DevmodePrefix(), feature,
      [&](PTXPathQuery& b) {
        HRESULT step = b.AddNamedOption(DevmodePrefix(), option);
        if (SUCCEEDED(step)) step = b.AddScoredProperty(DevmodePrefix(), scoredProperty);
        if (SUCCEEDED(step)) step = b.AddValue();
        return step;
      },
      value.Out());
  // Failures pass through with their own code here, where GetParameterValue turns them into
  // E_FAIL.
  if (hr != S_OK) return hr;
  return ReadTypedValue(value.Get(), kind, out, true);
}

// Reads the keyword's ParameterInit directly, without asking for a ParameterRef first.
HRESULT PrintSchemaDocument::GetKeywordParameterValue(const WCHAR* rootName, const WCHAR* name, int* kind,
                                                      BSTR* out) {
  if (!name || !kind || !out) return E_INVALIDARG;
  Bstr q;
  if (FAILED(MakeQuery(FrameworkPrefix(), [&](PTXPathQuery& b) {
        HRESULT hr = b.AddParameterInit(KeywordsPrefix(), name);
        return SUCCEEDED(hr) ? b.AddValue() : hr;
      }, &q)))
    return E_FAIL;
  // No ParameterInit: the type read below answers E_POINTER.
  ComRef<IXMLDOMNode> value;
  SelectSingleNode(q.Text(), value.Out());
  return ReadTypedValue(value.Get(), kind, out, false);
}

HRESULT PrintSchemaDocument::GetKeywordScoredPropertyValue(const WCHAR* feature, const WCHAR* scoredProperty,
                                                           BSTR* out, int* kind) {
  if (!out || !kind) return E_INVALIDARG;
  if (Empty(feature) || Empty(scoredProperty)) return E_FAIL;
  Bstr q;
  if (FAILED(MakeQuery(FrameworkPrefix(), [&](PTXPathQuery& b) {
        HRESULT hr = b.AddFeature(KeywordsPrefix(), feature);
        if (SUCCEEDED(hr)) hr = b.AddScoredProperty(KeywordsPrefix(), scoredProperty);
        if (SUCCEEDED(hr)) hr = b.AddValue();
        return hr;
      }, &q)))
    return E_FAIL;
  // Asked only after the query is built, so a failing step is reported even for an absent feature.
  if (KnownAbsent(std::u16string(View(KeywordsPrefix())).append(View(feature)))) return S_FALSE;
  ComRef<IXMLDOMNode> value;
  HRESULT hr = SelectSingleNode(q.Text(), value.Out());
  if (hr != S_OK) return hr;
  return ReadTypedValue(value.Get(), kind, out, true);
}

}  // namespace zemra::ptprov
