/*
 * Builds an effective print ticket for job, document and page by laying each part's own ticket
 * over the next wider one, starting from the user's ticket. SetUserTicket must come first: it
 * clears the state the other calls share, and merging ends in E_PENDING without it. The scope
 * setters keep a part's ticket for FindFeature and pass it through MergeOverWiderScope and
 * MergeTicket to MergeAndValidatePrintTicket. That function parses base and delta, plans prefix
 * renames, lets Merger change the base document, filters by scope and writes the result, which is
 * parsed again and cached.
 */
#include "ticket_manager.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "part_writer.h"
#include "print_schema.h"
#include "stream_adapters.h"

using zemra::ComPtr;

namespace xpsfw {
namespace {

// Both codes leave the HRESULT failure bit clear, so FAILED() lets them through and the walk can
// return them beside real errors. They must be compared by value.
constexpr HRESULT MERGE_FOUND = 0x60000001;
constexpr HRESULT MERGE_NOT_FOUND = 0x60000002;

using Text = std::u16string;

struct TempBstr {
  explicit TempBstr(const Text& s) : b(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~TempBstr() { SysFreeString(b); }
  BSTR b;
};

Text NodeName(IXMLDOMNode* n) {
  BstrHolder b;
  n->get_nodeName(b.Out());
  return b.c_str();
}

Text BaseName(IXMLDOMNode* n) {
  BstrHolder b;
  n->get_baseName(b.Out());
  return b.c_str();
}

bool IsElement(IXMLDOMNode* n) {
  DOMNodeType t = NODE_INVALID;
  n->get_nodeType(&t);
  return t == NODE_ELEMENT;
}

// The attribute named `name` (qualified name) of an element; empty when absent.
bool Attribute(IXMLDOMNode* n, const Text& name, Text* value) {
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  if (FAILED(n->get_attributes(attrs.Out())) || !attrs) return false;
  ComPtr<IXMLDOMNode> a;
  TempBstr b(name);
  if (FAILED(attrs->getNamedItem(b.b, a.Out())) || !a) return false;
  BstrHolder v;
  a->get_text(v.Out());
  *value = v.c_str();
  return true;
}

struct Attr {
  Text name, value, uri, local;
};

std::vector<Attr> Attributes(IXMLDOMNode* n) {
  std::vector<Attr> out;
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  if (FAILED(n->get_attributes(attrs.Out())) || !attrs) return out;
  LONG count = 0;
  attrs->get_length(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> a;
    if (FAILED(attrs->get_item(i, a.Out())) || !a) continue;
    BstrHolder name, value, uri, local;
    a->get_nodeName(name.Out());
    a->get_text(value.Out());
    a->get_namespaceURI(uri.Out());
    a->get_baseName(local.Out());
    out.push_back({name.c_str(), value.c_str(), uri.c_str(), local.c_str()});
  }
  return out;
}

// Takes the list of children up front, with a reference on each, so callers can remove or append
// nodes under n while they loop over the result.
std::vector<ComPtr<IXMLDOMNode>> Children(IXMLDOMNode* n) {
  std::vector<ComPtr<IXMLDOMNode>> out;
  ComPtr<IXMLDOMNode> c;
  n->get_firstChild(c.Out());
  while (c) {
    out.push_back(c);
    ComPtr<IXMLDOMNode> next;
    c->get_nextSibling(next.Out());
    c = next;
  }
  return out;
}

bool HasChildren(IXMLDOMNode* n) {
  VARIANT_BOOL has = VARIANT_FALSE;
  n->hasChildNodes(&has);
  return has == VARIANT_TRUE;
}

// `formatError` for markup that does not parse; with `refuseDtdAsSuch`, a
// DTD or entity declaration gives the reader's own code for it.
HRESULT ParseStream(IStream* stream, IXMLDOMDocument2** doc, BSTR* errorText, HRESULT formatError,
                    bool refuseDtdAsSuch = false) {
  // The stream may have been read or written before, as the result stream in MergeTicket has, so
  // parsing starts by going back to its beginning.
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, &pos);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMDocument2> d;
  if (FAILED(hr = NewDomDocument(d.Out()))) return hr;
  d->put_preserveWhiteSpace(VARIANT_FALSE);
  VARIANT v;
  VariantInit(&v);
  // The variant borrows the stream pointer without a reference of its own, so it must not be
  // cleared with VariantClear, which would release one.
  v.vt = VT_UNKNOWN;
  v.punkVal = stream;
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = d->load(v, &ok);
  if (FAILED(hr) || ok != VARIANT_TRUE) {
    ComPtr<IXMLDOMParseError> err;
    LONG code = 0;
    if (SUCCEEDED(d->get_parseError(err.Out())) && err) err->get_errorCode(&code);
    // The old text is freed before the new one is stored, so *errorText must be null or a valid
    // BSTR on entry. If formatting throws, the old text stays and the parse error is still
    // returned.
    if (errorText && err) {
      BstrHolder reason;
      err->get_reason(reason.Out());
      CXDString text;
      try {
        text.Format(u"MergePrintTicket IXMLDOMParseError: (ErrCode)%x (Reason)%s\n", static_cast<unsigned>(code),
                    reason.c_str());
        SysFreeString(*errorText);
        *errorText = SysAllocString(text.c_str());
      } catch (const CXDException&) {
      }
    }
    // A ticket of a part with a DTD or an entity declaration is refused as
    // such, so the job says why.
    if (refuseDtdAsSuch && static_cast<HRESULT>(code) == XML_E_DTD_PROHIBITED) return XML_E_DTD_PROHIBITED;
    return formatError;
  }
  *doc = d.Detach();
  return S_OK;
}

// The ticket root among the document node's children: the first whose name
// holds ":PrintTicket" after its first character.
HRESULT FindTicketRoot(IXMLDOMDocument2* doc, ComPtr<IXMLDOMNode>* root) {
  for (auto& c : Children(doc)) {
    Text name = NodeName(c.Get());
    // For psf:PrintTicket the match is at 3 and the node is a candidate; a root without a prefix
    // has no match, and the search ends in E_FAIL.
    size_t at = name.find(u":PrintTicket");
    if (at == Text::npos || at == 0) continue;
    if (name.find(u"qz:PrintTicket") != Text::npos || name.find(u"qzdm:PrintTicket") != Text::npos) return E_FAIL;
    *root = c;
    return S_OK;
  }
  return E_FAIL;
}

// ---------------------------------------------------------------------------
// Namespace normalisation.

struct Decl {
  Text name;  // "xmlns:p"
  Text uri;
};
using DeclList = std::vector<Decl>;

struct Rename {
  Text from, to, uri;
};

DeclList ReadDecls(IXMLDOMNode* root) {
  DeclList out;
  for (const Attr& a : Attributes(root))
    if (a.name.rfind(u"xmlns:", 0) == 0) out.push_back({a.name, a.value});
  return out;
}

const Decl* ByUri(const DeclList& l, const Text& uri) {
  for (const Decl& d : l)
    if (d.uri == uri) return &d;
  return nullptr;
}

const Decl* ByName(const DeclList& l, const Text& name) {
  for (const Decl& d : l)
    if (d.name == name) return &d;
  return nullptr;
}

// Renames of `d` so that it agrees with `b`.
std::vector<Rename> PlanRenames(DeclList& d, const DeclList& b) {
  // A namespace the base also declares takes the base's prefix. One that the base lacks keeps its
  // prefix unless the base uses that prefix for something else: if both declare xmlns:a for
  // different URIs, the delta's becomes xmlns:ns0000, or the next number free in both lists. That
  // fresh name is also written into d, because the caller declares the missing namespaces in the
  // base from d and the two must agree.
  std::vector<Rename> plan;
  for (Decl& decl : d) {
    if (decl.uri == kFrameworkUri) continue;
    const Decl* same = ByUri(b, decl.uri);
    if (same) {
      if (same->name != decl.name) plan.push_back({decl.name, same->name, decl.uri});
      continue;
    }
    if (ByName(b, decl.name)) {
      for (unsigned n = 0; n <= 0xFFFE; ++n) {
        WCHAR buf[24];
        swprintf(buf, 24, u"xmlns:ns%.4X", n);
        Text fresh(buf);
        if (ByName(d, fresh) || ByName(b, fresh)) continue;
        plan.push_back({decl.name, fresh, decl.uri});
        decl.name = fresh;
        break;
      }
    }
  }
  return plan;
}

// Drops the six characters of xmlns: and puts a colon at the end, so xmlns:a gives a: and cannot
// match a value that starts with ab:.
Text PrefixText(const Text& declName) { return declName.substr(6) + u":"; }

// The prefix text a value begins with renamed by the plan, all renames
// applied at once so that a renamed name is never renamed again.
bool MapPrefix(Text* value, const std::vector<Rename>& plan) {
  if (value->find(u':') == Text::npos) return false;
  for (const Rename& r : plan) {
    Text from = PrefixText(r.from);
    if (value->compare(0, from.size(), from) == 0) {
      value->replace(0, from.size(), PrefixText(r.to));
      return true;
    }
  }
  return false;
}

HRESULT SetRootAttribute(IXMLDOMNode* root, const Text& name, const Text& value) {
  ComPtr<IXMLDOMElement> el;
  HRESULT hr = root->QueryInterface(IID_IXMLDOMElement, el.OutVoid());
  if (FAILED(hr)) return hr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  TempBstr n(name);
  hr = el->setAttribute(n.b, v);
  VariantClear(&v);
  return hr;
}

// ---------------------------------------------------------------------------
// The merge walk.

// One step of a path from the base root: an element of a print-schema kind,
// with the name it must carry or (an unnamed Option, ParameterRef or Value)
// the first of its kind.
struct Step {
  PrintSchemaElementKind kind;
  bool named;
  Text name;
};
using Path = std::vector<Step>;

// The kind of a print-schema element in the framework namespace; kKindOther
// for anything else.
PrintSchemaElementKind FrameworkKind(IXMLDOMNode* n) {
  if (!IsElement(n)) return kKindOther;
  BstrHolder uri;
  n->get_namespaceURI(uri.Out());
  if (Text(uri.c_str()) != kFrameworkUri) return kKindOther;
  return ClassifyElementName(BaseName(n).c_str());
}

// An unnamed step matches on the kind alone, even when the node has a name. A named step compares
// the name text with its prefix, so the delta's names must have been mapped to the base's prefixes
// before.
bool Matches(IXMLDOMNode* n, const Step& step) {
  if (FrameworkKind(n) != step.kind) return false;
  if (!step.named) return true;
  Text name;
  return Attribute(n, u"name", &name) && name == step.name;
}

// Merges a delta ticket into a base ticket. Paths are resolved by walking
// the base from its root, the root's children found through an index by
// kind and name, so the merge costs about the same for every feature
// however many the ticket holds.
class Merger {
 public:
  // `plan`: the delta's prefixes that name another namespace in the base,
  // with the base's names for them; the delta's names and QName values are
  // read through it, so the delta document itself is never changed.
  Merger(IXMLDOMDocument2* base, const Text& psf, std::vector<Rename> plan)
      : base_(base), psf_(psf), plan_(std::move(plan)) {}

