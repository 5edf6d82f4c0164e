/*
 * Feeds the markup of package parts to a SAX reader and supplies what a handler needs to write
 * that markup back. ParsePartMarkup opens a part's stream for ParseMarkup, which reports to the
 * caller's handler; in its start-tag callback the handler can take views from ReadAttributes and
 * pass them to AppendAttribute, which escapes the values. PartUri and ListPageDictionaries both
 * put a leading slash before a name that lacks one, so their names can be compared.
 */
#include "page_markup.h"

#include "stream_adapters.h"

using zemra::ComPtr;

namespace xpspages {

HRESULT ParseMarkup(IPrintReadStream* stream, ISAXContentHandler* handler) {
  if (!stream || !handler) return E_POINTER;
  ComPtr<ISAXXMLReader> reader;
  HRESULT hr =
      CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER, IID_ISAXXMLReader, reader.OutVoid());
  if (FAILED(hr)) return hr;
  auto adapter = ComPtr<ISequentialStream>::Adopt(new xpsfw::SequentialStreamAdapter(stream));
  if (FAILED(hr = reader->putContentHandler(handler))) return hr;
  // The variant borrows the adapter pointer without adding a reference. `adapter` must therefore
  // outlive parse, and a VariantClear here would release the object once too often.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = adapter.Get();
  hr = reader->parse(v);
  reader->putContentHandler(nullptr);
  return hr;
}

HRESULT ParsePartMarkup(IPartBase* part, ISAXContentHandler* handler) {
  if (!part) return E_POINTER;
  ComPtr<IPrintReadStream> stream;
  HRESULT hr = part->GetStream(stream.Out());
  if (FAILED(hr)) return hr;
  return ParseMarkup(stream.Get(), handler);
}

// The views point into the reader's own buffers, which last only for the duration of the start-tag
// callback; copy a name or value that is needed later. An attribute that cannot be read is
// skipped, so the result can be shorter than the reader's count.
HRESULT ReadAttributes(ISAXAttributes* attributes, std::vector<Attribute>* out) {
  out->clear();
  if (!attributes) return S_OK;
  int n = 0;
  HRESULT hr = attributes->getLength(&n);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < n; ++i) {
    const WCHAR *q = nullptr, *v = nullptr;
    int cq = 0, cv = 0;
    if (FAILED(attributes->getQName(i, &q, &cq)) || FAILED(attributes->getValue(i, &v, &cv)) || !q) continue;
    out->push_back({std::u16string_view(q, static_cast<size_t>(cq)),
                    v ? std::u16string_view(v, static_cast<size_t>(cv)) : std::u16string_view()});
  }
  return S_OK;
}

void AppendEscaped(std::u16string* out, std::u16string_view value) {
  for (char16_t c : value) {
    switch (c) {
      case u'&': *out += u"&amp;"; break;
      case u'<': *out += u"&lt;"; break;
      case u'>': *out += u"&gt;"; break;
      case u'"': *out += u"&quot;"; break;
      case u'\'': *out += u"&apos;"; break;
      default: out->push_back(c);
    }
  }
}

void AppendAttribute(std::u16string* out, std::u16string_view name, std::u16string_view value) {
  *out += u' ';
  *out += name;
  *out += u"=\"";
  AppendEscaped(out, value);
  *out += u'"';
}

HRESULT PartUri(IPartBase* part, std::u16string* uri) {
  if (!part || !uri) return E_POINTER;
  BSTR b = nullptr;
  HRESULT hr = part->GetUri(&b);
  if (FAILED(hr)) return hr;
  uri->assign(b ? b : u"");
  SysFreeString(b);
  if (uri->empty()) return E_FAIL;
  if ((*uri)[0] != u'/') uri->insert(uri->begin(), u'/');
  return S_OK;
}

HRESULT ListPageDictionaries(IFixedPage* page, std::vector<PageDictionary>* out) {
  if (!page || !out) return E_POINTER;
  out->clear();
  ComPtr<IXpsPartIterator> it;
  HRESULT hr = page->GetXpsPartIterator(it.Out());
  if (FAILED(hr)) return hr;
  if (!it) return S_OK;
  for (it->Reset(); !it->IsDone(); it->Next()) {
    BSTR uri = nullptr;
    ComPtr<IUnknown> unknown;
    // A failure here ends the listing with the entries found so far still in `out`, so check the
    // result before using the list.
    if (FAILED(hr = it->Current(&uri, unknown.Out()))) return hr;
    std::u16string name(uri ? uri : u"");
    SysFreeString(uri);
    ComPtr<IPartResourceDictionary> dictionary;
    if (!unknown || FAILED(unknown.As(IID_IPartResourceDictionary, &dictionary)) || !dictionary) continue;
    if (name.empty()) continue;
    if (name[0] != u'/') name.insert(name.begin(), u'/');
    out->push_back({std::move(name), std::move(dictionary)});
  }
  return S_OK;
}

}  // namespace xpspages
