// The SAX reader on libxml2's push parser: the source is read in chunks, so
// a large part is never held whole. Namespace declarations are reported
// among an element's attributes (before its other attributes), attribute
// values and text arrive with character and predefined entities resolved,
// and a document type declaration stops the parse with an error. Markup is
// bounded as the XPS package checker bounds it (one start tag of at most
// 64 MiB, nesting at most 100000 deep) rather than by libxml2's smaller
// defaults, so that every page the pipeline accepts can be parsed.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "com/object.h"
#include "core/text.h"
#include "plat/msxml.h"
#include "plat/xpspkg.h"

extern "C" {
const IID IID_ISAXXMLReader = {0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};
const IID IID_ISAXContentHandler = {0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
const IID IID_ISAXAttributes = {0xf078abe1, 0x45d2, 0x4832, {0x91, 0xea, 0x44, 0x66, 0xce, 0x2f, 0x25, 0xc9}};
const IID IID_ISAXLocator = {0x9b7e472a, 0x0de4, 0x4640, {0xbf, 0xf3, 0x84, 0xd3, 0x8a, 0x05, 0x1c, 0x31}};
}

namespace plat::xml {
namespace {

// The error of a document that is not well-formed or has a DTD.
constexpr HRESULT kSaxParseError = static_cast<HRESULT>(0xC00CE556);
// Set by OnInternalSubset, so the result of a parse stopped at a document type declaration differs
// from kSaxParseError, which stands for text that is not well-formed.
constexpr HRESULT kSaxDtdProhibited = static_cast<HRESULT>(0xC00CE569);

// A null pointer gives an empty string, so a missing prefix or namespace URI reaches the handler
// as an empty name with length 0, not as a null pointer.
std::u16string U16(const xmlChar* s, size_t n) {
  return s ? plat::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(s), n)) : std::u16string();
}
// For libxml2's NUL-terminated strings (names, prefixes, URIs). Attribute values and text arrive
// as a range without a terminator and need the overload with a length.
std::u16string U16(const xmlChar* s) { return s ? U16(s, std::strlen(reinterpret_cast<const char*>(s))) : u""; }

// UTF-16 copies, because libxml2's own strings are UTF-8 and the getters hand out pointers that
// must stay valid for the whole startElement call.
struct Attr {
  std::u16string uri, local, qname, value;
};

// Attributes of the element being reported; lives on the reader's stack of
// the callback and is handed out without a reference of its own.
class Attributes final : public ISAXAttributes {
 public:
  // Filled by OnStartElement before the handler sees the object and not changed afterwards. An
  // index is a position here: the element's declarations first, then its ordinary attributes, each
  // group in the order libxml2 gives.
  std::vector<Attr> items;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // No AddRef on success, unlike Reader: the object lives on the callback's stack and its count
    // is a constant.
    if (riid == IID_IUnknown || riid == IID_ISAXAttributes) {
      *object = static_cast<ISAXAttributes*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // A fixed count. Nothing is deleted by a Release, so a handler that keeps the pointer does not
  // prolong the object's life: it ends when OnStartElement returns.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Lends the string's own buffer, NUL-terminated and with its length. The caller must not free
  // it, and must copy the text if it needs it after startElement returns.
  static HRESULT Out(const std::u16string& s, const WCHAR** p, int* n) {
    if (!p || !n) return E_POINTER;
    *p = s.c_str();
    *n = static_cast<int>(s.size());
    return S_OK;
  }
  // Negative indexes are refused before the cast to size_t. The lookups by name depend on this:
  // Find and FindQ answer -1 for a miss, and the getter they pass it to turns that into
  // E_INVALIDARG.
  bool Valid(int i) const { return i >= 0 && static_cast<size_t>(i) < items.size(); }
  HRESULT STDMETHODCALLTYPE getLength(int* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<int>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getURI(int i, const WCHAR** uri, int* cch) override {
    return Valid(i) ? Out(items[i].uri, uri, cch) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE getLocalName(int i, const WCHAR** name, int* cch) override {
    return Valid(i) ? Out(items[i].local, name, cch) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE getQName(int i, const WCHAR** name, int* cch) override {
    return Valid(i) ? Out(items[i].qname, name, cch) : E_INVALIDARG;
  }
  // Fills the three pairs in turn and stops at the first pair with a null pointer, so the pairs
  // before it may already be written when E_POINTER comes back.
  HRESULT STDMETHODCALLTYPE getName(int i, const WCHAR** uri, int* cchUri, const WCHAR** local, int* cchLocal,
                                    const WCHAR** qname, int* cchQName) override {
    if (!Valid(i)) return E_INVALIDARG;
    HRESULT hr = Out(items[i].uri, uri, cchUri);
    if (SUCCEEDED(hr)) hr = Out(items[i].local, local, cchLocal);
    if (SUCCEEDED(hr)) hr = Out(items[i].qname, qname, cchQName);
    return hr;
  }
  // Compares namespace URI and local name, so the prefix used in the source does not matter. The
  // first match in item order wins.
  int Find(std::u16string_view uri, std::u16string_view local) const {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].uri == uri && items[i].local == local) return static_cast<int>(i);
    return -1;
  }
  int FindQ(std::u16string_view q) const {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].qname == q) return static_cast<int>(i);
    return -1;
  }
  // A negative length means the string is NUL-terminated and is measured here; a null pointer is
  // taken as an empty name whatever the length says.
  static std::u16string_view V(const WCHAR* s, int n) {
    return s ? std::u16string_view(s, n < 0 ? plat::WLen(s) : static_cast<size_t>(n)) : std::u16string_view();
  }
  // On a miss *index is still written, as -1, together with E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE getIndexFromName(const WCHAR* uri, int cchUri, const WCHAR* local, int cchLocal,
                                             int* index) override {
    if (!index) return E_POINTER;
    *index = Find(V(uri, cchUri), V(local, cchLocal));
    return *index >= 0 ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE getIndexFromQName(const WCHAR* q, int cch, int* index) override {
    if (!index) return E_POINTER;
    *index = FindQ(V(q, cch));
    return *index >= 0 ? S_OK : E_INVALIDARG;
  }
  // With document type declarations refused, no attribute can be declared with another type, so
  // each valid index answers CDATA. The string is static because its buffer is lent to the caller.
  HRESULT STDMETHODCALLTYPE getType(int i, const WCHAR** type, int* cch) override {
    static const std::u16string kCdata = u"CDATA";
    return Valid(i) ? Out(kCdata, type, cch) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE getTypeFromName(const WCHAR* uri, int cchUri, const WCHAR* local, int cchLocal,
                                            const WCHAR** type, int* cch) override {
    return getType(Find(V(uri, cchUri), V(local, cchLocal)), type, cch);
  }
  HRESULT STDMETHODCALLTYPE getTypeFromQName(const WCHAR* q, int cchQ, const WCHAR** type, int* cch) override {
    return getType(FindQ(V(q, cchQ)), type, cch);
  }
  HRESULT STDMETHODCALLTYPE getValue(int i, const WCHAR** value, int* cch) override {
    return Valid(i) ? Out(items[i].value, value, cch) : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE getValueFromName(const WCHAR* uri, int cchUri, const WCHAR* local, int cchLocal,
                                             const WCHAR** value, int* cch) override {
    return getValue(Find(V(uri, cchUri), V(local, cchLocal)), value, cch);
  }
  HRESULT STDMETHODCALLTYPE getValueFromQName(const WCHAR* q, int cchQ, const WCHAR** value, int* cch) override {
    return getValue(FindQ(V(q, cchQ)), value, cch);
  }
};

struct ParseRun;

class Locator final : public ISAXLocator {
 public:
  // Set by parse before the handler receives the locator. The context is freed at the end of
  // parse, so the handler may ask for positions only while parse is running.
  xmlParserCtxtPtr ctxt = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISAXLocator) {
      *object = static_cast<ISAXLocator*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Gives the place the parser has reached in its input at the time of the call, not a position
  // stored with the event being reported.
  HRESULT STDMETHODCALLTYPE getColumnNumber(int* column) override {
    if (!column) return E_POINTER;
    *column = ctxt ? xmlSAX2GetColumnNumber(ctxt) : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getLineNumber(int* line) override {
    if (!line) return E_POINTER;
    *line = ctxt ? xmlSAX2GetLineNumber(ctxt) : 0;
    return S_OK;
  }
  // The source is a stream or a string without an identifier, so both id getters answer an empty
  // string rather than a null pointer.
  HRESULT STDMETHODCALLTYPE getPublicId(const WCHAR** id) override {
    if (!id) return E_POINTER;
    *id = u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getSystemId(const WCHAR** id) override {
    if (!id) return E_POINTER;
    *id = u"";
    return S_OK;
  }
};

// The state of one parse: the handler, the outcome, the open elements'
// prefix lists (for endPrefixMapping).
struct ParseRun {
  // Borrowed: parse holds a reference of its own for as long as this run exists.
  ISAXContentHandler* handler = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  // The first failure of the parse, whoever caused it. The event callbacks test it on entry, so
  // events that libxml2 still delivers after a stop do not reach the handler.
  HRESULT hr = S_OK;
  bool dtd = false;
  // Elements open at the moment; OnStartElement raises it and OnEndElement lowers it.
  int depth = 0;
  // One list for each open element, an empty one where it declares nothing, so that the list on
  // top belongs to the element that ends next.
  std::vector<std::vector<std::u16string>> prefixes;
  // Keeps the first error: a later one, often only a consequence of stopping, does not replace it.
  // Stopping the parser makes xmlParseChunk fail too, which parse allows for.
  void Fail(HRESULT h) {
    if (SUCCEEDED(hr)) hr = h;
    xmlStopParser(ctxt);
  }
  // Passes a handler's result through: a failure ends the parse with that very code, and the
  // answer tells the callback whether to go on.
  bool Check(HRESULT h) {
    if (FAILED(h)) Fail(h);
    return SUCCEEDED(h);
  }
};

// The context was created with null user data, in which case libxml2 passes the context itself to
// the callbacks. parse stores the run in its _private field before it feeds any input.
ParseRun* RunOf(void* ctx) { return static_cast<ParseRun*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// Joins the name as written in the source: prefix "p" and local name "a" give "p:a", and a null
// prefix gives "a" without a colon.
std::u16string QName(const xmlChar* prefix, const xmlChar* local) {
  std::u16string q;
  if (prefix) {
    q = U16(prefix);
    q += u':';
  }
  q += U16(local);
  return q;
}

// libxml2 passes flat arrays: two entries for a declaration (prefix, URI) and five for an
// attribute (local name, prefix, URI, start and end of the value).
void OnStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nbNs,
                    const xmlChar** namespaces, int nbAttrs, int, const xmlChar** attrs) {
  ParseRun* run = RunOf(ctx);
  if (FAILED(run->hr)) return;
  // Counted before the test, so an element at depth kMaxNesting still passes and the next one
  // inside it fails. The handler is not told of the refused element.
  if (++run->depth > plat::xps::kMaxNesting) {
    run->Fail(XPS_E_MARKUP_TOO_LARGE);
    return;
  }
  // Adds up the UTF-8 lengths of the attribute values in 64 bits. This comes before the values are
  // copied to UTF-16, so an oversized tag costs no further memory.
  uint64_t tagBytes = 0;
  for (int i = 0; i < nbAttrs; ++i) tagBytes += static_cast<uint64_t>(attrs[5 * i + 4] - attrs[5 * i + 3]);
  if (tagBytes > plat::xps::kMaxMarkupItem) {
    run->Fail(XPS_E_MARKUP_TOO_LARGE);
    return;
  }
  Attributes attributes;
  // The prefixes this element declares, kept so that OnEndElement can report the end of each; an
  // empty string stands for the default namespace.
  std::vector<std::u16string> declared;
  for (int i = 0; i < nbNs; ++i) {
    const xmlChar* p = namespaces[2 * i];
    const xmlChar* u = namespaces[2 * i + 1];
    std::u16string ps = U16(p), us = U16(u);
    // Mappings are announced before startElement, so the handler knows the prefixes when the names
    // that use them arrive. On failure the early return leaves no list pushed, which is harmless
    // because OnEndElement does nothing once the run has failed.
    if (!run->Check(run->handler->startPrefixMapping(ps.c_str(), static_cast<int>(ps.size()), us.c_str(),
                                                     static_cast<int>(us.size()))))
      return;
    declared.push_back(ps);
    Attr a;
    // xmlns:p="urn:p" becomes qname "xmlns:p", local name "p" and value "urn:p"; a default
    // declaration has "xmlns" for both names. The URI of the attribute itself stays empty.
    a.qname = p ? u"xmlns:" + ps : u"xmlns";
    a.local = p ? ps : u"xmlns";
    a.value = us;
    attributes.items.push_back(std::move(a));
  }
  // Pushed even when empty. Without an entry for each element, an end tag would pop the prefixes
  // of an ancestor.
  run->prefixes.push_back(std::move(declared));
  for (int i = 0; i < nbAttrs; ++i) {
    const xmlChar** at = attrs + 5 * i;
    Attr a;
    a.local = U16(at[0]);
    a.qname = QName(at[1], at[0]);
    a.uri = U16(at[2]);
    // The value ends at at[4], not at a NUL: reading on as a C string would take in the markup
    // that follows.
    a.value = U16(at[3], static_cast<size_t>(at[4] - at[3]));
    attributes.items.push_back(std::move(a));
  }
  std::u16string u = U16(uri), l = U16(local), q = QName(prefix, local);
  // The handler gets the attributes by pointer for this call only; they are destroyed on return.
  run->Check(run->handler->startElement(u.c_str(), static_cast<int>(u.size()), l.c_str(),
                                        static_cast<int>(l.size()), q.c_str(), static_cast<int>(q.size()),
                                        &attributes));
}

void OnEndElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
  ParseRun* run = RunOf(ctx);
  if (FAILED(run->hr)) return;
  --run->depth;
  std::u16string u = U16(uri), l = U16(local), q = QName(prefix, local);
  // The element is ended before its prefixes are, the mirror of the start. Prefixes end in the
  // order they were declared: xmlns:p followed by xmlns gives "p", then the empty prefix.
  if (!run->Check(run->handler->endElement(u.c_str(), static_cast<int>(u.size()), l.c_str(),
                                           static_cast<int>(l.size()), q.c_str(), static_cast<int>(q.size()))))
    return;
  if (run->prefixes.empty()) return;
  std::vector<std::u16string> declared = std::move(run->prefixes.back());
  run->prefixes.pop_back();
  for (const std::u16string& p : declared)
    if (!run->Check(run->handler->endPrefixMapping(p.c_str(), static_cast<int>(p.size())))) return;
}

// Also serves CDATA sections, so the handler cannot tell them from text. One run of text can
// arrive in several calls, and a handler has to join them.
void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  ParseRun* run = RunOf(ctx);
  if (FAILED(run->hr)) return;
  std::u16string s = U16(ch, static_cast<size_t>(len));
  run->Check(run->handler->characters(s.c_str(), static_cast<int>(s.size())));
}

// An instruction without data, such as <?x?>, has a null data pointer and is reported with an
// empty string.
void OnPI(void* ctx, const xmlChar* target, const xmlChar* data) {
  ParseRun* run = RunOf(ctx);
  if (FAILED(run->hr)) return;
  std::u16string t = U16(target), d = U16(data);
  run->Check(run->handler->processingInstruction(t.c_str(), static_cast<int>(t.size()), d.c_str(),
                                                 static_cast<int>(d.size())));
}

// libxml2 calls this at the document type declaration, ahead of the declarations in its internal
// subset. Stopping here is what keeps entities from being declared.
void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  ParseRun* run = RunOf(ctx);
  run->dtd = true;
  run->Fail(kSaxDtdProhibited);
}

void OnReference(void* ctx, const xmlChar* name) {
  // Only undeclared entities get here (there is no DTD to declare any).
  ParseRun* run = RunOf(ctx);
  run->Fail(kSaxParseError);
  (void)name;
}

// Drops libxml2's messages. Errors reach the caller through the result of xmlParseChunk and the
// context's wellFormed flag, both tested in parse.
void OnError(void*, const char*, ...) {}

class Reader final : public ISAXXMLReader, public plat::com::RefCount {
 public:
  ~Reader() override {
    if (handler_) handler_->Release();
  }
  PLAT_COM_REFCOUNT
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISAXXMLReader) {
      *object = static_cast<ISAXXMLReader*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Answers false whatever the name, in keeping with putFeature, which lets none be turned on.
  HRESULT STDMETHODCALLTYPE getFeature(const WCHAR*, VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putFeature(const WCHAR*, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getProperty(const WCHAR*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putProperty(const WCHAR*, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getEntityResolver(ISAXEntityResolver**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putEntityResolver(ISAXEntityResolver*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** handler) override {
    if (!handler) return E_POINTER;
    *handler = handler_;
    if (handler_) handler_->AddRef();
    return S_OK;
  }
  // The new handler is referenced before the old one is released: setting the same object again
  // could otherwise destroy it in between. Null clears the handler, and parse then answers E_FAIL.
  HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* handler) override {
    if (handler) handler->AddRef();
    if (handler_) handler_->Release();
    handler_ = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getDTDHandler(ISAXDTDHandler**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putDTDHandler(ISAXDTDHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getErrorHandler(ISAXErrorHandler**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putErrorHandler(ISAXErrorHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getBaseURL(const WCHAR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putBaseURL(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getSecureBaseURL(const WCHAR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putSecureBaseURL(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE parseURL(const WCHAR*) override { return E_NOTIMPL; }

  // Sets up the callbacks and the run, feeds the source to libxml2 and returns the first failure.
  // The events are delivered synchronously inside this call, and the handler's own error codes
  // come back unchanged.
  HRESULT STDMETHODCALLTYPE parse(VARIANT source) override {
    if (!handler_) return E_FAIL;
    ISequentialStream* stream = nullptr;
    std::string text;
    // A null BSTR has length 0 and is parsed as empty text, which then fails as not well-formed.
    if (source.vt == VT_BSTR) {
      text = plat::Utf16ToUtf8(std::u16string_view(source.bstrVal ? source.bstrVal : u"", SysStringLen(source.bstrVal)));
    } else if ((source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH) && source.punkVal) {
      if (FAILED(source.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) &&
          FAILED(source.punkVal->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream))))
        return E_INVALIDARG;
    } else {
      return E_INVALIDARG;
    }

    xmlSAXHandler sax;
    // Callbacks left null are skipped by libxml2, so comments, for one, are not reported.
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 uses the older interface and ignores the two namespace-aware
    // element callbacks.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStartElement;
    sax.endElementNs = OnEndElement;
    sax.characters = OnCharacters;
    sax.cdataBlock = OnCharacters;
    sax.processingInstruction = OnPI;
    sax.internalSubset = OnInternalSubset;
    sax.reference = OnReference;
    sax.error = OnError;
    sax.warning = OnError;

    ParseRun run;
    run.handler = handler_;
    // The handler may replace itself through putContentHandler during an event, which releases the
    // reader's reference. This one keeps it alive until the last event.
    ISAXContentHandler* keep = handler_;
    keep->AddRef();
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!ctxt) {
      keep->Release();
      if (stream) stream->Release();
      return E_OUTOFMEMORY;
    }
    ctxt->_private = &run;
    run.ctxt = ctxt;
    // Entities are replaced so that attribute values come resolved; only the
    // predefined ones can occur, as a document type declaration stops the
    // parse before its declarations are read.
    // XML_PARSE_HUGE lifts libxml2's own limits (10 MB of text in one item,
    // 256 levels); the bounds above take their place.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                XML_PARSE_HUGE);
    // The string was converted to UTF-8 above, so the parser is told so. For a stream it works out
    // the encoding from the bytes.
    if (source.vt == VT_BSTR) xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    Locator locator;
    locator.ctxt = ctxt;
    // The locator comes before startDocument, as SAX prescribes. If the handler refuses either
    // call, no input is parsed.
    run.Check(keep->putDocumentLocator(&locator));
    if (SUCCEEDED(run.hr)) run.Check(keep->startDocument());
    if (stream) {
      std::vector<char> buf(65536);
      while (SUCCEEDED(run.hr)) {
        ULONG n = 0;
        HRESULT r = stream->Read(buf.data(), static_cast<ULONG>(buf.size()), &n);
        // A failing stream ends the parse with its own code rather than as a syntax error.
        if (FAILED(r)) {
          run.hr = r;
          break;
        }
        // Only an empty read marks the end, so short reads are fine. With full reads a source of
        // 200000 bytes comes as three times 65536, then 3392, then 0, and that last call makes
        // libxml2 check that the document is complete.
        bool last = n == 0;
        // A stop requested by a callback also makes this call fail. The test of run.hr keeps that
        // callback's code, such as the handler's E_ABORT, from being replaced by the parse error.
        if (xmlParseChunk(ctxt, buf.data(), static_cast<int>(n), last ? 1 : 0) != 0 && SUCCEEDED(run.hr))
          run.hr = kSaxParseError;
        if (last) break;
      }
      stream->Release();
    } else if (SUCCEEDED(run.hr)) {
      if (xmlParseChunk(ctxt, text.data(), static_cast<int>(text.size()), 1) != 0 && SUCCEEDED(run.hr))
        run.hr = kSaxParseError;
    }
    // endDocument is withheld unless the document is well-formed, so a handler that receives it
    // can rely on having seen the whole of it.
    if (SUCCEEDED(run.hr) && !ctxt->wellFormed) run.hr = kSaxParseError;
    if (SUCCEEDED(run.hr)) run.Check(keep->endDocument());
    xmlFreeParserCtxt(ctxt);
    keep->Release();
    return run.hr;
  }

 private:
  ISAXContentHandler* handler_ = nullptr;
};

// QueryInterface takes the caller's reference and Release drops the creating one. If the interface
// is not supported, that Release frees the object.
HRESULT CreateReader(REFIID riid, void** object) {
  auto* r = new (std::nothrow) Reader();
  if (!r) return E_OUTOFMEMORY;
  HRESULT hr = r->QueryInterface(riid, object);
  r->Release();
  return hr;
}

// The constructor of the global object runs at static initialisation, so the class is known before
// main without an explicit call.
struct Registrar {
  Registrar() { plat::com::RegisterPlatformClass(CLSID_SAXXMLReader60, CreateReader); }
} g_registrar;

}  // namespace
}  // namespace plat::xml
