/*
 * Reads, removes, finds and declares the printer's private names in a print-ticket document. Each
 * operation starts at the document's root element and walks down through nested framework Features
 * with an explicit stack, so depth costs heap and not call stack. Elements and names are matched
 * by resolving prefixes to namespace URIs at the element where they stand. The reader flattens the
 * tree into a list whose entries point to their parent by index; removal and search work on the
 * live nodes with the same naming rules. No state is shared between calls except the converted
 * namespace texts.
 */
#include "ticket_items.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "com_ref.h"
#include "core/text.h"
#include "print_schema_document.h"
#include "print_schema_ns.h"

namespace zemra::ptprov {
namespace {

using plat::xml::ElementRef;

// The comparison is of pointers, not of text, so callers must pass one of the namespace constants
// itself. An equal text in another buffer, or a fifth namespace, falls through to the
// schema-instance text; a new constant needs its own static and its own test here.
const std::string& Utf8Of(const char16_t* text) {
  // The few namespace texts, made once each.
  static const std::string framework = plat::Utf16ToUtf8(kPrintSchemaFrameworkNamespace);
  static const std::string devmode = plat::Utf16ToUtf8(kDevmodeNamespace);
  static const std::string schema = plat::Utf16ToUtf8(kXmlSchemaNamespace);
  static const std::string instance = plat::Utf16ToUtf8(kXmlSchemaInstanceNamespace);
  if (text == kPrintSchemaFrameworkNamespace) return framework;
  if (text == kDevmodeNamespace) return devmode;
  if (text == kXmlSchemaNamespace) return schema;
  return instance;
}

bool IsFramework(ElementRef e, std::string_view localName) {
  return e.BaseName() == localName && e.NamespaceUri() == Utf8Of(kPrintSchemaFrameworkNamespace);
}

// A QName read where it is written: its local part when its prefix (none:
// the default namespace) stands for `uri` at `at`; false otherwise, also
// for a text that is no QName.
bool LocalNameIn(ElementRef at, std::string_view qname, const std::string& uri, std::string* local) {
  // With "ns0000:Duplex" the prefix is "ns0000" and the rest "Duplex"; with "Duplex" the prefix is
  // empty and the default namespace is looked up. The forms "a:", ":b" and "a:b:c" are refused.
  const size_t colon = qname.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  if (rest.empty() || rest.find(':') != std::string_view::npos || (colon != std::string_view::npos && prefix.empty()))
    return false;
  std::string_view bound;
  // The prefix is resolved from the element that carries the text, since a nested element may bind
  // the same prefix to another namespace. On failure *local keeps its old content, so callers must
  // look at the result first.
  if (!at.LookupNamespace(prefix, &bound) || bound != uri) return false;
  local->assign(rest);
  return true;
}

// Whether an option holds a ParameterRef (in a ScoredProperty).
bool RefersToParameter(ElementRef option) {
  for (ElementRef p = option.FirstChild(); p; p = p.Next()) {
    if (!IsFramework(p, "ScoredProperty")) continue;
    for (ElementRef r = p.FirstChild(); r; r = r.Next())
      if (IsFramework(r, "ParameterRef")) return true;
  }
  return false;
}

// The option of a private feature.
void ReadOption(ElementRef feature, TicketItem* item) {
  int options = 0;
  std::string text;
  for (ElementRef o = feature.FirstChild(); o; o = o.Next()) {
    if (!IsFramework(o, "Option")) continue;
    // The second option settles the matter, so reading stops there; what the first one left in
    // item->option is cleared below.
    if (++options > 1) break;
    // An option without a name is acceptable only when it points to a parameter, whose
    // ParameterInit then carries the value.
    if (!o.Attribute("name", &text) || text.empty()) {
      item->reference = RefersToParameter(o);
      if (!item->reference) item->problem = "its option has no name";
    } else if (!LocalNameIn(o, text, Utf8Of(kDevmodeNamespace), &item->option)) {
      item->problem = "its option " + text + " is not one of the printer's private options";
    }
  }
  if (options == 0) item->problem = "it has no option";
  if (options > 1) {
    item->option.clear();
    item->problem = "it has more than one option";
  }
}

// The value of a ParameterInit: one Value holding text alone, typed by an
// XML Schema type of the three the parameters take.
void ReadValue(ElementRef init, TicketItem* item) {
  ElementRef value;
  int values = 0;
  for (ElementRef v = init.FirstChild(); v; v = v.Next()) {
    // Any framework or foreign element beside the Value spoils the item, unlike in ReadOption,
    // which passes over elements that are not options.
    if (!IsFramework(v, "Value")) {
      item->problem = "it holds another element than its value";
      return;
    }
    value = v;
    ++values;
  }
  if (values != 1) {
    item->problem = values ? "it has more than one value" : "it has no value";
    return;
  }
  if (value.FirstChild()) {
    item->problem = "its value holds elements";
    return;
  }
  std::string type, local;
  if (!value.AttributeNS(Utf8Of(kXmlSchemaInstanceNamespace), "type", &type)) {
    item->problem = "its value has no type";
    return;
  }
  // The type is itself a QName in attribute text, so "xsd:integer" counts only if "xsd" stands for
  // the XML Schema namespace at the Value element; another prefix bound to it does as well.
  if (!LocalNameIn(value, type, Utf8Of(kXmlSchemaNamespace), &local)) {
    item->problem = "its value's type " + type + " is no XML Schema type";
    return;
  }
  if (local == "integer") {
    item->valueKind = kKindInteger;
  } else if (local == "string") {
    item->valueKind = kKindString;
  } else if (local == "decimal") {
    item->valueKind = kKindDecimal;
  } else {
    item->problem = "its value's type " + type + " is not integer, string or decimal";
    return;
  }
  // The text is taken as written. It is not checked against its type here, so a reader of the item
  // must still parse it.
  item->value = value.Text();
}

// Whether the root declares the namespace under a prefix (the root's
// declarations, as its attributes list them).
bool RootDeclaresWithPrefix(IXMLDOMElement* root, const char16_t* uri) {
  ComRef<IXMLDOMNamedNodeMap> attrs;
  if (root->get_attributes(attrs.Out()) != S_OK || !attrs) return false;
  // nextNode walks a cursor held by the map; the reset makes the walk begin at the first
  // attribute.
  attrs->reset();
  for (;;) {
    ComRef<IXMLDOMNode> attr;
    if (attrs->nextNode(attr.Out()) != S_OK || !attr) return false;
    Bstr name, value;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(attr->get_nodeName(name.Out())) || FAILED(attr->get_nodeValue(&v))) continue;
    const bool match = v.vt == VT_BSTR && v.bstrVal && std::u16string_view(v.bstrVal) == uri;
    VariantClear(&v);
    // A default declaration is named plain "xmlns" and does not match, because the names written
    // into the ticket need a prefix to refer to.
    if (match && name.Get() && std::u16string_view(name.Get()).substr(0, 6) == u"xmlns:") return true;
  }
}

}  // namespace

