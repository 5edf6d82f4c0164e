// The document object model on libxml2.
//
// Node objects are thin wrappers around libxml2 nodes, made on each access;
// they keep the document state alive. Nodes are linked and unlinked by hand
// (libxml2's own helpers merge adjacent text nodes and free one of them,
// which would leave a wrapper dangling), and nothing a wrapper can point at
// is freed before the last wrapper goes.
#include "xml/dom.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <set>

#include "com/object.h"
#include "core/text.h"

extern "C" {
// Callers are compiled with these same values and compare them byte by byte, so none of them may
// change.
const CLSID CLSID_DOMDocument60 = {0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
const CLSID CLSID_SAXXMLReader60 = {0x88d96a0c, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
const IID IID_IXMLDOMNode = {0x2933bf80, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMDocument = {0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMNodeList = {0x2933bf82, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMNamedNodeMap = {0x2933bf83, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMCharacterData = {0x2933bf84, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMAttribute = {0x2933bf85, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMElement = {0x2933bf86, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMText = {0x2933bf87, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID IID_IXMLDOMParseError = {0x3efaa426, 0x272f, 0x11d2, {0x83, 0x6f, 0x00, 0x00, 0xf8, 0x7a, 0x77, 0x82}};
}

namespace plat::xml {

using plat::com::MakeBstr;
using plat::com::RefCount;

namespace {

// The length comes from the BSTR, so a NUL inside the text is kept in the result; a null BSTR
// reads as empty text.
std::string U8Bstr(BSTR s) { return s ? plat::Utf16ToUtf8(std::u16string_view(s, SysStringLen(s))) : std::string(); }

// The UTF-8 of a BSTR, NUL-terminated: short ASCII text (the names and
// values documents are built from) is narrowed in place, anything else
// converted into a string of its own.
class Utf8Text {
 public:
  explicit Utf8Text(BSTR s) {
    const size_t n = s ? SysStringLen(s) : 0;
    // Strictly less, to leave room for the NUL: 127 units still fit into small_, 128 go to big_.
    if (n < sizeof small_) {
      size_t i = 0;
      // A unit of 0x80 or more, or a NUL inside the text, stops the loop early. Then i stays below
      // n and the whole text is converted from the start.
      while (i < n && s[i] < 0x80 && s[i] != 0) {
        small_[i] = static_cast<char>(s[i]);
        ++i;
      }
      if (i == n) {
        small_[n] = 0;
        view_ = std::string_view(small_, n);
        return;
      }
    }
    big_ = U8Bstr(s);
    view_ = big_;
  }
  // view_ may point into small_ of this very object, so a copy would look into the original's
  // buffer.
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  std::string_view View() const { return view_; }
  // Ends with a NUL in both cases: small_ gets one written, and big_ is a std::string.
  const char* CStr() const { return view_.data(); }

 private:
  char small_[128];
  std::string big_;
  std::string_view view_;
};
std::u16string U16(const xmlChar* s) {
  return s ? plat::Utf8ToUtf16(reinterpret_cast<const char*>(s)) : std::u16string();
}
// The pointer lives no longer than s. A temporary may be passed when the result is used within the
// same full expression.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

HRESULT PutBstr(BSTR* out, std::u16string_view s) {
  if (!out) return E_POINTER;
  *out = MakeBstr(s);
  // A null result of MakeBstr is taken as lack of memory, so empty text must come back as a real,
  // empty BSTR.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Prefix "p" and local name "item" give "p:item"; a null or empty prefix gives "item" alone.
std::string QName(const xmlChar* prefix, const xmlChar* local) {
  std::string q;
  if (prefix && *prefix) {
    q = reinterpret_cast<const char*>(prefix);
    q += ':';
  }
  if (local) q += reinterpret_cast<const char*>(local);
  return q;
}

// Whether prefix:local (or local alone without a prefix) is `q`.
bool QNameIs(const xmlChar* prefix, const xmlChar* local, std::string_view q) {
  std::string_view l = local ? reinterpret_cast<const char*>(local) : "";
  if (prefix && *prefix) {
    std::string_view p = reinterpret_cast<const char*>(prefix);
    // Compares without building a string. For "p:item" the sizes must be 1 + 1 + 4; testing them
    // first also keeps q[p.size()] within the text.
    return q.size() == p.size() + 1 + l.size() && q.substr(0, p.size()) == p && q[p.size()] == ':' &&
           q.substr(p.size() + 1) == l;
  }
  return q == l;
}

// Whether an attribute's qualified name is `q`.
bool AttrNameIs(xmlAttrPtr a, std::string_view q) { return QNameIs(a->ns ? a->ns->prefix : nullptr, a->name, q); }

// Whether a namespace declaration reads as the attribute `q` ("xmlns:p" or
// "xmlns").
bool DeclNameIs(xmlNsPtr ns, std::string_view q) {
  // A declaration of prefix p answers to "xmlns:p", one without a prefix to "xmlns".
  return ns->prefix ? QNameIs(BAD_CAST "xmlns", ns->prefix, q) : q == "xmlns";
}

std::string NodeQName(xmlNodePtr n) {
  // libxml2 lays out xmlAttr like xmlNode up to and including ns, which is why an attribute can be
  // read through an xmlNodePtr.
  if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE)
    return QName(n->ns ? n->ns->prefix : nullptr, n->name);
  return n->name ? reinterpret_cast<const char*>(n->name) : "";
}

std::string Content(xmlNodePtr n) {
  // An element or attribute holding one text node (the usual case) is read
  // in place; anything else is gathered by libxml2.
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->children && !n->children->next &&
      n->children->type == XML_TEXT_NODE)
    return n->children->content ? reinterpret_cast<const char*>(n->children->content) : "";
  // Gathers the text of all descendants into a copy that belongs to the caller, hence the xmlFree;
  // a null result reads as empty.
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

// Whether xmlReconciliateNs would leave the subtree as it is: each namespace
// a node or attribute of it uses is the one a search by its URI from the
// subtree's top finds. It makes that search once per namespace too, but
// without the two allocations of its cache on every call; a subtree using
// many namespaces is left to it.
bool NamespacesSettled(xmlDocPtr doc, xmlNodePtr tree) {
  constexpr int kMost = 8;
  xmlNsPtr settled[kMost];
  int count = 0;
  auto check = [&](xmlNsPtr ns) {
    // Namespaces already found settled are not searched again, so a large subtree with one
    // namespace costs one search.
    for (int i = 0; i < count; ++i)
      if (settled[i] == ns) return true;
    // Compares pointers, not URIs: another declaration of the same URI that is found first counts
    // as unsettled. So does a ninth namespace, once the table is full.
    if (count == kMost || xmlSearchNsByHref(doc, tree, ns->href) != ns) return false;
    settled[count++] = ns;
    return true;
  };
  for (xmlNodePtr n = tree; n;) {
    if (n->ns && !check(n->ns)) return false;
    if (n->type == XML_ELEMENT_NODE)
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (a->ns && !check(a->ns)) return false;
    // Depth first, as xmlReconciliateNs walks.
    if (n->children && n->type != XML_ENTITY_REF_NODE) {
      // The children of an entity reference belong to the entity's declaration and not to this
      // tree, so the walk does not go into them.
      n = n->children;
      continue;
    }
    while (n != tree && !n->next) n = n->parent;
    // Climbing ends at the top of the subtree, so the siblings of the top are not visited.
    if (n == tree) break;
    n = n->next;
  }
  return true;
}

// Appends `child` to `parent`, before `before` when given.
void LinkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
  // The child must be detached already, and `before`, when given, must be a child of this parent;
  // neither is checked here.
  child->parent = parent;
  if (before) {
    child->next = before;
    // before->prev is read here and in the next step, and must be overwritten last; otherwise the
    // left neighbour would be lost.
    child->prev = before->prev;
    if (before->prev) before->prev->next = child;
    else parent->children = child;
    before->prev = child;
  } else {
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last) parent->last->next = child;
    else parent->children = child;
    parent->last = child;
  }
  // Moves the whole subtree to the new document, attributes included, so that no node keeps
  // pointing at the old one.
  if (child->doc != parent->doc) xmlSetTreeDoc(child, parent->doc);
  // Namespaces used in the subtree must be declared in its new scope.
  if (child->type == XML_ELEMENT_NODE && parent->doc && !NamespacesSettled(parent->doc, child))
    xmlReconciliateNs(parent->doc, child);
}

// Drops the namespace declarations of an inserted subtree that its new scope
// already makes with the same prefix and URI, pointing their users at the
// declaration in scope. Created elements carry their own declaration; without
// this each of them would repeat it when serialised. The dropped declarations
// go to `spare` (those with a prefix, for new declarations to take) or
// `dropped`, not freed: a node object may still point at one.
void DropRedundantNs(xmlNodePtr el, std::vector<std::pair<xmlNsPtr, xmlNsPtr>>* moved,
                     std::vector<xmlNsPtr>* dropped, std::vector<xmlNsPtr>* spare) {
  // Remembers how many moves the ancestors have recorded. Those stay visible to the whole
  // recursion, and what this element adds is cut off again at the end.
  size_t mark = moved->size();
  // Holding the address of the link, not the node, lets a declaration be taken out without knowing
  // its predecessor.
  xmlNsPtr* link = &el->nsDef;
  while (xmlNsPtr ns = *link) {
    // The search starts at the parent, because from the element itself it would find the very
    // declaration being judged. Without an element as parent nothing is in scope.
    xmlNsPtr inScope = el->parent && el->parent->type == XML_ELEMENT_NODE
                           ? xmlSearchNs(el->doc, el->parent, ns->prefix)
                           : nullptr;
    if (inScope && ns->href && inScope->href &&
        (inScope->href == ns->href ||
         std::strcmp(reinterpret_cast<const char*>(inScope->href), reinterpret_cast<const char*>(ns->href)) == 0)) {
      *link = ns->next;
      ns->next = nullptr;
      (ns->prefix && ns->type == XML_LOCAL_NAMESPACE ? spare : dropped)->push_back(ns);
      // For instance, an inserted p:item that declares p for the URI its new parent already has
      // loses that declaration, and the pair recorded here sends its users to the parent's one.
      moved->push_back({ns, inScope});
    } else {
      link = &ns->next;
    }
  }
  // A namespace that was not moved comes back unchanged, and so does null.
  auto remap = [&](xmlNsPtr ns) {
    for (const auto& [from, to] : *moved)
      if (ns == from) return to;
    return ns;
  };
  // With no move recorded on the way down, no pointer can need changing.
  if (!moved->empty()) {
    el->ns = remap(el->ns);
    for (xmlAttrPtr a = el->properties; a; a = a->next) a->ns = remap(a->ns);
  }
  for (xmlNodePtr c = el->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) DropRedundantNs(c, moved, dropped, spare);
  // The moves of this element hold for its subtree alone; the next sibling starts again with those
  // of the ancestors.
  moved->resize(mark);
}

// A node counts as its own ancestor here, so one test refuses both inserting a node into itself
// and inserting it below itself.
bool IsAncestorOrSelf(xmlNodePtr maybeAncestor, xmlNodePtr n) {
  for (xmlNodePtr p = n; p; p = p->parent)
    if (p == maybeAncestor) return true;
  return false;
}

// Replaces the children of an element or attribute with one text node.
void ReplaceContent(DocState* st, xmlNodePtr n, const std::string& text) {
  if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE) {
    // The children are handed to the state instead of being freed, since a node object may still
    // point at one of them.
    while (xmlNodePtr c = n->children) {
      xmlUnlinkNode(c);
      st->Orphan(c);
    }
    if (n->type != XML_DOCUMENT_NODE && !text.empty()) {
      // Takes the text literally. xmlNodeSetContent would read an "&" in an element's or
      // attribute's text as the start of an entity reference. Empty text leaves the node without
      // children.
      xmlNodePtr t = xmlNewDocText(n->doc, X(text));
      if (t) {
        t->parent = n;
        // The new text node is the sole child, so its sibling links stay null as created.
        n->children = n->last = t;
      }
    }
  } else {
    // Text, comments and the like hold their content in the node itself, so the node stays and any
    // wrapper of it sees the new text.
    xmlNodeSetContent(n, X(text));
  }
}

// Parses "xmlns:a='uri' xmlns:b="uri"" into pairs; false when malformed.
bool ParseSelectionNamespaces(const std::string& s, std::vector<std::pair<std::string, std::string>>* out) {
  // For xmlns:a='u', i goes to 5 past "xmlns", the prefix "a" is read from 6 up to the "=" at 7,
  // the quote is at 8, the URI runs from 9 to the closing quote at 10, and the loop goes on at 11.
  size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  };
  for (;;) {
    skip();
    // The end is accepted here alone, between declarations, so empty text is well formed and gives
    // no pairs.
    if (i >= s.size()) return true;
    if (s.compare(i, 5, "xmlns") != 0) return false;
    i += 5;
    std::string prefix;
    if (i < s.size() && s[i] == ':') {
      size_t start = ++i;
      while (i < s.size() && s[i] != '=' && s[i] != ' ') ++i;
      prefix = s.substr(start, i - start);
      // "xmlns:" followed straight by "=" names no prefix.
      if (prefix.empty()) return false;
    }
    skip();
    if (i >= s.size() || s[i] != '=') return false;
    ++i;
    skip();
    if (i >= s.size() || (s[i] != '\'' && s[i] != '"')) return false;
    // The closing quote must be the same character as the opening one, so the URI may contain the
    // other kind.
    char q = s[i++];
    size_t end = s.find(q, i);
    if (end == std::string::npos) return false;
    // A default declaration is checked but not kept: in XPath 1.0 a name without a prefix means no
    // namespace, so it could not take effect.
    if (!prefix.empty()) out->emplace_back(prefix, s.substr(i, end - i));
    i = end + 1;
  }
}

// Takes the place of libxml2's default handler, which prints XPath errors to the standard error
// stream.
void QuietXPathError(void*, xmlErrorPtr) {}

// Compiled queries a document keeps: the fixed queries of a caller (its
// root, the child steps) stay compiled while names vary.
constexpr size_t kCompiledQueries = 64;

// Refuses any document type declaration before its content is processed.
void RefuseInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  // Sets the flag that Parse handed over in _private. It lets Parse tell this stop from an
  // ordinary syntax error.
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

}  // namespace

DocState::~DocState() {
  // The XPath objects go first, then the nodes, and the documents last: xmlFreeNode looks into the
  // document its node belongs to.
  ForgetCompiled();
  if (xpath_) xmlXPathFreeContext(xpath_);
  // Only detached subtrees' roots are freed here; the others go with them.
  std::set<xmlNodePtr> roots;
  // A node noted as an orphan may have been linked in again since; with a parent it is freed along
  // with its tree. The set keeps a node that was noted twice from being freed twice.
  for (xmlNodePtr n : orphans)
    if (!n->parent) roots.insert(n);
  for (xmlNodePtr n : roots) xmlFreeNode(n);
  for (xmlNsPtr ns : looseNs) xmlFreeNs(ns);
  for (xmlNsPtr ns : spareNs) xmlFreeNs(ns);
  for (xmlDocPtr d : retired) xmlFreeDoc(d);
  if (doc) xmlFreeDoc(doc);
}

bool DocState::Parse(std::string_view bytes, bool forceUtf8) {
  // Cleared before the attempt, so that after a success the code is 0, which the error object
  // reports as no error.
  errorCode = 0;
  errorReason.clear();
  errorLine = errorColumn = 0;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return false;
  bool sawDtd = false;
  // _private is the field libxml2 leaves to its user; it carries the flag to RefuseInternalSubset.
  ctxt->_private = &sawDtd;
  ctxt->sax->internalSubset = RefuseInternalSubset;
  // XML_PARSE_NODICT gives names their own memory instead of sharing a parser dictionary, which
  // suits nodes that move between documents. The NOERROR and NOWARNING options keep messages off
  // the standard error stream; the error is read from the context below.
  int options = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (!preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;
  // With forceUtf8 the given encoding overrides the one the text declares. Text that came as
  // UTF-16 has been converted by then, so an encoding="UTF-16" left in its declaration no longer
  // holds.
  xmlDocPtr d = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                  forceUtf8 ? "UTF-8" : nullptr, options);
  // A tree alone is not enough: the text must also be well formed, have no document type
  // declaration and have a root element.
  bool ok = d && !sawDtd && ctxt->wellFormed && !d->intSubset && !d->extSubset && xmlDocGetRootElement(d);
  if (!ok) {
    // The error record belongs to the context, so it must be read before xmlFreeParserCtxt.
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    // Tested before the general error, since stopping the parser can leave an error of its own
    // that would hide the real reason.
    if (sawDtd || (d && (d->intSubset || d->extSubset))) {
      errorCode = static_cast<LONG>(0xC00CE569);
      errorReason = u"DTD is prohibited.";
    } else if (e && e->code) {
      // The low byte of libxml2's code goes into a fixed range: code 76, which is 0x4C, becomes
      // 0xC00CE54C.
      errorCode = static_cast<LONG>(0xC00CE500u + (static_cast<unsigned>(e->code) & 0xFFu));
      std::string msg = e->message ? e->message : "XML parse error";
      while (!msg.empty() && msg.back() == '\n') msg.pop_back();
      errorReason = plat::Utf8ToUtf16(msg);
      errorLine = e->line;
      // libxml2's parser keeps the column in int2.
      errorColumn = e->int2;
    } else {
      errorCode = static_cast<LONG>(0xC00CE558);
      errorReason = u"XML document must have a top level element.";
    }
    // No wrapper has seen this tree, so it can be freed at once, unlike the document being
    // replaced.
    if (d) xmlFreeDoc(d);
    xmlFreeParserCtxt(ctxt);
    // A failed load leaves an empty document.
    if (doc) retired.push_back(doc);
    doc = xmlNewDoc(BAD_CAST "1.0");
    return false;
  }
  xmlFreeParserCtxt(ctxt);
  // The old document is kept until the state goes, because node objects may still point into it.
  if (doc) retired.push_back(doc);
  doc = d;
  return true;
}

xmlNsPtr DocState::DeclareNs(xmlNodePtr node, const xmlChar* href, const xmlChar* prefix) {
  // Just prefixed declarations are ever put into spareNs, so for the others there is nothing to
  // look up. The special rules for the prefix "xml" are left to libxml2.
  if (!node || node->type != XML_ELEMENT_NODE || !href || !prefix || xmlStrEqual(prefix, BAD_CAST "xml"))
    return xmlNewNs(node, href, prefix);
  // As xmlNewNs: a prefix the element declares already is not declared again.
  xmlNsPtr* end = &node->nsDef;
  // The loop leaves end at the null link closing the list, which is where a reused declaration is
  // hung in.
  for (; *end; end = &(*end)->next)
    if (xmlStrEqual((*end)->prefix, prefix)) return nullptr;
  const char* h = reinterpret_cast<const char*>(href);
  const char* p = reinterpret_cast<const char*>(prefix);
  // Goes from the back, where the declarations dropped last are.
  for (size_t i = spareNs.size(); i-- > 0;) {
    xmlNsPtr ns = spareNs[i];
    if (std::strcmp(reinterpret_cast<const char*>(ns->prefix), p) != 0 ||
        std::strcmp(reinterpret_cast<const char*>(ns->href), h) != 0)
      continue;
    // The last entry fills the gap, so nothing has to be shifted; the order of the list carries no
    // meaning.
    spareNs[i] = spareNs.back();
    spareNs.pop_back();
    ns->next = nullptr;
    *end = ns;
    // A wrapper that still points at this declaration reads the same prefix and URI as before,
    // since both were compared.
    return ns;
  }
  return xmlNewNs(node, href, prefix);
}

const std::string& DocState::Utf8Uri(BSTR uri) {
  static const std::string kNone;
  std::u16string_view v = uri ? std::u16string_view(uri, SysStringLen(uri)) : std::u16string_view();
  if (v.empty()) return kNone;
  // Compares the UTF-16 form, so a URI that is used again and again is converted once.
  for (const KnownUri& k : uris_)
    if (k.utf16.size() == v.size() && std::memcmp(k.utf16.data(), v.data(), v.size() * sizeof(char16_t)) == 0)
      return k.utf8;
  KnownUri& k = uris_[nextUri_];
  // Switches between 0 and 1, so the two entries are replaced in turn. The returned reference can
  // be overwritten by the next new URI and must be used before then.
  nextUri_ = 1 - nextUri_;
  k.utf8 = plat::Utf16ToUtf8(v);
  k.utf16.assign(v);
  return k.utf8;
}

void DocState::ForgetCompiled() {
  for (auto& entry : compiled_) xmlXPathFreeCompExpr(entry.second);
  compiled_.clear();
}

HRESULT DocState::Select(xmlNodePtr node, const std::string& query, std::vector<xmlNodePtr>* out) {
  // The context is kept between queries. Prefixes are registered anew when the selection
  // namespaces differ from those it was last set up with.
  if (!xpath_ || xpathNamespaces_ != selectionNamespaces) {
    std::vector<std::pair<std::string, std::string>> ns;
    if (!ParseSelectionNamespaces(selectionNamespaces, &ns)) return E_FAIL;
    if (!xpath_) {
      xpath_ = xmlXPathNewContext(doc);
      if (!xpath_) return E_OUTOFMEMORY;
      xpath_->error = QuietXPathError;  // a bad query is answered with its HRESULT
    }
    // Removes the prefixes of the earlier setting; otherwise one that is no longer declared would
    // still resolve.
    xmlXPathRegisteredNsCleanup(xpath_);
    for (auto& p : ns)
      if (xmlXPathRegisterNs(xpath_, X(p.first), X(p.second)) != 0) {
        // Part of the prefixes may be registered. Forgetting the recorded text makes the next
        // query start the registration over.
        xpathNamespaces_.clear();
        xmlXPathRegisteredNsCleanup(xpath_);
        return E_OUTOFMEMORY;
      }
    xpathNamespaces_ = selectionNamespaces;
  }
  // A compiled query refers to no document and resolves its prefixes when
  // it runs; the cache is bounded by dropping it whole when full.
  xmlXPathCompExprPtr comp = nullptr;
  if (auto it = compiled_.find(query); it != compiled_.end()) {
    comp = it->second;
  } else {
    comp = xmlXPathCtxtCompile(xpath_, X(query));
    // Tested before the cache is touched, so a malformed query neither enters it nor empties it.
    if (!comp) return E_FAIL;
    if (compiled_.size() >= kCompiledQueries) ForgetCompiled();
    compiled_.emplace(query, comp);
  }
  // Set for each run, since a load replaces the document while the context lives on.
  xpath_->doc = doc;
  xpath_->node = node;
  xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, xpath_);
  xpath_->node = nullptr;
  HRESULT hr = S_OK;
  // A query whose result is a number, string or boolean, such as count(//a), fails here: the
  // callers want nodes.
  if (!r || r->type != XPATH_NODESET) {
    hr = E_FAIL;
  } else if (r->nodesetval) {
    // Puts the nodes into document order, so that the first of them is what selectSingleNode
    // should answer.
    xmlXPathNodeSetSort(r->nodesetval);
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
      xmlNodePtr m = r->nodesetval->nodeTab[i];
      // A namespace node in a result is a copy owned by the node set and goes with it below, so it
      // must not be handed out.
      if (m && m->type != XML_NAMESPACE_DECL) out->push_back(m);
    }
  }
  // Frees the set, not the tree nodes it lists, so the pointers in `out` stay good.
  if (r) xmlXPathFreeObject(r);
  return hr;
}

void DocState::FlushWrites() {
  if (!writing) return;
  // Cleared first, so the flush counts as done whatever the parse gives. A parse that fails leaves
  // an empty document and its reason in the error fields.
  writing = false;
  std::string bytes;
  bytes.swap(pendingWrite);
  Parse(bytes, false);
}

namespace {

// The writer for the common shapes: elements, their namespace declarations
// and attributes, and text, written as libxml2's dump writes them (no
// indentation, empty elements closed with "/>", text escaping "<", ">", "&"
// and a carriage return, attribute values escaping those, the quote, tab and
// newline). It answers false, leaving `out` as it found it, on anything else
// (comments, CDATA, entity references, an attribute value with 8-bit text,
// whose form depends on the document's encoding, a namespace URI holding a
// quote), and libxml2 writes the node instead.
class PlainWriter {
 public:
  // `out` may already hold the text of earlier nodes; the mark is where a failed attempt cuts it
  // back to.
  explicit PlainWriter(std::string* out) : out_(out), mark_(out->size()) {}
  bool Write(xmlDocPtr doc, xmlNodePtr node) {
    if (!doc || doc->type != XML_DOCUMENT_NODE || doc->intSubset || !node) return false;
    if (node->type != XML_ELEMENT_NODE && node->type != XML_TEXT_NODE) return false;
    if (!Node(node)) {
      // Part of the node may be written when the unsupported piece turns up deep inside it, so all
      // of it is taken back.
      out_->resize(mark_);
      return false;
    }
    return true;
  }

 private:
  void Text(const xmlChar* t) {
    const char* p = reinterpret_cast<const char*>(t);
    // run marks the start of the characters not yet copied. For "a<b" the "a" is appended at the
    // "<", then "&lt;", and run moves to the "b", which is appended at the closing NUL.
    const char* run = p;
    for (;; ++p) {
      const char* esc;
      switch (*p) {
        case 0: out_->append(run, p - run); return;
        case '<': esc = "&lt;"; break;
        case '>': esc = "&gt;"; break;
        case '&': esc = "&amp;"; break;
        case '\r': esc = "&#13;"; break;
        // Here continue goes on with the for loop, so an ordinary character just lengthens the
        // run; the cases with break go on to the copying below the switch.
        default: continue;
      }
      out_->append(run, p - run);
      out_->append(esc);
      run = p + 1;
    }
  }
  bool AttrValue(const xmlChar* t) {
    const char* p = reinterpret_cast<const char*>(t);
    const char* run = p;
    for (;; ++p) {
      const char* esc;
      switch (*p) {
        case 0: out_->append(run, p - run); return true;
        case '\n': esc = "&#10;"; break;
        case '\r': esc = "&#13;"; break;
        case '\t': esc = "&#9;"; break;
        case '"': esc = "&quot;"; break;
        case '<': esc = "&lt;"; break;
        case '>': esc = "&gt;"; break;
        case '&': esc = "&amp;"; break;
        default:
          // The cast matters: where char is signed, a byte such as 0xC3 would be negative and pass
          // for less than 0x80.
          if (static_cast<unsigned char>(*p) >= 0x80) return false;
          continue;
      }
      out_->append(run, p - run);
      out_->append(esc);
      run = p + 1;
    }
  }
  void Name(xmlNsPtr ns, const xmlChar* name) {
    if (ns && ns->prefix) {
      out_->append(reinterpret_cast<const char*>(ns->prefix));
      *out_ += ':';
    }
    out_->append(reinterpret_cast<const char*>(name));
  }
  bool StartTag(xmlNodePtr el) {
    *out_ += '<';
    Name(el->ns, el->name);
    for (xmlNsPtr ns = el->nsDef; ns; ns = ns->next) {
      if (ns->type != XML_LOCAL_NAMESPACE || !ns->href) continue;
      // The prefix "xml" is bound by definition and needs no declaration.
      if (ns->prefix && std::strcmp(reinterpret_cast<const char*>(ns->prefix), "xml") == 0) continue;
      // The URI is written without escaping, so one with a double quote would end the attribute
      // too early.
      if (std::strchr(reinterpret_cast<const char*>(ns->href), '"')) return false;
      if (ns->prefix) {
        out_->append(" xmlns:");
        out_->append(reinterpret_cast<const char*>(ns->prefix));
      } else {
        out_->append(" xmlns");
      }
      out_->append("=\"");
      out_->append(reinterpret_cast<const char*>(ns->href));
      *out_ += '"';
    }
    for (xmlAttrPtr a = el->properties; a; a = a->next) {
      *out_ += ' ';
      Name(a->ns, a->name);
      out_->append("=\"");
      // An attribute's value can be spread over several text nodes; they are written one after the
      // other between a single pair of quotes.
      for (xmlNodePtr c = a->children; c; c = c->next) {
        if (c->type != XML_TEXT_NODE) return false;
        if (c->content && !AttrValue(c->content)) return false;
      }
      *out_ += '"';
    }
    return true;
  }
  bool Node(xmlNodePtr top) {
    xmlNodePtr n = top;
    // Walks the tree in a loop instead of by recursion, so a deeply nested document does not use
    // up the stack. Returning to a parent relies on its parent pointers.
    for (;;) {
      if (n->type == XML_TEXT_NODE) {
        // libxml2 marks text to be written without escaping by this shared name, so comparing the
        // address is enough.
        if (n->name == xmlStringTextNoenc) return false;
        if (n->content) Text(n->content);
      } else if (n->type == XML_ELEMENT_NODE) {
        if (!StartTag(n)) return false;
        if (n->children) {
          // A child that names another parent would send the climb below to the wrong element, so
          // such a tree is left to libxml2.
          if (n->children->parent != n) return false;
          *out_ += '>';
          n = n->children;
          continue;
        }
        out_->append("/>");
      } else {
        return false;
      }
      // Up to the next sibling, closing the elements left.
      while (n != top && !n->next) {
        // For an a holding one empty b, "<a>" and "<b/>" are written, then the climb from b
        // reaches a and writes "</a>".
        n = n->parent;
        out_->append("</");
        Name(n->ns, n->name);
        *out_ += '>';
      }
      // The siblings of the starting node are not part of what was asked for.
      if (n == top) return true;
      // The same check as for the first child, before the walk steps sideways.
      if (n->next->parent != n->parent) return false;
      n = n->next;
    }
  }
  std::string* out_;
  size_t mark_;
};

// Appends the text of one node as libxml2 writes it.
void DumpNode(xmlDocPtr doc, xmlNodePtr node, std::string* out) {
  // Cheap to try first: on false, `out` is as it was and libxml2 starts from the same place.
  if (PlainWriter(out).Write(doc, node)) return;
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return;
  // Level 0 and format 0: no indentation is added, so the text content is not changed by writing
  // it.
  xmlNodeDump(buf, doc, node, 0, 0);
  out->append(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
}

void SerializeInto(xmlNodePtr node, bool declaration, std::string* out) {
  if (!node) return;
  if (node->type == XML_DOCUMENT_NODE) {
    xmlDocPtr d = reinterpret_cast<xmlDocPtr>(node);
    if (declaration) *out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The nodes outside the root, such as comments, are siblings of it here; each one ends up on a
    // line of its own.
    for (xmlNodePtr c = d->children; c; c = c->next) {
      SerializeInto(c, false, out);
      *out += '\n';
    }
    return;
  }
  // A root element declares what it uses itself, and a detached element has no ancestors to take
  // from; both are written directly.
  if (node->type == XML_ELEMENT_NODE && node->parent && node->parent->type != XML_DOCUMENT_NODE) {
    // A copy as the root of a scratch document carries the declarations of
    // the namespaces it uses from its ancestors.
    xmlDocPtr scratch = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr copy = scratch ? xmlDocCopyNode(node, scratch, 1) : nullptr;
    if (copy) {
      // The copy must be the root before the namespaces are put right, so that missing
      // declarations can land on it.
      xmlDocSetRootElement(scratch, copy);
      xmlReconciliateNs(scratch, copy);
      DumpNode(scratch, copy, out);
    }
    // Frees the copy along with it. The original tree has not been touched.
    if (scratch) xmlFreeDoc(scratch);
  } else {
    DumpNode(node->doc, node, out);
  }
}

// A new BSTR of UTF-8 text; ASCII text is widened straight into it.
BSTR Utf8Bstr(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && static_cast<unsigned char>(s[n]) < 0x80) ++n;
  // A single byte of 0x80 or more sends the whole text through the converter.
  if (n < s.size()) return MakeBstr(plat::Utf8ToUtf16(s));
  // Allocates room for n units and the closing NUL; the units themselves are filled in below.
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (b)
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<char16_t>(s[i]);
  return b;
}

HRESULT PutUtf8(BSTR* out, std::string_view s) {
  if (!out) return E_POINTER;
  *out = Utf8Bstr(s);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT PutUtf8(BSTR* out, const xmlChar* s) {
  return PutUtf8(out, s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view());
}

}  // namespace

std::string Serialize(xmlNodePtr node, bool declaration) {
  std::string out;
  SerializeInto(node, declaration, &out);
  return out;
}

namespace {

class DocumentImpl;
HRESULT NewDocument(const std::shared_ptr<DocState>& st, REFIID riid, void** object);

// Gives the libxml2 node behind a wrapper.
struct Backing;
// Asked of a node object through QueryInterface: this platform's node objects
// answer with their Backing, without a reference; any other object refuses.
// Cheaper than a cross cast of an interface pointer.
constexpr IID kIidBacking = {0x6f1d2c47, 0x3b8e, 0x4a5d, {0x9c, 0x21, 0x7e, 0x40, 0x58, 0xd3, 0x1a, 0x96}};
Backing* BackingOf(IUnknown* object);

struct Backing {
  virtual xmlNodePtr Raw() = 0;
  virtual DocState* State() = 0;
  virtual bool IsDocument() { return false; }
  virtual xmlNsPtr NsDecl() { return nullptr; }
  virtual xmlNodePtr NsOwner() { return nullptr; }
};

#define PLAT_DISPATCH_NOTIMPL                                                                                    \
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                              \
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                 \
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { \
    return E_NOTIMPL;                                                                                            \
  }

template <typename T>
HRESULT Hand(T* obj, T** out) {
  // Hand takes over the caller's reference: it passes it on, or releases it when there is nowhere
  // to store it. A null object means there is no such node and gives S_FALSE.
  if (!out) {
    if (obj) obj->Release();
    return E_POINTER;
  }
  *out = obj;
  return obj ? S_OK : S_FALSE;
}

// A fixed list of nodes (a selection, children, elements by name).
class NodeList final : public IXMLDOMNodeList, public RefCount {
 public:
  // The list holds bare node pointers; st_ is what keeps them valid. Nodes removed from the tree
  // later stay in the list.
  NodeList(std::shared_ptr<DocState> st, std::vector<xmlNodePtr> nodes) : st_(std::move(st)), nodes_(std::move(nodes)) {}
  PLAT_COM_REFCOUNT
  PLAT_DISPATCH_NOTIMPL
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNodeList) {
      *object = static_cast<IXMLDOMNodeList*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // S_FALSE with a null item is how a caller's loop notices the end.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    *item = Wrap(st_, nodes_[index]);
    return *item ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) override {
    if (!next) return E_POINTER;
    HRESULT hr = get_item(static_cast<LONG>(cursor_), next);
    // Moves on after a success alone, so at the end the cursor stays put and further calls give
    // S_FALSE again.
    if (hr == S_OK) ++cursor_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    cursor_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown**) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<DocState> st_;
  std::vector<xmlNodePtr> nodes_;
  size_t cursor_ = 0;
};

IXMLDOMNode* WrapNsDecl(const std::shared_ptr<DocState>& st, xmlNodePtr owner, xmlNsPtr ns);

// One entry of an element's attribute map: a namespace declaration or an
// attribute.
struct AttrEntry {
  // AttrEntries sets one of the two and leaves the other null; ns is what tells them apart.
  xmlNsPtr ns = nullptr;
  xmlAttrPtr attr = nullptr;
  std::string QName() const {
    if (ns) return ns->prefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "xmlns";
    return NodeQName(reinterpret_cast<xmlNodePtr>(attr));
  }
};

std::vector<AttrEntry> AttrEntries(xmlNodePtr el) {
  std::vector<AttrEntry> v;
  if (!el || el->type != XML_ELEMENT_NODE) return v;
  // The order fixes the map's indices: in an element with xmlns:p and id, the declaration is item
  // 0 and the attribute item 1.
  for (xmlNsPtr ns = el->nsDef; ns; ns = ns->next) v.push_back({ns, nullptr});
  for (xmlAttrPtr a = el->properties; a; a = a->next) v.push_back({nullptr, a});
  return v;
}

IXMLDOMNode* WrapEntry(const std::shared_ptr<DocState>& st, xmlNodePtr el, const AttrEntry& e) {
  return e.ns ? WrapNsDecl(st, el, e.ns) : Wrap(st, reinterpret_cast<xmlNodePtr>(e.attr));
}

class AttrMap final : public IXMLDOMNamedNodeMap, public RefCount {
 public:
  // Keeps the element, not a list, so each call sees the attributes as they are at that moment.
  AttrMap(std::shared_ptr<DocState> st, xmlNodePtr el) : st_(std::move(st)), el_(el) {}
  PLAT_COM_REFCOUNT
  PLAT_DISPATCH_NOTIMPL
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNamedNodeMap) {
      *object = static_cast<IXMLDOMNamedNodeMap*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    const Utf8Text text(name);
    const std::string_view q = text.View();
    // Declarations come first, as in the map's order.
    for (xmlNsPtr ns = el_->nsDef; ns; ns = ns->next)
      if (DeclNameIs(ns, q)) {
        *item = WrapNsDecl(st_, el_, ns);
        return *item ? S_OK : E_OUTOFMEMORY;
      }
    for (xmlAttrPtr a = el_->properties; a; a = a->next)
      if (AttrNameIs(a, q)) {
        *item = Wrap(st_, reinterpret_cast<xmlNodePtr>(a));
        return *item ? S_OK : E_OUTOFMEMORY;
      }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** removed) override {
    if (removed) *removed = nullptr;
    std::string q = U8Bstr(name);
    // Declarations are passed over, so asking for "xmlns:p" gives S_FALSE; removeAttributeNode is
    // the way to take one out. The entries are a copy, so unlinking does not disturb the loop.
    for (const AttrEntry& e : AttrEntries(el_))
      if (e.attr && e.QName() == q) {
        xmlNodePtr a = reinterpret_cast<xmlNodePtr>(e.attr);
        xmlUnlinkNode(a);
        // Handed over before it is wrapped, so the attribute has an owner even when the caller
        // wants no object for it.
        st_->Orphan(a);
        if (removed) *removed = Wrap(st_, a);
        return S_OK;
      }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // Built again for each call. Adding or removing an attribute between two calls therefore
    // shifts the indices, and with them what nextNode gives.
    auto v = AttrEntries(el_);
    if (index < 0 || static_cast<size_t>(index) >= v.size()) return S_FALSE;
    *item = WrapEntry(st_, el_, v[index]);
    return *item ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(AttrEntries(el_).size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getQualifiedItem(BSTR baseName, BSTR uri, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    std::string local = U8Bstr(baseName), href = U8Bstr(uri);
    for (xmlAttrPtr a = el_->properties; a; a = a->next) {
      // An attribute without a namespace compares as an empty URI, so passing an empty or null uri
      // finds it. Namespace declarations are not searched.
      std::string ahref = a->ns ? reinterpret_cast<const char*>(a->ns->href) : "";
      if (local == reinterpret_cast<const char*>(a->name) && ahref == href) {
        *item = Wrap(st_, reinterpret_cast<xmlNodePtr>(a));
        return *item ? S_OK : E_OUTOFMEMORY;
      }
    }
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE removeQualifiedItem(BSTR, BSTR, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) override {
    if (!next) return E_POINTER;
    HRESULT hr = get_item(static_cast<LONG>(cursor_), next);
    if (hr == S_OK) ++cursor_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    cursor_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get__newEnum(IUnknown**) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<DocState> st_;
  xmlNodePtr el_;
  size_t cursor_ = 0;
};

class ParseErrorImpl final : public IXMLDOMParseError, public RefCount {
 public:
  // The values are copied, so the object goes on describing this load after a later one has
  // changed the state.
  explicit ParseErrorImpl(const DocState& st)
      : code_(st.errorCode), reason_(st.errorReason), line_(st.errorLine), col_(st.errorColumn) {}
  PLAT_COM_REFCOUNT
  PLAT_DISPATCH_NOTIMPL
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMParseError) {
      *object = static_cast<IXMLDOMParseError*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_errorCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = code_;
    // S_FALSE together with code 0 says that the last load had no error.
    return code_ ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_url(BSTR* url) override { return PutBstr(url, u""); }
  HRESULT STDMETHODCALLTYPE get_reason(BSTR* reason) override {
    if (!reason) return E_POINTER;
    if (!code_) {
      *reason = nullptr;
      return S_FALSE;
    }
    return PutBstr(reason, reason_);
  }
  HRESULT STDMETHODCALLTYPE get_srcText(BSTR* text) override { return PutBstr(text, u""); }
  HRESULT STDMETHODCALLTYPE get_line(LONG* line) override {
    if (!line) return E_POINTER;
    *line = line_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_linepos(LONG* pos) override {
    if (!pos) return E_POINTER;
    *pos = col_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_filepos(LONG* pos) override {
    if (!pos) return E_POINTER;
    *pos = 0;
    return S_OK;
  }

 private:
  LONG code_;
  std::u16string reason_;
  LONG line_, col_;
};

// The node methods, shared by every node class.
template <typename I>
class NodeBase : public I, public Backing, public RefCount {
 public:
  explicit NodeBase(std::shared_ptr<DocState> st) : st_(std::move(st)) {}
  PLAT_COM_REFCOUNT
  PLAT_DISPATCH_NOTIMPL

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == kIidBacking) {
      *object = static_cast<Backing*>(this);
      // No AddRef here: BackingOf borrows the pointer and does not release it. It is good for as
      // long as the caller holds the object.
      return S_OK;
    }
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || Answers(riid)) {
      *object = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lets each node class add its own interfaces to the common ones answered above.
  virtual bool Answers(REFIID) { return false; }
  DocState* State() override { return st_.get(); }

  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) override {
    xmlNodePtr n = Raw();
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_ATTRIBUTE_NODE:
      case XML_PI_NODE:
        return PutUtf8(name, NodeQName(n));
      case XML_TEXT_NODE: return PutBstr(name, u"#text");
      case XML_CDATA_SECTION_NODE: return PutBstr(name, u"#cdata-section");
      case XML_COMMENT_NODE: return PutBstr(name, u"#comment");
      case XML_DOCUMENT_NODE: return PutBstr(name, u"#document");
      default: return PutUtf8(name, n->name);
    }
  }
  bool HasValue(xmlNodePtr n) {
    return n->type == XML_ATTRIBUTE_NODE || n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
           n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
  }
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    xmlNodePtr n = Raw();
    // Elements and documents have no value of their own in the DOM; they answer VT_NULL rather
    // than their text.
    if (!HasValue(n)) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    value->vt = VT_BSTR;
    value->bstrVal = Utf8Bstr(Content(n));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) override {
    xmlNodePtr n = Raw();
    if (!HasValue(n)) return E_FAIL;
    // Values are not converted: a number must be turned into a string by the caller.
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    ReplaceContent(st_.get(), n, U8Bstr(value.bstrVal));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    switch (Raw()->type) {
      case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
      case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
      case XML_TEXT_NODE: *type = NODE_TEXT; break;
      case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
      case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
      case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
      case XML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
      case XML_DOCUMENT_FRAG_NODE: *type = NODE_DOCUMENT_FRAGMENT; break;
      default: *type = NODE_INVALID; break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) override {
    xmlNodePtr n = Raw();
    // libxml2 stores the owning element as an attribute's parent, but in the DOM an attribute has
    // none.
    if (n->type == XML_ATTRIBUTE_NODE) return Hand<IXMLDOMNode>(nullptr, parent);
    return Hand(n->parent ? Wrap(st_, n->parent) : nullptr, parent);
  }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** children) override {
    if (!children) return E_POINTER;
    // Must come before Raw(): text waiting from stream writes is parsed here and puts a new
    // document in place.
    st_->FlushWrites();
    std::vector<xmlNodePtr> v;
    for (xmlNodePtr c = Raw()->children; c; c = c->next)
      if (c->type != XML_DTD_NODE) v.push_back(c);
    *children = new (std::nothrow) NodeList(st_, std::move(v));
    return *children ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) override {
    return Hand(Raw()->children ? Wrap(st_, Raw()->children) : nullptr, child);
  }
  HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** child) override {
    return Hand(Raw()->last ? Wrap(st_, Raw()->last) : nullptr, child);
  }
  HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** node) override {
    xmlNodePtr n = Raw();
    // libxml2 chains the attributes of an element through prev and next, yet in the DOM they are
    // not siblings.
    return Hand(n->type != XML_ATTRIBUTE_NODE && n->prev ? Wrap(st_, n->prev) : nullptr, node);
  }
  HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** node) override {
    xmlNodePtr n = Raw();
    return Hand(n->type != XML_ATTRIBUTE_NODE && n->next ? Wrap(st_, n->next) : nullptr, node);
  }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    // For nodes other than elements there is no map; AttrMap itself relies on having an element.
    if (Raw()->type != XML_ELEMENT_NODE) return S_FALSE;
    *attributes = new (std::nothrow) AttrMap(st_, Raw());
    return *attributes ? S_OK : E_OUTOFMEMORY;
  }
  bool CanHold(xmlNodePtr parent, xmlNodePtr child) {
    if (child->type == XML_ATTRIBUTE_NODE || child->type == XML_DOCUMENT_NODE) return false;
    // Directly under a document neither text nor CDATA may stand, nor a second element beside the
    // root.
    if (parent->type == XML_DOCUMENT_NODE)
      return child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE &&
             !(child->type == XML_ELEMENT_NODE && xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent)));
    return parent->type == XML_ELEMENT_NODE;
  }
  HRESULT Insert(IXMLDOMNode* newChild, xmlNodePtr before, IXMLDOMNode** result) {
    if (result) *result = nullptr;
    if (!newChild) return E_INVALIDARG;
    xmlNodePtr parent = Raw();
    xmlNodePtr child = Unwrap(newChild);
    // All the checks come before the first change, so a refused insert leaves both trees as they
    // were. The ancestor test prevents a cycle, and Unwrap gives null for a foreign object or a
    // namespace declaration.
    if (!child || IsAncestorOrSelf(child, parent) || child == before) return E_INVALIDARG;
    if (before && before->parent != parent) return E_INVALIDARG;
    if (!CanHold(parent, child)) return E_FAIL;
    // A node already in a tree is moved, not copied.
    if (child->parent) xmlUnlinkNode(child);
    LinkChild(parent, child, before);
    if (child->type == XML_ELEMENT_NODE && parent->type == XML_ELEMENT_NODE) {
      // movedNs is a working list kept in the state so that its memory is used again from one
      // insert to the next.
      st_->movedNs.clear();
      // Runs after linking, because it looks for declarations in scope from the new parent
      // upwards.
      DropRedundantNs(child, &st_->movedNs, &st_->looseNs, &st_->spareNs);
    }
    if (result) {
      // The caller gets the object it passed in, with a reference of its own, and not a second
      // wrapper.
      newChild->AddRef();
      *result = newChild;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** result) override {
    xmlNodePtr before = nullptr;
    if ((refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) && refChild.punkVal) {
      IXMLDOMNode* r = nullptr;
      if (FAILED(refChild.punkVal->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&r))))
        return E_INVALIDARG;
      before = Unwrap(r);
      // The bare pointer outlives this reference: the node is kept by the document state, not by
      // the wrapper.
      r->Release();
      if (!before) return E_INVALIDARG;
    } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL &&
               !((refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) && !refChild.punkVal)) {
      // Reached for any type that is neither an object nor one of the ways to say "no reference
      // node": empty, null, or a null pointer. Those append at the end.
      return E_INVALIDARG;
    }
    return Insert(newChild, before, result);
  }
  HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                                         IXMLDOMNode** result) override {
    if (result) *result = nullptr;
    xmlNodePtr old = oldChild ? Unwrap(oldChild) : nullptr;
    if (!old || old->parent != Raw() || !newChild) return E_INVALIDARG;
    xmlNodePtr n = Unwrap(newChild);
    // Replacing a node by itself would otherwise unlink it and then look for a place relative to
    // itself.
    if (n == old) {
      if (result) {
        oldChild->AddRef();
        *result = oldChild;
      }
      return S_OK;
    }
    xmlNodePtr before = old->next;
    // When the new node is the next sibling it is about to move and cannot mark the place. With
    // children a, b, c and a replaced by b, the mark goes from b to c, and the result is b, c.
    if (before == n) before = n->next;
    // The old node leaves first; otherwise a document that still has its root would refuse the new
    // one.
    xmlUnlinkNode(old);
    st_->Orphan(old);
    HRESULT hr = Insert(newChild, before, nullptr);
    if (FAILED(hr)) {
      // Insert changes nothing when it refuses, so the old node can go back to exactly where it
      // was.
      LinkChild(Raw(), old, before);
      return hr;
    }
    if (result) {
      oldChild->AddRef();
      *result = oldChild;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** result) override {
    if (result) *result = nullptr;
    xmlNodePtr c = child ? Unwrap(child) : nullptr;
    // An attribute also has the element as its libxml2 parent, so its type is tested apart.
    if (!c || c->parent != Raw() || c->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    xmlUnlinkNode(c);
    st_->Orphan(c);
    if (result) {
      child->AddRef();
      *result = child;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* child, IXMLDOMNode** result) override {
    return Insert(child, nullptr, result);
  }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = Raw()->children ? VARIANT_TRUE : VARIANT_FALSE;
    return *has ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** doc) override {
    if (!doc) return E_POINTER;
    // Makes a new document object on the same state; it shares tree, errors and settings with the
    // others.
    return NewDocument(st_, IID_IXMLDOMDocument, reinterpret_cast<void**>(doc));
  }
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    xmlNodePtr n = Raw();
    if (n->type == XML_DOCUMENT_NODE) return E_NOTIMPL;
    xmlNodePtr c = n->type == XML_ATTRIBUTE_NODE
                       ? reinterpret_cast<xmlNodePtr>(xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(n)))
                       : xmlDocCopyNode(n, st_->doc, deep ? 1 : 2);
    if (!c) return E_OUTOFMEMORY;
    // The copy has no parent, so until it is inserted the state is what frees it.
    st_->Orphan(c);
    *clone = Wrap(st_, c);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_nodeTypeString(BSTR* text) override {
    DOMNodeType t;
    get_nodeType(&t);
    // Indexed by the DOMNodeType value, so the names must stay in the order of that enumeration,
    // with the invalid type at 0.
    static const char16_t* kNames[] = {u"",        u"element",  u"attribute", u"text", u"cdatasection",
                                       u"entityreference", u"entity", u"processinginstruction", u"comment",
                                       u"document", u"documenttype", u"documentfragment", u"notation"};
    return PutBstr(text, kNames[t]);
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override {
    st_->FlushWrites();
    xmlNodePtr n = Raw();
    // A document answers with the text of its root element; one without a root answers empty text.
    if (n->type == XML_DOCUMENT_NODE) n = xmlDocGetRootElement(st_->doc);
    if (!text) return E_POINTER;
    *text = Utf8Bstr(n ? Content(n) : std::string());
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_text(BSTR text) override {
    xmlNodePtr n = Raw();
    if (n->type == XML_DOCUMENT_NODE) return E_FAIL;
    ReplaceContent(st_.get(), n, U8Bstr(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_specified(VARIANT_BOOL* specified) override {
    if (!specified) return E_POINTER;
    *specified = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_definition(IXMLDOMNode** node) override { return Hand<IXMLDOMNode>(nullptr, node); }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    BSTR t = nullptr;
    // Typed values are not kept, so the typed value is the node's text as a string.
    HRESULT hr = get_text(&t);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_nodeTypedValue(VARIANT value) override {
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    return put_text(value.bstrVal);
  }
  HRESULT STDMETHODCALLTYPE get_dataType(VARIANT* type) override {
    if (!type) return E_POINTER;
    VariantInit(type);
    type->vt = VT_NULL;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE put_dataType(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) override {
    if (!xml) return E_POINTER;
    st_->FlushWrites();
    std::string s;
    // Names no encoding, since the result is handed out as UTF-16. A document without children
    // gives empty text, with no declaration either.
    if (Raw()->type == XML_DOCUMENT_NODE && st_->doc->children) s = "<?xml version=\"1.0\"?>\n";
    SerializeInto(Raw(), false, &s);
    *xml = Utf8Bstr(s);
    return *xml ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE transformNode(IXMLDOMNode*, BSTR*) override { return E_NOTIMPL; }
  HRESULT Select(BSTR query, std::vector<xmlNodePtr>* out) {
    // Flushed before Raw() is read, so a query on the document runs on what was last written to
    // it.
    st_->FlushWrites();
    return st_->Select(Raw(), U8Bstr(query), out);
  }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    std::vector<xmlNodePtr> v;
    HRESULT hr = Select(query, &v);
    if (FAILED(hr)) return hr;
    *list = new (std::nothrow) NodeList(st_, std::move(v));
    return *list ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    std::vector<xmlNodePtr> v;
    HRESULT hr = Select(query, &v);
    if (FAILED(hr)) return hr;
    // No match is S_FALSE with a null node, which tells it apart from a query that is malformed.
    if (v.empty()) return S_FALSE;
    *node = Wrap(st_, v.front());
    return *node ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_parsed(VARIANT_BOOL* parsed) override {
    if (!parsed) return E_POINTER;
    *parsed = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) override {
    xmlNodePtr n = Raw();
    // The type is tested before ns is read: xmlDoc has other fields at the place where xmlNode
    // keeps its namespace.
    bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return PutUtf8(uri, named && n->ns ? n->ns->href : nullptr);
  }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) override {
    xmlNodePtr n = Raw();
    bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return PutUtf8(prefix, named && n->ns ? n->ns->prefix : nullptr);
  }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) override {
    xmlNodePtr n = Raw();
    if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE || n->type == XML_PI_NODE) {
      // Elements made by createElement keep a qualified name as given.
      const char* q = n->name ? reinterpret_cast<const char*>(n->name) : "";
      // For a name kept whole, such as "p:item", the part after the colon is the base name.
      const char* colon = std::strchr(q, ':');
      return PutUtf8(name, std::string_view(colon ? colon + 1 : q));
    }
    return PutBstr(name, u"");
  }
  HRESULT STDMETHODCALLTYPE transformNodeToObject(IXMLDOMNode*, VARIANT) override { return E_NOTIMPL; }

 protected:
  std::shared_ptr<DocState> st_;
};

class PlainNode final : public NodeBase<IXMLDOMNode> {
 public:
  PlainNode(std::shared_ptr<DocState> st, xmlNodePtr n) : NodeBase(std::move(st)), n_(n) {}
  xmlNodePtr Raw() override { return n_; }

 private:
  xmlNodePtr n_;
};

// Attributes, and namespace declarations seen as "xmlns:p" attributes. A
// declaration's wrapper stands on a scratch attribute node that carries its
// name and value; the declaration itself is read through NsDecl.
class AttrImpl final : public NodeBase<IXMLDOMAttribute> {
 public:
  AttrImpl(std::shared_ptr<DocState> st, xmlNodePtr n) : NodeBase(std::move(st)), n_(n) {}
  AttrImpl(std::shared_ptr<DocState> st, xmlNodePtr owner, xmlNsPtr ns) : NodeBase(std::move(st)), owner_(owner), ns_(ns) {
    std::string name = ns->prefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "xmlns";
    // Carries a copy of the name and URI so that the common methods can read it like any
    // attribute. It is not linked to the owner, so the state must free it.
    n_ = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(st_->doc, X(name), ns->href));
    if (n_) st_->Orphan(n_);
  }
  // False when the scratch node could not be allocated; WrapNsDecl checks it, because the other
  // methods use n_ without a test.
  bool Ok() const { return n_ != nullptr; }
  xmlNodePtr Raw() override { return n_; }
  xmlNsPtr NsDecl() override { return ns_; }
  xmlNodePtr NsOwner() override { return owner_; }
  bool Answers(REFIID riid) override { return riid == IID_IXMLDOMAttribute; }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) override {
    if (ns_) return PutBstr(uri, u"http://www.w3.org/2000/xmlns/");
    return NodeBase::get_namespaceURI(uri);
  }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) override {
    // "xmlns:p" has the prefix "xmlns", while a plain "xmlns" is a name without a prefix.
    if (ns_) return PutBstr(prefix, ns_->prefix ? u"xmlns" : u"");
    return NodeBase::get_prefix(prefix);
  }
  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override { return get_nodeName(name); }
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override { return get_nodeValue(value); }
  HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override {
    if (ns_) return E_FAIL;  // a declaration in use cannot change its namespace
    return put_nodeValue(value);
  }

 private:
  xmlNodePtr n_ = nullptr;
  xmlNodePtr owner_ = nullptr;
  xmlNsPtr ns_ = nullptr;
};

class TextImpl final : public NodeBase<IXMLDOMText> {
 public:
  TextImpl(std::shared_ptr<DocState> st, xmlNodePtr n) : NodeBase(std::move(st)), n_(n) {}
  xmlNodePtr Raw() override { return n_; }
  // Wrap uses this class for CDATA sections too, so those also answer as text.
  bool Answers(REFIID riid) override { return riid == IID_IXMLDOMText || riid == IID_IXMLDOMCharacterData; }
  // Offsets and lengths count UTF-16 units, so the text is widened before it is measured or cut:
  // "é" is two bytes in the tree but one unit here.
  std::u16string Data() { return plat::Utf8ToUtf16(Content(n_)); }
  void SetData(const std::u16string& d) { xmlNodeSetContent(n_, X(plat::Utf16ToUtf8(d))); }
  HRESULT STDMETHODCALLTYPE get_data(BSTR* data) override { return PutBstr(data, Data()); }
  HRESULT STDMETHODCALLTYPE put_data(BSTR data) override {
    SetData(std::u16string(plat::WView(data)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(Data().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE substringData(LONG offset, LONG count, BSTR* data) override {
    std::u16string d = Data();
    // An offset equal to the length is allowed and gives empty text; a count reaching past the end
    // is cut by substr.
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    return PutBstr(data, std::u16string_view(d).substr(offset, count));
  }
  HRESULT STDMETHODCALLTYPE appendData(BSTR data) override {
    SetData(Data() + std::u16string(plat::WView(data)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE insertData(LONG offset, BSTR data) override {
    std::u16string d = Data();
    if (offset < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    // Inserting at the length itself appends.
    d.insert(offset, plat::WView(data));
    SetData(d);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE deleteData(LONG offset, LONG count) override {
    std::u16string d = Data();
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    // erase, like replace below, stops at the end of the text when the count is too large.
    d.erase(offset, count);
    SetData(d);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE replaceData(LONG offset, LONG count, BSTR data) override {
    std::u16string d = Data();
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    d.replace(offset, count, plat::WView(data));
    SetData(d);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE splitText(LONG, IXMLDOMText**) override { return E_NOTIMPL; }

 private:
  xmlNodePtr n_;
};

class ElementImpl final : public NodeBase<IXMLDOMElement> {
 public:
  ElementImpl(std::shared_ptr<DocState> st, xmlNodePtr n) : NodeBase(std::move(st)), n_(n) {}
  xmlNodePtr Raw() override { return n_; }
  bool Answers(REFIID riid) override { return riid == IID_IXMLDOMElement; }

  xmlAttrPtr FindAttr(std::string_view q) {
    for (xmlAttrPtr a = n_->properties; a; a = a->next)
      if (AttrNameIs(a, q)) return a;
    return nullptr;
  }
  xmlNsPtr FindDecl(std::string_view q) {
    for (xmlNsPtr ns = n_->nsDef; ns; ns = ns->next)
      if (DeclNameIs(ns, q)) return ns;
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) override { return get_nodeName(name); }
  HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    std::string q = U8Bstr(name);
    std::u16string v;
    // Declarations are tried first, as in the attribute map, so "xmlns:p" reads the URI from the
    // declaration itself.
    if (xmlNsPtr ns = FindDecl(q)) {
      v = U16(ns->href);
    } else if (xmlAttrPtr a = FindAttr(q)) {
      v = plat::Utf8ToUtf16(Content(reinterpret_cast<xmlNodePtr>(a)));
    } else {
      // A missing attribute gives S_FALSE with VT_NULL, while an attribute that is present but
      // empty gives an empty string.
      value->vt = VT_NULL;
      return S_FALSE;
    }
    value->vt = VT_BSTR;
    value->bstrVal = MakeBstr(v);
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  // "xmlns" and "xmlns:p" declare a namespace; "p:name" takes p's namespace
  // when p is in scope.
  // Both texts end with a NUL after their view.
  HRESULT SetAttributeText(std::string_view q, std::string_view v) {
    // For "p:name" the colon is at 1, so prefix is "p" and local points at "name". Without a colon
    // prefix is empty and local is the whole name.
    const size_t colon = q.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : q.substr(0, colon);
    const char* local = colon == std::string_view::npos ? q.data() : q.data() + colon + 1;
    const xmlChar* value = reinterpret_cast<const xmlChar*>(v.data());
    if (q == "xmlns" || prefix == "xmlns") {
      const xmlChar* p = q == "xmlns" ? nullptr : reinterpret_cast<const xmlChar*>(local);
      if (xmlNsPtr ns = FindDecl(q)) {
        // Nodes share the declaration by pointer, so a new URI would move all of them to another
        // namespace. Setting the same URI again is accepted.
        return xmlStrEqual(ns->href, value) ? S_OK : E_FAIL;
      }
      return xmlNewNs(n_, value, p) ? S_OK : E_FAIL;
    }
    if (xmlAttrPtr a = FindAttr(q)) {
      // The attribute node stays and gets a new text, so wrappers already handed out show the new
      // value.
      ReplaceContent(st_.get(), reinterpret_cast<xmlNodePtr>(a), std::string(v));
      return S_OK;
    }
    xmlNsPtr ns = prefix.empty() ? nullptr : xmlSearchNs(n_->doc, n_, X(std::string(prefix)));
    // When the prefix is not in scope, the attribute keeps the whole "p:name" as its name and has
    // no namespace.
    xmlAttrPtr a = ns ? xmlNewNsProp(n_, ns, reinterpret_cast<const xmlChar*>(local), value)
                      : xmlNewProp(n_, reinterpret_cast<const xmlChar*>(q.data()), value);
    return a ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) override {
    std::string number;
    // v is just a view. The converted text or the number must live in these variables until
    // SetAttributeText has copied it.
    std::optional<Utf8Text> text;
    std::string_view v;
    if (value.vt == VT_BSTR) v = text.emplace(value.bstrVal).View();
    else if (value.vt == VT_I4) v = number = std::to_string(value.lVal);
    else if (value.vt == VT_UI4) v = number = std::to_string(value.ulVal);
    else if (value.vt == VT_BOOL) v = value.boolVal ? "true" : "false";
    else return E_INVALIDARG;
    const Utf8Text q(name);
    if (q.View().empty()) return E_INVALIDARG;
    return SetAttributeText(q.View(), v);
  }
  HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) override {
    // Finds real attributes alone; for a namespace declaration the answer is S_FALSE.
    xmlAttrPtr a = FindAttr(U8Bstr(name));
    if (!a) return S_FALSE;
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
    st_->Orphan(reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attr) override {
    if (!attr) return E_POINTER;
    *attr = nullptr;
    std::string q = U8Bstr(name);
    IXMLDOMNode* n = nullptr;
    if (xmlNsPtr ns = FindDecl(q)) n = WrapNsDecl(st_, n_, ns);
    else if (xmlAttrPtr a = FindAttr(q)) n = Wrap(st_, reinterpret_cast<xmlNodePtr>(a));
    else return S_FALSE;
    if (!n) return E_OUTOFMEMORY;
    HRESULT hr = n->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(attr));
    // Gives back the reference from wrapping; the one QueryInterface took belongs to the caller.
    n->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attr, IXMLDOMAttribute** old) override {
    if (old) *old = nullptr;
    xmlNodePtr a = attr ? Unwrap(attr) : nullptr;
    if (!a || a->type != XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    if (a->parent) return E_FAIL;  // still in use by another element
    std::string q = NodeQName(a);
    // An attribute named like a declaration becomes a real one on the element. Name and value are
    // copied, so the attribute node itself stays detached.
    if (q == "xmlns" || q.rfind("xmlns:", 0) == 0) return SetAttributeText(q, Content(a));
    if (xmlAttrPtr prev = FindAttr(q)) {
      xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(prev));
      st_->Orphan(reinterpret_cast<xmlNodePtr>(prev));
      if (old) {
        IXMLDOMNode* w = Wrap(st_, reinterpret_cast<xmlNodePtr>(prev));
        if (w) {
          // Wrapped after unlinking, which is fine because the state now owns the old attribute.
          w->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(old));
          w->Release();
        }
      }
    }
    // A namespace of the attribute's own is declared on the element when
    // the element's scope does not have it.
    if (a->ns) {
      xmlNsPtr inScope = xmlSearchNsByHref(n_->doc, n_, a->ns->href);
      // DeclareNs gives null when the element already binds this prefix to some other declaration,
      // and the attribute is then refused.
      if (!inScope) inScope = st_->DeclareNs(n_, a->ns->href, a->ns->prefix);
      if (!inScope) return E_FAIL;
      a->ns = inScope;
    }
    xmlAttrPtr ap = reinterpret_cast<xmlAttrPtr>(a);
    ap->parent = n_;
    // Linked at the end of the list by hand, so the caller's wrapper stays on this very node and
    // the attributes keep the order in which they were added.
    ap->next = nullptr;
    if (!n_->properties) {
      ap->prev = nullptr;
      n_->properties = ap;
    } else {
      xmlAttrPtr last = n_->properties;
      while (last->next) last = last->next;
      last->next = ap;
      ap->prev = last;
    }
    // An attribute made by another document must take over this document, as LinkChild does for a
    // child.
    if (a->doc != n_->doc) xmlSetTreeDoc(a, n_->doc);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE removeAttributeNode(IXMLDOMAttribute* attr, IXMLDOMAttribute** removed) override {
    if (removed) *removed = nullptr;
    // A namespace declaration ("xmlns:p") of this element: it leaves the
    // element; nodes that still use the namespace get it declared again
    // where their scope lacks it, so the tree keeps its meaning.
    if (auto* b = BackingOf(attr); b && b->NsDecl()) {
      xmlNsPtr ns = b->NsDecl();
      xmlNsPtr* link = &n_->nsDef;
      while (*link && *link != ns) link = &(*link)->next;
      // The declaration must come from this element and still be in its list, so removing the same
      // one twice is refused the second time.
      if (b->NsOwner() != n_ || !*link) return E_INVALIDARG;
      *link = ns->next;
      ns->next = nullptr;
      st_->looseNs.push_back(ns);  // the wrapper and stale users may still read it
      // Whether the element or one of its attributes uses the namespace decides where the repair
      // starts.
      bool usedHere = n_->ns == ns;
      for (xmlAttrPtr a = n_->properties; a; a = a->next) usedHere = usedHere || a->ns == ns;
      if (usedHere) {
        // Covers the whole subtree, and the new declaration lands on this element, which needs one
        // itself.
        xmlReconciliateNs(n_->doc, n_);
      } else {
        // The element does not need the namespace. Treating each child as a tree of its own puts
        // new declarations on the children that use it and keeps them off this element.
        for (xmlNodePtr c = n_->children; c; c = c->next)
          if (c->type == XML_ELEMENT_NODE) xmlReconciliateNs(n_->doc, c);
      }
      if (removed) {
        attr->AddRef();
        *removed = attr;
      }
      return S_OK;
    }
    xmlNodePtr a = attr ? Unwrap(attr) : nullptr;
    if (!a || a->type != XML_ATTRIBUTE_NODE || a->parent != n_) return E_INVALIDARG;
    xmlUnlinkNode(a);
    st_->Orphan(a);
    if (removed) {
      attr->AddRef();
      *removed = attr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** list) override;
  HRESULT STDMETHODCALLTYPE normalize() override { return S_OK; }

 private:
  xmlNodePtr n_;
};

void CollectByName(xmlNodePtr n, const std::string& q, std::vector<xmlNodePtr>* out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    // Compares qualified names as written, so the prefix counts and the URI does not. The starting
    // node is not included, and a parent comes before its descendants.
    if (q == "*" || NodeQName(c) == q) out->push_back(c);
    CollectByName(c, q, out);
  }
}

HRESULT ElementImpl::getElementsByTagName(BSTR name, IXMLDOMNodeList** list) {
  if (!list) return E_POINTER;
  std::vector<xmlNodePtr> v;
  CollectByName(n_, U8Bstr(name), &v);
  *list = new (std::nothrow) NodeList(st_, std::move(v));
  return *list ? S_OK : E_OUTOFMEMORY;
}

// The document, which also answers IStream: reading gives its UTF-8 text,
// writing from the start replaces it (parsed at the next use or release).
class DocumentImpl final : public NodeBase<IXMLDOMDocument2>, public IStream {
 public:
  explicit DocumentImpl(std::shared_ptr<DocState> st) : NodeBase(std::move(st)) {}
  // Both interface bases declare AddRef and Release. These overrides serve both with one count.
  ULONG STDMETHODCALLTYPE AddRef() override { return Up(); }
  // A release ends a use of the document as a stream: the writes are
  // parsed and the next use reads from the start.
  ULONG STDMETHODCALLTYPE Release() override {
    // This happens on any release, not just the last, so a caller in the middle of reading must
    // not drop a reference it took meanwhile. Down comes last, since the object may be gone after
    // it.
    st_->FlushWrites();
    pos_ = 0;
    snapshotValid_ = false;
    return Down();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IStream || riid == IID_ISequentialStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    // IStream is a base of its own with its own pointer, so it is answered above; the rest,
    // including the request for Backing, is shared.
    return NodeBase::QueryInterface(riid, object);
  }
  bool Answers(REFIID riid) override { return riid == IID_IXMLDOMDocument || riid == IID_IXMLDOMDocument2; }
  bool IsDocument() override { return true; }
  // Read from the state each time, because a load or a flush replaces the document.
  xmlNodePtr Raw() override { return reinterpret_cast<xmlNodePtr>(st_->doc); }

  HRESULT STDMETHODCALLTYPE get_doctype(IXMLDOMDocumentType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_implementation(IXMLDOMImplementation**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    st_->FlushWrites();
    xmlNodePtr root = xmlDocGetRootElement(st_->doc);
    if (!root) return S_FALSE;
    *element = new (std::nothrow) ElementImpl(st_, root);
    return *element ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE putref_documentElement(IXMLDOMElement* element) override {
    xmlNodePtr n = element ? Unwrap(element) : nullptr;
    // The ancestor test also refuses an element that is not one of this code's own objects, since
    // Unwrap gives null for it beforehand.
    if (!n || n->type != XML_ELEMENT_NODE || IsAncestorOrSelf(n, Raw())) return E_INVALIDARG;
    xmlNodePtr root = xmlDocGetRootElement(st_->doc);
    if (root == n) return S_OK;
    // Unlinked before the place is chosen, so `before` cannot turn out to be the new element
    // itself.
    if (n->parent) xmlUnlinkNode(n);
    xmlNodePtr before = nullptr;
    if (root) {
      // The new root takes the old one's place, so comments before and after the root stay on
      // their sides.
      before = root->next;
      xmlUnlinkNode(root);
      st_->Orphan(root);
    }
    LinkChild(Raw(), n, before);
    return S_OK;
  }
  template <typename T>
  HRESULT NewNode(xmlNodePtr n, T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!n) return E_OUTOFMEMORY;
    // Given to the state before wrapping, so the node is freed in the end even if no wrapper can
    // be made.
    st_->Orphan(n);
    // Wrap picks the class by the node's type, and the cast below depends on it: T must be an
    // interface of the class for that type.
    IXMLDOMNode* w = Wrap(st_, n);
    if (!w) return E_OUTOFMEMORY;
    *out = static_cast<T*>(w);
    return S_OK;
  }
  // `q` ends with a NUL after its view.
  static bool ValidName(std::string_view q) {
    // xmlValidateQName answers 0 for a valid name: "item" and "p:item" pass, "1a" does not. The
    // empty name is ruled out beforehand.
    return !q.empty() && xmlValidateQName(reinterpret_cast<const xmlChar*>(q.data()), 0) == 0;
  }
  HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) override {
    std::string q = U8Bstr(tagName);
    if (!ValidName(q)) return E_FAIL;
    // The name is kept whole, prefix included, and no namespace is set; get_baseName and BaseName
    // cut the prefix off when asked.
    return NewNode(xmlNewDocNode(st_->doc, nullptr, X(q), nullptr), element);
  }
  HRESULT STDMETHODCALLTYPE createDocumentFragment(IXMLDOMDocumentFragment**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMText** text) override {
    return NewNode(xmlNewDocText(st_->doc, X(U8Bstr(data))), text);
  }
  HRESULT STDMETHODCALLTYPE createComment(BSTR data, IXMLDOMComment** comment) override {
    return NewNode(xmlNewDocComment(st_->doc, X(U8Bstr(data))), reinterpret_cast<IXMLDOMNode**>(comment));
  }
  HRESULT STDMETHODCALLTYPE createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override {
    std::string d = U8Bstr(data);
    return NewNode(xmlNewCDataBlock(st_->doc, X(d), static_cast<int>(d.size())),
                   reinterpret_cast<IXMLDOMNode**>(cdata));
  }
  HRESULT STDMETHODCALLTYPE createProcessingInstruction(BSTR target, BSTR data,
                                                        IXMLDOMProcessingInstruction** pi) override {
    std::string t = U8Bstr(target);
    if (!ValidName(t)) return E_FAIL;
    return NewNode(xmlNewDocPI(st_->doc, X(t), X(U8Bstr(data))), reinterpret_cast<IXMLDOMNode**>(pi));
  }
  HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) override {
    std::string q = U8Bstr(name);
    if (!ValidName(q)) return E_FAIL;
    return NewNode(reinterpret_cast<xmlNodePtr>(xmlNewDocProp(st_->doc, X(q), BAD_CAST "")), attribute);
  }
  HRESULT STDMETHODCALLTYPE createEntityReference(BSTR, IXMLDOMEntityReference**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override {
    if (!list) return E_POINTER;
    st_->FlushWrites();
    std::vector<xmlNodePtr> v;
    CollectByName(Raw(), U8Bstr(tagName), &v);
    *list = new (std::nothrow) NodeList(st_, std::move(v));
    return *list ? S_OK : E_OUTOFMEMORY;
  }
  // The type is a number (VT_I4 and the like) or its name ("element").
  HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    // Stays -1 for a variant type or a name that is not known, which ends in E_INVALIDARG below.
    LONG t = -1;
    if (type.vt == VT_I4 || type.vt == VT_INT) t = type.lVal;
    else if (type.vt == VT_I2) t = type.iVal;
    else if (type.vt == VT_UI4 || type.vt == VT_UINT) t = static_cast<LONG>(type.ulVal);
    else if (type.vt == VT_BSTR) {
      std::u16string s(plat::WView(type.bstrVal));
      if (s == u"element") t = NODE_ELEMENT;
      else if (s == u"attribute") t = NODE_ATTRIBUTE;
      else if (s == u"text") t = NODE_TEXT;
      else if (s == u"comment") t = NODE_COMMENT;
    }
    const Utf8Text qualified(name);
    const std::string_view q = qualified.View();
    // The reference points into a small cache in the state, so it is used up before another URI is
    // looked up.
    const std::string& uri = st_->Utf8Uri(namespaceURI);
    const size_t colon = q.find(':');
    const std::string prefix(colon == std::string_view::npos ? std::string_view() : q.substr(0, colon));
    // For "p:item" prefix is "p" and local points at "item" inside the same buffer, which ends
    // with a NUL.
    const xmlChar* local = reinterpret_cast<const xmlChar*>(colon == std::string_view::npos ? q.data()
                                                                                             : q.data() + colon + 1);
    switch (t) {
      case NODE_ELEMENT: {
        if (!ValidName(q)) return E_FAIL;
        xmlNodePtr n = xmlNewDocNode(st_->doc, nullptr, local, nullptr);
        if (n && !uri.empty()) {
          xmlNsPtr ns = st_->DeclareNs(n, X(uri), prefix.empty() ? nullptr : X(prefix));
          if (!ns) {
            // The node has not been given to the state yet, so it must be freed here.
            xmlFreeNode(n);
            return E_FAIL;
          }
          xmlSetNs(n, ns);
        } else if (n && !prefix.empty()) {
          // A prefix without a URI cannot become a namespace, so the element goes back to its full
          // name, as createElement would give it.
          xmlNodeSetName(n, reinterpret_cast<const xmlChar*>(qualified.CStr()));
        }
        return NewNode(n, node);
      }
      case NODE_ATTRIBUTE: {
        if (!ValidName(q)) return E_FAIL;
        // Without a URI, or for a declaration, the full name stays on the attribute.
        // setAttributeNode recognises "xmlns" and "xmlns:p" by it.
        if (uri.empty() || q == "xmlns" || prefix == "xmlns")
          return NewNode(reinterpret_cast<xmlNodePtr>(
                             xmlNewDocProp(st_->doc, reinterpret_cast<const xmlChar*>(qualified.CStr()), BAD_CAST "")),
                         node);
        xmlNsPtr ns = xmlNewNs(nullptr, X(uri), prefix.empty() ? nullptr : X(prefix));
        if (!ns) return E_OUTOFMEMORY;
        // A detached attribute has no element to carry its declaration, so the state owns it.
        // setAttributeNode later points the attribute at one in the element's scope.
        st_->looseNs.push_back(ns);
        xmlAttrPtr a = xmlNewDocProp(st_->doc, local, BAD_CAST "");
        if (a) a->ns = ns;
        return NewNode(reinterpret_cast<xmlNodePtr>(a), node);
      }
      case NODE_TEXT: return NewNode(xmlNewDocText(st_->doc, BAD_CAST ""), node);
      case NODE_COMMENT: return NewNode(xmlNewDocComment(st_->doc, BAD_CAST ""), node);
      default: return E_INVALIDARG;
    }
  }
  HRESULT STDMETHODCALLTYPE nodeFromID(BSTR, IXMLDOMNode**) override { return E_NOTIMPL; }

  HRESULT Finish(bool ok, VARIANT_BOOL* isSuccessful) {
    if (isSuccessful) *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
    // Text that does not parse is S_FALSE and not a failure code; the reason is read through
    // get_parseError.
    return ok ? S_OK : S_FALSE;
  }
  // Source: an IStream or ISequentialStream (read to its end).
  HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* isSuccessful) override {
    if (isSuccessful) *isSuccessful = VARIANT_FALSE;
    // Writes still waiting are parsed now; left for later, they would replace the document loaded
    // here.
    st_->FlushWrites();
    if ((source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH) || !source.punkVal) return E_INVALIDARG;
    ISequentialStream* s = nullptr;
    if (FAILED(source.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&s))) &&
        FAILED(source.punkVal->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&s))))
      return E_INVALIDARG;
    std::string bytes;
    char buf[16384];
    HRESULT hr = S_OK;
    for (;;) {
      ULONG n = 0;
      hr = s->Read(buf, sizeof buf, &n);
      if (FAILED(hr)) break;
      bytes.append(buf, n);
      // The bytes of this read are already appended, so a last, short read that answers S_FALSE
      // loses nothing.
      if (n == 0 || hr == S_FALSE) {
        hr = S_OK;
        break;
      }
    }
    s->Release();
    // When the source fails, nothing is parsed and the present document stays.
    if (FAILED(hr)) return hr;
    // The encoding is not forced here: the bytes are raw, and their byte order mark or declaration
    // decides.
    return Finish(st_->Parse(bytes, false), isSuccessful);
  }
  HRESULT STDMETHODCALLTYPE get_readyState(LONG* state) override {
    if (!state) return E_POINTER;
    *state = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) override {
    if (!error) return E_POINTER;
    st_->FlushWrites();
    *error = new (std::nothrow) ParseErrorImpl(*st_);
    return *error ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_url(BSTR* url) override {
    if (!url) return E_POINTER;
    *url = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* async) override {
    if (!async) return E_POINTER;
    *async = VARIANT_FALSE;
    return S_OK;
  }
  // Accepted without effect, as load and loadXML have finished by the time they return.
  HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override {
    st_->FlushWrites();
    // U8Bstr has produced UTF-8, so the encoding is forced whatever the text declares.
    return Finish(st_->Parse(U8Bstr(xml), true), isSuccessful);
  }
  HRESULT STDMETHODCALLTYPE save(VARIANT destination) override {
    st_->FlushWrites();
    if ((destination.vt != VT_UNKNOWN && destination.vt != VT_DISPATCH) || !destination.punkVal)
      return E_INVALIDARG;
    ISequentialStream* s = nullptr;
    if (FAILED(destination.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&s))) &&
        FAILED(destination.punkVal->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&s))))
      return E_INVALIDARG;
    std::string text = Serialize(Raw(), true);
    ULONG written = 0;
    HRESULT hr = s->Write(text.data(), static_cast<ULONG>(text.size()), &written);
    // If the destination is a document object of this kind, this release is what makes it parse
    // the text just written.
    s->Release();
    // A stream may take fewer bytes and still answer success; that counts as a failure here, since
    // the text would be cut off.
    if (SUCCEEDED(hr) && written != text.size()) hr = STG_E_MEDIUMFULL;
    return FAILED(hr) ? hr : S_OK;
  }
  HRESULT GetFlag(bool v, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* v) override { return GetFlag(st_->validateOnParse, v); }
  HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL v) override {
    // Kept so that it can be read back; Parse does not consult it.
    st_->validateOnParse = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_resolveExternals(VARIANT_BOOL* v) override { return GetFlag(st_->resolveExternals, v); }
  // External resources are never fetched, whatever this says.
  HRESULT STDMETHODCALLTYPE put_resolveExternals(VARIANT_BOOL v) override {
    st_->resolveExternals = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_preserveWhiteSpace(VARIANT_BOOL* v) override {
    return GetFlag(st_->preserveWhiteSpace, v);
  }
  HRESULT STDMETHODCALLTYPE put_preserveWhiteSpace(VARIANT_BOOL v) override {
    // Takes effect with the next parse; the present tree is not changed.
    st_->preserveWhiteSpace = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_onreadystatechange(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ondataavailable(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ontransformnode(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_namespaces(IXMLDOMSchemaCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_schemas(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_schemas(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE validate(IXMLDOMParseError**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) override {
    std::u16string n(plat::WView(name));
    if (n == u"SelectionLanguage") {
      if (value.vt != VT_BSTR) return E_INVALIDARG;
      std::u16string v(plat::WView(value.bstrVal));
      // Either name is accepted and read back, but Select runs the query as XPath in both cases.
      if (v != u"XPath" && v != u"XSLPattern") return E_FAIL;
      st_->selectionLanguage = v;
      return S_OK;
    }
    if (n == u"SelectionNamespaces") {
      if (value.vt != VT_BSTR) return E_INVALIDARG;
      std::string v = U8Bstr(value.bstrVal);
      std::vector<std::pair<std::string, std::string>> ns;
      // Checked when it is set, so malformed text is refused at once and the earlier setting
      // stays.
      if (!ParseSelectionNamespaces(v, &ns)) return E_FAIL;
      st_->selectionNamespaces = v;
      return S_OK;
    }
    if (n == u"ProhibitDTD" || n == u"NewParser" || n == u"AllowDocumentFunction" || n == u"AllowXsltScript" ||
        n == u"ResolveExternals" || n == u"UseInlineSchema" || n == u"ValidateOnParse" ||
        n == u"MultipleErrorMessages" || n == u"ServerHTTPRequest" || n == u"MaxElementDepth" ||
        n == u"MaxXMLSize" || n == u"NormalizeAttributeValues")
      return S_OK;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    std::u16string n(plat::WView(name));
    if (n == u"SelectionLanguage") {
      value->vt = VT_BSTR;
      value->bstrVal = MakeBstr(st_->selectionLanguage);
      return S_OK;
    }
    if (n == u"SelectionNamespaces") {
      value->vt = VT_BSTR;
      value->bstrVal = MakeBstr(plat::Utf8ToUtf16(st_->selectionNamespaces));
      return S_OK;
    }
    if (n == u"ProhibitDTD") {
      value->vt = VT_BOOL;
      // Fixed, matching Parse, which refuses a document type declaration whatever was set.
      value->boolVal = VARIANT_TRUE;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  // IStream.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    st_->FlushWrites();
    // The text is produced at the first read and kept, so a series of reads sees one consistent
    // document even if the tree changes in between.
    if (!snapshotValid_) {
      snapshot_ = Serialize(Raw(), true);
      snapshotValid_ = true;
    }
    ULONG n = 0;
    // Seek may have placed the position past the end; then nothing is copied.
    if (pos_ < snapshot_.size()) {
      size_t left = snapshot_.size() - pos_;
      // With 10 bytes left and room for 4, the reads give 4, 4 and 2. The last is shorter than
      // asked and therefore answers S_FALSE.
      n = left < cb ? static_cast<ULONG>(left) : cb;
      std::memcpy(buffer, snapshot_.data() + pos_, n);
      pos_ += n;
    }
    if (read) *read = n;
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && cb) return STG_E_INVALIDPOINTER;
    if (!st_->writing) {
      // The first write of a series must come at position 0; the following ones continue it, since
      // writing is set by then.
      if (pos_ != 0) return STG_E_ACCESSDENIED;  // only a whole new document can be written
      st_->writing = true;
      st_->pendingWrite.clear();
    }
    st_->pendingWrite.append(static_cast<const char*>(buffer), cb);
    pos_ += cb;
    // The snapshot shows the old document and must not be read again.
    snapshotValid_ = false;
    if (written) *written = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    st_->FlushWrites();
    // Made anew, since a seek from the end depends on the present length, and the reads that
    // follow should use the same text.
    snapshot_ = Serialize(Raw(), true);
    snapshotValid_ = true;
    LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                    : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos_)
                    : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(snapshot_.size())
                                                : -1;
    // -1 marks an unknown origin; the valid origins give a base of 0 or more.
    if (base < 0) return STG_E_INVALIDFUNCTION;
    LONGLONG target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    // A position past the end is allowed; a read from there gives 0 bytes.
    pos_ = static_cast<size_t>(target);
    if (newPosition) newPosition->QuadPart = pos_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
    st_->FlushWrites();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    st_->FlushWrites();
    stat->type = STGTY_STREAM;
    // The text is produced in full just to measure it, with the declaration, so the size agrees
    // with what Read delivers.
    stat->cbSize.QuadPart = Serialize(Raw(), true).size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string snapshot_;
  bool snapshotValid_ = false;
  size_t pos_ = 0;
};

HRESULT NewDocument(const std::shared_ptr<DocState>& st, REFIID riid, void** object) {
  auto* d = new (std::nothrow) DocumentImpl(st);
  if (!d) return E_OUTOFMEMORY;
  HRESULT hr = d->QueryInterface(riid, object);
  // Gives up the reference the object was created with. If the interface was refused, this frees
  // the object.
  d->Release();
  return hr;
}

HRESULT CreateDocument(REFIID riid, void** object) {
  auto st = std::make_shared<DocState>();
  // The state starts with an empty document, because the methods use Raw() without testing for
  // null.
  st->doc = xmlNewDoc(BAD_CAST "1.0");
  if (!st->doc) return E_OUTOFMEMORY;
  return NewDocument(st, riid, object);
}

IXMLDOMNode* WrapNsDecl(const std::shared_ptr<DocState>& st, xmlNodePtr owner, xmlNsPtr ns) {
  auto* a = new (std::nothrow) AttrImpl(st, owner, ns);
  if (a && !a->Ok()) {
    a->Release();
    return nullptr;
  }
  return a;
}

struct Registrar {
  // Runs during static initialisation, so the class can be created without any explicit set-up
  // call.
  Registrar() { plat::com::RegisterPlatformClass(CLSID_DOMDocument60, CreateDocument); }
} g_registrar;

}  // namespace

IXMLDOMNode* Wrap(const std::shared_ptr<DocState>& st, xmlNodePtr n) {
  if (!n) return nullptr;
  switch (n->type) {
    case XML_ELEMENT_NODE: return new (std::nothrow) ElementImpl(st, n);
    case XML_ATTRIBUTE_NODE: return new (std::nothrow) AttrImpl(st, n);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: return new (std::nothrow) TextImpl(st, n);
    case XML_DOCUMENT_NODE: {
      void* d = nullptr;
      // A document object stands on the state and not on n, so it follows the document when a load
      // replaces it.
      return SUCCEEDED(NewDocument(st, IID_IXMLDOMNode, &d)) ? static_cast<IXMLDOMNode*>(d) : nullptr;
    }
    // Comments and processing instructions, among others, have just the common node methods.
    default: return new (std::nothrow) PlainNode(st, n);
  }
}

namespace {
Backing* BackingOf(IUnknown* object) {
  void* b = nullptr;
  // An object from elsewhere refuses the private id, so foreign nodes come out as null instead of
  // being cast blindly.
  if (!object || object->QueryInterface(kIidBacking, &b) != S_OK) return nullptr;
  return static_cast<Backing*>(b);
}
}  // namespace

xmlNodePtr Unwrap(IXMLDOMNode* node) {
  auto* b = BackingOf(node);
  // The wrapper of a namespace declaration stands on a scratch attribute that is in no tree, so it
  // must not be linked or removed like a node.
  if (!b || b->NsDecl()) return nullptr;
  return b->Raw();
}

namespace {

// Whether `s` is UTF-8 that widens to UTF-16 and back unchanged: no stray
// or missing continuation byte, no overlong form, no surrogate, nothing
// above U+10FFFF.
bool IsStrictUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (n - i >= 8) {
      uint64_t word;
      // Copied with memcpy, since the text need not be aligned to eight bytes.
      std::memcpy(&word, p + i, 8);
      // One byte with its top bit set ends the fast run; the steps below then go byte by byte
      // until the next character boundary.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i == n) break;
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 are left out because they could just encode ASCII in two bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      // A smaller second byte would spell a character below U+0800, which fits into two bytes.
      if (c == 0xE0) lo = 0xA0;
      // Above 0x9F the surrogates begin: ED A0 80 would be U+D800 and is refused.
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      // Below 0x90 the character would be under U+10000 and fit into three bytes.
      if (c == 0xF0) lo = 0x90;
      // F4 8F BF BF is U+10FFFF, the last code point.
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The text must hold the lead byte and `need` more. The length is tested first, so p[i + 1] is
    // not read past the end: a lone C3 at the end fails here.
    if (n - i <= need || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k <= need; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += need + 1;
  }
  return true;
}

xmlNodePtr ElementOrNull(xmlNodePtr n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

}  // namespace

HRESULT LoadXmlUtf8(IXMLDOMDocument* doc, std::string_view text, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  Backing* b = BackingOf(doc);
  // The tree is reached past the COM interface, so a document object from elsewhere cannot be
  // served.
  if (!b || !b->IsDocument()) return E_INVALIDARG;
  DocState* st = b->State();
  // As in load, older stream writes must not replace the new text afterwards.
  st->FlushWrites();
  // Text that is not strict UTF-8 takes the replacement characters the
  // widening gives it, as it would on its way through a BSTR.
  const bool ok = IsStrictUtf8(text) ? st->Parse(text, true)
                                     : st->Parse(plat::Utf16ToUtf8(plat::Utf8ToUtf16(text)), true);
  if (isSuccessful) *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

HRESULT CopyDocument(IXMLDOMDocument* from, IXMLDOMDocument* to) {
  Backing* source = BackingOf(from);
  Backing* target = BackingOf(to);
  if (!source || !source->IsDocument() || !target || !target->IsDocument()) return E_INVALIDARG;
  DocState* s = source->State();
  DocState* t = target->State();
  s->FlushWrites();
  // The source is flushed so that the copy has its latest text, the target so that waiting writes
  // do not replace the copy later.
  t->FlushWrites();
  // Two objects can share one state, as those from get_ownerDocument do; there is nothing to copy
  // then.
  if (s == t) return S_OK;
  xmlDocPtr copy = s->doc ? xmlCopyDoc(s->doc, 1) : xmlNewDoc(BAD_CAST "1.0");
  if (!copy) return E_OUTOFMEMORY;
  // Node objects may still point into the old document (as after a load).
  if (t->doc) t->retired.push_back(t->doc);
  t->doc = copy;
  // The target now holds a good document, so the error of an earlier load no longer applies.
  t->errorCode = 0;
  t->errorReason.clear();
  t->errorLine = t->errorColumn = 0;
  return S_OK;
}

ElementRef ElementRef::Of(IXMLDOMNode* node) {
  xmlNodePtr n = Unwrap(node);
  // No reference is taken here, so the caller must keep the document alive while it uses the
  // ElementRef.
  return ElementRef(n && n->type == XML_ELEMENT_NODE ? n : nullptr);
}

ElementRef ElementRef::FirstChild() const {
  // An empty reference gives an empty one again, so steps can be chained and tested once at the
  // end.
  return ElementRef(node_ ? ElementOrNull(static_cast<xmlNodePtr>(node_)->children) : nullptr);
}

ElementRef ElementRef::Next() const {
  return ElementRef(node_ ? ElementOrNull(static_cast<xmlNodePtr>(node_)->next) : nullptr);
}

std::string_view ElementRef::BaseName() const {
  const auto* n = static_cast<xmlNodePtr>(node_);
  if (!n || !n->name) return {};
  // Elements made by createElement keep a qualified name as given.
  const std::string_view q = reinterpret_cast<const char*>(n->name);
  const size_t colon = q.find(':');
  // The view points into the tree, so it is good until the node is renamed or freed.
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

std::string_view ElementRef::NamespaceUri() const {
  const auto* n = static_cast<xmlNodePtr>(node_);
  // Empty both for an element without a namespace and for an empty reference.
  return n && n->ns && n->ns->href ? std::string_view(reinterpret_cast<const char*>(n->ns->href)) : std::string_view();
}

bool ElementRef::Attribute(std::string_view qname, std::string* value) const {
  const auto* n = static_cast<xmlNodePtr>(node_);
  if (!n) return false;
  for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
    // Declarations are looked at first, in the same order as getAttribute does it.
    if (DeclNameIs(ns, qname)) {
      value->assign(ns->href ? reinterpret_cast<const char*>(ns->href) : "");
      return true;
    }
  }
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    if (!AttrNameIs(a, qname)) continue;
    const xmlNode* t = a->children;
    // The usual single text node is copied straight into *value, which can reuse the memory that
    // string already has.
    if (t && !t->next && t->type == XML_TEXT_NODE)
      value->assign(t->content ? reinterpret_cast<const char*>(t->content) : "");
    else
      *value = Content(reinterpret_cast<xmlNodePtr>(a));
    return true;
  }
  return false;
}

bool ElementRef::AttributeNS(std::string_view uri, std::string_view localName, std::string* value) const {
  const auto* n = static_cast<xmlNodePtr>(node_);
  if (!n || !value) return false;
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    // An attribute without a namespace does not match, even when uri is empty; Attribute finds it
    // by name.
    if (!a->ns || !a->ns->href || !a->name) continue;
    if (reinterpret_cast<const char*>(a->ns->href) != uri || reinterpret_cast<const char*>(a->name) != localName)
      continue;
    *value = Content(reinterpret_cast<xmlNodePtr>(a));
    return true;
  }
  return false;
}

std::string ElementRef::Text() const { return node_ ? Content(static_cast<xmlNodePtr>(node_)) : std::string(); }

bool ElementRef::LookupNamespace(std::string_view prefix, std::string_view* uri) const {
  auto* n = static_cast<xmlNodePtr>(node_);
  if (!n || !uri) return false;
  const std::string p(prefix);
  // libxml2 takes a C string, so a prefix with a NUL inside would be cut there and could match a
  // shorter one.
  if (p.find('\0') != std::string::npos) return false;
  const xmlNs* ns = xmlSearchNs(n->doc, n, p.empty() ? nullptr : X(p));
  // An empty URI, as in xmlns="", takes the default namespace away, so it counts as not found.
  if (!ns || !ns->href || !*ns->href) return false;
  *uri = reinterpret_cast<const char*>(ns->href);
  return true;
}

}  // namespace plat::xml