  // The index must be filled before the walk, since Resolve relies on it for the first step of a
  // path. The empty path stands for the base root. MERGE_NOT_FOUND is not a failure to the caller
  // and becomes S_OK.
  HRESULT Run(IXMLDOMNode* baseRoot, IXMLDOMNode* deltaRoot) {
    root_ = ComPtr<IXMLDOMNode>(baseRoot);
    for (auto& c : Children(baseRoot)) AddToIndex(c);
    HRESULT hr = MergeChildren(deltaRoot, Path());
    return hr == MERGE_NOT_FOUND ? S_OK : hr;
  }

 private:
  static Text Key(PrintSchemaElementKind kind, const Text& name) {
    return Text(1, static_cast<char16_t>(u'0' + kind)) + name;
  }
  // Nodes with the same key are kept in the order they are added. A child of a known kind without
  // a name cannot be keyed; it sets unnamed_, which makes Resolve scan the root's children
  // instead.
  void AddToIndex(const ComPtr<IXMLDOMNode>& c) {
    PrintSchemaElementKind kind = FrameworkKind(c.Get());
    if (kind == kKindOther) return;
    Text name;
    if (Attribute(c.Get(), u"name", &name)) index_[Key(kind, name)].push_back(c);
    else unnamed_ = true;
  }

