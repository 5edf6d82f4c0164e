/*
 * Wraps an XML DOM document that holds a print ticket or print capabilities, so that callers can
 * find, build, append, rename and remove its elements. Construction sets XPath as the query
 * language and reads the namespace prefixes declared on the root; they are held with their colon,
 * and queries and builders put them straight in front of local names. The builders return elements
 * that are not yet in the tree; AppendToRoot, for one, puts them there. Element and type names are
 * kept as shared strings owned by the wrapper, beside the prefixes and the remembered root
 * elements. Results are HRESULTs, where S_FALSE mostly means that nothing was found or that a walk
 * reached its end, so test for S_OK or for FAILED with care.
 */
#include "print_schema_document.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "com_ref.h"
#include "print_schema_ns.h"
#include "pt_xpath_query.h"

namespace zemra::ptprov {
namespace {

// A null pointer counts as an empty text, so prefixes that were never set can be joined and
// compared without a check. The length runs to the first null character, not to the BSTR's stored
// length.
std::u16string_view View(const WCHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }
bool Empty(const WCHAR* s) { return !s || !*s; }

// The variant takes the pointer itself, not a copy: after VariantClear the string is gone. Whoever
// keeps ownership of the string must not clear the variant.
VARIANT BstrVariant(BSTR b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b;
  return v;
}

// The value is handed to a variant, and VariantClear frees it whether or not the property was
// accepted. If either allocation fails the value is freed directly; SysFreeString accepts null.
HRESULT SetDocProperty(IXMLDOMDocument2* doc, const WCHAR* name, const std::u16string& value) {
  Bstr n(name);
  BSTR b = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  if (!n.Get() || !b) {
    SysFreeString(b);
    return E_OUTOFMEMORY;
  }
  VARIANT v = BstrVariant(b);
  HRESULT hr = doc->setProperty(n.Get(), v);
  VariantClear(&v);
  return hr;
}

// Takes the prefix without its colon, unlike the held prefixes: "psf" gives an xmlns:psf
// declaration of the framework namespace.
std::u16string SelectionNamespaces(std::u16string_view prefix) {
  return u"xmlns:" + std::u16string(prefix) + u"='" + std::u16string(kPrintSchemaFrameworkNamespace) + u"'";
}

// The text of a node's value (attributes, text nodes) as a wide string.
bool NodeValueText(IXMLDOMNode* node, std::u16string* out) {
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = node->get_nodeValue(&v);
  // S_FALSE is not enough here: the DOM answers it with an empty variant for nodes that have no
  // value, such as elements.
  bool ok = hr == S_OK && v.vt == VT_BSTR;
  if (ok) *out = View(v.bstrVal);
  VariantClear(&v);
  return ok;
}

bool NodeNameText(IXMLDOMNode* node, std::u16string* out) {
  Bstr name;
  if (node->get_nodeName(name.Out()) != S_OK) return false;
  *out = name.Text();
  return true;
}

// Frees *out and stores a copy of `text` (null for a null text).
HRESULT CopyOut(const WCHAR* text, BSTR* out) {
  // The copy is made before the old string is freed, so a failure leaves *out as it was. On entry
  // *out must be null or a valid BSTR.
  if (!out) return E_POINTER;
  BSTR copy = nullptr;
  if (text) {
    copy = SysAllocString(text);
    if (!copy) return E_OUTOFMEMORY;
  }
  SysFreeString(*out);
  *out = copy;
  return S_OK;
}

// Whether `text` begins with `part`.
bool SameText(const char16_t* text, std::u16string_view part) {
  // There is no bounds check: the caller must already know that `text` holds at least part.size()
  // characters. The test for an empty part keeps a null data pointer away from memcmp.
  return part.empty() || std::memcmp(text, part.data(), part.size() * sizeof(char16_t)) == 0;
}

BSTR NewBstr(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

HRESULT GetNodeAttributeText(IXMLDOMNode* node, const WCHAR* attribute, BSTR* out) {
  // S_OK means *out holds a string. A node without an attribute map, such as a text node, gives
  // S_FALSE, and so does an attribute that is not there; *out then keeps its old value. Callers
  // therefore compare with S_OK and not with SUCCEEDED.
  if (!node || !out) return E_POINTER;
  if (Empty(attribute)) return E_INVALIDARG;
  ComRef<IXMLDOMNamedNodeMap> attrs;
  HRESULT hr = node->get_attributes(attrs.Out());
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  Bstr name(attribute);
  if (!name.Get()) return E_OUTOFMEMORY;
  ComRef<IXMLDOMNode> item;
  hr = attrs->getNamedItem(name.Get(), item.Out());
  if (hr != S_OK) return hr;
  Bstr text;
  hr = item->get_text(text.Out());
  if (FAILED(hr)) return hr;
  SysFreeString(*out);
  *out = text.Detach();
  // An attribute may be present and have a null text; it is turned into an empty string so that
  // S_OK never comes with a null pointer.
  if (!*out) *out = SysAllocString(u"");
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A node without a parent gives S_FALSE, which callers that test FAILED pass over. The reference
// that removeChild returns is dropped here, but the caller's own reference keeps the node alive.
HRESULT RemoveNodeFromParent(IXMLDOMNode* node) {
  if (!node) return E_POINTER;
  ComRef<IXMLDOMNode> parent;
  HRESULT hr = node->get_parentNode(parent.Out());
  if (FAILED(hr)) return hr;
  if (!parent) return S_FALSE;
  ComRef<IXMLDOMNode> removed;
  hr = parent->removeChild(node, removed.Out());
  if (FAILED(hr)) return hr;
  return removed ? S_OK : E_FAIL;
}

// Converts in two passes, the first only to learn the length. Null comes back for a null text and
// for any failure, while an empty text gives an empty BSTR, so the caller can tell the two apart.
// It must free the result.
BSTR AnsiToBstr(const char* text) {
  if (!text) return nullptr;
  int len = static_cast<int>(std::strlen(text));
  if (len == 0) return SysAllocString(u"");
  int n = MultiByteToWideChar(CP_ACP, 0, text, len, nullptr, 0);
  if (n <= 0) return nullptr;
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (!b) return nullptr;
  if (MultiByteToWideChar(CP_ACP, 0, text, len, b, n) != n) {
    SysFreeString(b);
    return nullptr;
  }
  // The length was passed without the terminator, so the conversion writes none. The BSTR has room
  // for n + 1 characters, which makes index n the terminator's place.
  b[n] = 0;
  return b;
}

// The list owns one reference to each element that is not null and gives it up here.
void ElementList::Clear() {
  for (IXMLDOMElement* e : items_)
    if (e) e->Release();
  items_.clear();
}

// The references change owner without an AddRef. As the list was just cleared, the swap leaves the
// caller's vector empty, and the caller must not release the elements afterwards.
void ElementList::Take(std::vector<IXMLDOMElement*>* items) {
  Clear();
  items_.swap(*items);
}

// ---------------------------------------------------------------------------
// Construction

PrintSchemaDocument::PrintSchemaDocument(const WCHAR* rootName, IXMLDOMDocument2* document)
    : document_(document), frameworkNamespace_(kPrintSchemaFrameworkNamespace) {
  // The reference is taken before anything can throw, because FreeAll in the catch block releases
  // it.
  if (document_) document_->AddRef();
  rootName_ = SysAllocString(rootName ? rootName : u"");
  try {
    if (!document_) throw CXDException(E_PENDING);
    if (!rootName_) throw CXDException(E_OUTOFMEMORY);
    HRESULT hr = SetDocProperty(document_, u"SelectionLanguage", u"XPath");
    if (FAILED(hr)) throw CXDException(hr);
    // The root must be found before the document's own prefix can be read, and that query needs
    // some mapped prefix; "psf" serves until the document's own takes over below.
    hr = SetDocProperty(document_, u"SelectionNamespaces", SelectionNamespaces(u"psf"));
    if (FAILED(hr)) throw CXDException(hr);
    const WCHAR* publicNs[] = {kPrintSchemaFrameworkNamespace, kPrintSchemaKeywordsNamespace,
                               kXmlSchemaInstanceNamespace, kXmlSchemaNamespace};
    BSTR* publicPrefix[] = {&frameworkPrefix_, &keywordsPrefix_, &schemaInstancePrefix_, &schemaPrefix_};
    for (int i = 0; i < 4; ++i) {
      hr = GetNamespacePrefix(publicNs[i], publicPrefix[i]);
      // A default-namespace declaration names no prefix: the framework's
      // elements are then written without one, and a namespace needed in
      // values is declared under a prefix of its own before writing.
      if (hr == E_FAIL) continue;
      // S_FALSE, which stands for a namespace the root does not declare or for a missing root, is
      // no failure and leaves this prefix unset.
      if (FAILED(hr)) throw CXDException(hr);
    }
    // A Devmode declaration that cannot be read (a default-namespace
    // declaration, for one) leaves the fallback prefix.
    if (FAILED(GetNamespacePrefix(kDevmodeNamespace, &devmodePrefix_))) {
      SysFreeString(devmodePrefix_);
      devmodePrefix_ = SysAllocString(u"ns0000:");
      if (!devmodePrefix_) throw CXDException(E_OUTOFMEMORY);
    }
    // Queries from now on use the document's own framework prefix.
    std::u16string own(Text(frameworkPrefix_));
    // The held prefix ends in a colon but the selection mapping wants it bare: "psf:" has its
    // colon at index 3 and becomes "psf". Without a colon there is no prefix, and the earlier
    // mapping stays.
    size_t colon = own.find(u':');
    if (colon != std::u16string::npos) {
      own.erase(colon, 1);
      // selectionPrefix_ changes only after the document has accepted the mapping; otherwise
      // SelectRoot would build queries with a prefix the document cannot resolve.
      if (!own.empty() && SUCCEEDED(SetDocProperty(document_, u"SelectionNamespaces", SelectionNamespaces(own))))
        selectionPrefix_ = own;
    }
    if (FAILED(GetNamespacePrefix(kVarnockNamespace, &varnockPrefix_))) {
      SysFreeString(varnockPrefix_);
      varnockPrefix_ = SysAllocString(u"qz:");
      if (!varnockPrefix_) throw CXDException(E_OUTOFMEMORY);
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the strings and the
    // document reference are given back here.
    FreeAll();
    throw;
  }
}

PrintSchemaDocument::~PrintSchemaDocument() { FreeAll(); }

// Pointers are set to null as they are freed, so a second run does no harm. The lookup places are
// emptied together with interned_, because they point at its entries and strings.
void PrintSchemaDocument::FreeAll() {
  for (BSTR* b : {&rootName_, &schemaPrefix_, &schemaInstancePrefix_, &frameworkPrefix_, &keywordsPrefix_,
                  &devmodePrefix_, &varnockPrefix_}) {
    SysFreeString(*b);
    *b = nullptr;
  }
  appendRoot_[0].Reset();
  appendRoot_[1].Reset();
  for (auto& [text, made] : interned_) SysFreeString(made);
  interned_.clear();
  for (InternedPlace& p : places_) p = InternedPlace();
  if (document_) document_->Release();
  document_ = nullptr;
}

// ---------------------------------------------------------------------------
// Lookups

HRESULT PrintSchemaDocument::SelectSingleNode(const WCHAR* query, IXMLDOMNode** out) {
  // When nothing matches, selectSingleNode answers S_FALSE and that is passed on. Callers must
  // compare with S_OK before they use the node.
  if (!out) return E_POINTER;
  if (!document_) return E_PENDING;
  if (Empty(query)) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  Bstr q(query);
  if (!q.Get()) return E_OUTOFMEMORY;
  return document_->selectSingleNode(q.Get(), out);
}

// Compares the base name and the namespace URI, not the prefix as written, so it recognises the
// root under whatever prefix the document declares, or under none. *out is set only on a match.
bool PrintSchemaDocument::DocumentElementIs(const WCHAR* localName, IXMLDOMElement** out) {
  ComRef<IXMLDOMElement> root;
  if (document_->get_documentElement(root.Out()) != S_OK || !root) return false;
  Bstr name, uri;
  if (root->get_baseName(name.Out()) != S_OK || View(name.Get()) != View(localName) ||
      root->get_namespaceURI(uri.Out()) != S_OK || !frameworkNamespace_.Get() ||
      std::u16string_view(uri.Text(), SysStringLen(uri.Get())) !=
          std::u16string_view(frameworkNamespace_.Get(), SysStringLen(frameworkNamespace_.Get())))
    return false;
  *out = root.Detach();
  return true;
}

HRESULT PrintSchemaDocument::SelectRoot(IXMLDOMElement** out) {
  if (!document_) return E_PENDING;
  // The document element comes first in document order: when it is the
  // root sought, the query would answer it. This spares a walk of the whole
  // document.
  if (DocumentElementIs(Text(rootName_), out)) return S_OK;
  // With the prefix "psf" and the root name "PrintTicket" the query is "//psf:PrintTicket". It
  // uses selectionPrefix_ and not frameworkPrefix_, because the constructor gets here while
  // frameworkPrefix_ is still unknown.
  std::u16string query = u"//" + selectionPrefix_ + u":" + std::u16string(Text(rootName_));
  ComRef<IXMLDOMNode> root;
  HRESULT hr = SelectSingleNode(query.c_str(), root.Out());
  if (hr != S_OK) return hr;
  ComRef<IXMLDOMElement> element;
  hr = root.As(IID_IXMLDOMElement, &element);
  if (FAILED(hr)) return hr;
  *out = element.Detach();
  return S_OK;
}

// Searches only the root's own attributes for one whose value is the namespace; a declaration
// further down the tree is not seen. S_FALSE means not declared, E_FAIL means declared without a
// prefix. In either case *out is left alone.
HRESULT PrintSchemaDocument::GetNamespacePrefix(const WCHAR* ns, BSTR* out) {
  if (!out) return E_POINTER;
  if (Empty(ns)) return E_INVALIDARG;
  ComRef<IXMLDOMElement> root;
  HRESULT hr = SelectRoot(root.Out());
  if (hr != S_OK) return hr;
  ComRef<IXMLDOMNamedNodeMap> attrs;
  hr = root->get_attributes(attrs.Out());
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  // Rewinds the map so that nextNode starts with the first attribute.
  attrs->reset();
  ComRef<IXMLDOMNode> attr;
  std::u16string value;
  for (;;) {
    hr = attrs->nextNode(attr.Out());
    if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    if (NodeValueText(attr.Get(), &value) && value == View(ns)) break;
  }
  std::u16string name;
  if (!NodeNameText(attr.Get(), &name)) return E_FAIL;
  // Only "xmlns:p" names a prefix; a default-namespace declaration fails.
  if (name.size() <= 6 || name.compare(0, 6, u"xmlns:") != 0) return E_FAIL;
  // "xmlns:" is 6 characters long: from "xmlns:psk" the rest is "psk", and the result is "psk:".
  // The colon is part of every prefix handed out, so users join prefix and name directly.
  BSTR prefix = NewBstr(name.substr(6) + u":");
  if (!prefix) return E_OUTOFMEMORY;
  SysFreeString(*out);
  *out = prefix;
  return S_OK;
}

HRESULT PrintSchemaDocument::GetKeywordsPrefix(BSTR* out) { return CopyOut(keywordsPrefix_, out); }
HRESULT PrintSchemaDocument::GetDevmodePrefix(BSTR* out) { return CopyOut(devmodePrefix_, out); }

HRESULT PrintSchemaDocument::GetFeatureContainer(IXMLDOMElement** out, BOOL ticket) {
  if (!out) return E_POINTER;
  ComRef<IXMLDOMNode> node;
  HRESULT hr = E_FAIL;
  {
    // The private page feature is tried first. Any outcome other than S_OK, a failed query
    // included, falls back to the root element.
    PTXPathQuery query(Text(frameworkPrefix_));
    Bstr text;
    if (SUCCEEDED(query.AddFeature(Text(devmodePrefix_), u"PageQZdm")) && SUCCEEDED(query.GetQuery(text.Out())))
      hr = SelectSingleNode(text.Text(), node.Out());
  }
  if (hr != S_OK) {
    // The query has no leading slashes, so it is taken relative to the document and matches just
    // its top element, for example "psf:PrintTicket". If that is missing too, S_FALSE goes back
    // and *out is not set.
    std::u16string root = std::u16string(Text(frameworkPrefix_)) + (ticket ? u"PrintTicket" : u"PrintCapabilities");
    hr = SelectSingleNode(root.c_str(), node.Out());
    if (hr != S_OK) return hr;
  }
  ComRef<IXMLDOMElement> element;
  hr = node.As(IID_IXMLDOMElement, &element);
  if (FAILED(hr)) return hr;
  *out = element.Detach();
  return S_OK;
}

HRESULT PrintSchemaDocument::SelectNamedNodes(const WCHAR* ns, const WCHAR* name, const WCHAR* elementName,
                                              IXMLDOMNodeList** out) {
  // *out must be null on entry, since the failure path releases whatever it holds. A namespace the
  // root does not declare gives S_FALSE before any query runs, again without a list.
  if (Empty(ns) || Empty(name) || Empty(elementName) || !out) return E_INVALIDARG;
  Bstr prefix;
  HRESULT hr = GetNamespacePrefix(ns, prefix.Out());
  if (hr != S_OK) return hr;
  std::u16string full = std::u16string(prefix.Text()) + std::u16string(name);
  PTXPathQuery query(Text(frameworkPrefix_));
  Bstr text;
  hr = query.AddNamedElement(elementName, full.c_str());
  if (SUCCEEDED(hr)) hr = query.GetQuery(text.Out());
  if (SUCCEEDED(hr)) hr = document_->selectNodes(text.Get(), out);
  // Puts the list at its start, so the caller's first nextNode gives the first match.
  if (SUCCEEDED(hr) && *out) hr = (*out)->reset();
  if (FAILED(hr)) {
    if (*out) (*out)->Release();
    *out = nullptr;
  }
  return hr;
}

// ---------------------------------------------------------------------------
// Element builders

BSTR PrintSchemaDocument::Interned(std::u16string_view head, std::u16string_view tail) {
  // The callers pass the same few texts (literals and this wrapper's
  // prefixes) again and again: a text seen at the same place is checked
  // against its entry alone.
  const size_t slot = ((reinterpret_cast<uintptr_t>(head.data()) >> 1) * 31 +
                       (reinterpret_cast<uintptr_t>(tail.data()) >> 1)) %
                      std::size(places_);
  // The slot is worked out from the addresses of the two texts, halved because a two-byte
  // character sits at an even address. Two pairs that share a slot merely displace each other
  // here; their strings stay in interned_.
  InternedPlace& p = places_[slot];
  // Equal addresses do not prove equal text: a prefix can be freed and its memory used again for
  // another. The contents are therefore compared too, and the total length comes first because
  // SameText does not check bounds.
  if (p.head == head.data() && p.tail == tail.data() && p.text && p.text->size() == head.size() + tail.size() &&
      SameText(p.text->data(), head) && SameText(p.text->data() + head.size(), tail))
    return p.made;
  BSTR made = InternedByText(head, tail);
  if (made) {
    p.head = head.data();
    p.tail = tail.data();
    // The slot keeps a pointer to the entry's own text, so interned_ must not move its entries
    // when it grows.
    for (const auto& entry : interned_)
      if (entry.second == made) p.text = &entry.first;
    p.made = made;
  }
  return made;
}

// Finds or makes the one BSTR for head followed by tail, such as "psf:" and "Feature" for
// "psf:Feature". The wrapper owns the result until FreeAll; callers must not free it. Null means
// out of memory.
BSTR PrintSchemaDocument::InternedByText(std::u16string_view head, std::u16string_view tail) {
  for (const auto& [text, made] : interned_) {
    // The length test comes first, so that head.size() is a valid position in the entry for the
    // second compare.
    if (text.size() == head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
        text.compare(head.size(), tail.size(), tail) == 0)
      return made;
  }
  std::u16string q;
  q.reserve(head.size() + tail.size());
  q.append(head).append(tail);
  BSTR made = SysAllocStringLen(q.data(), static_cast<UINT>(q.size()));
  if (!made) return nullptr;
  try {
    interned_.emplace_back(std::move(q), made);
  } catch (...) {
    // Adding the entry can throw, and until it is added nothing else owns the string.
    SysFreeString(made);
    throw;
  }
  return made;
}

// The tag name is the framework prefix plus the local name, "psf:Feature" for instance; without a
// prefix it is just "Feature", but the element still gets the framework namespace. It belongs to
// the document yet has no parent until someone appends it.
HRESULT PrintSchemaDocument::CreateElement(const WCHAR* localName, IXMLDOMElement** out) {
  if (!document_) return E_PENDING;
  BSTR name = Interned(View(Text(frameworkPrefix_)), View(localName));
  if (!name) return E_OUTOFMEMORY;
  if (!frameworkNamespace_.Get()) return E_OUTOFMEMORY;
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ELEMENT;
  ComRef<IXMLDOMNode> node;
  HRESULT hr = document_->createNode(type, name, frameworkNamespace_.Get(), node.Out());
  if (FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  ComRef<IXMLDOMElement> element;
  hr = node.As(IID_IXMLDOMElement, &element);
  if (FAILED(hr)) return hr;
  *out = element.Detach();
  return S_OK;
}

HRESULT PrintSchemaDocument::SetNodeAttribute(IXMLDOMElement* element, const WCHAR* name, const WCHAR* ns,
                                              const WCHAR* value) {
  // An empty value is allowed, a null one is not.
  if (!element || Empty(name) || !value) return E_INVALIDARG;
  Bstr n(name);
  if (!ns && View(name).find(u':') == std::u16string_view::npos) {
    // A plain attribute of no namespace is set in place, without an
    // attribute node of its own (the same attribute, at a fraction of the
    // cost); declarations and prefixed names take the node's way.
    BSTR v = SysAllocString(value);
    if (!n.Get() || !v) {
      SysFreeString(v);
      return E_OUTOFMEMORY;
    }
    VARIANT val = BstrVariant(v);
    const HRESULT hr = element->setAttribute(n.Get(), val);
    VariantClear(&val);
    return hr;
  }
  Bstr uri(ns);
  Bstr v(value);
  // A null namespace is legitimate and leads to a null uri, so a missing uri counts as out of
  // memory only when a namespace was given.
  if (!n.Get() || (ns && !uri.Get()) || !v.Get()) return E_OUTOFMEMORY;
  return SetAttributeNode(element, n.Get(), uri.Get(), v.Get());
}

// Frees none of the strings it receives, which is why CreateTypedValue can pass interned ones.
HRESULT PrintSchemaDocument::SetAttributeNode(IXMLDOMElement* element, BSTR name, BSTR ns, BSTR value) {
  VARIANT type;
  VariantInit(&type);
  type.vt = VT_I4;
  type.lVal = NODE_ATTRIBUTE;
  ComRef<IXMLDOMNode> node;
  HRESULT hr = document_->createNode(type, name, ns, node.Out());
  if (SUCCEEDED(hr) && !node) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = node->put_nodeValue(BstrVariant(value));  // the value stays the caller's
  if (FAILED(hr)) return hr;
  ComRef<IXMLDOMAttribute> attr;
  hr = node.As(IID_IXMLDOMAttribute, &attr);
  if (FAILED(hr)) return hr;
  ComRef<IXMLDOMAttribute> old;
  // An attribute of the same name is replaced and comes back in `old`, which drops it; setting a
  // name twice does not leave two attributes.
  return element->setAttributeNode(attr.Get(), old.Out());
}

HRESULT PrintSchemaDocument::CreateNamedElement(const WCHAR* localName, const WCHAR* name, IXMLDOMElement** out) {
  ComRef<IXMLDOMElement> element;
  HRESULT hr = CreateElement(localName, element.Out());
  if (FAILED(hr)) return hr;
  // An empty name makes an element without a "name" attribute, which CreateOption relies on.
  if (!Empty(name)) {
    // The plain attribute "name", its value made straight into its BSTR.
    const std::u16string_view prefix = View(Text(devmodePrefix_)), local = View(name);
    BSTR attribute = Interned(u"name", {});
    // Room for both parts: "ns0000:" and "PageQZdm" take 7 + 8 = 15 characters.
    BSTR v = SysAllocStringLen(nullptr, static_cast<UINT>(prefix.size() + local.size()));
    if (!attribute || !v) {
      // Only the value is freed; `attribute` is interned and stays with the wrapper.
      SysFreeString(v);
      return E_OUTOFMEMORY;
    }
    std::memcpy(v, prefix.data(), prefix.size() * sizeof(WCHAR));
    std::memcpy(v + prefix.size(), local.data(), local.size() * sizeof(WCHAR));
    VARIANT val = BstrVariant(v);
    hr = element->setAttribute(attribute, val);
    VariantClear(&val);
    if (FAILED(hr)) return hr;
  }
  *out = element.Detach();
  return S_OK;
}

// As in the builders below, *out is overwritten without a release, so it must not hold a reference
// on entry.
HRESULT PrintSchemaDocument::CreateFeature(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  return CreateNamedElement(u"Feature", name, out);
}

HRESULT PrintSchemaDocument::CreateOption(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return CreateNamedElement(u"Option", name, out);  // no name: no "name" attribute
}

HRESULT PrintSchemaDocument::CreateParameterRef(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  return CreateNamedElement(u"ParameterRef", name, out);
}

HRESULT PrintSchemaDocument::CreateParameterInit(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  // An empty name is refused before *out is cleared, so the caller's pointer keeps its old value
  // in that case.
  if (Empty(name)) return E_INVALIDARG;
  *out = nullptr;
  return CreateNamedElement(u"ParameterInit", name, out);
}

HRESULT PrintSchemaDocument::CreateParameterDef(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  return CreateNamedElement(u"ParameterDef", name, out);
}

HRESULT PrintSchemaDocument::CreateScoredProperty(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  return CreateNamedElement(u"ScoredProperty", name, out);
}

HRESULT PrintSchemaDocument::CreateProperty(const WCHAR* name, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name)) return E_INVALIDARG;
  // Properties do not take the Devmode prefix. With the usual prefixes "DisplayName" becomes
  // "psk:DisplayName" and "SelectionType" becomes "psf:SelectionType"; the test looks for
  // "DisplayName" anywhere in the name.
  const WCHAR* prefix = View(name).find(u"DisplayName") != std::u16string_view::npos ? Text(keywordsPrefix_)
                                                                                       : Text(frameworkPrefix_);
  ComRef<IXMLDOMElement> element;
  HRESULT hr = CreateElement(u"Property", element.Out());
  if (FAILED(hr)) return hr;
  std::u16string full = std::u16string(prefix) + std::u16string(name);
  hr = SetNodeAttribute(element.Get(), u"name", nullptr, full.c_str());
  if (FAILED(hr)) return hr;
  *out = element.Detach();
  return S_OK;
}

// The namespace is given by its URI and looked up on the root at each call, so the name carries
// the prefix this document declares for it.
HRESULT PrintSchemaDocument::CreatePropertyInNamespace(const WCHAR* name, const WCHAR* ns, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(name) || Empty(ns)) return E_INVALIDARG;
  Bstr prefix;
  // An undeclared namespace, or a failed lookup, writes the Devmode prefix.
  if (GetNamespacePrefix(ns, prefix.Out()) != S_OK) prefix.Out();
  std::u16string full = std::u16string(prefix.Empty() ? Text(devmodePrefix_) : prefix.Text()) + std::u16string(name);
  ComRef<IXMLDOMElement> element;
  HRESULT hr = CreateElement(u"Property", element.Out());
  if (FAILED(hr)) return hr;
  hr = SetNodeAttribute(element.Get(), u"name", nullptr, full.c_str());
  if (FAILED(hr)) return hr;
  *out = element.Detach();
  return S_OK;
}

// Builds a Value element whose type attribute names a schema type, such as "xsd:integer" where the
// schema prefix is "xsd:". A null text is written as an empty one. The text is not checked against
// the type.
HRESULT PrintSchemaDocument::CreateTypedValue(const WCHAR* typeName, const WCHAR* text, IXMLDOMElement** out) {
  ComRef<IXMLDOMElement> element;
  HRESULT hr = CreateElement(u"Value", element.Out());
  if (FAILED(hr)) return hr;
  // xsi:type, its name, namespace and value each made once per wrapper.
  BSTR attr = Interned(View(Text(schemaInstancePrefix_)), u"type");
  BSTR uri = Interned({}, kXmlSchemaInstanceNamespace);
  BSTR type = Interned(View(Text(schemaPrefix_)), View(typeName));
  if (!attr || !uri || !type) return E_OUTOFMEMORY;
  // The type attribute has to belong to the schema instance namespace, which setAttribute cannot
  // express, so it is made as a node of its own.
  hr = SetAttributeNode(element.Get(), attr, uri, type);
  if (FAILED(hr)) return hr;
  Bstr t(text ? text : u"");
  if (!t.Get()) return E_OUTOFMEMORY;
  hr = element->put_text(t.Get());
  if (FAILED(hr)) return hr;
  *out = element.Detach();
  return S_OK;
}

HRESULT PrintSchemaDocument::CreateIntegerValue(int32_t value, IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  CXDString text;
  text.Format(u"%d", value);
  return CreateTypedValue(u"integer", text.c_str(), out);
}

HRESULT PrintSchemaDocument::CreateStringValue(const WCHAR* text, IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  return CreateTypedValue(u"string", text, out);
}

HRESULT PrintSchemaDocument::CreateDecimalValue(float value, int decimals, IXMLDOMElement** out) {
  if (!out || decimals < 0) return E_INVALIDARG;
  CXDString format, text;
  // Builds the format first: with 2 decimals it becomes "%.2f", and 1.5 is then written as "1.50".
  // A negative count would give a malformed format and is refused above.
  format.Format(u"%%.%df", decimals);
  text.Format(format.c_str(), static_cast<double>(value));
  return CreateTypedValue(u"decimal", text.c_str(), out);
}

// Writes the text as it stands and does not check its prefix; CreateDeviceNameValue makes that
// check before it comes here.
HRESULT PrintSchemaDocument::CreateQNameValue(const WCHAR* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(text)) return E_INVALIDARG;
  return CreateTypedValue(u"QName", text, out);
}

namespace {

bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }
// Accepts ASCII letters, digits and a few signs, fewer than XML allows. A name with other letters
// fails and ends up as a plain string value. A colon fails too, so "a:b:c" does not pass as prefix
// and name.
bool IsNcName(std::u16string_view s) {
  if (s.empty() || !IsNameStart(s[0])) return false;
  for (char16_t c : s)
    if (!IsNameChar(c)) return false;
  return true;
}

}  // namespace

// Chooses between a QName and a string value. If the Devmode prefix is "ns0000:", "ns0000:Tray1"
// becomes a QName, while "Tray1" without a colon, "ns0000:Tray 1" with its space and "other:Tray1"
// with a prefix not held here become strings. A QName is only meaningful with a prefix that can be
// resolved.
HRESULT PrintSchemaDocument::CreateDeviceNameValue(const WCHAR* text, IXMLDOMElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Empty(text)) return E_INVALIDARG;
  const std::u16string_view v(text);
  const size_t colon = v.find(u':');
  if (colon != std::u16string_view::npos && IsNcName(v.substr(0, colon)) && IsNcName(v.substr(colon + 1))) {
    // The colon is kept because the held prefixes end in one.
    const std::u16string_view prefix = v.substr(0, colon + 1);
    for (BSTR declared : {frameworkPrefix_, schemaInstancePrefix_, schemaPrefix_, keywordsPrefix_, devmodePrefix_,
                          varnockPrefix_})
      if (!Empty(declared) && View(declared) == prefix) return CreateQNameValue(text, out);
  }
  return CreateStringValue(text, out);
}

