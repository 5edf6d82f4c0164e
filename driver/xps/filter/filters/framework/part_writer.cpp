#include "part_writer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "plat/kernel.h"
#include "print_schema.h"
#include "print_schema_ns.h"
#include "stream_adapters.h"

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

std::string ToUtf8(const WCHAR* s, size_t n) {
  if (!n) return std::string();
  int need = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (need <= 0) throw CXDException(E_FAIL);
  std::string out(static_cast<size_t>(need), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), out.data(), need, nullptr, nullptr);
  return out;
}

HRESULT WriteAll(IPrintWriteStream* stream, const char* bytes, size_t n) {
  while (n) {
    ULONG chunk = static_cast<ULONG>(n > 0x40000000 ? 0x40000000 : n);
    ULONG written = 0;
    HRESULT hr = stream->WriteBytes(bytes, chunk, &written);
    if (FAILED(hr)) return hr;
    if (written != chunk) return E_FAIL;
    bytes += chunk;
    n -= chunk;
  }
  return S_OK;
}

std::atomic<long> g_tempCounters[5] = {1, 1, 1, 1, 1};
const WCHAR* const kTempKinds[5] = {u"FD", u"FP", u"PT", u"RD", u"GP"};

}  // namespace

Utf8TextBuffer::Utf8TextBuffer(const CXDString* text) : text_(text) {
  if (!text) throw CXDException(E_POINTER);
}