  // The steps each kind takes, by the rules of the print-schema paths: a
  // feature, parameter, property or scored property must have a name.
  static HRESULT StepOf(PrintSchemaElementKind kind, bool hasName, const Text& name, Step* step) {
    switch (kind) {
      case kKindFeature:
      case kKindParameterInit:
      case kKindProperty:
      case kKindScoredProperty:
        if (!hasName) return E_INVALIDARG;
        *step = {kind, true, name};
        return S_OK;
      case kKindOption:
      case kKindParameterRef: *step = {kind, hasName, name}; return S_OK;
      case kKindValue: *step = {kind, false, Text()}; return S_OK;
      default: return E_INVALIDARG;
    }
  }

  // The first node in document order that the path reaches below `at`.
  bool Resolve(const Path& path, size_t depth, IXMLDOMNode* at, ComPtr<IXMLDOMNode>* out) {
    if (depth == path.size()) {
      *out = ComPtr<IXMLDOMNode>(at);
      return true;
    }
    // The search goes depth first with a way back: when a matching child lacks the rest of the
    // path, the next matching sibling is tried, so two features of one name are both searched.
    const Step& step = path[depth];
    if (depth == 0 && step.named && !unnamed_) {
      auto it = index_.find(Key(step.kind, step.name));
      if (it == index_.end()) return false;
      for (auto& c : it->second)
        if (Resolve(path, depth + 1, c.Get(), out)) return true;
      return false;
    }
    for (auto& c : Children(at))
      if (Matches(c.Get(), step) && Resolve(path, depth + 1, c.Get(), out)) return true;
    return false;
  }
  bool Lookup(const Path& path, ComPtr<IXMLDOMNode>* node) { return Resolve(path, 0, root_.Get(), node); }

  HRESULT MergeChildren(IXMLDOMNode* node, const Path& path) {
    for (auto& c : Children(node)) {
      HRESULT hr = MergeNode(c.Get(), path);
      if (FAILED(hr)) return hr;
      // MERGE_NOT_FOUND means that neither the child nor its parent here exists in the base. The
      // remaining children are skipped because this node is then imported as a whole, by itself or
      // within an ancestor, and Copy brings them along.
      if (hr == MERGE_NOT_FOUND) return MERGE_NOT_FOUND;
    }
    return MERGE_FOUND;
  }