// ---------------------------------------------------------------------------
// Changes

HRESULT PrintSchemaDocument::AppendToRoot(IXMLDOMNode* node, BOOL ticket) {
  if (!node) return E_POINTER;
  ForgetFeatures();
  const WCHAR* rootName = ticket ? u"PrintTicket" : u"PrintCapabilities";
  ComRef<IXMLDOMNode> root;
  ComRef<IXMLDOMElement> element;
  // Place 1 remembers the ticket root and place 0 the capabilities root. A remembered element is
  // used until FreeAll without another look at the document, so the document element must not be
  // exchanged meanwhile.
  ComRef<IXMLDOMElement>& known = appendRoot_[ticket ? 1 : 0];
  // The query below, run from the document, can only find the document
  // element; while the framework prefix is the one the selection maps, the
  // element is taken as it stands.
  if (known) {
    ComRef<IXMLDOMNode> added;
    return known->appendChild(node, added.Out());
  }
  if (document_ && View(Text(frameworkPrefix_)) == selectionPrefix_ + u":" && DocumentElementIs(rootName, element.Out())) {
    // Reset takes over the reference it is given. The extra AddRef provides the second one, so
    // `known` and `root` each release their own.
    element->AddRef();
    known.Reset(element.Get());
    root.Reset(element.Detach());
  } else {
    // A root found this way is not remembered, so the next call makes the query again.
    std::u16string query = std::u16string(Text(frameworkPrefix_)) + rootName;
    HRESULT hr = SelectSingleNode(query.c_str(), root.Out());
    if (FAILED(hr)) return hr;
    if (!root) return E_FAIL;  // no root: nothing is appended
  }
  ComRef<IXMLDOMNode> added;
  return root->appendChild(node, added.Out());
}

