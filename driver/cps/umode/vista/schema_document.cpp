/*
 * Ties an MSXML document to plain-text editing of the same XML. The SchemaDocument constructor
 * reads the prefixes declared on the root, picks fallbacks for the two private namespaces and
 * binds psf for XPath, a binding that RemoveElementsByName depends on. The resulting
 * SchemaPrefixes then drive the free functions, which fill in placeholders and split the text at
 * the closing root tag. ReadDocumentText and WriteDocumentText move the whole text through the
 * document's stream. DropParameterPlaceholders has to run after ExpandNamespacePlaceholders,
 * because its search would also match the six namespace placeholders.
 */
#include "schema_document.h"

#include <cstring>
#include <map>
#include <vector>

#include "com_ptr.h"
#include "plat/com.h"
#include "plat/kernel.h"
#include "print_schema_ns.h"

namespace zemra::vista {
namespace {

// One UTF-16 unit takes at most three UTF-8 bytes (a surrogate pair takes four for two units), so
// the buffer always suffices. Empty input returns early because the conversion call rejects a zero
// length; a failed conversion also gives an empty string.
std::string Utf8(std::u16string_view s) {
  if (s.empty()) return {};
  std::string out(s.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), int(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

// UTF-8 never decodes to more UTF-16 units than it has bytes, so the byte count bounds the buffer.
std::u16string Wide(std::string_view s) {
  if (s.empty()) return {};
  std::u16string out(s.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), int(out.size()));
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

// Sole owner of one BSTR. Copying is disabled because two owners would free the same string twice.
class Bstr {
 public:
  explicit Bstr(std::u16string_view s) : b_(SysAllocStringLen(s.data(), UINT(s.size()))) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return b_; }
  // For calls that return a BSTR: the old string is freed first, since the callee overwrites the
  // pointer without looking at it.
  BSTR* Out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::u16string Text() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }

 private:
  BSTR b_ = nullptr;
};

// The VARIANT owns the value string, so VariantClear frees it whether or not the property was
// accepted.
HRESULT SetStringProperty(IXMLDOMDocument2* doc, const char16_t* name, std::u16string_view value) {
  Bstr n(name);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(value.data(), UINT(value.size()));
  const HRESULT hr = doc->setProperty(n.Get(), v);
  VariantClear(&v);
  return hr;
}

// The names of the root's attributes ("xmlns:qz" ...).
std::vector<std::u16string> RootAttributeNames(IXMLDOMDocument2* doc) {
  std::vector<std::u16string> names;
  ComPtr<IXMLDOMElement> root;
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  if (FAILED(doc->get_documentElement(root.Out())) || !root || FAILED(root->get_attributes(attrs.Out())) || !attrs)
    return names;
  LONG count = 0;
  attrs->get_length(&count);
  for (LONG i = 0; i < count && i < 10000; ++i) {
    ComPtr<IXMLDOMNode> node;
    if (FAILED(attrs->get_item(i, node.Out())) || !node) continue;
    Bstr name;
    node->get_nodeName(name.Out());
    names.push_back(name.Text());
  }
  return names;
}

// The prefix this wrapper falls back to for a private namespace, made
// unique against the root's own declarations (a ticket may already use
// "qz" for a namespace of its own).
std::string FreePrefix(const std::vector<std::u16string>& rootNames, const std::string& base) {
  // Compares whole attribute names, so "qz" counts as taken only if the root has "xmlns:qz". The
  // next candidates are then "qz1", "qz2" and so on.
  auto taken = [&](const std::string& p) {
    const std::u16string decl = u"xmlns:" + Wide(p);
    for (const std::u16string& n : rootNames)
      if (n == decl) return true;
    return false;
  };
  std::string candidate = base;
  for (int n = 1; n < 1000 && taken(candidate); ++n) candidate = base + std::to_string(n);
  return candidate;
}

}  // namespace

SchemaDocument::SchemaDocument(IXMLDOMDocument2* doc, const char16_t* rootName) : doc_(doc), root_(rootName) {
  // Comes before the early return because the destructor clears this VARIANT even when there is no
  // document.
  VariantInit(&savedNamespaces_);
  if (!doc_) {
    status_ = E_PENDING;
    return;
  }
  doc_->AddRef();
  Bstr name(u"SelectionNamespaces");
  // Must be read before the property is overwritten below. If the read fails, restore_ stays false
  // and the destructor leaves the property alone.
  restore_ = SUCCEEDED(doc_->getProperty(name.Get(), &savedNamespaces_));
  SetStringProperty(doc_, u"SelectionLanguage", u"XPath");
  // Binds psf for XPath queries only; the document itself may use another prefix for the framework
  // namespace.
  status_ = SetStringProperty(doc_, u"SelectionNamespaces",
                              std::u16string(u"xmlns:psf='") + kPrintSchemaFrameworkNamespace + u"'");
  if (FAILED(status_)) return;
  const std::pair<const char16_t*, std::string*> lookups[] = {
      {kPrintSchemaFrameworkNamespace, &prefixes_.psf},
      {kPrintSchemaKeywordsNamespace, &prefixes_.psk},
      {kXmlSchemaInstanceNamespace, &prefixes_.xsi},
      {kXmlSchemaNamespace, &prefixes_.xs},
  };
  for (const auto& [uri, out] : lookups) {
    // S_FALSE is no failure here: an undeclared namespace just leaves its prefix text empty.
    status_ = LookupPrefix(uri, out);
    if (FAILED(status_)) return;
  }
  // The private namespaces: the document's prefixes, or fallbacks the
  // append declares.
  const bool haveDevmode = LookupPrefix(kDevmodeNamespace, &prefixes_.qzpsd) == S_OK;
  const bool haveVarnock = LookupPrefix(kVarnockNamespace, &prefixes_.qzpse) == S_OK;
  if (!haveDevmode || !haveVarnock) {
    // The two fallbacks start from different bases, so they cannot collide with each other and
    // only the root's own names need checking.
    const std::vector<std::u16string> names = RootAttributeNames(doc_);
    if (!haveDevmode) {
      prefixes_.declareQzpsd = FreePrefix(names, "ns0000");
      prefixes_.qzpsd = prefixes_.declareQzpsd + ":";
    }
    if (!haveVarnock) {
      prefixes_.declareQzpse = FreePrefix(names, "qz");
      prefixes_.qzpse = prefixes_.declareQzpse + ":";
    }
  }
  // The last lookup may have left S_FALSE in status_, so success is set explicitly.
  status_ = S_OK;
}

SchemaDocument::~SchemaDocument() {
  if (doc_) {
    // The property has to be put back while the reference taken in the constructor is still held.
    if (restore_) {
      Bstr name(u"SelectionNamespaces");
      doc_->setProperty(name.Get(), savedNamespaces_);
    }
    doc_->Release();
  }
  VariantClear(&savedNamespaces_);
}

// Searches the root's attributes by value and takes the first one equal to the URI. With xmlns:psf
// bound to the URI the result is "psf:".
HRESULT SchemaDocument::LookupPrefix(const char16_t* uri, std::string* prefixText) const {
  if (!prefixText) return E_POINTER;
  if (!uri || !*uri) return E_INVALIDARG;
  if (!doc_) return E_PENDING;
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = doc_->get_documentElement(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return S_FALSE;
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  hr = root->get_attributes(attrs.Out());
  if (FAILED(hr) || !attrs) return FAILED(hr) ? hr : S_FALSE;
  LONG count = 0;
  attrs->get_length(&count);
  for (LONG i = 0; i < count && i < 10000; ++i) {
    ComPtr<IXMLDOMNode> node;
    if (FAILED(attrs->get_item(i, node.Out())) || !node) continue;
    VARIANT value;
    VariantInit(&value);
    node->get_nodeValue(&value);
    const bool match = value.vt == VT_BSTR && value.bstrVal && std::u16string_view(value.bstrVal) == uri;
    VariantClear(&value);
    if (!match) continue;
    Bstr name;
    node->get_nodeName(name.Out());
    const std::u16string n = name.Text();
    // The document's default namespace: its names carry no prefix.
    if (n == u"xmlns") return prefixText->clear(), S_OK;
    // An attribute that holds the URI but is not a namespace declaration ends the search with
    // E_FAIL.
    if (n.compare(0, 6, u"xmlns:") != 0) return E_FAIL;
    *prefixText = Utf8(n.substr(6)) + ":";
    return S_OK;
  }
  return S_FALSE;
}

HRESULT SchemaDocument::RemoveElementsByName(const std::vector<ElementName>& names) {
  if (FAILED(status_)) return status_;
  HRESULT result = S_OK;
  // The beginnings of the names to remove, by element kind; each URI's
  // prefix looked up once.
  std::map<std::u16string, std::vector<std::u16string>> wanted;
  // Caches the lookup result along with the prefix, so entries sharing a URI whose lookup failed
  // are all skipped without another walk over the attributes.
  std::map<std::u16string, std::pair<HRESULT, std::u16string>> prefixes;
  for (const ElementName& n : names) {
    if (!n.uri || !*n.uri) {
      result = E_INVALIDARG;
      continue;
    }
    auto [at, added] = prefixes.try_emplace(n.uri);
    if (added) {
      std::string prefix;
      // With S_FALSE the prefix stays empty, and the local name alone becomes the beginning to
      // match.
      at->second.first = LookupPrefix(n.uri, &prefix);
      at->second.second = Wide(prefix);
    }
    if (FAILED(at->second.first)) {
      result = at->second.first;
      continue;
    }
    // Grouping by element kind lets one query serve all the beginnings of that kind.
    wanted[n.element].push_back(at->second.second + Wide(n.local));
  }
  // The matches first, then the removals: a removed element's own matches
  // go with it.
  std::vector<ComPtr<IXMLDOMNode>> matches;
  for (const auto& [element, beginnings] : wanted) {
    ComPtr<IXMLDOMNodeList> list;
    Bstr query(std::u16string(u"//psf:") + element);
    const HRESULT hr = doc_->selectNodes(query.Get(), list.Out());
    if (FAILED(hr)) result = hr;
    if (FAILED(hr) || !list) continue;
    LONG count = 0;
    list->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> node;
      if (FAILED(list->get_item(i, node.Out())) || !node) continue;
      ComPtr<IXMLDOMElement> e;
      if (FAILED(node.As(IID_IXMLDOMElement, &e))) continue;
      Bstr name(u"name");
      VARIANT value;
      VariantInit(&value);
      e->getAttribute(name.Get(), &value);
      bool match = false;
      if (value.vt == VT_BSTR && value.bstrVal) {
        // This view points into the VARIANT's string, so the VariantClear below must wait until
        // the comparisons are done. Only the beginning has to agree: "psk:Page1" also matches
        // "psk:Page10".
        const std::u16string_view text(value.bstrVal);
        for (const std::u16string& b : beginnings)
          if (text.compare(0, b.size(), b) == 0) {
            match = true;
            break;
          }
      }
      VariantClear(&value);
      if (match) matches.push_back(std::move(node));
    }
  }
  // The references in matches keep the nodes alive after an ancestor is detached, so a nested
  // match can still be removed from its own parent.
  for (const ComPtr<IXMLDOMNode>& node : matches) {
    ComPtr<IXMLDOMNode> parent, removed;
    HRESULT hr = node->get_parentNode(parent.Out());
    if (FAILED(hr) || !parent) continue;  // already gone with an ancestor
    hr = parent->removeChild(node.Get(), removed.Out());
    if (FAILED(hr) || !removed) result = FAILED(hr) ? hr : E_FAIL;
  }
  return result;
}

std::string ExpandNamespacePlaceholders(std::string text, const SchemaPrefixes& p) {
  const std::pair<const char*, const std::string*> names[] = {
      {"%s{NS(qzpse)}", &p.qzpse}, {"%s{NS(mspsk)}", &p.psk}, {"%s{NS(mspsf)}", &p.psf},
      {"%s{NS(w3xsi)}", &p.xsi},   {"%s{NS(w3xs)}", &p.xs},   {"%s{NS(qzpsd)}", &p.qzpsd},
  };
  for (const auto& [placeholder, prefix] : names) {
    const size_t n = std::strlen(placeholder);
    // The search resumes behind the inserted prefix, so replaced text is not scanned again.
    // Prefixes carry their own colon: "%s{NS(qzpse)}Name" becomes "qz:Name", or just "Name" when
    // the prefix is empty.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + prefix->size()))
      text.replace(at, n, *prefix);
  }
  return text;
}

std::string DropParameterPlaceholders(std::string text) {
  // The search restarts at the same position because erasing moves the following text there:
  // "a%s{NS(x),1}b" becomes "ab".
  for (size_t at = text.find("%s{NS("); at != std::string::npos; at = text.find("%s{NS(", at)) {
    const size_t brace = text.find('}', at);
    text.erase(at, brace == std::string::npos ? std::string::npos : brace + 1 - at);
  }
  return text;
}

// Builds a second string in one pass, so the ampersands it adds are not escaped again. Calling it
// twice does escape twice: "<" becomes "&lt;" and then "&amp;lt;".
void EscapeXmlText(std::string* text) {
  std::string out;
  out.reserve(text->size());
  for (char c : *text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  text->swap(out);
}

HRESULT ReadDocumentText(IStream* stream, std::string* text) {
  text->clear();
  if (!stream) return E_POINTER;
  LARGE_INTEGER zero{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    hr = stream->Read(buf, sizeof buf, &got);
    if (FAILED(hr)) return text->clear(), hr;
    text->append(buf, got);
    // Checked after each block, so the buffer passes the limit by at most one block before the
    // text is dropped.
    if (text->size() > kMaxDocumentText) return text->clear(), E_FAIL;
    // A short block marks the end. A text of exactly 131072 bytes takes two full reads and a third
    // that returns nothing.
    if (got < sizeof buf) break;
  }
  return S_OK;
}

HRESULT WriteDocumentText(IStream* stream, const std::string& text) {
  if (!stream) return E_POINTER;
  // The text must parse before it replaces the document.
  ComPtr<IXMLDOMDocument2> check;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, check.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr xml(Wide(text));
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = check->loadXML(xml.Get(), &ok);
  // loadXML can report a parse error through a success code, so the flag is tested as well.
  // Nothing has touched the caller's stream yet.
  if (FAILED(hr) || ok != VARIANT_TRUE) return E_FAIL;
  LARGE_INTEGER zero{};
  hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(text.data(), ULONG(text.size()), &written);
  if (FAILED(hr)) return hr;
  stream->Commit(0);
  return written == text.size() ? S_OK : E_FAIL;
}

// The caller's new text belongs between head and closing. Both outputs count only when the result
// is true, since closing may already be set when the search for the end tag fails.
bool OpenTextForAppend(const std::string& text, const SchemaPrefixes& p, std::string_view rootName, std::string* head,
                       std::string* closing) {
  const std::string open = "<" + p.psf + std::string(rootName);
  size_t start = text.find(open);
  while (start != std::string::npos) {
    // The character after the name must end it, otherwise "<psf:PrintTicketX" would pass for
    // "<psf:PrintTicket".
    const char next = start + open.size() < text.size() ? text[start + open.size()] : '\0';
    if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n') break;
    start = text.find(open, start + 1);
  }
  if (start == std::string::npos) return false;
  // The end of the root's start tag, outside quoted attribute values.
  size_t end = start + open.size();
  // Holds the quote character that opened the current attribute value; a '>' inside a value does
  // not end the tag.
  char quote = 0;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (end >= text.size()) return false;
  // An empty root is turned into an open one by dropping its slash: "<psf:PrintTicket/>" gives the
  // head "<psf:PrintTicket>", and the closing tag is supplied separately.
  const bool empty = end > 0 && text[end - 1] == '/';
  std::string declarations;
  if (!p.declareQzpsd.empty())
    declarations += " xmlns:" + p.declareQzpsd + "=\"" + Utf8(kDevmodeNamespace) + "\"";
  if (!p.declareQzpse.empty())
    declarations += " xmlns:" + p.declareQzpse + "=\"" + Utf8(kVarnockNamespace) + "\"";
  *closing = "</" + p.psf + std::string(rootName) + ">";
  if (empty) {
    *head = text.substr(0, end - 1) + declarations + ">";
    return true;
  }
  // Takes the last closing tag; whatever follows it is left out of head. A match before the end of
  // the start tag is rejected, which keeps the length close - end below from wrapping around.
  const size_t close = text.rfind(*closing);
  if (close == std::string::npos || close < end) return false;
  *head = text.substr(0, end) + declarations + text.substr(end, close - end);
  return true;
}

}  // namespace zemra::vista