  // Works bottom up: children first, then the node itself if it is a leaf or if its children had
  // no place in the base. Take a delta Feature F with an empty Option O. If the base has F with
  // Option P, O is not found but F is, so P is removed and O is imported under F. If the base has
  // no F, O returns MERGE_NOT_FOUND, and the call for F then finds the root and imports F with O
  // inside it.
  HRESULT MergeNode(IXMLDOMNode* node, const Path& parentPath) {
    PrintSchemaElementKind kind = FrameworkKind(node);
    if (kind == kKindOther) return MERGE_FOUND;
    Text name;
    bool hasName = kind != kKindValue && Attribute(node, u"name", &name);
    if (hasName) MapPrefix(&name, plan_);
    Step step;
    HRESULT hr = StepOf(kind, hasName, name, &step);
    if (FAILED(hr)) return hr;
    Path path = parentPath;
    path.push_back(std::move(step));
    HRESULT result = MERGE_FOUND;
    if (kind != kKindValue) {
      result = MergeChildren(node, path);
      if (FAILED(result)) return result;
    }
    if (!HasChildren(node) || kind == kKindValue) {
      ComPtr<IXMLDOMNode> found;
      if (!Lookup(path, &found)) {
        result = MERGE_NOT_FOUND;
      } else if (kind == kKindValue) {
        // An equal Value is left in place. A different one is removed and the delta's copy is
        // appended to the same parent, so its place among the siblings can change.
        if (Differs(node, found.Get())) {
          ComPtr<IXMLDOMNode> parent;
          found->get_parentNode(parent.Out());
          if (!parent) return E_FAIL;
          ComPtr<IXMLDOMNode> removed;
          if (FAILED(hr = parent->removeChild(found.Get(), removed.Out()))) return hr;
          if (FAILED(hr = Import(node, parent.Get(), parentPath.empty()))) return hr;
        }
        result = MERGE_FOUND;
      } else {
        result = MERGE_FOUND;
      }
    }
    // When the parent is missing too, the result stays MERGE_NOT_FOUND and the call one level up
    // tries again with a shorter path.
    if (result == MERGE_NOT_FOUND) {
      ComPtr<IXMLDOMNode> parent;
      if (Lookup(parentPath, &parent)) {
        if (kind == kKindOption || kind == kKindParameterRef) {
          // The delta's selection replaces the base's; a base feature
          // without one receives it (a second feature of the same name
          // would make the ticket invalid).
          for (auto& c : Children(parent.Get())) {
            if (FrameworkKind(c.Get()) != kind) continue;
            ComPtr<IXMLDOMNode> removed;
            if (FAILED(hr = parent->removeChild(c.Get(), removed.Out()))) return hr;
            // The index still holds the node just removed from under the root, and a later lookup
            // would merge into it.
            if (parentPath.empty()) Reindex();
            break;
          }
        }
        if (FAILED(hr = Import(node, parent.Get(), parentPath.empty()))) return hr;
        result = MERGE_FOUND;
      }
    }
    return result;
  }

  void Reindex() {
    index_.clear();
    unnamed_ = false;
    for (auto& c : Children(root_.Get())) AddToIndex(c);
  }

  static Text TypeOf(IXMLDOMNode* n) {
    for (const Attr& at : Attributes(n))
      if (at.local == u"type" && at.uri == kXsiUri) return at.value;
    return Text();
  }
  // The text of a delta Value, its QName prefix renamed by the plan.
  Text DeltaText(IXMLDOMNode* n, const Text& type) const {
    BstrHolder t;
    n->get_text(t.Out());
    Text text = t.c_str();
    // The text is mapped only when the type names a QName; the text a:b of a plain string must
    // stay as it is.
    if (type.find(u"QName") != Text::npos) MapPrefix(&text, plan_);
    return text;
  }
  bool Differs(IXMLDOMNode* delta, IXMLDOMNode* base) const {
    BstrHolder b;
    base->get_text(b.Out());
    // The delta's type is put into the base's prefixes before the comparison. With xs renamed to
    // xsd, xs:integer equals a base type of xsd:integer, and the Value is replaced only if its
    // text differs.
    Text type = TypeOf(delta);
    MapPrefix(&type, plan_);
    return !(DeltaText(delta, type) == Text(b.c_str()) && type == TypeOf(base));
  }

  // Copies a delta element (and its print-schema children) under `parent`
  // in the base document, in the framework namespace under the base's own
  // prefix.
  HRESULT Import(IXMLDOMNode* node, IXMLDOMNode* parent, bool underRoot) {
    // Copy succeeds with no node for an element of an unknown kind, and nothing is appended then.
    // A new child of the root goes into the index at once, so a later delta element of the same
    // kind and name merges into it instead of being added twice.
    ComPtr<IXMLDOMNode> created;
    HRESULT hr = Copy(node, &created);
    if (FAILED(hr) || !created) return hr;
    ComPtr<IXMLDOMNode> appended;
    if (FAILED(hr = parent->appendChild(created.Get(), appended.Out()))) return hr;
    if (underRoot) AddToIndex(appended ? appended : created);
    return S_OK;
  }