HRESULT ReadTicketItems(IXMLDOMDocument2* doc, TicketItems* out) {
  if (!doc || !out) return E_POINTER;
  *out = TicketItems();
  ComRef<IXMLDOMElement> root;
  if (FAILED(doc->get_documentElement(root.Out())) || !root) {
    out->error = "the document is not a print ticket";
    return E_INVALIDARG;
  }
  const ElementRef top = ElementRef::Of(root.Get());
  if (!top || !IsFramework(top, "PrintTicket")) {
    out->error = "the document is not a print ticket";
    return E_INVALIDARG;
  }
  const std::string& devmode = Utf8Of(kDevmodeNamespace);
  // Two sets, so a feature and a parameter may share a name; only a repeat within one kind refuses
  // the ticket.
  std::unordered_set<std::string> features, parameters;
  // Depth first in document order, without recursion: a ticket may nest
  // its Features as deep as it likes.
  struct Pending {
    ElementRef element;
    // Index in out->items of the nearest private Feature above, or -1.
    int parent;
    bool underRoot;
  };
  std::vector<Pending> pending;
  for (ElementRef c = top.FirstChild(); c; c = c.Next()) pending.push_back({c, -1, true});
  // The stack is popped from its back, so the children go in reversed to come out in document
  // order.
  std::reverse(pending.begin(), pending.end());
  std::string name;
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    const bool feature = IsFramework(at.element, "Feature");
    const bool init = !feature && at.underRoot && IsFramework(at.element, "ParameterInit");
    if (!feature && !init) continue;
    // A Feature that is not private gets no item and hands its own parent on: a private B inside a
    // public Feature inside a private A has A as its parent.
    int self = at.parent;
    std::string local;
    if (at.element.Attribute("name", &name) && LocalNameIn(at.element, name, devmode, &local)) {
      TicketItem item;
      item.kind = feature ? TicketItem::Kind::kFeature : TicketItem::Kind::kParameter;
      item.parent = at.parent;
      // A parameter's value is named after it with "Ref" appended; other
      // ParameterInits keep their names.
      if (init && local.size() > 3 && local.compare(local.size() - 3, 3, "Ref") == 0) local.resize(local.size() - 3);
      item.name = local;
      // The test is on the shortened name, so the ParameterInits "CopiesRef" and "Copies" count as
      // the same parameter. The items are emptied to keep a refused ticket from being used in
      // part.
      if (!(feature ? features : parameters).insert(local).second) {
        out->items.clear();
        out->error = "the ticket sets " + local + " twice";
        return E_INVALIDARG;
      }
      if (feature) ReadOption(at.element, &item);
      else ReadValue(at.element, &item);
      // The index is taken before the push, and a Feature is pushed before its children are
      // visited, so a parent's index is lower than its child's.
      self = int(out->items.size());
      out->items.push_back(std::move(item));
    }
    if (!feature) continue;
    const size_t mark = pending.size();
    for (ElementRef c = at.element.FirstChild(); c; c = c.Next())
      if (IsFramework(c, "Feature")) pending.push_back({c, self, false});
    // Only the children just added are reversed; entries below the mark are siblings of outer
    // levels that are already in order.
    std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
  }
  return S_OK;
}

