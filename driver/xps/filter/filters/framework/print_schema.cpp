#include "print_schema.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "print_schema_ns.h"

using zemra::ComPtr;

namespace xpsfw {
namespace {

size_t Len(const WCHAR* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

bool Empty(const WCHAR* s) { return !s || !s[0]; }

BSTR B(const WCHAR* s) { return SysAllocString(s ? s : u""); }

// Runs a DOM call that takes one BSTR argument made from a text.
struct TempBstr {
  explicit TempBstr(const WCHAR* s) : b(B(s)) {}
  ~TempBstr() { SysFreeString(b); }
  BSTR b;
};

}  // namespace

const WCHAR* DevmodeUri() { return zemra::kDevmodeNamespace; }
const WCHAR* VarnockUri() { return zemra::kVarnockNamespace; }

PrintSchemaElementKind ClassifyElementName(const WCHAR* name) {
  static const struct {
    const WCHAR* text;
    PrintSchemaElementKind kind;
  } kinds[] = {
      {u"Feature", kKindFeature}, {u"ParameterInit", kKindParameterInit}, {u"Property", kKindProperty},
      {u"Option", kKindOption},   {u"Value", kKindValue},                 {u"ScoredProperty", kKindScoredProperty},
      {u"ParameterRef", kKindParameterRef},
  };
  if (!name) return kKindOther;
  for (const auto& k : kinds)
    if (std::u16string_view(name) == k.text) return k.kind;
  return kKindOther;
}

// ---------------------------------------------------------------------------

PTXPathQuery::PTXPathQuery(const WCHAR* frameworkPrefix) {
  prefix_.Assign(frameworkPrefix ? frameworkPrefix : u"");
  query_.Assign(u"");
}

HRESULT PTXPathQuery::GetQuery(CXDString* out) const {
  if (!out) return E_POINTER;
  try {
    out->Free();
    out->Assign(query_.c_str());
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

HRESULT PTXPathQuery::AddStep(const WCHAR* element, const WCHAR* namePrefix, const WCHAR* name) {
  if (prefix_.Empty()) return E_FAIL;
  try {
    std::u16string full = std::u16string(namePrefix ? namePrefix : u"") + (name ? name : u"");
    CXDString step;
    step.Format(u"//%s%s[@name = %s]", prefix_.c_str(), element, XPathLiteral(full).c_str());
    query_.Append(step.c_str());
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PTXPathQuery::AddFeature(const WCHAR* p, const WCHAR* n) { return AddStep(u"Feature", p, n); }
HRESULT PTXPathQuery::AddScoredProperty(const WCHAR* p, const WCHAR* n) { return AddStep(u"ScoredProperty", p, n); }
HRESULT PTXPathQuery::AddParameterInit(const WCHAR* p, const WCHAR* n) { return AddStep(u"ParameterInit", p, n); }
HRESULT PTXPathQuery::AddProperty(const WCHAR* p, const WCHAR* n) {
  if (prefix_.Empty()) return S_OK;
  return AddStep(u"Property", p, n);
}

HRESULT PTXPathQuery::AddOptionValue(const WCHAR* namePrefix) {
  if (prefix_.Empty()) return E_FAIL;
  try {
    CXDString q(query_.c_str());
    std::u16string optionName = XPathLiteral(std::u16string(namePrefix ? namePrefix : u"") + u"OptionName");
    CXDString text;
    text.Format(u"%s/%sOption | %s/%sScoredProperty[@name = %s]/%sValue", q.c_str(), prefix_.c_str(), q.c_str(),
                prefix_.c_str(), optionName.c_str(), prefix_.c_str());
    query_ = std::move(text);
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PTXPathQuery::AddPrefixMatch(const WCHAR* element, const WCHAR* namePrefix) {
  if (prefix_.Empty()) return E_FAIL;
  try {
    CXDString step;
    step.Format(u"//%s%s[substring(@name, 1, %d) = %s]", prefix_.c_str(), element, static_cast<int>(Len(namePrefix)),
                XPathLiteral(namePrefix ? namePrefix : u"").c_str());
    query_.Append(step.c_str());
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------

HRESULT NewDomDocument(IXMLDOMDocument2** document) {
  return CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                          reinterpret_cast<void**>(document));
}

namespace {

bool IsBlankText(IXMLDOMNode* text) {
  BstrHolder t;
  if (FAILED(text->get_text(t.Out()))) return false;
  for (const WCHAR* p = t.c_str(); *p; ++p)
    if (*p != u' ' && *p != u'\t' && *p != u'\r' && *p != u'\n') return false;
  return true;
}

}  // namespace

HRESULT DropInsignificantWhitespace(IXMLDOMNode* node) {
  if (!node) return E_POINTER;
  try {
    // Depth first with a stack of its own: the depth comes from the ticket.
    std::vector<ComPtr<IXMLDOMNode>> pending{ComPtr<IXMLDOMNode>(node)};
    std::vector<ComPtr<IXMLDOMNode>> blanks;
    while (!pending.empty()) {
      ComPtr<IXMLDOMNode> parent = std::move(pending.back());
      pending.pop_back();
      blanks.clear();
      bool holdsElements = false;
      ComPtr<IXMLDOMNode> child;
      HRESULT hr = parent->get_firstChild(child.Out());
      if (FAILED(hr)) return hr;
      while (child) {
        DOMNodeType type = NODE_INVALID;
        if (FAILED(hr = child->get_nodeType(&type))) return hr;
        if (type == NODE_ELEMENT) {
          holdsElements = true;
          pending.push_back(child);
        } else if (type == NODE_TEXT && IsBlankText(child.Get())) {
          blanks.push_back(child);
        }
        ComPtr<IXMLDOMNode> next;
        if (FAILED(hr = child->get_nextSibling(next.Out()))) return hr;
        child = std::move(next);
      }
      if (!holdsElements) continue;
      for (auto& blank : blanks) {
        ComPtr<IXMLDOMNode> removed;
        if (FAILED(hr = parent->removeChild(blank.Get(), removed.Out()))) return hr;
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

static HRESULT SetSelectionNamespaces(IXMLDOMDocument2* doc, const WCHAR* prefix) {
  CXDString text;
  text.Format(u"xmlns:%s='%s'", prefix, kFrameworkUri);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = B(text.c_str());
  TempBstr name(u"SelectionNamespaces");
  HRESULT hr = doc->setProperty(name.b, v);
  VariantClear(&v);
  return hr;
}

PrintSchemaDocument::PrintSchemaDocument(const WCHAR* rootName, IXMLDOMDocument2* document)
    : domDocument_(document) {
  rootName_.Assign(rootName ? rootName : u"");
  if (!document) throw CXDException(E_PENDING);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = B(u"XPath");
  TempBstr lang(u"SelectionLanguage");
  HRESULT hr = document->setProperty(lang.b, v);
  VariantClear(&v);
  if (FAILED(hr)) throw CXDException(hr);
  if (FAILED(hr = SetSelectionNamespaces(document, u"psf"))) throw CXDException(hr);
  struct {
    const WCHAR* uri;
    CXDString* prefix;
  } lookups[] = {
      {kFrameworkUri, &psfPrefix_}, {DevmodeUri(), &devmodePrefix_}, {kXsiUri, &xsiPrefix_},
      {kXsdUri, &xsdPrefix_},       {VarnockUri(), &varnockPrefix_}, {kKeywordsUri, &pskPrefix_},
  };
  for (auto& l : lookups)
    if (FAILED(hr = LookupNamespacePrefix(l.uri, l.prefix))) throw CXDException(hr);
  if (psfPrefix_.Empty()) {
    // A ticket without a framework prefix cannot be addressed by the queries.
    throw CXDException(E_FAIL);
  }
  // The private namespaces are declared when missing, as "qz" and "qzdm";
  // a ticket that uses one of those names for a namespace of its own keeps
  // it, and the private namespace takes a fresh name instead.
  struct {
    const WCHAR* name;
    const WCHAR* uri;
    CXDString* prefix;
  } privates[] = {{u"qz", VarnockUri(), &varnockPrefix_}, {u"qzdm", DevmodeUri(), &devmodePrefix_}};
  for (auto& p : privates) {
    if (!p.prefix->Empty()) continue;
    CXDString name(p.name);
    for (unsigned n = 0; PrefixDeclared(name.c_str()) && n <= 0xFFFE; ++n) name.Format(u"ns%.4X", n);
    if (FAILED(hr = DeclareNamespace(name.c_str(), p.uri))) throw CXDException(hr);
    p.prefix->Assign(name.c_str());
    p.prefix->Append(u":");
  }
  CXDString own(psfPrefix_.c_str());
  size_t n = own.Length();
  CXDString bare;
  bare.Assign(own.c_str(), n ? n - 1 : 0);
  if (FAILED(hr = SetSelectionNamespaces(document, bare.c_str()))) throw CXDException(hr);
}

HRESULT PrintSchemaDocument::SelectSingleNode(const WCHAR* query, IXMLDOMNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  if (!domDocument_) return E_PENDING;
  if (Empty(query)) return E_INVALIDARG;
  TempBstr q(query);
  HRESULT hr = domDocument_->selectSingleNode(q.b, node);
  if (FAILED(hr)) return hr;
  return *node ? S_OK : S_FALSE;
}

HRESULT PrintSchemaDocument::SelectNodes(const WCHAR* name, IXMLDOMNodeList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  if (Empty(name)) return E_FAIL;
  try {
    CXDString q;
    q.Format(u"//%s%s", psfPrefix_.c_str(), name);
    TempBstr b(q.c_str());
    return domDocument_->selectNodes(b.b, list);
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::RemoveNodeFromParent(IXMLDOMNode* node) {
  if (!node) return E_POINTER;
  ComPtr<IXMLDOMNode> parent;
  HRESULT hr = node->get_parentNode(parent.Out());
  if (FAILED(hr)) return hr;
  if (!parent) return S_FALSE;
  ComPtr<IXMLDOMNode> removed;
  hr = parent->removeChild(node, removed.Out());
  if (FAILED(hr)) return hr;
  return removed ? S_OK : E_FAIL;
}

HRESULT PrintSchemaDocument::GetNodeAttributeText(IXMLDOMNode* node, const WCHAR* name, BSTR* text) {
  if (!node || !text) return E_POINTER;
  *text = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  HRESULT hr = node->get_attributes(attrs.Out());
  if (FAILED(hr)) return hr;
  if (!attrs) return S_FALSE;
  ComPtr<IXMLDOMNode> attr;
  TempBstr n(name);
  hr = attrs->getNamedItem(n.b, attr.Out());
  if (FAILED(hr)) return hr;
  if (!attr) return S_FALSE;
  return attr->get_text(text);
}

HRESULT PrintSchemaDocument::CreateElement(const WCHAR* qname, const WCHAR* uri, IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  if (!qname || !uri) return E_INVALIDARG;
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ELEMENT;
  TempBstr n(qname), u(uri);
  ComPtr<IXMLDOMNode> node;
  HRESULT hr = domDocument_->createNode(type, n.b, u.b, node.Out());
  if (FAILED(hr)) return hr;
  return node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
}

HRESULT PrintSchemaDocument::SetNodeAttribute(IXMLDOMElement* element, const WCHAR* qname, const WCHAR* uri,
                                              const WCHAR* value) {
  if (!element || !qname || !value) return E_INVALIDARG;
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ATTRIBUTE;
  TempBstr n(qname), u(uri);
  ComPtr<IXMLDOMNode> node;
  HRESULT hr = domDocument_->createNode(type, n.b, uri ? u.b : nullptr, node.Out());
  if (FAILED(hr)) return hr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = B(value);
  if (!v.bstrVal) return E_OUTOFMEMORY;
  hr = node->put_nodeValue(v);
  VariantClear(&v);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMAttribute> attr;
  if (FAILED(hr = node->QueryInterface(IID_IXMLDOMAttribute, attr.OutVoid()))) return hr;
  ComPtr<IXMLDOMAttribute> old;
  return element->setAttributeNode(attr.Get(), old.Out());
}

HRESULT PrintSchemaDocument::DeclareNamespace(const WCHAR* prefix, const WCHAR* uri) {
  try {
    CXDString q;
    q.Format(u"//%s:%s", u"psf", rootName_.c_str());
    ComPtr<IXMLDOMNode> root;
    HRESULT hr = SelectSingleNode(q.c_str(), root.Out());
    if (FAILED(hr)) return hr;
    if (!root) return E_FAIL;
    ComPtr<IXMLDOMElement> el;
    if (FAILED(hr = root->QueryInterface(IID_IXMLDOMElement, el.OutVoid()))) return hr;
    CXDString name;
    name.Format(u"xmlns:%s", prefix);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = B(uri);
    TempBstr n(name.c_str());
    hr = el->setAttribute(n.b, v);
    VariantClear(&v);
    return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::LookupNamespacePrefix(const WCHAR* uri, CXDString* prefix) {
  if (!prefix) return E_POINTER;
  try {
    prefix->Free();
    CXDString q;
    q.Format(u"//%s:%s", u"psf", rootName_.c_str());
    ComPtr<IXMLDOMNode> root;
    HRESULT hr = SelectSingleNode(q.c_str(), root.Out());
    if (FAILED(hr)) return hr;
    if (!root) return S_FALSE;
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    if (FAILED(hr = root->get_attributes(attrs.Out())) || !attrs) return FAILED(hr) ? hr : S_FALSE;
    LONG count = 0;
    attrs->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> a;
      if (FAILED(attrs->get_item(i, a.Out())) || !a) continue;
      BstrHolder value, name;
      a->get_text(value.Out());
      if (std::u16string_view(value.c_str()) != std::u16string_view(uri)) continue;
      a->get_nodeName(name.Out());
      std::u16string_view n(name.c_str());
      if (n.substr(0, 6) != u"xmlns:") return E_FAIL;
      CXDString p;
      p.Assign(name.c_str() + 6);
      p.Append(u":");
      *prefix = std::move(p);
      return S_OK;
    }
    return S_FALSE;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

bool PrintSchemaDocument::PrefixDeclared(const WCHAR* prefix) {
  CXDString q;
  q.Format(u"//%s:%s", u"psf", rootName_.c_str());
  ComPtr<IXMLDOMNode> root;
  if (FAILED(SelectSingleNode(q.c_str(), root.Out())) || !root) return false;
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  if (FAILED(root->get_attributes(attrs.Out())) || !attrs) return false;
  CXDString name;
  name.Format(u"xmlns:%s", prefix);
  ComPtr<IXMLDOMNode> a;
  TempBstr b(name.c_str());
  return SUCCEEDED(attrs->getNamedItem(b.b, a.Out())) && a;
}

HRESULT PrintSchemaDocument::GetPrefix(int slot, CXDString* prefix) const {
  if (!prefix) return E_POINTER;
  if (slot < 0 || slot > 4) return E_INVALIDARG;
  const CXDString* slots[] = {&psfPrefix_, &pskPrefix_, &devmodePrefix_, &varnockPrefix_};
  if (slot == 4) return E_FAIL;
  try {
    prefix->Free();
    prefix->Assign(slots[slot]->c_str());
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

HRESULT PrintSchemaDocument::ClassifyNamePrefix(const WCHAR* qname, int* slot) const {
  if (!slot) return E_POINTER;
  if (Empty(qname)) return E_INVALIDARG;
  const CXDString* slots[] = {&psfPrefix_, &pskPrefix_, &devmodePrefix_, &varnockPrefix_};
  std::u16string_view name(qname);
  for (int i = 0; i < 4; ++i) {
    std::u16string_view p(slots[i]->c_str());
    if (name.substr(0, p.size()) == p) {
      *slot = i;
      return S_OK;
    }
  }
  *slot = kSlotKeywords;
  return S_OK;
}

HRESULT PrintSchemaDocument::NewTypedElement(const WCHAR* element, const WCHAR* namePrefix, const WCHAR* name,
                                             const WCHAR* type, const WCHAR* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    CXDString qn, nameText;
    qn.Format(u"%s%s", psfPrefix_.c_str(), element);
    nameText.Format(u"%s%s", namePrefix, name);
    ComPtr<IXMLDOMElement> el;
    HRESULT hr = CreateElement(qn.c_str(), kFrameworkUri, el.Out());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = SetNodeAttribute(el.Get(), u"name", nullptr, nameText.c_str()))) return hr;
    if (type) {
      CXDString vn, tn, tv;
      vn.Format(u"%sValue", psfPrefix_.c_str());
      tn.Format(u"%stype", xsiPrefix_.Empty() ? u"xsi:" : xsiPrefix_.c_str());
      tv.Format(u"%s%s", xsdPrefix_.Empty() ? u"xsd:" : xsdPrefix_.c_str(), type);
      ComPtr<IXMLDOMElement> value;
      if (FAILED(hr = CreateElement(vn.c_str(), kFrameworkUri, value.Out()))) return hr;
      if (FAILED(hr = SetNodeAttribute(value.Get(), tn.c_str(), kXsiUri, tv.c_str()))) return hr;
      TempBstr t(text);
      if (FAILED(hr = value->put_text(t.b))) return hr;
      ComPtr<IXMLDOMNode> appended;
      if (FAILED(hr = el->appendChild(value.Get(), appended.Out()))) return hr;
    }
    *out = el.Detach();
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::CreateScoredProperty(const WCHAR* name, IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  if (Empty(name)) return E_INVALIDARG;
  return NewTypedElement(u"ScoredProperty", devmodePrefix_.c_str(), name, nullptr, nullptr, element);
}

HRESULT PrintSchemaDocument::CreateTypedScoredProperty(const WCHAR* name, const WCHAR* type, const WCHAR* text,
                                                       IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  if (Empty(name) || Empty(type) || Empty(text)) return E_INVALIDARG;
  return NewTypedElement(u"ScoredProperty", devmodePrefix_.c_str(), name, type, text, element);
}

HRESULT PrintSchemaDocument::CreateIntegerScoredProperty(const WCHAR* name, int value, IXMLDOMElement** element) {
  WCHAR buf[16];
  swprintf(buf, 16, u"%i", value);
  return CreateTypedScoredProperty(name, u"integer", buf, element);
}

HRESULT PrintSchemaDocument::GetValueText(const WCHAR* query, BSTR* text) {
  if (!text) return E_POINTER;
  SysFreeString(*text);
  *text = nullptr;
  if (Empty(query)) return E_INVALIDARG;
  try {
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = SelectSingleNode(query, node.Out());
    if (FAILED(hr) || !node) return FAILED(hr) ? hr : S_FALSE;
    CXDString q;
    q.Format(u"%sValue", psfPrefix_.c_str());
    ComPtr<IXMLDOMNode> value;
    TempBstr qb(q.c_str());
    if (FAILED(hr = node->selectSingleNode(qb.b, value.Out()))) return hr;
    if (!value) {
      q.Format(u"%sParameterRef", psfPrefix_.c_str());
      TempBstr rb(q.c_str());
      ComPtr<IXMLDOMNode> ref;
      if (FAILED(hr = node->selectSingleNode(rb.b, ref.Out()))) return hr;
      if (ref) {
        BstrHolder refName;
        GetNodeAttributeText(ref.Get(), u"name", refName.Out());
        ComPtr<IXMLDOMNodeList> inits;
        if (FAILED(hr = SelectNodes(u"ParameterInit", inits.Out()))) return hr;
        LONG count = 0;
        if (inits) inits->get_length(&count);
        for (LONG i = 0; i < count && !value; ++i) {
          ComPtr<IXMLDOMNode> init;
          if (FAILED(inits->get_item(i, init.Out())) || !init) continue;
          BstrHolder n;
          GetNodeAttributeText(init.Get(), u"name", n.Out());
          if (std::u16string_view(n.c_str()) != std::u16string_view(refName.c_str())) continue;
          q.Format(u"%sValue", psfPrefix_.c_str());
          TempBstr vb(q.c_str());
          init->selectSingleNode(vb.b, value.Out());
          if (!value) break;
        }
      }
    }
    if (!value) return S_OK;
    BstrHolder t;
    if (FAILED(hr = value->get_text(t.Out()))) return hr;
    if (!t.Empty()) *text = t.Detach();
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

// ---------------------------------------------------------------------------
// Ticket operations.

HRESULT PTFeature_StripOwnPrefix(const WCHAR* prefix, CXDString* text) {
  if (!text || text->Empty()) return E_INVALIDARG;
  if (Empty(prefix)) return S_OK;
  long at = text->Find(prefix);
  if (at < 0) return S_OK;
  std::u16string s(text->c_str());
  s.erase(static_cast<size_t>(at), Len(prefix));
  text->Free();
  text->Assign(s.c_str());
  return S_OK;
}

HRESULT StripQNamePrefix(CXDString* text) {
  if (!text || text->Empty()) return E_INVALIDARG;
  std::u16string s(text->c_str());
  size_t colon = s.find(u':');
  if (colon == std::u16string::npos) return S_OK;
  text->Free();
  text->Assign(s.c_str() + colon + 1);
  return S_OK;
}

HRESULT PrintSchemaDocument::ReadOptionNode(const WCHAR* query, bool nameOnly, CXDString* option) {
  ComPtr<IXMLDOMNode> node;
  HRESULT hr = SelectSingleNode(query, node.Out());
  if (FAILED(hr)) return hr;
  if (!node) return E_ELEMENT_NOT_FOUND;
  BstrHolder name;
  if (FAILED(hr = GetNodeAttributeText(node.Get(), u"name", name.Out()))) return hr;
  if (hr == S_FALSE) {
    if (nameOnly) return E_ELEMENT_NOT_FOUND;
    if (FAILED(hr = node->get_text(name.Out()))) return hr;
  }
  if (name.Empty()) return E_ELEMENT_NOT_FOUND;
  option->Free();
  option->Assign(name.c_str());
  return S_OK;
}

HRESULT PrintSchemaDocument::GetOptionName(const WCHAR* feature, CXDString* option) {
  if (!option) return E_POINTER;
  if (Empty(feature)) return E_INVALIDARG;
  try {
    PTXPathQuery q(psfPrefix_.c_str());
    HRESULT hr = q.AddFeature(devmodePrefix_.c_str(), feature);
    if (SUCCEEDED(hr)) hr = q.AddOptionValue(devmodePrefix_.c_str());
    if (SUCCEEDED(hr)) hr = ReadOptionNode(q.Text(), false, option);
    if (FAILED(hr)) return hr;
    return PTFeature_StripOwnPrefix(devmodePrefix_.c_str(), option);
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::GetKeywordOptionName(const WCHAR* feature, CXDString* option) {
  if (!option) return E_POINTER;
  if (Empty(feature)) return E_INVALIDARG;
  try {
    PTXPathQuery q(psfPrefix_.c_str());
    HRESULT hr = q.AddFeature(pskPrefix_.c_str(), feature);
    if (SUCCEEDED(hr)) hr = q.AddOptionValue(u"");
    if (SUCCEEDED(hr)) hr = ReadOptionNode(q.Text(), false, option);
    if (FAILED(hr)) return hr;
    return StripQNamePrefix(option);
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::GetSubFeatureOptionName(const WCHAR* feature, const WCHAR* sub, CXDString* option) {
  if (!option) return E_POINTER;
  if (Empty(feature) || Empty(sub)) return E_INVALIDARG;
  try {
    PTXPathQuery q(psfPrefix_.c_str());
    HRESULT hr = q.AddFeature(devmodePrefix_.c_str(), feature);
    if (SUCCEEDED(hr)) hr = q.AddFeature(devmodePrefix_.c_str(), sub);
    if (SUCCEEDED(hr)) hr = q.AddOptionValue(devmodePrefix_.c_str());
    if (SUCCEEDED(hr)) hr = ReadOptionNode(q.Text(), true, option);
    if (FAILED(hr)) return hr;
    return PTFeature_StripOwnPrefix(devmodePrefix_.c_str(), option);
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::GetScoredPropertyValue(const WCHAR* feature, const WCHAR* property, CXDString* value) {
  if (!value) return E_POINTER;
  if (Empty(feature) || Empty(property)) return E_INVALIDARG;
  try {
    PTXPathQuery q(psfPrefix_.c_str());
    HRESULT hr = q.AddFeature(devmodePrefix_.c_str(), feature);
    if (SUCCEEDED(hr)) hr = q.AddScoredProperty(devmodePrefix_.c_str(), property);
    if (FAILED(hr)) return hr;
    BstrHolder text;
    hr = GetValueText(q.Text(), text.Out());
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return E_ELEMENT_NOT_FOUND;
    value->Free();
    if (!text.Empty()) value->Assign(text.c_str());
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::GetScoredPropertyInt(const WCHAR* feature, const WCHAR* property, int* value) {
  if (!value) return E_POINTER;
  CXDString text;
  HRESULT hr = GetScoredPropertyValue(feature, property, &text);
  if (FAILED(hr)) return hr;
  *value = static_cast<int>(wcstol(text.c_str(), nullptr, 10));
  return hr;
}

HRESULT PrintSchemaDocument::FindPropertyValue(const WCHAR* name, CXDString* value) {
  try {
    PTXPathQuery q(psfPrefix_.c_str());
    HRESULT hr = q.AddProperty(devmodePrefix_.c_str(), name);
    if (FAILED(hr)) return hr;
    BstrHolder text;
    hr = GetValueText(q.Text(), text.Out());
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return E_ELEMENT_NOT_FOUND;
    value->Free();
    if (!text.Empty()) value->Assign(text.c_str());
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::GetPropertyValue(const WCHAR* name, CXDString* value) {
  if (!value) return E_POINTER;
  if (Empty(name)) return E_INVALIDARG;
  return FindPropertyValue(name, value);
}

HRESULT PrintSchemaDocument::RemoveEverySelected(const WCHAR* query) {
  if (!domDocument_) return E_PENDING;
  if (Empty(query)) return E_INVALIDARG;
  // One query collects the nodes, in document order; the document is not
  // searched again for each removal. A node inside one removed before it
  // goes with that one; taking it out of its detached parent changes nothing.
  TempBstr q(query);
  ComPtr<IXMLDOMNodeList> list;
  HRESULT hr = domDocument_->selectNodes(q.b, list.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (list && FAILED(hr = list->get_length(&count))) return hr;
  bool removed = false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> node;
    if (FAILED(hr = list->get_item(i, node.Out()))) return hr;
    if (!node) continue;
    if (FAILED(hr = RemoveNodeFromParent(node.Get()))) return hr;
    if (hr == S_OK) removed = true;
  }
  return removed ? S_OK : S_FALSE;
}

HRESULT PrintSchemaDocument::RemoveFeature(const WCHAR* prefix, const WCHAR* feature) {
  if (Empty(feature)) return E_INVALIDARG;
  try {
    PTXPathQuery q(psfPrefix_.c_str());
    HRESULT hr = q.AddFeature(prefix, feature);
    if (FAILED(hr)) return hr;
    hr = RemoveEverySelected(q.Text());
    return FAILED(hr) ? hr : S_FALSE;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT PrintSchemaDocument::RemoveParameterInit(const WCHAR* name) {
  PTXPathQuery q(psfPrefix_.c_str());
  HRESULT hr = q.AddParameterInit(pskPrefix_.c_str(), name);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> node;
  hr = SelectSingleNode(q.Text(), node.Out());
  if (FAILED(hr) || !node) return FAILED(hr) ? hr : S_FALSE;
  return RemoveNodeFromParent(node.Get());
}

HRESULT PrintSchemaDocument::RemoveByNamePrefix(const WCHAR* element, const WCHAR* prefix) {
  try {
    PTXPathQuery q(psfPrefix_.c_str());
    HRESULT hr = q.AddPrefixMatch(element, prefix);
    if (FAILED(hr)) return hr;
    return RemoveEverySelected(q.Text());
  } catch (const CXDException& e) {
    return e.hr;
  }
}

static HRESULT AppendTo(IXMLDOMElement* parent, IXMLDOMElement* child) {
  ComPtr<IXMLDOMNode> out;
  return parent->appendChild(child, out.Out());
}

HRESULT PrintSchemaDocument::NewPrivateFeature(const WCHAR* feature, const WCHAR* option, IXMLDOMElement** f,
                                               IXMLDOMElement** o) {
  if (!f || !o) return E_POINTER;
  *f = *o = nullptr;
  ComPtr<IXMLDOMElement> fe, op;
  HRESULT hr = NewTypedElement(u"Feature", devmodePrefix_.c_str(), feature, nullptr, nullptr, fe.Out());
  if (SUCCEEDED(hr)) hr = NewTypedElement(u"Option", devmodePrefix_.c_str(), option, nullptr, nullptr, op.Out());
  if (SUCCEEDED(hr)) hr = AppendTo(fe.Get(), op.Get());
  if (FAILED(hr)) return hr;
  *f = fe.Detach();
  *o = op.Detach();
  return S_OK;
}

HRESULT PrintSchemaDocument::NewVarnockFeature(const WCHAR* feature, const WCHAR* option, IXMLDOMElement** f,
                                               IXMLDOMElement** o) {
  if (!f || !o) return E_POINTER;
  *f = *o = nullptr;
  ComPtr<IXMLDOMElement> fe, op;
  HRESULT hr = NewTypedElement(u"Feature", varnockPrefix_.c_str(), feature, nullptr, nullptr, fe.Out());
  if (SUCCEEDED(hr)) hr = NewTypedElement(u"Option", varnockPrefix_.c_str(), option, nullptr, nullptr, op.Out());
  if (SUCCEEDED(hr)) hr = AppendTo(fe.Get(), op.Get());
  if (FAILED(hr)) return hr;
  *f = fe.Detach();
  *o = op.Detach();
  return S_OK;
}

HRESULT PrintSchemaDocument::NewKeywordFeature(const WCHAR* feature, const WCHAR* option, int slot,
                                               IXMLDOMElement** f, IXMLDOMElement** o) {
  if (!f || !o) return E_POINTER;
  *f = *o = nullptr;
  CXDString optionPrefix;
  HRESULT hr = GetPrefix(slot, &optionPrefix);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMElement> fe, op;
  hr = NewTypedElement(u"Feature", pskPrefix_.c_str(), feature, nullptr, nullptr, fe.Out());
  if (SUCCEEDED(hr)) hr = NewTypedElement(u"Option", optionPrefix.c_str(), option, nullptr, nullptr, op.Out());
  if (SUCCEEDED(hr)) hr = AppendTo(fe.Get(), op.Get());
  if (FAILED(hr)) return hr;
  *f = fe.Detach();
  *o = op.Detach();
  return S_OK;
}

HRESULT PrintSchemaDocument::NewScoredProperty(const WCHAR* name, IXMLDOMElement** element) {
  return NewTypedElement(u"ScoredProperty", pskPrefix_.c_str(), name, nullptr, nullptr, element);
}

HRESULT PrintSchemaDocument::NewTypedScoredProperty(const WCHAR* name, const WCHAR* type, const WCHAR* text,
                                                    IXMLDOMElement** element) {
  return NewTypedElement(u"ScoredProperty", pskPrefix_.c_str(), name, type, text, element);
}

HRESULT PrintSchemaDocument::NewIntegerScoredProperty(const WCHAR* name, int value, IXMLDOMElement** element) {
  WCHAR buf[16];
  swprintf(buf, 16, u"%i", value);
  return NewTypedScoredProperty(name, u"integer", buf, element);
}

HRESULT PrintSchemaDocument::NewParameterRef(const WCHAR* name, IXMLDOMElement** element) {
  return NewTypedElement(u"ParameterRef", pskPrefix_.c_str(), name, nullptr, nullptr, element);
}

HRESULT PrintSchemaDocument::NewParameterInit(const WCHAR* name, const WCHAR* type, const WCHAR* text,
                                              IXMLDOMElement** element) {
  return NewTypedElement(u"ParameterInit", pskPrefix_.c_str(), name, type, text, element);
}

HRESULT PrintSchemaDocument::NewIntegerParameterInit(const WCHAR* name, int value, IXMLDOMElement** element) {
  WCHAR buf[16];
  swprintf(buf, 16, u"%i", value);
  return NewParameterInit(name, u"integer", buf, element);
}

HRESULT PrintSchemaDocument::NewKeywordProperty(const WCHAR* name, const WCHAR* type, const WCHAR* text,
                                                IXMLDOMElement** element) {
  return NewTypedElement(u"Property", pskPrefix_.c_str(), name, type, text, element);
}

HRESULT PrintSchemaDocument::AppendChildAt(const WCHAR* root, IXMLDOMNode* node) {
  if (!node) return E_POINTER;
  try {
    CXDString q;
    q.Format(u"//%s%s", psfPrefix_.c_str(), root);
    ComPtr<IXMLDOMNode> parent;
    HRESULT hr = SelectSingleNode(q.c_str(), parent.Out());
    if (FAILED(hr)) return hr;
    if (!parent) return E_FAIL;
    ComPtr<IXMLDOMNode> out;
    return parent->appendChild(node, out.Out());
  } catch (const CXDException& e) {
    return e.hr;
  }
}

}  // namespace xpsfw