  HRESULT Copy(IXMLDOMNode* node, ComPtr<IXMLDOMNode>* out) {
    Text local = BaseName(node);
    PrintSchemaElementKind kind = ClassifyElementName(local.c_str());
    if (kind == kKindOther) return S_OK;
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_I4;
    type.lVal = NODE_ELEMENT;
    TempBstr qn(psf_ + local), uri(kFrameworkUri);
    ComPtr<IXMLDOMNode> created;
    // Nodes are created by the base document because they will live there; the delta's own nodes
    // are not moved.
    HRESULT hr = base_->createNode(type, qn.b, uri.b, created.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMElement> el;
    if (FAILED(hr = created->QueryInterface(IID_IXMLDOMElement, el.OutVoid()))) return hr;
    Text valueType;
    for (Attr a : Attributes(node)) {
      // Declarations are not copied: the element gets its namespace from createNode, and the delta
      // root's prefixes were settled by the rename plan and the attributes set on the base root.
      if (a.name.rfind(u"xmlns", 0) == 0) continue;
      if (a.local == u"type" && a.uri == kXsiUri) valueType = a.value;
      // Names and types hold qualified names, and a namespaced attribute has a prefix in its own
      // name, so these are mapped. Another attribute without a namespace keeps its text.
      if (!a.uri.empty() || a.local == u"name" || a.local == u"type") {
        MapPrefix(&a.name, plan_);
        MapPrefix(&a.value, plan_);
      }
      VARIANT at;
      VariantInit(&at);
      at.vt = VT_I4;
      at.lVal = NODE_ATTRIBUTE;
      TempBstr an(a.name), au(a.uri);
      ComPtr<IXMLDOMNode> attrNode;
      if (FAILED(hr = base_->createNode(at, an.b, a.uri.empty() ? nullptr : au.b, attrNode.Out()))) return hr;
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringLen(a.value.data(), static_cast<UINT>(a.value.size()));
      hr = attrNode->put_nodeValue(v);
      VariantClear(&v);
      if (FAILED(hr)) return hr;
      ComPtr<IXMLDOMAttribute> attr, old;
      if (FAILED(hr = attrNode->QueryInterface(IID_IXMLDOMAttribute, attr.OutVoid()))) return hr;
      if (FAILED(hr = el->setAttributeNode(attr.Get(), old.Out()))) return hr;
    }
    if (kind == kKindValue) {
      TempBstr t(DeltaText(node, valueType));
      if (FAILED(hr = created->put_text(t.b))) return hr;
    } else {
      for (auto& c : Children(node)) {
        if (!IsElement(c.Get())) continue;
        ComPtr<IXMLDOMNode> child, appended;
        if (FAILED(hr = Copy(c.Get(), &child))) return hr;
        if (child && FAILED(hr = created->appendChild(child.Get(), appended.Out()))) return hr;
      }
    }
    *out = created;
    return S_OK;
  }

  // Not owned: the document must outlive the merger, as it does in MergeAndValidatePrintTicket.
  IXMLDOMDocument2* base_;
  ComPtr<IXMLDOMNode> root_;
  Text psf_;
  std::vector<Rename> plan_;
  std::unordered_map<Text, std::vector<ComPtr<IXMLDOMNode>>> index_;
  bool unnamed_ = false;  // the root holds a print-schema child without a name
};

// Drops what lies outside the scope: job items at document scope, job and
// document items at page scope.
HRESULT FilterScope(IXMLDOMNode* node, int scope) {
  // A match in any attribute's value counts, not just in name. psk:JobInputBin has :Job at 3 and
  // goes at document and page scope; psk:DocumentCollate goes at page scope only;
  // psk:PageOrientation stays and its children are checked in turn. A dropped element takes its
  // whole subtree with it. The job rule does not look at the scope, so a job ticket must not be
  // passed through here.
  for (auto& c : Children(node)) {
    if (!IsElement(c.Get()) || ClassifyElementName(BaseName(c.Get()).c_str()) == kKindOther) continue;
    bool drop = false;
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    LONG count = 0;
    if (SUCCEEDED(c->get_attributes(attrs.Out())) && attrs) attrs->get_length(&count);
    for (LONG i = 0; i < count && !drop; ++i) {
      ComPtr<IXMLDOMNode> a;
      if (FAILED(attrs->get_item(i, a.Out())) || !a) continue;
      BstrHolder v;
      a->get_text(v.Out());
      std::u16string_view value(v.c_str());
      size_t job = value.find(u":Job");
      size_t doc = value.find(u":Document");
      if ((job != Text::npos && job > 0) || (scope == kScopePage && doc != Text::npos && doc > 0)) drop = true;
    }
    HRESULT hr;
    if (drop) {
      ComPtr<IXMLDOMNode> removed;
      if (FAILED(hr = node->removeChild(c.Get(), removed.Out()))) return hr;
    } else if (FAILED(hr = FilterScope(c.Get(), scope))) {
      return hr;
    }
  }
  return S_OK;
}

HRESULT WriteDocument(IXMLDOMDocument2* doc, IStream* out) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  HRESULT hr = out->Seek(zero, STREAM_SEEK_SET, &pos);
  if (FAILED(hr)) return hr;
  BstrHolder xml;
  if (FAILED(hr = doc->get_xml(xml.Out()))) return hr;
  return WriteStringToIStream(xml.c_str(), out);
}

}  // namespace

HRESULT MergeAndValidatePrintTicket(IStream* baseStream, IStream* deltaStream, int scope, IStream* result,
                                    BSTR* errorText) {
  if (!baseStream || !deltaStream || !result) return E_POINTER;
  // The range check relies on the scope constants running from page, the lowest, to job, the
  // highest.
  if (scope < kScopePage || scope > kScopeJob) return E_INVALIDARG;
  try {
    ComPtr<IXMLDOMDocument2> base, delta;
    HRESULT hr = ParseStream(baseStream, base.Out(), errorText, E_PRINTTICKET_FORMAT);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = ParseStream(deltaStream, delta.Out(), errorText, E_DELTA_PRINTTICKET_FORMAT))) return hr;
    ComPtr<IXMLDOMNode> baseRoot, deltaRoot;
    if (FAILED(hr = FindTicketRoot(base.Get(), &baseRoot))) return hr;
    if (FAILED(hr = FindTicketRoot(delta.Get(), &deltaRoot))) return hr;
    // Only two tickets with content are merged. If one is empty, the other is written after scope
    // filtering; if both are, the base goes out as it is.
    bool baseHas = HasChildren(baseRoot.Get()), deltaHas = HasChildren(deltaRoot.Get());
    IXMLDOMDocument2* out = nullptr;
    if (baseHas && deltaHas) {
      // The delta's prefixes follow the base's: the base declares the
      // delta's namespaces that it lacks, under the delta's name or, where
      // the base uses that name for another namespace, under a fresh one.
      DeclList b = ReadDecls(baseRoot.Get());
      DeclList d = ReadDecls(deltaRoot.Get());
      // Must run before the loop below, because it can change names in d and the loop declares
      // those names in the base. The framework namespace is passed over in both: Copy writes
      // elements with the base's own prefix for it.
      std::vector<Rename> plan = PlanRenames(d, b);
      for (const Decl& decl : d) {
        if (decl.uri == kFrameworkUri || ByUri(b, decl.uri)) continue;
        if (FAILED(hr = SetRootAttribute(baseRoot.Get(), decl.name, decl.uri))) return hr;
        b.push_back(decl);
      }
      // The result declares the private namespaces (the base's walker adds
      // them where missing); the delta is only read, from its own root.
      PrintTicketDocument baseWalker(base.Get());
      ComPtr<IXMLDOMNode> bRoot;
      CXDString q;
      q.Format(u"/%sPrintTicket", baseWalker.FrameworkPrefix());
      if (FAILED(hr = baseWalker.SelectSingleNode(q.c_str(), bRoot.Out())) || !bRoot) return FAILED(hr) ? hr : E_FAIL;
      {
        BstrHolder uri;
        deltaRoot->get_namespaceURI(uri.Out());
        // FindTicketRoot looks only at the text of the name, so x:PrintTicketExtra would get past
        // it. Here the namespace and the exact local name are checked before anything is merged.
        if (Text(uri.c_str()) != kFrameworkUri || BaseName(deltaRoot.Get()) != u"PrintTicket") return E_FAIL;
      }
      Merger m(base.Get(), baseWalker.FrameworkPrefix(), std::move(plan));
      if (FAILED(hr = m.Run(bRoot.Get(), deltaRoot.Get()))) return hr;
      out = base.Get();
    } else if (baseHas) {
      out = base.Get();
    } else if (deltaHas) {
      out = delta.Get();
    } else {
      if (FAILED(hr = WriteDocument(base.Get(), result))) return hr;
      return S_PT_NO_CONFLICT;
    }
    ComPtr<IXMLDOMNode> root;
    if (FAILED(hr = FindTicketRoot(out, &root))) return hr;
    // The filter works on the chosen output document, so items of a wider scope that came from the
    // base are dropped as well as those from the delta.
    if (scope != kScopeJob && FAILED(hr = FilterScope(root.Get(), scope))) return hr;
    if (FAILED(hr = WriteDocument(out, result))) return hr;
    return S_PT_NO_CONFLICT;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

// ---------------------------------------------------------------------------

HRESULT PrintTicketManager::LoadTicketStream(IStream* stream, IXMLDOMDocument2** document) {
  if (!stream || !document) return E_POINTER;
  *document = nullptr;
  // A ticket that does not parse is reported as such, not as a bare failure.
  return ParseStream(stream, document, nullptr, E_PRINTTICKET_FORMAT, true);
}

// Serialises the source through its IStream and parses the text again, so the copy shares no nodes
// with the source and either can change without affecting the other.
HRESULT PrintTicketManager::CopyDocument(IXMLDOMDocument2* source, IXMLDOMDocument2** copy) {
  if (!source || !copy) return E_POINTER;
  ComPtr<IStream> s;
  HRESULT hr = source->QueryInterface(IID_IStream, s.OutVoid());
  if (FAILED(hr)) return hr;
  return LoadTicketStream(s.Get(), copy);
}

HRESULT PrintTicketManager::SetUserTicket(IPrintReadStream* stream, const WCHAR* printerName) {
  if (!stream) return E_POINTER;
  if (!printerName || !printerName[0]) return E_INVALIDARG;
  auto adapter = ComPtr<IStream>::Adopt(new PrintReadStreamAdapter(stream));
  // Everything derived from the former user ticket goes before the new one is read. If loading
  // fails, the manager has no ticket left, and merges return E_PENDING until a later call
  // succeeds.
  userTicket_.Reset();
  mergedJob_.Reset();
  mergedDocument_.Reset();
  mergedPage_.Reset();
  jobTicket_.Reset();
  documentTicket_.Reset();
  pageTicket_.Reset();
  featureScope_ = 0;
  HRESULT hr = LoadTicketStream(adapter.Get(), userTicket_.Out());
  if (SUCCEEDED(hr)) hr = DropInsignificantWhitespace(userTicket_.Get());
  if (FAILED(hr)) userTicket_.Reset();
  return hr;
}

template <class Part>
HRESULT PrintTicketManager::SetScopeTicket(int scope, Part* part) {
  if (!part) return E_POINTER;
  ComPtr<IPartPrintTicket> ticket;
  HRESULT hr = part->GetPrintTicket(ticket.Out());
  // A part without a ticket is an ordinary case, yet the return value is E_ELEMENT_NOT_FOUND even
  // when the merged ticket was rebuilt, so callers must tell that code from real failures.
  if (hr == E_ELEMENT_NOT_FOUND || (SUCCEEDED(hr) && !ticket)) {
    // No ticket of its own: the scope's merged ticket is the wider one again.
    DropMerged(scope);
    hr = EnsureMerged(scope);
    return FAILED(hr) ? hr : E_ELEMENT_NOT_FOUND;
  }
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMDocument2> own;
  // This copy stays unmerged so that FindFeature can tell what the part itself asks for;
  // MergePartTicket reads the part's stream again for the merge.
  if (FAILED(hr = LoadXmlDocumentFromPart(ticket.Get(), own.Out()))) return hr;
  (scope == kScopeJob ? jobTicket_ : scope == kScopeDocument ? documentTicket_ : pageTicket_) = own;
  return MergePartTicket(scope, ticket.Get());
}

HRESULT PrintTicketManager::SetJobTicket(IFixedDocumentSequence* s) { return SetScopeTicket(kScopeJob, s); }
HRESULT PrintTicketManager::SetDocumentTicket(IFixedDocument* d) { return SetScopeTicket(kScopeDocument, d); }
HRESULT PrintTicketManager::SetPageTicket(IFixedPage* p) { return SetScopeTicket(kScopePage, p); }

HRESULT PrintTicketManager::GetMergedTicket(int scope, IXMLDOMDocument2** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  if (scope < kScopePage || scope > kScopeJob) return E_FAIL;
  HRESULT hr = EnsureMerged(scope);
  if (FAILED(hr)) return hr;
  IXMLDOMDocument2* d = scope == kScopeJob ? mergedJob_.Get() : scope == kScopeDocument ? mergedDocument_.Get()
                                                                                          : mergedPage_.Get();
  // No reference is added for the caller; the pointer is good while the manager keeps this merged
  // ticket, which a later Set call can drop.
  if (!d) return E_FAIL;
  *document = d;
  return S_OK;
}

IXMLDOMDocument2* PrintTicketManager::OwnTicket(int scope) const {
  return scope == kScopeJob ? jobTicket_.Get() : scope == kScopeDocument ? documentTicket_.Get() : pageTicket_.Get();
}

HRESULT PrintTicketManager::FindFeature(const WCHAR* feature, int scope, bool* found) {
  if (scope < kScopePage || scope > kScopeJob) return E_INVALIDARG;
  // One is added so that 0 can mean not found at any scope. featureScope_ holds the widest level
  // with a hit, and scopes narrower than that are not searched. It is shared by all calls until
  // SetUserTicket clears it, so found also reports an earlier hit.
  uint8_t level = static_cast<uint8_t>(scope + 1);
  if (level >= featureScope_) {
    IXMLDOMDocument2* own = OwnTicket(scope);
    if (own) {
      if (!feature || !feature[0]) {
        featureScope_ = level;
      } else {
        try {
          PrintTicketDocument doc(own);
          CXDString option;
          if (SUCCEEDED(doc.GetOptionName(feature, &option))) featureScope_ = level;
        } catch (const CXDException&) {
        }
      }
    }
  }
  if (found) *found = featureScope_ != 0;
  return S_OK;
}

HRESULT PrintTicketManager::EnsureMerged(int scope) {
  if (!userTicket_) return E_PENDING;
  HRESULT hr;
  // Each level is a copy of the next wider one and is made only when missing, so the order job,
  // document, page is needed. For the page scope with just a user ticket, three copies are made.
  if (!mergedJob_ && FAILED(hr = CopyDocument(userTicket_.Get(), mergedJob_.Out()))) return hr;
  if (scope < kScopeJob && !mergedDocument_ && FAILED(hr = CopyDocument(mergedJob_.Get(), mergedDocument_.Out())))
    return hr;
  if (scope == kScopePage && !mergedPage_ && FAILED(hr = CopyDocument(mergedDocument_.Get(), mergedPage_.Out())))
    return hr;
  return S_OK;
}

void PrintTicketManager::DropMerged(int scope) {
  // Drops the given scope and the narrower ones, which are derived from it: for document that is
  // page and document, while job stays.
  mergedPage_.Reset();
  if (scope > kScopePage) mergedDocument_.Reset();
  if (scope > kScopeDocument) mergedJob_.Reset();
}

HRESULT PrintTicketManager::MergePartTicket(int scope, IPartPrintTicket* ticket) {
  if (!ticket) return E_POINTER;
  ComPtr<IPrintReadStream> stream;
  HRESULT hr = ticket->GetStream(stream.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMDocument2> doc;
  if (FAILED(hr = NewDomDocument(doc.Out()))) return hr;
  doc->put_preserveWhiteSpace(VARIANT_FALSE);
  auto adapter = ComPtr<ISequentialStream>::Adopt(new SequentialStreamAdapter(stream.Get()));
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = adapter.Get();
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->load(v, &ok);
  if (FAILED(hr)) return hr;
  if (ok != VARIANT_TRUE) return E_FAIL;
  if (FAILED(hr = DropInsignificantWhitespace(doc.Get()))) return hr;
  return MergeOverWiderScope(scope, doc.Get());
}

HRESULT PrintTicketManager::MergeOverWiderScope(int scope, IXMLDOMDocument2* document) {
  ComPtr<IXMLDOMDocument2>* target;
  IXMLDOMDocument2* base;
  HRESULT hr = S_OK;
  switch (scope) {
    case kScopePage:
      // The base must be the next wider merged ticket: page goes over document, document over job,
      // job over the user's ticket. A missing merged base is made first, from the levels above it.
      if (!mergedDocument_) hr = EnsureMerged(kScopeDocument);
      base = mergedDocument_.Get();
      target = &mergedPage_;
      break;
    case kScopeDocument:
      if (!mergedJob_) hr = EnsureMerged(kScopeJob);
      base = mergedJob_.Get();
      target = &mergedDocument_;
      break;
    case kScopeJob:
      base = userTicket_.Get();
      target = &mergedJob_;
      break;
    default: return E_INVALIDARG;
  }
  if (FAILED(hr) || !base) return FAILED(hr) ? hr : E_PENDING;
  ComPtr<IXMLDOMDocument2> merged;
  // The cached ticket is replaced only after the merge has succeeded; on failure the former one
  // stays.
  if (FAILED(hr = MergeTicket(scope, document, base, merged.Out()))) return hr;
  *target = merged;
  // The narrower merged tickets derive from the one just replaced.
  if (scope == kScopeJob) {
    mergedDocument_.Reset();
    mergedPage_.Reset();
  } else if (scope == kScopeDocument) {
    mergedPage_.Reset();
  }
  return S_OK;
}

HRESULT PrintTicketManager::MergeTicket(int scope, IXMLDOMDocument2* delta, IXMLDOMDocument2* base,
                                        IXMLDOMDocument2** merged) {
  if (!delta || !base || !merged) return E_POINTER;
  *merged = nullptr;
  ComPtr<IStream> result, baseStream, deltaStream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, result.Out());
  if (FAILED(hr)) return hr;
  // Each document is read as a stream of its own text.
  if (FAILED(hr = base->QueryInterface(IID_IStream, baseStream.OutVoid()))) return hr;
  if (FAILED(hr = delta->QueryInterface(IID_IStream, deltaStream.OutVoid()))) return hr;
  BstrHolder error;
  // The error text is freed with its holder, so callers of this method get only the code.
  hr = MergeAndValidatePrintTicket(baseStream.Get(), deltaStream.Get(), scope, result.Get(), error.Out());
  if (FAILED(hr)) return hr;
  return LoadTicketStream(result.Get(), merged);
}

}  // namespace xpsfw