HRESULT RemoveTicketItems(IXMLDOMDocument2* doc,
                          const std::function<bool(TicketItem::Kind kind, std::string_view name)>& which) {
  if (!doc) return E_POINTER;
  ComRef<IXMLDOMElement> root;
  HRESULT hr = doc->get_documentElement(root.Out());
  // A document without a root has nothing to remove, which counts as success.
  if (FAILED(hr) || !root) return FAILED(hr) ? hr : S_OK;
  const std::string& devmode = Utf8Of(kDevmodeNamespace);
  // The element children of each Feature to look into, root first.
  std::vector<std::pair<ComRef<IXMLDOMNode>, bool>> pending;  // node, under the root
  {
    ComRef<IXMLDOMNode> top;
    if (FAILED(hr = root->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(top.Out())))) return hr;
    pending.emplace_back(std::move(top), true);
  }
  std::string name, local;
  while (!pending.empty()) {
    ComRef<IXMLDOMNode> parent = std::move(pending.back().first);
    const bool isRoot = pending.back().second;
    pending.pop_back();
    ComRef<IXMLDOMNode> child;
    parent->get_firstChild(child.Out());
    while (child) {
      ComRef<IXMLDOMNode> next;
      // The next sibling is fetched first, because a removed node no longer has one and the walk
      // would end early.
      child->get_nextSibling(next.Out());
      const ElementRef e = ElementRef::Of(child.Get());
      const bool feature = e && IsFramework(e, "Feature");
      const bool init = e && isRoot && IsFramework(e, "ParameterInit");
      bool remove = false;
      if ((feature || init) && e.Attribute("name", &name) && LocalNameIn(e, name, devmode, &local)) {
        // This must shorten names exactly as ReadTicketItems does, or `which` would be asked about
        // names the reader never reported. "CopiesRef" becomes "Copies", while a bare "Ref" stays
        // whole.
        if (init && local.size() > 3 && local.compare(local.size() - 3, 3, "Ref") == 0) local.resize(local.size() - 3);
        // The name passed is a view of a buffer reused for the next element, so `which` must copy
        // it to keep it.
        remove = which(feature ? TicketItem::Kind::kFeature : TicketItem::Kind::kParameter, local);
      }
      if (remove) {
        ComRef<IXMLDOMNode> gone;
        // A failure ends the walk at once, and nodes removed before it stay removed.
        if (FAILED(hr = parent->removeChild(child.Get(), gone.Out()))) return hr;
      } else if (feature) {
        // Only Features that stay are looked into; one that was removed took its nested items
        // along, and `which` is not asked about those.
        pending.emplace_back(std::move(child), false);
      }
      child = std::move(next);
    }
  }
  return S_OK;
}