HRESULT Utf8TextBuffer::ToUtf8(const char** bytes, size_t* count) {
  if (!bytes || !count) return E_POINTER;
  if (text_->Empty()) return E_FAIL;
  try {
    bytes_ = xpsfw::ToUtf8(text_->c_str(), Len(text_->c_str()));
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *bytes = bytes_.data();
  *count = bytes_.size();
  return S_OK;
}

HRESULT WriteStringToStream(const WCHAR* text, IPrintWriteStream* stream) {
  if (!stream) return E_POINTER;
  if (Empty(text)) return S_OK;
  try {
    std::string b = ToUtf8(text, Len(text));
    return WriteAll(stream, b.data(), b.size());
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT WriteStringToIStream(const WCHAR* text, IStream* stream) {
  if (!stream) return E_POINTER;
  try {
    std::string b = ToUtf8(text, Len(text));
    ULONG written = 0;
    HRESULT hr = stream->Write(b.data(), static_cast<ULONG>(b.size()), &written);
    if (SUCCEEDED(hr) && written != b.size()) hr = E_FAIL;
    return hr;
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT WriteXmlDocumentToStream(IXMLDOMDocument2* document, IPrintWriteStream* stream) {
  if (!document || !stream) return E_POINTER;
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = document->get_documentElement(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return E_FAIL;
  BstrHolder xml;
  if (FAILED(hr = root->get_xml(xml.Out()))) return hr;
  if (FAILED(hr = WriteAll(stream, kXmlDeclaration, std::strlen(kXmlDeclaration)))) return hr;
  return WriteStringToStream(xml.c_str(), stream);
}

HRESULT LoadXmlDocumentFromPart(IPartBase* part, IXMLDOMDocument2** document) {
  if (!part || !document) return E_POINTER;
  *document = nullptr;
  ComPtr<IXMLDOMDocument2> doc;
  HRESULT hr = NewDomDocument(doc.Out());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = doc->put_preserveWhiteSpace(VARIANT_TRUE))) return hr;
  ComPtr<IPrintReadStream> stream;
  if (FAILED(hr = part->GetStream(stream.Out()))) return hr;
  auto adapter = ComPtr<ISequentialStream>::Adopt(new SequentialStreamAdapter(stream.Get()));
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_UNKNOWN;
  src.punkVal = adapter.Get();
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->load(src, &ok);
  if (FAILED(hr)) return hr;
  if (ok != VARIANT_TRUE) {
    // The reader's own code says what stopped it (a DTD, markup that is not
    // well-formed).
    ComPtr<IXMLDOMParseError> err;
    LONG code = 0;
    if (SUCCEEDED(doc->get_parseError(err.Out())) && err) err->get_errorCode(&code);
    return FAILED(static_cast<HRESULT>(code)) ? static_cast<HRESULT>(code) : E_FAIL;
  }
  if (FAILED(hr = DropInsignificantWhitespace(doc.Get()))) return hr;
  *document = doc.Detach();
  return S_OK;
}

HRESULT EscapeXmlText(CXDString* holder) {
  if (!holder) return E_POINTER;
  if (holder->Empty()) return S_OK;
  try {
    holder->Replace(u"&", u"&amp;");
    holder->Replace(u"<", u"&lt;");
    holder->Replace(u">", u"&gt;");
    holder->Replace(u"\"", u"&quot;");
    holder->Replace(u"'", u"&apos;");
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

HRESULT AssignDoubleToBstr(BSTR* holder, double value) {
  if (!holder) return E_POINTER;
  WCHAR format[16];
  swprintf(format, 16, u"%%.%uf", 6u);
  WCHAR text[64];
  if (swprintf(text, 64, format, value) < 0) return E_FAIL;
  BSTR b = SysAllocString(text);
  if (!b) return E_OUTOFMEMORY;
  SysFreeString(*holder);
  *holder = b;
  return S_OK;
}

BSTR BstrFromDouble(double value) {
  BSTR b = nullptr;
  if (FAILED(AssignDoubleToBstr(&b, value))) return nullptr;
  return b;
}

HRESULT MakeTempPartName(const WCHAR* filterName, int kind, CXDString* name) {
  if (!name) return E_POINTER;
  if (kind < 0 || kind > 4) return E_INVALIDARG;
  try {
    long n = g_tempCounters[kind]++;
    name->Free();
    name->Format(u"QZ%s_%s_%ld_%ld_%d.xml", filterName ? filterName : u"", kTempKinds[kind],
                 static_cast<long>(std::time(nullptr)), static_cast<long>(GetTickCount()), static_cast<int>(n));
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

HRESULT MakeTempPartNameWithExtension(const WCHAR* filterName, const WCHAR* extension, CXDString* name) {
  if (!name) return E_POINTER;
  if (Empty(extension)) return E_INVALIDARG;
  try {
    long n = g_tempCounters[kTempPT]++;
    name->Free();
    name->Format(u"QZ%s_%s_%ld_%ld_%d.%s", filterName ? filterName : u"", kTempKinds[kTempPT],
                 static_cast<long>(std::time(nullptr)), static_cast<long>(GetTickCount()), static_cast<int>(n),
                 extension);
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

HRESULT MakeAbsolutePartName(CXDString* name) {
  if (!name) return E_POINTER;
  if (name->Empty()) return E_INVALIDARG;
  if (name->c_str()[0] == u'/') return S_OK;
  try {
    CXDString abs;
    abs.Format(u"/%s", name->c_str());
    *name = std::move(abs);
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

HRESULT ResolvePartUri(const WCHAR* baseUri, const WCHAR* reference, CXDString* uri) {
  if (!uri) return E_POINTER;
  if (Empty(baseUri) || Empty(reference)) return E_INVALIDARG;
  try {
    auto split = [](std::u16string_view s) {
      std::vector<std::u16string> segs;
      std::u16string cur;
      for (char16_t c : s) {
        if (c == u'/' || c == u' ') {
          if (!cur.empty()) segs.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      if (!cur.empty()) segs.push_back(cur);
      return segs;
    };
    std::vector<std::u16string> base = split(baseUri);
    if (!base.empty()) base.pop_back();
    std::u16string ref(reference);
    std::u16string out;
    if (ref.find(u"../") == std::u16string::npos && ref.find(u"./") == std::u16string::npos) {
      size_t a = 0, b = ref.size();
      while (a < b && iswspace(ref[a])) ++a;
      while (b > a && iswspace(ref[b - 1])) --b;
      ref = ref.substr(a, b - a);
      if (ref.empty()) return E_INVALIDARG;
      if (ref[0] == u'/') {
        out = ref;
      } else {
        for (auto& s : base) out += u"/" + s;
        out += u"/" + ref;
      }
    } else {
      std::vector<std::u16string> segs = base;
      for (auto& s : split(ref)) {
        if (s == u"..") {
          if (!segs.empty()) segs.pop_back();
        } else if (s != u".") {
          segs.push_back(s);
        }
      }
      for (auto& s : segs) out += u"/" + s;
    }
    uri->Free();
    uri->Assign(out.c_str());
  } catch (const CXDException& e) {
    return e.hr;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------

SaxMarkupWriter::SaxMarkupWriter() : ComObjectBase<ISAXContentHandler>(IID_ISAXContentHandler) {
  buffer_ = static_cast<char*>(std::malloc(kBufferSize));
}

SaxMarkupWriter::~SaxMarkupWriter() { std::free(buffer_); }

HRESULT SaxMarkupWriter::Write(const WCHAR* text, IPrintWriteStream* stream) {
  if (!text || !stream) return E_POINTER;
  CXDString t(text);
  return Write(&t, stream);
}

HRESULT SaxMarkupWriter::Write(const CXDString* text, IPrintWriteStream* stream) {
  if (!text || !stream) return E_POINTER;
  std::string bytes;
  try {
    bytes = ToUtf8(text->c_str(), Len(text->c_str()));
  } catch (const CXDException& e) {
    return e.hr;
  }
  output_ = stream;
  return WriteBytes(bytes.data(), bytes.size());
}

HRESULT SaxMarkupWriter::WriteBytes(const char* bytes, size_t n) {
  if (!buffer_) return WriteAll(output_, bytes, n);
  HRESULT hr = S_OK;
  if (n <= kBufferSize) {
    if (count_ && count_ + n > kBufferSize) {
      hr = WriteAll(output_, buffer_, count_);
      count_ = 0;
    }
    std::memcpy(buffer_ + count_, bytes, n);
    count_ += n;
    return hr;
  }
  if (count_) {
    hr = WriteAll(output_, buffer_, count_);
    count_ = 0;
    if (FAILED(hr)) return hr;
  }
  return WriteAll(output_, bytes, n);
}

HRESULT SaxMarkupWriter::Flush() {
  if (buffer_ && count_ && output_) {
    HRESULT hr = WriteAll(output_, buffer_, count_);
    count_ = 0;
    return hr;
  }
  return S_OK;
}

FixedPageCopyHandler::FixedPageCopyHandler(IPrintWriteStream* target, int orientation, int forceOrientation)
    : targetStream_(target), orientation_(orientation), forceOrientation_(forceOrientation) {}

HRESULT FixedPageCopyHandler::startDocument() {
  if (!targetStream_) return E_FAIL;
  WCHAR decl[64];
  for (size_t i = 0; i <= std::strlen(kXmlDeclaration); ++i) decl[i] = static_cast<WCHAR>(kXmlDeclaration[i]);
  return Write(decl, targetStream_.Get());
}

HRESULT FixedPageCopyHandler::startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName,
                                           ISAXAttributes* attributes) {
  std::u16string_view name(qname, static_cast<size_t>(cchQName));
  if (name != u"FixedPage") return S_OK;
  // Attribute values come from the parser with their entities resolved, so
  // they are escaped again on the way out.
  auto escaped = [](std::u16string_view v) {
    CXDString s;
    s.Assign(v.data(), v.size());
    EscapeXmlText(&s);
    return std::u16string(s.c_str());
  };
  try {
    std::u16string tag = u"<FixedPage";
    std::u16string width, height;
    int n = 0;
    if (attributes) attributes->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const WCHAR *q = nullptr, *v = nullptr;
      int cq = 0, cv = 0;
      if (FAILED(attributes->getQName(i, &q, &cq)) || FAILED(attributes->getValue(i, &v, &cv))) return E_FAIL;
      std::u16string_view qn(q, static_cast<size_t>(cq)), val(v, static_cast<size_t>(cv));
      if (qn == u"Width") {
        width.assign(val);
      } else if (qn == u"Height") {
        height.assign(val);
      } else {
        tag += u" ";
        tag += qn;
        tag += u"=\"" + escaped(val) + u"\"";
      }
    }
    WCHAR* end = nullptr;
    double w = wcstod(width.c_str(), &end);
    if (width.empty() || !end || *end) return E_FAIL;
    double h = wcstod(height.c_str(), &end);
    if (height.empty() || !end || *end) return E_FAIL;
    if (forceOrientation_ && ((orientation_ == 0 && w < h) || (orientation_ == 1 && w > h))) std::swap(width, height);
    tag += u" Height=\"" + escaped(height) + u"\" Width=\"" + escaped(width) + u"\">";
    return Write(tag.c_str(), targetStream_.Get());
  } catch (const CXDException& e) {
    return e.hr;
  }
}

HRESULT FixedPageCopyHandler::endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* qname, int cchQName) {
  if (std::u16string_view(qname, static_cast<size_t>(cchQName)) != u"FixedPage") return S_OK;
  return Write(u"</FixedPage>", targetStream_.Get());
}

// ---------------------------------------------------------------------------

XpsPartFactory::XpsPartFactory(IXpsDocumentConsumer* consumer) : consumer_(consumer) {
  if (!consumer) throw CXDException(E_POINTER);
}

HRESULT XpsPartFactory::NewFixedPage(double width, double height, const WCHAR* uri, IFixedPage** page) {
  if (Empty(uri)) return E_INVALIDARG;
  if (!page) return E_POINTER;
  *page = nullptr;
  if (!consumer_) return E_PENDING;
  ComPtr<IFixedPage> p;
  ComPtr<IPrintWriteStream> w;
  HRESULT hr = consumer_->GetNewEmptyPart(uri, IID_IFixedPage, p.OutVoid(), w.Out());
  if (FAILED(hr)) return hr;
  BstrHolder ws, hs;
  hr = AssignDoubleToBstr(ws.Out(), width);
  if (SUCCEEDED(hr)) hr = AssignDoubleToBstr(hs.Out(), height);
  if (SUCCEEDED(hr)) {
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedPage "
                          u"xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"und\" Width=\"" +
                          std::u16string(ws.c_str()) + u"\" Height=\"" + std::u16string(hs.c_str()) +
                          u"\"></FixedPage>";
    hr = WriteStringToStream(text.c_str(), w.Get());
  }
  w->Close();
  if (FAILED(hr)) return hr;
  *page = p.Detach();
  return S_OK;
}

HRESULT XpsPartFactory::NewPageFromTemplate(int orientation, IFixedPage* source, const WCHAR* uri, IFixedPage** page,
                                            int forceOrientation) {
  if (Empty(uri)) return E_INVALIDARG;
  if (!page || !source) return E_POINTER;
  *page = nullptr;
  if (!consumer_) return E_PENDING;
  ComPtr<IFixedPage> p;
  ComPtr<IPrintWriteStream> w;
  HRESULT hr = consumer_->GetNewEmptyPart(uri, IID_IFixedPage, p.OutVoid(), w.Out());
  if (FAILED(hr)) return hr;
  ComPtr<ISAXXMLReader> reader;
  hr = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader, reader.OutVoid());
  if (SUCCEEDED(hr)) {
    bool force = forceOrientation && (orientation == 0 || orientation == 1);
    auto handler = ComPtr<FixedPageCopyHandler>::Adopt(new FixedPageCopyHandler(w.Get(), orientation, force));
    ComPtr<IPrintReadStream> rs;
    hr = source->GetStream(rs.Out());
    if (SUCCEEDED(hr)) {
      auto adapter = ComPtr<ISequentialStream>::Adopt(new SequentialStreamAdapter(rs.Get()));
      hr = reader->putContentHandler(handler.Get());
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_UNKNOWN;
      v.punkVal = adapter.Get();
      if (SUCCEEDED(hr)) hr = reader->parse(v);
      reader->putContentHandler(nullptr);
    }
  }
  w->Close();
  if (FAILED(hr)) return hr;
  *page = p.Detach();
  return S_OK;
}

HRESULT XpsPartFactory::NewOrientedPageFromTemplate(int orientation, IFixedPage* source, const WCHAR* uri,
                                                    IFixedPage** page) {
  return NewPageFromTemplate(orientation, source, uri, page, 1);
}

HRESULT XpsPartFactory::NewPageFromTemplateAsIs(IFixedPage* source, const WCHAR* uri, IFixedPage** page) {
  return NewPageFromTemplate(1, source, uri, page, 0);
}

HRESULT XpsPartFactory::NewFixedPageWithTicket(double width, double height, const WCHAR* uri, IFixedPage** page,
                                               const WCHAR* ticketUri) {
  HRESULT hr = NewFixedPage(width, height, uri, page);
  if (SUCCEEDED(hr)) hr = AttachEmptyPrintTicket(ticketUri, *page);
  return hr;
}

HRESULT XpsPartFactory::NewOrientedPageFromTemplateWithTicket(int orientation, IFixedPage* source, const WCHAR* uri,
                                                              IFixedPage** page, const WCHAR* ticketUri) {
  HRESULT hr = NewOrientedPageFromTemplate(orientation, source, uri, page);
  if (SUCCEEDED(hr)) hr = AttachEmptyPrintTicket(ticketUri, *page);
  return hr;
}

HRESULT XpsPartFactory::NewPageFromTemplateWithTicket(IFixedPage* source, const WCHAR* uri, IFixedPage** page,
                                                      const WCHAR* ticketUri) {
  HRESULT hr = NewPageFromTemplateAsIs(source, uri, page);
  if (SUCCEEDED(hr)) hr = AttachEmptyPrintTicket(ticketUri, *page);
  return hr;
}

HRESULT XpsPartFactory::AttachEmptyTicketToPage(IFixedPage* page, const WCHAR* ticketUri) {
  return AttachEmptyPrintTicket(ticketUri, page);
}

HRESULT XpsPartFactory::ClonePage(IFixedPage* source, const WCHAR* uri, IFixedPage** page) {
  if (!source || !page) return E_POINTER;
  *page = nullptr;
  if (Empty(uri)) return E_INVALIDARG;
  ComPtr<IFixedPage> p;
  ComPtr<IPrintWriteStream> w;
  HRESULT hr = consumer_->GetNewEmptyPart(uri, IID_IFixedPage, p.OutVoid(), w.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IPrintReadStream> r;
  hr = source->GetStream(r.Out());
  ULONGLONG pos = 0;
  if (SUCCEEDED(hr)) hr = r->Seek(0, STREAM_SEEK_SET, &pos);
  std::vector<char> buf(65536);
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    BOOL eof = FALSE;
    if (FAILED(hr = r->ReadBytes(buf.data(), static_cast<ULONG>(buf.size()), &got, &eof))) break;
    ULONG written = 0;
    if (got && FAILED(hr = w->WriteBytes(buf.data(), got, &written))) break;
    if (written < got) hr = E_FAIL;
    if (eof || !got) break;
  }
  w->Close();
  if (SUCCEEDED(hr)) hr = CopyPageResources(source, p.Get());
  if (FAILED(hr)) return hr;
  *page = p.Detach();
  return S_OK;
}

HRESULT XpsPartFactory::NewEmptyPrintTicket(const WCHAR* uri, IPartPrintTicket** part) {
  if (!part) return S_OK;
  *part = nullptr;
  ComPtr<IPartPrintTicket> t;
  ComPtr<IPrintWriteStream> w;
  HRESULT hr = consumer_->GetNewEmptyPart(uri, IID_IPartPrintTicket, t.OutVoid(), w.Out());
  if (FAILED(hr)) return hr;
  try {
    CXDString text;
    text.Format(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><psf:%s xmlns:psf=\"%s\" xmlns:xsi=\"%s\" "
                u"xmlns:xsd=\"%s\" version=\"1\" xmlns:psk=\"%s\" xmlns:qzdm=\"%s\" xmlns:qz=\"%s\"></psf:PrintTicket>",
                u"PrintTicket", kFrameworkUri, kXsiUri, kXsdUri, kKeywordsUri, DevmodeUri(), VarnockUri());
    hr = WriteStringToStream(text.c_str(), w.Get());
  } catch (const CXDException& e) {
    hr = e.hr;
  }
  w->Close();
  if (FAILED(hr)) return hr;
  *part = t.Detach();
  return S_OK;
}

HRESULT XpsPartFactory::AttachEmptyPrintTicket(const WCHAR* ticketUri, IFixedPage* page) {
  if (!page) return E_POINTER;
  ComPtr<IPartPrintTicket> t;
  HRESULT hr = NewEmptyPrintTicket(ticketUri, t.Out());
  if (FAILED(hr)) return hr;
  return page->SetPrintTicket(t.Get());
}

HRESULT CopyPageResources(IFixedPage* source, IFixedPage* destination) {
  if (!source || !destination) return E_POINTER;
  ComPtr<IXpsPartIterator> it;
  HRESULT hr = source->GetXpsPartIterator(it.Out());
  if (FAILED(hr)) return hr;
  for (it->Reset(); !it->IsDone(); it->Next()) {
    BstrHolder uri;
    ComPtr<IUnknown> part;
    if (FAILED(hr = it->Current(uri.Out(), part.Out()))) return hr;
    if (FAILED(hr = destination->SetPagePart(part.Get()))) return hr;
  }
  return S_OK;
}

}  // namespace xpsfw