// Makes the root declare the namespace under the given prefix. If it is not declared yet, the
// declaration is added; if it already has this prefix, nothing changes; under another prefix, the
// declaration is replaced and the names that used it are rewritten. A default declaration has no
// prefix to replace and gives E_FAIL.
HRESULT PrintSchemaDocument::DeclareNamespace(const WCHAR* ns, const WCHAR* prefix) {
  if (!ns || !prefix) return E_POINTER;
  ForgetFeatures();
  if (!*ns && !*prefix) return E_INVALIDARG;
  try {
    ComRef<IXMLDOMElement> root;
    HRESULT hr = SelectRoot(root.Out());
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    ComRef<IXMLDOMNamedNodeMap> attrs;
    hr = root->get_attributes(attrs.Out());
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    attrs->reset();
    ComRef<IXMLDOMNode> decl;
    std::u16string value;
    for (;;) {
      hr = attrs->nextNode(decl.Out());
      if (FAILED(hr)) return hr;
      if (hr != S_OK) {
        // From here on a null `decl` means that no attribute of the root has this namespace as its
        // value.
        decl.Reset();
        break;
      }
      if (NodeValueText(decl.Get(), &value) && value == View(ns)) break;
    }
    std::u16string wanted = u"xmlns:" + std::u16string(prefix);
    // The colon in the name sends this through an attribute node, not through setAttribute.
    if (!decl) return SetNodeAttribute(root.Get(), wanted.c_str(), nullptr, ns);
    std::u16string name;
    if (!NodeNameText(decl.Get(), &name) || name.size() <= 6 || name.compare(0, 6, u"xmlns:") != 0) return E_FAIL;
    if (name == wanted) return S_OK;
    ComRef<IXMLDOMAttribute> declAttr;
    hr = decl.As(IID_IXMLDOMAttribute, &declAttr);
    if (FAILED(hr)) return hr;
    ComRef<IXMLDOMAttribute> removed;
    hr = root->removeAttributeNode(declAttr.Get(), removed.Out());
    if (FAILED(hr)) return hr;
    hr = SetNodeAttribute(root.Get(), wanted.c_str(), nullptr, ns);
    if (FAILED(hr)) return hr;
    // The names written under the old prefix move to the new one: the
    // private features a ticket carries are kept, not dropped.
    std::u16string oldPrefix = name.substr(6) + u":", newPrefix = std::u16string(prefix) + u":";
    // The DOM treats names inside attribute values and text as plain characters, so they do not
    // follow the changed declaration. Replacing "xmlns:ns0000" by "xmlns:ns0001" needs "ns0000:"
    // turned into "ns0001:" throughout the tree.
    hr = RenameNamePrefix(root.Get(), oldPrefix, newPrefix);
    if (FAILED(hr)) return hr;
    // This wrapper goes on reading and writing with the new prefix.
    for (auto [uri, held] : {std::pair{kDevmodeNamespace, &devmodePrefix_}, std::pair{kVarnockNamespace, &varnockPrefix_}}) {
      // A held prefix is changed only if it belongs to this namespace and was the one just
      // replaced. Interned strings with the old prefix may stay, because lookups go by text and
      // the new prefix gets entries of its own.
      if (View(ns) != View(uri) || View(*held) != std::u16string_view(oldPrefix)) continue;
      BSTR copy = NewBstr(newPrefix);
      if (!copy) return E_OUTOFMEMORY;
      SysFreeString(*held);
      *held = copy;
    }
    return S_OK;
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Walks every element below `node`: a "name" attribute that begins with the
// old prefix, and the text of a QName value that does, get the new prefix.
HRESULT PrintSchemaDocument::RenameNamePrefix(IXMLDOMNode* node, const std::u16string& oldPrefix,
                                              const std::u16string& newPrefix) {
  // `node` itself is not renamed, only what lies below it. Both prefixes include the colon, so
  // "ns1:" does not match "ns10:Tray".
  ComRef<IXMLDOMNodeList> children;
  HRESULT hr = node->get_childNodes(children.Out());
  if (FAILED(hr)) return hr;
  std::u16string qnameType = std::u16string(Text(schemaPrefix_)) + u"QName";
  std::u16string typeAttr = std::u16string(Text(schemaInstancePrefix_)) + u"type";
  ComRef<IXMLDOMNode> child;
  while ((hr = children->nextNode(child.Out())) == S_OK) {
    DOMNodeType nodeType = NODE_INVALID;
    child->get_nodeType(&nodeType);
    // Text, comments and the like have no name attribute and no elements below them.
    if (nodeType != NODE_ELEMENT) continue;
    Bstr name;
    if (GetNodeAttributeText(child.Get(), u"name", name.Out()) == S_OK &&
        View(name.Get()).substr(0, oldPrefix.size()) == oldPrefix) {
      std::u16string renamed = newPrefix + std::u16string(View(name.Get()).substr(oldPrefix.size()));
      ComRef<IXMLDOMElement> element;
      if (SUCCEEDED(child.As(IID_IXMLDOMElement, &element))) {
        BSTR v = NewBstr(renamed);
        Bstr attr(u"name");
        if (!v || !attr.Get()) {
          SysFreeString(v);
          return E_OUTOFMEMORY;
        }
        VARIANT var = BstrVariant(v);
        hr = element->setAttribute(attr.Get(), var);
        VariantClear(&var);
        if (FAILED(hr)) return hr;
      }
    }
    Bstr type;
    // The type is compared as written, with the prefixes this wrapper holds, so a string value
    // that happens to start with the old prefix stays as it is.
    if (GetNodeAttributeText(child.Get(), typeAttr.c_str(), type.Out()) == S_OK && View(type.Get()) == qnameType) {
      Bstr text;
      if (SUCCEEDED(child->get_text(text.Out())) && View(text.Get()).substr(0, oldPrefix.size()) == oldPrefix) {
        std::u16string renamed = newPrefix + std::u16string(View(text.Get()).substr(oldPrefix.size()));
        BSTR t = NewBstr(renamed);
        if (!t) return E_OUTOFMEMORY;
        // put_text replaces the element's children, so it runs before the recursion fetches them.
        hr = child->put_text(t);
        SysFreeString(t);
        if (FAILED(hr)) return hr;
      }
    }
    hr = RenameNamePrefix(child.Get(), oldPrefix, newPrefix);
    if (FAILED(hr)) return hr;
  }
  // The loop ends with S_FALSE when the children run out; that is success here.
  return FAILED(hr) ? hr : S_OK;
}

// Removes each element below `node` whose name attribute begins with `text`; the namespace prefix
// is part of the comparison. A null or empty text matches every element that has a name. A
// complete walk returns S_FALSE, so callers must test FAILED.
HRESULT PrintSchemaDocument::RemoveElementsWithNamePrefix(IXMLDOMNode* node, const WCHAR* text) {
  if (!node) return E_POINTER;
  ComRef<IXMLDOMNodeList> children;
  HRESULT hr = node->get_childNodes(children.Out());
  if (FAILED(hr)) return hr;
  // The list is a snapshot: removing a child does not disturb the walk.
  ComRef<IXMLDOMNode> child;
  while ((hr = children->nextNode(child.Out())) == S_OK) {
    // Goes into the child's subtree before judging the child itself. If that fails, the child
    // stays where it is and the walk goes on with its sibling.
    if (FAILED(RemoveElementsWithNamePrefix(child.Get(), text))) continue;
    Bstr name;
    if (GetNodeAttributeText(child.Get(), u"name", name.Out()) == S_OK &&
        View(name.Get()).substr(0, View(text).size()) == View(text))
      RemoveNodeFromParent(child.Get());
  }
  return hr;
}

// S_FALSE is the normal end, whether or not anything was removed, and also the answer for a
// namespace the root does not declare. The first removal that fails stops the loop, and earlier
// removals remain in effect.
HRESULT PrintSchemaDocument::RemoveNamedNodes(const WCHAR* ns, const WCHAR* name, const WCHAR* elementName) {
  if (Empty(ns) || Empty(name) || Empty(elementName)) return E_INVALIDARG;
  ComRef<IXMLDOMNodeList> list;
  HRESULT hr = SelectNamedNodes(ns, name, elementName, list.Out());
  if (hr != S_OK) return hr;
  ComRef<IXMLDOMNode> node;
  while ((hr = list->nextNode(node.Out())) == S_OK) {
    HRESULT removed = RemoveNodeFromParent(node.Get());
    if (FAILED(removed)) return removed;
  }
  return FAILED(hr) ? hr : S_FALSE;
}

HRESULT PrintSchemaDocument::RemoveContaining(Containing what, const WCHAR* text) {
  // Refused before a query is built, so an empty text cannot select elements for removal.
  if (Empty(text)) return E_FAIL;
  PTXPathQuery query(Text(frameworkPrefix_));
  HRESULT hr = what == Containing::kFeature         ? query.AddFeatureContaining(Text(devmodePrefix_), text)
               : what == Containing::kParameterInit ? query.AddParameterInitContaining(Text(devmodePrefix_), text)
                                                    : query.AddParameterDefContaining(Text(devmodePrefix_), text);
  if (FAILED(hr)) return hr;
  Bstr q;
  hr = query.GetQuery(q.Out());
  if (FAILED(hr)) return hr;
  if (!document_) return E_PENDING;
  // One selection of every match, removed in document order: the same nodes
  // go as with a query per removal, without a walk of the document each.
  ComRef<IXMLDOMNodeList> list;
  hr = document_->selectNodes(q.Get(), list.Out());
  if (FAILED(hr)) return hr;
  ComRef<IXMLDOMNode> node;
  while ((hr = list->nextNode(node.Out())) == S_OK) {
    // A match may lie inside another match that has already been removed. It still has its parent
    // in the detached part, so taking it out there succeeds and the loop goes on.
    HRESULT removed = RemoveNodeFromParent(node.Get());
    if (FAILED(removed)) return removed;
  }
  return FAILED(hr) ? hr : S_FALSE;
}

HRESULT PrintSchemaDocument::RemoveFeaturesContaining(const WCHAR* text) {
  return RemoveContaining(Containing::kFeature, text);
}
HRESULT PrintSchemaDocument::RemoveParameterInitsContaining(const WCHAR* text) {
  return RemoveContaining(Containing::kParameterInit, text);
}
HRESULT PrintSchemaDocument::RemoveParameterDefsContaining(const WCHAR* text) {
  return RemoveContaining(Containing::kParameterDef, text);
}

HRESULT PrintSchemaDocument::ExpandNamespacePlaceholders(const WCHAR* text, BSTR* out) {
  if (!out) return E_POINTER;
  // The order of the table matters, as the first kind found ends the search: in a text with both
  // the mspsf and the mspsk placeholder, only the former is replaced. The prefixes bring their
  // colon, so "%s{NS(mspsk)}Foo" becomes "psk:Foo" under the prefix "psk:".
  const struct {
    const WCHAR* placeholder;
    BSTR prefix;
  } kinds[] = {
      {u"%s{NS(mspsf)}", frameworkPrefix_}, {u"%s{NS(w3xsi)}", schemaInstancePrefix_},
      {u"%s{NS(w3xs)}", schemaPrefix_},     {u"%s{NS(mspsk)}", keywordsPrefix_},
      {u"%s{NS(qzpsd)}", devmodePrefix_},   {u"%s{NS(qzpse)}", varnockPrefix_},
  };
  CXDString result(text ? text : u"");
  for (const auto& k : kinds) {
    // Only the first kind that occurs is replaced, every occurrence of it.
    if (result.Replace(k.placeholder, Text(k.prefix)) > 0) break;
  }
  BSTR b = SysAllocString(result.c_str());
  if (!b) return E_OUTOFMEMORY;
  // The old string is freed only once the new one exists, so a failure leaves *out as it was.
  SysFreeString(*out);
  *out = b;
  return S_OK;
}

// Widens the text and leaves the rest to the wide overload, so the same single replacement
// applies.
HRESULT PrintSchemaDocument::ExpandNamespacePlaceholders(const char* text, BSTR* out) {
  if (!out) return E_POINTER;
  CXDString wide;
  wide.SetAnsi(text);
  return ExpandNamespacePlaceholders(wide.c_str(), out);
}

}  // namespace zemra::ptprov