HRESULT FindTicketFeature(IXMLDOMDocument2* doc, std::string_view name, IXMLDOMElement** out) {
  if (!doc || !out) return E_POINTER;
  *out = nullptr;
  ComRef<IXMLDOMElement> root;
  HRESULT hr = doc->get_documentElement(root.Out());
  // S_FALSE passes SUCCEEDED, so callers must test for S_OK or for a set *out before using the
  // element.
  if (FAILED(hr) || !root) return FAILED(hr) ? hr : S_FALSE;
  const std::string& devmode = Utf8Of(kDevmodeNamespace);
  std::vector<ComRef<IXMLDOMNode>> pending;
  {
    ComRef<IXMLDOMNode> top;
    if (FAILED(hr = root->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(top.Out())))) return hr;
    pending.push_back(std::move(top));
  }
  std::string attribute, local;
  while (!pending.empty()) {
    ComRef<IXMLDOMNode> parent = std::move(pending.back());
    pending.pop_back();
    ComRef<IXMLDOMNode> child;
    parent->get_firstChild(child.Out());
    while (child) {
      ComRef<IXMLDOMNode> next;
      child->get_nextSibling(next.Out());
      const ElementRef e = ElementRef::Of(child.Get());
      if (e && IsFramework(e, "Feature")) {
        // All siblings of one level are tested before anything nested in them, so this is not
        // document order; it matters only if a name occurs twice. The QueryInterface gives the
        // caller a reference to release.
        if (e.Attribute("name", &attribute) && LocalNameIn(e, attribute, devmode, &local) && local == name)
          return child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(out));
        pending.push_back(std::move(child));
      }
      child = std::move(next);
    }
  }
  return S_FALSE;
}

HRESULT DeclarePrintSchemaNamespaces(IXMLDOMDocument2* doc) {
  if (!doc) return E_POINTER;
  ComRef<IXMLDOMElement> root;
  HRESULT hr = doc->get_documentElement(root.Out());
  if (FAILED(hr) || !root) return FAILED(hr) ? hr : E_FAIL;
  const ElementRef top = ElementRef::Of(root.Get());
  if (!top) return E_FAIL;
  const std::pair<const char16_t*, const char*> wanted[] = {{kPrintSchemaKeywordsNamespace, "psk"},
                                                            {kXmlSchemaNamespace, "xsd"},
                                                            {kXmlSchemaInstanceNamespace, "xsi"},
                                                            {kDevmodeNamespace, "ns0000"},
                                                            {kVarnockNamespace, "qz"}};
  for (const auto& [uri, preferred] : wanted) {
    if (RootDeclaresWithPrefix(root.Get(), uri)) continue;
    // The preferred prefix, or it numbered when the root binds it to
    // another namespace.
    std::string prefix = preferred;
    std::string_view bound;
    // A prefix that resolves at the root is taken by another namespace, so "psk" gives way to
    // "psk1", then "psk2" and so on. Rebinding it instead would change the meaning of names
    // already in the ticket.
    for (int n = 1; n < 100 && top.LookupNamespace(prefix, &bound); ++n) prefix = std::string(preferred) + std::to_string(n);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(uri);
    const std::u16string attribute = u"xmlns:" + plat::Utf8ToUtf16(prefix);
    BSTR name = SysAllocString(attribute.c_str());
    // Either allocation may have failed; both strings are still released below, where null is
    // allowed. Declarations made in earlier rounds remain when a later one fails.
    hr = v.bstrVal && name ? root->setAttribute(name, v) : E_OUTOFMEMORY;
    SysFreeString(name);
    VariantClear(&v);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

const TicketItem* FindTicketItem(const TicketItems& items, TicketItem::Kind kind, std::string_view name) {
  // After a successful read at most one item matches. The pointer refers into the vector and is
  // good only while `items` lives unchanged.
  for (const TicketItem& i : items.items)
    if (i.kind == kind && i.name == name) return &i;
  return nullptr;
}

}  // namespace zemra::ptprov
